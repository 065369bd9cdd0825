/*
 * Supplies the hull tests with point sets, a reference hull from Qhull and the arithmetic to
 * measure hulls independently of the code under test. Points keeps its coordinates in one flat
 * row-major array, which feeds both PointList and Qhull. Simplex volumes come from a pivoted long
 * double determinant, and tests sum them over faces and compare the sum with Qhull's volume
 * through a relative tolerance. The integer determinant stands apart from that path and does not
 * round.
 */
#pragma once
// Point sets and the Qhull oracle for the hull tests.

#include "viewer/geometry/PointList.h"

#include <libqhull_r/qhull_ra.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

namespace hulltest {

// A row is dim consecutive doubles. Count divides by dim, so dim must not be zero and must be set
// before the points are read.
struct Points
{
    int dim = 3;
    std::vector<double> xyz;  // interleaved
    int Count() const { return int(xyz.size()) / dim; }
    PointList List() const { return PointList(Count(), dim, xyz.data()); }
    const double* Row(int i) const { return xyz.data() + std::size_t(i) * std::size_t(dim); }
};

// Uniform in the unit ball (onSphere: on its surface), scaled by radius.
inline Points Ball(int count, int dim, unsigned seed, bool onSphere, double radius = 1.0)
{
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    Points p;
    p.dim = dim;
    for (int i = 0; i < count; ++i) {
        std::vector<double> v(static_cast<std::size_t>(dim));
        double norm = 0.0;
        for (double& x : v) {
            x = normal(gen);
            norm += x * x;
        }
        norm = std::sqrt(norm);
        // The normalised Gaussian vector gives a uniform direction. The volume inside radius r
        // grows as r^dim, so the root spreads the points evenly: in three dimensions a draw of
        // 0.125 gives r = 0.5.
        const double r = onSphere ? 1.0 : std::pow(uniform(gen), 1.0 / dim);
        for (double x : v)
            p.xyz.push_back(radius * r * x / norm);
    }
    return p;
}

// The volume and vertices mean something only when exitCode is 0; otherwise they keep their
// initial values.
struct QhullResult
{
    int exitCode = -1;
    double volume = 0.0;
    std::set<int> vertices;
};

inline QhullResult Qhull(const Points& p, const char* options = "qhull")
{
    QhullResult result;
    std::vector<coordT> coords(p.xyz.begin(), p.xyz.end());
    qhT qhStorage;
    qhT* qh = &qhStorage;
    // The reentrant Qhull keeps its whole state in this struct, which must be cleared before the
    // first run uses it.
    qh_zero(qh, stderr);
    char flags[64];
    std::snprintf(flags, sizeof flags, "%s", options);
    // False tells Qhull that the coordinates are not its to free; the local vector keeps them
    // alive until the cleanup below.
    result.exitCode = qh_new_qhull(qh, p.dim, p.Count(), coords.data(), False, flags, nullptr, stderr);
    if (result.exitCode == 0) {
        // totvol is filled by this call, so it has to come before the volume is read.
        qh_getarea(qh, qh->facet_list);
        result.volume = qh->totvol;
        vertexT* vertex;
        FORALLvertices
            result.vertices.insert(qh_pointid(qh, vertex->point));
    }
    int curlong = 0, totlong = 0;
    // Runs after a failed hull as well. The long memory goes first and the short memory, with the
    // rest of the allocator, second.
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &curlong, &totlong);
    return result;
}

// Determinant of an n x n matrix (n <= 12) in long double, by elimination;
// m is overwritten. No allocation: the hull checks call it for every face
// and point.
inline long double DetInPlace(long double* m, int n)
{
    long double det = 1.0L;
    for (int j = 0; j < n; ++j) {
        int p = j;
        for (int i = j + 1; i < n; ++i)
            if (std::fabs(m[i * n + j]) > std::fabs(m[p * n + j]))
                p = i;
        // The pivot is the largest entry left in the column, so a zero here means the whole rest
        // of the column is zero and the matrix is singular.
        if (m[p * n + j] == 0.0L)
            return 0.0L;
        if (p != j) {
            for (int k = 0; k < n; ++k)
                std::swap(m[p * n + k], m[j * n + k]);
            // Swapping two rows negates a determinant: rows (0, 1) and (1, 0) swap to the
            // identity, and the result is -1.
            det = -det;
        }
        det *= m[j * n + j];
        for (int i = j + 1; i < n; ++i) {
            const long double f = m[i * n + j] / m[j * n + j];
            for (int k = j; k < n; ++k)
                m[i * n + k] -= f * m[j * n + k];
        }
    }
    return det;
}

// Takes the matrix by value, so the elimination overwrites a copy.
inline long double Det(std::vector<long double> m, int n) { return DetInPlace(m.data(), n); }

// Volume of the simplex of d + 1 points, signed: det(v_i - v_0) / d!.
inline long double SimplexVolume(const std::vector<const double*>& v, int d)
{
    std::vector<long double> m(std::size_t(d * d));
    for (int i = 0; i < d; ++i)
        for (int k = 0; k < d; ++k)
            m[std::size_t(i * d + k)] = (long double)v[std::size_t(i + 1)][k] - v[0][k];
    // Builds d!; for d = 3 the unit corner tetrahedron has determinant 1 and volume 1/6.
    long double f = 1.0L;
    for (int i = 2; i <= d; ++i)
        f *= i;
    return Det(m, d) / f;
}

// Exact determinant of an integer matrix (fraction-free elimination).
inline __int128 ExactDeterminant(std::vector<std::int64_t> a, int n)
{
    __int128 sign = 1;
    __int128 previous = 1;
    std::vector<__int128> m(a.begin(), a.end());
    auto at = [&](int i, int j) -> __int128& { return m[std::size_t(i * n + j)]; };
    for (int k = 0; k < n - 1; ++k) {
        if (at(k, k) == 0) {
            int swap = -1;
            for (int i = k + 1; i < n && swap < 0; ++i)
                if (at(i, k) != 0)
                    swap = i;
            if (swap < 0)
                return 0;
            for (int j = 0; j < n; ++j)
                std::swap(at(k, j), at(swap, j));
            sign = -sign;
        }
        // The division by the previous pivot leaves no remainder, so the entries stay integers.
        // For rows (1, 2) and (3, 4) the last entry becomes (4 * 1 - 3 * 2) / 1 = -2, the
        // determinant. The products must fit in 128 bits.
        for (int i = k + 1; i < n; ++i)
            for (int j = k + 1; j < n; ++j)
                at(i, j) = (at(i, j) * at(k, k) - at(i, k) * at(k, j)) / previous;
        previous = at(k, k);
    }
    return sign * at(n - 1, n - 1);
}

// Scales the tolerance by the larger magnitude. Two zeros count as near, while zero against a
// nonzero value fails for any tolerance below 1, and NaN always fails.
inline bool Near(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::fmax(std::fabs(a), std::fabs(b));
}

} // namespace hulltest
