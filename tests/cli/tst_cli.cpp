// The program's command line, run as installed, with and without a display.

#include "file_names.h"
#include "stl_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// One triangle in the plane z = 0 with legs of 400, its corners counter-clockwise seen from +z,
// which agrees with the normal (0, 0, 1). All the fixture files hold these same bytes.
const QByteArray Model = StlWriter::ascii({{{{0, 0, 0}, {400, 0, 0}, {0, 400, 0}}, {0, 0, 1}}}, "t");

// Broken: a display with no server; EightBit: a server of 256 colours,
// which offers no OpenGL.
enum class Display { None, Own, Broken, EightBit };

// A name that is no UTF-8: a Latin-1 e acute.
QString latin1Name() { return QFile::decodeName("caf\xe9.stl"); }

// Tells when a program has read a file of a folder: the kernel reports the
// close of a file that was opened for reading.
class ReadWatch {
public:
    explicit ReadWatch(const QString& folder)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0 && inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CLOSE_NOWRITE) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~ReadWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    bool valid() const { return fd >= 0; }

    // Whether the file `name` was read and closed since the watch began.
    bool read(const QString& name)
    {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (ssize_t length; (length = ::read(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len)
                    closed << QByteArray(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return closed.contains(QFile::encodeName(name));
    }

private:
    int fd;
    QList<QByteArray> closed;
};

}  // namespace

// Lets the enum be a column type for addColumn and QFETCH. The macro has to stand at global scope,
// hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Display)

class tst_Cli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answers_data();
    void answers();

private:
    QTemporaryDir dir;
    QTemporaryDir prefix;
    QString installed;
    QProcess eightBitServer;
    QString eightBitDisplay;
};

void tst_Cli::initTestCase()
{
    // The test hands the program the very bytes of its names, as a shell does.
    std::setlocale(LC_ALL, "");
    FileNames::keepUndecodableBytes();
    QVERIFY(dir.isValid() && prefix.isValid());
    // The program as installed, not as built.
    QProcess install;
    install.start(QStringLiteral(CMAKE_COMMAND),
                  {"--install", QStringLiteral(TESSARO_BUILD_DIR), "--prefix", prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    installed = prefix.filePath(QStringLiteral(TESSARO_BINDIR "/tessaro"));
    QVERIFY(QFileInfo(installed).isExecutable());
    for (const QString& name : {QStringLiteral("part.stl"), QStringLiteral("-odd.stl"), latin1Name()}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(Model) == Model.size());
    }
    // The server picks a free display and writes its number.
    eightBitServer.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "640x480x8", "-nolisten", "tcp"});
    QVERIFY(eightBitServer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(eightBitServer.canReadLine(), 20000);
    eightBitDisplay = QLatin1Char(':') + QString::fromLatin1(eightBitServer.readLine().trimmed());
}

void tst_Cli::cleanupTestCase()
{
    eightBitServer.terminate();
    eightBitServer.waitForFinished();
}

void tst_Cli::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Display>("display");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("status");  // -1: still running, a window on screen; -2: running, no window
    QTest::addColumn<QString>("out");
    // What standard error starts with; all of it when it ends a line; null: empty.
    QTest::addColumn<QString>("err");

    const QString usage = QStringLiteral("usage: tessaro [OPTION]... [FILE.stl]\n");
    const QString version = QStringLiteral("tessaro " TESSARO_VERSION "\n");
    for (const Display display : {Display::None, Display::Own}) {
        const QString where = display == Display::None ? QStringLiteral(", no display") : QStringLiteral(", a display");
        QTest::newRow(qPrintable("--help" + where)) << QStringList{"--help"} << display << "C.UTF-8" << 0 << usage
                                                    << QString();
        QTest::newRow(qPrintable("-h" + where)) << QStringList{"-h"} << display << "C.UTF-8" << 0 << usage << QString();
        QTest::newRow(qPrintable("--version" + where)) << QStringList{"--version"} << display << "C.UTF-8" << 0
                                                       << version << QString();
        QTest::newRow(qPrintable("an unknown long option" + where))
            << QStringList{"--frobnicate", "part.stl"} << display << "C.UTF-8" << 2 << QString()
            << "tessaro: unknown option '--frobnicate'\n" + usage;
        QTest::newRow(qPrintable("an unknown short option" + where))
            << QStringList{"-q"} << display << "C.UTF-8" << 2 << QString() << "tessaro: unknown option '-q'\n" + usage;
        // The toolkit would take the missing value as none given.
        QTest::newRow(qPrintable("-geometry without its value" + where))
            << QStringList{"part.stl", "-geometry"} << display << "C.UTF-8" << 2 << QString()
            << "tessaro: option '-geometry' needs a value\n" + usage;
        QTest::newRow(qPrintable("-display without its value" + where))
            << QStringList{"part.stl", "-display"} << display << "C.UTF-8" << 2 << QString()
            << "tessaro: option '-display' needs a value\n" + usage;
    }
    QTest::newRow("a toolkit option's value is no option") << QStringList{"-title", "--help", "part.stl"}
                                                           << Display::Own << "C.UTF-8" << -1 << QString() << QString();
    QTest::newRow("no display, no window") << QStringList{"part.stl"} << Display::None << "C.UTF-8" << 1 << QString()
                                           << "tessaro: cannot open a window: no display (DISPLAY is not set)\n";
    // The toolkit's own advice (reinstalling the program) would mislead.
    QTest::newRow("a display that is not there") << QStringList{"part.stl"} << Display::Broken << "C.UTF-8" << 1
                                                 << QString() << "tessaro: cannot open display :9999\n";
    QTest::newRow("a display option naming nothing") << QStringList{"-display", "nowhere", "part.stl"} << Display::Own
                                                     << "C.UTF-8" << 1 << QString()
                                                     << "tessaro: cannot open display nowhere\n";
    for (const Display display : {Display::None, Display::Own}) {
        const QString where = display == Display::None ? QStringLiteral(", no display") : QStringLiteral(", a display");
        // A usage error is told before the display is looked for.
        QTest::newRow(qPrintable("two files" + where)) << QStringList{"part.stl", "part.stl"} << display << "C.UTF-8"
                                                       << 2 << QString() << "tessaro: one file at most\n" + usage;
        QTest::newRow(qPrintable("two files, one after --" + where))
            << QStringList{"part.stl", "--", "-odd.stl"} << display << "C.UTF-8" << 2 << QString()
            << "tessaro: one file at most\n" + usage;
    }
    QTest::newRow("--classic with a file") << QStringList{"--classic", "part.stl"} << Display::Own << "C.UTF-8" << -1
                                           << QString() << QString();
    QTest::newRow("a file") << QStringList{"part.stl"} << Display::Own << "C.UTF-8" << -1 << QString() << QString();
    QTest::newRow("-- before a name with a dash") << QStringList{"--", "-odd.stl"} << Display::Own << "C.UTF-8" << -1
                                                  << QString() << QString();
    QTest::newRow("a name with a dash, without --") << QStringList{"-odd.stl"} << Display::Own << "C.UTF-8" << 2
                                                    << QString() << "tessaro: unknown option '-odd.stl'\n" + usage;
    QTest::newRow("-geometry WxH") << QStringList{"-geometry", "500x400", "part.stl"} << Display::Own << "C.UTF-8"
                                   << -1 << QString() << QString();
    // Larger than the X library can send a frame of: bounded to the screen.
    for (const char* huge : {"32767x32767", "40000x40000"})
        QTest::addRow("-geometry %s", huge) << QStringList{"-geometry", huge, "part.stl"} << Display::Own
                                            << "C.UTF-8" << -1 << QString() << QString();
    // The offscreen platform has no use for X11's options: they are dropped,
    // and only the platform's own remarks reach standard error.
    QTest::newRow("-geometry on a platform without windows")
        << QStringList{"-platform", "offscreen", "-geometry", "900x700", "-display", ":1", "part.stl"} << Display::Own
        << "C.UTF-8" << -2 << QString() << "This plugin does not support";
    QTest::newRow("a display without OpenGL") << QStringList{"part.stl"} << Display::EightBit << "C.UTF-8" << 1
                                              << QString()
                                              << "tessaro: OpenGL could not start: the display offers neither GLX "
                                                 "nor EGL\n";
    // Without an X server the offscreen platform has no OpenGL to give.
    QTest::newRow("no OpenGL") << QStringList{"-platform", "offscreen", "part.stl"} << Display::None << "C.UTF-8" << 1
                               << QString()
                               << "tessaro: OpenGL could not start: no context can be made (the renderer did not "
                                  "load: no driver, or too little memory)\n";
    QTest::newRow("--fit, --no-follow, --redraw-on-change, --fast-draw and --show-changes")
        << QStringList{"--fit", "--no-follow", "--redraw-on-change", "--fast-draw", "--show-changes", "part.stl"} << Display::Own
                                           << "C.UTF-8" << -1 << QString() << QString();
    QTest::newRow("a name that is not UTF-8, in C.UTF-8")
        << QStringList{latin1Name()} << Display::Own << "C.UTF-8" << -1 << QString() << QString();
    QTest::newRow("a name that is not UTF-8, in C") << QStringList{latin1Name()} << Display::Own << "C" << -1
                                                    << QString() << QString();
    QTest::newRow("a missing name that is not UTF-8 is shown escaped")
        << QStringList{QFile::decodeName("gon\xe9.stl")} << Display::Own << "C.UTF-8" << -1 << QString()
        << "tessaro: cannot load \"gon\\xe9.stl\": missing\n";
}

// Runs the program in the fixture folder; a row that opens a window is ended
// once its window is on screen and the program has read its file.
void tst_Cli::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(Display, display);
    QFETCH(QString, locale);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("LC_ALL"), locale);
    if (display == Display::None)
        environment.remove(QStringLiteral("DISPLAY"));
    if (display == Display::Broken)
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    if (display == Display::EightBit)
        environment.insert(QStringLiteral("DISPLAY"), eightBitDisplay);

    ReadWatch reads(dir.path());
    QVERIFY(reads.valid());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    program.start(installed, arguments);
    QVERIFY(program.waitForStarted());
    program.setReadChannel(QProcess::StandardError);
    const auto said = [&] { return program.peek(err.size()) == err.toLocal8Bit(); };
    if (status == -2) {
        // Its remark comes as the window is made, which on this platform is all it does.
        QTRY_VERIFY_WITH_TIMEOUT(said() || program.state() != QProcess::Running, 30000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
    } else if (status < 0) {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--pid",
                                                 QString::number(program.processId())});
        QVERIFY2(search.waitForFinished(20000) && search.exitCode() == 0, "no window appeared");
        // The file is read after the first frame at the window's size; a
        // missing one is named on standard error then.
        const QString file = arguments.last();
        const auto tried = [&] { return QFileInfo::exists(dir.filePath(file)) ? reads.read(file) : said(); };
        QTRY_VERIFY_WITH_TIMEOUT(tried() || program.state() != QProcess::Running, 30000);
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY2(tried(), "the program never tried its file");
        program.terminate();
    }
    QVERIFY(program.waitForFinished(20000));
    if (status >= 0)
        QCOMPARE(program.exitCode(), status);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()).left(out.size()), out);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    if (err.isNull() || err.endsWith(QLatin1Char('\n')))
        QCOMPARE(errors, err.isNull() ? QString() : err);
    else
        QCOMPARE(errors.left(err.size()), err);
}

// Uses a QCoreApplication, so the test process opens no display connection of its own.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
