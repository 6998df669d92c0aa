// The vertab module's columns.

#include "fixture_file.h"
#include "test_values.h"
#include "vertab.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <limits>

namespace {

using TestValues::shown;

// Expected contents of tabx, taby and tabz.
struct Columns {
    // Index i of x, y and z together describes one vertex. The member order matters because the
    // test rows fill this struct by position, as in {{-7}, {8.5}, {90}}.
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
};

// A plain == is false for a NaN even against itself, so rows that expect this value depend on the
// comparison in same().
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// NaN equals NaN here, and the sign of a zero counts.
bool same(const std::vector<double>& a, const std::vector<double>& b)
{
    // The sizes are compared first because std::equal is given no end for b and would read past it
    // if b were shorter. Two empty columns count as equal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), TestValues::same);
}

// Joins the overloads brought in from TestValues, so the call on each element below picks the one
// for a double. An empty column gives "{}".
QByteArray shown(const std::vector<double>& column)
{
    QByteArray text = "{";
    // The separator goes before every element but the first, so no comma trails the last one.
    for (std::size_t i = 0; i < column.size(); ++i)
        text += (i ? ", " : "") + shown(column[i]);
    return text + "}";
}

// Asserts all three columns exactly; the message names the input and both values.
void checkColumns(const STL& reader, const Columns& expected, const QByteArray& input)
{
    // The table holds references, so no column is copied. It must not outlive the reader and the
    // expected values passed in, and it ends with this call.
    const struct {
        const char* name;
        const std::vector<double>& actual;
        const std::vector<double>& wanted;
    } columns[] = {{"tabx", reader.tabx, expected.x},
                   {"taby", reader.taby, expected.y},
                   {"tabz", reader.tabz, expected.z}};
    for (const auto& column : columns) {
        // The text is kept in a named variable because QVERIFY2 receives only a pointer into it.
        const QByteArray message = QByteArray(column.name) + " after reading " + shown(input) +
                                   "\n   expected " + shown(column.wanted) +
                                   "\n   actual   " + shown(column.actual);
        // On a failure QVERIFY2 returns from checkColumns alone: later columns go unchecked and
        // the calling test carries on. The tests here therefore call checkColumns as their last
        // statement.
        QVERIFY2(same(column.actual, column.wanted), message.constData());
    }
}

}  // namespace

// Lets Columns travel through the test table, for both addColumn and QFETCH. It has to stand at
// global scope, after the complete type and before those uses.
Q_DECLARE_METATYPE(Columns)

class tst_Vertab : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase runs once before the tests, and a slot
    // ending in _data fills the table for the test with the same stem.
    void initTestCase();
    void appendsVertexLines_data();
    void appendsVertexLines();
    void readingTwiceAppendsTwice();
    void unopenableFileChangesNothing_data();
    void unopenableFileChangesNothing();

private:
    QString fixture(const QByteArray& bytes);

    // The folder and the fixtures in it are removed when the test object is destroyed.
    QTemporaryDir dir;
    // Counts the names handed out, so that no fixture overwrites an earlier one, firstPath above
    // all.
    int fixtures = 0;
    // Every reader of the table starts from this file, so that the rows show
    // what a call leaves of the values before it.
    const QByteArray first = "  vertex -7 8.5 90\n";
    // Set once by initTestCase and only read afterwards.
    QString firstPath;
};

// Writes the bytes to a new file of the temporary folder; empty on failure.
QString tst_Vertab::fixture(const QByteArray& bytes)
{
    // The counter is raised before use, so the names start at fixture1.stl, and a failed write
    // still uses up its number.
    const QString path = dir.filePath(QStringLiteral("fixture%1.stl").arg(++fixtures));
    return FixtureFile::write(path, bytes) ? path : QString();
}

void tst_Vertab::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so they can rely on the
    // folder and on firstPath.
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    firstPath = fixture(first);
    QVERIFY(!firstPath.isEmpty());
}

void tst_Vertab::appendsVertexLines_data()
{
    // Names and types must match the QFETCH lines in appendsVertexLines. The expected columns
    // include the row -7, 8.5, 90 that the reader already holds before the file is read.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("result");
    QTest::addColumn<Columns>("columns");

    // The number forms matter here: 5e2 becomes 500, .25 becomes 0.25 and +6 becomes 6. The -0
    // must arrive as -0.0, since a positive zero would fail the comparison.
    QTest::newRow("every vertex line of two facets is appended in file order")
        << QByteArrayLiteral("solid two\n"
                             "  facet normal 0 0 1\n"
                             "    outer loop\n"
                             "      vertex 1 2 3\n"
                             "      vertex -4.5 5e2 +6\n"
                             "      vertex 7 .25 -0\n"
                             "    endloop\n"
                             "  endfacet\n"
                             "  facet normal 1 0 0\n"
                             "    outer loop\n"
                             "      vertex 10 11 12\n"
                             "      vertex 13 14 15\n"
                             "      vertex 16 17 18\n"
                             "    endloop\n"
                             "  endfacet\n"
                             "endsolid two\n")
        << true
        << Columns{{-7, 1, -4.5, 7, 10, 13, 16}, {8.5, 2, 500, 0.25, 11, 14, 17}, {90, 3, 6, -0.0, 12, 15, 18}};
    QTest::newRow("a file cut off inside a facet keeps the vertex lines read")
        << QByteArrayLiteral("solid cut\n"
                             "  facet normal 0 0 1\n"
                             "    outer loop\n"
                             "      vertex 1 2 3\n"
                             "      vertex 4 5 6\n")
        << true << Columns{{-7, 1, 4}, {8.5, 2, 5}, {90, 3, 6}};
    QTest::newRow("a facet with four vertex lines appends all four")
        << QByteArrayLiteral("  facet normal 0 0 1\n"
                             "      vertex 1 2 3\n"
                             "      vertex 4 5 6\n"
                             "      vertex 7 8 9\n"
                             "      vertex 10 11 12\n"
                             "  endfacet\n")
        << true << Columns{{-7, 1, 4, 7, 10}, {8.5, 2, 5, 8, 11}, {90, 3, 6, 9, 12}};
    QTest::newRow("a facet with one vertex line and a vertex line outside any facet are appended")
        << QByteArrayLiteral("  facet normal 0 0 1\n"
                             "      vertex 1 2 3\n"
                             "  endfacet\n"
                             "  vertex 4 5 6\n")
        << true << Columns{{-7, 1, 4}, {8.5, 2, 5}, {90, 3, 6}};
    QTest::newRow("a file without vertex lines leaves the columns as they were")
        << QByteArrayLiteral("solid empty\n"
                             "  facet normal 0 0 1\n"
                             "  endfacet\n"
                             "endsolid empty\n")
        << true << Columns{{-7}, {8.5}, {90}};
    QTest::newRow("an empty file leaves the columns as they were")
        << QByteArray() << true << Columns{{-7}, {8.5}, {90}};
    QTest::newRow("a vertex line in the first column is read as if indented")
        << QByteArrayLiteral("vertex 1 2 3\n") << true << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    QTest::newRow("a last vertex line without line feed is read")
        << QByteArrayLiteral("  vertex 1 2 3\n  vertex 4 5 6") << true
        << Columns{{-7, 1, 4}, {8.5, 2, 5}, {90, 3, 6}};
    QTest::newRow("the keyword in capitals is recognised")
        << QByteArrayLiteral("  VERTEX 1 2 3\n") << true << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    QTest::newRow("the keyword in mixed case is recognised")
        << QByteArrayLiteral("  Vertex 1 2 3\n") << true << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    // The carriage return directly follows the third number, as in "3\r", and must not spoil it.
    QTest::newRow("carriage-return line feeds end the lines")
        << QByteArrayLiteral("solid crlf\r\n"
                             "  facet normal 0 0 1\r\n"
                             "      vertex 1 2 3\r\n"
                             "      vertex 4 5 6\r\n"
                             "  endfacet\r\n") << true
        << Columns{{-7, 1, 4}, {8.5, 2, 5}, {90, 3, 6}};
    QTest::newRow("tabs and runs of blanks separate the tokens")
        << QByteArrayLiteral("\t\tvertex\t1 \t 2\t\t3 \n") << true
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    QTest::newRow("numbers and words after the third number are ignored")
        << QByteArrayLiteral("  vertex 1 2 3 4 five\n") << true
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    QTest::newRow("nan and the infinities are numbers")
        << QByteArrayLiteral("  vertex NaN -inf INF\n") << true
        << Columns{{-7, notANumber}, {8.5, -infinity}, {90, infinity}};
    // Only the bytes before a NUL are the line's text.
    QTest::newRow("a keyword after a NUL byte is not seen")
        << QByteArrayLiteral("  facet\0 vertex x y z\n  vertex 1 2 3\n") << true
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    // QByteArrayLiteral takes its length from the literal, so the bytes after the NUL do reach the
    // file. The blank after \0 also keeps a following digit from being read as part of the octal
    // escape.
    QTest::newRow("a third number after a NUL byte is missing")
        << QByteArrayLiteral("  vertex 1 2\0 3\n") << false << Columns{{-7}, {8.5}, {90}};
    // The keyword counts even inside a longer word, so this line is treated as a vertex line, and
    // its second token, myvertexmodel, is not a number. The valid line after it is therefore never
    // appended.
    QTest::newRow("a solid name containing vertex fails and stops the reading")
        << QByteArrayLiteral("solid myvertexmodel\n  vertex 1 2 3\n") << false
        << Columns{{-7}, {8.5}, {90}};
    // A failing line appends none of its numbers and the lines after it are not
    // read, while the lines before it stay.
    QTest::newRow("a word at token 2 fails with the earlier lines kept")
        << QByteArrayLiteral("  vertex 1 2 3\n  vertex x 5 6\n  vertex 7 8 9\n") << false
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    QTest::newRow("a word at token 3 fails with nothing of its line appended")
        << QByteArrayLiteral("  vertex 1 2 3\n  vertex 4 y 6\n  vertex 7 8 9\n") << false
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    QTest::newRow("a word at token 4 fails with nothing of its line appended")
        << QByteArrayLiteral("  vertex 1 2 3\n  vertex 4 5 z\n  vertex 7 8 9\n") << false
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    QTest::newRow("a vertex line with one number fails at its empty token 3")
        << QByteArrayLiteral("  vertex 1 2 3\n  vertex 4\n  vertex 7 8 9\n") << false
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    QTest::newRow("a vertex line with two numbers fails at its empty token 4")
        << QByteArrayLiteral("  vertex 1 2 3\n  vertex 4 5\n  vertex 7 8 9\n") << false
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    QTest::newRow("a last vertex line with two numbers and no line feed fails at its missing token 4")
        << QByteArrayLiteral("  vertex 1 2 3\n  vertex 4 5") << false
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
    // The carriage return left after the 5 must not pass for a third number.
    QTest::newRow("a vertex line with two numbers and a carriage return fails at token 4")
        << QByteArrayLiteral("  vertex 1 2 3\r\n  vertex 4 5\r\n") << false
        << Columns{{-7, 1}, {8.5, 2}, {90, 3}};
}

void tst_Vertab::appendsVertexLines()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, result);
    QFETCH(Columns, columns);

    // A new reader for each row keeps the values of one row out of the next.
    STL reader;
    QVERIFY(reader.OpenFile(firstPath));
    const QString path = fixture(file);
    QVERIFY(!path.isEmpty());

    const bool actual = reader.OpenFile(path);
    const QByteArray message = "reading " + shown(file) + " returned " + (actual ? "true" : "false");
    // A wrong result ends the test here, before the columns are compared.
    QVERIFY2(actual == result, message.constData());
    checkColumns(reader, columns, file);
}

void tst_Vertab::readingTwiceAppendsTwice()
{
    const QByteArray file = "  vertex 1 2 3\n  vertex 4 5 6\n";
    const QString path = fixture(file);
    QVERIFY(!path.isEmpty());

    STL reader;
    QVERIFY(reader.OpenFile(path));
    // The second call must neither clear the columns nor skip a file already read, so x goes from
    // {1, 4} to {1, 4, 1, 4}.
    QVERIFY(reader.OpenFile(path));
    // The input shown on a failure is the file's text twice, matching the two reads.
    checkColumns(reader, Columns{{1, 4, 1, 4}, {2, 5, 2, 5}, {3, 6, 3, 6}}, file + file);
}

void tst_Vertab::unopenableFileChangesNothing_data()
{
    QTest::addColumn<QString>("name");

    // Only a path is built here and nothing is created. The fixtures are named fixture1.stl and so
    // on, so none can take this name.
    QTest::newRow("a missing file cannot be opened") << dir.filePath(QStringLiteral("missing.stl"));
    QTest::newRow("an empty name cannot be opened") << QString();
    // This path does exist, unlike the missing file, but it names a directory.
    QTest::newRow("a folder cannot be opened") << dir.path();
}

void tst_Vertab::unopenableFileChangesNothing()
{
    QFETCH(QString, name);

    STL reader;
    // The columns are filled first, so that a failed call which cleared them would be noticed.
    QVERIFY(reader.OpenFile(firstPath));
    QVERIFY2(!reader.OpenFile(name), qPrintable(name));
    // The message names the first file, the only one whose contents were read.
    checkColumns(reader, Columns{{-7}, {8.5}, {90}}, first);
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_Vertab)
#include "tst_vertab.moc"
