// The drawables' colour transforms: the records device and Lab colours are
// sent as, the intent and engine instance an item's profile takes, and
// DeviceToLab against lcms2 converting the same values.

#include "core/ColorValue.h"
#include "tests/support/LcmsTestProfiles.h"
#include "tests/viewer/model/DrawableProfiles.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/GLTransform.h"

#include <cmath>
#include <cstring>
#include <random>

namespace gl_transform_test {

using namespace modeltest;

// Checks the drawables' colour transforms on two levels. The static encoders and the scene mapping
// are compared with tables worked out by hand, and the prepared transforms with lcms2 run over the
// same profiles. The usual path is to set the engine's profiles with UseDefaults, load an item,
// build a CGLTransform on it, call Prepare and then convert. The engine is shared by the tests, so
// those that change its display profile or version-4 setting put the defaults back at their end.
const fs::path kSrgb = Icc("sRGB.icc");
const fs::path kPrinter = Icc("ghostscript/default_cmyk.icc");
const fs::path kLab = Icc("ghostscript/lab.icc");

// Called without an argument it also clears the version-4 setting, so it serves as a reset. Call
// it before Prepare, which builds its transforms from what the engine holds then.
void UseDefaults(bool v4 = false)
{
    Engine().SetDefaultProfiles(kSrgb.string(), kPrinter.string(), kLab.string());
    Engine().SetDisplayProfile(kSrgb.string());
    Engine().SetUsesV4Profiles(v4);
}

// Here i counts 16-bit channels, not bytes: channel 3 lies in bytes 6 and 7. The copy avoids
// reading the byte array through a pointer of another type.
std::uint16_t Word(const ColorValue& c, int i)
{
    std::uint16_t v;
    std::memcpy(&v, c.channels + 2 * i, 2);
    return v;
}

// An item of any colour space, for the encodings alone.
class SpaceItem : public CDisplayItem
{
public:
    explicit SpaceItem(std::uint32_t space) : m_space(space) {}
    std::int32_t GetItemType() const override { return ProfileItem; }
    HRESULT Load() override { return S_OK; }
    std::string GetIntentName() const override { return {}; }
    std::string GetClassName() const override { return {}; }
    std::uint32_t GetColorSpace() const override { return m_space; }
    void GetHeader(std::uint8_t header[128]) const override { std::memset(header, 0, 128); }
    std::string GetDescription() const override { return {}; }
    std::string GetCprtText() const override { return {}; }
    std::string GetDisplayName() const override { return {}; }
    // Without a path there is no profile to open, which is how the missing-profile test makes the
    // item's transform fail.
    std::string GetProfilePath() override { return {}; }

private:
    std::uint32_t m_space;
};

TEST(GLTransform, LabReachesTheDisplayTransformAsSixteenBitRecords)
{
    // L* is scaled by 655.35 and a*, b* by 257 after adding 128, then cut to whole numbers: 50
    // gives 32767.5 and so 32767, 0 gives 128 x 257 = 32896, and 10.5 gives 138.5 x 257 = 35594.5
    // and so 35594. Values outside the range end at 0 or 65535.
    const struct
    {
        double lab[3];
        std::uint16_t words[3];
    } cases[] = {
        {{50.0, 0.0, 0.0}, {32767, 32896, 32896}},
        {{100.0, 127.0, -128.0}, {65535, 65535, 0}},
        {{0.0, -200.0, 200.0}, {0, 0, 65535}},
        {{120.0, 10.5, -10.5}, {65535, 35594, 30197}},
    };
    for (const auto& c : cases) {
        ColorValue r{};
        CGLTransform::EncodeLabForDisplay(c.lab, r);
        EXPECT_EQ(ColorKind::Lab16, r.kind);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.words[i], Word(r, i)) << c.lab[0] << " " << i;
    }
}

TEST(GLTransform, DeviceEncodingsFollowTheItemsColourSpace)
{
    // Fractions are multiplied by 65535 for words or 255 for bytes and cut, not rounded: 0.5
    // becomes 32767 or 127. Lab uses a scale of 256 here, unlike the 257 of EncodeLabForDisplay,
    // so an a* of 0 is 32768 in one record and 32896 in the other.
    const struct
    {
        std::uint32_t space;
        double device[8];
        std::int32_t kind; // -1: no record
        int words;         // 16-bit channels, else bytes
        std::uint32_t expected[8];
    } cases[] = {
        {CmsSignature::RGB, {0.5, 0.25, 1.0}, ColorKind::Rgb16, 3, {32767, 16383, 65535}},
        {CmsSignature::CMYK, {0.0, 0.1, 0.9, 1.0}, ColorKind::Cmyk16, 4, {0, 6553, 58981, 65535}},
        {CmsSignature::Gray, {0.3}, ColorKind::Gray16, 1, {19660}},
        {CmsSignature::XYZ, {0.9642, 1.0, 0.8249}, ColorKind::Xyz16, 3, {63188, 65535, 54059}},
        // Lab as fractions of its range: L* = 100 v, a* = 255 v - 128; the
        // record holds L* x 655.35 and a* x 256 + 32768.
        {CmsSignature::Lab, {0.5, 128.0 / 255.0, 127.0 / 255.0}, ColorKind::Lab16, 3, {32767, 32768, 32512}},
        {CmsSignature::Lab, {1.0, 1.0, 0.0}, ColorKind::Lab16, 3, {65535, 65280, 0}},
        {CmsSignature::Lab, {200.0 / 255.0, 1.0 / 255.0, 254.0 / 255.0}, ColorKind::Lab16, 3, {51400, 256, 65024}},
        {CmsSignature::Lab, {1.5, 2.0, -1.0}, ColorKind::Lab16, 3, {65535, 65535, 0}},
        {CmsSignature::Clr5, {0.0, 0.5, 1.0, 0.2, 0.999}, ColorKind::Clr5, 0, {0, 127, 255, 51, 254}},
        {CmsSignature::Clr6, {1, 1, 1, 1, 1, 0.5}, ColorKind::Clr5 + 1, 0, {255, 255, 255, 255, 255, 127}},
        {CmsSignature::Clr7, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, ColorKind::Clr5 + 2, 0,
         {25, 51, 76, 102, 127, 153, 178}},
        {CmsSignature::Clr8, {0, 0, 0, 0, 0, 0, 0, 1}, ColorKind::Clr5 + 3, 0, {0, 0, 0, 0, 0, 0, 0, 255}},
        {CmsSignature::CMY, {0.5, 0.5, 0.5}, -1, 0, {}},
        {CmsSignature::Clr3, {0.5, 0.5, 0.5}, -1, 0, {}},
        {CmsSignature::Clr4, {0.5, 0.5, 0.5, 0.5}, -1, 0, {}},
        {CmsSignature::Luv, {0.5, 0.5, 0.5}, -1, 0, {}},
        {CmsSignature::Yxy, {0.5, 0.5, 0.5}, -1, 0, {}},
        {CmsSignature::Clr9, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, -1, 0, {}},
    };
    for (const auto& c : cases) {
        // Spells the signature as its four characters, highest byte first, for the failure
        // messages.
        const std::string space = std::string(1, char(c.space >> 24)) + char(c.space >> 16) + char(c.space >> 8) +
                                  char(c.space);
        ColorValue r{};
        EXPECT_EQ(c.kind >= 0, CGLTransform::EncodeDevice(c.space, c.device, r)) << space;
        if (c.kind < 0) {
            // Nothing is converted for such an item, engine or not.
            SpaceItem item(c.space);
            // Prepare is left out on purpose: the colour space alone must lead to -1, with lab
            // untouched. That differs from the 0 returned when the space can be encoded but a
            // transform is missing.
            CGLTransform transform(&item);
            double lab[3] = {-1, -1, -1};
            EXPECT_EQ(-1, transform.DeviceToLab(c.device, lab)) << space;
            EXPECT_EQ(-1.0, lab[0]);
            continue;
        }
        EXPECT_EQ(c.kind, r.kind) << space;
        // The kinds for five to eight inks follow one another, so the kind gives the number of
        // bytes: Clr5 + 1 means 6 channels.
        const int channels = c.words ? c.words : c.kind - ColorKind::Clr5 + 5;
        for (int i = 0; i < channels; ++i)
            EXPECT_EQ(c.expected[i], c.words ? Word(r, i) : r.channels[i]) << space << " channel " << i;
    }
}

fs::path WriteProfile(const fs::path& folder, const char* name, cmsHPROFILE h)
{
    return drawabletest::SaveProfile(folder / name, h);
}

TEST(GLTransform, IntentAndEngineFollowTheItemsProfile)
{
    UseDefaults();
    quarel::test::ScopedTempDir dir("gltransform");
    const fs::path v4 = dir.path / "srgb-v4.icc";
    ASSERT_TRUE(WriteSrgb(v4, 4.1, "sRGB v4", "none"));
    cmsHPROFILE labMonitor = quarel::test::MakeInkProfile(3, cmsSigRgbData);
    // Turns a profile from the same maker as the printer below into a monitor. Both connect
    // through Lab, yet the table expects intent 1 for this one and 3 for the printer.
    cmsSetDeviceClass(labMonitor, cmsSigDisplayClass);
    const fs::path monitorLab = WriteProfile(dir.path, "monitor-lab.icc", labMonitor);
    cmsHPROFILE ink = quarel::test::MakeInkProfile(4, cmsSigCmykData);
    const fs::path printer = WriteProfile(dir.path, "printer.icc", ink);

    const struct
    {
        fs::path path;
        bool usesV4Defaults;
        std::int32_t intent;
        bool v4Engine;
    } cases[] = {
        {kSrgb, false, 1, false},          // monitor: relative colorimetric
        {kPrinter, false, 3, false},       // printer with 'A2B1': absolute
        {printer, false, 3, false},
        {kLab, false, 0, false},           // Lab connection, no 'A2B1': perceptual
        {monitorLab, false, 1, false},     // monitor with 'A2B1'
        {v4, false, 1, true},              // a version-4 item takes that engine alone
        {kSrgb, true, 1, true},            // as every item does when a default is version 4
    };
    for (const auto& c : cases) {
        // Set anew for each case, since the version-4 setting decides the engine: sRGB appears
        // twice and differs only in that.
        UseDefaults(c.usesV4Defaults);
        CDisplayProfile item(c.path.string());
        ASSERT_EQ(S_OK, item.Load()) << c.path;
        CGLTransform transform(&item);
        EXPECT_EQ(S_OK, transform.Prepare()) << c.path;
        EXPECT_TRUE(transform.HasDisplayTransform());
        EXPECT_TRUE(transform.HasItemTransform());
        EXPECT_EQ(c.intent, transform.GetItemIntent()) << c.path;
        EXPECT_EQ(c.v4Engine, transform.ItemTransformIsV4()) << c.path;
    }
    // The last case left the version-4 setting on. This clears it for the profile below and for
    // later tests.
    UseDefaults();

    // A Lab-connection monitor profile without 'A2B1' ends at perceptual.
    cmsHPROFILE bare = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(bare, 2.1);
    cmsSetDeviceClass(bare, cmsSigDisplayClass);
    cmsSetColorSpace(bare, cmsSigRgbData);
    cmsSetPCS(bare, cmsSigLabData);
    cmsPipeline* lut = quarel::test::SampledPipeline(3, 3, 5, quarel::test::SampleInksToLab, {3, 0});
    cmsWriteTag(bare, cmsSigAToB0Tag, lut);
    // The pipeline can be freed at once because cmsWriteTag keeps its own copy.
    cmsPipelineFree(lut);
    cmsWriteTag(bare, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const fs::path noA2B1 = WriteProfile(dir.path, "monitor-a2b0.icc", bare);
    CDisplayProfile item(noA2B1.string());
    ASSERT_EQ(S_OK, item.Load());
    CGLTransform transform(&item);
    EXPECT_EQ(S_OK, transform.Prepare());
    // The monitor profile in the table differs in having 'A2B1' and got intent 1. With only 'A2B0'
    // here the intent drops to 0.
    EXPECT_EQ(0, transform.GetItemIntent());
}

TEST(GLTransform, AMissingProfileLeavesThatTransformMissingAndConvertsNothing)
{
    UseDefaults();
    SpaceItem item(CmsSignature::RGB); // a profile path that opens nothing
    CGLTransform transform(&item);
    // Prepare reports the failure but still builds the other transform. Both halves of this test
    // rely on that, first without the item's profile and then without the display's.
    EXPECT_TRUE(FAILED(transform.Prepare()));
    EXPECT_TRUE(transform.HasDisplayTransform());
    EXPECT_FALSE(transform.HasItemTransform());
    const double device[4] = {0.5, 0.5, 0.5, 0.5};
    double lab[3] = {};
    // 0 means that the transform is missing. A converted colour returns 1, and a space without an
    // encoding -1.
    EXPECT_EQ(0, transform.DeviceToLab(device, lab));

    Engine().SetDisplayProfile("/nonexistent/display.icc");
    CDisplayProfile srgb(kSrgb.string());
    ASSERT_EQ(S_OK, srgb.Load());
    CGLTransform noDisplay(&srgb);
    EXPECT_TRUE(FAILED(noDisplay.Prepare()));
    EXPECT_FALSE(noDisplay.HasDisplayTransform());
    EXPECT_TRUE(noDisplay.HasItemTransform());
    const double l50[3] = {50.0, 0.0, 0.0};
    std::uint8_t rgb[3] = {1, 2, 3};
    EXPECT_EQ(0, noDisplay.LabToDisplay(l50, rgb));
    // Without this the nonexistent display profile would stay in the shared engine for the tests
    // that follow.
    UseDefaults();
}

// lcms2 over the same two profiles with the same intent, device values as
// 16-bit words (or bytes for five to eight inks), Lab in doubles.
struct LcmsDeviceToLab
{
    LcmsDeviceToLab(const fs::path& item, cmsUInt32Number format, cmsUInt32Number intent)
    {
        // The item comes first and Lab second, so the chain runs from device to Lab. One intent
        // serves both steps, black point compensation is off, and the adaptation state of 1.0
        // matters for absolute colorimetric (3), where lcms2 uses it for the white point.
        cmsHPROFILE chain[2] = {cmsOpenProfileFromFile(item.c_str(), "r"), cmsOpenProfileFromFile(kLab.c_str(), "r")};
        cmsUInt32Number intents[2] = {intent, intent};
        cmsBool bpc[2] = {FALSE, FALSE};
        cmsFloat64Number adaptation[2] = {1.0, 1.0};
        xf = cmsCreateExtendedTransform(nullptr, 2, chain, bpc, intents, adaptation, nullptr, 0, format,
                                        TYPE_Lab_DBL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        // The profiles can be closed here, since a finished lcms2 transform no longer needs them.
        // The transform itself lives until the destructor.
        cmsCloseProfile(chain[0]);
        cmsCloseProfile(chain[1]);
    }
    ~LcmsDeviceToLab() { cmsDeleteTransform(xf); }
    cmsHTRANSFORM xf = nullptr;
};

TEST(GLTransform, DeviceToLabAgreesWithLcms)
{
    UseDefaults();
    quarel::test::ScopedTempDir dir("gltransform-lcms");
    const fs::path six = WriteProfile(dir.path, "six.icc", quarel::test::MakeInkProfile(6, cmsSig6colorData));
    // A Lab-to-Lab profile that moves colours: lighter, more saturated,
    // hues turned.
    const fs::path abstract =
        WriteProfile(dir.path, "abstract.icc", cmsCreateBCHSWabstractProfile(17, 10.0, 1.2, 30.0, 20.0, 0, 0));
    // The format has to match the record the item is sent as, words up to four channels and bytes
    // above. The intent is both the one expected from Prepare and the one given to lcms2, so the
    // comparison holds only if the check on GetItemIntent passes.
    const struct
    {
        fs::path path;
        int channels;
        cmsUInt32Number format;
        cmsUInt32Number intent;
    } cases[] = {
        {kSrgb, 3, TYPE_RGB_16, 1},
        {kPrinter, 4, TYPE_CMYK_16, 3},
        {six, 6, CHANNELS_SH(6) | BYTES_SH(1) | COLORSPACE_SH(PT_MCH6), 3},
        // Lab device spaces: the words are lcms2's 16-bit Lab encoding.
        {kLab, 3, TYPE_Lab_16, 0},
        {abstract, 3, TYPE_Lab_16, 0},
    };
    // A fixed seed makes failures repeatable. The generator runs on from case to case, so adding
    // or moving a case changes the colours of those after it.
    std::mt19937 rng(59);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const auto& c : cases) {
        CDisplayProfile item(c.path.string());
        ASSERT_EQ(S_OK, item.Load()) << c.path;
        CGLTransform transform(&item);
        ASSERT_EQ(S_OK, transform.Prepare()) << c.path;
        ASSERT_EQ(std::int32_t(c.intent), transform.GetItemIntent());
        LcmsDeviceToLab oracle(c.path, c.format, c.intent);
        ASSERT_NE(nullptr, oracle.xf) << c.path;
        double worst = 0.0;
        for (int k = 0; k < 100; ++k) {
            double device[8];
            std::uint16_t words[8];
            std::uint8_t bytes[8];
            for (int i = 0; i < c.channels; ++i) {
                device[i] = unit(rng);
                // Cut like the engine's own records, so both sides start from the same step. For
                // Lab, lcms2 reads a word as w / 257 - 128, which gives 255 v - 128, the same a*
                // that EncodeDevice aims at.
                words[i] = std::uint16_t(device[i] * 65535.0);
                bytes[i] = std::uint8_t(device[i] * 255.0);
            }
            double lab[3];
            ASSERT_EQ(1, transform.DeviceToLab(device, lab)) << c.path;
            cmsCIELab expected;
            if (c.channels <= 4)
                cmsDoTransform(oracle.xf, words, &expected, 1);
            else
                cmsDoTransform(oracle.xf, bytes, &expected, 1);
            // The plain distance in Lab, so a single limit of 0.5 covers all three channels. The
            // worst of the 100 colours decides.
            const double dE = std::hypot(lab[0] - expected.L, lab[1] - expected.a, lab[2] - expected.b);
            worst = std::max(worst, dE);
        }
        EXPECT_LE(worst, 0.5) << c.path;
    }

    // A Lab device space spans the whole of L*, a* and b*: its corners are
    // black and white, and a* and b* run from -128 to 127.
    CDisplayProfile lab(kLab.string());
    ASSERT_EQ(S_OK, lab.Load());
    CGLTransform transform(&lab);
    ASSERT_EQ(S_OK, transform.Prepare());
    // The neutral value of a* and b* is 128/255 and not 0.5, as 255 v - 128 is 0 there. At 0 and 1
    // the same rule gives -128 and 127.
    const struct
    {
        double device[3];
        double lab[3];
    } corners[] = {
        {{0.0, 128.0 / 255.0, 128.0 / 255.0}, {0.0, 0.0, 0.0}},
        {{1.0, 128.0 / 255.0, 128.0 / 255.0}, {100.0, 0.0, 0.0}},
        {{0.5, 0.0, 1.0}, {50.0, -128.0, 127.0}},
        {{0.25, 1.0, 0.0}, {25.0, 127.0, -128.0}},
    };
    for (const auto& c : corners) {
        double got[3];
        ASSERT_EQ(1, transform.DeviceToLab(c.device, got));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.lab[i], got[i], 0.5) << c.device[0] << " " << i;
    }
}

TEST(GLTransform, LabToDisplayAgreesWithLcms)
{
    UseDefaults();
    CDisplayProfile item(kSrgb.string());
    ASSERT_EQ(S_OK, item.Load());
    CGLTransform transform(&item);
    ASSERT_EQ(S_OK, transform.Prepare());
    cmsHPROFILE lab = cmsOpenProfileFromFile(kLab.c_str(), "r");
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
    cmsHTRANSFORM xf = cmsCreateTransform(lab, TYPE_Lab_16, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    ASSERT_NE(nullptr, xf);
    std::mt19937 rng(126);
    // These ranges stay inside what the record can hold, so no colour is clamped by the encoding.
    // Many are still outside sRGB, where both sides have to clip alike.
    std::uniform_real_distribution<double> L(0.0, 100.0), ab(-60.0, 60.0);
    for (int k = 0; k < 50; ++k) {
        const double in[3] = {L(rng), ab(rng), ab(rng)};
        std::uint8_t rgb[3];
        ASSERT_EQ(1, transform.LabToDisplay(in, rgb));
        // The same 16-bit record, read by lcms2 as the engine reads it.
        ColorValue record{};
        CGLTransform::EncodeLabForDisplay(in, record);
        // Reads a* and b* with a scale of 256 although they were written with 257: an a* of 0 is
        // stored as 32896 and comes back as 0.5. Giving lcms2 the input colour itself would
        // compare two slightly different colours.
        cmsCIELab decoded{Word(record, 0) * 100.0 / 65535.0, Word(record, 1) / 256.0 - 128.0,
                          Word(record, 2) / 256.0 - 128.0};
        cmsUInt16Number enc[3], out[3];
        // Encodes the decoded colour again in lcms2's own 16-bit form, which is what TYPE_Lab_16
        // expects. The engine's record can't be passed on as it is.
        cmsFloat2LabEncoded(enc, &decoded);
        // The 16-bit result is divided by 257 below to compare it with bytes: 65535 / 257 = 255.
        // The allowed difference of 1 covers the rounding on either side.
        cmsDoTransform(xf, enc, out, 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i] / 257, rgb[i], 1) << k << " " << i;
    }
    cmsDeleteTransform(xf);
}

TEST(GLTransform, LabMapsIntoTheScene)
{
    // x is a* x 0.65 / 128, y is L* / 100 - 0.5, and z is b* x 0.65 / 128 with its sign turned.
    // For 50, -64, 32 that is -0.325, 0 and -0.1625, so lightness runs upwards and is centred on
    // the origin.
    const struct
    {
        double lab[3];
        double point[3];
    } cases[] = {
        {{0.0, 0.0, 0.0}, {0.0, -0.5, 0.0}},
        {{100.0, 128.0, -128.0}, {0.65, 0.5, 0.65}},
        {{50.0, -64.0, 32.0}, {-0.325, 0.0, -0.1625}},
    };
    for (const auto& c : cases) {
        double p[3];
        float f[3];
        CGLTransform::LabToGL(c.lab, p);
        // The float overload must give the same point as the double one. It has a wider tolerance
        // because a float holds only about seven digits.
        CGLTransform::LabToGL(c.lab, f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(c.point[i], p[i], 1e-12);
            EXPECT_NEAR(c.point[i], f[i], 1e-6);
        }
    }
}

} // namespace gl_transform_test
