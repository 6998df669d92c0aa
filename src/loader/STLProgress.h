// How far a load has come, and the flag that gives it up.
#ifndef STLPROGRESS_H
#define STLPROGRESS_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>

namespace STLRead {

// Shared by the threads of a load and the thread that watches it. The load
// counts the bytes it has surveyed and converted (each byte twice: a text is
// read once for its structure and once for its numbers, binary records once
// for the survey and once to decode them), and looks at the flag between its
// blocks: a cancelled load ends at its next block, as Cause::Cancelled, with
// the model left as it was.
class Progress {
public:
    // Called by the load after each block, on whichever of its threads read
    // it; for a watcher to be woken, or for a test to slow the load down.
    void setBetweenBlocks(std::function<void()> hook) { betweenBlocks = std::move(hook); }

    void cancel() { stopped.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return stopped.load(std::memory_order_relaxed); }

    // From 0 to 1, growing as the load goes.
    double fraction() const
    {
        const std::uint64_t whole = total.load(std::memory_order_relaxed);
        const std::uint64_t part = done.load(std::memory_order_relaxed);
        return whole == 0 ? 0.0 : std::min(1.0, double(part) / double(whole));
    }

    // The load's side: a source of `bytes` bytes is about to be read.
    void begin(std::uint64_t bytes)
    {
        done.store(0, std::memory_order_relaxed);
        total.store(2 * bytes, std::memory_order_relaxed);
    }
    // The load's side: a block of `bytes` bytes is done.
    void advance(std::uint64_t bytes)
    {
        done.fetch_add(bytes, std::memory_order_relaxed);
        if (betweenBlocks)
            betweenBlocks();
    }

private:
    std::function<void()> betweenBlocks;
    std::atomic<bool> stopped{false};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> done{0};
};

}  // namespace STLRead

#endif  // STLPROGRESS_H
