#ifndef STLWORKERS_H
#define STLWORKERS_H

#include <functional>

// The threads of a load.
namespace STLWorkers {

// The cores this process may run on, which taskset may have narrowed.
unsigned usableCores();

// Runs `work` on the calling thread and on up to `threads` - 1 more, as many
// as can be started, and returns when all are done. A thread that cannot be
// started only means fewer. False when `work` ran out of memory on one.
bool runOn(unsigned threads, const std::function<void()>& work);

}  // namespace STLWorkers

#endif  // STLWORKERS_H
