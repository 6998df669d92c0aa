// The mouse and the wheel on a real view: camera, signals, frames, pictures.

#include "gl_item.h"
#include "gl_item_probe.h"
#include "pixel_box.h"
#include "recording_view.h"
#include "view_text.h"

#include <QApplication>
#include <QGLContext>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Sends mouse and wheel events to one real GL view and checks its camera, its last pointer
// position, its rotation signals and the frames it drew. The view is made once for all tests;
// init() puts it back to the front view before each row, with the pointer position at Rest and the
// record of frames empty. Gestures are lists of Step values that send() turns into events, while
// the picture tests compare the drawn pixels before and after. Differences are mostly gathered in
// a list of errors, so that one failure shows everything that went wrong in the row.
constexpr int ViewWidth = 500;
// The sides differ, so a pan divided by the wrong one shows: 10 pixels are 10 / 500 = 0.02 of the
// width but 10 / 400 = 0.025 of the height.
constexpr int ViewHeight = 400;
// The zoom after FrontView(), which init() calls. No gesture may change it, so gesture() expects
// it at the end of each row.
constexpr GLfloat PresetZoom = 0.001f;
// Where every case finds lastPos: a left press and release made before it.
const QPoint Rest(7, 7);

// One mouse event, with the set of buttons held once it has happened.
struct Step {
    // The values index the tables in describe() and send(), which must keep the same order.
    enum Kind { Press, Move, Release };
    Kind kind = Move;
    QPoint pos;
    Qt::MouseButton button = Qt::NoButton;
    // As in Qt's own events, a press includes its own button here and a release leaves its button
    // out.
    Qt::MouseButtons held;
    Qt::KeyboardModifiers modifiers;
};
using Gesture = QVector<Step>;

Step press(Qt::MouseButton button, QPoint pos, Qt::MouseButtons held = {},
           Qt::KeyboardModifiers modifiers = {})
{
    // An empty `held` stands for the pressed button alone, the common case. With other buttons
    // down, the caller has to name the whole set, including this one.
    return {Step::Press, pos, button, held == Qt::NoButton ? Qt::MouseButtons(button) : held, modifiers};
}

// A move has no button of its own; what it does depends on the buttons held.
Step move(QPoint pos, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = {})
{
    return {Step::Move, pos, Qt::NoButton, held, modifiers};
}

// `held` is what stays down after the release, nothing by default.
Step release(Qt::MouseButton button, QPoint pos, Qt::MouseButtons held = {})
{
    return {Step::Release, pos, button, held, {}};
}

// The camera a case starts from or ends with.
struct Pose {
    // Angles count 5760 to a full turn and stay from 0 to 5759, so 8 below zero is written 5752.
    int xRot = 0;
    int yRot = 0;
    // The pan counts against the pointer: a drag of 10 pixels to the right on a width of 500 gives
    // dx = -0.02.
    GLfloat dx = 0;
    GLfloat dy = 0;
};

}  // namespace

// The anonymous namespace is closed for these lines because the macro specialises a Qt template
// and has to stand at global scope. The columns of the data tables need the types declared before
// they are used.
Q_DECLARE_METATYPE(Gesture)
Q_DECLARE_METATYPE(Pose)
Q_DECLARE_METATYPE(QVector<QPoint>)

namespace {

// The overloads of show() turn the values into text for check(), and must stand above it. Qt's
// types belong to the global namespace and these functions to the anonymous one, so an overload
// declared later would not be found when the template is used.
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

// Adds a line to the errors and goes on, where QCOMPARE would leave the function at the first
// difference. Both values must have the same type, which is why callers spell out an empty
// QStringList() or QList<int>().
template <typename T>
void check(QStringList* errors, const char* what, const T& actual, const T& expected)
{
    if (!(actual == expected))
        *errors << QStringLiteral("%1: expected %2, actual %3")
                       .arg(QLatin1String(what), show(expected), show(actual));
}

// The first argument of each emission, in order, so both a missing signal and a repeated one show
// up.
QList<int> emitted(const QSignalSpy& spy)
{
    QList<int> out;
    for (const QList<QVariant>& arguments : spy)
        out << arguments.at(0).toInt();
    return out;
}

QString describe(const Gesture& gesture)
{
    // Indexed by Step::Kind.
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

}  // namespace

// QTest runs initTestCase() once and init() before each row of each test. A row may therefore
// change the camera freely, but anything init() does not restore, such as the model, it has to put
// back itself.
class tst_Mouse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void gesture_data();
    void gesture();
    void dragMovesThePicture_data();
    void dragMovesThePicture();
    void wheel_data();
    void wheel();
    void wheelScalesThePicture_data();
    void wheelScalesThePicture();
    void manyWheelStepsHaveNoBound_data();
    void manyWheelStepsHaveNoBound();

private:
    void send(const Step& step);
    void sendWheel(QPoint angleDelta);
    QStringList anglesDrawn() const;
    QStringList wheelChanged(const ViewText::Camera& expected);

    // One window serves all tests. It is destroyed with the test object, while the QApplication
    // that QTEST_MAIN made before it still exists.
    std::unique_ptr<RecordingView> view;
};

void tst_Mouse::initTestCase()
{
    // The pictures are kept with the frames because the drag and wheel tests measure them.
    view = std::make_unique<RecordingView>(RecordingView::Pictures::Kept);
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
    // A repaint still waiting from the row before is drawn now, so that it does not count as a
    // frame of this one.
    QCoreApplication::processEvents();
    // A row of gesture() may have switched tracking on.
    view->setMouseTracking(false);
    view->FrontView();
    // No row presses at Rest, so a position that is still (7, 7) at the end proves that no event
    // recorded its own. The press and the release are at the same point and pan nothing.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, Rest);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, Rest);
    QCOMPARE(GL_ItemProbe::lastPos(*view), Rest);
    // Comes last, to drop the frames that the steps above may have drawn.
    view->clear();
}

// QTest's own events where they carry exactly the intended buttons; built
// ones otherwise, since QTest's press holds only the button it presses and
// its widget move merely warps the pointer.
void tst_Mouse::send(const Step& step)
{
    // True when the step's own button is the whole set held, which is what QTest's press sends.
    const bool alone = step.held == Qt::MouseButtons(step.button);
    if (step.kind == Step::Press && alone) {
        QTest::mousePress(view.get(), step.button, step.modifiers, step.pos);
        return;
    }
    // QTest's release fits when no button stays down. Moves, and steps with further buttons held,
    // fall through to the event built below.
    if (step.kind == Step::Release && step.held == Qt::NoButton) {
        QTest::mouseRelease(view.get(), step.button, step.modifiers, step.pos);
        return;
    }
    // Indexed by Step::Kind.
    static const QEvent::Type types[] = {QEvent::MouseButtonPress, QEvent::MouseMove,
                                         QEvent::MouseButtonRelease};
    QMouseEvent event(types[step.kind], step.pos, view->mapToGlobal(step.pos), step.button,
                      step.held, step.modifiers);
    // sendEvent returns after the handler has run, so what the view has drawn by then was drawn by
    // the handler itself.
    QApplication::sendEvent(view.get(), &event);
}

void tst_Mouse::sendWheel(QPoint angleDelta)
{
    const QPoint pos(ViewWidth / 2, ViewHeight / 2);
    // The pixel delta is left null, so the angle delta is the one measure of the turn that the
    // view receives.
    QWheelEvent event(pos, view->mapToGlobal(pos), QPoint(), angleDelta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &event);
}

// The angles of each frame drawn since the case began, "x,y".
QStringList tst_Mouse::anglesDrawn() const
{
    QStringList out;
    for (const RecordingView::Frame& frame : view->frames)
        out << QStringLiteral("%1,%2").arg(frame.camera.x).arg(frame.camera.y);
    return out;
}

// A wheel event changes the zoom to `expected.zoom` and nothing else of the
// camera, and draws nothing, also once the event loop has run, so that a
// deferred repaint shows too.
QStringList tst_Mouse::wheelChanged(const ViewText::Camera& expected)
{
    QStringList errors;
    const QPoint lastPos = GL_ItemProbe::lastPos(*view);
    // The caller must have cleared the frames before it sent the wheel event, since any frame in
    // the record counts as an error here.
    check(&errors, "frames drawn at once", anglesDrawn(), QStringList());
    QCoreApplication::processEvents();
    check(&errors, "frames drawn later", anglesDrawn(), QStringList());
    check(&errors, "camera", ViewText::camera(*view), ViewText::text(expected));
    check(&errors, "lastPos", GL_ItemProbe::lastPos(*view), lastPos);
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

    // Short names keep the rows readable; LR is the set with both buttons down.
    const Qt::MouseButton L = Qt::LeftButton;
    const Qt::MouseButton R = Qt::RightButton;
    const Qt::MouseButton M = Qt::MiddleButton;
    const Qt::MouseButtons LR = L | R;
    const QList<int> none;
    const QStringList noFrames;

    QTest::newRow("a right press records its position and draws nothing")
        << false << Pose{} << Gesture{press(R, {42, 24})}
        << Pose{} << QPoint(42, 24) << none << none << noFrames;
    // dx is (100 - 110) / 500 = -0.02 and dy is (100 - 95) / 400 = 0.0125.
    QTest::newRow("a left drag on 500x400 pans by the old position minus the new, drawing nothing")
        << false << Pose{} << Gesture{press(L, {100, 100}), move({110, 95}, L)}
        << Pose{0, 0, -0.02f, 0.0125f} << QPoint(110, 95) << none << none << noFrames;
    // From this pan, float arithmetic would round both sums differently:
    // to -0.082499996 and 0.1325.
    QTest::newRow("a left drag adds to the pan already there in double precision")
        << false << Pose{0, 0, -0.0625f, 0.1f} << Gesture{press(L, {100, 100}), move({110, 87}, L)}
        << Pose{0, 0, -0.0825f, 0.13250001f}
        << QPoint(110, 87) << none << none << noFrames;
    // The steps are 3 and 7 pixels across, 10 / 500 = 0.02 in all. Measured from the press each
    // time, they would add up to 3 + 10 = 13 pixels, or 0.026.
    QTest::newRow("each pan step measures from the last one")
        << false << Pose{} << Gesture{press(L, {100, 100}), move({103, 100}, L), move({110, 120}, L)}
        << Pose{0, 0, -0.02f, -0.05f}
        << QPoint(110, 120) << none << none << noFrames;
    // The second drag adds 5 / 500 = 0.01 to the 0.02 of the first. Measured from where the first
    // one ended, it would add 195 / 500 = 0.39.
    QTest::newRow("a new press starts the next drag at its own position")
        << false << Pose{}
        << Gesture{press(L, {100, 100}), move({110, 100}, L), release(L, {110, 100}),
                   press(L, {300, 300}), move({305, 300}, L)}
        << Pose{0, 0, -0.03f, 0}
        << QPoint(305, 300) << none << none << noFrames;
    // Each pixel turns by 4: 2 down take 8 from x, which wraps to 5752, and 3 to the right add 12
    // to y. The first frame still shows the old y, so the order of the two is fixed as well.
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
    // Both angles keep their values, so there is neither a signal nor a frame, yet the position is
    // recorded.
    QTest::newRow("a right step without movement redraws nothing")
        << false << Pose{} << Gesture{press(R, {100, 100}), move({100, 100}, R)}
        << Pose{} << QPoint(100, 100) << none << none << noFrames;
    // 1 pixel and then 2 more give 4 and 12. Measured from the press, the second step would add 3
    // pixels and reach 16.
    QTest::newRow("each right step measures from the last one")
        << false << Pose{} << Gesture{press(R, {100, 100}), move({101, 100}, R), move({103, 100}, R)}
        << Pose{0, 12, 0, 0} << QPoint(103, 100) << none << QList<int>{4, 12}
        << QStringList{"0,4", "0,12"};
    // x goes from 10 down by 12 to -2, which is 5758; y goes from 5750 up by 12 to 5762, which is
    // 2.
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
        << Pose{5752, 12, -0.02f, 0.0125f} << QPoint(110, 95)
        << QList<int>{5752} << QList<int>{12} << QStringList{"5752,0", "5752,12"};
    // Shift + left clicks pick points; moved more than 3 pixels, they pan.
    QTest::newRow("Shift and Ctrl + Shift left drags pan as plain ones")
        << false << Pose{}
        << Gesture{press(L, {100, 100}, {}, Qt::ShiftModifier), move({110, 95}, L, Qt::ShiftModifier),
                   release(L, {110, 95}), press(L, {100, 100}, {}, Qt::ShiftModifier | Qt::ControlModifier),
                   move({110, 95}, L, Qt::ShiftModifier | Qt::ControlModifier),
                   release(L, {110, 95})}
        << Pose{0, 0, -0.04f, 0.025f} << QPoint(110, 95) << none << none << noFrames;
    // The handlers act when exactly one of left and right is down. Here the position stays at
    // Rest, and the camera set at the start, different from the preset in every value, shows that
    // nothing was touched.
    QTest::newRow("left and right pressed together: the press records nothing, the move does nothing")
        << false << Pose{3, 4, 0.5f, 0.25f} << Gesture{press(R, {200, 200}, LR), move({220, 230}, LR)}
        << Pose{3, 4, 0.5f, 0.25f} << Rest << none << none << noFrames;
    QTest::newRow("the middle button alone records nothing and moves nothing")
        << false << Pose{3, 4, 0.5f, 0.25f} << Gesture{press(M, {200, 200}), move({220, 230}, M)}
        << Pose{3, 4, 0.5f, 0.25f} << Rest << none << none << noFrames;
    // The second press leaves the position of the first, (200, 200), as neither button is alone
    // any more.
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
    // Only the steps with one button down record a position: not the press at (120, 100), nor the
    // move and the release after it. The rotation therefore starts from (110, 100): 40 pixels
    // across give 160, and 10 down give -40.
    QTest::newRow("right added to a left drag, then left released: rotation measures from the last pan step")
        << false << Pose{}
        << Gesture{press(L, {100, 100}), move({110, 100}, L), press(R, {120, 100}, LR),
                   move({130, 105}, LR), release(L, {140, 105}, R), move({150, 110}, R)}
        << Pose{5760 - 40, 160, -0.02f, 0} << QPoint(150, 110)
        << QList<int>{5760 - 40} << QList<int>{160} << QStringList{"5720,0", "5720,160"};
    // The same the other way round: the pan starts from (101, 100), so dx is (101 - 150) / 500 =
    // -0.098 and dy is (100 - 110) / 400 = -0.025.
    QTest::newRow("left added to a right drag, then right released: the pan measures from the last rotation step")
        << false << Pose{}
        << Gesture{press(R, {100, 100}), move({101, 100}, R), press(L, {120, 100}, LR),
                   move({130, 105}, LR), release(R, {140, 105}, L), move({150, 110}, L)}
        << Pose{0, 4, -0.098f, -0.025f}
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

    // The setters signal and redraw by themselves. The frames are therefore cleared, and the spies
    // made, after the starting pose is in place.
    view->setXRotation(start.xRot);
    view->setYRotation(start.yRot);
    GL_ItemProbe::setPan(*view, start.dx, start.dy);
    view->setMouseTracking(tracking);
    view->clear();
    QSignalSpy xSpy(view.get(), &GL_Item::xRotationChanged);
    QSignalSpy ySpy(view.get(), &GL_Item::yRotationChanged);
    // No gesture turns the third angle, so this spy must stay empty.
    QSignalSpy zSpy(view.get(), &GL_Item::zRotationChanged);

    for (const Step& step : steps)
        send(step);
    // Rotation redraws synchronously; nothing may be left for the event loop.
    const QStringList drawnAtOnce = anglesDrawn();
    QCoreApplication::processEvents();

    QStringList errors;
    check(&errors, "camera", ViewText::camera(*view),
          ViewText::text({end.xRot, end.yRot, 0, end.dx, end.dy, PresetZoom}));
    check(&errors, "lastPos", GL_ItemProbe::lastPos(*view), lastPos);
    check(&errors, "xRotationChanged", emitted(xSpy), xSignals);
    check(&errors, "yRotationChanged", emitted(ySpy), ySignals);
    check(&errors, "zRotationChanged", emitted(zSpy), QList<int>());
    check(&errors, "frames drawn by the handlers", drawnAtOnce, frames);
    // The same list is expected as before the event loop ran: a deferred repaint would make it
    // longer.
    check(&errors, "frames drawn later", anglesDrawn(), frames);
    QVERIFY2(errors.isEmpty(),
             qPrintable(QStringLiteral("\n  gesture: %1\n  %2").arg(describe(steps), errors.join(QStringLiteral("\n  ")))));
}

void tst_Mouse::dragMovesThePicture_data()
{
    QTest::addColumn<QVector<QPoint>>("path");  // a left press at the first point, moves to the others

    QTest::newRow("right and up") << QVector<QPoint>{{200, 200}, {230, 180}};
    QTest::newRow("left and down") << QVector<QPoint>{{300, 100}, {200, 150}};
    // Ten steps of 3 and 2 pixels, 30 by 20 in all; a pan rounded to whole pixels at each step
    // could end elsewhere.
    QTest::newRow("ten small steps add up") << QVector<QPoint>{{100, 100}, {103, 102}, {106, 104}, {109, 106},
                                                               {112, 108}, {115, 110}, {118, 112}, {121, 114},
                                                               {124, 116}, {127, 118}, {130, 120}};
    QTest::newRow("left and up in three steps") << QVector<QPoint>{{250, 200}, {240, 190}, {200, 185}, {187, 121}};
    QTest::newRow("one pixel") << QVector<QPoint>{{250, 200}, {251, 200}};
    // The pointer ends where it began, so the picture must be back in its place as well.
    QTest::newRow("away and back") << QVector<QPoint>{{250, 200}, {350, 300}, {250, 200}};
}

// A left drag moves the picture with the pointer, a pixel per pixel, once
// the ticks have drawn it, whatever the screen's scale (QT_SCALE_FACTOR):
// the pointer moves in logical pixels, the picture is in device pixels.
void tst_Mouse::dragMovesThePicture()
{
    QFETCH(QVector<QPoint>, path);

    // Two frames, so that the second is drawn with the camera that init() has just set.
    view->updateGL();
    view->updateGL();
    const QRect before = RecordingView::drawnArea(view->frames.last().image);
    QVERIFY2(before.isValid(), "the axis frame does not show");

    // The press records the first point, so the drag is measured from there and not from Rest.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, path.first());
    for (int i = 1; i < path.size(); ++i)
        send(move(path[i], Qt::LeftButton));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, path.last());
    // The pan reaches the projection at the end of the next frame.
    view->updateGL();
    view->updateGL();

    const QRect after = RecordingView::drawnArea(view->frames.last().image);
    const QPoint moved = after.topLeft() - before.topLeft();
    // At a scale of 2, a drag of 30 logical pixels has to move the picture by 60 device pixels.
    const QPointF pointer = QPointF(path.last() - path.first()) * view->devicePixelRatioF();
    // One pixel is allowed for rounding to the grid. The size must stay the same, so a picture
    // that was scaled or cut off at the border fails too.
    QVERIFY2(std::abs(moved.x() - pointer.x()) <= 1 && std::abs(moved.y() - pointer.y()) <= 1
                 && after.size() == before.size(),
             qPrintable(QStringLiteral("the pointer moved by (%1, %2), the picture from %3,%4 %5x%6 to %7,%8 %9x%10")
                            .arg(pointer.x()).arg(pointer.y())
                            .arg(before.x()).arg(before.y()).arg(before.width()).arg(before.height())
                            .arg(after.x()).arg(after.y()).arg(after.width()).arg(after.height())));
}

void tst_Mouse::wheel_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<GLfloat>("startZoom");
    QTest::addColumn<GLfloat>("expected");

    // 0.001 x 1.2 and 0.001 / 1.2, rounded to float.
    const GLfloat in = 0.0012f, out = 0.00083333335f;
    QTest::newRow("+120 enlarges 0.001 by 1.2") << QPoint(0, 120) << PresetZoom << in;
    // Two notches in one event count as one step: the sign of the delta matters, not its size.
    QTest::newRow("-240 shrinks 0.001 by 1.2 once, not twice") << QPoint(0, -240) << PresetZoom << out;
    QTest::newRow("+240 enlarges by 1.2 once, not twice") << QPoint(0, 240) << PresetZoom << in;
    QTest::newRow("0 changes nothing") << QPoint(0, 0) << PresetZoom << PresetZoom;
    // A smooth-scrolling wheel reports a fraction of a notch.
    QTest::newRow("a one-unit delta still applies the whole factor") << QPoint(0, 1) << PresetZoom << in;
    QTest::newRow("a horizontal wheel zooms by the sign of its delta") << QPoint(-120, 0) << PresetZoom << out;
    // Of the two directions the one with the larger amount decides: -120 against 30 shrinks.
    QTest::newRow("a diagonal delta follows its larger vertical part") << QPoint(30, -120) << PresetZoom << out;
    QTest::newRow("a diagonal delta follows its larger horizontal part") << QPoint(120, -30) << PresetZoom << in;
    // From 7 a float product gives 8.400001, a float quotient 5.833333.
    QTest::newRow("zooming in from 7 multiplies in double precision") << QPoint(0, 120) << 7.0f << 8.4f;
    QTest::newRow("zooming out from 7 divides in double precision") << QPoint(0, -120) << 7.0f << 5.8333335f;

    // Infinity and zero would never come back by the opposite step, and a
    // denormal has lost digits: a step into them is refused. Every step short
    // of them is taken as ever, up to the last float on either side.
    const GLfloat lastInBeforeMax = 0x1.aaaaa8p+127f;   // steps to just below the maximum
    const GLfloat firstOverflowing = 0x1.aaaaaap+127f;
    const GLfloat belowMax = 0x1.fffffcp+127f;          // the largest float but one
    // Again two neighbouring floats: divided by 1.2, this one rounds to the smallest normal float,
    // and the one below it would fall short.
    const GLfloat lastOutBeforeDenormal = 0x1.333332p-126f;   // steps to the smallest normal
    const GLfloat firstDenormalising = 0x1.33333p-126f;
    const GLfloat aboveMin = 0x1.000002p-126f;          // the smallest normal float but one
    QTest::newRow("the last step in that stays finite is taken")
        << QPoint(0, 120) << lastInBeforeMax << belowMax;
    // Refused means that the zoom keeps its value exactly; it is not set to the limit.
    QTest::newRow("the first step in that would overflow is refused")
        << QPoint(0, 120) << firstOverflowing << firstOverflowing;
    QTest::newRow("a step in from just below the float maximum is refused")
        << QPoint(0, 120) << belowMax << belowMax;
    // The way back from the last step in leads to the very float it started from, so the limit is
    // no dead end.
    QTest::newRow("the step back out from just below the float maximum divides as ever")
        << QPoint(0, -120) << belowMax << lastInBeforeMax;
    QTest::newRow("the last step out that stays normal is taken")
        << QPoint(0, -120) << lastOutBeforeDenormal << 0x1p-126f;
    QTest::newRow("the first step out that would give a denormal is refused")
        << QPoint(0, -120) << firstDenormalising << firstDenormalising;
    QTest::newRow("a step out from just above the smallest normal float is refused")
        << QPoint(0, -120) << aboveMin << aboveMin;
    QTest::newRow("the step back in from just above the smallest normal float multiplies as ever")
        << QPoint(0, 120) << aboveMin << 0x1.333336p-126f;
}

void tst_Mouse::wheel()
{
    QFETCH(QPoint, angleDelta);
    QFETCH(GLfloat, startZoom);
    QFETCH(GLfloat, expected);

    // The camera gets an angle and a pan other than the preset, so a wheel event that reset them
    // would show.
    view->setXRotation(100);
    GL_ItemProbe::setPan(*view, 0.5f, -0.25f);
    GL_ItemProbe::setZoom(*view, startZoom);
    view->clear();
    // The expected camera is the present one with nothing but the zoom replaced, so every other
    // value has to stay as it is.
    ViewText::Camera after = ViewText::cameraOf(*view);
    after.zoom = expected;

    sendWheel(angleDelta);

    const QStringList errors = wheelChanged(after);
    QVERIFY2(errors.isEmpty(), qPrintable(QStringLiteral("\n  delta (%1,%2) from zoom %3\n  %4")
                                              .arg(angleDelta.x()).arg(angleDelta.y())
                                              .arg(ViewText::exact(startZoom), errors.join(QStringLiteral("\n  ")))));
}

void tst_Mouse::wheelScalesThePicture_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("scale");

    QTest::newRow("a step in enlarges the model by 1.2") << 120 << 1.2;
    QTest::newRow("a step out shrinks it by 1.2") << -120 << 1 / 1.2;
}

// The wheel scales the model's picture about the origin; the axis frame,
// which no zoom reaches, is left out of the measure: only the model is grey.
void tst_Mouse::wheelScalesThePicture()
{
    QFETCH(int, delta);
    QFETCH(double, scale);

    // Draws two frames, so that the second has the current zoom, and returns the box around the
    // model's pixels in it.
    const auto modelArea = [this] {
        view->updateGL();
        view->updateGL();
        const QImage& frame = view->frames.last().image;
        // The corner pixel stands for the background. It is ruled out by its colour because a grey
        // background would pass the test for grey below.
        const QRgb background = frame.pixel(0, 0);
        return pixelBox(frame, [&](int x, int y) {
            const QRgb p = frame.pixel(x, y);
            return p != background && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
        });
    };
    // A square facing the viewer, below and left of the origin, clear of the axis lines.
    const STL_Point a{-400, -400, 0}, b{-100, -400, 0}, c{-100, -100, 0}, d{-400, -100, 0};
    // Two facets make the square, and they are put straight into the view's model with no file
    // loaded.
    view->STL_Volume->Solid = {{{a, b, c}, {0, 0, 1}}, {{a, c, d}, {0, 0, 1}}};
    const QRect before = modelArea();

    sendWheel(QPoint(0, delta));
    const QRect after = modelArea();
    // Emptied before the check below, which leaves the function when it fails. The view is shared
    // and init() does not clear the model, so the square would otherwise appear in later tests.
    view->STL_Volume->Solid.clear();

    // The origin, where the scaling centres, is the middle of the view's picture.
    const QSize picture = view->frames.last().image.size();
    const QPointF origin(picture.width() / 2.0, picture.height() / 2.0);
    // A point keeps its direction from the origin and its distance is scaled: 100 pixels to the
    // left become 120 with a step in, about 83 with a step out.
    const QRectF expected(origin + (QPointF(before.topLeft()) - origin) * scale,
                          origin + (QPointF(before.bottomRight()) - origin) * scale);
    // The limit of 3 pixels is for the differences in x and y together.
    const auto near = [](const QPointF& p, const QPoint& q) { return (p - QPointF(q)).manhattanLength() <= 3; };
    // The least width keeps the test from passing with no model, or with one so small that the
    // tolerance would cover the change.
    QVERIFY2(before.width() > 50 && near(expected.topLeft(), after.topLeft())
                 && near(expected.bottomRight(), after.bottomRight()),
             qPrintable(QStringLiteral("the model from %1,%2 %3x%4 to %5,%6 %7x%8, expected about %9,%10 %11x%12")
                            .arg(before.x()).arg(before.y()).arg(before.width()).arg(before.height())
                            .arg(after.x()).arg(after.y()).arg(after.width()).arg(after.height())
                            .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height())));
}

void tst_Mouse::manyWheelStepsHaveNoBound_data()
{
    QTest::addColumn<int>("delta");
    QTest::newRow("two hundred steps in keep multiplying") << 120;
    QTest::newRow("two hundred steps out keep dividing") << -120;
}

// Each step scales by 1.2 (within the float's rounding), however far the
// zoom has gone already.
void tst_Mouse::manyWheelStepsHaveNoBound()
{
    QFETCH(int, delta);

    // Taken before the first step: all but the zoom must still be the same after the last.
    const ViewText::Camera start = ViewText::cameraOf(*view);
    const double factor = delta > 0 ? 1.2 : 1 / 1.2;
    for (int step = 1; step <= 200; ++step) {
        const GLfloat before = GL_ItemProbe::zoom(*view);
        sendWheel(QPoint(0, delta));
        const double ratio = double(GL_ItemProbe::zoom(*view)) / double(before);
        // The zoom is read again before each step, so the rounding of earlier steps does not add
        // up in the ratio. One rounding to float is below 1e-7, well inside the limit.
        QVERIFY2(std::abs(ratio / factor - 1) < 1e-6,
                 qPrintable(QStringLiteral("step %1 took zoom %2 to %3")
                                .arg(step)
                                .arg(ViewText::exact(before), ViewText::exact(GL_ItemProbe::zoom(*view)))));
    }
    // Far beyond any sensible view, and still finite and non-zero.
    ViewText::Camera after = start;
    after.zoom = GL_ItemProbe::zoom(*view);
    // 1.2 to the power of 200 is about 6.9e15, which takes 0.001 to about 6.9e12 or 1.5e-19. Both
    // are well inside the range of normal floats, so none of the steps is one that wheel() expects
    // to be refused.
    QVERIFY2(delta > 0 ? after.zoom > 1e12f : (after.zoom > 0 && after.zoom < 1e-18f),
             qPrintable(ViewText::exact(after.zoom)));

    // Nothing has cleared the frames since init(), so this also checks that none of the two
    // hundred steps drew one.
    const QStringList errors = wheelChanged(after);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QStringLiteral("\n  "))));
}

// The tests show a real window, so they need the QApplication that this macro makes, and a
// display.
QTEST_MAIN(tst_Mouse)
#include "tst_mouse.moc"
