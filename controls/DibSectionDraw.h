#pragma once
// The wx side of CDibSection: its pixels as a wxImage.

#include "input/imageformats/DibSection.h"

#include <wx/dc.h>
#include <wx/image.h>

// The part source (image coordinates, y down) of a 24- or 32-bit section
// as an RGB image; alpha is not carried. Invalid for other depths.
wxImage DibSectionToImage(const CDibSection& dib, const wxRect& source);
