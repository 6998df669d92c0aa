#include "STLib.h"
#include "STLText.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

enum State : unsigned char { None = 0, Facet = 1, Vertex1 = 2, Vertex2 = 3, Vertex3 = 4 };
constexpr int StateCount = 5;

// Which of the table's tests a line passes; FacetWord only while it is read.
enum Keyword : unsigned { HeaderLine = 1, VertexLine = 2, EndLine = 4, FacetWord = 8 };

// What a line does to the reader in a given state.
enum class Action { Ignore, ReadNormal, ReadCorner, Close, Fail };

// Big enough that starting a thread costs little next to reading its chunk.
constexpr std::size_t DefaultChunkBytes = std::size_t(1) << 18;

constexpr std::size_t BinaryHeaderBytes = 84;
constexpr std::size_t BinaryCountOffset = 80;
constexpr std::size_t BinaryRecordBytes = 50;
constexpr std::size_t BinaryFacetsPerTask = 1 << 16;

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
    std::size_t facets;  // facets closed
};
using Outcomes = std::array<Outcome, StateCount>;

// The outcomes of a stretch of text for every state it may start in, so that
// stretches are walked in parallel before it is known where each one starts.
Outcomes summarise(const char* begin, const char* end)
{
    Outcomes all;
    for (int s = 0; s < StateCount; ++s)
        all[s] = {State(s), true, 0};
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
            outcome.facets += action == Action::Close;
            outcome.exit = nextState(outcome.exit, action);
            alive = true;
        }
        return alive;
    });
    return all;
}

// Runs work(0) .. work(count - 1), each once and in any order, on up to
// `threads` threads, the calling one among them.
template <typename Work>
void parallelFor(std::size_t count, unsigned threads, const Work& work)
{
    std::atomic<std::size_t> next{0};
    const auto drain = [&next, count, &work] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    if (wanted > 1)
        helpers.reserve(wanted - 1);
    try {
        while (helpers.size() + 1 < wanted)
            helpers.emplace_back(drain);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones running, this one included,
        // share the work.
    }
    drain();
    for (std::thread& helper : helpers)
        helper.join();
}

float littleFloat(const char* p)
{
    const quint32 bits = qFromLittleEndian<quint32>(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

STL_Point littlePoint(const char* p)
{
    return {littleFloat(p), littleFloat(p + 4), littleFloat(p + 8)};
}

// The facet count of a binary file, when the file is exactly as long as the
// count in its header says.
bool binaryCount(const char* data, std::size_t size, std::size_t* count)
{
    if (size < BinaryHeaderBytes)
        return false;
    const std::uint64_t announced = qFromLittleEndian<quint32>(data + BinaryCountOffset);
    const std::uint64_t records = size - BinaryHeaderBytes;
    if (records % BinaryRecordBytes != 0 || records / BinaryRecordBytes != announced)
        return false;
    *count = std::size_t(announced);
    return true;
}

// Each record: the normal, the three corners (twelve float32), then two
// attribute bytes that play no part.
std::vector<STL_Facet> decodeBinary(const char* data, std::size_t count, unsigned threads)
{
    std::vector<STL_Facet> facets(count);
    const std::size_t tasks = (count + BinaryFacetsPerTask - 1) / BinaryFacetsPerTask;
    parallelFor(tasks, threads, [data, count, &facets](std::size_t task) {
        const std::size_t first = task * BinaryFacetsPerTask;
        const std::size_t last = std::min(count, first + BinaryFacetsPerTask);
        for (std::size_t i = first; i < last; ++i) {
            const char* record = data + BinaryHeaderBytes + i * BinaryRecordBytes;
            STL_Facet& facet = facets[i];
            facet.Normal = littlePoint(record);
            for (int corner = 0; corner < 3; ++corner)
                facet.Vertex[corner] = littlePoint(record + 12 * (corner + 1));
        }
    });
    return facets;
}

}  // namespace

// A stretch of whole lines, read by one task.
struct STL::Chunk {
    const char* Begin;
    const char* End;
    Outcomes Summary;
    State Entry;             // the reader's state at the first line
    std::size_t FirstFacet;  // the facet open or next to open at the first line
};

STL::STL() = default;

bool STL::OpenFile(QString FileName)
{
    STLText::FileBytes bytes;
    if (!STLText::readRegularFile(FileName, &bytes))
        return false;
    return ReadBytes(bytes.data.get(), bytes.size, 0, 0, &Solid);
}

bool STL::ReadBytes(const char* Data, std::size_t Size, unsigned Threads, std::size_t ChunkBytes,
                    std::vector<STL_Facet>* Facets)
{
    if (Threads == 0)
        Threads = STLText::usableCores();
    if (ChunkBytes == 0)
        ChunkBytes = DefaultChunkBytes;
    try {
        std::size_t count = 0;
        const bool binary = binaryCount(Data, Size, &count);
        std::vector<STL_Facet> Temp_Solid;
        const bool text = ReadText(Data, Size, Threads, ChunkBytes, &Temp_Solid);
        // A file of exactly a binary file's size is binary, unless its text
        // gives facets: text that happens to have that size stays text.
        if (binary && (!text || Temp_Solid.empty()))
            Temp_Solid = decodeBinary(Data, count, Threads);
        else if (!text)
            return false;
        *Facets = std::move(Temp_Solid);
        return true;
    } catch (const std::bad_alloc&) {
        return false;  // a model too big for this machine
    } catch (const std::length_error&) {
        return false;
    }
}

// In three steps: the chunks are walked in parallel for their structure
// alone; then, in file order, each chunk learns the state it starts in and
// its first facet; then the chunks convert their numbers in parallel
// straight into the final facets.
bool STL::ReadText(const char* Data, std::size_t Size, unsigned Threads, std::size_t ChunkBytes,
                   std::vector<STL_Facet>* Facets)
{
    std::vector<Chunk> chunks;
    const char* end = Data + Size;
    for (const char* begin = Data; begin != end;) {
        const char* stop = end;
        if (std::size_t(end - begin) > ChunkBytes) {
            const void* feed =
                std::memchr(begin + ChunkBytes, '\n', std::size_t(end - begin) - ChunkBytes);
            stop = feed ? static_cast<const char*>(feed) + 1 : end;
        }
        chunks.push_back({begin, stop, {}, None, 0});
        begin = stop;
    }

    parallelFor(chunks.size(), Threads, [&chunks](std::size_t i) {
        chunks[i].Summary = summarise(chunks[i].Begin, chunks[i].End);
    });

    State state = None;
    std::size_t count = 0;
    for (Chunk& chunk : chunks) {
        const Outcome& outcome = chunk.Summary[state];
        if (!outcome.ok)
            return false;
        chunk.Entry = state;
        chunk.FirstFacet = count;
        state = outcome.exit;
        count += outcome.facets;
    }
    if (state != None)
        return false;

    std::vector<STL_Facet> Temp_Solid(count);
    if (count == 0) {
        *Facets = std::move(Temp_Solid);
        return true;  // no facet, so no number to convert
    }
    // The facets begun by a vertex line, which keep the normal of the facet
    // before them; that one may lie in another chunk, so they are done last.
    std::vector<unsigned char> borrowed(count);
    std::atomic<bool> failed{false};
    parallelFor(chunks.size(), Threads, [&](std::size_t i) {
        if (!failed && !ConvertChunk(chunks[i], Temp_Solid.data(), count, borrowed.data()))
            failed = true;
    });
    if (failed)
        return false;
    for (std::size_t i = 0; i < borrowed.size(); ++i)
        if (borrowed[i])
            Temp_Solid[i].Normal = i ? Temp_Solid[i - 1].Normal : STL_Point{0, 0, 0};

    *Facets = std::move(Temp_Solid);
    return true;
}

bool STL::ConvertChunk(const Chunk& Part, STL_Facet* Facets, std::size_t Count,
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
    return forEachKeywordLine(Part.Begin, Part.End, convertLine);
}

bool STL::ExtractPoint(const char* String, const char* End, int Start, STL_Point* Point)
{
    double xyz[3];
    if (!STLText::readNumbers(String, End, Start, xyz))
        return false;
    *Point = {xyz[0], xyz[1], xyz[2]};
    return true;
}
