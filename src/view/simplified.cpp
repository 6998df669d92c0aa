// Vertex clustering: a few counting passes over the facets to choose the
// grid, then one that writes the kept facets, each pass on every core.

#include "simplified.h"

#include "STLWorkers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace Simplified {

namespace {

constexpr std::size_t Chunk = 1 << 15;

struct Grid {
    double low[3];
    double cell;

    long long index(double value, int axis) const
    {
        return static_cast<long long>(std::floor((value - low[axis]) / cell));
    }
    STL_Point snapped(const STL_Point& p, long long cells[3]) const
    {
        const double values[3] = {p.X, p.Y, p.Z};
        double centre[3];
        for (int a = 0; a < 3; ++a) {
            cells[a] = index(values[a], a);
            centre[a] = low[a] + (double(cells[a]) + 0.5) * cell;
        }
        return {centre[0], centre[1], centre[2]};
    }
};

// The facet with its corners moved to their cubes' centres; kept when they
// lie in three cubes.
bool kept(const STL_Facet& f, const Grid& grid, STL_Facet* out)
{
    long long cells[3][3];
    for (int c = 0; c < 3; ++c)
        out->Vertex[c] = grid.snapped(f.Vertex[c], cells[c]);
    const auto same = [&cells](int a, int b) {
        return cells[a][0] == cells[b][0] && cells[a][1] == cells[b][1] && cells[a][2] == cells[b][2];
    };
    out->Normal = {0, 0, 0};
    return !same(0, 1) && !same(1, 2) && !same(0, 2);
}

// Runs `part(begin, end, slot)` over the facets in chunks, on every core.
template <typename Part>
bool chunks(std::size_t size, Part part)
{
    std::atomic<std::size_t> next{0};
    return STLWorkers::runOn(STLWorkers::usableCores(), [&] {
        for (std::size_t begin; (begin = next.fetch_add(Chunk)) < size;)
            part(begin, std::min(size, begin + Chunk), begin / Chunk);
    });
}

std::size_t keptCount(const std::vector<STL_Facet>& solid, const Grid& grid)
{
    std::atomic<std::size_t> total{0};
    chunks(solid.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        std::size_t n = 0;
        STL_Facet scratch;
        for (std::size_t i = begin; i < end; ++i)
            n += kept(solid[i], grid, &scratch) ? 1 : 0;
        total += n;
    });
    return total;
}

}  // namespace

std::vector<STL_Facet> cluster(const std::vector<STL_Facet>& solid, std::size_t target)
{
    if (solid.size() <= target || target == 0)
        return {};
    Grid grid{{HUGE_VAL, HUGE_VAL, HUGE_VAL}, 0};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    double area = 0;
    for (const STL_Facet& f : solid) {
        for (const STL_Point& p : f.Vertex) {
            const double values[3] = {p.X, p.Y, p.Z};
            for (int a = 0; a < 3; ++a) {
                grid.low[a] = std::min(grid.low[a], values[a]);
                high[a] = std::max(high[a], values[a]);
            }
        }
        const STL_Point* v = f.Vertex;
        const double ux = v[1].X - v[0].X, uy = v[1].Y - v[0].Y, uz = v[1].Z - v[0].Z;
        const double wx = v[2].X - v[0].X, wy = v[2].Y - v[0].Y, wz = v[2].Z - v[0].Z;
        area += 0.5 * std::sqrt((uy * wz - uz * wy) * (uy * wz - uz * wy) + (uz * wx - ux * wz) * (uz * wx - ux * wz)
                                + (ux * wy - uy * wx) * (ux * wy - uy * wx));
    }
    const double extent = std::max({high[0] - grid.low[0], high[1] - grid.low[1], high[2] - grid.low[2]});
    if (!std::isfinite(area) || !std::isfinite(extent) || !(extent > 0))
        return {};
    // A surface cut into cubes of side h keeps about two facets a cube it
    // crosses, some area / h^2 of them: a first guess, then corrected by
    // the counts.
    grid.cell = area > 0 ? std::sqrt(2.0 * area / double(target)) : extent / 512.0;
    for (int pass = 0; pass < 4; ++pass) {
        const std::size_t count = keptCount(solid, grid);
        const double ratio = double(count) / double(target);
        if (count > 0 && ratio > 0.85 && ratio <= 1.1)
            break;
        grid.cell *= count > 0 ? std::sqrt(std::max(0.25, std::min(4.0, ratio))) : 0.5;
    }

    // Each chunk's kept facets go to where the chunks before it end.
    const std::size_t chunkCount = (solid.size() + Chunk - 1) / Chunk;
    std::vector<std::size_t> starts;
    std::vector<STL_Facet> lighter;
    try {
        starts.assign(chunkCount + 1, 0);
        chunks(solid.size(), [&](std::size_t begin, std::size_t end, std::size_t slot) {
            STL_Facet scratch;
            std::size_t n = 0;
            for (std::size_t i = begin; i < end; ++i)
                n += kept(solid[i], grid, &scratch) ? 1 : 0;
            starts[slot + 1] = n;
        });
        for (std::size_t i = 1; i <= chunkCount; ++i)
            starts[i] += starts[i - 1];
        lighter.resize(starts[chunkCount]);
    } catch (const std::bad_alloc&) {
        return {};
    }
    chunks(solid.size(), [&](std::size_t begin, std::size_t end, std::size_t slot) {
        std::size_t at = starts[slot];
        STL_Facet scratch;
        for (std::size_t i = begin; i < end; ++i)
            if (kept(solid[i], grid, &scratch))
                lighter[at++] = scratch;
    });
    return lighter;
}

}  // namespace Simplified
