#pragma once
// Colour arithmetic done without the colour engine. Triples are three
// consecutive doubles: Lab (L, a, b), XYZ, LCh (h in degrees), (Y, x, y).
// "XYZ relative" means X/Xn, Y/Yn, Z/Zn (the white is 1, 1, 1).

#include <cstdint>

void LabToXYZRelative(const double* lab, double* xyz);
void LabToXYZRelativeArray(double* triples, int n);
void XYZRelativeToLab(const double* xyz, double* lab);
void XYZToLab(const double* xyz, double* lab);
void LabToLCh(const double* lab, double* lch);
void LChToLab(const double* lch, double* lab);
void LabToLChF(const float* lab, float* lch);
void LChToLabF(const float* lch, float* lab);
void LxyToLab(const double* lxy, double* lab);
void YxyToXYZ(const double* yxy, double* xyz);
double Distance3(const double* a, const double* b);

// white and primaries: xw, yw, xr, yr, xg, yg, xb, yb. 0, or 70 when the
// primaries do not span a space.
int BuildRgbXYZMatrices(const double* whiteAndPrimaries, double* xyzToRgb, double* rgbToXyz);
// rgb receives 3 bytes per triple; returns n.
int XYZArrayToRgbBytes(const double* xyzToRgb, double gamma, const double* xyz, std::uint8_t* rgb, int n);
int LabToRgbBytes(const double* lab, std::uint8_t* rgb, double gamma);

int CctFromChromaticity(double x, double y, double* kelvin);
int ChromaticityFromCct(unsigned kelvin, double* x, double* y);

// 512 characters: the two upper-case hex digits of each byte value.
void BuildHexByteTable(char* table);
