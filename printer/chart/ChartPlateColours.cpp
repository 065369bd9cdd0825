/*
 * Turns Lab colours into CMYK fractions through a transform linked from two named profiles, and
 * offers this as a callback on the export plates. UseDefaultPlateColours checks that both files
 * exist and installs the hook, while the transform itself waits for the first colour asked for. A
 * failed attempt is remembered, so LabToCmyk then returns false without trying again.
 */
#include "printer/chart/ChartPlateColours.h"

#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "core/ProfileLink.h"
#include "engine/CmsError.h"

#include <filesystem>
#include <memory>

CChartPlateColours::CChartPlateColours(ICmsUnknown* cms, std::string labProfile, std::string cmykProfile)
    : m_cms(CmsPtr<ICmsUnknown>::Share(cms)), m_labProfile(std::move(labProfile)),
      m_cmykProfile(std::move(cmykProfile))
{
}

HRESULT CChartPlateColours::MakeTransform()
{
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = CmsQueryRequired(m_cms.Get(), IID_ICmsProfile, loader);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileObject> lab, cmyk;
    hr = loader->OpenProfile(AnsiToWide(m_labProfile).c_str(), lab.Out());
    if (SUCCEEDED(hr))
        hr = loader->OpenProfile(AnsiToWide(m_cmykProfile).c_str(), cmyk.Out());
    // A success code with an empty pointer counts as failure too; returning hr unchanged there
    // would report success.
    if (FAILED(hr) || !lab || !cmyk)
        return FAILED(hr) ? hr : CmsFail(E_FAIL, "a default profile did not open");
    const std::int32_t intents[2] = {0, 3};
    return LinkProfiles(loader.Get(), {lab.Get(), cmyk.Get()}, intents, m_transform.Out());
}

bool CChartPlateColours::LabToCmyk(const double lab[3], double cmyk[4])
{
    // Held for the one-time creation and the translation alike, so calls from several threads run
    // one after another.
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_tried) {
        m_tried = true;
        // A failure leaves the plates on the fallback colours.
        if (FAILED(MakeTransform()))
            m_transform.Reset();
    }
    if (!m_transform)
        return false;
    ColorValue in{}, out{};
    in.kind = ColorKind::LabDouble;
    for (int c = 0; c < 3; ++c)
        ColorValueSetDouble(in, c, lab[c]);
    if (!LabToLab16(&in, &in))
        return false;
    if (FAILED(m_transform->TranslateColors(&in, 1, &out, 0)) || out.kind != ColorKind::Cmyk16)
        return false;
    // Scales 16-bit values to 0..1: 65535 gives 1.0 and 13107 gives 0.2.
    for (int c = 0; c < 4; ++c)
        cmyk[c] = ColorValueGet16(out, c) / 65535.0;
    return true;
}

void UseDefaultPlateColours(ChartExportPlates& plates, ICmsUnknown* cms, const std::string& labProfile,
                            const std::string& cmykProfile)
{
    std::error_code ec;
    if (!cms || labProfile.empty() || cmykProfile.empty() || !std::filesystem::is_regular_file(labProfile, ec) ||
        !std::filesystem::is_regular_file(cmykProfile, ec))
        return;
    auto context = std::make_shared<CChartPlateColours>(cms, labProfile, cmykProfile);
    plates.labToCmyk = [](const double lab[3], double cmyk[4], void* self) {
        return static_cast<CChartPlateColours*>(self)->LabToCmyk(lab, cmyk);
    };
    // userData is a bare pointer, so owner must keep the object alive. It is read before the move,
    // which empties context.
    plates.userData = context.get();
    plates.owner = std::move(context);
}
