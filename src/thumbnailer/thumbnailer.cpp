// tessaro-thumbnailer: a picture of a model without a window. It loads the
// model with the viewer's loader, draws it with the viewer's own GL calls on
// a headless EGL context (Mesa's surfaceless platform, no display at all),
// framed to fill the picture, and writes a PNG that appears whole or not at
// all.

#include "STLib.h"
#include "file_names.h"
#include "headless.h"
#include "model_buffer.h"
#include "scene.h"

#include <GL/gl.h>

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int LeastSize = 16;
constexpr int MostSize = 4096;
// Drawn this many times larger and scaled down: the edges come out smooth.
constexpr int MostSupersample = 4;
constexpr int MostDrawn = 8192;

const char Usage[] = "usage: tessaro-thumbnailer [-s SIZE] [--view NAME] [--background COLOUR] INPUT OUTPUT.png";

int fail(const QString& message)
{
    std::fprintf(stderr, "tessaro-thumbnailer: %s\n", qPrintable(message));
    return 1;
}

int usage(const QString& message)
{
    std::fprintf(stderr, "tessaro-thumbnailer: %s\n%s\n", qPrintable(message), Usage);
    return 2;
}

void help()
{
    std::printf("%s\n"
                "Draws the STL model INPUT (a path or a file:// URI) as a square PNG picture,\n"
                "as the viewer draws it, framed to fill the picture; no display is needed.\n"
                "\n"
                "  -s SIZE               the picture's side in pixels, %d to %d (default 256)\n"
                "  --view NAME           front, rear, left, right, top, bottom or isometric\n"
                "                        (default isometric)\n"
                "  --background COLOUR   #rrggbb or a colour name (default transparent)\n"
                "  -h, --help            show this help and exit\n"
                "      --version         show the version and exit\n",
                Usage, LeastSize, MostSize);
}

// The model drawn as the viewer draws it, without the axis frame, framed:
// straight-alpha ARGB, `size` pixels square.
QImage draw(const STL& model, const Scene::Preset& view, int size, const QColor& background, QString* why)
{
    const int factor = qMax(1, qMin(MostSupersample, MostDrawn / size));
    const int side = size * factor;
    const Headless::Target target(side);
    if (!target.complete) {
        *why = QStringLiteral("no framebuffer of %1 pixels").arg(side);
        return QImage();
    }
    const Scene::Framing framing = Scene::frame(model.Solid, view.x, view.y, view.z, 1.0, 0.001f);
    if (!framing.ok) {
        *why = QStringLiteral("the model cannot be framed");
        return QImage();
    }
    Scene::initialise(background);
    Scene::project(side, side, framing.dx, framing.dy);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    Scene::light();
    Scene::turn(view.x, view.y, view.z);
    glScalef(framing.zoom, framing.zoom, framing.zoom);
    const QColor Object_Color = Scene::modelColor();
    // One pass: client arrays serve, no buffer object is needed.
    ModelBuffer arrays;
    if (arrays.build(model.Solid)) {
        arrays.draw(Object_Color);
    } else {
        std::fprintf(stderr, "tessaro-thumbnailer: no memory for the model's arrays; drawn facet by facet\n");
        for (const STL_Facet& facet : model.Solid)
            Scene::facet(facet, Object_Color);
    }
    glFinish();

    // The background is transparent black or opaque, so what GL leaves is
    // premultiplied; the rows come bottom up.
    QImage drawn(side, side, QImage::Format_RGBA8888_Premultiplied);
    glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, drawn.bits());
    if (glGetError() != GL_NO_ERROR) {
        *why = QStringLiteral("the picture could not be read back");
        return QImage();
    }
    drawn = drawn.mirrored(false, true);
    if (factor > 1)
        drawn = drawn.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Straight alpha, so edges show no dark fringe on a light background.
    return drawn.convertToFormat(QImage::Format_ARGB32);
}

// Writes the PNG under a name of its own in OUTPUT's folder and renames it
// over OUTPUT only once it is complete: unnamed (O_TMPFILE) until then where
// the file system allows, so not even a kill leaves a part behind.
bool writeWhole(const QImage& picture, const QString& output, QString* why)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        *why = QStringLiteral("cannot encode the picture");
        return false;
    }
    const QByteArray path = QFile::encodeName(QFileInfo(output).absoluteFilePath());
    const QByteArray folder = QFile::encodeName(QFileInfo(output).absolutePath());
    const QByteArray temporary = folder + "/.tessaro-thumbnailer-" + QByteArray::number(getpid()) + ".png";
    bool named = false;
    int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        fd = ::open(temporary.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        named = true;
    }
    if (fd < 0) {
        *why = QStringLiteral("cannot write in %1: %2").arg(FileNames::shown(QFile::decodeName(folder)),
                                                            QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool ok = true;
    for (qint64 at = 0; ok && at < png.size();) {
        const ssize_t n = ::write(fd, png.constData() + at, size_t(png.size() - at));
        ok = n > 0;
        at += n > 0 ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    if (ok && !named) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        ok = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) == 0;
    }
    // The error of the step that failed, before close can change it.
    int error = ok ? 0 : errno;
    ::close(fd);
    if (ok && ::rename(temporary.constData(), path.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        *why = QStringLiteral("cannot write %1: %2").arg(FileNames::shown(output),
                                                         QString::fromLocal8Bit(std::strerror(error)));
        ::unlink(temporary.constData());
    }
    return ok;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "");
    FileNames::keepUndecodableBytes();

    int size = 256;
    const Scene::Preset* view = &Scene::Isometric;
    QColor background(0, 0, 0, 0);
    QStringList operands;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QFile::decodeName(argv[i]);
        const bool valued = argument == QLatin1String("-s") || argument == QLatin1String("--size")
                            || argument == QLatin1String("--view") || argument == QLatin1String("--background");
        if (!options || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            operands << argument;
        } else if (argument == QLatin1String("--")) {
            options = false;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            help();
            return 0;
        } else if (argument == QLatin1String("--version")) {
            std::printf("tessaro-thumbnailer " TESSARO_VERSION "\n");
            return 0;
        } else if (!valued) {
            return usage(QStringLiteral("unknown option '%1'").arg(argument));
        } else if (++i >= argc) {
            return usage(QStringLiteral("%1 needs a value").arg(argument));
        } else {
            const QString value = QFile::decodeName(argv[i]);
            if (argument == QLatin1String("--view")) {
                view = nullptr;
                for (const Scene::Preset& v : Scene::Presets)
                    if (value == QLatin1String(v.name))
                        view = &v;
                if (!view)
                    return usage(QStringLiteral("no view '%1'").arg(value));
            } else if (argument == QLatin1String("--background")) {
                background = QColor(value);
                if (!background.isValid())
                    return usage(QStringLiteral("no colour '%1'").arg(value));
            } else {
                bool number = false;
                size = value.toInt(&number);
                if (!number || size < LeastSize || size > MostSize)
                    return usage(QStringLiteral("the size must be %1 to %2 pixels, not '%3'")
                                     .arg(LeastSize).arg(MostSize).arg(value));
            }
        }
    }
    if (operands.size() != 2)
        return usage(QStringLiteral("want INPUT and OUTPUT.png"));

    // A file manager may pass the file as a URI.
    QString input = operands.at(0);
    if (input.startsWith(QLatin1String("file:")))
        input = FileNames::fromUrl(QUrl::fromEncoded(QFile::encodeName(input)));
    STL model;
    if (input.isEmpty() || !model.OpenFile(input))
        return fail(QStringLiteral("cannot load \"%1\" (missing, unreadable, not an STL model, changed while "
                                   "read, or too large for the memory left)")
                        .arg(FileNames::shown(operands.at(0))));
    if (model.Solid.empty())
        return fail(QStringLiteral("\"%1\" holds no facets").arg(FileNames::shown(operands.at(0))));

    QString why;
    Headless::Context gl;
    if (!gl.start(&why))
        return fail(why);
    const QImage picture = draw(model, *view, size, background, &why);
    if (picture.isNull())
        return fail(why);
    if (!writeWhole(picture, operands.at(1), &why))
        return fail(why);
    return 0;
}
