// The reading rules over a source's bytes, text or binary, all or nothing.
#ifndef STLREAD_H
#define STLREAD_H

#include "STLFacet.h"
#include "STLResult.h"

#include <QStringList>

#include <cstddef>
#include <vector>

namespace STLFile {
class Source;
}

namespace STLRead {

class Progress;

// The reading rules over the bytes of a source: Loaded with the facets moved
// into *Facets, or why not with *Facets untouched. Threads 0 means one per
// usable core; text is read in blocks of about BlockBytes bytes (0: the
// default, by the size), so a smaller file is read on the calling thread.
// With Solids, a text's solid names are read with it (none for binary); with
// Watch, the load counts its progress there and ends early when cancelled.
Result fromSource(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                  std::vector<STL_Facet>* Facets, QStringList* Solids = nullptr, Progress* Watch = nullptr);

}  // namespace STLRead

#endif  // STLREAD_H
