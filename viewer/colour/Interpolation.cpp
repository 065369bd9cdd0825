/*
 * Interpolates tabulated values by straight lines, cubic splines and monotone cubics, and sorts
 * keys with optional companion arrays. The curve routines find the interval around t and then
 * evaluate one segment; splines and the reusable monotone evaluator need their second derivatives
 * or slopes computed beforehand from the same knots. The table routines collapse three axes one
 * after another, the third at point[1], the second at point[0] and the first at each query. Knots
 * must ascend, and multi-channel data keeps the a channels of a knot side by side.
 */
#include "viewer/colour/Interpolation.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// An end slope above this value asks for a natural spline end, with a second derivative of 0
// there, instead of a prescribed slope.
constexpr double kNaturalEnd = 9.9e29;

// lo with x[lo] <= t < x[hi] (t on the last knot stays in the last interval).
template <class T>
int Bisect(const T* x, int first, int last, T t)
{
    // hi starts on the last knot and lo stays below it, so x[lo + 1] can be read for a result lo.
    // With knots 0, 10, 20, 30 and t = 20, lo goes 0, 1, 2. On a doubled inner knot the search
    // ends to the right of the pair, so it does not pick the zero-width interval.
    int lo = first, hi = last;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (t < x[mid])
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// The interval for t: below the first knot the first one, above the last
// the last one.
template <class T>
int Interval(const T* x, int first, int last, T t)
{
    // Written as a negation so that a NaN t also takes the first interval instead of going through
    // the search.
    if (!(t >= x[first]))
        return first;
    if (t > x[last])
        return last - 1;
    return Bisect(x, first, last, t);
}

template <class T>
void Linear(const T* x, const T* y, int first, int last, T t, T* out)
{
    // Outside the knots u leaves 0..1 and the end interval's line is simply continued: knots 10
    // and 20 with values 1 and 3 give u = 1.5 and a result of 4 at t = 25.
    const int lo = Interval(x, first, last, t);
    const T h = x[lo + 1] - x[lo];
    // A zero width can be met when the first or last two knots coincide; the result is then 0
    // rather than a division by zero.
    if (h == T(0)) {
        *out = T(0);
        return;
    }
    const T u = (t - x[lo]) / h;
    *out = (T(1) - u) * y[lo] + u * y[lo + 1];
}

// A and B are the linear weights of the two knots. The cubic terms vanish where A or B is 1, so
// the curve passes through both values, and the second derivatives bend it only in between. The
// width xh - xl must not be 0.
double SplineValue(double xl, double xh, double yl, double yh, double y2l, double y2h, double t)
{
    const double h = xh - xl;
    const double A = (xh - t) / h, B = (t - xl) / h;
    return A * yl + B * yh + ((A * A * A - A) * y2l + (B * B * B - B) * y2h) * h * h * 0.16666666667;
}

// Second derivatives with strides: value k of the channel at base + k * stride.
void SplineSecond(const double* x, const double* y, int n, int stride, double slope1, double slopeN, double* y2,
                  double* u)
{
    // Solves the tridiagonal system that makes first derivatives continuous at the inner knots.
    // The forward pass keeps its elimination factors in y2 and the right-hand side in u, and the
    // backward pass turns them into second derivatives. With natural ends, knots 0, 1, 2 and
    // values 0, 1, 0, the middle knot gets factor -0.25 and u = -3, hence a second derivative of
    // -3; the curve is then about 0.6875 at t = 0.5. Needs n >= 2 and strictly ascending knots,
    // since their differences are divisors.
    auto X = [&](int k) { return x[k]; };
    auto Y = [&](int k) { return y[k * stride]; };
    auto Y2 = [&](int k) -> double& { return y2[k * stride]; };
    if (slope1 > kNaturalEnd) {
        Y2(0) = u[0] = 0.0;
    } else {
        Y2(0) = -0.5;
        u[0] = (3.0 / (X(1) - X(0))) * ((Y(1) - Y(0)) / (X(1) - X(0)) - slope1);
    }
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (X(i) - X(i - 1)) / (X(i + 1) - X(i - 1));
        const double p = sig * Y2(i - 1) + 2.0;
        Y2(i) = (sig - 1.0) / p;
        u[i] = (6.0 * ((Y(i + 1) - Y(i)) / (X(i + 1) - X(i)) - (Y(i) - Y(i - 1)) / (X(i) - X(i - 1))) /
                    (X(i + 1) - X(i - 1)) -
                sig * u[i - 1]) /
               p;
    }
    // Zeros here make the last second derivative 0, the natural end; a prescribed slope replaces
    // them with the matching end equation.
    double qn = 0.0, un = 0.0;
    if (!(slopeN > kNaturalEnd)) {
        qn = 0.5;
        un = (3.0 / (X(n - 1) - X(n - 2))) * (slopeN - (Y(n - 1) - Y(n - 2)) / (X(n - 1) - X(n - 2)));
    }
    Y2(n - 1) = (un - qn * u[n - 2]) / (qn * Y2(n - 2) + 1.0);
    // Runs from the end backwards because each value depends on the one after it, which must
    // already be final.
    for (int k = n - 2; k >= 0; --k)
        Y2(k) = Y2(k) * Y2(k + 1) + u[k];
}

// Derives the knot slopes of a monotone cubic. An inner slope is the harmonic mean of the secants
// on both sides, which stays below twice the smaller one, and is 0 where the secants change sign
// or one is flat, so a peak in the data stays at its knot. Knots 0, 1, 2 with values 0, 1, 4 have
// secants 1 and 3 and get slopes 0.8, 1.5 and 4. The buffer d takes n - 1 secants.
void HarmonicSlopes(const double* x, const double* y, int n, int stride, double* m, double* d)
{
    for (int k = 0; k + 1 < n; ++k)
        d[k] = (y[(k + 1) * stride] - y[k * stride]) / (x[k + 1] - x[k]);
    if (n == 2) {
        m[0] = m[stride] = d[0];
        return;
    }
    for (int k = 1; k + 1 < n; ++k)
        m[k * stride] = d[k - 1] * d[k] > 0.0 ? 2.0 * d[k - 1] * d[k] / (d[k - 1] + d[k]) : 0.0;
    // Must follow the loop, because the end slopes use their inner neighbours. A neighbour's slope
    // is 0 or has the sign of the end secant, so the divisor is not 0 once the secant is not, and
    // the result lies between 2/3 and 2 times that secant.
    m[0] = d[0] != 0.0 ? 2.0 * d[0] * d[0] / (d[0] + m[stride]) : 0.0;
    m[(n - 1) * stride] = d[n - 2] != 0.0 ? 2.0 * d[n - 2] * d[n - 2] / (d[n - 2] + m[(n - 2) * stride]) : 0.0;
}

// The cubic through both points with slopes m0 and m1, written in spline form: c1 is the second
// derivative at x1 and c0 - 0.5 * c1 the one at x0. From (0, 0) with slope 0.8 to (1, 1) with
// slope 1.5, c0 = 0.6 and c1 = 1.6, which gives 0.4125 at t = 0.5. The width must not be 0, and
// beyond the ends the same cubic simply continues.
double Segment(double x0, double y0, double m0, double x1, double y1, double m1, double t, double fourThirds)
{
    const double h = x1 - x0, s = (y1 - y0) / h;
    const double c0 = (3.0 / h) * (s - m0);
    const double c1 = ((m1 - s) * (3.0 / h) - 0.5 * c0) * fourThirds;
    const double B = (t - x0) / h, A = (x1 - t) / h;
    return ((B * B * B - B) * c1 + (A * A * A - A) * (c0 - 0.5 * c1)) * h * h * 0.16666666667 + y0 * A + y1 * B;
}

// Heap sorts over an accessor: Less(i, j) on keys, Swap(i, j) of keys and
// companions, positions base .. base + n - 1.
template <class Less, class Swap>
void SiftDown(int root, int size, int base, Less less, Swap swap)
{
    for (;;) {
        int child = 2 * root + 1;
        if (child >= size)
            return;
        // Takes the larger child under less, so that after the swap the new parent is not below
        // either child.
        if (child + 1 < size && less(base + child, base + child + 1))
            ++child;
        if (!less(base + root, base + child))
            return;
        swap(base + root, base + child);
        root = child;
    }
}

// First builds a heap with its largest element under less at base, then repeatedly swaps that
// element behind the shrinking heap. With stop 0 the whole range is sorted; a larger stop ends
// early, leaving positions after stop sorted and the rest in heap order. Elements with equal keys
// may change their relative order.
template <class Less, class Swap>
void GenericHeapSort(int n, int base, int stop, Less less, Swap swap)
{
    if (n < 2)
        return;
    for (int i = n / 2 - 1; i >= 0; --i)
        SiftDown(i, n, base, less, swap);
    for (int last = n - 1; last > stop; --last) {
        swap(base, base + last);
        SiftDown(0, last, base, less, swap);
    }
}

} // namespace

// Knots and values occupy x[1]..x[n] and y[1]..y[n]; element 0 is not read. With fewer than two
// knots the output is left untouched.
void InterpolateLinear1Based(const double* x, const double* y, int n, double t, double* out)
{
    if (n < 2)
        return;
    Linear(x, y, 1, n, t, out);
}

void InterpolateLinearF(const float* x, const float* y, int n, float t, float* out)
{
    if (n < 2)
        return;
    Linear(x, y, 0, n - 1, t, out);
}

// Returns false, with the output untouched, when there is nothing to interpolate: no rows, or a
// single row and a t that is not exactly its knot. The ragged table code relies on this to drop
// lines.
bool InterpolateVector(const double* x, const double* table, int n, int a, double t, double* out)
{
    if (n <= 0)
        return false;
    if (n == 1) {
        if (t != x[0])
            return false;
        for (int c = 0; c < a; ++c)
            out[c] = table[c];
        return true;
    }
    const int lo = Interval(x, 0, n - 1, t);
    const double h = x[lo + 1] - x[lo];
    for (int c = 0; c < a; ++c) {
        if (h == 0.0) {
            out[c] = 0.0;
            continue;
        }
        const double u = (t - x[lo]) / h;
        out[c] = (1.0 - u) * table[lo * a + c] + u * table[(lo + 1) * a + c];
    }
    return true;
}

void ComputeSplineSecondDerivatives1Based(const double* x, const double* y, int n, double slope1, double slopeN,
                                          double* y2)
{
    if (n < 2)
        return;
    // Scratch space for the elimination; shifting the pointers by one lets the 0-based solver work
    // on the 1-based arrays.
    std::vector<double> u(static_cast<std::size_t>(n));
    SplineSecond(x + 1, y + 1, n, 1, slope1, slopeN, y2 + 1, u.data());
}

void ComputeSplineSecondDerivativesMulti(const double* x, const double* y, int n, int a, double slope1,
                                         double slopeN, double* y2)
{
    if (n < 2)
        return;
    // One scratch buffer serves all channels, since each solve rewrites it before reading it. Both
    // end slopes apply to every channel alike.
    std::vector<double> u(static_cast<std::size_t>(n));
    for (int c = 0; c < a; ++c)
        SplineSecond(x, y + c, n, a, slope1, slopeN, y2 + c, u.data());
}

void EvaluateCubicSpline1Based(const double* x, const double* y, const double* y2, int n, double t, double* out)
{
    if (n < 2)
        return;
    // Outside the knots the curve goes on as the straight line through the two end knots, not
    // along the spline's own end slope.
    if (!(t >= x[1]) || t > x[n]) {
        Linear(x, y, 1, n, t, out);
        return;
    }
    const int lo = Bisect(x, 1, n, t);
    if (x[lo + 1] == x[lo]) {
        *out = 0.0;
        return;
    }
    *out = SplineValue(x[lo], x[lo + 1], y[lo], y[lo + 1], y2[lo], y2[lo + 1], t);
}

void EvaluateCubicSplineMulti(const double* x, const double* y, const double* y2, int n, int a, double t,
                              double* out)
{
    if (n < 2)
        return;
    // The interval is shared by all channels, so it and the outside test are worked out once
    // before the loop.
    const bool outside = !(t >= x[0]) || t > x[n - 1];
    const int lo = Interval(x, 0, n - 1, t);
    const double h = x[lo + 1] - x[lo];
    for (int c = 0; c < a; ++c) {
        const double yl = y[lo * a + c], yh = y[(lo + 1) * a + c];
        if (h == 0.0)
            out[c] = 0.0;
        else if (outside)
            out[c] = yl + (yh - yl) * (t - x[lo]) / h;
        else
            out[c] = SplineValue(x[lo], x[lo + 1], yl, yh, y2[lo * a + c], y2[(lo + 1) * a + c], t);
    }
}

void EvaluateCubicSplineNonNegative(const double* x, const double* y, const double* y2, int n, double t,
                                    double* out)
{
    if (n < 2)
        return;
    if (!(t >= x[0]) || t > x[n - 1]) {
        Linear(x, y, 0, n - 1, t, out);
        return;
    }
    const int lo = Bisect(x, 0, n - 1, t);
    const double h = x[lo + 1] - x[lo];
    if (h == 0.0) {
        *out = 0.0;
        return;
    }
    // A stretch between two zeros stays at zero, where the spline could otherwise swing to either
    // side of it.
    if (y[lo] == 0.0 && y[lo + 1] == 0.0) {
        *out = 0.0;
        return;
    }
    double v = SplineValue(x[lo], x[lo + 1], y[lo], y[lo + 1], y2[lo], y2[lo + 1], t);
    // An undershoot between two non-negative values is replaced by the straight line: values 1 and
    // 0, width 1 and second derivatives 0 and 12 give about -0.25 at the middle, which becomes
    // 0.5. Negative input values, and lines continued beyond the knots, can still give negative
    // results.
    if (v < 0.0 && y[lo] >= 0.0 && y[lo + 1] >= 0.0) {
        const double A = (x[lo + 1] - t) / h, B = (t - x[lo]) / h;
        v = B * y[lo + 1] + A * y[lo];
    }
    *out = v;
}

void EvaluateMonotoneSegment(double x0, double y0, double m0, double x1, double y1, double m1, double t,
                             double* out)
{
    *out = Segment(x0, y0, m0, x1, y1, m1, t, 1.3333333333333333);
}

// Computes all slopes anew on each call. For many queries on the same knots,
// ComputeMonotoneSlopesMulti followed by EvaluateMonotoneCubicMulti does that work once.
void InterpolateMonotoneCubic(const double* x, const double* y, int n, double t, double* out)
{
    if (n < 2)
        return;
    std::vector<double> m(static_cast<std::size_t>(n)), d(static_cast<std::size_t>(n));
    HarmonicSlopes(x, y, n, 1, m.data(), d.data());
    const int lo = Interval(x, 0, n - 1, t);
    if (x[lo + 1] == x[lo]) {
        *out = 0.0;
        return;
    }
    EvaluateMonotoneSegment(x[lo], y[lo], m[lo], x[lo + 1], y[lo + 1], m[lo + 1], t, out);
}

void ComputeMonotoneSlopesMulti(const double* x, const double* y, int n, int a, double slope1, double slopeN,
                                double* m)
{
    if (n < 2)
        return;
    std::vector<double> secants(static_cast<std::size_t>(n - 1));
    ComputeMonotoneSlopesMultiBuffered(x, y, n, a, slope1, slopeN, m, secants.data());
}

void ComputeMonotoneSlopesMultiBuffered(const double* x, const double* y, int n, int a, double, double, double* m,
                                        double* secants)
{
    if (n < 2)
        return;
    for (int c = 0; c < a; ++c)
        HarmonicSlopes(x, y + c, n, a, m + c, secants);
}

bool EvaluateMonotoneCubicMulti(const double* x, const double* y, const double* m, int n, int a, double t,
                                double* out)
{
    if (n < 2)
        return false;
    const int lo = Interval(x, 0, n - 1, t);
    // On a doubled end knot only t exactly on the knot has a value; anything else returns false
    // and leaves the output alone.
    if (x[lo + 1] == x[lo]) {
        if (t != x[lo])
            return false;
        for (int c = 0; c < a; ++c)
            out[c] = y[lo * a + c];
        return true;
    }
    for (int c = 0; c < a; ++c)
        out[c] = Segment(x[lo], y[lo * a + c], m[lo * a + c], x[lo + 1], y[(lo + 1) * a + c], m[(lo + 1) * a + c],
                         t, 1.33333333333);
    return true;
}

// ---- sorts ----

void HeapSort(int n, double* keys)
{
    GenericHeapSort(
        n, 0, 0, [&](int i, int j) { return keys[i] < keys[j]; }, [&](int i, int j) { std::swap(keys[i], keys[j]); });
}

void HeapSort1Based(int n, double* keys) { HeapSort(n, keys + 1); }

void HeapSortInts(int n, int* keys)
{
    GenericHeapSort(
        n, 0, 0, [&](int i, int j) { return keys[i] < keys[j]; }, [&](int i, int j) { std::swap(keys[i], keys[j]); });
}

void HeapSortWithIndex(int n, double* keys, int* index)
{
    GenericHeapSort(
        n, 0, 0, [&](int i, int j) { return keys[i] < keys[j]; },
        [&](int i, int j) {
            std::swap(keys[i], keys[j]);
            std::swap(index[i], index[j]);
        });
}

void HeapSortWithCompanion1Based(int n, double* keys, int* companion)
{
    HeapSortWithIndex(n, keys + 1, companion + 1);
}

void HeapSortWithIndexDescending(int n, double* keys, int* index)
{
    PartialHeapSortWithIndexDescending(n, keys, index, n);
}

// The comparison is reversed, so the heap yields the smallest key first and places it last. After
// m extractions the m smallest keys stand at the tail in descending order, and the others are in
// heap order before them. Keys 5, 1, 4, 2, 3 with m = 2 give stop = 2 and end as 3, 5, 4, 2, 1.
// With m = n everything is sorted.
void PartialHeapSortWithIndexDescending(int n, double* keys, int* index, int m)
{
    if (n < 2 || m < 1)
        return;
    const int stop = n - m - 1 > 0 ? n - m - 1 : 0;
    GenericHeapSort(
        n, 0, stop, [&](int i, int j) { return keys[i] > keys[j]; },
        [&](int i, int j) {
            std::swap(keys[i], keys[j]);
            std::swap(index[i], index[j]);
        });
}

// ---- three-level tables ----

namespace {

// Linear along one axis of n knots (one knot: its value); zero width gives 0.
double LinearAt(const double* x, const double* y, int n, double t)
{
    if (n == 1)
        return y[0];
    double v = 0.0;
    Linear(x, y, 0, n - 1, t, &v);
    return v;
}

double MonotoneAt(const double* x, const double* y, const double* m, int n, double t)
{
    if (n == 1)
        return y[0];
    // v starts at 0 because the evaluator writes nothing when it fails.
    double v = 0.0;
    EvaluateMonotoneCubicMulti(x, y, m, n, 1, t, &v);
    return v;
}

// Interpolates kept rows (axis values xs, a channels each) along one axis by
// monotone cubics with slopes computed here; fewer than two rows: the row.
bool MonotoneRows(const double* xs, const double* ys, int n, int a, double t, double* out, double* slopes,
                  double* secants)
{
    if (n <= 0)
        return false;
    // A lone row is returned whatever t is, unlike InterpolateVector, which wants an exact match.
    if (n == 1) {
        for (int c = 0; c < a; ++c)
            out[c] = ys[c];
        return true;
    }
    ComputeMonotoneSlopesMultiBuffered(xs, ys, n, a, 1e30, 1e30, slopes, secants);
    return EvaluateMonotoneCubicMulti(xs, ys, slopes, n, a, t, out);
}

} // namespace

// Value (i, j, k) sits at (i * n + j) * m + k; with n = 2 and m = 3, entry (1, 0, 2) is element 8.
// The second and third axes are collapsed once for the given point, so each further query costs
// only one lookup along the first axis.
void InterpolateTableLinear(const double* axis1, const double* axis2, const double* axis3, const double* values,
                            int count, int n, int m, const double* point, const double* queries, int k, double* out)
{
    if (count < 1 || n < 1 || m < 1)
        return;
    std::vector<double> lineValues(static_cast<std::size_t>(n)), rowValues(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < n; ++j)
            lineValues[std::size_t(j)] = LinearAt(axis3, values + (std::size_t(i) * n + j) * m, m, point[1]);
        rowValues[std::size_t(i)] = LinearAt(axis2, lineValues.data(), n, point[0]);
    }
    for (int q = 0; q < k; ++q)
        out[q] = LinearAt(axis1, rowValues.data(), count, queries[q]);
}

void PrepareTableSlopes(const double* axis3, const double* values, int count, int n, int m, double* slopes)
{
    // Lines of one knot need no slopes, as MonotoneAt returns their value without reading any.
    if (m < 2)
        return;
    std::vector<double> secants(static_cast<std::size_t>(m));
    for (int line = 0; line < count * n; ++line)
        HarmonicSlopes(axis3, values + std::size_t(line) * m, m, 1, slopes + std::size_t(line) * m, secants.data());
}

void InterpolateTableMonotone(const double* axis1, const double* axis2, const double* axis3, const double* values,
                              const double* slopes, int count, int n, int m, const double* point,
                              const double* queries, int k, double* out)
{
    if (count < 1 || n < 1 || m < 1)
        return;
    const std::size_t most = std::size_t(std::max(count, n));
    std::vector<double> lineValues(static_cast<std::size_t>(n)), rowValues(static_cast<std::size_t>(count));
    // Both buffers serve the second and then the first axis, so they are sized for the longer one.
    // Slopes along these axes cannot be prepared ahead, because the values there depend on the
    // point.
    std::vector<double> work(most), secants(most);
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < n; ++j) {
            const std::size_t at = (std::size_t(i) * n + j) * m;
            lineValues[std::size_t(j)] = MonotoneAt(axis3, values + at, slopes + at, m, point[1]);
        }
        MonotoneRows(axis2, lineValues.data(), n, 1, point[0], &rowValues[std::size_t(i)], work.data(),
                     secants.data());
    }
    for (int q = 0; q < k; ++q)
        MonotoneRows(axis1, rowValues.data(), count, 1, queries[q], out + q, work.data(), secants.data());
}

void InterpolateRaggedTableLinear(const double* axis1, const double* axis2, const double* axis3,
                                  const double* values, int count, int lines, int maxKnots, const int* knotCounts,
                                  int a, const double* point, const double* queries, int k, double* out)
{
    // Each line may have its own number of knots, up to maxKnots. Lines that give no value are
    // skipped and their slot in lineY is reused by the next one, so lineX and lineY stay matched.
    // With knot counts 3, 0 and 1, the second line drops out and the third counts only if point[1]
    // equals its knot.
    std::vector<double> lineX, lineY(std::size_t(std::max(lines, 1)) * a), rowX, rowY(std::size_t(std::max(count, 1)) * a);
    int rows = 0;
    for (int i = 0; i < count; ++i) {
        lineX.clear();
        int kept = 0;
        for (int l = 0; l < lines; ++l) {
            const std::size_t line = std::size_t(i) * lines + l;
            const int knots = std::min(knotCounts[line], maxKnots);
            if (InterpolateVector(axis3, values + line * maxKnots * a, knots, a, point[1], &lineY[std::size_t(kept) * a])) {
                lineX.push_back(axis2[l]);
                ++kept;
            }
        }
        if (InterpolateVector(lineX.data(), lineY.data(), kept, a, point[0], &rowY[std::size_t(rows) * a])) {
            rowX.push_back(axis1[i]);
            ++rows;
        }
    }
    // A query without a result gets zeros, so the output is filled for each query.
    for (int q = 0; q < k; ++q)
        if (!InterpolateVector(rowX.data(), rowY.data(), rows, a, queries[q], out + std::size_t(q) * a))
            for (int c = 0; c < a; ++c)
                out[std::size_t(q) * a + c] = 0.0;
}

void PrepareRaggedSlopesBuffered(const double* axis3, const double* values, int count, int lines, int maxKnots,
                                 const int* knotCounts, int a, double* slopes, double* secants)
{
    for (int line = 0; line < count * lines; ++line) {
        const int knots = std::min(knotCounts[line], maxKnots);
        const std::size_t at = std::size_t(line) * maxKnots * a;
        // Lines with fewer than two knots keep their slope entries untouched; the evaluation does
        // not read them.
        if (knots >= 2)
            ComputeMonotoneSlopesMultiBuffered(axis3, values + at, knots, a, 1e30, 1e30, slopes + at, secants);
    }
}

void PrepareRaggedSlopes(const double* axis3, const double* values, int count, int lines, int maxKnots,
                         const int* knotCounts, int a, double* slopes)
{
    std::vector<double> secants(std::size_t(std::max(maxKnots, 1)));
    PrepareRaggedSlopesBuffered(axis3, values, count, lines, maxKnots, knotCounts, a, slopes, secants.data());
}

void InterpolateRaggedTableMonotoneBuffered(const double* axis1, const double* axis2, const double* axes3,
                                            const double* values, const double* slopes, int count, int lines,
                                            int maxKnots, const int* knotCounts, int a, const double* point,
                                            const double* queries, int k, double* out, double* secants,
                                            double* work)
{
    // work: axis values, results and slopes of the kept lines, then of the rows.
    double* lineX = work;
    // The parts follow one another and together take (count + lines) * (1 + 2 * a) doubles. With
    // lines = 4, count = 3 and a = 2 they start at 0, 4, 12, 20, 23 and 29 and end at 35.
    double* lineY = lineX + lines;
    double* lineM = lineY + std::size_t(lines) * a;
    double* rowX = lineM + std::size_t(lines) * a;
    double* rowY = rowX + count;
    double* rowM = rowY + std::size_t(count) * a;
    int rows = 0;
    for (int i = 0; i < count; ++i) {
        int kept = 0;
        for (int l = 0; l < lines; ++l) {
            const std::size_t line = std::size_t(i) * lines + l;
            const int knots = std::min(knotCounts[line], maxKnots);
            const std::size_t at = line * maxKnots * a;
            // Each line has its own knots here, maxKnots entries apart, whereas the linear version
            // shares one axis among all lines.
            const double* x3 = axes3 + line * maxKnots;
            bool ok;
            // A line with one knot counts only when the point lies exactly on it.
            if (knots == 1) {
                ok = point[1] == x3[0];
                for (int c = 0; ok && c < a; ++c)
                    lineY[std::size_t(kept) * a + c] = values[at + c];
            } else {
                ok = knots >= 2 &&
                     EvaluateMonotoneCubicMulti(x3, values + at, slopes + at, knots, a, point[1], lineY + std::size_t(kept) * a);
            }
            if (ok)
                lineX[kept++] = axis2[l];
        }
        // A row is kept as soon as one of its lines was; a single kept line then stands for the
        // row whatever point[0] is.
        if (MonotoneRows(lineX, lineY, kept, a, point[0], rowY + std::size_t(rows) * a, lineM, secants))
            rowX[rows++] = axis1[i];
    }
    for (int q = 0; q < k; ++q)
        if (!MonotoneRows(rowX, rowY, rows, a, queries[q], out + std::size_t(q) * a, rowM, secants))
            for (int c = 0; c < a; ++c)
                out[std::size_t(q) * a + c] = 0.0;
}

void InterpolateRaggedTableMonotone(const double* axis1, const double* axis2, const double* axes3,
                                    const double* values, const double* slopes, int count, int lines, int maxKnots,
                                    const int* knotCounts, int a, const double* point, const double* queries, int k,
                                    double* out)
{
    std::vector<double> work(std::size_t(count + lines) * std::size_t(1 + 2 * a));
    // Must cover the longer of the two axes collapsed with fresh slopes; the 1 keeps the buffer
    // from being empty.
    std::vector<double> secants(std::size_t(std::max({count, lines, 1})));
    InterpolateRaggedTableMonotoneBuffered(axis1, axis2, axes3, values, slopes, count, lines, maxKnots, knotCounts,
                                           a, point, queries, k, out, secants.data(), work.data());
}
