// The topology of a model, its corners matched exactly as stored.
#ifndef TOPOLOGY_H
#define TOPOLOGY_H

// Vertices, edges, shells and duplicate facets, found by hashing the bits of
// corners, then edges, then facets on every core.

#include "STLFacet.h"

#include <cstdint>
#include <vector>

namespace Measure {

// Corners match when their three doubles are bit-equal; an edge is an
// unordered pair of distinct vertices that are corners of one facet.
struct Topology {
    bool measured = false;  // false: the memory for it ran out
    std::uint64_t vertices = 0;
    std::uint64_t edges = 0;
    std::uint64_t openEdges = 0;         // used by one facet
    std::uint64_t nonmanifoldEdges = 0;  // used by three or more
    std::uint64_t sameWayEdges = 0;      // used by two facets that run it the same way
    std::uint64_t shells = 0;            // connected sets of facets sharing edges
    std::uint64_t duplicateFacets = 0;   // the corners of an earlier facet, in any order
};

// The hash by which corners are matched first, from the bits of their three
// doubles; equal corners are then compared whole. Public so that a test can
// make different corners that share it.
std::uint64_t cornerHash(const STL_Point& corner);

// The topology of `facets` on `threads` threads (at least one). Memory
// beside the model: about 60 bytes a facet; when that cannot be had, the
// result is not measured.
Topology topologyOf(const std::vector<STL_Facet>& facets, unsigned threads);

}  // namespace Measure

#endif  // TOPOLOGY_H
