// From launch to the window, and from launch to the model's picture:
// `tessaro -geometry 800x600 FILE` started again and again on models of 100k,
// 1M and 10M facets (ASCII and binary), watched from outside through the X
// server: the first top-level window mapped, then the first picture that
// holds any of the model (the program draws the model only once its
// projection is right), and the same with --fit (framed, the model is drawn
// once too). Medians of three, files in the page cache. Then the peak memory
// of the named start and of the same start without fast drawing, read 2 s
// after the first picture (the lighter version is built by then), beside
// the model's own facets and its arrays. Needs a display:
// tests/own_display.sh build/bench/bench_start.

#include "bench_models.h"

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Times {
    double window = -1;
    double picture = -1;
    double peakMiB = -1;  // only when asked for
};

// The resident high-water mark of a process, in MiB.
double peakOf(pid_t pid)
{
    FILE* status = std::fopen(QStringLiteral("/proc/%1/status").arg(pid).toLatin1().constData(), "r");
    if (!status)
        return -1;
    char line[256];
    double kB = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lf", &kB) == 1)
            break;
    std::fclose(status);
    return kB / 1024.0;
}

// Whether the window shows any of the model: below the menu bar, a pixel of
// the lit facets' greys, darker than the window's own fill and lighter than
// the view's background.
bool showsModel(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.height <= 60)
        return false;
    XImage* image = XGetImage(display, window, 0, 40, unsigned(attributes.width), unsigned(attributes.height - 40),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool found = false;
    for (int y = 0; y < image->height && !found; y += 2)
        for (int x = 0; x < image->width && !found; x += 2) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned long r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            found = r == g && g == b && r > 55 && r < 200;
        }
    XDestroyImage(image);
    return found;
}

Times launch(Display* display, const char* program, const QString& model, const std::vector<const char*>& options,
             bool peak = false)
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    QElapsedTimer since;
    since.start();
    const QByteArray file = model.toLocal8Bit();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<const char*> argv = {"tessaro", "--no-follow", "-geometry", "800x600"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(file.constData());
        argv.push_back(nullptr);
        execv(program, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    Times times;
    Window window = 0;
    while (since.elapsed() < 120000 && times.picture < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !window) {
                window = event.xmap.window;
                times.window = double(since.nsecsElapsed()) / 1e6;
            }
        }
        if (window && showsModel(display, window))
            times.picture = double(since.nsecsElapsed()) / 1e6;
        else
            usleep(2000);
    }
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    if (peak && times.picture >= 0) {
        usleep(2000000);
        times.peakMiB = peakOf(child);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // `bench_start memory`: the memory table alone.
    const bool timesToo = argc < 2 || std::strcmp(argv[1], "memory") != 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tessaro-bench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("model.stl"));
    if (timesToo)
        std::printf("| file | facets | launch to window ms | launch to the model's picture ms | the same, --fit ms |\n"
                "|---|---|---|---|---|\n");
    for (const int count : {100000, 1000000, 10000000})
        for (const bool binary : {false, true}) {
            if (!timesToo)
                break;
            if (!BenchModels::writeGrid(path, count, binary, 0))
                return 1;
            std::vector<double> window, picture, framed;
            for (int run = 0; run < 4; ++run) {
                const Times times = launch(display, TESSARO_PROGRAM, path, {});
                const Times fitted = launch(display, TESSARO_PROGRAM, path, {"--fit"});
                // The first run reads a file just written: not counted.
                if (run == 0)
                    continue;
                window.push_back(times.window);
                picture.push_back(times.picture);
                framed.push_back(fitted.picture);
            }
            std::printf("| %s | %d | %.0f | %.0f | %.0f |\n", binary ? "binary" : "ASCII", count, median(window),
                        median(picture), median(framed));
            std::fflush(stdout);
        }
    std::printf("\npeak memory, MiB, 2 s after the first picture; the model's facets as loaded and its arrays\n"
                "| file | facets | facets MiB | arrays MiB | named | without --fast-draw | difference |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const int count : {1000000, 10000000})
        for (const bool binary : {false, true}) {
            if (!BenchModels::writeGrid(path, count, binary, 0))
                return 1;
            const std::vector<const char*> slow = {"--classic", "--fit", "--redraw-on-change", "--show-changes"};
            launch(display, TESSARO_PROGRAM, path, slow);  // into the page cache
            std::vector<double> named, classic;
            for (int run = 0; run < 3; ++run) {
                named.push_back(launch(display, TESSARO_PROGRAM, path, {}, true).peakMiB);
                classic.push_back(launch(display, TESSARO_PROGRAM, path, slow, true).peakMiB);
            }
            const double facetsMiB = double(count) * 96 / 1048576.0, arraysMiB = double(count) * 72 / 1048576.0;
            std::printf("| %s | %d | %.0f | %.0f | %.0f | %.0f | %+.0f |\n", binary ? "binary" : "ASCII", count,
                        facetsMiB, arraysMiB, median(named), median(classic), median(named) - median(classic));
            std::fflush(stdout);
        }
    XCloseDisplay(display);
    return 0;
}
