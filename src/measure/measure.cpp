// The figures of a model. The sums are taken a chunk of facets at a time on
// every core and added in chunk order, so they do not depend on the threads.

#include "measure.h"

#include "STLVectors.h"
#include "STLWorkers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace Measure {

namespace {

// Adds up each model's box, area, volume, centre and odd-facet counts, then attaches its topology.
// Figures::of() picks one corner as apex, chunkSums() lets threads claim runs of 16384 facets and
// fill one Sums for each, and of() folds these and scales the totals. The topology comes last and
// may be unmeasured, which closed() and consistent() take into account.
constexpr std::size_t SumChunk = std::size_t(1) << 14;

using STLVectors::cross;
using STLVectors::dot;
using STLVectors::minus;

// Compares exactly: -0.0 counts as zero, a tiny non-zero component does not.
bool isZero(const STL_Point& p)
{
    return p.X == 0 && p.Y == 0 && p.Z == 0;
}

struct Sums {
    // An inside-out box, so the first corner replaces both ends and adding a Sums without facets
    // changes nothing.
    STL_Point min{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    STL_Point max{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    double area = 0;
    double volume6 = 0;             // six times the volume
    // A tetrahedron's centroid is (a + b + c) / 4 from the apex and v6 is six volumes, hence the
    // factor 6 * 4 = 24.
    STL_Point moment6{0, 0, 0};     // 24 times the volume-weighted centroid
    std::size_t degenerate = 0;
    std::size_t zeroNormals = 0;
    std::size_t flipped = 0;

    void add(const Sums& other)
    {
        min = {std::min(min.X, other.min.X), std::min(min.Y, other.min.Y), std::min(min.Z, other.min.Z)};
        max = {std::max(max.X, other.max.X), std::max(max.Y, other.max.Y), std::max(max.Z, other.max.Z)};
        area += other.area;
        volume6 += other.volume6;
        moment6 = {moment6.X + other.moment6.X, moment6.Y + other.moment6.Y, moment6.Z + other.moment6.Z};
        degenerate += other.degenerate;
        zeroNormals += other.zeroNormals;
        flipped += other.flipped;
    }
};

// The tetrahedra stand on `apex`, a corner of the model: about the origin a
// part far from it would lose its digits to cancellation.
Sums sumsOf(const STL_Facet* begin, const STL_Facet* end, const STL_Point& apex)
{
    Sums s;
    for (const STL_Facet* f = begin; f != end; ++f) {
        for (const STL_Point& v : f->Vertex) {
            s.min = {std::min(s.min.X, v.X), std::min(s.min.Y, v.Y), std::min(s.min.Z, v.Z)};
            s.max = {std::max(s.max.X, v.X), std::max(s.max.Y, v.Y), std::max(s.max.Z, v.Z)};
        }
        const STL_Point winding = cross(minus(f->Vertex[1], f->Vertex[0]), minus(f->Vertex[2], f->Vertex[0]));
        s.area += std::sqrt(dot(winding, winding)) / 2;
        s.degenerate += isZero(winding);
        // A zero normal has no direction to compare, so it is never also flipped. A degenerate
        // facet's winding gives a dot product of 0, which is not flipped either.
        if (isZero(f->Normal))
            ++s.zeroNormals;
        else
            s.flipped += dot(f->Normal, winding) < 0;
        const STL_Point a = minus(f->Vertex[0], apex);
        const STL_Point b = minus(f->Vertex[1], apex);
        const STL_Point c = minus(f->Vertex[2], apex);
        // Signed: a = (1,0,0), b = (0,1,0), c = (0,0,1) give 1, a volume of 1/6; swapping b and c
        // gives -1.
        const double v6 = dot(a, cross(b, c));
        s.volume6 += v6;
        s.moment6 = {s.moment6.X + v6 * (a.X + b.X + c.X), s.moment6.Y + v6 * (a.Y + b.Y + c.Y),
                     s.moment6.Z + v6 * (a.Z + b.Z + c.Z)};
    }
    return s;
}

// The sums of each chunk of facets, in chunk order.
std::vector<Sums> chunkSums(const std::vector<STL_Facet>& facets, unsigned threads, const STL_Point& apex)
{
    // Rounds up: 16385 facets make two chunks, the second with one facet.
    const std::size_t chunks = (facets.size() + SumChunk - 1) / SumChunk;
    std::vector<Sums> parts(chunks);
    std::atomic<std::size_t> next{0};
    const bool enough = STLWorkers::runOn(unsigned(std::min<std::size_t>(threads, chunks)), [&] {
        // Each index is handed out once, so no two threads write the same part and no lock is
        // needed.
        for (std::size_t c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) {
            const STL_Facet* begin = facets.data() + c * SumChunk;
            parts[c] = sumsOf(begin, facets.data() + std::min(facets.size(), (c + 1) * SumChunk), apex);
        }
    });
    if (!enough)
        throw std::bad_alloc();
    return parts;
}

}  // namespace

bool Figures::closed() const
{
    // The strict comparison also makes an empty model not closed, since 0 < 0 is false.
    return topology.measured && degenerateFacets < facets && topology.openEdges == 0 && topology.nonmanifoldEdges == 0;
}

bool Figures::consistent() const
{
    return closed() && topology.sameWayEdges == 0;
}

Figures of(const std::vector<STL_Facet>& facets, unsigned threads)
{
    if (threads == 0)
        threads = STLWorkers::usableCores();
    Figures figures;
    figures.facets = facets.size();
    // Leaves the box at zero instead of infinities, and marks the topology as known so that its
    // zero counts are real answers.
    if (facets.empty()) {
        figures.topology.measured = true;
        return figures;
    }

    const STL_Point apex = facets.front().Vertex[0];
    Sums all;
    for (const Sums& part : chunkSums(facets, threads, apex))
        all.add(part);
    figures.min = all.min;
    figures.max = all.max;
    figures.area = all.area;
    figures.volume = all.volume6 / 6;
    // The moment is relative to the apex, so the apex is added back. A zero volume6 gives no
    // finite centre here; hasCentre() in report.cpp filters that.
    figures.centre = {apex.X + all.moment6.X / (4 * all.volume6), apex.Y + all.moment6.Y / (4 * all.volume6),
                      apex.Z + all.moment6.Z / (4 * all.volume6)};
    figures.degenerateFacets = all.degenerate;
    figures.zeroNormals = all.zeroNormals;
    figures.flippedNormals = all.flipped;

    // Returns an unmeasured topology when memory runs out, so the figures above survive.
    figures.topology = topologyOf(facets, threads);
    return figures;
}

}  // namespace Measure
