/*
 * Turns device colours of a simulated print into Lab through an ICC transform, and converts
 * between Lab and XYZ. Create opens the device and Lab profiles, links them into one translator
 * and transforms the bare paper with it; an object is handed out only once all of that has worked.
 * ToLab scales values to 16 bits, sends the whole batch through the translator and unpacks the
 * results. The two Sheet functions need no engine and keep no state.
 */
#include "instruments/sim/ReferencePrint.h"

#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "core/ProfileLink.h"
#include "engine/CmsInterfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kCmyk = 0x434D594B;
constexpr std::uint32_t kRgb = 0x52474220;
constexpr std::uint32_t kLab = 0x4C616220;
constexpr char kSrgbProfile[] = "/usr/share/color/icc/sRGB.icc";
constexpr double kWhite[3] = {0.9642, 1.0, 0.8249};

// The two branches meet at t = 216/24389: the cube root gives 6/29 there, and so does the line, (8
// + 16) / 116. Near black the line avoids the cube root's unbounded slope.
double LabF(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }

// The cube of t is compared, not t itself, so the switch falls at the same point as in LabF and
// the two functions undo each other.
double LabFInverse(double t) { return t * t * t > 216.0 / 24389.0 ? t * t * t : (116.0 * t - 16.0) * 27.0 / 24389.0; }

// Clamping first keeps values outside 0..scale from overflowing the 16-bit cast. With scale 100,
// 50 gives 32767.5, which rounds to 32768, and 120 gives 65535.
std::uint16_t To16(double v, double scale)
{
    const double x = std::round(std::clamp(v, 0.0, scale) / scale * 65535.0);
    return static_cast<std::uint16_t>(x);
}

} // namespace

void SheetLabToXyz(const double lab[3], double xyz[3])
{
    const double fy = (lab[0] + 16.0) / 116.0;
    xyz[0] = kWhite[0] * LabFInverse(fy + lab[1] / 500.0);
    xyz[1] = kWhite[1] * LabFInverse(fy);
    xyz[2] = kWhite[2] * LabFInverse(fy - lab[2] / 200.0);
}

void SheetXyzToLab(const double xyz[3], double lab[3])
{
    const double fx = LabF(xyz[0] / kWhite[0]), fy = LabF(xyz[1] / kWhite[1]), fz = LabF(xyz[2] / kWhite[2]);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

struct CReferencePrint::Engine
{
    CmsPtr<ICmsTranslator> translator;
};

// Defined here because destroying the unique_ptr needs the complete Engine, which the header only
// declares.
CReferencePrint::~CReferencePrint() = default;

std::unique_ptr<CReferencePrint> CReferencePrint::Create(std::uint32_t colourSpace, const std::string& profilePath,
                                                         std::string* why)
{
    auto fail = [&](const std::string& text) -> std::unique_ptr<CReferencePrint> {
        if (why)
            *why = text;
        return nullptr;
    };
    if (colourSpace != kCmyk && colourSpace != kRgb)
        return fail("only CMYK and RGB pages can be printed");
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = CreateProfileLoader(loader.Out(), 1);
    if (FAILED(hr))
        return fail("the colour engine cannot be started");
    CmsPtr<ICmsProfileObject> device, lab;
    std::string path = profilePath;
    if (path.empty() && colourSpace == kRgb)
        path = kSrgbProfile;
    if (!path.empty())
        hr = OpenEngineProfile(path.c_str(), device.Out(), loader.Get());
    // Only a default may be replaced: an sRGB file that does not open falls back to the engine's
    // RGB profile, while a path the caller named fails below. A path still empty here means CMYK
    // and goes straight to the engine's default.
    if (path.empty() || (FAILED(hr) && profilePath.empty()))
        hr = loader->GetDefaultProfile(colourSpace, device.Out());
    if (FAILED(hr) || !device)
        return fail("the reference profile " + path + " cannot be opened");
    hr = loader->GetDefaultProfile(kLab, lab.Out());
    if (FAILED(hr) || !lab)
        return fail("the engine has no Lab profile");
    IccProfileHeader header {};
    device->GetProfileHeader(&header);
    if (header.colorSpace != colourSpace)
        return fail("the reference profile is not of the page's colour space");

    const std::int32_t intents[2] = {CmsRenderingIntent::RelativeColorimetric, CmsRenderingIntent::RelativeColorimetric};
    std::unique_ptr<CReferencePrint> print(new CReferencePrint);
    print->m_engine = std::make_unique<Engine>();
    if (FAILED(LinkProfiles(loader.Get(), {device.Get(), lab.Get()}, intents, print->m_engine->translator.Out())))
        return fail("the colour engine cannot transform through the reference profile");
    // ToLab picks its channels and scale by this field, so it has to be set before the paper is
    // transformed.
    print->m_colourSpace = colourSpace;
    GetProfileFilePath(print->m_profilePath, device.Get());
    const std::array<double, 4> paper = colourSpace == kCmyk ? std::array<double, 4> {0, 0, 0, 0}
                                                             : std::array<double, 4> {255, 255, 255, 0};
    std::vector<std::array<double, 3>> paperLab;
    if (!print->ToLab({paper}, paperLab))
        return fail("the colour engine could not transform the paper");
    print->m_paper = paperLab[0];
    return print;
}

bool CReferencePrint::ToLab(const std::vector<std::array<double, 4>>& device,
                            std::vector<std::array<double, 3>>& lab) const
{
    // Entries hold the paper colour until their result is written, so after a failure the list has
    // its full length but may mix results and paper.
    lab.assign(device.size(), m_paper);
    if (device.empty())
        return true;
    std::vector<ColorValue> in(device.size()), out(device.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        ColorValue& c = in[i];
        std::memset(&c, 0, sizeof c);
        if (m_colourSpace == kCmyk) {
            c.kind = ColorKind::Cmyk16;
            for (int k = 0; k < 4; ++k)
                ColorValueSet16(c, k, To16(device[i][static_cast<std::size_t>(k)], 100.0));
        } else {
            c.kind = ColorKind::Rgb16;
            for (int k = 0; k < 3; ++k)
                ColorValueSet16(c, k, To16(device[i][static_cast<std::size_t>(k)], 255.0));
        }
    }
    if (FAILED(m_engine->translator->TranslateColors(in.data(), static_cast<std::int32_t>(in.size()), out.data(), 0)))
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        ColorValue v {};
        if (!Lab16ToLab(&v, &out[i]))
            return false;
        lab[i] = {ColorValueGetDouble(v, 0), ColorValueGetDouble(v, 1), ColorValueGetDouble(v, 2)};
    }
    return true;
}
