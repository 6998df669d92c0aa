// Vertex clustering with each cluster's corner where its facets' planes
// meet best: a sample of the facets chooses the grid; one pass gathers each
// chunk of facets into cubes of its own and keeps the facets that span
// three cubes; then each part of the cubes is added up across the chunks
// and its corners placed, and the kept facets are written. Each pass on
// every core, with no locks.

#include "simplified.h"

#include "STLVectors.h"
#include "STLWorkers.h"
#include "hash64.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>
#include <sys/mman.h>

namespace Simplified {

namespace {

constexpr int AxisBits = 21;
constexpr long long AxisCells = 1LL << AxisBits;
// The cubes are added up across the chunks in this many parts, by their
// keys: enough for the threads to end at about the same time.
constexpr int PartBits = 8;
constexpr std::size_t Parts = std::size_t(1) << PartBits;
// Facets enough to tell the share that spans three cubes to a percent, in
// runs of this many; counted for so many sides of the cubes at most.
constexpr std::size_t SampleRuns = 128, SampleRun = 256;
constexpr int Counts = 4;

using Key = std::uint64_t;

// Cubes of side `cell` from `low` on; lengths within a cube are measured
// in cells.
struct Grid {
    double low[3];
    double cell;
    double perCell;

    // The cube of `p`, and in `offset` where `p` lies from its centre.
    Key key(const STL_Point& p, float offset[3]) const
    {
        const double values[3] = {p.X, p.Y, p.Z};
        Key k = 0;
        for (int a = 0; a < 3; ++a) {
            // NaN lands in the first cube, as anything below the box does.
            const double t = (values[a] - low[a]) * perCell;
            const long long i = t >= 0 ? (t < double(AxisCells) ? static_cast<long long>(t) : AxisCells - 1) : 0;
            offset[a] = float(t - (double(i) + 0.5));
            k = (k << AxisBits) | Key(i);
        }
        return k;
    }
    // The point at `offset` from the centre of the cube `k`.
    STL_Point at(Key k, const double offset[3]) const
    {
        double c[3];
        for (int a = 2; a >= 0; --a, k >>= AxisBits)
            c[a] = low[a] + (double(k & Key(AxisCells - 1)) + 0.5 + offset[a]) * cell;
        return {c[0], c[1], c[2]};
    }
};

// The triangle's normal, twice its area long.
STL_Point cross(const STL_Point& a, const STL_Point& b, const STL_Point& c)
{
    return STLVectors::cross(STLVectors::minus(b, a), STLVectors::minus(c, a));
}

using STLVectors::dot;

std::size_t partOf(Key k)
{
    return std::size_t(Hash64::mix(k) >> (64 - PartBits));
}

// What a cube gathers of the facets with a corner in it, relative to its
// centre and in cells: the sum of their planes' quadrics (area-weighted
// n n^T and d n) and of the corners. In floats, which is plenty for where
// a corner goes and half the memory to fill, and to give back.
struct Cube {
    float a[6] = {0, 0, 0, 0, 0, 0};  // xx xy xz yy yz zz
    float b[3] = {0, 0, 0};
    float sum[3] = {0, 0, 0};
    std::uint32_t corners = 0;

    void add(const Cube& other)
    {
        for (int i = 0; i < 6; ++i)
            a[i] += other.a[i];
        for (int i = 0; i < 3; ++i) {
            b[i] += other.b[i];
            sum[i] += other.sum[i];
        }
        corners += other.corners;
    }
};

// Pages of their own for the tables, straight from the system and back to
// it when freed: made on the build's threads, the tables would otherwise
// stay behind in those threads' heaps.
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

template <typename T>
using Stored = std::vector<T, Pages<T>>;

// Cubes by their keys, by open addressing, numbered in the order they came.
class Cubes {
public:
    // The number of `k`'s cube, a new one when `k` is new.
    std::uint32_t at(Key k)
    {
        if (2 * (keys.size() + 1) > slots.size())
            rehash(std::max<std::size_t>(1024, 2 * slots.size()));
        std::size_t i = Hash64::mix(k) & (slots.size() - 1);
        for (; slots[i].cube != 0; i = (i + 1) & (slots.size() - 1))
            if (slots[i].key == k)
                return slots[i].cube - 1;
        keys.push_back(k);
        cubes.emplace_back();
        slots[i] = {k, std::uint32_t(keys.size())};
        return slots[i].cube - 1;
    }
    // Memory for `n` cubes, asked for now: asking the system while the
    // other threads fill their pages makes them all wait.
    void reserve(std::size_t n)
    {
        keys.reserve(n);
        cubes.reserve(n);
        std::size_t size = 1024;
        while (size < 2 * n)
            size *= 2;
        slots.reserve(size);
    }
    // Empty again, its slots kept.
    void clear()
    {
        for (std::size_t c = 0; c < keys.size(); ++c) {
            std::size_t i = Hash64::mix(keys[c]) & (slots.size() - 1);
            while (slots[i].cube != c + 1)
                i = (i + 1) & (slots.size() - 1);
            slots[i].cube = 0;
        }
        keys.clear();
        cubes.clear();
    }

    Stored<Key> keys;
    Stored<Cube> cubes;

private:
    // A key and its cube's number + 1; 0 for none.
    struct Slot {
        Key key;
        std::uint32_t cube;
    };

    void rehash(std::size_t size)
    {
        slots.assign(size, Slot{0, 0});
        for (std::size_t c = 0; c < keys.size(); ++c) {
            std::size_t i = Hash64::mix(keys[c]) & (size - 1);
            while (slots[i].cube != 0)
                i = (i + 1) & (size - 1);
            slots[i] = {keys[c], std::uint32_t(c + 1)};
        }
    }

    Stored<Slot> slots;
};

// The eigenvalues of a symmetric 3x3 matrix (xx xy xz yy yz zz), largest
// first: the roots of its characteristic cubic, by their trigonometric
// form.
void eigenvalues(const double a[6], double values[3])
{
    const double q = (a[0] + a[3] + a[5]) / 3;
    const double d[3] = {a[0] - q, a[3] - q, a[5] - q};
    const double p = std::sqrt((d[0] * d[0] + d[1] * d[1] + d[2] * d[2]
                                + 2 * (a[1] * a[1] + a[2] * a[2] + a[4] * a[4])) / 6);
    if (!(p > 0)) {
        values[0] = values[1] = values[2] = q;
        return;
    }
    // Half the determinant of (A - qI) / p, within [-1, 1].
    const double b[6] = {d[0] / p, a[1] / p, a[2] / p, d[1] / p, a[4] / p, d[2] / p};
    const double half = (b[0] * (b[3] * b[5] - b[4] * b[4]) - b[1] * (b[1] * b[5] - b[4] * b[2])
                         + b[2] * (b[1] * b[4] - b[3] * b[2])) / 2;
    const double phi = std::acos(std::max(-1.0, std::min(1.0, half))) / 3;
    values[0] = q + 2 * p * std::cos(phi);
    values[2] = q + 2 * p * std::cos(phi + 2 * M_PI / 3);
    values[1] = 3 * q - values[0] - values[2];
}

// The unit eigenvector of the symmetric `a` for its eigenvalue `value`,
// one that stands apart from the others: across the two rows of
// a - value I farthest from parallel.
STL_Point eigenvector(const double a[6], double value)
{
    const STL_Point rows[3] = {{a[0] - value, a[1], a[2]}, {a[1], a[3] - value, a[4]}, {a[2], a[4], a[5] - value}};
    STL_Point best{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const STL_Point c = STLVectors::cross(rows[i], rows[(i + 1) % 3]);
        if (dot(c, c) > dot(best, best))
            best = c;
    }
    const double length = std::sqrt(dot(best, best));
    return {best.X / length, best.Y / length, best.Z / length};
}

// x with the symmetric `m` x = r; not finite when `m` is singular.
STL_Point solved(const double m[6], const STL_Point& r)
{
    const double c[6] = {m[3] * m[5] - m[4] * m[4], m[2] * m[4] - m[1] * m[5], m[1] * m[4] - m[2] * m[3],
                         m[0] * m[5] - m[2] * m[2], m[1] * m[2] - m[0] * m[4], m[0] * m[3] - m[1] * m[1]};
    const double det = m[0] * c[0] + m[1] * c[1] + m[2] * c[2];
    return {(c[0] * r.X + c[1] * r.Y + c[2] * r.Z) / det, (c[1] * r.X + c[3] * r.Y + c[4] * r.Z) / det,
            (c[2] * r.X + c[4] * r.Y + c[5] * r.Z) / det};
}

// Where the cube's corner goes: from the mean of its corners, as far
// towards its planes' best meeting point as the well-conditioned
// directions (eigenvectors) take it, kept inside the cube. A flat patch
// moves the mean onto its plane only, an edge onto its line.
STL_Point placeCorner(const Cube& cube, Key key, const Grid& grid)
{
    const double n = std::max<std::uint32_t>(1, cube.corners);
    double x[3] = {cube.sum[0] / n, cube.sum[1] / n, cube.sum[2] / n};
    const double a[6] = {cube.a[0], cube.a[1], cube.a[2], cube.a[3], cube.a[4], cube.a[5]};
    double values[3];
    eigenvalues(a, values);
    if (values[0] > 0 && std::isfinite(values[0])) {
        const STL_Point r{-cube.b[0] - (a[0] * x[0] + a[1] * x[1] + a[2] * x[2]),
                          -cube.b[1] - (a[1] * x[0] + a[3] * x[1] + a[4] * x[2]),
                          -cube.b[2] - (a[2] * x[0] + a[4] * x[1] + a[5] * x[2])};
        const double least = 1e-3 * values[0];
        STL_Point step;
        if (!(values[1] > least)) {
            const STL_Point v = eigenvector(a, values[0]);
            const double along = dot(v, r) / values[0];
            step = {along * v.X, along * v.Y, along * v.Z};
        } else if (!(values[2] > least)) {
            // Along the line alone: the weak direction made as strong as
            // the strongest, and taken out of r.
            const STL_Point v = eigenvector(a, values[2]);
            const double w = values[0], along = dot(v, r);
            const double m[6] = {a[0] + w * v.X * v.X, a[1] + w * v.X * v.Y, a[2] + w * v.X * v.Z,
                                 a[3] + w * v.Y * v.Y, a[4] + w * v.Y * v.Z, a[5] + w * v.Z * v.Z};
            step = solved(m, {r.X - along * v.X, r.Y - along * v.Y, r.Z - along * v.Z});
        } else {
            step = solved(a, r);
        }
        const double s[3] = {step.X, step.Y, step.Z};
        for (int k = 0; k < 3; ++k)
            if (std::isfinite(s[k]))
                x[k] += s[k];
    }
    for (double& offset : x)
        offset = std::max(-0.5, std::min(0.5, offset));
    return grid.at(key, x);
}

// Passes over items, one after another on the same threads, started
// once for all of them: starting threads costs about as much as a pass.
class Passes {
public:
    struct Pass {
        std::function<std::size_t()> items;  // asked as the pass begins
        std::function<void(std::size_t item, unsigned thread)> run;
        // Once, on the thread that ends the pass's last item, while the
        // others wait; false skips the passes after.
        std::function<bool()> then;
    };

    // False when a thread ran out of memory, or a pass said to stop.
    bool run(const std::vector<Pass>& passes, unsigned threads)
    {
        std::vector<std::atomic<std::size_t>> next(passes.size()), done(passes.size());
        std::vector<std::size_t> counts(passes.size());
        counts[0] = passes[0].items();
        std::atomic<unsigned> started{0};
        STLWorkers::runOn(threads, [&] {
            const unsigned thread = started++;
            for (std::size_t k = 0; k < passes.size() && begun(k); ++k) {
                // An empty pass is one item that does nothing, for a
                // thread to end it.
                const std::size_t items = std::max<std::size_t>(1, counts[k]);
                for (std::size_t item; (item = next[k]++) < items;) {
                    if (item < counts[k] && !exhausted)
                        guarded([&] { passes[k].run(item, thread); });
                    if (++done[k] == items)
                        end(passes, counts, k);
                }
            }
        });
        return !stopped;
    }

private:
    void guarded(const std::function<void()>& work)
    {
        if (!STLWorkers::withinMemory(work))
            exhausted = true;
    }
    // Waits for pass `k` to begin; false when it never will.
    bool begun(std::size_t k)
    {
        std::unique_lock<std::mutex> hold(lock);
        opened.wait(hold, [&] { return current >= k || stopped; });
        return !stopped;
    }
    void end(const std::vector<Pass>& passes, std::vector<std::size_t>& counts, std::size_t k)
    {
        bool go = !exhausted;
        guarded([&] {
            go = go && passes[k].then();
            if (go && k + 1 < passes.size())
                counts[k + 1] = passes[k + 1].items();
        });
        {
            const std::lock_guard<std::mutex> hold(lock);
            stopped = !go || exhausted;
            current = k + 1;
        }
        opened.notify_all();
    }

    std::mutex lock;
    std::condition_variable opened;
    std::size_t current = 0;
    bool stopped = false;
    std::atomic<bool> exhausted{false};
};

// Whether the facet's corners lie in three cubes.
bool spansThree(const STL_Facet& f, const Grid& grid)
{
    float offset[3];
    const Key k0 = grid.key(f.Vertex[0], offset), k1 = grid.key(f.Vertex[1], offset),
              k2 = grid.key(f.Vertex[2], offset);
    return k0 != k1 && k1 != k2 && k0 != k2;
}

// One build of a lighter version: its passes over the facets and the
// cubes, and what each leaves for the next.
class Build {
public:
    Build(const std::vector<STL_Facet>& model, std::size_t wanted)
        : solid(model),
          target(wanted),
          threads(STLWorkers::usableCores()),
          // Chunks enough for every core to have a few, and the fewer the
          // less their cubes cost to add up.
          chunk(std::max<std::size_t>(4096, std::min<std::size_t>(1 << 15, model.size() / (8 * threads)))),
          slots((model.size() + chunk - 1) / chunk)
    {
    }

    std::vector<STL_Facet> run()
    {
        const auto chunks = [this] { return slots; };
        std::vector<Passes::Pass> passes = {
            {chunks, [this](std::size_t slot, unsigned) { measure(slot); }, [this] { return firstGuess(); }}};
        // The grid's counts, on every core too, until one is near enough;
        // after the last, the room for what the gathering leaves.
        for (int count = 0; count < Counts; ++count)
            passes.push_back({[this] { return chosen ? 0 : SampleRuns; },
                              [this](std::size_t run, unsigned) { countSpanning(run); },
                              [this, count] {
                                  return (chosen || correct()) && (count + 1 < Counts || makeRoomToGather());
                              }});
        const std::vector<Passes::Pass> after = {
            {chunks, [this](std::size_t slot, unsigned thread) { gather(slot, thread); }, [this] { return number(); }},
            {[] { return Parts; }, [this](std::size_t part, unsigned thread) { place(part, thread); },
             [this] { return dropCubes(); }},
            {chunks, [this](std::size_t slot, unsigned) { sift(slot); }, [this] { return makeRoom(); }},
            {[this] { return stretches(); }, [this](std::size_t stretch, unsigned) { touch(stretch); },
             [this] { return zero(); }},
            {chunks, [this](std::size_t slot, unsigned) { write(slot); }, [] { return true; }}};
        passes.insert(passes.end(), after.begin(), after.end());
        if (!Passes().run(passes, threads))
            lighter.clear();
        return std::move(lighter);
    }

private:
    // A facet whose corners are in three cubes, by the cubes' places among
    // its chunk's (in the end among them all), and its unit normal (zero
    // when it has none), to tell whether it turned over.
    struct Spanning {
        std::uint32_t cubes[3];
        float normal[3];
    };

    // Where a chunk's cubes went: into which thread's `Own`, from where,
    // and where each part's end.
    struct ChunkCubes {
        std::size_t thread;
        std::size_t from;
        std::uint32_t ends[Parts];

        std::uint32_t begin(std::size_t part) const { return part > 0 ? ends[part - 1] : 0; }
    };

    // A thread's own: a table for the cubes at hand, and the cubes of its
    // chunks, chunk after chunk, each chunk's in order by part.
    struct Own {
        Cubes table;
        Stored<std::uint32_t> places;  // where the table's cubes went in `cubes`
        Stored<Key> keys;
        Stored<Cube> cubes;
        Stored<std::uint32_t> numbers;  // each one's place among all the cubes, once known
    };

    std::size_t begin(std::size_t slot) const { return slot * chunk; }
    std::size_t end(std::size_t slot) const { return std::min(solid.size(), (slot + 1) * chunk); }

    // The model's box and area.
    void measure(std::size_t slot)
    {
        double l[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, h[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, s = 0;
        for (std::size_t i = begin(slot); i < end(slot); ++i) {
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
        area += s;
    }

    // The grid's box, and the first guess at its cubes' side; false for a
    // model not finite. A surface cut into cubes of side h keeps about
    // two facets a cube it crosses, some area / h^2 of them.
    bool firstGuess()
    {
        extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
        if (!std::isfinite(area) || !std::isfinite(extent) || !(extent > 0))
            return false;
        std::copy(low, low + 3, grid.low);
        setCell(area > 0 ? std::sqrt(2.0 * area / double(target)) : extent / 512.0);
        return true;
    }
    void setCell(double cell)
    {
        // The cubes' numbers fit their bits.
        grid.cell = std::max(extent / double(AxisCells - 2), cell);
        grid.perCell = 1 / grid.cell;
    }

    // How many facets of a run of the sample span three cubes. The sample
    // is runs of neighbours spread evenly over the model, which the memory
    // reads fast; for a small model, all of it.
    void countSpanning(std::size_t run)
    {
        const bool all = solid.size() < SampleRuns * SampleRun;
        const std::size_t first = all ? run * solid.size() / SampleRuns : run * (solid.size() / SampleRuns);
        const std::size_t last = all ? (run + 1) * solid.size() / SampleRuns : first + SampleRun;
        std::size_t n = 0;
        for (std::size_t i = first; i < last; ++i)
            n += spansThree(solid[i], grid) ? 1 : 0;
        spanningInSample += n;
    }
    // Whether the count is near enough the target; if not, the side
    // corrected for the next.
    bool correct()
    {
        const std::size_t sampled = std::min(solid.size(), SampleRuns * SampleRun);
        const std::size_t count = spanningInSample.exchange(0) * solid.size() / sampled;
        const double ratio = double(count) / double(target);
        chosen = count > 0 && ratio > 0.85 && ratio <= 1.1;
        if (!chosen)
            setCell(grid.cell * (count > 0 ? std::sqrt(std::max(0.25, std::min(4.0, ratio))) : 0.5));
        return true;
    }

    bool makeRoomToGather()
    {
        owns = std::vector<Own>(threads);
        // As much as the threads can gather, a cube for every corner, should
        // the facets lie in no order: only the pages they fill cost.
        const std::size_t most = 3 * (solid.size() / threads + chunk);
        for (Own& own : owns) {
            own.table.reserve(3 * chunk);
            own.places.reserve(3 * chunk);
            own.keys.reserve(most);
            own.cubes.reserve(most);
            own.numbers.reserve(most);
        }
        chunkCubes.resize(slots);
        // Its pages written only as far as each chunk's facets go.
        spanning.reset(new Spanning[solid.size()]);
        counts.assign(slots, 0);
        return true;
    }

    // Every facet's plane into the cubes of its corners, in the thread's
    // own table, then kept by part; the facets that span three cubes.
    void gather(std::size_t slot, unsigned thread)
    {
        Own& into = owns[thread];
        Cubes& own = into.table;
        Spanning* const first = spanning.get() + begin(slot);
        Spanning* kept = first;
        own.clear();
        // The cubes of the last few corners, which neighbouring facets share.
        Key recentKeys[4] = {~Key(0), ~Key(0), ~Key(0), ~Key(0)};
        std::uint32_t recentCubes[4] = {0, 0, 0, 0};
        unsigned oldest = 0;
        const auto cubeOf = [&](Key k) {
            for (int r = 0; r < 4; ++r)
                if (recentKeys[r] == k)
                    return recentCubes[r];
            recentKeys[oldest] = k;
            recentCubes[oldest] = own.at(k);
            return recentCubes[std::exchange(oldest, (oldest + 1) % 4)];
        };
        for (std::size_t i = begin(slot); i < end(slot); ++i) {
            const STL_Facet& f = solid[i];
            const STL_Point c = cross(f.Vertex[0], f.Vertex[1], f.Vertex[2]);
            const double length = std::sqrt(dot(c, c));
            const bool plane = length > 0 && std::isfinite(length);
            const double inverse = plane ? 1 / length : 0;
            const STL_Point n{c.X * inverse, c.Y * inverse, c.Z * inverse};
            const double w = 0.5 * length * grid.perCell * grid.perCell;  // in square cells
            const float nn[6] = {float(w * n.X * n.X), float(w * n.X * n.Y), float(w * n.X * n.Z),
                                 float(w * n.Y * n.Y), float(w * n.Y * n.Z), float(w * n.Z * n.Z)};
            Spanning s{{0, 0, 0}, {float(n.X), float(n.Y), float(n.Z)}};
            Key keys[3];
            float offsets[3][3];
            for (int corner = 0; corner < 3; ++corner)
                keys[corner] = grid.key(f.Vertex[corner], offsets[corner]);
            // Once into each cube, for all the facet's corners in it.
            for (int corner = 0; corner < 3; ++corner) {
                if ((corner > 0 && keys[corner] == keys[0]) || (corner > 1 && keys[corner] == keys[1]))
                    continue;
                float sum[3] = {0, 0, 0};
                std::uint32_t corners = 0;
                for (int other = corner; other < 3; ++other)
                    if (keys[other] == keys[corner]) {
                        for (int a = 0; a < 3; ++a)
                            sum[a] += offsets[other][a];
                        ++corners;
                    }
                s.cubes[corner] = cubeOf(keys[corner]);
                Cube& cube = own.cubes[s.cubes[corner]];
                for (int a = 0; a < 3; ++a)
                    cube.sum[a] += sum[a];
                cube.corners += corners;
                if (!plane)
                    continue;
                const float wd = float(-w * (n.X * sum[0] + n.Y * sum[1] + n.Z * sum[2]));
                for (int k = 0; k < 6; ++k)
                    cube.a[k] += float(corners) * nn[k];
                cube.b[0] += wd * float(n.X);
                cube.b[1] += wd * float(n.Y);
                cube.b[2] += wd * float(n.Z);
            }
            if (keys[0] != keys[1] && keys[1] != keys[2] && keys[0] != keys[2])
                *kept++ = s;
        }
        counts[slot] = std::size_t(kept - first);

        // Kept by part, for each part's cubes to be added up apart.
        ChunkCubes& to = chunkCubes[slot];
        std::fill(std::begin(to.ends), std::end(to.ends), 0);
        for (const Key k : own.keys)
            ++to.ends[partOf(k)];
        for (std::size_t p = 1; p < Parts; ++p)
            to.ends[p] += to.ends[p - 1];
        to.thread = thread;
        to.from = into.keys.size();
        into.keys.resize(to.from + own.keys.size());
        into.cubes.resize(to.from + own.keys.size());
        into.numbers.resize(to.from + own.keys.size());
        into.places.resize(own.keys.size());
        std::uint32_t next[Parts];
        for (std::size_t p = 0; p < Parts; ++p)
            next[p] = to.begin(p);
        for (std::size_t c = 0; c < own.keys.size(); ++c) {
            const std::uint32_t at = next[partOf(own.keys[c])]++;
            into.places[c] = at;
            into.keys[to.from + at] = own.keys[c];
            into.cubes[to.from + at] = own.cubes[c];
        }
        for (Spanning* s = first; s < kept; ++s)
            for (std::uint32_t& c : s->cubes)
                c = into.places[c];
    }

    // Where each part's cubes start among them all, at most.
    bool number()
    {
        partStarts.assign(Parts + 1, 0);
        for (const ChunkCubes& c : chunkCubes)
            for (std::size_t p = 0; p < Parts; ++p)
                partStarts[p + 1] += c.ends[p] - c.begin(p);
        for (std::size_t p = 0; p < Parts; ++p)
            partStarts[p + 1] += partStarts[p];
        placed.reset(new STL_Point[partStarts.back()]);
        return true;
    }

    // The part's cubes added up across the chunks, numbered, and their
    // corners placed.
    void place(std::size_t p, unsigned thread)
    {
        Cubes& part = owns[thread].table;
        part.clear();
        for (const ChunkCubes& c : chunkCubes) {
            Own& from = owns[c.thread];
            for (std::size_t i = c.from + c.begin(p); i < c.from + c.ends[p]; ++i) {
                const std::uint32_t number = part.at(from.keys[i]);
                part.cubes[number].add(from.cubes[i]);
                from.numbers[i] = std::uint32_t(partStarts[p] + number);
            }
        }
        for (std::size_t c = 0; c < part.keys.size(); ++c)
            placed[partStarts[p] + c] = placeCorner(part.cubes[c], part.keys[c], grid);
    }

    // Once the corners are placed only the cubes' numbers are read: the
    // rest goes before the facets' memory is asked for.
    bool dropCubes()
    {
        for (Own& own : owns) {
            own.table = Cubes();
            Stored<std::uint32_t>().swap(own.places);
            Stored<Key>().swap(own.keys);
            Stored<Cube>().swap(own.cubes);
        }
        return true;
    }

    // Facets whose corners moved so far that they turned over are
    // dropped: they would show as dark or bright specks. Sifted first, so
    // that the kept ones are written once, where they stay.
    void sift(std::size_t slot)
    {
        Spanning* const facets = spanning.get() + begin(slot);
        const ChunkCubes& c = chunkCubes[slot];
        const std::uint32_t* numbers = owns[c.thread].numbers.data() + c.from;
        std::size_t n = 0;
        for (std::size_t i = 0; i < counts[slot]; ++i) {
            Spanning s = facets[i];
            for (std::uint32_t& cube : s.cubes)
                cube = numbers[cube];
            const STL_Point now = cross(placed[s.cubes[0]], placed[s.cubes[1]], placed[s.cubes[2]]);
            if (now.X * s.normal[0] + now.Y * s.normal[1] + now.Z * s.normal[2] > 0)
                facets[n++] = s;
        }
        counts[slot] = n;
    }

    // Where each chunk's facets go, and the memory for them: its pages
    // paid for on every core, in small pages (huge ones cost more here,
    // the system having to make them), then zeroed.
    bool makeRoom()
    {
        starts.assign(slots + 1, 0);
        for (std::size_t slot = 0; slot < slots; ++slot)
            starts[slot + 1] = starts[slot] + counts[slot];
        lighter.reserve(starts.back());
        return true;
    }
    std::size_t bytes() const { return starts.back() * sizeof(STL_Facet); }
    std::size_t stretches() const { return (bytes() + STLWorkers::TouchStretch - 1) / STLWorkers::TouchStretch; }
    void touch(std::size_t stretch) { STLWorkers::touchStretch(lighter.data(), bytes(), stretch); }
    bool zero()
    {
        lighter.resize(starts.back());
        return true;
    }

    void write(std::size_t slot)
    {
        const Spanning* const facets = spanning.get() + begin(slot);
        STL_Facet* out = lighter.data() + starts[slot];
        for (std::size_t i = 0; i < counts[slot]; ++i, ++out) {
            const Spanning& s = facets[i];
            *out = {{placed[s.cubes[0]], placed[s.cubes[1]], placed[s.cubes[2]]}, {0, 0, 0}};
        }
    }

    const std::vector<STL_Facet>& solid;
    const std::size_t target;
    const unsigned threads;
    const std::size_t chunk, slots;

    std::mutex merge;
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, area = 0;
    double extent = 0;
    Grid grid{{0, 0, 0}, 0, 0};
    std::atomic<std::size_t> spanningInSample{0};
    bool chosen = false;
    std::vector<Own> owns;
    std::vector<ChunkCubes> chunkCubes;
    std::unique_ptr<Spanning[]> spanning;
    std::vector<std::size_t> counts, partStarts, starts;
    std::unique_ptr<STL_Point[]> placed;
    std::vector<STL_Facet> lighter;
};

}  // namespace

std::vector<STL_Facet> cluster(const std::vector<STL_Facet>& solid, std::size_t target)
{
    if (solid.size() <= target || target == 0)
        return {};
    try {
        return Build(solid, target).run();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace Simplified
