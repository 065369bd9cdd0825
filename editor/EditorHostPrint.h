#pragma once
// The print function the editor's host gives it: shows the print dialog
// with the editor's set-up, fits the image on the sheet and prints it,
// CMYK pixels as a PostScript page and RGB pixels as a raster page.

struct EditorPrintJob;

// 1 when the page was printed, 0 when the user cancelled or printing failed
// (a failure has been reported through the message hook).
int HostPrintCallback(const EditorPrintJob* job);
