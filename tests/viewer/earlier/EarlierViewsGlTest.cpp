// Solidscope's OpenGL views on a server with GLX (Mesa), their pixels read
// back and compared with Quarel Solidscope's: the display-coloured item
// drawn first, image points within 1 of the section's lightness, the
// lightness plane mirrored in b*, the boundary wire frame in the current
// colour, a section list deleted without a stale id, and moves that follow
// the pressed button without the capture. Screenshots go to the test output
// folder.

#include "core/wx/ResourceModule.h"
#include "tests/support/GuiTest.h"
#include "tests/support/LcmsTestProfiles.h"
#include "tests/support/TestPaths.h"
#include "tests/viewer/app/GamutViewsFixture.h"
#include "tests/viewer/model/DrawableProfiles.h"
#include "viewer/app/EditionResources.h"
#include "viewer/app/GL2DGamutCtrl.h"
#include "viewer/app/GL3DGamutCtrl.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerEngine.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <GL/gl.h>

#include <array>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace earlier_views_gl_test {

using namespace std::chrono_literals;
using quarel::test::PumpEvents;
using quarel::test::WaitFor;
namespace fs = std::filesystem;

fs::path Icc(const char* name) { return quarel::test::IccProfilesFreeDir() / name; }

using Rgb = std::array<int, 3>;
using Picture = std::vector<Rgb>;

// Tests run the same scene once per row and choose the expected result from the earlier flag.
struct EditionCase
{
    const char* name;
    const CViewerEdition& edition;
    bool earlier;
};

// The order matters: LightnessPlaneIsMirroredInB takes pictures[0] as Solidscope's and pictures[1]
// as Quarel Solidscope's.
const EditionCase kEditions[] = {{"Solidscope", SolidscopeEdition(), true},
                                 {"Quarel Solidscope", QuarelSolidscopeEdition(), false}};

class EarlierViews : public gamutviewtest::GamutViewsFixture
{
protected:
    EarlierViews() : GamutViewsFixture("Earlier views") {}

    // The result holds the client area row by row, so the pixel (x, y) is at y * width + x.
    // Callers repaint the view first.
    Picture All(CGLCtrl& view)
    {
        const wxSize size = view.GetClientSize();
        return Pixels(view, 0, 0, size.x, size.y);
    }
    // The edition goes into the name, so the second pass of a loop doesn't overwrite the first:
    // "order-60-0" gives earlier-order-60-0.png and current-order-60-0.png.
    void Screenshot(const Picture& px, wxSize size, bool earlier, const char* what)
    {
        char name[96];
        std::snprintf(name, sizeof name, "%s-%s.png", earlier ? "earlier" : "current", what);
        SavePicture(px, size, name);
    }
    // Only exact matches count; a pixel blended with its neighbours or dimmed by lighting is left
    // out.
    int Count(const Picture& px, Rgb colour)
    {
        int n = 0;
        for (const Rgb& c : px)
            n += c == colour;
        return n;
    }

    // The internal format a texture of the view was uploaded with.
    GLint InternalFormat(CGLCtrl& view, unsigned texture)
    {
        // The texture calls below need the view's context, so the scope is tested first. The 0
        // returned on failure equals none of the expected formats, which makes the caller's
        // comparison fail.
        CGLCtrl::CGLScope gl(view);
        if (!gl)
            return 0;
        GLint format = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        // Leaves no texture bound, so the query doesn't affect what the view draws next.
        glBindTexture(GL_TEXTURE_2D, 0);
        return format;
    }
};

// Each pair of transparencies is drawn three times: a before b in the map, b before a, and b
// alone. Comparing whole pictures then tells which solid was drawn last, without reading the order
// from the view.
TEST_F(EarlierViews, DisplayColouredItemIsDrawnFirstWhateverTheTransparencies)
{
    // The same solid twice: a in the display colour (mode 0), b in its own
    // colours (mode 100). Where they coincide the one drawn last shows.
    CDisplayProfile a(Icc("sRGB.icc").string()), b(Icc("sRGB.icc").string());
    for (CDisplayProfile* item : {&a, &b}) {
        ASSERT_EQ(S_OK, item->Load());
        item->SetVisible(1);
        item->SetWireFrame(0);
    }
    a.SetColorMode(0.0f);
    a.SetDisplayColor(0x000000FFu); // red
    b.SetColorMode(100.0f);

    for (const EditionCase& e : kEditions) {
        SCOPED_TRACE(e.name);
        // The edition is in force before the view is created and until the end of the loop body,
        // so building, drawing and destroying all happen under it.
        CScopedViewerEdition edition(e.edition);
        auto* view = new CGL3DGamutCtrl(wxRect(10, 10, 320, 240), page, nullptr, 104);
        ASSERT_TRUE(view->HasGLWindow());
        view->SetBackgroundColor(0x000000);
        view->SetLighting(0);
        view->SetLightness(0.0, 0);
        // keyA, keyB: their places in the view's map (0: not shown).
        auto picture = [&](int keyA, int keyB, int tA, int tB) {
            // Each picture starts from an empty view, so no drawable or key of the previous
            // picture can influence the order.
            view->RemoveAllDrawables();
            a.SetTransparency(tA);
            b.SetTransparency(tB);
            for (auto [key, item] : {std::pair{keyA, &a}, std::pair{keyB, &b}})
                if (key) {
                    view->AddDrawable(key, new CGL3DGamutObj);
                    view->AttachItem(key, item);
                }
            Repaint(*view);
            return All(*view);
        };
        const struct
        {
            int tA, tB;
        } pairs[] = {{0, 0}, {60, 0}, {0, 60}, {60, 60}};
        for (const auto& t : pairs) {
            SCOPED_TRACE(testing::Message() << "transparencies " << t.tA << ", " << t.tB);
            const Picture aFirstInMap = picture(1, 2, t.tA, t.tB);
            const Picture bFirstInMap = picture(2, 1, t.tA, t.tB);
            const Picture bAlone = picture(0, 1, t.tA, t.tB);
            // Two empty pictures would compare equal and let the equalities below pass with
            // nothing drawn.
            ASSERT_FALSE(aFirstInMap.empty());
            if (t.tA == 60 && t.tB == 0)
                Screenshot(aFirstInMap, view->GetClientSize(), e.earlier, "order-60-0");
            if (e.earlier) {
                // a first, then b, wherever the serials put them.
                EXPECT_TRUE(aFirstInMap == bFirstInMap);
                // An opaque b drawn last covers a completely, as both have the same shape, so the
                // picture must equal b alone. With b at 60, a shows through and this equality
                // isn't expected.
                if (t.tB == 0) {
                    EXPECT_TRUE(aFirstInMap == bAlone);
                }
            } else if (t.tA == t.tB) {
                // Equal transparencies: the map order decides.
                EXPECT_FALSE(aFirstInMap == bFirstInMap);
            } else if (t.tA > t.tB) {
                // The translucent display-coloured solid comes last.
                EXPECT_FALSE(aFirstInMap == bAlone);
            }
        }
        // The view goes while the items it shows still exist and its edition is still in force.
        view->Destroy();
        PumpEvents(20ms);
    }
}

// A one-pixel RGB TIFF.
fs::path OnePixelImage(const fs::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // A file that can't be opened is reported here without ending the test; the path is returned
    // all the same, and the caller's check on Load() stops the test.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(nullptr, t);
    if (!t)
        return path;
    // TIFFSetField is variadic, so nothing converts its arguments to the type of the tag: the
    // 32-bit width, length and rows per strip are passed as unsigned, the 16-bit tags as int. All
    // must be set before the scanline is written.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    std::uint8_t row[3] = {r, g, b};
    EXPECT_GE(TIFFWriteScanline(t, row, 0, 0), 0);
    TIFFClose(t);
    return path;
}

// With a single point in the image the drawn count can only be 0 or 1, so each case gives a plain
// yes or no on the distance to the section.
TEST_F(EarlierViews, ImagePointsWithinOneOfTheLightnessAreDrawn)
{
    quarel::test::ScopedTempDir dir("earlier-views-point");
    const fs::path path = OnePixelImage(dir.path / "point.tif", 200, 70, 60);
    const Rgb yellow{255, 255, 0}; // no colour of the plane near L* 50
    for (const EditionCase& e : kEditions) {
        SCOPED_TRACE(e.name);
        CScopedViewerEdition edition(e.edition);
        CDisplayImage image(path.string());
        ASSERT_EQ(S_OK, image.Load());
        image.SetVisible(1);
        // Red is the lowest byte and green the next: 0x0000FFFF is red 255, green 255, blue 0, the
        // yellow counted below.
        image.SetDisplayColor(0x0000FFFFu);
        auto* view = new CGL2DGamutCtrl(wxRect(10, 10, 256, 256), page, nullptr, 103);
        ASSERT_TRUE(view->HasGLWindow());
        view->SetMouseMode(-1);
        view->AddDrawable(1, new CGL2DImageObj);
        view->SetLightness(50.0, 0);
        view->AttachItem(1, &image);
        auto* drawable = static_cast<CGL2DImageObj*>(view->GetDrawable(1));
        // Row 0 is read further down, so there must be exactly one point before that.
        ASSERT_EQ(1, drawable->GetPoints().m_count);
        // The picture behind: RGB in the earlier edition.
        ASSERT_NE(0u, view->GetBackgroundTexture());
        EXPECT_EQ(e.earlier ? GL_RGB : GL_RGBA8, InternalFormat(*view, view->GetBackgroundTexture()));
        // The sections are placed relative to the point's own L*, so the test doesn't depend on
        // the exact result of the colour conversion. A point at L* 55 is tried with sections at
        // 55.1, 54.5, 55.5 and 56.5.
        const double L = drawable->GetPoints().Row(0)[0];
        const struct
        {
            double dL;
            bool earlier, current; // drawn in each edition
        } cases[] = {{0.1, true, true}, {-0.5, true, false}, {0.5, true, false}, {1.5, false, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.dL);
            view->SetLightness(L + c.dL, 0);
            view->RebuildAll();
            Repaint(*view);
            const bool drawn = e.earlier ? c.earlier : c.current;
            EXPECT_EQ(drawn ? 1u : 0u, drawable->GetDrawnCount());
            const Picture px = All(*view);
            // The count above tells what the drawable chose to draw; the pixels tell that it
            // reached the picture, or that nothing yellow did.
            EXPECT_EQ(drawn, Count(px, yellow) > 0);
            // One of the two distances at which the editions differ, so their screenshots show the
            // point in one and not in the other.
            if (c.dL == 0.5)
                Screenshot(px, view->GetClientSize(), e.earlier, "section-point");
        }
        view->Destroy();
        PumpEvents(20ms);
    }
}

TEST_F(EarlierViews, LightnessPlaneIsMirroredInB)
{
    std::vector<Picture> pictures;
    wxSize size;
    for (const EditionCase& e : kEditions) {
        SCOPED_TRACE(e.name);
        CScopedViewerEdition edition(e.edition);
        auto* view = new CGL3DGamutCtrl(wxRect(10, 10, 320, 240), page, nullptr, 104);
        ASSERT_TRUE(view->HasGLWindow());
        view->SetLighting(0);
        // 180 pixels down turn the scene by 90 degrees: the plane seen from
        // above, +b* away from the eye (up in the picture) in the current
        // edition.
        Drag(*view, wxPoint(160, 30), wxPoint(160, 210));
        ASSERT_EQ(180.0, view->GetAngleXBase());
        view->SetLightness(30.0, 1);
        Repaint(*view);
        ASSERT_NE(0u, view->GetTextureName());
        EXPECT_EQ(e.earlier ? GL_RGBA : GL_RGBA8, InternalFormat(*view, view->GetTextureName()));
        size = view->GetClientSize();
        pictures.push_back(All(*view));
        Screenshot(pictures.back(), size, e.earlier, "plane-from-above");
        view->Destroy();
        PumpEvents(20ms);
    }
    ASSERT_EQ(2u, pictures.size());
    const Picture& earlier = pictures[0];
    const Picture& current = pictures[1];
    // size comes from the view made last. The earlier picture must have the same number of pixels
    // before both are indexed with it.
    ASSERT_EQ(std::size_t(size.x * size.y), earlier.size());
    // Mean difference per channel against the current picture turned upside
    // down (b* mirrored), and as it is.
    double mirrored = 0, same = 0;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const Rgb& p = earlier[std::size_t(y * size.x + x)];
            // The row is counted from the other end: at a height of 240, row 0 of the earlier
            // picture meets row 239 of the current one.
            const Rgb& m = current[std::size_t((size.y - 1 - y) * size.x + x)];
            const Rgb& s = current[std::size_t(y * size.x + x)];
            for (int k = 0; k < 3; ++k) {
                mirrored += std::abs(p[std::size_t(k)] - m[std::size_t(k)]);
                same += std::abs(p[std::size_t(k)] - s[std::size_t(k)]);
            }
        }
    // Three channels for each pixel: 320 by 240 would give 230400 values.
    const double n = 3.0 * size.x * size.y;
    // The first limit leaves room for small differences in rounding and at the edges. The second
    // is needed because two blank pictures, or symmetrical ones, would pass the first: the
    // pictures must clearly differ when not mirrored.
    EXPECT_LT(mirrored / n, 1.5);
    EXPECT_GT(same / n, 6.0);
}

// The view's lists are run by hand under a known OpenGL state, so the colour of the pixels and the
// switches left behind show what each list sets itself.
TEST_F(EarlierViews, BoundaryWireFrameTakesTheCurrentColourInSolidscope)
{
    quarel::test::ScopedTempDir dir("earlier-views-wire");
    const fs::path path = dir.path / "six.icc";
    drawabletest::SaveProfile(path, quarel::test::MakeInkProfile(6, cmsSig6colorData));
    CDisplayProfile item(path.string());
    ASSERT_EQ(S_OK, item.Load());
    item.SetVisible(1);
    item.SetWireFrame(1);
    for (const EditionCase& e : kEditions) {
        SCOPED_TRACE(e.name);
        CScopedViewerEdition edition(e.edition);
        auto* view = new CGL3DGamutCtrl(wxRect(10, 10, 240, 240), page, nullptr, 104);
        ASSERT_TRUE(view->HasGLWindow());
        view->AddDrawable(1, new CGL3DGamutObj);
        view->AttachItem(1, &item);
        auto* drawable = static_cast<CGL3DGamutObj*>(view->GetDrawable(1));
        // OpenGL ignores a call of a list that doesn't exist and reports no error, so missing
        // lists have to be caught here.
        ASSERT_NE(0u, drawable->GetSolidList());
        ASSERT_NE(0u, drawable->GetWireList());
        Repaint(*view);
        // The wire list alone, run with green current.
        int green = 0, grey = 0, other = 0;
        bool normalised = false, culling = false;
        {
            CGLCtrl::CGLScope gl(*view);
            ASSERT_TRUE(gl);
            glViewport(0, 0, 240, 240);
            glMatrixMode(GL_PROJECTION);
            // The view's projection is kept on the stack and popped after the pixels are read.
            glPushMatrix();
            glLoadIdentity();
            glOrtho(-0.7, 0.7, -0.7, 0.7, -2.0, 2.0);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            // Lighting would change the line colours, and depths left by the repaint could hide
            // lines.
            glDisable(GL_LIGHTING);
            glDisable(GL_DEPTH_TEST);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            // The solid's list switches normalising on in the current
            // edition only; the wire list leaves culling alone in the
            // earlier one.
            glDisable(GL_NORMALIZE);
            glCallList(drawable->GetSolidList());
            normalised = glIsEnabled(GL_NORMALIZE) == GL_TRUE;
            // Wipes out the solid, which was run only for its effect on GL_NORMALIZE; the pixels
            // counted below must come from the wire list alone.
            glClear(GL_COLOR_BUFFER_BIT);
            // Switched on beforehand so that the query after the list can tell whether the list
            // switched it off.
            glEnable(GL_CULL_FACE);
            // Green is a marker: a list that sets no colour draws in it, while one with its own
            // colour replaces it.
            glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
            glCallList(drawable->GetWireList());
            culling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
            glDisable(GL_CULL_FACE);
            glFinish();
            std::vector<unsigned char> px(240 * 240 * 3);
            // Nothing has been swapped since the lists ran, so their pixels are still in the back
            // buffer.
            glReadBuffer(GL_BACK);
            // Rows are packed without padding: 240 * 3 = 720 bytes each, which fills the vector
            // exactly.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, 240, 240, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            for (std::size_t k = 0; k < px.size(); k += 3) {
                const int r = px[k], g = px[k + 1], b = px[k + 2];
                // Black is the cleared background. With it out of the way, red 0 and blue 0 leave
                // some shade of green, and three equal values some shade of grey.
                if (r == 0 && g == 0 && b == 0)
                    continue;
                if (r == 0 && b == 0)
                    ++green;
                else if (r == g && g == b)
                    ++grey;
                else
                    ++other;
            }
        }
        EXPECT_EQ(0, other);
        EXPECT_EQ(!e.earlier, normalised);
        EXPECT_EQ(e.earlier, culling);
        if (e.earlier) {
            // A minimum number of pixels, because an empty picture would also have no grey and no
            // other colour.
            EXPECT_GT(green, 500);
            EXPECT_EQ(0, grey);
        } else {
            EXPECT_GT(grey, 500);
            EXPECT_EQ(0, green);
        }
        view->Destroy();
        PumpEvents(20ms);
    }
}

// Deleting a section drawable's list clears its id: a later rebuild must
// not delete the list OpenGL has since given another drawable.
TEST_F(EarlierViews, DeletedSectionListLeavesNoStaleId)
{
    const Rgb yellow{255, 255, 0};
    for (const EditionCase& e : kEditions) {
        SCOPED_TRACE(e.name);
        CScopedViewerEdition edition(e.edition);
        CDisplayProfile hidden(Icc("sRGB.icc").string()), shown(Icc("sRGB.icc").string());
        for (CDisplayProfile* item : {&hidden, &shown}) {
            ASSERT_EQ(S_OK, item->Load());
            item->SetVisible(1);
            item->SetDisplayColor(0x0000FFFFu);
        }
        auto* view = new CGL2DGamutCtrl(wxRect(10, 10, 256, 256), page, nullptr, 103);
        ASSERT_TRUE(view->HasGLWindow());
        view->SetMouseMode(-1);
        view->SetLightness(50.0, 0);
        // The hidden one's list goes; its id is free again.
        view->AddDrawable(2, new CGL2DGamutObj);
        view->AttachItem(2, &hidden);
        auto* first = static_cast<CGL2DGamutObj*>(view->GetDrawable(2));
        // Kept for the failure message. If this id were 5 and the other drawable's new list got 5
        // too, a stale 5 in the hidden drawable would make its next rebuild delete the visible
        // one's list.
        const unsigned freed = first->GetSolidList();
        ASSERT_NE(0u, freed);
        // Hiding the item deletes nothing by itself here; the list is expected to be gone after
        // the rebuild.
        hidden.SetVisible(0);
        view->RebuildAll();
        EXPECT_EQ(0u, first->GetSolidList());
        // The other one, earlier in the map, is built after that; a rebuild
        // of both then runs it first and the hidden one second.
        view->AddDrawable(1, new CGL2DGamutObj);
        view->AttachItem(1, &shown);
        auto* second = static_cast<CGL2DGamutObj*>(view->GetDrawable(1));
        view->RebuildAll();
        const unsigned list = second->GetSolidList();
        ASSERT_NE(0u, list);
        {
            CGLCtrl::CGLScope gl(*view);
            ASSERT_TRUE(gl);
            // OpenGL doesn't promise to hand out a freed id again, so the message gives both ids
            // and shows whether it did.
            EXPECT_EQ(GL_TRUE, glIsList(list)) << "list " << list << ", the hidden one had " << freed;
        }
        Repaint(*view);
        // A list can exist and still be empty, so the section's yellow must also be seen in the
        // picture.
        EXPECT_GT(Count(All(*view), yellow), 200);
        view->Destroy();
        PumpEvents(20ms);
    }
}

TEST_F(EarlierViews, MovesFollowThePressedButtonWithoutTheCapture)
{
    for (const EditionCase& e : kEditions) {
        SCOPED_TRACE(e.name);
        CScopedViewerEdition edition(e.edition);
        auto* view = new CGL3DGamutCtrl(wxRect(10, 10, 320, 240), page, nullptr, 104);
        ASSERT_TRUE(view->HasGLWindow());
        int moves = 0;
        view->Bind(wxEVT_MOTION, [&](wxMouseEvent& event) {
            ++moves;
            // Passes the event on to the view's own handling; without it the moves would be
            // counted but would not turn the scene.
            event.Skip();
        });
        wxUIActionSimulator sim;
        auto moveTo = [&](wxPoint client) {
            const wxPoint p = view->ClientToScreen(client);
            // Read before the pointer moves, so a motion that arrives at once still counts as new.
            const int before = moves;
            sim.MouseMove(p);
            // Must be a named object: it has to live until WaitFor returns, which it does because
            // the return value is worked out before locals are destroyed.
            const quarel::test::CWaitStep letThrough([&] { quarel::test::LetPendingMotionThrough(view); });
            return WaitFor([&] { return wxGetMousePosition() == p && moves > before; });
        };
        ASSERT_TRUE(moveTo({100, 60}));
        PumpEvents(20ms);
        // No window holds the capture: the press takes it.
        ASSERT_EQ(nullptr, wxWindow::GetCapture());
        sim.MouseDown();
        // The simulated press arrives through the window system, so the capture is waited for and
        // not expected at once.
        ASSERT_TRUE(WaitFor([&] { return view->HasCapture(); }));
        ASSERT_TRUE(moveTo({100, 100}));
        // One unit per pixel from the press: 100 - 60 = 40.
        EXPECT_EQ(40.0, view->GetAngleX());
        // The capture goes while the button stays down.
        view->ReleaseMouse();
        ASSERT_FALSE(view->HasCapture());
        ASSERT_TRUE(moveTo({100, 150}));
        // Solidscope goes on turning: 150 - 60 = 90. Quarel Solidscope ignores the move without
        // the capture and stays at 40.
        EXPECT_EQ(e.earlier ? 90.0 : 40.0, view->GetAngleX());
        // The button is let go before the view is destroyed, so the next edition's first move
        // isn't taken for a drag.
        sim.MouseUp();
        PumpEvents(20ms);
        view->Destroy();
        PumpEvents(20ms);
    }
}

} // namespace earlier_views_gl_test
