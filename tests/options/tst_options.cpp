// The tables of options of the program and of the thumbnailer against every
// other place that lists them: the three shells' completions, the manual
// page and README; and the table of keys against the help, README and the manual page.
// A new option or key in a table fails here until each of them names it.

#include "command_line.h"
#include "keys.h"
#include "thumbnailer_options.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

QString contents(const QString& relative)
{
    QFile file(QStringLiteral(TESSARO_SOURCE_DIR "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QSet<QString> matches(const QString& text, const QString& pattern)
{
    QSet<QString> found;
    QRegularExpressionMatchIterator it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured(1).replace(QLatin1String("\\-"), QLatin1String("-")));
    return found;
}

// The long names in the table of `program`.
QSet<QString> table(const QString& program)
{
    QSet<QString> names;
    if (program == QLatin1String("tessaro")) {
        for (const CommandLine::Option* option = CommandLine::begin(); option != CommandLine::end(); ++option)
            names.insert(QString::fromLatin1(option->name));
    } else {
        for (const ThumbnailerOptions::Option* option = ThumbnailerOptions::begin(); option != ThumbnailerOptions::end();
             ++option)
            names.insert(QString::fromLatin1(option->name));
    }
    return names;
}

// The keys of the table, as a person reads them.
QSet<QString> keyTable()
{
    QSet<QString> keys;
    for (const Keys::Key* key = Keys::begin(); key != Keys::end(); ++key)
        if (!Keys::shown(*key).isEmpty())
            keys.insert(Keys::shown(*key));
    return keys;
}

// The first cells of the rows of the table that follows `header`, up to the
// first line that is not a row; empty cells and `none` are no key.
QSet<QString> firstCells(const QString& text, const QString& header, const QString& rowStart,
                         const QString& separator)
{
    QSet<QString> cells;
    const int at = text.indexOf(header);
    if (at < 0)
        return cells;
    const QStringList lines = text.mid(at).split(QLatin1Char('\n')).mid(2);
    for (const QString& line : lines) {
        if (!line.startsWith(rowStart) || line.startsWith(QLatin1String(".TE")))
            break;
        QString cell = line.mid(rowStart.size()).section(separator, 0, 0).trimmed();
        if (cell.startsWith(QLatin1Char('`')) && cell.endsWith(QLatin1Char('`')))
            cell = cell.mid(1, cell.size() - 2);
        if (!cell.isEmpty() && cell != QLatin1String("none"))
            cells.insert(cell);
    }
    return cells;
}

}  // namespace

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void listedEverywhere_data();
    void listedEverywhere();
    void helpNamesEveryOption_data();
    void helpNamesEveryOption();
    void keysListedEverywhere_data();
    void keysListedEverywhere();
};

void TestOptions::listedEverywhere_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("pattern");  // captures one long option's name

    const QString zsh = QStringLiteral(R"(--([a-z][a-z-]*)(?:\}')?\[)");
    QTest::newRow("bash") << "tessaro" << "completions/tessaro.bash" << QString();
    QTest::newRow("zsh") << "tessaro" << "completions/_tessaro" << zsh;
    QTest::newRow("fish") << "tessaro" << "completions/tessaro.fish" << R"(^complete -c tessaro .*-l ([a-z][a-z-]*))";
    // README's short list of the command line: an option a line.
    QTest::newRow("README") << "tessaro" << "README.md" << R"(^  (?:-., )?--([a-z][a-z-]*))";
    // Each option is an entry of its own: a .TP, then the option's line.
    QTest::newRow("manual page") << "tessaro" << "docs/tessaro.1.in" << R"(^\.TP\n\.BR? [^\n]*?\\-\\-([a-z][a-z\\-]*))";
    QTest::newRow("thumbnailer, bash") << "tessaro-thumbnailer" << "completions/tessaro-thumbnailer.bash" << QString();
    QTest::newRow("thumbnailer, zsh") << "tessaro-thumbnailer" << "completions/_tessaro-thumbnailer" << zsh;
    QTest::newRow("thumbnailer, fish") << "tessaro-thumbnailer" << "completions/tessaro-thumbnailer.fish"
                                       << R"(^complete -c tessaro-thumbnailer .*-l ([a-z][a-z-]*))";
    // Its entries of options with a value are set in bold and italics.
    QTest::newRow("thumbnailer, manual page") << "tessaro-thumbnailer" << "docs/tessaro-thumbnailer.1.in"
                                              << R"(^\.TP\n\.B[IR]? [^\n]*?\\-\\-([a-z][a-z\\-]*))";
}

void TestOptions::listedEverywhere()
{
    QFETCH(QString, program);
    QFETCH(QString, file);
    QFETCH(QString, pattern);
    const QString text = contents(file);
    QVERIFY2(!text.isEmpty(), qPrintable(file + " cannot be read"));

    QSet<QString> listed;
    if (file.endsWith(QLatin1String(".bash"))) {
        // bash's word list of options holds every option in one string;
        // other lists of words are the options' values.
        const QRegularExpressionMatch words = QRegularExpression(QStringLiteral("compgen -W '([^']*--[^']*)'")).match(text);
        QVERIFY(words.hasMatch());
        listed = matches(words.captured(1), QStringLiteral(R"((?:^|\s)--([a-z][a-z-]*))"));
    } else {
        listed = matches(text, pattern);
    }
    const QSet<QString> options = table(program);

    for (const QString& name : options)
        QVERIFY2(listed.contains(name), qPrintable(QStringLiteral("--%1 is an option, but %2 does not name it").arg(name, file)));
    for (const QString& name : listed)
        QVERIFY2(options.contains(name), qPrintable(QStringLiteral("%2 names --%1, which is no option").arg(name, file)));
}

void TestOptions::helpNamesEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("help");

    QTest::newRow("tessaro") << "tessaro" << CommandLine::help();
    QTest::newRow("tessaro-thumbnailer") << "tessaro-thumbnailer" << ThumbnailerOptions::help();
}

void TestOptions::helpNamesEveryOption()
{
    QFETCH(QString, program);
    QFETCH(QString, help);
    for (const QString& option : table(program)) {
        const QString name = QLatin1String("--") + option;
        QVERIFY2(help.contains(QRegularExpression(QStringLiteral("^  (-., |    )%1( |\n)").arg(QRegularExpression::escape(name)),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(name + " has no line of its own in --help"));
    }
}

void TestOptions::keysListedEverywhere_data()
{
    QTest::addColumn<QSet<QString>>("listed");
    QTest::addColumn<QString>("where");

    QTest::newRow("--help") << firstCells(CommandLine::help(), QStringLiteral("\nKeys:\n"), QStringLiteral("  "),
                                          QStringLiteral(" "))
                            << "--help";
    QTest::newRow("README") << firstCells(contents(QStringLiteral("README.md")),
                                          QStringLiteral("| Key | Menu | What it does |"), QStringLiteral("|"),
                                          QStringLiteral("|"))
                            << "README.md";
    // The manual page's table after its header and the rule under it.
    QTest::newRow("manual page") << firstCells(contents(QStringLiteral("docs/tessaro.1.in")),
                                               QStringLiteral("Key\tMenu entry\n_"), QString(),
                                               QStringLiteral("\t"))
                                 << "docs/tessaro.1.in";
}

void TestOptions::keysListedEverywhere()
{
    QFETCH(QSet<QString>, listed);
    QFETCH(QString, where);
    const QSet<QString> keys = keyTable();
    QVERIFY(!keys.isEmpty());
    for (const QString& key : keys)
        QVERIFY2(listed.contains(key), qPrintable(QStringLiteral("%1 is a key, but %2 does not list it").arg(key, where)));
    for (const QString& key : listed)
        QVERIFY2(keys.contains(key), qPrintable(QStringLiteral("%2 lists %1, which is no key").arg(key, where)));
}

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
