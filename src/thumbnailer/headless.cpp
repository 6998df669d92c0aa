// The headless GL context and its framebuffer.

// The framebuffer functions are declared by the GL headers only when asked
// for, before anything includes them.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "headless.h"

#include "renderer_threads.h"

#include <EGL/eglext.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace Headless {

namespace {

// Mesa's software renderer does not survive every allocation that fails
// under an address-space limit: it may crash while it starts or draws. That
// ends the program all the same, but with one line and status 1.
// Where the crash line goes: standard error, or while the renderer is
// muted, standard error as it was. A signal handler can reach nothing else.
volatile std::sig_atomic_t crashOutput = STDERR_FILENO;

void onRendererCrash(int)
{
    static const char Message[] = "tessaro-thumbnailer: the software renderer failed, for want of memory\n";
    ssize_t written = ::write(crashOutput, Message, sizeof Message - 1);
    static_cast<void>(written);
    ::_exit(1);
}

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT};

}  // namespace

bool Context::start(QString* why)
{
    RendererThreads::spare(2);
    // Its warnings would make a second line; what failed is said here.
    if (!std::getenv("EGL_LOG_LEVEL"))
        ::setenv("EGL_LOG_LEVEL", "fatal", 1);
    for (const int signal : CrashSignals)
        std::signal(signal, onRendererCrash);
    // Never the default display: that one tries X11 whenever DISPLAY is set.
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        *why = QStringLiteral("the software renderer cannot start: no surfaceless EGL display (Mesa's EGL "
                              "driver, libegl-mesa0, is missing or has too little memory)");
        return false;
    }
    initialised = true;
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint configs = 0;
    if (!eglBindAPI(EGL_OPENGL_API) || !eglChooseConfig(display, attributes, &config, 1, &configs)
        || configs < 1) {
        *why = QStringLiteral("EGL offers no OpenGL configuration");
        return false;
    }
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        *why = QStringLiteral("EGL cannot make an OpenGL context current");
        return false;
    }
    return true;
}

bool Context::startBeside(const Context& first)
{
    display = first.display;
    config = first.config;
    context = eglBindAPI(EGL_OPENGL_API) ? eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr) : EGL_NO_CONTEXT;
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

Context::~Context()
{
    if (initialised)
        for (const int signal : CrashSignals)
            std::signal(signal, SIG_DFL);
    if (context != EGL_NO_CONTEXT) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    if (initialised)
        eglTerminate(display);
}

Muted::Muted()
    : saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
{
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && nowhere >= 0) {
        std::fflush(stderr);
        crashOutput = saved;
        ::dup2(nowhere, STDERR_FILENO);
    }
    if (nowhere >= 0)
        ::close(nowhere);
}

Muted::~Muted()
{
    if (saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    crashOutput = STDERR_FILENO;
    ::close(saved);
}

Target::Target(int side)
{
    glGenFramebuffers(1, &frame);
    glBindFramebuffer(GL_FRAMEBUFFER, frame);
    glGenRenderbuffers(2, buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, side, side);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, side, side);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

Target::~Target()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(2, buffers);
    glDeleteFramebuffers(1, &frame);
}

}  // namespace Headless
