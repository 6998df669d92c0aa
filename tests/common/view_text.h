#ifndef VIEW_TEXT_H
#define VIEW_TEXT_H

#include "gl_item.h"
#include "gl_item_probe.h"

#include <QString>
#include <QStringList>

// Text forms of a view's state, so that a failed comparison prints both sides.
namespace ViewText {

inline QString angles(const GL_Item& view)
{
    return QStringLiteral("%1,%2,%3")
        .arg(GL_ItemProbe::xRot(view))
        .arg(GL_ItemProbe::yRot(view))
        .arg(GL_ItemProbe::zRot(view));
}

inline QString camera(const GL_Item& view)
{
    return QStringLiteral("angles %1 pan %2,%3 zoom %4")
        .arg(angles(view))
        .arg(double(GL_ItemProbe::dx(view)))
        .arg(double(GL_ItemProbe::dy(view)))
        .arg(double(GL_ItemProbe::zoom(view)));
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
