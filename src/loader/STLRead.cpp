// The reading rules over a source's bytes: text first, binary where the text
// gives no facet, and the model replaced only by a whole reading.

#include "STLRead.h"

#include "STLBinary.h"
#include "STLFile.h"
#include "STLPasses.h"
#include "STLWorkers.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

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
