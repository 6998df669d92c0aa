// A load by the viewer's loader, as a program of its own, so that a test can
// run it under limits: "loaded N facets" and status 0, or one line saying
// why not and status 1. With --background, the load the window starts, on a
// thread of its own where one can be had.

#include "STLib.h"
#include "background_load.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

int told(const STLRead::Result& loaded, std::size_t facets)
{
    if (!loaded) {
        std::fprintf(stderr, "load_model: %s\n", qPrintable(STLRead::describe(loaded)));
        return 1;
    }
    std::printf("loaded %zu facets\n", facets);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool background = argc == 3 && std::strcmp(argv[1], "--background") == 0;
    if (argc != 2 && !background) {
        std::fprintf(stderr, "load_model: want [--background] and one file\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[argc - 1]);
    if (!background) {
        STL model;
        const STLRead::Result loaded = model.Load(file);
        return told(loaded, model.Solid.size());
    }
    QCoreApplication application(argc, argv);
    BackgroundLoad loader;
    int status = 2;
    QObject::connect(&loader, &BackgroundLoad::finished, &application,
                     [&](const QString&, const STLRead::Result& loaded) {
                         status = told(loaded, loader.takeFacets().size());
                         application.quit();
                     });
    loader.start(file);
    application.exec();
    return status;
}
