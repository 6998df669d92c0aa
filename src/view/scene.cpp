// The GL calls of a picture of a model, and where a model must stand to fill one.

#include "scene.h"

#include "STLWorkers.h"

#include <QtMath>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace Scene {

void color(const QColor& c)
{
    glColor4f(GLfloat(c.redF()), GLfloat(c.greenF()), GLfloat(c.blueF()), GLfloat(c.alphaF()));
}

void clearErrors()
{
    // Bounded: a context that has lost its renderer may report for ever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

namespace {

// The model once, from its arrays in `color` or facet by facet.
std::size_t drawModel(const std::vector<STL_Facet>& solid, const Drawing& drawing, const QColor& color, bool lit)
{
    std::size_t drawn = drawing.fromArrays ? drawing.fromArrays(color) : 0;
    if (drawn > 0)
        return drawn;
    clearErrors();
    if (lit) {
        for (const STL_Facet& f : solid)
            drawing.facet(f);
    } else {
        for (const STL_Facet& f : solid)
            facet(f, color, drawing.normals);
    }
    // A renderer that lost a facet's glEnd to no memory answers no query,
    // glGetError included.
    GLint mode = -1;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    if (mode == -1 || glGetError() == GL_OUT_OF_MEMORY) {
        if (drawing.noMemory)
            drawing.noMemory();
        return 0;
    }
    return solid.size();
}

// Every facet's edges, unlit, in `color`: the facets drawn as outlines.
// Culling still keeps one winding of each, so each edge is drawn once a facet.
std::size_t drawEdges(const std::vector<STL_Facet>& solid, const Drawing& drawing, const QColor& color)
{
    glDisable(GL_LIGHTING);
    glLineWidth(1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    const std::size_t drawn = drawModel(solid, drawing, color, false);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_LIGHTING);
    return drawn;
}

}  // namespace

std::size_t drawFrame(const Camera& camera, const std::vector<STL_Facet>& solid, const Drawing& drawing)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    light();
    turn(camera.xRot, camera.yRot, camera.zRot);
    if (drawing.axisFrame)
        drawing.axisFrame();

    glPushMatrix();
    glScalef(camera.zoom, camera.zoom, camera.zoom);
    std::size_t drawn = 0;
    switch (drawing.mode) {
    case DrawMode::Shaded:
        drawn = drawModel(solid, drawing, drawing.color, true);
        break;
    case DrawMode::ShadedWithEdges:
        // The surfaces pushed back a little, so that their own edges win the
        // depth test along their whole length and do not stitch.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        drawn = drawModel(solid, drawing, drawing.color, true);
        glDisable(GL_POLYGON_OFFSET_FILL);
        drawEdges(solid, drawing, edgeColor());
        break;
    case DrawMode::Wireframe:
        drawn = drawEdges(solid, drawing, drawing.color);
        break;
    }
    if (drawing.over)
        drawing.over();
    glPopMatrix();
    return drawn;
}

void initialise(const QColor& clear)
{
    glClearColor(GLfloat(clear.redF()), GLfloat(clear.greenF()), GLfloat(clear.blueF()), GLfloat(clear.alphaF()));
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Chosen before tracking starts: enabling it in the initial ambient and
    // diffuse mode would copy the initial white into the ambient material
    // and wash every facet out to a near-white.
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    // Keeps the zoom and the Y mirror out of the lighting.
    glEnable(GL_NORMALIZE);
}

void light()
{
    const GLfloat LightAmbient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    const GLfloat LightDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLint LightPos[4] = {0, 0, 10, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, LightAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, LightDiffuse);
    glLightiv(GL_LIGHT0, GL_POSITION, LightPos);
}

void turn(int xRot, int yRot, int zRot)
{
    glRotated(xRot / 16.0, 1.0, 0.0, 0.0);
    glRotated(yRot / 16.0, 0.0, 1.0, 0.0);
    glRotated(zRot / 16.0, 0.0, 0.0, 1.0);
    glScalef(1.0f, -1.0f, 1.0f);
}

void axisFrame(const QColor& x, const QColor& y, const QColor& z)
{
    struct Line {
        const QColor& color;
        double x, y, z;
    };
    const Line lines[3] = {
        {x, 0.2, 0.0, 0.0},
        {y, 0.0, 0.0, -0.2},
        {z, 0.0, 0.2, 0.0},
    };

    glDisable(GL_LIGHTING);
    glLineWidth(10.0f);
    for (const Line& line : lines) {
        glBegin(GL_LINES);
        color(line.color);
        glVertex3d(0.0, 0.0, 0.0);
        glVertex3d(line.x, line.y, line.z);
        glEnd();
    }
    glEnable(GL_LIGHTING);
}

bool windingNormal(const STL_Facet& facet, STL_Point* normal)
{
    const STL_Point* v = facet.Vertex;
    const double ux = v[1].X - v[0].X, uy = v[1].Y - v[0].Y, uz = v[1].Z - v[0].Z;
    const double wx = v[2].X - v[0].X, wy = v[2].Y - v[0].Y, wz = v[2].Z - v[0].Z;
    const STL_Point c{uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
    const double length = std::sqrt(c.X * c.X + c.Y * c.Y + c.Z * c.Z);
    if (!(length > 0) || !std::isfinite(length))
        return false;
    *normal = {c.X / length, c.Y / length, c.Z / length};
    return true;
}

STL_Point drawnNormal(const STL_Facet& facet, Normals normals)
{
    const STL_Point& n = facet.Normal;
    const bool given = std::isfinite(n.X) && std::isfinite(n.Y) && std::isfinite(n.Z)
                       && (n.X != 0 || n.Y != 0 || n.Z != 0);
    if (given && normals == Normals::Stored)
        return n;
    STL_Point wound;
    return windingNormal(facet, &wound) ? wound : n;
}

void facet(const STL_Facet& facet, const QColor& color, Normals normals)
{
    const STL_Point n = drawnNormal(facet, normals);
    const STL_Point* v = facet.Vertex;

    glBegin(GL_TRIANGLES);
    Scene::color(color);
    glNormal3f(GLfloat(n.X), GLfloat(n.Y), GLfloat(n.Z));
    glVertex3d(v[0].X, v[0].Y, v[0].Z);
    glVertex3d(v[1].X, v[1].Y, v[1].Z);
    glVertex3d(v[2].X, v[2].Y, v[2].Z);
    glEnd();

    glBegin(GL_TRIANGLES);
    Scene::color(color);
    glNormal3f(-GLfloat(n.X), -GLfloat(n.Y), -GLfloat(n.Z));
    glVertex3d(v[2].X, v[2].Y, v[2].Z);
    glVertex3d(v[1].X, v[1].Y, v[1].Z);
    glVertex3d(v[0].X, v[0].Y, v[0].Z);
    glEnd();
}

void marks(const std::vector<STL_Facet>& solid, const std::vector<std::size_t>& added,
           const std::vector<STL_Facet>& gone)
{
    if (added.empty() && gone.empty())
        return;
    // Drawn again over the model's own grey: pulled forward, they win its
    // depth test.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -2.0f);
    const QColor amber = addedColor();
    for (const std::size_t at : added)
        if (at < solid.size())
            facet(solid[at], amber);
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (gone.empty())
        return;

    // An outline may lie in a face the model still has: a few steps of the
    // depth buffer nearer, so that it shows there and stays hidden behind
    // anything truly in front.
    GLint depthBits = 24;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(0.0, 0.0, -16.0 / std::ldexp(1.0, std::max(8, int(depthBits))));
    glMultMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);

    glDisable(GL_LIGHTING);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    color(goneColor());
    for (const STL_Facet& f : gone)
        for (int i = 0; i < 3; ++i) {
            const STL_Point& a = f.Vertex[i];
            const STL_Point& b = f.Vertex[(i + 1) % 3];
            glVertex3d(a.X, a.Y, a.Z);
            glVertex3d(b.X, b.Y, b.Z);
        }
    glEnd();
    glEnable(GL_LIGHTING);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

double perspectiveDistance()
{
    return 0.5 / std::tan(qDegreesToRadians(FieldOfViewDegrees / 2.0));
}

void project(int width, int height, GLfloat dx, GLfloat dy, bool perspective)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const GLfloat Ratio = GLfloat(width) / GLfloat(height);
    if (perspective) {
        // The orthographic window, brought from the plane at depth 0 to the
        // near plane, the eye that far in front of that plane.
        const double distance = perspectiveDistance(), k = PerspectiveNear / distance;
        glFrustum((double(dx) - 0.5) * Ratio * k, (double(dx) + 0.5) * Ratio * k, (double(dy) + 0.5) * k,
                  (double(dy) - 0.5) * k, PerspectiveNear, PerspectiveFar);
        glTranslated(0.0, 0.0, -distance);
    } else {
        glOrtho((double(dx) - 0.5) * Ratio, (double(dx) + 0.5) * Ratio, double(dy) + 0.5, double(dy) - 0.5, -1500.0,
                1500.0);
    }
    glMatrixMode(GL_MODELVIEW);
}

Framing frame(const std::vector<STL_Facet>& solid, int xRot, int yRot, int zRot, double ratio, GLfloat zoom,
              const QRectF& part, bool perspective)
{
    Framing framing{false, zoom, 0, 0};
    if (solid.empty() || !(ratio > 0) || !(part.width() > 0 && part.height() > 0))
        return framing;
    // Where a model point lands in eye space at zoom 1: the rotations of
    // turn(), then its mirror in Y.
    const double a = qDegreesToRadians(xRot / 16.0), b = qDegreesToRadians(yRot / 16.0),
                 c = qDegreesToRadians(zRot / 16.0);
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    // Rx(a) Ry(b) Rz(c) diag(1, -1, 1), row by row.
    const double m[3][3] = {
        {cb * cc, cb * sc, sb},
        {sa * sb * cc + ca * sc, -(-sa * sb * sc + ca * cc), -sa * cb},
        {-ca * sb * cc + sa * sc, -(ca * sb * sc + sa * cc), ca * cb},
    };
    // The turned box, a chunk at a time on every core: the least and the
    // greatest are the same in any order.
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    constexpr std::size_t Chunk = 1 << 16;
    std::atomic<std::size_t> next{0};
    std::mutex merge;
    const auto work = [&] {
        for (std::size_t begin; (begin = next.fetch_add(Chunk)) < solid.size();) {
            double l[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, h[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
            for (std::size_t i = begin; i < std::min(solid.size(), begin + Chunk); ++i)
                for (const STL_Point& p : solid[i].Vertex)
                    for (int row = 0; row < 3; ++row) {
                        const double e = m[row][0] * p.X + m[row][1] * p.Y + m[row][2] * p.Z;
                        l[row] = std::min(l[row], e);
                        h[row] = std::max(h[row], e);
                    }
            const std::lock_guard<std::mutex> hold(merge);
            for (int row = 0; row < 3; ++row) {
                low[row] = std::min(low[row], l[row]);
                high[row] = std::max(high[row], h[row]);
            }
        }
    };
    // Threads that cannot start leave their share to the others, this one
    // included; the work asks for no memory.
    STLWorkers::runOn(solid.size() > Chunk ? STLWorkers::usableCores() : 1, work);

    const double Fill = 0.9;
    // The view is `ratio` wide and 1 high, the part a share of that; its
    // depth runs from -1500 to 1500.
    const double partWidth = part.width() * ratio, partHeight = part.height();
    double fitted = zoom;
    const double across = high[0] - low[0], up = high[1] - low[1];
    if (across > 0 || up > 0)
        fitted = Fill * std::min(across > 0 ? partWidth / across : HUGE_VAL, up > 0 ? partHeight / up : HUGE_VAL);
    const double deepest = std::max(std::abs(low[2]), std::abs(high[2]));
    if (deepest > 0)
        fitted = std::min(fitted, Fill * 1500.0 / deepest);
    // The picture's box at that zoom: the eye-space box, or in perspective
    // the model's points as seen on the plane at depth 0.
    double seenLow[2] = {0, 0}, seenHigh[2] = {0, 0};
    if (perspective && std::isnormal(fitted)) {
        const double distance = perspectiveDistance();
        // The nearest point stays at least half the distance from the eye,
        // and the farthest within the view's depth, at every step: a model
        // far from the origin would pass behind the eye or out of sight.
        const double nearest = std::min(high[2] > 0 ? 0.5 * distance / high[2] : HUGE_VAL,
                                        deepest > 0 ? Fill * 1500.0 / deepest : HUGE_VAL);
        fitted = std::min(fitted, nearest);
        const auto seen = [&](double z) {
            seenLow[0] = seenLow[1] = HUGE_VAL;
            seenHigh[0] = seenHigh[1] = -HUGE_VAL;
            for (const STL_Facet& f : solid)
                for (const STL_Point& p : f.Vertex) {
                    const double scale = z * distance / (distance - z * (m[2][0] * p.X + m[2][1] * p.Y + m[2][2] * p.Z));
                    for (int row = 0; row < 2; ++row) {
                        const double e = scale * (m[row][0] * p.X + m[row][1] * p.Y + m[row][2] * p.Z);
                        seenLow[row] = std::min(seenLow[row], e);
                        seenHigh[row] = std::max(seenHigh[row], e);
                    }
                }
            return std::max((seenHigh[0] - seenLow[0]) / partWidth, (seenHigh[1] - seenLow[1]) / partHeight);
        };
        // The picture grows faster than the zoom, so each step lands on the
        // other side of the fit, nearer; after an odd number of steps from
        // the flat fit the model is within it.
        for (int step = 0; step < 5 && fitted > 0; ++step) {
            const double filled = seen(fitted);
            if (!(filled > 0))
                break;
            fitted = std::min(fitted * Fill / filled, nearest);
        }
        seen(fitted);
    }
    framing.zoom = GLfloat(fitted);
    if (!std::isnormal(framing.zoom))
        return framing;
    framing.ok = true;
    // The box's centre at the part's: pans of 0 put it at the view's centre,
    // and the offsets are exactly 0 for the whole view.
    const QPointF centre = part.center();
    // Flat, the box's centre at the float zoom the picture is drawn with.
    const double centreAcross = perspective ? (seenLow[0] + seenHigh[0]) / 2.0
                                       : double(framing.zoom) * (low[0] + high[0]) / 2.0;
    const double centreUp = perspective ? (seenLow[1] + seenHigh[1]) / 2.0 : double(framing.zoom) * (low[1] + high[1]) / 2.0;
    framing.dx = GLfloat(centreAcross / ratio + (0.5 - centre.x()));
    framing.dy = GLfloat(centreUp + (0.5 - centre.y()));
    return framing;
}

}  // namespace Scene
