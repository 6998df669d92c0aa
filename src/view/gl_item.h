#ifndef GL_ITEM_H
#define GL_ITEM_H

#include <QColor>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QPoint>
#include <QSize>

#include "STLib.h"

#include <cstddef>
#include <memory>
#include <thread>
#include <utility>

class ModelBuffer;
class QTimer;

namespace Scene {
struct Preset;
}

class QMouseEvent;
class QWheelEvent;

// The OpenGL view: owns the model and the camera it is drawn from.
class GL_Item : public QGLWidget {
    Q_OBJECT

public:
    explicit GL_Item(QWidget* parent);
    ~GL_Item() override;

    bool Load_From_File(QString FileName);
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
    // of the view, centred; the rotation stays.
    void FitView();
    void setXRotation(int angle);
    void setYRotation(int angle);
    void setZRotation(int angle);

signals:
    void xRotationChanged(int angle);
    void yRotationChanged(int angle);
    void zRotationChanged(int angle);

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
    void buildBuffers();
    void adoptBuffers();
    void stopLighter();
    // Called from the lighter version's thread when it is built.
    Q_INVOKABLE void lighterBuilt(quint64 generation);
    void drawModel();
    bool moving() const;
    void drawFullAfterMoving();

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
    // What a frame reads: the camera, the size and the model.
    struct FrameInputs {
        int x, y, z;
        GLfloat panX, panY, zoom;
        QSize size;
        quint64 model;
        bool operator==(const FrameInputs& other) const;
    };
    FrameInputs frameInputs() const;

    bool fitting;
    bool resting;
    quint64 modelVersion;  // counts the loads that replaced the model
    FrameInputs lastFrame;
    // The viewport and projection in force: the size and pan they were set
    // for, and the same for the last frame drawn.
    QSize projectedSize;
    QSize drawnSize;
    std::pair<GLfloat, GLfloat> projectedPan;
    std::pair<GLfloat, GLfloat> drawnPan;

    // Fast drawing: the model's buffers, the new ones waiting for the
    // context, the thread that builds the lighter version after a load and
    // what it built, and what tells a moving view from one at rest.
    bool fastDraw;
    std::unique_ptr<ModelBuffer> fullBuffer;
    std::unique_ptr<ModelBuffer> lighterBuffer;
    std::unique_ptr<ModelBuffer> nextFull;
    std::unique_ptr<ModelBuffer> nextLighter;
    bool buffersPending;
    bool lighterPending;
    std::thread lighterWorker;
    std::unique_ptr<ModelBuffer> builtLighter;
    bool immediate;  // the buffer did not fit: facet by facet
    std::size_t lighterTarget;
    double slowFrameMs;
    double lastFullMs;
    bool held;
    QElapsedTimer lastWheel;
    QTimer* wheelRest;
    bool drewLighter;
    std::size_t drawnFacets;  // the facets of the last frame
};

#endif  // GL_ITEM_H
