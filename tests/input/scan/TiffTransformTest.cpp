// Transformed TIFF rendering: source rectangles, row repetition, the engine
// formats of each kind of image, conversions to display RGB and the display
// profile that stands in when the screen has none.
#include "input/imageformats/DibSection.h"
#include "input/scan/TiffTransform.h"
#include "tests/input/scan/TiffFixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

namespace fs = std::filesystem;

class TiffTransform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = quarel::test::MakeTempDir("tifftransform");
        // The engine keeps its default profiles in the user's folders.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        CTiffTransform::SetDisplayProfileProvider(nullptr);
    }
    void TearDown() override { CTiffTransform::SetDisplayProfileProvider(nullptr); }
    fs::path Write(const char* name, const tifffix::Spec& spec, const tifffix::Fill& fill)
    {
        const fs::path p = dir / name;
        EXPECT_TRUE(tifffix::Write(p, spec, fill));
        return p;
    }
    fs::path dir;
};

// Image row y of a bottom-up 24-bit picture: blue, green, red.
const std::uint8_t* DibRow(const CDibSection& dib, int y)
{
    return static_cast<const std::uint8_t*>(dib.GetBits()) + std::size_t(dib.GetHeight() - 1 - y) * dib.GetStride();
}

TEST_F(TiffTransform, SourceRectanglesAndRowRepetition)
{
    // 3 rows, each one grey: 10, 60, 110.
    const fs::path p = Write("rows.tif", {4, 3}, [](auto, std::uint32_t y, int) { return 10 + 50 * y; });
    CTiffTransform t;
    ASSERT_EQ(0, t.Open(p));
    EXPECT_EQ(t.GetEngineFormat(), CmsPixelFormat::Rgb8);

    CDibSection* dib = nullptr;
    ASSERT_EQ(S_OK, t.CreatePreviewDib(4, 10, nullptr, &dib));
    std::unique_ptr<CDibSection> owned(dib);
    const int expected[10] = {10, 10, 10, 10, 60, 60, 60, 110, 110, 110};
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(DibRow(*dib, y)[0], expected[y]) << y;

    // Through the engine (default RGB to the stand-in display profile) the
    // same rows repeat, top-down into a plain buffer.
    std::vector<std::uint8_t> buffer(4 * 3 * 10, 0);
    ASSERT_EQ(S_OK, t.RenderToBuffer(buffer.data(), 4, 10, 12, CmsPixelFormat::Bgr8, nullptr));
    for (int y = 0; y < 10; ++y)
        EXPECT_NEAR(buffer[std::size_t(y) * 12], expected[y], 2) << y;

    // Rectangles: swapped corners are put in order and cut to the image;
    // one outside the image is refused and hands out nothing.
    const ImageRect swapped{3, 3, -10, -10};
    dib = nullptr;
    EXPECT_EQ(S_OK, t.CreatePreviewDib(2, 2, &swapped, &dib));
    delete dib;
    for (const ImageRect& r : {ImageRect{10, 10, 20, 20}, ImageRect{0, 0, 0, 3}, ImageRect{4, 0, 8, 3}}) {
        dib = reinterpret_cast<CDibSection*>(1);
        EXPECT_EQ(E_INVALIDARG, t.CreatePreviewDib(4, 4, &r, &dib));
        EXPECT_EQ(dib, nullptr);
        EXPECT_EQ(E_INVALIDARG, t.RenderToBuffer(buffer.data(), 4, 4, 12, CmsPixelFormat::Bgr8, &r));
    }
    EXPECT_EQ(E_INVALIDARG, t.CreatePreviewDib(0, 4, nullptr, &dib));
    EXPECT_EQ(E_INVALIDARG, t.RenderToBuffer(buffer.data(), 4, 4, 5, CmsPixelFormat::Bgr8, nullptr));
}

TEST_F(TiffTransform, EveryKindOfImageReachesDisplayRgb)
{
    struct Case
    {
        const char* name;
        tifffix::Spec spec;
        tifffix::Fill fill;
        std::int32_t format;
        bool (*check)(const std::uint8_t* bgr);
    };
    const Case cases[] = {
        {"rgb16", {6, 6, 3, 16}, [](auto, auto, int s) { return s == 0 ? 0xC812u : 0x1000u; },
         CmsPixelFormat::Rgb16, [](const std::uint8_t* p) { return p[2] == 0xC8 && p[1] == 0x10 && p[0] == 0x10; }},
        {"lab grey", {6, 6, 3, 8, PHOTOMETRIC_CIELAB}, [](auto, auto, int s) { return s == 0 ? 128u : 0u; },
         CmsPixelFormat::Lab8,
         [](const std::uint8_t* p) { return std::abs(p[0] - p[2]) <= 3 && p[1] > 100 && p[1] < 135; }},
        {"lab red", {6, 6, 3, 8, PHOTOMETRIC_CIELAB},
         [](auto, auto, int s) { return s == 0 ? 128u : s == 1 ? 60u : 30u; }, CmsPixelFormat::Lab8,
         [](const std::uint8_t* p) { return p[2] > p[1] + 60 && p[2] > p[0] + 30; }},
        {"cmyk cyan", {6, 6, 4, 8, PHOTOMETRIC_SEPARATED}, [](auto, auto, int s) { return s == 0 ? 255u : 0u; },
         CmsPixelFormat::Cmyk8, [](const std::uint8_t* p) { return p[0] > p[2] + 80 && p[1] > p[2] + 40; }},
        {"cmyk16 black", {6, 6, 4, 16, PHOTOMETRIC_SEPARATED},
         [](auto, auto, int s) { return s == 3 ? 0xFFFFu : 0u; }, CmsPixelFormat::Cmyk16,
         [](const std::uint8_t* p) { return p[0] < 80 && p[1] < 80 && p[2] < 80; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path p = Write((std::string(k.name) + ".tif").c_str(), k.spec, k.fill);
        CTiffTransform t;
        ASSERT_EQ(0, t.Open(p));
        EXPECT_EQ(t.GetEngineFormat(), k.format);
        CDibSection* dib = nullptr;
        ASSERT_EQ(S_OK, t.CreatePreviewDib(3, 3, nullptr, &dib));
        std::unique_ptr<CDibSection> owned(dib);
        const std::uint8_t* px = DibRow(*dib, 1) + 3;
        EXPECT_TRUE(k.check(px)) << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    }
    // A grey image has no engine format.
    const fs::path grey = Write("grey.tif", {4, 4, 1, 8, PHOTOMETRIC_MINISBLACK}, [](auto, auto, int) { return 9u; });
    CTiffTransform t;
    ASSERT_EQ(0, t.Open(grey));
    EXPECT_EQ(t.GetEngineFormat(), -1);
    CDibSection* dib = nullptr;
    EXPECT_EQ(E_INVALIDARG, t.CreatePreviewDib(2, 2, nullptr, &dib));
}

TEST_F(TiffTransform, KeptTransformsAndTheDisplayProfile)
{
    const fs::path p = Write("mid.tif", {4, 4, 4, 8, PHOTOMETRIC_SEPARATED}, [](auto, auto, int s) {
        return s == 1 ? 200u : 0u; // magenta
    });
    CTiffTransform t;
    ASSERT_EQ(0, t.Open(p));
    EXPECT_EQ(E_FAIL, t.SetTransform(nullptr));
    // A display profile that exists is used; one that does not open, or
    // none, leaves the engine's default RGB profile in its place.
    std::uint8_t withWide[3] = {}, withDefault[3] = {}, withBroken[3] = {};
    CTiffTransform::SetDisplayProfileProvider([] { return std::string("/usr/share/color/icc/colord/WideGamutRGB.icc"); });
    {
        CTiffTransform a;
        ASSERT_EQ(0, a.Open(p));
        ASSERT_EQ(S_OK, a.RenderToBuffer(withWide, 1, 1, 3, CmsPixelFormat::Bgr8, nullptr));
    }
    CTiffTransform::SetDisplayProfileProvider([] { return std::string(); });
    {
        CTiffTransform a;
        ASSERT_EQ(0, a.Open(p));
        ASSERT_EQ(S_OK, a.RenderToBuffer(withDefault, 1, 1, 3, CmsPixelFormat::Bgr8, nullptr));
    }
    CTiffTransform::SetDisplayProfileProvider([this] { return (dir / "nothing.icc").string(); });
    {
        CTiffTransform a;
        ASSERT_EQ(0, a.Open(p));
        ASSERT_EQ(S_OK, a.RenderToBuffer(withBroken, 1, 1, 3, CmsPixelFormat::Bgr8, nullptr));
    }
    EXPECT_EQ(0, std::memcmp(withDefault, withBroken, 3));
    EXPECT_NE(0, std::memcmp(withDefault, withWide, 3));

    // Keeping the transform made for the image; an RGB image cannot use it.
    CmsPtr<ICmsTranslator> made;
    ASSERT_EQ(S_OK, t.GetTransform(kColourSpaceCmyk, made.Out()));
    ASSERT_EQ(S_OK, t.SetTransform(made.Get()));
    CmsPtr<ICmsTranslator> again;
    ASSERT_EQ(S_OK, t.GetTransform(kColourSpaceCmyk, again.Out()));
    EXPECT_EQ(again.Get(), made.Get());
    EXPECT_EQ(E_FAIL, t.GetTransform(kColourSpaceRgb, again.Out()));
    const fs::path rgb = Write("rgb.tif", {4, 4}, [](auto, auto, int) { return 77u; });
    ASSERT_EQ(0, t.Open(rgb));
    std::uint8_t out[3];
    EXPECT_EQ(E_FAIL, t.RenderToBuffer(out, 1, 1, 3, CmsPixelFormat::Bgr8, nullptr));
}

} // namespace
