#ifndef GL_ITEM_H
#define GL_ITEM_H

#include <QColor>
#include <QGLWidget>
#include <QPoint>
#include <QSize>

#include "STLib.h"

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
    void wheelEvent(QWheelEvent* event) override;

private:
    // Tests read the camera state through this.
    friend struct GL_ItemProbe;

    void normalizeAngle(int* angle);
    bool storeAngle(int* stored, int angle);
    void Create_Facet(STL_Facet Facet);
    void Draw_Frame();
    void setPreset(int x, int y, int z);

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
    bool fitting;
    QSize projectedSize;  // what the viewport and projection in force were set for
    QSize drawnSize;      // the same, for the last frame drawn
};

#endif  // GL_ITEM_H
