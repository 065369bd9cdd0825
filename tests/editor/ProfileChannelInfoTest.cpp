// Channel descriptions of the profile being edited and the colour-value
// scaling functions, with the program's own string table.

#include "core/wx/ResourceModule.h"
#include "editor/HexachromePrefix.h"
#include "editor/ProfileChannelInfo.h"
#include "engine/CmsText.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Fixture for tests that need names and letters from the program's string table; the profile tests
// and the table-driven one share it.
class ChannelInfo : public ::testing::Test
{
protected:
    // googletest calls this once, before the suite's first test, so all the tests here run against
    // the same table and none of them may replace it.
    static void SetUpTestSuite()
    {
        std::ifstream in(fs::path(QUAREL_SOURCE_DIR) / "resources" / "QuarelProfiler" / "strings.en.txt");
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        // A file that cannot be opened leaves the text empty, so a wrong source directory is
        // reported here. The fatal check returns before an empty table is installed.
        ASSERT_FALSE(s.empty());
        SetStringTableText(s.data(), s.size());
    }
};

// Packs channel values in the layout the kind calls for: 8-byte doubles for kinds 1 and 7, single
// bytes for 13 to 16, 16-bit words for the others. Channels left out of the list stay zero because
// the value starts zero-initialised; Value(0, {}) is therefore all zeros.
ColorValue Value(std::int32_t kind, std::initializer_list<double> channels)
{
    ColorValue v{};
    v.kind = kind;
    int i = 0;
    for (double c : channels) {
        if (kind == 1 || kind == 7) {
            // The channels are one byte buffer, so slot i of a double begins at byte 8 * i.
            // Copying bytes avoids a misaligned or wrongly typed access.
            std::memcpy(v.channels + 8 * i, &c, 8);
        } else if (kind >= 13 && kind <= 16) {
            v.channels[i] = std::uint8_t(c);
        } else {
            // The conversion drops any fraction, and the input has to lie within 0 to 65535, since
            // a double outside the target's range has no defined result.
            const auto u = std::uint16_t(c);
            std::memcpy(v.channels + 2 * i, &u, 2);
        }
        ++i;
    }
    return v;
}

// Reads a 16-bit slot without looking at the kind, so it is meaningful only for values whose kind
// Value() packs as words.
std::uint16_t U16(const ColorValue& v, int i)
{
    std::uint16_t u;
    std::memcpy(&u, v.channels + 2 * i, 2);
    return u;
}
// The counterpart for kinds 1 and 7. With another kind it would join neighbouring channels into a
// meaningless double.
double D(const ColorValue& v, int i)
{
    double d;
    std::memcpy(&d, v.channels + 8 * i, 8);
    return d;
}

// Gets the profile loader in three steps: root object, CMM instance, then a query for the profile
// interface. The checks are EXPECT rather than ASSERT because googletest's fatal checks need a
// function returning void.
CmsPtr<ICmsProfile> Loader()
{
    CmsPtr<ICmsObject> root;
    EXPECT_EQ(S_OK, CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root));
    CmsPtr<ICmsUnknown> instance;
    EXPECT_EQ(S_OK, root->CreateCmmInstance(1, "test", 0, instance.Out()));
    CmsPtr<ICmsProfile> loader;
    CmsQueryRequired(instance.Get(), IID_ICmsProfile, loader);
    return loader;
}

// Opens a profile from a UTF-16 path. A failure names the path but does not stop the test, so the
// caller still receives whatever the pointer holds.
CmsPtr<ICmsProfileObject> Open(ICmsProfile* loader, const fs::path& p)
{
    CmsPtr<ICmsProfileObject> out;
    const std::u16string u = cms::Utf8ToUtf16(p.string());
    EXPECT_EQ(S_OK, loader->OpenProfile(u.c_str(), out.Out())) << p;
    return out;
}

// A six-colour printer profile written by lcms2: CMYK plus orange and green,
// with the colourants' names when given.
fs::path SixColourProfile(const std::vector<const char*>& names = {})
{
    // Two file names keep the variants apart: SixColourNamesAndLetters still holds the plain
    // profile when it writes and opens the named one.
    const fs::path p = quarel::test::OutputDir() / (names.empty() ? "editor-six.icc" : "editor-six-named.icc");
    fs::create_directories(p.parent_path());
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    // The version decides how lcms2 stores the AToB0 pipeline: from 4.0 on it is written as the
    // curves-table-curves type, which the stages below must fit.
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSig6colorData);
    cmsSetPCS(h, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 6, 3);
    // Three grid points on each of six inputs make 3^6 = 729 nodes with three outputs each. The
    // null table is filled by the sampler that follows.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 3, 6, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            // Ink adds up to between 0 and 6, so L runs from 100 on bare paper down to 100 - 15 *
            // 6 = 10 with every ink full.
            double ink = 0;
            for (int k = 0; k < 6; ++k)
                ink += in[k] / 65535.0;
            const double L = 100 - 15 * ink;
            const double a = 40 * in[1] / 65535.0 - 30 * in[0] / 65535.0 + 35 * in[4] / 65535.0 - 40 * in[5] / 65535.0;
            const double b = 60 * in[2] / 65535.0 - 30 * in[0] / 65535.0 + 50 * in[4] / 65535.0 + 20 * in[5] / 65535.0;
            out[0] = cmsUInt16Number(std::lround(std::clamp(L, 0.0, 100.0) * 655.35));
            // Version 4 Lab encoding puts a = 0 at 128 * 257 = 32896. Full in[1] alone gives a =
            // 40, stored as 168 * 257 = 43176.
            out[1] = cmsUInt16Number(std::lround((a + 128) * 257));
            out[2] = cmsUInt16Number(std::lround((b + 128) * 257));
            return TRUE;
        },
        nullptr, 0);
    // Null curves stand for identity. They change no colour, but lcms2 refuses to write a lone
    // table as a version 4 AToB tag, so curves must stand on both sides of it.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 6, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // cmsWriteTag keeps its own copy, so the pipeline is freed straight afterwards. The same holds
    // for the text, which serves two tags, and for the colourant list.
    cmsWriteTag(h, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "six");
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsWriteTag(h, cmsSigCopyrightTag, mlu);
    cmsMLUfree(mlu);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // The colourant table is written only when names are given; leaving it out is what makes the
    // reader fall back on the engine's names.
    if (!names.empty()) {
        cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, cmsUInt32Number(names.size()), 0, "", "");
        for (const char* n : names) {
            // The colourant table stores a name and a PCS value for each entry. All get the same
            // mid-scale PCS, and the device values go unused because the list was made with 0
            // colourants.
            cmsUInt16Number pcs[3] = {32768, 32768, 32768}, device[cmsMAXCHANNELS] = {};
            cmsAppendNamedColor(list, n, pcs, device);
        }
        cmsWriteTag(h, cmsSigColorantTableTag, list);
        cmsFreeNamedColorList(list);
    }
    EXPECT_TRUE(cmsSaveProfileToFile(h, p.string().c_str()));
    cmsCloseProfile(h);
    return p;
}

} // namespace

TEST_F(ChannelInfo, RgbPrinterProfileUsesTheKindTables)
{
    auto loader = Loader();
    CmsPtr<ICmsProfileObject> rgb = Open(loader.Get(), quarel::test::IccProfilesFreeDir() / "sRGB.icc");
    CProfileChannelInfo info;
    ASSERT_TRUE(info.Load(rgb.Get()));
    EXPECT_EQ("RGB", info.GetColorSpaceName());
    const char* names[3] = {"Red", "Green", "Blue"};
    const char* letters[3] = {"R", "G", "B"};
    // COLORREF keeps red in the lowest byte, so red is 0x0000FF and blue 0xFF0000.
    const COLORREF colours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i], info.GetChannelName(i));
        EXPECT_EQ(letters[i], info.GetChannelLetter(i));
        EXPECT_EQ(colours[i], info.GetChannelColor(i));
    }
    double lab[3];
    ASSERT_TRUE(info.GetChannelLab(2, lab));
    // These compare doubles exactly, so even a tiny rounding difference in the returned Lab fails
    // the test.
    EXPECT_EQ(31.78, lab[0]);
    EXPECT_EQ(56.83, lab[1]);
    EXPECT_EQ(-106.48, lab[2]);
    EXPECT_FALSE(info.GetChannelLab(3, lab));
    EXPECT_EQ("", info.GetChannelName(-1));
    // Another kind than the profile's: the tables.
    EXPECT_EQ("Lab ", info.GetKindNameForKind(7));
    EXPECT_EQ("a", info.GetLetterForKind(1, 6));
}

TEST_F(ChannelInfo, SixColourNamesAndLetters)
{
    auto loader = Loader();
    CmsPtr<ICmsProfileObject> plain = Open(loader.Get(), SixColourProfile());
    // Without colourant names of its own, the engine's names: the letters
    // are their first characters.
    {
        CProfileChannelInfo info;
        ASSERT_TRUE(info.Load(plain.Get()));
        EXPECT_EQ("6 Color", info.GetColorSpaceName());
        EXPECT_EQ("Cyan", info.GetChannelName(0));
        EXPECT_EQ("K", info.GetChannelLetter(3));
        const std::string orange = info.GetChannelName(4);
        // An empty name would let the next check pass by comparing two empty strings.
        ASSERT_FALSE(orange.empty());
        EXPECT_EQ(orange.substr(0, 1), info.GetChannelLetter(4));
    }
    CmsPtr<ICmsProfileObject> named = Open(
        loader.Get(), SixColourProfile({"Cyan", "Magenta", "Yellow", "Black", "Hexachrome Orange", "  HEXACHROME   Green"}));
    CProfileChannelInfo info;
    ASSERT_TRUE(info.Load(named.Get()));
    EXPECT_EQ("Cyan", info.GetChannelName(0));
    EXPECT_EQ("C", info.GetChannelLetter(0));
    EXPECT_EQ("Hexachrome Orange", info.GetChannelName(4));
    EXPECT_EQ("O", info.GetChannelLetter(4));
    // The name loses its leading blanks but keeps the prefix and inner spaces. The letter is taken
    // after the prefix, hence G and not H.
    EXPECT_EQ("HEXACHROME   Green", info.GetChannelName(5));
    EXPECT_EQ("G", info.GetChannelLetter(5));
    double lab[3];
    ASSERT_TRUE(info.GetChannelLab(4, lab));
    EXPECT_NE(0u, info.GetChannelColor(4));
    // Kind 14 is the profile's own six-colour kind, so the lookup by kind has to return the
    // profile's name.
    EXPECT_EQ(info.GetChannelName(4), info.GetNameForKind(4, 14));
}

TEST_F(ChannelInfo, UnsupportedSpacesDoNotLoad)
{
    auto loader = Loader();
    CmsPtr<ICmsProfileObject> gray = Open(loader.Get(), quarel::test::IccProfilesFreeDir() / "Gray.icc");
    CProfileChannelInfo info;
    EXPECT_FALSE(info.Load(gray.Get()));
    EXPECT_FALSE(info.Load(nullptr));
    // A refused load leaves the colour space at -1 and the channel queries empty or zero, while
    // lookups by explicit kind still work.
    EXPECT_EQ(-1, info.GetColorSpace());
    EXPECT_EQ("CMYK", info.GetKindNameForKind(2));
    EXPECT_EQ("", info.GetChannelLetter(0));
    EXPECT_EQ(0u, info.GetChannelColor(0));
}

TEST_F(ChannelInfo, ScalingAndTextEdgeCases)
{
    struct Case
    {
        const char* what;
        std::function<void()> check;
    };
    // Rows run in order and share no state, as each builds its own values. Levels of kind 7 round
    // halves away from zero (49.5 gives 50, -0.5 gives -1), kind 1 levels are held within 0 to
    // 255, and 16-bit levels are the high byte, so 0x12FF reads as 0x12.
    const std::vector<Case> cases = {
        {"percent of 65535", [] { const auto v = Value(0, {65535}); EXPECT_EQ(100.0, GetChannelPercent(0, &v)); }},
        {"percent of 32768",
         [] { const auto v = Value(0, {32768}); EXPECT_NEAR(50.00076, GetChannelPercent(0, &v), 1e-5); }},
        {"percent of null", [] { EXPECT_EQ(-1, GetChannelPercent(0, nullptr)); }},
        {"percent of channel 3 of RGB", [] { const auto v = Value(0, {1, 2, 3}); EXPECT_EQ(-1, GetChannelPercent(3, &v)); }},
        {"percent of a 6-colour byte", [] { const auto v = Value(14, {0, 0, 0, 0, 0, 255}); EXPECT_EQ(100.0, GetChannelPercent(5, &v)); }},
        {"set 50 % kind 0",
         [] {
             auto v = Value(0, {});
             SetChannelPercent(0, 50, &v);
             // Half of 65535 is 32767.5 and the fraction is dropped. Kind 1 has a full scale of
             // 255, so its 127.5 likewise becomes 127.
             EXPECT_EQ(32767, U16(v, 0));
         }},
        {"set 50 % kind 1",
         [] {
             auto v = Value(1, {});
             SetChannelPercent(1, 50, &v);
             EXPECT_EQ(127.0, D(v, 1));
         }},
        {"set 120 % and -5 %",
         [] {
             auto v = Value(2, {});
             SetChannelPercent(0, 120, &v);
             SetChannelPercent(1, -5, &v);
             EXPECT_EQ(65535, U16(v, 0));
             EXPECT_EQ(0, U16(v, 1));
         }},
        {"level of L 49.5", [] { const auto v = Value(7, {49.5, -0.5, 0}); EXPECT_EQ(50, GetChannelLevel(0, &v)); }},
        {"level of a -0.5", [] { const auto v = Value(7, {49.5, -0.5, 0}); EXPECT_EQ(-1, GetChannelLevel(1, &v)); }},
        {"level of 300.7", [] { const auto v = Value(1, {300.7, -3, 0}); EXPECT_EQ(255, GetChannelLevel(0, &v)); }},
        {"level of -3", [] { const auto v = Value(1, {300.7, -3, 0}); EXPECT_EQ(0, GetChannelLevel(1, &v)); }},
        {"level of 16-bit high byte", [] { const auto v = Value(2, {0, 0x12FF}); EXPECT_EQ(0x12, GetChannelLevel(1, &v)); }},
        {"level 256 and -4",
         [] {
             auto v = Value(0, {});
             SetChannelLevel(0, 256, &v);
             SetChannelLevel(1, -4, &v);
             // Level 256 is limited to 255 and stored in the high byte with a zero low byte: 255 *
             // 256 = 65280, not 65535.
             EXPECT_EQ(65280, U16(v, 0));
             EXPECT_EQ(0, U16(v, 1));
         }},
        {"kind 256 read three times",
         [] {
             // L 50, a 0, b -1 as 16-bit Lab.
             auto v = Value(6, {32768, 32768, 32512});
             // The words are packed as kind 6 and then viewed as LCh. Here b is 32512 / 256 - 128
             // = -1, so chroma is 1 and hue 270. Repeated reads must leave both channels and kind
             // as they were.
             v.kind = kKindLChOfLab16;
             EXPECT_EQ(50, GetChannelLevel(0, &v));
             EXPECT_EQ(1, GetChannelLevel(1, &v));
             EXPECT_EQ(270, GetChannelLevel(2, &v));
             EXPECT_EQ(kKindLChOfLab16, v.kind);
         }},
        {"LCh of a 0, b -1",
         [] {
             const double lab[3] = {50, 0, -1};
             double lch[3];
             ConvertLabToLCh(lab, lch);
             // The tolerance is tight enough to reject an exact 270. The value fits an angle of
             // -90.00002 with 360 added; the 180.00004 below shows the same slight excess.
             EXPECT_NEAR(269.99998, lch[2], 1e-5);
         }},
        {"LCh of a -1, b 0",
         [] {
             const double lab[3] = {50, -1, 0};
             double lch[3];
             ConvertLabToLCh(lab, lch);
             EXPECT_NEAR(180.00004, lch[2], 1e-5);
         }},
        {"LCh of grey",
         [] {
             const double lab[3] = {50, 0, 0};
             double lch[3];
             ConvertLabToLCh(lab, lch);
             // Grey has no direction, so its hue is fixed at exactly 0.
             EXPECT_EQ(0, lch[1]);
             EXPECT_EQ(0, lch[2]);
         }},
        {"Lab of h 90",
         [] {
             const double lch[3] = {50, 12.5, 90};
             double lab[3];
             ConvertLChToLab(lch, lab);
             // A cosine of 90 degrees worked out in doubles is tiny but not zero, so this exact
             // check requires a true 0 for a.
             EXPECT_EQ(0, lab[1]);
             EXPECT_EQ(12.5, lab[2]);
         }},
        {"Lab of h 200",
         [] {
             const double lch[3] = {50, 10, 200};
             double lab[3];
             ConvertLChToLab(lch, lab);
             EXPECT_LT(lab[1], 0);
             EXPECT_LT(lab[2], 0);
             // Hue 200 lies in the third quadrant, about a -9.4 and b -3.4, and the length of that
             // pair must give back the chroma of 10.
             EXPECT_NEAR(10, std::hypot(lab[1], lab[2]), 1e-9);
         }},
        {"letter 5 of RGB", [] { EXPECT_EQ("B", KindChannelLetter(5, 0)); }},
        {"letter 3 of Lab", [] { EXPECT_EQ("", KindChannelLetter(3, 6)); }},
        {"letters of LCh", [] { EXPECT_EQ("C", KindChannelLetter(1, 257)); }},
        {"channels of view kinds", [] { EXPECT_EQ(3, ChannelCountOfKind(256)); }},
        {"channels of 8 colours", [] { EXPECT_EQ(8, ChannelCountOfKind(16)); }},
        {"kind of 'CMY '", [] { EXPECT_EQ(0, ColorSpaceToKind(0x434D5920)); }},
        {"Lab of a CMYK channel", [] { double lab[3]; EXPECT_TRUE(KindChannelLab(0, 2, lab)); }},
        {"Lab of a Lab channel", [] { double lab[3]; EXPECT_FALSE(KindChannelLab(0, 7, lab)); }},
        {"Hexachrome prefix", [] { EXPECT_EQ("Orange", StripHexachromePrefix("Hexachrome Orange")); }},
        {"Hexachrome any case", [] { EXPECT_EQ("Green", StripHexachromePrefix("hEXACHROME   Green")); }},
        {"Hexachrome alone", [] { EXPECT_EQ("", StripHexachromePrefix("Hexachrome")); }},
        {"no prefix", [] { EXPECT_EQ("Orange Hexachrome", StripHexachromePrefix("Orange Hexachrome")); }},
        {"short name", [] { EXPECT_EQ("Hexa", StripHexachromePrefix("Hexa")); }},
        {"percent header", [] { EXPECT_EQ("%C", InsertChannelLetter("%%%1", "C")); }},
        {"letter before the sign", [] { EXPECT_EQ("C \xC2\xB7 %", InsertChannelLetter("%1 \xC2\xB7 %%", "C")); }},
        {"lone and unknown percents", [] { EXPECT_EQ("%2 50%", InsertChannelLetter("%2 50%", "C")); }},
    };
    for (const Case& c : cases) {
        // The trace adds the row's name to any failure inside its lambda, and since the checks are
        // non-fatal the remaining rows still run.
        SCOPED_TRACE(c.what);
        c.check();
    }
}
