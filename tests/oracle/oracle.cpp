#include "oracle.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace Oracle {

namespace {

enum State { None, Facet, Vertex1, Vertex2, Vertex3 };

bool extractPoint(const QString& line, int start, STL_Point* point)
{
    // Unicode properties, so that \s also takes 0x85 and 0xA0 as the
    // toolkit's classic regular expressions do.
    static const QRegularExpression separator(QStringLiteral("\\s+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression indent(QStringLiteral("^\\s"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QStringList tokens = line.split(separator, Qt::KeepEmptyParts);
    // An unindented line is read as if it were indented.
    if (!indent.match(line).hasMatch())
        tokens.prepend(QString());
    double* out[3] = {&point->X, &point->Y, &point->Z};
    for (int i = 0; i < 3; ++i) {
        if (start + i >= tokens.size())
            return false;
        bool ok = false;
        const double value = tokens.at(start + i).toDouble(&ok);
        if (!ok)
            return false;
        *out[i] = value;
    }
    return true;
}

}  // namespace

bool OpenFile(const QString& FileName, std::vector<STL_Facet>* Solid)
{
    QFile stream(FileName);
    if (!stream.open(QIODevice::ReadOnly))
        return false;

    State state = None;
    STL_Facet current = {};
    std::vector<STL_Facet> temp;
    while (!stream.atEnd()) {
        QByteArray raw = stream.readLine(0);
        const int nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        const QString str = QString::fromLatin1(raw);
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
    }
    if (state != None)
        return false;
    *Solid = temp;
    return true;
}

}  // namespace Oracle
