// The comparison of two versions of a model at 100k and 1M facets: the same
// model, one with 1% of its facets changed, one moved whole; time (median of
// five) and the peak memory it adds, beside the smaller version's own size
// and a plain single-threaded std::unordered_multiset over it as a yardstick.

#include "model_diff.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// A wavy grid of `count` facets, shifted along X by `shift`.
std::vector<STL_Facet> grid(std::size_t count, double shift = 0)
{
    std::vector<STL_Facet> facets(count);
    const std::size_t side = std::size_t(std::max(1.0, std::sqrt(double(count) / 2)));
    for (std::size_t i = 0; i < count; ++i) {
        const double x = double(i / 2 % side) + shift, y = double(i / 2 / side);
        const double z = 0.1 * double((i * 2654435761u) % 97);
        STL_Facet& f = facets[i];
        f.Normal = {0, 0, 1};
        f.Vertex[0] = {x, y, z};
        f.Vertex[1] = i % 2 ? STL_Point{x + 1, y + 1, z} : STL_Point{x + 1, y, z};
        f.Vertex[2] = i % 2 ? STL_Point{x, y + 1, z} : STL_Point{x + 1, y + 1, z};
    }
    return facets;
}

long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

// The peak resident memory from now on: the kernel's high-water mark reset.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Figures {
    double ms;
    double peakMiB;
    std::size_t added, gone;
};

Figures measure(const std::vector<STL_Facet>& before, const std::vector<STL_Facet>& after)
{
    std::vector<double> times;
    Figures figures{};
    for (int run = 0; run < 5; ++run) {
        const long base = statusKiB("VmRSS:");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        const ModelDiff::Difference d = ModelDiff::compare(before, after);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        figures.peakMiB = std::max(figures.peakMiB, double(statusKiB("VmHWM:") - base) / 1024.0);
        figures.added = d.added.size();
        figures.gone = d.gone.size();
    }
    std::sort(times.begin(), times.end());
    figures.ms = times[times.size() / 2];
    return figures;
}

struct KeyHash {
    std::size_t operator()(const STL_Facet* f) const
    {
        std::size_t h = 0;
        for (const STL_Point& p : f->Vertex)
            for (const double v : {p.X, p.Y, p.Z})
                h = h * 1000003u ^ std::hash<double>()(v);
        return h;
    }
};
struct KeyEqual {
    bool operator()(const STL_Facet* a, const STL_Facet* b) const
    {
        return std::memcmp(a->Vertex, b->Vertex, sizeof a->Vertex) == 0;
    }
};

// The yardstick: one thread, the standard library's hash set, corners in
// file order only.
double yardstick(const std::vector<STL_Facet>& before, const std::vector<STL_Facet>& after)
{
    QElapsedTimer timer;
    timer.start();
    std::unordered_multiset<const STL_Facet*, KeyHash, KeyEqual> set;
    set.reserve(before.size());
    for (const STL_Facet& f : before)
        set.insert(&f);
    std::size_t added = 0;
    for (const STL_Facet& f : after) {
        const auto at = set.find(&f);
        if (at == set.end())
            ++added;
        else
            set.erase(at);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::fprintf(stderr, "%zu\n", added + set.size());
    return ms;
}

}  // namespace

int main()
{
    // Every large block mapped and unmapped on its own, so that each run's
    // peak shows above a base it does not share with the run before.
    mallopt(M_MMAP_THRESHOLD, 1 << 17);
    std::printf("| facets | versions | new | gone | ms | peak MiB added | smaller version MiB | yardstick ms |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const std::size_t count : {std::size_t(100000), std::size_t(1000000)}) {
        const std::vector<STL_Facet> model = grid(count);
        std::vector<STL_Facet> edited = model;
        for (std::size_t i = 0; i < count; i += 100)
            edited[i].Vertex[0].Z += 0.5;
        const std::vector<STL_Facet> moved = grid(count, 0.25);
        const double size = double(count * sizeof(STL_Facet)) / (1 << 20);
        const struct {
            const char* name;
            const std::vector<STL_Facet>& after;
        } rows[] = {{"the same", model}, {"1% changed", edited}, {"moved whole", moved}};
        for (const auto& row : rows) {
            const Figures f = measure(model, row.after);
            std::printf("| %zu | %s | %zu | %zu | %.1f | %.1f | %.1f | %.1f |\n", count, row.name, f.added, f.gone, f.ms,
                        f.peakMiB, size, yardstick(model, row.after));
            std::fflush(stdout);
        }
    }
    return 0;
}
