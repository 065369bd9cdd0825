/*
 * Finds the sign of determinants of coordinate differences, free of rounding error. Each predicate
 * first evaluates in plain doubles and accepts the sign if the value exceeds an error bound;
 * otherwise the work falls through to FilteredSign and finally to ExactDeterminantSign, which
 * computes with expansions. Minuends and subtrahends travel as separate matrices because their
 * rounded difference may already have lost the answer. HyperplaneCofactors prepares values that
 * HyperplaneSign reuses for many points against the same rows. The error-free sums need strict
 * IEEE arithmetic, so optimisations that reorder floating-point operations would break them.
 */
#include "viewer/geometry/ExactSign.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Largest relative error of a single operation rounded to nearest.
constexpr double kEps = 1.1102230246251565e-16;  // 2^-53
constexpr int kMaxN = 12;

// Floating-point expansions: sums of non-overlapping doubles in increasing
// order of magnitude (zeros allowed), after Shewchuk.
using Expansion = std::vector<double>;

// x is the rounded sum and y its exact error, whichever operand is larger. For a = 1 and b =
// 2^-60, x = 1 and y = 2^-60.
inline void TwoSum(double a, double b, double& x, double& y)
{
    x = a + b;
    const double bv = x - a;
    const double av = x - bv;
    y = (a - av) + (b - bv);
}

// The fused operation rounds once, so y is exactly what the product lost, as long as nothing
// underflows.
inline void TwoProduct(double a, double b, double& x, double& y)
{
    x = a * b;
    y = std::fma(a, b, -x);
}

void GrowExpansion(Expansion& e, double b)
{
    // Carries b upwards from the smallest component, leaving each rounding error in place. The
    // length grows by one and the largest part ends up last.
    double q = b;
    for (double& component : e) {
        double sum, err;
        TwoSum(q, component, sum, err);
        component = err;
        q = sum;
    }
    e.push_back(q);
}

// Removes zeros and merges components so the length stays small; keeps the
// value and the ordering by magnitude.
void Compress(Expansion& e)
{
    if (e.empty())
        return;
    const std::size_t m = e.size();
    std::vector<double> g(m);
    std::size_t bottom = m - 1;
    double q = e[m - 1];
    // Downward pass from the largest component: q absorbs the next one, and whenever something is
    // lost the finished part goes to g and the remainder carries on.
    for (std::size_t i = m - 1; i-- > 0;) {
        const double enow = e[i];
        const double qnew = q + enow;
        const double small = enow - (qnew - q);
        q = qnew;
        if (small != 0.0) {
            g[bottom--] = q;
            q = small;
        }
    }
    g[bottom] = q;
    Expansion h;
    h.reserve(m - bottom);
    // Upward pass over the parts kept, emitting the errors from small to large. The expansion {1,
    // 2} has already become the single 3 by now.
    for (std::size_t i = bottom + 1; i < m; ++i) {
        const double hnow = g[i];
        const double qnew = hnow + q;
        const double small = q - (qnew - hnow);
        q = qnew;
        if (small != 0.0)
            h.push_back(small);
    }
    h.push_back(q);
    // Zero is represented by an empty expansion; ExactDeterminantSign skips factors by testing for
    // that.
    if (h.size() == 1 && h[0] == 0.0)
        h.clear();
    e.swap(h);
}

void AddScaled(Expansion& acc, const Expansion& e, const Expansion& f, bool negate)
{
    for (double a : e)
        for (double b : f) {
            double x, y;
            TwoProduct(a, b, x, y);
            if (negate) {
                x = -x;
                y = -y;
            }
            // The small half goes in before the large one. Negating both halves is exact, so
            // subtraction needs no code of its own.
            if (y != 0.0)
                GrowExpansion(acc, y);
            if (x != 0.0)
                GrowExpansion(acc, x);
            // Keep the accumulator short: every growth walks all of it.
            if (acc.size() > 48)
                Compress(acc);
        }
    Compress(acc);
}

int SignOf(const Expansion& e)
{
    // Components do not overlap, so the largest nonzero one outweighs all the others together and
    // fixes the sign.
    for (std::size_t i = e.size(); i-- > 0;)
        if (e[i] != 0.0)
            return e[i] > 0.0 ? 1 : -1;
    return 0;
}

// Exact determinant sign of the n x n matrix with entries a[i][j] - b[i][j].
int ExactDeterminantSign(int n, const double (*a)[kMaxN], const double (*b)[kMaxN])
{
    // Each difference is kept as its rounded value plus the error, so no entry is rounded; a zero
    // difference stays empty.
    Expansion entry[kMaxN][kMaxN];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double x, y;
            TwoSum(a[i][j], -b[i][j], x, y);
            if (y != 0.0)
                entry[i][j].push_back(y);
            if (x != 0.0)
                entry[i][j].push_back(x);
        }
    // Minors of the last k rows over column subsets, built up from k = 1.
    std::vector<Expansion> minor(std::size_t(1) << n);
    std::vector<unsigned> bySize[kMaxN + 1];
    // Grouping the subsets by size makes sure all smaller minors exist before a larger one needs
    // them, and each is computed once.
    for (unsigned s = 1; s < (1u << n); ++s)
        bySize[__builtin_popcount(s)].push_back(s);
    for (int k = 1; k <= n; ++k) {
        const int row = n - k;
        for (unsigned s : bySize[k]) {
            Expansion acc;
            int position = 0;
            for (int j = 0; j < n; ++j) {
                if (!(s & (1u << j)))
                    continue;
                const unsigned rest = s & ~(1u << j);
                if (k == 1) {
                    acc = entry[row][j];
                } else if (!entry[row][j].empty() && !minor[rest].empty()) {
                    // Expansion along the top row of the block, with alternating signs. For n = 2
                    // and both columns, column 0 adds entry[0][0] * entry[1][1] and column 1
                    // subtracts entry[0][1] * entry[1][0].
                    AddScaled(acc, entry[row][j], minor[rest], (position & 1) != 0);
                }
                ++position;
            }
            minor[s] = std::move(acc);
        }
        // Size k reads only size k - 1, so those minors can go now. Swapping with an empty vector
        // also releases their storage.
        if (k >= 2)
            for (unsigned s : bySize[k - 1])
                Expansion().swap(minor[s]);
    }
    return SignOf(minor[(1u << n) - 1]);
}

// Determinant of an n x n block by elimination with partial pivoting.
double FloatDeterminant(int n, double (*m)[kMaxN])
{
    // Overwrites m. A return of 0 means only that no usable pivot was left after rounding;
    // FilteredSign does not take it as an answer.
    double det = 1.0;
    for (int j = 0; j < n; ++j) {
        int p = j;
        for (int i = j + 1; i < n; ++i)
            if (std::fabs(m[i][j]) > std::fabs(m[p][j]))
                p = i;
        if (m[p][j] == 0.0)
            return 0.0;
        if (p != j) {
            for (int k = 0; k < n; ++k)
                std::swap(m[p][k], m[j][k]);
            det = -det;
        }
        det *= m[j][j];
        for (int i = j + 1; i < n; ++i) {
            const double f = m[i][j] / m[j][j];
            for (int k = j + 1; k < n; ++k)
                m[i][k] -= f * m[j][k];
        }
    }
    return det;
}

// Power-of-two factor that brings the largest magnitude near 1, so that
// neither the filter nor the exact products overflow or underflow. Exact.
double ScaleFor(double largest)
{
    // Inside this window twelve factors reach about 2^720 at most, well within the range of a
    // double, so scaling is skipped.
    if (largest == 0.0 || (largest < 0x1p60 && largest > 0x1p-60))
        return 1.0;
    return std::ldexp(1.0, -std::ilogb(largest));
}

int FilteredSign(int n, double (*a)[kMaxN], double (*b)[kMaxN])
{
    double largest = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            largest = std::fmax(largest, std::fmax(std::fabs(a[i][j]), std::fabs(b[i][j])));
    // One positive factor for both matrices multiplies the determinant by a positive number and
    // leaves its sign alone.
    const double scale = ScaleFor(largest);
    if (scale != 1.0)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                a[i][j] *= scale;
                b[i][j] *= scale;
            }
    double m[kMaxN][kMaxN];
    double hadamard = 1.0;
    for (int i = 0; i < n; ++i) {
        double norm = 0.0;
        bool zeroRow = true;
        for (int j = 0; j < n; ++j) {
            m[i][j] = a[i][j] - b[i][j];
            norm += m[i][j] * m[i][j];
            zeroRow = zeroRow && a[i][j] == b[i][j];
        }
        // A point that is one of the vertices: exactly 0, and common (every
        // vertex lies on several facets), so the exact path is spared.
        if (zeroRow)
            return 0;
        // The product of the row lengths is an upper limit for the determinant's magnitude and
        // serves as the yardstick for its rounding error.
        hadamard *= std::sqrt(norm);
    }
    const double det = FloatDeterminant(n, m);
    // Overflow, NaN and values so small that underflow could spoil the bound are left to the exact
    // path.
    if (det != 0.0 && std::isfinite(det) && std::isfinite(hadamard) && hadamard > 0x1p-900) {
        // For n = 3 this is about 3.9e-14 times the product of the row lengths.
        const double bound = 32.0 * double(n * n + 2) * kEps * hadamard;
        if (std::fabs(det) > bound)
            return det > 0.0 ? 1 : -1;
    }
    // Passes a and b, not m, whose entries are already rounded.
    return ExactDeterminantSign(n, a, b);
}

} // namespace

int DifferenceDeterminantSign(int n, const double* const* rows, const double* p)
{
    // An unsupported size returns 0, the same value as a degenerate matrix, so callers must keep n
    // within 1 to 12.
    if (n < 1 || n > kMaxN)
        return 0;
    double a[kMaxN][kMaxN], b[kMaxN][kMaxN];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Local copies, because FilteredSign may scale its arguments in place.
            a[i][j] = rows[i][j];
            b[i][j] = p[j];
        }
    return FilteredSign(n, a, b);
}

int ProjectedSpanSign(int n, const double* const* rows, int skip)
{
    // Takes n + 1 points of n + 1 coordinates each, hence the tighter limit. A nonzero result
    // means the points stay affinely independent after coordinate skip, which must lie in 0 to n,
    // is dropped.
    if (n < 1 || n >= kMaxN)
        return 0;
    double a[kMaxN][kMaxN], b[kMaxN][kMaxN];
    for (int i = 0; i < n; ++i) {
        int col = 0;
        for (int j = 0; j <= n; ++j) {
            if (j == skip)
                continue;
            a[i][col] = rows[i + 1][j];
            b[i][col] = rows[0][j];
            ++col;
        }
    }
    return FilteredSign(n, a, b);
}

int Orient3DSign(const double* a, const double* b, const double* c, const double* p)
{
    const double adx = a[0] - p[0], ady = a[1] - p[1], adz = a[2] - p[2];
    const double bdx = b[0] - p[0], bdy = b[1] - p[1], bdz = b[2] - p[2];
    const double cdx = c[0] - p[0], cdy = c[1] - p[1], cdz = c[2] - p[2];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    // The same terms with absolute values: the more they cancel in det, the larger this is in
    // comparison, and the more calls go to the general routine.
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    const double bound = (7.0 + 56.0 * kEps) * kEps * permanent;
    if (std::isfinite(permanent) && permanent > 0x1p-900 && std::fabs(det) > bound)
        return det > 0.0 ? 1 : -1;
    const double* rows[3] = {a, b, c};
    return DifferenceDeterminantSign(3, rows, p);
}


void HyperplaneCofactors(int d, const double* const* rows, double* cofactors, double& error)
{
    if (d < 2 || d > kMaxN) {
        // An infinite error makes HyperplaneSign ignore the cofactors, which are not written here.
        error = INFINITY;
        return;
    }
    // Expanding det(vertex i - p) along the row vertex 0 - p, after taking
    // that row from the others: the minors of the edge vectors.
    double edge[kMaxN][kMaxN];
    double hadamard = 1.0;
    for (int i = 1; i < d; ++i) {
        double norm = 0.0;
        for (int k = 0; k < d; ++k) {
            edge[i - 1][k] = rows[i][k] - rows[0][k];
            norm += edge[i - 1][k] * edge[i - 1][k];
        }
        // Dropping a column cannot lengthen a row, so this product limits every minor and one
        // error value serves all cofactors.
        hadamard *= std::sqrt(norm);
    }
    for (int k = 0; k < d; ++k) {
        double minor[kMaxN][kMaxN];
        for (int i = 0; i < d - 1; ++i) {
            int c = 0;
            for (int j = 0; j < d; ++j)
                if (j != k)
                    minor[i][c++] = edge[i][j];
        }
        const double m = FloatDeterminant(d - 1, minor);
        // For vertices (0,0) and (1,0) the cofactors are 0 and -1. With p = (0,1) the difference
        // to vertex 0 is (0,-1), and HyperplaneSign gets +1.
        cofactors[k] = (k % 2) ? -m : m;
    }
    error = 32.0 * double(d * d + 2) * kEps * hadamard;
    if (!std::isfinite(error))
        error = INFINITY;
}

int HyperplaneSign(int d, const double* const* rows, const double* cofactors, double error, const double* p)
{
    // The rows must be the ones the cofactors were made from, unchanged. This costs d products per
    // point instead of an elimination.
    if (std::isfinite(error)) {
        double value = 0.0;
        double bound = 0.0;
        for (int k = 0; k < d; ++k) {
            const double delta = rows[0][k] - p[k];
            value += cofactors[k] * delta;
            // Covers the error of the cofactor itself plus the rounding of the difference, the
            // product and the sum.
            bound += std::fabs(delta) * (error + 2.0 * double(d + 2) * kEps * std::fabs(cofactors[k]));
        }
        if (std::isfinite(value) && std::isfinite(bound) && std::fabs(value) > bound)
            return value > 0.0 ? 1 : -1;
    }
    return DifferenceDeterminantSign(d, rows, p);
}
