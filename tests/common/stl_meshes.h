// Test meshes (cubes, spheres, sheets, an L) with the normals a case needs.
#ifndef STL_MESHES_H
#define STL_MESHES_H

// Test models made of triangles, written as ASCII or binary STL with the
// normals a case needs: by the right-hand rule, zero, NaN or reversed.

#include <QByteArray>
#include <QVector3D>
#include <QVector>
#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace StlMeshes {

using Point = std::array<double, 3>;
struct Triangle {
    Point a, b, c;
};
using Mesh = QVector<Triangle>;

// Perpendicular: a unit normal at right angles to the right-hand one, as
// an exporter that got its normals wrong writes them.
enum class Normals { RightHand, Zero, NotANumber, Reversed, Perpendicular };

inline Point normalOf(const Triangle& t, Normals kind)
{
    if (kind == Normals::Zero)
        return {0, 0, 0};
    if (kind == Normals::NotANumber)
        return {std::nan(""), std::nan(""), std::nan("")};
    const double u[3] = {t.b[0] - t.a[0], t.b[1] - t.a[1], t.b[2] - t.a[2]};
    const double w[3] = {t.c[0] - t.a[0], t.c[1] - t.a[1], t.c[2] - t.a[2]};
    Point n = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double sign = kind == Normals::Reversed ? -1 : 1;
    for (double& x : n)
        x = length > 0 ? sign * x / length : 0;
    if (kind == Normals::Perpendicular) {
        // n crossed with the axis it leans on least.
        const int least = std::abs(n[0]) <= std::abs(n[1]) && std::abs(n[0]) <= std::abs(n[2]) ? 0
                          : std::abs(n[1]) <= std::abs(n[2])                             ? 1
                                                                                         : 2;
        Point axis{0, 0, 0};
        axis[least] = 1;
        Point p = {n[1] * axis[2] - n[2] * axis[1], n[2] * axis[0] - n[0] * axis[2], n[0] * axis[1] - n[1] * axis[0]};
        const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double& x : p)
            x = l > 0 ? x / l : 0;
        return p;
    }
    return n;
}

// Numbers written to round-trip, so a normal written equals the one computed.
inline QByteArray ascii(const Mesh& mesh, Normals kind = Normals::RightHand)
{
    QByteArray text = "solid t\n";
    const auto line = [&text](const char* head, const Point& p) {
        text += head;
        for (double x : p)
            text += ' ' + (std::isnan(x) ? QByteArray("nan") : QByteArray::number(x, 'g', 17));
        text += '\n';
    };
    for (const Triangle& t : mesh) {
        line("facet normal", normalOf(t, kind));
        text += " outer loop\n";
        line("  vertex", t.a);
        line("  vertex", t.b);
        line("  vertex", t.c);
        text += " endloop\nendfacet\n";
    }
    return text + "endsolid t\n";
}

inline QByteArray binary(const Mesh& mesh, Normals kind = Normals::RightHand)
{
    QByteArray bytes(80, '\0');
    const auto put32 = [&bytes](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    const auto putPoint = [&put32](const Point& p) {
        for (double x : p) {
            const float f = float(x);
            quint32 v;
            std::memcpy(&v, &f, 4);
            put32(v);
        }
    };
    put32(quint32(mesh.size()));
    for (const Triangle& t : mesh) {
        putPoint(normalOf(t, kind));
        putPoint(t.a);
        putPoint(t.b);
        putPoint(t.c);
        bytes.append(2, '\0');
    }
    return bytes;
}

// A sphere in latitude and longitude strips, its radius waved by `bump`.
inline Mesh sphere(const Point& centre, double radius, int rings, double bump = 0)
{
    const auto at = [&](int ring, int sector) {
        const double t = M_PI * ring / rings, p = M_PI * sector / rings;
        const double r = radius * (1 + bump * std::sin(7 * t) * std::sin(9 * p));
        return Point{centre[0] + r * std::sin(t) * std::cos(p), centre[1] + r * std::sin(t) * std::sin(p),
                     centre[2] + r * std::cos(t)};
    };
    Mesh mesh;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < 2 * rings; ++j) {
            if (i > 0)
                mesh.append({at(i, j), at(i + 1, j), at(i, j + 1)});
            if (i < rings - 1)
                mesh.append({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return mesh;
}

// A box from `low` to `high`, facing out, each face cut into n x n squares.
inline Mesh box(const Point& low, const Point& high, int n = 1)
{
    Mesh mesh;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const auto at = [&](int i, int j) {
                Point p;
                p[axis] = side ? high[axis] : low[axis];
                p[u] = low[u] + (high[u] - low[u]) * i / n;
                p[v] = low[v] + (high[v] - low[v]) * j / n;
                return p;
            };
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const Point a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                    if (side)
                        mesh << Triangle{a, b, c} << Triangle{a, c, d};
                    else
                        mesh << Triangle{a, c, b} << Triangle{a, d, c};
                }
        }
    return mesh;
}

// An open, waved sheet of n x n squares over x and y in [-size/2, size/2],
// facing +z.
inline Mesh sheet(int n, double size, double wave)
{
    const auto at = [&](int i, int j) {
        const double x = -size / 2 + size * i / n, y = -size / 2 + size * j / n;
        return Point{x, y, wave * std::sin(x / size * 7) * std::cos(y / size * 5)};
    };
    Mesh mesh;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            mesh << Triangle{at(i, j), at(i + 1, j), at(i + 1, j + 1)}
                 << Triangle{at(i, j), at(i + 1, j + 1), at(i, j + 1)};
    return mesh;
}

}  // namespace StlMeshes

#endif  // STL_MESHES_H
