// Loads in the background, in the window: the window draws and answers while
// a load is held at its blocks, shows the bar after a while, and ends with the
// picture a load on its own thread gives; Escape, a second drop and closing
// the window give the load up.

#include "background_load.h"
#include "command_line.h"
#include "fixture_file.h"
#include "follower.h"
#include "gl_item.h"
#include "gl_item_probe.h"
#include "load_bar.h"
#include "mainwindow.h"
#include "message_catcher.h"
#include "random_facet.h"
#include "stl_writer.h"

#include "STLProgress.h"

#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace {

constexpr char CloseChildFlag[] = "--close-child";
constexpr int BigFacets = 60000;
constexpr int OtherFacets = 30;

std::vector<STL_Facet> randomModel(int facets, unsigned seed, float size)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> spread(-size, size);
    std::vector<STL_Facet> model;
    for (int i = 0; i < facets; ++i)
        model.push_back(randomFacet([&] { return double(spread(rng)); }));
    return model;
}

// Holds each block of the window's loads while `held`; a load given up goes
// on at once.
struct Hold {
    BackgroundLoad::Pause pause()
    {
        return [this](const STLRead::Progress& progress) {
            while (held && !progress.cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    std::atomic<bool> held{true};
};

// The launcher's way, as a named file starts it, and the same options with
// every load on the window's thread.
StartOptions launcherOptions(bool background)
{
    StartOptions options = CommandLine::parse({QStringLiteral("tessaro"), QStringLiteral("x.stl")}, false).options;
    options.follow = false;
    options.backgroundLoad = background;
    return options;
}

// A file dropped from a file manager: enter, move, drop.
void drop(QWidget* window, const QString& file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    for (QEvent* event : {static_cast<QEvent*>(&enter), static_cast<QEvent*>(&move), static_cast<QEvent*>(&dropped)})
        QApplication::sendEvent(window, event);
}

// A window of the test, shown at a fixed size, its named file loaded.
struct Shown {
    std::unique_ptr<MainWindow> window;
    GL_Item* view = nullptr;
    BackgroundLoad* background = nullptr;
    LoadBar* bar = nullptr;
};

}  // namespace

class tst_Loading : public QObject {
    Q_OBJECT

public:
    tst_Loading();

private slots:
    void initTestCase();
    void answersWhileLoading();
    void escapeKeepsTheModel();
    void aSecondDropShowsOnlyItsFile();
    void aReloadKeepsTheCameraOfADrag();
    void aNamedFileWaitsForTheWindow_data();
    void aNamedFileWaitsForTheWindow();
    void closingEndsTheProgram();

private:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // Fails the calling test through its checks when the window does not come.
    void show(Shown* shown, bool background, const QString& file);
    static void dragRight(GL_Item* view, int steps, int* framesSeen);

    QTemporaryDir dir;
};

// A child re-executed by closingEndsTheProgram: a window whose load is held
// is closed; the time from the close to the window's end goes to standard
// output.
tst_Loading::tst_Loading()
{
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 || args.at(1) != QLatin1String(CloseChildFlag))
        return;
    Hold hold;
    QElapsedTimer closing;
    {
        // Dropped: a named file's load starts with the window, before a
        // pause could be set.
        MainWindow window(QString(), launcherOptions(true));
        window.findChild<BackgroundLoad*>()->setPause(hold.pause());
        const LoadBar* bar = window.findChild<LoadBar*>();
        window.resize(500, 400);
        window.show();
        drop(&window, args.at(2));
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &window, [&] {
            if (bar->isVisible()) {
                poll.stop();
                closing.start();
                window.close();
            }
        });
        poll.start(5);
        QApplication::exec();
    }
    std::printf("closed in %lld ms\n", static_cast<long long>(closing.elapsed()));
    std::fflush(stdout);
    ::_exit(closing.isValid() ? 0 : 3);
}

void tst_Loading::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(FixtureFile::write(path("old.stl"), StlWriter::ascii(randomModel(40, 1, 10), "old")));
    // Blocks enough for every core to hold some.
    QVERIFY(FixtureFile::write(path("big.stl"), StlWriter::ascii(randomModel(BigFacets, 2, 20), "big")));
    QVERIFY(FixtureFile::write(path("other.stl"), StlWriter::ascii(randomModel(OtherFacets, 3, 5), "other")));
}

void tst_Loading::show(Shown* shown, bool background, const QString& file)
{
    shown->window = std::make_unique<MainWindow>(file, launcherOptions(background));
    shown->window->resize(500, 400);
    shown->window->show();
    // Active, so that its keys reach it.
    shown->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shown->window.get()));
    shown->view = shown->window->findChild<GL_Item*>(QStringLiteral("PanelGL"));
    QVERIFY(shown->view);
    shown->background = shown->window->findChild<BackgroundLoad*>();
    shown->bar = shown->window->findChild<LoadBar*>();
    QCOMPARE(shown->background != nullptr, background);
    QTRY_VERIFY_WITH_TIMEOUT(!shown->view->STL_Volume->Solid.empty(), 20000);
    QTRY_VERIFY(!background || !shown->background->running());
}

// A right-button drag over the view, each step waiting, within a bound, for
// the frame drawn from its camera.
void tst_Loading::dragRight(GL_Item* view, int steps, int* framesSeen)
{
    QPoint at = view->rect().center();
    QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, at);
    for (int i = 0; i < steps; ++i) {
        at += QPoint(12, 5);
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTRY_VERIFY_WITH_TIMEOUT(GL_ItemProbe::drewCamera(*view), 10000);
        ++*framesSeen;
    }
    QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, at);
}

// While a load is held, a drag's pictures keep coming; the bar shows once the
// load has run for 300 ms, along the bottom of what can be seen of the view,
// with the busy-in-the-background pointer; then the model is the one a load
// on the window's thread shows, pixel for pixel.
void tst_Loading::answersWhileLoading()
{
    Shown shown;
    show(&shown, true, path("old.stl"));
    Hold hold;
    shown.background->setPause(hold.pause());
    QElapsedTimer clock;
    clock.start();
    drop(shown.window.get(), path("big.stl"));
    QVERIFY(shown.background->running());
    QVERIFY(!shown.bar->isVisible());
    QCOMPARE(shown.window->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    int frames = 0;
    QElapsedTimer dragging;
    dragging.start();
    dragRight(shown.view, 8, &frames);
    qInfo("%d frames of a drag in %lld ms while the load was held", frames,
          static_cast<long long>(dragging.elapsed()));
    QVERIFY(shown.background->running());

    QTRY_VERIFY_WITH_TIMEOUT(shown.bar->isVisible(), 10000);
    QVERIFY(clock.elapsed() >= 300);
    const QRect seen = shown.view->visibleRegion().boundingRect();
    const QRect bar = shown.bar->geometry();
    QCOMPARE(shown.bar->mapTo(shown.window.get(), QPoint(0, bar.height())),
             shown.view->mapTo(shown.window.get(), seen.bottomLeft() + QPoint(0, 1)));
    QCOMPARE(bar.width(), seen.width());
    QVERIFY(bar.height() < seen.height() / 5);
    QCOMPARE(shown.view->STL_Volume->Solid.size(), std::size_t(40));

    hold.held = false;
    QTRY_COMPARE_WITH_TIMEOUT(shown.view->STL_Volume->Solid.size(), std::size_t(BigFacets), 20000);
    QVERIFY(!shown.bar->isVisible());
    QCOMPARE(shown.window->cursor().shape(), Qt::ArrowCursor);

    Shown plain;
    show(&plain, false, path("old.stl"));
    drop(plain.window.get(), path("big.stl"));
    QCOMPARE(plain.view->STL_Volume->Solid.size(), std::size_t(BigFacets));
    const QImage inBackground = GL_ItemProbe::frame(*shown.view);
    const QImage onItsThread = GL_ItemProbe::frame(*plain.view);
    QCOMPARE(inBackground.size(), onItsThread.size());
    QVERIFY(inBackground == onItsThread);
}

// Escape gives the load up: the old model stays, pixel for pixel, and
// nothing is said.
void tst_Loading::escapeKeepsTheModel()
{
    Shown shown;
    show(&shown, true, path("old.stl"));
    const QImage before = GL_ItemProbe::frame(*shown.view);
    Hold hold;
    shown.background->setPause(hold.pause());
    const MessageCatcher catcher;
    drop(shown.window.get(), path("big.stl"));
    QTRY_VERIFY_WITH_TIMEOUT(shown.bar->isVisible(), 10000);
    QTest::keyClick(shown.window.get(), Qt::Key_Escape);
    QVERIFY(!shown.background->running());
    QVERIFY(!shown.bar->isVisible());
    QCOMPARE(shown.window->cursor().shape(), Qt::ArrowCursor);
    hold.held = false;
    QTest::qWait(100);  // nothing comes of the load given up
    QCOMPARE(shown.view->STL_Volume->Solid.size(), std::size_t(40));
    QVERIFY(GL_ItemProbe::frame(*shown.view) == before);
    QCOMPARE(catcher.other, QStringList());
}

// A drop during a load gives that load up: only the second file is ever shown.
void tst_Loading::aSecondDropShowsOnlyItsFile()
{
    Shown shown;
    show(&shown, true, path("old.stl"));
    Hold hold;
    shown.background->setPause(hold.pause());
    QSignalSpy ended(shown.background, &BackgroundLoad::finished);
    drop(shown.window.get(), path("big.stl"));
    QTRY_VERIFY_WITH_TIMEOUT(shown.background->fraction() > 0, 10000);
    drop(shown.window.get(), path("other.stl"));
    hold.held = false;
    QTRY_COMPARE_WITH_TIMEOUT(shown.view->STL_Volume->Solid.size(), std::size_t(OtherFacets), 20000);
    QTest::qWait(100);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toString(), path("other.stl"));
    QCOMPARE(shown.view->STL_Volume->Solid.size(), std::size_t(OtherFacets));
}

// A followed file saved again loads in the background while the user drags;
// the new version keeps the camera the drag left, and is drawn before its
// marks, which follow.
void tst_Loading::aReloadKeepsTheCameraOfADrag()
{
    const QString file = path("followed.stl");
    const std::vector<STL_Facet> saved = randomModel(BigFacets, 4, 20);
    const std::vector<STL_Facet> first(saved.begin(), saved.end() - 1000);
    QVERIFY(FixtureFile::write(file, StlWriter::ascii(first, "old")));
    auto window = std::make_unique<MainWindow>(file, [] {
        StartOptions options = launcherOptions(true);
        options.follow = true;
        return options;
    }());
    window->resize(500, 400);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* view = window->findChild<GL_Item*>(QStringLiteral("PanelGL"));
    auto* background = window->findChild<BackgroundLoad*>();
    QTRY_COMPARE_WITH_TIMEOUT(view->STL_Volume->Solid.size(), first.size(), 20000);
    QTRY_VERIFY(!background->running());
    Hold hold;
    background->setPause(hold.pause());
    // As the reload ends: its picture drawn, its marks not yet there.
    bool drawnUnmarked = false;
    connect(window->findChild<Follower*>(), &Follower::reloaded, this,
            [&] { drawnUnmarked = GL_ItemProbe::drewModel(*view) && GL_ItemProbe::marked(*view) == 0; });

    const QString part = path("followed.stl.part");
    QVERIFY(FixtureFile::write(part, StlWriter::ascii(saved, "new")));
    QCOMPARE(::rename(QFile::encodeName(part).constData(), QFile::encodeName(file).constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(background->running(), 10000);
    const MessageCatcher catcher;
    int frames = 0;
    dragRight(view, 6, &frames);
    const int x = GL_ItemProbe::xRot(*view), y = GL_ItemProbe::yRot(*view), z = GL_ItemProbe::zRot(*view);
    QCOMPARE(view->STL_Volume->Solid.size(), first.size());
    hold.held = false;
    QTRY_COMPARE_WITH_TIMEOUT(view->STL_Volume->Solid.size(), std::size_t(BigFacets), 20000);
    QCOMPARE(GL_ItemProbe::xRot(*view), x);
    QCOMPARE(GL_ItemProbe::yRot(*view), y);
    QCOMPARE(GL_ItemProbe::zRot(*view), z);
    QVERIFY(drawnUnmarked);
    QTRY_COMPARE(catcher.other, QStringList{QStringLiteral("tessaro: \"%1\": 1000 facets new, 0 gone").arg(file)});
    QCOMPARE(GL_ItemProbe::marked(*view), std::size_t(1000));
    QVERIFY(GL_ItemProbe::drewMarks(*view));
}

// A named file is read while the window comes up, and what it read waits
// for the window to be shown at its size; a file dropped before then wins.
void tst_Loading::aNamedFileWaitsForTheWindow_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("shown") << false;
    QTest::newRow("another dropped first") << true;
}

void tst_Loading::aNamedFileWaitsForTheWindow()
{
    QFETCH(bool, dropped);
    MainWindow window(path("big.stl"), launcherOptions(true));
    auto* view = window.findChild<GL_Item*>(QStringLiteral("PanelGL"));
    auto* background = window.findChild<BackgroundLoad*>();
    QSignalSpy ended(background, &BackgroundLoad::finished);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QTest::qWait(50);
    QVERIFY(view->STL_Volume->Solid.empty());
    if (dropped)
        drop(&window, path("other.stl"));
    window.resize(500, 400);
    window.show();
    const std::size_t shown = dropped ? OtherFacets : BigFacets;
    QTRY_COMPARE_WITH_TIMEOUT(view->STL_Volume->Solid.size(), shown, 20000);
    QTRY_VERIFY(!background->running());
    QTest::qWait(100);
    QCOMPARE(view->STL_Volume->Solid.size(), shown);
    QCOMPARE(window.windowTitle(), QLatin1String(dropped ? "other.stl - Tessaro" : "big.stl - Tessaro"));
    QVERIFY(GL_ItemProbe::drewModel(*view));
}

// Closing the window while its load is held ends the program, status 0.
void tst_Loading::closingEndsTheProgram()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(CloseChildFlag), path("big.stl")});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    qInfo("%s", out.trimmed().constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
    QVERIFY2(out.startsWith("closed in "), out.constData());
}

QTEST_MAIN(tst_Loading)

#include "tst_loading.moc"
