// The first facet along a ray, and the corner of it nearest the pointer.
#ifndef PICK_HIT_H
#define PICK_HIT_H

#include "camera.h"

#include <cstddef>
#include <vector>

namespace Pick {

struct Hit {
    bool found = false;
    std::size_t facet = 0;  // index in the model
    double t = 0;           // along the ray
    STL_Point point{0, 0, 0};
};

// The facet the ray meets first between its near and its far end, whichever
// way the facet faces; of facets met at the same t, the first in the model.
// Watertight: a ray through an edge or a corner that facets share meets one
// of them, so no ray slips between two facets. Facets that are no triangle
// seen along the ray (degenerate, edge-on, not finite) are never met. On
// `threads` threads (0: every usable core); nothing is allocated.
Hit firstHit(const std::vector<STL_Facet>& solid, const Ray& ray, unsigned threads = 0);

// The corner of `facet` nearest to (x, y) in the picture (0, 1 or 2): the
// first of corners equally near; corners behind the eye are never nearest
// while another is in front.
int nearestCorner(const STL_Facet& facet, const Camera& camera, double x, double y);

}  // namespace Pick

#endif  // PICK_HIT_H
