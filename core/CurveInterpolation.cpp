/*
 * Turns (x, y) points into curve samples by one of four methods. InterpolateCurveValues drives a
 * run: it prepares the chosen method once, then evaluates each output position and clamps the
 * result. The spline and monotone kernels are compute and evaluate pairs, and the array from the
 * first goes to the second together with the same points. CSplineFit builds and solves its linear
 * system in the constructor with the LU pair; Evaluate then only reads the coefficients. The basis
 * recursion keeps its progress per thread, so its calls must follow each other in order.
 */
#include "core/CurveInterpolation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

constexpr double kNaturalSlope = 9.9e29;
// Upper bound on points a fit accepts: far beyond the editors' 101, well
// below sizes whose square matrix would hurt.
constexpr int kMaxFitPoints = 4096;

// Largest lo with x(lo) <= at, kept inside 0..n-2 (hi = lo + 1).
int Bisect(const double* x, int n, double at)
{
    // Needs n >= 2. For x = 0 1 2 3 4 and at = 2 the pair lo, hi goes 0,4 then 2,4 then 2,3,
    // giving 2. at = x[n-1] never moves hi, so the last interval is returned.
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (at < x[mid])
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// Straight-line extension outside the points. Returns false when `at` is
// inside. A zero-width end interval gives that end's y.
bool Extrapolate(const double* x, const double* y, int n, double at, double* value)
{
    if (at < x[0]) {
        const double h = x[1] - x[0];
        *value = h != 0.0 ? y[0] + (at - x[0]) * (y[1] - y[0]) / h : y[0];
        return true;
    }
    if (at > x[n - 1]) {
        const double h = x[n - 1] - x[n - 2];
        *value = h != 0.0 ? y[n - 1] + (at - x[n - 1]) * (y[n - 1] - y[n - 2]) / h : y[n - 1];
        return true;
    }
    return false;
}

// The basis recursion keeps its reached degree between calls (index 2
// continues); per thread, so fits on different threads cannot collide.
struct BasisState
{
    int j = 1;
    std::vector<double> deltaL;
    std::vector<double> deltaR;
};
thread_local BasisState tBasis;

} // namespace

void ComputeCubicSplineSecondDerivatives(const double* x, const double* y, int n, double slopeStart,
                                         double slopeEnd, double* y2)
{
    if (n < 2)
        return;
    // u carries the right-hand side of the tridiagonal system through the forward sweep, while y2
    // holds elimination factors. y2 contains second derivatives only after the last loop.
    std::vector<double> u(static_cast<size_t>(n), 0.0);
    if (slopeStart > kNaturalSlope) {
        y2[0] = u[0] = 0.0;
    } else {
        y2[0] = -0.5;
        u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - slopeStart);
    }
    // Each pass removes the unknown to the left, so it needs row i - 1 finished. For x = 0 1 2, y
    // = 0 1 0 and natural ends: sig = 0.5, p = 2, y2[1] = -0.25, and u[1] goes from the slope
    // change -2 to -3.
    for (int i = 1; i <= n - 2; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    double qn = 0.0;
    double un = 0.0;
    if (!(slopeEnd > kNaturalSlope)) {
        const double h = x[n - 1] - x[n - 2];
        qn = 0.5;
        un = (3.0 / h) * (slopeEnd - (y[n - 1] - y[n - 2]) / h);
    }
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
    // Back substitution runs downwards because each value needs the final one to its right. In the
    // example above y2[1] = -0.25 * 0 - 3 = -3.
    for (int k = n - 2; k >= 0; --k)
        y2[k] = y2[k] * y2[k + 1] + u[k];
}

void EvaluateCubicSpline(const double* x, const double* y, const double* y2, int n, double at, double* value)
{
    if (n < 2 || Extrapolate(x, y, n, at, value))
        return;
    const int lo = Bisect(x, n, at);
    const int hi = lo + 1;
    const double h = x[hi] - x[lo];
    if (h == 0.0) {
        *value = y[lo];
        return;
    }
    // The weights a and b add up to 1, and the cubic terms vanish at both ends, so the curve meets
    // the points. With y = 0 1 0 and y2 = 0 -3 0, at = 0.5 gives 0.5 + 0.375 * 3 / 6 = 0.6875.
    const double a = (x[hi] - at) / h;
    const double b = (at - x[lo]) / h;
    *value = a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * h * h * 0.16666666667;
}

void ComputeMonotoneSlopes(const double* x, const double* y, int n, double, double, double* s)
{
    if (n < 2)
        return;
    auto secant = [&](int i) {
        const double h = x[i + 1] - x[i];
        return h != 0.0 ? (y[i + 1] - y[i]) / h : 0.0;
    };
    if (n == 2) {
        s[0] = s[1] = secant(0);
        return;
    }
    double prev = secant(0);
    // The harmonic mean leans towards the flatter side: secants 1 and 3 give 2 * 1 * 3 / 4 = 1.5.
    // Where the secants change sign or one is 0, the slope is 0, so the curve does not overshoot a
    // peak or plateau.
    for (int i = 1; i <= n - 2; ++i) {
        const double d = secant(i);
        s[i] = prev * d > 0.0 ? 2.0 * prev * d / (prev + d) : 0.0;
        prev = d;
    }
    const double d0 = secant(0);
    const double dl = secant(n - 2);
    s[0] = d0 != 0.0 && d0 + s[1] != 0.0 ? 2.0 * d0 * d0 / (d0 + s[1]) : 0.0;
    s[n - 1] = dl != 0.0 && dl + s[n - 2] != 0.0 ? 2.0 * dl * dl / (dl + s[n - 2]) : 0.0;
}

void EvaluateMonotoneCubic(const double* x, const double* y, const double* s, int n, double at, double* value)
{
    if (n < 2)
        return;
    const int lo = Bisect(x, n, at);
    const int hi = lo + 1;
    const double h = x[hi] - x[lo];
    if (h == 0.0) {
        *value = y[lo];
        return;
    }
    // q and p - q / 2 are the second derivatives at the right and left end that give the cubic the
    // slopes s[hi] and s[lo]. For h = 1, y = 0 1 and slopes 0.8 and 1.5: c = 1, p = 0.6, q = 1.6,
    // and the left second derivative is -0.2.
    const double c = (y[hi] - y[lo]) / h;
    const double p = 3.0 * (c - s[lo]) / h;
    const double q = (3.0 * (s[hi] - c) / h - p / 2.0) * 1.33333333333;
    const double a = (x[hi] - at) / h;
    const double b = (at - x[lo]) / h;
    *value = ((p - q / 2.0) * (a * a * a - a) + q * (b * b * b - b)) * h * h * 0.16666666667 + a * y[lo] + b * y[hi];
}

void InterpolateLinear(const double* x, const double* y, const double*, int n, double at, double* value)
{
    if (n < 2 || Extrapolate(x, y, n, at, value))
        return;
    const int lo = Bisect(x, n, at);
    const int hi = lo + 1;
    const double h = x[hi] - x[lo];
    if (h == 0.0) {
        *value = y[lo];
        return;
    }
    const double t = (at - x[lo]) / h;
    *value = (1.0 - t) * y[lo] + t * y[hi];
}

int LuDecompose(double* a, int n, int* pivots, double* sign)
{
    std::vector<double> scale;
    try {
        scale.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return 2;
    }
    auto at = [&](int r, int c) -> double& { return a[static_cast<size_t>(r) * n + c]; };
    // Scaling by each row's largest entry lets the pivot search compare rows of different
    // magnitude. A row of zeros ends the call before a, pivots or sign are written; this is the
    // one source of result 70.
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j)
            big = std::max(big, std::fabs(at(i, j)));
        if (big == 0.0)
            return 70;
        scale[i] = 1.0 / big;
    }
    *sign = 1.0;
    // Works in place, column by column from the left. Entries on and above the diagonal become U,
    // those below become L, whose unit diagonal is not stored.
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = at(i, j);
            for (int k = 0; k < i; ++k)
                sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double sum = at(i, j);
            for (int k = 0; k < j; ++k)
                sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
            const double fig = scale[i] * std::fabs(sum);
            if (fig >= big) {
                big = fig;
                imax = i;
            }
        }
        // The whole row moves, including L factors already stored, so all columns keep one row
        // order. scale[j] need not be saved because that row's pivot is now settled.
        if (j != imax) {
            for (int k = 0; k < n; ++k)
                std::swap(at(imax, k), at(j, k));
            *sign = -*sign;
            scale[imax] = scale[j];
        }
        pivots[j] = imax;
        if (at(j, j) == 0.0)
            at(j, j) = 1e-20;
        if (j != n - 1) {
            const double inv = 1.0 / at(j, j);
            for (int i = j + 1; i < n; ++i)
                at(i, j) *= inv;
        }
    }
    return 0;
}

void LuBackSubstitute(const double* a, int n, const int* pivots, double* b)
{
    auto at = [&](int r, int c) { return a[static_cast<size_t>(r) * n + c]; };
    int first = -1;
    for (int i = 0; i < n; ++i) {
        const int p = pivots[i];
        double t = b[p];
        b[p] = b[i];
        if (first >= 0) {
            for (int j = first; j < i; ++j)
                t -= at(i, j) * b[j];
        } else if (t != 0.0) {
            first = i;
        }
        b[i] = t;
    }
    for (int i = n - 1; i >= 0; --i) {
        double t = b[i];
        for (int j = i + 1; j < n; ++j)
            t -= at(i, j) * b[j];
        b[i] = t / at(i, i);
    }
}

// ---- CSplineFit ----------------------------------------------------------

CSplineFit::CSplineFit(int n, int order, const double* x, const double* y)
{
    if (n < 2 || n > kMaxFitPoints || order < 2 || order > 10 || !x || !y)
        return;
    // Equal or falling x would make the collocation matrix singular (and
    // knot spans empty); such a fit stays unsolved.
    for (int i = 0; i + 1 < n; ++i)
        if (!(x[i + 1] > x[i]))
            return;
    // m is the number of coefficients. For order 4 it is n + 2: one equation per point plus one
    // for the second derivative at each end. Five points give m = 7 and 7 + 4 = 11 knots.
    const int k = order;
    const int m = n + k - 2;
    try {
        m_knots.resize(static_cast<size_t>(m + k));
        m_matrix.assign(static_cast<size_t>(m) * m, 0.0);
        // m_coef starts as the right-hand side and becomes the coefficients in place when the
        // system is solved.
        m_coef.assign(static_cast<size_t>(m), 0.0);
        m_x.assign(x, x + n);
        m_y.assign(y, y + n);
    } catch (const std::bad_alloc&) {
        FreeArrays();
        return;
    }
    m_n = n;
    m_k = k;
    m_m = m;
    // Repeating each end knot k times makes k - 1 the first span with a width and m - 1 the last.
    // A cubic through x = 0 1 2 has the knots 0 0 0 0 1 2 2 2 2.
    for (int i = 0; i < k; ++i) {
        m_knots[i] = x[0];
        m_knots[m + i] = x[n - 1];
    }
    for (int i = 1; i <= n - 2; ++i)
        m_knots[k - 1 + i] = x[i];

    std::vector<double> work(static_cast<size_t>(k) * k);
    std::vector<double> d(static_cast<size_t>(k) * k);
    auto row = [&](int r) { return &m_matrix[static_cast<size_t>(r) * m]; };
    // Only k B-splines are non-zero on a span and the last of them has index span, so a row gets k
    // entries from column span - k + 1. level picks the derivative.
    auto put = [&](int r, int span, int level) {
        const int first = std::min(span - k + 1, m - k);
        for (int j = 0; j < k; ++j)
            row(r)[first + j] = d[static_cast<size_t>(j) * k + level];
    };

    ComputeBasisDerivatives(x[0], k - 1, work.data(), d.data(), 3);
    put(0, k - 1, 2);
    m_coef[0] = 0.0;
    for (int i = 0; i <= n - 2; ++i) {
        int span = 0;
        int flag = 0;
        FindKnotSpan(m + k, x[i], &span, &flag);
        span = std::clamp(span, k - 1, m - 1);
        ComputeBasisDerivatives(x[i], span, work.data(), d.data(), 1);
        put(1 + i, span, 0);
        m_coef[1 + i] = y[i];
    }
    // The last point borrows the span of x[n-2] and is evaluated at its right end, as no span
    // starts at x[n-1]. One basis call supplies both its value row and its second-derivative row.
    int spanLast = 0;
    int flag = 0;
    FindKnotSpan(m + k, x[n - 2], &spanLast, &flag);
    spanLast = std::clamp(spanLast, k - 1, m - 1);
    ComputeBasisDerivatives(x[n - 1], spanLast, work.data(), d.data(), 3);
    put(m - 2, spanLast, 0);
    m_coef[m - 2] = y[n - 1];
    put(m - 1, spanLast, 2);
    m_coef[m - 1] = 0.0;

    std::vector<int> pivots(static_cast<size_t>(m));
    double sign = 1.0;
    if (LuDecompose(m_matrix.data(), m, pivots.data(), &sign) != 0) {
        // Incomplete factors must not be solved with.
        FreeArrays();
        return;
    }
    LuBackSubstitute(m_matrix.data(), m, pivots.data(), m_coef.data());
    for (double c : m_coef)
        if (!std::isfinite(c)) {
            FreeArrays();
            return;
        }
}

CSplineFit::~CSplineFit() { FreeArrays(); }

void CSplineFit::FreeArrays()
{
    m_matrix.clear();
    m_coef.clear();
    m_knots.clear();
    m_x.clear();
    m_y.clear();
    m_n = m_k = m_m = 0;
}

void CSplineFit::FindKnotSpan(int count, double at, int* span, int* flag) const
{
    const double* t = m_knots.data();
    count = std::min(count, static_cast<int>(m_knots.size()));
    if (count <= 0) {
        *span = 0;
        *flag = -1;
        return;
    }
    if (at < t[0]) {
        *span = 0;
        *flag = -1;
        return;
    }
    if (at >= t[count - 1]) {
        *span = count - 1;
        *flag = 1;
        return;
    }
    // For the knots 0 0 0 0 1 2 2 2 2, at = 0 gives span 3 and at = 1 gives 4. at = 2 is caught
    // above as 8 with flag 1, so callers clamp the span to k - 1..m - 1, here 3..4.
    int lo = 0;
    int hi = count - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (at < t[mid])
            hi = mid;
        else
            lo = mid;
    }
    *span = lo;
    *flag = 0;
}

void CSplineFit::ComputeBasis(int jhigh, int index, double at, int span, double* b) const
{
    // b[0..jhigh-1] are the order-jhigh B-splines non-zero on the span.
    BasisState& s = tBasis;
    const double* t = m_knots.data();
    // The scratch arrays only grow and serve fits of different order on one thread. A call with
    // index 2 relies on their contents, so it must follow one with the same fit, at, span and b.
    if (static_cast<int>(s.deltaL.size()) < m_k + 1) {
        s.deltaL.assign(static_cast<size_t>(m_k + 1), 0.0);
        s.deltaR.assign(static_cast<size_t>(m_k + 1), 0.0);
    }
    if (index != 2) {
        s.j = 1;
        b[0] = 1.0;
    }
    // Each round raises the order by one, sharing every old value between two new ones by the
    // distances to the knots. On a span 0..1 at 0.25, order 1 holds 1 and order 2 holds 0.75 and
    // 0.25.
    while (s.j < jhigh) {
        const int j = s.j; // 1-based degree+1 reached
        s.deltaR[j - 1] = t[span + j] - at;
        s.deltaL[j - 1] = at - t[span + 1 - j];
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double term = b[r] / (s.deltaR[r] + s.deltaL[j - 1 - r]);
            b[r] = saved + s.deltaR[r] * term;
            saved = s.deltaL[j - 1 - r] * term;
        }
        b[j] = saved;
        s.j = j + 1;
    }
}

void CSplineFit::ComputeBasisDerivatives(double at, int span, double* a, double* out, int derivatives) const
{
    const int k = m_k;
    const int mhigh = std::clamp(derivatives, 1, k);
    // Column-major k x k: column m holds the (m)th derivatives.
    std::vector<double> db(static_cast<size_t>(k) * k, 0.0);
    auto D = [&](int j, int m) -> double& { return db[static_cast<size_t>(m) * k + j]; };
    auto A = [&](int r, int c) -> double& { return a[static_cast<size_t>(r) * k + c]; };

    // Derivatives are built from lower orders, so those are computed first. For order 4 with 3
    // levels, order 2 is copied to column 2, order 3 to column 1, and order 4 ends in column 0.
    // Index 2 continues from column 0, which must stay unchanged in between.
    ComputeBasis(k + 1 - mhigh, 1, at, span, &D(0, 0));
    if (mhigh > 1) {
        int ideriv = mhigh - 1; // 0-based column
        for (int mm = 1; mm < mhigh; ++mm) {
            int jp1mid = 0;
            for (int j = ideriv; j < k; ++j)
                D(j, ideriv) = D(jp1mid++, 0);
            --ideriv;
            ComputeBasis(k - ideriv, 2, at, span, &D(0, 0));
        }
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j)
                A(j, i) = i == j ? 1.0 : 0.0;
        for (int mm = 1; mm < mhigh; ++mm) {
            const int kmm = k - mm; // order of the level below
            int il = span;
            int i = k - 1;
            // One differentiation: neighbouring coefficients are subtracted and scaled by the
            // order over the knot distance. i falls so that row i - 1 still holds the previous
            // level when it is read.
            for (int l = 0; l < kmm; ++l) {
                const double factor = kmm / (m_knots[il + kmm] - m_knots[il]);
                for (int j = 0; j <= i; ++j)
                    A(i, j) = (A(i, j) - A(i - 1, j)) * factor;
                --il;
                --i;
            }
            // Combines the differenced coefficients with the lower-order values, which start at
            // row mm. Column mm can be overwritten on the way because later sums read only rows
            // from their own ii on.
            for (int ii = 0; ii < k; ++ii) {
                double sum = 0.0;
                for (int j = std::max(ii, mm); j < k; ++j)
                    sum += A(j, ii) * D(j, mm);
                D(ii, mm) = sum;
            }
        }
    }
    for (int j = 0; j < k; ++j)
        for (int level = 0; level < k; ++level)
            out[static_cast<size_t>(j) * k + level] = level < mhigh ? D(j, level) : 0.0;
}

double CSplineFit::Evaluate(double at, int derivative) const
{
    const int k = m_k;
    if (m_coef.empty() || derivative < 0 || derivative >= k)
        return 0.0;
    if (!(at >= m_x.front() && at <= m_x.back()))
        return 0.0;
    int span = 0;
    int flag = 0;
    FindKnotSpan(m_m + k, at, &span, &flag);
    // The last point lies on the right end of the last span, whose cubic
    // reaches it; the open search would put it past every span.
    span = std::clamp(span, k - 1, m_m - 1);
    std::vector<double> aj(static_cast<size_t>(k));
    std::vector<double> dl(static_cast<size_t>(k));
    std::vector<double> dr(static_cast<size_t>(k));
    for (int i = 0; i < k; ++i) {
        const int c = span - k + 1 + i;
        aj[i] = c >= 0 && c < m_m ? m_coef[c] : 0.0;
    }
    for (int j = 1; j < k; ++j) {
        dl[j] = at - m_knots[span + 1 - j];
        dr[j] = m_knots[span + j] - at;
    }
    // 1-based de Boor with aj(jj) = aj[jj-1].
    for (int j = 1; j <= derivative; ++j) {
        const int kmj = k - j;
        int ilo = kmj;
        for (int jj = 1; jj <= kmj; ++jj) {
            aj[jj - 1] = (aj[jj] - aj[jj - 1]) / (dl[ilo] + dr[jj]) * kmj;
            --ilo;
        }
    }
    // The remaining passes blend neighbours with weights that add up to 1. Over both loops k - 1
    // passes shrink k values to one: 4, 3, 2, 1 for a cubic.
    for (int j = derivative + 1; j <= k - 1; ++j) {
        const int kmj = k - j;
        int ilo = kmj;
        for (int jj = 1; jj <= kmj; ++jj) {
            aj[jj - 1] = (aj[jj] * dl[ilo] + aj[jj - 1] * dr[jj]) / (dl[ilo] + dr[jj]);
            --ilo;
        }
    }
    return aj[0];
}

// ---- dispatcher ----------------------------------------------------------

int InterpolateCurveValues(int kind, const double* xs, const double* ys, int n, double from, double to,
                           double low, double high, int nOut, double* out)
{
    if (n < 1 || nOut < 1 || !xs || !ys || !out)
        return 1;
    if (kind == 4)
        kind = n > 6 ? 3 : 0;
    // An unknown kind reports 0 with out unwritten, so the caller's buffer keeps its contents.
    if (kind < 0 || kind > 3)
        return 0;
    std::vector<double> aux;
    std::unique_ptr<CSplineFit> fit;
    try {
        if (n >= 2 && (kind == 0 || kind == 1))
            aux.resize(static_cast<size_t>(n));
        if (n >= 2 && kind == 2)
            fit = std::make_unique<CSplineFit>(n, 4, xs, ys);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    if (n >= 2) {
        if (kind == 0)
            ComputeCubicSplineSecondDerivatives(xs, ys, n, 1e30, 1e30, aux.data());
        else if (kind == 1)
            ComputeMonotoneSlopes(xs, ys, n, 1e30, 1e30, aux.data());
    }
    for (int i = 0; i < nOut; ++i) {
        // The last sample falls on the end position: 0 to 100 in 5 samples gives 0, 25, 50, 75,
        // 100. A single sample is handled apart to avoid 0 / 0.
        const double t = nOut == 1 ? from : from + static_cast<double>(i) / (nOut - 1) * (to - from);
        double v = 0.0;
        // Outside the points the curve is held at the end value, so the kernels' straight-line
        // extension does not come into play here.
        if (t < xs[0])
            v = ys[0];
        else if (t > xs[n - 1])
            v = ys[n - 1];
        else if (n == 1)
            v = ys[0]; // a lone point is a flat curve
        else
            switch (kind) {
            case 0: EvaluateCubicSpline(xs, ys, aux.data(), n, t, &v); break;
            case 1: EvaluateMonotoneCubic(xs, ys, aux.data(), n, t, &v); break;
            case 2: v = fit->Evaluate(t, 0); break;
            default: InterpolateLinear(xs, ys, nullptr, n, t, &v); break;
            }
        v = std::max(v, low);
        v = std::min(v, high);
        out[i] = v;
    }
    return 0;
}
