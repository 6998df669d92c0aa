// tessaro-thumbnailer run as file managers run it: pictures, options, output.

#include "fixture_file.h"
#include "pixel_box.h"
#include "stl_meshes.h"
#include "stl_writer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A box from (x0, y0, z0) to (x1, y1, z1) as ASCII facets.
QByteArray box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    // Corners 0 to 3 go round the z0 face and corner i + 4 stands over corner i on the z1 face.
    // The index table below relies on this order.
    const STL_Point c[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                            {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Two triangles for each face, in the order z0, z1, y0, x1, y1, x0. The corners turn so that
    // the right-hand rule points outwards: 0, 2, 1 of a unit box gives (1, 1, 0) x (1, 0, 0) = (0,
    // 0, -1), away from the box below its z0 face. This holds while x0 < x1, y0 < y1 and z0 < z1.
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<STL_Facet> facets;
    // The normals are written as zero, so the shading has to come from the corners and their
    // winding matters.
    for (const auto& t : f)
        facets.push_back({{c[t[0]], c[t[1]], c[t[2]]}, {0, 0, 0}});
    // The text has no solid and endsolid lines, so that the facets of several boxes can be joined
    // before solid() wraps them into one model, as lShape() does.
    return StlWriter::facetsText(facets);
}

QByteArray solid(const QByteArray& facets) { return "solid t\n" + facets + "endsolid t\n"; }

// A sphere of `radius` around (cx, cy, cz), in latitude and longitude strips.
QByteArray sphere(double cx, double cy, double cz, double radius)
{
    std::vector<STL_Facet> facets;
    // 16 rings by 24 sectors by 2 triangles make 768 facets. The 48 of them that touch a pole with
    // two corners have no area, up to rounding, and stay in the model.
    const int rings = 16, sectors = 24;
    const auto point = [&](int ring, int sector) {
        // t is the angle down from the +Z pole, p the angle round the axis. Ring 8, sector 6 gives
        // t = p = 90 degrees, the point (cx, cy + radius, cz). Sector 24 comes back to sector 0 up
        // to rounding, which closes the surface.
        const double t = M_PI * ring / rings, p = 2 * M_PI * sector / sectors;
        return STL_Point{cx + radius * std::sin(t) * std::cos(p), cy + radius * std::sin(t) * std::sin(p),
                         cz + radius * std::cos(t)};
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sectors; ++s) {
            // The patch between two rings and two sectors is split along the diagonal from (r, s)
            // to (r + 1, s + 1). Both halves are wound so that the right-hand rule points away
            // from the centre.
            facets.push_back({{point(r, s), point(r + 1, s), point(r + 1, s + 1)}, {0, 0, 0}});
            facets.push_back({{point(r, s), point(r + 1, s + 1), point(r, s + 1)}, {0, 0, 0}});
        }
    return StlWriter::ascii(facets, "t");
}

// A foot 100 wide and 20 high and an upright 20 wide and 100 high, both 20 deep, which share the
// cube at the origin. The picture is thus 100 x 100 seen along Z and 100 x 20 or 20 x 100 along
// the other axes, which is what views_data tells the views apart by.
QByteArray lShape() { return solid(box(0, 0, 0, 100, 20, 20) + box(0, 0, 0, 20, 100, 20)); }

// The box of the pixels that are not transparent (or not `background`).
QRect drawnBox(const QImage& image, QRgb background)
{
    // The comparison is exact, so a pixel at the model's edge that is only partly covered counts
    // as drawn. The views' corner check takes an empty box to mean that no pixel was drawn.
    return pixelBox(image, [&](int x, int y) { return image.pixel(x, y) != background; });
}

// The environment of the test itself less what names a display, so that the program cannot lean on
// the desktop the tests happen to run in. All other variables, such as PATH, are passed on.
QProcessEnvironment headless()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// What one finished process left behind. A status of -1 stands for no normal exit: not started,
// not done in time or ended by a signal. The rows expect 0, 1 or 2, so -1 fails them.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end and collects both streams. There is no shell in between, so the
// arguments reach the program word for word, spaces included. Callers that need a redirection or a
// limit start sh themselves.
Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = headless())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    // False after two minutes and also when the program could not be started. The result then
    // keeps its status of -1 and empty streams, and QProcess kills a process still running when it
    // is destroyed here.
    if (!process.waitForFinished(120000))
        return result;
    // For a process ended by a signal the exit code means nothing, so it is not passed on.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

using Check = std::function<bool(const QImage&, const QRect&, QString*)>;

// What a folder holds: each entry's type, and a regular file's bytes, a
// link's target or a device's number.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // Keyed by name, so two snapshots compare equal exactly when the same names hold the same
    // things, whatever order the folder lists them in. Folders are entered by their type alone;
    // what lies inside them is not looked at.
    QMap<QString, QByteArray> entries;
    // Hidden brings in names that begin with a dot, as a temporary file's may, and System brings
    // in FIFOs, sockets, devices and links that lead nowhere. Without these two flags such entries
    // would be missing from both snapshots and a change to them would go unseen.
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        // lstat describes a link itself. stat would follow it, and a link replaced by a file with
        // its target's bytes would look unchanged.
        struct stat info;
        if (::lstat(path.constData(), &info) != 0)
            continue;
        // The type in octal, then a space: a regular file begins with "100000 ", a prefix
        // outputs() checks for. Masking with S_IFMT leaves the permission bits out, so a change of
        // permissions alone does not show in a snapshot.
        QByteArray what = QByteArray::number(info.st_mode & S_IFMT, 8) + ' ';
        if (S_ISREG(info.st_mode)) {
            QFile file(QFile::decodeName(path));
            what += file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        } else if (S_ISLNK(info.st_mode)) {
            // readlink writes no terminating NUL and returns -1 when it fails, so the bytes are
            // taken by the returned count, with a failure counted as none.
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            what += QByteArray(target, int(qMax<ssize_t>(0, n)));
        } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
            // The device number tells one node from another. The node is not opened: reading it
            // could block or never end.
            what += QByteArray::number(quint64(info.st_rdev));
        }
        entries[name] = what;
    }
    return entries;
}

// Whether two files hold the same bytes; false when either cannot be read.
bool sameBytes(const QString& first, const QString& second)
{
    QFile a(first), b(second);
    return a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
}

}  // namespace

// QtTest keeps a table's values in its meta-type system, which needs this before Check can be a
// column or be fetched. It specialises a template of the global namespace and so has to stand
// outside the unnamed one.
Q_DECLARE_METATYPE(Check)

class tst_Thumbnailer : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before the tests and then runs the other slots in the order they are
    // declared. A slot ending in _data fills the table for the test of the same name. Tests share
    // the fixture folder, so changing the order changes what a test finds in its out folder.
    void initTestCase();
    void pictures_data();
    void pictures();
    void sameBytesTwice();
    void bigModelInParts();
    void normals_data();
    void normals();
    void views_data();
    void views();
    void badInput_data();
    void badInput();
    void commandLine_data();
    void commandLine();
    void valueForms_data();
    void valueForms();
    void outputs_data();
    void outputs();
    void oldTemporaryNameLeftAlone();
    void tenWithOnePidAtOnce();
    void killedLeavesNothing();
    void thumbnailerEntry();
    void helpAndVersion();

private:
    // Writes the bytes under that name in the fixture folder and returns the full path, or an
    // empty string when the file could not be written.
    QString model(const QString& name, const QByteArray& bytes);
    // What stands in the out folder now, by bare name.
    QStringList leftovers() const;

    // One folder for the whole test program, removed with its contents at the end. Models lie in
    // it directly and most pictures in its folder "out", so that stray files can be told from the
    // inputs.
    QTemporaryDir dir;
    // The program under test, by the path the build passes in.
    QString program = QStringLiteral(TESSARO_THUMBNAILER);
    // Set once by initTestCase(). While it is false, tests and rows that need bwrap skip
    // themselves.
    bool sandbox = false;
};

void tst_Thumbnailer::initTestCase()
{
    QVERIFY(dir.isValid());
    // A folder of its own for output: leftovers() lists it whole, which would be useless among the
    // models.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // The file manager's sandbox: only /usr, the program and the file.
    sandbox = !QStandardPaths::findExecutable(QStringLiteral("bwrap")).isEmpty()
              && run(QStringLiteral("bwrap"), {"--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib",
                                               "--symlink", "usr/lib64", "/lib64", "--unshare-all", "/usr/bin/true"})
                         .status
                     == 0;
    // Finding bwrap is not enough, since a machine may forbid it new namespaces. That is why a
    // trial run of /usr/bin/true decides, and why its failure is a warning here and no failed
    // test.
    if (!sandbox)
        qWarning("bwrap cannot run here: the sandboxed row is skipped");
}

QString tst_Thumbnailer::model(const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    // An empty path is the sign of failure, which commandLine() checks for.
    return FixtureFile::write(path, bytes) ? path : QString();
}

// Files in the output folder other than what a run was asked to write.
QStringList tst_Thumbnailer::leftovers() const
{
    // The output itself is in the list when it was written: pictures() expects just "picture.png",
    // badInput() an empty list. Subfolders are not listed, and the names need "out/" put before
    // them to be used.
    return QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

void tst_Thumbnailer::pictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Options for the program, or one of two markers that pictures() acts on itself and never
    // passes along: "no /proc" leaves that mount out of the sandbox and "uri" hands the input over
    // as a file URI.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QRgb>("background");  // of the picture's corners
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sandboxed");

    // An unreadable sample gives an empty array instead of stopping here, since this runs while
    // the table is being filled. Only the rows that use the sample are then affected.
    const QByteArray axis = [] {
        QFile file(QStringLiteral(TESSARO_SOURCE_DIR "/models/Axis.STL"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Fully transparent, which is what a picture's corners must be when no background is asked
    // for.
    const QRgb none = qRgba(0, 0, 0, 0);
    QTest::newRow("the delivered sample") << axis << QStringList() << none << 256 << false;
    QTest::newRow("a unit cube") << solid(box(0, 0, 0, 1, 1, 1)) << QStringList() << none << 256 << false;
    // The centre lies 200 to 600 radii from the origin on each axis. The picture can pass the size
    // and centring checks only when it is framed by the model's own box and not by the origin.
    QTest::newRow("a sphere far from its origin")
        << sphere(1e4, -2e4, 3e4, 50) << QStringList() << none << 256 << false;
    // A model of a few hundredths of a unit has to fill the picture as the large ones do.
    QTest::newRow("a model in kilometres")
        << solid(box(0, 0, 0, 0.06, 0.04, 0.02)) << QStringList() << none << 256 << false;
    // The facet lies in the plane z = 0, so the model's box has no depth at all and a fit that
    // divides by it would break.
    QTest::newRow("a single facet")
        << StlWriter::ascii({{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 0, 1}}})
        << QStringList() << none << 256 << false;
    // 16 is the smallest size the program takes. At this size pictures() does not insist on pixels
    // well inside the model.
    QTest::newRow("a small picture") << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"-s", "16"} << none << 16 << false;
    QTest::newRow("a large picture")
        << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"-s", "1024"} << none << 1024 << false;
    // qRgb gives an alpha of 255, so the corners must be opaque as well as of that colour.
    QTest::newRow("on a background colour")
        << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"--background", "#ff8000"} << qRgb(255, 128, 0) << 256 << false;
    QTest::newRow("on a named background colour")
        << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"--background", "white"} << qRgb(255, 255, 255) << 256 << false;
    // Eight digits are #rrggbbaa, as CSS writes them.
    QTest::newRow("on a translucent background colour")
        << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"--background", "#ff000080"} << qRgba(255, 0, 0, 0x80)
        << 256 << false;
    // Each channel of its own value, one that the premultiplied pixels keep.
    QTest::newRow("on a translucent background colour in capitals")
        << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"--background", "#804020C0"} << qRgba(0x80, 0x40, 0x20, 0xc0)
        << 256 << false;
    QTest::newRow("in the file manager's sandbox") << axis << QStringList() << none << 256 << true;
    // No unnamed file can be given a name there: the picture is written under one.
    QTest::newRow("in a sandbox without /proc") << axis << QStringList{"no /proc"} << none << 256 << true;
    // As a file manager may name it.
    QTest::newRow("the input as a file:// URI") << axis << QStringList{"uri"} << none << 256 << false;
}

// The picture has the size asked, the model fills 80-95% of it, centred,
// in shades of the model's grey, on a transparent or the asked background.
void tst_Thumbnailer::pictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, options);
    QFETCH(QRgb, background);
    QFETCH(int, size);
    QFETCH(bool, sandboxed);

    // The rows share one input name and one output name, each row writing its own model over the
    // last.
    const QString input = model(QStringLiteral("model.stl"), bytes);
    const QString output = dir.filePath(QStringLiteral("out/picture.png"));
    // Without this a run that writes nothing would be judged by the picture of the row before.
    QFile::remove(output);
    Run result;
    if (sandboxed) {
        if (!sandbox)
            QSKIP("bwrap cannot run on this machine");
        // In a sandboxed row any option is the marker for leaving /proc out. The sandbox command
        // below passes no options to the program, so such a row cannot test one.
        const QStringList proc = options.isEmpty() ? QStringList{"--proc", "/proc"} : QStringList();
#ifdef TESSARO_SANITIZED
        if (proc.isEmpty())
            QSKIP("the sanitizers cannot run without /proc");
#endif
        options.clear();
        // bwrap applies its mounts in the order given: the empty /tmp has to come before the input
        // and the out folder, which are bound inside it. The input and the program are read-only
        // and the out folder is the one host folder that can be written. The links from /lib and
        // /lib64 into /usr let the loader and its libraries be found.
        result = run(QStringLiteral("bwrap"),
                     QStringList{"--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64",
                                 "/lib64", "--symlink", "usr/bin", "/bin", "--dev", "/dev"}
                         + proc
                         + QStringList{"--tmpfs", "/tmp", "--unshare-all", "--ro-bind", program,
                                       "/opt/tessaro-thumbnailer", "--ro-bind", input, "/tmp/in/model.stl", "--bind",
                                       dir.filePath(QStringLiteral("out")), "/tmp/out", "/opt/tessaro-thumbnailer",
                                       "/tmp/in/model.stl", "/tmp/out/picture.png"});
    } else if (options == QStringList{"uri"}) {
        options.clear();
        // toEncoded percent-encodes what a URI cannot hold as it is, as a file manager would.
        result = run(program, {QString::fromLatin1(QUrl::fromLocalFile(input).toEncoded()), output});
    } else {
        result = run(program, options + QStringList{input, output});
    }
    // The status is checked first, with what the program said as the message, so that a failed run
    // is reported by its reason and not by a missing picture.
    QVERIFY2(result.status == 0, result.err.constData());
    // A run that succeeds says nothing, not even a warning from a library.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(leftovers(), QStringList{"picture.png"});

    const QImage picture(output);
    // A file that is missing or no image loads as a null QImage of size 0 x 0 and fails here,
    // before its pixels are read.
    QCOMPARE(picture.size(), QSize(size, size));
    QCOMPARE(picture.pixel(0, 0), background);
    QCOMPARE(picture.pixel(size - 1, size - 1), background);

    const QRect drawn = drawnBox(picture, background);
    // The longer side of the drawn box against the picture's side. At 256 pixels the limits let
    // through 205 to 243 pixels.
    const double span = double(qMax(drawn.width(), drawn.height())) / size;
    QVERIFY2(span >= 0.80 && span <= 0.95, qPrintable(QStringLiteral("the model spans %1 of the picture").arg(span)));
    // How far the box's centre may lie from the picture's: 4 pixels at 256, 16 at 1024, and never
    // less than 2, so that rounding does not fail the smallest picture.
    const double slack = qMax(2.0, size / 64.0);
    // QRect::center() gives a whole pixel, rounded down, and the half added makes it that pixel's
    // middle. A box over columns 10 to 245 has its centre at 127, so 127.5 against 128: half a
    // pixel off.
    QVERIFY2(std::abs(drawn.center().x() + 0.5 - size / 2.0) <= slack
                 && std::abs(drawn.center().y() + 0.5 - size / 2.0) <= slack,
             qPrintable(QStringLiteral("the model's box is %1,%2 %3x%4")
                            .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
    // Inside the model, away from its edges: the lit grey, opaque.
    int inside = 0;
    // The outermost row and column are left out so that the 3 x 3 neighbourhood read below stays
    // inside the picture.
    for (int y = 1; y + 1 < size; ++y)
        for (int x = 1; x + 1 < size; ++x) {
            // A pixel is inside when it and its eight neighbours are opaque and differ from the
            // background. A smoothed edge pixel can be opaque too, on an opaque background, but it
            // has background beside it and is dropped, so no colour mixed from model and
            // background reaches the check for grey.
            bool covered = true;
            for (int dy = -1; dy <= 1 && covered; ++dy)
                for (int dx = -1; dx <= 1 && covered; ++dx)
                    covered = qAlpha(picture.pixel(x + dx, y + dy)) == 255
                              && picture.pixel(x + dx, y + dy) != background;
            if (!covered)
                continue;
            ++inside;
            const QRgb p = picture.pixel(x, y);
            // Grey means three equal channels. The limits rule out black, as of a facet that got
            // no light at all, and anything near white.
            QVERIFY2(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) > 0 && qRed(p) < 200,
                     qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(p, 8, 16)));
        }
    // Guards against a loop that checked nothing. Below 64 pixels a thin model may have no pixel
    // with all its neighbours covered.
    if (size >= 64)
        QVERIFY(inside > 0);
}

// Two runs give the same bytes, with no display or with one that is not there.
void tst_Thumbnailer::sameBytesTwice()
{
    const QString input = model(QStringLiteral("twice.stl"), sphere(0, 0, 0, 1));
    const QString first = dir.filePath(QStringLiteral("first.png"));
    const QString second = dir.filePath(QStringLiteral("second.png"));
    QCOMPARE(run(program, {input, first}).status, 0);
    // A display named but not there changes nothing: it is never asked for.
    QProcessEnvironment absent = headless();
    // The variable is put back after headless() took it out, now naming a display no server is
    // expected to answer for. A program that tried to connect would fail or say so.
    absent.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    QCOMPARE(run(program, {input, second}, absent).status, 0);
    // The whole files are compared, not just the pixels, so nothing that differs between runs,
    // such as a time, may be written into the PNG.
    QVERIFY(sameBytes(first, second));
}

// A big model is drawn in parts, each on a context of its own at once: the
// same bytes as drawn in one, as where the renderer may start no threads.
// Its second half lies on its first with the normals turned, so that only
// the first of two equally near facets, as one drawing keeps it, matches.
void tst_Thumbnailer::bigModelInParts()
{
    std::vector<STL_Facet> facets;
    // 500 x 500 x 2 = 500,000 facets, doubled below to 1,000,000. The doubled facets lie half the
    // list apart, so a split into parts can put a pair into different drawings.
    const int rings = 500, sectors = 500;
    const auto point = [&](int ring, int sector) {
        const double t = M_PI * ring / rings, p = 2 * M_PI * sector / sectors;
        // A ball with bumps: the radius runs between 95 and 105, which varies the facets'
        // directions more than a plain sphere would.
        const double r = 100 * (1 + 0.05 * std::sin(5 * t) * std::sin(7 * p));
        return STL_Point{r * std::sin(t) * std::cos(p), r * std::sin(t) * std::sin(p), r * std::cos(t)};
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sectors; ++s) {
            facets.push_back({{point(r, s), point(r + 1, s), point(r + 1, s + 1)}, {0, 0, 0}});
            facets.push_back({{point(r, s), point(r + 1, s + 1), point(r, s + 1)}, {0, 0, 0}});
        }
    // Taken before the loop that appends, since facets.size() grows with each turned copy.
    const std::size_t half = facets.size();
    for (std::size_t i = 0; i < half; ++i) {
        // A copy and no reference: push_back may move the vector's storage, which would leave a
        // reference into it dangling.
        STL_Facet turned = facets[i];
        const STL_Point* v = turned.Vertex;
        // Two edges from the first corner, u to the second and w to the third. The normal written
        // is -(u x w), not scaled to length 1. Corners (0, 0, 0), (1, 0, 0), (0, 1, 0) give u x w
        // = (0, 0, 1) and so the normal (0, 0, -1). The first half has zero normals and is shaded
        // by its corners, so the two halves differ in shade at the same depth.
        const double ux = v[1].X - v[0].X, uy = v[1].Y - v[0].Y, uz = v[1].Z - v[0].Z;
        const double wx = v[2].X - v[0].X, wy = v[2].Y - v[0].Y, wz = v[2].Z - v[0].Z;
        turned.Normal = {-(uy * wz - uz * wy), -(uz * wx - ux * wz), -(ux * wy - uy * wx)};
        facets.push_back(turned);
    }
    const QString input = model(QStringLiteral("big.stl"), StlWriter::binary(facets));
    const QString parts = dir.filePath(QStringLiteral("parts.png"));
    const QString one = dir.filePath(QStringLiteral("one.png"));
    QCOMPARE(run(program, {input, parts}).status, 0);
    QProcessEnvironment oneThread = headless();
    // Mesa's software renderer reads this variable, and zero makes it draw without threads of its
    // own.
    oneThread.insert(QStringLiteral("LP_NUM_THREADS"), QStringLiteral("0"));
    QCOMPARE(run(program, {input, one}, oneThread).status, 0);
    // Were any pixel taken from the later of two facets at the same depth, its shade would differ
    // and so would the file.
    QVERIFY(sameBytes(parts, one));
}

void tst_Thumbnailer::normals_data()
{
    using namespace StlMeshes;
    QTest::addColumn<QByteArray>("bytes");
    // The model whose picture the first is held against, in the same format, ASCII or binary, so
    // that a row tests the normals and not the two readers.
    QTest::addColumn<QByteArray>("like");
    // False asks for pictures that differ, not merely for no check.
    QTest::addColumn<bool>("same");

    // This box is the one from StlMeshes, chosen by its arguments. The box of six numbers above
    // stays visible here as well.
    const Mesh cube = box({-1, -1, -1}, {1, 1, 1}, 2);
    Mesh withDegenerate = cube;
    // Three points on the diagonal of the face z = 1. Their edges are parallel, so the cross
    // product is zero and the corners give no normal either. The facet covers no pixel, so the
    // picture must be the plain cube's.
    withDegenerate.insert(3, Triangle{{-0.5, -0.5, 1}, {0, 0, 1}, {0.5, 0.5, 1}});
    QTest::newRow("zero normals, ASCII") << ascii(cube, Normals::Zero) << ascii(cube) << true;
    QTest::newRow("zero normals, binary") << binary(cube, Normals::Zero) << binary(cube) << true;
    QTest::newRow("NaN normals") << binary(cube, Normals::NotANumber) << binary(cube) << true;
    QTest::newRow("a facet in a line among good ones") << ascii(withDegenerate, Normals::Zero) << ascii(cube) << true;
    // A written normal that is usable wins over the winding, even when it points inwards. The cube
    // is then lit differently, and the row wants different bytes.
    QTest::newRow("normals opposite to the winding stay as written")
        << ascii(cube, Normals::Reversed) << ascii(cube) << false;
}

// A facet without a usable normal is drawn with its corners' one: the same
// bytes as the model whose file gives it.
void tst_Thumbnailer::normals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, like);
    QFETCH(bool, same);
    const QString first = dir.filePath(QStringLiteral("normals.png"));
    const QString second = dir.filePath(QStringLiteral("like.png"));
    QCOMPARE(run(program, {model(QStringLiteral("normals.stl"), bytes), first}).status, 0);
    QCOMPARE(run(program, {model(QStringLiteral("like.stl"), like), second}).status, 0);
    QFile a(first), b(second);
    // Opening is checked apart from the comparison: with sameBytes() an unreadable file would
    // count as a difference and the row that expects one would pass.
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll() == b.readAll(), same);
}

void tst_Thumbnailer::views_data()
{
    QTest::addColumn<QString>("view");
    // Gets the picture and the box of its drawn pixels, decides, and puts what it saw into words
    // for the failure message.
    QTest::addColumn<Check>("check");

    // Which quarter of the model's box holds nothing: the L's open corner.
    const auto openAt = [](bool right) {
        // Three eighths of the box each way, in one of the two top corners. For a box 160 wide
        // from column 40 the centre is 119, so the right corner covers columns 139 to 198, within
        // the box's 40 to 199. The L's arms take a fifth of the box, so this area lies well clear
        // of them on the open side and is crossed by the upright on the other.
        return Check([right](const QImage& image, const QRect& box, QString* seen) {
            const QRect corner(right ? box.center().x() + box.width() / 8 : box.left(), box.top(), box.width() * 3 / 8,
                               box.height() * 3 / 8);
            // Cut out first, so that only drawn pixels inside that corner count. These pictures
            // have no background option, hence the transparent colour.
            const bool empty = drawnBox(image.copy(corner), qRgba(0, 0, 0, 0)).isEmpty();
            *seen = QStringLiteral("the %1 top corner is %2").arg(right ? "right" : "left", empty ? "empty" : "drawn");
            return empty;
        });
    };
    const auto shaped = [](bool wide) {
        return Check([wide](const QImage&, const QRect& box, QString* seen) {
            *seen = QStringLiteral("the model is %1 x %2").arg(box.width()).arg(box.height());
            // From above or from the side the L is 100 by 20, a ratio of 5, and 3 leaves room for
            // rounding and smoothed edges.
            return wide ? box.width() > 3 * box.height() : box.height() > 3 * box.width();
        });
    };
    QTest::newRow("front: the L as drawn, open at the top right") << "front" << openAt(true);
    QTest::newRow("rear: the L mirrored, open at the top left") << "rear" << openAt(false);
    QTest::newRow("top: seen from above, wide and flat") << "top" << shaped(true);
    QTest::newRow("bottom: seen from below, wide and flat") << "bottom" << shaped(true);
    QTest::newRow("left: seen from the side, tall and narrow") << "left" << shaped(false);
    QTest::newRow("right: seen from the other side, tall and narrow") << "right" << shaped(false);
    // The L's straight side and top views have a ratio of 5 and fail this limit of 2. The front
    // view would pass it, so the row shows only that the view is neither from the side nor from
    // above.
    QTest::newRow("isometric: neither flat nor narrow") << "isometric" << Check([](const QImage&, const QRect& box,
                                                                                 QString* seen) {
        *seen = QStringLiteral("the model is %1 x %2").arg(box.width()).arg(box.height());
        return box.width() < 2 * box.height() && box.height() < 2 * box.width();
    });
}

void tst_Thumbnailer::views()
{
    QFETCH(QString, view);
    QFETCH(Check, check);
    const QString input = model(QStringLiteral("l.stl"), lShape());
    const QString output = dir.filePath(QStringLiteral("view.png"));
    const Run result = run(program, {"--view", view, input, output});
    QVERIFY2(result.status == 0, result.err.constData());
    const QImage picture(output);
    QString seen;
    // The box is taken over the whole picture, and the check works relative to it, so it does not
    // depend on how large the model is drawn.
    QVERIFY2(check(picture, drawnBox(picture, qRgba(0, 0, 0, 0)), &seen), qPrintable(seen));
}

void tst_Thumbnailer::badInput_data()
{
    // Null and empty differ here: for null no file is written and the input stays a name that does
    // not exist.
    QTest::addColumn<QByteArray>("bytes");  // the input file's; null: none
    // Options for the program, or a single word that makes badInput() set the run up in its own
    // way: "folder", "locked", "remote" or "memory". Those words are not passed to the program.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("output");  // under the fixture folder
    // 1 when an input or output fails, 2 when the command line itself is wrong.
    QTest::addColumn<int>("status");
    // Looked for anywhere in standard error, so a row gives just the telling part of the message.
    QTest::addColumn<QString>("says");

    const QByteArray good = solid(box(0, 0, 0, 1, 1, 1));
    // Ten records promised, four there.
    const QByteArray cut = StlWriter::binaryHead(10) + QByteArray(50 * 4, '\0');
    // The line names the file and says why it does not load.
    QTest::newRow("a missing file") << QByteArray() << QStringList() << "out/p.png" << 1 << "absent.stl\": missing";
    QTest::newRow("a damaged file says the line")
        << QByteArray(good).replace("vertex 1 ", "vertex one ") << QStringList() << "out/p.png" << 1
        << "bad.stl\": damaged at line 5";
    // The head of 80 bytes and a 4-byte count, then four records of 50 bytes: 84 + 200 = 284
    // bytes, where ten facets would need 584.
    QTest::newRow("a binary file cut short says its count and its size")
        << cut << QStringList() << "out/p.png" << 1 << "damaged: its count says 10 facets, its 284 bytes hold 4";
    QTest::newRow("text that ends inside a facet")
        << QByteArray("solid open\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n") << QStringList()
        << "out/p.png" << 1 << "cut short: the facet begun at line 2 does not end";
    QTest::newRow("an empty model") << QByteArray("solid nothing\nendsolid nothing\n") << QStringList()
                                    << "out/p.png" << 1 << "an empty model, no facets to draw";
    // Corners in a line, and on one point: facets that draw no pixel.
    QTest::newRow("a model whose facets have no area")
        << StlWriter::ascii({{{{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, {0, 0, 0}}, {{{5, 0, 2}, {5, 0, 2}, {5, 0, 2}}, {0, 0, 1}}})
        << QStringList() << "out/p.png" << 1 << "bad.stl\": its facets have no area, nothing to draw";
    QTest::newRow("a folder as input") << QByteArray() << QStringList{"folder"} << "out/p.png" << 1
                                       << "\": not a regular file";
    QTest::newRow("an input without read permission")
        << good << QStringList{"locked"} << "out/p.png" << 1 << "bad.stl\": no permission to read it";
    QTest::newRow("a file:// URI of another host")
        << good << QStringList{"remote"} << "out/p.png" << 1 << "\": not a local file";
    QTest::newRow("a size too small") << good << QStringList{"-s", "8"} << "out/p.png" << 2 << "the size must be";
    QTest::newRow("a size too large") << good << QStringList{"-s", "8192"} << "out/p.png" << 2 << "the size must be";
    QTest::newRow("a size that is no number") << good << QStringList{"-s", "big"} << "out/p.png" << 2
                                              << "the size must be";
    QTest::newRow("a view that does not exist") << good << QStringList{"--view", "sideways"} << "out/p.png" << 2
                                                << "no view";
    QTest::newRow("a colour that does not exist") << good << QStringList{"--background", "#12"} << "out/p.png" << 2
                                                  << "no colour";
    // Nothing creates the folder "missing", so here the input is good and the output fails.
    QTest::newRow("an output folder that does not exist") << good << QStringList() << "missing/p.png" << 1
                                                          << "cannot write";
    QTest::newRow("a model too large for the memory left")
        << QByteArray() << QStringList{"memory"} << "out/p.png" << 1 << "big.stl\": too large for the memory left";
}

// One line on standard error, the status, and no file at all in the folder.
void tst_Thumbnailer::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, options);
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QString, says);

    // Pictures of earlier tests lie here, and the check at the end wants an empty folder.
    for (const QString& name : leftovers())
        QFile::remove(dir.filePath(QStringLiteral("out/") + name));
    QString input = dir.filePath(QStringLiteral("absent.stl"));
    // Asks for null, not for empty: an empty array that is not null would be written as an empty
    // file.
    if (!bytes.isNull())
        input = model(QStringLiteral("bad.stl"), bytes);
    Run result;
    if (options == QStringList{"memory"}) {
#ifdef TESSARO_SANITIZED
        QSKIP("the sanitizers' shadow memory does not fit under an address-space limit");
#endif
        // 2M binary facets, a 192 MiB model, under a 200 MiB address space.
        QFile file(dir.filePath(QStringLiteral("big.stl")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The head promises the 2,000,000 records written below, 200 times 10,000, about 100 MB.
        // Count and size agree, so the model cannot be turned down as damaged before its memory is
        // asked for.
        file.write(StlWriter::binaryHead(2000000));
        const QByteArray records(50 * 10000, '\0');
        for (int i = 0; i < 200; ++i)
            file.write(records);
        // Closed before the run, since bytes still in QFile's buffer would be missing for the
        // other process.
        file.close();
        // ulimit counts in KiB and binds the shell and what it starts. The words after the script
        // become $0, $1 and $2, which keeps paths with spaces whole, and exec puts the program in
        // the shell's place, so the status is the program's own.
        result = run(QStringLiteral("sh"), {"-c", "ulimit -v 200000; exec \"$0\" \"$1\" \"$2\"", program, file.fileName(),
                                            dir.filePath(output)});
        input = file.fileName();
    } else if (options == QStringList{"folder"}) {
        result = run(program, {dir.path(), dir.filePath(output)});
    } else if (options == QStringList{"remote"}) {
        // The same path on another machine: not this file.
        result = run(program, {QStringLiteral("file://elsewhere") + input, dir.filePath(output)});
    } else if (options == QStringList{"locked"}) {
        // The owner may write but not read, so opening the file is what fails, while it can still
        // be found.
        QVERIFY(QFile::setPermissions(input, QFileDevice::WriteOwner));
        // Root reads any file: the row runs as nobody, who may write the output.
        QStringList command{program, input, dir.filePath(output)};
        if (::geteuid() == 0) {
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("root reads any file, and setpriv is not here to run as another user");
            // Qt writes these permissions in hexadecimal digits for owner, user, group and others,
            // so 0x7777 opens the folder itself to everyone.
            QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("out")), QFileDevice::Permissions(0x7777)));
            // setpriv takes its own options first and then the command to run, which is why the
            // program stays in the list here.
            command = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + command;
            result = run(QStringLiteral("setpriv"), command);
        } else {
            // run() gets the program apart from its arguments, so the first word is dropped.
            result = run(program, command.mid(1));
        }
    } else {
        result = run(program, options + QStringList{input, dir.filePath(output)});
    }
    QCOMPARE(result.status, status);
    // A usage error adds the usage line to the message, hence two line ends for status 2 and one
    // otherwise. Counting them catches a library's extra warning.
    QVERIFY2(result.err.count('\n') == (status == 2 ? 2 : 1) && result.err.startsWith("tessaro-thumbnailer: ")
                 && result.err.contains(says.toUtf8()),
             result.err.constData());
    QCOMPARE(leftovers(), QStringList());
    // Also covers the row whose output lies outside the out folder, where leftovers() does not
    // look.
    QVERIFY(!QFile::exists(dir.filePath(output)));
}

// What the words ask for, read in the fixture folder: "cube.stl" and
// "-cube.stl" are models there, "out/o.png" the picture. A usage error is
// one line and the usage line, and writes nothing.
void tst_Thumbnailer::commandLine_data()
{
    // Passed as they stand. Relative names work because commandLine() starts the program in the
    // fixture folder.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");  // stderr's first line, or for 0 how stdout begins

    const QString in = QStringLiteral("cube.stl"), out = QStringLiteral("out/o.png");
    QTest::newRow("an unknown option") << QStringList{"--bogus", in, out} << 2 << "unknown option '--bogus'";
    QTest::newRow("an unknown letter") << QStringList{"-x", in, out} << 2 << "unknown option '-x'";
    QTest::newRow("an unknown option with a value after =") << QStringList{"--bogus=3", in, out} << 2
                                                            << "unknown option '--bogus=3'";
    QTest::newRow("a value after = for an option that takes none") << QStringList{"--help=yes", in, out} << 2
                                                                   << "unknown option '--help=yes'";
    // The whole word is refused. The h in it must not print the help first.
    QTest::newRow("an unknown letter after a known one") << QStringList{"-hx", in, out} << 2
                                                         << "unknown option '-hx'";
    QTest::newRow("the first of two unknown options is named") << QStringList{in, "--one", "--two", out} << 2
                                                               << "unknown option '--one'";
    // Words are taken from left to right and the first that decides wins: here the error comes
    // first. The row with --help before a wrong option is the other half of this rule.
    QTest::newRow("an unknown option before --help") << QStringList{"--bogus", "--help"} << 2
                                                     << "unknown option '--bogus'";
    QTest::newRow("--view as the last word") << QStringList{in, out, "--view"} << 2 << "--view needs a value";
    QTest::newRow("-s as the last word") << QStringList{in, out, "-s"} << 2 << "-s needs a value";
    QTest::newRow("--size= out of range") << QStringList{"--size=8", in, out} << 2
                                          << "the size must be 16 to 4096 pixels, not '8'";
    QTest::newRow("-s= out of range") << QStringList{"-s=8", in, out} << 2
                                      << "the size must be 16 to 4096 pixels, not '8'";
    QTest::newRow("--view= of no view") << QStringList{"--view=sideways", in, out} << 2 << "no view 'sideways'";
    QTest::newRow("--view= with nothing after it") << QStringList{"--view=", in, out} << 2 << "no view ''";
    QTest::newRow("--background= of no colour") << QStringList{"--background=#12", in, out} << 2
                                                << "no colour '#12'";
    QTest::newRow("eight digits, one of them no hex digit") << QStringList{"--background=#ff00zz80", in, out} << 2
                                                            << "no colour '#ff00zz80'";
    // The length is right, but a number conversion that takes a leading sign would let it through.
    QTest::newRow("eight characters after #, one a sign") << QStringList{"--background=#+1234567", in, out} << 2
                                                          << "no colour '#+1234567'";
    // A value after a good one is checked as well.
    QTest::newRow("the second of two views") << QStringList{"--view", "top", "--view", "sideways", in, out} << 2
                                             << "no view 'sideways'";
    QTest::newRow("one operand") << QStringList{in} << 2 << "want INPUT and OUTPUT.png";
    // After -- the word --view is an operand, which makes three where two are wanted. Read as an
    // option it would give the message about a missing value instead.
    QTest::newRow("an option after -- is an operand") << QStringList{in, "--", out, "--view"} << 2
                                                      << "want INPUT and OUTPUT.png";
    QTest::newRow("--help before a wrong option") << QStringList{"--help", "--bogus"} << 0
                                                  << "usage: tessaro-thumbnailer [-s SIZE]";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "usage: tessaro-thumbnailer [-s SIZE]";
    QTest::newRow("--version before a wrong value") << QStringList{"--version", "--view", "sideways"} << 0
                                                    << "tessaro-thumbnailer " TESSARO_VERSION "\n";
    // An empty text with status 0 means that the run draws a picture, so commandLine() expects one
    // of the default size.
    QTest::newRow("an INPUT beginning with - after --") << QStringList{"--", "-cube.stl", out} << 0 << QString();
    // Status 1 and not 2: the word is accepted as a file name, and it is the file that is not
    // there.
    QTest::newRow("- as INPUT is an operand") << QStringList{"-", out} << 1 << "cannot load \"-\": missing";
    QTest::newRow("--view after -- is INPUT") << QStringList{"--", "--view", out} << 1
                                              << "cannot load \"--view\": missing";

    // A file manager's URI, read as bytes: its escapes are the name's bytes.
    const auto uri = [this](const QString& host, const QString& name) {
        // The folder's path is escaped except for its slashes, while the name is appended as
        // given, so that a row can bring escapes of its own, right or wrong.
        return QStringLiteral("file://") + host + QString::fromLatin1(QUrl::toPercentEncoding(dir.path(), "/"))
               + QLatin1Char('/') + name;
    };
    const auto invalid = [](const QString& word) {
        return QStringLiteral("cannot load \"%1\": not a valid file URI").arg(word);
    };
    QTest::newRow("a URI of no host") << QStringList{uri(QString(), "cube.stl"), out} << 0 << QString();
    // mid(4) takes off the four letters of "file" and keeps "://" and the rest.
    QTest::newRow("a URI's scheme in capitals") << QStringList{"FILE" + uri(QString(), "cube.stl").mid(4), out} << 0
                                                << QString();
    QTest::newRow("a URI of localhost, in any case") << QStringList{uri("LocalHost", "cube.stl"), out} << 0
                                                     << QString();
    QTest::newRow("a URI of this machine's host name")
        << QStringList{uri(QSysInfo::machineHostName(), "cube.stl"), out} << 0 << QString();
    QTest::newRow("a URI without its two slashes") << QStringList{"file:" + dir.filePath("cube.stl"), out} << 0
                                                   << QString();
    // The bytes E9 and FF cannot be part of a UTF-8 text, so the name survives only if it is never
    // turned into one. commandLine() makes that file.
    QTest::newRow("a URI's escapes of a name that is no UTF-8")
        << QStringList{uri(QString(), "lat%E9%FF.stl"), out} << 0 << QString();
    // 65 is the hexadecimal code of the letter e, so this names cube.stl.
    QTest::newRow("an escaped letter") << QStringList{uri(QString(), "cub%65.stl"), out} << 0 << QString();
    // An escaped NUL would end the name there, and another file be read;
    // no file has a query or a fragment.
    for (const char* wrong : {"cube.stl%00whatever", "cube.stl%zz", "cube.stl%2", "cube.stl#top", "cube.stl?x=1"}) {
        // Besides the NUL, the fragment and the query, the words hold an escape that is not
        // hexadecimal and one cut off after a single digit.
        const QString word = uri(QString(), QLatin1String(wrong));
        QTest::newRow(qPrintable("not a file URI: " + word.section('/', -1))) << QStringList{word, out} << 1
                                                                             << invalid(word);
    }
    // Without a slash after the scheme there is no absolute path, though a cube.stl does lie in
    // the working folder.
    QTest::newRow("a relative URI") << QStringList{"file:cube.stl", out} << 1 << invalid("file:cube.stl");
    QTest::newRow("a URI of a host alone") << QStringList{"file://localhost", out} << 1
                                           << invalid("file://localhost");
}

void tst_Thumbnailer::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);

    const QByteArray cube = solid(box(0, 0, 0, 1, 1, 1));
    QVERIFY(!model(QStringLiteral("cube.stl"), cube).isEmpty());
    QVERIFY(!model(QStringLiteral("-cube.stl"), cube).isEmpty());
    // Put together as bytes and handed to the system calls directly, since a QString would not
    // carry these two bytes through unchanged.
    const QByteArray latin = QFile::encodeName(dir.path()) + "/lat\xe9\xff.stl";
    // The rows share the folder, and link() fails when the name is there already, so only the
    // first row makes it.
    if (::access(latin.constData(), F_OK) != 0)
        QCOMPARE(::link(QFile::encodeName(dir.filePath(QStringLiteral("cube.stl"))).constData(), latin.constData()), 0);
    const QString picture = dir.filePath(QStringLiteral("out/o.png"));
    QFile::remove(picture);
    // Started by hand because run() sets no working directory, which the relative names of the
    // table need.
    QProcess process;
    process.setProcessEnvironment(headless());
    process.setWorkingDirectory(dir.path());
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(120000));
    const QByteArray out = process.readAllStandardOutput(), err = process.readAllStandardError();

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == status, err.constData());
    if (status == 0) {
        QCOMPARE(err, QByteArray());
        QVERIFY2(out.startsWith(says.toUtf8()), out.constData());
        // Help and version must write no picture: loading a file that is not there gives a null
        // image of size 0 x 0.
        QCOMPARE(QImage(picture).size(), says.isEmpty() ? QSize(256, 256) : QSize(0, 0));
        // The rows that expect an error look for an empty out folder, so a good row takes its
        // picture away again.
        QFile::remove(picture);
        return;
    }
    // Compared as a whole, so any further line or a changed usage text fails the row.
    QByteArray expected = "tessaro-thumbnailer: " + says.toUtf8() + '\n';
    if (status == 2)
        expected += "usage: tessaro-thumbnailer [-s SIZE] [--view NAME] [--background COLOUR] INPUT OUTPUT.png\n";
    QCOMPARE(err, expected);
    // This counts on the folder being empty beforehand: badInput(), which runs earlier, clears
    // away what pictures() leaves there.
    QCOMPARE(leftovers(), QStringList());
}

// A value after = is the value that follows as the next word.
void tst_Thumbnailer::valueForms_data()
{
    QTest::addColumn<QStringList>("spaced");
    QTest::addColumn<QString>("joined");
    QTest::addColumn<int>("size");

    QTest::newRow("--view=top") << QStringList{"--view", "top"} << "--view=top" << 256;
    QTest::newRow("--size=64") << QStringList{"--size", "64"} << "--size=64" << 64;
    QTest::newRow("-s=64") << QStringList{"-s", "64"} << "-s=64" << 64;
    QTest::newRow("-s64") << QStringList{"-s", "64"} << "-s64" << 64;
    QTest::newRow("--background=white") << QStringList{"--background", "white"} << "--background=white" << 256;
}

void tst_Thumbnailer::valueForms()
{
    QFETCH(QStringList, spaced);
    QFETCH(QString, joined);
    QFETCH(int, size);

    const QString input = model(QStringLiteral("forms.stl"), lShape());
    // Returns the PNG's bytes, or none when the run failed or left no file. It writes to the same
    // path each time and removes the file, so no call can read the result of another.
    const auto picture = [&](const QStringList& options) {
        const QString file = dir.filePath(QStringLiteral("out/forms.png"));
        const Run result = run(program, options + QStringList{input, file});
        QFile png(file);
        const QByteArray bytes = result.status == 0 && png.open(QIODevice::ReadOnly) ? png.readAll() : QByteArray();
        QFile::remove(file);
        return bytes;
    };
    const QByteArray asWords = picture(spaced);
    // Comes before the comparisons: two failed runs both give empty bytes and would look equal.
    QVERIFY(!asWords.isEmpty());
    QCOMPARE(QImage::fromData(asWords).size(), QSize(size, size));
    // The option is not ignored: without it the picture differs.
    QVERIFY(asWords != picture(QStringList()));
    // Here the two words of the table have become one, and the result must match byte for byte.
    QVERIFY(asWords == picture({joined}));
}

void tst_Thumbnailer::outputs_data()
{
    // Also picks the branch of outputs() that sets the row up, so the words here and there must
    // stay the same.
    QTest::addColumn<QString>("kind");  // what OUTPUT is before the run
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");  // after the name; empty: the picture is written

    QTest::newRow("absent: the picture is written") << "absent" << 0 << QString();
    QTest::newRow("a regular file: replaced") << "file" << 0 << QString();
    QTest::newRow("a link to a file of yours: the link replaced, its target untouched") << "link" << 0 << QString();
    QTest::newRow("a device node: refused, the node kept") << "device" << 1 << "not a regular file";
    QTest::newRow("a FIFO: refused, kept") << "fifo" << 1 << "not a regular file";
    QTest::newRow("a socket: refused, kept") << "socket" << 1 << "not a regular file";
    QTest::newRow("a folder: refused, kept") << "folder" << 1 << "not a regular file";
    QTest::newRow("INPUT by the same path: refused, the model kept") << "input" << 1 << "it is the input file";
    QTest::newRow("INPUT by a hard link: refused") << "hard link" << 1 << "it is the input file";
    QTest::newRow("INPUT through a symbolic link: refused") << "link to input" << 1 << "it is the input file";
    QTest::newRow("-: the PNG on standard output, no file") << "-" << 0 << QString();
    // The temporary name beside OUTPUT must fit a file name's 255 bytes too.
    QTest::newRow("a file whose name has 249 bytes: replaced") << "name of 249 bytes" << 0 << QString();
    QTest::newRow("a file whose name has 255 bytes: replaced") << "name of 255 bytes" << 0 << QString();
    QTest::newRow("a name of 256 bytes: the system's reason") << "name of 256 bytes" << 1 << "File name too long";
    QTest::newRow("a full disk: the system's reason, nothing left") << "full disk" << 1
                                                                    << "No space left on device";
    QTest::newRow("a full disk without /proc, under a name of its own: nothing left")
        << "full disk without /proc" << 1 << "No space left on device";
    QTest::newRow("-, on a full device: the system's reason") << "- on a full device" << 1
                                                              << "No space left on device";
}

// The status, the one line, and that nothing in the folder changed but
// OUTPUT, which is then a PNG file.
void tst_Thumbnailer::outputs()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, says);

    // A fresh folder for each row, so that the two snapshots show this row's run and nothing else.
    QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString input = here.filePath(QStringLiteral("model.stl"));
    QVERIFY(FixtureFile::write(input, solid(box(0, 0, 0, 1, 1, 1))));
    // A bystander that must come through unchanged. In the link row it is the link's target as
    // well.
    QVERIFY(FixtureFile::write(here.filePath(QStringLiteral("mine.txt")), "mine\n"));
    QString output = here.filePath(QStringLiteral("out.png"));
    // Stays at out.png even where the branches below give output another value.
    const QByteArray path = QFile::encodeName(output);
    if (kind.startsWith(QLatin1String("name of "))) {
        // The third word of the kind is the length wanted: 249 - 4 = 245 letters n and ".png" make
        // 249 bytes.
        output = here.filePath(QString(kind.section(QLatin1Char(' '), 2, 2).toInt() - 4, QLatin1Char('n')) + ".png");
        // The name of 256 bytes cannot be created, so there is no old file to put there.
        if (status == 0)
            QVERIFY(FixtureFile::write(output, "old\n"));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(FixtureFile::write(output, "old\n"));
        // Read and write for the owner, read for the group: 0x640 in Qt's digits, compared again
        // at the end.
        QVERIFY(QFile::setPermissions(output, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    } else if (kind == QLatin1String("full disk")) {
        // The place to mount the small disk on. Outside the run's namespace it stays an empty
        // folder, so the snapshots agree.
        QVERIFY(QDir(here.path()).mkdir(QStringLiteral("full")));
        output = here.filePath(QStringLiteral("full/out.png"));
    } else if (kind == QLatin1String("full disk without /proc")) {
#ifdef TESSARO_SANITIZED
        QSKIP("the sanitizers cannot run without /proc");
#endif
        if (!sandbox)
            QSKIP("bwrap cannot run on this machine");
        // The path as seen inside the sandbox, which is also how the program's message names it.
        output = QStringLiteral("/tmp/out/out.png");
    } else if (kind == QLatin1String("link")) {
        // The target is relative and so is looked up in the folder of the link itself.
        QCOMPARE(::symlink("mine.txt", path.constData()), 0);
    } else if (kind == QLatin1String("device")) {
        // Root in a container may lack the right to make one too.
        if (::mknod(path.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("only root makes device nodes");
    } else if (kind == QLatin1String("fifo")) {
        // Opening a FIFO to write normally waits for a reader, and there is none, so a program
        // that tried would hang until run() gives up.
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else if (kind == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed, so that the path copied in ends with a NUL. The check below demands a length
        // smaller than the array to leave room for it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // bind() creates the socket's entry in the folder, and it stays there after the descriptor
        // is closed.
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(here.path()).mkdir(QStringLiteral("out.png")));
    } else if (kind == QLatin1String("input")) {
        output = input;
    } else if (kind == QLatin1String("hard link")) {
        // A second name for the same inode. Comparing paths, even resolved ones, would not find
        // that it is the input.
        QCOMPARE(::link(QFile::encodeName(input).constData(), path.constData()), 0);
    } else if (kind == QLatin1String("link to input")) {
        QCOMPARE(::symlink("model.stl", path.constData()), 0);
    } else if (kind.startsWith(QLatin1String("-"))) {
        // Matches both rows that write to standard output.
        output = QStringLiteral("-");
    }
    // Taken when the row is fully set up, so that whatever differs afterwards was done by the run.
    const QMap<QString, QByteArray> before = snapshot(here.path());

    Run result;
    if (kind == QLatin1String("full disk")) {
        // A disk of one page, in a mount namespace of the run's own; what
        // the run leaves there is listed on standard output.
        result = run(QStringLiteral("unshare"),
                     {"-rm", "sh", "-c",
                      "mount -t tmpfs -o size=4k none \"${2%/*}\" || exit 99; \"$0\" -s 1024 \"$1\" \"$2\"; "
                      "status=$?; ls -A \"${2%/*}\"; exit $status",
                      program, input, output});
        // 99 is the script's own sign that the mount failed, apart from the program's 0, 1 and 2.
        if (result.status == 99)
            QSKIP("no tmpfs can be mounted here");
        // The listing has to come from inside the run, since the mounted disk is gone with its
        // namespace and a snapshot cannot see it. Empty output means no part of a picture stayed
        // behind.
        QCOMPARE(result.out, QByteArray());
    } else if (kind == QLatin1String("full disk without /proc")) {
#ifdef TESSARO_SANITIZED
        QSKIP("the sanitizers cannot run without /proc");
#endif
        // --size applies to the next --tmpfs, so /tmp/out holds 4096 bytes while /tmp has no such
        // limit. The script lists that folder after the run and hands on the program's status. Its
        // $0 is the output path.
        result = run(QStringLiteral("bwrap"),
                     {"--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
                      "--symlink", "usr/bin", "/bin", "--dev", "/dev", "--tmpfs", "/tmp", "--size", "4096", "--tmpfs",
                      "/tmp/out", "--unshare-all", "--ro-bind", program, "/opt/tessaro-thumbnailer", "--ro-bind",
                      input, "/tmp/in/model.stl", "sh", "-c",
                      "/opt/tessaro-thumbnailer -s 1024 /tmp/in/model.stl \"$0\"; status=$?; ls -A /tmp/out; "
                      "exit $status",
                      output});
        QCOMPARE(result.out, QByteArray());
    } else if (kind == QLatin1String("- on a full device")) {
        // Each write to /dev/full fails as on a full disk. The shell does the redirection, and
        // exec leaves the program's own status as the result.
        result = run(QStringLiteral("sh"), {"-c", "exec \"$0\" -s 1024 \"$1\" - > /dev/full", program, input});
    } else {
        result = run(program, {input, output});
    }
    QCOMPARE(result.status, status);
    QMap<QString, QByteArray> after = snapshot(here.path());
    if (status != 0) {
        // Standard output is named in words, a file by its path in quotes.
        const QString what = output == QLatin1String("-") ? QStringLiteral("the picture to standard output")
                                                         : QStringLiteral("\"%1\"").arg(output);
        QCOMPARE(result.err, QStringLiteral("tessaro-thumbnailer: cannot write %1: %2\n").arg(what, says).toUtf8());
        // A refused output is itself in both snapshots, so this also shows that the node, FIFO,
        // socket, folder or link is still what it was, and that the input's bytes are intact.
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(result.err, QByteArray());
    if (kind == QLatin1String("-")) {
        QCOMPARE(QImage::fromData(result.out, "PNG").size(), QSize(256, 256));
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(result.out, QByteArray());
    const QString name = QFileInfo(output).fileName();
    // Takes the output out of the later snapshot, and the lines below drop it from the earlier
    // one. All other entries must then be equal, which includes the input, mine.txt and the
    // absence of any temporary file.
    const QByteArray written = after.take(name);
    QMap<QString, QByteArray> others = before;
    others.remove(name);
    QCOMPARE(after, others);
    // The type is part of the entry, so for the link row this shows that a regular file now stands
    // where the link was.
    QVERIFY2(written.startsWith(QByteArray::number(S_IFREG, 8) + " \x89PNG"), written.left(16).constData());
    // A file replaced keeps its permissions.
    if (kind == QLatin1String("file"))
        QCOMPARE(int(QFile::permissions(output) & 0x777), 0x640);
}

// A file of the name the program once wrote its picture under, left by a
// run of the same pid, is not the program's: it stays, and the picture is
// written all the same.
void tst_Thumbnailer::oldTemporaryNameLeftAlone()
{
    QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString input = here.filePath(QStringLiteral("model.stl"));
    QVERIFY(FixtureFile::write(input, solid(box(0, 0, 0, 1, 1, 1))));
    // The shell's pid is the program's once it execs it.
    const Run result = run(QStringLiteral("sh"), {"-c", "printf keep > \"$1/.tessaro-thumbnailer-$$.png\"; "
                                                        "exec \"$0\" \"$2\" \"$1/picture.png\"",
                                                  program, here.path(), input});
    QVERIFY2(result.status == 0, result.err.constData());
    QCOMPARE(result.err, QByteArray());
    const QStringList names = QDir(here.path()).entryList(QDir::Files | QDir::Hidden);
    // The model, the picture and the old file. A fourth name would be a temporary file of this
    // run.
    QCOMPARE(names.size(), 3);
    QVERIFY(names.contains(QStringLiteral("picture.png")));
    // The pid is not known here, so the file is found by the shape of its name.
    const QStringList old = names.filter(QRegularExpression(QStringLiteral("^\\.tessaro-thumbnailer-[0-9]+\\.png$")));
    QCOMPARE(old.size(), 1);
    QFile kept(here.filePath(old.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    QCOMPARE(QImage(here.filePath(QStringLiteral("picture.png"))).size(), QSize(256, 256));
}

// As a file manager's sandbox runs thumbnailers: each in a PID namespace of
// its own, so each is process 2, ten at once writing into one folder, which
// also holds a file of the name a run of pid 2 once used.
void tst_Thumbnailer::tenWithOnePidAtOnce()
{
    if (!sandbox)
        QSKIP("bwrap cannot run on this machine");
    QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString input = here.filePath(QStringLiteral("model.stl"));
    QVERIFY(FixtureFile::write(input, sphere(0, 0, 0, 1)));
    QVERIFY(QDir(here.path()).mkdir(QStringLiteral("out")));
    QVERIFY(FixtureFile::write(here.filePath(QStringLiteral("out/.tessaro-thumbnailer-2.png")), "keep"));
    // Held by pointer because a QProcess can be neither copied nor moved, as a growing vector
    // would need.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 10; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(headless());
        // All ten are started before the first is waited for, so that they overlap.
        runs.back()->start(QStringLiteral("bwrap"),
                           {"--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64",
                            "/lib64", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--unshare-all",
                            "--ro-bind", program, "/opt/tessaro-thumbnailer", "--ro-bind", input, "/tmp/in/model.stl",
                            "--bind", here.filePath(QStringLiteral("out")), "/tmp/out", "/opt/tessaro-thumbnailer",
                            "/tmp/in/model.stl", QStringLiteral("/tmp/out/picture-%1.png").arg(i)});
    }
    // In the order the folder lists them: the dot sorts before the letters, and the numbers have a
    // single digit. More than ten runs would put picture-10 before picture-2 and break the
    // comparison.
    QStringList expected{".tessaro-thumbnailer-2.png"};
    for (int i = 0; i < 10; ++i) {
        QVERIFY(runs[size_t(i)]->waitForFinished(120000));
        QVERIFY2(runs[size_t(i)]->exitStatus() == QProcess::NormalExit && runs[size_t(i)]->exitCode() == 0,
                 runs[size_t(i)]->readAllStandardError().constData());
        expected << QStringLiteral("picture-%1.png").arg(i);
    }
    // Equality also rules out a temporary file left behind and a picture lost to another run.
    QCOMPARE(QDir(here.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), expected);
    QFile kept(here.filePath(QStringLiteral("out/.tessaro-thumbnailer-2.png")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(QImage(here.filePath(QStringLiteral("out/picture-%1.png").arg(i))).size(), QSize(256, 256));
}

// Killed at any moment, the program leaves no picture and no part of one.
void tst_Thumbnailer::killedLeavesNothing()
{
    std::vector<STL_Facet> facets;
    for (int i = 0; i < 200000; ++i) {
        // A grid 500 wide: facet 1234 stands at x = 234, y = 2. The division is of whole numbers,
        // so y is the row, up to 399. The size of the model makes the run long enough to be caught
        // at work.
        const double x = i % 500, y = i / 500;
        facets.push_back({{{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}}, {0, 0, 1}});
    }
    const QByteArray text = StlWriter::ascii(facets, "big");
    const QString input = model(QStringLiteral("killed.stl"), text);
    // Milliseconds from the start, to catch different stages of a run. Which stage it is depends
    // on the machine, so the checks hold for each.
    for (const int after : {50, 150, 300}) {
        for (const QString& name : leftovers())
            QFile::remove(dir.filePath(QStringLiteral("out/") + name));
        QProcess process;
        process.setProcessEnvironment(headless());
        process.start(program, {"-s", "1024", input, dir.filePath(QStringLiteral("out/killed.png"))});
        QVERIFY(process.waitForStarted());
        QTest::qWait(after);
        // On Unix this is SIGKILL, which a program cannot catch, so no clean-up code of its own
        // gets to run.
        process.kill();
        process.waitForFinished();
        const QStringList left = leftovers();
        // Done before the kill: then the whole picture, alone.
        QVERIFY2(left.isEmpty() || left == QStringList{"killed.png"}, qPrintable(left.join(QLatin1Char(' '))));
        // A picture that is there under its final name must be complete enough to load.
        if (!left.isEmpty())
            QVERIFY(!QImage(dir.filePath(QStringLiteral("out/killed.png"))).isNull());
    }
}

// The entry a file manager reads: its Exec line, filled in as the file
// manager fills it, makes the picture.
void tst_Thumbnailer::thumbnailerEntry()
{
    QSettings entry(QStringLiteral(TESSARO_SOURCE_DIR "/desktop/tessaro.thumbnailer"), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Thumbnailer Entry"));
    QCOMPARE(entry.value(QStringLiteral("TryExec")).toString(), QStringLiteral("tessaro-thumbnailer"));
    QVERIFY(entry.value(QStringLiteral("MimeType")).toString().contains(QStringLiteral("model/stl")));
    // Split before the placeholders are filled in, so that a path with a space in it stays one
    // word.
    QStringList words = entry.value(QStringLiteral("Exec")).toString().split(QLatin1Char(' '));
    const QString input = model(QStringLiteral("entry.stl"), solid(box(0, 0, 0, 1, 1, 1)));
    const QString output = dir.filePath(QStringLiteral("entry.png"));
    for (QString& word : words)
        word.replace(QLatin1String("%s"), QLatin1String("128"))
            .replace(QLatin1String("%i"), input)
            .replace(QLatin1String("%o"), output);
    QCOMPARE(words.first(), QStringLiteral("tessaro-thumbnailer"));
    // Looked up only in the folder of the built program, so an installed one of the same name is
    // not taken by mistake. If the name is not there, the path is empty and the run fails.
    const QString found = QStandardPaths::findExecutable(words.first(), {QFileInfo(program).absolutePath()});
    QCOMPARE(run(found, words.mid(1)).status, 0);
    // 128 is the size put in for %s, and it differs from the default of 256, so it shows that the
    // option in the entry takes effect.
    QCOMPARE(QImage(output).size(), QSize(128, 128));
}

void tst_Thumbnailer::helpAndVersion()
{
    const Run help = run(program, {"--help"});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith("usage: tessaro-thumbnailer [-s SIZE]"));
    const Run version = run(program, {"--version"});
    QCOMPARE(version.status, 0);
    // The whole output, so the version stands alone on its line with nothing after it.
    QCOMPARE(version.out, QByteArray("tessaro-thumbnailer " TESSARO_VERSION "\n"));
}

// This main makes a QCoreApplication, so the tests themselves need no display either. Reading
// pictures with QImage works without a GUI application.
QTEST_GUILESS_MAIN(tst_Thumbnailer)
#include "tst_thumbnailer.moc"
