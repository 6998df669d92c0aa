// The keys a viewer's users reach for, pressed on a real window under an X
// server: the draw modes, the normals, the projection, full screen, the
// saved picture, the folder walked, the reload, the list of keys.

#include "gl_item.h"
#include "gl_item_probe.h"
#include "keys.h"
#include "keys_panel.h"
#include "mainwindow.h"
#include "pixel_box.h"
#include "stl_meshes.h"
#include "window_driver.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

using StlMeshes::Normals;

GL_Item* viewOf(const MainWindow& window)
{
    return window.findChild<GL_Item*>(QStringLiteral("PanelGL"));
}

// A cube of side 2 * half about the origin, each face cut into n x n squares:
// 12 n^2 facets.
QByteArray cube(double half, int n = 1, Normals normals = Normals::RightHand)
{
    return StlMeshes::ascii(StlMeshes::box({-half, -half, -half}, {half, half, half}, n), normals);
}

// The options a named file starts with, as the command line gives them.
StartOptions launcherWay()
{
    StartOptions options;
    options.fit = true;
    options.redrawOnChange = true;
    options.showChanges = true;
    options.launcherWay = true;
    return options;
}

// The part of the view that can be seen, in the device pixels of its frames.
QRect seenPart(GL_Item& view)
{
    const QRect seen = view.visibleRegion().boundingRect();
    const qreal scale = view.devicePixelRatioF();
    return QRectF(QPointF(seen.topLeft()) * scale, QSizeF(seen.size()) * scale).toAlignedRect();
}

// A point of a picture in fractions of the box around the model.
QRgb at(const QImage& picture, const QRect& box, double x, double y)
{
    return picture.pixel(box.x() + int(x * box.width()), box.y() + int(y * box.height()));
}

int grey(QRgb c)
{
    return qGray(c);
}

// The model's part of a picture: what is not the background.
QRect modelBox(const QImage& picture)
{
    const QRgb background = qRgb(50, 50, 50);
    return pixelBox(picture, [&](int x, int y) { return (picture.pixel(x, y) & 0xffffff) != (background & 0xffffff); });
}

void saveOnFailure(const QImage& picture, const QString& name)
{
    if (QTest::currentTestFailed())
        picture.save(QDir::temp().filePath(QStringLiteral("tst_keys_%1.png").arg(name)));
}

}  // namespace

class tst_Keys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void drawModes();
    void normalsByTheWindingOrTheFile();
    void perspectiveFramesAndComesBack();
    void perspectiveKeepsAFarModelInFront();
    void fullScreenAndBack();
    void savesThePictureShown();
    void walksTheFolderInAFileManagersOrder();
    void reloadsOnF5WithoutFollowing();
    void fitsAReloadUntilTheCameraMoves();
    void listsTheKeys();

private:
    // A window opened on `file` as the launcher opens it, shown, active, the
    // model on screen with `facets` facets.
    std::unique_ptr<MainWindow> open(const QString& file, int facets, const StartOptions& options = launcherWay());
    // The same on a cube of side 60 about the origin, each face in n x n squares.
    std::unique_ptr<MainWindow> openCube(const QString& name, int n);
    void press(MainWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    QTemporaryDir dir;
};

void tst_Keys::initTestCase()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(dir.isValid());
}

std::unique_ptr<MainWindow> tst_Keys::open(const QString& file, int facets, const StartOptions& options)
{
    auto window = std::make_unique<MainWindow>(file, options);
    window->resize(960, 640);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    GL_Item* view = viewOf(*window);
    if (!QTest::qWaitFor([&] { return int(view->STL_Volume->Solid.size()) == facets && !view->frameWanted(); }, 10000))
        return nullptr;
    return window;
}

std::unique_ptr<MainWindow> tst_Keys::openCube(const QString& name, int n)
{
    const QString file = dir.filePath(name);
    if (!FixtureFile::write(file, cube(30, n)))
        return nullptr;
    return open(file, 12 * n * n);
}

void tst_Keys::press(MainWindow& window, int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(&window, Qt::Key(key), modifiers);
}

// In the front view the cube's front face is a square with one diagonal; a
// point a quarter across on the middle line lies on no edge of either face
// seen and off the axis frame.
void tst_Keys::drawModes()
{
    const auto window = openCube(QStringLiteral("modes.stl"), 1);
    QVERIFY(window);
    GL_Item& view = *viewOf(*window);
    press(*window, Qt::Key_F, Qt::ControlModifier);

    const QImage shaded = GL_ItemProbe::frame(view);
    const QRect box = modelBox(shaded);
    QVERIFY(!box.isEmpty());
    const QRgb face = at(shaded, box, 0.25, 0.5);
    QVERIFY2(grey(face) > 60, "the front face is lit");

    press(*window, Qt::Key_W);
    const QImage edges = GL_ItemProbe::frame(view);
    QCOMPARE(at(edges, box, 0.25, 0.5), face);
    // The diagonal of the front face, dark across the lit face.
    const QRect dark = pixelBox(edges, [&](int x, int y) {
        return box.contains(x, y) && grey(edges.pixel(x, y)) < 35 && grey(shaded.pixel(x, y)) > 60;
    });
    saveOnFailure(edges, QStringLiteral("edges"));
    QVERIFY2(dark.width() > box.width() / 2 && dark.height() > box.height() / 2, "the edges are drawn over the faces");

    press(*window, Qt::Key_W);
    const QImage wireframe = GL_ItemProbe::frame(view);
    saveOnFailure(wireframe, QStringLiteral("wireframe"));
    QCOMPARE(at(wireframe, box, 0.25, 0.5) & 0xffffff, qRgb(50, 50, 50) & 0xffffff);
    // The outline in the model's own grey, unlit, where the faces' edges
    // were (lines reach a pixel further than the faces they bound).
    const QRect outline = modelBox(wireframe);
    QVERIFY(qAbs(outline.left() - box.left()) <= 1 && qAbs(outline.right() - box.right()) <= 1);
    QVERIFY(qAbs(outline.top() - box.top()) <= 1 && qAbs(outline.bottom() - box.bottom()) <= 1);
    QCOMPARE(wireframe.pixel(outline.left() + outline.width() / 4, outline.top()) & 0xffffff,
             qRgb(100, 100, 100) & 0xffffff);

    press(*window, Qt::Key_W);
    QCOMPARE(GL_ItemProbe::frame(view), shaded);
}

// Normals at right angles to their facets: lit as the shape is by the
// winding, dark by the file's own.
void tst_Keys::normalsByTheWindingOrTheFile()
{
    const QString wrong = dir.filePath(QStringLiteral("wrong.stl"));
    const QString right = dir.filePath(QStringLiteral("right.stl"));
    QVERIFY(FixtureFile::write(wrong, cube(30, 1, Normals::Perpendicular)));
    QVERIFY(FixtureFile::write(right, cube(30)));
    const auto window = open(wrong, 12);
    QVERIFY(window);
    GL_Item& view = *viewOf(*window);

    const QImage byWinding = GL_ItemProbe::frame(view);
    press(*window, Qt::Key_N);
    const QImage byFile = GL_ItemProbe::frame(view);
    const QRect box = modelBox(byWinding);
    saveOnFailure(byFile, QStringLiteral("stored_normals"));
    QVERIFY2(grey(at(byWinding, box, 0.3, 0.3)) > grey(at(byFile, box, 0.3, 0.3)) + 30,
             "the file's wrong normals leave the face dark");
    press(*window, Qt::Key_N);
    QCOMPARE(GL_ItemProbe::frame(view), byWinding);

    // Lit by the winding, the wrong file looks as the right one does.
    const auto rightWindow = open(right, 12);
    QVERIFY(rightWindow);
    QCOMPARE(GL_ItemProbe::frame(*viewOf(*rightWindow)), byWinding);
}

void tst_Keys::perspectiveFramesAndComesBack()
{
    const auto window = openCube(QStringLiteral("projection.stl"), 2);
    QVERIFY(window);
    GL_Item& view = *viewOf(*window);
    const QImage flat = GL_ItemProbe::frame(view);

    press(*window, Qt::Key_P);
    const QImage deep = GL_ItemProbe::frame(view);
    QVERIFY(deep != flat);
    // Framed in perspective: the whole model in the part seen, filling it
    // about as the flat fit does.
    const QRect seen = seenPart(view);
    const QRect box = modelBox(deep);
    saveOnFailure(deep, QStringLiteral("perspective"));
    QVERIFY2(seen.contains(box), qPrintable(QStringLiteral("model at %1,%2 %3x%4")
                                                 .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    QVERIFY(box.width() > 0.8 * seen.width() || box.height() > 0.8 * seen.height());
    QVERIFY(qAbs(box.center().x() - seen.center().x()) <= 0.05 * seen.width());

    // The same framing from a preset, after a zoom.
    QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    press(*window, Qt::Key_Home);
    QCOMPARE(modelBox(GL_ItemProbe::frame(view)), box);

    press(*window, Qt::Key_P);
    QCOMPARE(GL_ItemProbe::frame(view), flat);
}

// The camera turns about the origin: a part far from it is framed with a
// zoom that keeps it in front of the eye and within the view's depth, never
// one that grows without bound.
void tst_Keys::perspectiveKeepsAFarModelInFront()
{
    const QString file = dir.filePath(QStringLiteral("far.stl"));
    QVERIFY(FixtureFile::write(file, StlMeshes::ascii(StlMeshes::box({1e6, 1e6, 1e6}, {1e6 + 60, 1e6 + 60, 1e6 + 60}))));
    const auto window = open(file, 12);
    QVERIFY(window);
    GL_Item& view = *viewOf(*window);
    const GLfloat flat = GL_ItemProbe::zoom(view);
    for (int key : {Qt::Key_I, Qt::Key_F}) {
        press(*window, Qt::Key_P);
        press(*window, key, Qt::ControlModifier);
        const GLfloat deep = GL_ItemProbe::zoom(view);
        QVERIFY2(std::isnormal(deep) && deep <= 1.5f * flat, qPrintable(QString::number(double(deep))));
        press(*window, Qt::Key_P);
    }
}

void tst_Keys::fullScreenAndBack()
{
    const auto window = openCube(QStringLiteral("full.stl"), 1);
    QVERIFY(window);
    const QSize before = window->size();
    const QRect screen = window->screen()->geometry();

    press(*window, Qt::Key_F11);
    QTRY_VERIFY(window->isFullScreen());
    QTRY_COMPARE(window->geometry(), screen);
    press(*window, Qt::Key_F11);
    QTRY_VERIFY(!window->isFullScreen());
    QTRY_COMPARE(window->size(), before);

    // Escape leaves it too.
    press(*window, Qt::Key_F11);
    QTRY_COMPARE(window->geometry(), screen);
    press(*window, Qt::Key_Escape);
    QTRY_COMPARE(window->size(), before);
}

void tst_Keys::savesThePictureShown()
{
    const auto window = openCube(QStringLiteral("saved.stl"), 2);
    QVERIFY(window);
    GL_Item& view = *viewOf(*window);
    press(*window, Qt::Key_W);

    const QString picture = dir.filePath(QStringLiteral("chosen.png"));
    QString proposed;
    WhenShown<QFileDialog> answer([&](QFileDialog* dialog) {
        const QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        proposed = QDir(dialog->directory()).filePath(edit ? edit->text() : QString());
        dialog->selectFile(picture);
        const QDialogButtonBox* buttons = dialog->findChild<QDialogButtonBox*>();
        if (QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr)
            QTest::mouseClick(save, Qt::LeftButton);
    });
    press(*window, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(answer.seen);
    QCOMPARE(proposed, dir.filePath(QStringLiteral("saved.png")));

    QImage saved(picture);
    QVERIFY(!saved.isNull());
    const QImage frame = GL_ItemProbe::frame(view).copy(seenPart(view));
    QCOMPARE(saved.size(), frame.size());
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), frame.convertToFormat(QImage::Format_RGB32));
}

// a.stl, B2.STL, b3.stl (damaged), b10.stl and notes.txt: walked a, B2, b10
// with b3 skipped, and nothing past either end.
void tst_Keys::walksTheFolderInAFileManagersOrder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto path = [&](const char* name) { return folder.filePath(QLatin1String(name)); };
    QVERIFY(FixtureFile::write(path("a.stl"), cube(30, 1)));
    QVERIFY(FixtureFile::write(path("B2.STL"), cube(30, 2)));
    QVERIFY(FixtureFile::write(path("b3.stl"), "solid broken\nfacet normal 0 0 1\n outer loop\n"));
    QVERIFY(FixtureFile::write(path("b10.stl"), cube(30, 3)));
    QVERIFY(FixtureFile::write(path("notes.txt"), cube(30, 4)));
    const auto window = open(path("a.stl"), 12);
    QVERIFY(window);
    const GL_Item& view = *viewOf(*window);
    const auto facets = [&] { return int(view.STL_Volume->Solid.size()); };
    QCOMPARE(window->windowTitle(), QStringLiteral("a.stl - Tessaro"));

    press(*window, Qt::Key_Left);
    QCOMPARE(facets(), 12);
    press(*window, Qt::Key_Right);
    QCOMPARE(facets(), 48);
    QCOMPARE(window->windowTitle(), QStringLiteral("B2.STL - Tessaro"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tessaro: cannot load \".*b3\\.stl\": ")));
    press(*window, Qt::Key_Right);
    QCOMPARE(facets(), 108);
    QCOMPARE(window->windowTitle(), QStringLiteral("b10.stl - Tessaro"));
    press(*window, Qt::Key_Right);
    QCOMPARE(facets(), 108);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tessaro: cannot load \".*b3\\.stl\": ")));
    press(*window, Qt::Key_Left);
    QCOMPARE(facets(), 48);
    press(*window, Qt::Key_Left);
    QCOMPARE(facets(), 12);
    QCOMPARE(window->windowTitle(), QStringLiteral("a.stl - Tessaro"));

    // The plain start keeps the toolkit's untitled window.
    MainWindow plain;
    QCOMPARE(plain.windowTitle(), QString());
}

void tst_Keys::reloadsOnF5WithoutFollowing()
{
    const QString file = dir.filePath(QStringLiteral("unfollowed.stl"));
    QVERIFY(FixtureFile::write(file, cube(30, 1)));
    StartOptions options = launcherWay();
    options.follow = false;
    options.showChanges = false;
    const auto window = open(file, 12, options);
    QVERIFY(window);
    QVERIFY(saveOver(file, cube(30, 2)));
    press(*window, Qt::Key_F5);
    QCOMPARE(int(viewOf(*window)->STL_Volume->Solid.size()), 48);
}

// With --fit a reload frames the new version while the camera is where
// the fit left it, and keeps the camera once the user has zoomed.
void tst_Keys::fitsAReloadUntilTheCameraMoves()
{
    const QString file = dir.filePath(QStringLiteral("growing.stl"));
    QVERIFY(FixtureFile::write(file, cube(10)));
    StartOptions options = launcherWay();
    options.showChanges = false;
    const auto window = open(file, 12, options);
    QVERIFY(window);
    GL_Item& view = *viewOf(*window);
    const GLfloat small = GL_ItemProbe::zoom(view);

    QVERIFY(saveOver(file, cube(40, 2)));
    QTRY_COMPARE(int(view.STL_Volume->Solid.size()), 48);
    QCOMPARE(GL_ItemProbe::zoom(view), small / 4);

    QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    const GLfloat zoomed = GL_ItemProbe::zoom(view);
    QVERIFY(saveOver(file, cube(10, 3)));
    QTRY_COMPARE(int(view.STL_Volume->Solid.size()), 108);
    QCOMPARE(GL_ItemProbe::zoom(view), zoomed);
}

void tst_Keys::listsTheKeys()
{
    const auto window = openCube(QStringLiteral("keys.stl"), 1);
    QVERIFY(window);
    const KeysPanel* panel = window->findChild<KeysPanel*>();
    QVERIFY(panel);
    QVERIFY(!panel->isVisible());

    press(*window, Qt::Key_F1);
    QVERIFY(panel->isVisible());
    for (const Keys::Key* key = Keys::begin(); key != Keys::end(); ++key)
        if (!Keys::shown(*key).isEmpty())
            QVERIFY2(panel->text().contains(QStringLiteral("<b>%1</b>").arg(Keys::shown(*key).toHtmlEscaped())),
                     qPrintable(Keys::shown(*key)));
    press(*window, Qt::Key_F1);
    QVERIFY(!panel->isVisible());
    press(*window, Qt::Key_F1);
    press(*window, Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
}

QTEST_MAIN(tst_Keys)
#include "tst_keys.moc"
