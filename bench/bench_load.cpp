// Load times and peak memory of STL::OpenFile on generated ASCII and binary
// models, next to the plain reader and a bare from_chars loop over the same
// file; and how soon a load given up three quarters of the way ends, and what
// it still holds then.
// Each measurement runs in a child process of its own, so that its peak
// memory is its own and nothing stays cached in the heap between runs.

#include "STLib.h"
#include "bench_memory.h"
#include "oracle.h"
#include "random_facet.h"
#include "stl_writer.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
    double seconds;
    double peakMiB;  // resident high-water mark above the child's start
    double facets;   // what the load gave, as a check
};

// Times `load` here and writes the sample to `fd`.
bool runAndReport(const std::function<double()>& load, int fd)
{
    const double before = statusMiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const double facets = load();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const Sample sample = {took.count(), statusMiB("VmHWM:") - before, facets};
    return write(fd, &sample, sizeof sample) == ssize_t(sizeof sample);
}

// The sample that `child`, run in a forked child, writes to the descriptor
// it is given; `child` does not return.
Sample inChild(const std::function<void(int fd)>& child)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {0, 0, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        child(channel[1]);
        _exit(1);
    }
    close(channel[1]);
    Sample sample = {0, 0, -1};
    const bool read_ = read(channel[0], &sample, sizeof sample) == ssize_t(sizeof sample);
    close(channel[0]);
    waitpid(pid, nullptr, 0);
    return read_ ? sample : Sample{0, 0, -1};
}

// The first load of a process just started, as the program's is: this
// program again, with --once. `cold` first drops the file from the page
// cache, as after a reboot.
Sample fresh(const std::string& path, bool cold)
{
    if (cold) {
        const int fd = open(path.c_str(), O_RDONLY);
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
    return inChild([&path](int fd) {
        const std::string channel = std::to_string(fd);
        execl("/proc/self/exe", "bench_load", "--once", path.c_str(), channel.c_str(), static_cast<char*>(nullptr));
        _exit(1);
    });
}

// The median of `runs` fresh first loads.
Sample medianFresh(int runs, const std::string& path, bool cold)
{
    std::vector<Sample> samples;
    for (int i = 0; i < runs; ++i)
        samples.push_back(fresh(path, cold));
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
    return samples[samples.size() / 2];
}

// Runs `load` in a forked child and returns its time, peak memory and count.
Sample measure(const std::function<double()>& load)
{
    return inChild([&load](int fd) { _exit(runAndReport(load, fd) ? 0 : 1); });
}

// The fastest of `repeats` runs, with the peak memory of that run.
Sample best(int repeats, const std::function<double()>& load)
{
    Sample result = measure(load);
    for (int i = 1; i < repeats; ++i) {
        const Sample next = measure(load);
        if (next.seconds < result.seconds)
            result = next;
    }
    return result;
}

// A load on a thread of its own, as the window's, given up three quarters of
// the way, its model made: the seconds from the cancel to its end, the memory
// left resident above the start (peakMiB), and 1 in `facets` when it ended as
// given up.
Sample givenUp(const std::string& path)
{
    return inChild([&path](int fd) {
        const double before = statusMiB("VmRSS:");
        STL model;
        STLRead::Progress progress;
        STLRead::Result result;
        std::thread loading([&] { result = model.Load(QString::fromStdString(path), nullptr, &progress); });
        while (progress.fraction() < 0.75)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto start = std::chrono::steady_clock::now();
        progress.cancel();
        loading.join();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const Sample sample = {took.count(), statusMiB("VmRSS:") - before,
                               result.cause == STLRead::Cause::Cancelled ? 1.0 : 0.0};
        _exit(write(fd, &sample, sizeof sample) == ssize_t(sizeof sample) ? 0 : 1);
    });
}

// The layout most exporters write, seven digits a number, about 254 bytes a facet.
void writeAscii(const std::string& path, int facets, std::mt19937* rng)
{
    std::uniform_real_distribution<double> spread(-100.0, 100.0);
    std::ofstream out(path, std::ios::binary);
    QByteArray text = "solid bench\n";
    for (int i = 0; i < facets; ++i) {
        StlWriter::appendFacet(text, randomFacet([&] { return spread(*rng); }), 6);
        if (text.size() > (1 << 20)) {
            out.write(text.constData(), text.size());
            text.clear();
        }
    }
    text += "endsolid bench\n";
    out.write(text.constData(), text.size());
}

void writeBinary(const std::string& path, int facets, std::mt19937* rng)
{
    std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
    std::vector<STL_Facet> model;
    model.reserve(std::size_t(facets));
    for (int i = 0; i < facets; ++i)
        model.push_back(randomFacet([&] { return double(spread(*rng)); }));
    const QByteArray bytes = StlWriter::binary(model, "binary bench");
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

double openFile(const std::string& path)
{
    STL model;
    return model.OpenFile(QString::fromStdString(path)) ? double(model.Solid.size()) : -1;
}

double oracle(const std::string& path)
{
    std::vector<STL_Facet> facets;
    return Oracle::OpenFile(QString::fromStdString(path), &facets) ? double(facets.size()) : -1;
}

// The baseline: read the file, then convert every number in it in one
// plain loop, with no rules at all. Gives the count of numbers / 12.
double fromChars(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(std::size_t(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    double sum = 0;
    std::size_t numbers = 0;
    while (p < end) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
            double value;
            const auto result = std::from_chars(p, end, value);
            if (result.ec == std::errc()) {
                sum += value;
                ++numbers;
                p = result.ptr;
                continue;
            }
        }
        ++p;
    }
    return sum == 12345.678 ? -1 : double(numbers) / 12;  // keeps the sum alive
}

double fileMiB(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return double(in.tellg()) / (1024.0 * 1024.0);
}

void printRow(const char* kind, int facets, double sizeMiB, const Sample& ours, const Sample* plain,
              const Sample& baseline, const Sample& first, const Sample& cold)
{
    // Budget: the final model and 64 MiB, whatever the size of the file.
    const double budget = double(facets) * sizeof(STL_Facet) / (1024.0 * 1024.0) + 64;
    std::printf("%-6s %8d %8.1f | %9.1f %8.1f | ", kind, facets, sizeMiB, ours.seconds * 1e3,
                ours.peakMiB);
    if (plain)
        std::printf("%9.1f %8.1f | ", plain->seconds * 1e3, plain->peakMiB);
    else
        std::printf("%9s %8s | ", "-", "-");
    std::printf("%9.1f | %6.2fx ", baseline.seconds * 1e3, ours.seconds / baseline.seconds);
    if (plain)
        std::printf("%7.3fx ", ours.seconds / plain->seconds);
    else
        std::printf("%8s ", "-");
    std::printf("| %8.1f %-4s | %8.1f %8.1f\n", budget, ours.peakMiB <= budget ? "ok" : "OVER", first.seconds * 1e3,
                cold.seconds * 1e3);
    if (ours.facets != facets || (plain && plain->facets != facets))
        std::printf("       ! facet counts differ: ours %.0f, plain %.0f\n", ours.facets,
                    plain ? plain->facets : -1.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return runAndReport([&] { return openFile(argv[2]); }, std::atoi(argv[3])) ? 0 : 1;
    std::vector<int> sizes = {10000, 100000, 1000000, 10000000};
    if (argc > 1)
        sizes = {std::atoi(argv[1])};
    QTemporaryDir dir(QDir::tempPath() + "/tessaro-bench-XXXXXX");
    if (!dir.isValid())
        return 1;

    cpu_set_t cores;
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf(
        "%d usable cores; times are the best of several runs; peak is the resident high-water "
        "mark\n"
        "above the start of the run; /base and /plain are our time over theirs; budget is the "
        "final\n"
        "model + 64 MiB; a binary row's /base is over the ASCII baseline; first is the median\n"
        "first load of 5 processes just started, cold the same of 3 with the file out of the page cache\n",
        CPU_COUNT(&cores));
    std::printf("%-6s %8s %8s | %9s %8s | %9s %8s | %9s | %7s %8s | %13s | %8s %8s\n", "file", "facets", "MiB",
                "ours ms", "peak MiB", "plain ms", "peak MiB", "base ms", "/base", "/plain",
                "budget", "first ms", "cold ms");
    for (const int facets : sizes) {
        std::mt19937 rng{std::uint32_t(facets)};
        const std::string ascii = dir.filePath(QString("ascii-%1.stl").arg(facets)).toStdString();
        const std::string binary = dir.filePath(QString("binary-%1.stl").arg(facets)).toStdString();
        writeAscii(ascii, facets, &rng);
        writeBinary(binary, facets, &rng);
        const int repeats = facets >= 10000000 ? 2 : facets >= 1000000 ? 3 : 7;
        const bool withPlain = facets <= 100000;

        const Sample baseline = best(repeats, [&] { return fromChars(ascii); });
        const Sample ours = best(repeats, [&] { return openFile(ascii); });
        Sample plain = {};
        if (withPlain)
            plain = best(2, [&] { return oracle(ascii); });
        printRow("ascii", facets, fileMiB(ascii), ours, withPlain ? &plain : nullptr, baseline,
                 medianFresh(5, ascii, false), medianFresh(3, ascii, true));

        // The binary file against the ASCII baseline: no numbers to parse.
        const Sample oursBinary = best(repeats, [&] { return openFile(binary); });
        Sample plainBinary = {};
        if (withPlain)
            plainBinary = best(2, [&] { return oracle(binary); });
        printRow("binary", facets, fileMiB(binary), oursBinary, withPlain ? &plainBinary : nullptr,
                 baseline, medianFresh(5, binary, false), medianFresh(3, binary, true));
        for (const auto& [kind, file] : {std::pair<const char*, const std::string&>("ascii", ascii),
                                         std::pair<const char*, const std::string&>("binary", binary)}) {
            const Sample stopped = givenUp(file);
            std::printf("%-6s %8d   given up at 3/4: ended %.1f ms after the cancel, %.1f MiB held after%s\n", kind,
                        facets, stopped.seconds * 1e3, stopped.peakMiB,
                        stopped.facets == 1 ? "" : " (it did not end as given up)");
        }
        std::remove(ascii.c_str());
        std::remove(binary.c_str());
    }
    return 0;
}
