// The names of a text's solids, found in blocks the second pass holds.
#ifndef STLSOLIDS_H
#define STLSOLIDS_H

// The name of each line of a text whose first word is "solid", in file
// order. The reading rules ignore these lines, so they are looked for beside
// the rules, in the bytes a pass has in memory anyway.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace STLSolids {

// The names found by the threads of a pass, each with its line's offset.
class Found {
public:
    // The solid lines of [lines, end), whose first byte is at `offset` in
    // the file; `lines` starts a line.
    void scan(const char* lines, const char* end, std::uint64_t offset);
    // The names in file order.
    QStringList names();

private:
    std::mutex gather;
    std::vector<std::pair<std::uint64_t, QString>> found;
};

}  // namespace STLSolids

#endif  // STLSOLIDS_H
