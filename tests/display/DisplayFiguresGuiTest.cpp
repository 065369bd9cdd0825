// How close a calibrated virtual display lands to what the user chose,
// driven through the display document as the measuring and profile pages
// drive it: patches filled on the monitor, read by a simulated colorimeter
// (seeded noise) through the sensor worker, the engine's calibration loaded
// into the (simulated) video card, white and black read through it, the
// profile built and saved, profiles matched. Instruments and the display
// settle on a manual clock, so nothing sleeps. lcms2 is the oracle for
// colour differences and for what the saved profiles predict.
#include "tests/display/DisplayTestSupport.h"
#include "tests/engine/SyntheticDisplay.h"

#include "core/EngineClient.h"
#include "engine/CmsError.h"
#include "instruments/ViewDevice.h"
#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/VirtualDisplayWindow.h"

#include <lcms2_plugin.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>

using disptest::DisplayDocTest;
using namespace quarel::test;

namespace {

using Vec3 = std::array<double, 3>;

constexpr int kGamma18 = 138, kGamma22 = 139;

Vec3 XyzOf(const DisplayXYZ& c) { return {c.X, c.Y, c.Z}; }

// A reading (Y in foot-lamberts) in cd/m², as the display's own light.
Vec3 XyzOf(const _viewReading& r)
{
    const double Y = r.Y * kCandelasPerFootLambert;
    return {r.x / r.y * Y, Y, (1.0 - r.x - r.y) / r.y * Y};
}

cmsCIELab LabAgainst(const Vec3& xyz, const Vec3& white)
{
    const cmsCIEXYZ w{white[0], white[1], white[2]};
    const cmsCIEXYZ v{xyz[0], xyz[1], xyz[2]};
    cmsCIELab lab;
    cmsXYZ2Lab(&w, &lab, &v);
    return lab;
}

double DeltaE(const cmsCIELab& a, const cmsCIELab& b)
{
    return cmsCIE2000DeltaE(&a, &b, 1, 1, 1);
}

// The brightest light of chromaticity x, y the virtual display shows at its
// present controls: the display adds its channels' light to its black.
Vec3 BrightestOf(const CVirtualDisplay& display, double x, double y)
{
    const DisplayXYZ k = display.FromDrive(0, 0, 0);
    double m[3][3];
    for (int c = 0; c < 3; ++c) {
        const DisplayXYZ p = display.FromDrive(c == 0, c == 1, c == 2);
        m[0][c] = p.X - k.X;
        m[1][c] = p.Y - k.Y;
        m[2][c] = p.Z - k.Z;
    }
    cmsMAT3 mat;
    for (int r = 0; r < 3; ++r)
        mat.v[r] = cmsVEC3{{m[r][0], m[r][1], m[r][2]}};
    cmsMAT3 inv;
    EXPECT_TRUE(_cmsMAT3inverse(&mat, &inv));
    const cmsVEC3 unit{{x / y, 1.0, (1 - x - y) / y}};
    const cmsVEC3 black{{k.X, k.Y, k.Z}};
    cmsVEC3 u, b;
    _cmsMAT3eval(&u, &inv, &unit);
    _cmsMAT3eval(&b, &inv, &black);
    double best = 1e300;
    for (int c = 0; c < 3; ++c)
        best = std::min(best, (1.0 + b.n[c]) / u.n[c]);
    return {x / y * best, best, (1 - x - y) / y * best};
}

// The luminance-free L* tone curve, written as a point file at the grey
// levels the tests read.
double LstarTone(double v) { return v > 0.08 ? std::pow((100.0 * v + 16.0) / 116.0, 3.0) : 100.0 * v / 903.3; }

int GreyCode(int step) { return int(std::lround(255.0 * step / 10.0)); }

struct White
{
    const char* name;
    int kind; // 0 native, 1 preset, 2 custom x, y
    int preset;
    double x, y;
};

struct Tone
{
    const char* name;
    int selection; // 138, 139, or 1 with the point file
    double gamma;  // 0: the L* point file
};

class DisplayFigures : public disptest::VirtualDisplayTest
{
protected:
    DisplayFigures() : VirtualDisplayTest("dispfig") {}

    _viewReading Read(COLORREF color) { return disptest::ReadFilled(vd, color); }
    _viewReading ReadGrey(int code) { return Read(COLORREF(code) * 0x010101u); }

    // The targets page: white point and tone curve.
    void ChooseTargets(const White& w, const Tone& t)
    {
        vd->ReleaseEngineObjects();
        WhitePointTarget target;
        if (w.kind == 0)
            target.SelectMonitorNative();
        else if (w.kind == 1)
            target.SelectFixed(w.preset);
        else
            target.SetCustomXY(w.x, w.y, 1);
        vd->m_targetWhite = target;
        if (t.gamma > 0) {
            ASSERT_EQ(S_OK, vd->SetGammaSelection(t.selection));
        } else {
            const std::filesystem::path file = m_folder / "lstar.txt";
            std::ofstream out(file);
            out << "# L* tone curve\n0, 0\n";
            for (int k = 1; k < 10; ++k) {
                const double v = GreyCode(k) / 255.0;
                out << v << ", " << LstarTone(v) << "\n";
            }
            out << "1, 1\n";
            out.close();
            ASSERT_EQ(1, vd->SetCustomGammaFile(wxString::FromUTF8(file.string())));
        }
    }

    void MeasurePatches(bool tableBased) { disptest::MeasurePatches(vd, tableBased); }

    // The creation page's worker: version, compression, build, name, save.
    std::filesystem::path BuildProfile(const std::string& name, std::uint32_t version)
    {
        const int compression = vd->m_useGamutCompression ? vd->m_gamutCompression3D : 0;
        return BuildAndSave(name, version, 100.0 - compression);
    }
};

const White kWhites[] = {{"native", 0, 0, 0, 0},
                         {"6500 K", 1, 2, 0, 0},
                         {"D50", 1, 5, 0, 0},
                         {"x 0.3050 y 0.3150", 2, 0, 0.3050, 0.3150}};
const Tone kTones[] = {{"gamma 1.8", kGamma18, 1.8}, {"gamma 2.2", kGamma22, 2.2}, {"L* point file", 1, 0}};

} // namespace

class DisplayTargetFigures : public DisplayFigures, public ::testing::WithParamInterface<VirtualDisplayKind>
{
};

// After calibration the white lands on the target white and ten greys
// follow the target tone curve, all as the instrument reads them.
TEST_P(DisplayTargetFigures, WhiteAndGreysReachTheTargets)
{
    const bool crt = GetParam() == VirtualDisplayKind::Crt;
    const char* kind = crt ? "crt" : "lcd";
    ASSERT_NO_FATAL_FAILURE(StartWith(crt ? VirtualDisplayModel::Crt() : VirtualDisplayModel::Lcd()));
    double worstWhite = 0, worstY = 0, worstAb = 0;
    for (const White& w : kWhites)
        for (const Tone& t : kTones) {
            SCOPED_TRACE(std::string(kind) + ", " + w.name + ", " + t.name);
            ASSERT_NO_FATAL_FAILURE(ChooseTargets(w, t));
            ASSERT_NO_FATAL_FAILURE(MeasurePatches(false));

            // The target white at the highest luminance the display
            // reaches there; native: the display's own white.
            Vec3 target;
            if (w.kind == 0) {
                target = XyzOf(m_display->FromDrive(1, 1, 1));
            } else {
                double x = w.x, y = w.y;
                if (w.kind == 1) {
                    int kelvin = 0;
                    WhitePointTarget::GetPreset(w.preset, &kelvin, &x, &y);
                }
                target = BrightestOf(*m_display, x, y);
            }
            const Vec3 white = XyzOf(vd->m_whiteReading);
            const double dWhite = DeltaE(LabAgainst(target, target), LabAgainst(white, target));
            EXPECT_LE(dWhite, 1.0);
            worstWhite = std::max(worstWhite, dWhite);
            const double Yw = white[1], Yb = XyzOf(vd->m_blackReading)[1];
            for (int k = 1; k <= 10; ++k) {
                const int code = GreyCode(k);
                const double v = code / 255.0;
                const double T = t.gamma > 0 ? std::pow(v, t.gamma) : LstarTone(v);
                const double expected = Yb + (Yw - Yb) * T;
                const Vec3 grey = XyzOf(ReadGrey(code));
                const double dY = std::fabs(grey[1] - expected) / expected;
                EXPECT_LE(dY, 0.02) << "grey " << 10 * k << " %";
                const cmsCIELab lab = LabAgainst(grey, white);
                EXPECT_LE(std::fabs(lab.a), 1.0) << "grey " << 10 * k << " %";
                EXPECT_LE(std::fabs(lab.b), 1.0) << "grey " << 10 * k << " %";
                worstY = std::max(worstY, dY);
                worstAb = std::max({worstAb, std::fabs(lab.a), std::fabs(lab.b)});
            }
        }
    std::printf("[figures] %s: white dE00 max %.3f; greys |dY|/Y max %.4f, |a*|,|b*| max %.3f\n", kind,
                worstWhite, worstY, worstAb);
    // The knobs' window with the mid grey it shows once the fill goes.
    ReadGrey(128);
    vd->RepaintAllWindows();
    CVirtualDisplayWindow* knobs = FindVirtualDisplayWindow();
    ASSERT_NE(knobs, nullptr);
    knobs->Raise();
    PumpEvents(std::chrono::milliseconds(300));
    SaveWindowPng(knobs, std::string("figures-virtual-display-") + kind);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DisplayTargetFigures,
                         ::testing::Values(VirtualDisplayKind::Lcd, VirtualDisplayKind::Crt),
                         [](const ::testing::TestParamInfo<VirtualDisplayKind>& i) {
                             return std::string(i.param == VirtualDisplayKind::Crt ? "Crt" : "Lcd");
                         });

// The saved profile, both forms and versions, predicts colours never
// measured: 500 seeded random RGB on the calibrated display.
TEST_F(DisplayFigures, ProfilesPredictHeldOutColours)
{
    struct Case
    {
        bool crt, table;
        std::uint32_t version;
    } cases[] = {{false, false, 0x02000000}, {false, true, 0x04000000}, {true, false, 0x04000000},
                 {true, true, 0x02000000}};
    for (const Case& k : cases) {
        const std::string name = std::string(k.crt ? "crt" : "lcd") + (k.table ? "-large" : "-standard") +
                                 (k.version == 0x02000000 ? "-v2" : "-v4");
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(StartWith(k.crt ? VirtualDisplayModel::Crt() : VirtualDisplayModel::Lcd()));
        ASSERT_NO_FATAL_FAILURE(ChooseTargets(kWhites[1], kTones[1]));
        ASSERT_NO_FATAL_FAILURE(MeasurePatches(k.table));
        const std::filesystem::path path = BuildProfile(name, k.version);
        ASSERT_FALSE(path.empty());

        cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_TRUE(h);
        EXPECT_EQ(k.table ? cmsSigLabData : cmsSigXYZData, cmsGetPCS(h));
        const synth::HeldOut figures =
            synth::HeldOutDeltaE(h, XyzOf(m_display->Steady(255, 255, 255)),
                                 [&](int r, int g, int b) { return XyzOf(m_display->Steady(r, g, b)); }, 2027);
        EXPECT_GE(figures.mean, 0.0);
        EXPECT_LE(figures.mean, 0.3);
        EXPECT_LE(figures.max, 1.0);
        std::printf("[figures] %s: 500 held-out colours dE00 mean %.3f max %.3f\n", name.c_str(), figures.mean,
                    figures.max);
        cmsCloseProfile(h);
    }
}

// Two displays of different white luminance, each profiled, then matched as
// the matching page does it: the predicted and the shown whites agree, and
// with black matching the blacks too.
TEST_F(DisplayFigures, MatchingEqualisesTwoDisplays)
{
    VirtualDisplayModel bright = VirtualDisplayModel::Lcd();
    VirtualDisplayModel dim = VirtualDisplayModel::Lcd();
    dim.whiteLuminance = 160.0;
    dim.blackLuminance = 0.40;
    dim.gamma = {2.30, 2.25, 2.10};
    dim.primaries[1] = {0.290, 0.620};
    const VirtualDisplayModel models[2] = {bright, dim};
    std::filesystem::path paths[2];
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        ASSERT_NO_FATAL_FAILURE(StartWith(models[d]));
        ASSERT_NO_FATAL_FAILURE(ChooseTargets(kWhites[1], kTones[1]));
        ASSERT_NO_FATAL_FAILURE(MeasurePatches(false));
        paths[d] = BuildProfile(d == 0 ? "bright" : "dim", d == 0 ? 0x02000000 : 0x04000000);
        ASSERT_FALSE(paths[d].empty());
    }

    ICmsProfileFile* file = nullptr;
    ASSERT_EQ(S_OK, program.Shell().GetCmsInterface(&file));
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(S_OK, CmsQueryRequired(file, IID_ICmsProfile, loader));
    CmsPtr<ICmsProfileObject> opened[2];
    for (int d = 0; d < 2; ++d)
        ASSERT_EQ(S_OK, loader->OpenProfile(AnsiToWide(paths[d].string()).c_str(), opened[d].Out()));

    for (BOOL matchBlack : {FALSE, TRUE}) {
        SCOPED_TRACE(matchBlack ? "black matched" : "white only");
        double predicted[2][2] = {}; // white, black of each matched profile
        double shown[2][2] = {};
        for (int k = 0; k < 2; ++k) {
            CmsPtr<ICmsEditableProfile> copy;
            ASSERT_EQ(S_OK, file->GetEditableDisplayProfile(opened[k].Get(), copy.Out())) << CmsLastError();
            CmsPtr<ICmsGammaTable> table;
            ASSERT_EQ(S_OK, CmsQueryRequired(copy.Get(), IID_ICmsGammaTable, table));
            CmsPtr<ICmsTransform> others;
            ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, others));
            ICmsProfileObject* list[1] = {opened[1 - k].Get()};
            std::int32_t appended = 0;
            ASSERT_EQ(S_OK, others->AppendProfiles(1, list, &appended));
            ASSERT_EQ(1, appended);
            ASSERT_EQ(S_OK, table->MatchCurves(others.Get(), matchBlack)) << CmsLastError();
            CmsPtr<ICmsCalibrationTargets> info;
            ASSERT_EQ(S_OK, CmsQueryRequired(table.Get(), IID_ICmsCalibrationTargets, info));
            CmsPtr<ICmsProfileObject> writer;
            ASSERT_EQ(S_OK, info->GetProfile(0, writer.Out()));
            CmsPtr<ICmsEditableProfile> editable;
            ASSERT_EQ(S_OK, CmsQueryRequired(writer.Get(), IID_ICmsEditableProfile, editable));
            const std::filesystem::path saved =
                m_folder / ((k == 0 ? "bright" : "dim") + std::string(matchBlack ? "-black" : "") + "-matched.icm");
            ASSERT_EQ(S_OK, editable->SetProfileDescription(AnsiToWide(saved.filename().string()).c_str()));
            CmsPtr<ICmsPersistFile> persist;
            ASSERT_EQ(S_OK, CmsQueryRequired(editable.Get(), IID_ICmsPersistFile, persist));
            ASSERT_EQ(S_OK, persist->Save(AnsiToWide(saved.string()).c_str(), 1));

            // What the matched profile predicts, then what its display shows
            // with the matched curves loaded, read by the instrument.
            const wxString savedName = wxString::FromUTF8(saved.string());
            ASSERT_EQ(1, vd->HasMeasurementTag(savedName));
            ASSERT_EQ(1, vd->ReadMeasurementTag(savedName, &predicted[k][0], &predicted[k][1]));
            cmsHPROFILE h = cmsOpenProfileFromFile(saved.c_str(), "r");
            ASSERT_TRUE(h);
            std::array<std::uint16_t, 768> ramp{};
            ASSERT_TRUE(synth::VcgtRamp(h, &ramp));
            cmsCloseProfile(h);
            ASSERT_NO_FATAL_FAILURE(StartWith(models[k]));
            ASSERT_EQ(1, vd->SetGammaRamp(ramp.data()));
            shown[k][0] = ReadGrey(255).Y;
            shown[k][1] = ReadGrey(0).Y;
        }
        const double whiteGap = std::fabs(predicted[0][0] - predicted[1][0]) / predicted[1][0];
        const double shownGap = std::fabs(shown[0][0] - shown[1][0]) / shown[1][0];
        EXPECT_LE(whiteGap, 0.01) << predicted[0][0] << " " << predicted[1][0];
        EXPECT_LE(shownGap, 0.01) << shown[0][0] << " " << shown[1][0];
        double blackGap = 0, shownBlackGap = 0;
        if (matchBlack) {
            blackGap = std::fabs(predicted[0][1] - predicted[1][1]) / predicted[1][1];
            shownBlackGap = std::fabs(shown[0][1] - shown[1][1]) / shown[1][1];
            EXPECT_LE(blackGap, 0.05) << predicted[0][1] << " " << predicted[1][1];
            EXPECT_LE(shownBlackGap, 0.05) << shown[0][1] << " " << shown[1][1];
        }
        std::printf("[figures] matching%s: predicted white gap %.4f, shown %.4f; black gap %.4f, shown %.4f\n",
                    matchBlack ? " with blacks" : "", whiteGap, shownGap, blackGap, shownBlackGap);
    }
}

// The LCD set up as its pages guide: contrast turned from full into the
// "Good" band (where full drive clips a little) and the backlight dimmed for
// the room. The profile's white is the white read through the calibration,
// and the profile predicts 500 colours it never saw (relative colorimetric,
// lcms2 on the saved profile against the virtual display's own model).
TEST_F(DisplayFigures, ContrastInTheGoodBandKeepsTheMeasuredWhite)
{
    struct Case
    {
        int contrast, brightness;
        bool table;
    } cases[] = {{53, 70, false}, {53, 70, true}, {51, 85, false}, {55, 60, false}, {50, 70, false}};
    for (const Case& k : cases) {
        const std::string name = "lcd-contrast-" + std::to_string(k.contrast) + "-brightness-" +
                                 std::to_string(k.brightness) + (k.table ? "-large" : "-standard");
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(StartWith(VirtualDisplayModel::Lcd()));
        VirtualDisplayControls knobs = VirtualDisplayControls::Neutral(VirtualDisplayKind::Lcd);
        knobs.contrast = k.contrast;
        knobs.brightness = k.brightness;
        m_display->SetControls(knobs);
        ASSERT_NO_FATAL_FAILURE(ChooseTargets(kWhites[1], kTones[1]));
        ASSERT_NO_FATAL_FAILURE(MeasurePatches(k.table));
        const std::filesystem::path path = BuildProfile(name, 0x04000000);
        ASSERT_FALSE(path.empty());

        cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_TRUE(h);
        const Vec3 measured = XyzOf(vd->m_whiteReading);
        const Vec3 shown = XyzOf(m_display->Steady(255, 255, 255));
        const Vec3 described = synth::DescribedWhite(h, measured[1]);
        const double dMeasured = DeltaE(LabAgainst(measured, measured), LabAgainst(described, measured));
        const double dShown = DeltaE(LabAgainst(shown, shown), LabAgainst(described, shown));
        EXPECT_LE(dMeasured, 0.3);
        const synth::HeldOut figures = synth::HeldOutDeltaE(
            h, shown, [&](int r, int g, int b) { return XyzOf(m_display->Steady(r, g, b)); }, 2031);
        EXPECT_GE(figures.mean, 0.0);
        EXPECT_LE(figures.mean, 0.25);
        EXPECT_LE(figures.max, 0.8);
        std::printf("[figures] %s: profile white dE00 %.3f from the measured white, %.3f from the shown one; "
                    "500 held-out colours dE00 mean %.3f max %.3f\n",
                    name.c_str(), dMeasured, dShown, figures.mean, figures.max);
        cmsCloseProfile(h);
    }
}
