#ifndef STL_PROBE_H
#define STL_PROBE_H

#include "STLFile.h"
#include "STLib.h"

#include <QByteArray>

#include <cstddef>
#include <cstring>
#include <vector>

// The facet reader on bytes in memory, with the thread count and block size
// chosen by the caller so that small inputs reach the parallel code and
// block boundaries.
struct STLProbe {
    static bool readBytes(const QByteArray& bytes, unsigned threads, std::size_t blockBytes,
                          std::vector<STL_Facet>* facets)
    {
        const Memory source(bytes);
        return STL::ReadSource(source, threads, blockBytes, facets);
    }

private:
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
};

#endif  // STL_PROBE_H
