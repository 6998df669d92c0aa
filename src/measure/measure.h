// The figures of a model: box, area, volume, topology, odd facets.
#ifndef MEASURE_H
#define MEASURE_H

// The measures and checks of a model: its box, area, volume and centre,
// summed on every core, beside its topology and its odd facets.

#include "STLFacet.h"
#include "topology.h"

#include <cstddef>
#include <vector>

namespace Measure {

struct Figures {
    std::size_t facets = 0;
    STL_Point min{0, 0, 0};  // the box, when there are facets
    STL_Point max{0, 0, 0};
    double area = 0;
    // The signed sum of the facets' tetrahedra (positive for outward
    // winding) and their volume-weighted centroid: figures of a closed model.
    double volume = 0;
    STL_Point centre{0, 0, 0};
    std::size_t degenerateFacets = 0;  // (v1 - v0) x (v2 - v0) exactly zero
    std::size_t zeroNormals = 0;       // three zero components
    std::size_t flippedNormals = 0;    // non-zero, against the winding
    Topology topology;

    // At least one facet that is not degenerate (facets without area
    // enclose nothing, like no facet at all), no open and no non-manifold
    // edge; only known when the topology was measured.
    bool closed() const;
    // Closed, and every edge runs opposite ways in its two facets.
    bool consistent() const;
};

// Every figure of `facets`, on `threads` threads (0: every usable core).
// Memory beside the model: about 60 bytes a facet while the topology is
// measured; when that cannot be had the other figures still come.
Figures of(const std::vector<STL_Facet>& facets, unsigned threads = 0);

}  // namespace Measure

#endif  // MEASURE_H
