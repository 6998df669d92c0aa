// How soon a rewritten file is on screen: the real window follows a model of
// 66, 100k and 1M facets (ASCII and binary) while this program saves a new
// version, three times by a rename and three in place; the figure is the time from the rename
// (or from the close after the last byte) to the end of the first frame that
// draws the new model: the one drawn as the reload ends, or the first repaint
// tick's. Medians of the three, with the plain start's options, with
// --redraw-on-change, and with the launcher's options (--fit
// --redraw-on-change --fast-draw --show-changes --background-load). Needs a display: run it under
// tests/own_display.sh.

#include "bench_models.h"
#include "follower.h"
#include "gl_item.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Milliseconds from `since` to the end of the first frame that holds
// `facets` facets with first corner x `x`: drawn as the reload ends, or by a
// repaint tick.
double untilShown(MainWindow& window, const GL_Item& view, const QElapsedTimer& since, std::size_t facets, double x)
{
    QTimer* repaint = window.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    Follower* follower = window.findChild<Follower*>();
    double shown = -1;
    const auto check = [&] {
        const auto& solid = view.STL_Volume->Solid;
        if (shown < 0 && solid.size() == facets && solid.front().Vertex[0].X == x)
            shown = double(since.nsecsElapsed()) / 1e6;
    };
    // Connected after the window's own slot, so it runs once the frame is drawn.
    const auto onTick = QObject::connect(repaint, &QTimer::timeout, check);
    // The reload draws its frame before the follower says it is done.
    const auto onReload = QObject::connect(follower, &Follower::reloaded, check);
    QElapsedTimer limit;
    limit.start();
    while (shown < 0 && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QObject::disconnect(onTick);
    QObject::disconnect(onReload);
    return shown;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Latency {
    double renamed;
    double inPlace;
};

// Three saves by a rename and three in place, each a new version.
Latency measure(const QString& path, int count, bool binary, const StartOptions& options)
{
    const int Runs = 6;
    std::vector<QByteArray> versions;
    for (int v = 0; v <= Runs; ++v)
        versions.push_back(BenchModels::grid(count, binary, v));
    write(path, versions[0]);
    MainWindow window(path, options);
    window.resize(800, 600);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {-1, -1};
    const GL_Item& view = *window.findChild<GL_Item*>(QStringLiteral("PanelGL"));
    std::vector<double> renamed, inPlace;
    for (int run = 1; run <= Runs; ++run) {
        const bool byRename = run % 2 == 1;
        QTest::qWait(500);
        const QByteArray& bytes = versions[std::size_t(run)];
        QElapsedTimer since;
        if (byRename) {
            const QString part = path + QStringLiteral(".part~");
            write(part, bytes);
            since.start();
            std::rename(qPrintable(part), qPrintable(path));
        } else {
            write(path, bytes);
            since.start();
        }
        const double ms = untilShown(window, view, since, std::size_t(count), -500.0 + run);
        (byRename ? renamed : inPlace).push_back(ms);
    }
    return {median(renamed), median(inPlace)};
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("part.stl"));
    StartOptions resting;
    resting.redrawOnChange = true;
    StartOptions launcher = resting;
    launcher.fit = true;
    launcher.fastDraw = true;
    launcher.showChanges = true;
    launcher.backgroundLoad = true;
    std::printf("| file | facets | rename ms | in place ms | rename, --redraw-on-change | in place, --redraw-on-change "
                "| rename, launcher | in place, launcher |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const int count : {66, 100000, 1000000}) {
        for (const bool binary : {false, true}) {
            const Latency always = measure(path, count, binary, StartOptions());
            const Latency rest = measure(path, count, binary, resting);
            const Latency launched = measure(path, count, binary, launcher);
            std::printf("| %s | %d | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f |\n", binary ? "binary" : "ASCII", count,
                        always.renamed, always.inPlace, rest.renamed, rest.inPlace, launched.renamed,
                        launched.inPlace);
            std::fflush(stdout);
        }
    }
    return 0;
}
