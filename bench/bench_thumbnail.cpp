// What a thumbnail costs: tessaro-thumbnailer -s 256 on models of 100k, 1M
// and 10M facets (ASCII and binary), wall time and peak memory (the
// process's resident high-water mark), beside a process that only loads the
// same file (bench_load --once). Medians of three; needs no display.
// `bench_thumbnail OTHER` times another build's thumbnailer beside it.

#include "bench_models.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Cost {
    double ms;
    double peakMiB;
};

// Runs one program to its end and measures it. `argv` must end with nullptr and start with a path,
// as execv takes no length and doesn't search PATH. The time spans fork, exec and exit; a child
// that can't start, is killed or exits nonzero gives {-1, -1}.
Cost runOnce(const std::vector<const char*>& argv)
{
    QElapsedTimer wall;
    wall.start();
    const pid_t child = fork();
    if (child == 0) {
        // The child's standard output is dropped, or it would land between the table's cells.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        // Not exit(): the child holds a copy of the parent's stdio buffer, perhaps with half a row
        // in it, and exit() would print that again.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports this child's usage alone; RUSAGE_CHILDREN would keep the largest peak of all
    // children so far.
    wait4(child, &status, 0, &usage);
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, -1};
    // Linux counts ru_maxrss in kB: 204800 gives 200 MiB.
    return {ms, double(usage.ru_maxrss) / 1024.0};
}

Cost median(const std::vector<const char*>& argv)
{
    std::vector<Cost> costs;
    for (int i = 0; i < 3; ++i)
        costs.push_back(runOnce(argv));
    // Sorted by time only, so the peak returned is that of the median-time run, not the median
    // peak. A failed run's -1 sorts first: times of -1, 40, 50 give 40, and two failures give -1.
    std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.ms < b.ms; });
    return costs[1];
}

}  // namespace

int main(int argc, char** argv)
{
    const char* other = argc > 1 ? argv[1] : nullptr;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tessaro-bench-XXXXXX"));
    // Named variables, because the argument lists below hold bare pointers into these bytes during
    // the runs.
    const QByteArray model = QFile::encodeName(dir.filePath(QStringLiteral("model.stl")));
    const QByteArray picture = QFile::encodeName(dir.filePath(QStringLiteral("model.png")));
    std::printf("| file | facets | thumbnail ms | peak MiB | load only ms | peak MiB |%s\n",
                other ? " other build ms | peak MiB |" : "");
    std::printf("|---|---|---|---|---|---|%s\n", other ? "---|---|" : "");
    for (const int count : {100000, 1000000, 10000000})
        for (const bool binary : {false, true}) {
            if (!BenchModels::writeGrid(QFile::decodeName(model), count, binary, 0))
                return 1;
            const Cost thumbnail =
                median({TESSARO_THUMBNAILER, "-s", "256", model.constData(), picture.constData(), nullptr});
            const Cost load = median({BENCH_LOAD, "--once", model.constData(), "1", nullptr});
            std::printf("| %s | %d | %.0f | %.0f | %.0f | %.0f |", binary ? "binary" : "ASCII", count, thumbnail.ms,
                        thumbnail.peakMiB, load.ms, load.peakMiB);
            if (other) {
                const Cost before = median({other, "-s", "256", model.constData(), picture.constData(), nullptr});
                std::printf(" %.0f | %.0f |", before.ms, before.peakMiB);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    return 0;
}
