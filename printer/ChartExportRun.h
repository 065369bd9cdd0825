#pragma once
// Exports the chart's sheets from the user's side: the page loop runs on a
// worker with the cancel dialog showing its progress; the replace question
// and the error boxes are asked here, on the main thread, between pages.

#include "printer/chart/ChartExport.h"

class wxWindow;
class wxString;

// Runs the export and returns when it has ended. Main thread only.
ChartExportResult RunChartExport(wxWindow* parent, CPatchChart& chart, const ChartExportJob& job);

// The save dialog's filter: TIFF, DCS when the printer is not RGB, all files.
wxString ChartExportFilter(bool offerDcs);
