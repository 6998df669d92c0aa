#include "mainwindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

int showAndRun(QApplication& a, MainWindow& w)
{
    w.show();
    return a.exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    // The toolkit takes its own options (-display, -platform, ...) out of the
    // arguments; what stays is the program's name and at most one model file.
    QApplication a(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    StartOptions options;
    options.follow = arguments.removeAll(QStringLiteral("--no-follow")) == 0;
    if (arguments.size() > 2) {
        std::fprintf(stderr, "usage: %s [FILE.stl]\n", qPrintable(QFileInfo(arguments.first()).fileName()));
        return 2;
    }
    if (arguments.size() == 2) {
        MainWindow w(arguments.at(1), options);
        return showAndRun(a, w);
    }
    MainWindow w(options);
    return showAndRun(a, w);
}
