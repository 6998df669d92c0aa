// The thumbnailer's command line: the table of its options, the parser with
// the program's own messages, and the help made from the table.

#include "thumbnailer_options.h"

#include <QCommandLineParser>

#include <iterator>

namespace {

using ThumbnailerOptions::Option;

// %1 to %3 in a help line are the least, the most and the default size.
const Option Options[] = {
    {"size", 's', "SIZE", "the picture's side in pixels, %1 to %2\n(default %3)"},
    {"view", 0, "NAME", "front, rear, left, right, top, bottom or isometric\n(default isometric)"},
    {"background", 0, "COLOUR", "#rrggbb, #rrggbbaa (alpha last, as in CSS) or a\ncolour name (default transparent)"},
    {"help", 'h', nullptr, "show this help and exit"},
    {"version", 0, nullptr, "show the version and exit"},
};

// The option a name given on the command line stands for, by its long name
// or its letter; null for none.
const Option* named(const QString& name)
{
    for (const Option& option : Options)
        if (name == QLatin1String(option.name) || (option.shortName != 0 && name == QLatin1Char(option.shortName)))
            return &option;
    return nullptr;
}

bool isOptionWord(const QString& word)
{
    return word.startsWith(QLatin1Char('-')) && word != QLatin1String("-");
}

// The name of a word of two dashes, without its "=value".
QString longName(const QString& word)
{
    return word.mid(2).section(QLatin1Char('='), 0, 0);
}

// The first of `words[1, end)` that holds the unknown `name`: a word of two
// dashes names it, a word of one holds it among its letters.
int holding(const QStringList& words, int end, const QString& name)
{
    for (int i = 1; i < end; ++i) {
        const QString& word = words.at(i);
        if (isOptionWord(word) && (word.startsWith(QLatin1String("--")) ? longName(word) == name : word.indexOf(name, 1) > 0))
            return i;
    }
    return -1;
}

// The first word of two dashes giving a value to an option that takes none.
int valueForNone(const QStringList& words, int end)
{
    for (int i = 1; i < end; ++i) {
        const QString& word = words.at(i);
        const Option* option = word.startsWith(QLatin1String("--")) && word.contains(QLatin1Char('='))
                                   ? named(longName(word))
                                   : nullptr;
        if (option != nullptr && option->valueName == nullptr)
            return i;
    }
    return -1;
}

// The last word, when it is an option that takes a value, which then has none.
bool wantsValue(const QString& word)
{
    if (!isOptionWord(word) || word.contains(QLatin1Char('=')))
        return false;
    const Option* option = named(word.startsWith(QLatin1String("--")) ? word.mid(2) : word.right(1));
    return option != nullptr && option->valueName != nullptr;
}

}  // namespace

const Option* ThumbnailerOptions::begin()
{
    return std::begin(Options);
}

const Option* ThumbnailerOptions::end()
{
    return std::end(Options);
}

// The toolkit's parser reads the words; what it refuses is said as the
// program says it, for the first wrong word. Help or the version asked for
// before that word is answered.
ThumbnailerOptions::Parsed ThumbnailerOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    for (const Option& option : Options) {
        QStringList names;
        if (option.shortName != 0)
            names << QString(QLatin1Char(option.shortName));
        names << QString::fromLatin1(option.name);
        parser.addOption(QCommandLineOption(names, QString::fromLatin1(option.help), QString::fromLatin1(option.valueName)));
    }
    const bool read = parser.parse(arguments);

    // Only words before "--" are options.
    const int end = arguments.contains(QLatin1String("--")) ? arguments.indexOf(QLatin1String("--")) : arguments.size();
    Parsed parsed;
    int wrong = -1;
    if (!read) {
        const QStringList unknown = parser.unknownOptionNames();
        const int unknownAt = unknown.isEmpty() ? -1 : holding(arguments, end, unknown.first());
        const int valueAt = valueForNone(arguments, end);
        wrong = unknownAt < 0 || (valueAt >= 0 && valueAt < unknownAt) ? valueAt : unknownAt;
        if (wrong >= 0)
            parsed.error = QStringLiteral("unknown option '%1'").arg(arguments.at(wrong));
        else if (unknown.isEmpty() && wantsValue(arguments.last()))
            parsed.error = QStringLiteral("%1 needs a value").arg(arguments.at(wrong = arguments.size() - 1));
        else
            parsed.error = QStringLiteral("unknown option '%1'").arg(unknown.value(0));
    }

    int askedAt = arguments.size();
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
        parsed.action = parser.isSet(QStringLiteral("help")) ? Parsed::Action::Help : Parsed::Action::Version;
        for (int i = 1; i < end && askedAt == arguments.size(); ++i) {
            const QString& word = arguments.at(i);
            const bool help = word == QLatin1String("-h") || word == QLatin1String("--help");
            if (help || word == QLatin1String("--version")) {
                parsed.action = help ? Parsed::Action::Help : Parsed::Action::Version;
                askedAt = i;
            }
        }
    }
    if (!read && (wrong < 0 || wrong < askedAt)) {
        parsed.action = Parsed::Action::UsageError;
        return parsed;
    }
    if (parsed.action != Parsed::Action::Run)
        return parsed;
    for (const Option& option : Options)
        if (option.valueName != nullptr && parser.isSet(QString::fromLatin1(option.name)))
            parsed.values.insert(QString::fromLatin1(option.name), parser.values(QString::fromLatin1(option.name)));
    parsed.operands = parser.positionalArguments();
    return parsed;
}

QString ThumbnailerOptions::usage()
{
    QString line = QStringLiteral("usage: tessaro-thumbnailer");
    for (const Option& option : Options) {
        if (option.valueName == nullptr)
            continue;
        const QString name = option.shortName != 0 ? QStringLiteral("-%1").arg(QLatin1Char(option.shortName))
                                                   : QStringLiteral("--%1").arg(QLatin1String(option.name));
        line += QStringLiteral(" [%1 %2]").arg(name, QLatin1String(option.valueName));
    }
    return line + QStringLiteral(" INPUT OUTPUT.png");
}

// The option's column is this wide; a longer one has its help on the next line.
constexpr int HelpIndent = 28;

QString ThumbnailerOptions::help()
{
    QString options;
    for (const Option& option : Options) {
        QString line = option.shortName != 0 ? QStringLiteral("  -%1, ").arg(QLatin1Char(option.shortName))
                                             : QStringLiteral("      ");
        line += QLatin1String("--") + QLatin1String(option.name);
        if (option.valueName != nullptr)
            line += QLatin1Char(' ') + QLatin1String(option.valueName);
        line += line.size() < HelpIndent ? QString(HelpIndent - line.size(), QLatin1Char(' '))
                                         : QLatin1Char('\n') + QString(HelpIndent, QLatin1Char(' '));
        line += QString::fromLatin1(option.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(HelpIndent, QLatin1Char(' ')));
        options += line + QLatin1Char('\n');
    }
    return usage() + QStringLiteral(
        "\n"
        "Draws the STL model INPUT (a path or a file:// URI) as a square PNG picture,\n"
        "as the viewer draws it, framed to fill the picture; no display is needed.\n"
        "OUTPUT is replaced whole, or standard output for -. A value follows its\n"
        "option as the next word or after =, as in --view=top.\n"
        "\n")
        + options.arg(LeastSize).arg(MostSize).arg(DefaultSize)
        + QStringLiteral("  --                        the operands follow, even if they begin with -\n");
}
