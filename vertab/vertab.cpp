// The vertab module: every vertex line of ASCII STL into three columns.

#include "vertab.h"

#include "STLFile.h"
#include "STLText.h"

#include <new>
#include <vector>

namespace {

// A block of lines a read: the memory of a call follows its columns, not
// the file.
constexpr std::size_t BlockBytes = std::size_t(1) << 20;

}  // namespace

STL::STL() = default;

bool STL::OpenFile(QString file)
{
    STLFile::File stream;
    if (!stream.open(file))
        return false;
    try {
        STLFile::LineBlocks blocks(stream, BlockBytes);
        std::vector<char> str;
        STLFile::Block block;
        while (blocks.next(&str, &block)) {
            const char* end = str.data() + block.length;
            for (const char* line = STLFile::firstLine(block, str.data(), end); line != end;) {
                const char* begin = line;
                const char* text = nullptr;
                line = STLText::lineEnd(line, end, &text);
                if (!STLText::contains(begin, text, "vertex"))
                    continue;
                // All three numbers or none, so the columns stay aligned.
                double xyz[3];
                if (!STLText::readNumbers(begin, text, 2, xyz))
                    return false;
                tabx.push_back(xyz[0]);
                taby.push_back(xyz[1]);
                tabz.push_back(xyz[2]);
            }
        }
        return !blocks.failed();
    } catch (const std::bad_alloc&) {
        return false;
    }
}
