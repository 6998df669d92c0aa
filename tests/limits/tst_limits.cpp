// The thumbnailer, a load by the viewer's loader and the viewer under
// limits: too few threads (prlimit --nproc, as an unprivileged user) and too
// little address space (prlimit --as). Every run ends within a bound, by
// itself (the viewer by Ctrl+X once it shows the model), with the right
// result or one line and a non-zero status.

#include "pixel_box.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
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

// What the programs are run with: no display but for the viewer's.
QProcessEnvironment environmentOf(bool display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "LP_NUM_THREADS"})
        environment.remove(QString::fromLatin1(name));
    if (!display)
        environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

struct Run {
    bool ended = false;
    bool signalled = false;
    int status = -1;
    QByteArray out;
    QByteArray err;
    bool shown = false;  // the viewer showed the model
};

void finish(QProcess& process, Run* result)
{
    // A process seen to end while events were processed is not waited for.
    result->ended = process.state() == QProcess::NotRunning || process.waitForFinished(BoundMs);
    if (!result->ended) {
        process.kill();
        process.waitForFinished();
        return;
    }
    result->signalled = process.exitStatus() != QProcess::NormalExit;
    result->status = process.exitCode();
    result->out = process.readAllStandardOutput();
    result->err = process.readAllStandardError();
}

Run run(const QStringList& command)
{
    QProcess process;
    process.setProcessEnvironment(environmentOf(false));
    process.start(command.first(), command.mid(1));
    Run result;
    finish(process, &result);
    return result;
}

QByteArray xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(BoundMs) || tool.exitCode() != 0)
        return QByteArray();
    return tool.readAllStandardOutput().trimmed();
}

// The viewer's window, 0 while it shows none.
WId windowOf(const QProcess& viewer)
{
    const QByteArray found = xdotool({"search", "--onlyvisible", "--maxdepth", "1", "--pid",
                                      QString::number(viewer.processId())});
    return WId(found.split('\n').first().toULongLong());
}

// The fitted model covers a fifth of the window; the menu bar and the axis
// frame of an empty view, a twenty-fifth.
bool showsModel(WId window)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    if (shot.isNull())
        return false;
    const QRgb background = shot.pixel(0, shot.height() - 1);
    qint64 covered = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            covered += shot.pixel(x, y) != background;
    return covered > qint64(shot.width()) * shot.height() / 10;
}

// The viewer ends by itself, with one line, or shows the model and ends on
// Ctrl+X. A runtime folder given is the viewer's user's own.
Run runViewer(const QStringList& command, const QString& runtime)
{
    QProcessEnvironment environment = environmentOf(true);
    if (!runtime.isEmpty())
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    viewer.start(command.first(), command.mid(1));
    Run result;
    WId window = 0;
    const auto shown = [&] {
        window = windowOf(viewer);
        result.shown = window != 0 && showsModel(window);
        return result.shown;
    };
    // Neither within the bound: whether it ends at all is told below.
    static_cast<void>(QTest::qWaitFor([&] { return viewer.state() == QProcess::NotRunning || shown(); }, BoundMs));
    if (result.shown) {
        xdotool({"windowfocus", "--sync", QString::number(window)});
        xdotool({"key", "ctrl+x"});
    }
    finish(viewer, &result);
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
    QString runtime;  // the unprivileged viewer's runtime folder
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
        // The toolkit wants a runtime folder of the user's own.
        runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(::chown(QFile::encodeName(runtime).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
    }
}

void tst_Limits::underLimits_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("option");  // before the model, when not empty

    const struct {
        const char* program;
        const char* who;
    } programs[] = {{TESSARO_THUMBNAILER, "the thumbnailer"}, {TESSARO_LOAD_MODEL, "a load"}};
    for (const auto& [program, who] : programs) {
        for (const int processes : {1, 4, 8, 16, 30})
            QTest::addRow("%s with at most %d threads", who, processes)
                << QString::fromLatin1(program) << QStringLiteral("--nproc=%1").arg(processes) << QString();
        // From too little to start at all, through the renderer's and the
        // model's needs, to enough.
        for (const int megabytes : {60, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1200, 1500, 2000, 3000, 4000})
            QTest::addRow("%s in %d MB of address space", who, megabytes)
                << QString::fromLatin1(program) << QStringLiteral("--as=%1").arg(qint64(megabytes) * 1000000)
                << QString();
    }
    // Where no thread can be started for it, the load runs on the calling one.
    for (const int processes : {1, 2, 4, 16})
        QTest::addRow("a load in the background with at most %d threads", processes)
            << QStringLiteral(TESSARO_LOAD_MODEL) << QStringLiteral("--nproc=%1").arg(processes)
            << QStringLiteral("--background");
    // The toolkit's own threads come first: the display's events, the
    // session bus, then the renderer's.
    for (const int processes : {1, 2, 3, 4, 8, 16, 30})
        QTest::addRow("the viewer with at most %d threads", processes)
            << QStringLiteral(TESSARO_VIEWER) << QStringLiteral("--nproc=%1").arg(processes) << QString();
    // Too little for the libraries, the toolkit's platform, its threads and
    // the renderer, then enough for one thread of the renderer.
    for (const int megabytes : {60, 80, 100, 150, 300, 600, 1000, 1500, 2000})
        QTest::addRow("the viewer in %d MB of address space", megabytes)
            << QStringLiteral(TESSARO_VIEWER) << QStringLiteral("--as=%1").arg(qint64(megabytes) * 1000000)
            << QString();
}

void tst_Limits::underLimits()
{
    QFETCH(QString, program);
    QFETCH(QString, limit);
    QFETCH(QString, option);
    const bool thumbnailer = program == QLatin1String(TESSARO_THUMBNAILER);
    const bool viewer = program == QLatin1String(TESSARO_VIEWER);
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
    command << QStringLiteral("prlimit") << limit << QStringLiteral("--") << program;
    if (!option.isEmpty())
        command << option;
    command << model;
    if (thumbnailer)
        command << picture;

    const bool unprivileged = !command.isEmpty() && command.first() == QLatin1String("setpriv");
    const Run result = viewer ? runViewer(command, unprivileged ? runtime : QString()) : run(command);
    QVERIFY2(result.ended, "the run did not end");
    QVERIFY2(!result.signalled, result.err.constData());
    const QByteArray name = QFile::encodeName(QFileInfo(program).fileName()) + ": ";
    if (result.status != 0) {
        // At 60 MB even the libraries cannot be mapped: the dynamic loader's
        // own line, before the program runs at all.
        const bool noStart = result.status == 127 && result.err.contains("error while loading shared libraries");
        QVERIFY2(result.err.count('\n') == 1 && (result.err.startsWith(name) || noStart), result.err.constData());
        QVERIFY(!QFile::exists(picture));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        return;
    }
    if (viewer) {
        // A model shown in less memory than its buffer needs may say so in
        // one line of its own: drawn facet by facet.
        QVERIFY2(result.err.isEmpty() || (result.err.count('\n') == 1 && result.err.startsWith(name)),
                 result.err.constData());
        QVERIFY2(result.shown, "the model was not shown");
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

QTEST_MAIN(tst_Limits)
#include "tst_limits.moc"
