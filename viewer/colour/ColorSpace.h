#pragma once
// Colour-space framework: parameter records, the colour-space base class,
// chromatic adaptation and the converter that chains two spaces through
// relative XYZ (white Y = 1, no factor of 100). Status codes: 0, 83 for a
// pair of records that cannot be converted.

#include "viewer/colour/Illuminant.h"

#include <cstdint>

namespace ColorKind {
constexpr int None = 0;
constexpr int Density = 1;
constexpr int Lab = 2;
constexpr int Lch = 3;
constexpr int XYZ = 5;
constexpr int Yxy = 7;
constexpr int Spectral = 8;
constexpr int CIECAM97s = 9;
constexpr int CIECAM02_JCh = 10;
constexpr int CIECAM02_JMh = 11;
constexpr int CIECAM02_JChab = 12;
constexpr int CIECAM02_JMhab = 13;
constexpr int LinearHueLch = 14;
constexpr int LinearHueLab = 15;
} // namespace ColorKind

constexpr int kStatusNotConvertible = 83;

int KindChannelCount(int kind);
bool IsTristimulusKind(int kind);

struct ColorSpaceParams
{
    std::int32_t kind = 0;
    std::int32_t observer = 0;  // 0: CIE 1931 2 degrees, else CIE 1964 10 degrees
    double white[3] = {0.9642, 1.0, 0.8249};
    bool useIlluminant = false;
    Illuminant illuminant;
    double startNm = 0.0;
    double endNm = 0.0;
    double stepNm = 0.0;
    double Yb = 50.0;
    double La = 300.0;
    double c = 0.69;
    double Nc = 1.0;
    double FLL = 1.0;
    double F = 1.0;

    ColorSpaceParams() { Init(); }

    void Init();
    int ChannelCount() const;
    bool Equals(const ColorSpaceParams& other) const;
    bool SameWhite(const ColorSpaceParams& other) const;
    void SetViewingPreset(int preset);
    // The white a colour space uses: the illuminant's when asked for.
    const double* EffectiveWhite() const { return useIlluminant ? illuminant.whiteXYZ : white; }
};

class cColorSpace
{
public:
    virtual ~cColorSpace() = default;
    virtual void ToXYZ(const double* in, double* xyz) = 0;
    virtual void FromXYZ(const double* xyz, double* out) = 0;
    virtual void Convert(const double* in, double* out) = 0;
};

// A colour space: Convert does nothing.
class cColorSpaceStage : public cColorSpace
{
public:
    void Convert(const double*, double*) override {}
};

// A pairwise converter: ToXYZ and FromXYZ do nothing.
class cColorSpaceDirect : public cColorSpace
{
public:
    void ToXYZ(const double*, double*) override {}
    void FromXYZ(const double*, double*) override {}
};

struct ChromaticAdaptation
{
    std::int32_t method = 0;
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    // 0 identity, 1 XYZ scaling, 2..4 Bradford (linear).
    void Init(int method, const double* sourceWhite, const double* destinationWhite);
    void Apply(const double* in, double* out) const;
    void GetMatrix(double* out) const;
};

class cColorConverter
{
public:
    cColorConverter();
    ~cColorConverter();
    cColorConverter(const cColorConverter&) = delete;
    cColorConverter& operator=(const cColorConverter& other);

    int SetSource(const ColorSpaceParams& params);
    int SetDestination(const ColorSpaceParams& params);
    int GetSource(ColorSpaceParams& params) const;
    int GetDestination(ColorSpaceParams& params) const;
    int SetAdaptation(int method);
    int GetAdaptation() const { return m_adaptationMethod; }
    // 0, or 83 (output untouched) when no conversion chain exists.
    int Convert(const double* in, double* out);
    int ConvertFloat(const float* in, float* out);
    int GetAdaptationMatrix(double* out) const;
    int Build();
    int Validate();

private:
    void FreeStages();

    ColorSpaceParams m_source;
    ColorSpaceParams m_destination;
    bool m_identity = false;
    cColorSpace* m_sourceStage = nullptr;
    cColorSpace* m_destinationStage = nullptr;
    cColorSpace* m_direct = nullptr;
    std::int32_t m_adaptationMethod = 0;
    ChromaticAdaptation* m_adaptation = nullptr;
    double* m_sourceBuffer = nullptr;
    double* m_destinationBuffer = nullptr;
    int m_sourceChannels = 0;
    int m_destinationChannels = 0;
};

// Fills the record for a curve-data type (only the fields of that type).
void DefaultColorSpaceParams(int dataType, ColorSpaceParams& params);
void ChromaticityToXYZ(double x, double y, double* xyz);

int ToUInt8(double x);
int ToInt8(double x);
int ToUInt16(double x);
int ToInt16(double x);
std::int32_t ToInt32(double x);
