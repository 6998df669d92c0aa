// An allocator that fails the Kth allocation, for the fault sweep.
#ifndef FAILING_ALLOCATOR_H
#define FAILING_ALLOCATOR_H

#include <cstdint>

// The test program's own allocation functions (failing_allocator.cpp): every
// global operator new and delete and the C allocation functions, forwarded to
// glibc's allocator, and counted, on every thread, while armed. Armed, they
// can make one chosen allocation fail, every allocation from a chosen one
// on, or every one of a chosen size and more: a failing throwing operator
// new throws std::bad_alloc, a failing nothrow one or C function returns
// null (malloc and its kin with errno ENOMEM).
namespace FailingAllocator {

enum class Mode {
    Count,  // count only, fail nothing
    Once,   // fail the K-th allocation only
    From,   // fail the K-th allocation and every one after it
    Larger, // fail every allocation of K bytes or more
};

// Counts from zero and fails as `mode` says, `k` counting from 1.
void arm(Mode mode, std::uint64_t k);
// Stops counting and failing; what was counted stays readable.
void disarm();
// While spared, the calling thread's allocations are neither counted nor
// failed: a test's own event loop, while the work runs on other threads.
void spareThisThread(bool spared);

// Allocations counted while armed, and how many of them were made to fail.
std::uint64_t allocations();
std::uint64_t failures();

}  // namespace FailingAllocator

#endif  // FAILING_ALLOCATOR_H
