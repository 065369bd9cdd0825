#pragma once
// Tabulated and computed illuminant spectra with their white points (Y = 1).
// Types: 0 none, 1 daylight-like at a temperature, 2 blackbody, 3 CIE A
// (blackbody at 2856 K), 5 CIE C, 6 equal energy, 7..9 F1..F3, 13..17
// F7..F11, 19 caller-supplied. Tabulated types are stored as type 19.

#include <cstdint>

// Samples of a grid: trunc((end - start) / step + 0.5) + 1, or 0 for a grid
// with a step <= 0, an end before its start or an absurd size.
int GridSampleCount(double startNm, double endNm, double stepNm);

class Illuminant
{
public:
    std::int32_t type = 0;
    double temperature = 0.0;
    double startNm = 0.0;
    double endNm = 0.0;
    double stepNm = 0.0;
    std::int32_t count = 0;
    double* samples = nullptr;
    double whiteXYZ[3] = {0.0, 0.0, 0.0};

    Illuminant() = default;
    Illuminant(int type, double temperature);
    Illuminant(const double* samples, double startNm, double endNm, double stepNm);
    Illuminant(const Illuminant& other);
    Illuminant& operator=(const Illuminant& other);
    ~Illuminant();

    void Set(int type, double temperature);
    void SetCustom(const double* samples, double startNm, double endNm, double stepNm);
    bool Equals(const Illuminant& other) const;
    // n values on start + i * step: 100 for the empty illuminant, else the
    // linear interpolation of the samples, 0 outside them.
    void Resample(double* out, double startNm, double stepNm, int n) const;

private:
    void Clear();
    void SetGrid10(int type, double temperature, const double* values);
    void ComputeWhite();
};
