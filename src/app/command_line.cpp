// The program's command line: the table of its own options, the pre-scan of
// the raw arguments, the parser and the help made from the table.

#include "command_line.h"

#include "keys.h"

#include <QCommandLineParser>
#include <QFile>

#include <iterator>

namespace {

// The toolkit's own options (Qt 5.15), with one dash or two: those that take
// a value, and the others.
const char* const ToolkitValued[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
    "qwindowicon", "geometry", "title", "icon", "display", "name", "visual", "session", "style",
    "stylesheet", "qmljsdebugger",
};
// A flag is matched only in its bare form, so "-reverse" is known here, while "-reverse=1" falls
// through to the program's own table and is reported as unknown.
const char* const ToolkitFlags[] = {"nograb", "dograb", "reverse", "widgetcount", "testability"};

using Kind = CommandLine::Option::Kind;

// The program's own options, none of which takes a value. --help, --version,
// --info, --json and --classic set nothing: the first four are answered by
// the pre-scan, the last drops what a named file implies.
const CommandLine::Option Options[] = {
    {"help", 'h', "show this help and exit", Kind::Help, nullptr, false, false},
    {"version", 0, "show the version and exit", Kind::Version, nullptr, false, false},
    {"fit", 0, "frame the model in the window after every load and view\npreset, in place of the preset's zoom and pan",
     Kind::Setting, &StartOptions::fit, true, true},
    {"no-follow", 0, "do not reload the file when another program saves it", Kind::Setting, &StartOptions::follow, false, false},
    {"redraw-on-change", 0,
     "draw a frame only when the picture changes, not 40 a\nsecond: the same pictures, far less work (the launcher\nuses it)",
     Kind::Setting, &StartOptions::redrawOnChange, true, true},
    {"fast-draw", 0,
     "keep the model in the graphics memory and draw a lighter\nversion of a big model while it moves: the same pictures\nat rest, far faster",
     Kind::Setting, &StartOptions::fastDraw, true, true},
    {"show-changes", 0,
     "after a reload of the followed file, mark the facets the\nnew version added (amber) and outline those it took away\n(dark red); Escape clears the marks",
     Kind::Setting, &StartOptions::showChanges, true, true},
    {"background-load", 0,
     "read every model the window loads (the named FILE, Open,\na drop, a followed reload) on a thread of its own: the\nwindow keeps answering, a long load shows how far it has\ncome, Escape gives it up",
     Kind::Setting, &StartOptions::backgroundLoad, true, true},
    {"info", 0, "print the measures and checks of each FILE (size, area,\nvolume, topology, facets) and exit, without a window",
     Kind::Info, nullptr, false, false},
    {"json", 0, "with --info: the same as a JSON array", Kind::Info, nullptr, false, false},
    {"classic", 0, "open a named FILE as the plain start does: the preset's\nzoom, a frame on every tick, the toolkit's window size",
     Kind::Classic, nullptr, false, false},
};

// Matches the whole argument exactly, the long name after two dashes or the letter after one:
// "--fit" is found, but "-fit", "--fi" and "--fit=1" give null. The result points into Options, so
// nobody has to free it.
const CommandLine::Option* ownOption(const QByteArray& argument)
{
    for (const CommandLine::Option& option : Options) {
        if (argument == QByteArray("--") + option.name
            || (option.shortName != 0 && argument == QByteArray("-") + option.shortName))
            return &option;
    }
    return nullptr;
}

// Takes the null that ownOption gives for an unknown argument, which lets scan ask for kinds
// before it tests for null.
bool isKind(const CommandLine::Option* option, Kind kind)
{
    return option != nullptr && option->kind == kind;
}
bool listed(const QByteArray& word, const char* const* list, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (word == list[i])
            return true;
    return false;
}

// A toolkit option's name without its dashes and any "=value", or empty for
// anything else. `valued` says whether it takes a value.
QByteArray toolkitOption(const QByteArray& argument, bool* valued)
{
    // A lone "-" passes this test but leaves an empty name, which is in neither list, so it also
    // comes back empty.
    if (!argument.startsWith('-') || argument.startsWith("---"))
        return QByteArray();
    QByteArray name = argument.mid(argument.startsWith("--") ? 2 : 1);
    const int equals = name.indexOf('=');
    const bool inline_ = equals >= 0;
    if (inline_)
        name.truncate(equals);
    // With "-geometry=800x600" the value is already inside the argument and valued becomes false;
    // with "-geometry 800x600" it becomes true, which tells the caller to step over the next
    // argument too.
    if (listed(name, ToolkitValued, std::size(ToolkitValued))) {
        *valued = !inline_;
        return name;
    }
    if (!inline_ && listed(name, ToolkitFlags, std::size(ToolkitFlags))) {
        *valued = false;
        return name;
    }
    return QByteArray();
}

}  // namespace

const CommandLine::Option* CommandLine::begin()
{
    return std::begin(Options);
}

const CommandLine::Option* CommandLine::end()
{
    return std::end(Options);
}

// Answers at the first option that asks for help, the version, is not
// known or lacks its value; file operands are counted to the end.
CommandLine::Early CommandLine::scan(int argc, char** argv)
{
    Early early;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // What follows is counted without being looked at, so a name that begins with a dash is a
        // file here. For "tessaro --fit -- -a.stl", argc is 4 and i is 2, which adds one file.
        if (argument == "--") {
            files += argc - i - 1;
            break;
        }
        if (!argument.startsWith('-') || argument == "-") {
            ++files;
            continue;
        }
        bool valued = false;
        // The toolkit's names are tried before the program's own table, so a name present in both
        // would be taken as the toolkit's.
        const QByteArray name = toolkitOption(argument, &valued);
        if (!name.isEmpty()) {
            // This has to come before the value is fetched from argv[i + 1] below.
            if (valued && i + 1 == argc) {
                early.action = Early::Action::UsageError;
                early.error = QStringLiteral("option '%1' needs a value").arg(QString::fromLocal8Bit(argument));
                return early;
            }
            // For a bare flag there is no "=", equals is -1 and value becomes the whole argument.
            // That does no harm, because value is used only for "platform" and "display", which
            // are in the valued list and so have either a next argument or an "=".
            const int equals = argument.indexOf('=');
            const QByteArray value = valued ? QByteArray(argv[i + 1]) : argument.mid(equals + 1);
            if (name == "platform")
                early.platform = QString::fromLocal8Bit(value);
            if (name == "display")
                early.display = QString::fromLocal8Bit(value);
            if (name == "geometry" || name == "qwindowgeometry")
                early.geometry = true;
            // Steps over the value, so that it is neither counted as a file nor read as an option:
            // in "-title --info" the second word is a title.
            if (valued)
                ++i;
            continue;
        }
        const Option* option = ownOption(argument);
        // Returning here skips the file count after the loop, so "a.stl b.stl --help" shows the
        // help. The first deciding option wins: "--help --bogus" is help, "--bogus --help" a usage
        // error.
        if (isKind(option, Kind::Help) || isKind(option, Kind::Version)) {
            early.action = isKind(option, Kind::Help) ? Early::Action::Help : Early::Action::Version;
            return early;
        }
        // Also returns ahead of the file count, which is why --info may be given several files.
        // Arguments after it are not examined here, and a -platform there is not recorded.
        if (isKind(option, Kind::Info)) {
            early.action = Early::Action::Info;
            return early;
        }
        // Settings and --classic pass this test and the loop goes on; their effect is worked out
        // in parse.
        if (option == nullptr) {
            early.action = Early::Action::UsageError;
            early.error = QStringLiteral("unknown option '%1'").arg(QString::fromLocal8Bit(argument));
            return early;
        }
    }
    if (files > 1) {
        early.action = Early::Action::UsageError;
        early.error = QStringLiteral("one file at most");
    }
    return early;
}

// The pre-scan has refused every argument the parser would not take.
CommandLine::Parsed CommandLine::parse(const QStringList& arguments, bool geometryGiven)
{
    // What the platform left unused (-geometry outside X11) is dropped.
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            rest += arguments.mid(i);
            break;
        }
        bool valued = false;
        // Index 0 is the program's name, which the parser expects first, so it is kept whatever it
        // looks like. The same toolkitOption serves scan and parse, so both agree on which word is
        // a value; otherwise a left-over "800x600" would be taken for the file.
        if (i > 0 && !toolkitOption(QFile::encodeName(argument), &valued).isEmpty()) {
            i += valued ? 1 : 0;
            continue;
        }
        rest << argument;
    }

    QCommandLineParser parser;
    // Only long names are registered, as the one short name, -h, is answered by scan.
    for (const Option& option : Options)
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name)));
    parser.parse(rest);
    Parsed parsed;
    if (!parser.positionalArguments().isEmpty())
        parsed.fileName = parser.positionalArguments().first();
    // A named file opens as the launcher opens it, --classic as the plain start.
    bool classic = false;
    // Needs a pass of its own before the settings are applied, so that --classic works wherever it
    // stands on the line.
    for (const Option& option : Options)
        classic = classic || (option.kind == Kind::Classic && parser.isSet(QString::fromLatin1(option.name)));
    const bool implied = !parsed.fileName.isNull() && !classic;
    // With "a.stl" alone, every setting marked impliedByFile is applied and follow keeps its
    // default; "a.stl --no-follow" also sets follow to false; "--classic --fit a.stl" sets fit
    // alone. The test for Setting must come first, because the other kinds have a null member
    // pointer.
    for (const Option& option : Options) {
        const bool given = parser.isSet(QString::fromLatin1(option.name));
        if (option.kind == Kind::Setting && (given || (implied && option.impliedByFile)))
            parsed.options.*option.setting = option.value;
    }
    // The toolkit's options were dropped from the list above, so only geometryGiven can tell that
    // the user chose a size.
    parsed.options.launcherWay = implied;
    if (implied && !geometryGiven)
        parsed.windowSize = LauncherSize;
    return parsed;
}

QString CommandLine::usage()
{
    return QStringLiteral("usage: tessaro [OPTION]... [FILE.stl]");
}

QString CommandLine::version()
{
    // The literals are joined at compile time, so TESSARO_VERSION must expand to a plain string
    // literal.
    return QStringLiteral("tessaro " TESSARO_VERSION);
}

// The option's column is this wide; a longer name has its help on the next line.
constexpr int HelpIndent = 23;

QString CommandLine::help()
{
    QString options;
    QStringList implied;
    for (const Option& option : Options) {
        // Both prefixes are six characters wide, which lines up the long names.
        QString line = option.shortName != 0 ? QStringLiteral("  -%1, ").arg(QLatin1Char(option.shortName))
                                             : QStringLiteral("      ");
        line += QLatin1String("--") + QLatin1String(option.name);
        // "--fit" makes a line of 11 characters and gets 12 spaces. "--background-load" makes
        // exactly 23, which would leave no gap, so its help starts on the next line.
        line += line.size() < HelpIndent ? QString(HelpIndent - line.size(), QLatin1Char(' '))
                                         : QLatin1Char('\n') + QString(HelpIndent, QLatin1Char(' '));
        line += QString::fromLatin1(option.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(HelpIndent, QLatin1Char(' ')));
        options += line + QLatin1Char('\n');
        if (option.impliedByFile)
            implied << QLatin1String("--") + QLatin1String(option.name);
    }
    // The arg calls bind to this first literal alone, so a percent sign in the option or key texts
    // is never taken for a placeholder. The numbers and the implied options come from LauncherSize
    // and the table, the same sources parse uses.
    return usage() + QStringLiteral(
        "\n"
        "Shows a 3-D surface model stored as an STL file (ASCII or binary); without\n"
        "FILE, the model \"Axis.STL\" of the working directory.\n"
        "A named FILE opens as the launcher opens it: in a window of %1 x %2 unless\n"
        "-geometry says otherwise, and as with\n"
        "  %3\n"
        "--classic opens it as the plain start does.\n"
        "\n"
        "Options:\n").arg(LauncherSize.width()).arg(LauncherSize.height()).arg(implied.join(QLatin1Char(' ')))
        + options + QStringLiteral(
        "  --                   what follows is a file name, even if it begins with -\n"
        "\n"
        "Toolkit options, passed on:\n"
        "  -geometry WxH+X+Y    the window's size and place (X11)\n"
        "  -display DISPLAY     the X display to show the window on\n"
        "  -platform NAME       the toolkit's platform plugin (xcb, wayland, offscreen)\n"
        "\n"
        "Keys:\n") + Keys::helpText() + QStringLiteral(
        "Mouse: drag with the right button to rotate, with the left one to pan; the\n"
        "wheel zooms. Shift + left click picks a point of the model, Ctrl + Shift +\n"
        "left click the corner nearest the pointer; two picks show their distance\n"
        "and angle, Ctrl+C copies them.\n");
}
