// The view's frames read back: the picture, the projection each frame uses.

#include "gl_item.h"
#include "gl_item_probe.h"
#include "fixture_file.h"
#include "recording_view.h"
#include "stl_writer.h"

#include <QCoreApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVector3D>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using CameraSetup = std::function<void(GL_Item&)>;
Q_DECLARE_METATYPE(CameraSetup)

namespace {

// Light 0 stands on the view axis, this far in front of the scene.
constexpr float LightDistance = 10.0f;
constexpr int Tolerance = 2;

const QColor Background(50, 50, 50);
const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);
const QColor Blue(0, 0, 255);
const QSize Window(400, 300);

struct Triangle {
    QVector3D a, b, c;
};

// ASCII STL with each normal by the right-hand rule of its corners.
QByteArray stlText(const QVector<Triangle>& triangles)
{
    const auto point = [](const QVector3D& p) { return STL_Point{p.x(), p.y(), p.z()}; };
    std::vector<STL_Facet> facets;
    for (const Triangle& t : triangles)
        facets.push_back({{point(t.a), point(t.b), point(t.c)}, point(QVector3D::normal(t.a, t.b, t.c))});
    return StlWriter::ascii(facets, "test");
}

QByteArray emptyModel() { return stlText({}); }

// Models are in model units: at the presets' zoom of 0.001, a thousand make
// one view height.

// Below and right of the centre, facing the viewer in the front view:
// corners at (0, -0.25), (0.25, -0.25) and (0, -0.05) view heights.
QByteArray facingTriangle()
{
    return stlText({{{0, -250, 0}, {250, -250, 0}, {0, -50, 0}}});
}

// A band 1.8 view heights wide and 0.1 tall, centred 0.3 below the centre.
QByteArray wideStrip()
{
    return stlText({{{-900, -350, 0}, {900, -350, 0}, {900, -250, 0}},
                    {{-900, -350, 0}, {900, -250, 0}, {-900, -250, 0}}});
}

// A square over the middle of the red axis line, 0.1 view heights in front
// of it in the front view and behind it in the rear view.
QByteArray squareOverXLine()
{
    return stlText({{{50, -50, 100}, {150, -50, 100}, {150, 50, 100}},
                    {{50, -50, 100}, {150, 50, 100}, {50, 50, 100}}});
}

// OpenGL's fixed-function colour of a flat-shaded facet lit by light 0:
// the ambient material under the default global ambient 0.2 and light 0's
// ambient 0.4, plus light 0's diffuse 0.8 times Object_Color, the front
// diffuse through colour material, by the cosine between the normal and the
// way from the triangle's last vertex to the light at eye (0, 0, 10); no
// emission, no specular. Normal and vertex in eye units, x right, y up.
//
// The ambient material stays OpenGL's initial 0.2: colour material tracks
// the front diffuse only, from the moment it is enabled.
QColor litGrey(const QVector3D& normal, const QVector3D& lastVertex)
{
    const double objectDiffuse = 100 / 255.0;
    const double ambientMaterial = 0.2;
    const double globalAmbient = 0.2;
    const double lightAmbient = 0.4;
    const double lightDiffuse = 0.8;
    const QVector3D toLight = (QVector3D(0, 0, LightDistance) - lastVertex).normalized();
    const double cosine = qMax(0.0f, QVector3D::dotProduct(normal.normalized(), toLight));
    const double level = globalAmbient * ambientMaterial + lightAmbient * ambientMaterial
                         + cosine * lightDiffuse * objectDiffuse;
    const int grey = qRound(255 * qMin(1.0, level));
    return QColor(grey, grey, grey);
}

QColor facingViewer(const QVector3D& lastVertex) { return litGrey({0, 0, 1}, lastVertex); }

// A point given in view heights from the centre of a frame (x right, y up).
QPoint pixelOf(const QPointF& point, const QSize& frame)
{
    return QPoint(int(std::floor(frame.width() / 2.0 + point.x() * frame.height())),
                  int(std::floor(frame.height() / 2.0 - point.y() * frame.height())));
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= Tolerance && qAbs(a.green() - b.green()) <= Tolerance
           && qAbs(a.blue() - b.blue()) <= Tolerance;
}

QString rgb(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Empty when the pixel shows the colour; otherwise says what it shows, with
// the frame saved as a PNG beside the test program.
QString checkPixel(const QImage& frame, const QPoint& pixel, const QColor& expected, const QString& what)
{
    if (!frame.rect().contains(pixel))
        return QStringLiteral("%1: pixel (%2, %3) lies outside the %4x%5 frame")
            .arg(what).arg(pixel.x()).arg(pixel.y()).arg(frame.width()).arg(frame.height());
    const QColor actual = frame.pixelColor(pixel);
    if (near(actual, expected))
        return QString();
    QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
                   + QString::fromLatin1(QTest::currentDataTag()) + QLatin1Char('-') + what;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name + QStringLiteral(".png");
    frame.save(path);
    return QStringLiteral("%1: pixel (%2, %3) expected %4 +-%5, actual %6; frame saved as %7")
        .arg(what).arg(pixel.x()).arg(pixel.y()).arg(rgb(expected)).arg(Tolerance).arg(rgb(actual)).arg(path);
}

}  // namespace

class tst_Render : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void picture_data();
    void picture();
    void firstFrameUsesTheInitialProjection();
    void changeReachesThePicture_data();
    void changeReachesThePicture();
    void emptyAreaKeepsThePreviousProjection_data();
    void emptyAreaKeepsThePreviousProjection();

private:
    std::unique_ptr<RecordingView> showView(const QSize& size, const QByteArray& model);

    QTemporaryDir dir;
};

void tst_Render::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
}

// A shown view of that size with the model loaded, its context valid and
// at least the toolkit's first frame drawn.
std::unique_ptr<RecordingView> tst_Render::showView(const QSize& size, const QByteArray& model)
{
    const QString file = dir.filePath(QStringLiteral("model.stl"));
    if (!FixtureFile::write(file, model)) {
        QTest::qFail(qPrintable(QStringLiteral("cannot write ") + file), __FILE__, __LINE__);
        return nullptr;
    }

    auto view = std::make_unique<RecordingView>(RecordingView::Pictures::Kept);
    view->resize(size);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()) || !view->isValid()) {
        QTest::qFail("the view has no shown window with a valid OpenGL context", __FILE__, __LINE__);
        return nullptr;
    }
    if (!view->Load_From_File(file)) {
        QTest::qFail(qPrintable(QStringLiteral("the model does not load:\n") + QString::fromLatin1(model)),
                     __FILE__, __LINE__);
        return nullptr;
    }
    if (GL_ItemProbe::windowSize(*view) != size) {
        QTest::qFail("the drawing area did not get the size asked for", __FILE__, __LINE__);
        return nullptr;
    }
    if (!QTest::qWaitFor([&view] { return !view->frames.isEmpty(); })) {
        QTest::qFail("the toolkit drew no frame of the shown view", __FILE__, __LINE__);
        return nullptr;
    }
    return view;
}

void tst_Render::picture_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<CameraSetup>("camera");
    QTest::addColumn<QPointF>("point");  // view heights from the centre, x right, y up
    QTest::addColumn<QColor>("expected");

    const CameraSetup front = [](GL_Item& v) { v.FrontView(); };
    const CameraSetup rear = [](GL_Item& v) { v.RearView(); };
    const CameraSetup left = [](GL_Item& v) { v.LeftView(); };
    const CameraSetup right = [](GL_Item& v) { v.RightView(); };
    const CameraSetup top = [](GL_Item& v) { v.TopView(); };
    const auto zoomed = [](GLfloat zoom) {
        return CameraSetup([zoom](GL_Item& v) { v.FrontView(); GL_ItemProbe::setZoom(v, zoom); });
    };
    const auto turned = [](int xDegrees, int yDegrees) {
        return CameraSetup([=](GL_Item& v) {
            v.FrontView();
            v.setXRotation(16 * xDegrees);
            v.setYRotation(16 * yDegrees);
        });
    };
    const double cos30 = std::cos(qDegreesToRadians(30.0));
    const double sin30 = std::sin(qDegreesToRadians(30.0));
    const double cos45 = std::cos(qDegreesToRadians(45.0));

    // The axis frame alone. The green line runs straight away from the viewer
    // in the front view, so it shows there as nothing at all.
    QTest::newRow("front view: the top left corner is background")
        << Window << emptyModel() << front << QPointF(-0.66, 0.49) << Background;
    QTest::newRow("front view: the bottom right corner is background")
        << Window << emptyModel() << front << QPointF(0.66, -0.49) << Background;
    QTest::newRow("front view: the red line points right")
        << Window << emptyModel() << front << QPointF(0.1, 0) << Red;
    QTest::newRow("front view: the red line reaches almost a fifth of the height")
        << Window << emptyModel() << front << QPointF(0.19, 0) << Red;
    QTest::newRow("front view: the red line ends at a fifth of the height")
        << Window << emptyModel() << front << QPointF(0.22, 0) << Background;
    QTest::newRow("front view: the blue line points up")
        << Window << emptyModel() << front << QPointF(0, 0.1) << Blue;
    QTest::newRow("front view: the blue line reaches almost a fifth of the height")
        << Window << emptyModel() << front << QPointF(0, 0.19) << Blue;
    QTest::newRow("front view: the blue line ends at a fifth of the height")
        << Window << emptyModel() << front << QPointF(0, 0.22) << Background;
    QTest::newRow("front view: no line points left")
        << Window << emptyModel() << front << QPointF(-0.1, 0) << Background;
    QTest::newRow("front view: no line points down")
        << Window << emptyModel() << front << QPointF(0, -0.1) << Background;
    QTest::newRow("top view: the green line, away in the front view, points up")
        << Window << emptyModel() << top << QPointF(0, 0.1) << Green;
    QTest::newRow("top view: the red line still points right")
        << Window << emptyModel() << top << QPointF(0.1, 0) << Red;
    QTest::newRow("top view: the blue line, now towards the viewer, shows nowhere below")
        << Window << emptyModel() << top << QPointF(0, -0.1) << Background;
    QTest::newRow("left view: the green line points left")
        << Window << emptyModel() << left << QPointF(-0.1, 0) << Green;
    QTest::newRow("left view: the blue line still points up")
        << Window << emptyModel() << left << QPointF(0, 0.1) << Blue;
    QTest::newRow("left view: the red line, now away from the viewer, shows nowhere right")
        << Window << emptyModel() << left << QPointF(0.1, 0) << Background;

    // One facet, lit by the light at the viewer whichever side is seen.
    QTest::newRow("front view: a facet facing the viewer is lit grey")
        << Window << facingTriangle() << front << QPointF(0.05, -0.22) << facingViewer({0, -0.05f, 0});
    QTest::newRow("rear view: the facet shows the same grey from its other side")
        << Window << facingTriangle() << rear << QPointF(-0.05, -0.22) << facingViewer({0, -0.25f, 0});
    QTest::newRow("rear view: the facet is mirrored, its front position is empty")
        << Window << facingTriangle() << rear << QPointF(0.05, -0.22) << Background;
    QTest::newRow("left view: the facet seen edge-on shows nothing where it stands")
        << Window << facingTriangle() << left << QPointF(0, -0.22) << Background;
    QTest::newRow("right view: the facet seen edge-on shows nothing near its top")
        << Window << facingTriangle() << right << QPointF(0, -0.1) << Background;

    // The light stays at the viewer: turning the facet away darkens it by
    // the cosine of the turn. The facet's last corner, whose lighting flat
    // shading shows, lies on the Y axis, so a turn about Y leaves it in place.
    QTest::newRow("turned 30 degrees about Y: the facet is darker by the cosine")
        << Window << facingTriangle() << turned(0, 30) << QPointF(0.05 * cos30, -0.22)
        << litGrey({float(sin30), 0, float(cos30)}, {0, -0.05f, 0});
    QTest::newRow("turned 60 degrees about Y: darker still")
        << Window << facingTriangle() << turned(0, 60) << QPointF(0.05 * sin30, -0.22)
        << litGrey({float(cos30), 0, float(sin30)}, {0, -0.05f, 0});
    QTest::newRow("tilted 45 degrees about X: darker by the cosine of the tilt")
        << Window << facingTriangle() << turned(45, 0) << QPointF(0.05, -0.22 * cos45)
        << litGrey({0, float(cos45), float(cos45)}, {0, float(-0.05 * cos45), float(0.05 * cos45)});

    // Zoom scales the model and leaves the axis frame alone.
    QTest::newRow("zoom 0.001: a point below the facet is background")
        << Window << facingTriangle() << zoomed(0.001f) << QPointF(0.1, -0.44) << Background;
    QTest::newRow("zoom 0.002: the doubled facet covers that point")
        << Window << facingTriangle() << zoomed(0.002f) << QPointF(0.1, -0.44) << facingViewer({0, -0.1f, 0});
    QTest::newRow("zoom 0.002: the red line still ends at a fifth of the height")
        << Window << facingTriangle() << zoomed(0.002f) << QPointF(0.22, 0) << Background;
    QTest::newRow("zoom 0.002: the red line still reaches almost a fifth")
        << Window << facingTriangle() << zoomed(0.002f) << QPointF(0.19, 0) << Red;
    QTest::newRow("zoom 0.0005: the halved facet leaves its old inside empty")
        << Window << facingTriangle() << zoomed(0.0005f) << QPointF(0.05, -0.22) << Background;
    QTest::newRow("zoom 0.0005: the halved facet covers a point near the centre")
        << Window << facingTriangle() << zoomed(0.0005f) << QPointF(0.03, -0.1) << facingViewer({0, -0.025f, 0});
    QTest::newRow("zoom 0.0005: the red line still reaches almost a fifth")
        << Window << facingTriangle() << zoomed(0.0005f) << QPointF(0.19, 0) << Red;

    // Eye units are square: a wider window shows more at the sides.
    const QSize wide(600, 300);
    QTest::newRow("twice as wide as tall: the strip reaches 0.85 heights right")
        << wide << wideStrip() << front << QPointF(0.85, -0.3) << facingViewer({0.9f, -0.25f, 0});
    QTest::newRow("twice as wide as tall: the strip reaches 0.85 heights left")
        << wide << wideStrip() << front << QPointF(-0.85, -0.3) << facingViewer({-0.9f, -0.25f, 0});
    QTest::newRow("twice as wide as tall: the strip's end shows, not stretched")
        << wide << wideStrip() << front << QPointF(0.95, -0.3) << Background;
    QTest::newRow("twice as wide as tall: the strip keeps its height")
        << wide << wideStrip() << front << QPointF(0, -0.37) << Background;
    QTest::newRow("square: the strip reaches the sides")
        << QSize(300, 300) << wideStrip() << front << QPointF(0.48, -0.3) << facingViewer({0.9f, -0.25f, 0});

    // Depth: the model hides the axis frame only where it stands nearer.
    QTest::newRow("front view: a facet in front hides the red line")
        << Window << squareOverXLine() << front << QPointF(0.13, 0) << facingViewer({0.15f, 0.05f, 0.1f});
    QTest::newRow("rear view: the red line in front of the facet shows")
        << Window << squareOverXLine() << rear << QPointF(-0.13, 0) << Red;
}

void tst_Render::picture()
{
    QFETCH(QSize, window);
    QFETCH(QByteArray, model);
    QFETCH(CameraSetup, camera);
    QFETCH(QPointF, point);
    QFETCH(QColor, expected);

    const std::unique_ptr<RecordingView> view = showView(window, model);
    if (!view)
        return;
    camera(*view);
    // The projection for the camera's pan and size is set at the end of a
    // frame: the second frame is the steady picture.
    view->updateGL();
    view->updateGL();
    const QString error = checkPixel(view->frames.last().image, pixelOf(point, window), expected,
                                     QStringLiteral("steady"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The very first frame of a context is drawn with OpenGL's identity
// projection in the context's initial viewport, where Y grows upwards and
// the blue line (up in every later frame) points down.
void tst_Render::firstFrameUsesTheInitialProjection()
{
    const std::unique_ptr<RecordingView> view = showView(Window, emptyModel());
    if (!view)
        return;
    if (view->frames.size() < 2)
        view->updateGL();

    const RecordingView::Frame& first = view->frames.at(0);
    const QRect vp = first.viewport;
    QVERIFY2(vp.width() >= 40 && vp.height() >= 40,
             qPrintable(QStringLiteral("initial viewport %1x%2 too small to sample").arg(vp.width()).arg(vp.height())));
    // Image rows count from the top, the viewport from the bottom. The
    // samples lie 2 pixels left of the line's middle, inside its 10 pixels.
    const int centreX = vp.x() + vp.width() / 2;
    const int centreRow = first.image.height() - (vp.y() + vp.height() / 2);
    const int along = int(0.15 * vp.height() / 2);  // 0.15 of clip space, the line being 0.2 long
    QString error = checkPixel(first.image, QPoint(centreX - 2, centreRow + along), Blue,
                               QStringLiteral("first frame, below the centre"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = checkPixel(first.image, QPoint(centreX - 2, centreRow - along), Background,
                       QStringLiteral("first frame, above the centre"));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QImage& second = view->frames.at(1).image;
    error = checkPixel(second, pixelOf({-0.005, 0.1}, Window), Blue, QStringLiteral("second frame, above"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = checkPixel(second, pixelOf({-0.005, -0.1}, Window), Background, QStringLiteral("second frame, below"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_Render::changeReachesThePicture_data()
{
    QTest::addColumn<CameraSetup>("change");
    QTest::addColumn<QPointF>("point");  // view heights from the centre of the window after the change
    QTest::addColumn<QColor>("nextFrame");
    QTest::addColumn<QColor>("frameAfter");

    const double ratio = double(Window.width()) / Window.height();
    // A pan by a quarter of the width moves the origin a quarter width left.
    QTest::newRow("a horizontal pan shows one frame late")
        << CameraSetup([](GL_Item& v) { GL_ItemProbe::setPan(v, 0.25f, 0); })
        << QPointF(0.1 - 0.25 * ratio, 0) << Background << Red;
    QTest::newRow("a vertical pan shows one frame late")
        << CameraSetup([](GL_Item& v) { GL_ItemProbe::setPan(v, 0, 0.25f); })
        << QPointF(0, 0.25 + 0.1) << Background << Blue;
    // The next frame still has the old 400-pixel viewport, centred 50 pixels
    // right of the new centre.
    const CameraSetup narrower = [](GL_Item& v) { v.resize(300, 300); };
    QTest::newRow("a narrower window shows one frame late: the old centre")
        << narrower << QPointF(50 / 300.0, 0.1) << Blue << Background;
    QTest::newRow("a narrower window shows one frame late: the new centre")
        << narrower << QPointF(0, 0.1) << Background << Blue;
    QTest::newRow("a rotation shows in the very next frame")
        << CameraSetup([](GL_Item& v) { v.setZRotation(1440); })
        << QPointF(0.1, 0) << Blue << Blue;
    // The triangle's box, 250 x 200 units, fills 90% of the height: a point
    // a quarter into the box from its lower left corner is the facet's.
    const double fitted = 0.9 / 200;
    QTest::newRow("a fit shows in the very next frame, its pan too")
        << CameraSetup([](GL_Item& v) { v.FitView(); }) << QPointF(-62.5 * fitted, -50 * fitted)
        << facingViewer({0, float(-50 * fitted), 0}) << facingViewer({0, float(-50 * fitted), 0});
    QTest::newRow("a zoom shows in the very next frame")
        << CameraSetup([](GL_Item& v) { GL_ItemProbe::setZoom(v, 0.002f); })
        << QPointF(0.1, -0.44) << facingViewer({0, -0.1f, 0}) << facingViewer({0, -0.1f, 0});
}

// From a steady front view of the facing triangle, the frame right after a
// change (the one a rotation setter draws itself, or the next redraw) and
// the frame after that.
void tst_Render::changeReachesThePicture()
{
    QFETCH(CameraSetup, change);
    QFETCH(QPointF, point);
    QFETCH(QColor, nextFrame);
    QFETCH(QColor, frameAfter);

    const std::unique_ptr<RecordingView> view = showView(Window, facingTriangle());
    if (!view)
        return;
    view->FrontView();
    view->updateGL();
    view->updateGL();

    const int before = view->frames.size();
    change(*view);
    while (view->frames.size() < before + 2)
        view->updateGL();

    const QImage& next = view->frames.at(before).image;
    QString error = checkPixel(next, pixelOf(point, next.size()), nextFrame, QStringLiteral("next frame"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QImage& after = view->frames.at(before + 1).image;
    error = checkPixel(after, pixelOf(point, after.size()), frameAfter, QStringLiteral("frame after"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_Render::emptyAreaKeepsThePreviousProjection_data()
{
    QTest::addColumn<QSize>("empty");
    QTest::newRow("an area without height, whose aspect would divide by zero") << QSize(Window.width(), 0);
    // The aspect is then 0 and the projection degenerate.
    QTest::newRow("an area without width, whose aspect would be zero") << QSize(0, Window.height());
}

// Frames drawn while the area is empty change nothing that lasts: the first
// frame back at the old size already shows the steady picture, drawn with
// the viewport and projection kept from before.
void tst_Render::emptyAreaKeepsThePreviousProjection()
{
    QFETCH(QSize, empty);
    const std::unique_ptr<RecordingView> view = showView(Window, emptyModel());
    if (!view)
        return;
    view->updateGL();

    view->resize(empty);
    QCOMPARE(GL_ItemProbe::windowSize(*view), empty);
    view->updateGL();
    view->updateGL();

    view->resize(Window);
    QCOMPARE(GL_ItemProbe::windowSize(*view), Window);
    const int back = view->frames.size();
    view->updateGL();
    const QImage& frame = view->frames.at(back).image;
    QString error = checkPixel(frame, pixelOf({0.1, 0}, Window), Red, QStringLiteral("red line"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = checkPixel(frame, pixelOf({0, 0.1}, Window), Blue, QStringLiteral("blue line"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QTEST_MAIN(tst_Render)
#include "tst_render.moc"
