#include "gl_item.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int FullTurn = 5760;            // sixteenths of a degree
constexpr int RotationPerPixel = 4;
constexpr double ZoomStep = 1.2;
constexpr GLfloat PresetZoom = 0.001f;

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
    , Zoom(PresetZoom)
    , fitting(false)
    , resting(false)
    , modelVersion(0)
    , lastFrame()
{
    Object_Color = QColor::fromRgb(100, 100, 100, 255);
    BackGround_Color = QColor::fromRgb(50, 50, 50, 255);
    Axis_X_Color = QColor::fromRgb(255, 0, 0, 255);
    Axis_Y_Color = QColor::fromRgb(0, 255, 0, 255);
    Axis_Z_Color = QColor::fromRgb(0, 0, 255, 255);
    STL_Volume = new STL;
    FrontView();
}

GL_Item::~GL_Item()
{
    // A view that was never shown has no context to make current.
    if (isValid())
        makeCurrent();
    delete STL_Volume;
}

bool GL_Item::Load_From_File(QString FileName)
{
    const bool loaded = STL_Volume->OpenFile(FileName);
    if (loaded)
        ++modelVersion;
    return loaded;
}

// The angles first, each redrawing at once when it changes; pan and zoom
// after, so those redraws still show the old pan and zoom.
void GL_Item::setPreset(int x, int y, int z)
{
    setXRotation(x);
    setYRotation(y);
    setZRotation(z);
    Zoom = PresetZoom;
    dy = 0;
    dx = 0;
    if (fitting)
        FitView();
}

void GL_Item::setFitting(bool on)
{
    fitting = on;
}

bool GL_Item::drewAtCurrentSize() const
{
    return WindowSize.isValid() && drawnSize == WindowSize;
}

void GL_Item::setResting(bool on)
{
    resting = on;
}

bool GL_Item::FrameInputs::operator==(const FrameInputs& other) const
{
    return x == other.x && y == other.y && z == other.z && panX == other.panX && panY == other.panY
           && zoom == other.zoom && size == other.size && model == other.model;
}

GL_Item::FrameInputs GL_Item::frameInputs() const
{
    return {xRot, yRot, zRot, dx, dy, Zoom, WindowSize, modelVersion};
}

bool GL_Item::frameWanted() const
{
    // A new viewport or projection shows only in the frame after the one
    // that set it.
    return !resting || !(frameInputs() == lastFrame) || projectedSize != drawnSize || projectedPan != drawnPan;
}

void GL_Item::FitView()
{
    const std::vector<STL_Facet>& solid = STL_Volume->Solid;
    if (solid.empty())
        return;
    // Where a model point lands in eye space at zoom 1: the rotations of the
    // frame, then the mirror in Y.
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
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const STL_Facet& facet : solid)
        for (const STL_Point& p : facet.Vertex)
            for (int row = 0; row < 3; ++row) {
                const double e = m[row][0] * p.X + m[row][1] * p.Y + m[row][2] * p.Z;
                low[row] = std::min(low[row], e);
                high[row] = std::max(high[row], e);
            }

    const QSize size = WindowSize.isValid() && !WindowSize.isEmpty() ? WindowSize : this->size();
    if (size.isEmpty())
        return;
    const double Ratio = double(GLfloat(size.width()) / GLfloat(size.height()));
    const double Fill = 0.9;
    // The view is Ratio wide and 1 high; its depth runs from -1500 to 1500.
    double zoom = Zoom;
    const double across = high[0] - low[0], up = high[1] - low[1];
    if (across > 0 || up > 0)
        zoom = Fill * std::min(across > 0 ? Ratio / across : HUGE_VAL, up > 0 ? 1.0 / up : HUGE_VAL);
    const double deepest = std::max(std::abs(low[2]), std::abs(high[2]));
    if (deepest > 0)
        zoom = std::min(zoom, Fill * 1500.0 / deepest);
    const GLfloat fitted = GLfloat(zoom);
    if (!std::isnormal(fitted))
        return;
    Zoom = fitted;
    dx = GLfloat(double(Zoom) * (low[0] + high[0]) / 2.0 / Ratio);
    dy = GLfloat(double(Zoom) * (low[1] + high[1]) / 2.0);
}

void GL_Item::FrontView() { setPreset(0, 0, 0); }
void GL_Item::RearView() { setPreset(0, 2880, 0); }
void GL_Item::LeftView() { setPreset(0, 1440, 0); }
void GL_Item::RightView() { setPreset(0, -1440, 0); }
void GL_Item::TopView() { setPreset(-1440, 0, 0); }
void GL_Item::BottomView() { setPreset(1440, 0, 0); }
void GL_Item::IsometricView() { setPreset(-720, -720, 0); }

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
    qglClearColor(BackGround_Color);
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

void GL_Item::resizeGL(int width, int height)
{
    WindowSize = QSize(width, height);
}

void GL_Item::paintGL()
{
    const GLfloat LightAmbient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    const GLfloat LightDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLint LightPos[4] = {0, 0, 10, 1};

    lastFrame = frameInputs();
    drawnSize = projectedSize;
    drawnPan = projectedPan;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    // Given under the identity, so the light stays with the viewer.
    glLightfv(GL_LIGHT0, GL_AMBIENT, LightAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, LightDiffuse);
    glLightiv(GL_LIGHT0, GL_POSITION, LightPos);

    glRotated(xRot / 16.0, 1.0, 0.0, 0.0);
    glRotated(yRot / 16.0, 0.0, 1.0, 0.0);
    glRotated(zRot / 16.0, 0.0, 0.0, 1.0);
    // The mirror cancels the downward Y of the projection below.
    glScalef(1.0f, -1.0f, 1.0f);

    Draw_Frame();

    glPushMatrix();
    glScalef(Zoom, Zoom, Zoom);
    for (const STL_Facet& facet : STL_Volume->Solid)
        Create_Facet(facet);
    glPopMatrix();

    // The viewport and projection set here serve the next frame. A drawing
    // area without width or height keeps the previous ones: it has no aspect.
    if (WindowSize.width() > 0 && WindowSize.height() > 0) {
        glViewport(0, 0, WindowSize.width(), WindowSize.height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const GLfloat Ratio = GLfloat(WindowSize.width()) / GLfloat(WindowSize.height());
        glOrtho((double(dx) - 0.5) * Ratio, (double(dx) + 0.5) * Ratio,
                double(dy) + 0.5, double(dy) - 0.5, -1500.0, 1500.0);
        glMatrixMode(GL_MODELVIEW);
        projectedSize = WindowSize;
        projectedPan = {dx, dy};
    }
}

void GL_Item::Draw_Frame()
{
    struct Line {
        const QColor& color;
        double x, y, z;
    };
    const Line lines[3] = {
        {Axis_X_Color, 0.2, 0.0, 0.0},
        {Axis_Y_Color, 0.0, 0.0, -0.2},
        {Axis_Z_Color, 0.0, 0.2, 0.0},
    };

    glDisable(GL_LIGHTING);
    glLineWidth(10.0f);
    for (const Line& line : lines) {
        glBegin(GL_LINES);
        qglColor(line.color);
        glVertex3d(0.0, 0.0, 0.0);
        glVertex3d(line.x, line.y, line.z);
        glEnd();
    }
    glEnable(GL_LIGHTING);
}

// Drawn twice, once per winding, so that culling keeps whichever side faces
// the viewer, lit with the normal that faces it.
void GL_Item::Create_Facet(STL_Facet Facet)
{
    const STL_Point& n = Facet.Normal;
    const STL_Point* v = Facet.Vertex;
    // What qglColor gives in an RGBA context, without its look-up of the
    // context's functions, which would cost more than the facet itself.
    const GLfloat rgba[4] = {GLfloat(Object_Color.redF()), GLfloat(Object_Color.greenF()),
                             GLfloat(Object_Color.blueF()), GLfloat(Object_Color.alphaF())};

    glBegin(GL_TRIANGLES);
    glColor4fv(rgba);
    glNormal3f(GLfloat(n.X), GLfloat(n.Y), GLfloat(n.Z));
    glVertex3d(v[0].X, v[0].Y, v[0].Z);
    glVertex3d(v[1].X, v[1].Y, v[1].Z);
    glVertex3d(v[2].X, v[2].Y, v[2].Z);
    glEnd();

    glBegin(GL_TRIANGLES);
    glColor4fv(rgba);
    glNormal3f(-GLfloat(n.X), -GLfloat(n.Y), -GLfloat(n.Z));
    glVertex3d(v[2].X, v[2].Y, v[2].Z);
    glVertex3d(v[1].X, v[1].Y, v[1].Z);
    glVertex3d(v[0].X, v[0].Y, v[0].Z);
    glEnd();
}

void GL_Item::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::RightButton)
        lastPos = event->pos();
    if (event->buttons() == Qt::LeftButton)
        lastPos = event->pos();
}

void GL_Item::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::LeftButton) {
        // Old position minus new: the picture follows the pointer.
        dx = GLfloat(double(lastPos.x() - event->x()) / double(WindowSize.width()) + double(dx));
        dy = GLfloat(double(lastPos.y() - event->y()) / double(WindowSize.height()) + double(dy));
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
    if (delta < 0)
        Zoom = wheelStep(Zoom, GLfloat(double(Zoom) / ZoomStep));
    if (delta > 0)
        Zoom = wheelStep(Zoom, GLfloat(double(Zoom) * ZoomStep));
}
