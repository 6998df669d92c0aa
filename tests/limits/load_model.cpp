// A load by the viewer's loader, as a program of its own, so that a test can
// run it under limits: "loaded N facets" and status 0, or one line saying
// why not and status 1.

#include "STLib.h"

#include <QString>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "load_model: want one file\n");
        return 2;
    }
    STL model;
    const STLRead::Result loaded = model.Load(QString::fromLocal8Bit(argv[1]));
    if (!loaded) {
        std::fprintf(stderr, "load_model: %s\n", qPrintable(STLRead::describe(loaded)));
        return 1;
    }
    std::printf("loaded %zu facets\n", model.Solid.size());
    return 0;
}
