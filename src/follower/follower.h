// Follows a model's file: a change of it, however it is saved, asks for one
// reload once the writer is done.
#ifndef FOLLOWER_H
#define FOLLOWER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
class QTimer;

// Follows the file of the model on screen: when another program rewrites it,
// loads it again through `load`, once the writer is done with it. It reads
// the kernel's inotify events for the file's folder, so a file replaced by a
// rename, or deleted and created again, is followed all the same; when
// nothing changes it does not touch the file at all.
class Follower : public QObject {
    Q_OBJECT

public:
    // `load` reads the file into the model on screen and says whether it did,
    // and if not, why.
    using Load = std::function<bool(const QString& FileName, QString* why)>;

    // How long a change waits before it loads, by what last happened to the
    // file: renamed into place (whole), closed by its writer, or only written.
    struct Waits {
        int renamedMs = 5;
        int closedMs = 40;
        int settleMs = 200;
    };

    explicit Follower(Load load, QObject* parent = nullptr);
    Follower(Load load, const Waits& waits, QObject* parent = nullptr);
    ~Follower() override;
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    // Follows this file from now on, in place of any other.
    void follow(const QString& FileName);
    // Follows nothing.
    void stop();
    QString followed() const { return FileName; }

private slots:
    void readEvents();
    void onWaitOver();
    void onQuietOver();

private:
    // What the last event on the file says of its writer.
    enum class Change { None, Written, Closed, Renamed };

    // One watched folder: the names in it whose events count.
    struct Watch {
        QList<QByteArray> files;    // the file, or the link that names it
        QList<QByteArray> missing;  // the next folder on the way to a missing one
    };

    struct Stamp {
        bool exists = false;
        long long size = -1;
        long long mtimeNs = -1;
        bool operator==(const Stamp& other) const
        {
            return exists == other.exists && size == other.size && mtimeNs == other.mtimeNs;
        }
    };

    void arm();
    void watchFolderOf(const QByteArray& path, QHash<int, Watch>& armed);
    void clearWatches();
    void noteChange(Change change);
    Stamp stampNow() const;

    const Load load;
    const Waits waits;
    QString FileName;   // as it was given, for messages
    QString absolute;
    QByteArray path;    // the file's absolute path, as the system names it
    QByteArray target;  // the same, through any symbolic link
    int inotify;
    QSocketNotifier* notifier;
    QHash<int, Watch> watches;
    QTimer* wait;   // until the pending change loads
    QTimer* quiet;  // until a change that did not load is reported
    QString failure;  // why it did not
    Change pending;
    Stamp lastStamp;        // the file as it was at the last event
    QElapsedTimer sinceEvent;
};

#endif  // FOLLOWER_H
