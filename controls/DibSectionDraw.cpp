// Drawing of CDibSection pixels through wx: the DIB rows become a wxImage
// (RGB, top row first) that is stretched onto the DC.
#include "controls/DibSectionDraw.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <cstring>

wxImage DibSectionToImage(const CDibSection& dib, const wxRect& source)
{
    const int w = dib.GetWidth(), h = dib.GetHeight(), bpp = dib.GetBitsPerPixel();
    const auto* bits = static_cast<const unsigned char*>(dib.GetBits());
    // Other depths are refused because the copy below reads three colour bytes straight from each
    // pixel.
    if (!bits || (bpp != 24 && bpp != 32))
        return wxImage();
    // The result has the size of this clipped rectangle, which can be smaller than source.
    // Clipping also keeps the row and column arithmetic inside the pixel block.
    const wxRect area = source.Intersect(wxRect(0, 0, w, h));
    if (area.IsEmpty())
        return wxImage();
    DibInfoHeader header;
    dib.GetInfoHeader(&header, sizeof header);
    const bool bottomUp = header.biHeight > 0;
    const int step = bpp / 8;
    const std::size_t stride = static_cast<std::size_t>(dib.GetStride());
    // Left uncleared, since the loops below write each byte of it.
    wxImage image(area.width, area.height, false);
    unsigned char* out = image.GetData();
    for (int y = 0; y < area.height; ++y) {
        const int imageRow = area.y + y;
        // A positive header height means the bottom row is stored first: with h = 4, image row 1
        // is read from memory row 4 - 1 - 1 = 2.
        const int memRow = bottomUp ? h - 1 - imageRow : imageRow;
        const unsigned char* p = bits + memRow * stride + static_cast<std::size_t>(area.x) * step;
        for (int x = 0; x < area.width; ++x, p += step, out += 3) {
            // DIB pixels are stored blue, green, red, while wxImage wants red first; the fourth
            // byte of a 32-bit pixel is stepped over.
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
    }
    return image;
}

BOOL CDibSection::Draw(wxDC& dc, const wxRect& destination, const wxRect* source) const
{
    return Draw(dc, destination, source, wxCOPY);
}

BOOL CDibSection::Draw(wxDC& dc, const wxRect& destination, const wxRect* source, int rasterOp) const
{
    DibInfoHeader header;
    if (GetInfoHeader(&header, sizeof header) != static_cast<int>(sizeof header))
        return false;
    const wxRect src = source ? *source : wxRect(0, 0, GetWidth(), GetHeight());
    if (src.IsEmpty() || destination.IsEmpty())
        return true; // nothing to draw is not a failure
    wxImage image = DibSectionToImage(*this, src);
    if (!image.IsOk())
        return false;
    wxBitmap bitmap(image);
    if (!bitmap.IsOk())
        return false;
    wxMemoryDC mem(bitmap);
    // The source size comes from the image and not from src, because clipping may have made it
    // smaller.
    return dc.StretchBlit(destination.x, destination.y, destination.width, destination.height, &mem, 0, 0,
                          image.GetWidth(), image.GetHeight(), static_cast<wxRasterOperationMode>(rasterOp));
}
