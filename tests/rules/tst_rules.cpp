// The reading rules as one table, read every way.

#include "STLRead.h"
#include "STLib.h"
#include "facet_numbers.h"
#include "fixture_file.h"
#include "message_catcher.h"
#include "oracle.h"
#include "reading_splits.h"
#include "stl_writer.h"
#include "STLTesting.h"
#include "test_values.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <vector>

namespace {

using FacetNumbers::Numbers;
using Facets = std::vector<Numbers>;
using TestValues::shown;

// A nan is unequal to itself, so facets that hold one cannot be compared with ==.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Brings a model down to twelve numbers a facet, the normal and then the three corners, in the
// model's own order. Tables, comparisons and messages all work on this form.
Facets numbersOf(const std::vector<STL_Facet>& solid)
{
    Facets facets;
    for (const STL_Facet& f : solid)
        facets.push_back(FacetNumbers::numbersOf(f));
    return facets;
}

bool same(const Facets& a, const Facets& b)
{
    // Equal sizes are settled first, since the loops index b by the bounds of a.
    if (a.size() != b.size())
        return false;
    for (std::size_t f = 0; f < a.size(); ++f)
        for (std::size_t i = 0; i < a[f].size(); ++i)
            if (!TestValues::same(a[f][i], b[f][i]))
                return false;
    return true;
}

// An overload beside TestValues::shown, so messages print facets and plain values by the same
// name.
QByteArray shown(const Facets& facets)
{
    QByteArray text = QByteArray::number(qulonglong(facets.size())) + " facets";
    for (const Numbers& n : facets)
        text += "\n      " + FacetNumbers::shown(n);
    return text;
}

// Empty when a load ended as expected, else what it gave.
QByteArray mismatch(const char* who, bool result, const std::vector<STL_Facet>& solid,
                    bool expectedResult, const Facets& expected)
{
    // Callers pass the load's result and the vector it fills in the same call. The order of
    // arguments is not fixed, but the vector comes by reference and is read here, after the load
    // has run. Taken by value, it might be copied before the load.
    const Facets actual = numbersOf(solid);
    if (result == expectedResult && same(actual, expected))
        return QByteArray();
    // The text starts with a line feed and is empty on success, so the results of several readers
    // can be joined with + and tested once for emptiness.
    return QByteArray("\n   ") + who + " returned " + (result ? "true" : "false") + " with " + shown(actual);
}

// Both facets differ from facetA and facetB, so a model left alone cannot be mistaken for one that
// was loaded.
Facets unchanged()
{
    return {{0.5, -0.5, 0.25, 10, 20, 30, 40, 50, 60, 70, 80, 90},
            {-1, 0, 0, -10, -20, -30, -40, -50, -60, -70, -80, -90}};
}

// The normal is 0 0 1 and the corners are 1 2 3, 4 5 6 and 7 8 9. Many rows below spell this facet
// out by hand and expect it back.
const Numbers facetA = {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// Rows below search the written file for this facet's text, such as "normal 0 -1 0", "vertex 10 20
// 30", "2.5" and "1000". Changing a number here means changing those rows too.
const Numbers facetB = {0, -1, 0, -1.5, 2.5, 0.125, 10, 20, 30, 0.5, -0.25, 1000};

std::vector<STL_Facet> facetsOf(const Facets& numbers)
{
    std::vector<STL_Facet> facets;
    for (const Numbers& n : numbers)
        facets.push_back(FacetNumbers::facetOf(n));
    return facets;
}

// The model every load starts from, so that "unchanged" is seen, not assumed.
QByteArray previousFile()
{
    // initTestCase() writes these bytes once, and startFromPrevious() loads them ahead of the load
    // under test.
    return StlWriter::ascii(facetsOf(unchanged()), "previous");
}

// The layout an exporter writes: indented with blanks, lines ended by line feeds.
QByteArray twoFacetsFile()
{
    return StlWriter::ascii(facetsOf({facetA, facetB}), "two");
}

// Facet A of twoFacetsFile on its own, for rows that add lines around it.
QByteArray facetAText()
{
    return StlWriter::facetText(FacetNumbers::facetOf(facetA));
}

// A literal with its NUL bytes kept.
template <std::size_t N>
QByteArray exactly(const char (&text)[N])
{
    // N counts the terminator the compiler adds, so one is taken off. Without a length the array
    // would end at the first NUL inside the text.
    return QByteArray(text, int(N - 1));
}

// The text is taken by value because replace() edits in place. It must not hold CR LF already, or
// its lines would end in two carriage returns.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

}  // namespace

// Lets a test table carry Facets in a column and QFETCH take them out. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Facets)

class tst_Rules : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the tests, and if it fails none of them runs.
    void initTestCase();
    void load_data();
    void load();
    void unopenablePath_data();
    void unopenablePath();
    void reloadingGivesTheSameSolid();
    void solidNamesComeWithTheLoad_data();
    void solidNamesComeWithTheLoad();

private:
    // Both readers hold the previous model before every load.
    void startFromPrevious(STL* model, std::vector<STL_Facet>* oracleSolid);

    // One folder serves all the tests and goes away with the test object. Tests reuse file names
    // in it, so each row writes its file afresh.
    QTemporaryDir dir;
    QString previousPath;
};

// A failed QVERIFY2 returns from this helper, not from the test that called it. A caller that has
// to stop asks QTest::currentTestFailed() afterwards.
void tst_Rules::startFromPrevious(STL* model, std::vector<STL_Facet>* oracleSolid)
{
    // Loading is itself checked here, so a test that later finds the previous facets knows they
    // were really there before.
    const QByteArray fault = mismatch("STL::OpenFile", model->OpenFile(previousPath), model->Solid, true,
                                      unchanged()) +
                             mismatch("Oracle::OpenFile", Oracle::OpenFile(previousPath, oracleSolid),
                                      *oracleSolid, true, unchanged());
    QVERIFY2(fault.isEmpty(), ("the previous model did not load:" + fault).constData());
}

void tst_Rules::initTestCase()
{
    QVERIFY(dir.isValid());
    previousPath = dir.filePath(QStringLiteral("previous.stl"));
    QVERIFY(FixtureFile::write(previousPath, previousFile()));
}

// Each row gives a file's bytes, whether the load succeeds, and the facets held afterwards. Rows
// that fail expect unchanged(), which also proves that facets read before the fault are dropped.
void tst_Rules::load_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("result");
    QTest::addColumn<Facets>("facets");

    // Layouts that real exporters write.
    QTest::newRow("facets indented with blanks and ended by line feeds load in file order")
        << twoFacetsFile() << true << Facets{facetA, facetB};
    // Lines end at the line feed, so the carriage return stays behind the last word or number and
    // must pass as whitespace.
    QTest::newRow("carriage-return line feeds load the same facets")
        << crlf(twoFacetsFile()) << true << Facets{facetA, facetB};
    QTest::newRow("keywords in capitals load the same facets")
        << twoFacetsFile().toUpper() << true << Facets{facetA, facetB};
    QTest::newRow("keywords in mixed letter case are found")
        << QByteArray("Solid Mixed\r\n"
                      "  FaCeT NoRmAl 0 0 1\r\n"
                      "    Outer Loop\r\n"
                      "      VerTex 1 2 3\r\n"
                      "      vERTEx 4 5 6\r\n"
                      "      Vertex 7 8 9\r\n"
                      "    EndLoop\r\n"
                      "  EndFacet\r\n"
                      "EndSolid Mixed\r\n")
        << true << Facets{facetA};
    QTest::newRow("tabs and blanks mixed, in runs, separate tokens as one blank does")
        << QByteArray("solid tabs\n"
                      "\tfacet \t normal\t0  \t0\t\t1\n"
                      " \touter loop\n"
                      "\t \tvertex\t1 \t 2\t3\n"
                      "\t\t\tvertex    4\t5  6 \t\n"
                      "  \t  vertex 7\t\t8\t 9\n"
                      "\tendloop\n"
                      "\tendfacet\n"
                      "endsolid tabs\n")
        << true << Facets{facetA};
    // The solid, outer loop and endloop lines are left out here. A header, three vertex lines and
    // an end-of-facet line are enough for a facet.
    QTest::newRow("vertical tabs and form feeds separate tokens as blanks do")
        << QByteArray("\v facet\fnormal 0\v0\f1\n"
                      "\fvertex 1\v2\f3\n"
                      "\vvertex 4 5 6\n"
                      " vertex 7 8 9\n"
                      " endfacet\n")
        << true << Facets{facetA};
    // Splitting an indented line at whitespace gives an empty first piece, and an unindented one
    // gives none. A reader counting pieces from the start of the line would be off by one here.
    QTest::newRow("unindented header and vertex lines are read as if indented")
        << QByteArray("solid flat\n"
                      "facet normal 0 0 1\n"
                      "outer loop\n"
                      "vertex 1 2 3\n"
                      "vertex 4 5 6\n"
                      "vertex 7 8 9\n"
                      "endloop\n"
                      "endfacet\n"
                      "endsolid flat\n")
        << true << Facets{facetA};
    // The indentation changes from line to line, so it cannot be settled once for a file or a
    // facet.
    QTest::newRow("indented and unindented lines mix within one facet")
        << QByteArray("facet normal 0 0 1\r\n"
                      "\tvertex 1 2 3\r\n"
                      "vertex 4 5 6\n"
                      "      vertex 7 8 9\r\n"
                      "endfacet\n")
        << true << Facets{facetA};
    // The unfinished last line must still be handled. If it were dropped, the facet would stay
    // open and the load would fail.
    QTest::newRow("the last line may lack its line feed")
        << QByteArray("  facet normal 0 0 1\n"
                      "      vertex 1 2 3\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "  endfacet")
        << true << Facets{facetA};
    // The first vertex line is over 400,000 bytes long, with its numbers far apart, so a reader in
    // blocks has to join many of them into one line.
    QTest::newRow("a line longer than any buffer is read whole")
        << QByteArray("  facet normal 0 0 1\n      vertex" + QByteArray(200000, ' ') + "1 2" +
                      QByteArray(200000, '\t') + "3\n      vertex 4 5 6\n      vertex 7 8 9\n  endfacet\n")
        << true << Facets{facetA};
    QTest::newRow("Latin-1 letters in the solid's name are ignored")
        << "solid caf\xe9 \xff\xfe\n" + facetAText() + "endsolid caf\xe9\n" << true << Facets{facetA};
    // A ".stl" file of Mac line ends is one line to the reader.
    QTest::newRow("carriage returns alone do not end lines, so the facet stays open")
        << QByteArray("  facet normal 0 0 1\r      vertex 1 2 3\r      vertex 4 5 6\r"
                      "      vertex 7 8 9\r  endfacet\r")
        << false << unchanged();

    // Numbers as the toolkit reads them.
    QTest::newRow("signs, exponents, leading zeros and bare points are numbers")
        << QByteArray("  facet normal +0.25 -5e-1 1E+03\n"
                      "      vertex .5 5. -0\n"
                      "      vertex 007 1e0 -2.5E-2\n"
                      "      vertex 4.9e-324 1.7976931348623157e308 0e99999\n"
                      "  endfacet\n")
        << true << Facets{{0.25, -0.5, 1000, 0.5, 5, -0.0, 7, 1, -0.025, 4.9e-324, 1.7976931348623157e308, 0}};
    QTest::newRow("nan and inf in any letter case are numbers")
        << QByteArray("  facet normal nan INF -Inf\n"
                      "      vertex inf NaN +inf\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "  endfacet\n")
        << true << Facets{{notANumber, infinity, -infinity, infinity, notANumber, infinity, 4, 5, 6, 7, 8, 9}};
    // The words behind the third number would fail if they were converted, so conversion has to
    // stop at three.
    QTest::newRow("numbers after the third on a line are ignored")
        << QByteArray("  facet normal 0 0 1 99 98\n"
                      "      vertex 1 2 3 4\n"
                      "      vertex 4 5 6 not-a-number\n"
                      "      vertex 7 8 9 1,5 0x10\n"
                      "  endfacet\n")
        << true << Facets{facetA};
    // The toolkit's \s, and the split built on it, take both as spaces.
    QTest::newRow("the Latin-1 spaces A0 and 85 separate numbers as blanks do")
        << QByteArray("  facet normal 0\xa0" "0\x85" "1\n"
                      "      vertex 1 2 3\n"
                      "      vertex\xa0" "4\xa0\xa0" "5 6\n"
                      "      vertex 7\x85" "8 9\n"
                      "  endfacet\n")
        << true << Facets{facetA};

    // The literal breaks after \x85 because the f of facet is a hex digit and would become part of
    // the escape.
    QTest::newRow("a Latin-1 space before a keyword is indentation")
        << QByteArray("\x85" "facet normal 0 0 1\n"
                      "\xa0" "vertex 1 2 3\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "  endfacet\n")
        << true << Facets{facetA};
    // One refused number is enough to fail the load, though the rest of the facet is well formed.
    QTest::newRow("a signed nan is no number")
        << QByteArray("  facet normal 0 0 1\n"
                      "      vertex -nan 2 3\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "  endfacet\n")
        << false << unchanged();
    QTest::newRow("lines of whitespace only are ignored")
        << " \t\r\n" + facetAText() + "\v\f\n" << true << Facets{facetA};

    // Keywords are substrings, and which row takes a line depends on the state.
    QTest::newRow("keywords are found inside other words")
        << QByteArray("  subfacets abnormal 0 0 1\n"
                      "      vertexes 1 2 3\n"
                      "      xvertex 4 5 6\n"
                      "      VERTEXED 7 8 9\n"
                      "  endfacets\n")
        << true << Facets{facetA};
    // The first three lines are taken as corners although they hold endfacet. With three corners
    // stored, vertex no longer counts, so the fourth line closes the facet and its 0 0 0 is not
    // kept.
    QTest::newRow("a line holding vertex and endfacet is a corner until the third, then closes the facet")
        << QByteArray("  facet normal 0 0 1\n"
                      "      vertex 1 2 3 endfacet\n"
                      "      vertex 4 5 6 endfacet\n"
                      "      vertex 7 8 9 endfacet\n"
                      "      vertex 0 0 0 endfacet\n")
        << true << Facets{facetA};
    // The extra lines are not converted at all: "vertex not a number" would fail as one of the
    // first three corners.
    QTest::newRow("a fourth vertex line in a facet is ignored")
        << QByteArray("  facet normal 0 0 1\n"
                      "      vertex 1 2 3\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "      vertex 70 80 90\n"
                      "      vertex not a number\n"
                      "  endfacet\n")
        << true << Facets{facetA};
    // While a facet is open its header is settled. The 9 9 9 does not replace the normal, and the
    // headers with bad or no numbers do not fail as they would when opening a facet.
    QTest::newRow("a second header inside an open facet is ignored, bad numbers and all")
        << QByteArray("  facet normal 0 0 1\n"
                      "  facet normal 9 9 9\n"
                      "      vertex 1 2 3\n"
                      "  facet normal x y z\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "  facet normal\n"
                      "  endfacet\n")
        << true << Facets{facetA};
    // The normal outlives its facet: 0 0 1 comes from facet A. load() reads these bytes in small
    // blocks too, so the normal must also carry over when the facets fall into different blocks.
    QTest::newRow("a vertex line outside a facet starts one with the normal of the facet before")
        << facetAText() +
               "      vertex 10 20 30\n"
               "      vertex 40 50 60\n"
               "      vertex 70 80 90\n"
               "  endfacet\n"
        << true << Facets{facetA, {0, 0, 1, 10, 20, 30, 40, 50, 60, 70, 80, 90}};
    // The normal starts at zero for each load. The last facet of the model loaded before has -1 0
    // 0, which must not leak in.
    QTest::newRow("a vertex line before any header starts a facet with a zero normal")
        << QByteArray("solid s\n"
                      "      vertex 1 2 3\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "  endfacet\n")
        << true << Facets{{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    // No facet is open at the solid line, so the word vertex in the name starts one, and the load
    // fails for want of three numbers.
    QTest::newRow("a solid name containing vertex is a vertex line and fails the load")
        << "solid vertexmodel\n" + facetAText() + "endsolid vertexmodel\n" << false << unchanged();

    // A facet is complete or the load fails; a stray end is no facet.
    QTest::newRow("a facet closed right after its header fails the load")
        << facetAText() + "  facet normal 0 -1 0\n  endfacet\n" << false << unchanged();
    // Facet A in front is complete, yet it is dropped with the rest: a load gives the whole file
    // or nothing.
    QTest::newRow("a facet closed after one vertex fails the load")
        << facetAText() + "  facet normal 0 -1 0\n      vertex 1 1 1\n  endfacet\n" << false << unchanged();
    QTest::newRow("a facet closed after two vertices fails the load")
        << facetAText() + "  facet normal 0 -1 0\n      vertex 1 1 1\n      vertex 2 2 2\n  endfacet\n"
        << false << unchanged();
    // With no facet open there is nothing to complete, so the line changes no state and the next
    // facet loads as usual.
    QTest::newRow("an end-of-facet line before the first facet is ignored")
        << "solid s\n  endfacet\n" + facetAText() << true << Facets{facetA};
    // The search text must match the writer's indentation and spelling exactly. If it were not
    // found, the file would stay as it was and the row would pass without testing a stray line.
    QTest::newRow("an end-of-facet line between facets is ignored")
        << QByteArray(twoFacetsFile()).replace("  facet normal 0 -1 0", "  endfacet\n  ENDFACET\n  facet normal 0 -1 0")
        << true << Facets{facetA, facetB};

    // A NUL byte ends the line's text; the line itself runs on to its line feed.
    QTest::newRow("a NUL byte hides the rest of its line, a bad header included")
        << facetAText() + exactly("  \0facet normal x y z\n") << true << Facets{facetA};
    // The literal is split after \0 because the 5 is an octal digit and would join the escape. The
    // text ends at the NUL, so the third number is 3.
    QTest::newRow("a NUL byte inside a number cuts the number short")
        << exactly("  facet normal 0 0 1\n"
                      "      vertex 1 2 3\0" "5 and the rest\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "  endfacet\n")
        << true << Facets{facetA};
    // The text of this line ends after "1 2", so the 3 beyond the NUL does not count and the
    // corner is short of a number.
    QTest::newRow("a NUL byte before the third number fails the load")
        << exactly("  facet normal 0 0 1\n"
                      "      vertex 1 2\0 3\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "  endfacet\n")
        << false << unchanged();
    // What is left of the last line is "end", which holds no keyword, so the end of the file finds
    // the facet still open.
    QTest::newRow("a NUL byte that hides the end-of-facet line leaves the facet open")
        << exactly("  facet normal 0 0 1\n"
                      "      vertex 1 2 3\n"
                      "      vertex 4 5 6\n"
                      "      vertex 7 8 9\n"
                      "  end\0facet\n")
        << false << unchanged();

    // The failure table: each leaves the previous model.
    QTest::newRow("a vertex line with two numbers before its line feed fails")
        << facetAText() + "  facet normal 0 -1 0\n      vertex 1 2\n" << false << unchanged();
    // Splitting at whitespace leaves an empty piece after the trailing blank. It stands in the
    // third number's place and must be refused, not read as zero.
    QTest::newRow("a vertex line with two numbers and a trailing blank fails")
        << facetAText() + "  facet normal 0 -1 0\n      vertex 1 2 \n" << false << unchanged();
    // The end of the file takes the place of the line feed, so the last line has to be judged by
    // the same rule as the others.
    QTest::newRow("a vertex line with two numbers at the end of the file fails")
        << facetAText() + "  facet normal 0 -1 0\n      vertex 1 2" << false << unchanged();
    // The bad header comes first here, so good facets after the fault do not rescue the load.
    QTest::newRow("a header with two numbers fails")
        << "  facet normal 0 0\n" + facetAText() << false << unchanged();
    QTest::newRow("a header without numbers fails")
        << "  facet normal\n" + facetAText() << false << unchanged();
    // The replaced line belongs to facet B, so facet A has been read in full when the fault is
    // met.
    QTest::newRow("a word for a coordinate fails and drops the facets read before it")
        << QByteArray(twoFacetsFile()).replace("vertex 10 20 30", "vertex 10 twenty 30") << false << unchanged();
    QTest::newRow("a word for a normal component fails")
        << QByteArray(twoFacetsFile()).replace("normal 0 -1 0", "normal 0 -1 zero") << false << unchanged();
    QTest::newRow("a decimal comma is not a number")
        << QByteArray(twoFacetsFile()).replace("2.5", "2,5") << false << unchanged();
    QTest::newRow("a hexadecimal number is not a number")
        << QByteArray(twoFacetsFile()).replace("1000", "0x3e8") << false << unchanged();
    // Read as infinity the number would be taken, since inf is a number here. Overflow has to be a
    // refusal of its own.
    QTest::newRow("a number beyond the range of a double fails")
        << QByteArray(twoFacetsFile()).replace("1000", "1e400") << false << unchanged();
    QTest::newRow("a number that underflows to zero fails")
        << QByteArray(twoFacetsFile()).replace("1000", "1e-400") << false << unchanged();
    QTest::newRow("a file ending after a header fails")
        << facetAText() + "  facet normal 0 -1 0\n" << false << unchanged();
    QTest::newRow("a file ending after a vertex line fails")
        << facetAText() + "  facet normal 0 -1 0\n      vertex 1 1 1\n" << false << unchanged();
    // Three corners and an endloop line do not finish a facet. That takes a line with endfacet.
    QTest::newRow("a file ending after the third vertex, before the end-of-facet line, fails")
        << facetAText() + "  facet normal 0 -1 0\n      vertex 1 1 1\n      vertex 2 2 2\n      vertex 3 3 3\n"
               "    endloop\nendsolid\n"
        << false << unchanged();

    // Nothing to read is a model of no facets.
    QTest::newRow("an empty file gives an empty model") << QByteArray() << true << Facets{};
    // This is a success, so the previous model gives way to an empty one, unlike in the failing
    // rows.
    QTest::newRow("a file of only the solid's lines gives an empty model")
        << QByteArray("solid nothing\nendsolid nothing\n") << true << Facets{};
    QTest::newRow("a file of blank lines gives an empty model")
        << QByteArray("\n \r\n\t\n\n") << true << Facets{};
}

// Puts each row through STL::OpenFile, the oracle and the in-memory reader, the last once for each
// split with and without solid names. The complaints are gathered into one message, so a single
// run shows which readers differ.
void tst_Rules::load()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, result);
    QFETCH(Facets, facets);

    const QString path = dir.filePath(QStringLiteral("row.stl"));
    QVERIFY(FixtureFile::write(path, bytes));
    STL model;
    std::vector<STL_Facet> oracleSolid;
    startFromPrevious(&model, &oracleSolid);
    // The helper's failed check has returned only from the helper, so the test must stop here
    // itself.
    if (QTest::currentTestFailed())
        return;

    // Both readers still hold the previous facets at this point, so a failed load can be seen to
    // leave them alone.
    QByteArray fault =
        mismatch("STL::OpenFile", model.OpenFile(path), model.Solid, result, facets) +
        mismatch("Oracle::OpenFile", Oracle::OpenFile(path, &oracleSolid), oracleSolid, result, facets);
    // The same bytes in memory, on one thread and on many small blocks.
    for (const ReadingSplit& split : ReadingSplits) {
        std::vector<STL_Facet> solid;
        STL previous;
        // Only previous.Solid is used from here on. The oracle's vector is loaded again because
        // the helper takes both, and its result for the row is already checked.
        startFromPrevious(&previous, &oracleSolid);
        // The reader gets a vector that already holds facets, so a failure that emptied it or left
        // half a file in it would show.
        solid = previous.Solid;
        const bool loaded = STLTesting::readBytes(bytes, split.threads, split.blockBytes, &solid);
        const QByteArray who = "in memory, " + QByteArray::number(split.threads) + " threads, blocks of "
                               + QByteArray::number(qulonglong(split.blockBytes)) + " bytes,";
        fault += mismatch(who.constData(), loaded, solid, result, facets);
        // Asking for the solid names changes nothing of the load.
        solid = previous.Solid;
        // The names are asked for but not compared here. solidNamesComeWithTheLoad() does that.
        QStringList names;
        // The Memory object lasts until the end of this statement, so the read must be finished
        // with it when fromSource returns.
        const bool named = bool(STLRead::fromSource(STLTesting::Memory(bytes), split.threads, split.blockBytes,
                                                    &solid, &names));
        fault += mismatch((who + " with the solid names").constData(), named, solid, result, facets);
    }
    const QByteArray message = "\n   input    " + shown(bytes) + "\n   expected " +
                               (result ? "true" : "false") + " with " + shown(facets) + fault;
    QVERIFY2(fault.isEmpty(), message.constData());
}

void tst_Rules::unopenablePath_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("a file that does not exist cannot be opened") << QStringLiteral("missing.stl");
    QTest::newRow("a file in a folder that does not exist cannot be opened")
        << QStringLiteral("no-such-folder/model.stl");
    // The path exists but leads to the test's own folder, so checking that it exists would not be
    // enough to refuse it.
    QTest::newRow("a folder cannot be read as a model") << QStringLiteral(".");
    QTest::newRow("an empty file name cannot be opened") << QString();
}

void tst_Rules::unopenablePath()
{
    QFETCH(QString, name);

    // The empty name has to stay empty. Joined to the folder's path it would name the folder,
    // which another row covers.
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    STL model;
    std::vector<STL_Facet> oracleSolid;
    startFromPrevious(&model, &oracleSolid);
    if (QTest::currentTestFailed())
        return;

    bool loaded = false;
    QStringList messages;
    {
        // The inner block limits the catching to this one load. The messages are copied out before
        // the catcher goes, and the test's own output is not caught.
        const MessageCatcher catcher;
        loaded = model.OpenFile(path);
        messages = catcher.debug + catcher.other;
    }
    const QByteArray fault = mismatch("STL::OpenFile", loaded, model.Solid, false, unchanged());
    QVERIFY2(fault.isEmpty(), ("\n   path     \"" + path.toUtf8() + "\"\n   expected false with " +
                               shown(unchanged()) + fault).constData());
    // The reader tells of a failure by its return value alone, so a message of either kind fails
    // the test.
    QVERIFY2(messages.isEmpty(), ("the reader wrote: " + messages.join(QLatin1String(" | "))).toUtf8().constData());

    // The toolkit warns of an empty name to whoever asks; only the reader must
    // keep quiet, so the plain reader's warnings are caught and dropped.
    bool oracleLoaded = false;
    {
        const MessageCatcher catcher;
        oracleLoaded = Oracle::OpenFile(path, &oracleSolid);
    }
    // The oracle's silence is not tested, but its result and the facets it leaves must match what
    // is asked of the reader.
    const QByteArray oracleFault = mismatch("Oracle::OpenFile", oracleLoaded, oracleSolid, false, unchanged());
    QVERIFY2(oracleFault.isEmpty(), oracleFault.constData());
}

// The second load starts from a model that already holds these two facets. A reader that added to
// the vector instead of replacing it would end with four.
void tst_Rules::reloadingGivesTheSameSolid()
{
    const QString path = dir.filePath(QStringLiteral("two.stl"));
    QVERIFY(FixtureFile::write(path, twoFacetsFile()));
    STL model;
    for (int load = 1; load <= 2; ++load) {
        const QByteArray fault = mismatch("STL::OpenFile", model.OpenFile(path), model.Solid, true,
                                          Facets{facetA, facetB});
        QVERIFY2(fault.isEmpty(), ("load " + QByteArray::number(load) + " of the same file:" + fault).constData());
    }
}

// Rows give the names and the kind of file but no facets, because the test compares those with a
// load that asks for no names.
void tst_Rules::solidNamesComeWithTheLoad_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QStringList>("names");
    const QByteArray facets = StlWriter::facetsText(facetsOf({facetA, facetB}));
    // Names come out in file order, and a name of two words stays whole.
    QTest::newRow("two solids, in file order")
        << twoFacetsFile() + StlWriter::ascii(facetsOf({facetB}), "second one") << false
        << QStringList{"two", "second one"};
    // The solid without a name still has its place in the list, as an empty string, so names and
    // solids stay in step. Blanks around a name go.
    QTest::newRow("solids without facets, in any case, the name trimmed")
        << QByteArray("solid empty\nendsolid empty\n  SOLID\nendsolid\nsolid  two words \t\nendsolid\n") << false
        << QStringList{"empty", "", "two words"};
    // The carriage return is behind the name on its line and must not become part of it.
    QTest::newRow("lines ended by CR LF") << crlf(twoFacetsFile()) << false << QStringList{"two"};
    QTest::newRow("facets and no solid line") << facets << false << QStringList{};
    // Here solid has to stand as a word of its own, unlike facet and vertex, which load_data()
    // finds inside longer words. The endsolid line alone gives no name either.
    QTest::newRow("words that begin with solid are not its line")
        << "solidity\n solids 2\n" + facets + "endsolid two\n" << false << QStringList{};
    // The header's text would pass for a solid line, so the file has to be known as binary before
    // names are looked for.
    QTest::newRow("a binary model whose header begins as a solid line")
        << StlWriter::binaryHead(1, "solid part") + StlWriter::binaryRecord(StlWriter::recordOf(FacetNumbers::facetOf(facetA)))
        << true << QStringList{};
    QTest::newRow("a binary file of no record whose header names a solid")
        << StlWriter::binaryHead(0, "solid none") << true << QStringList{};
}

// A text's solid names are read with it, from the blocks of every split,
// those without a number too; a binary file has none, whatever its header.
void tst_Rules::solidNamesComeWithTheLoad()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, binary);
    QFETCH(QStringList, names);
    const QString path = dir.filePath(QStringLiteral("named.stl"));
    QVERIFY(FixtureFile::write(path, bytes));
    STL plain;
    // This load asks for no names, and its facets are the measure for the loads below that do.
    QVERIFY(plain.OpenFile(path));
    STL model;
    // The old entry must be gone afterwards, also where no name is found. A reader that appends,
    // or leaves the list alone when it has nothing to say, fails here.
    QStringList told{QStringLiteral("left over")};
    const STLRead::Result loaded = model.Load(path, &told);
    QVERIFY(loaded);
    QCOMPARE(loaded.binary, binary);
    QCOMPARE(told, names);
    QVERIFY(same(numbersOf(model.Solid), numbersOf(plain.Solid)));
    for (const ReadingSplit& split : ReadingSplits) {
        std::vector<STL_Facet> solid;
        // The list is filled again for each split, so the names of the split before cannot hide
        // one that writes nothing.
        told = QStringList{QStringLiteral("left over")};
        const STLRead::Result read =
            STLRead::fromSource(STLTesting::Memory(bytes), split.threads, split.blockBytes, &solid, &told);
        const QByteArray who = QByteArray::number(split.threads) + " threads, blocks of "
                               + QByteArray::number(qulonglong(split.blockBytes)) + " bytes";
        QVERIFY2(read && read.binary == binary, who.constData());
        // A block may end in the middle of a solid line, and several threads may each find names.
        // The list must still hold them whole and in file order.
        QVERIFY2(told == names, (who + ": " + told.join(QStringLiteral(" | ")).toUtf8()).constData());
        QVERIFY2(same(numbersOf(solid), numbersOf(plain.Solid)), who.constData());
    }
}

// Reading models needs no window, so a main without a display is enough.
QTEST_GUILESS_MAIN(tst_Rules)

#include "tst_rules.moc"
