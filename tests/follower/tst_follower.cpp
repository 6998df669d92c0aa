#include "STLib.h"
#include "follower.h"
#include "message_catcher.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int SettleMs = 200;
// The writers' pauses stay well below every wait, so rows hold when slowed.
constexpr int Pause = SettleMs / 10;
constexpr int ClosePause = Follower::Waits().closedMs / 10;

// Version v of the model has 1000 + 100 v facets; a longer version starts
// with every shorter one, so appending turns one into the next.
int facetsOf(int version) { return 1000 + 100 * version; }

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
    const int at = bytes.indexOf("vertex", bytes.size() / 2);
    return bytes.replace(at, 8, "vertex x");
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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
    const int piece = (bytes.size() + pieces - 1) / pieces;
    for (int at = 0; at < bytes.size(); at += piece) {
        writeAll(fd, bytes.constData() + at, size_t(qMin(piece, bytes.size() - at)));
        if (closeBetween) {
            ::close(fd);
            sleepMs(pauseMs);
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
    const QByteArray part = path + ".part~";
    writeWhole(part, bytes);
    ::rename(part.constData(), path.constData());
}

// Where a row's writer works: the model's file, the folder it is in, and the
// link the follower is given in its place when the row says so.
struct Rig {
    QByteArray root;
    QByteArray folder;
    QByteArray file;
    QByteArray link;
};

using Writer = std::function<void(const Rig&)>;

}  // namespace

Q_DECLARE_METATYPE(Writer)

class tst_Follower : public QObject {
    Q_OBJECT

private slots:
    void followsWriters_data();
    void followsWriters();
    void movesToTheNextFile();
};

void tst_Follower::followsWriters_data()
{
    QTest::addColumn<bool>("binaryFile");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<int>("leastLoads");
    QTest::addColumn<int>("mostLoads");
    QTest::addColumn<int>("endVersion");
    QTest::addColumn<int>("warnings");

    QTest::newRow("in place, one write") << false << false
        << Writer([](const Rig& r) { writeWhole(r.file, text(2)); }) << 1 << 1 << 2 << 0;
    QTest::newRow("in place, pieces with pauses, ASCII") << false << false
        << Writer([](const Rig& r) { writePieces(r.file, text(2), 30, Pause); }) << 1 << 1 << 2 << 0;
    QTest::newRow("in place, pieces with pauses, binary") << true << false
        << Writer([](const Rig& r) { writePieces(r.file, binary(2), 30, Pause); }) << 1 << 1 << 2 << 0;
    QTest::newRow("in place, closed between pieces, short pauses") << false << false
        << Writer([](const Rig& r) { writePieces(r.file, text(2), 20, ClosePause, true); }) << 1 << 1 << 2 << 0;
    QTest::newRow("cut to nothing, then written again") << false << false
        << Writer([](const Rig& r) {
               writeWhole(r.file, QByteArray());
               sleepMs(Pause);
               writeWhole(r.file, text(2));
           })
        << 1 << 1 << 2 << 0;
    QTest::newRow("appended in pieces") << false << false
        << Writer([](const Rig& r) { writePieces(r.file, text(2).mid(text(1).size()), 10, Pause, false, O_APPEND); })
        << 1 << 1 << 2 << 0;
    QTest::newRow("renamed over") << false << false
        << Writer([](const Rig& r) { renameOver(r.file, text(2)); }) << 1 << 1 << 2 << 0;
    QTest::newRow("renamed over, binary") << true << false
        << Writer([](const Rig& r) { renameOver(r.file, binary(2)); }) << 1 << 1 << 2 << 0;
    QTest::newRow("20 renames within a second") << false << false
        << Writer([](const Rig& r) {
               for (int version = 2; version <= 21; ++version) {
                   renameOver(r.file, text(version));
                   sleepMs(45);
               }
           })
        << 1 << 20 << 21 << 0;
    for (const int gap : {0, 50, 1000})
        QTest::newRow(qPrintable(QStringLiteral("deleted and created again, %1 ms between").arg(gap)))
            << false << false
            << Writer([gap](const Rig& r) {
                   ::unlink(r.file.constData());
                   sleepMs(gap);
                   writeWhole(r.file, text(2));
               })
            << 1 << 1 << 2 << 0;
    QTest::newRow("deleted, nothing loads; created later, it loads") << false << false
        << Writer([](const Rig& r) {
               ::unlink(r.file.constData());
               sleepMs(3 * SettleMs);
               writeWhole(r.file, text(2));
           })
        << 1 << 1 << 2 << 0;
    QTest::newRow("moved away and back") << false << false
        << Writer([](const Rig& r) {
               const QByteArray away = r.root + "/away.stl";
               ::rename(r.file.constData(), away.constData());
               writeWhole(away, text(2));
               sleepMs(Pause);
               ::rename(away.constData(), r.file.constData());
           })
        << 1 << 1 << 2 << 0;
    QTest::newRow("damaged by rename, then a good one") << false << false
        << Writer([](const Rig& r) {
               renameOver(r.file, damaged(3));
               sleepMs(3 * SettleMs);
               renameOver(r.file, text(2));
           })
        << 2 << 2 << 2 << 1;
    QTest::newRow("damaged in place, then a good one") << false << false
        << Writer([](const Rig& r) {
               writePieces(r.file, damaged(3), 10, Pause);
               sleepMs(3 * SettleMs);
               writePieces(r.file, text(2), 10, Pause);
           })
        << 2 << 2 << 2 << 1;
    QTest::newRow("damaged, quickly followed by a good one") << false << false
        << Writer([](const Rig& r) {
               renameOver(r.file, damaged(3));
               sleepMs(Pause);
               renameOver(r.file, text(2));
           })
        << 1 << 2 << 2 << 0;
    QTest::newRow("other files of the folder change") << false << false
        << Writer([](const Rig& r) {
               for (int i = 0; i < 10; ++i) {
                   writeWhole(r.folder + "/other.stl", text(2));
                   renameOver(r.folder + "/another.stl", text(2));
                   ::unlink((r.folder + "/another.stl").constData());
               }
           })
        << 0 << 0 << 1 << 0;
    QTest::newRow("the folder removed and made again") << false << false
        << Writer([](const Rig& r) {
               ::unlink(r.file.constData());
               ::rmdir(r.folder.constData());
               sleepMs(Pause);
               ::mkdir(r.folder.constData(), 0755);
               sleepMs(Pause);
               writeWhole(r.file, text(2));
           })
        << 1 << 1 << 2 << 0;
    QTest::newRow("through a link, the file renamed over") << false << true
        << Writer([](const Rig& r) { renameOver(r.file, text(2)); }) << 1 << 1 << 2 << 0;
    QTest::newRow("through a link, the link pointed at another file") << false << true
        << Writer([](const Rig& r) {
               const QByteArray other = r.folder + "/other.stl";
               writeWhole(other, text(2));
               const QByteArray part = r.link + ".part~";
               ::symlink(other.constData(), part.constData());
               ::rename(part.constData(), r.link.constData());
           })
        << 1 << 1 << 2 << 0;
}

// Each row starts from version 1 on screen and its file followed; the writer
// runs on a thread of its own while the event loop runs here.
void tst_Follower::followsWriters()
{
    QFETCH(bool, binaryFile);
    QFETCH(bool, throughLink);
    QFETCH(Writer, writer);
    QFETCH(int, leastLoads);
    QFETCH(int, mostLoads);
    QFETCH(int, endVersion);
    QFETCH(int, warnings);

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
        const STLRead::Result loaded = model.Load(FileName);
        *why = STLRead::describe(loaded);
        return bool(loaded);
    });
    follower.follow(followed);

    const MessageCatcher catcher;
    std::atomic<bool> done{false};
    std::thread thread([&] {
        writer(rig);
        done = true;
    });
    while (!done)
        QTest::qWait(2);
    thread.join();
    QTest::qWait(3 * SettleMs);

    QVERIFY2(loads >= leastLoads && loads <= mostLoads, qPrintable(QStringLiteral("%1 loads").arg(loads)));
    QCOMPARE(int(model.Solid.size()), facetsOf(endVersion));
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
        return true;
    });
    follower.follow(QFile::decodeName(first));
    follower.follow(QFile::decodeName(second));
    QCOMPARE(follower.followed(), QFile::decodeName(second));
    renameOver(first, text(2));
    renameOver(second, text(2));
    QTRY_COMPARE(loaded, QStringList{QFile::decodeName(second)});
    QTest::qWait(SettleMs);
    QCOMPARE(loaded.size(), 1);
}

QTEST_GUILESS_MAIN(tst_Follower)
#include "tst_follower.moc"
