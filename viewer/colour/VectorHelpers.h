#pragma once
// Small helpers on 3-component vectors, in double and single precision.

// out = (p1 - p2) x (p2 - p3), not normalised; its length is twice the
// triangle's area.
void TriangleNormal(const double* p1, const double* p2, const double* p3, double* out);
void TriangleNormalF(const float* p1, const float* p2, const float* p3, float* out);

double Dot3(const double* a, const double* b);
double Dot3F(const float* a, const float* b);
double Dot3Mixed(const double* a, const float* b);

// Intersection of the segment start..end with the plane n.x = d. Both ends
// count; a segment parallel to the plane (or a NaN) gives false and leaves
// out untouched.
bool SegmentPlaneIntersect(const double* n, double d, const double* end, const double* start, double* out);
bool SegmentPlaneIntersectF(const double* n, double d, const float* end, const float* start, float* out);

// sqrt(a*a + b*b) without overflow or underflow on the way.
double Pythag(double a, double b);
