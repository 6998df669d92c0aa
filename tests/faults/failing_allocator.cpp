// The failing allocator: every allocation function, counted while armed.

#include "failing_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// glibc's own allocator, under the names it keeps for programs that replace
// the public ones (all of them in glibc 2.36). Everything below forwards to
// these, so a block from any function here may be freed or reallocated by
// any other, and glibc's internal calls meet the same heap.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* block);
}

namespace FailingAllocator {

namespace {

// Plain atomics only: no allocation, no lock, usable before main, on any
// thread and inside glibc.
std::atomic<bool> armed{false};
std::atomic<int> mode{int(Mode::Count)};
std::atomic<std::uint64_t> failAt{0};
std::atomic<std::uint64_t> counted{0};
std::atomic<std::uint64_t> failed{0};
// Constant-initialised in the program's own static TLS: reading it allocates
// nothing, on any thread.
thread_local bool sparedHere = false;

}  // namespace

void arm(Mode m, std::uint64_t k)
{
    armed.store(false);
    counted.store(0);
    failed.store(0);
    mode.store(int(m));
    failAt.store(k);
    armed.store(true);
}

void disarm()
{
    armed.store(false);
}

void spareThisThread(bool spared)
{
    sparedHere = spared;
}

std::uint64_t allocations()
{
    return counted.load();
}

std::uint64_t failures()
{
    return failed.load();
}

namespace {

// Called once for every allocation of `size` bytes: counts it while armed
// and says whether it is to fail.
bool failsNow(std::size_t size)
{
    if (!armed.load(std::memory_order_acquire) || sparedHere)
        return false;
    const std::uint64_t n = counted.fetch_add(1) + 1;
    const std::uint64_t k = failAt.load();
    bool fail = false;
    switch (Mode(mode.load())) {
    case Mode::Count:
        break;
    case Mode::Once:
        fail = n == k;
        break;
    case Mode::From:
        fail = n >= k;
        break;
    case Mode::Larger:
        fail = size >= k;
        break;
    }
    if (fail)
        failed.fetch_add(1);
    return fail;
}

void* failedC()
{
    errno = ENOMEM;
    return nullptr;
}

// What operator new does after the count: the heap's block, else the
// new-handler's turn, else std::bad_alloc (null for the nothrow forms).
void* heapBlock(std::size_t size, std::size_t alignment, bool nothrow)
{
    if (size == 0)
        size = 1;
    for (;;) {
        void* block = alignment ? __libc_memalign(alignment, size) : __libc_malloc(size);
        if (block)
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) {
            if (nothrow)
                return nullptr;
            throw std::bad_alloc();
        }
        if (!nothrow) {
            handler();
            continue;
        }
        try {
            handler();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
}

// An injected failure throws at once, without the new-handler.
void* newBlock(std::size_t size, std::size_t alignment)
{
    if (failsNow(size))
        throw std::bad_alloc();
    return heapBlock(size, alignment, false);
}

void* newBlockNothrow(std::size_t size, std::size_t alignment) noexcept
{
    if (failsNow(size))
        return nullptr;
    return heapBlock(size, alignment, true);
}

}  // namespace

}  // namespace FailingAllocator

using FailingAllocator::failedC;
using FailingAllocator::failsNow;
using FailingAllocator::newBlock;
using FailingAllocator::newBlockNothrow;

// The C functions glibc lets a program replace.
extern "C" {

void* malloc(std::size_t size) noexcept
{
    return failsNow(size) ? failedC() : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    return failsNow(count > 0 && size > SIZE_MAX / count ? SIZE_MAX : count * size) ? failedC()
                                                                               : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) noexcept
{
    // With a block and size 0, realloc only frees: no allocation to count.
    if (block && size == 0)
        return __libc_realloc(block, size);
    // A failing realloc leaves the block as it was.
    return failsNow(size) ? failedC() : __libc_realloc(block, size);
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept
{
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
        return failedC();
    return realloc(block, bytes);
}

void free(void* block) noexcept
{
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    return failsNow(size) ? failedC() : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return failsNow(size) ? failedC() : __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    if (failsNow(size))
        return ENOMEM;
    void* got = __libc_memalign(alignment, size);
    if (!got)
        return ENOMEM;
    *block = got;
    return 0;
}

void* valloc(std::size_t size) noexcept
{
    return failsNow(size) ? failedC() : __libc_valloc(size);
}

void* pvalloc(std::size_t size) noexcept
{
    return failsNow(size) ? failedC() : __libc_pvalloc(size);
}

}  // extern "C"

// Every replaceable global operator new, each counted once (they call glibc
// directly, not malloc above), and the deletes that go with them.
void* operator new(std::size_t size)
{
    return newBlock(size, 0);
}

void* operator new[](std::size_t size)
{
    return newBlock(size, 0);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return newBlockNothrow(size, 0);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return newBlockNothrow(size, 0);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return newBlock(size, std::size_t(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return newBlock(size, std::size_t(alignment));
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return newBlockNothrow(size, std::size_t(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return newBlockNothrow(size, std::size_t(alignment));
}

void operator delete(void* block) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block) noexcept
{
    __libc_free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    __libc_free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    __libc_free(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    __libc_free(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    __libc_free(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    __libc_free(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    __libc_free(block);
}
