// Decoding the kernel's inotify events for the follower.

#include "follower_events.h"

#include <QtGlobal>

#include <sys/inotify.h>

namespace FollowerEvents {

void decode(const char* events, std::size_t length, const QHash<int, Watch>& watches, Summary& summary)
{
    for (std::size_t at = 0; at + sizeof(struct inotify_event) <= length;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
        at += sizeof(struct inotify_event) + event->len;
        if (at > length)
            break;
        if (event->mask & IN_Q_OVERFLOW) {
            // Events were lost: the file may have changed in any way.
            summary.rearm = true;
            summary.gone = false;
            summary.change = qMax(summary.change, Change::Written);
            continue;
        }
        const auto watch = watches.constFind(event->wd);
        if (watch == watches.cend())
            continue;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            summary.rearm = true;
            continue;
        }
        const QByteArray name(event->len ? event->name : "");
        if (watch->missing.contains(name)) {
            // A folder on the way came back: whatever it holds is new.
            summary.rearm = true;
            summary.change = qMax(summary.change, Change::Written);
        }
        if (!watch->files.contains(name))
            continue;
        // A link may now point elsewhere, a file may stand where it did.
        summary.rearm = true;
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
            summary.gone = true;
            summary.change = Change::None;
        } else if (event->mask & IN_MOVED_TO) {
            summary.gone = false;
            summary.change = Change::Renamed;
        } else if (event->mask & IN_CLOSE_WRITE) {
            summary.gone = false;
            summary.change = Change::Closed;
        } else {
            summary.gone = false;
            summary.change = Change::Written;
        }
    }
}

}  // namespace FollowerEvents
