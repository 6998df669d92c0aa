// The threads Mesa's software renderer may start, chosen before it starts.
#ifndef RENDERER_THREADS_H
#define RENDERER_THREADS_H

namespace RendererThreads {

// Mesa's software renderer starts two threads a core (16 cores at most) and
// one more, and waits for ever on those it could not start; under a limit
// of address space, their memory may fail it half way. Where fewer threads
// can be started than it would ask for beside `others` of the program's
// own, or the address space is limited, it is told to draw on the calling
// thread: the same pictures, from one thread. Called before the first GL
// context; a LP_NUM_THREADS of the user's own stands.
void spare(unsigned others);

// The threads the renderer starts for each context it draws with.
unsigned forOneContext();

}  // namespace RendererThreads

#endif  // RENDERER_THREADS_H
