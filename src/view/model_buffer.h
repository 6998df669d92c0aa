// ModelBuffer: a model as float arrays in the graphics memory, drawn fast.
#ifndef MODEL_BUFFER_H
#define MODEL_BUFFER_H

// A model kept as arrays of float corners and normals, drawn with a few calls
// a frame: from a buffer object where the context has them (OpenGL 1.5),
// from client memory otherwise (OpenGL 1.1 vertex arrays).

#include "STLFacet.h"
#include "scene.h"

#include <QColor>
#include <qopengl.h>

#include <cstddef>
#include <memory>
#include <vector>

class ModelBuffer {
public:
    ModelBuffer() = default;
    ModelBuffer(const ModelBuffer&) = delete;
    ModelBuffer& operator=(const ModelBuffer&) = delete;

    // Converts the facets into client memory, on every core; false when the
    // memory is not there, which leaves the buffer empty.
    bool build(const std::vector<STL_Facet>& solid, Scene::Normals normals = Scene::Normals::Stored);
    // The same in the facets' own memory, which it takes: no second copy
    // beside them. False when no memory is there, `solid` then unchanged.
    bool buildInPlace(std::vector<STL_Facet>& solid, Scene::Normals normals = Scene::Normals::Stored);
    // With a context current: converts the facets straight into a buffer
    // object where the context has them (no copy of ours beside it), into
    // client memory where it has not. False when they do not fit
    // (GL_OUT_OF_MEMORY): empty then, with no buffer bound and no client
    // array enabled, as the facet-by-facet drawing needs the context.
    bool upload(const std::vector<STL_Facet>& solid, Scene::Normals normals = Scene::Normals::Stored);
    // With the buffer's context current: frees what lives in it.
    void release();
    // The facets as Scene::facet draws them, the same pixels, in the polygon
    // mode in force (GL_LINE: their edges); all, or `facets` of them from
    // `first` on.
    void draw(const QColor& color, std::size_t first = 0, std::size_t facets = std::size_t(-1)) const;

    std::size_t facets() const { return count; }
    // The memory it holds, in client memory or in the buffer object.
    std::size_t bytes() const;

private:
    // Per facet three corners, each x y z then a normal: -n at corner 0 and
    // n at corner 2, the corners that light the two windings under flat
    // shading (the last of each triangle).
    // Left unzeroed: the threads that fill it pay for its pages, at once.
    std::unique_ptr<GLfloat[]> corners;
    std::vector<STL_Facet> inPlace;  // or the arrays written over the facets
    std::size_t count = 0;
    GLuint name = 0;     // the arrays' buffer object
    GLuint indices = 0;  // the windings' one
};

#endif  // MODEL_BUFFER_H
