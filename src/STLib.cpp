#include "STLib.h"
#include "STLBinary.h"
#include "STLFile.h"
#include "STLWorkers.h"
#include "STLText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

enum State : unsigned char { None = 0, Facet = 1, Vertex1 = 2, Vertex2 = 3, Vertex3 = 4 };
constexpr int StateCount = 5;

// Which of the table's tests a line passes; FacetWord only while it is read.
enum Keyword : unsigned { HeaderLine = 1, VertexLine = 2, EndLine = 4, FacetWord = 8 };

// What a line does to the reader in a given state.
enum class Action { Ignore, ReadNormal, ReadCorner, Close, Fail };

// Blocks big enough that handing one out costs little next to reading it,
// small enough that a block for each core is a few MB, and a smaller file
// still in enough blocks to keep every core busy to the end.
constexpr std::size_t MostBlockBytes = std::size_t(1) << 20;
constexpr std::size_t LeastBlockBytes = std::size_t(1) << 16;
constexpr std::uint64_t BlocksPerThread = 4;

std::size_t blockBytesFor(std::uint64_t size, unsigned threads)
{
    const std::uint64_t even = size / (BlocksPerThread * threads);
    return std::size_t(std::clamp<std::uint64_t>(even, LeastBlockBytes, MostBlockBytes));
}

// The state's row of the table, then the rows below it; the first that
// matches acts. Numbers play no part, so the whole structure of a file can
// be known before any number is converted.
Action actionFor(State state, unsigned found)
{
    if (state == None && (found & HeaderLine))
        return Action::ReadNormal;
    if (state <= Vertex2 && (found & VertexLine))
        return Action::ReadCorner;
    if (found & EndLine) {
        // A facet closed before its third corner has no geometry to show, and
        // one closed while none is open is a stray line.
        if (state == Vertex3)
            return Action::Close;
        return state == None ? Action::Ignore : Action::Fail;
    }
    return Action::Ignore;
}

State nextState(State state, Action action)
{
    switch (action) {
    case Action::ReadNormal:
        return Facet;
    case Action::ReadCorner:
        return state == None ? Vertex1 : State(state + 1);
    case Action::Close:
        return None;
    case Action::Ignore:
    case Action::Fail:
        break;
    }
    return state;
}

// The corner a vertex line fills: a vertex line outside a facet starts one.
int cornerOf(State state)
{
    return state == None ? 0 : state - Facet;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Whether the bytes at p spell `word` (lower case) in any letter case.
bool spells(const char* p, const char* word)
{
    for (; *word; ++p, ++word)
        if (lower(*p) != *word)
            return false;
    return true;
}

// Every keyword but "normal" holds a t, so the keyword tests of a line only
// need looking at its t's: the t of "facet" (and of "endfacet") and the t of
// "vertex". Returns the tests that the t at `t` passes, within the line that
// starts at `line`; the bytes from `line` to `t` are text, `end` ends the data.
unsigned keywordsAround(const char* line, const char* t, const char* end)
{
    unsigned found = 0;
    if (t - line >= 4 && spells(t - 4, "face")) {
        found |= FacetWord;
        if (t - line >= 7 && spells(t - 7, "end"))
            found |= EndLine;
    }
    if (t - line >= 3 && end - t >= 3 && spells(t - 3, "ver") && spells(t + 1, "ex"))
        found |= VertexLine;
    return found;
}

// Bit i set when byte i from p, up to `end`, is a line feed, a NUL or a t in
// either case: the bytes where lines end, where their text ends, and where
// keywords are.
unsigned markers(const char* p, const char* end)
{
    unsigned mask = 0;
    for (int i = 0; p + i != end; ++i)
        if (p[i] == '\n' || p[i] == '\0' || (p[i] | 0x20) == 't')
            mask |= 1u << i;
    return mask;
}

// The same for the 16 bytes at p.
unsigned markers(const char* p)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i feeds = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
    const __m128i nuls = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
    const __m128i ts = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('t'));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(feeds, nuls), ts)));
#else
    return markers(p, p + 16);
#endif
}

// Calls visit(text, textEnd, keywords) for each line of [begin, end) that
// passes a test, in order, while visit returns true; false when it stopped.
// One pass over the bytes, sixteen at a time, stopping only at markers.
template <typename Visit>
bool forEachKeywordLine(const char* begin, const char* end, Visit&& visit)
{
    const char* line = begin;
    unsigned found = 0;
    const auto endLine = [&](const char* textEnd, const char* next) {
        if ((found & FacetWord) && STLText::contains(line, textEnd, "normal"))
            found |= HeaderLine;
        found &= ~unsigned(FacetWord);
        const bool go = found == 0 || visit(line, textEnd, found);
        line = next;
        found = 0;
        return go;
    };
    for (const char* block = begin; block < end;) {
        const char* resume = block + 16;
        for (unsigned mask = end - block >= 16 ? markers(block) : markers(block, end); mask != 0;
             mask &= mask - 1) {
            const char* p = block + __builtin_ctz(mask);
            if (*p == '\n') {
                if (!endLine(p + 1, p + 1))
                    return false;
            } else if (*p == '\0') {
                // The text ends here; only the line feed matters now, and
                // memchr finds it fastest (a NUL-filled file has none at all).
                const void* feed = std::memchr(p, '\n', std::size_t(end - p));
                const char* next = feed ? static_cast<const char*>(feed) + 1 : end;
                if (!endLine(p, next))
                    return false;
                resume = next;
                break;
            } else {
                found |= keywordsAround(line, p, end);
            }
        }
        block = resume;
    }
    return line == end || endLine(end, end);
}

// What a stretch of text does to the reader when it starts in one state.
struct Outcome {
    State exit;
    bool ok;             // no line failed the table
    bool acts;           // a line has numbers to read or closes a facet
    std::size_t facets;  // facets closed
};
using Outcomes = std::array<Outcome, StateCount>;

// The outcomes of a stretch of text for every state it may start in, so that
// stretches are walked in parallel before it is known where each one starts.
Outcomes summarise(const char* begin, const char* end)
{
    Outcomes all;
    for (int s = 0; s < StateCount; ++s)
        all[s] = {State(s), true, false, 0};
    forEachKeywordLine(begin, end, [&all](const char*, const char*, unsigned found) {
        bool alive = false;
        for (Outcome& outcome : all) {
            if (!outcome.ok)
                continue;
            const Action action = actionFor(outcome.exit, found);
            if (action == Action::Fail) {
                outcome.ok = false;
                continue;
            }
            outcome.acts = outcome.acts || action != Action::Ignore;
            outcome.facets += action == Action::Close;
            outcome.exit = nextState(outcome.exit, action);
            alive = true;
        }
        return alive;
    });
    return all;
}

}  // namespace

// A block of lines, read by one task.
struct STL::Chunk {
    STLFile::Block Where;
    Outcomes Summary;
    State Entry;             // the reader's state at the first line
    std::size_t FirstFacet;  // the facet open or next to open at the first line
};

// What the first reading learns of a source.
struct STL::Survey {
    std::vector<Chunk> Chunks;  // in file order
    char Head[STLBinary::HeaderBytes];
    bool HasHead = false;    // Head holds the first bytes, or the whole of a shorter source
    bool Structured = false; // the table takes every line and ends outside a facet
    std::size_t Count = 0;   // the facets then closed
};

STL::STL() = default;

bool STL::OpenFile(QString FileName)
{
    STLFile::File file;
    return file.open(FileName) && ReadSource(file, 0, 0, &Solid);
}

// Text is read twice: once for its structure, then, with every facet's
// place known and Temp_Solid made at its final size, for its numbers.
// Text that gives no facet may be binary, which is read a second time too.
bool STL::ReadSource(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                     std::vector<STL_Facet>* Facets)
{
    if (Threads == 0)
        Threads = STLWorkers::usableCores();
    if (BlockBytes == 0)
        BlockBytes = blockBytesFor(Source.size(), Threads);
    try {
        Survey text;
        if (!SurveyText(Source, Threads, BlockBytes, &text))
            return false;
        std::vector<STL_Facet> Temp_Solid;
        bool read = text.Structured && ConvertText(Source, text, Threads, &Temp_Solid);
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

// The blocks are walked in parallel for their structure alone; then, in file
// order, each chunk learns the state it starts in and its first facet.
bool STL::SurveyText(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                     Survey* Text)
{
    STLFile::LineBlocks blocks(Source, BlockBytes);
    std::mutex gather;
    const std::uint64_t blockCount = Source.size() / BlockBytes + 1;
    const bool enough = STLWorkers::runOn(unsigned(std::min<std::uint64_t>(Threads, blockCount)), [&] {
        std::vector<char> buffer;
        std::vector<Chunk> mine;
        STLFile::Block where;
        while (blocks.next(&buffer, &where)) {
            if (where.offset == 0 && (where.length >= STLBinary::HeaderBytes || where.length == Source.size())) {
                std::memcpy(Text->Head, buffer.data(), std::min(where.length, STLBinary::HeaderBytes));
                Text->HasHead = true;
            }
            const char* end = buffer.data() + where.length;
            mine.push_back({where, summarise(STLFile::firstLine(where, buffer.data(), end), end), None, 0});
        }
        std::lock_guard<std::mutex> hold(gather);
        Text->Chunks.insert(Text->Chunks.end(), mine.begin(), mine.end());
    });
    if (!enough || blocks.failed())
        return false;
    std::vector<Chunk>& chunks = Text->Chunks;
    std::sort(chunks.begin(), chunks.end(),
              [](const Chunk& a, const Chunk& b) { return a.Where.offset < b.Where.offset; });

    State state = None;
    std::size_t count = 0;
    for (Chunk& chunk : chunks) {
        const Outcome& outcome = chunk.Summary[state];
        if (!outcome.ok)
            return true;
        chunk.Entry = state;
        chunk.FirstFacet = count;
        state = outcome.exit;
        count += outcome.facets;
    }
    Text->Structured = state == None;
    Text->Count = count;
    return true;
}

// The chunks convert their numbers in parallel straight into the final
// facets.
bool STL::ConvertText(const STLFile::Source& Source, const Survey& Text, unsigned Threads,
                      std::vector<STL_Facet>* Facets)
{
    const std::size_t count = Text.Count;
    if (count == 0) {
        Facets->clear();
        return true;  // no facet, so no number to convert
    }
    const std::vector<Chunk>& chunks = Text.Chunks;

    std::vector<STL_Facet> Temp_Solid = STLWorkers::zeroed<STL_Facet>(count);
    // The facets begun by a vertex line, which keep the normal of the facet
    // before them; that one may lie in another chunk, so they are done last.
    std::vector<unsigned char> borrowed(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const bool enough = STLWorkers::runOn(unsigned(std::min<std::size_t>(Threads, chunks.size())), [&] {
        std::vector<char> buffer;
        for (std::size_t i = next++; i < chunks.size() && !failed; i = next++) {
            const Chunk& chunk = chunks[i];
            // Text without a number to read need not be read again.
            if (!chunk.Summary[chunk.Entry].acts)
                continue;
            if (buffer.size() < chunk.Where.length)
                buffer.resize(chunk.Where.length);
            if (!Source.readAt(buffer.data(), chunk.Where.offset, chunk.Where.length)
                || !ConvertChunk(chunk, buffer.data(), Temp_Solid.data(), count, borrowed.data()))
                failed = true;
        }
    });
    if (!enough || failed)
        return false;
    for (std::size_t i = 0; i < borrowed.size(); ++i)
        if (borrowed[i])
            Temp_Solid[i].Normal = i ? Temp_Solid[i - 1].Normal : STL_Point{0, 0, 0};

    *Facets = std::move(Temp_Solid);
    return true;
}

bool STL::ConvertChunk(const Chunk& Part, const char* Text, STL_Facet* Facets, std::size_t Count,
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

bool STL::ExtractPoint(const char* String, const char* End, int Start, STL_Point* Point)
{
    double xyz[3];
    if (!STLText::readNumbers(String, End, Start, xyz))
        return false;
    *Point = {xyz[0], xyz[1], xyz[2]};
    return true;
}
