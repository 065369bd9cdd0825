/*
 * Draws 16 by 16 pixel pictures in memory: a native check box, a field of hues and a colour
 * swatch. Those drawn through a wxMemoryDC are selected out of it before they are returned,
 * because wxWidgets does not allow a bitmap to be used elsewhere while a DC holds it.
 */
#include "viewer/app/ViewerPictures.h"

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/renderer.h>

namespace {
constexpr int kSize = 16;
}

wxBitmap MakeCheckPicture(wxWindow* window, bool checked)
{
    wxBitmap bitmap(kSize, kSize);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(1, 1, kSize - 2, kSize - 2),
                                         checked ? int(wxCONTROL_CHECKED) : 0);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

wxBitmap MakeTrueColorPicture()
{
    // Hue across, lightness down: "every colour" at a glance.
    wxImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Hue ends at 15/16, so the red of column 0 does not return; value falls from 1.0 to
            // about 0.53 in the last row.
            wxImage::HSVValue hsv(double(x) / kSize, 1.0, 1.0 - 0.5 * double(y) / kSize);
            const wxImage::RGBValue rgb = wxImage::HSVtoRGB(hsv);
            image.SetRGB(x, y, rgb.red, rgb.green, rgb.blue);
        }
    return wxBitmap(image);
}

wxBitmap MakeSwatchPicture(std::uint32_t colorref)
{
    wxBitmap bitmap(kSize, kSize);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // Red is in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    const wxColour colour(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
    dc.SetPen(*wxGREY_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(1, 3, kSize - 2, kSize - 6);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}
