// The drawing cost of the view: one updateGL (paintGL and the buffer swap) of
// the real GL_Item holding 10k, 100k, 1M and 10M facets, next to a bare
// QGLWidget that makes the same GL calls from a plain array, with the same GL
// state; then the view with --fast-draw, the lighter version alone, and what
// the buffers cost to build and hold. Needs a display: run it under xvfb-run -a.

#include "STLib.h"
#include "fixture_file.h"
#include "gl_item.h"
#include "model_buffer.h"
#include "scene.h"
#include "simplified.h"
#include "stl_meshes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int Width = 800;
constexpr int Height = 600;
// The isometric preset, in degrees, and its zoom.
constexpr double IsoX = -45.0;
constexpr double IsoY = -45.0;
constexpr float PresetZoom = 0.001f;

// Small triangles spread over the part of the scene the preset shows.
std::vector<STL_Facet> makeFacets(int count)
{
    std::mt19937 rng{std::uint32_t(count)};
    std::uniform_real_distribution<double> place(-300.0, 300.0);
    std::uniform_real_distribution<double> step(-4.0, 4.0);
    auto facets = std::vector<STL_Facet>(std::size_t(count));
    for (STL_Facet& f : facets) {
        const STL_Point c = {place(rng), place(rng), place(rng)};
        for (STL_Point& v : f.Vertex)
            v = {c.X + step(rng), c.Y + step(rng), c.Z + step(rng)};
        f.Normal = {0.0, 0.0, 1.0};
    }
    return facets;
}

// The facet loop of the view, written against a flat array: per facet a
// normal (3 doubles, sent as floats) and three corners (9 doubles).
class BareView : public QGLWidget {
public:
    explicit BareView(const std::vector<STL_Facet>& facets, ModelBuffer* drawn = nullptr)
        : QGLWidget(nullptr, nullptr, Qt::WindowFlags())
        , buffer(drawn)
        , source(&facets)
    {
        if (buffer)
            return;
        for (const STL_Facet& f : facets) {
            const double values[12] = {f.Normal.X,    f.Normal.Y,    f.Normal.Z,    f.Vertex[0].X,
                                       f.Vertex[0].Y, f.Vertex[0].Z, f.Vertex[1].X, f.Vertex[1].Y,
                                       f.Vertex[1].Z, f.Vertex[2].X, f.Vertex[2].Y, f.Vertex[2].Z};
            data.insert(data.end(), values, values + 12);
        }
    }

protected:
    void initializeGL() override
    {
        // The view's own state: only the facet loop differs.
        Scene::initialise(QColor::fromRgb(50, 50, 50, 255));
    }

    void resizeGL(int width, int height) override
    {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double ratio = double(width) / double(std::max(height, 1));
        glOrtho(-0.5 * ratio, 0.5 * ratio, 0.5, -0.5, -1500.0, 1500.0);
        glMatrixMode(GL_MODELVIEW);
    }

    void paintGL() override
    {
        const GLfloat ambient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
        const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
        const GLint position[4] = {0, 0, 10, 1};
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightiv(GL_LIGHT0, GL_POSITION, position);
        glRotated(IsoX, 1.0, 0.0, 0.0);
        glRotated(IsoY, 0.0, 1.0, 0.0);
        glScalef(1.0f, -1.0f, 1.0f);
        glPushMatrix();
        glScalef(PresetZoom, PresetZoom, PresetZoom);
        const float grey = 100 / 255.0f;
        if (buffer) {
            // Written into the graphics memory by the first frame.
            if (source)
                buffer->upload(*source);
            source = nullptr;
            buffer->draw(Scene::modelColor());
        }
        for (std::size_t i = 0; i < data.size(); i += 12) {
            const double* f = &data[i];
            glBegin(GL_TRIANGLES);
            glColor4f(grey, grey, grey, 1.0f);
            glNormal3f(GLfloat(f[0]), GLfloat(f[1]), GLfloat(f[2]));
            glVertex3d(f[3], f[4], f[5]);
            glVertex3d(f[6], f[7], f[8]);
            glVertex3d(f[9], f[10], f[11]);
            glEnd();
            glBegin(GL_TRIANGLES);
            glColor4f(grey, grey, grey, 1.0f);
            glNormal3f(-GLfloat(f[0]), -GLfloat(f[1]), -GLfloat(f[2]));
            glVertex3d(f[9], f[10], f[11]);
            glVertex3d(f[6], f[7], f[8]);
            glVertex3d(f[3], f[4], f[5]);
            glEnd();
        }
        glPopMatrix();
    }

private:
    std::vector<double> data;
    ModelBuffer* buffer;
    const std::vector<STL_Facet>* source;
};

// Milliseconds per updateGL, the best of a few rounds of `frames` frames.
double msPerFrame(QGLWidget* widget, int frames)
{
    widget->resize(Width, Height);
    widget->show();
    // Shown again, a widget may be exposed before it is mapped, and until
    // then updateGL draws nothing.
    if (!QTest::qWaitForWindowExposed(widget) || !widget->isValid()
        || !QTest::qWaitFor([widget] { return widget->testAttribute(Qt::WA_Mapped); }))
        return -1;
    widget->updateGL();  // warm-up: first-use costs stay out
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i)
            widget->updateGL();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6 / frames);
    }
    widget->hide();
    return best;
}

// The lighter version of a smooth model beside the load of its binary file:
// a waved sphere of about `count` facets.
void lighterBesideLoad(int count)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sphere.stl"));
    const int rings = int(std::sqrt(count / 4.0));
    if (!dir.isValid() || !FixtureFile::write(file, StlMeshes::binary(StlMeshes::sphere({0, 0, 0}, 300, rings, 0.08))))
        return;
    double loadMs = 1e300, lighterMs = 1e300;
    std::size_t facets = 0, lighterFacets = 0;
    for (int round = 0; round < 3; ++round) {
        STL model;
        QElapsedTimer clock;
        clock.start();
        if (!model.Load(file))
            return;
        loadMs = std::min(loadMs, double(clock.nsecsElapsed()) / 1e6);
        clock.start();
        const std::vector<STL_Facet> light = Simplified::cluster(model.Solid, 300000);
        lighterMs = std::min(lighterMs, double(clock.nsecsElapsed()) / 1e6);
        facets = model.Solid.size();
        lighterFacets = light.size();
    }
    std::printf("| %zu | %.1f | %.1f (%zu) | %.2f |\n", facets, loadMs, lighterMs, lighterFacets, lighterMs / loadMs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf(
        "ms per updateGL at %dx%d, best of 3 rounds; bare = the same GL calls from a plain array;\n"
        "fast = GL_Item with --fast-draw at rest; lighter = the lighter version's buffer alone, drawn\n"
        "while the view moves; build = its arrays at the load, ms, and the lighter version's, built after\n"
        "it on a thread of its own; memory: both beside the model\n",
        Width, Height);
    std::printf("| facets | GL_Item | bare | ratio | fast | lighter (facets) | build ms | lighter build ms | MiB |"
                " bytes/facet |\n|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<int> sizes = {10000, 100000, 1000000, 10000000};
    if (argc > 1)
        sizes = {std::atoi(argv[1])};
    for (const int count : sizes) {
        const int frames = std::max(2, 2000000 / count);
        double ours, plain, fast, lighterMs = 0, buildMs, lighterBuildMs = 0;
        std::size_t bytes, lighterFacets = 0;
        {
            GL_Item view(nullptr);
            view.STL_Volume->Solid = makeFacets(count);
            view.IsometricView();
            BareView bare(view.STL_Volume->Solid);
            // Interleaved, so that a slow moment of the machine hits both.
            ours = msPerFrame(&view, frames);
            plain = msPerFrame(&bare, frames);
            ours = std::min(ours, msPerFrame(&view, frames));
            plain = std::min(plain, msPerFrame(&bare, frames));
        }
        {
            GL_Item view(nullptr);
            view.STL_Volume->Solid = makeFacets(count);
            view.IsometricView();
            // The arrays are written into the buffer object by the first
            // frame after: that frame less a later one.
            QElapsedTimer build;
            view.resize(Width, Height);
            view.show();
            if (!QTest::qWaitForWindowExposed(&view)
                || !QTest::qWaitFor([&view] { return view.testAttribute(Qt::WA_Mapped); }))
                return 1;
            view.updateGL();
            build.start();
            view.setFastDraw(true);
            view.updateGL();
            buildMs = double(build.nsecsElapsed()) / 1e6;
            fast = msPerFrame(&view, frames);
            fast = std::min(fast, msPerFrame(&view, frames));
            buildMs -= fast;

            // The same arrays again, outside the view, for their sizes and
            // the lighter version's frame.
            ModelBuffer full, lighter;
            full.build(view.STL_Volume->Solid);
            bytes = full.bytes();
            build.start();
            const std::vector<STL_Facet> light = Simplified::cluster(view.STL_Volume->Solid, 300000);
            const bool built = !light.empty() && lighter.build(light);
            lighterBuildMs = double(build.nsecsElapsed()) / 1e6;
            if (built) {
                bytes += lighter.bytes();
                lighterFacets = lighter.facets();
                BareView bare(light, &lighter);
                lighterMs = msPerFrame(&bare, std::max(2, 2000000 / int(lighterFacets)));
                bare.makeCurrent();
                lighter.release();
            }
        }
        const double mib = double(bytes) / 1048576.0;
        char lighterText[64] = "-";
        if (lighterFacets > 0)
            std::snprintf(lighterText, sizeof lighterText, "%.2f (%zu)", lighterMs, lighterFacets);
        std::printf("| %d | %.2f | %.2f | %.2fx | %.2f | %s | %.0f | %.0f | %.1f | %.0f |\n", count, ours, plain,
                    ours / plain, fast, lighterText, buildMs, lighterBuildMs, mib, double(bytes) / count);
        std::fflush(stdout);
    }
    std::printf("\nthe lighter version of a waved sphere, best of 3, beside the load of its binary file\n"
                "| facets | load ms | lighter build ms (facets) | share of the load |\n|---|---|---|---|\n");
    lighterBesideLoad(argc > 1 ? std::atoi(argv[1]) : 1000000);
    return 0;
}
