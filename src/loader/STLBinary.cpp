// Binary STL: the rule that tells it, and the records decoded on every core.

#include "STLBinary.h"
#include "STLFile.h"
#include "STLProgress.h"
#include "STLWorkers.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace STLBinary {

namespace {

// The count fills bytes 80 to 83, the last four of HeaderBytes.
constexpr std::size_t CountOffset = 80;
// Records a thread reads and decodes at a time: a few MB.
constexpr std::size_t RecordsPerTask = std::size_t(1) << 16;

// Text as an ASCII file has it between a solid's name and its first facet.
bool isText(unsigned char c)
{
    return (c >= 0x20 && c <= 0x7e) || (c >= 0x09 && c <= 0x0d);
}

float littleFloat(const char* p)
{
    const quint32 bits = qFromLittleEndian<quint32>(p);
    float value;
    // Copying the bits keeps the value exactly as stored, and avoids reading a float through a
    // pointer of another type.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

STL_Point littlePoint(const char* p)
{
    return {littleFloat(p), littleFloat(p + 4), littleFloat(p + 8)};
}

}  // namespace

bool isBinary(const char* head, std::uint64_t size, std::uint32_t* count)
{
    // A shorter file has no whole count to read, and *count stays unset. Past this check the
    // subtractions below cannot wrap.
    if (size < HeaderBytes)
        return false;
    const std::uint32_t announced = qFromLittleEndian<quint32>(head + CountOffset);
    // With 184 bytes, 100 follow the header: two whole records, so only a count of 2 is exact.
    const bool exact = (size - HeaderBytes) % RecordBytes == 0
                       && (size - HeaderBytes) / RecordBytes == announced;
    bool text = true;
    for (std::size_t i = CountOffset; i < HeaderBytes; ++i)
        text = text && isText(static_cast<unsigned char>(head[i]));
    *count = announced;
    // A count of 2 is stored as 02 00 00 00, which is no text, so a file with extra bytes at its
    // end still passes.
    return exact || !text;
}

STLRead::Cause read(const STLFile::Source& source, std::uint32_t count, unsigned threads,
                    STLRead::Progress& progress, std::vector<STL_Facet>* facets)
{
    // Known before any memory is taken: a count that the file cannot hold.
    if (source.size() < HeaderBytes + std::uint64_t(count) * RecordBytes)
        return STLRead::Cause::Damaged;
    std::vector<STL_Facet> decoded = STLWorkers::zeroed<STL_Facet>(count);
    // Rounded up, so a partial last task counts: 65537 records make two tasks, and none make zero.
    const std::size_t tasks = (std::size_t(count) + RecordsPerTask - 1) / RecordsPerTask;
    // Each increment hands out a different task number, so threads write separate ranges of
    // `decoded` and need no lock.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const bool enough = STLWorkers::runOn(std::min<std::size_t>(threads, tasks), [&] {
        std::vector<char> records;
        // Failure and cancelling are looked at between tasks; a task already begun runs to its end
        // unless its own read fails.
        for (std::size_t task = next++; task < tasks && !failed && !progress.cancelled(); task = next++) {
            const std::size_t first = task * RecordsPerTask;
            // The last task may be short: of 70000 records the second task takes 4464.
            const std::size_t n = std::min<std::size_t>(count - first, RecordsPerTask);
            records.resize(n * RecordBytes);
            if (!source.readAt(records.data(), HeaderBytes + std::uint64_t(first) * RecordBytes,
                               records.size())) {
                failed = true;
                return;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const char* record = records.data() + i * RecordBytes;
                STL_Facet& facet = decoded[first + i];
                facet.Normal = littlePoint(record);
                // Corners start at bytes 12, 24 and 36, after the normal.
                for (int corner = 0; corner < 3; ++corner)
                    facet.Vertex[corner] = littlePoint(record + 12 * (corner + 1));
            }
            progress.advance(records.size());
        }
    });
    if (!enough)
        return STLRead::Cause::TooLarge;
    if (failed)
        return STLRead::Cause::Unreadable;
    // A cancel that comes after the last task still discards the result, and *facets is left as it
    // was.
    if (progress.cancelled())
        return STLRead::Cause::Cancelled;
    *facets = std::move(decoded);
    return STLRead::Cause::Loaded;
}

}  // namespace STLBinary
