// Display-profile information through the colour engine: colord's v4 display
// profiles (with 'vcgt'), profiles carrying our own targets, and engine
// objects that fail part way.

#include "core/ColorMath.h"
#include "core/DisplayProfileInfo.h"
#include "engine/CmsText.h"
#include "tests/core/EngineTestSupport.h"
#include "tests/engine/SyntheticDisplay.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// The tests that use this folder need colord's profiles installed on the machine.
const fs::path kColord = "/usr/share/color/icc/colord";

// Returns a raw pointer that carries one reference, which the caller has to take over. The root
// object is released on return, so the instance must be able to live without it. Null means that
// one of the two creation steps failed.
ICmsUnknown* NewCmmInstance()
{
    CmsPtr<ICmsObject> root;
    if (FAILED(CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root)) || !root)
        return nullptr;
    ICmsUnknown* instance = nullptr;
    if (FAILED(root->CreateCmmInstance(0, "test", 0, &instance)))
        return nullptr;
    return instance;
}

// The application's side, as the program installs it.
class DisplayInfo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The instance comes first because InstallAccess captures its raw pointer. Adopt takes
        // over the reference NewCmmInstance returned.
        instance = CmsPtr<ICmsUnknown>::Adopt(NewCmmInstance());
        ASSERT_TRUE(instance);
        InstallAccess();
        dir = quarel::test::MakeTempDir("dispinfo");
    }
    void TearDown() override
    {
        // The installed functions hold a raw pointer to the instance, so they are withdrawn while
        // it is still alive; the fixture's members are destroyed after TearDown.
        SetDisplayProfileEngineAccess({});
        // The path is still empty when SetUp stopped early at its assertion.
        if (!dir.empty())
            fs::remove_all(dir);
    }
    // With no argument the profile service comes from the real engine instance. A test can pass
    // its own function to imitate a program whose profile service is absent.
    void InstallAccess(std::function<ICmsProfileFile*()> file = nullptr)
    {
        ICmsUnknown* engine = instance.Get();
        if (!file) {
            file = [engine]() {
                CmsPtr<ICmsProfileFile> f;
                CmsQueryRequired(engine, IID_ICmsProfileFile, f);
                // Detach hands the reference to the caller; without it the smart pointer would
                // release the interface when the function returns.
                return f.Detach();
            };
        }
        // The getter adds a reference before it returns the engine, so the receiver can release
        // what it got without using up the one the fixture holds.
        SetDisplayProfileEngineAccess({[engine](bool) {
                                           engine->AddRef();
                                           return engine;
                                       },
                                       file});
    }

    CmsPtr<ICmsUnknown> instance;
    fs::path dir;
};

// Writes the lowest bytes of v with the most significant first. For v = 0x1234 and 2 bytes, the
// shifts are 8 and 0, giving 0x12 and then 0x34.
void PutBE(std::uint8_t* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = std::uint8_t(v >> (8 * (bytes - 1 - i)));
}

void PutBEDouble(std::uint8_t* p, double d)
{
    // The bits are copied with memcpy because reading a double through an integer pointer is
    // undefined behaviour.
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    PutBE(p, b, 8);
}

// A display profile made by lcms2 with our 'Mdat' targets and optional raw
// 'vcgt'.
fs::path MakeOwnProfile(const fs::path& dir, const char* name, std::uint32_t flags, std::uint32_t kelvin, double x,
                        double y, double gamma, double white, double black,
                        const std::vector<std::uint8_t>& vcgt = {})
{
    // The signature takes bytes 0 to 3 and bytes 4 to 7 stay zero. Two 4-byte integers follow at 8
    // and 12, then seven 8-byte doubles from 16, which ends at 16 + 56 = 72. The order is not that
    // of the parameters: gamma comes after white and black, and x and y are stored twice.
    std::uint8_t m[72] = {};
    PutBE(m, CmsSig("Mdat"), 4);
    PutBE(m + 8, flags, 4);
    PutBE(m + 12, kelvin, 4);
    PutBEDouble(m + 16, x);
    PutBEDouble(m + 24, y);
    PutBEDouble(m + 32, white);
    PutBEDouble(m + 40, black);
    PutBEDouble(m + 48, gamma);
    PutBEDouble(m + 56, x);
    PutBEDouble(m + 64, y);
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    // A raw write stores these bytes as they are, which lets a tag type that lcms2 does not know
    // into the profile.
    EXPECT_TRUE(cmsWriteRawTag(p, cmsTagSignature(CmsSig("Mdat")), m, sizeof m));
    // An empty vector means a profile without the tag, not a tag of length zero.
    if (!vcgt.empty()) {
        EXPECT_TRUE(cmsWriteRawTag(p, cmsSigVcgtTag, vcgt.data(), cmsUInt32Number(vcgt.size())));
    }
    const fs::path path = dir / name;
    EXPECT_TRUE(coretest::SaveProfile(p, path));
    return path;
}

// A table 'vcgt' of n 16-bit entries per channel.
std::vector<std::uint8_t> VcgtTable(int n)
{
    // An 18-byte header is followed by three channels of n two-byte entries: 1554 bytes for n =
    // 256. Bytes 8 to 11 stay zero, which marks the tag as a table and not a formula.
    std::vector<std::uint8_t> b(18 + 3 * 2 * std::size_t(n), 0);
    PutBE(b.data(), CmsSig("vcgt"), 4);
    PutBE(b.data() + 12, 3, 2);
    PutBE(b.data() + 14, std::uint64_t(n), 2);
    PutBE(b.data() + 16, 2, 2);
    // Channels are stored one after the other, and each is a straight ramp divided by c + 1, so
    // the last entries are 65535, 32767 and 21845. The different heights reveal swapped channels.
    // n must be at least 2, because the ramp divides by n - 1.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i)
            PutBE(b.data() + 18 + 2 * (c * n + i), std::uint64_t(i * 65535 / (n - 1) / (c + 1)), 2);
    return b;
}

// Describes the state after reading a profile without targets. Gamma is then 0, while the two
// luminances use -1. The values are assigned and not calculated, so exact comparison is right.
void ExpectDefaults(const WhitePointTarget& t, const DisplayProfileInfo& info)
{
    EXPECT_EQ(0, info.hasTargets);
    EXPECT_EQ(0.0, info.gamma);
    EXPECT_EQ(-1.0, info.blackLuminance);
    EXPECT_EQ(-1.0, info.whiteLuminance);
    EXPECT_FALSE(t.bIsCustom);
    EXPECT_EQ(8, t.fixedType);
    EXPECT_EQ(7000u, unsigned(t.KVal));
    EXPECT_EQ(0.3, t.CIEx);
    EXPECT_EQ(0.3, t.CIEy);
}

} // namespace

TEST_F(DisplayInfo, ColordDisplayProfilesHaveNoTargets)
{
    for (const char* file : {"Gamma5000K.icc", "Gamma6500K.icc", "Bluish.icc", "sRGB.icc"}) {
        SCOPED_TRACE(file);
        WhitePointTarget target;
        // Target and info start with other values, so the check proves that the call resets them.
        // A profile without targets still counts as a successful read.
        target.SetCustomKelvin(5000, 0.34, 0.35, 0);
        DisplayProfileInfo info{7, 7.0, 7.0, 7.0};
        EXPECT_TRUE(ReadDisplayProfileInfo((kColord / file).c_str(), target, info));
        ExpectDefaults(target, info);
    }
}

TEST_F(DisplayInfo, CalibrationCurvesOfColordProfilesMatchLcms)
{
    for (const char* file : {"Gamma5000K.icc", "Gamma5500K.icc", "Gamma6500K.icc", "Bluish.icc"}) {
        SCOPED_TRACE(file);
        const fs::path path = kColord / file;
        // Room for three channels of 256 entries, stored channel after channel: entry 10 of the
        // third channel is at 2 * 256 + 10 = 522.
        std::vector<std::uint16_t> curves(768, 0);
        ASSERT_TRUE(ReadProfileCalibrationCurves(path.c_str(), curves.data()));
        // Oracle: lcms2's own reading of the 256-entry tables.
        cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_TRUE(h);
        // The curves belong to the open profile, so the comparison has to finish before
        // cmsCloseProfile.
        auto** vcgt = static_cast<cmsToneCurve**>(cmsReadTag(h, cmsSigVcgtTag));
        ASSERT_TRUE(vcgt);
        for (int c = 0; c < 3; ++c) {
            // The loop below reads 256 entries straight from the table, so another size has to
            // stop the test here.
            ASSERT_EQ(256u, cmsGetToneCurveEstimatedTableEntries(vcgt[c]));
            const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(vcgt[c]);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(table[i], curves[std::size_t(256 * c + i)]) << c << " " << i;
        }
        cmsCloseProfile(h);
    }
}

TEST_F(DisplayInfo, CurvesFailWithoutVcgtOrWithOtherSizes)
{
    std::vector<std::uint16_t> curves(768, 0);
    // Each failure says why, naming the file.
    const std::string srgb = (kColord / "sRGB.icc").string();
    EXPECT_FALSE(ReadProfileCalibrationCurves(srgb.c_str(), curves.data()));
    EXPECT_EQ(srgb + ": the profile has no calibration curves ('vcgt' tag)", GetLastEngineError());
    // The tag is well formed but has four times the entries the caller's buffer is laid out for,
    // so it has to be refused, not cut down or resampled.
    const fs::path big = MakeOwnProfile(dir, "big.icc", 1, 6500, 0.3135, 0.3237, 2.2, 30, 0.1, VcgtTable(1024));
    EXPECT_FALSE(ReadProfileCalibrationCurves(big.c_str(), curves.data()));
    EXPECT_EQ(big.string() + ": calibration curves of 1024 entries, 256 expected", GetLastEngineError());
    const fs::path ok = MakeOwnProfile(dir, "ok.icc", 1, 6500, 0.3135, 0.3237, 2.2, 30, 0.1, VcgtTable(256));
    ASSERT_TRUE(ReadProfileCalibrationCurves(ok.c_str(), curves.data()));
    EXPECT_EQ(65535, curves[255]);
    // Index 767 is the last entry of the third channel, whose ramp ends at a third of full scale:
    // 65535 / 3 = 21845.
    EXPECT_EQ(65535 / 3, curves[767]);
    // The expected text contains the system's own message for a missing file, while a null name is
    // reported with a message of its own.
    EXPECT_FALSE(ReadProfileCalibrationCurves((dir / "missing.icc").c_str(), curves.data()));
    EXPECT_EQ("cannot open " + (dir / "missing.icc").string() + ": No such file or directory", GetLastEngineError());
    EXPECT_FALSE(ReadProfileCalibrationCurves(nullptr, curves.data()));
    EXPECT_EQ("no display profile file name given", GetLastEngineError());
}

TEST_F(DisplayInfo, OwnProfilesGiveTheirTargets)
{
    double x65 = 0, y65 = 0;
    // The chromaticity is calculated by the library and not typed in, so the values stored in the
    // profiles agree with what the library itself links to 6500 K.
    ASSERT_EQ(0, ChromaticityFromCct(6500, &x65, &y65));
    {
        // Preset 6500 K, gamma 2.2: the target is set by kelvin.
        const fs::path p = MakeOwnProfile(dir, "k.icc", 1, 6500, x65, y65, 2.2, 30.25, 0.0625);
        WhitePointTarget t;
        DisplayProfileInfo info{};
        ASSERT_TRUE(ReadDisplayProfileInfo(p.c_str(), t, info));
        EXPECT_EQ(1, info.hasTargets);
        EXPECT_DOUBLE_EQ(2.2, info.gamma);
        EXPECT_DOUBLE_EQ(30.25, info.whiteLuminance);
        EXPECT_DOUBLE_EQ(0.0625, info.blackLuminance);
        EXPECT_TRUE(t.bIsCustom);
        EXPECT_TRUE(t.bIsKInRange);
        EXPECT_EQ(6500u, unsigned(t.KVal));
        EXPECT_NEAR(x65, t.CIEx, 1e-4);
        EXPECT_NEAR(y65, t.CIEy, 1e-4);
        // A white read from a profile is selected as the custom white.
        EXPECT_EQ(0, t.bIsFixed);
    }
    {
        // A custom tone curve and an x, y target without kelvin: gamma 1.0,
        // the target works out its own temperature.
        const fs::path p = MakeOwnProfile(dir, "c.icc", 1 | 2, 0, x65, y65, 1.0, 25, 0.1);
        WhitePointTarget t;
        DisplayProfileInfo info{};
        ASSERT_TRUE(ReadDisplayProfileInfo(p.c_str(), t, info));
        EXPECT_EQ(1, info.hasTargets);
        EXPECT_DOUBLE_EQ(1.0, info.gamma);
        EXPECT_TRUE(t.bIsCustom);
        double cct = 0;
        ASSERT_EQ(0, CctFromChromaticity(x65, y65, &cct));
        // The temperature is held in whole kelvin, so the calculated value is rounded before the
        // comparison. The next check, within 100 K of 6500, catches an error that both sides of
        // this one would share.
        EXPECT_EQ(unsigned(std::lround(cct)), unsigned(t.KVal));
        EXPECT_NEAR(6500.0, double(unsigned(t.KVal)), 100.0);
        EXPECT_TRUE(t.bIsKInRange);
        EXPECT_EQ(0, t.bMonitorNative);
    }
}

namespace {

// A display view whose answers the test sets (only the query side).
class FakeDisplay final : public ICmsDisplayProfile, public ICmsCalibrationTargets
{
public:
    // The defaults describe a display with equal channel gammas and targets present, so a test
    // changes just the answers it is about.
    double gamma[3] = {2.2, 2.2, 2.2};
    bool answersTargets = true;
    std::int32_t flag = 1;
    std::uint32_t kelvin = 0;
    HRESULT kelvinResult = S_OK;
    double x = 0.3127, y = 0.329;

    // Both bases bring their own ICmsUnknown, so the casts are needed to return the pointer that
    // fits the requested interface. The general ICmsUnknown request is answered through the
    // display interface. The output is cleared first, so a refused request leaves null.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_ICmsDisplayProfile || iid == IID_ICmsUnknown)
            *out = static_cast<ICmsDisplayProfile*>(this);
        else if (iid == IID_ICmsCalibrationTargets && answersTargets)
            *out = static_cast<ICmsCalibrationTargets*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    // The tests create this object on the stack, so the counts are fixed and Release does not
    // delete anything.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    HRESULT GetGamma(double* rgb) override
    {
        std::copy(gamma, gamma + 3, rgb);
        return S_OK;
    }
    // The array holds Y, x, y in that order, so the chromaticity starts at index 1.
    HRESULT GetWhitePoint(std::uint32_t* mode, double* yxy) override
    {
        *mode = 3;
        yxy[0] = 100;
        yxy[1] = x;
        yxy[2] = y;
        return S_OK;
    }
    // The temperature is written even when the result is a failure, so a test can tell whether the
    // caller looks at the result or just at the value.
    HRESULT GetWhitePointKelvin(std::uint32_t* k) override
    {
        *k = kelvin;
        return kelvinResult;
    }
    HRESULT GetWhiteBlackLuminance(double* w, double* b) override
    {
        *w = 29.0;
        *b = 0.05;
        return S_OK;
    }
    HRESULT GetProfile(std::int32_t, ICmsProfileObject**) override { return E_NOTIMPL; }
    // The call succeeds with either flag; having no targets is an answer, not an error.
    HRESULT GetCalibrationTargets(DisplayProfileInfo* info) override
    {
        info->hasTargets = flag;
        if (flag)
            info->gamma = 9.0; // overwritten from slot 5 by the caller
        return S_OK;
    }
// Fills in the methods these tests have no answer for, so that the class is not abstract; code
// that calls one gets E_NOTIMPL. The variable argument list also allows methods without
// parameters.
#define NOT_HERE(name, ...) \
    HRESULT name(__VA_ARGS__) override { return E_NOTIMPL; }
    NOT_HERE(InitOptions, std::int32_t)
    NOT_HERE(SetGamma, const double*)
    NOT_HERE(SetGammaCurve, std::int32_t, const double*)
    NOT_HERE(Reserved7) NOT_HERE(Reserved8) NOT_HERE(Reserved9) NOT_HERE(Reserved10) NOT_HERE(Reserved11)
    NOT_HERE(SetWhitePointYxy, const double*)
    NOT_HERE(SetWhitePointPreset, std::int32_t)
    NOT_HERE(SetWhitePointKelvin, std::int32_t)
    NOT_HERE(GetPrimaryPatchSet, ICmsUnknown**)
    NOT_HERE(GetSecondaryPatchSet, ICmsUnknown**)
    NOT_HERE(ComputeCalibration)
    NOT_HERE(GetCalibrationRamp, std::uint16_t*, std::int32_t)
    NOT_HERE(SetGamutCompression, double)
    NOT_HERE(Reserved21) NOT_HERE(Reserved22) NOT_HERE(Reserved23) NOT_HERE(Reserved24) NOT_HERE(Reserved25)
    NOT_HERE(Reserved26) NOT_HERE(Reserved28) NOT_HERE(Reserved29) NOT_HERE(Reserved30) NOT_HERE(Reserved31)
    NOT_HERE(Reserved32) NOT_HERE(Reserved33) NOT_HERE(Reserved34) NOT_HERE(Reserved35) NOT_HERE(Reserved36)
    NOT_HERE(SetWhiteReading, const double*)
    NOT_HERE(SetWhiteBlackLuminance, double, double)
#undef NOT_HERE
};

} // namespace

TEST(DisplayInfoRules, ChannelGammasEqualOrCustom)
{
    // Three equal gammas are passed on, anything else becomes 1.0. The comparison is exact: 1.81
    // beside two values of 1.8 is already a custom curve.
    const struct
    {
        double g[3];
        double expected;
    } cases[] = {{{2.2, 2.2, 2.2}, 2.2}, {{2.2, 2.4, 2.2}, 1.0}, {{1.8, 1.8, 1.81}, 1.0}, {{1.8, 1.8, 1.8}, 1.8}};
    for (const auto& c : cases) {
        FakeDisplay d;
        std::copy(c.g, c.g + 3, d.gamma);
        WhitePointTarget t;
        DisplayProfileInfo info{};
        ASSERT_TRUE(GetDisplayProfileInfo(&d, t, info));
        EXPECT_EQ(c.expected, info.gamma);
        EXPECT_EQ(29.0, info.whiteLuminance);
        EXPECT_EQ(0.05, info.blackLuminance);
    }
}

TEST(DisplayInfoRules, WhitePointByKelvinOrByXy)
{
    FakeDisplay d;
    WhitePointTarget t;
    d.kelvin = 6500;
    d.x = 0.3135;
    d.y = 0.3237;
    ASSERT_TRUE(ReadProfileWhitePoint(&d, t));
    EXPECT_EQ(6500u, unsigned(t.KVal));
    // With a usable temperature the x and y from the profile are still kept exactly, not worked
    // out again from 6500 K.
    EXPECT_EQ(0.3135, t.CIEx);
    EXPECT_TRUE(t.bIsKInRange);
    // Temperature 0, or a failing temperature query: by x, y; a white far
    // from daylight is outside the kelvin range.
    for (HRESULT hr : {S_OK, E_FAIL}) {
        // The first pass succeeds with temperature 0; the second fails but leaves 6500 in the
        // output, which the caller must not use.
        d.kelvin = hr == S_OK ? 0 : 6500;
        d.kelvinResult = hr;
        d.x = 0.28;
        d.y = 0.36;
        ASSERT_TRUE(ReadProfileWhitePoint(&d, t));
        // The target still held 6500 from the call above, so this also shows that the old
        // temperature was replaced.
        EXPECT_NE(6500u, unsigned(t.KVal));
        EXPECT_EQ(0.28, t.CIEx);
        EXPECT_FALSE(t.bIsKInRange);
    }
    EXPECT_FALSE(ReadProfileWhitePoint(nullptr, t));
}

TEST(DisplayInfoRules, NoTargetsOrNoTargetInterface)
{
    FakeDisplay d;
    d.flag = 0;
    WhitePointTarget t;
    t.SetCustomKelvin(5000, 0.34, 0.35, 0);
    DisplayProfileInfo info{};
    EXPECT_TRUE(GetDisplayProfileInfo(&d, t, info));
    ExpectDefaults(t, info);
    // Without the targets interface the read fails, whereas a flag of 0 above was a success. The
    // values from the earlier call have to survive both failing calls.
    d.answersTargets = false;
    EXPECT_FALSE(GetDisplayProfileInfo(&d, t, info));
    EXPECT_FALSE(GetDisplayProfileInfo(nullptr, t, info));
    ExpectDefaults(t, info);
}

TEST_F(DisplayInfo, WithoutDocumentOrEngineEverythingFails)
{
    const std::string path = (kColord / "Gamma6500K.icc").string();
    std::vector<std::uint16_t> curves(768, 0);
    WhitePointTarget t;
    DisplayProfileInfo info{};
    InstallAccess([]() -> ICmsProfileFile* { return nullptr; }); // no session document
    EXPECT_FALSE(ReadDisplayProfileInfo(path.c_str(), t, info));
    EXPECT_EQ("the colour engine's profile service is not running", GetLastEngineError());
    EXPECT_FALSE(ReadProfileCalibrationCurves(path.c_str(), curves.data()));
    // Getting the loader needs the engine but not the profile service, so it still works at this
    // point. Once the access is cleared, it fails as well, with a different message.
    CmsPtr<ICmsProfile> loader;
    EXPECT_EQ(S_OK, GetCmsProfileLoader(loader.Out()));
    SetDisplayProfileEngineAccess({});
    EXPECT_EQ(E_FAIL, GetCmsProfileLoader(loader.Out()));
    EXPECT_EQ("the colour engine is not running", GetLastEngineError());
    EXPECT_FALSE(ReadDisplayProfileInfo(path.c_str(), t, info));
    // This function has no failure result: without an engine the caller just gets an empty text.
    EXPECT_EQ("", GetProfileDescriptionText(path.c_str()));
}

TEST_F(DisplayInfo, DescriptionsThroughTheApplicationsLoader)
{
    const fs::path path = kColord / "Gamma6500K.icc";
    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_TRUE(h);
    char buf[256] = {};
    // Here lcms2 reads the same description independently, as the value to compare with.
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", buf, sizeof buf);
    cmsCloseProfile(h);
    EXPECT_EQ(std::string(buf), GetProfileDescriptionText(path.c_str()));
    EXPECT_EQ("", GetProfileDescriptionText((dir / "missing.icc").c_str()));
    EXPECT_EQ("", GetProfileDescriptionText(""));
}

TEST(DisplayInfoRules, LabToRgbValuesForTheDisplay)
{
    const double cases[][3] = {{100, 0, 0}, {0, 0, 0}, {50, 20, -30}, {75, -40, 60}};
    for (const auto& lab : cases) {
        double rgb[3];
        LabToRgbValues(lab, rgb);
        std::uint8_t bytes[3];
        // The plain variant has to give the same whole numbers from 0 to 255 as the byte variant
        // at gamma 2.2, only held as doubles.
        LabToRgbBytes(lab, bytes, 2.2);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(double(bytes[i]), rgb[i]);
    }
    double white[3];
    LabToRgbValues(cases[0], white);
    // White may lose one step to rounding in the conversion, while black has to come out as
    // exactly 0.
    EXPECT_GE(white[0], 254.0);
    double black[3];
    LabToRgbValues(cases[1], black);
    EXPECT_EQ(0.0, black[0]);
}

namespace {

// A display profile the engine's display profiler builds from a synthetic
// display, saved as a file.
fs::path BuildEngineProfile(ICmsUnknown* instance, const fs::path& path, bool customCurve)
{
    // The order follows the profiler's work: set the tone curve and white point, measure the
    // patches, compute the calibration from them, add the luminances, then build and save the
    // profile.
    CmsPtr<ICmsProfileFile> file;
    CmsQueryRequired(instance, IID_ICmsProfileFile, file);
    CmsPtr<ICmsUnknown> made;
    EXPECT_EQ(S_OK, file->CreateDisplayProfiler(made.Out()));
    CmsPtr<ICmsDisplayProfile> d;
    CmsQueryRequired(made.Get(), IID_ICmsDisplayProfile, d);
    // A fatal assertion cannot be used in a function that returns a value, so an empty path
    // reports the failure and the caller asserts on it.
    if (!d)
        return {};
    EXPECT_EQ(S_OK, d->InitOptions(1));
    if (customCurve) {
        // The numbers are pairs, (0, 0), (0.3, 0.1), (0.7, 0.5) and (1, 1), so the count passed is
        // 4 points and not 8 values.
        const double points[] = {0, 0, 0.3, 0.1, 0.7, 0.5, 1, 1};
        EXPECT_EQ(S_OK, d->SetGammaCurve(4, points));
        const double yxy[3] = {100, 0.3050, 0.3150};
        EXPECT_EQ(S_OK, d->SetWhitePointYxy(yxy));
    } else {
        EXPECT_EQ(S_OK, d->SetWhitePointPreset(2));
    }
    synth::SyntheticDisplay screen;
    CmsPtr<ICmsUnknown> setObject;
    EXPECT_EQ(S_OK, d->GetPrimaryPatchSet(setObject.Out()));
    CmsPtr<IDisplayPatchSet> set;
    CmsQueryRequired(setObject.Get(), IID_IDisplayPatchSet, set);
    std::int32_t n = 0;
    EXPECT_EQ(S_OK, set->GetCount(&n));
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<IDisplayPatch> patch;
        EXPECT_EQ(S_OK, set->GetPatch(i, patch.Out()));
        ColorValue v{};
        EXPECT_EQ(S_OK, patch->GetSourceColor(&v));
        std::uint16_t w[3];
        // The source colour is read as three 16-bit words from the start of the channel storage.
        std::memcpy(w, v.channels, sizeof w);
        // Dividing by 257 brings 16-bit values down to the 8-bit ones the synthetic display takes:
        // 65535 / 257 = 255 and 32896 / 257 = 128.
        const synth::Yxy r = screen.Measure(w[0] / 257, w[1] / 257, w[2] / 257);
        ColorValue m{};
        m.kind = 10;
        // The reading goes back as three doubles in the order Y, x, y, unlike the 16-bit words of
        // the source colour.
        const double yxy[3] = {r.Y, r.x, r.y};
        std::memcpy(m.channels, yxy, sizeof yxy);
        EXPECT_EQ(S_OK, patch->SetMeasuredColor(&m));
    }
    EXPECT_EQ(S_OK, d->ComputeCalibration());
    // Both numbers have an exact binary form, so the caller can expect them back from the saved
    // file unchanged.
    EXPECT_EQ(S_OK, d->SetWhiteBlackLuminance(27.5, 0.0625));
    CmsPtr<ICmsEditableProfile> profile;
    EXPECT_EQ(S_OK, file->BuildDisplayProfile(d.Get(), 0, profile.Out()));
    CmsPtr<ICmsPersistFile> persist;
    CmsQueryRequired(profile.Get(), IID_ICmsPersistFile, persist);
    if (!persist)
        return {};
    const std::u16string u = cms::Utf8ToUtf16(path.string());
    EXPECT_EQ(S_OK, persist->Save(u.c_str(), FALSE));
    return path;
}

} // namespace

TEST_F(DisplayInfo, EngineBuiltProfilesGiveBackTheirTargets)
{
    {
        const fs::path p = BuildEngineProfile(instance.Get(), dir / "preset.icc", false);
        ASSERT_FALSE(p.empty());
        WhitePointTarget t;
        DisplayProfileInfo info{};
        ASSERT_TRUE(ReadDisplayProfileInfo(p.c_str(), t, info));
        EXPECT_EQ(1, info.hasTargets);
        // BuildEngineProfile sets no gamma in this case, so 2.2 is the value the profiler has
        // after InitOptions.
        EXPECT_DOUBLE_EQ(2.2, info.gamma);
        EXPECT_DOUBLE_EQ(27.5, info.whiteLuminance);
        EXPECT_DOUBLE_EQ(0.0625, info.blackLuminance);
        EXPECT_TRUE(t.bIsCustom);
        // The helper chose the white by preset number 2, which has to come back from the file as a
        // temperature.
        EXPECT_EQ(6500, t.KVal);
        EXPECT_EQ(1, t.bIsKInRange);
        std::array<std::uint16_t, 768> curves{};
        EXPECT_TRUE(ReadProfileCalibrationCurves(p.c_str(), curves.data()));
        EXPECT_EQ(0, curves[0]);
    }
    {
        const fs::path p = BuildEngineProfile(instance.Get(), dir / "custom.icc", true);
        ASSERT_FALSE(p.empty());
        WhitePointTarget t;
        DisplayProfileInfo info{};
        ASSERT_TRUE(ReadDisplayProfileInfo(p.c_str(), t, info));
        EXPECT_EQ(1, info.hasTargets);
        EXPECT_DOUBLE_EQ(1.0, info.gamma); // a custom curve
        // The chromaticity was set directly and is compared after a trip through the saved file,
        // so a tiny tolerance is enough.
        EXPECT_NEAR(0.3050, t.CIEx, 1e-6);
        EXPECT_NEAR(0.3150, t.CIEy, 1e-6);
        EXPECT_TRUE(t.bIsCustom);
    }
}
