#pragma once
// A synthetic printer for the printer-profiling tests, and helpers that drive
// the engine as the printer workflow does: make a model, print and "measure"
// its targets through the synthetic printer, build.
//
// The synthetic printer: paper Lab (95, 0, -2); solid colourants C, M, Y, K,
// Orange, Green, Red, Blue (the Hexachrome row for Hexachrome printers); a
// tint t covers u = t + 0.6 t (1 - t); per XYZ channel c
//   XYZ_c = paper_c * prod_i (1 - u_i + u_i r_ic^(1/1.8))^1.8
//           * exp(-0.05 * sum_{i<j} u_i u_j),     r_ic = solid_ic / paper_c,
// and Gaussian noise of sigma 0.3 in L*, a*, b* from a seeded generator. An
// RGB printer drives C, M, Y with 1 - R, 1 - G, 1 - B.

#include "engine/CmsColorMath.h"
#include "engine/CmsError.h"
#include "engine/CmsInterfaces.h"
#include "tests/engine/EngineTestUtil.h"

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace printertest {

using enginetest::Query;

class SyntheticPrinter
{
public:
    // channels: 3 (RGB printer), 4..8 inks. hexachrome: the Hexachrome inks.
    SyntheticPrinter(int channels, bool rgb, std::uint32_t seed, double noise = 0.3, bool hexachrome = false)
        : m_n(channels), m_rgb(rgb), m_rng(seed), m_noise(noise)
    {
        const double paperLab[3] = {95, 0, -2};
        cms::LabToXyz(paperLab, m_paper);
        static const double kSolids[8][3] = {{62, -44, -50},         {52, 81, -7},           {95, -6, 95},
                                             {12, 2, 0},             {63.1, 60.04, 103.95},  {35.28, -62.74, 25.6},
                                             {43.82, 73.65, 17.53},  {31.78, 56.83, -106.48}};
        static const double kHexa[6][3] = {{39.77, -23.43, -57.16}, {34.77, 62.82, 15.62}, {83.38, 7.11, 104.69},
                                           {3.33, 1.87, 0.37},      {63.1, 60.04, 103.95}, {35.28, -62.74, 25.6}};
        const int inks = rgb ? 3 : channels;
        for (int i = 0; i < inks; ++i) {
            double xyz[3];
            cms::LabToXyz(hexachrome ? kHexa[i] : kSolids[i], xyz);
            for (int c = 0; c < 3; ++c)
                m_r[i][c] = std::pow(xyz[c] / m_paper[c], 1 / 1.8);
        }
        for (auto& s : m_scale)
            s = 1.0;
    }

    // Less density of one ink: its coverage scaled (0.9 = 10 % less).
    void SetInkStrength(int ink, double scale) { m_scale[std::size_t(ink)] = scale; }

    // Noise-free Lab of device values (RGB: channel values, 1 = white).
    void Lab(const double* device, double lab[3]) const
    {
        const int inks = m_rgb ? 3 : m_n;
        double u[8];
        for (int i = 0; i < inks; ++i) {
            const double t = std::clamp(m_rgb ? 1.0 - device[i] : device[i], 0.0, 1.0);
            u[i] = (t + 0.6 * t * (1 - t)) * m_scale[std::size_t(i)];
        }
        double s = 0;
        for (int i = 0; i < inks; ++i)
            for (int j = i + 1; j < inks; ++j)
                s += u[i] * u[j];
        double xyz[3];
        for (int c = 0; c < 3; ++c) {
            double p = 1;
            for (int i = 0; i < inks; ++i)
                p *= 1 - u[i] + u[i] * m_r[i][c];
            xyz[c] = m_paper[c] * std::pow(p, 1.8) * std::exp(-0.05 * s);
        }
        cms::XyzToLab(xyz, lab);
    }

    // A measurement: the Lab plus noise.
    void Measure(const double* device, double lab[3])
    {
        Lab(device, lab);
        std::normal_distribution<double> nd(0.0, m_noise);
        for (int c = 0; c < 3; ++c)
            lab[c] += m_noise > 0 ? nd(m_rng) : 0.0;
    }

    int Channels() const { return m_n; }

private:
    int m_n;
    bool m_rgb;
    std::mt19937 m_rng;
    double m_noise;
    double m_paper[3];
    double m_r[8][3] = {};
    std::array<double, 8> m_scale{};
};

// Device values 0..1 of a patch's source colour.
inline std::vector<double> DeviceValues(const ColorValue& c, int channels)
{
    std::vector<double> v(static_cast<std::size_t>(channels));
    for (int i = 0; i < channels; ++i) {
        if (c.kind >= 13) {
            v[std::size_t(i)] = c.channels[i] / 255.0;
        } else {
            std::uint16_t u = 0;
            std::memcpy(&u, c.channels + 2 * i, 2);
            v[std::size_t(i)] = u / 65535.0;
        }
    }
    return v;
}

// "Prints" every patch of a set and stores the reading; holdOut(i) true
// leaves patch i unread.
template <class HoldOut>
void MeasureSet(ICmsPatchSet* set, SyntheticPrinter& printer, HoldOut holdOut)
{
    std::int32_t n = 0;
    ASSERT_EQ(S_OK, set->GetCount(&n));
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<ICmsPatch> patch;
        ASSERT_EQ(S_OK, set->GetPatch(i, patch.Out()));
        ColorValue c{};
        ASSERT_EQ(S_OK, patch->GetSourceColor(&c));
        const auto d = DeviceValues(c, printer.Channels());
        double lab[3] = {-10000, -10000, -10000};
        if (!holdOut(i))
            printer.Measure(d.data(), lab);
        ASSERT_EQ(S_OK, patch->SetMeasuredLab(lab));
    }
}
inline void MeasureSet(ICmsPatchSet* set, SyntheticPrinter& printer)
{
    MeasureSet(set, printer, [](std::int32_t) { return false; });
}

inline std::uint32_t SpaceOf(int channels, bool rgb)
{
    if (rgb)
        return CmsSig("RGB ");
    static const std::uint32_t spaces[] = {0, 0, 0, 0, CmsSig("CMYK"), CmsSig("5CLR"), CmsSig("6CLR"), CmsSig("7CLR"),
                                           CmsSig("8CLR")};
    return spaces[channels];
}

inline PrinterModelParams ModelParams(std::uint32_t space, int channels)
{
    PrinterModelParams p{};
    p.one = 1;
    p.connection = CmsSig("Lab ");
    p.deviceSpace = space;
    p.additive = space == CmsSig("RGB ") ? -1 : 0;
    p.channels = channels;
    p.totalInk = channels;
    for (int i = 0; i < channels; ++i)
        p.channelMaximum[i] = 1.0;
    return p;
}

inline PatchSetParams SetParams(std::int32_t level, double inkLimitPercent)
{
    PatchSetParams p{};
    p.size = 400;
    p.level = level;
    p.inkLimit = inkLimitPercent / 100.0;
    return p;
}

// The session service of a fresh engine instance.
inline CmsPtr<ICmsProfileFile> NewSession(CmsPtr<ICmsUnknown>* keepInstance = nullptr)
{
    auto instance = enginetest::NewInstance(0);
    auto file = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
    if (keepInstance)
        *keepInstance = instance;
    return file;
}

inline CmsPtr<ICmsUnknown> NewModel(ICmsProfileFile* file, std::uint32_t space, int channels)
{
    const PrinterModelParams p = ModelParams(space, channels);
    CmsPtr<ICmsUnknown> model;
    EXPECT_EQ(S_OK, file->CreatePrinterModel(&p, model.Out()));
    return model;
}

// Records what a build reports.
struct RecordingSink : ICmsProgressSink
{
    std::vector<int> progress;
    std::vector<std::u16string> texts;
    std::function<void(int)> onProgress;
    void OnProgress(int percent) override
    {
        progress.push_back(percent);
        if (onProgress)
            onProgress(percent);
    }
    void OnText(const std::u16string& text) override { texts.push_back(text); }
};

} // namespace printertest
