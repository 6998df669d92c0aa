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

    // Converts the facets, on every core; false when the memory is not
    // there, which leaves the buffer empty.
    bool build(const std::vector<STL_Facet>& solid, Scene::Normals normals = Scene::Normals::Stored);
    // With a context current: moves the arrays into a buffer object when the
    // context has them, or keeps them in client memory when it has not.
    // False when the buffer does not fit (GL_OUT_OF_MEMORY): empty then.
    bool upload();
    // With the buffer's context current: frees what lives in it.
    void release();
    // The facets as Scene::facet draws them, the same pixels.
    void draw(const QColor& color) const;

    std::size_t facets() const { return count; }
    // The memory it holds, in client memory or in the buffer object.
    std::size_t bytes() const;

private:
    // Per facet three corners, each x y z then a normal: -n at corner 0 and
    // n at corner 2, the corners that light the two windings under flat
    // shading (the last of each triangle).
    // Left unzeroed: the threads that fill it pay for its pages, at once.
    std::unique_ptr<GLfloat[]> corners;
    std::size_t count = 0;
    GLuint name = 0;
};

#endif  // MODEL_BUFFER_H
