#pragma once
// A chart laid out as the Strell's on Letter: 10 mm patches in columns
// headed by a marker, two tiles to a sheet, the second turned.
#include "printer/chart/PatchChart.h"

inline void SetUpTwoTileChart(CPatchChart& chart)
{
    chart.SetPaperById(1);
    chart.SetMaxTileSize(108, 1219);
    chart.SetMinTileSize(76, 101);
    chart.SetTileMargins(0.5, 0.5, 45, 30);
    chart.SetPatchSize(10, 10);
    chart.SetPatchSpacing(2.0, 0.25);
    chart.SetFitPatches(false);
    chart.SetColumnStartMarkers(true);
    chart.SetRotateAlternateTiles(true);
}
