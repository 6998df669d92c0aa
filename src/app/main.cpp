// The program's entry: the command line first, then the toolkit and the
// window; a start that cannot open a window ends with one line.

#include "command_line.h"
#include "file_names.h"
#include "info_command.h"
#include "mainwindow.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

void say(std::FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", qPrintable(text));
}

// The toolkit gives up on a display it cannot open with a warning naming the
// display, then a fatal message (advice to reinstall) and an abort; the
// program ends with its own line and status 1 instead.
void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static QString unreachableDisplay;
    static const QRegularExpression unreachable(QStringLiteral("^could not connect to display (.*)$"));
    const QRegularExpressionMatch match = unreachable.match(message);
    if (type == QtWarningMsg && match.hasMatch()) {
        unreachableDisplay = match.captured(1);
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
    else
        say(stderr, QStringLiteral("tessaro: cannot open a window: ") + message.section(QLatin1Char('\n'), 0, 0));
    std::fflush(stderr);
    std::_Exit(1);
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

int showAndRun(QApplication& a, MainWindow& w, const QSize& size)
{
    if (!size.isEmpty())
        w.resize(size);
    w.show();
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

    // The toolkit takes its own options (-display, -platform, ...) out of the
    // arguments; what stays is the program's own and at most one model file.
    qInstallMessageHandler(onStartMessage);
    QApplication a(argc, argv);
    qInstallMessageHandler(nullptr);
    QGuiApplication::setDesktopFileName(QStringLiteral(TESSARO_APP_ID));

    const CommandLine::Parsed parsed = CommandLine::parse(QCoreApplication::arguments(), early.geometry);
    if (!parsed.fileName.isNull()) {
        MainWindow w(parsed.fileName, parsed.options);
        return showAndRun(a, w, parsed.windowSize);
    }
    MainWindow w(parsed.options);
    return showAndRun(a, w, parsed.windowSize);
}
