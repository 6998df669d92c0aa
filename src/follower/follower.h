// Follows a model's file: a change of it, however it is saved, asks for one
// reload once the writer is done.
#ifndef FOLLOWER_H
#define FOLLOWER_H

// The follower: reloads the model's file whenever another program saves it.

#include "follower_events.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class InotifyReader;
class QTimer;

// Follows the file of the model on screen: when another program rewrites it,
// loads it again through `load`, once the writer is done with it. It reads
// the kernel's inotify events for the file's folder, so a file replaced by a
// rename, or deleted and created again, is followed all the same; when
// nothing changes it makes no system call at all. On a network or FUSE
// file system, where another machine's writes raise no event, it also looks
// at the file once a second (one stat, no read).
class Follower : public QObject {
    Q_OBJECT

public:
    // What a load of the file gave: nothing (the model on screen stays), a
    // model with facets, or the empty model; or that its answer comes later.
    enum class Loaded { No, Facets, NoFacets, Later };
    // `load` reads the file into the model on screen and says what it gave,
    // and if nothing, why; or it starts the load and says Later, and the
    // answer comes through loadEnded() once the load is done.
    using Load = std::function<Loaded(const QString& fileName, QString* why)>;

    // How long a change waits before it loads, by what last happened to the
    // file: renamed into place (whole), closed by its writer, or only written;
    // how long after its last change a file that does not load is reported;
    // and how often a file on a network share is looked at.
    struct Waits {
        int renamedMs = 5;
        int closedMs = 40;
        int settleMs = 200;
        int reportMs = 1200;
        int pollMs = 1000;
    };

    // Where the follower learns of changes. `fileSystemType` gives statfs's
    // f_type for a folder (tests report a network one for a local folder);
    // without `kernelEvents` only the polling is left, for tests of it.
    struct Sources {
        std::function<long(const QByteArray& folder)> fileSystemType;
        bool kernelEvents = true;
    };

    explicit Follower(Load load, QObject* parent = nullptr);
    Follower(Load load, const Waits& waits, QObject* parent = nullptr);
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    // Follows this file from now on, in place of any other.
    void follow(const QString& fileName);
    // Follows nothing.
    void stop();
    QString followed() const { return givenName; }
    // Takes effect from the next follow().
    void setSources(const Sources& sources);
    // Whether the file is looked at once a second, besides the kernel's events.
    bool polling() const;
    // Whether a change is still to load, or a failed one to report.
    bool busy() const;
    // Whether a version known to be whole (renamed into place, or closed by
    // its writer) loads within a few milliseconds; takes the kernel's events
    // already read, so that a save just made counts, without a system call.
    bool reloadDue();
    // The answer of the last load that said Later: No with why, Facets or
    // NoFacets. A load given up has none; the next change loads again.
    void loadEnded(Loaded loaded, const QString& why = QString());

signals:
    // After every load the follower started, with its result (the frame of
    // a loaded version is drawn by then).
    void reloaded(bool loaded);

private slots:
    void readEvents();
    void onWaitOver();
    void onQuietOver();
    void onPoll();

private:
    using Change = FollowerEvents::Change;
    using Watch = FollowerEvents::Watch;

    struct Stamp {
        bool exists = false;
        long long size = -1;
        long long mtimeNs = -1;
        long long ctimeNs = -1;
        unsigned long long inode = 0;
        bool operator==(const Stamp& other) const
        {
            return exists == other.exists && size == other.size && mtimeNs == other.mtimeNs
                   && ctimeNs == other.ctimeNs && inode == other.inode;
        }
    };

    void arm();
    void watchFolderOf(const QByteArray& path, QHash<int, Watch>& armed);
    void clearWatches();
    void noteChange(Change change);
    void forget();
    Stamp stampNow() const;

    const Load load;
    const Waits waits;
    QString givenName;  // as it was given, for messages
    QString absolute;
    QByteArray path;    // the file's absolute path, as the system names it
    QByteArray target;  // the same, through any symbolic link
    InotifyReader* reader;
    QHash<int, Watch> watches;
    QTimer* wait;   // until the pending change loads
    QTimer* quiet;  // until a change that did not load is reported
    QString failure;  // why it did not
    QTimer* poll;   // running while the file is on a network share
    Sources sources;
    Change pending;
    Stamp lastStamp;        // the file as it was at the last event
    Stamp polledStamp;      // the file as the last look or load saw it
    QElapsedTimer sinceEvent;
};

#endif  // FOLLOWER_H
