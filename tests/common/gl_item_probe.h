// The tests' view into GL_Item: its camera, its frame, its drawing path.
#ifndef GL_ITEM_PROBE_H
#define GL_ITEM_PROBE_H

#include "fast_drawing.h"
#include "gl_item.h"

#include <QImage>

// Read access to the view's camera state, for tests only.
struct GL_ItemProbe {
    static int xRot(const GL_Item& v) { return v.xRot; }
    static int yRot(const GL_Item& v) { return v.yRot; }
    static int zRot(const GL_Item& v) { return v.zRot; }
    static GLfloat dx(const GL_Item& v) { return v.dx; }
    static GLfloat dy(const GL_Item& v) { return v.dy; }
    static GLfloat zoom(const GL_Item& v) { return v.Zoom; }
    static QPoint lastPos(const GL_Item& v) { return v.lastPos; }
    static QSize windowSize(const GL_Item& v) { return v.WindowSize; }
    static void setZoom(GL_Item& v, GLfloat zoom) { v.Zoom = zoom; }
    static void setPan(GL_Item& v, GLfloat x, GLfloat y) { v.dx = x; v.dy = y; }
    // Whether the last frame drawn was drawn from the camera as it is now,
    // and from the model as it is now.
    static bool drewCamera(const GL_Item& v)
    {
        return v.lastFrame.xRot == v.xRot && v.lastFrame.yRot == v.yRot && v.lastFrame.zRot == v.zRot;
    }
    static bool drewModel(const GL_Item& v) { return v.lastFrame.model == v.modelVersion; }
    static bool drewMarks(const GL_Item& v) { return v.lastFrame.marks == v.marksVersion; }
    // The facets a reload's marks show, new and gone.
    static std::size_t marked(const GL_Item& v) { return v.addedFacets.size() + v.goneFacets.size(); }
    // The frame the view draws now, read back before the toolkit shows it;
    // drawn twice, since a new pan or size takes one frame to apply.
    static QImage frame(GL_Item& v)
    {
        v.makeCurrent();
        v.paintGL();
        v.paintGL();
        // The whole buffer, in device pixels: on a scaled screen more than size().
        const QSize device = v.size() * v.devicePixelRatioF();
        QImage image(device, QImage::Format_RGBA8888);
        glReadPixels(0, 0, device.width(), device.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        return image.mirrored();
    }

    // Fast drawing: the facets the last frame sent, whether it came from the
    // buffer, and the lighter version's size and threshold (before a load).
    static std::size_t drawnFacets(const GL_Item& v) { return v.drawnFacets; }
    static bool drawsFromBuffer(const GL_Item& v)
    {
        return v.fast->on && v.fast->fullBuffer != nullptr && !v.fast->immediate;
    }
    static bool lighterReady(const GL_Item& v) { return v.fast->lighterBuffer != nullptr || v.fast->lighterPending; }
    static void setLighter(GL_Item& v, std::size_t target, double slowFrameMs)
    {
        v.fast->lighterTarget = target;
        v.fast->slowFrameMs = slowFrameMs;
    }
};

#endif  // GL_ITEM_PROBE_H
