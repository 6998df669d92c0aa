// The command line's --info: its arguments, then one entry a file.

#include "info_command.h"

#include "report.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Goes to standard error, so standard output carries nothing but reports.
void usageError(const QString& message)
{
    std::fprintf(stderr, "tessaro: %s\n", qPrintable(message));
    std::fprintf(stderr, "usage: tessaro --info [--json] FILE...\n");
}

}  // namespace

// All arguments are read before the first file is measured, so a usage error leaves no partial
// output.
int InfoCommand::run(int argc, char** argv)
{
    bool info = false;
    bool asJson = false;
    QStringList files;
    bool namesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // After the first "--" every argument is a file, even "--json" or another "--".
        if (!namesOnly && std::strcmp(argument, "--") == 0) {
            namesOnly = true;
        } else if (!namesOnly && std::strcmp(argument, "--info") == 0) {
            info = true;
        } else if (!namesOnly && std::strcmp(argument, "--json") == 0) {
            asJson = true;
        } else if (!namesOnly && argument[0] == '-' && argument[1] != '\0') {
            usageError(QStringLiteral("--info takes no option '%1'").arg(QFile::decodeName(argument)));
            return 2;
        } else {
            files << QFile::decodeName(argument);
        }
    }
    if (!info) {
        usageError(QStringLiteral("--json goes with --info"));
        return 2;
    }
    if (files.isEmpty()) {
        usageError(QStringLiteral("--info needs a file"));
        return 2;
    }

    // The reports are kept because the JSON is a single array, printed once the last file is
    // measured.
    std::vector<Measure::Report> reports;
    bool allLoaded = true;
    for (const QString& file : files) {
        reports.push_back(Measure::ofFile(file));
        // One failure keeps this false to the end, but the files after it are still measured.
        allLoaded = allLoaded && reports.back().loaded;
        // People see each entry as soon as it is measured.
        if (!asJson) {
            std::printf("%s%s\n", reports.size() > 1 ? "\n" : "", Measure::text(reports.back()).toLocal8Bit().constData());
            // Standard output into a pipe is buffered in full, so without the flush entries would
            // be held back there.
            std::fflush(stdout);
        }
    }
    if (asJson)
        std::printf("%s\n", Measure::json(reports).constData());
    return allLoaded ? 0 : 1;
}
