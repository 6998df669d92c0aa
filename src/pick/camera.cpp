// The camera's matrices, and the ray of a pixel through the model.

#include "camera.h"

#include <cmath>

namespace Pick {

namespace {

constexpr double OrthoDepth = 1500;  // the view's depth on either side of the eye plane

// Quarter turns exactly: the presets' sines and cosines are 0 and 1, so a
// preset's rays run along the model's axes.
void cosSin(int sixteenths, double* c, double* s)
{
    constexpr int Quarter = 1440;
    if (sixteenths % Quarter == 0) {
        const int quarter = ((sixteenths / Quarter) % 4 + 4) % 4;
        const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        *c = cs[quarter][0];
        *s = cs[quarter][1];
        return;
    }
    const double a = sixteenths / 16.0 * M_PI / 180.0;
    *c = std::cos(a);
    *s = std::sin(a);
}

// Rx Ry Rz diag(1, -1, 1), row by row: the model's axes in the eye's.
struct Turn {
    double m[3][3];
};

Turn turnOf(const Camera& camera)
{
    double ca, sa, cb, sb, cc, sc;
    cosSin(camera.xRot, &ca, &sa);
    cosSin(camera.yRot, &cb, &sb);
    cosSin(camera.zRot, &cc, &sc);
    return {{
        {cb * cc, cb * sc, sb},
        {sa * sb * cc + ca * sc, sa * sb * sc - ca * cc, -sa * cb},
        {-ca * sb * cc + sa * sc, -ca * sb * sc - sa * cc, ca * cb},
    }};
}

// The turn undone (it is orthonormal) and the zoom with it: eye to model.
STL_Point toModel(const Turn& turn, double zoom, double x, double y, double z)
{
    const auto& m = turn.m;
    return {(m[0][0] * x + m[1][0] * y + m[2][0] * z) / zoom, (m[0][1] * x + m[1][1] * y + m[2][1] * z) / zoom,
            (m[0][2] * x + m[1][2] * y + m[2][2] * z) / zoom};
}

bool usable(const Camera& camera)
{
    return camera.width > 0 && camera.height > 0 && std::isnormal(camera.zoom)
           && (!camera.perspective
               || (camera.fieldOfView > 0 && camera.fieldOfView < 180 && camera.near > 0 && camera.far > camera.near));
}

// What the projection reads: the aspect (a float, as the view's frame has
// it), the window's centre in eye units, and the eye's distance from the
// plane at depth 0 in perspective.
struct Frame {
    double ratio, centreX, centreY, distance;
};

Frame frameOf(const Camera& camera)
{
    const double ratio = double(float(camera.width) / float(camera.height));
    const double distance = camera.perspective ? 0.5 / std::tan(camera.fieldOfView / 2 * (M_PI / 180)) : 0;
    return {ratio, double(camera.dx) * ratio, double(camera.dy), distance};
}

}  // namespace

Matrix modelView(const Camera& camera)
{
    const Turn turn = turnOf(camera);
    Matrix m{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m[col * 4 + row] = double(camera.zoom) * turn.m[row][col];
    m[15] = 1;
    return m;
}

Matrix projection(const Camera& camera)
{
    Matrix m{};
    if (!usable(camera))
        return m;
    const Frame f = frameOf(camera);
    if (!camera.perspective) {
        // glOrtho of left (dx - 0.5) ratio, right (dx + 0.5) ratio, bottom
        // dy + 0.5, top dy - 0.5: eye Y grows down the screen.
        m[0] = 2 / f.ratio;
        m[5] = -2;
        m[10] = -1 / OrthoDepth;
        m[12] = -2 * f.centreX / f.ratio;
        m[13] = 2 * f.centreY;
        m[15] = 1;
        return m;
    }
    // glFrustum of the orthographic window brought from the plane at depth
    // 0 to the near plane, then the eye moved `distance` in front of it.
    const double n = camera.near, far = camera.far, k = n / f.distance;
    const double left = f.centreX - f.ratio / 2, right = f.centreX + f.ratio / 2;
    const double bottom = f.centreY + 0.5, top = f.centreY - 0.5;
    m[0] = 2 / (right - left) / k * n;
    m[5] = 2 / (top - bottom) / k * n;
    m[8] = (right + left) / (right - left);
    m[9] = (top + bottom) / (top - bottom);
    m[10] = -(far + n) / (far - n);
    m[11] = -1;
    m[12] = -m[8] * f.distance;
    m[13] = -m[9] * f.distance;
    m[14] = -2 * far * n / (far - n) - m[10] * f.distance;
    m[15] = f.distance;
    return m;
}

Ray rayAt(const Camera& camera, double x, double y)
{
    Ray ray;
    if (!usable(camera))
        return ray;
    const Frame f = frameOf(camera);
    const double across = (x / camera.width - 0.5) * f.ratio, up = y / camera.height - 0.5;
    const Turn turn = turnOf(camera);
    const double zoom = camera.zoom;
    if (camera.perspective) {
        // From the eye through the pixel's point of the plane at depth 0; t
        // is the depth below the eye.
        ray.origin = toModel(turn, zoom, 0, 0, f.distance);
        ray.direction = toModel(turn, zoom, (f.centreX + across) / f.distance, (f.centreY + up) / f.distance, -1);
        ray.near = camera.near;
        ray.far = camera.far;
    } else {
        // From the eye plane both ways: t is the depth below it.
        ray.origin = toModel(turn, zoom, f.centreX + across, f.centreY + up, 0);
        ray.direction = toModel(turn, zoom, 0, 0, -1);
        ray.near = -OrthoDepth;
        ray.far = OrthoDepth;
    }
    ray.valid = true;
    return ray;
}

bool pixelOf(const Camera& camera, const STL_Point& p, double* x, double* y)
{
    if (!usable(camera))
        return false;
    const Matrix v = modelView(camera), pr = projection(camera);
    const double model[4] = {p.X, p.Y, p.Z, 1};
    double eye[4] = {0, 0, 0, 0}, clip[4] = {0, 0, 0, 0};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            eye[row] += v[col * 4 + row] * model[col];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            clip[row] += pr[col * 4 + row] * eye[col];
    if (!(clip[3] > 0))
        return false;
    *x = (clip[0] / clip[3] + 1) / 2 * camera.width;
    *y = (1 - clip[1] / clip[3]) / 2 * camera.height;
    return true;
}

}  // namespace Pick
