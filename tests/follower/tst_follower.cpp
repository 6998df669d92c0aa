// The follower: its reading of the kernel's events as a table of event runs,
// and the whole of it against writers in a real temporary folder.

#include "STLib.h"
#include "background_load.h"
#include "follower.h"
#include "follower_events.h"
#include "message_catcher.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Tests the follower at two levels. readsEvents feeds hand-built inotify records to
// FollowerEvents::decode and checks the summary; the other tests change real files and watch what
// a Follower does about it. There the path is: a writer changes the file, the follower notices by
// kernel event or by polling, it calls the loader it was given, and the test checks loads, facet
// counts and messages. The facet count tells which version of the model ended up loaded. The
// pauses between writes are fractions of the follower's waits, so changing a wait or a pause can
// change how many loads a row sees.
constexpr int SettleMs = 200;
// The writers' pauses stay well below every wait, so rows hold when slowed.
constexpr int Pause = SettleMs / 10;
// Taken from the follower's own waits at compile time, so this pause stays a tenth of the wait
// after a close if that wait is changed.
constexpr int ClosePause = Follower::Waits().closedMs / 10;
constexpr int ReportMs = Follower::Waits().reportMs;

// Version v of the model has 1000 + 100 v facets; a longer version starts
// with every shorter one, so appending turns one into the next.
int facetsOf(int version) { return 1000 + 100 * version; }

// There is no "endsolid" line at the end: it would stand in the middle of the file after an append
// and break the rule that text(1) is the beginning of text(2).
QByteArray text(int version)
{
    QByteArray bytes = "solid part\n";
    for (int i = 0; i < facetsOf(version); ++i) {
        const QByteArray x = QByteArray::number(i % 97);
        bytes += "  facet normal 0 0 1\n    outer loop\n"
                 "      vertex " + x + " 0 0\n      vertex " + x + " 1 0\n      vertex " + x + " 0 1\n"
                 "    endloop\n  endfacet\n";
    }
    return bytes;
}

// An 80-byte header, a 4-byte count, then 50 bytes a facet: 48 for twelve floats and 2 of padding.
// Version 2 is 84 + 50 * 1200 = 60084 bytes. The rule that a shorter version begins a longer one
// does not hold here, because the count near the start differs, so the append row uses text.
// Numbers are copied in the machine's own byte order, which suits a little-endian machine.
QByteArray binary(int version)
{
    const uint32_t count = uint32_t(facetsOf(version));
    QByteArray bytes(80, ' ');
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (uint32_t i = 0; i < count; ++i) {
        const float record[12] = {0, 0, 1, float(i % 97), 0, 0, float(i % 97), 1, 0, float(i % 97), 0, 1};
        bytes.append(reinterpret_cast<const char*>(record), sizeof record);
        bytes.append(2, '\0');
    }
    return bytes;
}

// A word where a number belongs, half-way through: the reader refuses it.
QByteArray damaged(int version)
{
    QByteArray bytes = text(version);
    // The search starts at the middle byte, so plenty of good facets come before the damage. Eight
    // bytes are swapped for eight: "vertex 12 0 0" becomes "vertex x2 0 0". The file keeps its
    // size and its line count, and followsWriters can find the line again by looking for "vertex
    // x".
    const int at = bytes.indexOf("vertex", bytes.size() / 2);
    return bytes.replace(at, 8, "vertex x");
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// write may take fewer bytes than asked, so the loop goes on from where the last call stopped. An
// error ends it quietly, and the test then sees the shorter file.
void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

// The bytes written in `pieces` calls with a pause after each, over the file
// cut to nothing or, with O_APPEND, after what it holds; closed and opened
// again between pieces when asked, as some exporters do.
void writePieces(const QByteArray& path, const QByteArray& bytes, int pieces, int pauseMs, bool closeBetween = false,
                 int how = O_TRUNC)
{
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | how, 0644);
    // Rounded up so that the pieces cover the file: 10 bytes in 3 pieces gives (10 + 2) / 3 = 4,
    // written as 4, 4 and 2. With no bytes the loop below does not run, and opening with O_TRUNC
    // alone empties the file.
    const int piece = (bytes.size() + pieces - 1) / pieces;
    for (int at = 0; at < bytes.size(); at += piece) {
        writeAll(fd, bytes.constData() + at, size_t(qMin(piece, bytes.size() - at)));
        if (closeBetween) {
            ::close(fd);
            sleepMs(pauseMs);
            // Opened with O_APPEND whatever `how` was, since a second O_TRUNC would throw away the
            // pieces already written.
            fd = ::open(path.constData(), O_WRONLY | O_APPEND);
        } else {
            sleepMs(pauseMs);
        }
    }
    ::close(fd);
}

void writeWhole(const QByteArray& path, const QByteArray& bytes) { writePieces(path, bytes, 1, 0); }

// Written whole under another name, then renamed over the file: how editors
// and most exporters save.
void renameOver(const QByteArray& path, const QByteArray& bytes)
{
    // The part file lies in the same folder, so the rename stays within one file system and swaps
    // the file in a single step. Its own writes raise events in the watched folder under another
    // name, which must not count as changes of the followed file.
    const QByteArray part = path + ".part~";
    writeWhole(part, bytes);
    ::rename(part.constData(), path.constData());
}

// Where a row's writer works: the model's file, the folder it is in, and the
// link the follower is given in its place when the row says so.
struct Rig {
    // Paths are kept as encoded bytes because the writers hand them straight to POSIX calls. The
    // link lies in the root, outside the models folder, so a change of the link and a change of
    // the file happen in different folders.
    QByteArray root;
    QByteArray folder;
    QByteArray file;
    QByteArray link;
};

using Writer = std::function<void(const Rig&)>;

// Runs the writer on a thread of its own while this thread's event loop
// serves the follower, till the writer is done.
void writeWhileFollowing(const Writer& writer, const Rig& rig)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        writer(rig);
        done = true;
    });
    while (!done)
        QTest::qWait(2);
    thread.join();
}

// How the follower learns of the row's changes: the kernel's events on a
// local folder, or a folder taken for a network share, polled alone.
enum class Source { Events, Polling };

// An NFS share's f_type, reported for a local folder.
long networkShare(const QByteArray&) { return 0x6969; }

// The loader given to the follower. It sorts a load into three outcomes: refused, with the reason
// left in `why` for the follower's message; read but without facets; read with facets. An empty
// file belongs to the second and is not an error.
Follower::Loaded loadInto(STL& model, const QString& FileName, QString* why)
{
    const STLRead::Result loaded = model.Load(FileName);
    if (!loaded) {
        *why = STLRead::describe(loaded);
        return Follower::Loaded::No;
    }
    return model.Solid.empty() ? Follower::Loaded::NoFacets : Follower::Loaded::Facets;
}

// One inotify record as the kernel lays it out, its name padded.
QByteArray record(int wd, uint32_t mask, const QByteArray& name = QByteArray())
{
    struct inotify_event head {};
    head.wd = wd;
    head.mask = mask;
    // The length counts the closing zero and is rounded up to a multiple of 16: "part.stl" gives
    // (8 + 1 + 15) / 16 * 16 = 16, so 8 zeros follow the name. A record without a name has length
    // 0 and is the bare header.
    head.len = name.isEmpty() ? 0 : uint32_t((name.size() + 1 + 15) / 16 * 16);
    QByteArray bytes(reinterpret_cast<const char*>(&head), int(sizeof head));
    bytes += name;
    bytes += QByteArray(int(head.len) - name.size(), '\0');
    return bytes;
}

using Change = FollowerEvents::Change;

}  // namespace

// Qt Test stores column values as QVariant, so the row types have to be known to the meta-type
// system. The macro specialises a Qt template and must stand at global scope, which is why the
// unnamed namespace closes first.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(FollowerEvents::Change)

class tst_Follower : public QObject {
    Q_OBJECT

private slots:
    void readsEvents_data();
    void readsEvents();
    void followsWriters_data();
    void followsWriters();
    void pollsOnlyNetworkShares();
    void followsThroughMounts_data();
    void followsThroughMounts();
    void movesToTheNextFile();
    void answersLater_data();
    void answersLater();
    void knowsOfASaveBeforeTheEventLoopRuns();
    void idleMakesNoSystemCall_data();
    void idleMakesNoSystemCall();
};

// The folder "models" (watch 1) holds the followed "part.stl"; watch 2 is
// its parent, where "models" was missing when following began.
void tst_Follower::readsEvents_data()
{
    // Each batch stands for one buffer read from the kernel and may hold several records back to
    // back. The three other columns are what the summary must say once the last batch is decoded.
    QTest::addColumn<QList<QByteArray>>("batches");
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<bool>("rearm");

    const QByteArray part = "part.stl";
    using Batches = QList<QByteArray>;
    QTest::newRow("written") << Batches{record(1, IN_MODIFY, part)} << Change::Written << false << true;
    // Two records joined in one buffer, so this row also checks the step from one record to the
    // next across the padded name.
    QTest::newRow("written, then closed") << Batches{record(1, IN_MODIFY, part) + record(1, IN_CLOSE_WRITE, part)}
                                          << Change::Closed << false << true;
    QTest::newRow("renamed over") << Batches{record(1, IN_MOVED_TO, part)} << Change::Renamed << false << true;
    QTest::newRow("renamed over, then written: the last event counts")
        << Batches{record(1, IN_MOVED_TO, part) + record(1, IN_MODIFY, part)} << Change::Written << false << true;
    QTest::newRow("deleted") << Batches{record(1, IN_DELETE, part)} << Change::None << true << true;
    QTest::newRow("moved away") << Batches{record(1, IN_MOVED_FROM, part)} << Change::None << true << true;
    // The create must take back `gone`, or a file replaced by delete and create would be treated
    // as missing.
    QTest::newRow("deleted, then created")
        << Batches{record(1, IN_DELETE, part) + record(1, IN_CREATE, part)} << Change::Written << false << true;
    // The opposite order: the delete must take back the rename, since there is no longer a file to
    // load.
    QTest::newRow("renamed over, then deleted")
        << Batches{record(1, IN_MOVED_TO, part) + record(1, IN_DELETE, part)} << Change::None << true << true;
    QTest::newRow("another file of the folder") << Batches{record(1, IN_MODIFY, "other.stl")} << Change::None
                                                << false << false;
    QTest::newRow("a folder not watched") << Batches{record(9, IN_MODIFY, part)} << Change::None << false << false;
    // These records carry no name. The watch died with its folder, so following has to be armed
    // anew, yet nothing is said about the file itself.
    QTest::newRow("the folder itself removed") << Batches{record(1, IN_DELETE_SELF), record(1, IN_IGNORED)}
                                               << Change::None << false << true;
    // A new folder may already hold the file by the time a watch is put on it, and no event would
    // tell of that, so the row expects a change as well as arming again.
    QTest::newRow("the missing folder made") << Batches{record(2, IN_CREATE | IN_ISDIR, "models")}
                                             << Change::Written << false << true;
    // The kernel reports a full queue with watch number -1, which is not in the table. It must
    // still be acted on, unlike the unknown watch 9 above, because any event may have been among
    // those lost.
    QTest::newRow("events lost") << Batches{record(-1, IN_Q_OVERFLOW)} << Change::Written << false << true;
    QTest::newRow("events lost after a delete: the file may be back")
        << Batches{record(1, IN_DELETE, part), record(-1, IN_Q_OVERFLOW)} << Change::Written << false << true;
    QTest::newRow("batches add up: renamed in one, closed in the next")
        << Batches{record(1, IN_MOVED_TO, part), record(1, IN_MODIFY, part) + record(1, IN_CLOSE_WRITE, part)}
        << Change::Closed << false << true;
    // 8 bytes are half of the 16-byte header, so even the length field is out of reach.
    QTest::newRow("a record cut short is not read")
        << Batches{record(1, IN_MODIFY, part).left(8)} << Change::None << false << false;
    // The header is whole and promises 16 bytes of name, but only 4 follow. Trusting the length
    // would read past the buffer.
    QTest::newRow("a name running past the end is not read")
        << Batches{record(1, IN_MODIFY, part).left(int(sizeof(struct inotify_event)) + 4)} << Change::None << false
        << false;
}

void tst_Follower::readsEvents()
{
    QFETCH(QList<QByteArray>, batches);
    QFETCH(Change, change);
    QFETCH(bool, gone);
    QFETCH(bool, rearm);

    QHash<int, FollowerEvents::Watch> watches;
    watches[1].files << "part.stl";
    watches[2].missing << "models";
    // One summary is carried through the batches, so a later batch can overturn what an earlier
    // one said.
    FollowerEvents::Summary summary;
    for (const QByteArray& batch : batches)
        FollowerEvents::decode(batch.constData(), std::size_t(batch.size()), watches, summary);
    QCOMPARE(int(summary.change), int(change));
    QCOMPARE(summary.gone, gone);
    QCOMPARE(summary.rearm, rearm);
}

void tst_Follower::followsWriters_data()
{
    QTest::addColumn<bool>("binaryFile");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<Source>("source");
    QTest::addColumn<Writer>("writer");
    // The load columns count calls of the follower's loader, not the first opening of the model.
    // Exact rows have both bounds equal; a range stands where timing decides whether an in-between
    // state is also tried.
    QTest::addColumn<int>("leastLoads");
    QTest::addColumn<int>("mostLoads");
    QTest::addColumn<int>("endFacets");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("emptyLines");

    QTest::newRow("in place, one write") << false << false << Source::Events
        << Writer([](const Rig& r) { writeWhole(r.file, text(2)); }) << 1 << 1 << facetsOf(2) << 0 << 0;
    // 30 pieces at 20 ms take about 600 ms, three times the settle time, and still one load is
    // allowed: the wait has to start again with each write rather than run from the first.
    QTest::newRow("in place, pieces with pauses, ASCII") << false << false << Source::Events
        << Writer([](const Rig& r) { writePieces(r.file, text(2), 30, Pause); }) << 1 << 1 << facetsOf(2) << 0 << 0;
    // The first piece already holds the full count of 1200 facets while most of the records are
    // yet to come, so loading early would meet a file shorter than its header says.
    QTest::newRow("in place, pieces with pauses, binary") << true << false << Source::Events
        << Writer([](const Rig& r) { writePieces(r.file, binary(2), 30, Pause); }) << 1 << 1 << facetsOf(2) << 0 << 0;
    // Every piece ends with a close, which by itself looks like a finished save. The pause is a
    // tenth of the wait after a close, so the next piece arrives in time to put the load off.
    QTest::newRow("in place, closed between pieces, short pauses") << false << false << Source::Events
        << Writer([](const Rig& r) { writePieces(r.file, text(2), 20, ClosePause, true); }) << 1 << 1 << facetsOf(2) << 0 << 0;
    QTest::newRow("cut to nothing, then written again") << false << false << Source::Events
        << Writer([](const Rig& r) {
               // For about 20 ms the file is empty. A load in that gap would show an empty model
               // and print a line about it, and the row allows neither.
               writeWhole(r.file, QByteArray());
               sleepMs(Pause);
               writeWhole(r.file, text(2));
           })
        << 1 << 1 << facetsOf(2) << 0 << 0;
    // Writes just the text of the 100 facets by which version 2 is longer, after the 1100 already
    // there, giving 1200.
    QTest::newRow("appended in pieces") << false << false << Source::Events
        << Writer([](const Rig& r) { writePieces(r.file, text(2).mid(text(1).size()), 10, Pause, false, O_APPEND); })
        << 1 << 1 << facetsOf(2) << 0 << 0;
    QTest::newRow("renamed over") << false << false << Source::Events
        << Writer([](const Rig& r) { renameOver(r.file, text(2)); }) << 1 << 1 << facetsOf(2) << 0 << 0;
    QTest::newRow("renamed over, binary") << true << false << Source::Events
        << Writer([](const Rig& r) { renameOver(r.file, binary(2)); }) << 1 << 1 << facetsOf(2) << 0 << 0;
    QTest::newRow("20 renames within a second") << false << false << Source::Events
        << Writer([](const Rig& r) {
               // 20 saves, 45 ms apart, take about 900 ms. Each is a complete file, so the
               // follower may load any number from 1 to 20 of them, but it must end on the last,
               // with 1000 + 100 * 21 = 3100 facets.
               for (int version = 2; version <= 21; ++version) {
                   renameOver(r.file, text(version));
                   sleepMs(45);
               }
           })
        << 1 << 20 << facetsOf(21) << 0 << 0;
    // From no gap at all to one well beyond the settle time. In each case the missing file must
    // cause no load of its own. The gap is captured by value because the writer runs long after
    // this loop has ended.
    for (const int gap : {0, 50, 1000})
        QTest::newRow(qPrintable(QStringLiteral("deleted and created again, %1 ms between").arg(gap)))
            << false << false << Source::Events
            << Writer([gap](const Rig& r) {
                   ::unlink(r.file.constData());
                   sleepMs(gap);
                   writeWhole(r.file, text(2));
               })
            << 1 << 1 << facetsOf(2) << 0 << 0;
    QTest::newRow("deleted, nothing loads; created later, it loads") << false << false << Source::Events
        << Writer([](const Rig& r) {
               ::unlink(r.file.constData());
               sleepMs(3 * SettleMs);
               writeWhole(r.file, text(2));
           })
        << 1 << 1 << facetsOf(2) << 0 << 0;
    QTest::newRow("moved away and back") << false << false << Source::Events
        << Writer([](const Rig& r) {
               // The file is rewritten in the root, outside the followed folder, so that write
               // must not start a load; the rename back must.
               const QByteArray away = r.root + "/away.stl";
               ::rename(r.file.constData(), away.constData());
               writeWhole(away, text(2));
               sleepMs(Pause);
               ::rename(away.constData(), r.file.constData());
           })
        << 1 << 1 << facetsOf(2) << 0 << 0;
    QTest::newRow("damaged by rename, then a good one") << false << false << Source::Events
        << Writer([](const Rig& r) {
               renameOver(r.file, damaged(3));
               // Waits past the report time, so the failure is reported before the good file
               // comes: two loads and one warning.
               sleepMs(ReportMs + SettleMs);
               renameOver(r.file, text(2));
           })
        << 2 << 2 << facetsOf(2) << 1 << 0;
    QTest::newRow("damaged in place, then a good one") << false << false << Source::Events
        << Writer([](const Rig& r) {
               writePieces(r.file, damaged(3), 10, Pause);
               sleepMs(ReportMs + SettleMs);
               writePieces(r.file, text(2), 10, Pause);
           })
        << 2 << 2 << facetsOf(2) << 1 << 0;
    QTest::newRow("damaged, quickly followed by a good one") << false << false << Source::Events
        << Writer([](const Rig& r) {
               renameOver(r.file, damaged(3));
               // The good file comes after 20 ms, well within the report time, so no warning may
               // appear even if the damaged file was tried.
               sleepMs(Pause);
               renameOver(r.file, text(2));
           })
        << 1 << 2 << facetsOf(2) << 0 << 0;
    QTest::newRow("other files of the folder change") << false << false << Source::Events
        << Writer([](const Rig& r) {
               for (int i = 0; i < 10; ++i) {
                   // Both names raise events in the watched folder, by write, rename and delete.
                   // No load may follow, and version 1 stays with its 1100 facets.
                   writeWhole(r.folder + "/other.stl", text(2));
                   renameOver(r.folder + "/another.stl", text(2));
                   ::unlink((r.folder + "/another.stl").constData());
               }
           })
        << 0 << 0 << facetsOf(1) << 0 << 0;
    QTest::newRow("the folder removed and made again") << false << false << Source::Events
        << Writer([](const Rig& r) {
               ::unlink(r.file.constData());
               ::rmdir(r.folder.constData());
               // The pauses give the follower time to act on each step: the watched folder
               // vanishes, an empty one takes its place, and only then does the file appear in it.
               sleepMs(Pause);
               ::mkdir(r.folder.constData(), 0755);
               sleepMs(Pause);
               writeWhole(r.file, text(2));
           })
        << 1 << 1 << facetsOf(2) << 0 << 0;
    // The link itself does not change and its own folder sees no event, so the follower has to
    // watch the folder of the file behind it.
    QTest::newRow("through a link, the file renamed over") << false << true << Source::Events
        << Writer([](const Rig& r) { renameOver(r.file, text(2)); }) << 1 << 1 << facetsOf(2) << 0 << 0;
    QTest::newRow("through a link, the link pointed at another file") << false << true << Source::Events
        << Writer([](const Rig& r) {
               // The other file is complete before the link turns to it. Writing it must not start
               // a load, as it is not yet the followed file; the rename of the link in the root
               // must.
               const QByteArray other = r.folder + "/other.stl";
               writeWhole(other, text(2));
               const QByteArray part = r.link + ".part~";
               ::symlink(other.constData(), part.constData());
               ::rename(part.constData(), r.link.constData());
           })
        << 1 << 1 << facetsOf(2) << 0 << 0;
    // Longer than the settle time: the half-written moment is tried, and is
    // no failure, since the writer goes on within the report time.
    QTest::newRow("in place, a 300 ms pause in the middle") << false << false << Source::Events
        << Writer([](const Rig& r) {
               const QByteArray bytes = text(2);
               const int fd = ::open(r.file.constData(), O_WRONLY | O_TRUNC);
               // The second half is given by size minus half, so an odd size loses no byte. The
               // descriptor stays open over the pause, so no close hints that the file is
               // finished.
               writeAll(fd, bytes.constData(), size_t(bytes.size() / 2));
               sleepMs(300);
               writeAll(fd, bytes.constData() + bytes.size() / 2, size_t(bytes.size() - bytes.size() / 2));
               ::close(fd);
           })
        << 1 << 2 << facetsOf(2) << 0 << 0;
    QTest::newRow("cut to nothing and left so: the empty model, said") << false << false << Source::Events
        << Writer([](const Rig& r) { writeWhole(r.file, QByteArray()); }) << 1 << 1 << 0 << 0 << 1;
    QTest::newRow("renamed over by text without facets: the empty model, said") << false << false << Source::Events
        << Writer([](const Rig& r) { renameOver(r.file, "solid part\nendsolid part\n"); }) << 1 << 1 << 0 << 0 << 1;
    // A network share: no kernel events, only the look once a second.
    QTest::newRow("polled, renamed over") << false << false << Source::Polling
        << Writer([](const Rig& r) { renameOver(r.file, text(2)); }) << 1 << 1 << facetsOf(2) << 0 << 0;
    // The writing takes about 600 ms and a look may fall in the middle of it, hence up to two
    // loads; a half-written file must still give no warning.
    QTest::newRow("polled, in place in pieces") << true << false << Source::Polling
        << Writer([](const Rig& r) { writePieces(r.file, binary(2), 30, Pause); }) << 1 << 2 << facetsOf(2) << 0 << 0;
    QTest::newRow("polled, deleted and created again") << false << false << Source::Polling
        << Writer([](const Rig& r) {
               ::unlink(r.file.constData());
               sleepMs(Pause);
               writeWhole(r.file, text(2));
           })
        << 1 << 1 << facetsOf(2) << 0 << 0;
    QTest::newRow("polled, through a link") << false << true << Source::Polling
        << Writer([](const Rig& r) { renameOver(r.file, text(2)); }) << 1 << 1 << facetsOf(2) << 0 << 0;
    // The last model that loaded stays, with 1100 facets, and the damaged file is tried once and
    // reported once.
    QTest::newRow("polled, damaged, then quiet") << false << false << Source::Polling
        << Writer([](const Rig& r) { renameOver(r.file, damaged(3)); }) << 1 << 1 << facetsOf(1) << 1 << 0;
}

// Each row starts from version 1 on screen and its file followed; the writer
// runs on a thread of its own while the event loop runs here.
void tst_Follower::followsWriters()
{
    QFETCH(bool, binaryFile);
    QFETCH(bool, throughLink);
    QFETCH(Source, source);
    QFETCH(Writer, writer);
    QFETCH(int, leastLoads);
    QFETCH(int, mostLoads);
    QFETCH(int, endFacets);
    QFETCH(int, warnings);
    QFETCH(int, emptyLines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Rig rig;
    rig.root = QFile::encodeName(dir.path());
    rig.folder = rig.root + "/models";
    rig.file = rig.folder + "/part.stl";
    rig.link = rig.root + "/link.stl";
    QVERIFY(QDir().mkpath(QFile::decodeName(rig.folder)));
    writeWhole(rig.file, binaryFile ? binary(1) : text(1));
    if (throughLink)
        QCOMPARE(::symlink("models/part.stl", rig.link.constData()), 0);

    STL model;
    const QString followed = QFile::decodeName(throughLink ? rig.link : rig.file);
    QVERIFY(model.OpenFile(followed));
    int loads = 0;
    Follower follower([&](const QString& FileName, QString* why) {
        ++loads;
        return loadInto(model, FileName, why);
    });
    if (source == Source::Polling)
        follower.setSources({networkShare, false});
    follower.follow(followed);
    QCOMPARE(follower.polling(), source == Source::Polling);

    const MessageCatcher catcher;
    writeWhileFollowing(writer, rig);
    // The loads the writer's changes start (a poll sees them up to a second
    // late), then everything they start runs out: the report of one that
    // failed too.
    QTRY_VERIFY(loads >= leastLoads);
    QTRY_COMPARE(int(model.Solid.size()), endFacets);
    QTRY_VERIFY(!follower.busy());

    QVERIFY2(loads >= leastLoads && loads <= mostLoads, qPrintable(QStringLiteral("%1 loads").arg(loads)));
    QCOMPARE(catcher.other.filter(QStringLiteral("changed but does not load")).size(), warnings);
    // The damaged rows' file breaks at its "vertex x" line, which the message names.
    const QByteArray bad = damaged(3);
    const int badLine = bad.left(bad.indexOf("vertex x")).count('\n') + 1;
    if (warnings > 0)
        QCOMPARE(catcher.other.first(),
                 QStringLiteral("tessaro: \"%1\" changed but does not load (damaged at line %2); the model on "
                                "screen stays")
                     .arg(followed)
                     .arg(badLine));
    QCOMPARE(catcher.other.filter(QStringLiteral("holds no facets")).size(), emptyLines);
    if (emptyLines > 0)
        QCOMPARE(catcher.other.first(), QStringLiteral("tessaro: \"%1\" changed and holds no facets now").arg(followed));
}

// A local folder is never polled; one taken for a network share is, and
// following nothing polls nothing.
void tst_Follower::pollsOnlyNetworkShares()
{
    // The first check relies on the system's temporary folder being on a local file system.
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("part.stl")));
    writeWhole(file, text(1));
    Follower follower([](const QString&, QString*) { return Follower::Loaded::Facets; });
    follower.follow(QFile::decodeName(file));
    QVERIFY(!follower.polling());
    follower.setSources({networkShare, true});
    // The file is followed again because the choice between events and polling is checked as the
    // outcome of follow(), with the new sources in place.
    follower.follow(QFile::decodeName(file));
    QVERIFY(follower.polling());
    follower.stop();
    QVERIFY(!follower.polling());
}

namespace {

// Mounts the folder `share` at `mountPoint` the row's way and says so, or
// says why it cannot here, in `why`.
using Mounter = std::function<bool(const QString& share, const QString& mountPoint, QString* why)>;

// A program that cannot start, runs over 20 seconds, crashes or returns a code other than 0 gives
// false alike. No shell is involved, so paths with spaces need no quoting.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Lists what keeps a mount from being tried, or gives an empty string when nothing does. If the
// kernel's list cannot be read it counts as empty, so every file system asked for is named as
// missing. Root is asked for in each case.
QString lacking(const QStringList& tools, const QList<QByteArray>& fileSystems)
{
    QFile list(QStringLiteral("/proc/filesystems"));
    const QByteArray known = list.open(QIODevice::ReadOnly) ? list.readAll() : QByteArray();
    QStringList missing;
    // A line of the list is an optional "nodev", a tab and the type. Matching the tab and the line
    // end keeps "nfs" from being found in the line for "nfsd".
    for (const QByteArray& type : fileSystems)
        if (!known.contains("\t" + type + "\n"))
            missing << QStringLiteral("the kernel's ") + QString::fromLatin1(type);
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool, {"/usr/bin", "/usr/sbin", "/sbin", "/bin"}).isEmpty())
            missing << tool;
    if (::geteuid() != 0)
        missing << QStringLiteral("root");
    return missing.isEmpty() ? QString() : QStringLiteral("lacks ") + missing.join(", ");
}

}  // namespace

// The alias also keeps the commas of the function type away from the macro, which would read them
// as separate arguments.
Q_DECLARE_METATYPE(Mounter)

void tst_Follower::followsThroughMounts_data()
{
    QTest::addColumn<Mounter>("mount");
    QTest::addColumn<QString>("unmount");
    QTest::newRow("NFS over loopback") << Mounter([](const QString& share, const QString& at, QString* why) {
        *why = lacking({"exportfs", "mount.nfs"}, {"nfsd", "nfs"});
        if (!why->isEmpty())
            return false;
        // A QTemporaryDir is open to its owner alone, so root must stay root across the export
        // (no_root_squash) to get in.
        if (!run("exportfs", {"-o", "rw,no_root_squash,insecure,sync", "127.0.0.1:" + share})) {
            *why = QStringLiteral("exportfs refused a loopback export");
            return false;
        }
        // With actimeo=0 the client does not cache file attributes, so a look sees a new size or
        // time at once instead of seconds later.
        if (run("mount", {"-t", "nfs", "-o", "actimeo=0", "127.0.0.1:" + share, at}))
            return true;
        // The export was made by the call above and would outlast a failed mount, so it is taken
        // back before giving up.
        run("exportfs", {"-u", "127.0.0.1:" + share});
        *why = QStringLiteral("the loopback export did not mount");
        return false;
    }) << QStringLiteral("umount");
    // A FUSE mount of a local folder: writes made beside it, in the folder
    // itself, raise no event in the mount, as another machine's would not.
    QTest::newRow("FUSE (bindfs)") << Mounter([](const QString& share, const QString& at, QString* why) {
        *why = lacking({"bindfs", "fusermount"}, {"fuse"});
        if (!why->isEmpty())
            return false;
        if (run("bindfs", {share, at}))
            return true;
        *why = QStringLiteral("bindfs did not mount");
        return false;
    }) << QStringLiteral("fusermount -u");
}

// A share's file saved on the far side, by a rename and in place: followed
// by the look once a second, with no event from the kernel.
void tst_Follower::followsThroughMounts()
{
    QFETCH(Mounter, mount);
    QFETCH(QString, unmount);
    QTemporaryDir shared;
    QTemporaryDir mountPoint;
    QString why;
    if (!mount(shared.path(), mountPoint.path(), &why))
        QSKIP(qPrintable(QStringLiteral("no such mount here: ") + why));
    // "fusermount -u" becomes the program, its option and the mount point; the first is run and
    // the rest are its arguments.
    const QStringList unmounting = unmount.split(' ') << mountPoint.path();
    // The order of declarations matters. The guard comes after both folders, so it unmounts before
    // they are removed; otherwise clearing the mount point would delete through the mount. It
    // comes before the model and the follower, so those are gone by the time the folder is
    // unmounted.
    const auto unmountAtEnd = qScopeGuard([&] { run(unmounting.first(), unmounting.mid(1)); });

    // Writes go to the shared folder itself, while the follower is given the same file through the
    // mount.
    const QByteArray far = QFile::encodeName(shared.path() + QStringLiteral("/part.stl"));
    writeWhole(far, text(1));
    STL model;
    const QString followed = mountPoint.path() + QStringLiteral("/part.stl");
    QVERIFY(model.OpenFile(followed));
    Follower follower([&](const QString& FileName, QString* reason) { return loadInto(model, FileName, reason); });
    follower.follow(followed);
    QVERIFY(follower.polling());
    renameOver(far, text(2));
    // 5 seconds leave room for several looks. Each step waits for its own facet count, 1200, 1300
    // and then 1400, before the next change, or changes could merge and one way of saving would go
    // untested.
    QTRY_COMPARE_WITH_TIMEOUT(int(model.Solid.size()), facetsOf(2), 5000);
    writePieces(far, text(3), 10, Pause);
    QTRY_COMPARE_WITH_TIMEOUT(int(model.Solid.size()), facetsOf(3), 5000);
    ::unlink(far.constData());
    writeWhole(far, text(4));
    QTRY_COMPARE_WITH_TIMEOUT(int(model.Solid.size()), facetsOf(4), 5000);
    follower.stop();
}

// Following one file and then another: only the second is reloaded.
void tst_Follower::movesToTheNextFile()
{
    QTemporaryDir dir;
    const QByteArray first = QFile::encodeName(dir.filePath(QStringLiteral("first.stl")));
    const QByteArray second = QFile::encodeName(dir.filePath(QStringLiteral("second.stl")));
    writeWhole(first, text(1));
    writeWhole(second, text(1));
    QStringList loaded;
    Follower follower([&](const QString& FileName, QString*) {
        loaded << FileName;
        return Follower::Loaded::Facets;
    });
    // Both files lie in one folder, so events for the first keep arriving after the switch and
    // must be told apart by name.
    follower.follow(QFile::decodeName(first));
    follower.follow(QFile::decodeName(second));
    QCOMPARE(follower.followed(), QFile::decodeName(second));
    // The first file is changed before the second, so if it were still followed its load would
    // have every chance to show up in the list.
    renameOver(first, text(2));
    renameOver(second, text(2));
    QTRY_COMPARE(loaded, QStringList{QFile::decodeName(second)});
    QTRY_VERIFY(!follower.busy());
    // Checked again once the follower is idle, to catch a second load that came after the list
    // first matched.
    QCOMPARE(loaded.size(), 1);
}

void tst_Follower::answersLater_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<int>("endFacets");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("emptyLines");

    QTest::newRow("renamed over") << Writer([](const Rig& r) { renameOver(r.file, text(2)); }) << facetsOf(2) << 0 << 0;
    QTest::newRow("damaged, then quiet: said once the file is quiet")
        << Writer([](const Rig& r) { renameOver(r.file, damaged(3)); }) << facetsOf(1) << 1 << 0;
    // The damaged version's answer may come while the good one waits: no line.
    QTest::newRow("damaged, quickly followed by a good one") << Writer([](const Rig& r) {
        renameOver(r.file, damaged(3));
        sleepMs(Pause);
        renameOver(r.file, text(2));
    }) << facetsOf(2) << 0 << 0;
    QTest::newRow("renamed over by text without facets: said")
        << Writer([](const Rig& r) { renameOver(r.file, "solid part\nendsolid part\n"); }) << 0 << 0 << 1;
}

// A load that answers later, on a thread of its own as the window's does: the
// follower reports its failure or the empty model as for one that answers at
// once, and a newer change loads over a load under way.
void tst_Follower::answersLater()
{
    QFETCH(Writer, writer);
    QFETCH(int, endFacets);
    QFETCH(int, warnings);
    QFETCH(int, emptyLines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Rig rig;
    rig.root = QFile::encodeName(dir.path());
    rig.folder = rig.root;
    rig.file = rig.folder + "/part.stl";
    writeWhole(rig.file, text(1));
    STL model;
    QVERIFY(model.OpenFile(QFile::decodeName(rig.file)));

    BackgroundLoad background;
    Follower follower([&](const QString& FileName, QString*) {
        background.start(FileName);
        return Follower::Loaded::Later;
    });
    connect(&background, &BackgroundLoad::finished, &follower, [&](const QString&, const STLRead::Result& loaded) {
        if (!loaded) {
            follower.loadEnded(Follower::Loaded::No, STLRead::describe(loaded));
            return;
        }
        model.Solid = background.takeFacets();
        follower.loadEnded(model.Solid.empty() ? Follower::Loaded::NoFacets : Follower::Loaded::Facets);
    });
    follower.follow(QFile::decodeName(rig.file));
    QSignalSpy answers(&follower, &Follower::reloaded);

    const MessageCatcher catcher;
    writeWhileFollowing(writer, rig);
    QTRY_VERIFY(!answers.isEmpty());
    QTRY_COMPARE(int(model.Solid.size()), endFacets);
    QTRY_VERIFY(!follower.busy() && !background.running());
    QCOMPARE(catcher.other.filter(QStringLiteral("changed but does not load (damaged at line")).size(), warnings);
    QCOMPARE(catcher.other.filter(QStringLiteral("holds no facets")).size(), emptyLines);
}

// A version renamed into place is due at the next tick, though the event loop
// has not run since the save: the window draws no frame of the old model.
void tst_Follower::knowsOfASaveBeforeTheEventLoopRuns()
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("part.stl")));
    writeWhole(file, text(1));
    int loads = 0;
    Follower follower([&](const QString&, QString*) {
        ++loads;
        return Follower::Loaded::Facets;
    });
    follower.follow(QFile::decodeName(file));
    QVERIFY(!follower.reloadDue());
    renameOver(file, text(2));
    QElapsedTimer waited;
    waited.start();
    while (!follower.reloadDue() && waited.elapsed() < 5000)
        sleepMs(1);
    QVERIFY(follower.reloadDue());
    QCOMPARE(loads, 0);
    QTRY_COMPARE(loads, 1);
}

namespace {

// One system call of a trace made by `strace -f -ttt`.
struct Call {
    double at = 0;
    QString name;      // empty for a call resumed, a signal or an exit
    QString line;
};

QList<Call> traced(const QByteArray& trace)
{
    static const QRegularExpression form(QStringLiteral(R"(^\d+\s+(\d+\.\d+)\s+(.*)$)"));
    QList<Call> calls;
    for (const QByteArray& raw : trace.split('\n')) {
        const QRegularExpressionMatch match = form.match(QString::fromLatin1(raw));
        if (!match.hasMatch())
            continue;
        Call call;
        call.at = match.captured(1).toDouble();
        call.line = match.captured(2);
        if (!call.line.startsWith(QLatin1Char('<')) && !call.line.startsWith(QLatin1String("+++"))
            && !call.line.startsWith(QLatin1String("---")))
            call.name = call.line.left(call.line.indexOf(QLatin1Char('(')));
        calls << call;
    }
    return calls;
}

bool isWait(const QString& name) { return name == QLatin1String("poll") || name == QLatin1String("ppoll"); }
bool isStat(const QString& name) { return name.contains(QLatin1String("stat")); }

}  // namespace

void tst_Follower::idleMakesNoSystemCall_data()
{
    QTest::addColumn<bool>("share");
    QTest::newRow("a local folder: nothing but the ticks' waits") << false;
    QTest::newRow("a network share: the ticks' waits and one stat a second") << true;
}

// The helper follows a file as the window does, a tick every 25 ms asking
// whether a reload is due; over 40 ticks with nothing changing, every system
// call it makes is the event loop waiting for the next tick (and, on a
// network share, the look once a second).
void tst_Follower::idleMakesNoSystemCall()
{
    QFETCH(bool, share);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed (tools/setup.sh installs it)");
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("models"))));
    // The trace is written outside the followed folder, whose events it would raise.
    const QString file = dir.filePath(QStringLiteral("models/part.stl"));
    const QString tracePath = dir.filePath(QStringLiteral("trace"));
    writeWhole(QFile::encodeName(file), text(1));

    QProcess helper;
    // A sanitized build's leak check cannot run under a tracer.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    environment.insert(QStringLiteral("ASAN_OPTIONS"), (sanitizer << QStringLiteral("detect_leaks=0")).join(QLatin1Char(':')));
    helper.setProcessEnvironment(environment);
    QStringList arguments{"-f", "-ttt", "-qq", "-o", tracePath, IDLE_FOLLOWER, file};
    if (share)
        arguments << QStringLiteral("share");
    helper.start(strace, arguments);
    QVERIFY(helper.waitForStarted(10000));
    const auto stopAtEnd = qScopeGuard([&] {
        helper.kill();
        helper.waitForFinished(10000);
    });
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += helper.readAllStandardOutput()).contains("following")
                                 || helper.state() == QProcess::NotRunning,
                             20000);
    if (!said.contains("following"))
        QSKIP(qPrintable(QStringLiteral("strace cannot trace here: ") + QString::fromLocal8Bit(helper.readAllStandardError())));

    QFile trace(tracePath);
    const auto idleSince = [&] {
        trace.open(QIODevice::ReadOnly);
        const QList<Call> calls = traced(trace.readAll());
        trace.close();
        QList<Call> since;
        bool idle = false;
        for (const Call& call : calls) {
            if (idle)
                since << call;
            idle = idle || call.line.startsWith(QLatin1String("write(1, \"following"));
        }
        return since;
    };
    // 40 ticks, and on a share a look at the file.
    const auto longEnough = [&](const QList<Call>& calls) {
        const auto count = [&](bool (*kind)(const QString&)) {
            return std::count_if(calls.cbegin(), calls.cend(), [&](const Call& call) { return kind(call.name); });
        };
        return count(isWait) >= 40 && (!share || count(isStat) >= 1);
    };
    QTRY_VERIFY_WITH_TIMEOUT(longEnough(idleSince()), 60000);
    helper.write("\n");
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished(20000));
    QCOMPARE(helper.exitCode(), 0);

    // Up to the wait that the line on standard input ends.
    QList<Call> idle = idleSince();
    const auto end = std::find_if(idle.cbegin(), idle.cend(),
                                  [](const Call& call) { return call.line.contains(QLatin1String("{fd=0, revents=")); });
    QVERIFY(end != idle.cend());
    idle = idle.mid(0, int(end - idle.cbegin()));
    QVERIFY(!idle.isEmpty());
    QStringList others;
    int stats = 0;
    for (const Call& call : idle) {
        if (share && isStat(call.name))
            ++stats;
        else if (!call.name.isEmpty() && !isWait(call.name))
            others << call.line;
    }
    QVERIFY2(others.isEmpty(), qPrintable(QStringLiteral("%1 other calls while idle, the first: %2")
                                              .arg(others.size())
                                              .arg(others.value(0))));
    const double seconds = idle.last().at - idle.first().at;
    QVERIFY2(stats <= int(seconds) + 1, qPrintable(QStringLiteral("%1 stats in %2 s").arg(stats).arg(seconds)));
}

// Runs the tests with a QCoreApplication, which provides the event loop the follower needs without
// asking for a display.
QTEST_GUILESS_MAIN(tst_Follower)
#include "tst_follower.moc"
