#pragma once
// The print function the editor's host gives it: shows the print dialog
// with the editor's set-up, fits the image on the sheet and prints it,
// CMYK pixels as a PostScript page and RGB pixels as a raster page.

#include <cstdint>

class CDibSection;
struct EditorPrintJob;

// The messages this function shows through the print layer's message hook.
inline constexpr int kIdsHostPrintFailed = 2119;
inline constexpr int kIdsHostPrintNoMemory = 2134;

// 1 when the page was printed, 0 when the user cancelled or printing failed
// (a failure has been reported through the print layer's message hook).
int HostPrintCallback(const EditorPrintJob* job);

// The printed size on a sheet of paperWidthMm x paperHeightMm: a requested
// size inside the sheet is kept; one larger than the sheet either way, or
// not above 0, becomes the largest size with the pixels' aspect that fits.
// Without a sheet (either side not above 0) the request stays as it is.
void FitHostPrintSize(std::int32_t pixelWidth, std::int32_t pixelHeight, std::int32_t paperWidthMm,
                      std::int32_t paperHeightMm, std::int32_t* widthMm, std::int32_t* heightMm);

// A 24-bit bottom-up section holding the job's RGB rows (blue first, as they
// come): the job's top row is the section's last row in memory. False when
// the job has no pixels or the section cannot be made.
bool MakeHostPrintSection(const EditorPrintJob& job, CDibSection* section);
