#ifndef STL_PROBE_H
#define STL_PROBE_H

#include "STLib.h"

#include <QByteArray>

#include <cstddef>
#include <vector>

// The facet reader's in-memory path, the one OpenFile takes after mapping the
// file, with the thread count and chunk size chosen by the caller so that
// small inputs reach the parallel code and chunk boundaries.
struct STLProbe {
    static bool readBytes(const QByteArray& bytes, unsigned threads, std::size_t chunkBytes,
                          std::vector<STL_Facet>* facets)
    {
        return STL::ReadBytes(bytes.constData(), std::size_t(bytes.size()), threads, chunkBytes,
                              facets);
    }
};

#endif  // STL_PROBE_H
