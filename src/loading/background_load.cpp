// One load off the calling thread: the worker, and its news read back
// through an eventfd, which a load that ran out of memory can still write.

#include "background_load.h"

#include "STLProgress.h"
#include "STLib.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>

struct BackgroundLoad::Job {
    QString fileName;
    STLRead::Progress progress;
    STL model;
    QStringList solids;
    STLRead::Result result;
    std::atomic<bool> done{false};
};

BackgroundLoad::BackgroundLoad(QObject* parent)
    : QObject(parent)
    , wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    , notifier(nullptr)
    , refused(false)
{
    // Without an eventfd (no descriptors left) every load runs in start(),
    // and its end is queued.
    if (wakeFd >= 0) {
        notifier = new QSocketNotifier(wakeFd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &BackgroundLoad::collect);
    }
}

BackgroundLoad::~BackgroundLoad()
{
    cancel();
    if (notifier)
        notifier->setEnabled(false);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void BackgroundLoad::wake() const
{
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        if (::write(wakeFd, &one, sizeof one) < 0)
            return;  // a full counter wakes the window all the same
    }
}

// The end of a load that ran in start(), told from the event loop.
void BackgroundLoad::endLater()
{
    if (wakeFd >= 0)
        wake();
    else
        QMetaObject::invokeMethod(this, &BackgroundLoad::collect, Qt::QueuedConnection);
}

void BackgroundLoad::start(const QString& fileName)
{
    cancel();
    try {
        job = std::make_unique<Job>();
        job->fileName = fileName;
        const Pause paused = pause;
        const STLRead::Progress& progress = job->progress;
        job->progress.setBetweenBlocks([this, paused, &progress] {
            wake();
            if (paused)
                paused(progress);
        });
    } catch (const std::bad_alloc&) {
        job.reset();
        refused = true;
        refusedName = fileName;
        endLater();
        return;
    }
    Job* const running = job.get();
    const auto work = [running] {
        running->result = running->model.Load(running->fileName, &running->solids, &running->progress);
        running->done.store(true, std::memory_order_release);
    };
    if (wakeFd >= 0) {
        try {
            worker = std::thread([this, work] {
                work();
                wake();
            });
            return;
        } catch (const std::exception&) {
            // No thread to be had, or no memory for one: loaded here, below.
        }
    }
    work();
    endLater();
}

void BackgroundLoad::cancel()
{
    refused = false;
    if (!job)
        return;
    job->progress.cancel();
    if (worker.joinable())
        worker.join();
    job.reset();
    // What the given-up load wrote is no news.
    drain();
}

bool BackgroundLoad::running() const
{
    return job != nullptr || refused;
}

QString BackgroundLoad::fileName() const
{
    return job ? job->fileName : refusedName;
}

double BackgroundLoad::fraction() const
{
    return job ? job->progress.fraction() : 0.0;
}

void BackgroundLoad::setPause(Pause given)
{
    pause = std::move(given);
}

std::vector<STL_Facet> BackgroundLoad::takeFacets()
{
    return std::move(facets);
}

QStringList BackgroundLoad::takeSolids()
{
    return std::move(solids);
}

void BackgroundLoad::drain() const
{
    std::uint64_t count;
    if (wakeFd >= 0 && ::read(wakeFd, &count, sizeof count) < 0)
        return;  // nothing written since: EAGAIN
}

void BackgroundLoad::collect()
{
    drain();
    if (refused) {
        refused = false;
        emit finished(refusedName, STLRead::Result{STLRead::Cause::TooLarge});
        return;
    }
    if (!job)
        return;
    if (!job->done.load(std::memory_order_acquire)) {
        emit progressed(job->progress.fraction());
        return;
    }
    if (worker.joinable())
        worker.join();
    const std::unique_ptr<Job> ended = std::move(job);
    facets = std::move(ended->model.Solid);
    solids = std::move(ended->solids);
    emit finished(ended->fileName, ended->result);
}
