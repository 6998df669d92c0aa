// A pick at 1M and 10M facets: a pixel's ray against every facet on every
// core, the time of one pick (median and slowest of many pixels) beside its
// budget, the same on one core, and the time of reading the model's bytes
// once on every core, the floor of any test that looks at every facet.

#include "camera.h"
#include "hit.h"

#include "STLWorkers.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A wavy surface of `count` facets over a square 1000 across, seen from the
// front: every ray through the square meets it.
std::vector<STL_Facet> surface(std::size_t count)
{
    std::vector<STL_Facet> facets = STLWorkers::zeroed<STL_Facet>(count);
    const std::size_t side = std::size_t(std::max(1.0, std::sqrt(double(count) / 2)));
    const double step = 1000.0 / double(side);
    const auto at = [&](std::size_t i, std::size_t j) {
        const double x = double(i) * step - 500, y = double(j) * step - 500;
        return STL_Point{x, y, 20 * std::sin(x / 37) * std::cos(y / 53)};
    };
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = n / 2 % side, j = n / 2 / side % side;
        STL_Facet& f = facets[n];
        f.Vertex[0] = at(i, j);
        f.Vertex[1] = n % 2 ? at(i + 1, j + 1) : at(i + 1, j);
        f.Vertex[2] = n % 2 ? at(i, j + 1) : at(i + 1, j + 1);
        f.Normal = {0, 0, 1};
    }
    return facets;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timing {
    double median, slowest;
    int hits;
};

// `picks` pixels spread over the middle of a 960 x 640 view, the surface framed.
Timing time(const std::vector<STL_Facet>& solid, int picks, unsigned threads)
{
    Pick::Camera camera;
    camera.width = 960;
    camera.height = 640;
    camera.zoom = 0.9f / 1000;
    std::vector<double> ms;
    int hits = 0;
    for (int k = 0; k < picks; ++k) {
        const double x = 200 + (k * 337) % 560 + 0.5, y = 120 + (k * 211) % 400 + 0.5;
        QElapsedTimer clock;
        clock.start();
        const Pick::Hit hit = Pick::firstHit(solid, Pick::rayAt(camera, x, y), threads);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        hits += hit.found ? 1 : 0;
    }
    return {medianOf(ms), *std::max_element(ms.begin(), ms.end()), hits};
}

// Every double of the model summed once, on every core: what reading it costs.
double readFloor(const std::vector<STL_Facet>& solid)
{
    std::vector<double> ms;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        constexpr std::size_t Stretch = 16384;
        std::atomic<std::size_t> next{0};
        std::atomic<long long> sink{0};
        STLWorkers::runOn(STLWorkers::usableCores(), [&] {
            double sum = 0;
            for (std::size_t from = next.fetch_add(Stretch); from < solid.size(); from = next.fetch_add(Stretch))
                for (std::size_t i = from; i < std::min(solid.size(), from + Stretch); ++i)
                    for (const STL_Point& v : solid[i].Vertex)
                        sum += v.X + v.Y + v.Z;
            sink += (long long)(sum);
        });
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return medianOf(ms);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> counts = {1000000, 10000000};
    if (argc > 1)
        counts = {std::size_t(std::strtoull(argv[1], nullptr, 10))};
    std::printf("%u cores; a pick holds no memory beside the model (budget 32 bytes a facet)\n",
                STLWorkers::usableCores());
    std::printf("%12s %6s %10s %10s %10s %12s %10s\n", "facets", "picks", "median ms", "slowest ms", "budget ms",
                "1 core ms", "read ms");
    for (const std::size_t count : counts) {
        const std::vector<STL_Facet> solid = surface(count);
        const double budget = count <= 1000000 ? 30 : 300;
        time(solid, 3, 0);  // pages and threads warmed
        const Timing all = time(solid, 60, 0);
        const Timing one = time(solid, count > 1000000 ? 3 : 9, 1);
        std::printf("%12zu %6d %10.1f %10.1f %10.0f %12.1f %10.1f%s\n", count, all.hits, all.median, all.slowest,
                    budget, one.median, readFloor(solid), all.hits == 60 ? "" : "  (some picks missed)");
    }
    return 0;
}
