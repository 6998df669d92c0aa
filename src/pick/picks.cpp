// Picking a point, the measurement of two, their texts, and a reload's rule.

#include "picks.h"

#include "hit.h"
#include "report.h"

#include "STLVectors.h"
#include "STLWorkers.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace Pick {

namespace {

using STLVectors::cross;
using STLVectors::dot;
using STLVectors::minus;

// Brought to a largest component of 1, so that the cross product of tiny
// or huge edges neither underflows nor overflows.
STL_Point scaled(const STL_Point& p)
{
    // With doubles, (3e-200, 0, 4e-200) becomes (0.75, 0, 1). A zero vector has no largest
    // component to divide by and comes back as it is, which lets windingNormal still see it as
    // zero.
    const double largest = std::max({std::abs(p.X), std::abs(p.Y), std::abs(p.Z)});
    if (!(largest > 0) || !std::isfinite(largest))
        return p;
    return {p.X / largest, p.Y / largest, p.Z / largest};
}

bool sameCorner(const STL_Point& a, const STL_Point& b)
{
    // == takes -0 for 0, as the marks of a reload do.
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
}

// The corners are compared in all three rotations: A B C matches B C A, but not A C B, which is
// the same triangle wound the other way.
bool sameFacet(const STL_Facet& a, const STL_Facet& b)
{
    for (int r = 0; r < 3; ++r)
        if (sameCorner(a.Vertex[0], b.Vertex[r]) && sameCorner(a.Vertex[1], b.Vertex[(r + 1) % 3])
            && sameCorner(a.Vertex[2], b.Vertex[(r + 2) % 3]))
            return true;
    return false;
}

// The first facet of `solid` that is `facet`, on every core; solid.size()
// when none is.
std::size_t firstSame(const std::vector<STL_Facet>& solid, const STL_Facet& facet)
{
    constexpr std::size_t Stretch = 16384;
    const std::size_t count = solid.size();
    // Stretches are handed out in ascending order and a claimed one is scanned without a look at
    // `found`, so whatever lies before a match is still searched and the lowest index wins.
    // `found` starts at the count, which doubles as the answer for no match.
    std::atomic<std::size_t> next{0}, found{count};
    // One worker for each stretch begun, at most: 40000 facets make 40000 / 16384 + 1 = 3.
    STLWorkers::runOn(unsigned(std::min<std::size_t>(STLWorkers::usableCores(), count / Stretch + 1)), [&] {
        for (std::size_t from = next.fetch_add(Stretch); from < std::min(count, found.load());
             from = next.fetch_add(Stretch))
            for (std::size_t i = from; i < std::min(count, from + Stretch); ++i)
                if (sameFacet(solid[i], facet)) {
                    std::size_t seen = found.load();
                    // A failed exchange reloads `seen`, so the loop ends once `i` is stored or a
                    // lower index already stands there.
                    while (i < seen && !found.compare_exchange_weak(seen, i)) {
                    }
                    // Later facets of this stretch cannot lower the index, and the next stretch
                    // claimed starts past it, which ends this worker's loop.
                    break;
                }
    });
    return found;
}

QString exact(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

using Format = QString (*)(double value, double scale);

QString exactAt(double value, double)
{
    // The scale is ignored, so callers with this format pass 0.
    return exact(value);
}

QString triple(const STL_Point& p, double scale, Format format)
{
    return format(p.X, scale) + QStringLiteral(", ") + format(p.Y, scale) + QStringLiteral(", ")
           + format(p.Z, scale);
}

// What the figures of one measurement are read against: its largest coordinate.
double scaleOf(const std::vector<Point>& points)
{
    // Magnitudes count, not signs: (10, 0, 0) and (0, -250, 3) give 250.
    double scale = 0;
    for (const Point& p : points)
        scale = std::max({scale, std::abs(p.at.X), std::abs(p.at.Y), std::abs(p.at.Z)});
    return scale;
}

QString angleText(double angle, double scale, Format format)
{
    return std::isnan(angle) ? QStringLiteral("none") : format(angle, scale);
}

}  // namespace

bool pointAt(const std::vector<STL_Facet>& solid, const Camera& camera, double x, double y, bool snap,
             Point* point)
{
    const Hit hit = firstHit(solid, rayAt(camera, x, y));
    if (!hit.found)
        return false;
    // The facet is copied along with its index, because follow() needs the corners once a reload
    // has renumbered the facets. On a miss `point` is left untouched.
    point->facet = hit.facet;
    point->picked = solid[hit.facet];
    point->at = snap ? point->picked.Vertex[nearestCorner(point->picked, camera, x, y)] : hit.point;
    return true;
}

STL_Point windingNormal(const STL_Facet& facet)
{
    const STL_Point* v = facet.Vertex;
    // The edges are scaled before the product and the product again after it. For a sliver with
    // edges (1, 0, 0) and (1, 1e-170, 0) the product is (0, 0, 1e-170), whose square would
    // underflow to zero; scaled, it is (0, 0, 1).
    const STL_Point c = scaled(cross(scaled(minus(v[1], v[0])), scaled(minus(v[2], v[0]))));
    const double length = std::sqrt(dot(c, c));
    if (!(length > 0) || !std::isfinite(length))
        return {0, 0, 0};
    return {c.X / length, c.Y / length, c.Z / length};
}

Measurement measure(const Point& first, const Point& second)
{
    Measurement m;
    m.delta = minus(second.at, first.at);
    m.distance = std::sqrt(dot(m.delta, m.delta));
    const STL_Point a = windingNormal(first.picked), b = windingNormal(second.picked);
    // For unit normals the length of `c` is the sine and the dot product the cosine: (0, 0, 1) and
    // (1, 0, 0) give atan2(1, 0), 90 degrees. A zero normal must be kept out, as atan2(0, 0) is 0
    // and would read as parallel facets.
    const STL_Point c = cross(a, b);
    // atan2 keeps its digits near 0 and 180 degrees, where acos loses them.
    m.angle = dot(a, a) > 0 && dot(b, b) > 0 ? std::atan2(std::sqrt(dot(c, c)), dot(a, b)) * 180 / M_PI
                                             : std::numeric_limits<double>::quiet_NaN();
    return m;
}

void Picks::add(const Point& point)
{
    // Picking::draw() indexes a table of two colours by point, so more than two must never be
    // held.
    if (held.size() == 2)
        held.clear();
    held.push_back(point);
}

void Picks::clear()
{
    held.clear();
}

bool Picks::follow(const std::vector<STL_Facet>& solid)
{
    bool changed = false;
    std::vector<Point> kept;
    for (Point p : held) {
        // The old index is tried first, bounded because the new model may be shorter. This saves
        // the search, and keeps a point on its own facet among duplicates: picked at 9 with a twin
        // at 5, it stays at 9.
        const bool inPlace = p.facet < solid.size() && sameFacet(solid[p.facet], p.picked);
        const std::size_t at = inPlace ? p.facet : firstSame(solid, p.picked);
        if (at == solid.size()) {
            changed = true;
            continue;
        }
        const STL_Point& normal = solid[at].Normal;
        // A moved index or another stored normal counts as a change too, since both appear in the
        // readout.
        changed = changed || at != p.facet || !sameCorner(normal, p.picked.Normal);
        p.facet = at;
        // Only the normal is taken over; the corners keep the order they were picked in, even
        // where the new file starts the facet at another corner.
        p.picked.Normal = normal;
        kept.push_back(p);
    }
    held.swap(kept);
    return changed;
}

QString readout(const Picks& picks)
{
    const std::vector<Point>& points = picks.points();
    const double scale = scaleOf(points);
    QStringList lines;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        lines << QStringLiteral("point %1: %2").arg(i + 1).arg(triple(p.at, scale, Measure::readable));
        // Normals are read against their unit length.
        const QString stored = triple(p.picked.Normal, 1, Measure::readable);
        // The texts are compared, not the numbers, so a difference too small to show adds no
        // second normal.
        const QString winding = triple(windingNormal(p.picked), 1, Measure::readable);
        lines << QStringLiteral("facet %1, normal %2").arg(p.facet + 1).arg(stored)
                     + (winding == stored ? QString() : QStringLiteral(" (winding %1)").arg(winding));
    }
    if (points.size() == 2) {
        const Measurement m = measure(points[0], points[1]);
        lines << QStringLiteral("distance: %1").arg(Measure::readable(m.distance, scale));
        // A difference can exceed every coordinate: from -100 to 100 along X the scale is 100 but
        // the distance 200, hence the larger of the two.
        lines << QStringLiteral("dx, dy, dz: %1").arg(triple(m.delta, std::max(scale, m.distance), Measure::readable));
        lines << QStringLiteral("angle: %1").arg(angleText(m.angle, 180, Measure::readable))
                     + (std::isnan(m.angle) ? QString() : QStringLiteral("\u00b0"));
    }
    return lines.join(QLatin1Char('\n'));
}

QString copied(const Picks& picks)
{
    const std::vector<Point>& points = picks.points();
    QStringList lines;
    for (std::size_t i = 0; i < points.size(); ++i)
        lines << QStringLiteral("point %1: %2").arg(i + 1).arg(triple(points[i].at, 0, exactAt));
    if (points.size() == 2) {
        const Measurement m = measure(points[0], points[1]);
        lines << QStringLiteral("distance: %1; dx, dy, dz: %2; angle: %3")
                     .arg(exact(m.distance), triple(m.delta, 0, exactAt), angleText(m.angle, 0, exactAt));
    }
    // Each line ends in a newline, the last included; without points the text is empty.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace Pick
