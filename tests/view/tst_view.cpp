// The view widget: its setters, presets, loads, the fit and the resting view.

#include "fixture_file.h"
#include "gl_item.h"
#include "gl_item_probe.h"
#include "recording_view.h"
#include "stl_writer.h"
#include "view_text.h"

#include <QGLContext>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <functional>
#include <cmath>
#include <memory>

using ViewText::angles;
using ViewText::camera;
using ViewText::facets;

// Qt's process-wide hook on every signal emission (the one behind QtTest's -vs
// option), exported by QtCore but declared only in its private headers. It is
// the only way to see a signal emitted inside a constructor, before any spy
// can connect.
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject* caller, int signalIndex, void** argv);
    using EndCallback = void (*)(QObject* caller, int signalIndex);
    // These four members are handed to QtCore by address, so their order and types have to match
    // Qt's own layout exactly. The compiler can't check that, and a reordered member would make Qt
    // call a function with the wrong arguments.
    BeginCallback signal_begin_callback;
    BeginCallback slot_begin_callback;
    EndCallback signal_end_callback;
    EndCallback slot_end_callback;
};
// Declared at global scope because it has to link against the symbol in QtCore; inside the unnamed
// namespace below it would name a different function.
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet);

namespace {

// Compared as a float wherever the exact zoom matters. The camera strings expected further down
// spell it out as "zoom 0.001", so a new value here means changing those strings too.
constexpr GLfloat PresetZoom = 0.001f;

// Records the signature of every signal that any view emits while the
// recorder lives.
class ViewSignalRecorder {
public:
    // The record is static and outlives each recorder, so it is emptied before the hook goes in.
    // The callbacks member is already initialised when this body runs, so the hook never sees a
    // half-built set.
    ViewSignalRecorder()
    {
        signatures().clear();
        qt_register_signal_spy_callbacks(&callbacks);
    }
    // Takes the hook out while the callbacks member still exists; afterwards Qt would be left with
    // a pointer into a dead object.
    ~ViewSignalRecorder() { qt_register_signal_spy_callbacks(nullptr); }
    // A copy going out of scope would remove the hook while the first recorder still counts on it,
    // so copying is disabled.
    ViewSignalRecorder(const ViewSignalRecorder&) = delete;
    ViewSignalRecorder& operator=(const ViewSignalRecorder&) = delete;

    // The hook passes no context, so the record lives here.
    static QStringList& signatures()
    {
        static QStringList recorded;
        return recorded;
    }

private:
    // Qt calls this for signals of all objects in the process, hence the cast. It asks the
    // object's current dynamic type: while a base class of GL_Item is still being constructed the
    // cast yields null, and from GL_Item's own constructor on it succeeds.
    static void onSignal(QObject* caller, int signalIndex, void**)
    {
        if (!qobject_cast<GL_Item*>(caller))
            return;
        // Signal indices count the signals of the whole class chain, in method order.
        const QMetaObject* meta = caller->metaObject();
        // Translates the hook's index into a method by walking the methods, inherited ones
        // included, and counting only signals. Index 3, for example, is the fourth signal met,
        // however many slots lie in between.
        for (int i = 0, signal = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            // The comparison uses the count before the increment, so the first signal found
            // answers to index 0.
            if (signal++ == signalIndex) {
                signatures() << QString::fromLatin1(method.methodSignature());
                return;
            }
        }
        // An index that matches no method is still recorded, so an unexpected emission can't
        // vanish and leave the list empty.
        signatures() << QStringLiteral("signal #%1").arg(signalIndex);
    }

    // Only the start of a signal is watched; Qt skips the callbacks that are null.
    QSignalSpyCallbackSet callbacks{&onSignal, nullptr, nullptr, nullptr};
};

// A box from `low` to `high` as its twelve facets' corners (normals unused).
std::vector<STL_Facet> box(const QVector3D& low, const QVector3D& high)
{
    std::vector<STL_Facet> facets;
    // The bits of the corner number pick the side on each axis: bit 0 for x, bit 1 for y, bit 2
    // for z. Corner 5 is therefore high x, low y, high z.
    const auto corner = [&](int i) {
        return STL_Point{double(i & 1 ? high.x() : low.x()), double(i & 2 ? high.y() : low.y()),
                         double(i & 4 ? high.z() : low.z())};
    };
    // Each row walks round the edge of one face, which the split below relies on: both triangles
    // start at the first corner, so {0, 1, 3, 2} gives 0, 1, 3 and 0, 3, 2. Listed out of that
    // order, the two halves would overlap and leave part of the face bare.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        for (const int half : {0, 1}) {
            STL_Facet facet{};
            facet.Vertex[0] = corner(f[0]);
            facet.Vertex[1] = corner(f[1 + half]);
            facet.Vertex[2] = corner(f[2 + half]);
            facets.push_back(facet);
        }
    return facets;
}

// Where the view's projection puts the model's corners, in eye units: the
// rotation and the mirror of the frame, then the zoom.
struct Projected {
    // Starting from infinity lets the first corner set both bounds. For a model without facets the
    // bounds stay inverted, low above high.
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
};

Projected project(const GL_Item& view)
{
    // QMatrix4x4 multiplies each new step on the right, so a point goes through these calls from
    // the last to the first: zoom, mirror, then the turns about z, y and x. Swapping the rotations
    // would give a different picture for any view turned about more than one axis.
    QMatrix4x4 m;
    // Angles are kept in sixteenths of a degree, so a stored 1440 is a turn of 90 degrees and 5760
    // a full one.
    m.rotate(float(GL_ItemProbe::xRot(view) / 16.0), 1, 0, 0);
    m.rotate(float(GL_ItemProbe::yRot(view) / 16.0), 0, 1, 0);
    m.rotate(float(GL_ItemProbe::zRot(view) / 16.0), 0, 0, 1);
    // The mirror acts before the rotations: with all angles at zero, a corner at y 40 ends up at
    // minus 40 times the zoom.
    m.scale(1, -1, 1);
    m.scale(GL_ItemProbe::zoom(view));
    Projected p;
    for (const STL_Facet& f : view.STL_Volume->Solid)
        for (const STL_Point& v : f.Vertex) {
            const QVector3D e = m.map(QVector3D(float(v.X), float(v.Y), float(v.Z)));
            for (int i = 0; i < 3; ++i) {
                p.low[i] = std::min(p.low[i], double(e[i]));
                p.high[i] = std::max(p.high[i], double(e[i]));
            }
        }
    return p;
}

// The window's repaint timer, on its own: every 25 ms a tick draws when the
// view wants a frame. Counts its ticks, the frames they drew, and the ticks
// since the view last drew a frame of any kind.
class Ticker {
public:
    // The lambda holds references to both this object and the view. The connection ends with the
    // timer, which is a member, but the view has to outlive the ticker.
    explicit Ticker(RecordingView& view)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, &view] {
            ++ticks;
            // The comparison is with the count left at the end of the previous tick, so a frame
            // painted in between, by a setter or by the toolkit, starts the quiet count again at
            // zero.
            quietTicks = view.frames.size() == framesSeen ? quietTicks + 1 : 0;
            if (view.frameWanted()) {
                // The recorded frames are counted, not the calls, so an updateGL that draws
                // nothing adds nothing.
                const int before = view.frames.size();
                view.updateGL();
                tickFrames += view.frames.size() - before;
            }
            framesSeen = view.frames.size();
        });
        timer.start(25);
    }
    QTimer timer;
    int ticks = 0;
    int tickFrames = 0;
    int quietTicks = 0;

private:
    // No frame count equals -1, so the first tick never passes as quiet.
    int framesSeen = -1;
};

// Delivers the event synchronously: the view's handler has finished when this returns, and no
// event loop has to run in between.
void sendMouse(GL_Item& view, QEvent::Type type, QPoint pos, Qt::MouseButtons held)
{
    QMouseEvent event(type, pos, view.mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

}  // namespace

using ViewAction = std::function<void(RecordingView&, const QString& modelFile)>;
// Lets QtTest keep a ViewAction in a data table, whose cells are stored by metatype. The macro
// specialises a Qt template and so has to stand outside any namespace.
Q_DECLARE_METATYPE(ViewAction)

class tst_View : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls this before each row of a data table, not just once per test function.
    void init();

    void constructionState();
    // QtTest pairs the functions by name: the one ending in _data fills the table, and its partner
    // then runs once per row.
    void setterNormalises_data();
    void setterNormalises();
    void presetSetsCamera_data();
    void presetSetsCamera();
    void presetTwiceChangesOnlyPanAndZoom_data();
    void presetTwiceChangesOnlyPanAndZoom();
    void failedLoadChangesNothing_data();
    void failedLoadChangesNothing();
    void goodLoadLeavesCameraAlone();
    void fitFramesTheModel_data();
    void fitFramesTheModel();
    void fitFramesTheVisiblePart_data();
    void fitFramesTheVisiblePart();
    void fitChangesNothing_data();
    void fitChangesNothing();
    void fittingPresetsFrame();
    void restingDrawsOnlyChanges_data();
    void restingDrawsOnlyChanges();
    void everyTickDrawsWithoutRest();

private:
    void setAngles(int x, int y, int z);

    // One view serves nearly all the tests. Between them init resets only the camera and the log,
    // so a test that depends on a certain model, size or option has to set it itself.
    std::unique_ptr<RecordingView> view;
    // The directory and the files written into it are deleted with the test object.
    QTemporaryDir dir;
};

void tst_View::initTestCase()
{
    // A failure in this function makes QtTest skip all the test functions, which is wanted here:
    // none of them can work without the directory, the window and the context.
    QVERIFY(dir.isValid());
    view = std::make_unique<RecordingView>();
    view->resize(160, 120);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Without a context updateGL draws nothing and every redraw count is void.
    QVERIFY2(view->isValid() && view->context()->isValid(), "no valid OpenGL context");
}

// Each case starts from the front preset with nothing logged; the exposure's
// own frames are drawn before the log is cleared.
void tst_View::init()
{
    // Pending paints come first and the clearing last. The other way round, a late exposure frame,
    // or one drawn by the preset as it turns the view back, would show up in the next test's log.
    QCoreApplication::processEvents();
    view->FrontView();
    view->clear();
}

// Brings the view to a starting position and then drops the signals and frames this caused, so the
// log holds only what the test does next. Angles outside 0 to 5759 would be wrapped by the
// setters.
void tst_View::setAngles(int x, int y, int z)
{
    view->setXRotation(x);
    view->setYRotation(y);
    view->setZRotation(z);
    view->clear();
}

void tst_View::constructionState()
{
    // Has to exist before the view is constructed, since the point is to catch signals from inside
    // the constructor.
    ViewSignalRecorder recorder;
    const GL_Item fresh(nullptr);

    QCOMPARE(ViewSignalRecorder::signatures(), QStringList());
    QCOMPARE(angles(fresh), QStringLiteral("0,0,0"));
    QCOMPARE(GL_ItemProbe::dx(fresh), 0.0f);
    QCOMPARE(GL_ItemProbe::dy(fresh), 0.0f);
    QCOMPARE(GL_ItemProbe::zoom(fresh), PresetZoom);
    QVERIFY(fresh.STL_Volume != nullptr);
    QCOMPARE(fresh.STL_Volume->Solid.size(), size_t(0));
    QCOMPARE(GL_ItemProbe::lastPos(fresh), QPoint(0, 0));
    // This view is never shown or resized, so no window size has reached it yet.
    QCOMPARE(GL_ItemProbe::windowSize(fresh), QSize(-1, -1));
}

// A full turn is 360 times 16, or 5760, and the stored angle is expected to be the non-negative
// remainder of that. The last column says whether this differs from the start; if not, the setter
// must neither signal nor draw.
void tst_View::setterNormalises_data()
{
    QTest::addColumn<char>("axis");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("changes");

    QTest::newRow("a full turn on zero is no change") << 'x' << 0 << 5760 << 0 << false;
    QTest::newRow("zero on zero is no change") << 'y' << 0 << 0 << 0 << false;
    QTest::newRow("minus a full turn on zero is no change") << 'z' << 0 << -5760 << 0 << false;
    QTest::newRow("minus one wraps to 5759") << 'y' << 0 << -1 << 5759 << true;
    QTest::newRow("minus a turn and one wraps to 5759") << 'z' << 0 << -5761 << 5759 << true;
    QTest::newRow("two turns and five store five") << 'z' << 0 << 2 * 5760 + 5 << 5 << true;
    // The largest stored value is kept as it is.
    QTest::newRow("5759 is stored unchanged") << 'x' << 0 << 5759 << 5759 << true;
    QTest::newRow("a full turn from 5759 wraps to zero") << 'x' << 5759 << 5760 << 0 << true;
    QTest::newRow("minus one on 5759 is no change") << 'x' << 5759 << -1 << 5759 << false;
    QTest::newRow("the same angle a turn up is no change") << 'y' << 5 << 5765 << 5 << false;
    // Extremes: adding or subtracting a turn before the remainder overflows here.
    QTest::newRow("INT_MAX stores its remainder 127") << 'x' << 0 << INT_MAX << 127 << true;
    // The remainder in C++ takes the sign of the dividend: INT_MIN % 5760 is -128, and one turn
    // added after that gives 5632.
    QTest::newRow("INT_MIN stores its non-negative remainder 5632") << 'y' << 0 << INT_MIN << 5632 << true;
    QTest::newRow("INT_MIN on z stores 5632") << 'z' << 0 << INT_MIN << 5632 << true;
    QTest::newRow("INT_MAX on a view already at 127 is no change") << 'z' << 127 << INT_MAX << 127 << false;
}

void tst_View::setterNormalises()
{
    QFETCH(char, axis);
    QFETCH(int, start);
    QFETCH(int, angle);
    QFETCH(int, stored);
    QFETCH(bool, changes);

    // Maps 'x', 'y' and 'z' to 0, 1 and 2, the index shared by the expected angles, the spies and
    // the setters.
    const int index = axis - 'x';
    int expected[3] = {0, 0, 0};
    expected[index] = start;
    setAngles(expected[0], expected[1], expected[2]);
    // Confirms the starting angles first, so a wrong start isn't mistaken for a fault of the call
    // under test.
    QCOMPARE(angles(*view), QStringLiteral("%1,%2,%3").arg(expected[0]).arg(expected[1]).arg(expected[2]));

    // The spies connect after the start is set, so its emissions don't count. All three axes are
    // watched because a setter must stay silent on the other two.
    QSignalSpy spies[3] = {
        QSignalSpy(view.get(), &GL_Item::xRotationChanged),
        QSignalSpy(view.get(), &GL_Item::yRotationChanged),
        QSignalSpy(view.get(), &GL_Item::zRotationChanged),
    };
    using Setter = void (GL_Item::*)(int);
    const Setter setters[3] = {&GL_Item::setXRotation, &GL_Item::setYRotation, &GL_Item::setZRotation};
    (view.get()->*setters[index])(angle);

    expected[index] = stored;
    QCOMPARE(angles(*view), QStringLiteral("%1,%2,%3").arg(expected[0]).arg(expected[1]).arg(expected[2]));
    for (int i = 0; i < 3; ++i) {
        const int emitted = (i == index && changes) ? 1 : 0;
        QVERIFY2(spies[i].count() == emitted,
                 qPrintable(QStringLiteral("signal of axis %1: %2 emissions, expected %3")
                                .arg(QChar('x' + i)).arg(spies[i].count()).arg(emitted)));
    }
    if (changes)
        QCOMPARE(spies[index].at(0).at(0).toInt(), stored);

    // One frame, drawn after the signal and with the new angle, or nothing at all.
    QStringList log;
    if (changes) {
        // For the row that sets y to -1 the log has to read "y=5759" and then one frame at angles
        // 0,5759,0, with the pan and zoom that init's front preset left.
        log << QStringLiteral("%1=%2").arg(axis).arg(stored)
            << RecordingView::logged({expected[0], expected[1], expected[2], 0, 0, PresetZoom});
    }
    QCOMPARE(view->log, log);
}

// The emitted column lists the expected signals in order and leaves out an axis that already has
// its target angle. In these units 1440 is 90 degrees, 2880 is 180, 4320 is 270 (the same as -90)
// and 5040 is 315 (the same as -45).
void tst_View::presetSetsCamera_data()
{
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<QList<int>>("start");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QStringList>("emitted");

    const QList<int> origin{0, 0, 0};
    QTest::newRow("front view from isometric turns x and y back to zero")
        << QByteArray("FrontView") << QList<int>{5040, 5040, 0} << origin
        << QStringList{"x=0", "y=0"};
    QTest::newRow("front view also brings z back to zero")
        << QByteArray("FrontView") << QList<int>{0, 0, 100} << origin << QStringList{"z=0"};
    QTest::newRow("rear view turns y half a turn")
        << QByteArray("RearView") << origin << QList<int>{0, 2880, 0} << QStringList{"y=2880"};
    QTest::newRow("left view turns y a quarter")
        << QByteArray("LeftView") << origin << QList<int>{0, 1440, 0} << QStringList{"y=1440"};
    QTest::newRow("right view emits 4320, not -1440")
        << QByteArray("RightView") << origin << QList<int>{0, 4320, 0} << QStringList{"y=4320"};
    QTest::newRow("right view from left view changes only y")
        << QByteArray("RightView") << QList<int>{0, 1440, 0} << QList<int>{0, 4320, 0}
        << QStringList{"y=4320"};
    QTest::newRow("top view emits x 4320, not -1440")
        << QByteArray("TopView") << origin << QList<int>{4320, 0, 0} << QStringList{"x=4320"};
    QTest::newRow("bottom view turns x a quarter")
        << QByteArray("BottomView") << origin << QList<int>{1440, 0, 0} << QStringList{"x=1440"};
    QTest::newRow("isometric view from the origin emits x then y, both 5040")
        << QByteArray("IsometricView") << origin << QList<int>{5040, 5040, 0}
        << QStringList{"x=5040", "y=5040"};
    // The start of z at 7 is what makes the third signal appear; with z at zero this preset would
    // change only x and y.
    QTest::newRow("isometric view from top view and a z turn changes all three")
        << QByteArray("IsometricView") << QList<int>{4320, 0, 7} << QList<int>{5040, 5040, 0}
        << QStringList{"x=5040", "y=5040", "z=0"};
}

// A preset sets the angles through the setters, each change redrawn at once
// with the old pan and zoom, and only then resets pan and zoom.
void tst_View::presetSetsCamera()
{
    QFETCH(QByteArray, preset);
    QFETCH(QList<int>, start);
    QFETCH(QList<int>, stored);
    QFETCH(QStringList, emitted);

    setAngles(start[0], start[1], start[2]);
    // Pan and zoom get values that no preset sets, so each logged frame shows whether it was drawn
    // before or after the reset.
    GL_ItemProbe::setPan(*view, 0.25f, -0.5f);
    GL_ItemProbe::setZoom(*view, 2.0f);

    // By name, as the menu entries reach them.
    QVERIFY(QMetaObject::invokeMethod(view.get(), preset.constData(), Qt::DirectConnection));

    // Rebuilds the expected log one change at a time. From 4320,0,7 to isometric, the frames show
    // 5040,0,7, then 5040,5040,7, then 5040,5040,0, each just after its signal.
    QStringList log;
    QList<int> drawn = start;
    for (const QString& change : emitted) {
        // For "y=4320" the first character selects entry 1 and the text from the third character
        // on is the new angle.
        drawn[change.at(0).unicode() - 'x'] = change.mid(2).toInt();
        log << change << RecordingView::logged({drawn[0], drawn[1], drawn[2], 0.25f, -0.5f, 2.0f});
    }
    // Nothing may follow the last angle's frame: resetting pan and zoom doesn't draw by itself.
    QCOMPARE(view->log, log);
    QCOMPARE(camera(*view), QStringLiteral("angles %1,%2,%3 pan 0,0 zoom 0.001")
                                .arg(stored[0]).arg(stored[1]).arg(stored[2]));
    QCOMPARE(GL_ItemProbe::zoom(*view), PresetZoom);
}

void tst_View::presetTwiceChangesOnlyPanAndZoom_data()
{
    // The row names double as the method names to invoke, so a renamed preset has to be renamed
    // here as well.
    QTest::addColumn<QByteArray>("preset");
    for (const char* preset : {"FrontView", "RearView", "LeftView", "RightView", "TopView",
                               "BottomView", "IsometricView"})
        QTest::newRow(preset) << QByteArray(preset);
}

void tst_View::presetTwiceChangesOnlyPanAndZoom()
{
    QFETCH(QByteArray, preset);

    // No preset ends at these angles, so the first call has to change all three and the second
    // none.
    setAngles(1, 2, 3);
    QVERIFY(QMetaObject::invokeMethod(view.get(), preset.constData(), Qt::DirectConnection));
    const QString first = angles(*view);
    view->clear();
    GL_ItemProbe::setPan(*view, -3.0f, 4.5f);
    GL_ItemProbe::setZoom(*view, 0.125f);

    QVERIFY(QMetaObject::invokeMethod(view.get(), preset.constData(), Qt::DirectConnection));

    // With the angles already in place no setter signals or draws, so the second call changes pan
    // and zoom without a trace in the log.
    QCOMPARE(view->log, QStringList());
    QCOMPARE(camera(*view), QStringLiteral("angles %1 pan 0,0 zoom 0.001").arg(first));
    QCOMPARE(GL_ItemProbe::zoom(*view), PresetZoom);
}

void tst_View::failedLoadChangesNothing_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("a missing file") << dir.filePath(QStringLiteral("missing.stl"));
    QTest::newRow("an empty name, as a cancelled dialog gives") << QString();
    QTest::newRow("a directory") << dir.path();
}

void tst_View::failedLoadChangesNothing()
{
    QFETCH(QString, name);

    // A real model is loaded first, so that "unchanged" is tested against one facet and not
    // against an empty model.
    const QString one = dir.filePath(QStringLiteral("one.stl"));
    QVERIFY(FixtureFile::write(one, StlWriter::ascii({{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 0, 1}}}, "one")));
    QVERIFY(view->Load_From_File(one));
    setAngles(100, 200, 300);
    GL_ItemProbe::setPan(*view, 0.5f, 0.75f);
    GL_ItemProbe::setZoom(*view, 3.0f);
    const QStringList model = facets(*view);
    const QString before = camera(*view);
    // Kept to compare identity later: the view must go on using the same STL object, not an equal
    // copy.
    const STL* volume = view->STL_Volume;

    QCOMPARE(view->Load_From_File(name), false);

    QCOMPARE(facets(*view), model);
    QCOMPARE(camera(*view), before);
    QCOMPARE(view->STL_Volume, volume);
    QCOMPARE(view->log, QStringList());
}

// Loading replaces the facets only: the caller applies a preset, and the
// timer draws the new model.
void tst_View::goodLoadLeavesCameraAlone()
{
    setAngles(100, 200, 300);
    GL_ItemProbe::setPan(*view, 0.5f, 0.75f);
    GL_ItemProbe::setZoom(*view, 3.0f);
    const QString before = camera(*view);
    const STL* volume = view->STL_Volume;

    const QString two = dir.filePath(QStringLiteral("two.stl"));
    // Each facet is given as its three corners followed by its normal, while the text compared
    // below puts the normal first.
    QVERIFY(FixtureFile::write(two, StlWriter::ascii({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0}},
                                                      {{{0, 0, 0}, {0, 0, 2}, {2, 0, 0}}, {0, -1, 0}}},
                                                     "two")));
    QVERIFY(view->Load_From_File(two));

    QCOMPARE(facets(*view), (QStringList{"n 1 0 0 v 0 0 0 v 0 1 0 v 0 0 1",
                                         "n 0 -1 0 v 0 0 0 v 0 0 2 v 2 0 0"}));
    QCOMPARE(camera(*view), before);
    // The new facets go into the existing STL object, so a pointer taken before the load still
    // refers to the view's model.
    QCOMPARE(view->STL_Volume, volume);
    QCOMPARE(view->log, QStringList());
}

QTEST_MAIN(tst_View)
void tst_View::fitFramesTheModel_data()
{
    QTest::addColumn<QVector3D>("low");
    QTest::addColumn<QVector3D>("high");
    QTest::addColumn<QString>("angles");
    QTest::addColumn<bool>("depthBinds");

    // The rotations are the untouched front, the isometric preset's own angles, and a skewed
    // position of 62.5, 18.75 and 125 degrees in which no edge of a box lies along the screen.
    const ViewText::Camera isometric = ViewText::presetCamera(Scene::Isometric);
    const QStringList rotations{"0,0,0", QStringLiteral("%1,%2,%3").arg(isometric.x).arg(isometric.y).arg(isometric.z),
                                "1000,300,2000"};
    for (const QString& angles : rotations) {
        QTest::newRow(qPrintable("a 60 mm part 500 mm from its origin at " + angles))
            << QVector3D(500, 500, 500) << QVector3D(560, 540, 520) << angles << false;
        QTest::newRow(qPrintable("a unit cube at " + angles)) << QVector3D(0, 0, 0) << QVector3D(1, 1, 1) << angles
                                                             << false;
        QTest::newRow(qPrintable("a 10 km terrain at " + angles))
            << QVector3D(-5000, -5000, 0) << QVector3D(5000, 5000, 50) << angles << false;
    }
    // Height alone would allow a zoom of about 0.9, but that makes the rod 9000 units deep, far
    // beyond 1500. Depth therefore limits the zoom to about 0.135, and the rod covers only a small
    // part of the picture.
    QTest::newRow("a long thin rod seen end-on") << QVector3D(0, 0, 0) << QVector3D(1, 1, 10000) << "0,0,0" << true;
    // Depth counts from the origin, not from the box's centre, because the pan moves the view only
    // across the screen. A part 10 units deep can therefore still be limited by its distance of
    // 100010.
    QTest::newRow("a part far along the line of sight")
        << QVector3D(0, 0, 100000) << QVector3D(10, 10, 100010) << "0,0,0" << true;
}

// After a fit every corner is inside the view (width Ratio, height 1, depth
// -1500 to 1500 eye units), the box spans 85-95% of the side that binds, and
// its centre is the view's centre, where the pan puts it.
void tst_View::fitFramesTheModel()
{
    QFETCH(QVector3D, low);
    QFETCH(QVector3D, high);
    QFETCH(QString, angles);
    QFETCH(bool, depthBinds);

    const QStringList a = angles.split(QLatin1Char(','));
    view->STL_Volume->Solid = box(low, high);
    setAngles(a[0].toInt(), a[1].toInt(), a[2].toInt());
    view->FitView();
    const QSize size = GL_ItemProbe::windowSize(*view);
    const double ratio = double(float(size.width()) / float(size.height()));
    const Projected p = project(*view);
    // The horizontal pan is a share of the width and is scaled by the ratio to give eye units; the
    // vertical one needs no scaling, as the height is 1. At 160 by 120 a pan of 0.25 puts the
    // centre at 0.333, with 0.667 visible on either side.
    const double dx = double(GL_ItemProbe::dx(*view)) * ratio, dy = double(GL_ItemProbe::dy(*view));

    QVERIFY(p.low[0] >= dx - ratio / 2 && p.high[0] <= dx + ratio / 2);
    QVERIFY(p.low[1] >= dy - 0.5 && p.high[1] <= dy + 0.5);
    // The depth range is the same on both sides of the origin, so the corner farthest from it in
    // either direction decides.
    const double deepest = std::max(std::abs(p.low[2]), std::abs(p.high[2]));
    QVERIFY2(deepest <= 1500, qPrintable(QString::number(deepest)));
    // Dividing the width by the ratio turns both extents into shares of their side, and the larger
    // share is the side that binds. A 60 by 40 box at ratio 4/3 compares 45 with 40, so the width
    // binds.
    const double span = std::max((p.high[0] - p.low[0]) / ratio, p.high[1] - p.low[1]);
    if (depthBinds) {
        QVERIFY2(deepest >= 0.85 * 1500 && deepest <= 0.95 * 1500, qPrintable(QString::number(deepest)));
        // When depth limits the zoom, the box has to stay clearly smaller than the picture;
        // otherwise the row would not be testing depth at all.
        QVERIFY(span < 0.85);
    } else {
        QVERIFY2(span >= 0.85 && span <= 0.95, qPrintable(QString::number(span)));
    }
    QVERIFY(std::abs((p.low[0] + p.high[0]) / 2 - dx) <= 0.01 * ratio);
    QVERIFY(std::abs((p.low[1] + p.high[1]) / 2 - dy) <= 0.01);
}

void tst_View::fitFramesTheVisiblePart_data()
{
    QTest::addColumn<QSize>("parent");
    QTest::addColumn<QRect>("geometry");  // the view's, in its parent

    QTest::newRow("the whole view seen") << QSize(400, 300) << QRect(0, 0, 400, 300);
    QTest::newRow("the bottom strip hidden, as a window's menu bar pushes it")
        << QSize(400, 278) << QRect(0, 0, 400, 300);
    // Placed at -60,-40 in a 300 by 300 parent, the view loses its left 60 and top 40 pixels; its
    // right and bottom edges coincide with the parent's.
    QTest::newRow("the top and the left hidden") << QSize(300, 300) << QRect(-60, -40, 360, 340);
    QTest::newRow("a tall part of a wide view seen, the width binding") << QSize(150, 300) << QRect(-100, 0, 400, 300);
}

// The model's box, in the view's pixels under the projection of the whole
// drawing area, lands in the middle of what the parent lets be seen and fills
// 90% of its binding side.
void tst_View::fitFramesTheVisiblePart()
{
    QFETCH(QSize, parent);
    QFETCH(QRect, geometry);

    QWidget host;
    host.resize(parent);
    // The host owns this view and deletes it when the function returns.
    auto* part = new GL_Item(&host);
    part->setGeometry(geometry);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The size arrives through an event, so the test waits for it; a fit before that would work
    // with an old size.
    QTRY_COMPARE(GL_ItemProbe::windowSize(*part), geometry.size());
    part->STL_Volume->Solid = box(QVector3D(500, 500, 500), QVector3D(580, 540, 520));
    part->IsometricView();
    part->FitView();

    // The parent's area moved into the view's coordinates and cut to the view. With the view at
    // -60,-40 this is a 300 by 300 area starting at 60,40.
    const QRectF seen = QRectF(QRect(QPoint(0, 0), parent).translated(-geometry.topLeft())) & QRectF(part->rect());
    // The view's height is one eye unit, so H is the number of pixels per eye unit, horizontally
    // as well as vertically.
    const double H = geometry.height(), ratio = double(float(geometry.width()) / float(geometry.height()));
    const double dx = double(GL_ItemProbe::dx(*part)), dy = double(GL_ItemProbe::dy(*part));
    const Projected p = project(*part);
    // Eye units to the view's pixels: x from the left bound, y from the top one.
    const QRectF drawn(QPointF((p.low[0] - (dx - 0.5) * ratio) * H, (p.low[1] - (dy - 0.5)) * H),
                       QPointF((p.high[0] - (dx - 0.5) * ratio) * H, (p.high[1] - (dy - 0.5)) * H));
    // Measured against the visible part, not the whole view, and the larger share again marks the
    // binding side.
    const double span = std::max(drawn.width() / seen.width(), drawn.height() / seen.height());
    const QPointF off = drawn.center() - seen.center();
    QVERIFY2(std::abs(off.x()) < 0.5 && std::abs(off.y()) < 0.5 && std::abs(span - 0.9) < 0.005,
             qPrintable(QStringLiteral("box %1x%2+%3+%4 in the part %5x%6+%7+%8 seen")
                            .arg(drawn.width()).arg(drawn.height()).arg(drawn.x()).arg(drawn.y())
                            .arg(seen.width()).arg(seen.height()).arg(seen.x()).arg(seen.y())));
}

void tst_View::fitChangesNothing_data()
{
    QTest::addColumn<QVector3D>("low");
    QTest::addColumn<QVector3D>("high");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("camera");

    QTest::newRow("an empty model") << QVector3D() << QVector3D() << true << "angles 0,0,0 pan 0.25,-0.5 zoom 2";
    // Filling 90% of the height would take a zoom of about 9e38, while the largest float is about
    // 3.4e38. The camera then has to stay exactly as it was.
    QTest::newRow("a model that needs a zoom beyond the float range")
        << QVector3D(0, 0, 0) << QVector3D(1e-39f, 1e-39f, 0) << false << "angles 0,0,0 pan 0.25,-0.5 zoom 2";
    // Centred: the point lands at the view's centre at the zoom it had.
    QTest::newRow("a model of one point is centred") << QVector3D(1, 2, 3) << QVector3D(1, 2, 3) << false
                                                     << "angles 0,0,0 pan 1.5,-4 zoom 2";
}

void tst_View::fitChangesNothing()
{
    QFETCH(QVector3D, low);
    QFETCH(QVector3D, high);
    QFETCH(bool, empty);
    QFETCH(QString, camera);

    view->STL_Volume->Solid = empty ? std::vector<STL_Facet>() : box(low, high);
    // The expected pan of the one-point row depends on this 4:3 size. At zoom 2 the point 1,2
    // lands at 2,-4 in eye units, and 2 divided by 4/3 gives the horizontal pan of 1.5.
    view->resize(160, 120);
    GL_ItemProbe::setZoom(*view, 2.0f);
    GL_ItemProbe::setPan(*view, 0.25f, -0.5f);
    view->FitView();
    // Qualified because the local variable fetched from the table hides the function of the same
    // name.
    QCOMPARE(ViewText::camera(*view), camera);
}

// With fitting on, a preset frames the model at its own angles.
void tst_View::fittingPresetsFrame()
{
    view->STL_Volume->Solid = box(QVector3D(500, 500, 500), QVector3D(560, 540, 520));
    view->setFitting(true);
    view->TopView();
    view->setFitting(false);
    const QString fitted = ViewText::camera(*view);
    // The second route to the same camera: the plain preset first puts zoom and pan back to their
    // defaults, then an explicit fit frames the model.
    view->TopView();
    view->FitView();
    QCOMPARE(fitted, ViewText::camera(*view));
    // Two cameras that were both left at the preset zoom of 0.001 would also compare equal; this
    // proves that a fit took place.
    QVERIFY(GL_ItemProbe::zoom(*view) > 0.01f);
}

void tst_View::restingDrawsOnlyChanges_data()
{
    QTest::addColumn<ViewAction>("action");
    // The total has only a lower bound, since the toolkit may add paints of its own. The frames
    // drawn by ticks are bounded on both sides.
    QTest::addColumn<int>("leastFrames");  // all frames: ticks, setters, the toolkit's own
    QTest::addColumn<int>("mostTickFrames");
    QTest::addColumn<int>("leastTickFrames");

    QTest::newRow("nothing changes: no frame") << ViewAction([](RecordingView&, const QString&) {}) << 0 << 0 << 0;
    QTest::newRow("a wheel step: the next tick, once") << ViewAction([](RecordingView& v, const QString&) {
        const QPoint pos(80, 60);
        QWheelEvent event(pos, v.mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&v, &event);
    }) << 1 << 1 << 1;
    QTest::newRow("a load: the next tick, once") << ViewAction([](RecordingView& v, const QString& file) {
        // A failure here leaves only the lambda; it is recorded, and the test function itself
        // carries on.
        QVERIFY(v.Load_From_File(file));
    }) << 1 << 1 << 1;
    QTest::newRow("a pan step: two frames, the pan one frame late") << ViewAction([](RecordingView& v, const QString&) {
        sendMouse(v, QEvent::MouseButtonPress, QPoint(80, 60), Qt::LeftButton);
        sendMouse(v, QEvent::MouseMove, QPoint(90, 65), Qt::LeftButton);
    }) << 2 << 2 << 2;
    QTest::newRow("a preset that resets the pan: two frames") << ViewAction([](RecordingView& v, const QString&) {
        // The pan is set and drawn until the picture has settled, then the log is cleared. The
        // angles are already zero, so the preset's setters draw nothing and both expected frames
        // have to come from ticks.
        GL_ItemProbe::setPan(v, 0.25f, 0.0f);
        v.updateGL();
        v.updateGL();
        v.clear();
        v.FrontView();
    }) << 2 << 2 << 2;
    QTest::newRow("a rotation step: the setter's frame, no tick") << ViewAction([](RecordingView& v, const QString&) {
        // The setter draws at once, so the tick that follows must find nothing left to draw.
        v.setYRotation(100);
    }) << 1 << 0 << 0;
    // The toolkit repaints on a resize itself; the ticks add at most the
    // frames the new size needs.
    QTest::newRow("a resize") << ViewAction([](RecordingView& v, const QString&) { v.resize(200, 150); }) << 2 << 2 << 0;
}

// At rest, the view's frames are those the picture needs and no more.
void tst_View::restingDrawsOnlyChanges()
{
    QFETCH(ViewAction, action);
    QFETCH(int, leastFrames);
    QFETCH(int, mostTickFrames);
    QFETCH(int, leastTickFrames);

    const QString file = dir.filePath(QStringLiteral("resting.stl"));
    QVERIFY(FixtureFile::write(file, StlWriter::ascii({{{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {0, 0, 1}}})));
    view->resize(160, 120);
    view->setResting(true);
    Ticker ticker(*view);
    // Settled: the toolkit's paints of the resize are drawn and four ticks passed without a frame.
    QTRY_VERIFY_WITH_TIMEOUT(!view->frameWanted() && ticker.quietTicks >= 4, 30000);
    view->clear();
    // The counters restart together with the log, after the view has settled. No tick can fall in
    // between, because the timer fires only while an event loop runs, that is, inside the waits.
    ticker.tickFrames = 0;
    ticker.ticks = 0;
    action(*view, file);
    // Twenty ticks, the half second of an idle machine, give the late frames their chance.
    QTRY_VERIFY_WITH_TIMEOUT(ticker.ticks >= 20, 30000);
    // The counts are taken before the restoring calls below, which may draw frames that don't
    // belong to the action.
    const int frames = view->frames.size();
    const int tickFrames = ticker.tickFrames;
    ticker.timer.stop();
    // The shared view is put back before the checks, since a failing check returns from the
    // function at once.
    view->setResting(false);
    view->resize(160, 120);
    QVERIFY2(frames >= leastFrames, qPrintable(view->log.join(QLatin1Char('\n'))));
    QVERIFY2(tickFrames <= mostTickFrames && tickFrames >= leastTickFrames,
             qPrintable(QStringLiteral("%1 tick frames").arg(tickFrames)));
}

// Without the option every tick draws: at rest or not, the frames count the ticks.
void tst_View::everyTickDrawsWithoutRest()
{
    Ticker ticker(*view);
    QTRY_VERIFY_WITH_TIMEOUT(ticker.ticks > 10, 30000);
    QCOMPARE(ticker.tickFrames, ticker.ticks);

    view->setResting(true);
    // Frames still owed when resting is switched on are drawn first; only then do the counters
    // restart.
    QTRY_VERIFY(!view->frameWanted());
    ticker.tickFrames = 0;
    ticker.ticks = 0;
    QTRY_VERIFY_WITH_TIMEOUT(ticker.ticks > 10, 30000);
    // Nothing runs the event loop between this call and the comparison, so switching resting off
    // can't add a tick frame to the count.
    view->setResting(false);
    QCOMPARE(ticker.tickFrames, 0);
}

#include "tst_view.moc"
