// Loads against a writer that rewrites the file in place with a version of
// the same size, in a tight loop: only the change times can show such a
// change, so this counts the loads that come back true with a model the file
// never held. The writer writes a page a call, then each version in one call.
// Also shows what the folder's file system does with change times.
//
//   bench_writer [seconds a writer, default 10]

#include "fixture_file.h"
#include "oracle.h"
#include "writer_rig.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <utility>

namespace {

constexpr int Facets = 20000;

// Distinct modification times over `writes` one-byte writes, with the times
// asked for after each: with fine-grained stamps, every write gets its own.
int stampsOverWrites(const QString& path, int writes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    std::set<std::pair<long long, long>> stamps;
    for (int i = 0; i < writes; ++i) {
        struct stat info;
        if (::pwrite(fd, "x", 1, 0) != 1 || ::fstat(fd, &info) != 0)
            break;
        stamps.emplace(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    }
    ::close(fd);
    return int(stamps.size());
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    QTemporaryDir dir;
    if (!dir.isValid() || seconds <= 0) {
        std::fprintf(stderr, "usage: bench_writer [seconds]; needs a temporary folder\n");
        return 1;
    }

    struct statfs fs;
    timespec tick;
    const bool known = ::statfs(QFile::encodeName(dir.path()).constData(), &fs) == 0;
    clock_getres(CLOCK_REALTIME_COARSE, &tick);
    const int writes = 1000;
    std::printf("folder %s: file system 0x%lx, coarse clock tick %.1f ms, %d distinct change times over "
                "%d writes each followed by a stat\n",
                qPrintable(dir.path()), known ? static_cast<unsigned long>(fs.f_type) : 0ul,
                double(tick.tv_nsec) / 1e6, stampsOverWrites(dir.filePath(QStringLiteral("stamps")), writes),
                writes);

    const std::vector<QByteArray> versions = {WriterRig::modelText(Facets, 0), WriterRig::modelText(Facets, 1)};
    WriterRig::States states = {{}, std::size_t(Facets), 1};
    for (std::size_t v = 0; v < versions.size(); ++v) {
        const QString path = dir.filePath(QStringLiteral("version%1.stl").arg(v + 1));
        WriterRig::Facets model;
        if (!FixtureFile::write(path, versions[v]) || !Oracle::OpenFile(path, &model)) {
            std::fprintf(stderr, "cannot write or read %s\n", qPrintable(path));
            return 1;
        }
        states.models.push_back(std::move(model));
    }

    const QString path = dir.filePath(QStringLiteral("model.stl"));
    std::printf("%.1f MiB a version, %d s a writer, no pause between changes\n",
                double(versions[0].size()) / (1 << 20), seconds);
    const std::pair<const char*, std::size_t> pieces[] = {{"a page a call", 4096},
                                                          {"one call a version", std::size_t(1) << 30}};
    for (const auto& [name, piece] : pieces) {
        if (!FixtureFile::write(path, versions[0]))
            return 1;
        const auto until = WriterRig::Clock::now() + std::chrono::seconds(seconds);
        WriterRig::Writer writer(path, {WriterRig::Kind::RewriteInPlace, versions, std::chrono::microseconds(0), piece},
                                 until);
        const WriterRig::Tally tally = WriterRig::loadWhileWriting(path, writer, states, INT_MAX, until);
        writer.stop();
        if (!writer.failure().isEmpty()) {
            std::fprintf(stderr, "writer: %s\n", writer.failure().constData());
            return 1;
        }
        std::printf("%-20s %s\n", name, tally.shown().constData());
    }
    return 0;
}
