// Comparing two versions of a model by hashing their facets, on every core.

#include "model_diff.h"

#include "STLWorkers.h"
#include "hash64.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>

namespace ModelDiff {

namespace {

using Corner = std::array<std::uint64_t, 3>;
using Key = std::array<std::uint64_t, 9>;

// Adding +0 turns -0 into 0: the two are the same double.
Corner bitsOf(const STL_Point& p)
{
    const double xyz[3] = {p.X + 0.0, p.Y + 0.0, p.Z + 0.0};
    Corner c;
    // Bits rather than doubles are compared from here on, so a NaN equals a NaN of the same bits,
    // which == on doubles would deny.
    std::memcpy(c.data(), xyz, sizeof xyz);
    return c;
}

// The corners' bits from the least corner on, keeping their cyclic order:
// one key for the three ways of writing the same facet.
Key keyOf(const STL_Facet& facet)
{
    const Corner c[3] = {bitsOf(facet.Vertex[0]), bitsOf(facet.Vertex[1]), bitsOf(facet.Vertex[2])};
    int first = 0;
    // Ties go on to the next corners, so a facet with a repeated corner still has one key: A B A
    // is read as A A B. Corners B C A, with A least, give first = 2 and the key A B C; the
    // opposite winding A C B keeps a key of its own. The order is that of the bits as unsigned
    // integers, in which negative numbers come after positive ones.
    for (int r = 1; r < 3; ++r)
        if (std::tie(c[r], c[(r + 1) % 3], c[(r + 2) % 3])
            < std::tie(c[first], c[(first + 1) % 3], c[(first + 2) % 3]))
            first = r;
    Key key;
    for (int i = 0; i < 3; ++i)
        std::copy(c[(first + i) % 3].begin(), c[(first + i) % 3].end(), key.begin() + 3 * i);
    return key;
}

std::uint64_t hashOf(const Key& key)
{
    // Each word is mixed into the running value, so the hash depends on the words' order. Two keys
    // may share a hash: match() compares the keys themselves before it pairs facets.
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (const std::uint64_t word : key)
        h = Hash64::mix(h ^ word) + 0x9E3779B97F4A7C15ULL;
    return h;
}

// Runs `body(from, to)` over [0, count) in stretches shared by the cores.
template <typename Body>
void inStretches(std::size_t count, const Body& body)
{
    constexpr std::size_t Stretch = 16384;
    std::atomic<std::size_t> next{0};
    // No more threads than there are stretches to take: 40000 items allow at most three, for 0 to
    // 16384, on to 32768 and on to 40000. A count of 0 asks for one thread, which finds nothing to
    // do.
    const unsigned threads = unsigned(std::min<std::size_t>(STLWorkers::usableCores(), count / Stretch + 1));
    // `next` and `body` are taken by reference, so this relies on runOn returning only once its
    // threads are done.
    STLWorkers::runOn(threads, [&] {
        for (std::size_t from = next.fetch_add(Stretch); from < count; from = next.fetch_add(Stretch))
            body(from, std::min(count, from + Stretch));
    });
}

template <typename T>
void clear(std::atomic<T>* values, std::size_t count, T value)
{
    inStretches(count, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            values[i].store(value, std::memory_order_relaxed);
    });
}

// Each facet of the larger version claims one equal, unclaimed facet of the
// smaller; what claims nothing, and what stays unclaimed, differ.
void match(const std::vector<STL_Facet>& small, const std::vector<STL_Facet>& large,
           std::vector<std::size_t>& unmatchedSmall, std::vector<std::size_t>& unmatchedLarge)
{
    // A power of two, so that the mask wraps a probe, and at least twice the facets, so that an
    // empty slot is left to end every search. Three facets get 8 slots and the mask 7.
    std::size_t size = 2;
    while (size < 2 * small.size())
        size *= 2;
    const std::size_t mask = size - 1;
    // A slot holds a facet's index + 1; 0 is empty. Cleared by every core:
    // a big model's table is fresh memory, paid for page by page.
    const std::unique_ptr<std::atomic<std::size_t>[]> slots(new std::atomic<std::size_t>[size]);
    const std::unique_ptr<std::uint64_t[]> hashes(new std::uint64_t[small.size()]);
    const std::unique_ptr<std::atomic<bool>[]> claimed(new std::atomic<bool>[small.size()]);
    // Needs no clearing: the second pass writes every entry.
    const std::unique_ptr<std::atomic<bool>[]> lone(new std::atomic<bool>[large.size()]);
    clear(slots.get(), size, std::size_t(0));
    clear(claimed.get(), small.size(), false);

    inStretches(small.size(), [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::uint64_t h = hashOf(keyOf(small[i]));
            hashes[i] = h;
            for (std::size_t at = h & mask;; at = (at + 1) & mask) {
                // Set anew for each slot, because a failed exchange overwrites it with the index
                // found there. Equal facets are not merged: each takes its own slot and can be
                // claimed once.
                std::size_t empty = 0;
                if (slots[at].compare_exchange_strong(empty, i + 1, std::memory_order_release))
                    break;
            }
        }
    });

    inStretches(large.size(), [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) {
            const Key key = keyOf(large[j]);
            const std::uint64_t h = hashOf(key);
            bool found = false;
            for (std::size_t at = h & mask; !found; at = (at + 1) & mask) {
                const std::size_t held = slots[at].load(std::memory_order_acquire);
                if (held == 0)
                    break;
                const std::size_t i = held - 1;
                // The cheap tests come first; the key is built again only for an unclaimed facet
                // of equal hash.
                if (hashes[i] != h || claimed[i].load(std::memory_order_relaxed) || keyOf(small[i]) != key)
                    continue;
                bool unclaimed = false;
                // The exchange decides, as another thread may have claimed the facet since the
                // test above; the loser probes on for a duplicate. Which of several equal facets
                // ends up alone can thus vary between runs.
                found = claimed[i].compare_exchange_strong(unclaimed, true);
            }
            lone[j].store(!found, std::memory_order_relaxed);
        }
    });

    // One thread gathers both lists in index order, which keeps them rising.
    for (std::size_t i = 0; i < small.size(); ++i)
        if (!claimed[i].load(std::memory_order_relaxed))
            unmatchedSmall.push_back(i);
    for (std::size_t j = 0; j < large.size(); ++j)
        if (lone[j].load(std::memory_order_relaxed))
            unmatchedLarge.push_back(j);
}

}  // namespace

Difference compare(const std::vector<STL_Facet>& before, const std::vector<STL_Facet>& after)
{
    Difference difference;
    // The smaller version goes into the table, and the output lists swap along with the versions.
    if (before.size() <= after.size())
        match(before, after, difference.gone, difference.added);
    else
        match(after, before, difference.added, difference.gone);
    return difference;
}

Marks marksOf(const std::vector<STL_Facet>& before, const std::vector<STL_Facet>& after)
{
    Marks marks;
    try {
        Difference difference = compare(before, after);
        // Exactly half still gets marks: 4 new facets of 8 pass, 5 do not. Two empty versions pass
        // with empty lists.
        if (2 * difference.added.size() > after.size() || 2 * difference.gone.size() > before.size()) {
            marks.outcome = Marks::Outcome::Everywhere;
            return marks;
        }
        marks.gone.reserve(difference.gone.size());
        for (const std::size_t at : difference.gone)
            marks.gone.push_back(before[at]);
        marks.added = std::move(difference.added);
        marks.outcome = Marks::Outcome::Marked;
    } catch (const std::bad_alloc&) {
        // Drops whatever was filled in before memory ran out and puts the outcome back to
        // NoMemory.
        marks = Marks();
    }
    return marks;
}

}  // namespace ModelDiff
