// The reader's entry for tests, benchmarks and fuzzers: bytes in memory.
#ifndef STLTESTING_H
#define STLTESTING_H

#include "STLFacet.h"
#include "STLFile.h"
#include "STLRead.h"

#include <QByteArray>

#include <cstddef>
#include <cstring>
#include <vector>

// What the tests, benchmarks and fuzzers use of the reader beyond OpenFile:
// the same reading of bytes in memory, with the thread count and block size
// chosen, so that small inputs reach the parallel code and block boundaries.
namespace STLTesting {

class Memory : public STLFile::Source {
public:
    explicit Memory(const QByteArray& bytes_)
        : bytes(bytes_)
    {
    }
    std::uint64_t size() const override { return std::uint64_t(bytes.size()); }
    bool readAt(char* to, std::uint64_t offset, std::size_t length) const override
    {
        if (offset > size() || length > size() - offset)
            return false;
        std::memcpy(to, bytes.constData() + offset, length);
        return true;
    }
    bool unchanged() const override { return true; }

private:
    const QByteArray& bytes;
};

inline bool readBytes(const QByteArray& bytes, unsigned threads, std::size_t blockBytes,
                      std::vector<STL_Facet>* facets)
{
    return bool(STLRead::fromSource(Memory(bytes), threads, blockBytes, facets));
}

}  // namespace STLTesting

#endif  // STLTESTING_H
