#pragma once
// Rectangular and polar forms of CIE L*a*b*. Hues are in degrees, 0 <= h < 360.
// Input and output may be the same array.

void LabToLCh(const double* lab, double* lch);
void LabToLChF(const float* lab, float* lch);
void LChToLab(const double* lch, double* lab);
void LChToLabF(const float* lch, float* lab);
