// The facets two versions of a model do not share.
#ifndef MODEL_DIFF_H
#define MODEL_DIFF_H

// What changed between two versions of a model: the facets the new one has
// that the old one lacked, and those of the old one that are gone.

#include "STLFacet.h"

#include <cstddef>
#include <vector>

namespace ModelDiff {

struct Difference {
    std::vector<std::size_t> added;  // indices into the new version, rising
    std::vector<std::size_t> gone;   // indices into the old version, rising
};

// A facet is the same when its three corners are the same doubles (bit for
// bit, but -0 is 0) in the same cyclic order; its normal is not compared. A facet found
// twice in one version and once in the other counts once as added or gone.
// Hashes on every core; besides the result, its memory is a table over the
// smaller version, under half that version's size, and a byte a facet of the
// larger. Throws std::bad_alloc when that memory cannot be had.
Difference compare(const std::vector<STL_Facet>& before, const std::vector<STL_Facet>& after);

// What a reload marks over the new version: its new facets (indices into
// `after`) and copies of the gone ones. Marking every facet would say
// nothing, so a version more than half new (moved, scaled, meshed anew), or
// without more than half of the old one (emptied), is marked nowhere; nor is
// one whose comparison found no memory.
struct Marks {
    enum class Outcome { Marked, Everywhere, NoMemory };
    Outcome outcome = Outcome::NoMemory;
    std::vector<std::size_t> added;
    std::vector<STL_Facet> gone;
};
Marks marksOf(const std::vector<STL_Facet>& before, const std::vector<STL_Facet>& after);

}  // namespace ModelDiff

#endif  // MODEL_DIFF_H
