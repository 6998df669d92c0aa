// tessaro-thumbnailer: a picture of a model without a window. It loads the
// model with the viewer's loader, draws it with the viewer's own GL calls on
// a headless EGL context (Mesa's surfaceless platform, no display at all),
// framed to fill the picture, and writes a PNG that appears whole or not at
// all.

#include "STLWorkers.h"
#include "STLib.h"
#include "file_names.h"
#include "headless.h"
#include "model_buffer.h"
#include "renderer_threads.h"
#include "scene.h"
#include "thumbnailer_options.h"
#include "whole_file.h"

#include <GL/gl.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drawn this many times larger and scaled down: the edges come out smooth.
constexpr int MostSupersample = 4;
constexpr int MostDrawn = 8192;

int fail(const QString& message)
{
    std::fprintf(stderr, "tessaro-thumbnailer: %s\n", qPrintable(message));
    return 1;
}

int usage(const QString& message)
{
    std::fprintf(stderr, "tessaro-thumbnailer: %s\n%s\n", qPrintable(message), qPrintable(ThumbnailerOptions::usage()));
    return 2;
}

// The picture scaled down smoothly by `factor` and made straight ARGB, as
// the toolkit does it, a strip at a time: a large picture the toolkit hands
// to its thread pool, and waits for ever where no thread can be started. A
// strip this small it does on the calling thread, and strips of whole blocks
// of `factor` rows give the same pixels as the whole picture.
QImage finished(const QImage& drawn, int factor)
{
    constexpr int BytesOnOneThread = 1 << 16;
    const int size = drawn.width() / factor;
    const int rows = qMax(1, qMin(BytesOnOneThread / (4 * size), BytesOnOneThread / (size * factor * factor)));
    QImage done(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size && !done.isNull(); y += rows) {
        const int n = qMin(rows, size - y);
        QImage strip = drawn.copy(0, y * factor, drawn.width(), n * factor);
        if (factor > 1)
            strip = strip.scaled(size, n, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Straight alpha, so edges show no dark fringe on a light background.
        strip = strip.convertToFormat(QImage::Format_ARGB32);
        if (strip.isNull())
            return QImage();
        for (int row = 0; row < n; ++row)
            std::memcpy(done.scanLine(y + row), strip.constScanLine(row), size_t(done.bytesPerLine()));
    }
    return done;
}

// What one context drew of the model, rows bottom up: each pixel's
// premultiplied RGBA and depth.
struct Layer {
    std::vector<quint32> colour;
    std::vector<GLuint> depth;
};

// Facets [first, first + facets) of the arrays, or the facets of `solid` one
// by one where there are no arrays, drawn into a framebuffer of `side`
// pixels of the current context and read back; false when the framebuffer,
// the renderer or the memory fails.
bool drawLayer(const ModelBuffer& arrays, std::size_t first, std::size_t facets, const std::vector<STL_Facet>& solid,
               const Scene::Camera& camera, const Scene::Framing& framing, int side, const QColor& background,
               Layer* layer)
{
    // A larger try's errors (no memory for its framebuffer) are not this one's.
    Scene::clearErrors();
    const Headless::Target target(side);
    if (!target.complete)
        return false;
    Scene::initialise(background);
    Scene::project(side, side, framing.dx, framing.dy);
    const QColor objectColor = Scene::modelColor();
    bool undrawable = false;
    Scene::Drawing drawing;
    drawing.fromArrays = [&](const QColor& color) {
        arrays.draw(color, first, facets);
        return arrays.facets() > 0 ? std::max<std::size_t>(1, facets) : 0;
    };
    drawing.facet = [&](const STL_Facet& facet) { Scene::facet(facet, objectColor); };
    drawing.noMemory = [&] { undrawable = true; };
    Scene::drawFrame(camera, solid, drawing);
    glFinish();
    try {
        layer->colour.resize(std::size_t(side) * std::size_t(side));
        layer->depth.resize(layer->colour.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, layer->colour.data());
    glReadPixels(0, 0, side, side, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, layer->depth.data());
    return !undrawable && glGetError() == GL_NO_ERROR;
}

// The renderer turns and lights a draw call's corners on the calling thread
// alone: a big model is cut into parts, each drawn at once on a context of
// its own, and the layers merged pixel by pixel, the nearest depth winning
// and among equals the earliest part, as the depth test of one drawing of
// every facet in order decides. Fewer parts where threads, memory or
// contexts are short: one is the plain drawing.
constexpr std::size_t LeastFacetsAPart = 250000;
constexpr std::size_t MostLayerBytes = std::size_t(256) << 20;

std::size_t partsFor(const ModelBuffer& arrays, int side)
{
    const char* threads = std::getenv("LP_NUM_THREADS");
    if (arrays.facets() == 0 || (threads && std::atoi(threads) == 0))
        return 1;
    const std::size_t layerBytes = 8 * std::size_t(side) * std::size_t(side);
    std::size_t parts = std::min<std::size_t>(4, std::max(1u, std::thread::hardware_concurrency() / 4));
    parts = std::min(parts, arrays.facets() / LeastFacetsAPart);
    parts = std::min(parts, MostLayerBytes / layerBytes);
    // Each more part is a thread and the renderer's threads of a context,
    // all of which must start: it waits for ever on one that does not.
    while (parts > 1) {
        const unsigned more = unsigned(parts - 1) * (RendererThreads::forOneContext() + 1);
        if (STLWorkers::startable(more) == more)
            break;
        --parts;
    }
    return std::max<std::size_t>(1, parts);
}

// The model drawn `factor` times larger and scaled down; null when the
// framebuffer or the memory for it cannot be had.
QImage drawAt(const Headless::Context& gl, const ModelBuffer& arrays, const std::vector<STL_Facet>& solid,
              const Scene::Framing& framing, const Scene::Preset& view, int size, int factor,
              const QColor& background)
{
    const int side = size * factor;
    const Scene::Camera camera{view.x, view.y, view.z, framing.zoom};
    std::size_t parts = partsFor(arrays, side);
    std::vector<Layer> layers;
    std::vector<std::thread> others;
    std::vector<char> drawn;
    try {
        layers.resize(parts);
        drawn.assign(parts, 0);
        const std::size_t share = (arrays.facets() + parts - 1) / parts;
        for (std::size_t p = 1; p < parts; ++p)
            others.emplace_back([&, p] {
                Headless::Context beside;
                drawn[p] = beside.startBeside(gl)
                           && drawLayer(arrays, p * share, share, solid, camera, framing, side, background,
                                        &layers[p]);
            });
        drawn[0] = drawLayer(arrays, 0, parts > 1 ? share : std::size_t(-1), solid, camera, framing, side,
                             background, &layers[0]);
    } catch (const std::exception&) {
        // No thread or no memory for one: drawn below in one part.
    }
    for (std::thread& other : others)
        other.join();
    const bool whole = others.size() + 1 == parts && std::all_of(drawn.begin(), drawn.end(), [](char d) { return d; });
    if (!whole && parts > 1) {
        layers.resize(1);
        parts = 1;
        if (!drawLayer(arrays, 0, std::size_t(-1), solid, camera, framing, side, background, &layers[0]))
            return QImage();
    } else if (!whole) {
        return QImage();
    }

    // The background is transparent black or opaque, so what GL leaves is
    // premultiplied.
    QImage picture(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (picture.isNull())
        return QImage();
    // A strip of rows at a time, on every core.
    uchar* const bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    std::atomic<int> nextStrip{0};
    constexpr int StripRows = 32;
    const auto merge = [&] {
        for (int from; (from = nextStrip.fetch_add(StripRows)) < side;) {
            for (int y = from; y < std::min(side, from + StripRows); ++y) {
                // The rows come bottom up.
                quint32* row = reinterpret_cast<quint32*>(bits + (side - 1 - y) * stride);
                const std::size_t at = std::size_t(y) * std::size_t(side);
                for (int x = 0; x < side; ++x) {
                    std::size_t nearest = 0;
                    for (std::size_t p = 1; p < parts; ++p)
                        if (layers[p].depth[at + x] < layers[nearest].depth[at + x])
                            nearest = p;
                    row[x] = layers[nearest].colour[at + x];
                }
            }
        }
    };
    // It asks for no memory; the rows of threads that do not start, this
    // one merges.
    STLWorkers::runOn(STLWorkers::usableCores(), merge);
    return finished(picture, factor);
}

// The model drawn as the viewer draws it, without the axis frame, framed:
// straight-alpha ARGB, `size` pixels square. Drawn four times larger for
// smooth edges, or twice, or at its size, as large as memory allows. Drawn
// from float arrays written over the model's own facets; `byFacets`: the
// arrays found no memory, and the facets were drawn one by one.
QImage draw(const Headless::Context& gl, STL& model, const Scene::Preset& view, int size, const QColor& background,
            QString* why, bool* byFacets)
{
    const Scene::Framing framing = Scene::frame(model.Solid, view.x, view.y, view.z, 1.0, Scene::PresetZoom);
    if (!framing.ok) {
        *why = QStringLiteral("the model cannot be framed");
        return QImage();
    }
    // Client arrays serve: each is drawn once, no buffer object is needed.
    ModelBuffer arrays;
    *byFacets = !arrays.buildInPlace(model.Solid);
    for (int factor = qMax(1, qMin(MostSupersample, MostDrawn / size));; factor /= 2) {
        const QImage picture = drawAt(gl, arrays, model.Solid, framing, view, size, factor, background);
        if (!picture.isNull() || factor == 1) {
            if (picture.isNull())
                *why = QStringLiteral("no framebuffer or memory for a picture of %1 pixels").arg(size);
            return picture;
        }
        // The renderer holds the last framebuffer drawn into until it draws
        // into another: a pixel's one hands the larger one's memory back.
        const Headless::Target least(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
}

// Corners on one line or one point draw no pixel: (v1 - v0) x (v2 - v0) is zero.
bool hasArea(const STL_Facet& facet)
{
    const STL_Point& o = facet.Vertex[0];
    const double ux = facet.Vertex[1].X - o.X, uy = facet.Vertex[1].Y - o.Y, uz = facet.Vertex[1].Z - o.Z;
    const double vx = facet.Vertex[2].X - o.X, vy = facet.Vertex[2].Y - o.Y, vz = facet.Vertex[2].Z - o.Z;
    return uy * vz - uz * vy != 0 || uz * vx - ux * vz != 0 || ux * vy - uy * vx != 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the picture may go: OUTPUT absent, a regular file, or a symbolic link
// (which is replaced, never followed); never INPUT itself, by whatever name.
// Standard output may not be INPUT either. Known before INPUT is read.
bool fitOutput(const QString& input, const QString& output, QString* why)
{
    const auto refuse = [&](const char* reason) {
        *why = QStringLiteral("cannot write \"%1\": %2").arg(FileNames::shown(output), QLatin1String(reason));
        return false;
    };
    struct stat in, out, link;
    const bool known = ::stat(QFile::encodeName(input).constData(), &in) == 0;
    if (output == QLatin1String("-")) {
        if (known && ::fstat(STDOUT_FILENO, &out) == 0 && sameFile(in, out))
            return refuse("it is the input file");
        return true;
    }
    const QByteArray path = QFile::encodeName(output);
    if (::lstat(path.constData(), &link) != 0)
        return true;  // absent, or a folder that is not there, which the write reports
    if (known && (sameFile(in, link) || (::stat(path.constData(), &out) == 0 && sameFile(in, out))))
        return refuse("it is the input file");
    if (!S_ISREG(link.st_mode) && !S_ISLNK(link.st_mode))
        return refuse("not a regular file");
    return true;
}

// The picture as OUTPUT's PNG file, which appears whole or not at all, or on
// standard output for `-`. A failed write stops nothing in the encoder,
// whose own words would hide the system's reason.
bool writeWhole(const QImage& picture, const QString& output, QString* why)
{
    const bool toStandardOutput = output == QLatin1String("-");
    const std::unique_ptr<DescriptorWriter> out =
        toStandardOutput ? std::make_unique<DescriptorWriter>(STDOUT_FILENO)
                         : std::make_unique<WholeFile>(output, QByteArrayLiteral(".tessaro-thumbnailer-"));
    if (!out->failed() && picture.save(out.get(), "PNG") && out->finish())
        return true;
    const QString reason = out->failed() ? out->reason() : QStringLiteral("cannot encode the picture");
    *why = toStandardOutput ? QStringLiteral("cannot write the picture to standard output: %1").arg(reason)
                            : QStringLiteral("cannot write \"%1\": %2").arg(FileNames::shown(output), reason);
    return false;
}

// A colour as a command line writes it: #rrggbbaa in the order of CSS, where
// the toolkit would read #aarrggbb; else #rgb, #rrggbb or a colour name.
QColor colourOf(const QString& value)
{
    if (value.size() != 9 || !value.startsWith(QLatin1Char('#')))
        return QColor(value);
    uint rgba = 0;
    for (const QChar c : value.mid(1)) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            return QColor();
        rgba = rgba << 4 | uint(digit);
    }
    return QColor(int(rgba >> 24), int(rgba >> 16 & 0xff), int(rgba >> 8 & 0xff), int(rgba & 0xff));
}

// The toolkit's warnings (an image it had no memory for) would make a second
// line; the program says in its own what failed.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The options, the model, the picture, the file.
int run(int argc, char* argv[])
{
    qInstallMessageHandler(quiet);
    std::setlocale(LC_ALL, "");
    FileNames::keepUndecodableBytes();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const ThumbnailerOptions::Parsed parsed = ThumbnailerOptions::parse(arguments);
    switch (parsed.action) {
    case ThumbnailerOptions::Parsed::Action::Help:
        std::printf("%s", qPrintable(ThumbnailerOptions::help()));
        return 0;
    case ThumbnailerOptions::Parsed::Action::Version:
        std::printf("tessaro-thumbnailer " TESSARO_VERSION "\n");
        return 0;
    case ThumbnailerOptions::Parsed::Action::UsageError:
        return usage(parsed.error);
    case ThumbnailerOptions::Parsed::Action::Run:
        break;
    }

    // Each value given is checked, in the order given.
    int size = ThumbnailerOptions::DefaultSize;
    for (const QString& value : parsed.values.value(QStringLiteral("size"))) {
        bool number = false;
        size = value.toInt(&number);
        if (!number || size < ThumbnailerOptions::LeastSize || size > ThumbnailerOptions::MostSize)
            return usage(QStringLiteral("the size must be %1 to %2 pixels, not '%3'")
                             .arg(ThumbnailerOptions::LeastSize).arg(ThumbnailerOptions::MostSize).arg(value));
    }
    const Scene::Preset* view = &Scene::Isometric;
    for (const QString& value : parsed.values.value(QStringLiteral("view"))) {
        view = nullptr;
        for (const Scene::Preset& v : Scene::Presets)
            if (value == QLatin1String(v.name))
                view = &v;
        if (!view)
            return usage(QStringLiteral("no view '%1'").arg(value));
    }
    QColor background(0, 0, 0, 0);
    for (const QString& value : parsed.values.value(QStringLiteral("background"))) {
        background = colourOf(value);
        if (!background.isValid())
            return usage(QStringLiteral("no colour '%1'").arg(value));
    }
    const QStringList& operands = parsed.operands;
    if (operands.size() != 2)
        return usage(QStringLiteral("want INPUT and OUTPUT.png"));

    // A file manager may pass the file as a URI.
    QString input = operands.at(0);
    const auto refuse = [&](const QString& reason) {
        return fail(QStringLiteral("cannot load \"%1\": %2").arg(FileNames::shown(operands.at(0)), reason));
    };
    if (FileNames::isUri(input)) {
        switch (FileNames::fromUri(QFile::encodeName(operands.at(0)), &input)) {
        case FileNames::UriFile::Local:
            break;
        case FileNames::UriFile::Remote:
            return refuse(STLRead::describe({STLRead::Cause::NotLocal}));
        case FileNames::UriFile::Invalid:
            return refuse(QStringLiteral("not a valid file URI"));
        }
    }
    QString why;
    if (!fitOutput(input, operands.at(1), &why))
        return fail(why);
    // The renderer starts while the model loads, each on a thread of its
    // own; one after the other where no thread can be had.
    STL model;
    STLRead::Result loaded;
    Headless::Context gl;
    bool started = false;
    {
        std::thread loader;
        try {
            loader = std::thread([&] { loaded = model.Load(input); });
        } catch (const std::exception&) {
            loaded = model.Load(input);
        }
        const Headless::Muted renderer;
        started = gl.start(&why);
        if (loader.joinable())
            loader.join();
    }
    if (!loaded)
        return refuse(STLRead::describe(loaded));
    if (model.Solid.empty())
        return refuse(STLRead::describe({STLRead::Cause::Empty}));
    if (std::none_of(model.Solid.begin(), model.Solid.end(), hasArea))
        return refuse(QStringLiteral("its facets have no area, nothing to draw"));

    // The pixels are read back as premultiplied: so must the background be,
    // where it is neither opaque nor transparent.
    const QColor cleared = QColor::fromRgba(qPremultiply(background.rgba()));
    bool byFacets = false;
    QImage picture;
    if (started) {
        const Headless::Muted renderer;
        picture = draw(gl, model, *view, size, cleared, &why, &byFacets);
    }
    if (byFacets)
        std::fprintf(stderr, "tessaro-thumbnailer: no memory for the model's arrays; drawn facet by facet\n");
    if (!started || picture.isNull())
        return fail(why);
    if (!writeWhole(picture, operands.at(1), &why))
        return fail(why);
    return 0;
}

}  // namespace

// Memory can run out anywhere between the load and the file: one line then,
// as for every other refusal, never an abort.
int main(int argc, char* argv[])
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("not enough memory for the picture"));
    }
}
