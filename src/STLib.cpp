// How the loader reads a file, unit by unit, in the order a file meets them:
//
//   STLib       OpenFile opens the file and decides between text and binary.
//   STLFile     the file: opened once, read by exact ranges (pread), handed
//               out in blocks of whole lines; the check that it did not
//               change while it was read (device, inode, size, times).
//   STLPasses   text, in two passes over the blocks on every core: the
//               structure first, then the numbers straight into the model.
//   STLTable    the state table and the scanner that finds keyword lines.
//   STLText     what a line, a token, a keyword and a number are; numbers
//               are converted here (fast_float, as the toolkit converts).
//   STLBinary   the binary rule, and the records decoded on every core.
//   STLWorkers  the threads, and the model's memory.
//
// A line of a file is read in STLFile::LineBlocks, its keywords found by
// STLTable::forEachKeywordLine, its numbers converted by STLText::toDouble;
// a change of the file while it is read is caught by Source::unchanged at
// the end of STLRead::fromSource, below.

#include "STLib.h"

#include "STLBinary.h"
#include "STLFile.h"
#include "STLPasses.h"
#include "STLRead.h"
#include "STLWorkers.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

STL::STL() = default;

bool STL::OpenFile(QString FileName)
{
    STLFile::File file;
    return file.open(FileName) && STLRead::fromSource(file, 0, 0, &Solid);
}

// Text is read twice: once for its structure, then, with every facet's
// place known and Temp_Solid made at its final size, for its numbers.
// Text that gives no facet may be binary, which is read a second time too.
bool STLRead::fromSource(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                         std::vector<STL_Facet>* Facets)
{
    if (Threads == 0)
        Threads = STLWorkers::usableCores();
    if (BlockBytes == 0)
        BlockBytes = STLPasses::blockBytesFor(Source.size(), Threads);
    try {
        STLPasses::Survey text;
        if (!STLPasses::surveyText(Source, Threads, BlockBytes, &text))
            return false;
        std::vector<STL_Facet> Temp_Solid;
        bool read = text.Structured && STLPasses::convertText(Source, text, Threads, &Temp_Solid);
        if (!read || Temp_Solid.empty()) {
            const std::size_t headBytes =
                std::size_t(std::min<std::uint64_t>(Source.size(), STLBinary::HeaderBytes));
            if (!text.HasHead && !Source.readAt(text.Head, 0, headBytes))
                return false;
            std::uint32_t records = 0;
            if (STLBinary::isBinary(text.Head, Source.size(), &records))
                read = STLBinary::read(Source, records, Threads, &Temp_Solid);
        }
        // The file read must be the file at one moment.
        if (!read || !Source.unchanged())
            return false;
        *Facets = std::move(Temp_Solid);
        return true;
    } catch (const std::bad_alloc&) {
        return false;  // a model too big for this machine
    } catch (const std::length_error&) {
        return false;
    }
}
