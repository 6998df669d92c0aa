// One file's entry of the measures, and its text and JSON forms.
#ifndef REPORT_H
#define REPORT_H

// One file's entry of the measures: how it loaded, what it is, its figures;
// and the two ways to print entries, for people and for scripts.

#include "measure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace Measure {

struct Report {
    QString file;  // as named
    bool loaded = false;
    QString error;  // null when none
    bool binary = false;
    QStringList solids;  // text only
    Figures figures;
    double readMs = -1;  // negative: not timed here
};

// Reads the file with the viewer's loader, timed, and measures what it gave.
Report ofFile(const QString& fileName);
// The entry of a model already loaded from the file (the window's own),
// with what its load told of the file.
Report ofModel(const QString& fileName, const std::vector<STL_Facet>& solid, bool binary,
               const QStringList& solids);

// "name: value" lines, the values aligned, the file's name first; control
// characters in every value written \xNN, numbers as readable() gives them.
QString text(const Report& report);
// The same figures in a few rows for a small panel, several to a row
// ("name: value" two spaces apart), the file's name alone first.
QString compactText(const Report& report);
// A JSON array, one object a report, numbers that round-trip, null where a
// figure does not apply. A name's bytes that are no text in the locale's
// encoding come out as \udcXX, the surrogate escape of Python's
// os.fsdecode, so that the name reads back to its very bytes.
QByteArray json(const std::vector<Report>& reports);

// A figure as a person reads it: six significant digits, and 0 for a value
// nearer zero than 1e-12 of `scale`, which the sums leave where the exact
// figure is zero. For a length `scale` is the model's size (the longest
// side of its box); for an area its square, for a volume its cube.
QString readable(double value, double scale);

}  // namespace Measure

#endif  // REPORT_H
