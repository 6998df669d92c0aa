// The renderer's threads, down to none where they would not all start.

#include "renderer_threads.h"

#include "STLWorkers.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace RendererThreads {

void spare(unsigned others)
{
    if (std::getenv("LP_NUM_THREADS"))
        return;
    struct rlimit space;
    const bool limited = ::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
    const unsigned wanted = forOneContext() + others;
    if (limited || STLWorkers::startable(wanted) < wanted)
        ::setenv("LP_NUM_THREADS", "0", 1);
}

unsigned forOneContext()
{
    return 2 * std::min(16u, std::max(1u, std::thread::hardware_concurrency())) + 1;
}

}  // namespace RendererThreads
