// The OpenGL view GL_Item: the model, the camera, the frame and the mouse.
#ifndef GL_ITEM_H
#define GL_ITEM_H

#include <QColor>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "STLib.h"
#include "scene.h"

#include <cstddef>
#include <vector>

class FastDrawing;
class Picking;
class QTimer;

namespace Pick {
struct Camera;
}


class QMouseEvent;
class QWheelEvent;

// The OpenGL view: owns the model and the camera it is drawn from.
//
// When a frame is drawn: each angle setter redraws at once when its angle
// really changes, and the window's 25 ms timer asks for every other frame
// (with resting on, only when frameWanted says the picture would differ).
// Beside those two, the view draws the full model when the wheel comes to
// rest after a lighter frame, and the window draws a reloaded model at once.
// Every change of what a frame shows (angles, pan, zoom, model, marks) goes
// through changeView.
class GL_Item : public QGLWidget {
    Q_OBJECT

public:
    explicit GL_Item(QWidget* parent);
    ~GL_Item() override;

    bool Load_From_File(QString FileName);
    // The same load, saying why it failed; a successful one hands the facets
    // it replaced to `replaced`, and a text's solid names to `solids`, when
    // given.
    STLRead::Result Load(const QString& fileName, std::vector<STL_Facet>* replaced = nullptr,
                         QStringList* solids = nullptr);
    // Puts facets loaded elsewhere in place of the model, in one step, as a
    // successful Load does; the facets replaced go to `replaced`, when given.
    void replaceModel(std::vector<STL_Facet> facets, std::vector<STL_Facet>* replaced = nullptr);
    // Marks what a reload changed, over the model on screen: the facets at
    // `added` (indices into the model) in amber, the `gone` ones as outlines.
    // They stay through camera changes, till the next marks or clearMarks.
    void setMarks(std::vector<std::size_t> added, std::vector<STL_Facet> gone);
    // Takes the marks away; the next frame shows the model without them.
    void clearMarks();
    // With fitting on, every preset frames the model (FitView) in place of
    // its own zoom and pan.
    void setFitting(bool on);
    // Whether the last frame was drawn with the viewport and projection of
    // the view's present size (a new size takes one frame to apply).
    bool drewAtCurrentSize() const;
    // At rest, a repaint tick draws only when the frame would differ from
    // the last one drawn (see frameWanted).
    void setResting(bool on);
    // Whether a repaint tick should draw: always, unless resting and nothing
    // a frame reads has changed since the last frame, which also set no new
    // viewport or projection.
    bool frameWanted() const;
    // With fast drawing the model is drawn from a buffer of its own, and
    // from a lighter version while it moves if its full frames are slow.
    void setFastDraw(bool on);
    // Lights each facet by its corners' winding in place of its stored normal.
    void setWindingNormals(bool on);
    // With fitting on: the camera is where the last fit left it.
    bool framedAsLeft() const;
    // A frame drawn now and read back, the part of the view that can be
    // seen, at its device pixels; the screen shows the same frame.
    QImage visiblePicture();
    // A part of the view (in its pixels) whose picture every frame hands to
    // underlayDrawn, for a panel over it that lets the model show through;
    // none when empty.
    void setUnderlay(const QRect& area);
    // The points picked on the model and the figures between them.
    Picking* picking() const { return pickTool; }

    STL* STL_Volume;

public slots:
    void FrontView();
    void RearView();
    void LeftView();
    void RightView();
    void TopView();
    void BottomView();
    void IsometricView();
    // Zoom and pan such that the model, as it is turned now, fills about 90%
    // of the part of the view that can be seen, centred in it; the rotation
    // stays. The next frame already shows it framed.
    void FitView();
    void setXRotation(int angle);
    void setYRotation(int angle);
    void setZRotation(int angle);
    // Shaded, shaded with edges, wireframe, and round again.
    void cycleDrawMode();
    // The file's normals or the winding's.
    void switchNormals();
    // Orthographic or perspective, the model framed again when it was.
    void switchProjection();

signals:
    void xRotationChanged(int angle);
    void yRotationChanged(int angle);
    void zRotationChanged(int angle);
    void underlayDrawn(const QImage& picture);
    // After each frame, however it was asked for.
    void frameDrawn();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Tests read the camera state through this.
    friend struct GL_ItemProbe;

    void normalizeAngle(int* angle);
    bool storeAngle(int* stored, int angle);
    void Create_Facet(STL_Facet Facet);
    void Draw_Frame();
    void setPreset(const Scene::Preset& preset);
    Pick::Camera pickCamera() const;
    bool moving() const;
    void drawFullAfterMoving();
    void modelReplaced();
    QImage readBack(const QRect& area) const;

    int xRot;
    int yRot;
    int zRot;
    QSize WindowSize;
    QPoint lastPos;
    GLfloat dx;
    GLfloat dy;
    GLfloat Zoom;
    QColor Axis_X_Color;
    QColor Axis_Y_Color;
    QColor Axis_Z_Color;
    QColor Object_Color;
    QColor Cubes_Color;
    QColor BackGround_Color;
    // What a frame shows: the camera, the drawing area's size, the model and
    // the marks and picked points over it.
    // paintGL draws from it and the resting view compares it with the last
    // frame's, so a setting that changes the picture belongs here.
    struct ViewState {
        int xRot, yRot, zRot;
        GLfloat dx, dy, zoom;
        QSize size;
        quint64 model;
        quint64 marks;
        Scene::DrawMode mode;
        Scene::Normals normals;
        bool perspective;
        bool operator==(const ViewState& other) const;
    };
    ViewState viewState() const;
    // The one place pan, zoom and model change (the size is resizeGL's, the
    // angles are their setters'): the angles first, then the rest.
    void changeView(const ViewState& next);
    // The viewport and projection for the state's size and pan; a drawing
    // area without width or height keeps the previous ones: it has no aspect.
    void project(const ViewState& state);

    bool fitting;
    ViewState framedState;  // the state the last fit left
    bool resting;
    Scene::DrawMode drawMode;
    Scene::Normals normals;
    bool perspective;
    quint64 modelVersion;  // counts the loads that replaced the model
    quint64 marksVersion;  // counts the changes of the marks
    ViewState lastFrame;
    // The viewport and projection in force: what they were set for, and the
    // same for the last frame drawn.
    struct Projection {
        QSize size;
        GLfloat dx = 0, dy = 0;
        bool perspective = false;
        bool operator!=(const Projection& other) const;
    };
    Projection projected;
    Projection drawn;
    // What the last reload changed, as setMarks was given it.
    std::vector<std::size_t> addedFacets;
    std::vector<STL_Facet> goneFacets;

    // Fast drawing, and what tells a moving view from one at rest.
    FastDrawing* fast;
    bool held;
    QElapsedTimer lastWheel;
    QTimer* wheelRest;
    std::size_t drawnFacets;  // the facets of the last frame
    QRect underlay;

    Picking* pickTool;
};

#endif  // GL_ITEM_H
