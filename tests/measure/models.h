// Small models with known measures, and their files.
#ifndef MEASURE_MODELS_H
#define MEASURE_MODELS_H

// Small models with known measures, and their files: ASCII text, and binary
// written byte by byte in little-endian order.

#include "STLFacet.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Models {

// The cube of that side at `at`, wound outwards, each facet with its outward
// normal; its first corner is `at` itself.
inline std::vector<STL_Facet> cube(STL_Point at = {0, 0, 0}, double side = 1)
{
    const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Each side as a quad, counter-clockwise seen from outside, and its normal.
    const int sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
    const STL_Point normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
    const auto corner = [&](int i) { return STL_Point{at.X + side * c[i][0], at.Y + side * c[i][1], at.Z + side * c[i][2]}; };
    std::vector<STL_Facet> facets;
    for (int s = 0; s < 6; ++s) {
        const int* q = sides[s];
        facets.push_back({{corner(q[0]), corner(q[1]), corner(q[2])}, normals[s]});
        facets.push_back({{corner(q[0]), corner(q[2]), corner(q[3])}, normals[s]});
    }
    return facets;
}

// The cube's facet on top with its corners (0,0,1), (1,0,1), (1,1,1).
constexpr int TopFacet = 2;

// The facets of both, a's first.
inline std::vector<STL_Facet> both(std::vector<STL_Facet> a, const std::vector<STL_Facet>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline QByteArray number(double value)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.17g", value);
    return digits;
}

inline QByteArray point(const STL_Point& p)
{
    return number(p.X) + ' ' + number(p.Y) + ' ' + number(p.Z);
}

// One solid of that name, or none at all for an empty name.
inline QByteArray ascii(const std::vector<STL_Facet>& facets, const QByteArray& solid = "part")
{
    QByteArray text = solid.isEmpty() ? QByteArray() : "solid " + solid + '\n';
    for (const STL_Facet& f : facets) {
        text += "  facet normal " + point(f.Normal) + "\n    outer loop\n";
        for (const STL_Point& v : f.Vertex)
            text += "      vertex " + point(v) + '\n';
        text += "    endloop\n  endfacet\n";
    }
    return solid.isEmpty() ? text : text + "endsolid " + solid + '\n';
}

inline void little(QByteArray* bytes, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes->append(char((word >> (8 * i)) & 0xff));
}

inline void little(QByteArray* bytes, float value)
{
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    little(bytes, word);
}

inline QByteArray binary(const std::vector<STL_Facet>& facets)
{
    QByteArray bytes(80, 'b');
    little(&bytes, std::uint32_t(facets.size()));
    for (const STL_Facet& f : facets) {
        for (const STL_Point& p : {f.Normal, f.Vertex[0], f.Vertex[1], f.Vertex[2]}) {
            little(&bytes, float(p.X));
            little(&bytes, float(p.Y));
            little(&bytes, float(p.Z));
        }
        bytes.append(2, '\0');
    }
    return bytes;
}

}  // namespace Models

#endif  // MEASURE_MODELS_H
