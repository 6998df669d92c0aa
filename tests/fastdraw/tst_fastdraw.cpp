// Fast drawing against the plain's facet by facet: the same pixels at rest,
// the lighter version only while the view moves, looking like the model,
// and facet by facet again when the buffer finds no memory.

#include "failing_allocator.h"
#include "fixture_file.h"
#include "gl_item.h"
#include "gl_item_probe.h"
#include "message_catcher.h"
#include "stl_meshes.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using namespace StlMeshes;

namespace {

const QSize Window(400, 300);
const QRgb Background = qRgb(50, 50, 50);

// The view, with each frame read back before the toolkit presents it.
class Recorder : public GL_Item {
public:
    Recorder()
        : GL_Item(nullptr)
    {
    }

    QImage last;

protected:
    void paintGL() override
    {
        GL_Item::paintGL();
        QImage image(size(), QImage::Format_RGBA8888);
        glReadPixels(0, 0, width(), height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        last = image.mirrored().convertToFormat(QImage::Format_RGB32);
    }
};

// A framed view of the file, fast or facet by facet; null if it could not
// be shown or the file did not load.
std::unique_ptr<Recorder> showView(const QString& file, bool fast, std::size_t lighterTarget = 300000,
                                   double slowFrameMs = 60)
{
    auto view = std::make_unique<Recorder>();
    view->resize(Window);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()) || !view->isValid())
        return nullptr;
    GL_ItemProbe::setLighter(*view, lighterTarget, slowFrameMs);
    view->setFitting(true);
    view->setFastDraw(fast);
    view->updateGL();
    if (!view->Load_From_File(file))
        return nullptr;
    view->IsometricView();
    return view;
}

// Two frames: the second has the viewport and projection the first set.
QImage settled(Recorder& view)
{
    view.updateGL();
    view.updateGL();
    return view.last;
}

void send(QWidget* view, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// A right-button turn and a left-button pan, each pressed, moved and released.
void drag(QWidget* view)
{
    const QPoint centre(200, 150);
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
        send(view, QEvent::MouseButtonPress, centre, button, button);
        send(view, QEvent::MouseMove, centre + QPoint(30, 20), Qt::NoButton, button);
        send(view, QEvent::MouseMove, centre + QPoint(45, -10), Qt::NoButton, button);
        send(view, QEvent::MouseButtonRelease, centre + QPoint(45, -10), button, Qt::NoButton);
    }
}

// Empty when the pictures are the same; otherwise how many pixels differ,
// with both saved beside the test program.
QString compareFrames(const QImage& got, const QImage& want, const QString& what)
{
    if (got.size() != want.size())
        return QStringLiteral("%1: sizes differ").arg(what);
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
    if (differing == 0)
        return QString();
    QString name = what;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    const QString base = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    got.save(base + QStringLiteral("-got.png"));
    want.save(base + QStringLiteral("-want.png"));
    return QStringLiteral("%1: %2 pixels differ, the first at (%3, %4); frames saved as %5-got/-want.png")
        .arg(what).arg(differing).arg(first.x()).arg(first.y()).arg(base);
}

// The model's pixels: all but the background.
QVector<QPoint> drawn(const QImage& image)
{
    QVector<QPoint> points;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != Background)
                points << QPoint(x, y);
    return points;
}

// The farthest any drawn pixel of `a` lies from a drawn pixel of `b`, in
// whole pixels (Chebyshev), searched up to `reach`; reach + 1 if farther.
int farthest(const QImage& a, const QImage& b, int reach)
{
    int worst = 0;
    for (const QPoint& p : drawn(a)) {
        int d = 0;
        for (; d <= reach; ++d) {
            bool found = false;
            for (int y = p.y() - d; y <= p.y() + d && !found; ++y)
                for (int x = p.x() - d; x <= p.x() + d && !found; ++x)
                    found = b.rect().contains(x, y) && b.pixel(x, y) != Background;
            if (found)
                break;
        }
        worst = qMax(worst, d);
    }
    return worst;
}

// A part as CAD programs export it: a plate of a few large facets, and on
// it a boss turned about z, a fillet at its foot, a side of long slivers
// and a domed top.
Mesh machinedPart()
{
    QVector<QPointF> profile;  // (radius, height), from the foot up to the pole
    for (int i = 0; i <= 40; ++i) {
        const double a = M_PI + M_PI / 2 * (1 - i / 40.0);
        profile << QPointF(100 + 20 * std::cos(a), 40 + 20 * std::sin(a));
    }
    for (int i = 0; i <= 40; ++i) {
        const double a = M_PI / 2 * i / 40.0;
        profile << QPointF(80 * std::cos(a), 120 + 80 * std::sin(a));
    }
    const int Sectors = 2000;
    const auto at = [&](int sector, int step) {
        const double t = 2 * M_PI * sector / Sectors;
        const QPointF& p = profile.at(step);
        return Point{p.x() * std::cos(t), p.x() * std::sin(t), p.y()};
    };
    Mesh mesh = box({-200, -150, 0}, {200, 150, 20});
    for (int i = 0; i < Sectors; ++i)
        for (int j = 0; j + 1 < profile.size(); ++j) {
            mesh << Triangle{at(i, j), at(i + 1, j), at(i + 1, j + 1)};
            if (profile.at(j + 1).x() > 1e-9)
                mesh << Triangle{at(i, j), at(i + 1, j + 1), at(i, j + 1)};
        }
    return mesh;
}

}  // namespace

class tst_FastDraw : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void samePictures_data();
    void samePictures();
    void lighterWhileMoving_data();
    void lighterWhileMoving();
    void lighterAfterWheel();
    void lighterLooksLikeModel_data();
    void lighterLooksLikeModel();
    void noMemoryDrawsFacetByFacet_data();
    void noMemoryDrawsFacetByFacet();
    void noMemoryEvenFacetByFacet();
    void normals_data();
    void normals();

private:
    QString model(const QString& name, const QByteArray& bytes);

    QTemporaryDir dir;
};

void tst_FastDraw::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
}

QString tst_FastDraw::model(const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    return FixtureFile::write(path, bytes) ? path : QString();
}

void tst_FastDraw::samePictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("view");
    QTest::addColumn<int>("modeSteps");  // from shaded, in the order the key cycles them

    const struct {
        const char* name;
        QString file;
    } models[] = {
        {"a cube", model(QStringLiteral("cube.stl"), ascii(box({-100, -100, -100}, {100, 100, 100})))},
        {"the sample", QStringLiteral(TESSARO_SOURCE_DIR "/models/Axis.STL")},
        // Seen from behind in the rear, left and bottom views.
        {"an open sheet", model(QStringLiteral("sheet.stl"), ascii(sheet(20, 400, 60)))},
        // Floats there are 2^-10 and 2^-4 apart: rounded corners show.
        {"a sphere 1e4 from its origin", model(QStringLiteral("far4.stl"), ascii(sphere({1e4, -1e4, 1e4}, 300, 30)))},
        {"a sphere 1e6 from its origin", model(QStringLiteral("far6.stl"), ascii(sphere({1e6, 1e6, -1e6}, 300, 30)))},
        // More than one draw call's worth of facets.
        {"a 100k-facet sheet", model(QStringLiteral("sheet100k.stl"), binary(sheet(224, 400, 60)))},
    };
    const QByteArray views[] = {"FrontView", "RearView",   "LeftView",      "RightView",
                                "TopView",   "BottomView", "IsometricView", "drag"};
    for (const auto& m : models)
        for (const QByteArray& v : views)
            QTest::addRow("%s, %s", m.name, v.constData()) << m.file << v << 0;
    // The other draw modes from the same buffers: with edges, then the edges alone.
    for (const int modes : {1, 2})
        for (const QByteArray& v : {QByteArray("IsometricView"), QByteArray("drag")})
            QTest::addRow("the sample, %s, %s", v.constData(), modes == 1 ? "shaded with edges" : "wireframe")
                << QStringLiteral(TESSARO_SOURCE_DIR "/models/Axis.STL") << v << modes;
}

// With --fast-draw the pictures are the plain's, pixel for pixel.
void tst_FastDraw::samePictures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, view);
    QFETCH(int, modeSteps);
    QVERIFY(!file.isEmpty());
    const auto fast = showView(file, true);
    const auto plain = showView(file, false);
    QVERIFY(fast && plain);
    for (Recorder* v : {fast.get(), plain.get()}) {
        for (int step = 0; step < modeSteps; ++step)
            v->cycleDrawMode();
        if (view == "drag") {
            drag(v);
            // A model far from the origin turns out of sight.
            v->FitView();
        } else
            QVERIFY(QMetaObject::invokeMethod(v, view.constData()));
    }
    const QImage fastFrame = settled(*fast);
    const QImage plainFrame = settled(*plain);
    QVERIFY(GL_ItemProbe::drawsFromBuffer(*fast));
    QVERIFY(!GL_ItemProbe::drawsFromBuffer(*plain));
    QVERIFY2(drawn(plainFrame).size() > 100, "the model is out of sight");
    const QString difference = compareFrames(fastFrame, plainFrame, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_FastDraw::lighterWhileMoving_data()
{
    QTest::addColumn<double>("slowFrameMs");
    QTest::addColumn<bool>("lighter");
    QTest::newRow("full frames slower than the threshold: lighter while held") << 0.0 << true;
    QTest::newRow("full frames faster than the threshold: full while held") << 1e9 << false;
}

// While a button is held the frames come from the lighter version; the
// frame of the release is the full model, the plain's picture.
void tst_FastDraw::lighterWhileMoving()
{
    QFETCH(double, slowFrameMs);
    QFETCH(bool, lighter);
    const Mesh mesh = sheet(100, 400, 60);
    const QString file = model(QStringLiteral("held.stl"), binary(mesh));
    const std::size_t Target = 3000;
    const auto fast = showView(file, true, Target, slowFrameMs);
    const auto plain = showView(file, false);
    QVERIFY(fast && plain);
    // Built by a thread of its own after the load.
    QTRY_VERIFY(GL_ItemProbe::lighterReady(*fast));
    settled(*fast);
    QCOMPARE(GL_ItemProbe::drawnFacets(*fast), std::size_t(mesh.size()));

    const QPoint centre(200, 150);
    send(fast.get(), QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton);
    for (int step = 1; step <= 3; ++step) {
        // Each changed angle draws at once.
        send(fast.get(), QEvent::MouseMove, centre + QPoint(10 * step, 5 * step), Qt::NoButton, Qt::RightButton);
        const std::size_t sent = GL_ItemProbe::drawnFacets(*fast);
        if (lighter)
            QVERIFY2(sent > Target / 2 && sent < Target * 3 / 2, qPrintable(QString::number(sent)));
        else
            QCOMPARE(sent, std::size_t(mesh.size()));
    }
    send(fast.get(), QEvent::MouseButtonRelease, centre + QPoint(30, 15), Qt::RightButton, Qt::NoButton);
    QCOMPARE(GL_ItemProbe::drawnFacets(*fast), std::size_t(mesh.size()));
    const QImage released = fast->last;

    plain->setXRotation(GL_ItemProbe::xRot(*fast));
    plain->setYRotation(GL_ItemProbe::yRot(*fast));
    const QString difference = compareFrames(released, settled(*plain), QStringLiteral("released"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A wheel step keeps the view moving for 150 ms; the full frame follows by
// itself, no tick needed.
void tst_FastDraw::lighterAfterWheel()
{
    const Mesh mesh = sheet(100, 400, 60);
    const QString file = model(QStringLiteral("wheel.stl"), binary(mesh));
    const auto fast = showView(file, true, 3000, 0);
    QVERIFY(fast);
    QTRY_VERIFY(GL_ItemProbe::lighterReady(*fast));
    settled(*fast);
    QWheelEvent wheel(QPointF(200, 150), QPointF(fast->mapToGlobal(QPoint(200, 150))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(fast.get(), &wheel);
    fast->updateGL();
    QVERIFY(GL_ItemProbe::drawnFacets(*fast) < std::size_t(mesh.size()));
    QTRY_COMPARE(GL_ItemProbe::drawnFacets(*fast), std::size_t(mesh.size()));
}

void tst_FastDraw::lighterLooksLikeModel_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("view");
    // Each about 350k facets, the lighter version a third of that, as 1M
    // facets are drawn with 300k while moving.
    const QByteArray bumpy = binary(sphere({0, 0, 0}, 300, 300, 0.08));
    const QByteArray l =
        binary(box({-200, -200, -50}, {200, -100, 50}, 120) + box({-200, -100, -50}, {-100, 200, 50}, 120));
    const QByteArray part = binary(machinedPart());
    const QByteArray views[] = {"FrontView", "RearView",   "LeftView",     "RightView",
                                "TopView",   "BottomView", "IsometricView"};
    for (const QByteArray& v : views) {
        QTest::addRow("a bumpy sphere, %s", v.constData()) << bumpy << v;
        QTest::addRow("an L-shaped part, %s", v.constData()) << l << v;
        QTest::addRow("a machined part, %s", v.constData()) << part << v;
    }
}

// The lighter version looks like the model at the same camera: each
// outline lies within 2 pixels of the other, and where both are drawn the
// greys differ by at most 6 levels on average, by more than 48 (a speck or
// a terrace) at no more than 0.5% of the model's pixels.
void tst_FastDraw::lighterLooksLikeModel()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, view);
    const auto fast = showView(model(QStringLiteral("lighter.stl"), bytes), true, 100000, 0);
    QVERIFY(fast);
    QTRY_VERIFY(GL_ItemProbe::lighterReady(*fast));
    QVERIFY(QMetaObject::invokeMethod(fast.get(), view.constData()));
    const QImage full = settled(*fast);
    const std::size_t facets = GL_ItemProbe::drawnFacets(*fast);
    // A held button, no move: the same camera, drawn lighter.
    send(fast.get(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    fast->updateGL();
    const QImage lighter = fast->last;
    const std::size_t lighterFacets = GL_ItemProbe::drawnFacets(*fast);
    send(fast.get(), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton, Qt::NoButton);
    QVERIFY2(lighterFacets < facets / 2 && lighterFacets > 50000,
             qPrintable(QStringLiteral("%1 of %2 facets").arg(lighterFacets).arg(facets)));

    const int Reach = 2;
    const int outward = farthest(lighter, full, Reach), inward = farthest(full, lighter, Reach);
    const QVector<QPoint> model = drawn(full);
    QVERIFY(model.size() > 1000);
    double greyDifference = 0;
    int both = 0, specks = 0;
    for (const QPoint& p : model) {
        if (lighter.pixel(p) == Background)
            continue;
        const int d = qAbs(qGray(full.pixel(p)) - qGray(lighter.pixel(p)));
        greyDifference += d;
        ++both;
        specks += d > 48 ? 1 : 0;
    }
    const double mean = greyDifference / qMax(1, both);
    const double speckShare = double(specks) / model.size();
    const QString figures = QStringLiteral("outline %1 px beyond, %2 px short; mean grey difference %3; "
                                           "%4% of the model's pixels more than 48 apart")
                                .arg(outward).arg(inward).arg(mean, 0, 'f', 2).arg(100 * speckShare, 0, 'f', 3);
    const bool alike = outward <= Reach && inward <= Reach && mean <= 6 && speckShare <= 0.005;
    if (!alike) {
        QString name = QString::fromLatin1(QTest::currentDataTag());
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        const QString base = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        full.save(base + QStringLiteral("-full.png"));
        lighter.save(base + QStringLiteral("-lighter.png"));
    }
    QVERIFY2(alike, qPrintable(figures));
}

void tst_FastDraw::noMemoryDrawsFacetByFacet_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("turned");
    // Big enough that nothing else in a frame asks for as much at once.
    const QByteArray sheet100k = binary(sheet(224, 400, 60));
    QTest::newRow("at rest") << sheet100k << false;
    QTest::newRow("turned, more than one draw call's worth") << sheet100k << true;
    QTest::newRow("a cube seen from a corner") << binary(box({-100, -100, -100}, {100, 100, 100}, 100)) << true;
}

// The renderer finds no memory for the buffer object (GL_OUT_OF_MEMORY):
// one line on standard error, and the facets drawn one by one give the
// picture of the view without fast drawing, pixel for pixel.
void tst_FastDraw::noMemoryDrawsFacetByFacet()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, turned);
    const QString file = model(QStringLiteral("nomemory.stl"), bytes);
    const auto fast = showView(file, false);
    const auto plain = showView(file, false);
    QVERIFY(fast && plain);
    if (turned)
        for (Recorder* v : {fast.get(), plain.get()}) {
            drag(v);
            v->FitView();
        }
    settled(*fast);
    const MessageCatcher catcher;
    fast->setFastDraw(true);
    // Every allocation as large as the arrays fails: the buffer object's.
    const std::size_t arrays = std::size_t(72) * std::size_t(qFromLittleEndian<quint32>(bytes.constData() + 80));
    FailingAllocator::arm(FailingAllocator::Mode::Larger, arrays);
    fast->updateGL();
    FailingAllocator::disarm();
    QVERIFY(FailingAllocator::failures() >= 1);
    const QImage frame = settled(*fast);
    QVERIFY(!GL_ItemProbe::drawsFromBuffer(*fast));
    QCOMPARE(catcher.other,
             QStringList{"tessaro: the model does not fit in the graphics memory; it is drawn facet by facet"});
    QVERIFY(drawn(frame).size() > 1000);
    const QString difference = compareFrames(frame, settled(*plain), QStringLiteral("nomemory"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Where the facets drawn one by one find no memory in the renderer either,
// one more line says so, once, and the view goes on without a crash.
void tst_FastDraw::noMemoryEvenFacetByFacet()
{
    const auto fast = showView(model(QStringLiteral("nomemory.stl"), binary(sheet(224, 400, 60))), false);
    QVERIFY(fast);
    settled(*fast);
    const MessageCatcher catcher;
    fast->setFastDraw(true);
    // Below the renderer's own buffer for facets sent one by one.
    FailingAllocator::arm(FailingAllocator::Mode::Larger, 1 << 16);
    fast->updateGL();
    FailingAllocator::disarm();
    fast->updateGL();
    QVERIFY(!GL_ItemProbe::drawsFromBuffer(*fast));
    QCOMPARE(catcher.other,
             QStringList({"tessaro: the model does not fit in the graphics memory; it is drawn facet by facet",
                          "tessaro: not enough memory to draw the model, even facet by facet"}));
}

void tst_FastDraw::normals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("like");
    QTest::addColumn<bool>("fast");

    const Mesh cube = box({-100, -100, -100}, {100, 100, 100}, 2);
    Mesh withDegenerate = cube;
    // Its corners in a line: no normal to compute, and nothing to see.
    withDegenerate.insert(3, Triangle{{-50, -50, 100}, {0, 0, 100}, {50, 50, 100}});
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray like;
    } rows[] = {
        {"zero normals, ASCII, lit as by the right-hand rule", ascii(cube, Normals::Zero), ascii(cube)},
        {"zero normals, binary, lit as by the right-hand rule", binary(cube, Normals::Zero), binary(cube)},
        {"NaN normals, lit as by the right-hand rule", binary(cube, Normals::NotANumber), binary(cube)},
        {"a facet in a line among good ones draws nothing", ascii(withDegenerate, Normals::Zero), ascii(cube)},
        // Given normals stay as the file says, right or not.
        {"normals opposite to the winding, as written", ascii(cube, Normals::Reversed), QByteArray()},
    };
    for (const auto& row : rows)
        for (const bool fast : {false, true})
            QTest::addRow("%s, %s", row.name, fast ? "fast" : "facet by facet") << row.bytes << row.like << fast;
}

// Facets without a usable normal are lit with their corners' one, in every
// drawing path; given normals are drawn as given.
void tst_FastDraw::normals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, like);
    QFETCH(bool, fast);
    const auto view = showView(model(QStringLiteral("normals.stl"), bytes), fast);
    QVERIFY(view);
    const QImage frame = settled(*view);
    QVERIFY(drawn(frame).size() > 1000);
    if (!like.isEmpty()) {
        const auto reference = showView(model(QStringLiteral("like.stl"), like), false);
        QVERIFY(reference);
        const QString difference = compareFrames(frame, settled(*reference), QStringLiteral("normals"));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        return;
    }
    // Lit from behind: each face shows the ambient grey alone, 0.12 of full.
    const QRgb centre = frame.pixel(Window.width() / 2, Window.height() / 2);
    QVERIFY2(qAbs(qGray(centre) - 31) <= 1, qPrintable(QString::number(qGray(centre))));
}

QTEST_MAIN(tst_FastDraw)
#include "tst_fastdraw.moc"
