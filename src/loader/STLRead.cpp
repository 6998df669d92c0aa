// The reading rules over a source's bytes: text first, binary where the text
// gives no facet, and the model replaced only by a whole reading.

#include "STLRead.h"

#include "STLBinary.h"
#include "STLFile.h"
#include "STLPasses.h"
#include "STLSolids.h"
#include "STLWorkers.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace {

// A failure that the file may have caused by changing under the reader is
// reported as that change.
STLRead::Result settled(const STLFile::Source& Source, STLRead::Result failure)
{
    return Source.unchanged() ? failure : STLRead::Result{STLRead::Cause::Changed};
}

}  // namespace

// Text is read twice: once for its structure, then, with every facet's
// place known and Temp_Solid made at its final size, for its numbers.
// Text that gives no facet may be binary, which is read a second time too.
STLRead::Result STLRead::fromSource(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                                    std::vector<STL_Facet>* Facets, QStringList* Solids)
{
    if (Threads == 0)
        Threads = STLWorkers::usableCores();
    if (BlockBytes == 0)
        BlockBytes = STLPasses::blockBytesFor(Source.size(), Threads);
    try {
        STLPasses::Survey text;
        const Cause surveyed = STLPasses::surveyText(Source, Threads, BlockBytes, &text);
        if (surveyed != Cause::Loaded)
            return settled(Source, {surveyed});
        // The binary rule, over the head the survey kept or read now.
        std::uint32_t records = 0;
        const auto binaryRule = [&](bool* binary) {
            const std::size_t headBytes =
                std::size_t(std::min<std::uint64_t>(Source.size(), STLBinary::HeaderBytes));
            if (!text.HasHead && !Source.readAt(text.Head, 0, headBytes))
                return false;
            text.HasHead = true;
            *binary = STLBinary::isBinary(text.Head, Source.size(), &records);
            return true;
        };
        // Records may pass for text without a facet; they are not read
        // again for solid names.
        bool named = Solids != nullptr;
        if (named && text.Structured && text.Count == 0) {
            bool binary = false;
            if (!binaryRule(&binary))
                return settled(Source, {Cause::Unreadable});
            named = !binary;
        }
        std::vector<STL_Facet> Temp_Solid;
        STLSolids::Found names;
        Cause read = text.Structured
                         ? STLPasses::convertText(Source, text, Threads, &Temp_Solid, named ? &names : nullptr)
                         : Cause::Damaged;
        if (read == Cause::TooLarge || read == Cause::Unreadable)
            return settled(Source, {read});
        Result result{read};
        if (read != Cause::Loaded || Temp_Solid.empty()) {
            bool binary = false;
            if (!binaryRule(&binary))
                return settled(Source, {Cause::Unreadable});
            if (binary) {
                result = {STLBinary::read(Source, records, Threads, &Temp_Solid)};
                result.binary = true;
                if (result.cause == Cause::Damaged)
                    result = {Cause::Damaged, 0, records,
                              (Source.size() - STLBinary::HeaderBytes) / STLBinary::RecordBytes, Source.size()};
            } else if (read != Cause::Loaded) {
                result = STLPasses::firstFault(Source, BlockBytes);
            }
        }
        // The file read must be the file at one moment.
        if (!result)
            return settled(Source, result);
        if (!Source.unchanged())
            return {Cause::Changed};
        QStringList told;
        if (Solids && !result.binary)
            told = names.names();
        *Facets = std::move(Temp_Solid);
        if (Solids)
            *Solids = std::move(told);
        return result;
    } catch (const std::bad_alloc&) {
        return {Cause::TooLarge};  // a model too big for this machine
    } catch (const std::length_error&) {
        return {Cause::TooLarge};
    }
}
