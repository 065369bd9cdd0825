/*
 * Checks colour value conversions, channel counts, colour spaces by kind, tolerance matching,
 * scaling between 16 and 32 bits, and the text and block helpers of the engine client. Two helpers
 * build most inputs by filling the channels of a zeroed value and setting its kind last. The
 * conversions take the destination before the source and return false when the source has the
 * wrong kind.
 */
#include "core/ColorValue.h"
#include "core/EngineClient.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// List order gives the channel index, and channels the list leaves out keep their initial zeros.
// Kind and channels are independent, so a test can pair any values with any kind.
ColorValue Make16(std::int32_t kind, std::initializer_list<int> v)
{
    ColorValue c{};
    int i = 0;
    for (int x : v)
        ColorValueSet16(c, i++, std::uint16_t(x));
    c.kind = kind;
    return c;
}

ColorValue MakeD(std::int32_t kind, double a, double b, double c3)
{
    ColorValue c{};
    ColorValueSetDouble(c, 0, a);
    ColorValueSetDouble(c, 1, b);
    ColorValueSetDouble(c, 2, c3);
    c.kind = kind;
    return c;
}

TEST(ColorValue, LabToLab16RoundsAndClamps)
{
    struct Case
    {
        double L, a, b;
        int L16, a16, b16;
    };
    // The a and b columns follow (value + 128) * 256: 127 gives 255 * 256 = 65280, and 300 clamps
    // to 65535. L is multiplied by 655.35. The last row sits near the half-way points: 0.0007629
    // becomes about 0.49997 and rounds to 0, while a = 0.001960784 becomes about 32768.502 and
    // rounds up.
    const Case cases[] = {
        {100, 127, -128, 65535, 65280, 0},
        {-5, 0, 0, 0, 32768, 32768},
        {50, -200, 300, 32768, 0, 65535}, // 32767.5 rounds away from zero
        {0.0007629, 0.001960784, -0.001960784, 0, 32769, 32767},
    };
    for (const Case& c : cases) {
        ColorValue in = MakeD(7, c.L, c.a, c.b), out;
        // Filled with junk so that a byte the conversion leaves unwritten shows up in the checks
        // below.
        std::memset(&out, 0xAB, sizeof out);
        ASSERT_TRUE(LabToLab16(&out, &in));
        EXPECT_EQ(out.kind, 6);
        EXPECT_EQ(ColorValueGet16(out, 0), c.L16) << c.L;
        EXPECT_EQ(ColorValueGet16(out, 1), c.a16) << c.a;
        EXPECT_EQ(ColorValueGet16(out, 2), c.b16) << c.b;
        for (int k = 6; k < 24; ++k)
            EXPECT_EQ(out.channels[k], 0);
        EXPECT_EQ(out.reserved, 0u);
    }
    ColorValue notLab = Make16(0, {1, 2, 3}), out = Make16(0, {9, 9, 9});
    EXPECT_FALSE(LabToLab16(&out, &notLab));
    EXPECT_EQ(ColorValueGet16(out, 0), 9);
    // In place works.
    ColorValue same = MakeD(7, 100, 0, 0);
    // Source and destination share storage here, so the doubles have to be read before the 16-bit
    // results or the cleared bytes land on them.
    ASSERT_TRUE(LabToLab16(&same, &same));
    EXPECT_EQ(ColorValueGet16(same, 0), 65535);
}

TEST(ColorValue, Lab16ToLabAndRgb16ToRgb)
{
    // 32768 / 256 - 128 is exactly 0 and 65535 / 655.35 is 100, so the way back to 16 bits
    // restores the same six bytes.
    ColorValue in = Make16(6, {65535, 32768, 32768}), out;
    ASSERT_TRUE(Lab16ToLab(&out, &in));
    EXPECT_EQ(out.kind, 7);
    EXPECT_DOUBLE_EQ(ColorValueGetDouble(out, 0), 100);
    EXPECT_DOUBLE_EQ(ColorValueGetDouble(out, 1), 0);
    EXPECT_DOUBLE_EQ(ColorValueGetDouble(out, 2), 0);
    ColorValue back;
    ASSERT_TRUE(LabToLab16(&back, &out));
    EXPECT_EQ(std::memcmp(back.channels, in.channels, 6), 0);

    ColorValue untouched = Make16(1, {4, 4, 4});
    EXPECT_FALSE(Lab16ToLab(&untouched, &out)); // kind 7 in
    EXPECT_EQ(untouched.kind, 1);

    ColorValue rgb = Make16(0, {0, 65535, 32768}), d;
    ASSERT_TRUE(Rgb16ToRgb(&d, &rgb));
    EXPECT_EQ(d.kind, 1);
    EXPECT_DOUBLE_EQ(ColorValueGetDouble(d, 0), 0);
    EXPECT_DOUBLE_EQ(ColorValueGetDouble(d, 1), 255);
    EXPECT_DOUBLE_EQ(ColorValueGetDouble(d, 2), 32768 / 65535.0 * 255);
    EXPECT_FALSE(Rgb16ToRgb(&d, &in));
}

TEST(ColorValue, ChannelCountsAndKindSpaces)
{
    struct Sig
    {
        const char* s;
        int n;
    };
    // The character before CLR is a hexadecimal count: A is 10 and F is 15. G is no such digit and
    // a count of 1 is not accepted, so both give 0. XYZ and HSV give 0 too, although they have
    // three components.
    const Sig sigs[] = {{"2CLR", 2}, {"3CLR", 3}, {"CMY ", 3}, {"Lab ", 3}, {"Luv ", 3}, {"RGB ", 3}, {"Yxy ", 3},
                        {"4CLR", 4}, {"CMYK", 4}, {"5CLR", 5}, {"9CLR", 9}, {"ACLR", 10}, {"FCLR", 15},
                        {"XYZ ", 0}, {"GRAY", 0}, {"HSV ", 0}, {"GCLR", 0}, {"1CLR", 0}};
    for (const Sig& s : sigs) {
        std::uint32_t v = (std::uint32_t(std::uint8_t(s.s[0])) << 24) | (std::uint32_t(std::uint8_t(s.s[1])) << 16) |
                          (std::uint32_t(std::uint8_t(s.s[2])) << 8) | std::uint8_t(s.s[3]);
        EXPECT_EQ(ColorSpaceChannelCount(v), s.n) << s.s;
    }
    EXPECT_EQ(ColorKindToColorSpace(0), CmsSignature::RGB);
    EXPECT_EQ(ColorKindToColorSpace(2), 0x434D594Bu);
    EXPECT_EQ(ColorKindToColorSpace(7), CmsSignature::Lab);
    EXPECT_EQ(ColorKindToColorSpace(10), CmsSignature::Yxy);
    EXPECT_EQ(ColorKindToColorSpace(12), CmsSignature::Gray);
    EXPECT_EQ(ColorKindToColorSpace(13), CmsSignature::Clr5);
    EXPECT_EQ(ColorKindToColorSpace(19), CmsSignature::ClrB);
    EXPECT_EQ(ColorKindToColorSpace(20), 0xFFFFFFFFu);
    EXPECT_EQ(ColorKindToColorSpace(-1), 0xFFFFFFFFu);
}

TEST(ColorValue, MatchToleranceByKind)
{
    struct Case
    {
        ColorValue a, b;
        double tol;
        bool match;
    };
    ColorValue n5a{}, n5b{};
    n5a.kind = n5b.kind = 13;
    for (int i = 0; i < 5; ++i)
        n5a.channels[i] = n5b.channels[i] = std::uint8_t(10 * i);
    n5b.channels[4] = 42;       // 2 away from 40
    n5b.channels[5] = 200;      // beyond the 5 compared bytes
    ColorValue n6b = n5b;
    n6b.kind = 14;
    ColorValue n6a = n5a;
    n6a.kind = 14;              // byte 5 now counts: 0 vs 200
    // The limit is inclusive: 4 against 6 passes at 2.0, and 4 against 7 fails. Differences of 2,
    // 2 and 0 pass at 2.9, so their sum is not what is compared. The 1e300 row needs the tolerance
    // kept as a double, since no integer type holds it.
    const Case cases[] = {
        {Make16(0, {100, 200, 300}), Make16(0, {102, 198, 300}), 2.9, true},
        {Make16(0, {100, 200, 300}), Make16(0, {103, 200, 300}), 2.9, false},
        {Make16(6, {0, 0, 0}), Make16(6, {0, 0, 1}), 0, false},
        {Make16(6, {7, 7, 7}), Make16(6, {7, 7, 7}), 0, true},
        {Make16(2, {1, 2, 3, 4}), Make16(2, {1, 2, 3, 6}), 2.0, true},
        {Make16(2, {1, 2, 3, 4}), Make16(2, {1, 2, 3, 7}), 2.0, false},
        {MakeD(7, 50, 0, 0), MakeD(7, 52.9, 0, 0), 2.9, true},
        {MakeD(7, 50, 0, 0), MakeD(7, 53.0, 0, 0), 2.9, false},
        {MakeD(1, 1, 2, 3), MakeD(1, 1, 2, 3), 100, false}, // kind 1 never matches
        {Make16(3, {1, 1, 1}), Make16(3, {1, 1, 1}), 100, false},
        {Make16(0, {1, 1, 1}), Make16(6, {1, 1, 1}), 100, false}, // kinds differ
        {n5a, n5b, 2, true},
        {n6a, n6b, 2, false},
        {Make16(0, {0, 0, 0}), Make16(0, {65535, 65535, 65535}), 1e300, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(bool(ColorValuesMatch(&cases[i].a, &cases[i].b, cases[i].tol)), cases[i].match) << "case " << i;
}

TEST(ColorValue, ScaleArraysBetween16And32Bits)
{
    const std::uint16_t in16[] = {0, 1, 32768, 65535};
    std::uint32_t out32[4];
    Scale16To32Array(out32, in16, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out32[i], std::uint32_t(in16[i]) * 65537u);
    std::uint16_t back[4];
    Scale32To16Array(back, out32, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back[i], in16[i]);
    // Values between multiples of 65537 are cut down, not rounded: 65537 * 3 - 1 is just under 3
    // and gives 2, and only the largest input reaches 65535.
    const std::uint32_t in32[] = {65536, 65537 * 3 - 1, 0xFFFFFFFFu, 0xFFFFFFFEu};
    Scale32To16Array(back, in32, 4);
    EXPECT_EQ(back[0], 0); // 65536 * 65535 / 4294967295 truncates to 0
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 65535);
    EXPECT_EQ(back[3], 65534);
}

TEST(EngineClientText, Utf8AndUtf16RoundTrip)
{
    const std::string samples[] = {"", "/usr/share/color/icc/sRGB.icc", "Profil \xC3\xA9t\xC3\xA9", "\xE6\xA0\xA1\xE6\xBA\x96",
                                   "emoji \xF0\x9F\x8E\xA8"};
    for (const std::string& s : samples)
        EXPECT_EQ(WideToAnsi(AnsiToWide(s).c_str()), s);
    EXPECT_EQ(AnsiToWide(std::string("\xF0\x9F\x8E\xA8")).size(), 2u); // surrogate pair
    // Broken sequences are replaced, never dropped silently or overrun.
    EXPECT_EQ(AnsiToWide(std::string("a\xC3")), std::u16string(u"a\uFFFD"));
    EXPECT_EQ(AnsiToWide(std::string("\xC0\xAF")), std::u16string(u"\uFFFD\uFFFD"));
    EXPECT_EQ(WideToAnsi(nullptr), "");

    char16_t buffer[5];
    std::memset(buffer, 0x55, sizeof buffer);
    // The size counts the terminator: five units hold four letters and the zero. The junk fill
    // proves that the call writes that zero itself, and the return value is the buffer passed in.
    EXPECT_EQ(AnsiToWide(buffer, "abcdefgh", 5), buffer);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    AnsiToWide(buffer, nullptr, 5);
    EXPECT_EQ(buffer[0], 0);

    // Only the last dot after the last slash starts an extension, and a dot that opens the name
    // does not count.
    EXPECT_EQ(FileTitleOf("/a/b/Profile Name.v2.icc"), "Profile Name.v2");
    EXPECT_EQ(FileTitleOf("plain"), "plain");
    EXPECT_EQ(FileTitleOf("/dir.d/.hidden"), ".hidden");

    void* block = CmsTaskAlloc(16);
    FreeCoTaskMemPtr(&block);
    EXPECT_EQ(block, nullptr);
    FreeCoTaskMemPtr(&block);
}

} // namespace
