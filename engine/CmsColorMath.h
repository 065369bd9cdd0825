#pragma once
// Small colour formulas the profile builders share: XYZ <-> CIELAB against
// D50 with derivatives, and the colour differences the statistics report.
// XYZ is on the scale where the D50 white has Y = 1.

namespace cms {

inline constexpr double kD50X = 0.9642;
inline constexpr double kD50Y = 1.0;
inline constexpr double kD50Z = 0.8249;

// Lab of xyz against white (null: D50). With dLab (3 x 3, row-major, Lab
// rows, XYZ columns) also the derivatives.
void XyzToLab(const double xyz[3], double lab[3], double* dLab = nullptr, const double* white = nullptr);
void LabToXyz(const double lab[3], double xyz[3], const double* white = nullptr);

double DeltaE76(const double a[3], const double b[3]);
double DeltaE94(const double a[3], const double b[3]);  // graphic arts
double DeltaECmc(const double a[3], const double b[3]); // CMC(1:1)
double DeltaE2000(const double a[3], const double b[3]);

// Hue angle in degrees 0..360 and chroma of a Lab colour.
double HueDegrees(const double lab[3]);
double Chroma(const double lab[3]);

} // namespace cms
