#pragma once
// CIE tristimulus spaces of the framework (XYZ, Yxy, Lab, LCh), the two
// rectangular/polar converters and the density converter.

#include "viewer/colour/ColorSpace.h"

class cColorSpaceXYZ : public cColorSpaceStage
{
public:
    explicit cColorSpaceXYZ(const ColorSpaceParams&) {}
    void ToXYZ(const double* in, double* xyz) override;
    void FromXYZ(const double* xyz, double* out) override;
};

class cColorSpaceYxy : public cColorSpaceStage
{
public:
    explicit cColorSpaceYxy(const ColorSpaceParams& params);
    void ToXYZ(const double* in, double* xyz) override;
    void FromXYZ(const double* xyz, double* out) override;

private:
    double m_xw;
    double m_yw;
};

class cColorSpaceLab : public cColorSpaceStage
{
public:
    explicit cColorSpaceLab(const ColorSpaceParams& params);
    void ToXYZ(const double* in, double* xyz) override;
    void FromXYZ(const double* xyz, double* out) override;

protected:
    double m_white[3];
};

class cColorSpaceLch : public cColorSpaceLab
{
public:
    explicit cColorSpaceLch(const ColorSpaceParams& params) : cColorSpaceLab(params) {}
    void ToXYZ(const double* in, double* xyz) override;
    void FromXYZ(const double* xyz, double* out) override;
};

class cColorSpaceLabtoLch : public cColorSpaceDirect
{
public:
    void Convert(const double* in, double* out) override;
};

class cColorSpaceLchtoLab : public cColorSpaceDirect
{
public:
    void Convert(const double* in, double* out) override;
};

// Prepares the illuminant weights on the spectral grid; the conversion
// itself writes four zeros (no density computation is defined).
class cColorSpaceDensity : public cColorSpaceDirect
{
public:
    cColorSpaceDensity(const ColorSpaceParams& destination, const ColorSpaceParams& source);
    ~cColorSpaceDensity() override;
    cColorSpaceDensity(const cColorSpaceDensity&) = delete;
    cColorSpaceDensity& operator=(const cColorSpaceDensity&) = delete;
    void Convert(const double* in, double* out) override;

    int SampleCount() const { return m_count; }
    const double* Weights() const { return m_weights; }

private:
    int m_count = 0;
    double* m_weights = nullptr;
};

// The Lab formulas of the framework on a given white (negative ratios of
// the inverse become 0 unless asked to pass through).
void LabToXYZOnWhite(const double* lab, const double* white, double* xyz, bool clipNegative = true);
void XYZToLabOnWhite(const double* xyz, const double* white, double* lab);
