// The model reader as the hostile runner sees it: the facets it holds.
#ifndef FACET_READER_H
#define FACET_READER_H

#include "STLib.h"
#include "hostile_files.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Reader {

// A load replaces the whole model or nothing.
using Model = std::vector<STL_Facet>;

inline Model facetsOf(const std::vector<Hostile::Record>& records)
{
    Model facets;
    for (const Hostile::Record& record : records)
        facets.push_back(StlWriter::facetOf(record));
    return facets;
}

inline Model modelOf(const STL& reader)
{
    return reader.Solid;
}

inline Model previous()
{
    return facetsOf({Hostile::Previous, Hostile::First});
}

inline bool result(const Hostile::Answers& answers)
{
    return answers.facetsRead;
}

// Its own model after a true, the previous one after a false.
inline Model after(const Hostile::Answers& answers)
{
    return answers.facetsRead ? facetsOf(answers.facets) : previous();
}

inline QByteArray describe(const Model& facets)
{
    QByteArray text = QByteArray::number(qulonglong(facets.size())) + " facets";
    const std::size_t shown = std::min<std::size_t>(facets.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const STL_Facet& f = facets[i];
        text += "\n    [" + QByteArray::number(qulonglong(i)) + "] n";
        for (const STL_Point& p : {f.Normal, f.Vertex[0], f.Vertex[1], f.Vertex[2]})
            text += ' ' + Hostile::point(p.X, p.Y, p.Z);
    }
    if (facets.size() > shown)
        text += "\n    ...";
    return text;
}

inline QByteArray describe(const STL& reader)
{
    return describe(reader.Solid);
}

// A binary STL of `count` records of zero bytes gives as many facets of
// zeros, 96 bytes each; with the load's copies, three times that.
inline qint64 memoryForZeroRecords(quint32 count)
{
    return 3 * qint64(sizeof(STL_Facet)) * count;
}

// What is wrong with the model such a file left; empty when nothing is.
inline QByteArray zeroRecordsFault(const STL& reader, bool result, quint32 count)
{
    if (!result)
        return "a binary STL of " + QByteArray::number(count) + " records above 2 GB was refused";
    if (reader.Solid.size() != count)
        return QByteArray::number(qulonglong(reader.Solid.size())) + " facets of " + QByteArray::number(count);
    const STL_Facet zero = {};
    for (std::size_t i = 0; i < reader.Solid.size(); ++i) {
        if (std::memcmp(&reader.Solid[i], &zero, sizeof zero) != 0)
            return "facet " + QByteArray::number(qulonglong(i)) + " of a file of zero bytes is not all zero";
    }
    return {};
}

}  // namespace Reader

#endif  // FACET_READER_H
