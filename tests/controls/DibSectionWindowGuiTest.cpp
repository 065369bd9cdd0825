/*
 * Checks that a 24-bit section is drawn the right way up with its colours in order, and that a
 * window fits it centred into its area. Drawing is tested by setting single pixels, drawing onto a
 * memory bitmap and reading it back; the fitting first by arithmetic alone, then on a shown window
 * saved as PNG and sampled at chosen points. The window keeps a pointer to the section and hands
 * back the previous one when given another, so the sections stay with the tests, which detach them
 * before they go away.
 */
#include "controls/DibSectionDraw.h"
#include "controls/DibSectionWindow.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <cstring>

namespace {

using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;

// A 24-bit picture whose top half is red and bottom half blue, with a
// green first column, so placement and orientation both show.
void PaintTestPicture(CDibSection& dib, int w, int h)
{
    // SetPixel takes 0xBBGGRR, so 0x0000FF is red. At 100x50, rows 0 to 24 are red and 25 to 49
    // blue, with column 0 green in both.
    ASSERT_TRUE(dib.Create24(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dib.SetPixel(x, y, x == 0 ? 0x00FF00 : (y < h / 2 ? 0x0000FF : 0xFF0000));
}

wxColour DibPixelAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Compares channel by channel with some slack, since the scaled picture is smoothed: red 215 still
// passes for 255, 214 does not.
bool DibNear(const wxColour& a, const wxColour& b, int tolerance = 40)
{
    return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
           std::abs(a.Blue() - b.Blue()) <= tolerance;
}

TEST(DibSectionDraw, DrawsRowsTopFirstWithBgrOrder)
{
    CDibSection dib;
    ASSERT_TRUE(dib.Create24(4, 3));
    dib.SetPixel(0, 0, 0x0000FF); // red, top left
    dib.SetPixel(3, 2, 0xFF0000); // blue, bottom right
    dib.SetPixel(1, 1, 0x00FF00);
    wxBitmap target(4, 3, 24);
    {
        wxMemoryDC dc(target);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        EXPECT_TRUE(dib.Draw(dc, wxRect(0, 0, 4, 3)));
    }
    const wxImage img = target.ConvertToImage();
    EXPECT_EQ(DibPixelAt(img, 0, 0), wxColour(255, 0, 0));
    EXPECT_EQ(DibPixelAt(img, 3, 2), wxColour(0, 0, 255));
    EXPECT_EQ(DibPixelAt(img, 1, 1), wxColour(0, 255, 0));
    // Never set, so it shows the section's initial black; the target was cleared to white, which
    // proves that unset pixels are drawn too.
    EXPECT_EQ(DibPixelAt(img, 2, 0), wxColour(0, 0, 0));

    // The source rectangle (0, 0, w, 1) is the top image row.
    wxBitmap row(4, 1, 24);
    {
        wxMemoryDC dc(row);
        const wxRect top(0, 0, 4, 1);
        EXPECT_TRUE(dib.Draw(dc, wxRect(0, 0, 4, 1), &top));
    }
    EXPECT_EQ(DibPixelAt(row.ConvertToImage(), 0, 0), wxColour(255, 0, 0));

    CDibSection empty;
    wxMemoryDC dc(target);
    EXPECT_FALSE(empty.Draw(dc, wxRect(0, 0, 4, 3)));
    const wxRect nothing(0, 0, 0, 0);
    // An empty source rectangle counts as success with nothing to draw, unlike a section without a
    // bitmap, which fails.
    EXPECT_TRUE(dib.Draw(dc, wxRect(0, 0, 4, 3), &nothing));
}

TEST(DibSectionWindow, PictureRectKeepsProportionsAndCentres)
{
    CDibSectionWindow window; // geometry only: no native window needed
    EXPECT_TRUE(window.PictureRect(wxSize(200, 200)).IsEmpty());
    CDibSection wide, tall;
    ASSERT_TRUE(wide.Create24(100, 50));
    ASSERT_TRUE(tall.Create24(50, 100));
    window.SetDibSection(&wide);
    // The tighter side sets the scale: 100x50 in 200x200 grows twice to 200x100, leaving 100 rows,
    // 50 of them above.
    EXPECT_EQ(window.PictureRect(wxSize(200, 200)), wxRect(0, 50, 200, 100));
    EXPECT_EQ(window.SetDibSection(&tall), &wide);
    EXPECT_EQ(window.PictureRect(wxSize(200, 200)), wxRect(50, 0, 100, 200));
    // Here the height limits: 90 / 100 makes 50 wide into 45, and (201 - 45) / 2 puts it at 78.
    EXPECT_EQ(window.PictureRect(wxSize(201, 90)), wxRect(78, 0, 45, 90));
    // The sections were declared after the window and are destroyed before it, so the window must
    // let go of them first.
    EXPECT_EQ(window.SetDibSection(nullptr), &tall);
}

TEST(DibSectionWindow, ShowsThePictureCentredBetweenWhiteBands)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "DIB section");
    auto* window = new CDibSectionWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(200, 200));
    frame->SetClientSize(200, 200);
    // The size is set explicitly because the sample points below hold only for a 200x200 window.
    window->SetSize(0, 0, 200, 200);
    CDibSection dib;
    PaintTestPicture(dib, 100, 50);
    EXPECT_EQ(window->SetDibSection(&dib), nullptr);
    frame->Show();
    ASSERT_TRUE(quarel::test::WaitFor([&] { return window->IsShownOnScreen(); }));
    // Being on screen does not mean being painted, so events run a little longer before the
    // capture.
    PumpEvents(std::chrono::milliseconds(200));

    const auto png = SaveWindowPng(window, "dib_section_window");
    ASSERT_FALSE(png.empty());
    // LoadFile needs a PNG handler; it is added only if no earlier test in the process has done
    // so.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage shot;
    ASSERT_TRUE(shot.LoadFile(png.string(), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(shot.GetWidth(), 200);
    ASSERT_EQ(shot.GetHeight(), 200);
    const wxColour white(255, 255, 255), red(255, 0, 0), blue(0, 0, 255);
    // The picture doubles to 200x100 at y 50, so its halves meet at y 100 and the samples at 75
    // and 125 lie well inside each.
    EXPECT_TRUE(DibNear(DibPixelAt(shot, 100, 20), white));  // band above
    EXPECT_TRUE(DibNear(DibPixelAt(shot, 100, 180), white)); // band below
    EXPECT_TRUE(DibNear(DibPixelAt(shot, 100, 75), red));    // top half of the picture
    EXPECT_TRUE(DibNear(DibPixelAt(shot, 100, 125), blue));  // bottom half
    // The one-pixel green first column is smoothed into its neighbours but
    // still leads at the left edge.
    const wxColour edge = DibPixelAt(shot, 0, 75);
    EXPECT_GT(edge.Green(), edge.Blue());
    EXPECT_GT(edge.Green(), 100) << edge.GetAsString().utf8_str().data();
    // The picture spans y 50..149.
    EXPECT_TRUE(DibNear(DibPixelAt(shot, 100, 52), red));
    EXPECT_TRUE(DibNear(DibPixelAt(shot, 100, 147), blue));

    // Detached first, because Destroy leaves the deletion of the frame to later event handling,
    // and until then the window would still point at dib.
    window->SetDibSection(nullptr);
    frame->Destroy();
    PumpEvents();
}

} // namespace
