#pragma once
// Colour differences. The weighted formulas take CIE L*a*b* relative to D50,
// the first colour being the reference whose chroma and hue set the weights.

double EuclideanDeltaE(const double* p, const double* q);
double DeltaECMC2to1(const double* reference, const double* sample);
double DeltaECMC1to1(const double* reference, const double* sample);
double DeltaECIE94(const double* reference, const double* sample);
