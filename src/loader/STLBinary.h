// The binary STL rule (header, count, 50-byte records) and its decode.
#ifndef STLBINARY_H
#define STLBINARY_H

#include "STLFacet.h"
#include "STLResult.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace STLFile {
class Source;
}

namespace STLRead {
class Progress;
}

// Binary STL: an 80-byte header, a little-endian facet count, then 50 bytes
// a facet (normal and corners as twelve little-endian float32, two attribute
// bytes that play no part).
namespace STLBinary {

constexpr std::size_t HeaderBytes = 84;
constexpr std::size_t RecordBytes = 50;

// Whether a file of `size` bytes whose first bytes are `head` (HeaderBytes of
// them, or the whole file when shorter) is to be read as binary, when it did
// not read as text with facets: it is exactly as long as its count says, or
// a count byte is no text. Its count comes in *count.
bool isBinary(const char* head, std::uint64_t size, std::uint32_t* count);

// All `count` records of the source as facets, or why not: Damaged when the
// source holds fewer (a file cut short), Unreadable when a read fails,
// TooLarge when memory runs out, Cancelled when `progress` is. Bytes after the
// last record are not read.
STLRead::Cause read(const STLFile::Source& source, std::uint32_t count, unsigned threads,
                    STLRead::Progress& progress, std::vector<STL_Facet>* facets);

}  // namespace STLBinary

#endif  // STLBINARY_H
