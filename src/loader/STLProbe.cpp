// A loaded file's format and solid names, from its head and its lines.

#include "STLProbe.h"

#include "STLBinary.h"
#include "STLFile.h"
#include "STLText.h"
#include "STLWorkers.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string.h>
#include <mutex>
#include <utility>

namespace STLProbe {

namespace {

constexpr std::size_t RecordBytes = 50;

bool samePoint(const STL_Point& a, const STL_Point& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The record at `index` of a binary reading, as the facet it gives.
bool record(const STLFile::Source& source, std::uint32_t index, STL_Facet* facet)
{
    char bytes[RecordBytes];
    if (!source.readAt(bytes, STLBinary::HeaderBytes + std::uint64_t(index) * RecordBytes, RecordBytes))
        return false;
    STL_Point points[4];
    for (int i = 0; i < 4; ++i) {
        float xyz[3];
        for (int k = 0; k < 3; ++k) {
            const quint32 bits = qFromLittleEndian<quint32>(bytes + 12 * i + 4 * k);
            std::memcpy(&xyz[k], &bits, sizeof bits);
        }
        points[i] = {xyz[0], xyz[1], xyz[2]};
    }
    *facet = {{points[1], points[2], points[3]}, points[0]};
    return true;
}

bool sameFacet(const STL_Facet& a, const STL_Facet& b)
{
    return samePoint(a.Normal, b.Normal) && samePoint(a.Vertex[0], b.Vertex[0]) &&
           samePoint(a.Vertex[1], b.Vertex[1]) && samePoint(a.Vertex[2], b.Vertex[2]);
}

// Text is read first and binary only where the text gives no facet; a file
// that passes the binary rule with the model's count may still have been
// text, so its first and last records must also be the model's facets.
bool isBinary(const STLFile::Source& source, const std::vector<STL_Facet>& Solid, bool* binary)
{
    char head[STLBinary::HeaderBytes];
    const std::size_t headBytes = std::size_t(std::min<std::uint64_t>(source.size(), sizeof head));
    if (!source.readAt(head, 0, headBytes))
        return false;
    std::uint32_t count = 0;
    *binary = false;
    if (!STLBinary::isBinary(head, source.size(), &count) || count != Solid.size())
        return true;
    STL_Facet first, last;
    *binary = count == 0 || (record(source, 0, &first) && record(source, count - 1, &last) &&
                             sameFacet(first, Solid.front()) && sameFacet(last, Solid.back()));
    return true;
}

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

bool solidNames(const STLFile::Source& source, QStringList* names)
{
    constexpr std::size_t BlockBytes = std::size_t(1) << 20;
    STLFile::LineBlocks lines(source, BlockBytes);
    std::vector<std::pair<std::uint64_t, QString>> found;
    std::mutex gather;
    const unsigned threads = unsigned(std::min<std::uint64_t>(STLWorkers::usableCores(), source.size() / BlockBytes + 1));
    const bool enough = STLWorkers::runOn(threads, [&] {
        std::vector<char> buffer;
        STLFile::Block where;
        while (lines.next(&buffer, &where)) {
            const char* end = buffer.data() + where.length;
            const char* first = STLFile::firstLine(where, buffer.data(), end);
            for (const char* at = findS(first, end); at != end;) {
                const void* feed = memrchr(first, '\n', std::size_t(at - first));
                const char* line = feed ? static_cast<const char*>(feed) + 1 : first;
                const char* textEnd;
                const char* next = STLText::lineEnd(line, end, &textEnd);
                QString name;
                if (at < textEnd && solidName(line, textEnd, &name)) {
                    std::lock_guard<std::mutex> hold(gather);
                    found.emplace_back(where.offset + std::uint64_t(line - buffer.data()), name);
                }
                at = findS(next, end);
            }
        }
    });
    if (!enough || lines.failed())
        return false;
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    names->clear();
    for (const auto& entry : found)
        *names << entry.second;
    return true;
}

}  // namespace

bool describe(const QString& FileName, const std::vector<STL_Facet>& Solid, Kind* kind)
{
    STLFile::File file;
    Kind told;
    if (!file.open(FileName) || !isBinary(file, Solid, &told.Binary))
        return false;
    if (!told.Binary && !solidNames(file, &told.Solids))
        return false;
    *kind = std::move(told);
    return true;
}

}  // namespace STLProbe
