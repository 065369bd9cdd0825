// The viewer's text and numeric helpers, and the version test of an opened
// profile through the engine.

#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/ViewerHelpers.h"

#include <cmath>

namespace {

using namespace modeltest;

TEST(ViewerHelpers, FormatThousands)
{
    // The smallest 32-bit value has no positive counterpart, so negating it as an int would
    // overflow. It is spelled as a subtraction because the literal 2147483648 does not fit an int.
    const struct
    {
        std::int32_t value;
        const char* text;
    } cases[] = {{0, "0"},           {999, "999"},         {1000, "1,000"},
                 {123456, "123,456"}, {1234567, "1,234,567"}, {-1234567, "-1,234,567"},
                 {2147483647, "2,147,483,647"}, {-2147483647 - 1, "-2,147,483,648"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.text, FormatThousands(c.value)) << c.value;
}

TEST(ViewerHelpers, ShortenTextCountsCharacters)
{
    const std::string seventy(70, 'x');
    EXPECT_EQ(seventy, ShortenText(seventy, 70));
    // 67 letters and four more make 71 characters, one over the limit. The three dots count
    // towards the 70, which leaves room for 67.
    const std::string seventyOne = std::string(67, 'a') + "bcde";
    EXPECT_EQ(std::string(67, 'a') + "...", ShortenText(seventyOne, 70));
    // Two-byte and three-byte characters are never split.
    std::string wide;
    // Even places take three bytes and odd ones two, so the 71 characters fill 178 bytes and a cut
    // by bytes would land elsewhere.
    for (int i = 0; i < 71; ++i)
        wide += i % 2 ? "\xC3\xA9" : "\xE5\xBD\xB1";
    const std::string cut = ShortenText(wide, 70);
    std::string expected;
    for (int i = 0; i < 67; ++i)
        expected += i % 2 ? "\xC3\xA9" : "\xE5\xBD\xB1";
    EXPECT_EQ(expected + "...", cut);
    std::string seventyWide;
    for (int i = 0; i < 70; ++i)
        seventyWide += "\xC3\xA9";
    // 70 characters in 140 bytes are within the limit, so the text stays whole.
    EXPECT_EQ(seventyWide, ShortenText(seventyWide, 70));
}

TEST(ViewerHelpers, FileNameFromPath)
{
    EXPECT_EQ("", FileNameFromPath(""));
    EXPECT_EQ("a", FileNameFromPath("a"));
    EXPECT_EQ("y.icc", FileNameFromPath("/x/y.icc"));
    EXPECT_EQ("", FileNameFromPath("/x/"));
}

TEST(ViewerHelpers, CurveScalingEnds)
{
    const std::uint32_t in32[2] = {0, 4294967295u};
    // The outputs start at 1 so that a 0 that was never written shows up.
    std::uint16_t out16[2] = {1, 1};
    Scale32To16Array(out16, in32, 2);
    EXPECT_EQ(0, out16[0]);
    EXPECT_EQ(65535, out16[1]);
    const std::uint16_t in16[2] = {0, 65535};
    std::uint32_t out32[2] = {1, 1};
    Scale16To32Array(out32, in16, 2);
    EXPECT_EQ(0u, out32[0]);
    // Full scale must map to full scale: 65535 * 65537 is 4294967295, whereas a shift by 16 bits
    // would stop at 4294901760.
    EXPECT_EQ(4294967295u, out32[1]);
}

TEST(ViewerHelpers, NumericRoutines)
{
    double g[5];
    MakeGaussianWindow(g, 5, 2.0);
    // The values fit exp(-d * d / 2) at distance d from the middle: 1 at d = 0, exp(-0.5) at d = 1
    // and exp(-2) at d = 2.
    EXPECT_DOUBLE_EQ(1.0, g[2]);
    EXPECT_DOUBLE_EQ(std::exp(-2.0), g[0]);
    EXPECT_DOUBLE_EQ(std::exp(-0.5), g[3]);

    double e[3];
    // MakeExponentialCurve prints its three parameters to standard output, so the capture has to
    // start before the call.
    testing::internal::CaptureStdout();
    MakeExponentialCurve(e, 3, 1.0, 0.5, 2.0);
    EXPECT_EQ("1.000000e+00  5.000000e-01  2.000000e+00\n", testing::internal::GetCapturedStdout());
    EXPECT_DOUBLE_EQ(2.0 * std::exp(1.0), e[1]);

    // Only positive values spread; spread past either end is dropped.
    const double values[5] = {1, 0, -3, 0, 2};
    const double kernel[3] = {0.25, 0.5, 0.25};
    double out[5];
    ConvolveWithKernel(values, out, kernel, 5, 3);
    // The 1 leaves 0.5 in place and 0.25 to its right, its left share being dropped. The -3 adds
    // nothing. The 2 leaves 1.0 in place and 0.5 to its left.
    const double expected[5] = {0.5, 0.25, 0, 0.5, 1.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(expected[i], out[i]) << i;

    EXPECT_TRUE(IsPaletteDevice(8, 1));
    EXPECT_FALSE(IsPaletteDevice(24, 1));
    EXPECT_FALSE(IsPaletteDevice(8, 2));
}

TEST(ViewerHelpers, IsV4ProfileByVersionField)
{
    // Version 4.2 is expected to give false, so a major version of 4 alone does not decide the
    // result.
    const fs::path dir = quarel::test::MakeTempDir("v4");
    const struct
    {
        double version;
        bool v4;
    } cases[] = {{2.1, false}, {4.0, true}, {4.1, true}, {4.2, false}};
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(S_OK, CreateProfileLoader(loader.Out(), 0));
    for (const auto& c : cases) {
        const fs::path p = dir / ("v" + std::to_string(c.version) + ".icc");
        ASSERT_TRUE(WriteSrgb(p, c.version, "d", "c"));
        CmsPtr<ICmsProfileObject> profile;
        ASSERT_EQ(S_OK, OpenEngineProfile(p.c_str(), profile.Out(), loader.Get())) << c.version;
        IccProfileHeader h{};
        ASSERT_EQ(S_OK, profile->GetProfileHeader(&h));
        EXPECT_EQ(c.v4, IsV4Profile(profile.Get()) != 0) << c.version << " " << std::hex << h.version;
    }
    EXPECT_FALSE(IsV4Profile(nullptr));
}

} // namespace
