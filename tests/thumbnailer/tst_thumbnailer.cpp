#include "fixture_file.h"
#include "stl_meshes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <functional>

namespace {

// A box from (x0, y0, z0) to (x1, y1, z1) as ASCII facets.
QByteArray box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    const double c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                            {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    QByteArray text;
    for (const auto& t : f) {
        text += "  facet normal 0 0 0\n    outer loop\n";
        for (const int k : t)
            text += "      vertex " + QByteArray::number(c[k][0], 'g', 17) + ' ' + QByteArray::number(c[k][1], 'g', 17)
                    + ' ' + QByteArray::number(c[k][2], 'g', 17) + '\n';
        text += "    endloop\n  endfacet\n";
    }
    return text;
}

QByteArray solid(const QByteArray& facets) { return "solid t\n" + facets + "endsolid t\n"; }

// A sphere of `radius` around (cx, cy, cz), in latitude and longitude strips.
QByteArray sphere(double cx, double cy, double cz, double radius)
{
    QByteArray text;
    const int rings = 16, sectors = 24;
    const auto point = [&](int ring, int sector) {
        const double t = M_PI * ring / rings, p = 2 * M_PI * sector / sectors;
        return QByteArray::number(cx + radius * std::sin(t) * std::cos(p), 'g', 17) + ' '
               + QByteArray::number(cy + radius * std::sin(t) * std::sin(p), 'g', 17) + ' '
               + QByteArray::number(cz + radius * std::cos(t), 'g', 17);
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sectors; ++s)
            for (const auto& tri : {std::array<std::pair<int, int>, 3>{{{r, s}, {r + 1, s}, {r + 1, s + 1}}},
                                    std::array<std::pair<int, int>, 3>{{{r, s}, {r + 1, s + 1}, {r, s + 1}}}}) {
                text += "  facet normal 0 0 0\n    outer loop\n";
                for (const auto& v : tri)
                    text += "      vertex " + point(v.first, v.second) + '\n';
                text += "    endloop\n  endfacet\n";
            }
    return solid(text);
}

// An L: a bar along X and a bar along Y, both along the bottom left.
QByteArray lShape() { return solid(box(0, 0, 0, 100, 20, 20) + box(0, 0, 0, 20, 100, 20)); }

// The box of the pixels that are not transparent (or not `background`).
QRect drawnBox(const QImage& image, QRgb background)
{
    QRect found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                found |= QRect(x, y, 1, 1);
    return found;
}

QProcessEnvironment headless()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = headless())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

using Check = std::function<bool(const QImage&, const QRect&, QString*)>;

}  // namespace

Q_DECLARE_METATYPE(Check)

class tst_Thumbnailer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pictures_data();
    void pictures();
    void sameBytesTwice();
    void normals_data();
    void normals();
    void views_data();
    void views();
    void badInput_data();
    void badInput();
    void killedLeavesNothing();
    void thumbnailerEntry();
    void helpAndVersion();

private:
    QString model(const QString& name, const QByteArray& bytes);
    QStringList leftovers() const;

    QTemporaryDir dir;
    QString program = QStringLiteral(TESSARO_THUMBNAILER);
    bool sandbox = false;
};

void tst_Thumbnailer::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // The file manager's sandbox: only /usr, the program and the file.
    sandbox = !QStandardPaths::findExecutable(QStringLiteral("bwrap")).isEmpty()
              && run(QStringLiteral("bwrap"), {"--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib",
                                               "--symlink", "usr/lib64", "/lib64", "--unshare-all", "/usr/bin/true"})
                         .status
                     == 0;
    if (!sandbox)
        qWarning("bwrap cannot run here: the sandboxed row is skipped");
}

QString tst_Thumbnailer::model(const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    return FixtureFile::write(path, bytes) ? path : QString();
}

// Files in the output folder other than what a run was asked to write.
QStringList tst_Thumbnailer::leftovers() const
{
    return QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

void tst_Thumbnailer::pictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sandboxed");

    const QByteArray axis = [] {
        QFile file(QStringLiteral(TESSARO_SOURCE_DIR "/models/Axis.STL"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QTest::newRow("the delivered sample") << axis << QStringList() << 256 << false;
    QTest::newRow("a unit cube") << solid(box(0, 0, 0, 1, 1, 1)) << QStringList() << 256 << false;
    QTest::newRow("a sphere far from its origin") << sphere(1e4, -2e4, 3e4, 50) << QStringList() << 256 << false;
    QTest::newRow("a model in kilometres") << solid(box(0, 0, 0, 0.06, 0.04, 0.02)) << QStringList() << 256 << false;
    QTest::newRow("a single facet")
        << QByteArray("solid f\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n"
                      "   vertex 0 10 0\n  endloop\n endfacet\nendsolid f\n")
        << QStringList() << 256 << false;
    QTest::newRow("a small picture") << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"-s", "16"} << 16 << false;
    QTest::newRow("a large picture") << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"-s", "1024"} << 1024 << false;
    QTest::newRow("on a background colour")
        << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"--background", "#ff8000"} << 256 << false;
    QTest::newRow("on a named background colour")
        << solid(box(0, 0, 0, 1, 1, 1)) << QStringList{"--background", "white"} << 256 << false;
    QTest::newRow("in the file manager's sandbox") << axis << QStringList() << 256 << true;
    // As a file manager may name it.
    QTest::newRow("the input as a file:// URI") << axis << QStringList{"uri"} << 256 << false;
}

// The picture has the size asked, the model fills 80-95% of it, centred,
// in shades of the model's grey, on a transparent or the asked background.
void tst_Thumbnailer::pictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, options);
    QFETCH(int, size);
    QFETCH(bool, sandboxed);

    const QString input = model(QStringLiteral("model.stl"), bytes);
    const QString output = dir.filePath(QStringLiteral("out/picture.png"));
    QFile::remove(output);
    Run result;
    if (sandboxed) {
        if (!sandbox)
            QSKIP("bwrap cannot run on this machine");
        result = run(QStringLiteral("bwrap"),
                     {"--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
                      "--symlink", "usr/bin", "/bin", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp",
                      "--unshare-all", "--ro-bind", program, "/opt/tessaro-thumbnailer", "--ro-bind", input,
                      "/tmp/in/model.stl", "--bind", dir.filePath(QStringLiteral("out")), "/tmp/out",
                      "/opt/tessaro-thumbnailer", "/tmp/in/model.stl", "/tmp/out/picture.png"});
    } else if (options == QStringList{"uri"}) {
        options.clear();
        result = run(program, {QString::fromLatin1(QUrl::fromLocalFile(input).toEncoded()), output});
    } else {
        result = run(program, options + QStringList{input, output});
    }
    QVERIFY2(result.status == 0, result.err.constData());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(leftovers(), QStringList{"picture.png"});

    const QImage picture(output);
    QCOMPARE(picture.size(), QSize(size, size));
    const int at = options.indexOf(QStringLiteral("--background"));
    const QRgb background = at < 0 ? qRgba(0, 0, 0, 0) : QColor(options.at(at + 1)).rgba();
    QCOMPARE(picture.pixel(0, 0), background);
    QCOMPARE(picture.pixel(size - 1, size - 1), background);

    const QRect drawn = drawnBox(picture, background);
    const double span = double(qMax(drawn.width(), drawn.height())) / size;
    QVERIFY2(span >= 0.80 && span <= 0.95, qPrintable(QStringLiteral("the model spans %1 of the picture").arg(span)));
    const double slack = qMax(2.0, size / 64.0);
    QVERIFY2(std::abs(drawn.center().x() + 0.5 - size / 2.0) <= slack
                 && std::abs(drawn.center().y() + 0.5 - size / 2.0) <= slack,
             qPrintable(QStringLiteral("the model's box is %1,%2 %3x%4")
                            .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
    // Inside the model, away from its edges: the lit grey, opaque.
    int inside = 0;
    for (int y = 1; y + 1 < size; ++y)
        for (int x = 1; x + 1 < size; ++x) {
            bool covered = true;
            for (int dy = -1; dy <= 1 && covered; ++dy)
                for (int dx = -1; dx <= 1 && covered; ++dx)
                    covered = qAlpha(picture.pixel(x + dx, y + dy)) == 255
                              && picture.pixel(x + dx, y + dy) != background;
            if (!covered)
                continue;
            ++inside;
            const QRgb p = picture.pixel(x, y);
            QVERIFY2(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) > 0 && qRed(p) < 200,
                     qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(p, 8, 16)));
        }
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
    absent.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    QCOMPARE(run(program, {input, second}, absent).status, 0);
    QFile a(first), b(second);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QVERIFY(a.readAll() == b.readAll());
}

void tst_Thumbnailer::normals_data()
{
    using namespace StlMeshes;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("like");
    QTest::addColumn<bool>("same");

    const Mesh cube = box({-1, -1, -1}, {1, 1, 1}, 2);
    Mesh withDegenerate = cube;
    withDegenerate.insert(3, Triangle{{-0.5, -0.5, 1}, {0, 0, 1}, {0.5, 0.5, 1}});
    QTest::newRow("zero normals, ASCII") << ascii(cube, Normals::Zero) << ascii(cube) << true;
    QTest::newRow("zero normals, binary") << binary(cube, Normals::Zero) << binary(cube) << true;
    QTest::newRow("NaN normals") << binary(cube, Normals::NotANumber) << binary(cube) << true;
    QTest::newRow("a facet in a line among good ones") << ascii(withDegenerate, Normals::Zero) << ascii(cube) << true;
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
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll() == b.readAll(), same);
}

void tst_Thumbnailer::views_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<Check>("check");

    // Which quarter of the model's box holds nothing: the L's open corner.
    const auto openAt = [](bool right) {
        return Check([right](const QImage& image, const QRect& box, QString* seen) {
            const QRect corner(right ? box.center().x() + box.width() / 8 : box.left(), box.top(), box.width() * 3 / 8,
                               box.height() * 3 / 8);
            const bool empty = drawnBox(image.copy(corner), qRgba(0, 0, 0, 0)).isEmpty();
            *seen = QStringLiteral("the %1 top corner is %2").arg(right ? "right" : "left", empty ? "empty" : "drawn");
            return empty;
        });
    };
    const auto shaped = [](bool wide) {
        return Check([wide](const QImage&, const QRect& box, QString* seen) {
            *seen = QStringLiteral("the model is %1 x %2").arg(box.width()).arg(box.height());
            return wide ? box.width() > 3 * box.height() : box.height() > 3 * box.width();
        });
    };
    QTest::newRow("front: the L as drawn, open at the top right") << "front" << openAt(true);
    QTest::newRow("rear: the L mirrored, open at the top left") << "rear" << openAt(false);
    QTest::newRow("top: seen from above, wide and flat") << "top" << shaped(true);
    QTest::newRow("bottom: seen from below, wide and flat") << "bottom" << shaped(true);
    QTest::newRow("left: seen from the side, tall and narrow") << "left" << shaped(false);
    QTest::newRow("right: seen from the other side, tall and narrow") << "right" << shaped(false);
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
    QVERIFY2(check(picture, drawnBox(picture, qRgba(0, 0, 0, 0)), &seen), qPrintable(seen));
}

void tst_Thumbnailer::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");  // the input file's; null: none
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("output");  // under the fixture folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");

    const QByteArray good = solid(box(0, 0, 0, 1, 1, 1));
    QByteArray cut(84 + 50 * 4, '\0');
    cut[80] = 10;  // ten records promised, four there
    QTest::newRow("a missing file") << QByteArray() << QStringList() << "out/p.png" << 1 << "cannot load";
    QTest::newRow("a damaged file") << QByteArray(good).replace("vertex 1 ", "vertex one ") << QStringList()
                                    << "out/p.png" << 1 << "cannot load";
    QTest::newRow("a binary file cut short") << cut << QStringList() << "out/p.png" << 1 << "cannot load";
    QTest::newRow("an empty model") << QByteArray("solid nothing\nendsolid nothing\n") << QStringList()
                                    << "out/p.png" << 1 << "holds no facets";
    QTest::newRow("a size too small") << good << QStringList{"-s", "8"} << "out/p.png" << 2 << "the size must be";
    QTest::newRow("a size too large") << good << QStringList{"-s", "8192"} << "out/p.png" << 2 << "the size must be";
    QTest::newRow("a size that is no number") << good << QStringList{"-s", "big"} << "out/p.png" << 2
                                              << "the size must be";
    QTest::newRow("a view that does not exist") << good << QStringList{"--view", "sideways"} << "out/p.png" << 2
                                                << "no view";
    QTest::newRow("a colour that does not exist") << good << QStringList{"--background", "#12"} << "out/p.png" << 2
                                                  << "no colour";
    QTest::newRow("an output folder that does not exist") << good << QStringList() << "missing/p.png" << 1
                                                          << "cannot write";
    QTest::newRow("a model too large for the memory left")
        << QByteArray() << QStringList{"memory"} << "out/p.png" << 1 << "cannot load";
}

// One line on standard error, the status, and no file at all in the folder.
void tst_Thumbnailer::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, options);
    QFETCH(QString, output);
    QFETCH(int, status);
    QFETCH(QString, says);

    for (const QString& name : leftovers())
        QFile::remove(dir.filePath(QStringLiteral("out/") + name));
    QString input = dir.filePath(QStringLiteral("absent.stl"));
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
        QByteArray head(80, ' ');
        const uint32_t count = 2000000;
        head.append(reinterpret_cast<const char*>(&count), 4);
        file.write(head);
        const QByteArray records(50 * 10000, '\0');
        for (int i = 0; i < 200; ++i)
            file.write(records);
        file.close();
        result = run(QStringLiteral("sh"), {"-c", "ulimit -v 200000; exec \"$0\" \"$1\" \"$2\"", program, file.fileName(),
                                            dir.filePath(output)});
        input = file.fileName();
    } else {
        result = run(program, options + QStringList{input, dir.filePath(output)});
    }
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.count('\n') == (status == 2 ? 2 : 1) && result.err.contains(says.toUtf8()),
             result.err.constData());
    QCOMPARE(leftovers(), QStringList());
    QVERIFY(!QFile::exists(dir.filePath(output)));
}

// Killed at any moment, the program leaves no picture and no part of one.
void tst_Thumbnailer::killedLeavesNothing()
{
    QByteArray text = "solid big\n";
    for (int i = 0; i < 200000; ++i)
        text += "facet normal 0 0 1\nvertex " + QByteArray::number(i % 500) + " " + QByteArray::number(i / 500)
                + " 0\nvertex " + QByteArray::number(i % 500 + 1) + " " + QByteArray::number(i / 500)
                + " 0\nvertex " + QByteArray::number(i % 500) + " " + QByteArray::number(i / 500 + 1)
                + " 0\nendfacet\n";
    const QString input = model(QStringLiteral("killed.stl"), text);
    for (const int after : {50, 150, 300}) {
        for (const QString& name : leftovers())
            QFile::remove(dir.filePath(QStringLiteral("out/") + name));
        QProcess process;
        process.setProcessEnvironment(headless());
        process.start(program, {"-s", "1024", input, dir.filePath(QStringLiteral("out/killed.png"))});
        QVERIFY(process.waitForStarted());
        QTest::qWait(after);
        process.kill();
        process.waitForFinished();
        const QStringList left = leftovers();
        // Done before the kill: then the whole picture, alone.
        QVERIFY2(left.isEmpty() || left == QStringList{"killed.png"}, qPrintable(left.join(QLatin1Char(' '))));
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
    QStringList words = entry.value(QStringLiteral("Exec")).toString().split(QLatin1Char(' '));
    const QString input = model(QStringLiteral("entry.stl"), solid(box(0, 0, 0, 1, 1, 1)));
    const QString output = dir.filePath(QStringLiteral("entry.png"));
    for (QString& word : words)
        word.replace(QLatin1String("%s"), QLatin1String("128"))
            .replace(QLatin1String("%i"), input)
            .replace(QLatin1String("%o"), output);
    QCOMPARE(words.first(), QStringLiteral("tessaro-thumbnailer"));
    const QString found = QStandardPaths::findExecutable(words.first(), {QFileInfo(program).absolutePath()});
    QCOMPARE(run(found, words.mid(1)).status, 0);
    QCOMPARE(QImage(output).size(), QSize(128, 128));
}

void tst_Thumbnailer::helpAndVersion()
{
    const Run help = run(program, {"--help"});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith("usage: tessaro-thumbnailer [-s SIZE]"));
    const Run version = run(program, {"--version"});
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, QByteArray("tessaro-thumbnailer " TESSARO_VERSION "\n"));
}

QTEST_GUILESS_MAIN(tst_Thumbnailer)
#include "tst_thumbnailer.moc"
