// The program's entry: the command line first, then the toolkit and the
// window; a start that cannot open a window ends with one line.

#include "command_line.h"
#include "file_names.h"
#include "info_command.h"
#include "mainwindow.h"

#include "renderer_threads.h"

#include <QApplication>
#include <QDBusConnection>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

void say(std::FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", qPrintable(text));
}

// The first thread the toolkit could not start, by the system's reason;
// null while none.
QString& refusedThread()
{
    static QString reason;
    return reason;
}

// The toolkit gives up on a display it cannot open with a warning naming the
// display, then a fatal message (advice to reinstall) and an abort; the
// program ends with its own line and status 1 instead. A thread it cannot
// start is only a message, which the program answers once the toolkit is up.
void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static QString unreachableDisplay;
    static QString unloadedPlugin;
    static const QRegularExpression unreachable(QStringLiteral("^could not connect to display (.*)$"));
    static const QRegularExpression unloadable(
        QStringLiteral("^Could not load the Qt platform plugin \"(.*)\" in \".*\" even though it was found\\.$"));
    static const QRegularExpression noThread(QStringLiteral("^QThread::start: Thread creation error \\((.*)\\)$"));
    const QRegularExpressionMatch match = unreachable.match(message);
    if (type == QtWarningMsg && match.hasMatch()) {
        unreachableDisplay = match.captured(1);
        return;
    }
    // Found but not loaded: its libraries did not fit, or one is missing.
    const QRegularExpressionMatch unloaded = unloadable.match(message);
    if (type != QtFatalMsg && unloaded.hasMatch()) {
        unloadedPlugin = unloaded.captured(1);
        return;
    }
    const QRegularExpressionMatch refused = noThread.match(message);
    if (type != QtFatalMsg && refused.hasMatch()) {
        if (refusedThread().isNull())
            refusedThread() = refused.captured(1);
        return;
    }
    // What the toolkit says after that is the lead-up to its advice.
    if (type != QtFatalMsg) {
        if (unreachableDisplay.isNull())
            say(stderr, qFormatLogMessage(type, context, message));
        return;
    }
    if (!unreachableDisplay.isNull())
        say(stderr, QStringLiteral("tessaro: cannot open display ") + unreachableDisplay);
    else if (!unloadedPlugin.isNull())
        say(stderr, QStringLiteral("tessaro: cannot open a window: the toolkit's platform plugin \"%1\" does not "
                                   "load (too little memory, or a library missing)")
                        .arg(unloadedPlugin));
    else
        say(stderr, QStringLiteral("tessaro: cannot open a window: ") + message.section(QLatin1Char('\n'), 0, 0));
    std::fflush(stderr);
    std::_Exit(1);
}

// The toolkit asks the session bus from its own thread, which it starts at
// the first question: that of the first widget's accessibility, which would
// wait for ever on a thread that could not start. Dropping a connection that
// was never made starts that thread now, where a refusal is heard, and does
// nothing else.
void startSessionBus()
{
    QDBusConnection::disconnectFromBus(QString());
}

// Without an X display, the X11 platform would abort.
bool lacksDisplay(const CommandLine::Early& early)
{
    QString platform = early.platform;
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool x11 = platform.isEmpty() || platform.section(QLatin1Char(';'), 0, 0) == QLatin1String("xcb");
    return x11 && early.display.isNull() && qEnvironmentVariableIsEmpty("DISPLAY");
}

// What the toolkit says while OpenGL is looked for, held back for one line.
QStringList& glMessages()
{
    static QStringList said;
    return said;
}

void holdGlMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    glMessages() << message;
}

// Standard error goes nowhere while it lives: Mesa writes lines of its own
// about a driver that does not load, whatever LIBGL_DEBUG says.
class StderrMuted {
public:
    StderrMuted()
        : saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
    {
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && nowhere >= 0) {
            std::fflush(stderr);
            ::dup2(nowhere, STDERR_FILENO);
        }
        if (nowhere >= 0)
            ::close(nowhere);
    }
    ~StderrMuted()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    StderrMuted(const StderrMuted&) = delete;
    StderrMuted& operator=(const StderrMuted&) = delete;

private:
    int saved;  // standard error as it was
};

// The renderer's largest viewport, asked of a context made for the question;
// empty when OpenGL cannot start, with the reason in `why`. The lines that
// Mesa and the toolkit write about it are held back for the while.
QSize largestViewport(QString* why)
{
    const QtMessageHandler before = qInstallMessageHandler(holdGlMessage);
    QSize largest;
    {
        const StderrMuted muted;
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        if (context.create() && context.makeCurrent(&surface)) {
            GLint dimensions[2] = {0, 0};
            context.functions()->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
            largest = QSize(dimensions[0], dimensions[1]);
            context.doneCurrent();
        }
    }
    qInstallMessageHandler(before);
    if (largest.isEmpty()) {
        const bool noApi = !glMessages().filter(QStringLiteral("neither GLX nor EGL")).isEmpty();
        *why = noApi ? QStringLiteral("the display offers neither GLX nor EGL")
                     : QStringLiteral("no context can be made (the renderer did not load: no driver, or too "
                                      "little memory)");
    }
    return largest;
}

// A size asked of the window (-geometry, the launcher's size) is bounded by
// the screen's room for windows, as a window manager bounds it, and by the
// renderer's largest viewport, beyond which the X library aborts; once
// shown, the window keeps only the renderer's bound.
int showAndRun(QApplication& a, MainWindow& w, const QSize& size, const QSize& largest)
{
    w.setMaximumSize(w.screen()->availableGeometry().size().boundedTo(largest));
    if (!size.isEmpty())
        w.resize(size);
    w.show();
    w.setMaximumSize(largest);
    return a.exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "");
    FileNames::keepUndecodableBytes();

    const CommandLine::Early early = CommandLine::scan(argc, argv);
    switch (early.action) {
    case CommandLine::Early::Action::Help: say(stdout, CommandLine::help()); return 0;
    case CommandLine::Early::Action::Version: say(stdout, CommandLine::version()); return 0;
    case CommandLine::Early::Action::Info: return InfoCommand::run(argc, argv);
    case CommandLine::Early::Action::UsageError:
        say(stderr, QStringLiteral("tessaro: ") + early.error);
        say(stderr, CommandLine::usage());
        return 2;
    case CommandLine::Early::Action::Run: break;
    }
    if (lacksDisplay(early)) {
        say(stderr, QStringLiteral("tessaro: cannot open a window: no display (DISPLAY is not set)"));
        return 1;
    }

    // Each thread that allocates while others do would get a heap of its own,
    // 64 MiB of address space each: under a limit of address space, the
    // named file's load, running beside the renderer's start, would leave no
    // room to draw. A few heaps serve every thread as fast.
    mallopt(M_ARENA_MAX, 4);
    // Beside the renderer's: the display's events, the session bus and two
    // to spare for a load.
    RendererThreads::spare(4);
    // The toolkit takes its own options (-display, -platform, ...) out of the
    // arguments; what stays is the program's own and at most one model file.
    qInstallMessageHandler(onStartMessage);
    // The menus stay in the window, where a desktop with a global menu bar
    // would move them, and the session bus is not asked for that bar.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication a(argc, argv);
    startSessionBus();
    qInstallMessageHandler(nullptr);
    // Without its thread the display's events are never read, and without
    // the session bus's the window waits for it for ever.
    if (!refusedThread().isNull()) {
        say(stderr, QStringLiteral("tessaro: cannot open a window: the toolkit cannot start its threads (%1)")
                        .arg(refusedThread()));
        return 1;
    }
    QString why;
    const QSize largest = largestViewport(&why);
    if (largest.isEmpty()) {
        say(stderr, QStringLiteral("tessaro: OpenGL could not start: ") + why);
        return 1;
    }
    QGuiApplication::setDesktopFileName(QStringLiteral(TESSARO_APP_ID));

    const CommandLine::Parsed parsed = CommandLine::parse(QCoreApplication::arguments(), early.geometry);
    if (!parsed.fileName.isNull()) {
        MainWindow w(parsed.fileName, parsed.options);
        return showAndRun(a, w, parsed.windowSize, largest);
    }
    MainWindow w(parsed.options);
    return showAndRun(a, w, parsed.windowSize, largest);
}
