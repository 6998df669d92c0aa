#include "follower.h"

#include "file_names.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything a writer does to a file or to the folder it lives in.
constexpr uint32_t FolderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                  | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The file a chain of symbolic links ends at, whether or not it exists.
QByteArray throughLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = readlink(path.constData(), link.data(), size_t(link.size()));
        if (length <= 0)
            return path;
        link.truncate(int(length));
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    return path;
}

bool isFolder(const QByteArray& path)
{
    struct stat info;
    return stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Follower::Follower(Load loader, QObject* parent)
    : Follower(std::move(loader), Waits(), parent)
{
}

Follower::Follower(Load loader, const Waits& times, QObject* parent)
    : QObject(parent)
    , load(std::move(loader))
    , waits(times)
    , inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    , notifier(nullptr)
    , wait(new QTimer(this))
    , quiet(new QTimer(this))
    , pending(Change::None)
{
    wait->setSingleShot(true);
    wait->setTimerType(Qt::PreciseTimer);
    connect(wait, &QTimer::timeout, this, &Follower::onWaitOver);
    quiet->setSingleShot(true);
    connect(quiet, &QTimer::timeout, this, &Follower::onQuietOver);
    // Without inotify (no instances left) the file is simply not followed.
    if (inotify >= 0) {
        notifier = new QSocketNotifier(inotify, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &Follower::readEvents);
    }
}

Follower::~Follower()
{
    if (inotify >= 0)
        close(inotify);
}

void Follower::follow(const QString& name)
{
    stop();
    if (name.isEmpty())
        return;
    FileName = name;
    // Loads find the file where it was when following began.
    absolute = QFileInfo(name).absoluteFilePath();
    path = QFile::encodeName(absolute);
    arm();
}

void Follower::stop()
{
    clearWatches();
    wait->stop();
    quiet->stop();
    pending = Change::None;
    FileName.clear();
    absolute.clear();
    path.clear();
    target.clear();
}

void Follower::clearWatches()
{
    for (auto it = watches.cbegin(); it != watches.cend(); ++it)
        inotify_rm_watch(inotify, it.key());
    watches.clear();
}

// Watches the folders of the file and of the link naming it, each as it is
// now; a folder that is missing is waited for in the nearest one that exists.
void Follower::arm()
{
    if (inotify < 0 || path.isEmpty())
        return;
    target = throughLinks(path);
    QHash<int, Watch> armed;
    watchFolderOf(path, armed);
    if (target != path)
        watchFolderOf(target, armed);
    for (auto it = watches.cbegin(); it != watches.cend(); ++it)
        if (!armed.contains(it.key()))
            inotify_rm_watch(inotify, it.key());
    watches = armed;
}

void Follower::watchFolderOf(const QByteArray& file, QHash<int, Watch>& armed)
{
    QByteArray folder = folderOf(file);
    QByteArray name = nameOf(file);
    bool missing = false;
    while (folder != "/" && !isFolder(folder)) {
        name = nameOf(folder);
        folder = folderOf(folder);
        missing = true;
    }
    const int wd = inotify_add_watch(inotify, folder.constData(), FolderEvents);
    if (wd < 0)
        return;
    Watch& watch = armed[wd];
    (missing ? watch.missing : watch.files) << name;
}

void Follower::readEvents()
{
    // Room for many events at a time, each with the longest name.
    alignas(struct inotify_event) char buffer[64 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    Change change = Change::None;
    bool gone = false;
    bool rearm = false;
    for (;;) {
        const ssize_t length = read(inotify, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: the file may have changed in any way.
                rearm = true;
                gone = false;
                change = qMax(change, Change::Written);
                continue;
            }
            const auto watch = watches.constFind(event->wd);
            if (watch == watches.cend())
                continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                rearm = true;
                continue;
            }
            const QByteArray name(event->len ? event->name : "");
            if (watch->missing.contains(name)) {
                // A folder on the way came back: whatever it holds is new.
                rearm = true;
                change = qMax(change, Change::Written);
            }
            if (!watch->files.contains(name))
                continue;
            // A link may now point elsewhere, a file may stand where it did.
            rearm = true;
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                gone = true;
                change = Change::None;
            } else if (event->mask & IN_MOVED_TO) {
                gone = false;
                change = Change::Renamed;
            } else if (event->mask & IN_CLOSE_WRITE) {
                gone = false;
                change = Change::Closed;
            } else {
                gone = false;
                change = Change::Written;
            }
        }
    }
    if (rearm)
        arm();
    if (gone && change == Change::None) {
        // Nothing to load until the file is back.
        wait->stop();
        quiet->stop();
        pending = Change::None;
    }
    if (change != Change::None)
        noteChange(change);
}

void Follower::noteChange(Change change)
{
    // A new change: the one that did not load is not reported.
    quiet->stop();
    sinceEvent.start();
    pending = change;
    lastStamp = stampNow();
    switch (change) {
    case Change::Renamed: wait->start(waits.renamedMs); break;
    case Change::Closed: wait->start(waits.closedMs); break;
    default: wait->start(waits.settleMs); break;
    }
}

Follower::Stamp Follower::stampNow() const
{
    Stamp stamp;
    struct stat info;
    if (stat(target.constData(), &info) == 0) {
        stamp.exists = true;
        stamp.size = info.st_size;
        stamp.mtimeNs = (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    }
    return stamp;
}

void Follower::onWaitOver()
{
    const Stamp now = stampNow();
    if (!now.exists) {
        pending = Change::None;
        return;
    }
    // A writer still at work, or a file cut to nothing that is about to be
    // written again: wait until it has been quiet for the settle time.
    const bool settled = pending == Change::Written && now == lastStamp;
    if (!settled && (pending == Change::Written || now.size == 0)) {
        pending = Change::Written;
        lastStamp = now;
        wait->start(waits.settleMs);
        return;
    }
    pending = Change::None;
    if (!load(absolute, &failure))
        quiet->start(int(qMax<qint64>(0, waits.settleMs - sinceEvent.elapsed())));
}

void Follower::onQuietOver()
{
    qWarning().noquote() << QStringLiteral("tessaro: \"%1\" changed but does not load (%2); the model on screen stays")
                                .arg(FileNames::shown(FileName), failure);
}
