// The display view of a profile: calibration targets from our 'Mdat' data,
// white point, kelvin, gammas and luminance of foreign display profiles
// (colord's v4 profiles), and the profiler slots that are not this object's.

#include "tests/engine/EngineTestUtil.h"

#include <lcms2_plugin.h>

#include <cmath>
#include <cstring>

using namespace enginetest;

namespace {

// The view is asked for through a fresh engine instance, not the one that loaded the profile, so
// GetDisplayView has to accept a profile object from another instance. The local pointers end with
// the call and the returned view is used after them. If the interface is missing, the failure is
// recorded and an empty view comes back.
CmsPtr<ICmsUnknown> ViewOf(ICmsProfileObject* profile)
{
    auto instance = NewInstance();
    auto pf = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
    CmsPtr<ICmsUnknown> view;
    EXPECT_TRUE(pf);
    if (pf) {
        EXPECT_EQ(S_OK, pf->GetDisplayView(profile, view.Out()));
    }
    return view;
}

// The profile is kept beside its view so that a test can compare it with what the view hands back.
// After a failed open the other members stay empty, which is why the tests assert on display or
// targets before they call through them.
struct Opened
{
    CmsPtr<ICmsProfileObject> profile;
    CmsPtr<ICmsUnknown> view;
    CmsPtr<ICmsDisplayProfile> display;
    CmsPtr<ICmsCalibrationTargets> targets;
};

// Runs the whole chain from path to interfaces. It returns early when the profile does not open,
// because ViewOf would otherwise be asked for the view of a null profile.
Opened OpenView(const fs::path& path)
{
    Opened o;
    auto loader = NewLoader();
    o.profile = Open(loader.Get(), path);
    if (!o.profile)
        return o;
    o.view = ViewOf(o.profile.Get());
    o.display = Query<ICmsDisplayProfile>(o.view.Get(), IID_ICmsDisplayProfile);
    o.targets = Query<ICmsCalibrationTargets>(o.view.Get(), IID_ICmsCalibrationTargets);
    return o;
}

// Copies the bits of the double into an integer and writes them highest byte first, so the result
// does not depend on the host's byte order. For 2.2 the bits are 0x400199999999999A and the bytes
// written are 40 01 99 99 99 99 99 9A.
void PutBE64(std::uint8_t* p, double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(b >> (56 - 8 * i));
}

// Writes the highest byte first: 6500 is 0x1964 and becomes 00 00 19 64.
void PutBE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (24 - 8 * i));
}

// Holds the record's numbers in host form; MdatBytes gives them their offsets. In the cases below
// flags 1 and 1 | 2 make the view report tx and ty as the white, while 1 | 4 makes it report wx
// and wy.
struct Mdat
{
    std::uint32_t flags, kelvin;
    double tx, ty, white, black, gamma, wx, wy;
};

// Builds the full 72-byte record first and then copies as much as fits the asked size. A size of
// 71 loses the last byte of wy, and a size of 80 ends in eight zero bytes. Bytes 4 to 7, between
// signature and flags, stay zero.
std::vector<std::uint8_t> MdatBytes(const Mdat& m, std::size_t size = 72)
{
    std::vector<std::uint8_t> b(size, 0);
    std::uint8_t full[72] = {};
    PutBE32(full, CmsSig("Mdat"));
    PutBE32(full + 8, m.flags);
    PutBE32(full + 12, m.kelvin);
    PutBE64(full + 16, m.tx);
    PutBE64(full + 24, m.ty);
    PutBE64(full + 32, m.white);
    PutBE64(full + 40, m.black);
    PutBE64(full + 48, m.gamma);
    PutBE64(full + 56, m.wx);
    PutBE64(full + 64, m.wy);
    std::memcpy(b.data(), full, std::min<std::size_t>(size, 72));
    return b;
}

// An sRGB display profile made by lcms2 with extra raw tags.
fs::path MakeProfile(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& mdat,
                     const cmsCIEXYZ* lumi = nullptr, const cmsCIEXYZ* white = nullptr)
{
    // The built-in sRGB profile of lcms2 is a version 4 one, so the version is lowered before any
    // tag is written.
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(p, 2.1);
    if (!mdat.empty()) {
        // A raw write stores the blob as it is. lcms2 has no type handler for this private
        // signature, and the damaged blobs must reach the file unaltered.
        EXPECT_TRUE(cmsWriteRawTag(p, cmsTagSignature(CmsSig("Mdat")), mdat.data(), cmsUInt32Number(mdat.size())));
    }
    if (lumi) {
        EXPECT_TRUE(cmsWriteTag(p, cmsSigLuminanceTag, lumi));
    }
    // Writing a null value removes a tag in lcms2. The chromatic adaptation tag has to go, since
    // the view would otherwise take the white from it and not from the tag written here.
    if (white) {
        // The white in 'wtpt' alone, as older display profiles keep it.
        cmsWriteTag(p, cmsSigChromaticAdaptationTag, nullptr);
        EXPECT_TRUE(cmsWriteTag(p, cmsSigMediaWhitePointTag, white));
    }
    const fs::path path = dir / name;
    EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
    return path;
}

// Fills the struct with the same values that a profile without targets is expected to report: no
// targets, gamma 0 and both luminances -1. The order is hasTargets, gamma, black, white, as the
// cases of TargetsComeFromMdat show.
DisplayProfileInfo Defaults() { return DisplayProfileInfo{0, 0.0, -1.0, -1.0}; }

} // namespace

// colord's display profiles carry no targets of ours; their white comes from
// 'chad' (version 4: 'wtpt' is D50 there). All of colord's are D65 displays
// (the names tell the white their 'vcgt' curves aim at).
TEST(DisplayViewForeign, ColordWhitePointsAndKelvin)
{
    for (const char* file : {"Gamma5000K.icc", "Gamma6500K.icc", "Bluish.icc", "sRGB.icc"}) {
        SCOPED_TRACE(file);
        auto o = OpenView(ColordDir() / file);
        ASSERT_TRUE(o.display && o.targets);
        DisplayProfileInfo info = Defaults();
        EXPECT_EQ(S_OK, o.targets->GetCalibrationTargets(&info));
        EXPECT_EQ(0, info.hasTargets);
        EXPECT_EQ(0.0, info.gamma);
        EXPECT_EQ(-1.0, info.whiteLuminance);
        EXPECT_EQ(-1.0, info.blackLuminance);

        // The start value 99 is none of the expected modes, so a call that returned S_OK without
        // writing its result would be noticed. The chromaticity sits in elements 1 and 2 of the
        // array.
        std::uint32_t mode = 99;
        double yxy[3] = {};
        ASSERT_EQ(S_OK, o.display->GetWhitePoint(&mode, yxy));
        EXPECT_EQ(0u, mode);
        EXPECT_NEAR(0.3127, yxy[1], 1e-3);
        EXPECT_NEAR(0.3290, yxy[2], 1e-3);
        // Oracle: lcms2's own temperature of that chromaticity.
        cmsCIExyY xyY{yxy[1], yxy[2], 1.0};
        double t = 0;
        ASSERT_TRUE(cmsTempFromWhitePoint(&t, &xyY));
        std::uint32_t kelvin = 0;
        // The view gives whole kelvins while lcms2 gives a fraction, so half a kelvin is the room
        // that rounding needs. The second comparison, with 6504, ties both answers to D65.
        EXPECT_EQ(S_OK, o.display->GetWhitePointKelvin(&kelvin));
        EXPECT_NEAR(t, double(kelvin), 0.5);
        EXPECT_NEAR(6504.0, double(kelvin), 10.0);
    }
}

// Without 'chad' the white is 'wtpt'; a white far off the black-body and
// daylight loci has no temperature.
TEST(DisplayViewForeign, WhiteFromWtptAndKelvinOnlyNearTheLocus)
{
    const fs::path dir = quarel::test::MakeTempDir("dispview-wtpt");
    const struct
    {
        double x, y;
        double kelvin; // 0: none
    } cases[] = {{0.3324, 0.3474, 5500}, {0.4476, 0.4074, 2856}, {0.25, 0.45, 0}, {0.3457, 0.3585, 5003}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(k);
        // Turns x, y into XYZ with Y = 1: X = x / y and Z = (1 - x - y) / y. The last case, 0.3457
        // and 0.3585, gives X = 0.9643 and Z = 0.8251.
        const cmsCIEXYZ white{c.x / c.y, 1.0, (1 - c.x - c.y) / c.y};
        // The counter rises here, after SCOPED_TRACE has taken its value, so the trace and the
        // file name carry the same number.
        auto o = OpenView(MakeProfile(dir, "w" + std::to_string(k++) + ".icc", {}, nullptr, &white));
        ASSERT_TRUE(o.display);
        std::uint32_t mode = 99;
        double yxy[3] = {};
        ASSERT_EQ(S_OK, o.display->GetWhitePoint(&mode, yxy));
        EXPECT_NEAR(c.x, yxy[1], 1e-4);
        EXPECT_NEAR(c.y, yxy[2], 1e-4);
        std::uint32_t kelvin = 99;
        ASSERT_EQ(S_OK, o.display->GetWhitePointKelvin(&kelvin));
        // Having no temperature is not an error: the call still returns S_OK and overwrites the 99
        // with 0. The other cases may be off by one percent, which is 55 K for 5500.
        if (c.kelvin == 0)
            EXPECT_EQ(0u, kelvin);
        else
            EXPECT_NEAR(c.kelvin, double(kelvin), 0.01 * c.kelvin);
    }
    fs::remove_all(dir);
}

TEST(DisplayViewForeign, GammasAgreeWithLcmsEstimate)
{
    for (const char* file : {"Gamma6500K.icc", "sRGB.icc", "AdobeRGB1998.icc", "Bluish.icc"}) {
        SCOPED_TRACE(file);
        const fs::path path = ColordDir() / file;
        auto o = OpenView(path);
        ASSERT_TRUE(o.display);
        double g[3] = {};
        ASSERT_EQ(S_OK, o.display->GetGamma(g));
        cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_TRUE(h);
        // The curves read below belong to the open profile and are valid until it is closed, so
        // they are not freed. The precision of 10 is the spread up to which lcms2 still gives an
        // estimate; sRGB's curve is not a pure power and needs such a loose limit.
        const cmsTagSignature trc[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(cmsEstimateGamma(static_cast<cmsToneCurve*>(cmsReadTag(h, trc[c])), 10.0), g[c], 0.006);
        cmsCloseProfile(h);
        // The view's three numbers must be identical here, not just close.
        EXPECT_EQ(g[0], g[1]);
        EXPECT_EQ(g[0], g[2]);
    }
}

TEST(DisplayViewForeign, LuminanceFromLumiTagInFootLamberts)
{
    const fs::path dir = quarel::test::MakeTempDir("dispview-lumi");
    // The luminance tag keeps its value in Y, in candelas per square metre. Divided by 3.426 to
    // get foot-lamberts, 120 becomes about 35.03.
    const cmsCIEXYZ lumi{0, 120.0, 0};
    auto with = OpenView(MakeProfile(dir, "lumi.icc", {}, &lumi));
    auto without = OpenView(MakeProfile(dir, "plain.icc", {}));
    ASSERT_TRUE(with.display && without.display);
    double white = 0, black = 0;
    EXPECT_EQ(S_OK, with.display->GetWhiteBlackLuminance(&white, &black));
    EXPECT_NEAR(120.0 / 3.426, white, 1e-3);
    EXPECT_EQ(-1.0, black);
    // The variables still hold the results of the first call, so the -1 for white shows that the
    // second call writes its outputs even when there is no tag to read.
    EXPECT_EQ(S_OK, without.display->GetWhiteBlackLuminance(&white, &black));
    EXPECT_EQ(-1.0, white);
    EXPECT_EQ(-1.0, black);
    fs::remove_all(dir);
}

TEST(DisplayViewOwn, TargetsComeFromMdat)
{
    const fs::path dir = quarel::test::MakeTempDir("dispview-mdat");
    const struct
    {
        const char* name;
        Mdat m;
        DisplayProfileInfo info;
        double gamma;          // slot 5, all channels
        std::uint32_t mode;    // slot 13
        double x, y;           // slot 13
        std::uint32_t kelvin;  // slot 27
    } cases[] = {
        {"kelvin.icc", {1, 6500, 0.3135, 0.3237, 30.5, 0.08, 2.2, 0.31, 0.33}, {1, 2.2, 0.08, 30.5}, 2.2, 2, 0.3135,
         0.3237, 6500},
        {"custom.icc", {1 | 2, 0, 0.30, 0.32, 25.0, 0.1, 1.0, 0.31, 0.33}, {1, 1.0, 0.1, 25.0}, 1.0, 3, 0.30, 0.32, 0},
        {"native.icc", {1 | 4, 0, 0, 0, 40.0, 0.2, 1.8, 0.305, 0.325}, {1, 1.8, 0.2, 40.0}, 1.8, 0, 0.305, 0.325, 0},
    };
    // Flags 1 with 6500 K give mode 2, flags 1 | 2 give mode 3 with no temperature, and flags 1 |
    // 4 give mode 0 with the native white. Since the record stores whole doubles, the values are
    // compared as doubles and not within a wide tolerance.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = OpenView(MakeProfile(dir, c.name, MdatBytes(c.m)));
        ASSERT_TRUE(o.display && o.targets);
        DisplayProfileInfo info = Defaults();
        ASSERT_EQ(S_OK, o.targets->GetCalibrationTargets(&info));
        EXPECT_EQ(c.info.hasTargets, info.hasTargets);
        EXPECT_DOUBLE_EQ(c.info.gamma, info.gamma);
        EXPECT_DOUBLE_EQ(c.info.blackLuminance, info.blackLuminance);
        EXPECT_DOUBLE_EQ(c.info.whiteLuminance, info.whiteLuminance);
        double g[3] = {};
        ASSERT_EQ(S_OK, o.display->GetGamma(g));
        for (double v : g)
            EXPECT_DOUBLE_EQ(c.gamma, v);
        std::uint32_t mode = 99;
        double yxy[3] = {};
        ASSERT_EQ(S_OK, o.display->GetWhitePoint(&mode, yxy));
        EXPECT_EQ(c.mode, mode);
        EXPECT_DOUBLE_EQ(c.x, yxy[1]);
        EXPECT_DOUBLE_EQ(c.y, yxy[2]);
        std::uint32_t kelvin = 99;
        ASSERT_EQ(S_OK, o.display->GetWhitePointKelvin(&kelvin));
        EXPECT_EQ(c.kelvin, kelvin);
        // The luminances of the record come back as they were stored, 30.5 as 30.5. The division
        // by 3.426 applies to the luminance tag alone.
        double white = 0, black = 0;
        ASSERT_EQ(S_OK, o.display->GetWhiteBlackLuminance(&white, &black));
        EXPECT_DOUBLE_EQ(c.m.white, white);
        EXPECT_DOUBLE_EQ(c.m.black, black);
    }
    fs::remove_all(dir);
}

// A damaged 'Mdat' (wrong size, or not-a-number values) is not trusted: the
// profile is read as a foreign one.
TEST(DisplayViewOwn, DamagedMdatIsIgnored)
{
    const fs::path dir = quarel::test::MakeTempDir("dispview-bad");
    const Mdat good{1, 6500, 0.3135, 0.3237, 30.5, 0.08, 2.2, 0.31, 0.33};
    Mdat nan = good;
    nan.gamma = std::nan("");
    // One blob is a byte short, one has eight bytes too many after a right record, and one has the
    // right size but a gamma that is no number. The length must therefore match exactly; a good
    // start is not enough.
    const std::vector<std::vector<std::uint8_t>> blobs = {MdatBytes(good, 71), MdatBytes(good, 80), MdatBytes(nan)};
    int k = 0;
    for (const auto& blob : blobs) {
        SCOPED_TRACE(k);
        auto o = OpenView(MakeProfile(dir, "bad" + std::to_string(k++) + ".icc", blob));
        ASSERT_TRUE(o.targets);
        DisplayProfileInfo info = Defaults();
        EXPECT_EQ(S_OK, o.targets->GetCalibrationTargets(&info));
        EXPECT_EQ(0, info.hasTargets);
        EXPECT_EQ(0.0, info.gamma);
        std::uint32_t kelvin = 0;
        EXPECT_EQ(S_OK, o.display->GetWhitePointKelvin(&kelvin));
        EXPECT_NEAR(6504, double(kelvin), 10); // sRGB's D65
    }
    fs::remove_all(dir);
}

TEST(DisplayView, AllInterfacesReachEachOtherAndTheProfile)
{
    auto o = OpenView(ColordDir() / "Bluish.icc");
    ASSERT_TRUE(o.display && o.targets);
    // Goes from targets to gamma table and back to the display interface. The pointer must be the
    // one OpenView got, so the interfaces are faces of one object and a query does not make a new
    // one. GetProfile must likewise return the very object that was opened.
    auto gamma = Query<ICmsGammaTable>(o.targets.Get(), IID_ICmsGammaTable);
    auto back = Query<ICmsDisplayProfile>(gamma.Get(), IID_ICmsDisplayProfile);
    EXPECT_EQ(back.Get(), o.display.Get());
    CmsPtr<ICmsProfileObject> profile;
    ASSERT_EQ(S_OK, o.targets->GetProfile(0, profile.Out()));
    EXPECT_EQ(profile.Get(), o.profile.Get());
    // The vcgt curves stay reachable through the same object.
    std::uint32_t count = 0;
    std::uint32_t* values = nullptr;
    ASSERT_EQ(S_OK, gamma->GetChannel(2, &count, &values));
    // GetChannel hands over memory that the caller has to free, so a TaskPtr takes it before the
    // next check.
    TaskPtr<std::uint32_t> hold(values);
    EXPECT_EQ(256u, count);
}

TEST(DisplayView, ProfilerSlotsAreNotImplementedHere)
{
    auto o = OpenView(ColordDir() / "Gamma6500K.icc");
    ICmsDisplayProfile* d = o.display.Get();
    ASSERT_TRUE(d);
    double v[3] = {2.2, 2.2, 2.2};
    std::uint16_t ramp[768];
    CmsPtr<ICmsUnknown> set;
    // The calls all run while the array is filled, and the results are compared afterwards. The
    // patch set pointer goes to two of them and must still be empty at the end.
    const HRESULT results[] = {
        d->InitOptions(1),          d->SetGamma(v),          d->SetGammaCurve(0, v),     d->Reserved7(),
        d->Reserved8(),             d->Reserved9(),          d->Reserved10(),            d->Reserved11(),
        d->SetWhitePointYxy(v),     d->SetWhitePointPreset(2), d->SetWhitePointKelvin(6500),
        d->GetPrimaryPatchSet(set.Out()), d->GetSecondaryPatchSet(set.Out()), d->ComputeCalibration(),
        d->GetCalibrationRamp(ramp, 768), d->SetGamutCompression(100.0), d->Reserved21(), d->Reserved22(),
        d->Reserved23(),            d->Reserved24(),         d->Reserved25(),            d->Reserved26(),
        d->Reserved28(),            d->Reserved29(),         d->Reserved30(),            d->Reserved31(),
        d->Reserved32(),            d->Reserved33(),         d->Reserved34(),            d->Reserved35(),
        d->Reserved36(),            d->SetWhiteReading(v),   d->SetWhiteBlackLuminance(30, 0.1)};
    for (HRESULT hr : results)
        EXPECT_EQ(E_NOTIMPL, hr);
    EXPECT_FALSE(set);
    // Null out-pointers are refused, not dereferenced.
    EXPECT_EQ(E_POINTER, d->GetGamma(nullptr));
    // Where a call has two outputs, one of them is valid here, so the null one alone must cause
    // the refusal.
    EXPECT_EQ(E_POINTER, d->GetWhitePoint(nullptr, v));
    EXPECT_EQ(E_POINTER, d->GetWhitePointKelvin(nullptr));
    EXPECT_EQ(E_POINTER, d->GetWhiteBlackLuminance(v, nullptr));
    EXPECT_EQ(E_POINTER, o.targets->GetCalibrationTargets(nullptr));
}

// Slot numbers callers rely on: the query slots sit where the profiler's
// layout puts them.
TEST(DisplayView, QuerySlotsSitAtTheirNumbers)
{
    // Itanium ABI: a virtual member pointer holds 1 + its vtable offset, and
    // entries follow declaration order; counted from Release (slot 2), which
    // leaves out the destructor entries the base's virtual destructor adds.
    auto entry = [](auto member) {
        // A member function pointer takes two words in this ABI: the function part and an
        // adjustment of the object pointer. Both are copied because the sizes must match, and the
        // first is used.
        std::uintptr_t bits[2];
        std::memcpy(bits, &member, sizeof bits);
        // With 8-byte pointers, a first word of 41 means offset 40 and so entry 5.
        return int((bits[0] - 1) / sizeof(void*));
    };
    const int release = entry(&ICmsUnknown::Release);
    // Release is entry 2 and the two destructor entries follow it, so the first method of a
    // derived interface is entry 5. Subtracting 2 gives 3, the number expected for GetProfile
    // below.
    auto slot = [&](auto member) { return entry(member) - release; };
    EXPECT_EQ(5, slot(&ICmsDisplayProfile::GetGamma));
    EXPECT_EQ(13, slot(&ICmsDisplayProfile::GetWhitePoint));
    EXPECT_EQ(27, slot(&ICmsDisplayProfile::GetWhitePointKelvin));
    EXPECT_EQ(38, slot(&ICmsDisplayProfile::SetWhiteBlackLuminance));
    EXPECT_EQ(39, slot(&ICmsDisplayProfile::GetWhiteBlackLuminance));
    EXPECT_EQ(3, slot(&ICmsCalibrationTargets::GetProfile));
    EXPECT_EQ(4, slot(&ICmsCalibrationTargets::GetCalibrationTargets));
}
