// The ray against every facet, on every core: the watertight test of Woop,
// Benthin and Wald (2013), in doubles, with the edges' signs made exact.

#include "hit.h"

#include "STLWorkers.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>

namespace Pick {

namespace {

template <int K>
double component(const STL_Point& p)
{
    static_assert(K >= 0 && K < 3, "an axis");
    if constexpr (K == 0)
        return p.X;
    else if constexpr (K == 1)
        return p.Y;
    else
        return p.Z;
}

// a * b - c * d with the sign of the exact value: the plain difference
// where its rounding cannot change the sign, Kahan's with fused products
// where it could. Swapping the two products negates the plain one exactly
// and leaves the choice alone, so two facets sharing an edge see that edge
// from the same side: that is what keeps the test watertight.
double edge(double a, double b, double c, double d)
{
    const double ab = a * b, cd = c * d;
    const double plain = ab - cd;
    if (std::abs(plain) > 4 * DBL_EPSILON * (std::abs(ab) + std::abs(cd)))
        return plain;
    const double error = std::fma(-c, d, cd);
    return std::fma(a, b, -cd) + error;
}

// The ray made the Z axis of a sheared space: the model's axis along which
// the ray runs most steeply is KZ, the other two KX and KY.
template <int KZ>
struct Sheared {
    static constexpr int KX = (KZ + 1) % 3, KY = (KZ + 2) % 3;
    double sx, sy, sz;
    STL_Point origin;

    explicit Sheared(const Ray& ray) : origin(ray.origin)
    {
        const double dz = component<KZ>(ray.direction);
        sx = component<KX>(ray.direction) / dz;
        sy = component<KY>(ray.direction) / dz;
        sz = 1 / dz;
    }

    // A corner in the sheared space: every facet that shares the corner
    // gets the same three numbers.
    void place(const STL_Point& p, double* x, double* y, double* z) const
    {
        const double ax = component<KX>(p) - component<KX>(origin);
        const double ay = component<KY>(p) - component<KY>(origin);
        const double az = component<KZ>(p) - component<KZ>(origin);
        *x = ax - sx * az;
        *y = ay - sy * az;
        *z = sz * az;
    }

    // Whether the ray meets the facet; its t and the barycentric weights of
    // corners 1 and 2 when it does.
    bool meets(const STL_Facet& f, double* t, double* w1, double* w2) const
    {
        double ax, ay, az, bx, by, bz, cx, cy, cz;
        place(f.Vertex[0], &ax, &ay, &az);
        place(f.Vertex[1], &bx, &by, &bz);
        place(f.Vertex[2], &cx, &cy, &cz);
        const double u = edge(cx, by, cy, bx);
        const double v = edge(ax, cy, ay, cx);
        const double w = edge(bx, ay, by, ax);
        // Written so that a NaN fails.
        if (!((u >= 0 && v >= 0 && w >= 0) || (u <= 0 && v <= 0 && w <= 0)))
            return false;
        const double det = u + v + w;
        if (det == 0 || !std::isfinite(det))
            return false;
        *t = (u * az + v * bz + w * cz) / det;
        *w1 = v / det;
        *w2 = w / det;
        return true;
    }
};

struct Best {
    double t = std::numeric_limits<double>::infinity();
    std::size_t facet = 0;
    bool found = false;

    void offer(double t2, std::size_t facet2)
    {
        if (!found || t2 < t || (t2 == t && facet2 < facet)) {
            t = t2;
            facet = facet2;
            found = true;
        }
    }
};

template <int KZ>
Hit search(const std::vector<STL_Facet>& solid, const Ray& ray, unsigned threads)
{
    const Sheared<KZ> sheared(ray);
    constexpr std::size_t Stretch = 16384;
    const std::size_t count = solid.size();
    std::atomic<std::size_t> next{0};
    std::mutex merging;
    Best best;
    const unsigned cores = threads > 0 ? threads : STLWorkers::usableCores();
    STLWorkers::runOn(unsigned(std::min<std::size_t>(cores, count / Stretch + 1)), [&] {
        Best mine;
        for (std::size_t from = next.fetch_add(Stretch); from < count; from = next.fetch_add(Stretch)) {
            const std::size_t to = std::min(count, from + Stretch);
            for (std::size_t i = from; i < to; ++i) {
                double t, w1, w2;
                if (sheared.meets(solid[i], &t, &w1, &w2) && t >= ray.near && t <= ray.far)
                    mine.offer(t, i);
            }
        }
        if (!mine.found)
            return;
        const std::lock_guard<std::mutex> lock(merging);
        best.offer(mine.t, mine.facet);
    });

    Hit hit;
    double t, w1, w2;
    if (!best.found || !sheared.meets(solid[best.facet], &t, &w1, &w2))
        return hit;
    // From corner 0 along the edges: a hit on a corner is that corner.
    const STL_Point* v = solid[best.facet].Vertex;
    hit.found = true;
    hit.facet = best.facet;
    hit.t = t;
    hit.point = {v[0].X + w1 * (v[1].X - v[0].X) + w2 * (v[2].X - v[0].X),
                 v[0].Y + w1 * (v[1].Y - v[0].Y) + w2 * (v[2].Y - v[0].Y),
                 v[0].Z + w1 * (v[1].Z - v[0].Z) + w2 * (v[2].Z - v[0].Z)};
    return hit;
}

}  // namespace

Hit firstHit(const std::vector<STL_Facet>& solid, const Ray& ray, unsigned threads)
{
    if (!ray.valid)
        return Hit();
    const double x = std::abs(ray.direction.X), y = std::abs(ray.direction.Y), z = std::abs(ray.direction.Z);
    if (!(x > 0 || y > 0 || z > 0))
        return Hit();
    if (x >= y && x >= z)
        return search<0>(solid, ray, threads);
    if (y >= z)
        return search<1>(solid, ray, threads);
    return search<2>(solid, ray, threads);
}

int nearestCorner(const STL_Facet& facet, const Camera& camera, double x, double y)
{
    int nearest = 0;
    double least = std::numeric_limits<double>::infinity();
    for (int corner = 0; corner < 3; ++corner) {
        double cx, cy;
        if (!pixelOf(camera, facet.Vertex[corner], &cx, &cy))
            continue;
        const double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
        if (d < least) {
            least = d;
            nearest = corner;
        }
    }
    return nearest;
}

}  // namespace Pick
