// The 64-bit mixer of the tables that match corners, edges, facets and cubes.
#ifndef HASH64_H
#define HASH64_H

#include <cstdint>

namespace Hash64 {

// MurmurHash3's finaliser: every bit of the input reaches every bit of the
// result, so the top bits pick a partition and the low bits a slot.
constexpr std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace Hash64

#endif  // HASH64_H
