// The shared open-and-link helpers: a transform through two profile files
// agrees with lcms2 made directly, and a missing or empty profile fails with
// the file named instead of handing back nothing.

#include "core/ProfileLink.h"

#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "engine/CmsError.h"
#include "tests/core/EngineTestSupport.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

namespace {

const std::string kLab = "/usr/share/color/icc/LCMSLABI.ICM";

// A function that returns a value cannot use ASSERT_EQ, so a failure is just recorded here and the
// callers stop on an empty pointer.
CmsPtr<ICmsProfile> Loader()
{
    CmsPtr<ICmsProfile> loader;
    EXPECT_EQ(S_OK, CreateProfileLoader(loader.Out(), FALSE));
    return loader;
}

} // namespace

TEST(ProfileLink, TwoFilesLinkedAgreeWithLcms)
{
    CmsPtr<ICmsProfile> loader = Loader();
    ASSERT_TRUE(loader);
    // One intent for each of the two profiles in the chain.
    const std::int32_t intents[2] = {CmsRenderingIntent::RelativeColorimetric,
                                     CmsRenderingIntent::RelativeColorimetric};
    CmsPtr<ICmsTranslator> link;
    ASSERT_EQ(S_OK, LinkProfileFiles(loader.Get(), coretest::kSrgb, kLab, intents, link.Out())) << CmsLastError();
    ASSERT_TRUE(link);

    cmsHPROFILE srgb = cmsOpenProfileFromFile(coretest::kSrgb.c_str(), "r");
    // The reference uses the Lab profile built into lcms2, not the file kLab, so the two results
    // agree in colour but need not be equal to the last digit.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // TYPE_Lab_DBL returns plain L, a and b numbers, so the expected side needs no decoding.
    cmsHTRANSFORM oracle =
        cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(nullptr, oracle);
    const std::uint16_t samples[][3] = {{65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}, {32768, 32768, 32768},
                                        {65535, 65535, 65535}, {12000, 40000, 52000}};
    for (const auto& rgb : samples) {
        ColorValue in{}, out{};
        in.kind = ColorKind::Rgb16;
        for (int c = 0; c < 3; ++c)
            ColorValueSet16(in, c, rgb[c]);
        ASSERT_EQ(S_OK, link->TranslateColors(&in, 1, &out, 0));
        ASSERT_EQ(ColorKind::Lab16, out.kind);
        cmsCIELab expected{};
        cmsDoTransform(oracle, rgb, &expected, 1);
        // The 16-bit L value spans 0 to 100 over 0 to 65535. The a and b values have 256 steps to
        // a unit and are shifted by 128: 32768 is 0, and 65535 is just under 128.
        const double L = ColorValueGet16(out, 0) * 100.0 / 65535.0;
        const double a = ColorValueGet16(out, 1) / 256.0 - 128.0;
        const double b = ColorValueGet16(out, 2) / 256.0 - 128.0;
        // The tolerances leave room for the 16-bit rounding and for the different Lab profile of
        // the reference.
        EXPECT_NEAR(expected.L, L, 0.5) << rgb[0] << " " << rgb[1] << " " << rgb[2];
        EXPECT_NEAR(expected.a, a, 0.8);
        EXPECT_NEAR(expected.b, b, 0.8);
    }
    cmsDeleteTransform(oracle);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
}

TEST(ProfileLink, MissingOrUnnamedProfilesFailWithAReason)
{
    CmsPtr<ICmsProfile> loader = Loader();
    ASSERT_TRUE(loader);
    const std::int32_t intents[2] = {0, 0};
    struct Case
    {
        std::string first, second;
    };
    // The first two cases leave one name empty, the last two name a file that cannot be opened,
    // once on each side of the link.
    for (const Case& c : {Case{"", kLab}, Case{coretest::kSrgb, ""}, Case{"/nowhere/missing.icc", kLab},
                          Case{coretest::kSrgb, "/nowhere/missing.icc"}}) {
        CmsPtr<ICmsTranslator> link;
        // Clearing the text first proves that the message found below comes from this call and not
        // from the case before.
        CmsClearLastError();
        EXPECT_TRUE(FAILED(LinkProfileFiles(loader.Get(), c.first, c.second, intents, link.Out())))
            << c.first << " " << c.second;
        EXPECT_FALSE(link);
        EXPECT_FALSE(CmsLastError().empty());
        // An empty name has nothing to quote, so the message says that no profile was named.
        // Otherwise it must contain the name of the file that failed.
        const std::string named = c.first.empty() || c.second.empty() ? "no profile named" : "missing.icc";
        EXPECT_NE(std::string::npos, CmsLastError().find(named)) << CmsLastError();
    }
    // A missing profile in the sequence is refused before the engine sees it.
    CmsPtr<ICmsTranslator> link;
    EXPECT_TRUE(FAILED(LinkProfiles(loader.Get(), {nullptr, nullptr}, intents, link.Out())));
    // The output pointer stays empty after a failure, so callers can test it as well as the result
    // code.
    EXPECT_FALSE(link);
}
