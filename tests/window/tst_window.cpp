// The main window as a user meets it: menus, keys, dialogs, drops, following.

#include "fixture_file.h"
#include "gl_item.h"
#include "gl_item_probe.h"
#include "inotify_reader.h"
#include "mainwindow.h"
#include "message_catcher.h"
#include "pixel_box.h"
#include "stl_writer.h"
#include "window_driver.h"
#include "view_text.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <functional>
#include <memory>

using ViewText::camera;
using ViewText::facets;

namespace {

// The camera's expected text right after start-up, and again once the Open dialog has closed,
// whichever way it was closed.
const QString Isometric = ViewText::preset(Scene::Isometric);

// One triangle lying in the plane z = 0. AxisFacets is the same triangle in the text form that
// facets() gives, one string per facet, normal first and then the three corners, so the two
// constants have to change together.
const QByteArray AxisFixture = StlWriter::ascii({{{{0, 0, 0}, {400, 0, 0}, {0, 400, 0}}, {0, 0, 1}}}, "axis");
const QStringList AxisFacets{"n 0 0 1 v 0 0 0 v 400 0 0 v 0 400 0"};

// The numbers differ from corner to corner, so swapped corners or coordinates would show in the
// text. The facets must also stay different from the axis fixture's: tests tell a replaced model
// from a kept one by comparing the two lists.
const QByteArray GoodFixture = StlWriter::ascii({{{{0, 1, 2}, {0, 3, 4}, {0, 5, 6}}, {1, 0, 0}},
                                                {{{7, 0, 8}, {9, 0, 10}, {11, 0, 12}}, {0, 1, 0}}},
                                               "good");
const QStringList GoodFacets{"n 1 0 0 v 0 1 2 v 0 3 4 v 0 5 6", "n 0 1 0 v 7 0 8 v 9 0 10 v 11 0 12"};

// Closed after two corners: the reader rejects the whole file.
const QByteArray RejectedFixture = "solid bad\n"
                                   "  facet normal 0 0 1\n"
                                   "    outer loop\n"
                                   "      vertex 0 0 0\n"
                                   "      vertex 1 0 0\n"
                                   "    endloop\n"
                                   "  endfacet\n"
                                   "endsolid bad\n";

// Compares the whole title, so a changed caption counts as no menu. An action with the right text
// but no menu behind it is passed over, and null means nothing matched.
QMenu* menuOf(const MainWindow& window, const QString& title)
{
    for (const QAction* menuAction : window.menuBar()->actions())
        if (menuAction->text() == title && menuAction->menu())
            return menuAction->menu();
    return nullptr;
}

// Gives null both when the menu is absent and when it has no entry of that text; the first match
// wins if a text occurs twice.
QAction* entry(const MainWindow& window, const QString& menuTitle, const QString& text)
{
    const QMenu* menu = menuOf(window, menuTitle);
    if (menu)
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
    return nullptr;
}

// Searches the window's child tree by object name and type. The result belongs to the window, so
// it is valid only as long as that window lives, and null means no such child.
GL_Item* viewOf(const MainWindow& window)
{
    return window.findChild<GL_Item*>(QStringLiteral("PanelGL"));
}

// Moves the camera off every preset, so a preset's effect shows.
void moveCamera(GL_Item* view)
{
    // homeKeyFramesTheModel looks for these three angles as "angles 100,200,300 " and for a zoom
    // that is no longer 2, so the numbers here and there go together.
    view->setXRotation(100);
    view->setYRotation(200);
    view->setZRotation(300);
    GL_ItemProbe::setPan(*view, 0.25f, -0.5f);
    GL_ItemProbe::setZoom(*view, 2.0f);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and calls init() and cleanup()
// around each data row. Each row therefore starts with a freshly shown window that has loaded the
// axis fixture. Tests about start-up or following throw that window away and build their own,
// which cleanup() then destroys in the same way. The _data slots fill the table that the slot of
// the same name fetches.
class tst_Window : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuEntries_data();
    void menuEntries();
    void viewEntrySetsPreset_data();
    void viewEntrySetsPreset();
    void startUpState_data();
    void startUpState();
    void startUpWithFile_data();
    void startUpWithFile();
    void openFile_data();
    void openFile();
    void homeKeyFramesTheModel();
    void followsTheModelOnScreen_data();
    void followsTheModelOnScreen();
    void aboutBox();
    void resizeCoversWindow_data();
    void resizeCoversWindow();
    void ticksDrawWithoutAnyOtherEvent();
    // Last: it runs the application's own event loop.
    void exitEndsEventLoop_data();
    void exitEndsEventLoop();

private:
    // Replaces window and view together and returns false if the directory cannot be entered, the
    // view is not found or the window is not exposed in time. A null modelFile means a start
    // without an argument.
    bool openWindowIn(const QString& directory, const QString& modelFile = QString());

    // Filled once in initTestCase and shared by all tests, so none may alter its files; the test
    // that saves over a model works in a directory of its own.
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    // Not owned: it points into the window's child tree and has to be looked up again whenever
    // window is replaced.
    GL_Item* view = nullptr;
};

// Writes the model files that the later tests open by name. A failed check here makes Qt Test skip
// all the test functions, since they would run without their files.
void tst_Window::initTestCase()
{
    // The toolkit's own dialog, which the test can drive, rather than a
    // desktop's native one.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Without a window manager the toolkit hands input focus to a dialog
    // itself, and the X server may refuse it while the dialog is not mapped yet.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb.warning=false"));
    QVERIFY(dir.isValid());
    QVERIFY(FixtureFile::write(dir.filePath(QStringLiteral("Axis.STL")), AxisFixture));
    QVERIFY(FixtureFile::write(dir.filePath(QStringLiteral("good.stl")), GoodFixture));
    QVERIFY(FixtureFile::write(dir.filePath(QStringLiteral("rejected.stl")), RejectedFixture));
    // A binary STL file has an 80 byte header, a 4 byte little-endian count and 50 bytes per
    // facet. 84 + 50 * 4 gives 284 bytes, room for four facets, while the lowest count byte, at
    // offset 80, says ten. startUpWithFile expects exactly these three numbers in the message.
    QByteArray cut(84 + 50 * 4, '\0');
    cut[80] = 10;  // ten records announced, four there
    QVERIFY(FixtureFile::write(dir.filePath(QStringLiteral("cut.stl")), cut));
    QVERIFY(FixtureFile::write(dir.filePath(QStringLiteral("open.stl")),
                               "solid open\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n"));
    QVERIFY(FixtureFile::write(dir.filePath(QStringLiteral("locked.stl")), GoodFixture));
    // The permissions go last, because the file could not be written without them. The content is
    // a good model, so only the missing permission can be the reason for a refusal.
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked.stl")), QFileDevice::Permissions()));
}

// The window reads "Axis.STL" from the working directory while it is built,
// or, given a file as on the command line, that file.
bool tst_Window::openWindowIn(const QString& directory, const QString& modelFile)
{
    // The working directory belongs to the whole process, so it is changed just for the
    // construction and then put back.
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(directory))
        return false;
    // Tests isNull and not isEmpty, so an empty but non-null name would still be passed on as a
    // file. The new window is built before the assignment destroys the old one; until the lookup
    // below, view still points into the old window.
    window = modelFile.isNull() ? std::make_unique<MainWindow>() : std::make_unique<MainWindow>(modelFile);
    QDir::setCurrent(previous);
    view = viewOf(*window);
    window->show();
    // A missing view ends here at once, without waiting for the exposure.
    return view && QTest::qWaitForWindowExposed(window.get());
}

void tst_Window::init()
{
    QVERIFY(openWindowIn(dir.path()));
}

void tst_Window::cleanup()
{
    // Destroying the window destroys the view with it, so the pointer is cleared as well and no
    // later test can reach the old item.
    window.reset();
    view = nullptr;
}

// The position counts every action of the menu, the separator included, which is why Exit stands
// at 2 and not at 1. An empty key sequence means that the entry must have no shortcut.
void tst_Window::menuEntries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");

    // Modifier and key are joined into the single integer that QKeySequence takes for one key
    // press.
    const auto ctrl = [](Qt::Key key) { return QKeySequence(int(Qt::CTRL) | int(key)); };
    QTest::newRow("File opens a file on Ctrl+O") << "File" << 0 << "Open a file" << ctrl(Qt::Key_O);
    QTest::newRow("File then has a separator") << "File" << 1 << QString() << QKeySequence();
    QTest::newRow("File exits on Ctrl+X") << "File" << 2 << "Exit" << ctrl(Qt::Key_X);
    QTest::newRow("View: front on Ctrl+F") << "View" << 0 << "Front view" << ctrl(Qt::Key_F);
    QTest::newRow("View: rear on Ctrl+E, not Ctrl+R") << "View" << 1 << "Rear view" << ctrl(Qt::Key_E);
    QTest::newRow("View: left on Ctrl+L") << "View" << 2 << "Left view" << ctrl(Qt::Key_L);
    QTest::newRow("View: right on Ctrl+R") << "View" << 3 << "Right view" << ctrl(Qt::Key_R);
    QTest::newRow("View: top on Ctrl+T") << "View" << 4 << "Top view" << ctrl(Qt::Key_T);
    QTest::newRow("View: bottom on Ctrl+B") << "View" << 5 << "Bottom view" << ctrl(Qt::Key_B);
    QTest::newRow("View: isometric on Ctrl+I") << "View" << 6 << "Isometric view" << ctrl(Qt::Key_I);
    QTest::newRow("? holds About without a shortcut") << "?" << 0 << "About Tessaro" << QKeySequence();
}

// A null text stands for the separator.
void tst_Window::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);

    const QMenu* found = menuOf(*window, menu);
    QVERIFY2(found, qPrintable(QStringLiteral("no menu \"%1\"").arg(menu)));
    const QList<QAction*> actions = found->actions();
    // Checked before at(), which must not be called with an index past the end.
    QVERIFY2(position < actions.size(), qPrintable(QStringLiteral("%1 has only %2 entries").arg(menu).arg(actions.size())));
    const QAction* action = actions.at(position);

    QCOMPARE(action->isSeparator(), text.isNull());
    if (!text.isNull())
        QCOMPARE(action->text(), text);
    // Written as QVERIFY2 so that a failure prints both shortcuts in readable form.
    QVERIFY2(action->shortcut() == shortcut,
             qPrintable(QStringLiteral("shortcut \"%1\", want \"%2\"")
                            .arg(action->shortcut().toString(), shortcut.toString())));
    // shortcut() gives only the first of an action's shortcuts, so the count is needed to notice a
    // second one.
    QCOMPARE(action->shortcuts().size(), shortcut.isEmpty() ? 0 : 1);
}

// Each row ties an entry's text and its key to the camera text of one preset, so an entry wired to
// a neighbour's preset fails.
void tst_Window::viewEntrySetsPreset_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("front view") << "Front view" << int(Qt::Key_F) << ViewText::preset(Scene::Front);
    QTest::newRow("rear view") << "Rear view" << int(Qt::Key_E) << ViewText::preset(Scene::Rear);
    QTest::newRow("left view") << "Left view" << int(Qt::Key_L) << ViewText::preset(Scene::Left);
    QTest::newRow("right view") << "Right view" << int(Qt::Key_R) << ViewText::preset(Scene::Right);
    QTest::newRow("top view") << "Top view" << int(Qt::Key_T) << ViewText::preset(Scene::Top);
    QTest::newRow("bottom view") << "Bottom view" << int(Qt::Key_B) << ViewText::preset(Scene::Bottom);
    QTest::newRow("isometric view") << "Isometric view" << int(Qt::Key_I) << ViewText::preset(Scene::Isometric);
}

// Through the menu entry, then through its shortcut typed on the window.
void tst_Window::viewEntrySetsPreset()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(QString, expected);

    // Looked up by text, not by position, so this test does not depend on the order of the menu.
    QAction* action = entry(*window, QStringLiteral("View"), text);
    QVERIFY(action);
    moveCamera(view);
    action->trigger();
    QCOMPARE(camera(*view), expected);

    // Window shortcuts fire only in the active window.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The menu entry has just left the preset in place. Without a second move the shortcut could
    // do nothing and the comparison would still pass.
    moveCamera(view);
    QTest::keyClick(window.get(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(camera(*view), expected);
}

void tst_Window::startUpState_data()
{
    QTest::addColumn<bool>("withAxis");
    QTest::addColumn<QStringList>("model");

    QTest::newRow("Axis.STL in the working directory is loaded") << true << AxisFacets;
    QTest::newRow("without Axis.STL the model is empty, silently") << false << QStringList();
}

// Opens a second window in place of the one from init(), in a directory that holds Axis.STL or
// nothing at all.
void tst_Window::startUpState()
{
    QFETCH(bool, withAxis);
    QFETCH(QStringList, model);

    // A new directory is needed because the shared one has Axis.STL in it, and the row without the
    // file could not be tested there.
    QTemporaryDir here;
    QVERIFY(here.isValid());
    if (withAxis)
        QVERIFY(FixtureFile::write(here.filePath(QStringLiteral("Axis.STL")), AxisFixture));

    // Set up before the window is built, so that lines printed during construction count too. Both
    // lists must stay empty, also when there is no file to load.
    const MessageCatcher messages(MessageCatcher::Others::PassedOn);
    QVERIFY(openWindowIn(here.path()));
    QCOMPARE(messages.debug, QStringList());
    QCOMPARE(messages.other, QStringList());
    QCOMPARE(facets(*view), model);
    QCOMPARE(camera(*view), Isometric);
}

void tst_Window::startUpWithFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("model");
    QTest::addColumn<QString>("says");  // the line on standard error; empty: none

    // Builds the full line expected on standard error, so the rows give only the name as it is
    // printed and the reason.
    const auto refusal = [](const char* name, const char* reason) {
        return QStringLiteral("tessaro: cannot load \"%1\": %2").arg(QLatin1String(name), QLatin1String(reason));
    };
    // The working directory holds Axis.STL: none of these may show it.
    QTest::newRow("the named file is loaded in place of Axis.STL") << "good.stl" << GoodFacets << QString();
    QTest::newRow("a file the reader rejects says at which line")
        << "rejected.stl" << QStringList() << refusal("rejected.stl", "damaged at line 7");
    QTest::newRow("a binary file cut short says its count and its size")
        << "cut.stl" << QStringList()
        << refusal("cut.stl", "damaged: its count says 10 facets, its 284 bytes hold 4");
    QTest::newRow("text that ends inside a facet says where the facet began")
        << "open.stl" << QStringList() << refusal("open.stl", "cut short: the facet begun at line 2 does not end");
    QTest::newRow("a missing file says so") << "missing.stl" << QStringList() << refusal("missing.stl", "missing");
    QTest::newRow("a folder is not a regular file") << "." << QStringList() << refusal(".", "not a regular file");
    QTest::newRow("a file without read permission says so")
        << "locked.stl" << QStringList() << refusal("locked.stl", "no permission to read it");
    // A line feed in the name would break the message in two.
    QTest::newRow("a missing name with a line feed and a tab stays on one line")
        << "gone\n\tpart.stl" << QStringList() << refusal("gone\\n\\tpart.stl", "missing");
}

// Checks the window twice: empty right after construction, and with its model or its message after
// the first frame. The steps of openWindowIn are repeated here because the first check has to come
// before show().
void tst_Window::startUpWithFile()
{
    QFETCH(QString, name);
    QFETCH(QStringList, model);
    QFETCH(QString, says);
    // Root ignores permission bits, so the locked file would load and the row would fail for a
    // reason that lies outside the window.
    if (name == QLatin1String("locked.stl") && ::geteuid() == 0)
        QSKIP("root reads a file without read permission");

    const MessageCatcher messages;
    window.reset();
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    window = std::make_unique<MainWindow>(name);
    // Put back before the file is read. The name is relative, so the window must settle during
    // construction which file it means, or "good.stl" would be looked for in the wrong directory.
    QDir::setCurrent(previous);
    view = viewOf(*window);
    // Built empty in the isometric view; the file is read once it is shown.
    QCOMPARE(facets(*view), QStringList());
    QCOMPARE(camera(*view), Isometric);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(view->drewAtCurrentSize());
    // This wait comes before the one for the facets. For a refused file the expected model is
    // empty, as it already was before loading, so only the message shows that the load was tried.
    QTRY_COMPARE(messages.other, says.isEmpty() ? QStringList() : QStringList{says});
    QTRY_COMPARE(facets(*view), model);
    QCOMPARE(messages.debug, QStringList());
    QCOMPARE(camera(*view), Isometric);
}

// A null name stands for pressing Escape. The shared directory's Axis.STL is the model on screen
// before each row, so "leaves the model" means that AxisFacets are still there.
void tst_Window::openFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("byShortcut");
    QTest::addColumn<QStringList>("model");

    QTest::newRow("choosing a good file replaces the model") << "good.stl" << false << GoodFacets;
    QTest::newRow("Ctrl+O opens the dialog too") << "good.stl" << true << GoodFacets;
    QTest::newRow("a file the reader rejects leaves the model") << "rejected.stl" << false << AxisFacets;
    QTest::newRow("cancelling leaves the model") << QString() << false << AxisFacets;
    QTest::newRow("cancelling after Ctrl+O leaves the model") << QString() << true << AxisFacets;
}

// Drives the real dialog: types the name in the fixture's directory and
// clicks Open, or presses Escape.
void tst_Window::openFile()
{
    QFETCH(QString, name);
    QFETCH(bool, byShortcut);
    QFETCH(QStringList, model);
    // Stays empty when the dialog is cancelled, since the debug line is then expected to show an
    // empty name between its quotes.
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);

    // Makes sure that the axis model is on screen first; otherwise the rows that expect it to be
    // kept would prove nothing.
    QCOMPARE(facets(*view), AxisFacets);
    moveCamera(view);

    QString title;
    QStringList filters;
    // Must exist before the dialog is opened: the checks after the trigger do not wait, so the
    // dialog has to be answered while the trigger is still running. Title and filters are copied
    // out here, while the dialog is there to be asked.
    WhenShown<QFileDialog> driver([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        choose(dialog, dir.path(), name);
    });

    const MessageCatcher messages(MessageCatcher::Others::PassedOn);
    if (byShortcut) {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    } else {
        QAction* open = entry(*window, QStringLiteral("File"), QStringLiteral("Open a file"));
        QVERIFY(open);
        open->trigger();
    }

    QVERIFY2(driver.seen, "no file dialog was shown");
    QCOMPARE(title, QStringLiteral("Open a STL model"));
    QCOMPARE(filters, QStringList{"*.stl"});
    // Two blanks after "file" and one after the closing quote, exactly.
    QCOMPARE(messages.debug, QStringList{QStringLiteral("Opening file  \"%1\" ").arg(path)});
    QCOMPARE(facets(*view), model);
    // The camera was moved before the dialog, yet every row expects the isometric view, the
    // cancelled and the rejected ones included.
    QCOMPARE(camera(*view), Isometric);
}

// Home, typed on the window, frames the model as it is turned now.
void tst_Window::homeKeyFramesTheModel()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    moveCamera(view);
    QTest::keyClick(window.get(), Qt::Key_Home);
    const QString framed = camera(*view);
    // The fit may change pan and zoom but has to leave the three angles from moveCamera alone.
    QVERIFY2(framed.startsWith(QStringLiteral("angles 100,200,300 ")), qPrintable(framed));
    // A zoom still at moveCamera's 2 would mean that the key did not reach the view.
    QVERIFY2(GL_ItemProbe::zoom(*view) != 2.0f, qPrintable(framed));
    // A second fit of the same view changes nothing.
    view->FitView();
    QCOMPARE(camera(*view), framed);
}

// The table separates the file that is followed from the file that is saved. Where they are the
// same, the model must reload; where they differ, or following is off, it must stay.
void tst_Window::followsTheModelOnScreen_data()
{
    QTest::addColumn<QString>("argument");  // as on the command line; null: none
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QString>("chosen");    // then chosen in the Open dialog
    QTest::addColumn<QString>("rewritten");
    QTest::addColumn<bool>("reloads");

    QTest::newRow("Axis.STL at start-up") << QString() << true << QString() << "Axis.STL" << true;
    QTest::newRow("a file named on the command line") << "part.stl" << true << QString() << "part.stl" << true;
    // No file of this name is written before the start, so the row begins with an empty model and
    // a message, and the save creates the file.
    QTest::newRow("a named file written only after the start")
        << "later.stl" << true << QString() << "later.stl" << true;
    QTest::newRow("a file chosen in the dialog") << QString() << true << "part.stl" << "part.stl" << true;
    QTest::newRow("after a choice, the start-up file is no longer followed")
        << QString() << true << "part.stl" << "Axis.STL" << false;
    QTest::newRow("a chosen file that does not load leaves the start-up file followed")
        << QString() << true << "rejected.stl" << "Axis.STL" << true;
    QTest::newRow("--no-follow follows nothing") << QString() << false << QString() << "Axis.STL" << false;
    QTest::newRow("--no-follow, a named file") << "part.stl" << false << QString() << "part.stl" << false;
}

// Another program saves the followed file: the model is replaced and the
// camera stays as the user left it; any other file changes nothing.
void tst_Window::followsTheModelOnScreen()
{
    QFETCH(QString, argument);
    QFETCH(bool, follow);
    QFETCH(QString, chosen);
    QFETCH(QString, rewritten);
    QFETCH(bool, reloads);

    QTemporaryDir here;
    QVERIFY(FixtureFile::write(here.filePath(QStringLiteral("Axis.STL")), AxisFixture));
    // Holds the same triangle as Axis.STL, so any model loaded before the save reads as AxisFacets
    // and any reload shows as a change to GoodFacets.
    QVERIFY(FixtureFile::write(here.filePath(QStringLiteral("part.stl")), AxisFixture));
    QVERIFY(FixtureFile::write(here.filePath(QStringLiteral("rejected.stl")), RejectedFixture));
    window.reset();
    StartOptions options;
    options.follow = follow;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here.path()));
    {
        const MessageCatcher quiet;
        window = argument.isNull() ? std::make_unique<MainWindow>(options)
                                   : std::make_unique<MainWindow>(here.filePath(argument), options);
    }
    QDir::setCurrent(previous);
    view = viewOf(*window);
    {
        const MessageCatcher missing;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A named file loads with the first frame at the shown size, the tick
        // after: its model shows (every model here is the axis at first), or
        // one line says it is missing.
        QTRY_VERIFY(view->drewAtCurrentSize());
        // The row for later.stl takes the other branch: there is no model to wait for, so the one
        // "cannot load" line shows that the start is over. The 30000 ms are an upper limit; the
        // wait ends as soon as the condition holds.
        if (argument.isNull() || QFile::exists(here.filePath(argument)))
            QTRY_COMPARE_WITH_TIMEOUT(facets(*view), AxisFacets, 30000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(missing.other.filter(QStringLiteral("cannot load")).size(), 1, 30000);
    }
    if (!chosen.isEmpty()) {
        WhenShown<QFileDialog> driver([&](QFileDialog* dialog) { choose(dialog, here.path(), chosen); });
        const MessageCatcher openLine;
        entry(*window, QStringLiteral("File"), QStringLiteral("Open a file"))->trigger();
        QVERIFY(driver.seen);
    }
    // Taken after the dialog, so it is the state just before the save: the axis facets, or nothing
    // for the file that does not exist yet.
    const QStringList before = facets(*view);
    // Has to follow the dialog, because opening a file puts the camera back to the isometric view
    // and the position would be lost.
    moveCamera(view);
    const QString moved = camera(*view);

    // The follower's reader wakes with the kernel's events of the save: a
    // change of the file it follows is due to load, any other is dropped.
    Follower* follower = window->findChild<Follower*>();
    // The follower object must exist exactly when following is on, so switching it off leaves
    // nothing behind that could watch a file.
    QCOMPARE(follower != nullptr, follow);
    // Held by pointer because there is no reader to spy on when following is off. It is created
    // before the save, so an early signal is recorded as well.
    std::unique_ptr<QSignalSpy> woken;
    if (follower)
        woken = std::make_unique<QSignalSpy>(follower->findChild<InotifyReader*>(), &InotifyReader::eventsWaiting);
    QVERIFY(saveOver(here.filePath(rewritten), GoodFixture));
    if (follower) {
        // The count is asked first because wait() returns only for a new signal; if the event had
        // already arrived, it would sit out the whole time limit.
        QVERIFY(woken->count() > 0 || woken->wait(30000));
        // Asked right after the wake-up. This makes the "stays" rows meaningful: the event did
        // arrive and was dropped, and it is not merely late.
        if (!reloads)
            QVERIFY(!follower->reloadDue());
    }
    if (reloads) {
        QTRY_COMPARE_WITH_TIMEOUT(facets(*view), GoodFacets, 30000);
    } else {
        // With no reload under way, the facets compared next cannot be about to change. Without a
        // follower the first half is enough.
        QVERIFY(!follower || !follower->busy());
        QCOMPARE(facets(*view), before);
    }
    QCOMPARE(camera(*view), moved);
}

// The callback only records what the box shows and closes it; the comparisons wait until trigger()
// has returned, so a failed one cannot leave the box open.
void tst_Window::aboutBox()
{
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QMessageBox::StandardButton> buttons;
    } seen;
    WhenShown<QMessageBox> driver([&](QMessageBox* box) {
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // A button that is not a standard one is recorded as NoButton, so an extra button of any
        // kind makes the list differ from the single Ok.
        for (QAbstractButton* button : box->buttons())
            seen.buttons << box->standardButton(button);
        // Closed whatever it showed, so a wrong box cannot block the test.
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->reject();
    });

    QAction* about = entry(*window, QStringLiteral("?"), QStringLiteral("About Tessaro"));
    QVERIFY(about);
    about->trigger();

    QVERIFY2(driver.seen, "no message box was shown");
    QCOMPARE(seen.title, QStringLiteral("About Tessaro"));
    QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QCOMPARE(seen.icon, QMessageBox::Information);
    const QStringList lines = seen.text.split(QLatin1Char('\n'));
    // A blank line or a line feed at the end of the text would add an empty string to the list, so
    // that is refused along with a wrong count.
    QVERIFY2(lines.size() == 4 && !lines.contains(QString()),
             qPrintable(QStringLiteral("want four credit lines, got: %1").arg(seen.text)));
    // A box that still exists but is hidden is accepted; only a visible one fails.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<const QMessageBox*>(widget) || !widget->isVisible());
}

void tst_Window::resizeCoversWindow_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("growing") << QSize(800, 600);
    QTest::newRow("shrinking") << QSize(320, 200);
    QTest::newRow("wide and low") << QSize(900, 150);
}

// The layout widget takes the whole window, menu bar included, not only
// the central widget's share.
void tst_Window::resizeCoversWindow()
{
    QFETCH(QSize, size);

    // The view's direct parent is the layout widget whose size is checked below.
    QWidget* layoutWidget = view->parentWidget();
    QVERIFY(layoutWidget);
    window->resize(size);
    // The window system may apply a resize later, so each size is polled for. For 800 by 600 both
    // inner widgets must measure the full 800 by 600 from the corner (0, 0), with no height taken
    // off for the menu bar.
    QTRY_COMPARE(window->size(), size);
    QTRY_COMPARE(layoutWidget->geometry(), QRect(QPoint(0, 0), size));
    QTRY_COMPARE(view->geometry(), QRect(QPoint(0, 0), size));
}

// Only the repaint timer draws a change of pan: each one reaches the screen
// with no other event, the axis frame's red line moved with it.
void tst_Window::ticksDrawWithoutAnyOtherEvent()
{
    // Reads the window's pixels from the screen. Grabbing the widget itself would make it paint,
    // and the test could no longer tell whether the timer had drawn. The colour limits leave room
    // for shades of red that are not quite pure.
    const auto redLine = [this] {
        const QImage shot = view->screen()->grabWindow(view->winId()).toImage();
        return pixelBox(shot, [&](int x, int y) {
            const QColor c = shot.pixelColor(x, y);
            return c.red() > 200 && c.green() < 60 && c.blue() < 60;
        });
    };
    window->resize(400, 300);
    QTRY_COMPARE(view->size(), QSize(400, 300));
    QTRY_VERIFY(view->drewAtCurrentSize());
    // The line has to be on screen before its place is taken as the start; an invalid box means
    // that no red pixel was found.
    QTRY_VERIFY(redLine().isValid());
    const QPoint start = redLine().topLeft();
    for (int step = 1; step <= 5; ++step) {
        // The pan is set from the step number and not added up, so each expected place is measured
        // from the same start. At 400 by 300, step 1 pans by 0.02 and -0.01 and should shift the
        // line by -8 and 3 pixels; step 5 shifts it by -40 and 15.
        const GLfloat dx = 0.02f * float(step), dy = -0.01f * float(step);
        GL_ItemProbe::setPan(*view, dx, dy);
        // A pan moves the picture against the pointer steps that make it.
        const QPoint expected = start + QPoint(qRound(-dx * float(view->width())), qRound(-dy * float(view->height())));
        // Two pixels of slack allow for rounding. Neighbouring steps lie about 11 pixels apart in
        // this measure, so a picture left over from the step before cannot pass.
        QTRY_VERIFY2((redLine().topLeft() - expected).manhattanLength() <= 2,
                     qPrintable(QStringLiteral("pan %1,%2: the red line at %3,%4, expected at %5,%6")
                                    .arg(double(dx)).arg(double(dy))
                                    .arg(redLine().x()).arg(redLine().y())
                                    .arg(expected.x()).arg(expected.y())));
    }
}

void tst_Window::exitEndsEventLoop_data()
{
    QTest::addColumn<bool>("byShortcut");

    QTest::newRow("the Exit entry") << false;
    QTest::newRow("Ctrl+X") << true;
}

// Runs the application's loop as main does; quitting it returns 0. The
// application's own exec also clears the quit for the tests that follow.
void tst_Window::exitEndsEventLoop()
{
    QFETCH(bool, byShortcut);

    QAction* exitEntry = entry(*window, QStringLiteral("File"), QStringLiteral("Exit"));
    QVERIFY(exitEntry);
    if (byShortcut) {
        window->activateWindow();
        // Done before the timer below is set, because this wait processes events and would run the
        // timer before the loop under test has started.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // exec() blocks, so the exit has to be queued first; the zero timer fires once the loop runs.
    // The captured locals stay alive because exec() is called from this same function.
    QTimer::singleShot(0, window.get(), [&] {
        if (byShortcut)
            QTest::keyClick(window.get(), Qt::Key_X, Qt::ControlModifier);
        else
            exitEntry->trigger();
    });
    // Ends a loop that Exit failed to end, with a status that shows it.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);

    // 0 comes from Exit. If Exit does nothing, the guard ends the loop after 10000 ms with 7, and
    // the comparison fails instead of hanging.
    QCOMPARE(QApplication::exec(), 0);
}

// Creates the application object and runs the class. The class is declared in this source file, so
// the moc output is included below it; without that, its meta-object would be undefined and the
// test would not link.
QTEST_MAIN(tst_Window)
#include "tst_window.moc"
