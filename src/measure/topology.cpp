// The topology hashes the bits of corners, then edges, then facets into
// partitions of a few thousand items, which the threads take one at a time,
// each into a small table of its own.

#include "topology.h"

#include "STLWorkers.h"
#include "hash64.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace Measure {

namespace {

using Hash64::mix;

// Items a partition holds at most, so that its table stays in the cache,
// and items a thread counts and scatters at a time.
constexpr std::size_t PartitionItems = std::size_t(1) << 14;
constexpr unsigned MostPartitionBits = 16;
constexpr std::size_t ChunkItems = std::size_t(1) << 16;
// Corners matched among themselves first, so that the partitions get only
// the first corner of each vertex a stretch holds.
constexpr std::size_t StretchCorners = std::size_t(1) << 14;

// A worker that ran out of memory stops the whole measure.
void require(bool enough)
{
    if (!enough)
        throw std::bad_alloc();
}

// work(i) for i in [0, count), handed out one at a time to every thread.
template <typename Work>
void forEach(unsigned threads, std::size_t count, const Work& work)
{
    std::atomic<std::size_t> next{0};
    require(STLWorkers::runOn(unsigned(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1))), [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            work(i);
    }));
}

std::uint64_t bitsOf(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

std::uint64_t hashOf(const STL_Point& p)
{
    return mix(bitsOf(p.X) ^ mix(bitsOf(p.Y) ^ mix(bitsOf(p.Z))));
}

bool bitEqual(const STL_Point& a, const STL_Point& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Items sorted into partitions by the top bits of their hashes, each
// partition's items in index order, each with what its partition needs of it
// (the arrays may hold more than the items).
template <typename Payload>
struct Groups {
    unsigned bits = 0;
    std::vector<std::uint32_t> start;  // partition p holds [start[p], start[p + 1])
    std::vector<std::uint32_t> items;
    std::vector<Payload> payloads;

    std::size_t partitions() const { return start.size() - 1; }
    std::size_t partOf(std::uint64_t hash) const { return bits == 0 ? 0 : std::size_t(hash >> (64 - bits)); }
};

// emit(i, &hash, &item, &payload) gives what source i brings, or false for
// nothing. Two passes over the sources, a chunk at a time: the counts, then
// the items into place. The arrays of *into are kept when they are big
// enough: fresh memory costs its first touch.
template <typename Payload, typename Emit>
void group(std::size_t count, unsigned threads, const Emit& emit, Groups<Payload>* into)
{
    Groups<Payload>& g = *into;
    g.bits = 0;
    while ((count >> g.bits) > PartitionItems && g.bits < MostPartitionBits)
        ++g.bits;
    const std::size_t parts = std::size_t(1) << g.bits;
    const std::size_t chunks = (count + ChunkItems - 1) / ChunkItems;
    // take(hash, item, payload) for what each source of chunk c brings.
    const auto eachOf = [&](std::size_t c, const auto& take) {
        for (std::size_t i = c * ChunkItems; i < std::min(count, (c + 1) * ChunkItems); ++i) {
            std::uint64_t h;
            std::uint32_t item;
            Payload payload;
            if (emit(i, &h, &item, &payload))
                take(h, item, payload);
        }
    };
    std::vector<std::uint32_t> at(chunks * parts);
    forEach(threads, chunks, [&](std::size_t c) {
        std::uint32_t* counts = &at[c * parts];
        eachOf(c, [&](std::uint64_t h, std::uint32_t, const Payload&) { ++counts[g.partOf(h)]; });
    });
    g.start.resize(parts + 1);
    std::uint32_t total = 0;
    for (std::size_t p = 0; p < parts; ++p) {
        g.start[p] = total;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::uint32_t n = at[c * parts + p];
            at[c * parts + p] = total;
            total += n;
        }
    }
    g.start[parts] = total;
    if (g.items.size() < total) {
        g.items = std::vector<std::uint32_t>();
        g.payloads = std::vector<Payload>();
        g.items = STLWorkers::zeroed<std::uint32_t>(total);
        g.payloads = STLWorkers::zeroed<Payload>(total);
    }
    forEach(threads, chunks, [&](std::size_t c) {
        std::uint32_t* next = &at[c * parts];
        eachOf(c, [&](std::uint64_t h, std::uint32_t item, const Payload& payload) {
            const std::uint32_t to = next[g.partOf(h)]++;
            g.items[to] = item;
            g.payloads[to] = payload;
        });
    });
}

// work(first, last, table) on every thread for each partition, each thread
// with a table of its own, cleared for each partition and at most four
// fifths full even when all its items differ.
template <typename Slot, typename Payload, typename Work>
void forEachPartition(const Groups<Payload>& g, unsigned threads, const Work& work)
{
    std::atomic<std::size_t> next{0};
    const std::size_t parts = g.partitions();
    require(STLWorkers::runOn(unsigned(std::min<std::size_t>(threads, parts)), [&] {
        std::vector<Slot> table;
        for (std::size_t p = next.fetch_add(1); p < parts; p = next.fetch_add(1)) {
            const std::size_t n = g.start[p + 1] - g.start[p];
            std::size_t size = 16;
            while (size < n + n / 4)
                size *= 2;
            table.assign(size, Slot{});
            work(g.start[p], g.start[p + 1], &table);
        }
    }));
}

// Connected sets, joined from every thread at once: a root is linked below
// a smaller index only while it is still a root, so a parent is never above
// its child and every find ends.
class Shells {
public:
    explicit Shells(std::size_t facets)
        : parent(new std::atomic<std::uint32_t>[facets]), count(facets)
    {
    }

    void reset(unsigned threads)
    {
        forEach(threads, (count + ChunkItems - 1) / ChunkItems, [this](std::size_t c) {
            for (std::size_t i = c * ChunkItems; i < std::min(count, (c + 1) * ChunkItems); ++i)
                parent[i].store(std::uint32_t(i), std::memory_order_relaxed);
        });
    }

    std::uint32_t find(std::uint32_t x)
    {
        for (;;) {
            std::uint32_t p = parent[x].load(std::memory_order_acquire);
            if (p == x)
                return x;
            const std::uint32_t g = parent[p].load(std::memory_order_acquire);
            if (g != p)
                parent[x].compare_exchange_weak(p, g, std::memory_order_acq_rel);  // halve the path
            x = g;
        }
    }

    void unite(std::uint32_t a, std::uint32_t b)
    {
        for (;;) {
            a = find(a);
            b = find(b);
            if (a == b)
                return;
            if (a < b)
                std::swap(a, b);
            std::uint32_t root = a;
            if (parent[a].compare_exchange_strong(root, b, std::memory_order_acq_rel))
                return;
        }
    }

    std::uint64_t roots(unsigned threads)
    {
        std::atomic<std::uint64_t> found{0};
        forEach(threads, (count + ChunkItems - 1) / ChunkItems, [&](std::size_t c) {
            std::uint64_t mine = 0;
            for (std::size_t i = c * ChunkItems; i < std::min(count, (c + 1) * ChunkItems); ++i)
                mine += parent[i].load(std::memory_order_relaxed) == i;
            found += mine;
        });
        return found;
    }

private:
    std::unique_ptr<std::atomic<std::uint32_t>[]> parent;
    std::size_t count;
};

// A table entry for a corner or a facet: the low bits of its hash, then its
// index plus one (zero: empty).
using Entry = std::uint64_t;

Entry entryOf(std::uint32_t hash, std::uint32_t index)
{
    return (std::uint64_t(hash) << 32) | (index + 1);
}

// Finds the entry equal to item i (by `same`) or puts it in; returns the
// index of the equal one, or i.
template <typename Same>
std::uint32_t findOrPut(std::vector<Entry>* table, std::uint32_t hash, std::uint32_t i, const Same& same)
{
    const std::size_t mask = table->size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        Entry& e = (*table)[slot];
        if (e == 0) {
            e = entryOf(hash, i);
            return i;
        }
        const std::uint32_t other = std::uint32_t(e) - 1;
        if (std::uint32_t(e >> 32) == hash && same(other, i))
            return other;
    }
}

struct VertexSlot {
    std::uint64_t hash = 0;
    std::uint32_t corner = 0;  // plus one; zero: empty
};

struct EdgeSlot {
    std::uint64_t key = 0;    // the two vertices, smaller first; zero: empty
    std::uint32_t first = 0;  // the facet of its first use
    std::uint32_t uses = 0;   // with the flags below
};
constexpr std::uint64_t Forward = std::uint64_t(1) << 63;  // in a use's key
constexpr std::uint32_t SameWay = std::uint32_t(1) << 31;  // its second use ran as its first
constexpr std::uint32_t FirstForward = std::uint32_t(1) << 30;
constexpr std::uint32_t Uses = FirstForward - 1;

// Each corner to its vertex, by the corners' 64-bit hashes: first within
// stretches of the file, where most corners meet their equals, then across
// partitions among each stretch's first corners of a hash. Then each corner
// is checked against its vertex in file order, where the two are mostly near
// in memory; only when two corners that differ share all 64 bits of their
// hash are the corners themselves compared, in partitions of all corners.
// Returns the count of vertices.
std::uint64_t findVertices(const std::vector<STL_Facet>& facets, unsigned threads, std::vector<std::uint32_t>* vertexOf,
                           Groups<std::uint64_t>* scratch)
{
    const std::size_t corners = facets.size() * 3;
    const auto corner = [&facets](std::size_t c) -> const STL_Point& { return facets[c / 3].Vertex[c % 3]; };
    *vertexOf = STLWorkers::zeroed<std::uint32_t>(corners);
    std::uint32_t* const vertex = vertexOf->data();
    // Room for every corner, which the edges' uses need afterwards.
    scratch->items = STLWorkers::zeroed<std::uint32_t>(corners);
    scratch->payloads = STLWorkers::zeroed<std::uint64_t>(corners);
    const auto chunks = [](std::size_t count, std::size_t size) { return (count + size - 1) / size; };

    // Each grouped corner to the first of its partition with the same hash
    // and `same` with it; returns the count of those first ones.
    const auto assign = [&](const Groups<std::uint64_t>& g, auto same) {
        std::atomic<std::uint64_t> vertices{0};
        forEachPartition<VertexSlot>(g, threads, [&](std::size_t first, std::size_t last, std::vector<VertexSlot>* table) {
            const std::size_t mask = table->size() - 1;
            std::uint64_t mine = 0;
            for (std::size_t k = first; k < last; ++k) {
                const std::uint32_t c = g.items[k];
                const std::uint64_t hash = g.payloads[k];
                for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
                    VertexSlot& s = (*table)[slot];
                    if (s.corner == 0) {
                        s = {hash, c + 1};
                        vertex[c] = c;
                        ++mine;
                        break;
                    }
                    if (s.hash == hash && same(s.corner - 1, c)) {
                        vertex[c] = s.corner - 1;
                        break;
                    }
                }
            }
            vertices += mine;
        });
        return std::uint64_t(vertices);
    };
    const auto hashed = [&](std::size_t c, std::uint64_t* h, std::uint32_t* item, std::uint64_t* hash) {
        *h = *hash = hashOf(corner(c));
        *item = std::uint32_t(c);
        return true;
    };

    // A thread takes the stretches in file order, so a slot left by an
    // earlier stretch is told by its corner and need not be cleared.
    std::atomic<std::size_t> next{0};
    const std::size_t stretches = chunks(corners, StretchCorners);
    require(STLWorkers::runOn(unsigned(std::min<std::size_t>(threads, stretches)), [&] {
        std::vector<VertexSlot> table(2 * StretchCorners);
        const std::size_t mask = table.size() - 1;
        for (std::size_t s = next.fetch_add(1); s < stretches; s = next.fetch_add(1)) {
            const std::size_t begin = s * StretchCorners;
            for (std::size_t c = begin; c < std::min(corners, begin + StretchCorners); ++c) {
                const std::uint64_t hash = hashOf(corner(c));
                for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
                    VertexSlot& e = table[slot];
                    if (e.corner <= begin) {
                        e = {hash, std::uint32_t(c + 1)};
                        vertex[c] = std::uint32_t(c);
                        break;
                    }
                    if (e.hash == hash) {
                        vertex[c] = e.corner - 1;
                        break;
                    }
                }
            }
        }
    }));
    group(corners, threads, [&](std::size_t c, std::uint64_t* h, std::uint32_t* item, std::uint64_t* hash) {
        return vertex[c] == c && hashed(c, h, item, hash);
    }, scratch);
    const std::uint64_t byHash = assign(*scratch, [](std::uint32_t, std::uint32_t) { return true; });
    // A stretch's other corners to the vertex of the first with their hash,
    // which comes before them in the same stretch; then the check. A vertex
    // itself is never written here, so other stretches read it safely.
    std::atomic<bool> collided{false};
    forEach(threads, chunks(corners, StretchCorners), [&](std::size_t s) {
        bool mine = false;
        for (std::size_t c = s * StretchCorners; c < std::min(corners, (s + 1) * StretchCorners); ++c) {
            const std::uint32_t v = vertex[vertex[c]];
            if (v != vertex[c])
                vertex[c] = v;
            mine = mine || !bitEqual(corner(c), corner(v));
        }
        if (mine)
            collided = true;
    });
    if (!collided)
        return byHash;
    group(corners, threads, hashed, scratch);
    return assign(*scratch, [&](std::uint32_t a, std::uint32_t b) { return bitEqual(corner(a), corner(b)); });
}

// Edge k of a facet runs from its corner k to corner k + 1; a facet with two
// equal vertices has one edge, the first that joins two. A use of an edge is
// keyed by its two vertices, smaller first, the top bit telling whether it
// runs from the smaller one. Returns each use's partner: the facet of its
// edge's first use, plus one (zero: no edge).
std::vector<std::uint32_t> findEdges(const std::vector<std::uint32_t>& vertexOf, unsigned threads, Topology* t,
                                     Groups<std::uint64_t>* into)
{
    const std::size_t uses = vertexOf.size();
    std::vector<std::uint32_t> partner = STLWorkers::zeroed<std::uint32_t>(uses);
    const Groups<std::uint64_t>& g = *into;
    group(uses, threads, [&](std::size_t use, std::uint64_t* h, std::uint32_t* item, std::uint64_t* key) {
        const std::uint32_t* v = &vertexOf[use - use % 3];
        const std::size_t k = use % 3;
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) {
            const std::size_t joining = v[0] != v[1] ? 0 : v[1] != v[2] ? 1 : 3;
            if (k != joining)
                return false;
        }
        const std::uint32_t from = v[k];
        const std::uint32_t to = v[(k + 1) % 3];
        const std::uint64_t edge = (std::uint64_t(std::min(from, to)) << 32) | std::max(from, to);
        *key = edge | (from < to ? Forward : 0);
        *item = std::uint32_t(use);
        *h = mix(edge);
        return true;
    }, into);
    std::atomic<std::uint64_t> edges{0}, open{0}, nonmanifold{0}, sameWay{0};
    forEachPartition<EdgeSlot>(g, threads, [&](std::size_t first, std::size_t last, std::vector<EdgeSlot>* table) {
        const std::size_t mask = table->size() - 1;
        for (std::size_t k = first; k < last; ++k) {
            const std::uint64_t edge = g.payloads[k] & ~Forward;
            const std::uint32_t forward = (g.payloads[k] & Forward) ? FirstForward : 0;
            const std::uint32_t use = g.items[k];
            for (std::size_t slot = mix(edge) & mask;; slot = (slot + 1) & mask) {
                EdgeSlot& e = (*table)[slot];
                if (e.key == 0)
                    e = {edge, use / 3, forward};
                else if (e.key != edge)
                    continue;
                if ((++e.uses & Uses) == 2 && (e.uses & FirstForward) == forward)
                    e.uses |= SameWay;
                partner[use] = e.first + 1;
                break;
            }
        }
        std::uint64_t mine[4] = {0, 0, 0, 0};
        for (const EdgeSlot& e : *table) {
            const std::uint32_t count = e.uses & Uses;
            mine[0] += count > 0;
            mine[1] += count == 1;
            mine[2] += count >= 3;
            mine[3] += count == 2 && (e.uses & SameWay);
        }
        edges += mine[0];
        open += mine[1];
        nonmanifold += mine[2];
        sameWay += mine[3];
    });
    t->edges = edges;
    t->openEdges = open;
    t->nonmanifoldEdges = nonmanifold;
    t->sameWayEdges = sameWay;
    return partner;
}

// The shells, joined in file order, where a facet's partners are mostly its
// neighbours in memory.
std::uint64_t countShells(const std::vector<std::uint32_t>& partner, unsigned threads)
{
    const std::size_t uses = partner.size();
    Shells shells(uses / 3);
    shells.reset(threads);
    forEach(threads, (uses + ChunkItems - 1) / ChunkItems, [&](std::size_t c) {
        for (std::size_t use = c * ChunkItems; use < std::min(uses, (c + 1) * ChunkItems); ++use)
            if (partner[use] != 0 && partner[use] - 1 != use / 3)
                shells.unite(std::uint32_t(use / 3), partner[use] - 1);
    });
    return shells.roots(threads);
}

// Facets with the three vertices of an earlier one, in any order.
std::uint64_t countDuplicates(const std::vector<std::uint32_t>& vertexOf, unsigned threads)
{
    const auto sorted = [&vertexOf](std::size_t f) {
        std::array<std::uint32_t, 3> v = {vertexOf[3 * f], vertexOf[3 * f + 1], vertexOf[3 * f + 2]};
        std::sort(v.begin(), v.end());
        return v;
    };
    Groups<std::uint32_t> g;
    group(vertexOf.size() / 3, threads, [&](std::size_t f, std::uint64_t* h, std::uint32_t* item, std::uint32_t* low) {
        const std::array<std::uint32_t, 3> v = sorted(f);
        *h = mix((std::uint64_t(v[0]) << 32 | v[1]) ^ mix(v[2]));
        *item = std::uint32_t(f);
        *low = std::uint32_t(*h);
        return true;
    }, &g);
    std::atomic<std::uint64_t> duplicates{0};
    forEachPartition<Entry>(g, threads, [&](std::size_t first, std::size_t last, std::vector<Entry>* table) {
        std::uint64_t mine = 0;
        for (std::size_t k = first; k < last; ++k) {
            const std::uint32_t f = g.items[k];
            mine += findOrPut(table, g.payloads[k], f, [&](std::uint32_t a, std::uint32_t b) {
                return sorted(a) == sorted(b);
            }) != f;
        }
        duplicates += mine;
    });
    return duplicates;
}

Topology measuredTopology(const std::vector<STL_Facet>& facets, unsigned threads)
{
    // Corners are numbered in 31 bits: an edge's key keeps its top bit for
    // the direction of a use.
    if (facets.size() * 3 >= (std::uint64_t(1) << 31))
        throw std::bad_alloc();
    Topology t;
    std::vector<std::uint32_t> vertexOf;
    std::vector<std::uint32_t> partner;
    {
        // The corners' arrays serve the edges again.
        Groups<std::uint64_t> scratch;
        t.vertices = findVertices(facets, threads, &vertexOf, &scratch);
        partner = findEdges(vertexOf, threads, &t, &scratch);
    }
    t.shells = countShells(partner, threads);
    t.duplicateFacets = countDuplicates(vertexOf, threads);
    t.measured = true;
    return t;
}

}  // namespace

std::uint64_t cornerHash(const STL_Point& corner)
{
    return hashOf(corner);
}

Topology topologyOf(const std::vector<STL_Facet>& facets, unsigned threads)
{
    try {
        return measuredTopology(facets, threads);
    } catch (const std::bad_alloc&) {
        return Topology();
    } catch (const std::length_error&) {
        return Topology();
    }
}

}  // namespace Measure
