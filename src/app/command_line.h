// The program's command line: one table of its own options, from which the
// pre-scan, the parser, the help text and the usage line are made.
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include <QSize>
#include <QString>
#include <QStringList>

#include "start_options.h"

namespace CommandLine {

// One option of the program's own: a setting of StartOptions turned on or
// off, or an answer of the pre-scan (help, the version, the measures).
struct Option {
    enum class Kind { Setting, Help, Version, Info, Classic };
    const char* name;  // the long name, without its dashes
    char shortName;    // 0 when it has none
    const char* help;  // its lines in --help, without the option itself
    Kind kind;
    bool StartOptions::*setting;  // a Setting's
    bool value;                   // what a Setting sets it to
    bool impliedByFile;           // a named file turns it on, unless --classic
};
// Every option, in the order --help lists them.
const Option* begin();
const Option* end();

// What the raw arguments ask for before the toolkit starts: help and the
// version need no display, and a usage error opens no window.
struct Early {
    enum class Action { Run, Help, Version, Info, UsageError };
    Action action = Action::Run;
    QString error;     // the usage error's line, without the program's name
    QString platform;  // the toolkit's platform, when an option names it
    QString display;   // the X display an option names, null when none
    bool geometry = false;  // an option gives the window's size
};
Early scan(int argc, char** argv);

// The options and the file, from what the toolkit left of the arguments.
struct Parsed {
    StartOptions options;
    QString fileName;  // null when none is named
    QSize windowSize;  // the window's first size; empty: the toolkit's own
};
Parsed parse(const QStringList& arguments, bool geometryGiven);

// The size a named file opens the window at, as the launcher does.
constexpr QSize LauncherSize(960, 640);

QString usage();
QString help();
QString version();

}  // namespace CommandLine

#endif  // COMMAND_LINE_H
