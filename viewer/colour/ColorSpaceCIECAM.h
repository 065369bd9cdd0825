/*
 * Declares two colour appearance stages that turn XYZ into lightness, chroma and hue and back. The
 * first does the work in its own FromXYZ and ToXYZ. The second keeps the model in the const
 * Forward and Inverse, which speak JCh, and adds converters to three other forms; its four
 * subclasses override FromXYZ and ToXYZ so that each offers one form. Viewing conditions come in
 * through the constructor's ColorSpaceParams, so an object belongs to one set of them.
 */
#pragma once
// The CIECAM97s and CIECAM02 appearance models on the framework's XYZ
// scale (white Y = 1; on a white with Y = 100 they are the published models).

#include "viewer/colour/ColorSpace.h"

class cColorSpaceCIECAM97s : public cColorSpaceStage
{
public:
    explicit cColorSpaceCIECAM97s(const ColorSpaceParams& params);
    void FromXYZ(const double* xyz, double* jch) override;
    void ToXYZ(const double* jch, double* xyz) override;

    static double Eccentricity(double h);
    double Nbb() const { return m_Nbb; }

private:
    double m_c, m_Nc, m_D, m_FL, m_n, m_Nbb, m_z;
    double m_white[3];
    double m_Rw, m_Gw, m_Bw, m_p, m_Aw;
};

class cColorSpaceCIECAM02 : public cColorSpaceStage
{
public:
    explicit cColorSpaceCIECAM02(const ColorSpaceParams& params);

    void Forward(const double* xyz, double* jch) const;
    void Inverse(const double* jch, double* xyz) const;
    double FL() const { return m_FL; }

    // Conversions between the four forms (h in degrees).
    void JChToJMh(const double* in, double* out) const;
    // The published model has M = C * FL^0.25, so undoing it depends on this object's FL; an M
    // computed under other viewing conditions gives a different C.
    void JMhToJCh(const double* in, double* out) const;
    void JChToJChab(const double* in, double* out) const;
    // Hue is the angle of (a, b), so at a = b = 0 it carries no information.
    void JChabToJCh(const double* in, double* out) const;
    void JMhToJMhab(const double* in, double* out) const;
    void JMhabToJMh(const double* in, double* out) const;
    void JChToJMhab(const double* in, double* out) const;
    void JMhabToJCh(const double* in, double* out) const;

private:
    double m_c, m_Nc, m_D, m_FL, m_n, m_Nbb, m_z;
    double m_white[3];
    double m_Dfactor[3];  // Yw * D / Rw + 1 - D, likewise G and B
    double m_Aw;
};

class cColorSpaceCIECAM02_JCh : public cColorSpaceCIECAM02
{
public:
    using cColorSpaceCIECAM02::cColorSpaceCIECAM02;
    void FromXYZ(const double* xyz, double* out) override;
    void ToXYZ(const double* in, double* xyz) override;
};

class cColorSpaceCIECAM02_JMh : public cColorSpaceCIECAM02
{
public:
    using cColorSpaceCIECAM02::cColorSpaceCIECAM02;
    void FromXYZ(const double* xyz, double* out) override;
    void ToXYZ(const double* in, double* xyz) override;
};

class cColorSpaceCIECAM02_JChab : public cColorSpaceCIECAM02
{
public:
    using cColorSpaceCIECAM02::cColorSpaceCIECAM02;
    void FromXYZ(const double* xyz, double* out) override;
    void ToXYZ(const double* in, double* xyz) override;
};

class cColorSpaceCIECAM02_JMhab : public cColorSpaceCIECAM02
{
public:
    using cColorSpaceCIECAM02::cColorSpaceCIECAM02;
    void FromXYZ(const double* xyz, double* out) override;
    void ToXYZ(const double* in, double* xyz) override;
};
