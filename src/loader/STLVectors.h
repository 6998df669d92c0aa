// The few vector sums of points that the measures, the picking and the
// lighter version share.
#ifndef STLVECTORS_H
#define STLVECTORS_H

#include "STLFacet.h"

namespace STLVectors {

inline STL_Point minus(const STL_Point& a, const STL_Point& b)
{
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

inline STL_Point cross(const STL_Point& a, const STL_Point& b)
{
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

inline double dot(const STL_Point& a, const STL_Point& b)
{
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

}  // namespace STLVectors

#endif  // STLVECTORS_H
