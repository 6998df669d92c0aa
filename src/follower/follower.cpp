// The follower: the folders it watches, the waits before a load, the look
// once a second at a file on a network share.

#include "follower.h"

#include "file_names.h"
#include "inotify_reader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <climits>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// The nearest folder on the way to the file that exists now.
QByteArray existingFolderOf(const QByteArray& file)
{
    QByteArray folder = folderOf(file);
    while (folder != "/" && !isFolder(folder))
        folder = folderOf(folder);
    return folder;
}

long statfsType(const QByteArray& folder)
{
    struct statfs info;
    return statfs(folder.constData(), &info) == 0 ? long(info.f_type) : 0;
}

// File systems whose files another machine may write, unseen by inotify.
bool isShared(long type)
{
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFUL) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE: sshfs and the like
    case 0x73757245UL:  // Coda
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x564CUL:      // NCP
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
    case 0x0BD00BD0UL:  // Lustre
        return true;
    default:
        return false;
    }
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
    , reader(new InotifyReader(this))
    , wait(new QTimer(this))
    , quiet(new QTimer(this))
    , poll(new QTimer(this))
    , sources{statfsType, true}
    , pending(Change::None)
{
    wait->setSingleShot(true);
    wait->setTimerType(Qt::PreciseTimer);
    connect(wait, &QTimer::timeout, this, &Follower::onWaitOver);
    quiet->setSingleShot(true);
    connect(quiet, &QTimer::timeout, this, &Follower::onQuietOver);
    poll->setInterval(waits.pollMs);
    connect(poll, &QTimer::timeout, this, &Follower::onPoll);
    // Without inotify (no instances left) the file is simply not followed,
    // unless it is on a network share and so polled.
    connect(reader, &InotifyReader::eventsWaiting, this, &Follower::readEvents);
}

void Follower::follow(const QString& name)
{
    stop();
    if (name.isEmpty())
        return;
    givenName = name;
    // Loads find the file where it was when following began.
    absolute = QFileInfo(name).absoluteFilePath();
    path = QFile::encodeName(absolute);
    arm();
}

void Follower::setSources(const Sources& given)
{
    sources = given;
}

bool Follower::polling() const
{
    return poll->isActive();
}

bool Follower::busy() const
{
    return wait->isActive() || quiet->isActive();
}

bool Follower::reloadDue()
{
    readEvents();
    return wait->isActive() && (pending == Change::Renamed || pending == Change::Closed);
}

void Follower::stop()
{
    clearWatches();
    poll->stop();
    forget();
    givenName.clear();
    absolute.clear();
    path.clear();
    target.clear();
}

void Follower::clearWatches()
{
    for (auto it = watches.cbegin(); it != watches.cend(); ++it)
        inotify_rm_watch(reader->descriptor(), it.key());
    watches.clear();
}

// Watches the folders of the file and of the link naming it, each as it is
// now; a folder that is missing is waited for in the nearest one that exists.
// A file on a network share is polled too, from the first arming on.
void Follower::arm()
{
    if (path.isEmpty())
        return;
    target = throughLinks(path);
    if (!isShared(sources.fileSystemType(existingFolderOf(target)))) {
        poll->stop();
    } else if (!poll->isActive()) {
        polledStamp = stampNow();
        poll->start();
    }
    if (reader->descriptor() < 0 || !sources.kernelEvents)
        return;
    QHash<int, Watch> armed;
    watchFolderOf(path, armed);
    if (target != path)
        watchFolderOf(target, armed);
    for (auto it = watches.cbegin(); it != watches.cend(); ++it)
        if (!armed.contains(it.key()))
            inotify_rm_watch(reader->descriptor(), it.key());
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
    const int wd = inotify_add_watch(reader->descriptor(), folder.constData(), FolderEvents);
    if (wd < 0)
        return;
    Watch& watch = armed[wd];
    (missing ? watch.missing : watch.files) << name;
}

void Follower::readEvents()
{
    FollowerEvents::Summary summary;
    reader->take([this, &summary](const char* events, std::size_t length) {
        FollowerEvents::decode(events, length, watches, summary);
    });
    if (summary.rearm)
        arm();
    // Nothing to load until the file is back.
    if (summary.gone && summary.change == Change::None)
        forget();
    if (summary.change != Change::None)
        noteChange(summary.change);
}

void Follower::forget()
{
    wait->stop();
    quiet->stop();
    pending = Change::None;
}

// One stat: a new inode is a file put in place whole (renamed over, or made
// anew), anything else a write; a file that is gone waits to come back.
void Follower::onPoll()
{
    const Stamp now = stampNow();
    if (now == polledStamp)
        return;
    const bool replaced = now.inode != polledStamp.inode;
    polledStamp = now;
    // A change already waiting to load sees this one when its wait is over.
    if (wait->isActive())
        return;
    arm();
    if (!now.exists)
        forget();
    else
        noteChange(replaced ? Change::Renamed : Change::Written);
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
        stamp.ctimeNs = (long long)info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
        stamp.inode = info.st_ino;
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
    polledStamp = now;
    QString why;
    const Loaded loaded = load(absolute, &why);
    if (loaded != Loaded::Later)
        loadEnded(loaded, why);
}

void Follower::loadEnded(Loaded loaded, const QString& why)
{
    failure = why;
    emit reloaded(loaded != Loaded::No);
    // A writer that pauses longer than the settle time leaves a moment that
    // does not load: only a file quiet for the report time is a failure, and
    // not one a newer change is waiting to replace.
    if (loaded == Loaded::No && !wait->isActive())
        quiet->start(int(qMax<qint64>(0, waits.reportMs - sinceEvent.elapsed())));
    if (loaded == Loaded::NoFacets)
        qWarning().noquote() << QStringLiteral("tessaro: \"%1\" changed and holds no facets now")
                                    .arg(FileNames::shown(givenName));
}

void Follower::onQuietOver()
{
    qWarning().noquote() << QStringLiteral("tessaro: \"%1\" changed but does not load (%2); the model on screen stays")
                                .arg(FileNames::shown(givenName), failure);
}
