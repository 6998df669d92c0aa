// The lighter version of a model drawn while the view moves.
#ifndef SIMPLIFIED_H
#define SIMPLIFIED_H

// A lighter version of a model, for the frames drawn while it moves.

#include "STLFacet.h"

#include <cstddef>
#include <vector>

namespace Simplified {

// Vertex clustering on a grid of cubes over the model's box, the grid chosen
// for about `target` facets: the corners in a cube become one, placed where
// the planes of the cube's facets meet best (within the cube), which keeps
// curved surfaces smooth and edges sharp; facets whose corners share a cube,
// and facets that the move turned over, are dropped. Built on every core;
// the normals are left zero, for the drawing to take from the corners.
// Empty when the model has no more than `target` facets, or on no memory.
std::vector<STL_Facet> cluster(const std::vector<STL_Facet>& solid, std::size_t target);

}  // namespace Simplified

#endif  // SIMPLIFIED_H
