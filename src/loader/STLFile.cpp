// The file both readers read: exact ranges, blocks of whole lines, and the
// check that it did not change.

#include "STLFile.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace STLFile {

namespace {

// Opens a regular file once, serves exact reads from its descriptor, and cuts a source into blocks
// of lines for several threads. The status taken by open is what size reports and what unchanged
// compares with later, so both mean something only after a successful open. LineBlocks reads one
// block at a time under its lock and carries the start of a cut line over to the next block.
// firstLine then takes a block's reader past the rest of a line whose text had already ended.
bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

STLRead::Cause causeOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return STLRead::Cause::Missing;
    case EACCES:
    case EPERM: return STLRead::Cause::NoPermission;
    case ENOMEM: return STLRead::Cause::TooLarge;
    default: return STLRead::Cause::Unreadable;
    }
}

}  // namespace

// An open that failed after getting its descriptor leaves it in fd, so it is closed here too.
File::~File()
{
    if (fd >= 0)
        ::close(fd);
}

bool File::open(const QString& name)
{
    QByteArray path;
    try {
        path = QFile::encodeName(name);
    } catch (const std::bad_alloc&) {
        refused = STLRead::Cause::TooLarge;
        return false;
    }
    struct stat info;
    // Devices are not even opened; the open itself cannot wait either, and
    // what it opened is checked again in case the name changed hands.
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0) {
        // An empty path never reaches stat, so errno would say nothing about it.
        refused = path.isEmpty() ? STLRead::Cause::Missing : causeOf(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        refused = STLRead::Cause::NotRegular;
        return false;
    }
    fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        refused = causeOf(errno);
        return false;
    }
    // size() casts to unsigned, where a negative size would become a huge one.
    if (!S_ISREG(opened.st_mode) || opened.st_size < 0) {
        refused = STLRead::Cause::NotRegular;
        return false;
    }
    refused = STLRead::Cause::Loaded;
    return true;
}

STLRead::Cause File::refusal() const
{
    return refused;
}

std::uint64_t File::size() const
{
    return std::uint64_t(opened.st_size);
}

// pread leaves the descriptor's own position alone, so threads can read different ranges at once.
bool File::readAt(char* to, std::uint64_t offset, std::size_t length) const
{
    while (length > 0) {
        // One read takes at most about 2 GB on Linux.
        const ssize_t got =
            ::pread(fd, to, std::min<std::size_t>(length, std::size_t(1) << 30), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the range did, which fails like an error; `to` may by
        // then be partly filled.
        if (got <= 0)
            return false;
        to += got;
        offset += std::uint64_t(got);
        length -= std::size_t(got);
    }
    return true;
}

// A failing fstat counts as a change.
bool File::unchanged() const
{
    struct stat now;
    return ::fstat(fd, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino
           && now.st_size == opened.st_size && sameTime(now.st_mtim, opened.st_mtim)
           && sameTime(now.st_ctim, opened.st_ctim);
}

// At least one byte a block, since with zero readNext would loop without ever advancing.
LineBlocks::LineBlocks(const Source& source_, std::size_t blockBytes_)
    : source(source_)
    , blockBytes(std::max<std::size_t>(1, blockBytes_))
{
}

// The lock covers position, carry and insideLine, which pass from one block to the next. Once
// ended is set, every later call returns false without reading.
bool LineBlocks::next(std::vector<char>* buffer, Block* block)
{
    std::lock_guard<std::mutex> hold(lock);
    if (ended)
        return false;
    try {
        if (!readNext(buffer, block)) {
            ended = true;
            return false;
        }
    } catch (const std::bad_alloc&) {
        // The position may already be past bytes that no block was given, so going on would leave
        // a gap.
        ended = broken = noMemory = true;
        return false;
    } catch (const std::length_error&) {
        ended = broken = noMemory = true;
        return false;
    }
    return true;
}

// Takes no lock, so ask only when no thread can still be in next().
bool LineBlocks::failed() const
{
    return broken;
}

bool LineBlocks::exhausted() const
{
    return noMemory;
}

bool LineBlocks::readNext(std::vector<char>* buffer, Block* block)
{
    const std::uint64_t total = source.size();
    std::size_t length = carry.size();
    if (buffer->size() < length + blockBytes)
        buffer->resize(length + blockBytes);
    std::copy(carry.begin(), carry.end(), buffer->begin());
    const bool startsInside = insideLine;
    std::size_t cut = 0;
    for (;;) {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(blockBytes, total - position));
        // Doubling keeps the copying of a very long line in proportion to its length.
        if (buffer->size() < length + wanted)
            buffer->resize(std::max(length + wanted, 2 * buffer->size()));
        // Taken after the resize, which may move the storage.
        char* fresh = buffer->data() + length;
        if (wanted > 0 && !source.readAt(fresh, position, wanted)) {
            broken = true;
            return false;
        }
        position += wanted;
        length += wanted;
        if (position == total) {
            cut = length;  // the last line needs no line feed
            insideLine = false;
            break;
        }
        // The line the block ends in: its text is held whole, unless it
        // ended at a NUL byte. What was read before holds no NUL of it.
        const void* feed = ::memrchr(fresh, '\n', wanted);
        const char* begin = feed ? static_cast<const char*>(feed) + 1 : fresh;
        // A block that starts inside a dead line and meets no line feed is still in it, so all of
        // it is handed out and nothing carried.
        const bool textEnded = (!feed && startsInside)
                               || std::memchr(begin, '\0', std::size_t(buffer->data() + length - begin));
        if (textEnded || feed) {
            cut = textEnded ? length : std::size_t(begin - buffer->data());
            insideLine = textEnded;
            break;
        }
    }
    // Only at the end of the source, with no bytes read and none carried.
    if (cut == 0)
        return false;  // nothing left
    *block = {position - length, cut, startsInside};
    // If the first read gives "ab\ncd", the cut is 3 and "cd" is carried. The next block starts
    // with those two bytes, and position less length puts its offset at 3.
    carry.assign(buffer->data() + cut, buffer->data() + length);
    return true;
}

const char* firstLine(const Block& block, const char* begin, const char* end)
{
    if (!block.insideLine)
        return begin;
    // Without a line feed the whole block belongs to the earlier line, and returning end leaves
    // the caller an empty range.
    const void* feed = std::memchr(begin, '\n', std::size_t(end - begin));
    return feed ? static_cast<const char*>(feed) + 1 : end;
}

}  // namespace STLFile
