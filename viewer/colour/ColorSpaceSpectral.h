#pragma once
// Spectral samples on a wavelength grid integrated into relative XYZ with
// the CIE 1931 2 degree or 1964 10 degree observer.

#include "viewer/colour/ColorSpace.h"

class cColorSpaceSpectral : public cColorSpaceStage
{
public:
    explicit cColorSpaceSpectral(const ColorSpaceParams& params);
    ~cColorSpaceSpectral() override;
    cColorSpaceSpectral(const cColorSpaceSpectral&) = delete;
    cColorSpaceSpectral& operator=(const cColorSpaceSpectral&) = delete;

    void ToXYZ(const double* in, double* xyz) override;
    void FromXYZ(const double*, double*) override {}

    int SampleCount() const { return m_count; }

private:
    Illuminant m_illuminant;
    double m_start;
    double m_step;
    int m_count = 0;
    double* m_weights = nullptr;
    int m_first[3] = {0, 0, 0};
    int m_last[3] = {-1, -1, -1};
    double* m_cmf[3] = {nullptr, nullptr, nullptr};  // values m_first..m_last
    double m_k = 0.0;
    double m_fx = 0.0;
    double m_fz = 0.0;
};
