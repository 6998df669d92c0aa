#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include <QString>
#include <QStringList>

#include "start_options.h"

// The program's command line: its own options, the toolkit's, one file.
namespace CommandLine {

// What the raw arguments ask for before the toolkit starts: help and the
// version need no display, and an unknown option opens no window.
struct Early {
    enum class Action { Run, Help, Version, Info, Unknown };
    Action action = Action::Run;
    QString option;    // the unknown one
    QString platform;  // the toolkit's platform, when an option names it
    bool display = false;  // an option names the X display
};
Early scan(int argc, char** argv);

// The options and the file, from what the toolkit left of the arguments.
struct Parsed {
    bool ok = false;  // false: more than one file
    StartOptions options;
    QString FileName;  // null when none is named
};
Parsed parse(const QStringList& arguments);

QString usage();
QString help();
QString version();

}  // namespace CommandLine

#endif  // COMMAND_LINE_H
