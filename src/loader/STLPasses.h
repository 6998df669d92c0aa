// The two passes over ASCII text: its structure, then its numbers.
#ifndef STLPASSES_H
#define STLPASSES_H

#include "STLBinary.h"
#include "STLFacet.h"
#include "STLFile.h"
#include "STLTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The first pass. False when a read fails or memory runs out; a source that
// breaks the table gives true with Structured false.
bool surveyText(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes, Survey* Text);

// The second pass, over a structured survey: true with the facets in
// *Facets, or false (a number that is none, a failed read) with *Facets
// untouched.
bool convertText(const STLFile::Source& Source, const Survey& Text, unsigned Threads,
                 std::vector<STL_Facet>* Facets);

}  // namespace STLPasses

#endif  // STLPASSES_H
