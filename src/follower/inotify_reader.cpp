// Reading the follower's inotify descriptor: a thread asleep in poll() until
// the kernel has events or the reader stops.

#include "inotify_reader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace {

// Room for many events at a time, each with the longest name.
constexpr std::size_t ReadBytes = 64 * (sizeof(struct inotify_event) + NAME_MAX + 1);
// The events kept until the owner takes them: about as many as the kernel
// queues itself. Past them, one overflow record, as the kernel would give.
constexpr std::size_t WaitingBytes = std::size_t(1) << 20;

// Hands `use` every batch of events the descriptor holds now.
template <typename Use>
void readEach(int inotify, Use&& use)
{
    alignas(struct inotify_event) char buffer[ReadBytes];
    for (;;) {
        const ssize_t length = ::read(inotify, buffer, sizeof buffer);
        if (length <= 0)
            return;
        use(buffer, std::size_t(length));
    }
}

// An eventfd's counter only grows or is read back to zero: neither can fail
// while the descriptor is open.
void raise(int eventFd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(eventFd, &one, sizeof one);
}

void lower(int eventFd)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(eventFd, &count, sizeof count);
}

}  // namespace

InotifyReader::InotifyReader(QObject* parent)
    : QObject(parent)
    , inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    , stopFd(-1)
    , wakeFd(-1)
    , notifier(nullptr)
    , used(0)
    , overflowed(false)
{
    if (inotify < 0)
        return;
    start();
    // Without a thread, the descriptor itself says when to read it.
    notifier = new QSocketNotifier(threaded() ? wakeFd : inotify, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &InotifyReader::onReady);
}

InotifyReader::~InotifyReader()
{
    if (thread.joinable()) {
        raise(stopFd);
        thread.join();
    }
    delete notifier;
    for (const int fd : {stopFd, wakeFd, inotify})
        if (fd >= 0)
            ::close(fd);
}

// Everything the thread needs is made here, so that it never allocates: a
// limit of threads or of memory leaves the reading on this thread.
void InotifyReader::start()
{
    stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0 || wakeFd < 0)
        return;
    try {
        waiting.reset(new char[WaitingBytes]);
        thread = std::thread(&InotifyReader::run, this);
    } catch (const std::bad_alloc&) {
        waiting.reset();
    } catch (const std::system_error&) {
        waiting.reset();
    }
}

void InotifyReader::run()
{
    struct pollfd ready[2] = {{inotify, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready[1].revents != 0 || (ready[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return;
        bool wake = false;
        readEach(inotify, [this, &wake](const char* events, std::size_t length) {
            const std::lock_guard<std::mutex> lock(mutex);
            wake = wake || used == 0;
            // Room is always left for the overflow record.
            if (used + length + sizeof(struct inotify_event) <= WaitingBytes) {
                std::memcpy(waiting.get() + used, events, length);
                used += length;
            } else if (!overflowed) {
                struct inotify_event lost {};
                lost.wd = -1;
                lost.mask = IN_Q_OVERFLOW;
                std::memcpy(waiting.get() + used, &lost, sizeof lost);
                used += sizeof lost;
                overflowed = true;
            }
        });
        if (wake)
            raise(wakeFd);
    }
}

void InotifyReader::take(const std::function<void(const char* events, std::size_t length)>& use)
{
    if (!threaded()) {
        if (inotify >= 0)
            readEach(inotify, use);
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    use(waiting.get(), used);
    used = 0;
    overflowed = false;
}

void InotifyReader::onReady()
{
    if (threaded())
        lower(wakeFd);
    emit eventsWaiting();
}
