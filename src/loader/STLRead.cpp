// The reading rules over a source's bytes: text first, binary where the text
// gives no facet, and the model replaced only by a whole reading.

#include "STLRead.h"

#include "STLBinary.h"
#include "STLFile.h"
#include "STLPasses.h"
#include "STLProgress.h"
#include "STLSolids.h"
#include "STLWorkers.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace {

// A failure that the file may have caused by changing under the reader is
// reported as that change; a load given up is only that.
STLRead::Result settled(const STLFile::Source& Source, const STLRead::Progress& progress,
                        STLRead::Result failure)
{
    if (progress.cancelled())
        return {STLRead::Cause::Cancelled};
    return Source.unchanged() ? failure : STLRead::Result{STLRead::Cause::Changed};
}

}  // namespace

// Text is read twice: once for its structure, then, with every facet's
// place known and Temp_Solid made at its final size, for its numbers.
// Text that gives no facet may be binary, which is read a second time too.
STLRead::Result STLRead::fromSource(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                                    std::vector<STL_Facet>* Facets, QStringList* Solids, Progress* Watch)
{
    Progress unwatched;
    Progress& progress = Watch ? *Watch : unwatched;
    progress.begin(Source.size());
    if (Threads == 0)
        Threads = STLWorkers::usableCores();
    if (BlockBytes == 0)
        BlockBytes = STLPasses::blockBytesFor(Source.size(), Threads);
    try {
        STLPasses::Survey text;
        const Cause surveyed = STLPasses::surveyText(Source, Threads, BlockBytes, progress, &text);
        if (surveyed != Cause::Loaded)
            return settled(Source, progress, {surveyed});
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
                return settled(Source, progress, {Cause::Unreadable});
            named = !binary;
        }
        std::vector<STL_Facet> Temp_Solid;
        STLSolids::Found names;
        Cause read = text.Structured
                         ? STLPasses::convertText(Source, text, Threads, progress, &Temp_Solid,
                                                   named ? &names : nullptr)
                         : Cause::Damaged;
        if (read == Cause::TooLarge || read == Cause::Unreadable || read == Cause::Cancelled)
            return settled(Source, progress, {read});
        Result result{read};
        if (read != Cause::Loaded || Temp_Solid.empty()) {
            bool binary = false;
            if (!binaryRule(&binary))
                return settled(Source, progress, {Cause::Unreadable});
            if (binary) {
                result = {STLBinary::read(Source, records, Threads, progress, &Temp_Solid)};
                result.binary = true;
                if (result.cause == Cause::Damaged)
                    result = {Cause::Damaged, 0, records,
                              (Source.size() - STLBinary::HeaderBytes) / STLBinary::RecordBytes, Source.size()};
            } else if (read != Cause::Loaded) {
                result = STLPasses::firstFault(Source, BlockBytes, progress);
            }
        }
        // The file read must be the file at one moment.
        if (!result)
            return settled(Source, progress, result);
        if (progress.cancelled())
            return {Cause::Cancelled};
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
