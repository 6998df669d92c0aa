// Vertex clustering with each cluster's corner where its facets' planes
// meet best: a few counting passes choose the grid, one gathers each cube's
// planes, one places the corners and writes the kept facets, each on every
// core.

#include "simplified.h"

#include "STLWorkers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>
#include <sys/mman.h>

namespace Simplified {

namespace {

constexpr std::size_t Chunk = 1 << 15;
constexpr int AxisBits = 21;
constexpr long long AxisCells = 1LL << AxisBits;
// The cubes are spread over this many tables, each filled under its own
// lock, so that the threads rarely wait for one another.
constexpr int PartBits = 6;
constexpr std::size_t Parts = std::size_t(1) << PartBits;
constexpr std::size_t Batch = 256;

using Key = std::uint64_t;

struct Grid {
    double low[3];
    double cell;

    Key key(const STL_Point& p) const
    {
        const double values[3] = {p.X, p.Y, p.Z};
        Key k = 0;
        for (int a = 0; a < 3; ++a) {
            // NaN lands in the first cube, as anything below the box does.
            const double t = (values[a] - low[a]) / cell;
            const long long i = t >= 0 ? (t < double(AxisCells) ? static_cast<long long>(t) : AxisCells - 1) : 0;
            k = (k << AxisBits) | Key(i);
        }
        return k;
    }
    STL_Point centre(Key k) const
    {
        double c[3];
        for (int a = 2; a >= 0; --a, k >>= AxisBits)
            c[a] = low[a] + (double(k & Key(AxisCells - 1)) + 0.5) * cell;
        return {c[0], c[1], c[2]};
    }
};

// A facet's corners' cubes; kept when they are three.
bool cubes(const STL_Facet& f, const Grid& grid, Key keys[3])
{
    for (int c = 0; c < 3; ++c)
        keys[c] = grid.key(f.Vertex[c]);
    return keys[0] != keys[1] && keys[1] != keys[2] && keys[0] != keys[2];
}

STL_Point cross(const STL_Point& a, const STL_Point& b, const STL_Point& c)
{
    const double ux = b.X - a.X, uy = b.Y - a.Y, uz = b.Z - a.Z;
    const double wx = c.X - a.X, wy = c.Y - a.Y, wz = c.Z - a.Z;
    return {uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
}

double dot(const STL_Point& a, const STL_Point& b)
{
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

std::uint64_t mixed(Key k)
{
    k ^= k >> 31;
    k *= 0x7fb5d329728ea185ULL;
    k ^= k >> 27;
    k *= 0x81dadef4bc2dd44dULL;
    return k ^ (k >> 33);
}

// What a cube gathers of the facets with a corner in it, relative to its
// centre: the sum of their planes' quadrics (area-weighted n n^T and d n)
// and of the corners; in the end `sum` holds where its one corner goes.
struct Cube {
    double a[6] = {0, 0, 0, 0, 0, 0};  // xx xy xz yy yz zz
    double b[3] = {0, 0, 0};
    double sum[3] = {0, 0, 0};
    std::uint32_t corners = 0;
};

// Pages of their own for the tables, straight from the system and back to
// it when freed: grown on the threads that fill them, the tables would
// otherwise stay behind in those threads' heaps.
template <typename T>
struct Pages {
    using value_type = T;
    Pages() = default;
    template <typename U>
    Pages(const Pages<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) { ::munmap(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const Pages<U>&) const
    {
        return true;
    }
    template <typename U>
    bool operator!=(const Pages<U>&) const
    {
        return false;
    }
};

// The cubes of one part, by open addressing.
class Table {
public:
    Cube& at(Key k)
    {
        if (4 * (used + 1) > 3 * keys.size())
            grow();
        std::size_t i = mixed(k) & (keys.size() - 1);
        for (; keys[i] != Empty; i = (i + 1) & (keys.size() - 1))
            if (keys[i] == k)
                return cubes[i];
        keys[i] = k;
        ++used;
        return cubes[i];
    }
    const Cube* find(Key k) const
    {
        if (keys.empty())
            return nullptr;
        for (std::size_t i = mixed(k) & (keys.size() - 1); keys[i] != Empty; i = (i + 1) & (keys.size() - 1))
            if (keys[i] == k)
                return &cubes[i];
        return nullptr;
    }
    template <typename Each>
    void forEach(Each each)
    {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != Empty)
                each(keys[i], cubes[i]);
    }
    std::mutex lock;

private:
    static constexpr Key Empty = ~Key(0);  // no key has all 64 bits set

    void grow()
    {
        std::vector<Key, Pages<Key>> oldKeys(std::max<std::size_t>(1024, keys.size() * 2), Empty);
        std::vector<Cube, Pages<Cube>> oldCubes(oldKeys.size());
        oldKeys.swap(keys);
        oldCubes.swap(cubes);
        for (std::size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i] != Empty) {
                std::size_t j = mixed(oldKeys[i]) & (keys.size() - 1);
                while (keys[j] != Empty)
                    j = (j + 1) & (keys.size() - 1);
                keys[j] = oldKeys[i];
                cubes[j] = oldCubes[i];
            }
    }

    std::vector<Key, Pages<Key>> keys;
    std::vector<Cube, Pages<Cube>> cubes;
    std::size_t used = 0;
};

std::size_t partOf(Key k)
{
    return std::size_t(mixed(k) >> (64 - PartBits));
}

// The eigenvalues and unit eigenvectors (columns of v) of a symmetric 3x3
// matrix, by Jacobi rotations.
void eigen(const double a[6], double values[3], double v[3][3])
{
    double m[3][3] = {{a[0], a[1], a[2]}, {a[1], a[3], a[4]}, {a[2], a[4], a[5]}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v[i][j] = i == j ? 1 : 0;
    for (int sweep = 0; sweep < 12; ++sweep) {
        const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
        const double diagonal = m[0][0] * m[0][0] + m[1][1] * m[1][1] + m[2][2] * m[2][2];
        if (!(off > 1e-30 * diagonal))
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (m[p][q] == 0)
                    continue;
                const double theta = (m[q][q] - m[p][p]) / (2 * m[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double mkp = m[k][p], mkq = m[k][q];
                    m[k][p] = c * mkp - s * mkq;
                    m[k][q] = s * mkp + c * mkq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double mpk = m[p][k], mqk = m[q][k];
                    m[p][k] = c * mpk - s * mqk;
                    m[q][k] = s * mpk + c * mqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    for (int i = 0; i < 3; ++i)
        values[i] = m[i][i];
}

// Where the cube's corner goes, into its `sum`: from the mean of its corners, as far
// towards its planes' best meeting point as the well-conditioned
// directions take it (a flat patch moves the mean onto its plane only, an
// edge onto its line), kept inside the cube.
void placeCorner(Cube& cube, const STL_Point& centre, double cell)
{
    const double n = std::max<std::uint32_t>(1, cube.corners);
    double x[3] = {cube.sum[0] / n, cube.sum[1] / n, cube.sum[2] / n};
    double values[3], v[3][3];
    eigen(cube.a, values, v);
    const double largest = std::max({values[0], values[1], values[2]});
    if (largest > 0 && std::isfinite(largest)) {
        const double* a = cube.a;
        const double r[3] = {-cube.b[0] - (a[0] * x[0] + a[1] * x[1] + a[2] * x[2]),
                             -cube.b[1] - (a[1] * x[0] + a[3] * x[1] + a[4] * x[2]),
                             -cube.b[2] - (a[2] * x[0] + a[4] * x[1] + a[5] * x[2])};
        double step[3] = {0, 0, 0};
        for (int e = 0; e < 3; ++e) {
            if (!(values[e] > 1e-3 * largest))
                continue;
            const double along = (v[0][e] * r[0] + v[1][e] * r[1] + v[2][e] * r[2]) / values[e];
            for (int k = 0; k < 3; ++k)
                step[k] += along * v[k][e];
        }
        for (int k = 0; k < 3; ++k)
            if (std::isfinite(step[k]))
                x[k] += step[k];
    }
    const double half = cell / 2;
    const double c[3] = {centre.X, centre.Y, centre.Z};
    for (int k = 0; k < 3; ++k)
        cube.sum[k] = c[k] + std::max(-half, std::min(half, x[k]));
}

// Runs `part(begin, end, slot)` over `size` items in chunks, on every core.
template <typename Part>
bool chunks(std::size_t size, Part part, std::size_t chunk = Chunk)
{
    std::atomic<std::size_t> next{0};
    return STLWorkers::runOn(STLWorkers::usableCores(), [&] {
        for (std::size_t begin; (begin = next.fetch_add(chunk)) < size;)
            part(begin, std::min(size, begin + chunk), begin / chunk);
    });
}

std::size_t keptCount(const std::vector<STL_Facet>& solid, const Grid& grid)
{
    std::atomic<std::size_t> total{0};
    chunks(solid.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        std::size_t n = 0;
        Key keys[3];
        for (std::size_t i = begin; i < end; ++i)
            n += cubes(solid[i], grid, keys) ? 1 : 0;
        total += n;
    });
    return total;
}

// The model's box and area, on every core; false when not finite.
bool measure(const std::vector<STL_Facet>& solid, double low[3], double high[3], double* area)
{
    std::mutex merge;
    for (int a = 0; a < 3; ++a) {
        low[a] = HUGE_VAL;
        high[a] = -HUGE_VAL;
    }
    *area = 0;
    chunks(solid.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        double l[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, h[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, s = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const STL_Facet& f = solid[i];
            for (const STL_Point& p : f.Vertex) {
                const double values[3] = {p.X, p.Y, p.Z};
                for (int a = 0; a < 3; ++a) {
                    l[a] = std::min(l[a], values[a]);
                    h[a] = std::max(h[a], values[a]);
                }
            }
            const STL_Point n = cross(f.Vertex[0], f.Vertex[1], f.Vertex[2]);
            s += 0.5 * std::sqrt(dot(n, n));
        }
        const std::lock_guard<std::mutex> hold(merge);
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], l[a]);
            high[a] = std::max(high[a], h[a]);
        }
        *area += s;
    });
    const double extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    return std::isfinite(*area) && std::isfinite(extent) && extent > 0;
}

// Every facet's plane into the cubes of its corners; false on no memory.
bool gather(const std::vector<STL_Facet>& solid, const Grid& grid, std::vector<Table>& tables)
{
    struct Pending {
        Key key;
        std::uint32_t corner;
        std::size_t facet;
    };
    const auto add = [&](std::size_t part, std::vector<Pending>& pending) {
        Table& table = tables[part];
        const std::lock_guard<std::mutex> hold(table.lock);
        for (const Pending& p : pending) {
            const STL_Facet& f = solid[p.facet];
            const STL_Point centre = grid.centre(p.key);
            Cube& cube = table.at(p.key);
            const STL_Point& corner = f.Vertex[p.corner];
            cube.sum[0] += corner.X - centre.X;
            cube.sum[1] += corner.Y - centre.Y;
            cube.sum[2] += corner.Z - centre.Z;
            ++cube.corners;
            const STL_Point c = cross(f.Vertex[0], f.Vertex[1], f.Vertex[2]);
            const double length = std::sqrt(dot(c, c));
            if (!(length > 0) || !std::isfinite(length))
                continue;
            const double w = 0.5 * length;
            const STL_Point n{c.X / length, c.Y / length, c.Z / length};
            const double d = -(n.X * (corner.X - centre.X) + n.Y * (corner.Y - centre.Y) + n.Z * (corner.Z - centre.Z));
            cube.a[0] += w * n.X * n.X;
            cube.a[1] += w * n.X * n.Y;
            cube.a[2] += w * n.X * n.Z;
            cube.a[3] += w * n.Y * n.Y;
            cube.a[4] += w * n.Y * n.Z;
            cube.a[5] += w * n.Z * n.Z;
            cube.b[0] += w * d * n.X;
            cube.b[1] += w * d * n.Y;
            cube.b[2] += w * d * n.Z;
        }
        pending.clear();
    };
    return chunks(solid.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        std::vector<std::vector<Pending>> pending(Parts);
        for (auto& p : pending)
            p.reserve(Batch);
        for (std::size_t i = begin; i < end; ++i)
            for (std::uint32_t c = 0; c < 3; ++c) {
                const Key k = grid.key(solid[i].Vertex[c]);
                const std::size_t part = partOf(k);
                pending[part].push_back({k, c, i});
                if (pending[part].size() == Batch)
                    add(part, pending[part]);
            }
        for (std::size_t part = 0; part < Parts; ++part)
            if (!pending[part].empty())
                add(part, pending[part]);
    });
}

}  // namespace

std::vector<STL_Facet> cluster(const std::vector<STL_Facet>& solid, std::size_t target)
{
    if (solid.size() <= target || target == 0)
        return {};
    Grid grid{{0, 0, 0}, 0};
    double high[3], area;
    if (!measure(solid, grid.low, high, &area))
        return {};
    const double extent = std::max({high[0] - grid.low[0], high[1] - grid.low[1], high[2] - grid.low[2]});
    // A surface cut into cubes of side h keeps about two facets a cube it
    // crosses, some area / h^2 of them: a first guess, then corrected by
    // the counts. The cubes' numbers fit their bits.
    const double least = extent / double(AxisCells - 2);
    grid.cell = std::max(least, area > 0 ? std::sqrt(2.0 * area / double(target)) : extent / 512.0);
    for (int pass = 0; pass < 4; ++pass) {
        const std::size_t count = keptCount(solid, grid);
        const double ratio = double(count) / double(target);
        if (count > 0 && ratio > 0.85 && ratio <= 1.1)
            break;
        grid.cell = std::max(least, grid.cell * (count > 0 ? std::sqrt(std::max(0.25, std::min(4.0, ratio))) : 0.5));
    }

    std::vector<Table> tables;
    std::vector<std::size_t> starts;
    try {
        tables = std::vector<Table>(Parts);
        starts.assign((solid.size() + Chunk - 1) / Chunk + 1, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // Every pass says false when a thread of it found no memory.
    if (!gather(solid, grid, tables))
        return {};
    bool whole = chunks(
        Parts,
        [&](std::size_t part, std::size_t, std::size_t) {
            tables[part].forEach([&](Key k, Cube& cube) { placeCorner(cube, grid.centre(k), grid.cell); });
        },
        1);
    if (!whole)
        return {};

    // Facets whose corners moved so far that they turned over are dropped:
    // they would show as dark or bright specks. Counted first, so that the
    // kept ones are written once, where they stay.
    const auto moved = [&](const STL_Facet& f, STL_Facet* out) {
        Key keys[3];
        if (!cubes(f, grid, keys))
            return false;
        for (int c = 0; c < 3; ++c) {
            const Cube* cube = tables[partOf(keys[c])].find(keys[c]);
            if (!cube)
                return false;
            out->Vertex[c] = {cube->sum[0], cube->sum[1], cube->sum[2]};
        }
        out->Normal = {0, 0, 0};
        const STL_Point now = cross(out->Vertex[0], out->Vertex[1], out->Vertex[2]);
        return dot(now, cross(f.Vertex[0], f.Vertex[1], f.Vertex[2])) > 0;
    };
    whole = chunks(solid.size(), [&](std::size_t begin, std::size_t end, std::size_t slot) {
        STL_Facet scratch;
        std::size_t n = 0;
        for (std::size_t i = begin; i < end; ++i)
            n += moved(solid[i], &scratch) ? 1 : 0;
        starts[slot + 1] = n;
    });
    std::vector<STL_Facet> lighter;
    if (!whole)
        return lighter;
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    try {
        lighter.resize(starts.back());
    } catch (const std::bad_alloc&) {
        return lighter;
    }
    chunks(solid.size(), [&](std::size_t begin, std::size_t end, std::size_t slot) {
        std::size_t at = starts[slot];
        for (std::size_t i = begin; i < end; ++i)
            if (moved(solid[i], &lighter[at]))
                ++at;
    });
    return lighter;
}

}  // namespace Simplified
