#pragma once
// Interpolation, splines and heap sorts on plain arrays. Knots increase
// strictly; routines named 1Based use x[1..n]. A slope above 9.9e29 asks for
// a natural spline end. A zero-width interval gives 0.

void InterpolateLinear1Based(const double* x, const double* y, int n, double t, double* out);
void InterpolateLinearF(const float* x, const float* y, int n, float t, float* out);
bool InterpolateVector(const double* x, const double* table, int n, int a, double t, double* out);

void ComputeSplineSecondDerivatives1Based(const double* x, const double* y, int n, double slope1, double slopeN,
                                          double* y2);
void ComputeSplineSecondDerivativesMulti(const double* x, const double* y, int n, int a, double slope1,
                                         double slopeN, double* y2);
void EvaluateCubicSpline1Based(const double* x, const double* y, const double* y2, int n, double t, double* out);
void EvaluateCubicSplineMulti(const double* x, const double* y, const double* y2, int n, int a, double t,
                              double* out);
void EvaluateCubicSplineNonNegative(const double* x, const double* y, const double* y2, int n, double t,
                                    double* out);

void EvaluateMonotoneSegment(double x0, double y0, double m0, double x1, double y1, double m1, double t,
                             double* out);
void InterpolateMonotoneCubic(const double* x, const double* y, int n, double t, double* out);
void ComputeMonotoneSlopesMulti(const double* x, const double* y, int n, int a, double slope1, double slopeN,
                                double* m);
void ComputeMonotoneSlopesMultiBuffered(const double* x, const double* y, int n, int a, double slope1,
                                        double slopeN, double* m, double* secants);
bool EvaluateMonotoneCubicMulti(const double* x, const double* y, const double* m, int n, int a, double t,
                                double* out);

void HeapSort1Based(int n, double* keys);
void HeapSort(int n, double* keys);
void HeapSortWithIndex(int n, double* keys, int* index);
void HeapSortInts(int n, int* keys);
void HeapSortWithIndexDescending(int n, double* keys, int* index);
void PartialHeapSortWithIndexDescending(int n, double* keys, int* index, int m);
// keys[1..n] with companion[1..n], ascending.
void HeapSortWithCompanion1Based(int n, double* keys, int* companion);

// Three-level tables: count rows along axis 1, each of n (lines) lines
// along axis 2, each of knots along axis 3. point = (t2, t3); the curve
// along axis 1 is evaluated at the k queries into out (k x a values).
void InterpolateTableLinear(const double* axis1, const double* axis2, const double* axis3, const double* values,
                            int count, int n, int m, const double* point, const double* queries, int k, double* out);
void PrepareTableSlopes(const double* axis3, const double* values, int count, int n, int m, double* slopes);
void InterpolateTableMonotone(const double* axis1, const double* axis2, const double* axis3, const double* values,
                              const double* slopes, int count, int n, int m, const double* point,
                              const double* queries, int k, double* out);
// Ragged tables: line (row i, line l) holds knotCounts[i * lines + l] knots
// of a channels at values + (i * lines + l) * maxKnots * a. Lines and rows
// whose interpolation fails are left out of the next level.
void InterpolateRaggedTableLinear(const double* axis1, const double* axis2, const double* axis3,
                                  const double* values, int count, int lines, int maxKnots, const int* knotCounts,
                                  int a, const double* point, const double* queries, int k, double* out);
void PrepareRaggedSlopes(const double* axis3, const double* values, int count, int lines, int maxKnots,
                         const int* knotCounts, int a, double* slopes);
void PrepareRaggedSlopesBuffered(const double* axis3, const double* values, int count, int lines, int maxKnots,
                                 const int* knotCounts, int a, double* slopes, double* secants);
// axes3: one axis per row and line, at axes3 + (i * lines + l) * maxKnots.
void InterpolateRaggedTableMonotone(const double* axis1, const double* axis2, const double* axes3,
                                    const double* values, const double* slopes, int count, int lines, int maxKnots,
                                    const int* knotCounts, int a, const double* point, const double* queries, int k,
                                    double* out);
// work: (count + lines) * (1 + 2a) doubles; secants: max(count, lines).
void InterpolateRaggedTableMonotoneBuffered(const double* axis1, const double* axis2, const double* axes3,
                                            const double* values, const double* slopes, int count, int lines,
                                            int maxKnots, const int* knotCounts, int a, const double* point,
                                            const double* queries, int k, double* out, double* secants,
                                            double* work);
