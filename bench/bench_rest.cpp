// What a view costs with nothing to do, and while the user drags: the real
// window at 800x600 with the sample, 100k and 1M facets, with and without
// --redraw-on-change; idle CPU over 10 s (percent of a core), and the frames
// a second a right-button drag gets on the 1M model when its moves come
// faster than frames can be drawn. Then the launcher's options with and
// without --fast-draw at 100k, 1M and 10M facets: the positions a second a drag
// shows when each move waits for the last one to be drawn (as the window
// system folds pointer motion), and the time from the last move to the
// settled full picture. `bench_rest 1m` skips the 10M model. Needs a
// display: tests/own_display.sh.

#include "bench_models.h"
#include "gl_item.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double idlePercent(int seconds)
{
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    return 100.0 * (cpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}

struct Drag {
    double positionsPerSecond;
    double settleMs;  // -1 when not measured
};

// A right-button drag for `seconds`, a move posted each 5 ms: the positions
// drawn a second (one rotation signal each). Paced, a move waits until the
// last one is drawn, and after the release comes the time from the last move
// to the frame that the release leaves in place; unpaced, what was posted
// but not handled yet is dropped with the window.
Drag drag(GL_Item& view, int seconds, bool paced)
{
    int positions = 0;
    bool pending = false;
    const auto counter = QObject::connect(&view, &GL_Item::yRotationChanged, [&] {
        ++positions;
        pending = false;
    });
    QPoint pos(100, 300);
    QMouseEvent press(QEvent::MouseButtonPress, pos, view.mapToGlobal(pos), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QElapsedTimer lastMove;
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&] {
        if (paced && pending)
            return;
        pending = true;
        pos.rx() += 1;
        lastMove.start();
        QApplication::postEvent(&view, new QMouseEvent(QEvent::MouseMove, pos, view.mapToGlobal(pos),
                                                        Qt::NoButton, Qt::RightButton, Qt::NoModifier));
    });
    mover.start(5);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    mover.stop();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const int moved = positions;
    QObject::disconnect(counter);
    if (!paced)
        return {moved / elapsed, -1};
    if (!QTest::qWaitFor([&pending] { return !pending; }))
        return {-1, -1};
    QMouseEvent release(QEvent::MouseButtonRelease, pos, view.mapToGlobal(pos), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    // The frame in place once the ticks that follow have nothing to draw.
    while (view.frameWanted())
        view.updateGL();
    return {moved / elapsed, double(lastMove.nsecsElapsed()) / 1e6};
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool tenMillion = !(argc > 1 && QByteArray(argv[1]) == "1m");
    QTemporaryDir dir;
    std::printf("| model | facets | idle %% of a core | with --redraw-on-change | drag frames/s | with |\n"
                "|---|---|---|---|---|---|\n");
    struct Row {
        const char* name;
        int facets;
    };
    for (const Row& row : {Row{"Axis.STL", 66}, Row{"grid", 100000}, Row{"grid", 1000000}}) {
        QString path = QStringLiteral(TESSARO_SOURCE_DIR "/models/Axis.STL");
        if (row.facets > 66) {
            path = dir.filePath(QStringLiteral("model.stl"));
            if (!BenchModels::writeGrid(path, row.facets, true, 0))
                return 1;
        }
        double idle[2] = {0, 0}, frames[2] = {0, 0};
        for (const bool resting : {false, true}) {
            StartOptions options;
            options.follow = false;
            options.redrawOnChange = resting;
            MainWindow window(path, options);
            window.resize(800, 600);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                return 1;
            QTest::qWait(3000);
            idle[resting] = idlePercent(10);
            if (row.facets >= 1000000)
                frames[resting] =
                    drag(*window.findChild<GL_Item*>(QStringLiteral("PanelGL")), 5, false).positionsPerSecond;
        }
        std::printf("| %s | %d | %.1f | %.1f | %.1f | %.1f |\n", row.name, row.facets, idle[0], idle[1], frames[0],
                    frames[1]);
        std::fflush(stdout);
    }

    std::printf("\nThe launcher's options (--fit --redraw-on-change, 960x640), with and without --fast-draw:\n"
                "| facets | drag positions/s | settle ms | with --fast-draw: positions/s | settle ms |\n"
                "|---|---|---|---|---|\n");
    for (const int facets : {100000, 1000000, 10000000}) {
        if (facets > 1000000 && !tenMillion)
            break;
        const QString path = dir.filePath(QStringLiteral("launcher.stl"));
        if (!BenchModels::writeGrid(path, facets, true, 0))
            return 1;
        Drag drags[2] = {};
        for (const bool fast : {false, true}) {
            StartOptions options;
            options.follow = false;
            options.fit = true;
            options.redrawOnChange = true;
            options.fastDraw = fast;
            MainWindow window(path, options);
            window.resize(960, 640);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                return 1;
            GL_Item& view = *window.findChild<GL_Item*>(QStringLiteral("PanelGL"));
            // Loaded, framed, and a first full frame timed.
            if (!QTest::qWaitFor([&view] { return view.STL_Volume->Solid.size() > 0; }, 120000))
                return 1;
            QTest::qWait(2000);
            drags[fast] = drag(view, facets > 1000000 ? 10 : 5, true);
        }
        std::printf("| %d | %.1f | %.0f | %.1f | %.0f |\n", facets, drags[0].positionsPerSecond, drags[0].settleMs,
                    drags[1].positionsPerSecond, drags[1].settleMs);
        std::fflush(stdout);
    }
    return 0;
}
