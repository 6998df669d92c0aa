// The threads of a load, down to the calling one alone, and the model's memory.

#include "STLWorkers.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace STLWorkers {

unsigned usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool withinMemory(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool runOn(unsigned threads, const std::function<void()>& work)
{
    std::atomic<bool> exhausted{false};
    const auto guarded = [&work, &exhausted] {
        if (!withinMemory(work))
            exhausted = true;
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads > 1 ? threads - 1 : 0);
        while (helpers.size() + 1 < threads)
            helpers.emplace_back(guarded);
    } catch (...) {
        // No more threads (or no memory for one): the ones running, this
        // one included, share the work.
    }
    guarded();
    for (std::thread& helper : helpers)
        helper.join();
    return !exhausted;
}

unsigned startable(unsigned wanted)
{
    // Each waits at the gate until all are started, so they run at once.
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::vector<std::thread> probes;
    try {
        probes.reserve(wanted);
        while (probes.size() < wanted)
            probes.emplace_back([&gate] { const std::lock_guard<std::mutex> pass(gate); });
    } catch (...) {
        // no more
    }
    held.unlock();
    for (std::thread& probe : probes)
        probe.join();
    return unsigned(probes.size());
}

void adviseHugePages(void* data, std::size_t bytes)
{
    constexpr std::uintptr_t HugePage = std::uintptr_t(1) << 21;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(HugePage - 1);
    // Only whole huge pages, and nothing for a small model; a refusal
    // leaves small pages, which work as well.
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void touchPages(void* data, std::size_t bytes)
{
    // Below this, starting the threads costs more than the pages.
    constexpr std::size_t Worthwhile = std::size_t(16) << 20;
    if (bytes < Worthwhile)
        return;
    std::atomic<std::size_t> next{0};
    runOn(usableCores(), [&] {
        for (std::size_t stretch = next++; stretch * TouchStretch < bytes; stretch = next++)
            touchStretch(data, bytes, stretch);
    });
}

void touchStretch(void* data, std::size_t bytes, std::size_t stretch)
{
    constexpr std::size_t Page = 4096;
    auto* const bytesAt = static_cast<volatile char*>(data);
    for (std::size_t at = stretch * TouchStretch; at < std::min(bytes, (stretch + 1) * TouchStretch); at += Page)
        bytesAt[at] = 0;
}

}  // namespace STLWorkers
