// A file rewritten by a thread of its own while loads run.
#ifndef WRITER_RIG_H
#define WRITER_RIG_H

#include "STLib.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// A file changed by a thread of its own while OpenFile loads it in a loop on
// the calling thread, and the check that each true load gave a model the
// file really held at one moment.
namespace WriterRig {

using Facets = std::vector<STL_Facet>;
using Clock = std::chrono::steady_clock;

// ASCII text of `facets` facets without an end line, so that a longer text
// starts with every shorter one. Every number has the same width, and each
// version shifts every one of them: versions have the same size and differ
// on every line that holds numbers.
//
// The writers leave the file at sizes other than its states (a cut, a page
// boundary while a write call is under way): none of those may load. So the
// header line takes half a facet and every facet FacetBytes, which divides a
// page: each page boundary falls in the middle of a facet, as each cut does.
QByteArray modelText(int facets, int version);
constexpr std::size_t HeaderBytes = 128;
constexpr std::size_t FacetBytes = 256;
// How many whole facets an Append change adds.
constexpr std::size_t AppendFacets = 16;

enum class Kind {
    RewriteInPlace,      // the next version written over the file
    TruncateAndRestore,  // cut inside a random facet, the cut-off bytes written back
    Append,              // the next few whole facets of the longer version added
    Replace,             // the next version written to a new file renamed over it
};

struct Script {
    Kind kind;
    // What the file moves between; the file starts as the first. Append grows
    // it towards the second, which starts with the first; a truncation
    // restores the first.
    std::vector<QByteArray> versions;
    std::chrono::microseconds pause;  // between changes; zero: a tight loop
    std::size_t piece;                // bytes a write call, aligned: a page or more
};

// Changes the file by the script from its own thread, until stopped, until
// `until`, or (Append) until it is whole.
class Writer {
public:
    Writer(const QString& path, Script script, Clock::time_point until);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Where the writer stands. While `calls` stays the same even number the
    // file does not change, and holds textAt() of that moment.
    struct Moment {
        unsigned calls;       // one more at each start and end of a call that alters the file
        std::size_t version;  // the one the file holds, or a change starts from
        std::size_t done;     // RewriteInPlace: bytes of the next version written so far
        std::size_t size;     // TruncateAndRestore, Append: bytes the file holds
        std::size_t changes;  // RewriteInPlace, Replace: changes ended so far
    };
    Moment moment() const;
    QByteArray textAt(const Moment& moment) const;

    // The moments from `before` to `after` at which the file may have held
    // what a load gave as `model` (`models` being those of the versions):
    // where a still writer stood; for a rewrite held up between two calls
    // all through the load, the ends of calls it reached just before the
    // load and left just after, in the facets where `model` turns from the
    // next version to the one before.
    std::vector<Moment> stands(const Moment& before, const Moment& after, const Facets& model,
                               const std::vector<Facets>& models) const;

    // Ends the thread; afterwards failure() tells the call that failed, if any.
    void stop();
    QByteArray failure() const { return failed; }

private:
    // Brackets a call that alters the file and what is kept about it; with
    // no count, a call on another file.
    struct Call {
        explicit Call(std::atomic<unsigned>* c) : calls(c)
        {
            if (calls)
                ++*calls;
        }
        ~Call()
        {
            if (calls)
                ++*calls;
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        std::atomic<unsigned>* calls;
    };

    void run();
    bool change(int fd);
    bool write(int fd, const char* bytes, std::size_t size, std::size_t offset, std::atomic<std::size_t>* count);
    bool pauseDone();
    bool fail(const char* call);

    const QByteArray path;
    const Script script;
    const Clock::time_point until;
    std::atomic<unsigned> calls{0};
    std::atomic<std::size_t> version{0};
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> size;
    std::atomic<std::size_t> changes{0};
    std::mt19937 dice{1};  // picks the cuts
    QByteArray failed;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

// The models a true load may give: the first fewest + k * step facets of
// one of `models`, for any k >= 0 that stays within its size.
struct States {
    std::vector<Facets> models;
    std::size_t fewest;
    std::size_t step;
};

struct Tally {
    int loads = 0;
    int trues = 0;
    int falses = 0;
    int torn = 0;            // true with a model the file never held
    int changedByFalse = 0;  // false, with Solid no longer as it was
    int overlapped = 0;      // loads while the file was altered
    int midway = 0;          // true with what the file held while the writer stood still mid-change
    QByteArray firstFault;   // what the first torn or changed model looked like

    QByteArray shown() const;
};

// Loads `path` until `loads` loads are done or `until` has come, and tells
// what they gave.
Tally loadWhileWriting(const QString& path, const Writer& writer, const States& states, int loads,
                       Clock::time_point until);

}  // namespace WriterRig

#endif  // WRITER_RIG_H
