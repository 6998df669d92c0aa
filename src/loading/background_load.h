// One load of a model file off the calling thread.
#ifndef BACKGROUND_LOAD_H
#define BACKGROUND_LOAD_H

#include "STLFacet.h"
#include "STLResult.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QSocketNotifier;

namespace STLRead {
class Progress;
}

// Loads one file at a time on a thread of its own, the loader's usual threads
// under it, and tells the thread it was made on how far the load has come and
// when it ends, by signals on that thread. A thread that cannot be started
// only means the load runs on the calling thread, inside start(); its end is
// told the same way, from the event loop.
class BackgroundLoad : public QObject {
    Q_OBJECT

public:
    explicit BackgroundLoad(QObject* parent = nullptr);
    // Gives up a load under way and waits for it, a block's time.
    ~BackgroundLoad() override;
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    // Loads the file, with a text's solid names, in place of a load under way,
    // which is given up.
    void start(const QString& fileName);
    // Gives the load under way up: it ends at its next block and frees what
    // it read; no finished() comes for it.
    void cancel();
    bool running() const;
    // The file of the load under way.
    QString fileName() const;
    // How far the load under way has come, from 0 to 1.
    double fraction() const;
    // For tests: runs between the loader's blocks, on its threads, from the
    // next start() on; it sees the load's progress, so it can end as soon as
    // the load is given up.
    using Pause = std::function<void(const STLRead::Progress& progress)>;
    void setPause(Pause pause);

    // What the load that finished last read, moved out.
    std::vector<STL_Facet> takeFacets();
    QStringList takeSolids();

signals:
    // Now and then while a load runs.
    void progressed(double fraction);
    // Once for each load that was not given up: its facets and names wait in
    // takeFacets() and takeSolids() when it loaded.
    void finished(const QString& fileName, const STLRead::Result& result);

private:
    struct Job;

    void collect();
    void wake() const;
    void endLater();
    void drain() const;

    std::unique_ptr<Job> job;
    std::thread worker;
    int wakeFd;  // an eventfd: written by the load, read here
    QSocketNotifier* notifier;
    Pause pause;
    // A start() that found no memory for its load ends as that.
    bool refused;
    QString refusedName;
    std::vector<STL_Facet> facets;
    QStringList solids;
};

Q_DECLARE_METATYPE(STLRead::Result)

#endif  // BACKGROUND_LOAD_H
