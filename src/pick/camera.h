// The view's camera as numbers: the rays of its pixels and its matrices.
#ifndef PICK_CAMERA_H
#define PICK_CAMERA_H

// What the view's picture is drawn from, and the same numbers read back the
// other way: the ray of a pixel, in the model's coordinates, in doubles.

#include "STLFacet.h"

#include <array>

namespace Pick {

// The view's state as a frame is drawn from it. In perspective the eye
// stands `distance` in front of the plane at eye depth 0, where
// tan(fieldOfView / 2) = 0.5 / distance: that plane shows as the
// orthographic picture shows it, the pan moving the window, not the eye.
struct Camera {
    int xRot = 0, yRot = 0, zRot = 0;  // sixteenths of a degree, as the view keeps them
    float dx = 0, dy = 0;              // pan, in view widths and heights
    float zoom = 0;                    // the model's scale
    int width = 0, height = 0;         // the drawing area, in device pixels
    bool perspective = false;
    // In perspective: the vertical field of view in degrees, and the
    // nearest and farthest eye distances seen, in view heights.
    double fieldOfView = 0, near = 0, far = 0;
};

// Column-major, as glLoadMatrixd takes them.
using Matrix = std::array<double, 16>;

// The model-view matrix of the facets: the three rotations, the mirror in
// Y that the projection's downward Y cancels, and the zoom.
Matrix modelView(const Camera& camera);
// The projection: the orthographic one of the view's height of 1 and depth
// of -1500 to 1500, or the perspective one above.
Matrix projection(const Camera& camera);

// A ray through the model: point(t) = origin + t * direction, seen between
// near and far, nearest first.
struct Ray {
    bool valid = false;  // false: a camera without size or field of view, or a zoom without inverse
    STL_Point origin{0, 0, 0};
    STL_Point direction{0, 0, 0};
    double near = 0, far = 0;
};

// The ray of the point (x, y) of the drawing area, in device pixels from its
// top-left corner: a pixel's centre is at its column + 0.5.
Ray rayAt(const Camera& camera, double x, double y);

// Where a model point stands in the drawing area, in the same pixels; false
// when it is not in front of the eye.
bool pixelOf(const Camera& camera, const STL_Point& p, double* x, double* y);

}  // namespace Pick

#endif  // PICK_CAMERA_H
