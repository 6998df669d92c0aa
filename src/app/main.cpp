#include "command_line.h"
#include "file_names.h"
#include "info_command.h"
#include "mainwindow.h"

#include <QApplication>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

void say(std::FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", qPrintable(text));
}

// The toolkit gives up on a display it cannot open with a fatal message and
// an abort; the program ends with its own line and status 1 instead.
void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        say(stderr, qFormatLogMessage(type, context, message));
        return;
    }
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
    return x11 && !early.display && qEnvironmentVariableIsEmpty("DISPLAY");
}

int showAndRun(QApplication& a, MainWindow& w)
{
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
    case CommandLine::Early::Action::Unknown:
        say(stderr, QStringLiteral("tessaro: unknown option '%1'").arg(early.option));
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

    const CommandLine::Parsed parsed = CommandLine::parse(QCoreApplication::arguments());
    if (!parsed.ok) {
        say(stderr, CommandLine::usage());
        return 2;
    }
    if (!parsed.FileName.isNull()) {
        MainWindow w(parsed.FileName, parsed.options);
        return showAndRun(a, w);
    }
    MainWindow w(parsed.options);
    return showAndRun(a, w);
}
