// Picking on models the tests make, through cameras framed as the view frames
// them: the first facet along a pixel's ray, the corners, the figures
// between two points, their texts, and what a reload keeps.

#include "camera.h"
#include "hit.h"
#include "picks.h"
#include "scene.h"

#include "pick_models.h"
#include "test_values.h"

#include <QMatrix4x4>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <cstring>

// Runs Pick's functions on models built in memory and compares the answers with references worked
// out separately: a slab test on a box, the points rays are aimed at, and the matrices Qt's own
// class builds. Most camera tests go through framed(), which turns a Scene preset into a
// Pick::Camera, then ask pointAt or firstHit for the facet met. The later tests fill a Picks by
// hand or by picking, and check what measure, readout, copied and follow make of it. A slot ending
// in _data fills the rows with which Qt Test runs the slot of the same name. Registering STL_Point
// as a metatype lets it stand in those rows as a column.
Q_DECLARE_METATYPE(STL_Point)

namespace {

using TestValues::shown;

QByteArray text(const STL_Point& p)
{
    return "(" + shown(p.X) + ", " + shown(p.Y) + ", " + shown(p.Z) + ")";
}

bool sameBits(const STL_Point& a, const STL_Point& b)
{
    return TestValues::sameBits(a.X, b.X) && TestValues::sameBits(a.Y, b.Y) && TestValues::sameBits(a.Z, b.Z);
}

using PickModels::cube;
using PickModels::facetsOf;

// A tetrahedron of side 10 from the corner (10^6, 10^6, 10^6): its slanted
// face fills what the front view sees of it.
const double Far = 1e6;
// Each facet is wound so that the right-hand rule gives its stored outward normal. The coordinates
// are whole numbers, so they are exact doubles even at 10^6, where neighbouring doubles lie about
// 1.2e-10 apart.
std::vector<STL_Facet> farTetrahedron()
{
    const STL_Point a{Far, Far, Far}, b{Far + 10, Far, Far}, c{Far, Far + 10, Far}, d{Far, Far, Far + 10};
    const STL_Facet f[4] = {{{a, c, b}, {0, 0, -1}}, {{a, b, d}, {0, -1, 0}}, {{a, d, c}, {-1, 0, 0}},
                            {{b, c, d}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}}};
    return {f, f + 4};
}

const Scene::Preset& presetNamed(const QString& name)
{
    for (const Scene::Preset& p : Scene::Presets)
        if (name == QLatin1String(p.name))
            return p;
    // A misspelt preset in a data row aborts the whole run here instead of failing one row. qFatal
    // does not return, so no value is needed after it.
    qFatal("no preset %s", qPrintable(name));
}

// The view's camera with the model framed in a preset as Home frames it.
Pick::Camera framed(const std::vector<STL_Facet>& solid, const QString& preset, bool perspective, int width = 400,
                    int height = 300)
{
    const Scene::Preset& p = presetNamed(preset);
    Pick::Camera camera;
    camera.xRot = p.x;
    camera.yRot = p.y;
    camera.zRot = p.z;
    camera.width = width;
    camera.height = height;
    camera.perspective = perspective;
    camera.fieldOfView = Scene::FieldOfViewDegrees;
    camera.near = Scene::PerspectiveNear;
    camera.far = Scene::PerspectiveFar;
    // The width to height ratio is divided in float and then widened, the same way camera()
    // computes it for its reference projection. Dividing in double would frame for a slightly
    // different ratio.
    const Scene::Framing f = Scene::frame(solid, p.x, p.y, p.z, double(float(width) / float(height)), 0.001f,
                                          QRectF(0, 0, 1, 1), perspective);
    if (!f.ok)
        qFatal("no framing");
    camera.zoom = f.zoom;
    camera.dx = f.dx;
    camera.dy = f.dy;
    return camera;
}

// How many pixels a model unit along `axis` at `p` covers in the picture.
double pixelsPerUnit(const Pick::Camera& camera, const STL_Point& p, int axis)
{
    // Steps one unit along the axis and measures how far the drawn pixel moves. An axis seen
    // end-on in an orthographic view moves it by about nothing, so a caller that divides by the
    // result must ask for an axis lying across the view.
    STL_Point q = p;
    (axis == 0 ? q.X : axis == 1 ? q.Y : q.Z) += 1;
    double x, y, qx, qy;
    if (!Pick::pixelOf(camera, p, &x, &y) || !Pick::pixelOf(camera, q, &qx, &qy))
        qFatal("a point behind the eye");
    return std::hypot(qx - x, qy - y);
}

// Gives a pixel position in X and Y, with Z unused at 0. The share is taken along the line on the
// screen, not along the model: from pixel (100, 200) to (200, 150) a share of 0.1 gives (110,
// 195).
STL_Point pixelTowards(const Pick::Camera& camera, const STL_Point& from, const STL_Point& to, double share)
{
    double fx, fy, tx, ty;
    if (!Pick::pixelOf(camera, from, &fx, &fy) || !Pick::pixelOf(camera, to, &tx, &ty))
        qFatal("a point behind the eye");
    return {fx + share * (tx - fx), fy + share * (ty - fy), 0};
}

double length(const STL_Point& p)
{
    return std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z);
}

STL_Point minus(const STL_Point& a, const STL_Point& b)
{
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

// Where the ray enters the box [low, high], by slabs: the reference for the
// first facet of a closed box. NaN when it misses or the entry is too near
// an edge of the box to tell.
double entry(const Pick::Ray& ray, const STL_Point& low, const STL_Point& high, double margin)
{
    // Each axis gives the interval of ray parameters between the box's two planes, and the ray is
    // inside the box where the three intervals overlap. From (0, 0, 100) along (0, 0, -1) with the
    // box from -30 to 30, x and y set no limit and z gives 70 to 130, so the entry is 70.
    const double o[3] = {ray.origin.X, ray.origin.Y, ray.origin.Z};
    const double d[3] = {ray.direction.X, ray.direction.Y, ray.direction.Z};
    const double lo[3] = {low.X, low.Y, low.Z}, hi[3] = {high.X, high.Y, high.Z};
    double in = -HUGE_VAL, out = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to these two planes would divide by zero below. Well between them it puts
        // no limit on the interval; clearly outside them it is a sure miss, HUGE_VAL; within the
        // margin of a plane it is undecided, NaN.
        if (d[k] == 0) {
            if (o[k] <= lo[k] + margin || o[k] >= hi[k] - margin)
                return o[k] < lo[k] - margin || o[k] > hi[k] + margin ? HUGE_VAL : NAN;
            continue;
        }
        const double a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
        in = std::max(in, std::min(a, b));
        out = std::min(out, std::max(a, b));
    }
    // The interval is in ray parameters and the margin in model units, so the direction's length
    // converts one to the other. An overlap, or a gap, shorter than the margin means the ray
    // grazes an edge of the box, where rounding could tip the answer either way.
    const double scale = length(ray.direction);
    if (std::abs(out - in) * scale < margin)
        return NAN;
    // An empty overlap is a clear miss and gives HUGE_VAL, which the caller tells apart from the
    // undecided NaN.
    return in < out ? in : HUGE_VAL;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot whose name ends in _data is not a test of its own: it is called to fill the table for its
// partner. The name pairs must therefore stay in step when a slot is renamed.
class TestPick : public QObject {
    Q_OBJECT

private slots:
    void centrePick_data();
    void centrePick();
    void snapping_data();
    void snapping();
    void nearFaceFirst_data();
    void nearFaceFirst();
    void watertight_data();
    void watertight();
    void nothingPicked_data();
    void nothingPicked();
    void camera_data();
    void camera();
    void measurement_data();
    void measurement();
    void thirdPickStartsAnew();
    void readout_data();
    void readout();
    void copied_data();
    void copied();
    void reload_data();
    void reload();
};

void TestPick::centrePick_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<bool>("perspective");
    QTest::addColumn<bool>("inward");
    QTest::addColumn<int>("axis");  // the axis across the face seen
    QTest::addColumn<double>("side");

    QTest::newRow("front view: the front face") << "front" << false << false << 2 << 30.0;
    QTest::newRow("front view, perspective") << "front" << true << false << 2 << 30.0;
    // With the winding reversed the near face points away from the eye, yet the same face at z =
    // 30 is expected. Picking that dropped facets by the way they face would go through to z = -30
    // and fail these rows.
    QTest::newRow("front view, facets wound inwards") << "front" << false << true << 2 << 30.0;
    QTest::newRow("perspective, facets wound inwards") << "front" << true << true << 2 << 30.0;
    QTest::newRow("rear view: the back face") << "rear" << false << false << 2 << -30.0;
    QTest::newRow("left view: the face at x = -30") << "left" << false << false << 0 << -30.0;
    QTest::newRow("top view: the face at y = 30") << "top" << true << false << 1 << 30.0;
}

// The view's centre lands on the face seen, within a pixel of its centre;
// the face's own coordinate is exact.
void TestPick::centrePick()
{
    QFETCH(QString, preset);
    QFETCH(bool, perspective);
    QFETCH(bool, inward);
    QFETCH(int, axis);
    QFETCH(double, side);

    const std::vector<STL_Facet> solid = cube(1, inward);
    const Pick::Camera camera = framed(solid, preset, perspective);
    Pick::Point point;
    // At 400 by 300 this is pixel position (200.5, 150.5), half a pixel from the exact centre in
    // each direction. That offset is why the coordinates across the face are allowed a pixel's
    // worth of model units below.
    QVERIFY(Pick::pointAt(solid, camera, camera.width / 2 + 0.5, camera.height / 2 + 0.5, false, &point));
    const double at[3] = {point.at.X, point.at.Y, point.at.Z};
    // Compared with no tolerance: on a face at z = 30 the point must come back with exactly 30,
    // not a neighbouring double.
    QVERIFY2(at[axis] == side, (text(point.at)).constData());
    for (const int across : {(axis + 1) % 3, (axis + 2) % 3})
        QVERIFY2(std::abs(at[across]) <= 1 / pixelsPerUnit(camera, point.at, across), (text(point.at)).constData());
    // Checked before the facet number is used as an index just below.
    QVERIFY(point.facet < solid.size());
    const double n[3] = {solid[point.facet].Normal.X, solid[point.facet].Normal.Y, solid[point.facet].Normal.Z};
    // The absolute value lets the inward rows pass too, since their normals have the opposite
    // sign. A component of 1 along the axis shows that the facet reported belongs to the face seen
    // or its opposite, and the exact coordinate above settles which.
    QCOMPARE(std::abs(n[axis]), 1.0);
}

void TestPick::snapping_data()
{
    QTest::addColumn<bool>("tetrahedron");
    QTest::addColumn<bool>("perspective");
    QTest::addColumn<STL_Point>("corner");
    QTest::addColumn<STL_Point>("inside");  // a point of the face seen, towards which the pointer is off the corner

    const STL_Point face{0, 0, 30};
    for (const bool perspective : {false, true}) {
        const char* in = perspective ? ", perspective" : "";
        QTest::addRow("cube, bottom left%s", in) << false << perspective << STL_Point{-30, -30, 30} << face;
        QTest::addRow("cube, bottom right%s", in) << false << perspective << STL_Point{30, -30, 30} << face;
        QTest::addRow("cube, top right%s", in) << false << perspective << STL_Point{30, 30, 30} << face;
        QTest::addRow("cube, top left%s", in) << false << perspective << STL_Point{-30, 30, 30} << face;
        // Perspective turns about the origin: far from it a model has no
        // useful framing there.
        if (perspective)
            continue;
        // The centroid of the slanted face: each coordinate is 10^6 in two of its corners and 10^6
        // + 10 in the third, which averages to 10^6 + 10/3.
        const STL_Point slanted{Far + 10 / 3.0, Far + 10 / 3.0, Far + 10 / 3.0};
        QTest::addRow("tetrahedron at 10^6, x corner%s", in)
            << true << perspective << STL_Point{Far + 10, Far, Far} << slanted;
        QTest::addRow("tetrahedron at 10^6, y corner%s", in)
            << true << perspective << STL_Point{Far, Far + 10, Far} << slanted;
        // In front of the corner the front view cannot see: the nearer one.
        QTest::addRow("tetrahedron at 10^6, z corner%s", in)
            << true << perspective << STL_Point{Far, Far, Far + 10} << slanted;
    }
}

// A pointer a little off a corner, towards the face: snapped, the corner's
// very doubles; not snapped, a point of the face near the pointer.
void TestPick::snapping()
{
    QFETCH(bool, tetrahedron);
    QFETCH(bool, perspective);
    QFETCH(STL_Point, corner);
    QFETCH(STL_Point, inside);

    // The cube's sides are cut into 3 x 3 squares of side 20, so the face seen has many vertices
    // besides the four wanted and a snap to a wrong one shows up.
    const std::vector<STL_Facet> solid = tetrahedron ? farTetrahedron() : cube(3);
    // The tetrahedron is framed by its depth far from the origin: a big view.
    const Pick::Camera camera = framed(solid, QStringLiteral("front"), perspective, 1600, 1200);
    // The cube's corner is about 42.4 units from the middle of its face, so a tenth of the way
    // puts the pointer about 4.2 units in. That is well inside the corner's own square of side 20,
    // which leaves the wanted corner the nearest vertex.
    const STL_Point pointer = pixelTowards(camera, corner, inside, 0.1);
    Pick::Point snapped, plain;
    QVERIFY(Pick::pointAt(solid, camera, pointer.X, pointer.Y, true, &snapped));
    QVERIFY2(sameBits(snapped.at, corner), (text(snapped.at)).constData());
    // The corner's coordinates alone could have come from a neighbouring facet, as several share
    // it. The facet reported with the point must itself have that corner.
    bool isCorner = false;
    for (const STL_Point& v : solid[snapped.facet].Vertex)
        isCorner = isCorner || sameBits(v, corner);
    QVERIFY(isCorner);

    QVERIFY(Pick::pointAt(solid, camera, pointer.X, pointer.Y, false, &plain));
    // Snapping may move the point but must not change which facet is picked; the plane check below
    // relies on this, because it measures from a corner of the snapped facet.
    QCOMPARE(plain.facet, snapped.facet);
    double x, y;
    QVERIFY(Pick::pixelOf(camera, plain.at, &x, &y));
    QVERIFY2(std::hypot(x - pointer.X, y - pointer.Y) < 1e-3, (text(plain.at)).constData());
    // On the facet's plane to the doubles' precision, far from the origin too.
    const STL_Point n = Pick::windingNormal(solid[plain.facet]);
    // Taking the difference from the corner first keeps the dot product on figures of about ten
    // units instead of a million, so the rounding of the check itself stays well below 1e-9.
    const STL_Point off = minus(plain.at, corner);
    QVERIFY2(std::abs(off.X * n.X + off.Y * n.Y + off.Z * n.Z) < 1e-9, (text(plain.at)).constData());
}

void TestPick::nearFaceFirst_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<bool>("perspective");
    QTest::addColumn<bool>("inward");
    // The rows are built from Scene::Presets, four for each preset, so a preset added there is
    // tested here without further work.
    for (const Scene::Preset& p : Scene::Presets)
        for (const bool perspective : {false, true})
            for (const bool inward : {false, true})
                QTest::addRow("%s%s%s", p.name, perspective ? ", perspective" : "", inward ? ", wound inwards" : "")
                    << QString::fromLatin1(p.name) << perspective << inward;
}

// Over a grid of pixels across the view, the pick is where the ray enters
// the cube: never the far side through the near one, never a ray through
// its outline that slips through it, nothing beside it.
void TestPick::nearFaceFirst()
{
    QFETCH(QString, preset);
    QFETCH(bool, perspective);
    QFETCH(bool, inward);

    const std::vector<STL_Facet> solid = cube(4, inward);
    const Pick::Camera camera = framed(solid, preset, perspective, 320, 240);
    int hits = 0;
    // Every third pixel each way on 320 x 240 makes 107 x 80 = 8560 rays, taken through pixel
    // centres. The cube's 4 x 4 cut puts many facet edges under the grid, where a gap between
    // neighbours would let a ray through to the far side.
    for (int y = 0; y < camera.height; y += 3)
        for (int x = 0; x < camera.width; x += 3) {
            const Pick::Ray ray = Pick::rayAt(camera, x + 0.5, y + 0.5);
            const double expected = entry(ray, {-30, -30, -30}, {30, 30, 30}, 1e-9);
            // Rays too close to the outline are skipped, because there the reference itself cannot
            // say whether the cube is hit.
            if (std::isnan(expected))
                continue;
            const Pick::Hit hit = Pick::firstHit(solid, ray);
            const QByteArray where = "pixel " + QByteArray::number(x) + ", " + QByteArray::number(y);
            if (expected == HUGE_VAL) {
                QVERIFY2(!hit.found, (where + " picks " + text(hit.point)).constData());
                continue;
            }
            QVERIFY2(hit.found, (where).constData());
            // Both values are ray parameters, so their difference is multiplied by the direction's
            // length to be judged in model units. The direction need not have length 1.
            QVERIFY2(std::abs(hit.t - expected) * length(ray.direction) < 1e-9,
                     (where + " picks " + text(hit.point)).constData());
            ++hits;
        }
    // Guards against an empty success: if the framing left the cube tiny or out of view, the
    // pixels would be misses or skipped and the loop would pass without testing a hit.
    QVERIFY(hits > 1000);
}

void TestPick::watertight_data()
{
    QTest::addColumn<STL_Point>("centre");
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("corners");  // aimed at corners, or at the middles of edges

    QTest::newRow("sphere at the origin, through its corners") << STL_Point{0, 0, 0} << 1.0 << true;
    QTest::newRow("sphere at the origin, through its edges") << STL_Point{0, 0, 0} << 1.0 << false;
    QTest::newRow("sphere at 10^6, through its corners") << STL_Point{Far, -Far, Far} << 10.0 << true;
    QTest::newRow("sphere at 10^6, through its edges") << STL_Point{Far, -Far, Far} << 10.0 << false;
}

// Rays from every side through the corners and edges that facets of a
// closed, convex sphere share: each meets the sphere where it was aimed.
void TestPick::watertight()
{
    QFETCH(STL_Point, centre);
    QFETCH(double, radius);
    QFETCH(bool, corners);

    std::vector<STL_Facet> solid = facetsOf(StlMeshes::sphere({centre.X, centre.Y, centre.Z}, radius, 10));
    // The strips' last sector meets the first at the sine of 2 pi, not 0:
    // welded to the first's doubles, or the sphere would have a crack there.
    for (STL_Facet& f : solid)
        for (STL_Point& v : f.Vertex)
            if (std::abs(v.Y - centre.Y) < 1e-12 * radius)
                v.Y = centre.Y;
    // The fixed seed gives the same rays on each run, so a failing aim can be reproduced.
    QRandomGenerator random(37);
    int rays = 0;
    for (const STL_Facet& f : solid)
        for (int i = 0; i < 3; ++i) {
            // Edges are taken as corners 0-1, 1-2 and 2-0. Two facets sharing an edge run along it
            // in opposite directions, but a + b equals b + a in doubles, so both aim at the very
            // same midpoint.
            const STL_Point& a = f.Vertex[i];
            const STL_Point& b = f.Vertex[(i + 1) % 3];
            const STL_Point aim =
                corners ? a : STL_Point{(a.X + b.X) / 2, (a.Y + b.Y) / 2, (a.Z + b.Z) / 2};
            // Into the sphere from outside: against the way out at the aim.
            const STL_Point out = minus(aim, centre);
            STL_Point d;
            // Draws again until the direction is usable. Vectors of length 0.1 or less are
            // refused, so the division below is never by almost nothing, and the dot product must
            // be at most -0.5 of the two lengths, which keeps directions within 60 degrees of
            // straight inwards. Flatter ones would skim the surface and make the hit point
            // ill-defined.
            do {
                d = {random.generateDouble() * 2 - 1, random.generateDouble() * 2 - 1, random.generateDouble() * 2 - 1};
            } while (!(length(d) > 0.1) || d.X * out.X + d.Y * out.Y + d.Z * out.Z > -0.5 * length(d) * length(out));
            d = {d.X / length(d), d.Y / length(d), d.Z / length(d)};
            Pick::Ray ray;
            ray.valid = true;
            // With a direction of length 1 the aim lies at parameter 4 x radius, 40 for the sphere
            // of radius 10. The start is then at least three radii from the centre, outside the
            // sphere, so on a convex body the aim is the first point met.
            ray.origin = {aim.X - 4 * radius * d.X, aim.Y - 4 * radius * d.Y, aim.Z - 4 * radius * d.Z};
            ray.direction = d;
            // This ray does not come from a camera, so its depth range is opened to everything in
            // front of its origin.
            ray.near = 0;
            ray.far = HUGE_VAL;
            const Pick::Hit hit = Pick::firstHit(solid, ray);
            QVERIFY2(hit.found, ("aimed at " + text(aim)).constData());
            // The tolerance grows with the distance from the origin, as the rounding of the
            // coordinates does. It is 1e-9 for the unit sphere at the origin and about 1.7e-3 for
            // the one at 10^6, whose centre is some 1.73 million units away.
            QVERIFY2(length(minus(hit.point, aim)) < 1e-9 * (radius + length(centre)),
                     ("aimed at " + text(aim) + ", picks " + text(hit.point)).constData());
            ++rays;
        }
    QVERIFY(rays > 1000);
}

void TestPick::nothingPicked_data()
{
    QTest::addColumn<int>("model");  // 0 the cube, 1 nothing, 2 the cube behind the eye plane's depth, 3 a facet of NaN
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    QTest::newRow("the background beside the cube") << 0 << 400 << 20.5 << 150.5;
    QTest::newRow("the top left pixel") << 0 << 400 << 0.5 << 0.5;
    QTest::newRow("just beside its right edge") << 0 << 400 << 335.5 << 150.5;
    QTest::newRow("an empty model") << 1 << 400 << 200.5 << 150.5;
    QTest::newRow("a view without width") << 0 << 0 << 0.0 << 150.5;
    QTest::newRow("a cube beyond the view's depth") << 2 << 400 << 200.5 << 150.5;
    QTest::newRow("a facet of NaN before the background") << 3 << 400 << 20.5 << 150.5;
}

void TestPick::nothingPicked()
{
    QFETCH(int, model);
    QFETCH(int, width);
    QFETCH(double, x);
    QFETCH(double, y);

    std::vector<STL_Facet> solid = cube();
    // Framed on the whole cube at the usual width before the row's change is made. The camera is
    // therefore otherwise the same in each row, and an empty or NaN model does not have to be
    // framed.
    Pick::Camera camera = framed(solid, QStringLiteral("front"), false);
    camera.width = width;
    if (model == 1)
        solid.clear();
    // The orthographic view reaches 1500 view units each way in depth, and zoom turns model units
    // into view units. Moving the cube by 1600 / zoom therefore shifts it by 1600 view units, past
    // that limit, while it stays at the same place on the screen.
    if (model == 2)
        for (STL_Facet& f : solid)
            for (STL_Point& v : f.Vertex)
                v.Z += 1600 / double(camera.zoom);
    // Comparisons with NaN are false, so a facet test written as a chain of rejections could let
    // such a facet through. The second facet is the harder case: it is huge, lies in front of the
    // background, and just one of its coordinates is NaN.
    if (model == 3) {
        const double nan = std::nan("");
        solid.push_back({{{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}, {0, 0, 1}});
        solid.push_back({{{-1000, -1000, 100}, {1000, -1000, 100}, {nan, 1000, 100}}, {0, 0, 1}});
    }
    Pick::Point point;
    // Both ways of picking must report nothing: snapping must not turn a miss into a nearby
    // corner.
    QVERIFY2(!Pick::pointAt(solid, camera, x, y, false, &point), (text(point.at)).constData());
    QVERIFY(!Pick::pointAt(solid, camera, x, y, true, &point));
}

void TestPick::camera_data()
{
    QTest::addColumn<bool>("perspective");
    QTest::newRow("orthographic") << false;
    QTest::newRow("perspective") << true;
}

// The matrices are those the toolkit's own matrix class makes from the
// view's recipe, and a pixel's ray runs through every model point drawn at
// that pixel: the drawing and the picking read the same camera.
void TestPick::camera()
{
    QFETCH(bool, perspective);

    QRandomGenerator random(2027);
    for (int round = 0; round < 200; ++round) {
        Pick::Camera c;
        // Angles are in sixteenths of a degree, so 5760 is a full turn and the range runs almost a
        // turn either way, negative angles included.
        c.xRot = random.bounded(-5760, 5760);
        c.yRot = random.bounded(-5760, 5760);
        c.zRot = random.bounded(-5760, 5760);
        c.dx = float(random.generateDouble() - 0.5);
        c.dy = float(random.generateDouble() - 0.5);
        // A factor from 1 up to 2 times a power of two from -12 to 3 spreads the zoom evenly over
        // its scales, from about 0.00024 to just under 16.
        c.zoom = float(std::ldexp(1.0 + random.generateDouble(), random.bounded(-12, 4)));
        c.width = random.bounded(1, 2000);
        c.height = random.bounded(1, 2000);
        c.perspective = perspective;
        c.fieldOfView = 10 + random.generateDouble() * 60;
        c.near = 0.01;
        c.far = 3000;
        const QByteArray camera = "round " + QByteArray::number(round);

        // Each call multiplies on the right, so a model point is scaled first, then mirrored in y,
        // then turned about z, y and x in that order. The mirroring is undone by the projection
        // below, whose bottom edge has the larger y; changing one without the other would turn the
        // picture upside down.
        QMatrix4x4 view;
        view.rotate(float(c.xRot / 16.0), 1, 0, 0);
        view.rotate(float(c.yRot / 16.0), 0, 1, 0);
        view.rotate(float(c.zRot / 16.0), 0, 0, 1);
        view.scale(1, -1, 1);
        view.scale(c.zoom);
        const double ratio = double(float(c.width) / float(c.height));
        QMatrix4x4 projection;
        if (perspective) {
            // The orthographic window at the near plane, seen from far enough
            // in front of depth 0 that it is one unit high there.
            const double distance = 0.5 / std::tan(c.fieldOfView * M_PI / 360), k = c.near / distance;
            // The factor k shrinks the window at depth 0 to the near plane. At 45 degrees the
            // distance is 0.5 / tan 22.5 = 1.207 and k is 0.01 / 1.207 = 0.0083: the window is
            // 0.0083 high at the near plane and, growing in proportion to the distance, one unit
            // high at 1.207.
            projection.frustum(float((c.dx - 0.5) * ratio * k), float((c.dx + 0.5) * ratio * k),
                               float((c.dy + 0.5) * k), float((c.dy - 0.5) * k), float(c.near), float(c.far));
            projection.translate(0, 0, float(-distance));
        } else {
            projection.ortho(float((c.dx - 0.5) * ratio), float((c.dx + 0.5) * ratio), float(c.dy + 0.5),
                             float(c.dy - 0.5), -1500, 1500);
        }
        const Pick::Matrix mv = Pick::modelView(c), pr = Pick::projection(c);
        // QMatrix4x4 hands out its elements column by column, so comparing index with index also
        // requires Pick::Matrix to be laid out in columns.
        for (int i = 0; i < 16; ++i) {
            const double drawnView = double(view.constData()[i]), drawnProjection = double(projection.constData()[i]);
            // The reference is kept in floats. The rotated and scaled entries are of the size of
            // the zoom, so the tolerance follows it; a fixed one would be meaningless at a zoom of
            // 0.00024.
            QVERIFY2(std::abs(mv[i] - drawnView) <= 1e-6 * double(c.zoom),
                     (camera + " model-view " + QByteArray::number(i)).constData());
            // Relative for large entries, absolute below 1. A view 1 wide and 1999 high has an
            // orthographic x scale of 2 x 1999 = 3998, which allows a difference of about 0.4.
            QVERIFY2(std::abs(pr[i] - drawnProjection) <= 1e-4 * std::max(1.0, std::abs(pr[i])),
                     (camera + " projection " + QByteArray::number(i) + ": " + shown(pr[i]) + " against "
                      + shown(drawnProjection))
                         .constData());
        }

        // Within half a view of the origin: in front of the eye in perspective.
        const STL_Point p{(random.generateDouble() - 0.5) / 2 / double(c.zoom),
                          (random.generateDouble() - 0.5) / 2 / double(c.zoom),
                          (random.generateDouble() - 0.5) / 2 / double(c.zoom)};
        double x, y;
        // At the widest angle, 70 degrees, the eye is 0.5 / tan 35 = 0.714 view units from the
        // origin, while the point is at most 0.433 away, so a failure here cannot be blamed on a
        // point behind the eye.
        QVERIFY2(Pick::pixelOf(c, p, &x, &y), (camera).constData());
        const Pick::Ray ray = Pick::rayAt(c, x, y);
        QVERIFY(ray.valid);
        // The point's distance from the ray's line, in view units.
        const STL_Point o = minus(p, ray.origin);
        // The parameter of the point on the ray nearest to p. Dividing by the squared length puts
        // it in the ray's own units, which is what allows the comparison with near and far below.
        const double along = (o.X * ray.direction.X + o.Y * ray.direction.Y + o.Z * ray.direction.Z)
                             / (length(ray.direction) * length(ray.direction));
        const STL_Point off{o.X - along * ray.direction.X, o.Y - along * ray.direction.Y,
                            o.Z - along * ray.direction.Z};
        QVERIFY2(length(off) * double(c.zoom) < 1e-9, (camera).constData());
        QVERIFY2(along >= ray.near && along <= ray.far, (camera).constData());
    }
}

void TestPick::measurement_data()
{
    QTest::addColumn<QString>("firstView");
    QTest::addColumn<STL_Point>("first");  // where the pointer is, on the model
    QTest::addColumn<QString>("secondView");
    QTest::addColumn<STL_Point>("second");
    QTest::addColumn<bool>("snap");
    QTest::addColumn<double>("distance");
    QTest::addColumn<STL_Point>("delta");
    QTest::addColumn<double>("angle");

    // In the rows that snap, the pointer is one unit in from the corner along two axes while the
    // expected figures are for the corners themselves: 29 - (-29) is 58, but the distance wanted
    // is 60.
    QTest::newRow("two corners of an edge: 60 along x, the same face")
        << "front" << STL_Point{-29, -29, 30} << "front" << STL_Point{29, -29, 30} << true << 60.0
        << STL_Point{60, 0, 0} << 0.0;
    QTest::newRow("a face's diagonal") << "front" << STL_Point{29, 29, 30} << "front" << STL_Point{-29, -29, 30}
                                       << true << std::sqrt(7200.0) << STL_Point{-60, -60, 0} << 0.0;
    QTest::newRow("across the cube's body") << "front" << STL_Point{29, 29, 30} << "bottom"
                                            << STL_Point{-29, -30, -29} << true << std::sqrt(10800.0)
                                            << STL_Point{-60, -60, -60} << 90.0;
    QTest::newRow("faces at right angles") << "front" << STL_Point{10, 5, 30} << "right" << STL_Point{30, 5, 10}
                                           << false << std::sqrt(800.0) << STL_Point{20, 0, -20} << 90.0;
    // The angle is taken between the directions the facets face, from 0 to 180 degrees, and is not
    // folded to the acute one. Opposite faces give 180 although their planes are parallel.
    QTest::newRow("opposite faces") << "front" << STL_Point{0, 0, 30} << "rear" << STL_Point{0, 0, -30} << false
                                    << 60.0 << STL_Point{0, 0, -60} << 180.0;
}

// Two picks, as a user makes them, turning between them: the distance, its
// components and the angle between the facets.
void TestPick::measurement()
{
    QFETCH(QString, firstView);
    QFETCH(STL_Point, first);
    QFETCH(QString, secondView);
    QFETCH(STL_Point, second);
    QFETCH(bool, snap);
    QFETCH(double, distance);
    QFETCH(STL_Point, delta);
    QFETCH(double, angle);

    const std::vector<STL_Facet> solid = cube(2);
    Pick::Point points[2];
    const QString views[2] = {firstView, secondView};
    const STL_Point aims[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        // The camera is framed anew for each pick, as when the user turns the model in between.
        // The points must come back in model coordinates, or picks from two views could not be
        // measured against each other.
        const Pick::Camera camera = framed(solid, views[i], false);
        double x, y;
        QVERIFY(Pick::pixelOf(camera, aims[i], &x, &y));
        QVERIFY(Pick::pointAt(solid, camera, x, y, snap, &points[i]));
        // A snapped point lies the square root of 2, about 1.414, from its aim one unit in along
        // two axes, so 1.5 admits the right corner but not another vertex of the 30 unit squares.
        QVERIFY2(length(minus(points[i].at, aims[i])) < (snap ? 1.5 : 1e-6), (text(points[i].at)).constData());
    }
    const Pick::Measurement m = Pick::measure(points[0], points[1]);
    if (snap) {
        QCOMPARE(m.distance, distance);
        QVERIFY2(sameBits(m.delta, delta), (text(m.delta)).constData());
    } else {
        QVERIFY(std::abs(m.distance - distance) < 1e-6);
        QVERIFY2(length(minus(m.delta, delta)) < 1e-6, (text(m.delta)).constData());
    }
    // QCOMPARE's fuzzy comparison accepts nothing but zero against 0.0, so facets of one face must
    // give an angle of exactly 0. An angle that rounding left at a millionth of a degree would
    // fail.
    if (angle == 0)
        QCOMPARE(m.angle, 0.0);
    else
        QVERIFY2(std::abs(m.angle - angle) < 1e-12, (shown(m.angle)).constData());
}

void TestPick::thirdPickStartsAnew()
{
    const std::vector<STL_Facet> solid = cube();
    Pick::Picks picks;
    // The third add finds two points already held, drops both and starts a new pair, so what
    // remains is the single point on facet 2.
    for (std::size_t i = 0; i < 3; ++i)
        picks.add({solid[i].Vertex[0], i, solid[i]});
    QCOMPARE(picks.points().size(), std::size_t(1));
    QCOMPARE(picks.points()[0].facet, std::size_t(2));
    picks.add({solid[5].Vertex[1], 5, solid[5]});
    QCOMPARE(picks.points().size(), std::size_t(2));
    picks.clear();
    QVERIFY(picks.empty());
    QCOMPARE(Pick::readout(picks), QString());
    QCOMPARE(Pick::copied(picks), QString());
}

void TestPick::readout_data()
{
    QTest::addColumn<bool>("tilted");  // the facet at 45 degrees about y, or in the plane z = 0
    QTest::addColumn<STL_Point>("first");
    QTest::addColumn<STL_Point>("storedNormal");
    QTest::addColumn<STL_Point>("second");  // NaN: one point only
    QTest::addColumn<QString>("expected");

    const STL_Point up{0, 0, 1};
    const double none = std::nan("");
    // The text numbers facets from 1, so index 0 reads as facet 1. The 1e-20 is noise beside a
    // coordinate of -2 and is expected as plain 0.
    QTest::newRow("one point, its normal as the winding's")
        << false << STL_Point{1.0 / 3, -2, 1e-20} << up << STL_Point{none, none, none}
        << "point 1: 0.333333, -2, 0\nfacet 1, normal 0, 0, 1";
    QTest::newRow("a stored normal unlike the winding's")
        << false << STL_Point{0, 0, 0} << STL_Point{0, 1, 0} << STL_Point{none, none, none}
        << "point 1: 0, 0, 0\nfacet 1, normal 0, 1, 0 (winding 0, 0, 1)";
    // Rounding the root of a half to float moves it by about 1e-8 from the winding's double. That
    // is the ordinary state of a normal stored in floats and must not bring up the note about the
    // winding.
    const double half = double(float(std::sqrt(0.5)));
    QTest::newRow("a normal in floats reads as the winding's")
        << true << STL_Point{0, 0, 0} << STL_Point{half, 0, -half} << STL_Point{none, none, none}
        << "point 1: 0, 0, 0\nfacet 1, normal 0.707107, 0, -0.707107";
    // Both x coordinates print as 1.23457e+06, yet the distance is 1: the figures must be computed
    // from the doubles, not from the rounded text. The second point's index 6 reads as facet 7.
    QTest::newRow("two points far out: six digits")
        << false << STL_Point{1234567.25, 0.5, 2} << up << STL_Point{1234568.25, 0.5, 2}
        << QString::fromUtf8("point 1: 1.23457e+06, 0.5, 2\nfacet 1, normal 0, 0, 1\n"
                             "point 2: 1.23457e+06, 0.5, 2\nfacet 7, normal 0, 0, 1\n"
                             "distance: 1\ndx, dy, dz: 1, 0, 0\nangle: 0\u00b0");
}

// The box's text: six significant digits, noise next to the figures as 0.
void TestPick::readout()
{
    QFETCH(bool, tilted);
    QFETCH(STL_Point, first);
    QFETCH(STL_Point, storedNormal);
    QFETCH(STL_Point, second);
    QFETCH(QString, expected);

    const STL_Facet facet = tilted ? STL_Facet{{{0, 0, 0}, {0, 1, 0}, {1, 0, 1}}, storedNormal}
                                   : STL_Facet{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, storedNormal};
    Pick::Picks picks;
    picks.add({first, 0, facet});
    // A NaN in the second point marks a row with a single pick.
    if (!std::isnan(second.X))
        picks.add({second, 6, facet});
    QCOMPARE(Pick::readout(picks), expected);
}

void TestPick::copied_data()
{
    QTest::addColumn<bool>("two");
    QTest::addColumn<bool>("snapFirst");
    QTest::newRow("one point") << false << false;
    QTest::newRow("two points and their measurement") << true << false;
    QTest::newRow("a corner and a point") << true << true;
}

// The clipboard's lines read back as the very doubles picked and measured.
void TestPick::copied()
{
    QFETCH(bool, two);
    QFETCH(bool, snapFirst);

    const std::vector<STL_Facet> solid = farTetrahedron();
    const Pick::Camera camera = framed(solid, QStringLiteral("isometric"), false, 1600, 1200);
    Pick::Picks picks;
    Pick::Point point;
    // The fractional pixels lead to coordinates with long fractions, which need their full digits
    // to survive being written as text.
    QVERIFY(Pick::pointAt(solid, camera, 800.3, 600.7, snapFirst, &point));
    picks.add(point);
    if (two) {
        QVERIFY(Pick::pointAt(solid, camera, 801.4, 599.6, false, &point));
        picks.add(point);
    }

    const QStringList lines = Pick::copied(picks).split(QLatin1Char('\n'));
    // Each line ends in a newline, so splitting leaves an empty last piece: one point gives 2
    // pieces, and two points with their measurement give 3 lines and the empty piece, 4 in all.
    QCOMPARE(lines.size(), two ? 4 : 2);
    QCOMPARE(lines.last(), QString());
    const QString number = QStringLiteral("(-?[0-9.e+-]+|none)");
    // arg replaces each %1 with the number pattern, so the groups are 1 for the point's number and
    // 2 to 4 for its coordinates. In the measurement's pattern below they are 1 for the distance,
    // 2 to 4 for the components and 5 for the angle.
    const QRegularExpression pointLine(QStringLiteral("^point ([12]): %1, %1, %1$").arg(number));
    const auto read = [](const QString& s) {
        bool ok = false;
        const double value = s.toDouble(&ok);
        return ok ? value : std::nan("");
    };
    for (int i = 0; i < (two ? 2 : 1); ++i) {
        const QRegularExpressionMatch m = pointLine.match(lines[i]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(m.captured(1).toInt(), i + 1);
        const STL_Point read3{read(m.captured(2)), read(m.captured(3)), read(m.captured(4))};
        // Compared bit by bit, so writing too few digits fails even where the value would look the
        // same on screen.
        QVERIFY2(sameBits(read3, picks.points()[std::size_t(i)].at), qPrintable(lines[i]));
    }
    if (!two)
        return;
    const QRegularExpression measureLine(
        QStringLiteral("^distance: %1; dx, dy, dz: %1, %1, %1; angle: %1$").arg(number));
    const QRegularExpressionMatch m = measureLine.match(lines[2]);
    QVERIFY2(m.hasMatch(), qPrintable(lines[2]));
    const Pick::Measurement measured = Pick::measure(picks.points()[0], picks.points()[1]);
    QVERIFY(TestValues::sameBits(read(m.captured(1)), measured.distance));
    QVERIFY(sameBits({read(m.captured(2)), read(m.captured(3)), read(m.captured(4))}, measured.delta));
    QVERIFY(TestValues::sameBits(read(m.captured(5)), measured.angle));
    // Two picks that fell on the same point would make a distance of 0 and leave the comparisons
    // above proving little.
    QVERIFY(measured.distance > 0);
}

void TestPick::reload_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QList<int>>("kept");  // the new indices of the points that stay, in order

    QTest::newRow("the same version") << 0 << false << QList<int>{2, 7};
    // The cube has 12 facets, so reversing sends index i to 11 - i: 2 becomes 9 and 7 becomes 4.
    // The points keep the order in which they were picked, not that of their new indices.
    QTest::newRow("the facets in reverse order") << 1 << true << QList<int>{9, 4};
    QTest::newRow("corners turned cyclically") << 2 << false << QList<int>{2, 7};
    QTest::newRow("corners in the other winding: other facets") << 3 << true << QList<int>{};
    QTest::newRow("the first point's facet moved") << 4 << true << QList<int>{7};
    // The points stay, since facets are recognised by their corners, but the reload still counts
    // as a change because the normals shown with them differ.
    QTest::newRow("new normals") << 5 << true << QList<int>{2, 7};
    QTest::newRow("zeros written -0") << 6 << false << QList<int>{2, 7};
    QTest::newRow("an empty version") << 7 << true << QList<int>{};
    QTest::newRow("a facet added in front") << 8 << true << QList<int>{3, 8};
}

// A followed reload keeps the points whose facets the new version still has,
// at their new index, and drops the others.
void TestPick::reload()
{
    QFETCH(int, change);
    QFETCH(bool, changed);
    QFETCH(QList<int>, kept);

    const std::vector<STL_Facet> before = cube();
    Pick::Picks picks;
    const std::size_t picked[2] = {2, 7};
    for (const std::size_t i : picked) {
        const STL_Facet& f = before[i];
        picks.add({{(f.Vertex[0].X + f.Vertex[1].X) / 2, (f.Vertex[0].Y + f.Vertex[1].Y) / 2,
                    (f.Vertex[0].Z + f.Vertex[1].Z) / 2},
                   i,
                   f});
    }
    // A copy, not a reference: follow changes the points held in picks, and the old ones are
    // needed for comparison afterwards.
    const std::vector<Pick::Point> old = picks.points();

    std::vector<STL_Facet> after = before;
    switch (change) {
    case 1:
        std::reverse(after.begin(), after.end());
        break;
    case 2:
        // Corners a, b, c become b, c, a, which is the same triangle with the same winding. The
        // swap in the next case reverses the winding, and that makes it another facet.
        for (STL_Facet& f : after)
            std::rotate(f.Vertex, f.Vertex + 1, f.Vertex + 3);
        break;
    case 3:
        for (STL_Facet& f : after)
            std::swap(f.Vertex[1], f.Vertex[2]);
        break;
    case 4:
        // A shift far smaller than any visible one, yet many times the spacing of doubles near 30.
        // It shows that facets are matched by exact corners and not by nearness.
        after[2].Vertex[0].X += 1e-9;
        break;
    case 5:
        for (STL_Facet& f : after)
            f.Normal = {0, 0, 0};
        break;
    case 6:
        for (STL_Facet& f : after)
            for (STL_Point& v : f.Vertex)
                for (double* x : {&v.X, &v.Y, &v.Z})
                    if (*x == 0)
                        *x = -0.0;
        break;
    case 7:
        after.clear();
        break;
    case 8:
        // The added facet is none of the cube's and pushes each of them up by one, so the points
        // on 2 and 7 must be found again at 3 and 8.
        after.insert(after.begin(), STL_Facet{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}});
        break;
    }

    QCOMPARE(picks.follow(after), changed);
    const std::vector<Pick::Point>& now = picks.points();
    QCOMPARE(int(now.size()), kept.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        QCOMPARE(int(now[i].facet), kept[int(i)]);
        // The same point, the new version's normal.
        const Pick::Point& was = old[change == 4 ? 1 : i];
        // When the first point's facet has moved, the sole survivor is the second point, so now[0]
        // is compared with old[1]. In the other cases the points that stay keep their positions in
        // the list.
        QVERIFY(sameBits(now[i].at, was.at));
        QVERIFY(sameBits(now[i].picked.Normal, after[now[i].facet].Normal));
    }
}

// Runs the tests with a QCoreApplication and no GUI, so they need no display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPick)
#include "tst_pick.moc"
