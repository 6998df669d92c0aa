// The measures of small models with known answers, each figure checked,
// read from their files through the viewer's loader.

#include "hash64.h"
#include "measure.h"
#include "models.h"
#include "report.h"

#include "fixture_file.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Builds small models as STL bytes, writes them to a temporary folder and compares what
// Measure::ofFile reports with an Expect of known answers. Each row of the table starts from the
// unit cube's answers, which are the defaults of Expect, and changes the figures that differ; NaN
// stands for an answer that does not exist. The report's text is then searched line by line for
// the same facts. The tests on precision, threads and hashing pass their facets straight to
// Measure::of, with no file between.
const double None = std::numeric_limits<double>::quiet_NaN();

// Every figure of a file; NaN where a figure does not apply.
struct Expect {
    // The defaults are the answers for a unit cube saved as text: two facets on each of 6 faces
    // make 12, and 12 facets of 3 sides, each side shared by two, make 12 * 3 / 2 = 18 edges.
    bool binary = false;
    QStringList solids{QStringLiteral("part")};
    std::size_t facets = 12;
    STL_Point min{0, 0, 0}, max{1, 1, 1};
    double area = 6;
    double volume = 1;
    STL_Point centre{0.5, 0.5, 0.5};
    std::uint64_t vertices = 8, edges = 18, open = 0, nonmanifold = 0, shells = 1;
    bool closed = true, consistent = true;
    std::size_t degenerate = 0, zeroNormals = 0, flipped = 0;
    std::uint64_t duplicates = 0;
};

// The cube's answers with what a row changes.
Expect notClosed(Expect e)
{
    // A model that is not closed must also report that it is not consistent, so both flags fall
    // together. Volume and centre have no answer then, and knownModels() does not compare them.
    e.closed = e.consistent = false;
    e.volume = None;
    e.centre = {None, None, None};
    return e;
}

// The value of the text's line `name`.
QString valueOf(const QString& text, const QString& name)
{
    // MultilineOption lets ^ and $ match at each line of the report, not just at its ends. A name
    // without a line gives an empty string, so the comparison in the caller fails.
    const QRegularExpression line(QStringLiteral("^%1: +(.*)$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption);
    return line.match(text).captured(1);
}

// An expected NaN accepts whatever was measured, while a measured NaN against a number fails. The
// tolerance is absolute up to 1 and relative above it: 1e-12 around 0 or 0.5, 1.2e-11 around 12.
bool near(double actual, double expected)
{
    return std::isnan(expected) || std::abs(actual - expected) <= 1e-12 * std::max(1.0, std::abs(expected));
}

QString text(const STL_Point& p)
{
    // Seventeen significant digits tell any two doubles apart, so a failure message shows even a
    // difference in the last bit.
    return QStringLiteral("(%1, %2, %3)").arg(p.X, 0, 'g', 17).arg(p.Y, 0, 'g', 17).arg(p.Z, 0, 'g', 17);
}

bool near(const STL_Point& a, const STL_Point& e)
{
    return near(a.X, e.X) && near(a.Y, e.Y) && near(a.Z, e.Z);
}

// A torus of radius 10 with a tube of radius 3, as rings * segments four-sided patches of two
// facets each. The winding faces outwards, and the normals are left at zero.
std::vector<STL_Facet> torus(int rings, int segments)
{
    const auto corner = [&](int i, int j) {
        // The indices wrap before the angle is computed, so the last patch ends on exactly the
        // numbers the first began with. Computed at a full turn instead, the sine would not come
        // out as exactly 0, and the seam would stay open.
        const double u = 2 * M_PI * (i % rings) / rings, v = 2 * M_PI * (j % segments) / segments;
        return STL_Point{(10 + 3 * std::cos(v)) * std::cos(u), (10 + 3 * std::cos(v)) * std::sin(u), 3 * std::sin(v)};
    };
    std::vector<STL_Facet> facets;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // Both facets share the diagonal from corner (i, j) to (i + 1, j + 1) and run along it
            // in opposite directions, as a consistent surface needs.
            facets.push_back({{corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)}, {0, 0, 0}});
            facets.push_back({{corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)}, {0, 0, 0}});
        }
    return facets;
}

}  // namespace

// QTest keeps the rows as QVariants, so Expect has to be a known metatype. The macro specialises a
// Qt template and therefore stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Expect)

class tst_Measure : public QObject {
    Q_OBJECT

private slots:
    void knownModels_data();
    void knownModels();
    void readableFigures_data();
    void readableFigures();
    void farFromTheOrigin();
    void sameFiguresOnAnyNumberOfThreads();
    void cornersThatShareTheirHash();
    void fileThatDoesNotLoad();

private:
    // The folder and the files in it are deleted with the test object.
    QTemporaryDir dir;
};

void tst_Measure::knownModels_data()
{
    using namespace Models;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Expect>("expect");
    const Expect cubeAnswers;

    QTest::newRow("a unit cube: closed, consistent, volume 1") << ascii(cube()) << cubeAnswers;
    {
        std::vector<STL_Facet> facets = cube();
        // The lost facet takes its area of 0.5 with it and leaves its three sides with one user
        // each. All 8 corners and 18 edges are still in use by its neighbours.
        facets.pop_back();
        Expect e = notClosed(cubeAnswers);
        e.facets = 11;
        e.area = 5.5;
        e.open = 3;
        QTest::newRow("one facet removed: three open edges, no volume") << ascii(facets) << e;
    }
    {
        std::vector<STL_Facet> facets = cube();
        // Swapping two corners reverses the facet. Its sides still have two users each, so the
        // cube stays closed, but both users now run the same way along them.
        std::swap(facets[TopFacet].Vertex[1], facets[TopFacet].Vertex[2]);
        Expect e = cubeAnswers;
        e.consistent = false;
        e.flipped = 1;  // its normal still points out
        // The facet's tetrahedron on the origin, 1/6 with centroid
        // (0.5, 0.25, 0.75), now counts against the volume.
        e.volume = 2.0 / 3;
        // The tetrahedron is taken off twice, once for its missing share and once for its negative
        // one: the volume is 1 - 2/6, and y is (0.5 - 0.25 * 2/6) / (2/3) = 0.625.
        e.centre = {0.5, 0.625, 0.375};
        QTest::newRow("one facet wound the other way: closed, not consistent") << ascii(facets) << e;
    }
    {
        Expect e = cubeAnswers;
        e.facets = 24;
        e.max = {4, 1, 1};
        e.area = 12;
        e.volume = 2;
        // Equal volumes centred at x = 0.5 and x = 3.5 balance at 2.
        e.centre = {2, 0.5, 0.5};
        e.vertices = 16;
        e.edges = 36;
        e.shells = 2;
        QTest::newRow("two separate cubes: two shells, volume 2") << ascii(both(cube(), cube({3, 0, 0}))) << e;
    }
    {
        Expect e = notClosed(cubeAnswers);
        e.facets = 24;
        e.max = {2, 2, 1};
        e.area = 12;
        // The cubes have the edge from (1, 1, 0) to (1, 1, 1) in common, so 2 of 16 corners and 1
        // of 36 edges fall away. That edge also joins them into one shell, the default kept here.
        // No edge is open, yet the model does not count as closed.
        e.vertices = 14;
        e.edges = 35;
        e.nonmanifold = 1;  // four facets at the shared edge
        QTest::newRow("two cubes sharing an edge: one non-manifold edge") << ascii(both(cube(), cube({1, 1, 0}))) << e;
    }
    {
        Expect e = notClosed(cubeAnswers);
        e.facets = 1;
        e.max = {1, 0, 0};
        e.area = 0;
        e.vertices = 2;
        e.edges = 1;  // a repeated corner joins no edge of its own
        // The two sides between the distinct corners lie on the same edge, there and back. One
        // facet using an edge twice does not close it: the edge counts as open.
        e.open = 1;
        e.degenerate = 1;
        const std::vector<STL_Facet> facets = {{{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {0, 0, 1}}};
        QTest::newRow("a facet with a repeated corner is degenerate") << ascii(facets) << e;
    }
    {
        Expect e = notClosed(cubeAnswers);
        e.facets = 1;
        e.max = {2, 0, 0};
        e.area = 0;
        e.vertices = 3;
        e.edges = 3;
        // Three distinct corners give three edges even when they lie on one line, and a single
        // facet leaves them all open.
        e.open = 3;
        e.degenerate = 1;
        const std::vector<STL_Facet> facets = {{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 0, 1}}};
        QTest::newRow("a facet with collinear corners is degenerate") << ascii(facets) << e;
    }
    {
        Expect e = notClosed(cubeAnswers);
        e.facets = 2;
        e.max = {2, 0, 0};
        e.area = 0;
        e.vertices = 3;
        e.edges = 3;
        e.degenerate = 2;
        // The second facet has the first one's corners in reverse order. That still makes it a
        // duplicate, and of the pair just one is counted.
        e.duplicates = 1;
        // Each edge used twice, opposite ways, yet no surface: nothing is
        // enclosed, so no volume and no centre.
        const std::vector<STL_Facet> facets = {{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 0, 1}},
                                               {{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {0, 0, 1}}};
        QTest::newRow("degenerate facets only: not closed, however their edges meet") << ascii(facets) << e;
    }
    {
        Expect e = cubeAnswers;
        e.facets = 2;
        e.max = {1, 1, 0};
        e.area = 1;
        // The two sides enclose nothing, so the volume is a true 0, unlike the missing one of an
        // open model. The centre would be a division by that 0, hence no answer.
        e.volume = 0;
        e.centre = {None, None, None};
        e.vertices = 3;
        e.edges = 3;
        e.duplicates = 1;
        const STL_Point a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
        const std::vector<STL_Facet> facets = {{{a, b, c}, {0, 0, 1}}, {{a, c, b}, {0, 0, -1}}};
        QTest::newRow("a triangle and its back: closed, no volume, no centre") << ascii(facets) << e;
    }
    {
        std::vector<STL_Facet> facets = cube();
        const STL_Facet& first = facets.front();
        // The new facet is built from `first` before push_back can move the vector's storage. Once
        // it has moved, the reference is no longer valid and must not be used.
        facets.push_back({{first.Vertex[1], first.Vertex[2], first.Vertex[0]}, first.Normal});
        Expect e = notClosed(cubeAnswers);
        e.facets = 13;
        e.area = 6.5;
        // Each of its sides now has three users: the facet, its copy and the neighbour.
        e.nonmanifold = 3;
        e.duplicates = 1;
        QTest::newRow("a facet repeated with its corners turned is a duplicate") << ascii(facets) << e;
    }
    {
        std::vector<STL_Facet> facets = cube();
        for (STL_Facet& f : facets)
            f.Normal = {0, 0, 0};
        Expect e = cubeAnswers;
        // A zero normal has no direction to hold against the winding, so flipped stays at 0.
        e.zeroNormals = 12;
        QTest::newRow("zero normals are counted, not flipped") << ascii(facets) << e;
    }
    {
        std::vector<STL_Facet> facets = cube();
        // The product with the winding's direction is -0.5, and its sign decides. The normal need
        // not have length 1. Consistency depends on the winding alone, so the cube keeps it.
        facets[5].Normal = {0, 0.5, -0.1};  // against (0, -1, 0), its winding
        Expect e = cubeAnswers;
        e.flipped = 1;
        QTest::newRow("a normal against its winding is flipped") << ascii(facets) << e;
    }
    {
        Expect e = notClosed(cubeAnswers);
        e.solids = QStringList();
        e.facets = 0;
        e.area = 0;
        e.vertices = e.edges = e.shells = 0;
        QTest::newRow("an empty file: no facet, not closed") << QByteArray() << e;
        // Adding e to a row copies it, so it can be changed here for the next rows. The keyword
        // counts in capitals and after spaces, a solid without a name gives an empty entry, and
        // the spaces and the tab around "two words" are dropped.
        e.solids = QStringList{QStringLiteral("empty"), QString(), QStringLiteral("two words")};
        QTest::newRow("solids without facets: their names, in order")
            << QByteArray("solid empty\nendsolid empty\n  SOLID\nendsolid\nsolid  two words \t\nendsolid\n") << e;
        e.binary = true;
        e.solids = QStringList();
        QTest::newRow("a binary file of no record") << binary({}) << e;
    }
    {
        Expect e = cubeAnswers;
        e.binary = true;
        // A binary file yields no solid names. The other answers are the text cube's, since 0 and
        // 1 are exact as floats.
        e.solids = QStringList();
        QTest::newRow("a binary cube") << binary(cube()) << e;
    }
}

void tst_Measure::knownModels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Expect, expect);
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("model.stl"));
    QVERIFY(FixtureFile::write(path, bytes));

    const Measure::Report r = Measure::ofFile(path);
    QVERIFY(r.loaded);
    // The error of a file that loaded must be null; an empty string that is not null fails here.
    QVERIFY2(r.error.isNull(), qPrintable(r.error));
    QVERIFY(r.readMs >= 0);
    QCOMPARE(r.binary, expect.binary);
    QCOMPARE(r.solids, expect.solids);
    const Measure::Figures& f = r.figures;
    const Measure::Topology& t = f.topology;
    QCOMPARE(f.facets, expect.facets);
    // Without facets there is no box to compare, and the Expect still holds the cube's.
    if (expect.facets > 0) {
        QVERIFY2(near(f.min, expect.min), qPrintable(text(f.min)));
        QVERIFY2(near(f.max, expect.max), qPrintable(text(f.max)));
    }
    QVERIFY2(near(f.area, expect.area), qPrintable(QString::number(f.area, 'g', 17)));
    QCOMPARE(f.closed(), expect.closed);
    QCOMPARE(f.consistent(), expect.consistent);
    if (expect.closed) {
        QVERIFY2(near(f.volume, expect.volume), qPrintable(QString::number(f.volume, 'g', 17)));
        QVERIFY2(near(f.centre, expect.centre), qPrintable(text(f.centre)));
    }
    QVERIFY(t.measured);
    QCOMPARE(t.vertices, expect.vertices);
    QCOMPARE(t.edges, expect.edges);
    QCOMPARE(t.openEdges, expect.open);
    QCOMPARE(t.nonmanifoldEdges, expect.nonmanifold);
    QCOMPARE(t.shells, expect.shells);
    QCOMPARE(f.degenerateFacets, expect.degenerate);
    QCOMPARE(f.zeroNormals, expect.zeroNormals);
    QCOMPARE(f.flippedNormals, expect.flipped);
    QCOMPARE(t.duplicateFacets, expect.duplicates);

    // The text says what the figures are, each by its own definition.
    const QString lines = Measure::text(r);
    QCOMPARE(valueOf(lines, "closed"), QLatin1String(expect.closed ? "yes" : "no"));
    if (!expect.closed) {
        // For an open model these three lines give the reason in place of a value.
        for (const char* none : {"volume", "centre", "consistent"})
            QCOMPARE(valueOf(lines, none), QStringLiteral("none (not closed)"));
    } else if (std::isnan(expect.centre.X)) {
        // The closed model without volume has a reason of its own for its missing centre.
        QCOMPARE(valueOf(lines, "centre"), QStringLiteral("none (no volume)"));
    } else {
        QVERIFY2(!valueOf(lines, "centre").startsWith(QLatin1String("none")), qPrintable(lines));
    }
}

void tst_Measure::readableFigures_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("shown");
    QTest::newRow("six significant digits") << 1.9999999999999998 << 1.0 << "2";
    QTest::newRow("big values keep their exponent") << 1234567.0 << 1.0 << "1.23457e+06";
    // The limit is 1e-12 * 10 = 1e-11, far above this value, so rounding noise prints as 0. In the
    // next row the limit is 1e-15, and 1e-14 stays.
    QTest::newRow("nearer zero than 1e-12 of the scale: 0") << -1.0658141036401503e-14 << 10.0 << "0";
    QTest::newRow("as small, but not against its scale") << 1e-14 << 1e-3 << "1e-14";
    // A scale of 0 makes the limit 0 too, and the minus sign must still not appear.
    QTest::newRow("negative zero, even of a model of no size") << -0.0 << 0.0 << "0";
}

void tst_Measure::readableFigures()
{
    QFETCH(double, value);
    QFETCH(double, scale);
    QFETCH(QString, shown);
    QCOMPARE(Measure::readable(value, scale), shown);
}

// A tetrahedron a million units out: about the origin its volume would be
// the difference of products near 10^18, and lose its digits.
void tst_Measure::farFromTheOrigin()
{
    const double far = 1e6;
    const STL_Point o{far, far, far}, x{far + 1, far, far}, y{far, far + 1, far}, z{far, far, far + 1};
    // The faces are wound outwards. The three legs of length 1 give a volume of 1/6 and a centre a
    // quarter of the way along each axis.
    const std::vector<STL_Facet> tetrahedron = {
        {{o, y, x}, {0, 0, -1}}, {{o, x, z}, {0, -1, 0}}, {{o, z, y}, {-1, 0, 0}}, {{x, y, z}, {1, 1, 1}}};
    const Measure::Figures f = Measure::of(tetrahedron);
    QVERIFY(f.consistent());
    QCOMPARE(f.volume, 1.0 / 6);
    QCOMPARE(f.centre.X, far + 0.25);
    QCOMPARE(f.centre.Y, far + 0.25);
    QCOMPARE(f.centre.Z, far + 0.25);
}

// Enough facets for many partitions; a closed torus has V - E + F = 0.
void tst_Measure::sameFiguresOnAnyNumberOfThreads()
{
    const std::vector<STL_Facet> facets = torus(300, 250);
    const Measure::Figures one = Measure::of(facets, 1);
    QVERIFY(one.consistent());
    QCOMPARE(one.topology.vertices, std::uint64_t(75000));
    // 300 * 250 patches make 150000 facets, and 150000 * 3 / 2 = 225000 edges, so 75000 - 225000 +
    // 150000 = 0.
    QCOMPARE(one.topology.edges, std::uint64_t(225000));
    QCOMPARE(one.topology.shells, std::uint64_t(1));
    QVERIFY(one.volume > 0);
    for (const unsigned threads : {2u, 7u, 0u}) {
        const Measure::Figures many = Measure::of(facets, threads);
        // memcmp asks for the same bits, so even 0 and -0 would differ. QCOMPARE of doubles allows
        // a relative difference of 1e-12.
        QCOMPARE(std::memcmp(&many.min, &one.min, sizeof one.min), 0);
        QCOMPARE(std::memcmp(&many.max, &one.max, sizeof one.max), 0);
        QCOMPARE(many.area, one.area);  // the same sums in the same order
        QCOMPARE(many.volume, one.volume);
        QCOMPARE(std::memcmp(&many.centre, &one.centre, sizeof one.centre), 0);
        QCOMPARE(many.topology.vertices, one.topology.vertices);
        QCOMPARE(many.topology.edges, one.topology.edges);
        QCOMPARE(many.topology.openEdges, one.topology.openEdges);
        QCOMPARE(many.topology.nonmanifoldEdges, one.topology.nonmanifoldEdges);
        QCOMPARE(many.topology.sameWayEdges, one.topology.sameWayEdges);
        QCOMPARE(many.topology.shells, one.topology.shells);
        QCOMPARE(many.topology.duplicateFacets, one.topology.duplicateFacets);
    }
}

// Two different corners with the same 64-bit hash are two vertices: the
// hash only finds the candidates.
void tst_Measure::cornersThatShareTheirHash()
{
    // The corner hash folds the bits of Z into Y into X with the shared
    // mixer; a corner with other Y and Z takes the X that gives the same
    // fold (checked below, should the hash change).
    using Hash64::mix;
    // memcpy reads the bits of a double within the language's rules, which a cast between the
    // pointer types would break.
    const auto bits = [](double d) {
        std::uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return b;
    };
    const auto fold = [&](double y, double z) { return mix(bits(y) ^ mix(bits(z))); };
    const STL_Point a{1, 2, 3};
    // For b the hash combines these bits with fold(5, 7). That term then cancels and leaves
    // bits(a.X) ^ fold(a.Y, a.Z), the value a itself hands to the mixer.
    const std::uint64_t x = bits(a.X) ^ fold(a.Y, a.Z) ^ fold(5, 7);
    STL_Point b{0, 5, 7};
    std::memcpy(&b.X, &x, sizeof x);
    QCOMPARE(Measure::cornerHash(b), Measure::cornerHash(a));

    // Two triangles apart; the model once as it is, once with the triangles
    // far apart in the file, so the corners meet in and across stretches.
    const STL_Facet one{{a, {4, 0, 0}, {0, 4, 0}}, {0, 0, 1}};
    const STL_Facet two{{b, {6, 0, 0}, {0, 6, 0}}, {0, 0, 1}};
    // The filler facets have all corners in one point: together they add one vertex, the seventh,
    // and no edge.
    std::vector<STL_Facet> apart(40000, STL_Facet{{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}, {0, 0, 0}});
    apart.front() = one;
    apart.back() = two;
    for (const std::vector<STL_Facet>& facets : {std::vector<STL_Facet>{one, two}, apart}) {
        const Measure::Figures f = Measure::of(facets);
        QCOMPARE(f.topology.vertices, facets.size() == 2 ? std::uint64_t(6) : std::uint64_t(7));
        QCOMPARE(f.topology.edges, std::uint64_t(6));
        QCOMPARE(f.topology.openEdges, std::uint64_t(6));
        // Shells are joined by shared edges, not by shared corners: each filler facet is a shell
        // of its own although all of them meet in one point.
        QCOMPARE(f.topology.shells, std::uint64_t(facets.size()));
        // Of 40000 facets, two are the triangles and one is the first filler, so 39997 repeat it.
        // With the two triangles alone, nothing repeats.
        QCOMPARE(f.topology.duplicateFacets, std::uint64_t(facets.size() - 2 - (facets.size() > 2)));
    }
}

void tst_Measure::fileThatDoesNotLoad()
{
    const QString path = dir.filePath(QStringLiteral("broken.stl"));
    // The text stops inside the loop of the facet that begins on the second line, the line the
    // message has to name.
    QVERIFY(FixtureFile::write(path, "solid x\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n"));
    // Each entry says why, as the viewer's own message does.
    const QList<QPair<QString, QString>> files = {
        {path, QStringLiteral("cut short: the facet begun at line 2 does not end")},
        {dir.filePath(QStringLiteral("missing.stl")), QStringLiteral("missing")},
        {dir.path(), QStringLiteral("not a regular file")},
    };
    for (const auto& [name, why] : files) {
        const Measure::Report r = Measure::ofFile(name);
        QVERIFY(!r.loaded);
        QCOMPARE(r.error, why);
        // A failed report still carries the name it was asked for.
        QCOMPARE(r.file, name);
    }
}

// No widget is used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(tst_Measure)
#include "tst_measure.moc"
