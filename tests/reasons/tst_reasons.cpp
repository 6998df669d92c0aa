// The reason a load gives for each way a file fails: the cause, and the line
// or the count and size it names, the same however the reading is split.

#include "STLTesting.h"
#include "STLib.h"
#include "fixture_file.h"
#include "reading_splits.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

// Checks the result a load gives for sound, faulty, refused and cancelled input. Small builders
// make STL text and binary whose line numbers and sizes can be worked out by hand, and the _data
// functions pair these with the cause expected. The tests pass the bytes to STLRead::fromSource
// under every split in ReadingSplits, or a file name to STL::Load. A model given to fromSource
// starts with one placeholder facet, so a failed load that touches it shows. The metatype declared
// here lets Cause be a column of the data tables, and must stand at global scope.
Q_DECLARE_METATYPE(STLRead::Cause)

namespace {

using STLRead::Cause;

// Gives 4 + `corners` lines, so seven for a whole facet; fewer than three corners make a malformed
// one. The corner's index is its X, which makes each vertex line unique: a replace() of "vertex 1
// 1 2" changes exactly one line.
QByteArray facetText(int corners = 3)
{
    QByteArray text = "  facet normal 0 0 1\n    outer loop\n";
    for (int i = 0; i < corners; ++i)
        text += "      vertex " + QByteArray::number(i) + " 1 2\n";
    return text + "    endloop\n  endfacet\n";
}

// `facets` whole facets of seven lines each after the solid's line.
QByteArray solidOf(int facets)
{
    // No "endsolid" line is added, so more facets can be appended and the line count stays 1 + 7 *
    // facets. The tests expect such text to load all the same.
    QByteArray text = "solid part\n";
    for (int i = 0; i < facets; ++i)
        text += facetText();
    return text;
}

// The announced count and the records really present are separate, so that they can disagree. The
// size is 80 + 4 + 50 * records bytes: 234 for three records.
QByteArray binaryOf(quint32 announced, int records)
{
    QByteArray bytes(80, 'b');
    bytes.append(reinterpret_cast<const char*>(&announced), 4);  // the tests run little-endian
    return bytes + QByteArray(50 * records, '\0');
}

// Bytes as a file whose reads fail from `failAt` on, or that changed.
class Faulty : public STLFile::Source {
public:
    Faulty(const QByteArray& bytes_, std::uint64_t failAt_, bool changed_)
        : bytes(bytes_), failAt(failAt_), changed(changed_)
    {
    }
    std::uint64_t size() const override { return std::uint64_t(bytes.size()); }
    bool readAt(char* to, std::uint64_t offset, std::size_t length) const override
    {
        // A read that ends exactly at failAt still succeeds, so a failAt equal to the size makes
        // no read within the bytes fail. It must not be larger than the size, as this test is also
        // what keeps the copy inside `bytes`. A read that straddles failAt copies nothing.
        if (offset + length > failAt)
            return false;
        std::memcpy(to, bytes.constData() + offset, length);
        return true;
    }
    bool unchanged() const override { return !changed; }

private:
    const QByteArray bytes;
    const std::uint64_t failAt;
    const bool changed;
};

QByteArray shown(const STLRead::Result& r)
{
    return QByteArray::number(int(r.cause)) + " line " + QByteArray::number(qulonglong(r.line)) + " announced "
           + QByteArray::number(qulonglong(r.announced)) + " held " + QByteArray::number(qulonglong(r.held)) + " bytes "
           + QByteArray::number(qulonglong(r.bytes));
}

}  // namespace

// Qt Test runs each test once per row of the _data function of the same name, so a new test with
// rows needs both declared here as private slots.
class tst_Reasons : public QObject {
    Q_OBJECT

private slots:
    void fromBytes_data();
    void fromBytes();
    void faultyReads_data();
    void faultyReads();
    void openRefusals_data();
    void openRefusals();
    void progressAndCancel_data();
    void progressAndCancel();
};

void tst_Reasons::fromBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<STLRead::Cause>("cause");
    QTest::addColumn<qulonglong>("line");
    QTest::addColumn<QString>("text");

    QTest::newRow("a number that is none")
        << QByteArray(solidOf(2) + facetText().replace("vertex 1 1 2", "vertex 1 x 2")) << Cause::Damaged
        << qulonglong(19) << "damaged at line 19";
    QTest::newRow("a facet closed before its third corner")
        << QByteArray(solidOf(1) + facetText(2) + solidOf(1).mid(11)) << Cause::Damaged << qulonglong(14)
        << "damaged at line 14";
    // Far past the first block, where the line is counted over many blocks.
    QTest::newRow("a fault at line 7006, past many blocks")
        << QByteArray(solidOf(1000) + facetText().replace("vertex 2 1 2", "vertex 2 1 z"))
        << Cause::Damaged << qulonglong(7006) << "damaged at line 7006";
    // A line whose text ends at a NUL still ends at its line feed.
    QTest::newRow("after a line cut by a NUL")
        << QByteArray(QByteArray("solid part\nnothing\0 endfacet\n", 29)
                      + facetText().replace("normal 0 0 1", "normal 0 0 one"))
        << Cause::Damaged << qulonglong(3) << "damaged at line 3";
    // The CR must not count as a line of its own: 15 lines come first, the facet opens on 16, and
    // the endfacet that comes too early is on 17.
    QTest::newRow("lines ending in CR LF")
        << QByteArray(solidOf(2) + "  facet normal 0 0 1\r\n    endfacet\r\n") << Cause::Damaged << qulonglong(17)
        << "damaged at line 17";
    QTest::newRow("text that ends inside a facet")
        << QByteArray(solidOf(3) + "  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n") << Cause::CutShort
        << qulonglong(23) << "cut short: the facet begun at line 23 does not end";
    // Binary has no lines, so the line stays 0 and the text names the count and the size instead.
    QTest::newRow("binary with fewer records than its count")
        << binaryOf(1000, 3) << Cause::Damaged << qulonglong(0) << "damaged: its count says 1000 facets, its 234 bytes hold 3";
    QTest::newRow("no facets at all loads, empty") << QByteArray("solid none\nendsolid none\n") << Cause::Loaded
                                                   << qulonglong(0) << "loaded";
}

// Whatever the threads and blocks, the same reason, and the model untouched.
void tst_Reasons::fromBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(STLRead::Cause, cause);
    QFETCH(qulonglong, line);
    QFETCH(QString, text);

    for (const ReadingSplit split : ReadingSplits) {
        std::vector<STL_Facet> model(1);
        const STLRead::Result result =
            STLRead::fromSource(STLTesting::Memory(bytes), split.threads, split.blockBytes, &model);
        const QByteArray where = "with " + QByteArray::number(split.threads) + " threads, blocks of "
                                 + QByteArray::number(qulonglong(split.blockBytes)) + ": " + shown(result);
        QVERIFY2(result.cause == cause && result.line == line, where.constData());
        QCOMPARE(STLRead::describe(result), text);
        // The one row that loads has no facets, so success empties the model, while a failure must
        // leave the placeholder.
        QCOMPARE(model.size(), size_t(cause == Cause::Loaded ? 0 : 1));
    }
}

void tst_Reasons::faultyReads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qulonglong>("failAt");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<STLRead::Cause>("cause");

    const QByteArray text = solidOf(300);
    const QByteArray binary = binaryOf(300, 300);
    QTest::newRow("text whose read fails half way") << text << qulonglong(text.size() / 2) << false << Cause::Unreadable;
    // The file is 84 + 300 * 50 = 15084 bytes and its count agrees with its size, so only the read
    // that reaches past byte 7542 can fail the load.
    QTest::newRow("binary whose read fails half way") << binary << qulonglong(binary.size() / 2) << false
                                                      << Cause::Unreadable;
    // Here failAt is the size, so the reads succeed and the content is sound; unchanged() alone
    // must turn the load into a failure.
    QTest::newRow("text that changed while read") << text << qulonglong(text.size()) << true << Cause::Changed;
    QTest::newRow("binary that changed while read") << binary << qulonglong(binary.size()) << true << Cause::Changed;
    // A file cut short under the reader makes its reads fail, and shows changed.
    QTest::newRow("a read that fails because the file changed") << text << qulonglong(text.size() / 2) << true
                                                               << Cause::Changed;
}

void tst_Reasons::faultyReads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qulonglong, failAt);
    QFETCH(bool, changed);
    QFETCH(STLRead::Cause, cause);

    for (const ReadingSplit split : ReadingSplits) {
        std::vector<STL_Facet> model(1);
        const STLRead::Result result =
            STLRead::fromSource(Faulty(bytes, failAt, changed), split.threads, split.blockBytes, &model);
        QVERIFY2(result.cause == cause, shown(result).constData());
        QCOMPARE(model.size(), size_t(1));
    }
}

void tst_Reasons::openRefusals_data()
{
    QTest::addColumn<QString>("name");  // in a folder holding good.stl and a FIFO
    QTest::addColumn<STLRead::Cause>("cause");

    QTest::newRow("a missing file") << "missing.stl" << Cause::Missing;
    QTest::newRow("a name under a file, not a folder") << "good.stl/part.stl" << Cause::Missing;
    QTest::newRow("a link to nothing") << "dangling.stl" << Cause::Missing;
    QTest::newRow("an empty name") << "" << Cause::Missing;
    QTest::newRow("a folder") << "." << Cause::NotRegular;
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // load that opened it could hang the test.
    QTest::newRow("a FIFO, never opened") << "fifo.stl" << Cause::NotRegular;
    QTest::newRow("a device") << "/dev/zero" << Cause::NotRegular;
    QTest::newRow("a file without read permission") << "locked.stl" << Cause::NoPermission;
    QTest::newRow("a good file") << "good.stl" << Cause::Loaded;
}

void tst_Reasons::openRefusals()
{
    QFETCH(QString, name);
    QFETCH(STLRead::Cause, cause);
    if (name == QLatin1String("locked.stl") && ::geteuid() == 0)
        QSKIP("root reads a file without read permission");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(FixtureFile::write(dir.filePath(QStringLiteral("good.stl")), solidOf(2)));
    QVERIFY(FixtureFile::write(dir.filePath(QStringLiteral("locked.stl")), solidOf(2)));
    // Write permission alone leaves the file present and regular but unreadable, which sets
    // NoPermission apart from Missing and NotRegular.
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked.stl")), QFileDevice::WriteOwner));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.stl"))).constData(), 0644), 0);
    // The target gone.stl must never be created in this folder, or the link would lead somewhere.
    QCOMPARE(::symlink("gone.stl", QFile::encodeName(dir.filePath(QStringLiteral("dangling.stl"))).constData()), 0);

    STL model;
    // The empty name is passed on as it is, since joined to the folder it would name the folder
    // itself and give NotRegular instead of Missing. An absolute name such as /dev/zero is not
    // joined either.
    const QString path = name.isEmpty() || name.startsWith(QLatin1Char('/')) ? name : dir.filePath(name);
    const STLRead::Result result = model.Load(path);
    QVERIFY2(result.cause == cause, shown(result).constData());
    QCOMPARE(model.Solid.size(), size_t(cause == Cause::Loaded ? 2 : 0));
}

// These tests need no display, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(tst_Reasons)
#include "tst_reasons.moc"

void tst_Reasons::progressAndCancel_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<STLRead::Cause>("cause");  // of the load left alone
    QTest::addColumn<double>("cancelAbove");    // the fraction past which it is cancelled
    QTest::addColumn<bool>("tinyBlocks");       // also read in blocks of a few bytes

    const QByteArray text = solidOf(300);
    const QByteArray damaged = solidOf(300) + facetText().replace("vertex 2 1 2", "vertex 2 1 z") + solidOf(300);
    // Records in several runs, each decoded as a block of its own; a few
    // megabytes, too many for blocks of a few bytes.
    const QByteArray binary = binaryOf(140000, 140000);
    for (const double above : {0.0, 0.5}) {
        const char* when = above == 0 ? "at the first block" : "in the second pass";
        QTest::addRow("text cancelled %s", when) << text << Cause::Loaded << above << true;
        QTest::addRow("binary cancelled %s", when) << binary << Cause::Loaded << above << false;
        QTest::addRow("damaged text cancelled %s", when) << damaged << Cause::Damaged << above << true;
    }
}

// A watched load gives what an unwatched one gives, its fraction growing to
// the whole; cancelled, it stops within the blocks its threads hold, as
// Cancelled, the model untouched.
void tst_Reasons::progressAndCancel()
{
    QFETCH(QByteArray, bytes);
    QFETCH(STLRead::Cause, cause);
    QFETCH(double, cancelAbove);
    QFETCH(bool, tinyBlocks);

    for (const ReadingSplit split : ReadingSplits) {
        // The binary is 84 + 140000 * 50 = 7000084 bytes, so splits with blocks of 1 to 99 bytes
        // are skipped for it. A block size of 0 is not taken as tiny and still runs.
        if (!tinyBlocks && split.blockBytes > 0 && split.blockBytes < 100)
            continue;
        const QByteArray where = "with " + QByteArray::number(split.threads) + " threads, blocks of "
                                 + QByteArray::number(qulonglong(split.blockBytes));
        std::vector<STL_Facet> model(1);
        STLRead::Progress watched;
        // The callbacks may run on several reading threads at once, so this guards `last`,
        // `growing` and, in the second load, `after`.
        std::mutex seen;
        double last = 0;
        bool growing = true;
        watched.setBetweenBlocks([&] {
            const std::lock_guard<std::mutex> hold(seen);
            const double now = watched.fraction();
            // With one thread, block after block; with more, never past the whole.
            growing = growing && now <= 1 && (split.threads > 1 || now >= last);
            last = std::max(last, now);
        });
        const STLRead::Result whole =
            STLRead::fromSource(STLTesting::Memory(bytes), split.threads, split.blockBytes, &model, nullptr, &watched);
        QVERIFY2(whole.cause == cause, (where + ": " + shown(whole)).constData());
        QVERIFY2(growing, where.constData());
        // Only a load that succeeds must come near the whole; a damaged one may stop earlier.
        if (cause == Cause::Loaded)
            QVERIFY2(last > 0.99, (where + ": " + QByteArray::number(last)).constData());

        // The first load may have replaced the placeholder with its own facets, so it is put back
        // before the cancelled one.
        model.assign(1, STL_Facet{});
        STLRead::Progress cancelled;
        int after = 0;
        cancelled.setBetweenBlocks([&] {
            const std::lock_guard<std::mutex> hold(seen);
            // Testing for the cancel first keeps the call that cancels out of the count. `after`
            // then holds only later calls: none are allowed with one thread, at most three with
            // four.
            if (cancelled.cancelled())
                ++after;
            else if (cancelled.fraction() > cancelAbove)
                cancelled.cancel();
        });
        const STLRead::Result given =
            STLRead::fromSource(STLTesting::Memory(bytes), split.threads, split.blockBytes, &model, nullptr, &cancelled);
        // Cancelled is expected for the damaged text too, whichever fraction it is cancelled past;
        // `cause` applies only to the first load.
        QVERIFY2(given.cause == Cause::Cancelled, (where + ": " + shown(given)).constData());
        QCOMPARE(STLRead::describe(given), QStringLiteral("cancelled"));
        QCOMPARE(model.size(), size_t(1));
        // Each of the other threads ends the block it holds, and takes no other.
        QVERIFY2(after < int(split.threads), (where + ": " + QByteArray::number(after) + " blocks after").constData());
    }
}
