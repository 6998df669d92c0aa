// The one writer of STL models for the tests and benchmarks: facets as ASCII
// text as CAD programs write it, or as binary STL, little-endian on every host.
#ifndef STL_WRITER_H
#define STL_WRITER_H

#include "STLFacet.h"

#include <QByteArray>
#include <QtEndian>

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace StlWriter {

// One binary record: the normal, then the three corners, as float32, and
// the attribute word.
struct Record {
    std::array<float, 12> numbers;
    quint16 attribute = 0;
};

inline Record recordOf(const STL_Facet& facet)
{
    const STL_Point points[] = {facet.Normal, facet.Vertex[0], facet.Vertex[1], facet.Vertex[2]};
    Record record;
    for (int i = 0; i < 4; ++i) {
        record.numbers[std::size_t(3 * i)] = float(points[i].X);
        record.numbers[std::size_t(3 * i + 1)] = float(points[i].Y);
        record.numbers[std::size_t(3 * i + 2)] = float(points[i].Z);
    }
    return record;
}

inline STL_Facet facetOf(const Record& record)
{
    const auto& n = record.numbers;
    STL_Facet facet;
    facet.Normal = {n[0], n[1], n[2]};
    for (std::size_t c = 0; c < 3; ++c)
        facet.Vertex[c] = {n[3 + 3 * c], n[4 + 3 * c], n[5 + 3 * c]};
    return facet;
}

// The shortest text that reads back as the same double; with `digits`, the
// way many exporters write, "-1.234567e+01", that many digits after the point.
inline void appendNumber(QByteArray& text, double value, int digits = 0)
{
    char spelt[32];
    const auto end = digits > 0
                         ? std::to_chars(spelt, spelt + sizeof spelt, value, std::chars_format::scientific, digits).ptr
                         : std::to_chars(spelt, spelt + sizeof spelt, value).ptr;
    text.append(spelt, int(end - spelt));
}

// "  facet normal ..." to "  endfacet", each line ended by a line feed.
inline void appendFacet(QByteArray& text, const STL_Facet& facet, int digits = 0)
{
    const auto line = [&text, digits](const char* head, const STL_Point& p) {
        text += head;
        appendNumber(text, p.X, digits);
        text += ' ';
        appendNumber(text, p.Y, digits);
        text += ' ';
        appendNumber(text, p.Z, digits);
        text += '\n';
    };
    line("  facet normal ", facet.Normal);
    text += "    outer loop\n";
    for (const STL_Point& corner : facet.Vertex)
        line("      vertex ", corner);
    text += "    endloop\n  endfacet\n";
}

inline QByteArray facetText(const STL_Facet& facet, int digits = 0)
{
    QByteArray text;
    appendFacet(text, facet, digits);
    return text;
}

inline QByteArray facetsText(const std::vector<STL_Facet>& facets, int digits = 0)
{
    QByteArray text;
    for (const STL_Facet& facet : facets)
        appendFacet(text, facet, digits);
    return text;
}

inline QByteArray ascii(const std::vector<STL_Facet>& facets, const QByteArray& name = "model", int digits = 0)
{
    return "solid " + name + '\n' + facetsText(facets, digits) + "endsolid " + name + '\n';
}

inline QByteArray littleEndian(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// The 80-byte header (`header`, filled up with `fill`) and the count.
inline QByteArray binaryHead(quint32 count, const QByteArray& header = "binary STL", char fill = ' ')
{
    return header.leftJustified(80, fill, true) + littleEndian(count);
}

inline QByteArray binaryRecord(const Record& record)
{
    QByteArray bytes;
    bytes.reserve(50);
    for (const float value : record.numbers) {
        quint32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        bytes += littleEndian(bits);
    }
    char attribute[2];
    qToLittleEndian(record.attribute, attribute);
    return bytes + QByteArray(attribute, 2);
}

inline QByteArray binaryRecords(const std::vector<Record>& records)
{
    QByteArray bytes;
    bytes.reserve(int(50 * records.size()));
    for (const Record& record : records)
        bytes += binaryRecord(record);
    return bytes;
}

inline QByteArray binaryRecords(const std::vector<STL_Facet>& facets)
{
    QByteArray bytes;
    bytes.reserve(int(50 * facets.size()));
    for (const STL_Facet& facet : facets)
        bytes += binaryRecord(recordOf(facet));
    return bytes;
}

// A header, the count of the records and the records.
inline QByteArray binary(const std::vector<STL_Facet>& facets, const QByteArray& header = "binary STL")
{
    return binaryHead(quint32(facets.size()), header) + binaryRecords(facets);
}

inline QByteArray binary(const std::vector<Record>& records, const QByteArray& header = "binary STL")
{
    return binaryHead(quint32(records.size()), header) + binaryRecords(records);
}

}  // namespace StlWriter

#endif  // STL_WRITER_H
