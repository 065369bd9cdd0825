#pragma once
// Exports the chart's sheets from the user's side: the page loop runs on a
// worker with the cancel dialog showing its progress; the replace question
// and the error boxes are asked here, on the main thread, between pages.

#include "printer/chart/ChartExport.h"

#include <string>

class CProofPrintDocCore;
class wxWindow;
class wxString;

// Runs the export and returns when it has ended. Main thread only.
ChartExportResult RunChartExport(wxWindow* parent, CPatchChart& chart, const ChartExportJob& job);

// The save dialog's filter: TIFF, DCS when the printer is not RGB, all files.
wxString ChartExportFilter(bool offerDcs);

// "Save Patches...": asks for the file (TIFF, or DCS when offerDcs), keeps
// its folder as the next export's start and exports. defaultName is the
// initial file name. Nothing when the chart has no sheets or the user
// cancels the save dialog.
ChartExportResult ExportChartWithDialog(wxWindow* parent, CPatchChart& chart, ChartExportJob job, bool offerDcs,
                                        const std::string& defaultName);

// The plates of the selected printer type: colorant names and Lab colours,
// printed in CMYK through the default profiles when they exist, and the
// document's device-to-display transform for the preview.
ChartExportPlates ChartExportPlatesOf(CProofPrintDocCore& doc);
