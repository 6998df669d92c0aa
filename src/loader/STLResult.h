// Why a load gave no model: the loader's answer, of which STL::OpenFile
// keeps only whether it loaded.
#ifndef STLRESULT_H
#define STLRESULT_H

#include <cstdint>

class QString;

namespace STLRead {

enum class Cause : unsigned char {
    Loaded,
    Missing,
    NotRegular,
    NoPermission,
    Damaged,     // a line that breaks the rules, or a binary count the size cannot hold
    CutShort,    // text that ends inside a facet
    Changed,     // written to while it was read
    TooLarge,    // for the memory left
    Unreadable,  // a read failed
    Empty,       // no facets, where a picture needs them
    NotLocal,    // a URI naming another host
    Cancelled,   // given up by the one who asked for it
};

// Plain numbers only: a reason is made where memory may have run out.
struct Result {
    Cause cause = Cause::Loaded;
    std::uint64_t line = 0;       // text: the line at fault, from 1
    std::uint64_t announced = 0;  // binary: the facets its count says
    std::uint64_t held = 0;       // binary: the facets its size holds
    std::uint64_t bytes = 0;      // binary: that size
    bool binary = false;          // loaded: read as binary records, not as text

    explicit operator bool() const { return cause == Cause::Loaded; }
};

// The reason in a few words, for a message: "damaged at line 12".
QString describe(const Result& result);

}  // namespace STLRead

#endif  // STLRESULT_H
