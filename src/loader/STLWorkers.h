// The threads of a load and the model's memory.
#ifndef STLWORKERS_H
#define STLWORKERS_H

#include <cstddef>
#include <functional>
#include <vector>

// The threads of a load.
namespace STLWorkers {

// The cores this process may run on, which taskset may have narrowed.
unsigned usableCores();

// Runs `work`; false when it ran out of memory (std::bad_alloc, or a
// container's std::length_error), which it then did not finish.
bool withinMemory(const std::function<void()>& work);

// Runs `work` on the calling thread and on up to `threads` - 1 more, as many
// as can be started, and returns when all are done. A thread that cannot be
// started only means fewer. False when `work` ran out of memory on one.
bool runOn(unsigned threads, const std::function<void()>& work);

// How many threads, up to `wanted`, can run at once beside the calling one
// now: a limit of processes or of memory may allow fewer.
unsigned startable(unsigned wanted);

// Asks for huge pages under [data, data + bytes), where the system lends them.
void adviseHugePages(void* data, std::size_t bytes);

// Has the system give memory to [data, data + bytes) on every core at once:
// a fresh process pays for each new page as it is first written, and a big
// model's pages would otherwise all be paid for by the thread zeroing them.
void touchPages(void* data, std::size_t bytes);

// What touchPages() has one thread do at a time: the pages of the
// `stretch`-th TouchStretch bytes of [data, data + bytes).
constexpr std::size_t TouchStretch = std::size_t(2) << 20;
void touchStretch(void* data, std::size_t bytes, std::size_t stretch);

// `count` zeroed elements, for a model: on huge pages its memory costs a few
// hundred page faults where small pages cost a quarter of a million.
template <typename T>
std::vector<T> zeroed(std::size_t count)
{
    std::vector<T> elements;
    elements.reserve(count);
    adviseHugePages(elements.data(), count * sizeof(T));
    touchPages(elements.data(), count * sizeof(T));
    elements.resize(count);
    return elements;
}

}  // namespace STLWorkers

#endif  // STLWORKERS_H
