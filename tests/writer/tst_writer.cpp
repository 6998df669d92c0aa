// Loads against a concurrent writer: every true load a state the file had.

#include "STLib.h"
#include "fixture_file.h"
#include "oracle.h"
#include "writer_rig.h"

#include "test_values.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <vector>

using WriterRig::Clock;
using WriterRig::Facets;
using WriterRig::Kind;

Q_DECLARE_METATYPE(WriterRig::Kind)

namespace {

using TestValues::sameBits;

// About 5 MiB a version, and 8 MiB grown: several of the reader's blocks.
constexpr int VersionFacets = 20000;
constexpr int GrownFacets = 32000;

// Each row ends after this many loads or this long, whichever comes first;
// the writer ends by the same time.
constexpr int MostLoads = 2000;
constexpr std::chrono::seconds RowTime(4);

// A waiting writer leaves more than a timestamp tick (4 ms at most on the
// coarse clock) between changes, and a load's time, so that some
// loads fall between changes however slow the build.
constexpr std::chrono::milliseconds PastTick(25);

// Written a page a call, as C's buffered streams write: a change is many
// calls, each of which stamps the file anew.
constexpr int PageCalls = 4096;
// Or in one call, as far as any version goes.
constexpr int OneCall = 1 << 30;

// Enough to show the loads met the writer; a slow build still gets these.
constexpr int LeastOverlapped = 3;


}  // namespace

class tst_Writer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void everyTrueLoadIsAStateTheFileHeld_data();
    void everyTrueLoadIsAStateTheFileHeld();

private:
    QTemporaryDir dir;
    // The first version, the second (same size, other numbers), and the
    // first grown by more facets; with the plain reader's model of each.
    std::vector<QByteArray> texts;
    std::vector<Facets> models;
};

void tst_Writer::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    texts = {WriterRig::modelText(VersionFacets, 0), WriterRig::modelText(VersionFacets, 1),
             WriterRig::modelText(GrownFacets, 0)};
    QCOMPARE(std::size_t(texts[0].size()), WriterRig::HeaderBytes + WriterRig::FacetBytes * VersionFacets);
    QCOMPARE(texts[1].size(), texts[0].size());
    QVERIFY(texts[2].startsWith(texts[0]));

    // Only the states load: the file cut inside a facet, or grown to a page
    // boundary, does not.
    const std::size_t facet5 = WriterRig::HeaderBytes + 5 * WriterRig::FacetBytes;
    for (const std::size_t size : {std::size_t(4096), std::size_t(8192), facet5 + 64, facet5 + 223}) {
        const QString path = dir.filePath(QStringLiteral("part.stl"));
        Facets model;
        QVERIFY(FixtureFile::write(path, texts[0].left(int(size))));
        QVERIFY2(!Oracle::OpenFile(path, &model), qPrintable(QStringLiteral("%1 bytes load").arg(size)));
    }

    const int counts[] = {VersionFacets, VersionFacets, GrownFacets};
    for (std::size_t v = 0; v < texts.size(); ++v) {
        const QString path = dir.filePath(QStringLiteral("version%1.stl").arg(v + 1));
        Facets model;
        QVERIFY(FixtureFile::write(path, texts[v]));
        QVERIFY(Oracle::OpenFile(path, &model));
        QCOMPARE(int(model.size()), counts[v]);
        models.push_back(std::move(model));
    }
    QVERIFY(std::memcmp(models[2].data(), models[0].data(), models[0].size() * sizeof(STL_Facet)) == 0);
    // A load stitched from both versions, at any line, differs from each.
    for (int f = 0; f < VersionFacets; ++f) {
        const STL_Facet& a = models[0][std::size_t(f)];
        const STL_Facet& b = models[1][std::size_t(f)];
        bool everyPoint = a.Normal.X != b.Normal.X;
        for (int c = 0; c < 3; ++c)
            everyPoint = everyPoint && a.Vertex[c].X != b.Vertex[c].X;
        QVERIFY2(everyPoint, qPrintable(QStringLiteral("facet %1 has a line the versions share").arg(f)));
    }
}

void tst_Writer::everyTrueLoadIsAStateTheFileHeld_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("leastTrue");
    QTest::addColumn<int>("leastFalse");

    // Same size: only the change times tell the versions apart, so the
    // writer waits past a tick between changes. One call stamps the file
    // once, at its start: a load that began after that could not tell.
    QTest::newRow("a file rewritten in place as a version of the same size")
        << Kind::RewriteInPlace << true << PageCalls << 3 << 0;
    // Every load meets a cut, and the restore is quick: a load that read
    // zeros where the cut had been may find the rest again. Some must be
    // refused, none may stitch.
    QTest::newRow("a file truncated and restored by one write in a tight loop")
        << Kind::TruncateAndRestore << false << OneCall << 0 << 1;
    QTest::newRow("a file growing by whole facets") << Kind::Append << true << PageCalls << 3 << 0;
    QTest::newRow("a file replaced by a new one renamed over it")
        << Kind::Replace << true << PageCalls << 3 << 0;
}

// Loads run in a loop while a writer changes the file: every true gives, bit
// for bit, a model the file held at one moment, and every false leaves Solid
// as it was.
void tst_Writer::everyTrueLoadIsAStateTheFileHeld()
{
    QFETCH(Kind, kind);
    QFETCH(bool, paced);
    QFETCH(int, piece);
    QFETCH(int, leastTrue);
    QFETCH(int, leastFalse);

    std::vector<QByteArray> versions = {texts[0]};
    WriterRig::States states = {{models[0]}, models[0].size(), 1};
    if (kind == Kind::RewriteInPlace || kind == Kind::Replace) {
        versions.push_back(texts[1]);
        states.models.push_back(models[1]);
    } else if (kind == Kind::Append) {
        versions.push_back(texts[2]);
        states.models = {models[2]};
        states.step = WriterRig::AppendFacets;
    }

    const QString path = dir.filePath(QStringLiteral("model.stl"));
    QVERIFY(FixtureFile::write(path, versions.front()));
    // Before the writer starts the file loads as it stands; that load's
    // time sets a waiting writer's pace.
    STL quiet;
    const Clock::time_point start = Clock::now();
    QVERIFY(quiet.OpenFile(path));
    const auto loadTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    QVERIFY(sameBits(quiet.Solid, models[0]));

    const std::chrono::microseconds pause = paced ? PastTick + loadTime : std::chrono::microseconds(0);
    const Clock::time_point until = Clock::now() + RowTime;
    WriterRig::Writer writer(path, {kind, versions, pause, std::size_t(piece)}, until);
    const WriterRig::Tally tally = WriterRig::loadWhileWriting(path, writer, states, MostLoads, until);
    writer.stop();
    QVERIFY2(writer.failure().isEmpty(), writer.failure().constData());

    const QByteArray counts = tally.shown();
    qInfo("%s", counts.constData());
    QVERIFY2(tally.torn == 0 && tally.changedByFalse == 0, (counts + "\n" + tally.firstFault).constData());
    QVERIFY2(tally.overlapped >= LeastOverlapped, ("too few loads met a change: " + counts).constData());
    QVERIFY2(tally.trues >= leastTrue, ("too few loads came back true: " + counts).constData());
    QVERIFY2(tally.falses >= leastFalse, ("too few loads came back false: " + counts).constData());
}

QTEST_GUILESS_MAIN(tst_Writer)
#include "tst_writer.moc"
