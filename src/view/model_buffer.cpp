// The model's arrays: built on every core, uploaded once, drawn in chunks of
// as many facets as 16-bit indices reach.

#define GL_GLEXT_PROTOTYPES 1

#include "model_buffer.h"

#include "STLWorkers.h"
#include "scene.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>

namespace {

constexpr std::size_t Floats = 6;                     // a corner: position and normal
constexpr GLsizei Stride = GLsizei(Floats * sizeof(GLfloat));
constexpr std::size_t ChunkFacets = 65535 / 3;        // corners numbered by GLushort
constexpr std::size_t BuildChunk = 1 << 14;

// Buffer objects are core from OpenGL 1.5 on.
bool hasBufferObjects()
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 1 || (major == 1 && minor >= 5);
}

// Per chunk the two windings of each facet, as Scene::facet sends them:
// corners 0 1 2, then 2 1 0.
const std::vector<GLushort>& windings()
{
    static const std::vector<GLushort> pattern = [] {
        std::vector<GLushort> p;
        p.reserve(ChunkFacets * 6);
        for (std::size_t f = 0; f < ChunkFacets; ++f) {
            const GLushort c = GLushort(3 * f);
            const GLushort corners[6] = {c, GLushort(c + 1), GLushort(c + 2), GLushort(c + 2), GLushort(c + 1), c};
            p.insert(p.end(), corners, corners + 6);
        }
        return p;
    }();
    return pattern;
}

}  // namespace

bool ModelBuffer::build(const std::vector<STL_Facet>& solid, Scene::Normals lighting)
{
    corners.reset();
    count = 0;
    const std::size_t floats = solid.size() * 3 * Floats;
    if (floats / (3 * Floats) != solid.size())
        return false;
    std::unique_ptr<GLfloat[]> built(new (std::nothrow) GLfloat[floats]);
    if (!built)
        return false;
    STLWorkers::adviseHugePages(built.get(), floats * sizeof(GLfloat));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t begin; (begin = next.fetch_add(BuildChunk)) < solid.size();) {
            const std::size_t end = std::min(solid.size(), begin + BuildChunk);
            GLfloat* out = built.get() + begin * 3 * Floats;
            for (std::size_t i = begin; i < end; ++i) {
                const STL_Facet& f = solid[i];
                const STL_Point n = Scene::drawnNormal(f, lighting);
                // The float normal that glNormal3f takes, negated as float.
                const GLfloat nx = GLfloat(n.X), ny = GLfloat(n.Y), nz = GLfloat(n.Z);
                const GLfloat normals[3][3] = {{-nx, -ny, -nz}, {nx, ny, nz}, {nx, ny, nz}};
                for (int c = 0; c < 3; ++c) {
                    *out++ = GLfloat(f.Vertex[c].X);
                    *out++ = GLfloat(f.Vertex[c].Y);
                    *out++ = GLfloat(f.Vertex[c].Z);
                    *out++ = normals[c][0];
                    *out++ = normals[c][1];
                    *out++ = normals[c][2];
                }
            }
        }
    };
    const unsigned threads = solid.size() > BuildChunk ? STLWorkers::usableCores() : 1;
    if (!STLWorkers::runOn(threads, work))
        return false;
    // The index pattern is made once, on the first build.
    try {
        windings();
    } catch (const std::bad_alloc&) {
        return false;
    }
    corners = std::move(built);
    count = solid.size();
    return true;
}

bool ModelBuffer::upload()
{
    if (name != 0 || count == 0 || !hasBufferObjects())
        return true;
    Scene::clearErrors();
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes()), corners.get(), GL_STATIC_DRAW);
    const bool fitted = glGetError() != GL_OUT_OF_MEMORY;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Kept once, in the buffer object.
    corners.reset();
    if (!fitted) {
        release();
        count = 0;
    }
    return fitted;
}

void ModelBuffer::release()
{
    if (name != 0)
        glDeleteBuffers(1, &name);
    name = 0;
}

void ModelBuffer::draw(const QColor& color) const
{
    if (count == 0)
        return;
    Scene::color(color);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (name != 0)
        glBindBuffer(GL_ARRAY_BUFFER, name);
    // In a bound buffer object the pointers are offsets into it.
    const std::uintptr_t base = name != 0 ? 0 : reinterpret_cast<std::uintptr_t>(corners.get());
    const GLushort* pattern = windings().data();
    for (std::size_t first = 0; first < count; first += ChunkFacets) {
        const std::size_t facets = std::min(ChunkFacets, count - first);
        const std::uintptr_t at = base + first * 3 * std::size_t(Stride);
        glVertexPointer(3, GL_FLOAT, Stride, reinterpret_cast<const GLvoid*>(at));
        glNormalPointer(GL_FLOAT, Stride, reinterpret_cast<const GLvoid*>(at + 3 * sizeof(GLfloat)));
        // The range spares the renderer a scan of the indices.
        glDrawRangeElements(GL_TRIANGLES, 0, GLuint(facets * 3 - 1), GLsizei(facets * 6), GL_UNSIGNED_SHORT, pattern);
    }
    if (name != 0)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

std::size_t ModelBuffer::bytes() const
{
    return count * 3 * std::size_t(Stride);
}
