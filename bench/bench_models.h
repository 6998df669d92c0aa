#ifndef BENCH_MODELS_H
#define BENCH_MODELS_H

#include <QByteArray>

#include <cstdint>
#include <cstdio>

namespace BenchModels {

// `count` facets in a grid of small triangles, shifted by `version` so that
// every version is another model of the same size.
inline QByteArray grid(int count, bool binary, int version)
{
    QByteArray bytes;
    if (binary) {
        bytes = QByteArray(80, ' ');
        const uint32_t n = uint32_t(count);
        bytes.append(reinterpret_cast<const char*>(&n), 4);
    } else {
        bytes = "solid bench\n";
    }
    char line[512];
    for (int i = 0; i < count; ++i) {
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
    if (!binary)
        bytes += "endsolid bench\n";
    return bytes;
}

}  // namespace BenchModels

#endif  // BENCH_MODELS_H
