// A facet as the list of its numbers, for tables of cases.
#ifndef FACET_NUMBERS_H
#define FACET_NUMBERS_H

#include "STLib.h"
#include "test_values.h"

#include <QByteArray>

#include <array>

// A facet as its numbers stand in a file: the normal, then the three corners.
namespace FacetNumbers {

using Numbers = std::array<double, 12>;

inline Numbers numbersOf(const STL_Facet& facet)
{
    const STL_Point points[] = {facet.Normal, facet.Vertex[0], facet.Vertex[1], facet.Vertex[2]};
    Numbers n;
    for (int i = 0; i < 4; ++i) {
        n[3 * i] = points[i].X;
        n[3 * i + 1] = points[i].Y;
        n[3 * i + 2] = points[i].Z;
    }
    return n;
}

inline STL_Facet facetOf(const Numbers& n)
{
    STL_Facet facet;
    facet.Normal = {n[0], n[1], n[2]};
    for (int c = 0; c < 3; ++c)
        facet.Vertex[c] = {n[3 + 3 * c], n[4 + 3 * c], n[5 + 3 * c]};
    return facet;
}

// "{nx, ny, nz,  x, y, z,  ...}": a wider gap between the points.
inline QByteArray shown(const Numbers& n)
{
    QByteArray text = "{";
    for (std::size_t i = 0; i < n.size(); ++i)
        text += (i == 0 ? "" : i % 3 == 0 ? ",  " : ", ") + TestValues::shown(n[i]);
    return text + "}";
}

inline QByteArray shown(const STL_Facet& facet)
{
    return shown(numbersOf(facet));
}

}  // namespace FacetNumbers

#endif  // FACET_NUMBERS_H
