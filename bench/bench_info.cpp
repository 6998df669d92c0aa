// tessaro --info beside the load alone, on closed models (a torus of
// triangles) of 100k, 1M and 10M facets, ASCII and binary: the whole
// command as a process, the load and the measures inside one, and the
// memory the measures add. Each run is a process of its own.

#include "STLib.h"
#include "bench_memory.h"
#include "report.h"

#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A torus of rings x segments quads, two facets each, wound outwards.
void writeTorus(const std::string& path, int facets, bool binary)
{
    const int rings = int(std::sqrt(facets / 2.0));
    const int segments = facets / 2 / rings;
    const auto corner = [&](int i, int j, float* xyz) {
        const double u = 2 * M_PI * (i % rings) / rings, v = 2 * M_PI * (j % segments) / segments;
        xyz[0] = float((100 + 30 * std::cos(v)) * std::cos(u));
        xyz[1] = float((100 + 30 * std::cos(v)) * std::sin(u));
        xyz[2] = float(30 * std::sin(v));
    };
    std::ofstream out(path, std::ios::binary);
    std::string buffer;
    if (binary) {
        buffer.assign(80, ' ');
        const std::uint32_t count = std::uint32_t(2 * rings * segments);
        buffer.append(reinterpret_cast<const char*>(&count), 4);
    } else {
        buffer = "solid torus\n";
    }
    const auto facet = [&](const float* a, const float* b, const float* c) {
        if (binary) {
            const float record[12] = {0, 0, 0, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
            buffer.append(reinterpret_cast<const char*>(record), sizeof record);
            buffer.append(2, '\0');
        } else {
            char text[512];
            const int n = std::snprintf(text, sizeof text,
                "  facet normal 0 0 0\n    outer loop\n      vertex %.9g %.9g %.9g\n      vertex %.9g %.9g %.9g\n"
                "      vertex %.9g %.9g %.9g\n    endloop\n  endfacet\n",
                a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]);
            buffer.append(text, std::size_t(n));
        }
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            float p[3], q[3], r[3], s[3];
            corner(i, j, p);
            corner(i + 1, j, q);
            corner(i + 1, j + 1, r);
            corner(i, j + 1, s);
            facet(p, q, r);
            facet(p, r, s);
        }
        if (buffer.size() > (1 << 20)) {
            out << buffer;
            buffer.clear();
        }
    }
    if (!binary)
        buffer += "endsolid torus\n";
    out << buffer;
}

// Starts the high-water mark again from what is resident now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Inside {
    double loadMs, loadPeakMiB;
    double measureMs, addedMiB;  // the measures' peak above the loaded model
    std::uint64_t facets;
    bool closed;
};

// In a child: the load, its peak, then the measures and theirs.
Inside inside(const std::string& path, bool measure)
{
    int channel[2];
    Inside result{};
    if (pipe(channel) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        Inside mine{};
        STL model;
        QStringList solids;
        const auto start = Clock::now();
        const STLRead::Result loaded = model.Load(QString::fromStdString(path), &solids);
        mine.loadMs = msSince(start);
        mine.loadPeakMiB = statusMiB("VmHWM:");
        mine.facets = model.Solid.size();
        if (measure) {
            resetPeak();
            const double before = statusMiB("VmRSS:");
            const auto again = Clock::now();
            const Measure::Report report = Measure::ofModel(QString::fromStdString(path), model.Solid, loaded.binary, solids);
            mine.measureMs = msSince(again);
            mine.addedMiB = statusMiB("VmHWM:") - before;
            mine.closed = report.figures.closed();
        }
        _exit(write(channel[1], &mine, sizeof mine) == ssize_t(sizeof mine) ? 0 : 1);
    }
    close(channel[1]);
    if (read(channel[0], &result, sizeof result) != ssize_t(sizeof result))
        result = Inside{};
    close(channel[0]);
    waitpid(pid, nullptr, 0);
    return result;
}

// The whole command, as a build script runs it: wall time and peak memory.
void command(const std::string& path, double* ms, double* peak)
{
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(TESSARO_PROGRAM, "tessaro", "--info", "--json", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    *ms = msSince(start);
    *peak = double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The model alone, to look at: bench_info --write FACETS ascii|binary FILE
    if (argc == 5 && std::strcmp(argv[1], "--write") == 0) {
        writeTorus(argv[4], std::atoi(argv[2]), std::strcmp(argv[3], "binary") == 0);
        return 0;
    }
    std::vector<int> sizes = {100000, 1000000, 10000000};
    if (argc == 2)
        sizes = {std::atoi(argv[1])};
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // "load" is the load as --info makes it (a text's solid names read with
    // it); "measures" is Measure::ofModel beside it in one process; "--info"
    // the whole command as a process of its own, from its start to its exit.
    std::printf("| file | facets | MiB | load ms | measures ms | (load + measures) / load | --info ms | --info / load | "
                "load peak MiB | --info peak MiB | measures' bytes a facet |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const int facets : sizes) {
        for (const bool binary : {false, true}) {
            const std::string path = dir.filePath(QStringLiteral("torus.stl")).toStdString();
            writeTorus(path, facets, binary);
            std::ifstream file(path, std::ios::binary | std::ios::ate);
            const double fileMiB = double(file.tellg()) / (1 << 20);
            const int runs = facets >= 10000000 ? 3 : 5;
            // The best of a few runs of each, the file in the page cache.
            Inside load{1e300, 0, 0, 0, 0, false}, measured{0, 0, 1e300, 0, 0, false};
            double infoMs = 1e300, infoPeak = 0;
            for (int i = 0; i < runs; ++i) {
                const Inside a = inside(path, false);
                if (a.loadMs < load.loadMs)
                    load = a;
                const Inside b = inside(path, true);
                if (b.measureMs < measured.measureMs)
                    measured = b;
                double ms, peak;
                command(path, &ms, &peak);
                if (ms < infoMs) {
                    infoMs = ms;
                    infoPeak = peak;
                }
            }
            const double added = measured.addedMiB * (1 << 20) / double(load.facets);
            std::printf("| %s%s | %llu | %.0f | %.0f | %.0f | %.2fx | %.0f | %.2fx | %.0f | %.0f | %.0f |\n",
                        binary ? "binary" : "ASCII", measured.closed ? "" : " (not closed!)",
                        static_cast<unsigned long long>(load.facets), fileMiB, load.loadMs, measured.measureMs,
                        (load.loadMs + measured.measureMs) / load.loadMs, infoMs, infoMs / load.loadMs,
                        load.loadPeakMiB, infoPeak, added);
            std::fflush(stdout);
            std::remove(path.c_str());
        }
    }
    return 0;
}
