// The gamut drawables' display lists rendered off screen by Mesa (an EGL
// pbuffer, no window): what an item's settings do to the solid's pixels,
// which items get no lists, and the image drawable's points.
#include "tests/support/LcmsTestProfiles.h"
#include "tests/viewer/app/ViewerShellSupport.h"
#include "tests/viewer/model/FreeProfilesEngine.h"

#include "viewer/app/GLObj.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerEngine.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>

namespace gamut_drawables_gl_test {

using namespace viewertest;

// The pbuffer, the viewport and the read-back all take this edge length, and the pixel indexing in
// At uses it as the row length, so they have to change together.
constexpr int kSize = 96;

// A current OpenGL context on a kSize x kSize pbuffer of Mesa's surfaceless
// platform, for the life of the object.
class OffscreenGL
{
public:
    // Each failed step returns early and leaves m_ok false. The handles made so far stay in the
    // members for the destructor, so a half-built object is still released properly.
    OffscreenGL()
    {
        // This is an extension entry point, so its address is asked for at run time instead of
        // being linked.
        auto platformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!platformDisplay)
            return;
        m_display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, &major, &minor))
            return;
        // Colour and depth sizes are minimums. Eight bits a channel let a test compare read-back
        // colours to within 1, and the depth buffer is needed because Render turns the depth test
        // on.
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_NONE};
        EGLConfig config = nullptr;
        EGLint found = 0;
        // eglChooseConfig can succeed and still match nothing, so the count is tested as well as
        // the result.
        if (!eglChooseConfig(m_display, wanted, &config, 1, &found) || found < 1)
            return;
        const EGLint size[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
        m_surface = eglCreatePbufferSurface(m_display, config, size);
        // The bound API decides what kind of context eglCreateContext makes, and EGL starts out on
        // OpenGL ES. Display lists need desktop OpenGL, so this has to come before the context is
        // created.
        eglBindAPI(EGL_OPENGL_API);
        m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, nullptr);
        // The chain stops at the first missing handle, so eglMakeCurrent runs only with a surface
        // and a context, and m_ok means the context is current on this thread.
        m_ok = m_surface != EGL_NO_SURFACE && m_context != EGL_NO_CONTEXT &&
               eglMakeCurrent(m_display, m_surface, m_surface, m_context);
    }
    ~OffscreenGL()
    {
        if (m_display == EGL_NO_DISPLAY)
            return;
        // EGL puts off destroying a context or surface that is still current, so both are unbound
        // before they are destroyed and the display is terminated last.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        if (m_surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, m_surface);
        eglTerminate(m_display);
    }
    bool Ok() const { return m_ok; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
    bool m_ok = false;
};

using Pixels = std::vector<std::uint8_t>;

// The drawable seen straight along -z, the scene's unit cube filling the
// picture, on a black background without lighting; RGB rows bottom-up.
Pixels Render(CGLObj& drawable)
{
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The view is 1.4 units across 96 pixels. An edge at -0.5 falls at (0.2 / 1.4) * 96, about
    // pixel 13.7, and one at 0.5 at about 82.3, which leaves a margin of background all round.
    glOrtho(-0.7, 0.7, -0.7, 0.7, -2.0, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With lighting on, the material and lights would change the colours; without it the vertex
    // colours reach the pixels as they were given.
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawable.Draw();
    glFinish();
    Pixels px(std::size_t(kSize) * kSize * 3);
    // Rows are read without padding, as At expects. At 96 pixels a row is 288 bytes and would fit
    // the default alignment of 4 too, but other sizes might not.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// Row 0 is the bottom one, as glReadPixels delivers it. At(px, 1, 1) points at byte (96 + 1) * 3 =
// 291; x and y must both be below kSize, as nothing checks them.
const std::uint8_t* At(const Pixels& px, int x, int y) { return &px[(std::size_t(y) * kSize + x) * 3]; }

// The background counts as a colour too: an empty picture gives 1 and a solid in one flat colour
// gives 2.
std::set<std::uint32_t> Colours(const Pixels& px)
{
    std::set<std::uint32_t> colours;
    for (std::size_t k = 0; k < px.size(); k += 3)
        colours.insert(std::uint32_t(px[k]) << 16 | std::uint32_t(px[k + 1]) << 8 | px[k + 2]);
    return colours;
}

// The context belongs to the fixture, so it is current before a test body starts and outlives the
// drawables declared in it, whose lists can only be deleted while a context is current.
class GamutDrawables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(modeltest::StartWithFreeProfiles(m_engine, m_before));
        // googletest runs TearDown after a skip as well, so the engine started above is still
        // stopped.
        if (!m_gl.Ok())
            GTEST_SKIP() << "no OpenGL through EGL";
    }
    void TearDown() override
    {
        // The previous engine is put back first, so that the current engine is not one that has
        // already been stopped.
        SetViewerEngine(m_before);
        m_engine.Stop();
    }

    CViewerEngine* m_before = nullptr;
    CViewerEngine m_engine;
    OffscreenGL m_gl;
};

TEST_F(GamutDrawables, SettingsShowInTheSolidsPixels)
{
    CDisplayProfile item(Icc("sRGB.icc").string());
    ASSERT_EQ(S_OK, item.Load());
    item.SetWireFrame(0);
    item.SetColorMode(0.0f);
    // The bytes are laid out as 0x00BBGGRR: 0xC8 is 200, 0x28 is 40 and 0x5A is 90.
    item.SetDisplayColor(0x005A28C8u); // red 200, green 40, blue 90
    item.SetTransparency(0);
    CGL3DGamutObj drawable;
    drawable.SetQuality(1);
    EXPECT_EQ(11, drawable.GetGridSize());
    ASSERT_EQ(S_OK, drawable.AttachItem(&item));
    drawable.Rebuild();
    ASSERT_NE(0u, drawable.GetSolidList());
    // glGenLists never hands out 0 as a list name, so 0 can stand for no list.
    EXPECT_EQ(0u, drawable.GetWireList());

    // Colour mode 0 without lighting: the whole solid in the item's colour.
    Pixels px = Render(drawable);
    const std::uint8_t* centre = At(px, kSize / 2, kSize / 2);
    EXPECT_NEAR(200, centre[0], 1);
    EXPECT_NEAR(40, centre[1], 1);
    EXPECT_NEAR(90, centre[2], 1);
    // Pixel (1, 1) has its centre near -0.68 in both directions, outside the solid, so it must
    // show the clear colour.
    const std::uint8_t* corner = At(px, 1, 1);
    EXPECT_EQ(0, corner[0] + corner[1] + corner[2]);
    // Exactly the background and the item's colour: any shading or blending at the edges would add
    // a third.
    EXPECT_EQ(2u, Colours(px).size());

    // Colour mode 100: each vertex in its own colour.
    item.SetColorMode(100.0f);
    drawable.Rebuild();
    px = Render(drawable);
    EXPECT_GT(Colours(px).size(), 50u);

    // Transparency 100: alpha 0, nothing shows.
    item.SetTransparency(100);
    drawable.Rebuild();
    px = Render(drawable);
    // Only the black background is left, although the solid was rebuilt and drawn.
    EXPECT_EQ(1u, Colours(px).size());

    // The wire frame has its own list; an invisible item none at all.
    item.SetTransparency(0);
    item.SetWireFrame(1);
    drawable.Rebuild();
    EXPECT_NE(0u, drawable.GetSolidList());
    EXPECT_NE(0u, drawable.GetWireList());
    item.SetVisible(0);
    // Rebuilding has to drop the two lists from the step before, not just refrain from making new
    // ones; both names are expected back at 0.
    drawable.Rebuild();
    EXPECT_EQ(0u, drawable.GetSolidList());
    EXPECT_EQ(0u, drawable.GetWireList());
    px = Render(drawable);
    EXPECT_EQ(1u, Colours(px).size());
}

TEST_F(GamutDrawables, ItemsThatCannotBeConvertedDrawNothing)
{
    quarel::test::ScopedTempDir dir("gamut-drawables");
    const fs::path& folder = dir.path;
    // A CMY profile: no record carries its colours.
    const fs::path cmyPath = folder / "cmy.icc";
    ASSERT_TRUE(quarel::test::WriteThreeChannelProfile(cmyPath, cmsSigCmyData));

    CDisplayProfile cmyItem(cmyPath.string());
    ASSERT_EQ(S_OK, cmyItem.Load());
    CGL3DGamutObj cmyDrawable;
    cmyDrawable.AttachItem(&cmyItem);
    cmyDrawable.Rebuild();
    EXPECT_EQ(0u, cmyDrawable.GetSolidList());
    // Drawing without a list must also work and leave the background untouched.
    EXPECT_EQ(1u, Colours(Render(cmyDrawable)).size());

    // The item's profile went missing after it was listed.
    const fs::path gone = folder / "gone.icc";
    // The test works on a copy, because the file is deleted below and the shared profile has to
    // stay.
    fs::copy_file(Icc("sRGB.icc"), gone);
    CDisplayProfile goneItem(gone.string());
    ASSERT_EQ(S_OK, goneItem.Load());
    // The file goes after Load has succeeded and before the item is attached, so it is AttachItem
    // that meets the missing profile.
    fs::remove(gone);
    CGL3DGamutObj goneDrawable;
    EXPECT_TRUE(FAILED(goneDrawable.AttachItem(&goneItem)));
    goneDrawable.Rebuild();
    EXPECT_EQ(0u, goneDrawable.GetSolidList());
    EXPECT_TRUE(FAILED(goneDrawable.RefreshTransform()));
}

// The image drawable's points, through a subclass as the views make one.
class PointsOnly : public CGLImageObj
{
public:
    void Draw() override {}
    void DeleteLists() override {}
    // Taking the points is all that building means here. No list is made, so what the test sees
    // comes from the sampling alone.
    void Build() override { ResamplePoints(); }
};

TEST_F(GamutDrawables, ImagePointsAreTakenOnceUntilDropped)
{
    quarel::test::ScopedTempDir dir("gamut-drawables-image");
    const fs::path& folder = dir.path;
    const fs::path path = folder / "image.tif";
    // Red and green rise with x and y up to 99 * 2 = 198, which fits a byte, and blue is full
    // everywhere, so the top-left pixel is pure blue.
    ASSERT_TRUE(WritePixels(path, 100, 100, 3, PHOTOMETRIC_RGB, [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        p[0] = std::uint8_t(x * 2);
        p[1] = std::uint8_t(y * 2);
        p[2] = 255;
    }));
    CDisplayImage image(path.string());
    ASSERT_EQ(S_OK, image.Load());
    PointsOnly drawable;
    drawable.SetQuality(0);
    EXPECT_EQ(4, drawable.GetStep());
    drawable.SetQuality(2);
    EXPECT_EQ(1, drawable.GetStep());
    ASSERT_EQ(S_OK, drawable.AttachItem(&image));
    drawable.Rebuild();
    // Step 1 takes every pixel, so the count is the full 10000.
    ASSERT_EQ(100 * 100, drawable.GetPoints().m_count);
    // The first point is the top-left pixel (0, 0, 255) converted as the
    // default RGB profile's item converts blue.
    CDisplayProfile srgb(Icc("sRGB.icc").string());
    ASSERT_EQ(S_OK, srgb.Load());
    CGLTransform reference(&srgb);
    ASSERT_EQ(S_OK, reference.Prepare());
    // Device values run from 0 to 1 here, so the byte 255 becomes 1.0.
    const double device[3] = {0.0, 0.0, 1.0};
    double expected[3];
    ASSERT_EQ(1, reference.DeviceToLab(device, expected));
    const double* blue = drawable.GetPoints().Row(0);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(expected[i], blue[i]) << i;
    // A check independent of the reference: both conversions could agree and be wrong, but blue
    // has a strongly negative b*.
    EXPECT_LT(blue[2], -80.0);

    // Kept while held; taken again after a drop.
    const double first = blue[0];
    drawable.ResamplePoints();
    EXPECT_EQ(100 * 100, drawable.GetPoints().m_count);
    drawable.DropPoints();
    EXPECT_EQ(0, drawable.GetPoints().m_count);
    drawable.ResamplePoints();
    EXPECT_EQ(100 * 100, drawable.GetPoints().m_count);
    // The same pixel through the same conversion must give the identical double, so no tolerance
    // is allowed.
    EXPECT_EQ(first, drawable.GetPoints().Row(0)[0]);

    // On its default profile the image follows the current default.
    EXPECT_EQ(DefaultProfile, image.GetProfileSource());
    EXPECT_EQ(1, drawable.RefreshImageTransform());
    EXPECT_EQ(Icc("sRGB.icc").string(), image.GetChosenProfilePath());
    EXPECT_EQ(0, drawable.RefreshImageTransformFor());
    // Without the reset the call above had nothing to refresh and returned 0; with it the next
    // call returns 1.
    image.SetProfileReset(1);
    EXPECT_EQ(1, drawable.RefreshImageTransformFor());
}

// A CIELab TIFF as libtiff writes it: L* unsigned, a* and b* signed (a byte
// is a*, a 16-bit sample a* x 256).
bool WriteCieLab(const fs::path& path, std::uint16_t bits, const std::vector<std::array<double, 3>>& labs)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    const auto width = std::uint32_t(labs.size());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    std::vector<std::uint8_t> row(std::size_t(width) * 3 * (bits / 8));
    for (std::uint32_t x = 0; x < width; ++x) {
        const auto& lab = labs[x];
        if (bits == 8) {
            // L* 0 to 100 is spread over 0 to 255: 95 gives 242.25 and is stored as 242, which
            // reads back as about 94.9.
            row[3 * x] = std::uint8_t(std::lround(lab[0] * 2.55));
            // The cast through the signed type keeps the two's complement bits: a* -100 is stored
            // as byte 156.
            row[3 * x + 1] = std::uint8_t(std::int8_t(std::lround(lab[1])));
            row[3 * x + 2] = std::uint8_t(std::int8_t(std::lround(lab[2])));
        } else {
            // In 16 bits L* 95 becomes 62258, and a* -100 becomes -25600, stored as 39936. The
            // signed type holds a* and b* only from -128 to just under 128.
            const std::uint16_t words[3] = {std::uint16_t(std::lround(lab[0] * 655.35)),
                                            std::uint16_t(std::int16_t(std::lround(lab[1] * 256.0))),
                                            std::uint16_t(std::int16_t(std::lround(lab[2] * 256.0)))};
            std::memcpy(&row[6 * x], words, 6);
        }
    }
    const bool ok = TIFFWriteScanline(t, row.data(), 0, 0) >= 0;
    TIFFClose(t);
    return ok;
}

TEST_F(GamutDrawables, CieLabImagePointsAgreeWithLcms)
{
    quarel::test::ScopedTempDir dir("gamut-drawables-cielab");
    std::vector<std::array<double, 3>> labs;
    // These make 3 * 5 * 4 = 60 colours, with a* and b* inside the signed byte range so that both
    // sample sizes can store them.
    for (double L : {5.0, 50.0, 95.0})
        for (double a : {-100.0, -20.0, 0.0, 60.0, 120.0})
            for (double b : {-110.0, 0.0, 35.0, 110.0})
                labs.push_back({L, a, b});
    const fs::path lab = Icc("ghostscript/lab.icc");
    for (std::uint16_t bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const fs::path path = dir.path / ("cielab" + std::to_string(bits) + ".tif");
        ASSERT_TRUE(WriteCieLab(path, bits, labs));
        CDisplayImage image(path.string());
        ASSERT_EQ(S_OK, image.Load());
        ASSERT_EQ(CmsSignature::Lab, image.GetColorSpace());
        PointsOnly drawable;
        drawable.SetQuality(2);
        ASSERT_EQ(S_OK, drawable.AttachItem(&image));
        drawable.Rebuild();
        const PointList& points = drawable.GetPoints();
        ASSERT_EQ(std::int32_t(labs.size()), points.m_count);

        // lcms2 from the file's own samples: 8-bit ones as its 8-bit Lab
        // once a* and b* count from -128, 16-bit ones decoded to numbers.
        const std::vector<std::uint8_t> stored(image.GetPixels(), image.GetPixels() + image.GetBytesPerRow());
        cmsHPROFILE from = cmsOpenProfileFromFile(image.GetProfilePath().c_str(), "r");
        cmsHPROFILE to = cmsOpenProfileFromFile(lab.c_str(), "r");
        ASSERT_TRUE(from && to);
        // The two flags keep lcms2 from replacing the conversion with a precalculated table or
        // reusing a cached result, so each colour is worked out in full.
        cmsHTRANSFORM xf = cmsCreateTransform(from, bits == 8 ? TYPE_Lab_8 : TYPE_Lab_DBL, to, TYPE_Lab_DBL,
                                              INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        // An lcms2 transform does not need its profiles once it is made, so they can be closed
        // before the result is checked.
        cmsCloseProfile(from);
        cmsCloseProfile(to);
        ASSERT_NE(nullptr, xf);
        double worst = 0.0;
        for (std::size_t k = 0; k < labs.size(); ++k) {
            cmsCIELab expected;
            if (bits == 8) {
                // Flipping the top bit turns a signed byte into one counted from -128: a* -100 is
                // stored as 0x9C and becomes 0x1C, which is 28 = -100 + 128.
                const std::uint8_t in[3] = {stored[3 * k], std::uint8_t(stored[3 * k + 1] ^ 0x80),
                                            std::uint8_t(stored[3 * k + 2] ^ 0x80)};
                cmsDoTransform(xf, in, &expected, 1);
            } else {
                std::uint16_t w[3];
                std::memcpy(w, &stored[6 * k], 6);
                const cmsCIELab in{w[0] * 100.0 / 65535.0, std::int16_t(w[1]) / 256.0, std::int16_t(w[2]) / 256.0};
                cmsDoTransform(xf, &in, &expected, 1);
            }
            const double* got = points.Row(std::int32_t(k));
            // The distance between two Lab colours is the root of the summed squares, and the
            // largest over all colours is kept for the check after the loop.
            worst = std::max(worst, std::hypot(got[0] - expected.L, got[1] - expected.a, got[2] - expected.b));
            // And near the colour written.
            EXPECT_NEAR(labs[k][0], got[0], 1.0) << k;
            EXPECT_NEAR(labs[k][1], got[1], 1.0) << k;
            EXPECT_NEAR(labs[k][2], got[2], 1.0) << k;
        }
        cmsDeleteTransform(xf);
        EXPECT_LE(worst, 0.5);
    }
}

} // namespace gamut_drawables_gl_test
