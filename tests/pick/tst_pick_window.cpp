// Measuring by pointing in the real window: Shift + left clicks on the view,
// the markers in the frames read back, the box of figures, the keys, and the
// points through reloads and other files.

#include "background_load.h"
#include "gl_item.h"
#include "gl_item_probe.h"
#include "mainwindow.h"
#include "pick_models.h"
#include "picking.h"
#include "pixel_box.h"
#include "scene.h"
#include "stl_writer.h"
#include "window_driver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const QColor Background(50, 50, 50);
const QColor FirstMarker(0, 220, 255);

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8
           && std::abs(a.blue() - b.blue()) <= 8;
}

QByteArray text(const STL_Point& p)
{
    return "(" + QByteArray::number(p.X, 'g', 17) + ", " + QByteArray::number(p.Y, 'g', 17) + ", "
           + QByteArray::number(p.Z, 'g', 17) + ")";
}

bool same(const STL_Point& a, const STL_Point& b)
{
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
}

}  // namespace

class TestPickWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void matricesAsDrawn_data();
    void matricesAsDrawn();
    void pickAndMeasure();
    void inPerspective();
    void markersOverTheModel();
    void pressThatMoves_data();
    void pressThatMoves();
    void reload_data();
    void reload();
    void anotherFileClears();
    void whileLoading();

private:
    // The window on the cube in the front view, framed, at rest.
    void open(bool inBackground);
    // The frame the view draws now, in device pixels.
    QImage frame() { return GL_ItemProbe::frame(*view); }
    // The cube's box in that frame.
    QRect cubeIn(const QImage& image) const;
    // A logical position of the view for a pixel of its frame.
    QPoint at(QPointF device) const;
    void click(QPointF device, Qt::KeyboardModifiers modifiers);
    const std::vector<Pick::Point>& points() const { return view->picking()->picks().points(); }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<MainWindow> window;
    GL_Item* view = nullptr;
    QLabel* box = nullptr;
    std::atomic<bool> held{false};  // holds the window's loads in the background
};

void TestPickWindow::init()
{
    path = dir.filePath(QStringLiteral("cube.stl"));
    QVERIFY(FixtureFile::write(path, StlWriter::ascii(PickModels::cube())));
    open(false);
}

void TestPickWindow::open(bool inBackground)
{
    StartOptions options;
    options.fit = true;
    options.redrawOnChange = true;
    options.backgroundLoad = inBackground;
    window.reset();
    window = std::make_unique<MainWindow>(path, options);
    window->resize(640, 480);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    view = window->findChild<GL_Item*>(QStringLiteral("PanelGL"));
    box = window->findChild<QLabel*>(QStringLiteral("PickBox"));
    QVERIFY(view && box);
    QTRY_COMPARE(view->STL_Volume->Solid.size(), std::size_t(12));
    // The keys are the window's shortcuts: it must be the active one.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(!view->frameWanted());
}

void TestPickWindow::cleanup()
{
    window.reset();
    QFile::remove(path);
}

QRect TestPickWindow::cubeIn(const QImage& image) const
{
    return pixelBox(image, [&](int x, int y) { return !near(image.pixelColor(x, y), Background); });
}

QPoint TestPickWindow::at(QPointF device) const
{
    return (device / view->devicePixelRatioF()).toPoint();
}

void TestPickWindow::click(QPointF device, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(view, Qt::LeftButton, modifiers, at(device));
}

void TestPickWindow::matricesAsDrawn_data()
{
    QTest::addColumn<bool>("perspective");
    QTest::newRow("orthographic") << false;
    QTest::newRow("perspective") << true;
}

// The picking camera's matrices are those the view's frames are drawn
// with, as the GL has them.
void TestPickWindow::matricesAsDrawn()
{
    QFETCH(bool, perspective);

    Pick::Camera camera;
    camera.xRot = 123;
    camera.yRot = -4321;
    camera.zRot = 2000;
    camera.dx = 0.125f;
    camera.dy = -0.3f;
    camera.zoom = 0.0123f;
    camera.width = 640;
    camera.height = 477;
    camera.perspective = perspective;
    camera.fieldOfView = Scene::FieldOfViewDegrees;
    camera.near = Scene::PerspectiveNear;
    camera.far = Scene::PerspectiveFar;
    view->makeCurrent();
    Scene::project(camera.width, camera.height, camera.dx, camera.dy, perspective);
    glLoadIdentity();
    Scene::turn(camera.xRot, camera.yRot, camera.zRot);
    glScalef(camera.zoom, camera.zoom, camera.zoom);
    double drawnProjection[16], drawnModelView[16];
    glGetDoublev(GL_PROJECTION_MATRIX, drawnProjection);
    glGetDoublev(GL_MODELVIEW_MATRIX, drawnModelView);
    const Pick::Matrix projection = Pick::projection(camera), modelView = Pick::modelView(camera);
    for (int i = 0; i < 16; ++i) {
        const QString at = QStringLiteral("%1 of %2: %3, drawn %4").arg(i);
        QVERIFY2(std::abs(projection[i] - drawnProjection[i]) <= 1e-6 * std::max(1.0, std::abs(projection[i])),
                 qPrintable(at.arg(QStringLiteral("projection")).arg(projection[i]).arg(drawnProjection[i])));
        QVERIFY2(std::abs(modelView[i] - drawnModelView[i]) <= 1e-6 * double(camera.zoom),
                 qPrintable(at.arg(QStringLiteral("model-view")).arg(modelView[i]).arg(drawnModelView[i])));
    }
    view->updateGL();
}

// The centre of the front face, then a corner snapped: their figures in the
// box, their markers in the frame, the text on the clipboard; Escape clears.
void TestPickWindow::pickAndMeasure()
{
    QImage image = frame();
    const QRect cube = cubeIn(image);
    QVERIFY2(cube.width() > 100, qPrintable(QStringLiteral("%1 x %2").arg(cube.width()).arg(cube.height())));

    click(QPointF(cube.left() - 20, cube.center().y()), Qt::ShiftModifier);
    QVERIFY(points().empty());
    QVERIFY(!box->isVisible());

    const QPointF centre = QRectF(cube).center();
    click(centre, Qt::ShiftModifier);
    QCOMPARE(points().size(), std::size_t(1));
    const STL_Point first = points()[0].at;
    // Within a pixel of the face's centre.
    const double pixel = 60.0 / cube.width();
    QVERIFY2(first.Z == 30 && std::abs(first.X) <= 1.5 * pixel && std::abs(first.Y) <= 1.5 * pixel,
             text(first).constData());
    QTRY_VERIFY(box->isVisible());
    QVERIFY2(box->text().startsWith(QLatin1String("point 1: ")), qPrintable(box->text()));
    QVERIFY(!box->text().contains(QLatin1String("distance")));
    image = frame();
    QVERIFY(near(image.pixelColor(at(centre) * view->devicePixelRatioF()), FirstMarker));

    click(QPointF(cube.left() + 4, cube.bottom() - 4), Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(points().size(), std::size_t(2));
    QVERIFY2(same(points()[1].at, {-30, -30, 30}), text(points()[1].at).constData());
    QVERIFY2(box->text().contains(QLatin1String("\ndistance: ")), qPrintable(box->text()));

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), Pick::copied(view->picking()->picks()));
    QVERIFY(QGuiApplication::clipboard()->text().contains(QLatin1String("\npoint 2: -30, -30, 30\ndistance: ")));

    // The measures' panel at the same corner pushes the box below it.
    const QWidget* measures = window->findChild<QWidget*>(QStringLiteral("InfoPanel"));
    QVERIFY(measures);
    QTest::keyClick(window.get(), Qt::Key_I);
    QTRY_VERIFY(measures->isVisible());
    QTRY_VERIFY(box->geometry().top() > measures->geometry().bottom());
    QTest::keyClick(window.get(), Qt::Key_I);
    QTRY_VERIFY(!measures->isVisible());
    QTRY_COMPARE(box->pos(), measures->pos());

    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(points().empty());
    QTRY_VERIFY(!box->isVisible());
    QVERIFY(!near(frame().pixelColor(at(centre) * view->devicePixelRatioF()), FirstMarker));
}

// In perspective the centre of the front face and its corners again.
void TestPickWindow::inPerspective()
{
    QTest::keyClick(window.get(), Qt::Key_P);
    QTRY_VERIFY(!view->frameWanted());
    const QRect cube = cubeIn(frame());
    click(QRectF(cube).center(), Qt::ShiftModifier);
    QCOMPARE(points().size(), std::size_t(1));
    const STL_Point centre = points()[0].at;
    const double pixel = 60.0 / cube.width();
    QVERIFY2(centre.Z == 30 && std::abs(centre.X) <= 1.5 * pixel && std::abs(centre.Y) <= 1.5 * pixel,
             text(centre).constData());
    click(QPointF(cube.right() - 4, cube.bottom() - 4), Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(points().size(), std::size_t(2));
    QVERIFY2(same(points()[1].at, {30, -30, 30}), text(points()[1].at).constData());
}

// Seen from behind, through the cube, after a change of draw mode: the
// markers and the line between them still show.
void TestPickWindow::markersOverTheModel()
{
    const QRect cube = cubeIn(frame());
    click(QRectF(cube).center(), Qt::ShiftModifier);
    click(QPointF(cube.right() - 4, cube.top() + 4), Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(points().size(), std::size_t(2));
    QVERIFY2(same(points()[1].at, {30, 30, 30}), text(points()[1].at).constData());

    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_W);
    QTRY_VERIFY(!view->frameWanted());
    const QImage image = frame();
    const QRect rear = cubeIn(image);
    // From behind the centre is the same, the corner mirrored to the left.
    const QPoint centre = QRectF(rear).center().toPoint();
    const QPoint corner(rear.left(), rear.top());
    QVERIFY(near(image.pixelColor(centre), FirstMarker));
    const QPoint between = (centre + corner) / 2;
    QVERIFY2(near(image.pixelColor(between), FirstMarker),
             qPrintable(QStringLiteral("at %1, %2: %3")
                            .arg(between.x())
                            .arg(between.y())
                            .arg(image.pixelColor(between).name())));
}

void TestPickWindow::pressThatMoves_data()
{
    QTest::addColumn<int>("moved");
    QTest::addColumn<bool>("picks");
    QTest::newRow("a press that moves 3 pixels picks") << 3 << true;
    QTest::newRow("a press that moves 4 pixels pans") << 4 << false;
    QTest::newRow("a press that moves 20 pixels and back pans") << -20 << false;
}

// A Shift + left press that moves more than 3 pixels before its release
// is a pan, not a pick.
void TestPickWindow::pressThatMoves()
{
    QFETCH(int, moved);
    QFETCH(bool, picks);

    const QPoint start = at(QRectF(cubeIn(frame())).center());
    const float dx = GL_ItemProbe::dx(*view);
    QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, start);
    const auto moveTo = [&](QPoint to) {
        QMouseEvent event(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                          Qt::ShiftModifier);
        QApplication::sendEvent(view, &event);
    };
    const QPoint end = start + QPoint(moved > 0 ? moved : 0, 0);
    moveTo(start + QPoint(std::abs(moved), 0));
    moveTo(end);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, end);
    QCOMPARE(points().size(), std::size_t(picks ? 1 : 0));
    // The pan went with the pointer all the same.
    if (moved > 0)
        QVERIFY(GL_ItemProbe::dx(*view) != dx);
}

void TestPickWindow::reload_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the facets in reverse order: kept at the new index") << 0 << true;
    QTest::newRow("another side cut the other way: kept") << 1 << true;
    QTest::newRow("the front cut the other way: dropped") << 2 << false;
}

// A followed reload keeps the points whose facets the new version still
// has, and drops the others.
void TestPickWindow::reload()
{
    QFETCH(int, change);
    QFETCH(bool, kept);

    click(QPointF(cubeIn(frame()).topLeft()) + QPointF(6, 12), Qt::ShiftModifier);
    QCOMPARE(points().size(), std::size_t(1));
    const Pick::Point before = points()[0];

    std::vector<STL_Facet> next = PickModels::cube();
    // The side at z cut along its other diagonal, wound as before.
    const auto otherDiagonal = [&](double z) {
        const auto inSide = [z](const STL_Facet& f) {
            return f.Vertex[0].Z == z && f.Vertex[1].Z == z && f.Vertex[2].Z == z;
        };
        next.erase(std::remove_if(next.begin(), next.end(), inSide), next.end());
        // Counter-clockwise seen from outside, from the corner where the
        // cube's own diagonal starts.
        const double s = z > 0 ? 1 : -1;
        const STL_Point q[4] = {{-30, -30, z}, {30 * s, -30 * s, z}, {30, 30, z}, {-30 * s, 30 * s, z}};
        next.push_back({{q[1], q[2], q[3]}, {0, 0, s}});
        next.push_back({{q[1], q[3], q[0]}, {0, 0, s}});
    };
    if (change == 0)
        std::reverse(next.begin(), next.end());
    else
        otherDiagonal(change == 1 ? -30 : 30);
    QVERIFY(saveOver(path, StlWriter::ascii(next)));
    const auto loaded = [&] {
        const std::vector<STL_Facet>& solid = view->STL_Volume->Solid;
        return std::equal(next.begin(), next.end(), solid.begin(), solid.end(),
                          [](const STL_Facet& a, const STL_Facet& b) {
                              return same(a.Vertex[0], b.Vertex[0]) && same(a.Vertex[1], b.Vertex[1])
                                     && same(a.Vertex[2], b.Vertex[2]);
                          });
    };
    QTRY_VERIFY_WITH_TIMEOUT(loaded(), 10000);
    QCOMPARE(points().size(), std::size_t(kept ? 1 : 0));
    QCOMPARE(box->isVisible(), kept);
    if (!kept)
        return;
    const Pick::Point& now = points()[0];
    QVERIFY(same(now.at, before.at));
    QVERIFY(same(next[now.facet].Vertex[0], before.picked.Vertex[0]));
    if (change == 0)
        QCOMPARE(now.facet, next.size() - 1 - before.facet);
}

// Walking to the next file of the folder clears the points.
void TestPickWindow::anotherFileClears()
{
    QVERIFY(FixtureFile::write(dir.filePath(QStringLiteral("next.stl")), StlWriter::ascii(PickModels::cube(2))));
    click(QRectF(cubeIn(frame())).center(), Qt::ShiftModifier);
    QCOMPARE(points().size(), std::size_t(1));
    QTest::keyClick(window.get(), Qt::Key_Right);
    QTRY_COMPARE(view->STL_Volume->Solid.size(), std::size_t(48));
    QVERIFY(points().empty());
    QVERIFY(!box->isVisible());
    QFile::remove(dir.filePath(QStringLiteral("next.stl")));
}

// With loads in the background, a pick while a load runs is made on the
// model on screen; Escape gives the load up before it clears the points,
// and the new model, once loaded, clears them.
void TestPickWindow::whileLoading()
{
    open(true);
    BackgroundLoad* background = window->findChild<BackgroundLoad*>();
    QVERIFY(background);
    QTRY_VERIFY(!background->running());
    held = true;
    background->setPause([this](const STLRead::Progress& progress) {
        while (held && !progress.cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const QString next = dir.filePath(QStringLiteral("next.stl"));
    QVERIFY(FixtureFile::write(next, StlWriter::ascii(PickModels::cube(2))));

    QTest::keyClick(window.get(), Qt::Key_Right);
    QTRY_VERIFY(background->running());
    click(QRectF(cubeIn(frame())).center(), Qt::ShiftModifier);
    QCOMPARE(points().size(), std::size_t(1));
    QVERIFY(points()[0].facet < 12);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTRY_VERIFY(!background->running());
    QCOMPARE(points().size(), std::size_t(1));
    QCOMPARE(view->STL_Volume->Solid.size(), std::size_t(12));

    QTest::keyClick(window.get(), Qt::Key_Right);
    QTRY_VERIFY(background->running());
    held = false;
    QTRY_COMPARE(view->STL_Volume->Solid.size(), std::size_t(48));
    QVERIFY(points().empty());
    QVERIFY(!box->isVisible());
    QFile::remove(next);
}

QTEST_MAIN(TestPickWindow)
#include "tst_pick_window.moc"
