#pragma once
// Interpolation kernels behind the curve editors: natural cubic spline,
// monotone piecewise cubic, interpolating cubic B-spline and straight
// segments. Every kernel needs at least two points with x ascending.

#include <vector>

// Second derivatives of the cubic spline through n points. A slope above
// 9.9e29 asks for a natural end (zero second derivative).
void ComputeCubicSplineSecondDerivatives(const double* x, const double* y, int n, double slopeStart,
                                         double slopeEnd, double* y2);
void EvaluateCubicSpline(const double* x, const double* y, const double* y2, int n, double at, double* value);

// Slopes by harmonic means of the neighbouring secants; the end-slope
// arguments are accepted for symmetry with the spline and ignored.
void ComputeMonotoneSlopes(const double* x, const double* y, int n, double slopeStart, double slopeEnd,
                           double* slopes);
void EvaluateMonotoneCubic(const double* x, const double* y, const double* slopes, int n, double at,
                           double* value);

// The third array is unused; it keeps the kernels interchangeable.
void InterpolateLinear(const double* x, const double* y, const double* unused, int n, double at, double* value);

// Crout with implicit partial pivoting. 0 on success, 70 for a singular
// matrix, 2 when the work vector cannot be had.
int LuDecompose(double* a, int n, int* pivots, double* sign);
void LuBackSubstitute(const double* a, int n, const int* pivots, double* b);

// Interpolating B-spline of the given order through n points, with zero
// second derivative at both ends (for order 4).
class CSplineFit
{
public:
    CSplineFit(int n, int order, const double* x, const double* y);
    ~CSplineFit();
    CSplineFit(const CSplineFit&) = delete;
    CSplineFit& operator=(const CSplineFit&) = delete;

    // Value (derivative 0) or derivative of the spline at a point; 0 outside
    // [x(0), x(n-1)] or when the spline could not be solved.
    double Evaluate(double at, int derivative) const;
    bool IsSolved() const { return !m_coef.empty(); }

    // Steps of the fit, open for tests.
    void FindKnotSpan(int count, double at, int* span, int* flag) const;
    // index 1 starts afresh (values of order 1), 2 raises the order reached
    // by the previous call on this thread up to jhigh.
    void ComputeBasis(int jhigh, int index, double at, int span, double* biatx) const;
    void ComputeBasisDerivatives(double at, int span, double* work, double* out, int derivatives) const;

    const std::vector<double>& Knots() const { return m_knots; }
    const std::vector<double>& Coefficients() const { return m_coef; }

private:
    void FreeArrays();

    int m_n = 0;
    int m_k = 0;
    int m_m = 0;
    std::vector<double> m_matrix;
    std::vector<double> m_coef;
    std::vector<double> m_knots;
    std::vector<double> m_x;
    std::vector<double> m_y;
};

// Samples a curve through n points at nOut evenly spaced positions from
// `from` to `to`, clamped to [low, high]. kind: 0 natural spline,
// 1 monotone cubic, 2 B-spline, 3 linear, 4 linear above six points else
// natural spline; other kinds compute nothing. Returns 0, 1 for unusable
// arguments, 2 when memory runs out.
int InterpolateCurveValues(int kind, const double* xs, const double* ys, int n, double from, double to,
                           double low, double high, int nOut, double* out);
