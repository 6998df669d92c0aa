#include "gl_item.h"
#include "gl_item_probe.h"

#include <QApplication>
#include <QGLContext>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

constexpr int ViewWidth = 500;
constexpr int ViewHeight = 400;
constexpr GLfloat PresetZoom = 0.001f;
// Where every case finds lastPos: a left press and release made before it.
const QPoint Rest(7, 7);

// One mouse event, with the set of buttons held once it has happened.
struct Step {
    enum Kind { Press, Move, Release };
    Kind kind = Move;
    QPoint pos;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons held;
    Qt::KeyboardModifiers modifiers;
};
using Gesture = QVector<Step>;

Step press(Qt::MouseButton button, QPoint pos, Qt::MouseButtons held = {},
           Qt::KeyboardModifiers modifiers = {})
{
    return {Step::Press, pos, button, held == Qt::NoButton ? Qt::MouseButtons(button) : held, modifiers};
}

Step move(QPoint pos, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {})
{
    return {Step::Move, pos, Qt::NoButton, held, modifiers};
}

Step release(Qt::MouseButton button, QPoint pos, Qt::MouseButtons held = {})
{
    return {Step::Release, pos, button, held, {}};
}

// The camera a case starts from or ends with.
struct Pose {
    int xRot = 0;
    int yRot = 0;
    GLfloat dx = 0;
    GLfloat dy = 0;
};

}  // namespace

Q_DECLARE_METATYPE(Gesture)
Q_DECLARE_METATYPE(Pose)

namespace {

// A pan step as the view computes it: the difference in int, the division
// and the sum in double, only the sum rounded to float.
GLfloat panned(GLfloat pan, int difference, int size)
{
    return GLfloat(double(difference) / double(size) + double(pan));
}

GLfloat zoomedIn(GLfloat zoom) { return GLfloat(double(zoom) * 1.2); }
GLfloat zoomedOut(GLfloat zoom) { return GLfloat(double(zoom) / 1.2); }

quint32 bits(GLfloat value)
{
    quint32 out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

QString showFloat(GLfloat value)
{
    return QStringLiteral("%1 (0x%2)").arg(double(value), 0, 'g', 9).arg(bits(value), 8, 16, QChar('0'));
}

// Bit-exact: a fuzzy compare would hide a step taken in float instead of double.
void checkFloat(QStringList* errors, const char* what, GLfloat actual, GLfloat expected)
{
    if (bits(actual) != bits(expected))
        *errors << QStringLiteral("%1: expected %2, actual %3")
                       .arg(QLatin1String(what), showFloat(expected), showFloat(actual));
}

QString show(int value) { return QString::number(value); }
QString show(QPoint point) { return QStringLiteral("(%1,%2)").arg(point.x()).arg(point.y()); }
QString show(const QString& text) { return text; }
QString show(const QStringList& list) { return QStringLiteral("[%1]").arg(list.join(QStringLiteral("; "))); }

QString show(const QList<int>& list)
{
    QStringList out;
    for (int value : list)
        out << QString::number(value);
    return show(out);
}

template <typename T>
void check(QStringList* errors, const char* what, const T& actual, const T& expected)
{
    if (!(actual == expected))
        *errors << QStringLiteral("%1: expected %2, actual %3")
                       .arg(QLatin1String(what), show(expected), show(actual));
}

QList<int> emitted(const QSignalSpy& spy)
{
    QList<int> out;
    for (const QList<QVariant>& arguments : spy)
        out << arguments.at(0).toInt();
    return out;
}

QString describe(const Gesture& gesture)
{
    static const char* const kinds[] = {"press", "move", "release"};
    QStringList out;
    for (const Step& step : gesture) {
        out << QStringLiteral("%1 button 0x%2 at (%3,%4) holding 0x%5 mods 0x%6")
                   .arg(QLatin1String(kinds[step.kind]))
                   .arg(int(step.button), 0, 16)
                   .arg(step.pos.x()).arg(step.pos.y())
                   .arg(int(step.held), 0, 16)
                   .arg(int(step.modifiers), 0, 16);
    }
    return out.join(QStringLiteral("; "));
}

// A view that notes the angles of every frame it draws and, when asked,
// reads the frame back from the buffer it was drawn into.
class CountingView : public GL_Item {
public:
    CountingView()
        : GL_Item(nullptr)
    {
    }

    QStringList frames;
    bool reading = false;
    QImage picture;  // the last frame read, in device pixels

protected:
    void paintGL() override
    {
        frames << QStringLiteral("%1,%2").arg(GL_ItemProbe::xRot(*this)).arg(GL_ItemProbe::yRot(*this));
        GL_Item::paintGL();
        if (!reading)
            return;
        const QSize size = GL_ItemProbe::windowSize(*this);
        picture = QImage(size, QImage::Format_RGBA8888);
        glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
        picture = picture.mirrored();
    }
};

// The box of the pixels that are neither the background nor the axis frame's.
QRect modelBox(const QImage& picture)
{
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            const bool axis = p == qRgb(255, 0, 0) || p == qRgb(0, 255, 0) || p == qRgb(0, 0, 255);
            if (p != qRgb(50, 50, 50) && !axis)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

}  // namespace

class tst_Mouse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void gesture_data();
    void gesture();
    void wheel_data();
    void wheel();
    void manyWheelStepsHaveNoBound_data();
    void manyWheelStepsHaveNoBound();
    void pictureFollowsThePointer_data();
    void pictureFollowsThePointer();

private:
    void send(const Step& step);
    void sendWheel(QPoint angleDelta);
    QStringList untouched(const QString& before);
    QString cameraBesidesZoom() const;

    std::unique_ptr<CountingView> view;
};

void tst_Mouse::initTestCase()
{
    view = std::make_unique<CountingView>();
    view->resize(ViewWidth, ViewHeight);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Without a context updateGL draws nothing and every redraw count is void.
    QVERIFY2(view->isValid() && view->context()->isValid(), "no valid OpenGL context");
    // Pan steps divide by the size that resizeGL recorded, in device pixels.
    QTRY_COMPARE(GL_ItemProbe::windowSize(*view), QSize(ViewWidth, ViewHeight) * view->devicePixelRatioF());
    // Moves reach the view only while a button is held.
    QVERIFY(!view->hasMouseTracking());
}

void tst_Mouse::init()
{
    QCoreApplication::processEvents();
    view->setMouseTracking(false);
    view->FrontView();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, Rest);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, Rest);
    QCOMPARE(GL_ItemProbe::lastPos(*view), Rest);
    view->frames.clear();
}

// QTest's own events where they carry exactly the intended buttons; built
// ones otherwise, since QTest's press holds only the button it presses and
// its widget move merely warps the pointer.
void tst_Mouse::send(const Step& step)
{
    const bool alone = step.held == Qt::MouseButtons(step.button);
    if (step.kind == Step::Press && alone) {
        QTest::mousePress(view.get(), step.button, step.modifiers, step.pos);
        return;
    }
    if (step.kind == Step::Release && step.held == Qt::NoButton) {
        QTest::mouseRelease(view.get(), step.button, step.modifiers, step.pos);
        return;
    }
    static const QEvent::Type types[] = {QEvent::MouseButtonPress, QEvent::MouseMove,
                                         QEvent::MouseButtonRelease};
    QMouseEvent event(types[step.kind], step.pos, view->mapToGlobal(step.pos), step.button,
                      step.held, step.modifiers);
    QApplication::sendEvent(view.get(), &event);
}

void tst_Mouse::sendWheel(QPoint angleDelta)
{
    const QPoint pos(ViewWidth / 2, ViewHeight / 2);
    QWheelEvent event(pos, view->mapToGlobal(pos), QPoint(), angleDelta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &event);
}

QString tst_Mouse::cameraBesidesZoom() const
{
    return QStringLiteral("angles %1,%2,%3 pan %4,%5 lastPos %6")
        .arg(GL_ItemProbe::xRot(*view)).arg(GL_ItemProbe::yRot(*view)).arg(GL_ItemProbe::zRot(*view))
        .arg(showFloat(GL_ItemProbe::dx(*view)), showFloat(GL_ItemProbe::dy(*view)),
             show(GL_ItemProbe::lastPos(*view)));
}

// What a wheel event must leave as it was: the rest of the camera and the
// frame log, also once the event loop has run, so that a deferred repaint
// shows too.
QStringList tst_Mouse::untouched(const QString& before)
{
    QStringList errors;
    check(&errors, "frames drawn at once", view->frames, QStringList());
    QCoreApplication::processEvents();
    check(&errors, "frames drawn later", view->frames, QStringList());
    check(&errors, "camera", cameraBesidesZoom(), before);
    return errors;
}

void tst_Mouse::gesture_data()
{
    QTest::addColumn<bool>("tracking");
    QTest::addColumn<Pose>("start");
    QTest::addColumn<Gesture>("steps");
    QTest::addColumn<Pose>("end");
    QTest::addColumn<QPoint>("lastPos");
    QTest::addColumn<QList<int>>("xSignals");
    QTest::addColumn<QList<int>>("ySignals");
    QTest::addColumn<QStringList>("frames");

    const Qt::MouseButton L = Qt::LeftButton;
    const Qt::MouseButton R = Qt::RightButton;
    const Qt::MouseButton M = Qt::MiddleButton;
    const Qt::MouseButtons LR = L | R;
    const QList<int> none;
    const QStringList noFrames;

    QTest::newRow("a right press records its position and draws nothing")
        << false << Pose{} << Gesture{press(R, {42, 24})}
        << Pose{} << QPoint(42, 24) << none << none << noFrames;
    QTest::newRow("a left drag on 500x400 pans by the old position minus the new, drawing nothing")
        << false << Pose{} << Gesture{press(L, {100, 100}), move({110, 95}, L)}
        << Pose{0, 0, panned(0, -10, ViewWidth), panned(0, 5, ViewHeight)}
        << QPoint(110, 95) << none << none << noFrames;
    // From this pan, float arithmetic would round both sums differently.
    QTest::newRow("a left drag adds to the pan already there in double precision")
        << false << Pose{0, 0, -0.0625f, 0.1f} << Gesture{press(L, {100, 100}), move({110, 87}, L)}
        << Pose{0, 0, panned(-0.0625f, -10, ViewWidth), panned(0.1f, 13, ViewHeight)}
        << QPoint(110, 87) << none << none << noFrames;
    QTest::newRow("each pan step measures from the last one")
        << false << Pose{} << Gesture{press(L, {100, 100}), move({103, 100}, L), move({110, 120}, L)}
        << Pose{0, 0, panned(panned(0, -3, ViewWidth), -7, ViewWidth), panned(panned(0, 0, ViewHeight), -20, ViewHeight)}
        << QPoint(110, 120) << none << none << noFrames;
    QTest::newRow("a new press starts the next drag at its own position")
        << false << Pose{}
        << Gesture{press(L, {100, 100}), move({110, 100}, L), release(L, {110, 100}),
                   press(L, {300, 300}), move({305, 300}, L)}
        << Pose{0, 0, panned(panned(0, -10, ViewWidth), -5, ViewWidth), 0}
        << QPoint(305, 300) << none << none << noFrames;
    QTest::newRow("a diagonal right step turns x then y, each redrawn at once")
        << false << Pose{} << Gesture{press(R, {100, 100}), move({103, 102}, R)}
        << Pose{5760 - 8, 12, 0, 0} << QPoint(103, 102) << QList<int>{5760 - 8} << QList<int>{12}
        << QStringList{"5752,0", "5752,12"};
    QTest::newRow("a horizontal right step turns only y and redraws once")
        << false << Pose{} << Gesture{press(R, {100, 100}), move({110, 100}, R)}
        << Pose{0, 40, 0, 0} << QPoint(110, 100) << none << QList<int>{40} << QStringList{"0,40"};
    QTest::newRow("a vertical right step upwards turns only x, by plus four a pixel")
        << false << Pose{} << Gesture{press(R, {100, 100}), move({100, 90}, R)}
        << Pose{40, 0, 0, 0} << QPoint(100, 90) << QList<int>{40} << none << QStringList{"40,0"};
    QTest::newRow("a right step without movement redraws nothing")
        << false << Pose{} << Gesture{press(R, {100, 100}), move({100, 100}, R)}
        << Pose{} << QPoint(100, 100) << none << none << noFrames;
    QTest::newRow("each right step measures from the last one")
        << false << Pose{} << Gesture{press(R, {100, 100}), move({101, 100}, R), move({103, 100}, R)}
        << Pose{0, 12, 0, 0} << QPoint(103, 100) << none << QList<int>{4, 12}
        << QStringList{"0,4", "0,12"};
    QTest::newRow("right steps wrap both angles through zero")
        << false << Pose{10, 5750, 0, 0} << Gesture{press(R, {100, 100}), move({103, 103}, R)}
        << Pose{5758, 2, 0, 0} << QPoint(103, 103) << QList<int>{5758} << QList<int>{2}
        << QStringList{"5758,5750", "5758,2"};
    // 1440 pixels make a full turn, which the setter sees as no change.
    QTest::newRow("a right step of 1440 pixels is a full turn and redraws nothing")
        << false << Pose{0, 100, 0, 0} << Gesture{press(R, {0, 100}), move({1440, 100}, R)}
        << Pose{0, 100, 0, 0} << QPoint(1440, 100) << none << none << noFrames;
    QTest::newRow("keyboard modifiers change neither rotation nor pan")
        << false << Pose{}
        << Gesture{press(R, {100, 100}, {}, Qt::ShiftModifier | Qt::ControlModifier),
                   move({103, 102}, R, Qt::ShiftModifier | Qt::ControlModifier),
                   release(R, {103, 102}),
                   press(L, {100, 100}, {}, Qt::AltModifier), move({110, 95}, L, Qt::AltModifier)}
        << Pose{5752, 12, panned(0, -10, ViewWidth), panned(0, 5, ViewHeight)} << QPoint(110, 95)
        << QList<int>{5752} << QList<int>{12} << QStringList{"5752,0", "5752,12"};
    QTest::newRow("left and right pressed together: the press records nothing, the move does nothing")
        << false << Pose{3, 4, 0.5f, 0.25f} << Gesture{press(R, {200, 200}, LR), move({220, 230}, LR)}
        << Pose{3, 4, 0.5f, 0.25f} << Rest << none << none << noFrames;
    QTest::newRow("the middle button alone records nothing and moves nothing")
        << false << Pose{3, 4, 0.5f, 0.25f} << Gesture{press(M, {200, 200}), move({220, 230}, M)}
        << Pose{3, 4, 0.5f, 0.25f} << Rest << none << none << noFrames;
    QTest::newRow("middle added to a left drag stops the panning")
        << false << Pose{}
        << Gesture{press(L, {200, 200}), press(M, {201, 201}, L | M), move({220, 230}, L | M)}
        << Pose{} << QPoint(200, 200) << none << none << noFrames;
    QTest::newRow("right and middle pressed together record nothing and rotate nothing")
        << false << Pose{} << Gesture{press(M, {200, 200}, R | M), move({220, 230}, R | M)}
        << Pose{} << Rest << none << none << noFrames;
    // Tracking on delivers the button-less move to the handler.
    QTest::newRow("a move with no button held changes nothing, even when delivered")
        << true << Pose{3, 4, 0.5f, 0.25f}
        << Gesture{press(L, {100, 100}), release(L, {100, 100}), move({150, 130}, Qt::NoButton),
                   press(R, {60, 60}), release(R, {60, 60}), move({10, 20}, Qt::NoButton)}
        << Pose{3, 4, 0.5f, 0.25f} << QPoint(60, 60) << none << none << noFrames;
    QTest::newRow("right added to a left drag, then left released: rotation measures from the last pan step")
        << false << Pose{}
        << Gesture{press(L, {100, 100}), move({110, 100}, L), press(R, {120, 100}, LR),
                   move({130, 105}, LR), release(L, {140, 105}, R), move({150, 110}, R)}
        << Pose{5760 - 40, 160, panned(0, -10, ViewWidth), 0} << QPoint(150, 110)
        << QList<int>{5760 - 40} << QList<int>{160} << QStringList{"5720,0", "5720,160"};
    QTest::newRow("left added to a right drag, then right released: the pan measures from the last rotation step")
        << false << Pose{}
        << Gesture{press(R, {100, 100}), move({101, 100}, R), press(L, {120, 100}, LR),
                   move({130, 105}, LR), release(R, {140, 105}, L), move({150, 110}, L)}
        << Pose{0, 4, panned(0, 101 - 150, ViewWidth), panned(0, 100 - 110, ViewHeight)}
        << QPoint(150, 110) << none << QList<int>{4} << QStringList{"0,4"};
}

void tst_Mouse::gesture()
{
    QFETCH(bool, tracking);
    QFETCH(Pose, start);
    QFETCH(Gesture, steps);
    QFETCH(Pose, end);
    QFETCH(QPoint, lastPos);
    QFETCH(QList<int>, xSignals);
    QFETCH(QList<int>, ySignals);
    QFETCH(QStringList, frames);

    view->setXRotation(start.xRot);
    view->setYRotation(start.yRot);
    GL_ItemProbe::setPan(*view, start.dx, start.dy);
    view->setMouseTracking(tracking);
    view->frames.clear();
    QSignalSpy xSpy(view.get(), &GL_Item::xRotationChanged);
    QSignalSpy ySpy(view.get(), &GL_Item::yRotationChanged);
    QSignalSpy zSpy(view.get(), &GL_Item::zRotationChanged);

    for (const Step& step : steps)
        send(step);
    // Rotation redraws synchronously; nothing may be left for the event loop.
    const QStringList drawnAtOnce = view->frames;
    QCoreApplication::processEvents();

    QStringList errors;
    check(&errors, "xRot", GL_ItemProbe::xRot(*view), end.xRot);
    check(&errors, "yRot", GL_ItemProbe::yRot(*view), end.yRot);
    check(&errors, "zRot", GL_ItemProbe::zRot(*view), 0);
    checkFloat(&errors, "dx", GL_ItemProbe::dx(*view), end.dx);
    checkFloat(&errors, "dy", GL_ItemProbe::dy(*view), end.dy);
    checkFloat(&errors, "zoom", GL_ItemProbe::zoom(*view), PresetZoom);
    check(&errors, "lastPos", GL_ItemProbe::lastPos(*view), lastPos);
    check(&errors, "xRotationChanged", emitted(xSpy), xSignals);
    check(&errors, "yRotationChanged", emitted(ySpy), ySignals);
    check(&errors, "zRotationChanged", emitted(zSpy), QList<int>());
    check(&errors, "frames drawn by the handlers", drawnAtOnce, frames);
    check(&errors, "frames drawn later", view->frames, frames);
    QVERIFY2(errors.isEmpty(),
             qPrintable(QStringLiteral("\n  gesture: %1\n  %2").arg(describe(steps), errors.join(QStringLiteral("\n  ")))));
}

void tst_Mouse::wheel_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<GLfloat>("startZoom");
    QTest::addColumn<GLfloat>("expected");

    QTest::newRow("+120 enlarges 0.001 by 1.2") << QPoint(0, 120) << PresetZoom << zoomedIn(PresetZoom);
    QTest::newRow("-240 shrinks 0.001 by 1.2 once, not twice") << QPoint(0, -240) << PresetZoom << zoomedOut(PresetZoom);
    QTest::newRow("+240 enlarges by 1.2 once, not twice") << QPoint(0, 240) << PresetZoom << zoomedIn(PresetZoom);
    QTest::newRow("0 changes nothing") << QPoint(0, 0) << PresetZoom << PresetZoom;
    // A smooth-scrolling wheel reports a fraction of a notch.
    QTest::newRow("a one-unit delta still applies the whole factor") << QPoint(0, 1) << PresetZoom << zoomedIn(PresetZoom);
    QTest::newRow("a horizontal wheel zooms by the sign of its delta") << QPoint(-120, 0) << PresetZoom << zoomedOut(PresetZoom);
    QTest::newRow("a diagonal delta follows its larger vertical part") << QPoint(30, -120) << PresetZoom << zoomedOut(PresetZoom);
    QTest::newRow("a diagonal delta follows its larger horizontal part") << QPoint(120, -30) << PresetZoom << zoomedIn(PresetZoom);
    // From 7 a float product or quotient rounds differently.
    QTest::newRow("zooming in from 7 multiplies in double precision") << QPoint(0, 120) << 7.0f << zoomedIn(7.0f);
    QTest::newRow("zooming out from 7 divides in double precision") << QPoint(0, -120) << 7.0f << zoomedOut(7.0f);

    // Infinity and zero would never come back by the opposite step, and a
    // denormal has lost digits: a step into them is refused. Every step short
    // of them is taken as ever, up to the last float on either side.
    const GLfloat lastInBeforeMax = 0x1.aaaaa8p+127f;   // steps to just below the maximum
    const GLfloat firstOverflowing = 0x1.aaaaaap+127f;
    const GLfloat belowMax = 0x1.fffffcp+127f;          // the largest float but one
    const GLfloat lastOutBeforeDenormal = 0x1.333332p-126f;   // steps to the smallest normal
    const GLfloat firstDenormalising = 0x1.33333p-126f;
    const GLfloat aboveMin = 0x1.000002p-126f;          // the smallest normal float but one
    QTest::newRow("the last step in that stays finite is taken")
        << QPoint(0, 120) << lastInBeforeMax << zoomedIn(lastInBeforeMax);
    QTest::newRow("the first step in that would overflow is refused")
        << QPoint(0, 120) << firstOverflowing << firstOverflowing;
    QTest::newRow("a step in from just below the float maximum is refused")
        << QPoint(0, 120) << belowMax << belowMax;
    QTest::newRow("the step back out from just below the float maximum divides as ever")
        << QPoint(0, -120) << belowMax << zoomedOut(belowMax);
    QTest::newRow("the last step out that stays normal is taken")
        << QPoint(0, -120) << lastOutBeforeDenormal << zoomedOut(lastOutBeforeDenormal);
    QTest::newRow("the first step out that would give a denormal is refused")
        << QPoint(0, -120) << firstDenormalising << firstDenormalising;
    QTest::newRow("a step out from just above the smallest normal float is refused")
        << QPoint(0, -120) << aboveMin << aboveMin;
    QTest::newRow("the step back in from just above the smallest normal float multiplies as ever")
        << QPoint(0, 120) << aboveMin << zoomedIn(aboveMin);
}

void tst_Mouse::wheel()
{
    QFETCH(QPoint, angleDelta);
    QFETCH(GLfloat, startZoom);
    QFETCH(GLfloat, expected);

    view->setXRotation(100);
    GL_ItemProbe::setPan(*view, 0.5f, -0.25f);
    GL_ItemProbe::setZoom(*view, startZoom);
    view->frames.clear();
    const QString before = cameraBesidesZoom();

    sendWheel(angleDelta);

    QStringList errors;
    checkFloat(&errors, "zoom", GL_ItemProbe::zoom(*view), expected);
    errors << untouched(before);
    QVERIFY2(errors.isEmpty(), qPrintable(QStringLiteral("\n  delta (%1,%2) from zoom %3\n  %4")
                                              .arg(angleDelta.x()).arg(angleDelta.y())
                                              .arg(showFloat(startZoom), errors.join(QStringLiteral("\n  ")))));
}

void tst_Mouse::manyWheelStepsHaveNoBound_data()
{
    QTest::addColumn<int>("delta");
    QTest::newRow("two hundred steps in keep multiplying") << 120;
    QTest::newRow("two hundred steps out keep dividing") << -120;
}

void tst_Mouse::manyWheelStepsHaveNoBound()
{
    QFETCH(int, delta);

    const QString before = cameraBesidesZoom();
    GLfloat expected = PresetZoom;
    for (int step = 1; step <= 200; ++step) {
        sendWheel(QPoint(0, delta));
        expected = delta > 0 ? zoomedIn(expected) : zoomedOut(expected);
        QStringList errors;
        checkFloat(&errors, "zoom", GL_ItemProbe::zoom(*view), expected);
        QVERIFY2(errors.isEmpty(), qPrintable(QStringLiteral("after step %1: %2").arg(step).arg(errors.join(QString()))));
    }
    // Far beyond any sensible view, and still finite and non-zero.
    const GLfloat zoom = GL_ItemProbe::zoom(*view);
    QVERIFY2(delta > 0 ? zoom > 1e12f : (zoom > 0 && zoom < 1e-18f), qPrintable(showFloat(zoom)));

    const QStringList errors = untouched(before);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QStringLiteral("\n  "))));
}

void tst_Mouse::pictureFollowsThePointer_data()
{
    QTest::addColumn<QVector<QPoint>>("path");  // the press, then each move

    QTest::newRow("a drag right and down") << QVector<QPoint>{{250, 200}, {290, 230}};
    QTest::newRow("a drag left and up in three steps") << QVector<QPoint>{{250, 200}, {240, 190}, {200, 185}, {187, 121}};
    QTest::newRow("a drag of one pixel") << QVector<QPoint>{{250, 200}, {251, 200}};
    QTest::newRow("a drag that comes back") << QVector<QPoint>{{250, 200}, {350, 300}, {250, 200}};
}

// The model moves on the screen as far as the pointer did, whatever the
// screen's scale (QT_SCALE_FACTOR): pointer in logical pixels, picture in
// device pixels.
void tst_Mouse::pictureFollowsThePointer()
{
    QFETCH(QVector<QPoint>, path);

    STL_Facet lower{}, upper{};
    lower.Vertex[0] = {100, 50, 0};
    lower.Vertex[1] = {300, 50, 0};
    lower.Vertex[2] = {300, 250, 0};
    upper.Vertex[0] = {100, 50, 0};
    upper.Vertex[1] = {300, 250, 0};
    upper.Vertex[2] = {100, 250, 0};
    lower.Normal = upper.Normal = {0, 0, 1};
    view->STL_Volume->Solid = {lower, upper};
    view->reading = true;
    // A new pan shows one frame late.
    view->updateGL();
    view->updateGL();
    const QRect before = modelBox(view->picture);
    QVERIFY2(!before.isEmpty(), "the model is not in the picture");

    send(press(Qt::LeftButton, path.first()));
    for (const QPoint& pos : path.mid(1))
        send(move(pos, Qt::LeftButton));
    send(release(Qt::LeftButton, path.last()));
    view->updateGL();
    view->updateGL();
    const QRect after = modelBox(view->picture);
    view->reading = false;
    view->STL_Volume->Solid.clear();

    const QPointF moved = QPointF(path.last() - path.first()) * view->devicePixelRatioF();
    const QPointF shifted = after.center() - before.center();
    QVERIFY2(after.size() == before.size() && std::abs(shifted.x() - moved.x()) <= 1
                 && std::abs(shifted.y() - moved.y()) <= 1,
             qPrintable(QStringLiteral("the pointer moved %1,%2 device pixels, the model's box %3,%4 (%5x%6 to %7x%8)")
                            .arg(moved.x()).arg(moved.y()).arg(shifted.x()).arg(shifted.y())
                            .arg(before.width()).arg(before.height()).arg(after.width()).arg(after.height())));
}

QTEST_MAIN(tst_Mouse)
#include "tst_mouse.moc"
