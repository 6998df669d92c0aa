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
// larger.
Difference compare(const std::vector<STL_Facet>& before, const std::vector<STL_Facet>& after);

}  // namespace ModelDiff

#endif  // MODEL_DIFF_H
