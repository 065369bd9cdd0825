#pragma once
// The list's small pictures, drawn by the program: the visible and hidden
// check pictures of column 0, the true-colour picture of the 3-D colour
// column and a swatch of one display colour (COLORREF, 0x00BBGGRR).

#include <cstdint>

#include <wx/bitmap.h>

class wxWindow;

wxBitmap MakeCheckPicture(wxWindow* window, bool checked);
wxBitmap MakeTrueColorPicture();
wxBitmap MakeSwatchPicture(std::uint32_t colorref);
