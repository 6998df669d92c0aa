// The benchmarks' models: grids of small triangles, ASCII or binary.
#ifndef BENCH_MODELS_H
#define BENCH_MODELS_H

#include "stl_writer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <vector>

// Models for the benchmarks: `count` facets in a grid of small triangles,
// 1000 units across, shifted by `version` so that every version is another
// model of the same size.
namespace BenchModels {

inline QByteArray head(int count, bool binary)
{
    return binary ? StlWriter::binaryHead(quint32(count), QByteArray()) : QByteArray("solid bench\n");
}

// Facets `from` to `to` (not included).
inline QByteArray facets(int from, int to, bool binary, int version)
{
    std::vector<STL_Facet> piece;
    piece.reserve(std::size_t(std::max(0, to - from)));
    for (int i = from; i < to; ++i) {
        const double x = i % 1000 - 500 + version;
        const double y = i / 1000 % 1000 - 500;
        const double z = i / 1000000;
        piece.push_back({{{x, y, z}, {x + 1, y, z}, {x, y + 1, z}}, {0, 0, 1}});
    }
    return binary ? StlWriter::binaryRecords(piece) : StlWriter::facetsText(piece);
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
