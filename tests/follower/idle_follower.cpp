// Follows one file as the window does, asking on every 25 ms tick whether a
// reload is due, until a line comes on standard input; says "following" on
// standard output at its first tick, when the event loop has settled.
// Usage: idle_follower FILE [share]   (share: taken for a network share)

#include "follower.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    Follower follower([](const QString&, QString*) { return Follower::Loaded::Facets; });
    if (argc > 2 && std::strcmp(argv[2], "share") == 0)
        follower.setSources({[](const QByteArray&) { return 0x6969L; }, true});
    follower.follow(QString::fromLocal8Bit(argv[1]));

    QTimer tick;
    bool said = false;
    QObject::connect(&tick, &QTimer::timeout, [&follower, &said] {
        follower.reloadDue();
        const char following[] = "following\n";
        if (!said)
            said = ::write(STDOUT_FILENO, following, sizeof following - 1) == ssize_t(sizeof following - 1);
    });
    tick.start(25);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    return application.exec();
}
