#include "command_line.h"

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
const char* const ToolkitFlags[] = {"nograb", "dograb", "reverse", "widgetcount", "testability"};
// The program's own options, none of which takes a value.
const char* const OwnFlags[] = {"fit", "no-follow", "redraw-on-change", "fast-draw"};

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
    if (!argument.startsWith('-') || argument.startsWith("---"))
        return QByteArray();
    QByteArray name = argument.mid(argument.startsWith("--") ? 2 : 1);
    const int equals = name.indexOf('=');
    const bool inline_ = equals >= 0;
    if (inline_)
        name.truncate(equals);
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

CommandLine::Early CommandLine::scan(int argc, char** argv)
{
    Early early;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            break;
        if (!argument.startsWith('-') || argument == "-")
            continue;
        bool valued = false;
        const QByteArray name = toolkitOption(argument, &valued);
        if (!name.isEmpty()) {
            const int equals = argument.indexOf('=');
            const QByteArray value = valued ? QByteArray(i + 1 < argc ? argv[i + 1] : "")
                                            : argument.mid(equals + 1);
            if (name == "platform")
                early.platform = QString::fromLocal8Bit(value);
            if (name == "display")
                early.display = true;
            if (valued)
                ++i;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            early.action = Early::Action::Help;
            return early;
        }
        if (argument == "--version") {
            early.action = Early::Action::Version;
            return early;
        }
        if (!argument.startsWith("--") || !listed(argument.mid(2), OwnFlags, std::size(OwnFlags))) {
            early.action = Early::Action::Unknown;
            early.option = QString::fromLocal8Bit(argument);
            return early;
        }
    }
    return early;
}

CommandLine::Parsed CommandLine::parse(const QStringList& arguments)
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
        if (i > 0 && !toolkitOption(QFile::encodeName(argument), &valued).isEmpty()) {
            i += valued ? 1 : 0;
            continue;
        }
        rest << argument;
    }

    QCommandLineParser parser;
    for (const char* flag : OwnFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(flag)));
    Parsed parsed;
    if (!parser.parse(rest) || parser.positionalArguments().size() > 1)
        return parsed;
    parsed.ok = true;
    parsed.options.fit = parser.isSet(QStringLiteral("fit"));
    parsed.options.follow = !parser.isSet(QStringLiteral("no-follow"));
    parsed.options.redrawOnChange = parser.isSet(QStringLiteral("redraw-on-change"));
    parsed.options.fastDraw = parser.isSet(QStringLiteral("fast-draw"));
    if (!parser.positionalArguments().isEmpty())
        parsed.FileName = parser.positionalArguments().first();
    return parsed;
}

QString CommandLine::usage()
{
    return QStringLiteral("usage: tessaro [OPTION]... [FILE.stl]");
}

QString CommandLine::version()
{
    return QStringLiteral("tessaro " TESSARO_VERSION);
}

QString CommandLine::help()
{
    return usage() + QStringLiteral(
        "\n"
        "Shows a 3-D surface model stored as an STL file (ASCII or binary); without\n"
        "FILE, the model \"Axis.STL\" of the working directory.\n"
        "\n"
        "Options:\n"
        "  -h, --help           show this help and exit\n"
        "      --version        show the version and exit\n"
        "      --fit            frame the model in the window after every load and view\n"
        "                       preset, in place of the preset's zoom and pan\n"
        "      --no-follow      do not reload the file when another program saves it\n"
        "      --redraw-on-change\n"
        "                       draw a frame only when the picture changes, not 40 a\n"
        "                       second: the same pictures, far less work (the launcher\n"
        "                       uses it)\n"
        "      --fast-draw      keep the model in the graphics memory and draw a lighter\n"
        "                       version of a big one while it moves: the same pictures\n"
        "                       at rest (the launcher uses it)\n"
        "  --                   what follows is a file name, even if it begins with -\n"
        "\n"
        "Toolkit options, passed on:\n"
        "  -geometry WxH+X+Y    the window's size and place (X11)\n"
        "  -display DISPLAY     the X display to show the window on\n"
        "  -platform NAME       the toolkit's platform plugin (xcb, wayland, offscreen)\n"
        "\n"
        "Keys:\n"
        "  Ctrl+O open a file      Ctrl+F front   Ctrl+E rear     Ctrl+L left\n"
        "  Ctrl+X exit             Ctrl+R right   Ctrl+T top      Ctrl+B bottom\n"
        "  Home   frame the model  Ctrl+I isometric\n"
        "Mouse: drag with the right button to rotate, with the left one to pan; the\n"
        "wheel zooms.\n");
}
