// Solidscope's analyser and date form: the single-colour conversion through
// two transforms checked against lcms2 called directly, and the fixed
// English date of a profile header.

#include "core/EngineClient.h"
#include "tests/viewer/model/AnalyserFixture.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/ImageAnalyzer.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerHelpers.h"

#include <cmath>
#include <cstring>

namespace earlier_pages_analyzer_test {

using namespace modeltest;

const fs::path kSrgb = Icc("sRGB.icc");
const fs::path kDisplay = Icc("sRGB.icc");
const fs::path kPrinter = Icc("ghostscript/default_cmyk.icc");
const fs::path kLab = Icc("ghostscript/lab.icc");

// The engine's 16-bit Lab record as L*, a*, b*.
void DecodeLab16(const ColorValue& v, double lab[3])
{
    std::uint16_t w[3];
    std::memcpy(w, v.channels, sizeof w);
    lab[0] = w[0] * 100.0 / 65535.0;
    lab[1] = w[1] / 256.0 - 128.0;
    lab[2] = w[2] / 256.0 - 128.0;
}

// lcms2's Lab of an sRGB colour through the chain sRGB -> Lab (intent 3),
// then Lab -> printer -> Lab with intent.
void OracleRoundTrip(const std::uint16_t rgb[3], cmsUInt32Number intent, double lab[3])
{
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
    cmsHPROFILE labProfile = cmsOpenProfileFromFile(kLab.c_str(), "r");
    cmsHPROFILE printer = cmsOpenProfileFromFile(kPrinter.c_str(), "r");
    ASSERT_TRUE(srgb && labProfile && printer);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, labProfile, TYPE_Lab_DBL, 3, 0);
    cmsHPROFILE trip[4] = {labProfile, printer, printer, labProfile};
    cmsBool bpc[4] = {};
    cmsUInt32Number intents[4] = {intent, intent, intent, intent};
    cmsFloat64Number adaptation[4] = {1, 1, 1, 1};
    cmsHTRANSFORM back = cmsCreateExtendedTransform(nullptr, 4, trip, bpc, intents, adaptation, nullptr, 0,
                                                    TYPE_Lab_DBL, TYPE_Lab_DBL,
                                                    cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(toLab && back);
    cmsCIELab first{}, second{};
    cmsDoTransform(toLab, rgb, &first, 1);
    cmsDoTransform(back, &first, &second, 1);
    lab[0] = second.L;
    lab[1] = second.a;
    lab[2] = second.b;
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(back);
    cmsCloseProfile(srgb);
    cmsCloseProfile(labProfile);
    cmsCloseProfile(printer);
}

class EarlierAnalyser : public AnalyserFixture
{
protected:
    EarlierAnalyser() : AnalyserFixture("earlier-analyser", kDisplay) {}

    // An 8-bit RGB image of 4 x 3 pixels, all of them rgb.
    void Load(CImageAnalizer& analyser, const std::uint8_t rgb[3])
    {
        TiffSpec s;
        for (int i = 0; i < 12; ++i)
            s.pixels.insert(s.pixels.end(), rgb, rgb + 3);
        LoadTiff(analyser, s, "colour.tif");
    }
};

// Through the first transform into the temporary record, that through the
// second; the result is lcms2's chain, and the temporary's first three
// channels are cleared afterwards while the rest of it stays.
TEST_F(EarlierAnalyser, SingleColourThroughTwoTransformsAsLcmsChainsThem)
{
    CImageAnalizer analyser;
    const std::uint8_t pixel[3] = {200, 100, 30};
    ASSERT_NO_FATAL_FAILURE(Load(analyser, pixel));
    const struct
    {
        std::int32_t intent;
    } cases[] = {{0}, {1}, {2}};
    for (const auto& c : cases) {
        analyser.SetIntent(c.intent, false);
        analyser.SetMode(DisplayMode::DeltaE);
        ICmsTranslator* toLab = analyser.GetTransform(4);
        ICmsTranslator* trip = analyser.GetTransform(7);
        ASSERT_TRUE(toLab && trip) << c.intent;
        ColorValue colour{};
        colour.kind = ColorKind::Rgb16;
        const std::uint16_t rgb[3] = {200 << 8, 100 << 8, 30 << 8};
        std::memcpy(colour.channels, rgb, sizeof rgb);
        ColorValue temporary{}, result{};
        std::memset(temporary.channels, 0xAB, sizeof temporary.channels);
        ASSERT_TRUE(CImageAnalizer::TranslateColorTwice(toLab, trip, colour, temporary, &result)) << c.intent;
        EXPECT_EQ(ColorKind::Lab16, result.kind) << c.intent;
        double got[3], expected[3];
        DecodeLab16(result, got);
        ASSERT_NO_FATAL_FAILURE(OracleRoundTrip(rgb, cmsUInt32Number(c.intent), expected));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(expected[k], got[k], 1.0) << c.intent << " channel " << k;
        // What the first transform wrote is gone from the temporary.
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(0, temporary.channels[k]) << k;
        EXPECT_EQ(ColorKind::Lab16, temporary.kind);

        // The earlier page's difference readout is that same round trip.
        CScopedViewerEdition earlier(SolidscopeEdition());
        ColorValue read{};
        ASSERT_TRUE(analyser.ReadPixel(1, 1, &read));
        EXPECT_EQ(0, std::memcmp(&read, &result, sizeof read)) << c.intent;
    }
    // Quarel Solidscope reads the 8-bit differences there instead.
    ColorValue current{};
    ASSERT_TRUE(analyser.ReadPixel(1, 1, &current));
    std::uint16_t d[3];
    std::memcpy(d, current.channels, sizeof d);
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(d[k], 256) << k;
}

TEST(EarlierAnalyserSingleColour, MissingTransformConvertsNothing)
{
    ColorValue colour{}, temporary{}, result{};
    result.kind = 77;
    EXPECT_FALSE(CImageAnalizer::TranslateColorTwice(nullptr, nullptr, colour, temporary, &result));
    EXPECT_EQ(77, result.kind);
}

TEST(EarlierDateForm, FixedEnglishFormWithoutLineBreak)
{
    const struct
    {
        std::uint16_t date[6];
        const char* text;
    } cases[] = {
        {{2004, 3, 3, 14, 5, 9}, "Wed Mar  3 14:05:09 2004"},
        {{2000, 12, 31, 23, 59, 59}, "Sun Dec 31 23:59:59 2000"},
        {{2004, 2, 29, 0, 0, 0}, "Sun Feb 29 00:00:00 2004"},
        {{1999, 1, 10, 7, 8, 9}, "Sun Jan 10 07:08:09 1999"},
        // Fields out of range carry over as the C library's normalising does.
        {{2003, 13, 1, 0, 0, 0}, "Thu Jan  1 00:00:00 2004"},
        {{2004, 3, 0, 24, 0, 0}, "Mon Mar  1 00:00:00 2004"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, FormatFixedDate(c.date)) << c.text;
    // Whatever the user's time zone.
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    EXPECT_EQ("Wed Mar  3 14:05:09 2004", FormatFixedDate(cases[0].date));
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace earlier_pages_analyzer_test
