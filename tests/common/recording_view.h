// The view itself, recording every frame it draws: the camera it was drawn
// from and, when asked, the picture and the viewport it was drawn in.
#ifndef RECORDING_VIEW_H
#define RECORDING_VIEW_H

#include "gl_item.h"
#include "pixel_box.h"
#include "view_text.h"

#include <QImage>
#include <QRect>
#include <QStringList>
#include <QVector>

class RecordingView : public GL_Item {
public:
    enum class Pictures { Dropped, Kept };

    struct Frame {
        ViewText::Camera camera;
        QImage image;    // with Pictures::Kept: read back before the toolkit presents it, in device pixels
        QRect viewport;  // the one in force as the frame began, left by the frame before
    };

    explicit RecordingView(Pictures pictures = Pictures::Dropped)
        : GL_Item(nullptr),
          keep(pictures == Pictures::Kept)
    {
        connect(this, &GL_Item::xRotationChanged, [this](int angle) { log << QStringLiteral("x=%1").arg(angle); });
        connect(this, &GL_Item::yRotationChanged, [this](int angle) { log << QStringLiteral("y=%1").arg(angle); });
        connect(this, &GL_Item::zRotationChanged, [this](int angle) { log << QStringLiteral("z=%1").arg(angle); });
    }

    // How a frame stands in the log.
    static QString logged(const ViewText::Camera& camera) { return QStringLiteral("frame ") + ViewText::text(camera); }

    // Every frame, and in one list in order, every rotation signal ("x=40")
    // and every frame ("frame angles 40,0,0 pan 0,0 zoom 0.001").
    QVector<Frame> frames;
    QStringList log;

    void clear()
    {
        frames.clear();
        log.clear();
    }

    // The part of a picture that is not background, the top left corner's colour.
    static QRect drawnArea(const QImage& picture)
    {
        const QRgb background = picture.pixel(0, 0);
        return pixelBox(picture, [&](int x, int y) { return picture.pixel(x, y) != background; });
    }

protected:
    void paintGL() override
    {
        Frame frame{ViewText::cameraOf(*this), QImage(), QRect()};
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        frame.viewport = QRect(viewport[0], viewport[1], viewport[2], viewport[3]);
        GL_Item::paintGL();
        if (keep) {
            // The whole buffer, in device pixels: on a scaled screen more than size().
            const QSize device = size() * devicePixelRatioF();
            frame.image = QImage(device, QImage::Format_RGBA8888);
            if (!frame.image.isNull()) {
                glReadPixels(0, 0, device.width(), device.height(), GL_RGBA, GL_UNSIGNED_BYTE, frame.image.bits());
                frame.image = frame.image.mirrored();
            }
        }
        frames.append(frame);
        log << logged(frame.camera);
    }

private:
    const bool keep;
};

#endif  // RECORDING_VIEW_H
