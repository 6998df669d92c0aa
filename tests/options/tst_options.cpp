// The program's table of options against every other place that lists them:
// the three shells' completions and the manual page. A new option in the
// table fails here until each of them names it.

#include "command_line.h"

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

}  // namespace

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void listedEverywhere_data();
    void listedEverywhere();
    void helpNamesEveryOption();
};

void TestOptions::listedEverywhere_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("pattern");  // captures one long option's name

    QTest::newRow("bash") << "completions/tessaro.bash" << R"(compgen -W '[^']*?--([a-z][a-z-]*))";
    QTest::newRow("zsh") << "completions/_tessaro" << R"(--([a-z][a-z-]*)(?:\}')?\[)";
    QTest::newRow("fish") << "completions/tessaro.fish" << R"(^complete -c tessaro .*-l ([a-z][a-z-]*))";
    // Each option is an entry of its own: a .TP, then the option's line.
    QTest::newRow("manual page") << "docs/tessaro.1.in" << R"(^\.TP\n\.BR? [^\n]*?\\-\\-([a-z][a-z\\-]*))";
}

void TestOptions::listedEverywhere()
{
    QFETCH(QString, file);
    QFETCH(QString, pattern);
    const QString text = contents(file);
    QVERIFY2(!text.isEmpty(), qPrintable(file + " cannot be read"));

    QSet<QString> listed = matches(text, pattern);
    // bash's word list holds every option in one string.
    if (file.endsWith(QLatin1String(".bash"))) {
        const QRegularExpressionMatch words = QRegularExpression(QStringLiteral("compgen -W '([^']*)'")).match(text);
        QVERIFY(words.hasMatch());
        listed = matches(words.captured(1), QStringLiteral(R"((?:^|\s)--([a-z][a-z-]*))"));
    }
    QSet<QString> table;
    for (const CommandLine::Option* option = CommandLine::begin(); option != CommandLine::end(); ++option)
        table.insert(QString::fromLatin1(option->name));

    for (const QString& name : table)
        QVERIFY2(listed.contains(name), qPrintable(QStringLiteral("--%1 is an option, but %2 does not name it").arg(name, file)));
    for (const QString& name : listed)
        QVERIFY2(table.contains(name), qPrintable(QStringLiteral("%2 names --%1, which is no option").arg(name, file)));
}

void TestOptions::helpNamesEveryOption()
{
    const QString help = CommandLine::help();
    for (const CommandLine::Option* option = CommandLine::begin(); option != CommandLine::end(); ++option) {
        const QString name = QLatin1String("--") + QLatin1String(option->name);
        QVERIFY2(help.contains(QRegularExpression(QStringLiteral("^  (-., |    )%1( |\n)").arg(QRegularExpression::escape(name)),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(name + " has no line of its own in --help"));
    }
}

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
