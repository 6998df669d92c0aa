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
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t Floats = 6;                     // a corner: position and normal
constexpr GLsizei Stride = GLsizei(Floats * sizeof(GLfloat));
constexpr std::size_t ChunkFacets = 65535 / 3;        // corners numbered by GLushort
// The renderer bins all it is sent before it draws any of it, and holds two
// such scenes: flushed every three chunks, a big model's frame holds about
// 25 MiB of them in place of 65, and its first frame pays for the pages of
// those only. Each scene's start and end cost: a frame of 10M facets takes
// 4 to 5% longer (every six chunks, 1 to 2%, and 25 MiB more).
constexpr std::size_t FlushChunks = 3;
constexpr std::size_t BuildChunk = 1 << 14;

// Buffer objects are core from OpenGL 1.5 on.
bool hasBufferObjects()
{
    // Null without a current context, which counts as no buffer objects, as does a string that
    // does not begin with its number. "1.4" fails, "1.5" and "2.1" pass.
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
            // Facet 1, for example, gives 3 4 5 5 4 3. The numbers are relative to a chunk's first
            // corner, so one pattern serves every chunk.
            const GLushort c = GLushort(3 * f);
            const GLushort corners[6] = {c, GLushort(c + 1), GLushort(c + 2), GLushort(c + 2), GLushort(c + 1), c};
            p.insert(p.end(), corners, corners + 6);
        }
        return p;
    }();
    return pattern;
}

bool patternMade()
{
    try {
        windings();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The facets' corners and normals into `out`, on every core.
void convert(const STL_Facet* solid, std::size_t size, Scene::Normals lighting, GLfloat* out)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t begin; (begin = next.fetch_add(BuildChunk)) < size;) {
            const std::size_t end = std::min(size, begin + BuildChunk);
            GLfloat* at = out + begin * 3 * Floats;
            for (std::size_t i = begin; i < end; ++i) {
                const STL_Facet& f = solid[i];
                const STL_Point n = Scene::drawnNormal(f, lighting);
                // The float normal that glNormal3f takes, negated as float.
                const GLfloat nx = GLfloat(n.X), ny = GLfloat(n.Y), nz = GLfloat(n.Z);
                const GLfloat normals[3][3] = {{-nx, -ny, -nz}, {nx, ny, nz}, {nx, ny, nz}};
                for (int c = 0; c < 3; ++c) {
                    *at++ = GLfloat(f.Vertex[c].X);
                    *at++ = GLfloat(f.Vertex[c].Y);
                    *at++ = GLfloat(f.Vertex[c].Z);
                    *at++ = normals[c][0];
                    *at++ = normals[c][1];
                    *at++ = normals[c][2];
                }
            }
        }
    };
    const unsigned threads = size > BuildChunk ? STLWorkers::usableCores() : 1;
    // Threads that cannot start leave their share to the others, this one
    // included; the work asks for no memory.
    STLWorkers::runOn(threads, work);
}

// What the buffer path may have set, as the facet-by-facet path expects it:
// no buffer bound, no client arrays, no pointers into a buffer.
void unbind()
{
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

bool ModelBuffer::build(const std::vector<STL_Facet>& solid, Scene::Normals normals)
{
    corners.reset();
    std::vector<STL_Facet>().swap(inPlace);
    count = 0;
    const std::size_t floats = solid.size() * 3 * Floats;
    if (floats / (3 * Floats) != solid.size())
        return false;
    std::unique_ptr<GLfloat[]> built(new (std::nothrow) GLfloat[floats]);
    if (!built)
        return false;
    STLWorkers::adviseHugePages(built.get(), floats * sizeof(GLfloat));
    convert(solid.data(), solid.size(), normals, built.get());
    if (!patternMade())
        return false;
    corners = std::move(built);
    count = solid.size();
    return true;
}

bool ModelBuffer::buildInPlace(std::vector<STL_Facet>& solid, Scene::Normals normals)
{
    corners.reset();
    count = 0;
    // From the front, a block at a time, each block's floats where its own
    // facets and earlier ones were: the first through a scratch block, then
    // blocks of at most a third of what lies before them, whose floats land
    // only where facets already read were, written straight on every core.
    constexpr std::size_t First = std::size_t(1) << 16;
    constexpr std::size_t FacetBytes = 3 * std::size_t(Stride);
    static_assert(FacetBytes <= sizeof(STL_Facet), "the arrays fit where the facets were");
    const std::size_t head = std::min(First, solid.size());
    std::unique_ptr<GLfloat[]> scratch(new (std::nothrow) GLfloat[head * 3 * Floats]);
    if (!scratch || !patternMade())
        return false;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(solid.data());
    convert(solid.data(), head, normals, scratch.get());
    std::memcpy(bytes, scratch.get(), head * FacetBytes);
    scratch.reset();
    for (std::size_t first = head, n; first < solid.size(); first += n) {
        n = std::min(solid.size() - first, first / 3);
        convert(solid.data() + first, n, normals, reinterpret_cast<GLfloat*>(bytes + first * FacetBytes));
    }
    // The quarter behind the arrays goes back to the system.
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t arraysEnd = reinterpret_cast<std::uintptr_t>(bytes + solid.size() * FacetBytes);
    const std::uintptr_t facetsEnd = reinterpret_cast<std::uintptr_t>(bytes + solid.size() * sizeof(STL_Facet));
    const std::uintptr_t from = (arraysEnd + page - 1) / page * page, to = facetsEnd / page * page;
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    count = solid.size();
    inPlace.swap(solid);
    std::vector<STL_Facet>().swap(solid);
    return true;
}

bool ModelBuffer::upload(const std::vector<STL_Facet>& solid, Scene::Normals normals)
{
    release();
    corners.reset();
    std::vector<STL_Facet>().swap(inPlace);
    count = 0;
    if (solid.empty())
        return true;
    if (!hasBufferObjects())
        return build(solid, normals);
    const std::size_t bytes = solid.size() * 3 * std::size_t(Stride);
    if (bytes / (3 * std::size_t(Stride)) != solid.size() || !patternMade())
        return false;
    Scene::clearErrors();
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    // Written where it lives: no copy of ours beside it, ever.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_STATIC_DRAW);
    void* mapped = nullptr;
    if (glGetError() == GL_NO_ERROR)
        mapped = glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
    if (mapped)
        convert(solid.data(), solid.size(), normals, static_cast<GLfloat*>(mapped));
    const bool written = mapped && glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
    if (!written) {
        // The renderer found no memory, or lost the mapped contents.
        unbind();
        release();
        Scene::clearErrors();
        return false;
    }
    // The windings' indices once in the graphics memory too, or the
    // renderer copies them at every draw call; from client memory where
    // even they find no room.
    glGenBuffers(1, &indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(windings().size() * sizeof(GLushort)), windings().data(),
                 GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &indices);
        indices = 0;
        Scene::clearErrors();
    }
    unbind();
    count = solid.size();
    return true;
}

void ModelBuffer::release()
{
    for (GLuint* buffer : {&name, &indices}) {
        if (*buffer != 0)
            glDeleteBuffers(1, buffer);
        *buffer = 0;
    }
}

void ModelBuffer::draw(const QColor& color, std::size_t first, std::size_t facets) const
{
    const std::size_t end = first + std::min(facets, count - std::min(first, count));
    if (first >= end)
        return;
    Scene::color(color);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (name != 0)
        glBindBuffer(GL_ARRAY_BUFFER, name);
    // In a bound buffer object the pointers are offsets into it.
    const std::uintptr_t base = name != 0 ? 0
                                : reinterpret_cast<std::uintptr_t>(corners ? static_cast<const void*>(corners.get())
                                                                           : static_cast<const void*>(inPlace.data()));
    if (indices != 0)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    const GLushort* pattern = indices != 0 ? nullptr : windings().data();
    for (std::size_t from = first, sent = 0; from < end; from += ChunkFacets, ++sent) {
        if (sent > 0 && sent % FlushChunks == 0)
            glFlush();
        const std::size_t n = std::min(ChunkFacets, end - from);
        const std::uintptr_t at = base + from * 3 * std::size_t(Stride);
        glVertexPointer(3, GL_FLOAT, Stride, reinterpret_cast<const GLvoid*>(at));
        glNormalPointer(GL_FLOAT, Stride, reinterpret_cast<const GLvoid*>(at + 3 * sizeof(GLfloat)));
        // The range spares the renderer a scan of the indices.
        glDrawRangeElements(GL_TRIANGLES, 0, GLuint(n * 3 - 1), GLsizei(n * 6), GL_UNSIGNED_SHORT, pattern);
    }
    unbind();
}

std::size_t ModelBuffer::bytes() const
{
    return count * 3 * std::size_t(Stride);
}
