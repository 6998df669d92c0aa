// GL_Item: the model, the camera and its one view state, the frame, the
// mouse and the wheel.

#include "gl_item.h"

#include "fast_drawing.h"
#include "picking.h"
#include "scene.h"

#include <QDebug>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int FullTurn = 5760;            // sixteenths of a degree
constexpr int RotationPerPixel = 4;
constexpr double ZoomStep = 1.2;
// How long a wheel step keeps the view moving, for fast drawing.
constexpr int WheelMovingMs = 150;

// From an infinite or zero zoom the opposite wheel step could never come
// back, and a denormal one has lost digits on the way: such a step is refused.
GLfloat wheelStep(GLfloat zoom, GLfloat stepped)
{
    return std::isnormal(stepped) ? stepped : zoom;
}

}  // namespace

GL_Item::GL_Item(QWidget* parent)
    : QGLWidget(parent, nullptr, Qt::WindowFlags())
    , STL_Volume(nullptr)
    , xRot(0)
    , yRot(0)
    , zRot(0)
    , WindowSize()
    , lastPos(0, 0)
    , dx(0)
    , dy(0)
    , Zoom(Scene::PresetZoom)
    , fitting(false)
    , framedState()
    , resting(false)
    , drawMode(Scene::DrawMode::Shaded)
    , normals(Scene::Normals::Stored)
    , perspective(false)
    , modelVersion(0)
    , marksVersion(0)
    , lastFrame()
    , fast(new FastDrawing(this))
    , held(false)
    , wheelRest(new QTimer(this))
    , drawnFacets(0)
    , pickTool(new Picking(this))
{
    wheelRest->setSingleShot(true);
    wheelRest->setTimerType(Qt::PreciseTimer);
    wheelRest->setInterval(WheelMovingMs);
    connect(wheelRest, &QTimer::timeout, this, &GL_Item::drawFullAfterMoving);
    connect(pickTool, &Picking::changed, this, [this] {
        ViewState next = viewState();
        ++next.marks;
        changeView(next);
    });

    Object_Color = Scene::modelColor();
    BackGround_Color = QColor::fromRgb(50, 50, 50, 255);
    Axis_X_Color = QColor::fromRgb(255, 0, 0, 255);
    Axis_Y_Color = QColor::fromRgb(0, 255, 0, 255);
    Axis_Z_Color = QColor::fromRgb(0, 0, 255, 255);
    STL_Volume = new STL;
    FrontView();
}

GL_Item::~GL_Item()
{
    fast->stop();
    // A view that was never shown has no context to make current.
    if (isValid()) {
        makeCurrent();
        fast->release();
    }
    delete STL_Volume;
}

bool GL_Item::Load_From_File(QString FileName)
{
    return bool(Load(FileName));
}

STLRead::Result GL_Item::Load(const QString& fileName, std::vector<STL_Facet>* replaced, QStringList* solids)
{
    // The lighter version's thread reads the model the load may replace.
    fast->stop();
    STLRead::Result loaded;
    if (replaced == nullptr) {
        loaded = STL_Volume->Load(fileName, solids);
    } else {
        // Read beside the model on screen, as a load always is, then swapped in.
        STL fresh;
        loaded = fresh.Load(fileName, solids);
        if (loaded) {
            std::swap(STL_Volume->Solid, fresh.Solid);
            replaced->swap(fresh.Solid);
        }
    }
    if (loaded)
        modelReplaced();
    return loaded;
}

void GL_Item::replaceModel(std::vector<STL_Facet> facets, std::vector<STL_Facet>* replaced)
{
    fast->stop();
    std::swap(STL_Volume->Solid, facets);
    if (replaced)
        replaced->swap(facets);
    modelReplaced();
}

void GL_Item::modelReplaced()
{
    ViewState next = viewState();
    ++next.model;
    changeView(next);
    if (fast->enabled())
        fast->build(STL_Volume->Solid, modelVersion, normals);
}

void GL_Item::setPreset(const Scene::Preset& preset)
{
    ViewState next = viewState();
    next.xRot = preset.x;
    next.yRot = preset.y;
    next.zRot = preset.z;
    next.zoom = Scene::PresetZoom;
    next.dx = 0;
    next.dy = 0;
    changeView(next);
    if (fitting)
        FitView();
}

void GL_Item::setMarks(std::vector<std::size_t> added, std::vector<STL_Facet> gone)
{
    addedFacets = std::move(added);
    goneFacets = std::move(gone);
    ViewState next = viewState();
    ++next.marks;
    changeView(next);
}

void GL_Item::clearMarks()
{
    if (addedFacets.empty() && goneFacets.empty())
        return;
    addedFacets.clear();
    goneFacets.clear();
    ViewState next = viewState();
    ++next.marks;
    changeView(next);
}

void GL_Item::setFastDraw(bool on)
{
    fast->setEnabled(on, STL_Volume->Solid, modelVersion, normals);
}

// The angles first, each redrawing at once when it changes; pan and zoom
// after, so those redraws still show the old pan and zoom.
void GL_Item::changeView(const ViewState& next)
{
    setXRotation(next.xRot);
    setYRotation(next.yRot);
    setZRotation(next.zRot);
    Zoom = next.zoom;
    dy = next.dy;
    dx = next.dx;
    modelVersion = next.model;
    marksVersion = next.marks;
    drawMode = next.mode;
    perspective = next.perspective;
    if (next.normals != normals) {
        normals = next.normals;
        if (fast->enabled())
            fast->build(STL_Volume->Solid, modelVersion, normals);
    }
}

void GL_Item::setWindingNormals(bool on)
{
    ViewState next = viewState();
    next.normals = on ? Scene::Normals::Winding : Scene::Normals::Stored;
    changeView(next);
}

void GL_Item::cycleDrawMode()
{
    ViewState next = viewState();
    switch (drawMode) {
    case Scene::DrawMode::Shaded:
        next.mode = Scene::DrawMode::ShadedWithEdges;
        break;
    case Scene::DrawMode::ShadedWithEdges:
        next.mode = Scene::DrawMode::Wireframe;
        break;
    case Scene::DrawMode::Wireframe:
        next.mode = Scene::DrawMode::Shaded;
        break;
    }
    changeView(next);
}

void GL_Item::switchNormals()
{
    setWindingNormals(normals == Scene::Normals::Stored);
}

void GL_Item::switchProjection()
{
    ViewState next = viewState();
    next.perspective = !perspective;
    changeView(next);
    if (fitting)
        FitView();
}

void GL_Item::setFitting(bool on)
{
    fitting = on;
}

bool GL_Item::framedAsLeft() const
{
    const ViewState now = viewState();
    return fitting && now.xRot == framedState.xRot && now.yRot == framedState.yRot && now.zRot == framedState.zRot
           && now.dx == framedState.dx && now.dy == framedState.dy && now.zoom == framedState.zoom
           && now.perspective == framedState.perspective;
}

void GL_Item::setUnderlay(const QRect& area)
{
    underlay = area;
}

// The frame's pixels of a part of the view, from the buffer just drawn.
QImage GL_Item::readBack(const QRect& area) const
{
    const qreal scale = devicePixelRatioF();
    const QRect device = QRectF(QPointF(area.topLeft()) * scale, QSizeF(area.size()) * scale).toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), WindowSize));
    QImage picture(device.size(), QImage::Format_RGBA8888);
    if (device.isEmpty() || picture.isNull())
        return QImage();
    glReadPixels(device.x(), WindowSize.height() - device.bottom() - 1, device.width(), device.height(), GL_RGBA,
                 GL_UNSIGNED_BYTE, picture.bits());
    return picture.mirrored();
}

QImage GL_Item::visiblePicture()
{
    // A frame that would show a new viewport or projection only in the next.
    const Projection wanted{WindowSize, dx, dy, perspective};
    if (projected != wanted || drawn != wanted)
        updateGL();
    const QRegion visible = visibleRegion();
    const QRect seen = visible.isEmpty() ? rect() : visible.boundingRect();
    // Read from the buffer just drawn, before it is shown.
    setAutoBufferSwap(false);
    updateGL();
    makeCurrent();
    const QImage frame = readBack(seen).convertToFormat(QImage::Format_RGB32);
    swapBuffers();
    setAutoBufferSwap(true);
    return frame;
}

bool GL_Item::drewAtCurrentSize() const
{
    return WindowSize.isValid() && drawn.size == WindowSize;
}

void GL_Item::setResting(bool on)
{
    resting = on;
}

bool GL_Item::ViewState::operator==(const ViewState& other) const
{
    return xRot == other.xRot && yRot == other.yRot && zRot == other.zRot && dx == other.dx && dy == other.dy
           && zoom == other.zoom && size == other.size && model == other.model && marks == other.marks
           && mode == other.mode && normals == other.normals && perspective == other.perspective;
}

bool GL_Item::Projection::operator!=(const Projection& other) const
{
    return size != other.size || dx != other.dx || dy != other.dy || perspective != other.perspective;
}

GL_Item::ViewState GL_Item::viewState() const
{
    return {xRot, yRot, zRot, dx, dy, Zoom, WindowSize, modelVersion, marksVersion, drawMode, normals, perspective};
}

bool GL_Item::frameWanted() const
{
    // A new viewport or projection shows only in the frame after the one
    // that set it.
    return !resting || !(viewState() == lastFrame) || projected != drawn;
}

void GL_Item::FitView()
{
    const QSize size = WindowSize.isValid() && !WindowSize.isEmpty() ? WindowSize : this->size();
    if (size.isEmpty() || this->size().isEmpty())
        return;
    // The window may hide part of the view (the window places it below its
    // menu bar at the window's full size); before it is shown, all of it counts.
    const QRegion visible = visibleRegion();
    const QRectF seen = visible.isEmpty() ? QRectF(rect()) : QRectF(visible.boundingRect());
    const QRectF part(seen.x() / width(), seen.y() / height(), seen.width() / width(), seen.height() / height());
    const double Ratio = double(GLfloat(size.width()) / GLfloat(size.height()));
    const Scene::Framing framing = Scene::frame(STL_Volume->Solid, xRot, yRot, zRot, Ratio, Zoom, part, perspective);
    if (!framing.ok)
        return;
    ViewState next = viewState();
    next.zoom = framing.zoom;
    next.dx = framing.dx;
    next.dy = framing.dy;
    changeView(next);
    framedState = viewState();
    // The new pan in force before the next frame, so that a framed model's
    // first picture is its framed one, not one drawn at the old pan.
    if (isValid() && WindowSize.isValid()) {
        makeCurrent();
        project(viewState());
    }
}

void GL_Item::FrontView() { setPreset(Scene::Front); }
void GL_Item::RearView() { setPreset(Scene::Rear); }
void GL_Item::LeftView() { setPreset(Scene::Left); }
void GL_Item::RightView() { setPreset(Scene::Right); }
void GL_Item::TopView() { setPreset(Scene::Top); }
void GL_Item::BottomView() { setPreset(Scene::Bottom); }
void GL_Item::IsometricView() { setPreset(Scene::Isometric); }

void GL_Item::normalizeAngle(int* angle)
{
    *angle %= FullTurn;
    if (*angle < 0)
        *angle += FullTurn;
}

// Normalises, and stores only a real change; says whether there was one.
bool GL_Item::storeAngle(int* stored, int angle)
{
    normalizeAngle(&angle);
    if (angle == *stored)
        return false;
    *stored = angle;
    return true;
}

void GL_Item::setXRotation(int angle)
{
    if (!storeAngle(&xRot, angle))
        return;
    emit xRotationChanged(xRot);
    updateGL();
}

void GL_Item::setYRotation(int angle)
{
    if (!storeAngle(&yRot, angle))
        return;
    emit yRotationChanged(yRot);
    updateGL();
}

void GL_Item::setZRotation(int angle)
{
    if (!storeAngle(&zRot, angle))
        return;
    emit zRotationChanged(zRot);
    updateGL();
}

void GL_Item::initializeGL()
{
    Scene::initialise(BackGround_Color);
}

void GL_Item::resizeGL(int width, int height)
{
    WindowSize = QSize(width, height);
}

void GL_Item::paintGL()
{
    fast->adopt();
    const ViewState state = viewState();
    lastFrame = state;
    drawn = projected;

    Scene::Drawing drawing;
    drawing.axisFrame = [this] { Draw_Frame(); };
    // From a buffer with fast drawing (the lighter one while the view moves
    // if full frames are slow), facet by facet as ever otherwise.
    drawing.fromArrays = [this](const QColor& color) {
        return fast->draw(moving(), STL_Volume->Solid.size(), color);
    };
    drawing.facet = [this](const STL_Facet& facet) { Create_Facet(facet); };
    drawing.noMemory = [this] { fast->cannotDraw(modelVersion); };
    drawing.over = [this] {
        Scene::marks(STL_Volume->Solid, addedFacets, goneFacets);
        pickTool->draw();
    };
    drawing.color = Object_Color;
    drawing.mode = state.mode;
    drawing.normals = state.normals;
    drawnFacets = Scene::drawFrame({state.xRot, state.yRot, state.zRot, state.zoom}, STL_Volume->Solid, drawing);
    if (!underlay.isEmpty())
        emit underlayDrawn(readBack(underlay));

    // The viewport and projection set here serve the next frame.
    project(state);
    emit frameDrawn();
}

// The camera of the picture on screen: the last frame's angles and zoom,
// and the viewport and projection it was drawn with.
Pick::Camera GL_Item::pickCamera() const
{
    Pick::Camera camera;
    camera.xRot = lastFrame.xRot;
    camera.yRot = lastFrame.yRot;
    camera.zRot = lastFrame.zRot;
    camera.zoom = lastFrame.zoom;
    camera.width = drawn.size.width();
    camera.height = drawn.size.height();
    camera.dx = drawn.dx;
    camera.dy = drawn.dy;
    camera.perspective = drawn.perspective;
    camera.fieldOfView = Scene::FieldOfViewDegrees;
    camera.near = Scene::PerspectiveNear;
    camera.far = Scene::PerspectiveFar;
    return camera;
}

void GL_Item::project(const ViewState& state)
{
    if (state.size.width() <= 0 || state.size.height() <= 0)
        return;
    Scene::project(state.size.width(), state.size.height(), state.dx, state.dy, state.perspective);
    projected = {state.size, state.dx, state.dy, state.perspective};
}

bool GL_Item::moving() const
{
    return held || (lastWheel.isValid() && lastWheel.elapsed() < WheelMovingMs);
}

// The first frame after the movement is the full model, ticks or not.
void GL_Item::drawFullAfterMoving()
{
    if (fast->drewLighter() && !moving())
        updateGL();
}

void GL_Item::Draw_Frame()
{
    Scene::axisFrame(Axis_X_Color, Axis_Y_Color, Axis_Z_Color);
}

void GL_Item::Create_Facet(STL_Facet Facet)
{
    Scene::facet(Facet, Object_Color, normals);
}

void GL_Item::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::RightButton || event->buttons() == Qt::LeftButton)
        lastPos = event->pos();
    held = event->buttons() != Qt::NoButton;
    pickTool->pressed(event);
}

void GL_Item::mouseReleaseEvent(QMouseEvent* event)
{
    held = event->buttons() != Qt::NoButton;
    pickTool->released(event, STL_Volume->Solid, pickCamera());
    drawFullAfterMoving();
    // Passed on as before the view took releases.
    QGLWidget::mouseReleaseEvent(event);
}

void GL_Item::mouseMoveEvent(QMouseEvent* event)
{
    pickTool->moved(event);
    if (event->buttons() == Qt::LeftButton) {
        // Old position minus new: the picture follows the pointer. The
        // pointer moves in logical pixels, the drawing area's size is in
        // device pixels: scaled alike, it follows at any screen scale.
        const double scale = devicePixelRatioF();
        ViewState next = viewState();
        next.dx = GLfloat(double(lastPos.x() - event->x()) * scale / double(WindowSize.width()) + double(dx));
        next.dy = GLfloat(double(lastPos.y() - event->y()) * scale / double(WindowSize.height()) + double(dy));
        changeView(next);
        lastPos = event->pos();
    }
    if (event->buttons() == Qt::RightButton) {
        const int dx_mouse = event->x() - lastPos.x();
        const int dy_mouse = event->y() - lastPos.y();
        setXRotation(xRot - RotationPerPixel * dy_mouse);
        setYRotation(yRot + RotationPerPixel * dx_mouse);
        lastPos = event->pos();
    }
}

void GL_Item::wheelEvent(QWheelEvent* event)
{
    // The dominant direction, as the toolkit's single wheel delta reported it.
    const QPoint angle = event->angleDelta();
    const int delta = qAbs(angle.x()) > qAbs(angle.y()) ? angle.x() : angle.y();
    ViewState next = viewState();
    if (delta < 0)
        next.zoom = wheelStep(Zoom, GLfloat(double(Zoom) / ZoomStep));
    if (delta > 0)
        next.zoom = wheelStep(Zoom, GLfloat(double(Zoom) * ZoomStep));
    changeView(next);
    if (fast->enabled()) {
        lastWheel.start();
        wheelRest->start();
    }
}
