// The state table of the ASCII rules and the scanner of keyword lines.
#ifndef STLTABLE_H
#define STLTABLE_H

#include "STLText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstring>

// The reading rules of ASCII STL as a state table, and the scanner that finds
// the lines the table acts on: those with a keyword. A line's numbers play no
// part here, so the whole structure of a file can be known before any number
// is converted.
namespace STLTable {

enum State : unsigned char { None = 0, Facet = 1, Vertex1 = 2, Vertex2 = 3, Vertex3 = 4 };
constexpr int StateCount = 5;

// Which of the table's tests a line passes; FacetWord only while it is read.
enum Keyword : unsigned { HeaderLine = 1, VertexLine = 2, EndLine = 4, FacetWord = 8 };

// What a line does to the reader in a given state.
enum class Action { Ignore, ReadNormal, ReadCorner, Close, Fail };

// The state's row of the table, then the rows below it; the first that
// matches acts. Numbers play no part, so the whole structure of a file can
// be known before any number is converted.
inline Action actionFor(State state, unsigned found)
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

inline State nextState(State state, Action action)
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
inline int cornerOf(State state)
{
    return state == None ? 0 : state - Facet;
}

// Every keyword but "normal" holds a t, so the keyword tests of a line only
// need looking at its t's: the t of "facet" (and of "endfacet") and the t of
// "vertex". Returns the tests that the t at `t` passes, within the line that
// starts at `line`; the bytes from `line` to `t` are text, `end` ends the data.
inline unsigned keywordsAround(const char* line, const char* t, const char* end)
{
    unsigned found = 0;
    if (t - line >= 4 && STLText::spells(t - 4, "face")) {
        found |= FacetWord;
        if (t - line >= 7 && STLText::spells(t - 7, "end"))
            found |= EndLine;
    }
    if (t - line >= 3 && end - t >= 3 && STLText::spells(t - 3, "ver") && STLText::spells(t + 1, "ex"))
        found |= VertexLine;
    return found;
}

// Bit i set when byte i from p, up to `end`, is a line feed, a NUL or a t in
// either case: the bytes where lines end, where their text ends, and where
// keywords are.
inline unsigned markers(const char* p, const char* end)
{
    unsigned mask = 0;
    for (int i = 0; p + i != end; ++i)
        if (p[i] == '\n' || p[i] == '\0' || (p[i] | 0x20) == 't')
            mask |= 1u << i;
    return mask;
}

// The same for the 16 bytes at p.
inline unsigned markers(const char* p)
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
Outcomes summarise(const char* begin, const char* end);

}  // namespace STLTable

#endif  // STLTABLE_H
