// Points picked on the model, the measurement between two, and their texts.
#ifndef PICK_PICKS_H
#define PICK_PICKS_H

#include "camera.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace Pick {

// A point of the model's surface and the facet it lies on, as it was when
// picked: its corners find it again in a reloaded model.
struct Point {
    STL_Point at{0, 0, 0};
    std::size_t facet = 0;  // index in the model
    STL_Facet picked{};
};

// The point of the surface under (x, y), in the drawing area's device
// pixels: on the first facet along the pixel's ray, or with `snap` that
// facet's corner nearest (x, y), exactly. False over the background.
bool pointAt(const std::vector<STL_Facet>& solid, const Camera& camera, double x, double y, bool snap,
             Point* point);

// The unit normal of the corners by the right-hand rule; zero where they
// span no plane.
STL_Point windingNormal(const STL_Facet& facet);

struct Measurement {
    double distance = 0;
    STL_Point delta{0, 0, 0};  // the second point minus the first
    double angle = 0;          // degrees between the facets' winding normals; NaN where one has none
};
Measurement measure(const Point& first, const Point& second);

// The one or two points of a measurement: a third starts a new one.
class Picks {
public:
    void add(const Point& point);
    void clear();
    bool empty() const { return held.empty(); }
    const std::vector<Point>& points() const { return held; }
    // After a reload: a point whose facet the new version still has (the
    // same three corners in the same cyclic order) stays, with that facet's
    // index there (its own index when that still holds it) and its normal;
    // the others go. Whether anything changed.
    bool follow(const std::vector<STL_Facet>& solid);

private:
    std::vector<Point> held;
};

// The figures for reading: each point with its facet's place in the file
// (the first is facet 1) and normal (the stored one, and the winding's where
// it reads otherwise), then the distance, its components and the angle, six
// significant digits.
QString readout(const Picks& picks);
// The same for the clipboard in numbers that read back as the same
// doubles: a line a point, then one for the measurement.
QString copied(const Picks& picks);

}  // namespace Pick

#endif  // PICK_PICKS_H
