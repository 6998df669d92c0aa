// The plain reader: line by line, record by record.

#include "oracle.h"
#include "plain_text.h"

#include <QDataStream>
#include <QFile>
#include <QtEndian>

namespace Oracle {

namespace {

enum State { None, Facet, Vertex1, Vertex2, Vertex3 };

bool extractPoint(const QString& line, int start, STL_Point* point)
{
    double xyz[3];
    if (!PlainText::numbers(line, start, xyz))
        return false;
    *point = {xyz[0], xyz[1], xyz[2]};
    return true;
}

bool readText(const QString& FileName, std::vector<STL_Facet>* Solid)
{
    State state = None;
    STL_Facet current = {};
    std::vector<STL_Facet> temp;
    const bool read = PlainText::forEachLine(FileName, [&](const QString& str) {
        auto has = [&str](const char* keyword) {
            return str.contains(QLatin1String(keyword), Qt::CaseInsensitive);
        };

        // The rows from the current state's down, first match wins.
        if (state == None && has("facet") && has("normal")) {
            if (!extractPoint(str, 3, &current.Normal))
                return false;
            state = Facet;
        } else if (state <= Vertex2 && has("vertex")) {
            const int corner = state == None ? 0 : state - Facet;
            if (!extractPoint(str, 2, &current.Vertex[corner]))
                return false;
            state = State(Facet + corner + 1);
        } else if (has("endfacet")) {
            if (state == Vertex3) {
                temp.push_back(current);
                state = None;
            } else if (state != None) {
                return false;  // closed before its third corner
            }                  // a stray end-of-facet line outside a facet is ignored
        }
        return true;
    });
    if (!read || state != None)
        return false;
    *Solid = temp;
    return true;
}

enum class Binary { No, Loaded, Damaged };

// Taken for a binary file's count, these bytes are text an ASCII file holds.
bool isText(char byte)
{
    const unsigned char c = static_cast<unsigned char>(byte);
    return (c >= 0x20 && c <= 0x7e) || (c >= 0x09 && c <= 0x0d);
}

// 80 header bytes, the facet count (uint32), then per facet twelve float32
// (normal, three corners) and two attribute bytes, all little-endian. A file
// is binary when it is exactly that long or a count byte is no text; it is
// damaged when shorter than its records, whatever follows them is ignored.
Binary readBinary(const QString& FileName, std::vector<STL_Facet>* Solid)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 84)
        return Binary::No;
    const QByteArray header = file.read(84);
    if (header.size() != 84)
        return Binary::No;
    const quint32 count = qFromLittleEndian<quint32>(header.constData() + 80);
    const qint64 records = 84 + 50 * qint64(count);
    const bool text = isText(header[80]) && isText(header[81]) && isText(header[82]) && isText(header[83]);
    if (file.size() != records && text)
        return Binary::No;
    if (file.size() < records)
        return Binary::Damaged;
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    std::vector<STL_Facet> temp;
    for (quint32 i = 0; i < count; ++i) {
        float v[12];
        for (float& x : v)
            in >> x;
        quint16 attribute = 0;
        in >> attribute;
        STL_Facet facet;
        facet.Normal = {v[0], v[1], v[2]};
        for (int corner = 0; corner < 3; ++corner)
            facet.Vertex[corner] = {v[3 * corner + 3], v[3 * corner + 4], v[3 * corner + 5]};
        temp.push_back(facet);
    }
    *Solid = temp;
    return Binary::Loaded;
}

}  // namespace

// Text that gives facets is text; otherwise a binary file answers for
// itself; otherwise the text rules answer.
bool OpenFile(const QString& FileName, std::vector<STL_Facet>* Solid)
{
    std::vector<STL_Facet> text;
    const bool textRead = readText(FileName, &text);
    if (textRead && !text.empty()) {
        *Solid = text;
        return true;
    }
    switch (readBinary(FileName, Solid)) {
    case Binary::Loaded:
        return true;
    case Binary::Damaged:
        return false;
    case Binary::No:
        break;
    }
    if (textRead)
        *Solid = text;
    return textRead;
}

}  // namespace Oracle
