// The follower's reading of inotify events, as a plain function.
#ifndef FOLLOWER_EVENTS_H
#define FOLLOWER_EVENTS_H

// What a batch of the kernel's inotify events says of the followed file: a
// plain function of the bytes read and the folders watched, with no waits.

#include <QByteArray>
#include <QHash>
#include <QList>

#include <cstddef>

namespace FollowerEvents {

// What the last event on the file says of its writer.
enum class Change { None, Written, Closed, Renamed };

// One watched folder: the names in it whose events count.
struct Watch {
    QList<QByteArray> files;    // the file, or the link that names it
    QList<QByteArray> missing;  // the next folder on the way to a missing one
};

struct Summary {
    Change change = Change::None;
    bool gone = false;   // the file was deleted or moved away, and is not back
    bool rearm = false;  // the folders to watch may have changed
};

// Folds `events` (whole inotify_event records, as read) into `summary`, so
// that batches read one after the other add up.
void decode(const char* events, std::size_t length, const QHash<int, Watch>& watches, Summary& summary);

}  // namespace FollowerEvents

#endif  // FOLLOWER_EVENTS_H
