// How the tests print a view: its camera, in one text for every suite, and
// its model, a line a facet.
#ifndef VIEW_TEXT_H
#define VIEW_TEXT_H

#include "gl_item.h"
#include "gl_item_probe.h"
#include "scene.h"

#include <QString>
#include <QStringList>

#include <charconv>

namespace ViewText {

// The fewest digits that read back as the same float, so that two cameras
// print alike only when they are alike.
inline QString exact(GLfloat value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, int(end - text));
}

// What a frame is drawn from: the angles, the pan and the zoom.
struct Camera {
    int x, y, z;
    GLfloat dx, dy, zoom;
};

inline Camera cameraOf(const GL_Item& view)
{
    return {GL_ItemProbe::xRot(view), GL_ItemProbe::yRot(view), GL_ItemProbe::zRot(view),
            GL_ItemProbe::dx(view),   GL_ItemProbe::dy(view),   GL_ItemProbe::zoom(view)};
}

// "angles 5040,5040,0 pan 0,0 zoom 0.001"
inline QString text(const Camera& c)
{
    return QStringLiteral("angles %1,%2,%3 pan %4,%5 zoom %6")
        .arg(c.x).arg(c.y).arg(c.z)
        .arg(exact(c.dx), exact(c.dy), exact(c.zoom));
}

inline QString camera(const GL_Item& view)
{
    return text(cameraOf(view));
}

inline QString angles(const GL_Item& view)
{
    return QStringLiteral("%1,%2,%3")
        .arg(GL_ItemProbe::xRot(view))
        .arg(GL_ItemProbe::yRot(view))
        .arg(GL_ItemProbe::zRot(view));
}

// The camera a preset leaves: its angles as the view stores them (0 to
// 5759), no pan, the presets' zoom.
inline Camera presetCamera(const Scene::Preset& preset)
{
    const auto stored = [](int angle) { return (angle % 5760 + 5760) % 5760; };
    return {stored(preset.x), stored(preset.y), stored(preset.z), 0, 0, 0.001f};
}

inline QString preset(const Scene::Preset& p)
{
    return text(presetCamera(p));
}

// One line a facet: "n X Y Z v X Y Z v X Y Z v X Y Z".
inline QStringList facets(const GL_Item& view)
{
    QStringList out;
    for (const STL_Facet& f : view.STL_Volume->Solid) {
        QString line = QStringLiteral("n %1 %2 %3").arg(f.Normal.X).arg(f.Normal.Y).arg(f.Normal.Z);
        for (const STL_Point& v : f.Vertex)
            line += QStringLiteral(" v %1 %2 %3").arg(v.X).arg(v.Y).arg(v.Z);
        out << line;
    }
    return out;
}

}  // namespace ViewText

#endif  // VIEW_TEXT_H
