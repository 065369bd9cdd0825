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
