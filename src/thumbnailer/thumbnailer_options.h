// The thumbnailer's command line: one table of its options, from which the
// parser, the help text and the usage line are made (QtCore only).
#ifndef THUMBNAILER_OPTIONS_H
#define THUMBNAILER_OPTIONS_H

#include <QHash>
#include <QString>
#include <QStringList>

namespace ThumbnailerOptions {

// The picture's side, in pixels.
constexpr int LeastSize = 16;
constexpr int MostSize = 4096;
constexpr int DefaultSize = 256;

struct Option {
    const char* name;       // the long name, without its dashes
    char shortName;         // 0 when it has none
    const char* valueName;  // what its value is called; null when it takes none
    const char* help;       // its lines in --help, without the option itself
};
// Every option, in the order --help lists them.
const Option* begin();
const Option* end();

// What the arguments ask for. The values are not checked here: each
// option's are in the order given, under its long name.
struct Parsed {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    QString error;  // the usage error's line, without the program's name
    QHash<QString, QStringList> values;
    QStringList operands;
};
// `arguments` begin with the program's name.
Parsed parse(const QStringList& arguments);

QString usage();
QString help();

}  // namespace ThumbnailerOptions

#endif  // THUMBNAILER_OPTIONS_H
