#pragma once
// Exact signs of the orientation determinants the hulls decide with. A
// floating-point value is trusted when it clears its error bound; otherwise
// the determinant is evaluated exactly in floating-point expansions, so
// that points in (or within rounding of) a facet's plane are classified
// consistently whatever the scale of the coordinates. Inputs must be
// finite.

// Sign (-1, 0, +1) of the determinant of the n x n matrix whose row i is
// rows[i] - p over the coordinates 0 .. n-1 (n from 1 to 12).
int DifferenceDeterminantSign(int n, const double* const* rows, const double* p);

// Sign of the determinant of the n x n matrix whose row i (i < n) is
// rows[i+1] - rows[0] with coordinate `skip` left out of the n + 1
// coordinates (n from 1 to 11): whether the n + 1 points, projected along
// that axis, are affinely independent.
int ProjectedSpanSign(int n, const double* const* rows, int skip);

// Sign of HullFace::Volume(p) for a triangle a, b, c: of the determinant of
// the rows a - p, b - p, c - p.
int Orient3DSign(const double* a, const double* b, const double* c, const double* p);

// A facet's hyperplane for repeated tests: rows are its d vertices (d from 2
// to 12). cofactors receives d values such that the determinant of the rows
// (vertex i - p) is the sum over k of cofactors[k] * (rows[0][k] - p[k]);
// error bounds their rounding.
void HyperplaneCofactors(int d, const double* const* rows, double* cofactors, double& error);

// Sign of that determinant from the cofactors when their value clears its
// bound, else from DifferenceDeterminantSign.
int HyperplaneSign(int d, const double* const* rows, const double* cofactors, double error, const double* p);
