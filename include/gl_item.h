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

    STL* STL_Volume;

public slots:
    void FrontView();
    void RearView();
    void LeftView();
    void RightView();
    void TopView();
    void BottomView();
    void IsometricView();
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
};

#endif  // GL_ITEM_H
