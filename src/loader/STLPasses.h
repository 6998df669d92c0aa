// The two passes over ASCII text: its structure, then its numbers.
#ifndef STLPASSES_H
#define STLPASSES_H

#include "STLBinary.h"
#include "STLFacet.h"
#include "STLFile.h"
#include "STLResult.h"
#include "STLTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace STLRead {
class Progress;
}

namespace STLSolids {
class Found;
}

// ASCII text is read in two passes over blocks of lines, each pass on every
// core: the first learns the structure of each block under the state table,
// for every state it may start in, and chains the blocks in file order; the
// second, with every facet's place known and the model made at its final
// size, reads each block again and converts its numbers straight into place.
namespace STLPasses {

// A block of lines, read by one task, and what the first pass learnt of it.
struct Block {
    STLFile::Block Where;
    STLTable::Outcomes Summary;
    STLTable::State Entry;   // the reader's state at the first line
    std::size_t FirstFacet;  // the facet open or next to open at the first line
};

// What the first pass learns of a source.
struct Survey {
    std::vector<Block> Blocks;  // in file order
    char Head[STLBinary::HeaderBytes];
    bool HasHead = false;     // Head holds the first bytes, or the whole of a shorter source
    bool Structured = false;  // the table takes every line and ends outside a facet
    std::size_t Count = 0;    // the facets then closed
};

// The size of a block for a source of `size` bytes read by `threads`.
std::size_t blockBytesFor(std::uint64_t size, unsigned threads);

// Each pass counts its blocks in Progress and ends early, Cancelled, when it
// is cancelled.

// The first pass: Loaded, Unreadable when a read fails, or TooLarge when
// memory runs out; a source that breaks the table is Loaded with Structured
// false.
STLRead::Cause surveyText(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                          STLRead::Progress& Progress, Survey* Text);

// The second pass, over a structured survey: Loaded with the facets in
// *Facets, or Damaged (a number that is none), Unreadable or TooLarge with
// *Facets untouched. With Solids, the names of the solid lines too, from
// every block, read again where it has no number.
STLRead::Cause convertText(const STLFile::Source& Source, const Survey& Text, unsigned Threads,
                           STLRead::Progress& Progress, std::vector<STL_Facet>* Facets,
                           STLSolids::Found* Solids = nullptr);

// Where text that did not read breaks, found line by line on the calling
// thread: Damaged at the first line that breaks the rules, or CutShort at
// the facet left open at the end; it counts no progress.
STLRead::Result firstFault(const STLFile::Source& Source, std::size_t BlockBytes,
                           const STLRead::Progress& Progress);

}  // namespace STLPasses

#endif  // STLPASSES_H
