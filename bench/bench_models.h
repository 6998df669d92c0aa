#ifndef BENCH_MODELS_H
#define BENCH_MODELS_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>

// Models for the benchmarks: `count` facets in a grid of small triangles,
// 1000 units across, shifted by `version` so that every version is another
// model of the same size.
namespace BenchModels {

inline QByteArray head(int count, bool binary)
{
    if (!binary)
        return "solid bench\n";
    QByteArray bytes(80, ' ');
    const uint32_t n = uint32_t(count);
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    return bytes;
}

// Facets `from` to `to` (not included).
inline QByteArray facets(int from, int to, bool binary, int version)
{
    QByteArray bytes;
    char line[512];
    for (int i = from; i < to; ++i) {
        const float x = float(i % 1000) - 500.0f + float(version);
        const float y = float(i / 1000 % 1000) - 500.0f;
        const float z = float(i / 1000000);
        if (binary) {
            const float record[12] = {0, 0, 1, x, y, z, x + 1, y, z, x, y + 1, z};
            bytes.append(reinterpret_cast<const char*>(record), sizeof record);
            bytes.append(2, '\0');
        } else {
            const int length = std::snprintf(
                line, sizeof line,
                "  facet normal 0 0 1\n    outer loop\n      vertex %g %g %g\n      vertex %g %g %g\n"
                "      vertex %g %g %g\n    endloop\n  endfacet\n",
                double(x), double(y), double(z), double(x + 1), double(y), double(z), double(x), double(y + 1),
                double(z));
            bytes.append(line, length);
        }
    }
    return bytes;
}

inline QByteArray tail(bool binary) { return binary ? QByteArray() : QByteArray("endsolid bench\n"); }

inline QByteArray grid(int count, bool binary, int version)
{
    return head(count, binary) + facets(0, count, binary, version) + tail(binary);
}

// The same straight into a file, a piece at a time: a 10M-facet ASCII model
// is 2.4 GB.
inline bool writeGrid(const QString& path, int count, bool binary, int version)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = file.write(head(count, binary)) >= 0;
    for (int from = 0; ok && from < count; from += 10000) {
        const QByteArray piece = facets(from, std::min(count, from + 10000), binary, version);
        ok = file.write(piece) == piece.size();
    }
    return ok && file.write(tail(binary)) >= 0;
}

}  // namespace BenchModels

#endif  // BENCH_MODELS_H
