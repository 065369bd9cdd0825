// The section view and the solid view on a server with GLX (Mesa), their
// pixels read back: the plane's display colours against lcms2, the sRGB
// outline in the item's colour, a translucent solid and the lightness
// plane showing through each other, and one flat colour for a solid in
// colour mode 0 without lighting. Screenshots go to the test output folder.

#include "core/wx/ResourceModule.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LcmsTestProfiles.h"
#include "tests/support/TestPaths.h"
#include "tests/viewer/app/GamutViewsFixture.h"
#include "viewer/app/GL2DGamutCtrl.h"
#include "viewer/app/GL3DGamutCtrl.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerEngine.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <GL/gl.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

const ResourceModule& QuarelSolidscopeResources();

namespace gamut_views_gui_test {

using namespace std::chrono_literals;
using quarel::test::PumpEvents;
using quarel::test::WaitFor;
namespace fs = std::filesystem;

fs::path Icc(const char* name) { return quarel::test::IccProfilesFreeDir() / name; }

using Rgb = std::array<int, 3>;

class GamutViews : public gamutviewtest::GamutViewsFixture
{
protected:
    GamutViews() : GamutViewsFixture("Gamut views") {}

    Rgb PixelAt(CGLCtrl& view, int x, int y)
    {
        const auto p = Pixels(view, x, y, 1, 1);
        return p.empty() ? Rgb{-1, -1, -1} : p[0];
    }
    void Screenshot(CGLCtrl& view, const char* name)
    {
        const wxSize size = view.GetClientSize();
        SavePicture(Pixels(view, 0, 0, size.x, size.y), size, name);
    }
};

// The display colour lcms2 gives the picture's 8-bit Lab through the same
// two profiles, unquantised.
class LabToDisplay
{
public:
    LabToDisplay()
    {
        cmsHPROFILE lab = cmsOpenProfileFromFile(Icc("ghostscript/lab.icc").c_str(), "r");
        cmsHPROFILE rgb = cmsOpenProfileFromFile(Icc("sRGB.icc").c_str(), "r");
        m_xf = cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                  cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        cmsCloseProfile(lab);
        cmsCloseProfile(rgb);
    }
    ~LabToDisplay()
    {
        if (m_xf)
            cmsDeleteTransform(m_xf);
    }
    std::array<double, 3> operator()(int l, int a, int b) const
    {
        // The picture's bytes: L* x 2.55, a* + 128, b* + 128.
        const cmsCIELab in{l * 100.0 / 255.0, a - 128.0, b - 128.0};
        double out[3] = {0, 0, 0};
        cmsDoTransform(m_xf, &in, out, 1);
        return {255.0 * out[0], 255.0 * out[1], 255.0 * out[2]};
    }
    bool Ok() const { return m_xf != nullptr; }

private:
    cmsHTRANSFORM m_xf = nullptr;
};

TEST_F(GamutViews, SectionShowsThePlaneInDisplayColoursAndTheOutlineInTheItemsColour)
{
    auto* view = new CGL2DGamutCtrl(wxRect(10, 10, 256, 256), page, nullptr, 103);
    ASSERT_TRUE(view->HasGLWindow());
    view->SetMouseMode(-1);
    CDisplayProfile item(Icc("sRGB.icc").string());
    ASSERT_EQ(S_OK, item.Load());
    item.SetVisible(1);
    item.SetDisplayColor(0x0000FFFFu); // yellow: no colour of the plane at L* 50
    view->AddDrawable(item.GetSerial(), new CGL2DGamutObj);
    view->SetLightness(50.0, 0);
    view->AttachItem(item.GetSerial(), &item);
    auto* drawable = static_cast<CGL2DGamutObj*>(view->GetDrawable(item.GetSerial()));
    ASSERT_GT(drawable->GetOutline().m_count, 30);
    EXPECT_EQ(1, view->GetBackgroundBuilds());
    Repaint(*view);
    Screenshot(*view, "section-srgb-50.png");

    // Points of the plane away from the axes, labels and outline: each
    // pixel's place on the plane, then the texels around it through lcms2.
    LabToDisplay oracle;
    ASSERT_TRUE(oracle.Ok());
    const double half = 2.01 * std::tan(22.5 * M_PI / 180.0); // plane half-height in view
    for (const wxPoint p : {wxPoint(20, 236), wxPoint(100, 150), wxPoint(230, 30), wxPoint(40, 60)}) {
        const double x = ((p.x + 0.5) / 256.0 * 2.0 - 1.0) * half;
        const double y = (1.0 - (p.y + 0.5) / 256.0 * 2.0) * half;
        const double u = (x + 1.0) / 2.0 * 256.0 - 0.5, v = (1.0 - y) / 2.0 * 256.0 - 0.5;
        const int j = int(std::floor(u)), i = int(std::floor(v));
        const double fu = u - j, fv = v - i;
        std::array<double, 3> want{0, 0, 0};
        for (int di : {0, 1})
            for (int dj : {0, 1}) {
                const auto c = oracle(127, j + dj, 255 - (i + di));
                const double w = (di ? fv : 1 - fv) * (dj ? fu : 1 - fu);
                for (int k = 0; k < 3; ++k)
                    want[std::size_t(k)] += w * c[std::size_t(k)];
            }
        const Rgb got = PixelAt(*view, p.x, p.y);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(want[std::size_t(k)], got[std::size_t(k)], 3.0)
                << "pixel " << p.x << "," << p.y << " channel " << k << " a* " << x * 128 << " b* " << y * 128;
    }

    // The outline: yellow pixels, none once the item is hidden.
    auto yellow = [&] {
        int count = 0;
        for (const Rgb& c : Pixels(*view, 0, 0, 256, 256))
            count += c == Rgb{255, 255, 0};
        return count;
    };
    EXPECT_GT(yellow(), 200);
    item.SetVisible(0);
    view->RebuildAll();
    Repaint(*view);
    EXPECT_EQ(0, yellow());
}

TEST_F(GamutViews, SectionTriesAFailedDisplayTransformAgainOnlyForOtherProfiles)
{
    quarel::test::ScopedTempDir dir("gamut-views-display");
    const fs::path missing = dir.path / "missing.icc";
    m_engine.SetDisplayProfile(missing.string());
    auto* view = new CGL2DGamutCtrl(wxRect(10, 10, 256, 256), page, nullptr, 103);
    ASSERT_TRUE(view->HasGLWindow());
    view->SetMouseMode(-1);
    for (int i = 0; i < 5; ++i)
        Repaint(*view);
    view->SetLightness(30.0, 1);
    Repaint(*view);
    // One attempt, however often the view is painted or cut elsewhere.
    EXPECT_EQ(1, view->GetTransformAttempts());
    EXPECT_EQ(0u, view->GetBackgroundList());
    EXPECT_EQ(0, view->GetBackgroundBuilds());

    // Another display profile that fails as well: one more attempt.
    m_engine.SetDisplayProfile((dir.path / "other.icc").string());
    for (int i = 0; i < 3; ++i)
        Repaint(*view);
    EXPECT_EQ(2, view->GetTransformAttempts());

    // The profile turns up under the first name: only a change of the
    // inputs brings the next attempt, which then succeeds for good.
    fs::copy_file(Icc("sRGB.icc"), missing);
    m_engine.SetDisplayProfile(missing.string());
    for (int i = 0; i < 3; ++i)
        Repaint(*view);
    EXPECT_EQ(3, view->GetTransformAttempts());
    EXPECT_NE(0u, view->GetBackgroundList());
    EXPECT_EQ(1, view->GetBackgroundBuilds());
    view->SetLightness(60.0, 1);
    Repaint(*view);
    EXPECT_EQ(3, view->GetTransformAttempts());
    EXPECT_EQ(2, view->GetBackgroundBuilds());
    m_engine.SetDisplayProfile(Icc("sRGB.icc").string());
}

TEST_F(GamutViews, TranslucentSolidAndPlaneShowThroughEachOther)
{
    auto* view = new CGL3DGamutCtrl(wxRect(10, 10, 320, 240), page, nullptr, 104);
    ASSERT_TRUE(view->HasGLWindow());
    view->SetBackgroundColor(0x000000);
    view->SetLighting(0);
    CDisplayProfile item(Icc("sRGB.icc").string());
    ASSERT_EQ(S_OK, item.Load());
    item.SetVisible(1);
    item.SetWireFrame(0);
    item.SetColorMode(0.0f);
    item.SetDisplayColor(0x000000FFu); // red
    item.SetTransparency(0);
    view->AddDrawable(item.GetSerial(), new CGL3DGamutObj);
    view->SetLightness(0.0, 0);
    view->AttachItem(item.GetSerial(), &item);
    // Looked at from above: a vertical drag turns the scene about x.
    Drag(*view, wxPoint(160, 60), wxPoint(160, 150));
    EXPECT_EQ(90.0, view->GetAngleXBase());
    Repaint(*view);
    EXPECT_NE(0u, view->GetTextureName());
    Screenshot(*view, "solid-opaque-plane-0.png");

    // A block of the solid away from the axes: one colour, the item's.
    const int bx = 175, by = 110, bw = 16, bh = 16;
    std::set<Rgb> colours;
    for (const Rgb& c : Pixels(*view, bx, by, bw, bh))
        colours.insert(c);
    EXPECT_EQ((std::set<Rgb>{{255, 0, 0}}), colours);

    // The plane at L* 50 lies inside the solid: hidden while it is opaque,
    // seen through it at transparency 60.
    auto atBlock = [&] { return PixelAt(*view, bx + bw / 2, by + bh / 2); };
    view->SetLightness(50.0, 0);
    view->RebuildAll();
    Repaint(*view);
    EXPECT_EQ((Rgb{255, 0, 0}), atBlock());
    item.SetTransparency(60);
    view->RebuildAll();
    Repaint(*view);
    Screenshot(*view, "solid-translucent-plane-50.png");
    const Rgb translucent = atBlock();
    EXPECT_GT(translucent[1] + translucent[2], 0) << "the plane does not show through";
    EXPECT_LT(translucent[0], 255);

    // Transparency 100: the solid is gone; what shows is what shows
    // without it.
    item.SetTransparency(100);
    view->RebuildAll();
    Repaint(*view);
    const auto withInvisible = Pixels(*view, 0, 0, 320, 240);
    Screenshot(*view, "solid-transparent-plane-50.png");
    item.SetVisible(0);
    view->RebuildAll();
    Repaint(*view);
    EXPECT_TRUE(withInvisible == Pixels(*view, 0, 0, 320, 240));
    EXPECT_NE(translucent, atBlock());
}

TEST_F(GamutViews, PlanePictureIsDecodedFromMemory)
{
    auto* view = new CGL3DGamutCtrl(wxRect(10, 10, 320, 240), page, nullptr, 104);
    ASSERT_TRUE(view->HasGLWindow());
    view->SetLighting(0);
    Drag(*view, wxPoint(160, 60), wxPoint(160, 180));
    Repaint(*view);
    ASSERT_NE(0u, view->GetTextureName());
    Screenshot(*view, "plane-50.png");
    // The disc is dark and coloured; the corners are transparent over the
    // background (0.25 grey).
    const Rgb centre = PixelAt(*view, 160, 120);
    EXPECT_NE((Rgb{64, 64, 64}), centre);
    EXPECT_EQ((Rgb{64, 64, 64}), PixelAt(*view, 5, 5));
}

// A three-channel output profile of the colour space, written to path.
fs::path WriteThreeChannelProfile(const fs::path& path, cmsColorSpaceSignature space)
{
    EXPECT_TRUE(quarel::test::WriteThreeChannelProfile(path, space));
    return path;
}

TEST_F(GamutViews, ItemsThatCannotBeConvertedHaveNoOutline)
{
    auto* view = new CGL2DGamutCtrl(wxRect(10, 10, 256, 256), page, nullptr, 103);
    ASSERT_TRUE(view->HasGLWindow());
    quarel::test::ScopedTempDir dir("gamut-views-unconverted");
    const fs::path gone = dir.path / "gone.icc";
    fs::copy_file(Icc("sRGB.icc"), gone);
    std::vector<std::unique_ptr<CDisplayProfile>> items;
    for (const fs::path& path : {WriteThreeChannelProfile(dir.path / "cmy.icc", cmsSigCmyData),
                                 WriteThreeChannelProfile(dir.path / "three.icc", cmsSig3colorData),
                                 WriteThreeChannelProfile(dir.path / "luv.icc", cmsSigLuvData), gone}) {
        items.push_back(std::make_unique<CDisplayProfile>(path.string()));
        ASSERT_EQ(S_OK, items.back()->Load()) << path;
        items.back()->SetVisible(1);
        items.back()->SetDisplayColor(0x0000FFFFu);
    }
    // The last item's profile went missing after it was listed.
    fs::remove(gone);
    for (auto& item : items) {
        view->AddDrawable(item->GetSerial(), new CGL2DGamutObj);
        view->AttachItem(item->GetSerial(), item.get());
    }
    view->SetLightness(80.0, 0);
    view->RebuildAll();
    for (auto& item : items) {
        auto* drawable = static_cast<CGL2DGamutObj*>(view->GetDrawable(item->GetSerial()));
        EXPECT_EQ(0u, drawable->GetSolidList()) << item->GetProfilePath();
        EXPECT_EQ(0, drawable->GetOutline().m_count) << item->GetProfilePath();
    }
    Repaint(*view);
    for (const Rgb& c : Pixels(*view, 0, 0, 256, 256))
        ASSERT_NE((Rgb{255, 255, 0}), c);
}

} // namespace gamut_views_gui_test
