// The two passes over ASCII text: structure, then numbers, each on every core.

#include "STLPasses.h"

#include "STLProgress.h"
#include "STLSolids.h"
#include "STLText.h"
#include "STLWorkers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace STLPasses {

using namespace STLTable;

namespace {

// Blocks big enough that handing one out costs little next to reading it,
// small enough that a block for each core is a few MB, and a smaller file
// still in enough blocks to keep every core busy to the end.
constexpr std::size_t MostBlockBytes = std::size_t(1) << 20;
constexpr std::size_t LeastBlockBytes = std::size_t(1) << 16;
constexpr std::uint64_t BlocksPerThread = 4;

// Three numbers of a line from token `Start` on, into the point.
bool ExtractPoint(const char* String, const char* End, int Start, STL_Point* Point)
{
    double xyz[3];
    if (!STLText::readNumbers(String, End, Start, xyz))
        return false;
    *Point = {xyz[0], xyz[1], xyz[2]};
    return true;
}

bool convertBlock(const Block& Part, const char* Text, STL_Facet* Facets, std::size_t Count,
                  unsigned char* Borrowed)
{
    State CurrentState = Part.Entry;
    std::size_t current = Part.FirstFacet;
    const auto convertLine = [&](const char* str, const char* text, unsigned found) {
        const Action action = actionFor(CurrentState, found);
        if (action == Action::Fail)
            return false;
        // The structure was checked before; this guards the writes all the same.
        if (action != Action::Ignore && current >= Count)
            return false;
        if (action == Action::ReadNormal && !ExtractPoint(str, text, 3, &Facets[current].Normal))
            return false;
        if (action == Action::ReadCorner) {
            if (CurrentState == None)
                Borrowed[current] = 1;
            if (!ExtractPoint(str, text, 2, &Facets[current].Vertex[cornerOf(CurrentState)]))
                return false;
        }
        current += action == Action::Close;
        CurrentState = nextState(CurrentState, action);
        return true;
    };
    const char* end = Text + Part.Where.length;
    return forEachKeywordLine(STLFile::firstLine(Part.Where, Text, end), end, convertLine);
}

}  // namespace

std::size_t blockBytesFor(std::uint64_t size, unsigned threads)
{
    const std::uint64_t even = size / (BlocksPerThread * threads);
    return std::size_t(std::clamp<std::uint64_t>(even, LeastBlockBytes, MostBlockBytes));
}

// The blocks are walked in parallel for their structure alone; then, in file
// order, each block learns the state it starts in and its first facet.
STLRead::Cause surveyText(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                          STLRead::Progress& Progress, Survey* Text)
{
    STLFile::LineBlocks lines(Source, BlockBytes);
    std::mutex gather;
    const std::uint64_t blockCount = Source.size() / BlockBytes + 1;
    const bool enough = STLWorkers::runOn(unsigned(std::min<std::uint64_t>(Threads, blockCount)), [&] {
        std::vector<char> buffer;
        std::vector<Block> mine;
        STLFile::Block where;
        while (!Progress.cancelled() && lines.next(&buffer, &where)) {
            if (where.offset == 0 && (where.length >= STLBinary::HeaderBytes || where.length == Source.size())) {
                std::memcpy(Text->Head, buffer.data(), std::min(where.length, STLBinary::HeaderBytes));
                Text->HasHead = true;
            }
            const char* end = buffer.data() + where.length;
            mine.push_back({where, summarise(STLFile::firstLine(where, buffer.data(), end), end), None, 0});
            Progress.advance(where.length);
        }
        std::lock_guard<std::mutex> hold(gather);
        Text->Blocks.insert(Text->Blocks.end(), mine.begin(), mine.end());
    });
    if (!enough || lines.exhausted())
        return STLRead::Cause::TooLarge;
    if (lines.failed())
        return STLRead::Cause::Unreadable;
    if (Progress.cancelled())
        return STLRead::Cause::Cancelled;
    std::vector<Block>& blocks = Text->Blocks;
    std::sort(blocks.begin(), blocks.end(),
              [](const Block& a, const Block& b) { return a.Where.offset < b.Where.offset; });

    State state = None;
    std::size_t count = 0;
    for (Block& block : blocks) {
        const Outcome& outcome = block.Summary[state];
        if (!outcome.ok)
            return STLRead::Cause::Loaded;
        block.Entry = state;
        block.FirstFacet = count;
        state = outcome.exit;
        count += outcome.facets;
    }
    Text->Structured = state == None;
    Text->Count = count;
    return STLRead::Cause::Loaded;
}

// The blocks convert their numbers in parallel straight into the final
// facets.
STLRead::Cause convertText(const STLFile::Source& Source, const Survey& Text, unsigned Threads,
                           STLRead::Progress& Progress, std::vector<STL_Facet>* Facets,
                           STLSolids::Found* Solids)
{
    const std::size_t count = Text.Count;
    if (count == 0 && Solids == nullptr) {
        Facets->clear();
        return STLRead::Cause::Loaded;  // no facet, so no number to convert
    }
    const std::vector<Block>& blocks = Text.Blocks;

    std::vector<STL_Facet> Temp_Solid = STLWorkers::zeroed<STL_Facet>(count);
    // The facets begun by a vertex line, which keep the normal of the facet
    // before them; that one may lie in another block, so they are done last.
    std::vector<unsigned char> borrowed(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> unread{false}, damaged{false};
    const bool enough = STLWorkers::runOn(unsigned(std::min<std::size_t>(Threads, blocks.size())), [&] {
        std::vector<char> buffer;
        for (std::size_t i = next++; i < blocks.size() && !unread && !damaged && !Progress.cancelled();
             i = next++) {
            const Block& block = blocks[i];
            // Text without a number to read need not be read again, unless
            // for the names of its solids.
            const bool acts = block.Summary[block.Entry].acts;
            if (!acts && Solids == nullptr) {
                Progress.advance(block.Where.length);
                continue;
            }
            if (buffer.size() < block.Where.length)
                buffer.resize(block.Where.length);
            char* text = buffer.data();
            if (!Source.readAt(text, block.Where.offset, block.Where.length)) {
                unread = true;
            } else if (acts && !convertBlock(block, text, Temp_Solid.data(), count, borrowed.data())) {
                damaged = true;
            } else if (Solids != nullptr) {
                const char* end = text + block.Where.length;
                const char* first = STLFile::firstLine(block.Where, text, end);
                Solids->scan(first, end, block.Where.offset + std::uint64_t(first - text));
            }
            Progress.advance(block.Where.length);
        }
    });
    if (!enough)
        return STLRead::Cause::TooLarge;
    if (unread || damaged)
        return unread ? STLRead::Cause::Unreadable : STLRead::Cause::Damaged;
    if (Progress.cancelled())
        return STLRead::Cause::Cancelled;
    for (std::size_t i = 0; i < borrowed.size(); ++i)
        if (borrowed[i])
            Temp_Solid[i].Normal = i ? Temp_Solid[i - 1].Normal : STL_Point{0, 0, 0};

    *Facets = std::move(Temp_Solid);
    return STLRead::Cause::Loaded;
}

// The same rules as both passes, one line after the other, counting lines:
// only a load that failed pays for it.
STLRead::Result firstFault(const STLFile::Source& Source, std::size_t BlockBytes,
                           const STLRead::Progress& Progress)
{
    STLFile::LineBlocks lines(Source, BlockBytes);
    std::vector<char> buffer;
    STLFile::Block where;
    State state = None;
    std::uint64_t line = 1, opened = 0;
    while (lines.next(&buffer, &where)) {
        if (Progress.cancelled())
            return {STLRead::Cause::Cancelled};
        const char* counted = buffer.data();
        const char* end = counted + where.length;
        const auto check = [&](const char* str, const char* text, unsigned found) {
            line += std::uint64_t(std::count(counted, str, '\n'));
            counted = str;
            const Action action = actionFor(state, found);
            double xyz[3];
            if (action == Action::Fail
                || (action == Action::ReadNormal && !STLText::readNumbers(str, text, 3, xyz))
                || (action == Action::ReadCorner && !STLText::readNumbers(str, text, 2, xyz)))
                return false;
            if (state == None && action != Action::Ignore)
                opened = line;
            state = nextState(state, action);
            return true;
        };
        if (!forEachKeywordLine(STLFile::firstLine(where, counted, end), end, check))
            return {STLRead::Cause::Damaged, line};
        line += std::uint64_t(std::count(counted, end, '\n'));
    }
    if (lines.failed())
        return {lines.exhausted() ? STLRead::Cause::TooLarge : STLRead::Cause::Unreadable};
    if (state != None)
        return {STLRead::Cause::CutShort, opened};
    return {STLRead::Cause::Damaged};
}

}  // namespace STLPasses
