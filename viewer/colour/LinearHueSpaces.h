#pragma once
// Lab and LCh re-expressed through the shared Munsell hue model, and the
// direct converters between Lab, LCh and the linear-hue forms. Without a
// hue model the conversions through it leave the output untouched.

#include "viewer/colour/ColorSpace.h"

class HueModel;

class cColorSpaceLinearHue : public cColorSpace
{
public:
    cColorSpaceLinearHue();
    void ToXYZ(const double*, double*) override {}
    void FromXYZ(const double*, double*) override {}
    void Convert(const double*, double*) override {}

protected:
    // The model's maps on LCh triples; false without a model or a cell.
    bool Forward(const double* lch, double* out) const;
    bool Inverse(const double* lch, double* out) const;

    HueModel* m_model = nullptr;
};

class cColorSpaceLinearHueLab : public cColorSpaceLinearHue
{
public:
    explicit cColorSpaceLinearHueLab(const ColorSpaceParams& params);
    void ToXYZ(const double* in, double* xyz) override;
    void FromXYZ(const double* xyz, double* out) override;

private:
    double m_white[3];
};

class cColorSpaceLinearHueLch : public cColorSpaceLinearHue
{
public:
    explicit cColorSpaceLinearHueLch(const ColorSpaceParams& params);
    void ToXYZ(const double* in, double* xyz) override;
    void FromXYZ(const double* xyz, double* out) override;

private:
    double m_white[3];
};

#define QUAREL_LINEAR_HUE_CONVERTER(name)                      \
    class name : public cColorSpaceLinearHue                   \
    {                                                          \
    public:                                                    \
        void Convert(const double* in, double* out) override;  \
    };

QUAREL_LINEAR_HUE_CONVERTER(cColorSpaceLabtoLHLab)
QUAREL_LINEAR_HUE_CONVERTER(cColorSpaceLabtoLHLch)
QUAREL_LINEAR_HUE_CONVERTER(cColorSpaceLchtoLHLab)
QUAREL_LINEAR_HUE_CONVERTER(cColorSpaceLchtoLHLch)
QUAREL_LINEAR_HUE_CONVERTER(cColorSpaceLHLabtoLab)
QUAREL_LINEAR_HUE_CONVERTER(cColorSpaceLHLabtoLch)
QUAREL_LINEAR_HUE_CONVERTER(cColorSpaceLHLchtoLab)
QUAREL_LINEAR_HUE_CONVERTER(cColorSpaceLHLchtoLch)
#undef QUAREL_LINEAR_HUE_CONVERTER

class cColorSpaceLHLabtoLHLch : public cColorSpaceDirect
{
public:
    void Convert(const double* in, double* out) override;
};

class cColorSpaceLHLchtoLHLab : public cColorSpaceDirect
{
public:
    void Convert(const double* in, double* out) override;
};
