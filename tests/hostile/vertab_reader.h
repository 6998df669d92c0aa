// The vertab module as the hostile runner sees it: its three columns side by
// side. It has no binary rule: binary bytes are text to it. Its columns only
// grow, and only by whole vertex lines.
#ifndef VERTAB_READER_H
#define VERTAB_READER_H

#include "hostile_files.h"
#include "vertab.h"

#include "test_values.h"

#include <QByteArray>

#include <algorithm>
#include <limits>
#include <vector>

namespace Reader {

// Entry i of each column is one vertex line.
using Model = std::vector<Hostile::Corner>;

inline Model modelOf(const STL& reader)
{
    Model rows;
    const std::size_t n = std::max({reader.tabx.size(), reader.taby.size(), reader.tabz.size()});
    // A missing entry shows as NaN so that unequal lengths never compare equal.
    auto at = [](const std::vector<double>& column, std::size_t i) {
        return i < column.size() ? column[i] : std::numeric_limits<double>::quiet_NaN();
    };
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({at(reader.tabx, i), at(reader.taby, i), at(reader.tabz, i)});
    return rows;
}

inline Model previous()
{
    Model columns = Hostile::corners(Hostile::Previous);
    const Model first = Hostile::corners(Hostile::First);
    columns.insert(columns.end(), first.begin(), first.end());
    return columns;
}

inline bool result(const Hostile::Answers& answers)
{
    return answers.cornersRead;
}

// The previous columns and what the file appended, true or false.
inline Model after(const Hostile::Answers& answers)
{
    Model columns = previous();
    columns.insert(columns.end(), answers.corners.begin(), answers.corners.end());
    return columns;
}

inline QByteArray describe(const Model& rows)
{
    QByteArray text = QByteArray::number(qulonglong(rows.size())) + " rows";
    for (const auto& row : rows)
        text += ' ' + Hostile::point(row[0], row[1], row[2]);
    return text;
}

inline QByteArray describe(const STL& reader)
{
    return "tabx/taby/tabz of " + QByteArray::number(qulonglong(reader.tabx.size())) + '/' +
           QByteArray::number(qulonglong(reader.taby.size())) + '/' +
           QByteArray::number(qulonglong(reader.tabz.size())) + ": " + describe(modelOf(reader));
}

// A binary STL of zero records is text without a vertex line, however long.
inline qint64 memoryForZeroRecords(quint32)
{
    return 0;
}

inline QByteArray zeroRecordsFault(const STL& reader, bool result, quint32)
{
    if (!result)
        return "text without a vertex line above 2 GB was refused";
    if (!TestValues::sameBits(modelOf(reader), previous()))
        return "columns after text without a vertex line: " + describe(reader);
    return {};
}

}  // namespace Reader

#endif  // VERTAB_READER_H
