// The file both readers read: opened once, read by exact ranges, in blocks
// of whole lines, and checked for a change at the end.
#ifndef STLFILE_H
#define STLFILE_H

#include "STLResult.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class QString;

// How both STL readers get at a file: in blocks read into memory of their
// own, never mapped (a file cut short by another program would then take
// pages away from under the reader), never all at once (the memory of a load
// follows the model, not the file).
namespace STLFile {

// Where the bytes come from: a file, or memory for the tests.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly [offset, offset + length) into `to`; false when fewer came.
    virtual bool readAt(char* to, std::uint64_t offset, std::size_t length) const = 0;
    // Whether the bytes may have changed since the size was taken.
    virtual bool unchanged() const = 0;
};

// A regular file (or a link to one), opened without ever waiting: a FIFO
// would block the open until a writer comes, a device may never end, a
// directory holds no text.
class File : public Source {
public:
    File() = default;
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open(const QString& name);
    // Why the last open failed: Missing, NotRegular, NoPermission, TooLarge
    // (no memory for the name) or Unreadable.
    STLRead::Cause refusal() const;

    std::uint64_t size() const override;
    bool readAt(char* to, std::uint64_t offset, std::size_t length) const override;
    // True while the open file has the device, inode, size and change times
    // it had when opened: a writer that truncated, rewrote or appended to it
    // in between changed at least one of them.
    bool unchanged() const override;

private:
    int fd = -1;
    struct stat opened {};
    STLRead::Cause refused = STLRead::Cause::Loaded;
};

// A stretch of the source: whole lines, except where a line's text ended at
// a NUL byte and the line ran on past the block. The rest of such a line
// plays no part, so it need not be held whole: the next block starts inside
// it, and its bytes up to the first line feed are no line of their own.
struct Block {
    std::uint64_t offset;
    std::size_t length;
    bool insideLine;
};

// Where the first line of a block starts, within [begin, end).
const char* firstLine(const Block& block, const char* begin, const char* end);

// Hands out the source in blocks, in order, to whichever thread asks next.
// A block is about `blockBytes` long; a line longer than that makes its
// block longer, unless its text has ended. Each byte is read once.
class LineBlocks {
public:
    LineBlocks(const Source& source, std::size_t blockBytes);

    // The next block, read into the start of *buffer (grown when needed).
    // False at the end, after a read came back short, or when memory ran
    // out; failed() tells which, and exhausted() whether memory ran out.
    bool next(std::vector<char>* buffer, Block* block);
    bool failed() const;
    bool exhausted() const;

private:
    bool readNext(std::vector<char>* buffer, Block* block);

    const Source& source;
    const std::size_t blockBytes;
    std::mutex lock;
    std::uint64_t position = 0;
    std::vector<char> carry;  // the start of a line the last block cut
    bool insideLine = false;  // the last block cut a line after its text ended
    bool ended = false;
    bool broken = false;
    bool noMemory = false;
};

}  // namespace STLFile

#endif  // STLFILE_H
