// A program of someone else's, built against the installed vertab module.

#include "vertab.h"

#include <cstdio>

// Prints how many vertex lines the file named on the command line holds.
int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    STL model;
    if (!model.OpenFile(QString::fromLocal8Bit(argv[1])))
        return 1;
    if (model.taby.size() != model.tabx.size() || model.tabz.size() != model.tabx.size())
        return 1;
    std::printf("%zu\n", model.tabx.size());
    return 0;
}
