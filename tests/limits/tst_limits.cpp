// The thumbnailer and a load by the viewer's loader under limits: too few
// threads (prlimit --nproc, as an unprivileged user) and too little address
// space (prlimit --as). Every run ends within a bound, by itself, with the
// right result or one line and a non-zero status.

#include "pixel_box.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int BoundMs = 30000;
constexpr int Cells = 300;  // a grid of 2 * 300 * 300 facets
constexpr int Facets = 2 * Cells * Cells;

// A wavy square of facets as little-endian binary STL: large enough that
// the loader reads it on many threads and the picture has a shape.
QByteArray grid()
{
    QByteArray bytes(80, ' ');
    const quint32 count = qToLittleEndian<quint32>(Facets);
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    const auto corner = [](int i, int j, char* at) {
        const float xyz[3] = {float(i), float(j), float(10 * std::sin(i / 20.0) * std::cos(j / 30.0))};
        for (int k = 0; k < 3; ++k) {
            quint32 bits;
            std::memcpy(&bits, &xyz[k], 4);
            qToLittleEndian<quint32>(bits, at + 4 * k);
        }
    };
    QByteArray record(50, '\0');
    for (int i = 0; i < Cells; ++i)
        for (int j = 0; j < Cells; ++j)
            for (const int half : {0, 1}) {
                corner(i, j, record.data() + 12);
                corner(half ? i : i + 1, half ? j + 1 : j, record.data() + 24);
                corner(i + 1, j + 1, record.data() + 36);
                bytes += record;
            }
    return bytes;
}

QRect drawnBox(const QImage& image)
{
    return pixelBox(image, [&](int x, int y) { return qAlpha(image.pixel(x, y)) != 0; });
}

struct Run {
    bool ended = false;
    bool signalled = false;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QStringList& command)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "LP_NUM_THREADS"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(command.first(), command.mid(1));
    Run result;
    result.ended = process.waitForFinished(BoundMs);
    if (!result.ended) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.signalled = process.exitStatus() != QProcess::NormalExit;
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

}  // namespace

class tst_Limits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void underLimits_data();
    void underLimits();

private:
    QTemporaryDir dir;
    QString model;
    QString out;
    QRect expectedBox;
    QStringList asUnprivileged;  // the command's start that drops root
};

void tst_Limits::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("prlimit is not installed");
    QVERIFY(dir.isValid());
    // Readable by the unprivileged user the runs may be made as.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    model = dir.filePath(QStringLiteral("grid.stl"));
    QFile file(model);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(grid()) == 84 + 50 * Facets);
    file.close();
    out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    QVERIFY(QFile::setPermissions(out, QFileDevice::Permissions(0x7777)));

    const QString reference = dir.filePath(QStringLiteral("reference.png"));
    const Run unlimited = run({QStringLiteral(TESSARO_THUMBNAILER), model, reference});
    QVERIFY2(unlimited.status == 0, unlimited.err.constData());
    expectedBox = drawnBox(QImage(reference));
    QVERIFY(expectedBox.width() > 100);

    // Root's threads are not counted against a limit of processes.
    if (::geteuid() == 0) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            qWarning("setpriv is not installed: the rows of threads cannot run as another user and are skipped");
        else
            asUnprivileged = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
}

void tst_Limits::underLimits_data()
{
    QTest::addColumn<bool>("thumbnailer");  // else the loader
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("background");   // the loader on a thread of its own

    for (const bool thumbnailer : {true, false}) {
        const char* who = thumbnailer ? "the thumbnailer" : "a load";
        for (const int processes : {1, 4, 8, 16, 30})
            QTest::addRow("%s with at most %d threads", who, processes)
                << thumbnailer << QStringLiteral("--nproc=%1").arg(processes) << false;
        // From too little to start at all, through the renderer's and the
        // model's needs, to enough.
        for (const int megabytes : {60, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1200, 1500, 2000, 3000, 4000})
            QTest::addRow("%s in %d MB of address space", who, megabytes)
                << thumbnailer << QStringLiteral("--as=%1").arg(qint64(megabytes) * 1000000) << false;
    }
    // Where no thread can be started for it, the load runs on the calling one.
    for (const int processes : {1, 2, 4, 16})
        QTest::addRow("a load in the background with at most %d threads", processes)
            << false << QStringLiteral("--nproc=%1").arg(processes) << true;
}

void tst_Limits::underLimits()
{
    QFETCH(bool, thumbnailer);
    QFETCH(QString, limit);
    QFETCH(bool, background);
    const bool threads = limit.startsWith(QLatin1String("--nproc"));
#ifdef TESSARO_SANITIZED
    if (!threads)
        QSKIP("the sanitizers' shadow memory does not fit under an address-space limit");
#endif
    QStringList command;
    if (threads && ::geteuid() == 0) {
        if (asUnprivileged.isEmpty())
            QSKIP("no way to run as an unprivileged user here");
        command = asUnprivileged;
    }
    const QString picture = QDir(out).filePath(QStringLiteral("picture.png"));
    QFile::remove(picture);
#ifdef TESSARO_SANITIZED
    // The leak check at the end stops the world with a thread of its own,
    // which a thread limit refuses: the run is checked, its leaks are not.
    command << QStringLiteral("env")
            << QStringLiteral("ASAN_OPTIONS=%1:detect_leaks=0").arg(qEnvironmentVariable("ASAN_OPTIONS"));
#endif
    command << QStringLiteral("prlimit") << limit << QStringLiteral("--");
    if (thumbnailer)
        command << QStringLiteral(TESSARO_THUMBNAILER) << model << picture;
    else if (background)
        command << QStringLiteral(TESSARO_LOAD_MODEL) << QStringLiteral("--background") << model;
    else
        command << QStringLiteral(TESSARO_LOAD_MODEL) << model;

    const Run result = run(command);
    QVERIFY2(result.ended, "the run did not end");
    QVERIFY2(!result.signalled, result.err.constData());
    const QByteArray name = thumbnailer ? "tessaro-thumbnailer: " : "load_model: ";
    if (result.status != 0) {
        // At 60 MB even the libraries cannot be mapped: the dynamic loader's
        // own line, before the program runs at all.
        const bool noStart = result.status == 127 && result.err.contains("error while loading shared libraries");
        QVERIFY2(result.err.count('\n') == 1 && (result.err.startsWith(name) || noStart), result.err.constData());
        QVERIFY(!QFile::exists(picture));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        return;
    }
    QCOMPARE(result.err, QByteArray());
    if (!thumbnailer) {
        QCOMPARE(result.out, QByteArray("loaded ") + QByteArray::number(Facets) + " facets\n");
        return;
    }
    // Drawn at 4x, 2x or 1x: the same picture, its edges more or less smooth.
    const QImage drawn(picture);
    QCOMPARE(drawn.size(), QSize(256, 256));
    const QRect box = drawnBox(drawn);
    QVERIFY2(qAbs(box.left() - expectedBox.left()) <= 2 && qAbs(box.right() - expectedBox.right()) <= 2
                 && qAbs(box.top() - expectedBox.top()) <= 2 && qAbs(box.bottom() - expectedBox.bottom()) <= 2,
             qPrintable(QStringLiteral("the model's box is %1,%2 %3x%4")
                            .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
}

QTEST_GUILESS_MAIN(tst_Limits)
#include "tst_limits.moc"
