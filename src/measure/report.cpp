// A file's entry of the measures, and its text and JSON forms.

#include "report.h"

#include "STLib.h"
#include "file_names.h"

#include <QElapsedTimer>
#include <QPair>
#include <QVector>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Measure {

namespace {

// Builds a Report by loading or taking over a model and measuring it, then prints it for people or
// for scripts. The text forms share fields(), an ordered list of name and value pairs: text()
// aligns all of them, compactText() picks them by name into rows. json() goes its own way through
// jsonObject(), with unrounded numbers and null where the text forms use words. Both ways decide
// through hasTopology(), hasCentre() and closed() which figures mean anything, so a change to one
// of these shows in every output.
QString notClosed()
{
    return QStringLiteral("none (not closed)");
}

// False both for a failed load and for a loaded model whose topology found no memory; loaded alone
// does not make the edge and shell counts valid.
bool hasTopology(const Report& r)
{
    return r.loaded && r.figures.topology.measured;
}

// The longest side of the box: the scale of the model's figures.
double sizeOf(const Figures& f)
{
    return std::max({f.max.X - f.min.X, f.max.Y - f.min.Y, f.max.Z - f.min.Z});
}

bool nearZero(double value, double scale)
{
    // The exact test comes first because a scale of 0, a model whose corners all coincide, makes
    // the strict comparison false even for 0. With a scale of 1000, anything below 1e-9 in
    // magnitude counts as zero.
    return value == 0 || std::abs(value) < 1e-12 * scale;
}

// The centroid of a volume that is zero (a sheet and its back) is no point.
bool hasCentre(const Report& r)
{
    const Figures& f = r.figures;
    // Volume is compared with the cube of the size: for a model 10 units long, a volume under 1e-9
    // is rounding left over, and dividing by it would put the centre anywhere.
    return hasTopology(r) && f.closed() && !nearZero(f.volume, std::pow(sizeOf(f), 3)) &&
           std::isfinite(f.centre.X) && std::isfinite(f.centre.Y) && std::isfinite(f.centre.Z);
}

// --- text ---

QString point(const STL_Point& p, double scale, const QString& between = QStringLiteral(" "))
{
    return readable(p.X, scale) + between + readable(p.Y, scale) + between + readable(p.Z, scale);
}

// In quotes, with its own quotes and backslashes escaped as C writes them.
QString quoted(const QString& name)
{
    QString out = QStringLiteral("\"");
    // The escapes keep names apart once they are joined with commas: a"b comes out as "a\"b".
    for (const QChar c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString yesNo(bool yes)
{
    return yes ? QStringLiteral("yes") : QStringLiteral("no");
}

// --- JSON ---

// The shortest digits that read back as the same double, with a point
// whatever the locale's decimal sign (printf would take a comma's).
QByteArray jsonNumber(double value)
{
    // JSON has no way to write an infinity or a NaN.
    if (!std::isfinite(value))
        return "null";
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    // to_chars writes no terminating zero, so the length comes from the returned pointer.
    char digits[32];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    return QByteArray(digits, int(written.ptr - digits));
}

QByteArray jsonPoint(const STL_Point& p)
{
    return '[' + jsonNumber(p.X) + ", " + jsonNumber(p.Y) + ", " + jsonNumber(p.Z) + ']';
}

// A lone surrogate, which is how the locale's codec keeps a byte that is no
// text, cannot be UTF-8: it is written as its escape, as Python's json does.
QByteArray jsonString(const QString& text)
{
    QByteArray out = "\"";
    const auto escape = [&out](ushort unit) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(unit));
        out += escaped;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The two halves of a pair are one character and must be converted together; either half
        // alone has no UTF-8 form. The extra step of i then skips the low half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += QString(text.constData() + i, 2).toUtf8();
            ++i;
        } else if (c.isSurrogate() || c.unicode() < 0x20) {
            // JSON also forbids raw control characters below 0x20 inside a string, so they take
            // the same escape as a lone surrogate.
            escape(c.unicode());
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += '\\';
            out += char(c.unicode());
        } else {
            out += QString(c).toUtf8();
        }
    }
    return out + '"';
}

// Keeps a true count of 0 apart from a count that is not known, which is null.
QByteArray jsonCount(bool applies, std::uint64_t value)
{
    return applies ? QByteArray::number(qulonglong(value)) : QByteArray("null");
}

QByteArray jsonBool(bool applies, bool value)
{
    return applies ? QByteArray(value ? "true" : "false") : QByteArray("null");
}

QByteArray jsonObject(const Report& r)
{
    const Figures& f = r.figures;
    const Topology& t = f.topology;
    const bool loaded = r.loaded;
    // Without facets the box is still all zeros, which would read as a point at the origin.
    const bool box = loaded && f.facets > 0;
    const bool topology = hasTopology(r);
    const bool closed = topology && f.closed();
    QByteArray solids = "null";
    // Null for a binary or failed file, but an empty array for a text file that gave no names.
    if (loaded && !r.binary) {
        QByteArrayList names;
        for (const QString& name : r.solids)
            names << jsonString(name);
        solids = '[' + names.join(", ") + ']';
    }
    // Every key is present in every object, in this order, so a script can tell a figure that does
    // not apply by its null and not by a missing key. Keys are written without escaping and must
    // stay plain ASCII with no quotes.
    const QVector<QPair<const char*, QByteArray>> fields = {
        {"file", jsonString(r.file)},
        {"loaded", jsonBool(true, loaded)},
        {"error", r.error.isNull() ? QByteArray("null") : jsonString(r.error)},
        {"format", loaded ? QByteArray(r.binary ? "\"binary\"" : "\"ascii\"") : QByteArray("null")},
        {"solids", solids},
        {"facets", jsonCount(loaded, f.facets)},
        {"bbox_min", box ? jsonPoint(f.min) : "null"},
        {"bbox_max", box ? jsonPoint(f.max) : "null"},
        {"size", box ? jsonPoint({f.max.X - f.min.X, f.max.Y - f.min.Y, f.max.Z - f.min.Z}) : "null"},
        {"area", loaded ? jsonNumber(f.area) : "null"},
        {"volume", closed ? jsonNumber(f.volume) : "null"},
        {"centre", hasCentre(r) ? jsonPoint(f.centre) : "null"},
        {"vertices", jsonCount(topology, t.vertices)},
        {"edges", jsonCount(topology, t.edges)},
        {"open_edges", jsonCount(topology, t.openEdges)},
        {"nonmanifold_edges", jsonCount(topology, t.nonmanifoldEdges)},
        {"shells", jsonCount(topology, t.shells)},
        {"closed", jsonBool(topology, closed)},
        {"consistent", jsonBool(closed, f.consistent())},
        {"degenerate_facets", jsonCount(loaded, f.degenerateFacets)},
        {"zero_normals", jsonCount(loaded, f.zeroNormals)},
        {"flipped_normals", jsonCount(loaded, f.flippedNormals)},
        {"duplicate_facets", jsonCount(topology, t.duplicateFacets)},
        {"read_ms", r.readMs >= 0 ? jsonNumber(r.readMs) : "null"},
    };
    QByteArrayList members;
    for (const auto& field : fields)
        members << "    \"" + QByteArray(field.first) + "\": " + field.second;
    return "  {\n" + members.join(",\n") + "\n  }";
}

}  // namespace

Report ofModel(const QString& fileName, const std::vector<STL_Facet>& solid, bool binary,
               const QStringList& solids)
{
    Report r;
    r.file = fileName;
    r.loaded = true;
    r.binary = binary;
    r.solids = solids;
    r.figures = Measure::of(solid);
    // The entry stays loaded while carrying an error, so whether a file could be read must be told
    // from loaded, not from error.
    if (!r.figures.topology.measured)
        r.error = QStringLiteral("not enough memory for the topology");
    return r;
}

Report ofFile(const QString& fileName)
{
    STL model;
    QStringList solids;
    QElapsedTimer clock;
    // Started right before the load and read right after it, so readMs covers reading only and not
    // the measuring in ofModel().
    clock.start();
    const STLRead::Result loaded = model.Load(fileName, &solids);
    const double readMs = double(clock.nsecsElapsed()) / 1e6;
    // The figures keep their defaults here; the printing code leaves them out because loaded is
    // false.
    if (!loaded) {
        Report r;
        r.file = fileName;
        r.error = STLRead::describe(loaded);
        return r;
    }
    Report r = ofModel(fileName, model.Solid, loaded.binary, solids);
    r.readMs = readMs;
    return r;
}

QString readable(double value, double scale)
{
    // Switches to an exponent for large values: 1234567 becomes 1.23457e+06, while 1234.5678
    // becomes 1234.57.
    return nearZero(value, scale) ? QStringLiteral("0") : QString::number(value, 'g', 6);
}

namespace {

using Fields = QVector<QPair<QString, QString>>;

// Every figure of the text forms, by name, in their order, the file first.
Fields fields(const Report& r)
{
    const Figures& f = r.figures;
    const Topology& t = f.topology;
    const double size = sizeOf(f);
    Fields lines = {{QStringLiteral("file"), r.file}};
    const auto add = [&lines](const char* name, const QString& value) { lines.append({QString::fromLatin1(name), value}); };
    // Added before the loaded test, so it shows for a failed file, whose list ends here, and for a
    // loaded one that lacks only its topology.
    if (!r.error.isNull())
        add("error", r.error);
    if (!r.loaded)
        return lines;
    add("format", r.binary ? QStringLiteral("binary") : QStringLiteral("ascii"));
    if (!r.binary) {
        QStringList names;
        for (const QString& name : r.solids)
            names << quoted(name);
        add("solids", names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")));
    }
    add("facets", QString::number(f.facets));
    if (f.facets > 0) {
        add("bbox min", point(f.min, size));
        add("bbox max", point(f.max, size));
        add("size", point({f.max.X - f.min.X, f.max.Y - f.min.Y, f.max.Z - f.min.Z}, size, QStringLiteral(" x ")));
    }
    add("area", readable(f.area, size * size));
    const bool topology = t.measured;
    const QString unknown = QStringLiteral("unknown (not enough memory)");
    // Unknown has to be tested first: closed() is also false when the topology was not measured,
    // and the model would be called not closed without anyone knowing.
    add("volume", !topology ? unknown : f.closed() ? readable(f.volume, std::pow(size, 3)) : notClosed());
    // A closed model can still lack a centre, as a sheet and its back do, so that case has its own
    // words.
    add("centre", !topology         ? unknown
                  : hasCentre(r)    ? point(f.centre, size)
                  : f.closed()      ? QStringLiteral("none (no volume)")
                                    : notClosed());
    // For the counts that come from the topology; those from the sums, such as degenerate facets,
    // are added directly because they are known for every loaded model.
    const auto count = [&](const char* name, std::uint64_t value) {
        add(name, topology ? QString::number(qulonglong(value)) : unknown);
    };
    count("vertices", t.vertices);
    count("edges", t.edges);
    count("open edges", t.openEdges);
    count("non-manifold edges", t.nonmanifoldEdges);
    count("shells", t.shells);
    add("closed", topology ? yesNo(f.closed()) : unknown);
    // An open model gets neither yes nor no, since consistent() would be false merely for its not
    // being closed.
    add("consistent", !topology ? unknown : f.closed() ? yesNo(f.consistent()) : notClosed());
    add("degenerate facets", QString::number(f.degenerateFacets));
    add("zero normals", QString::number(f.zeroNormals));
    add("flipped normals", QString::number(f.flippedNormals));
    count("duplicate facets", t.duplicateFacets);
    // Negative for a model measured through ofModel() alone, and then the line is left out.
    if (r.readMs >= 0)
        add("read time", QString::number(r.readMs, 'f', 1) + QStringLiteral(" ms"));
    return lines;
}

QString shownField(const QPair<QString, QString>& field)
{
    return field.first + QStringLiteral(": ") + FileNames::shown(field.second);
}

}  // namespace

QString text(const Report& r)
{
    Fields lines = fields(r);
    int width = 0;
    // The extra one is for the colon. The longest name of a loaded file, "non-manifold edges", has
    // 18 characters, so the width is 19 and values start in column 21.
    for (const auto& line : lines)
        width = std::max(width, line.first.size() + 1);
    QStringList out;
    for (const auto& line : lines) {
        // Added here and not in fields(), so the compact form stays short.
        const QString unit = line.first == QLatin1String("size") ? QStringLiteral(" (units of the file)") : QString();
        out << (line.first + QLatin1Char(':')).leftJustified(width) + QLatin1Char(' ') + FileNames::shown(line.second)
                   + unit;
    }
    return out.join(QLatin1Char('\n'));
}

QString compactText(const Report& r)
{
    // The rows of the compact form, the figures of a row side by side.
    static const QStringList Rows[] = {
        {QStringLiteral("error")},
        {QStringLiteral("format"), QStringLiteral("facets")},
        {QStringLiteral("solids")},
        {QStringLiteral("size")},
        {QStringLiteral("area"), QStringLiteral("volume")},
        {QStringLiteral("centre")},
        {QStringLiteral("vertices"), QStringLiteral("edges"), QStringLiteral("shells")},
        {QStringLiteral("open edges"), QStringLiteral("non-manifold edges")},
        {QStringLiteral("closed"), QStringLiteral("consistent")},
        {QStringLiteral("degenerate facets"), QStringLiteral("duplicate facets")},
        {QStringLiteral("zero normals"), QStringLiteral("flipped normals")},
    };
    const Fields all = fields(r);
    QStringList out = {FileNames::shown(r.file)};
    for (const QStringList& row : Rows) {
        QStringList line;
        // Names must match those in fields() letter for letter: one that matches nothing just adds
        // nothing. That is also how the error row vanishes when there is no error, and why the
        // read time, named in no row, does not appear.
        for (const QString& name : row)
            for (const auto& field : all)
                if (field.first == name)
                    line << shownField(field);
        if (!line.isEmpty())
            out << line.join(QStringLiteral("  "));
    }
    return out.join(QLatin1Char('\n'));
}

QByteArray json(const std::vector<Report>& reports)
{
    QByteArrayList objects;
    for (const Report& r : reports)
        objects << jsonObject(r);
    // Handled apart so that no reports give a plain [] and not brackets around a blank line.
    return objects.isEmpty() ? QByteArray("[]") : "[\n" + objects.join(",\n") + "\n]";
}

}  // namespace Measure
