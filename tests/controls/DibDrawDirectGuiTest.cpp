// The DIB wrapper's direct drawing onto a DC's own surface: the same pixels
// as the picture Render makes, placed at the destination, only inside the
// DC's clip and the rest of the DC untouched; large pictures (made in
// bands) included. An empty wrapper draws nothing.

#include "controls/Dib.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cstdint>

namespace {

// Builds a section with a different pattern in each channel, so a shifted, flipped or
// channel-swapped picture shows up as wrong pixels. The sums wrap at 256: blue at x 40, y 0 is
// 280, stored as 24.
DibHandle MakeSection(int width, int height, int bits)
{
    DibInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = std::uint16_t(bits);
    void* data = nullptr;
    DibHandle section = DibCreateSection(header, &data);
    if (!section)
        return nullptr;
    const std::size_t stride = DibStride(width, bits);
    for (int y = 0; y < height; ++y) {
        // A positive biHeight stores the bottom row first, so picture row y lies at height - 1 -
        // y: with height 61, row 0 is the 61st in memory.
        auto* row = static_cast<std::uint8_t*>(data) + std::size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + std::size_t(x) * std::size_t(bits / 8);
            p[0] = std::uint8_t(x * 7 + y);
            p[1] = std::uint8_t(y * 3 + x / 5);
            p[2] = std::uint8_t(x ^ y);
        }
    }
    return section;
}

// The source is in bitmap pixels, y down; destination and clip are in the DC's coordinates, and
// the destination may begin at negative ones.
struct Case
{
    int bits;
    wxSize bitmap;
    wxRect source, destination, clip;
};

// The scale follows from the two rectangles: 20x12 onto 60x36 enlarges three times, 1200x900 onto
// 600x450 halves.
const Case kCases[] = {
    {24, {97, 61}, wxRect(0, 0, 97, 61), wxRect(3, 4, 30, 20), wxRect(0, 0, 64, 48)},     // reduced
    {32, {97, 61}, wxRect(10, 5, 20, 12), wxRect(2, 1, 60, 36), wxRect(0, 0, 64, 48)},    // enlarged
    {24, {97, 61}, wxRect(10, 5, 40, 24), wxRect(-7, -3, 80, 48), wxRect(10, 8, 30, 20)}, // clipped
    {24, {1200, 900}, wxRect(0, 0, 1200, 900), wxRect(0, 0, 600, 450), wxRect(0, 0, 640, 480)}, // bands
    {24, {300, 200}, wxRect(100, 50, 100, 100), wxRect(20, 10, 600, 400), wxRect(0, 0, 640, 480)},
};

TEST(DibDrawDirect, SamePixelsAsTheRenderedPictureInsideTheClipOnly)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.destination.x << "," << c.destination.width << " " << c.bits);
        CDib dib;
        ASSERT_TRUE(dib.Attach(MakeSection(c.bitmap.x, c.bitmap.y, c.bits)));
        // GetRight is the last column inside, so a clip of columns 0 to 63 gives a canvas 71 wide.
        // The seven columns and rows beyond the clip are there to show spilled drawing.
        const wxSize canvas(c.clip.GetRight() + 8, c.clip.GetBottom() + 8);
        wxBitmap target(canvas.x, canvas.y, 24);
        {
            wxMemoryDC dc(target);
            // Cleared before the clip is set, so the whole canvas gets the marker colour; a clear
            // after it would leave the outside undefined.
            dc.SetBackground(wxBrush(wxColour(1, 2, 3)));
            dc.Clear();
            dc.SetClippingRegion(c.clip);
            // The DC has a surface of its own: the direct way is taken.
            ASSERT_NE(dc.GetGraphicsContext(), nullptr);
            EXPECT_TRUE(dib.DrawDirect(dc, c.destination, c.source, true));
        }
        // The reference covers the full destination and knows nothing of the clip. In the case
        // that starts at (-7, -3), canvas pixel (10, 8) is compared with reference pixel (17, 11).
        const wxImage want = dib.Render(c.source, c.destination.GetSize(), true);
        ASSERT_TRUE(want.IsOk());
        const wxImage shown = target.ConvertToImage();
        int wrong = 0;
        for (int y = 0; y < canvas.y; ++y)
            for (int x = 0; x < canvas.x; ++x) {
                const wxPoint p(x, y);
                const bool drawn = c.clip.Contains(p) && c.destination.Contains(p);
                // The reference is read only where drawn is true, which keeps both its indexes
                // inside the image.
                const wxColour expected = drawn ? wxColour(want.GetRed(x - c.destination.x, y - c.destination.y),
                                                           want.GetGreen(x - c.destination.x, y - c.destination.y),
                                                           want.GetBlue(x - c.destination.x, y - c.destination.y))
                                                : wxColour(1, 2, 3);
                const wxColour got(shown.GetRed(x, y), shown.GetGreen(x, y), shown.GetBlue(x, y));
                // wrong grows only on a mismatch, as && stops early on equal colours. The first
                // three are reported one by one, and the total is checked below.
                if (got != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " " << got.GetAsString(wxC2S_HTML_SYNTAX) << " not "
                                  << expected.GetAsString(wxC2S_HTML_SYNTAX);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DibDrawDirect, EnlargementPicksPixels)
{
    CDib dib;
    ASSERT_TRUE(dib.Attach(MakeSection(40, 30, 24)));
    wxBitmap target(80, 60, 24);
    {
        // The DC lives in its own block so that the bitmap is released before it is read back.
        wxMemoryDC dc(target);
        EXPECT_TRUE(dib.DrawDirect(dc, wxRect(0, 0, 80, 60), wxRect(0, 0, 40, 30), false));
    }
    const wxImage shown = target.ConvertToImage();
    const wxImage one = dib.Render(wxRect(0, 0, 40, 30), wxSize(40, 30), false);
    // Doubling makes each source pixel a 2x2 block: (13, 7) fills columns 26 and 27 of rows 14 and
    // 15, and (39, 29) ends at the last target pixel (79, 59).
    for (const wxPoint p : {wxPoint(0, 0), wxPoint(13, 7), wxPoint(39, 29)})
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                EXPECT_EQ(wxColour(shown.GetRed(2 * p.x + dx, 2 * p.y + dy), shown.GetGreen(2 * p.x + dx, 2 * p.y + dy),
                                   shown.GetBlue(2 * p.x + dx, 2 * p.y + dy)),
                          wxColour(one.GetRed(p.x, p.y), one.GetGreen(p.x, p.y), one.GetBlue(p.x, p.y)));
}

TEST(DibDrawDirect, EmptyWrapperDrawsNothing)
{
    CDib dib;
    wxBitmap target(8, 8, 24);
    wxMemoryDC dc(target);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    EXPECT_FALSE(dib.DrawDirect(dc, wxRect(0, 0, 8, 8), wxRect(0, 0, 8, 8), true));
    EXPECT_FALSE(dib.Draw(dc, nullptr, nullptr));
    // This DC lives to the end of the test, so the bitmap is taken out of it by hand before the
    // conversion.
    dc.SelectObject(wxNullBitmap);
    const wxImage shown = target.ConvertToImage();
    EXPECT_EQ(wxColour(shown.GetRed(4, 4), shown.GetGreen(4, 4), shown.GetBlue(4, 4)), *wxWHITE);
}

} // namespace
