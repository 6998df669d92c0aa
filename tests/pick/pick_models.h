// The pick tests' models: the cube of side 60 about the origin.
#ifndef PICK_MODELS_H
#define PICK_MODELS_H

#include "STLFacet.h"
#include "stl_meshes.h"

#include <vector>

namespace PickModels {

// The mesh's triangles as facets with their normals, wound as made or the
// other way round.
inline std::vector<STL_Facet> facetsOf(const StlMeshes::Mesh& mesh, bool inward = false)
{
    std::vector<STL_Facet> facets;
    for (const StlMeshes::Triangle& t : mesh) {
        const StlMeshes::Point n = StlMeshes::normalOf(t, StlMeshes::Normals::RightHand);
        const STL_Point a{t.a[0], t.a[1], t.a[2]}, b{t.b[0], t.b[1], t.b[2]}, c{t.c[0], t.c[1], t.c[2]};
        if (inward)
            facets.push_back({{a, c, b}, {-n[0], -n[1], -n[2]}});
        else
            facets.push_back({{a, b, c}, {n[0], n[1], n[2]}});
    }
    return facets;
}

// The cube of side 60 about the origin, each side cut into n x n squares.
inline std::vector<STL_Facet> cube(int n = 1, bool inward = false)
{
    return facetsOf(StlMeshes::box({-30, -30, -30}, {30, 30, 30}, n), inward);
}

}  // namespace PickModels

#endif  // PICK_MODELS_H
