#include "instruments/sim/ChartSheet.h"

#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "engine/CmsInterfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

constexpr std::uint32_t kCmyk = 0x434D594B;
constexpr std::uint32_t kRgb = 0x52474220;
constexpr std::uint32_t kLab = 0x4C616220;
constexpr char kSrgbProfile[] = "/usr/share/color/icc/sRGB.icc";
constexpr double kWhite[3] = {0.9642, 1.0, 0.8249};

double LabF(double t)
{
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
}

double LabFInverse(double t)
{
    return t * t * t > 216.0 / 24389.0 ? t * t * t : (116.0 * t - 16.0) * 27.0 / 24389.0;
}

void LabToXyz(const double lab[3], double xyz[3])
{
    const double fy = (lab[0] + 16.0) / 116.0;
    xyz[0] = kWhite[0] * LabFInverse(fy + lab[1] / 500.0);
    xyz[1] = kWhite[1] * LabFInverse(fy);
    xyz[2] = kWhite[2] * LabFInverse(fy - lab[2] / 200.0);
}

void XyzToLab(const double xyz[3], double lab[3])
{
    const double fx = LabF(xyz[0] / kWhite[0]), fy = LabF(xyz[1] / kWhite[1]), fz = LabF(xyz[2] / kWhite[2]);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

std::uint16_t To16(double v, double scale)
{
    const double x = std::round(std::clamp(v, 0.0, scale) / scale * 65535.0);
    return static_cast<std::uint16_t>(x);
}

} // namespace

std::unique_ptr<CChartSheet> CChartSheet::Create(const IPatchChart& chart,
                                                 const std::vector<std::array<double, 4>>& deviceValues,
                                                 const ChartSheetOptions& options, std::string* why)
{
    auto fail = [&](const std::string& text) -> std::unique_ptr<CChartSheet> {
        if (why)
            *why = text;
        return nullptr;
    };
    const long count = chart.GetPatchCount(0);
    if (count < 0 || static_cast<std::size_t>(count) != deviceValues.size())
        return fail("the chart has " + std::to_string(count) + " patches but " +
                    std::to_string(deviceValues.size()) + " device values were given");
    if (options.colorSpace != kCmyk && options.colorSpace != kRgb)
        return fail("only CMYK and RGB charts can be printed");

    CmsPtr<ICmsProfile> loader;
    HRESULT hr = CreateProfileLoader(loader.Out(), 1);
    if (FAILED(hr))
        return fail("the colour engine cannot be started");
    CmsPtr<ICmsProfileObject> device, lab;
    std::string path = options.profilePath;
    if (path.empty() && options.colorSpace == kRgb)
        path = kSrgbProfile;
    if (!path.empty())
        hr = OpenEngineProfile(path.c_str(), device.Out(), loader.Get());
    if (path.empty() || (FAILED(hr) && options.profilePath.empty()))
        hr = loader->GetDefaultProfile(options.colorSpace, device.Out());
    if (FAILED(hr) || !device)
        return fail("the reference profile " + path + " cannot be opened");
    hr = loader->GetDefaultProfile(kLab, lab.Out());
    if (FAILED(hr) || !lab)
        return fail("the engine has no Lab profile");
    IccProfileHeader header{};
    device->GetProfileHeader(&header);
    if (header.colorSpace != options.colorSpace)
        return fail("the reference profile is not of the chart's colour space");

    CmsPtr<ICmsTransform> sequence;
    hr = CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, sequence);
    if (FAILED(hr))
        return fail("the colour engine cannot make a transform");
    std::int32_t appended = 0;
    ICmsProfileObject* profiles[2] = {device.Get(), lab.Get()};
    for (ICmsProfileObject* p : profiles)
        if (FAILED(sequence->AppendProfiles(1, &p, &appended)))
            return fail("the colour engine refused the reference profile");
    CmsPtr<ICmsTransformFactory> factory;
    if (FAILED(CmsQueryRequired(loader.Get(), IID_ICmsTransformFactory, factory)))
        return fail("the colour engine has no transform factory");
    const std::int32_t intents[2] = {CmsRenderingIntent::RelativeColorimetric,
                                     CmsRenderingIntent::RelativeColorimetric};
    CmsPtr<ICmsTranslator> translator;
    if (FAILED(factory->CreateTransform(sequence.Get(), 2, intents, translator.Out())) || !translator)
        return fail("the colour engine cannot transform through the reference profile");

    // Every patch plus the paper as the last record.
    std::vector<ColorValue> in(static_cast<std::size_t>(count) + 1), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        ColorValue& c = in[i];
        std::memset(&c, 0, sizeof c);
        const bool paper = i == static_cast<std::size_t>(count);
        if (options.colorSpace == kCmyk) {
            c.kind = ColorKind::Cmyk16;
            for (int k = 0; k < 4; ++k)
                ColorValueSet16(c, k, paper ? 0 : To16(deviceValues[i][static_cast<std::size_t>(k)], 100.0));
        } else {
            c.kind = ColorKind::Rgb16;
            for (int k = 0; k < 3; ++k)
                ColorValueSet16(c, k, paper ? 65535 : To16(deviceValues[i][static_cast<std::size_t>(k)], 255.0));
        }
    }
    if (FAILED(translator->TranslateColors(in.data(), static_cast<std::int32_t>(in.size()), out.data(), 0)))
        return fail("the colour engine could not transform the chart's values");

    std::unique_ptr<CChartSheet> sheet(new CChartSheet(chart));
    std::string profilePath;
    GetProfileFilePath(profilePath, device.Get());
    sheet->m_profilePath = profilePath;
    std::mt19937 random(options.seed);
    std::normal_distribution<double> normal(0.0, options.noise > 0 ? options.noise : 1.0);
    sheet->m_profileLab.resize(static_cast<std::size_t>(count));
    sheet->m_printedLab.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.size(); ++i) {
        ColorValue v{};
        if (!Lab16ToLab(&v, &out[i]))
            return fail("the colour engine gave no Lab values");
        std::array<double, 3> value{ColorValueGetDouble(v, 0), ColorValueGetDouble(v, 1), ColorValueGetDouble(v, 2)};
        if (i == static_cast<std::size_t>(count)) {
            sheet->m_paper = value;
            continue;
        }
        sheet->m_profileLab[i] = value;
        if (options.noise > 0)
            for (double& component : value)
                component += std::clamp(normal(random), -3 * options.noise, 3 * options.noise);
        sheet->m_printedLab[i] = value;
    }
    return sheet;
}

int CChartSheet::GetPageCount() const
{
    return m_chart.GetPageCount();
}

void CChartSheet::GetPageSize(double& width, double& height) const
{
    m_chart.GetPageSize(width, height);
}

std::array<double, 3> CChartSheet::PrintedLab(long index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_printedLab.size())
        return m_paper;
    return m_printedLab[static_cast<std::size_t>(index)];
}

std::array<double, 3> CChartSheet::ProfileLab(long index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_profileLab.size())
        return m_paper;
    return m_profileLab[static_cast<std::size_t>(index)];
}

bool CChartSheet::PatchCentre(long index, int* page, double* x, double* y) const
{
    return ChartPatchCentre(m_chart, index, page, x, y);
}

long CChartSheet::PatchAt(int page, double x, double y, double margin) const
{
    double px, py, gx, gy, ox, oy;
    m_chart.GetPatchSize(px, py);
    m_chart.GetPatchSpacing(gx, gy);
    m_chart.GetGridOrigin(ox, oy);
    if (px <= 0 || py <= 0)
        return -1;
    const double u = (x - ox) / (px + gx), v = (y - oy) / (py + gy);
    if (!(u >= 0) || !(v >= 0) || u > 1e6 || v > 1e6)
        return -1;
    const int row = static_cast<int>(u), column = static_cast<int>(v);
    const double inX = x - ox - row * (px + gx), inY = y - oy - column * (py + gy);
    if (inX < margin || inX > px - margin || inY < margin || inY > py - margin)
        return -1;
    return m_chart.GetChartPatch(page, column, row);
}

bool CChartSheet::MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const
{
    double width, height;
    GetPageSize(width, height);
    if (page < 0 || page >= GetPageCount() || !(x >= 0 && x <= width && y >= 0 && y <= height))
        return false;
    const double radius = std::max(0.0, apertureMm / 2);
    // The whole aperture on one patch: that patch's colour.
    const long whole = PatchAt(page, x, y, radius);
    if (whole >= 0) {
        const auto v = PrintedLab(whole);
        std::copy(v.begin(), v.end(), lab);
        return true;
    }
    // Otherwise the light mixes: average what lies under the aperture.
    constexpr int kSteps = 9;
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int i = 0; i < kSteps; ++i)
        for (int j = 0; j < kSteps; ++j) {
            const double dx = radius * (2.0 * (i + 0.5) / kSteps - 1.0);
            const double dy = radius * (2.0 * (j + 0.5) / kSteps - 1.0);
            if (dx * dx + dy * dy > radius * radius && radius > 0)
                continue;
            const long patch = PatchAt(page, x + dx, y + dy, 0.0);
            const auto v = patch >= 0 ? PrintedLab(patch) : m_paper;
            double xyz[3];
            LabToXyz(v.data(), xyz);
            for (int k = 0; k < 3; ++k)
                sum[k] += xyz[k];
            ++n;
        }
    for (double& s : sum)
        s /= std::max(n, 1);
    XyzToLab(sum, lab);
    return true;
}
