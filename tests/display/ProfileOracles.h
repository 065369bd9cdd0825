#pragma once
// What a saved or installed display profile shows to outside tools: its
// bytes, the root window's _ICC_PROFILE as xprop reads it, and its 'vcgt'
// curves as lcms2 evaluates them at the 256 ramp steps; the X server's
// XRandR ramp of the first monitor, kept and put back around a test; what an
// installed display profile leaves behind.

#include "tests/display/DisplayTestSupport.h"
#include "tests/support/ExternalTools.h"

#include "platform/GammaRamp.h"

#include <wx/display.h>
#include <wx/string.h>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace disptest {

using Ramp = std::array<std::uint16_t, 768>;

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes xprop shows for the root window's _ICC_PROFILE (empty when none).
inline std::vector<std::uint8_t> RootIccProfile()
{
    std::string out;
    if (quarel::test::RunTool({"xprop", "-len", "100000000", "-root", "_ICC_PROFILE"}, &out) != 0)
        return {};
    const std::size_t eq = out.find('=');
    if (eq == std::string::npos)
        return {};
    std::vector<std::uint8_t> bytes;
    std::stringstream list(out.substr(eq + 1));
    std::string item;
    while (std::getline(list, item, ','))
        bytes.push_back(std::uint8_t(std::stoi(item)));
    return bytes;
}

// The 'vcgt' curves of a profile sampled at the 256 ramp steps.
inline bool VcgtRamp(const std::filesystem::path& path, Ramp& out)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(path.string().c_str(), "r");
    if (!h)
        return false;
    auto* curves = static_cast<cmsToneCurve**>(cmsReadTag(h, cmsSigVcgtTag));
    const bool ok = curves && curves[0] && curves[1] && curves[2];
    for (int c = 0; ok && c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            out[std::size_t(256 * c + i)] = cmsEvalToneCurve16(curves[c], std::uint16_t(i * 257));
    cmsCloseProfile(h);
    return ok;
}

// The first monitor's place on the X screen.
inline RampArea FirstMonitor()
{
    const wxRect g = wxDisplay(0u).GetGeometry();
    return RampArea{g.x, g.y, g.width, g.height};
}

// "ColorTable.txt": 256 lines of red, green, blue.
inline bool ReadColorTable(const std::filesystem::path& path, Ramp& out)
{
    std::ifstream in(path);
    for (int i = 0; i < 256; ++i)
        if (!(in >> out[std::size_t(i)] >> out[std::size_t(256 + i)] >> out[std::size_t(512 + i)]))
            return false;
    return true;
}

// The X server's XRandR gamma of the first monitor as the program's ramp
// backend; the ramp found is put back, and the root window's _ICC_PROFILE
// removed, at the end (both belong to the X server the tests share).
struct XRandrRamps
{
    // False when the X server has no XRandR gamma.
    bool Take()
    {
        backend = MakeXRandrRampBackend();
        area = FirstMonitor();
        if (backend->RampSize(area) <= 0 || !ReadRamp256(*backend, area, found.data())) {
            backend.reset();
            return false;
        }
        SetGammaRampBackend(backend);
        return true;
    }
    Ramp Read() const
    {
        Ramp r{};
        EXPECT_TRUE(backend && ReadRamp256(*backend, area, r.data()));
        return r;
    }
    void Restore()
    {
        if (!backend)
            return;
        WriteRamp256(*backend, area, found.data());
        quarel::test::RunTool({"xprop", "-root", "-remove", "_ICC_PROFILE"});
        backend.reset();
    }

    std::shared_ptr<CGammaRampBackend> backend;
    RampArea area;
    Ramp found{};
};

// Everything an installed display profile leaves: the file (of the version
// and connection space asked, described by its name), the root window's
// _ICC_PROFILE with its bytes, its 'vcgt' in the X ramp within 1,
// "ColorTable.txt" with the same values, and the default display profile
// setting naming it.
inline void ExpectInstalled(const XRandrRamps& x, CProofViewDoc* vd, CShell& shell,
                            const std::filesystem::path& file, std::uint32_t version, bool labPcs)
{
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(wxString::FromUTF8(file.string()), vd->GetLastProfilePath());
    cmsHPROFILE h = cmsOpenProfileFromFile(file.string().c_str(), "r");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(version >> 24, cmsGetEncodedICCversion(h) >> 24);
    EXPECT_EQ(cmsSigDisplayClass, cmsGetDeviceClass(h));
    EXPECT_EQ(labPcs ? cmsSigLabData : cmsSigXYZData, cmsGetPCS(h));
    char description[256] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", description, sizeof description);
    EXPECT_EQ(file.stem().string(), description);
    cmsCloseProfile(h);

    const std::vector<std::uint8_t> bytes = FileBytes(file), property = RootIccProfile();
    EXPECT_EQ(bytes.size(), property.size());
    EXPECT_TRUE(bytes == property);
    Ramp vcgt{}, table{};
    ASSERT_TRUE(VcgtRamp(file, vcgt));
    const Ramp card = x.Read();
    for (std::size_t i = 0; i < 768; ++i)
        ASSERT_NEAR(int(vcgt[i]), int(card[i]), 1) << "entry " << i;
    ASSERT_TRUE(ReadColorTable(std::filesystem::path(CProofViewDoc::GetGammaTableFilePath().utf8_string()), table));
    EXPECT_EQ(card, table);
    EXPECT_EQ(wxString::FromUTF8(file.string()), GetProfileString("Preferences", "DefDisplayProfile"));
    EXPECT_EQ(wxString::FromUTF8(file.string()), shell.GetDefDisplayProfile());
}

// Two profiles predict the same: 500 seeded colours through each (relative
// colorimetric, lcms2) within 0.01 delta E 2000, their calibration curves
// and their luminances.
inline void ExpectSameProfiles(const std::filesystem::path& a, const std::filesystem::path& b)
{
    SCOPED_TRACE(a.filename().string() + " and " + b.filename().string());
    cmsHPROFILE ha = cmsOpenProfileFromFile(a.string().c_str(), "r");
    cmsHPROFILE hb = cmsOpenProfileFromFile(b.string().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xa = ha ? cmsCreateTransform(ha, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)
                          : nullptr;
    cmsHTRANSFORM xb = hb ? cmsCreateTransform(hb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)
                          : nullptr;
    EXPECT_TRUE(xa && xb);
    if (xa && xb) {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> code(0, 255);
        double worst = 0;
        for (int n = 0; n < 500; ++n) {
            const std::uint8_t rgb[3] = {std::uint8_t(code(rng)), std::uint8_t(code(rng)), std::uint8_t(code(rng))};
            cmsCIELab la, lb;
            cmsDoTransform(xa, rgb, &la, 1);
            cmsDoTransform(xb, rgb, &lb, 1);
            worst = std::max(worst, cmsCIE2000DeltaE(&la, &lb, 1, 1, 1));
        }
        EXPECT_LE(worst, 0.01);
        Ramp ra{}, rb{};
        EXPECT_TRUE(VcgtRamp(a, ra) && VcgtRamp(b, rb));
        int rampApart = 0;
        for (std::size_t i = 0; i < ra.size(); ++i)
            rampApart = std::max(rampApart, std::abs(int(ra[i]) - int(rb[i])));
        EXPECT_LE(rampApart, 1);
        auto* la = static_cast<cmsCIEXYZ*>(cmsReadTag(ha, cmsSigLuminanceTag));
        auto* lb = static_cast<cmsCIEXYZ*>(cmsReadTag(hb, cmsSigLuminanceTag));
        EXPECT_TRUE(la && lb);
        if (la && lb) {
            EXPECT_NEAR(la->Y, lb->Y, 1e-5 * la->Y);
        }
    }
    for (cmsHTRANSFORM x : {xa, xb})
        if (x)
            cmsDeleteTransform(x);
    for (cmsHPROFILE h : {ha, hb, lab})
        if (h)
            cmsCloseProfile(h);
}

} // namespace disptest
