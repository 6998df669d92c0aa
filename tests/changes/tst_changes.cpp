// --show-changes in real frames: a cube, then versions of it saved over it by
// another program, beside a window that follows the same file unmarked.

#include "gl_item.h"
#include "gl_item_probe.h"
#include "mainwindow.h"
#include "message_catcher.h"
#include "pixel_box.h"
#include "stl_writer.h"
#include "window_driver.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector3D>
#include <QtTest>

#include <functional>
#include <memory>
#include <cstring>
#include <set>
#include <utility>

namespace {

// A cube 200 wide about the origin, each face a grid of 10 x 10 cells of two
// facets; a notch is a pit 40 deep under a block of cells of the top face.
constexpr int Cells = 10;
constexpr double Half = 100;
constexpr double Cell = 2 * Half / Cells;
constexpr double Depth = 40;

using CellSet = std::set<std::pair<int, int>>;

struct Triangle {
    QVector3D a, b, c;
};

void quad(QVector<Triangle>& out, const QVector3D& p, const QVector3D& u, const QVector3D& v)
{
    out.push_back({p, p + u, p + u + v});
    out.push_back({p, p + u + v, p + v});
}

// The first `kept` faces of the cube, all six by default.
QByteArray cube(const CellSet& notch, const QVector3D& shift = {}, int kept = 6)
{
    QVector<Triangle> t;
    // Each face: its corner, and its two edges along the grid.
    const QVector3D faces[6][3] = {
        {{-1, -1, 1}, {2, 0, 0}, {0, 2, 0}},   {{-1, 1, -1}, {2, 0, 0}, {0, -2, 0}},
        {{-1, -1, -1}, {2, 0, 0}, {0, 0, 2}},  {{-1, 1, 1}, {2, 0, 0}, {0, 0, -2}},
        {{-1, -1, -1}, {0, 0, 2}, {0, 2, 0}},  {{1, -1, 1}, {0, 0, -2}, {0, 2, 0}},
    };
    for (int f = 0; f < kept; ++f)
        for (int i = 0; i < Cells; ++i)
            for (int j = 0; j < Cells; ++j) {
                if (f == 0 && notch.count({i, j}))
                    continue;
                const QVector3D u = faces[f][1] * float(Half / Cells), v = faces[f][2] * float(Half / Cells);
                quad(t, faces[f][0] * float(Half) + u * float(i) + v * float(j), u, v);
            }
    const QVector3D down(0, 0, float(-Depth));
    for (const auto& cell : notch) {
        const QVector3D p(float(-Half + Cell * cell.first), float(-Half + Cell * cell.second), float(Half));
        const QVector3D u(float(Cell), 0, 0), v(0, float(Cell), 0);
        quad(t, p + down, u, v);
        // A wall wherever the next cell is not in the pit.
        if (!notch.count({cell.first - 1, cell.second}))
            quad(t, p, down, v);
        if (!notch.count({cell.first + 1, cell.second}))
            quad(t, p + u, v, down);
        if (!notch.count({cell.first, cell.second - 1}))
            quad(t, p, u, down);
        if (!notch.count({cell.first, cell.second + 1}))
            quad(t, p + v, down, u);
    }
    std::vector<STL_Facet> facets;
    facets.reserve(std::size_t(t.size()));
    const auto point = [](const QVector3D& p) { return STL_Point{p.x(), p.y(), p.z()}; };
    for (const Triangle& triangle : t)
        facets.push_back({{point(triangle.a + shift), point(triangle.b + shift), point(triangle.c + shift)},
                          point(QVector3D::normal(triangle.a, triangle.b, triangle.c))});
    return StlWriter::ascii(facets, "cube");
}

const CellSet NotchA{{4, 4}, {4, 5}, {5, 4}, {5, 5}};
const CellSet NotchB{{1, 7}, {2, 7}, {1, 8}, {2, 8}};
const CellSet BothNotches{{4, 4}, {4, 5}, {5, 4}, {5, 5}, {1, 7}, {2, 7}, {1, 8}, {2, 8}};
// A 2 x 2 pit takes 8 facets of the face and adds a floor of 8 and 8 walls.
constexpr int NotchNew = 24;
constexpr int NotchGone = 8;
constexpr int CubeFacets = 6 * Cells * Cells * 2;
constexpr int FaceFacets = Cells * Cells * 2;

bool isAmber(QRgb c)
{
    return qRed(c) > qBlue(c) + 40 && qGreen(c) > qBlue(c) + 20 && qGreen(c) < qRed(c);
}

bool isDarkRed(QRgb c)
{
    return qRed(c) > 110 && qRed(c) < 190 && qGreen(c) < 50 && qBlue(c) < 50;
}

int count(const QImage& image, bool (*kind)(QRgb))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += kind(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The box around the pixels where two pictures differ, a little widened;
// empty when they are the same.
QRect differing(const QImage& a, const QImage& b, int margin = 2)
{
    const QRect box = pixelBox(a, [&](int x, int y) { return a.pixel(x, y) != b.pixel(x, y); });
    return box.isNull() ? box : box.adjusted(-margin, -margin, margin, margin);
}

bool same(const std::vector<STL_Facet>& a, const std::vector<STL_Facet>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(STL_Facet)) == 0);
}

GL_Item* viewOf(const MainWindow& window)
{
    return window.findChild<GL_Item*>(QStringLiteral("PanelGL"));
}

}  // namespace

class tst_Changes : public QObject {
    Q_OBJECT

private slots:
    // A window follows its file: it goes with its test.
    void cleanup()
    {
        withMarks = without = nullptr;
        markingWindow.reset();
        plainWindow.reset();
    }
    void initTestCase();
    void marksWhatAReloadChanged();
    void marksAVersionWithLess_data();
    void marksAVersionWithLess();
    void drawsAReloadAtOnce_data();
    void drawsAReloadAtOnce();

private:
    // Saves `bytes` over the file and waits until both windows hold it, and
    // for a line in `lines`: that of its marks, which come after its picture,
    // or the follower's for an emptied version.
    void save(const QByteArray& bytes);
    QImage marked();
    QImage plain();
    void saveOnFailure(const QImage& image, const char* name);

    QTemporaryDir dir;
    QString path;
    // The cube saved at `file`, and two windows on it, one marking, shown.
    void openBoth(const QString& file);

    std::unique_ptr<MainWindow> markingWindow;
    std::unique_ptr<MainWindow> plainWindow;
    MainWindow* withMarks = nullptr;
    MainWindow* without = nullptr;
    const MessageCatcher* lines = nullptr;
};

void tst_Changes::initTestCase()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(dir.isValid());
    path = dir.filePath(QStringLiteral("part.stl"));
}

void tst_Changes::openBoth(const QString& file)
{
    QVERIFY(saveOver(file, cube({})));
    StartOptions options;
    options.fit = true;
    options.showChanges = true;
    markingWindow = std::make_unique<MainWindow>(file, options);
    options.showChanges = false;
    plainWindow = std::make_unique<MainWindow>(file, options);
    withMarks = markingWindow.get();
    without = plainWindow.get();
    for (MainWindow* window : {withMarks, without}) {
        window->resize(360, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(int(viewOf(*window)->STL_Volume->Solid.size()), CubeFacets);
    }
}

void tst_Changes::save(const QByteArray& bytes)
{
    const int marked = lines->other.size();
    QVERIFY(saveOver(path, bytes));
    STL model;
    QVERIFY(model.OpenFile(path));
    QTRY_VERIFY(same(viewOf(*withMarks)->STL_Volume->Solid, model.Solid));
    QTRY_VERIFY(same(viewOf(*without)->STL_Volume->Solid, model.Solid));
    QTRY_VERIFY(lines->other.size() > marked);
}

QImage tst_Changes::marked()
{
    return GL_ItemProbe::frame(*viewOf(*withMarks));
}

// The unmarked window's picture under the marked one's camera.
QImage tst_Changes::plain()
{
    GL_Item* from = viewOf(*withMarks);
    GL_Item* to = viewOf(*without);
    to->setXRotation(GL_ItemProbe::xRot(*from));
    to->setYRotation(GL_ItemProbe::yRot(*from));
    to->setZRotation(GL_ItemProbe::zRot(*from));
    GL_ItemProbe::setPan(*to, GL_ItemProbe::dx(*from), GL_ItemProbe::dy(*from));
    GL_ItemProbe::setZoom(*to, GL_ItemProbe::zoom(*from));
    return GL_ItemProbe::frame(*to);
}

void tst_Changes::saveOnFailure(const QImage& image, const char* name)
{
    if (QTest::currentTestFailed())
        image.save(QDir::temp().filePath(QStringLiteral("tst_changes_%1.png").arg(QLatin1String(name))));
}

void tst_Changes::marksWhatAReloadChanged()
{
    openBoth(path);
    if (QTest::currentTestFailed())
        return;
    MainWindow& marking = *markingWindow;
    const MessageCatcher catcher;
    lines = &catcher;
    const QString name = QStringLiteral("tessaro: \"%1\": ").arg(path);

    const QImage cubePicture = plain();
    QCOMPARE(marked(), cubePicture);  // the two windows draw alike

    // A notch: marks inside it, nowhere else.
    save(cube(NotchA));
    QCOMPARE(catcher.other.join('\n'), name + QStringLiteral("%1 facets new, %2 gone").arg(NotchNew).arg(NotchGone));
    QImage withNotch = marked();
    const QImage notchPlain = plain();
    const QRect notchRegion = differing(cubePicture, notchPlain);
    QVERIFY(!notchRegion.isEmpty());
    const QRect marks = differing(withNotch, notchPlain, 0);
    QVERIFY2(notchRegion.contains(marks), qPrintable(QStringLiteral("marks at %1,%2 %3x%4")
                                                         .arg(marks.x()).arg(marks.y())
                                                         .arg(marks.width()).arg(marks.height())));
    QVERIFY2(count(withNotch, isAmber) > 30, "no new facets marked");
    QVERIFY2(count(withNotch, isDarkRed) > 30, "no gone facets outlined");
    QCOMPARE(count(withNotch.copy(notchRegion), isAmber), count(withNotch, isAmber));
    QCOMPARE(count(withNotch.copy(notchRegion), isDarkRed), count(withNotch, isDarkRed));
    QCOMPARE(count(notchPlain, isAmber) + count(notchPlain, isDarkRed), 0);
    saveOnFailure(withNotch, "notch");

    // The user turns the model to look: the marks stay.
    GL_Item* view = viewOf(marking);
    QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, QPoint(180, 150));
    QMouseEvent move(QEvent::MouseMove, QPointF(195, 160), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, QPoint(195, 160));
    const QImage turned = marked();
    QVERIFY(turned != withNotch);
    QVERIFY2(count(turned, isAmber) > 30 && count(turned, isDarkRed) > 30, "a drag lost the marks");

    // Escape: the picture of the unmarked model.
    marking.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&marking));
    QTest::keyClick(&marking, Qt::Key_Escape);
    QCOMPARE(marked(), plain());

    // A second notch: only it is marked.
    const QImage beforeSecond = plain();
    save(cube(BothNotches));
    QCOMPARE(catcher.other.filter(QStringLiteral("tessaro: ")).last(), name + QStringLiteral("%1 facets new, %2 gone").arg(NotchNew).arg(NotchGone));
    const QImage second = marked();
    const QImage secondPlain = plain();
    const QRect secondRegion = differing(beforeSecond, secondPlain);
    QVERIFY(!secondRegion.isEmpty());
    QVERIFY(secondRegion.contains(differing(second, secondPlain, 0)));
    QVERIFY(count(second.copy(secondRegion), isAmber) > 30);
    QCOMPARE(count(second.copy(secondRegion), isAmber), count(second, isAmber));
    saveOnFailure(second, "second");

    // The whole model moved: nothing marked, and said so.
    save(cube(BothNotches, QVector3D(7, 0, 0)));
    QCOMPARE(catcher.other.filter(QStringLiteral("tessaro: ")).last(), name + QStringLiteral("changed everywhere; nothing marked"));
    QCOMPARE(marked(), plain());

    // Marks, then a file from the dialog: no change of this one, no marks.
    // (The first notch filled again: its top cells new, its pit gone.)
    save(cube(NotchB, QVector3D(7, 0, 0)));
    QCOMPARE(catcher.other.filter(QStringLiteral("tessaro: ")).last(), name + QStringLiteral("%1 facets new, %2 gone").arg(NotchGone).arg(NotchNew));
    QVERIFY(count(marked(), isAmber) > 30);
    const QString other = dir.filePath(QStringLiteral("other.stl"));
    QVERIFY(saveOver(other, cube(NotchA)));
    const WhenShown<QFileDialog> driver([&](QFileDialog* dialog) { choose(dialog, dir.path(), QStringLiteral("other.stl")); });
    marking.handleOpenFile();
    QCOMPARE(int(view->STL_Volume->Solid.size()), CubeFacets - NotchGone + NotchNew);
    const QImage opened = marked();
    QCOMPARE(count(opened, isAmber) + count(opened, isDarkRed), 0);
    QCOMPARE(catcher.other.filter(QStringLiteral("tessaro: ")).size(), 4);  // one a reload, none for the dialog
}

void tst_Changes::marksAVersionWithLess_data()
{
    QTest::addColumn<QByteArray>("version");  // saved over the cube
    QTest::addColumn<QString>("said");        // the marks' line, after the file's name; empty: none
    QTest::addColumn<bool>("outlined");       // what went is outlined

    const QString everywhere = QStringLiteral("changed everywhere; nothing marked");
    // Outlining most of the old model would hide what is left, or draw a
    // model that is not there. An empty version has the follower's one line.
    QTest::newRow("emptied: the empty view") << QByteArray() << QString() << false;
    QTest::newRow("text without facets: the empty view")
        << QByteArray("solid cube\nendsolid cube\n") << QString() << false;
    QTest::newRow("four faces of six gone: nothing marked") << cube({}, {}, 2) << everywhere << false;
    // Half is not more than half.
    QTest::newRow("three faces of six gone: outlined")
        << cube({}, {}, 3) << QStringLiteral("0 facets new, %1 gone").arg(3 * FaceFacets) << true;
}

void tst_Changes::marksAVersionWithLess()
{
    QFETCH(QByteArray, version);
    QFETCH(QString, said);
    QFETCH(bool, outlined);
    const QString file = dir.filePath(QStringLiteral("less.stl"));
    path = file;
    openBoth(file);
    if (QTest::currentTestFailed())
        return;
    const MessageCatcher catcher;
    lines = &catcher;
    save(version);
    if (said.isEmpty()) {
        const QString emptied = QStringLiteral("tessaro: \"%1\" changed and holds no facets now").arg(file);
        QTRY_COMPARE(catcher.other, QStringList({emptied, emptied}));
    } else {
        QVERIFY2(catcher.other.contains(QStringLiteral("tessaro: \"%1\": %2").arg(file, said)),
                 qPrintable(catcher.other.join('\n')));
    }
    const QImage drawn = marked();
    saveOnFailure(drawn, "less");
    if (outlined) {
        QVERIFY2(count(drawn, isDarkRed) > 30, "what went is not outlined");
    } else {
        QCOMPARE(count(drawn, isDarkRed), 0);
        QCOMPARE(drawn, plain());
    }
}

void tst_Changes::drawsAReloadAtOnce_data()
{
    QTest::addColumn<bool>("showChanges");
    QTest::newRow("plain") << false;
    QTest::newRow("--show-changes") << true;
}

// With the repaint timer stopped, a resting view still draws a reloaded
// version: the frame comes with the load, not with a tick.
void tst_Changes::drawsAReloadAtOnce()
{
    QFETCH(bool, showChanges);
    const QString file = dir.filePath(QStringLiteral("at_once.stl"));
    QVERIFY(saveOver(file, cube({})));
    StartOptions options;
    options.redrawOnChange = true;
    options.showChanges = showChanges;
    MainWindow window(file, options);
    window.resize(200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    GL_Item* view = viewOf(window);
    QTRY_COMPARE(int(view->STL_Volume->Solid.size()), CubeFacets);
    QTRY_VERIFY(!view->frameWanted());
    QTimer* repaint = window.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(repaint);
    repaint->stop();
    const MessageCatcher catcher;
    QVERIFY(saveOver(file, cube(NotchA)));
    QTRY_COMPARE(int(view->STL_Volume->Solid.size()), CubeFacets - NotchGone + NotchNew);
    QVERIFY2(!view->frameWanted(), "the reloaded model waits for a tick");
}

QTEST_MAIN(tst_Changes)
#include "tst_changes.moc"
