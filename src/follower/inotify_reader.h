// The follower's inotify descriptor, read on a thread of its own that sleeps
// until an event or its stop.
#ifndef INOTIFY_READER_H
#define INOTIFY_READER_H

#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

// Owns an inotify descriptor and reads it as soon as the kernel has events,
// so that the follower learns of a save made a moment ago without a system
// call of its own, and nothing runs while nothing changes. Where no thread
// can start, the descriptor is read on the calling thread when it is ready.
class InotifyReader : public QObject {
    Q_OBJECT

public:
    explicit InotifyReader(QObject* parent = nullptr);
    ~InotifyReader() override;
    InotifyReader(const InotifyReader&) = delete;
    InotifyReader& operator=(const InotifyReader&) = delete;

    // For the watches; -1 without inotify (no instances left).
    int descriptor() const { return inotify; }
    // Whether the events are read on a thread of their own.
    bool threaded() const { return thread.joinable(); }
    // Hands `use` the events read since the last call, whole records.
    void take(const std::function<void(const char* events, std::size_t length)>& use);

signals:
    // On the owner's thread: events wait to be taken.
    void eventsWaiting();

private:
    void start();
    void run();
    void onReady();

    const int inotify;
    int stopFd;  // an eventfd that ends the thread
    int wakeFd;  // an eventfd the thread raises when events wait
    QSocketNotifier* notifier;
    std::mutex mutex;  // guards the events read and not yet taken
    std::unique_ptr<char[]> waiting;
    std::size_t used;
    bool overflowed;
    std::thread thread;
};

#endif  // INOTIFY_READER_H
