// A headless GL context (EGL on Mesa's surfaceless platform) and the
// framebuffer a picture is drawn into: no display, compositor or /dev/dri.
#ifndef HEADLESS_H
#define HEADLESS_H

#include <EGL/egl.h>
#include <GL/gl.h>

#include <QString>

namespace Headless {

// The context, current on the calling thread from start() until destroyed.
class Context {
public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    bool start(QString* why);
    // A context of its own on the display of `first`, which has started,
    // current on the calling thread: the renderer draws on each at once.
    bool startBeside(const Context& first);

private:
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    bool initialised = false;
};

// While it lives, what the renderer itself writes to standard error (LLVM's
// fatal lines, which no setting silences) goes nowhere, and the line of a
// renderer that crashes still reaches it: a refusal stays one line.
class Muted {
public:
    Muted();
    ~Muted();
    Muted(const Muted&) = delete;
    Muted& operator=(const Muted&) = delete;

private:
    int saved;  // standard error as it was
};

// A framebuffer object of colour and depth, `side` pixels square, bound
// for drawing while it lives.
class Target {
public:
    explicit Target(int side);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    bool complete = false;

private:
    GLuint frame = 0;
    GLuint buffers[2] = {0, 0};
};

}  // namespace Headless

#endif  // HEADLESS_H
