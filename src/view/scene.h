// The GL calls of a picture, the seven presets and the framing of a model.
#ifndef SCENE_H
#define SCENE_H

#include "STLFacet.h"

#include <QColor>
#include <QRectF>
#include <qopengl.h>

#include <cstddef>
#include <functional>
#include <vector>

// The GL calls that draw a model, shared by the view and the thumbnailer:
// fixed-function OpenGL 1.x in immediate mode, on whatever context is current.
namespace Scene {

// The seven preset views: a name and the three angles (sixteenths of a degree).
struct Preset {
    const char* name;
    int x, y, z;
};
constexpr Preset Front{"front", 0, 0, 0};
constexpr Preset Rear{"rear", 0, 2880, 0};
constexpr Preset Left{"left", 0, 1440, 0};
constexpr Preset Right{"right", 0, -1440, 0};
constexpr Preset Top{"top", -1440, 0, 0};
constexpr Preset Bottom{"bottom", 1440, 0, 0};
constexpr Preset Isometric{"isometric", -720, -720, 0};
constexpr Preset Presets[] = {Front, Rear, Left, Right, Top, Bottom, Isometric};

// How the model's facets are drawn: lit surfaces, the same with every
// facet's edges over them, or the edges alone.
enum class DrawMode { Shaded, ShadedWithEdges, Wireframe };

// Which normal lights a facet: the one stored in the file, or the one its
// corners' winding gives by the right-hand rule.
enum class Normals { Stored, Winding };

// The zoom every preset sets, before any framing.
constexpr GLfloat PresetZoom = 0.001f;

// The grey of every facet.
inline QColor modelColor()
{
    return QColor::fromRgb(100, 100, 100, 255);
}

// Makes a colour current, as qglColor does in an RGBA context.
void color(const QColor& c);

// Forgets the errors a context has collected, so the next check sees only
// what follows it.
void clearErrors();

// The state a context keeps for its whole life: clear colour, flat shading,
// depth test, culling, one light, blending, colour-material tracking.
void initialise(const QColor& clear);

// Light 0, given under the identity so that it stays with the viewer.
void light();

// The three rotations (sixteenths of a degree), then the mirror in Y that
// the projection's downward Y cancels.
void turn(int xRot, int yRot, int zRot);

// The three thick coloured lines of the axis frame from the origin.
void axisFrame(const QColor& x, const QColor& y, const QColor& z);

// The unit normal of a facet's corners by the right-hand rule; false for
// corners in a line or coordinates too large to multiply.
bool windingNormal(const STL_Facet& facet, STL_Point* normal);

// The normal a facet is lit with. Stored: the file's, or where that is zero
// or not finite (exporters that leave it to the reader) the winding's.
// Winding: the winding's. Corners in a line keep the stored one.
STL_Point drawnNormal(const STL_Facet& facet, Normals normals = Normals::Stored);

// One facet, twice, once per winding, so that culling keeps whichever side
// faces the viewer, lit with the normal that faces it.
void facet(const STL_Facet& facet, const QColor& color, Normals normals = Normals::Stored);

// What a reload changed, over the model just drawn: the facets of `solid`
// at `added` in amber, lit as the model is, and the `gone` facets as thin
// dark-red outlines, hidden where the model stands in front of them.
void marks(const std::vector<STL_Facet>& solid, const std::vector<std::size_t>& added,
           const std::vector<STL_Facet>& gone);
inline QColor addedColor()
{
    return QColor::fromRgb(0xE8, 0xA3, 0x3A, 255);
}
inline QColor goneColor()
{
    return QColor::fromRgb(150, 20, 20, 255);
}

// The camera a frame is drawn from, but for the pan (the projection's).
struct Camera {
    int xRot, yRot, zRot;  // sixteenths of a degree
    GLfloat zoom;
};

// What a frame draws beside the camera's work, each part by its owner.
struct Drawing {
    std::function<void()> axisFrame;  // none: no axis frame
    // Draws the model from its arrays in a colour and says how many facets
    // it sent; 0: there are none, and the model goes facet by facet.
    std::function<std::size_t(const QColor&)> fromArrays;
    std::function<void(const STL_Facet&)> facet;  // one lit facet in the model's colour
    std::function<void()> over;  // under the zoom, after the model: the marks
    QColor color = modelColor();
    DrawMode mode = DrawMode::Shaded;
    Normals normals = Normals::Stored;
    // The renderer found no memory for the facets drawn one by one: what
    // the frame shows is not the model.
    std::function<void()> noMemory;
};

// One frame of a model, the recipe of every picture: clear, light, turn,
// the axis frame, then under the zoom the model and what lies over it.
// Under the projection in force; says how many facets it drew.
std::size_t drawFrame(const Camera& camera, const std::vector<STL_Facet>& solid, const Drawing& drawing);

// The dark grey of the edges drawn over a shaded model.
inline QColor edgeColor()
{
    return QColor::fromRgb(20, 20, 20, 255);
}

// The perspective projection's vertical field of view, and how far from
// the eye the plane lies that it shows as the orthographic one shows it:
// a model at depth 0 stands at the same place in both pictures.
constexpr double FieldOfViewDegrees = 30.0;
double perspectiveDistance();
// The nearest and farthest eye distances a perspective picture shows.
constexpr double PerspectiveNear = 0.01;
constexpr double PerspectiveFar = 3000.0;

// The viewport and the projection of a drawing area of width x height
// pixels, panned by (dx, dy) views: orthographic, 1 unit high and 3000
// deep, or in perspective; ends in model-view mode.
void project(int width, int height, GLfloat dx, GLfloat dy, bool perspective = false);

// The zoom and pan at which the model, turned by the angles, fills about 90%
// of a part of a view of that width / height ratio, centred in it, within the
// view's depth. The part is given in fractions of the view's width and height
// (x to the right, y downwards); by default it is the whole view.
struct Framing {
    bool ok;  // false: no facets, or a zoom a float cannot hold
    GLfloat zoom;
    GLfloat dx;
    GLfloat dy;
};
// In perspective the nearer parts of the model stand out further, and the
// framing takes them in.
Framing frame(const std::vector<STL_Facet>& solid, int xRot, int yRot, int zRot, double ratio, GLfloat zoom,
              const QRectF& part = QRectF(0, 0, 1, 1), bool perspective = false);

}  // namespace Scene

#endif  // SCENE_H
