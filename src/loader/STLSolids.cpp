// The names of a text's solids: a line whose first word is "solid", in any
// case, found by its s without looking at every line.

#include "STLSolids.h"

#include "STLText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <string.h>

namespace STLSolids {

namespace {

// The name of a line whose first word is "solid" (in any case).
bool solidName(const char* line, const char* textEnd, QString* name)
{
    const char* p = line;
    while (p != textEnd && STLText::isSpace(static_cast<unsigned char>(*p)))
        ++p;
    if (textEnd - p < 5 || !STLText::spells(p, "solid"))
        return false;
    p += 5;
    if (p != textEnd && !STLText::isSpace(static_cast<unsigned char>(*p)))
        return false;
    const char* end = textEnd;
    while (end != p && STLText::isSpace(static_cast<unsigned char>(end[-1])))
        --end;
    while (p != end && STLText::isSpace(static_cast<unsigned char>(*p)))
        ++p;
    *name = QString::fromUtf8(p, int(end - p));
    return true;
}

// The first s (in either case) from p: the lines of facets have none, so
// the solids' lines are found without looking at every line.
const char* findS(const char* p, const char* end)
{
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i esses = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('s'));
        const unsigned mask = unsigned(_mm_movemask_epi8(esses));
        if (mask != 0)
            return p + __builtin_ctz(mask);
    }
#endif
    while (p != end && (*p | 0x20) != 's')
        ++p;
    return p;
}

}  // namespace

void Found::scan(const char* lines, const char* end, std::uint64_t offset)
{
    std::vector<std::pair<std::uint64_t, QString>> mine;
    for (const char* at = findS(lines, end); at != end;) {
        const void* feed = memrchr(lines, '\n', std::size_t(at - lines));
        const char* line = feed ? static_cast<const char*>(feed) + 1 : lines;
        const char* textEnd;
        const char* next = STLText::lineEnd(line, end, &textEnd);
        QString name;
        if (at < textEnd && solidName(line, textEnd, &name))
            mine.emplace_back(offset + std::uint64_t(line - lines), name);
        at = findS(next, end);
    }
    if (mine.empty())
        return;
    std::lock_guard<std::mutex> hold(gather);
    found.insert(found.end(), mine.begin(), mine.end());
}

QStringList Found::names()
{
    std::lock_guard<std::mutex> hold(gather);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList names;
    for (const auto& entry : found)
        names << entry.second;
    return names;
}

}  // namespace STLSolids
