#pragma once
// How a target chart is laid out for each measuring instrument: patch size,
// tile limits and margins, gaps, labels, marks and bars. The target
// builders copy an instrument's record into the chart before its layout;
// the custom page size dialog takes its limits from the same table.
// Lengths in millimetres.

#include "printer/chart/ChartRecords.h"

#include <string>
#include <vector>

struct ChartDeviceSettings
{
    int requestedRows = 1000;
    int requestedColumns = 1000;
    double patchWidth = 0;
    double patchHeight = 0;
    // Also the smallest custom page.
    double minTileWidth = 38;
    double minTileHeight = 76;
    double maxTileWidth = 5080;
    double maxTileHeight = 5080;
    // Largest custom page (the custom size dialog only).
    double maxPageWidth = 5080;
    double maxPageHeight = 5080;
    // The chart takes them as (left, right, top, bottom); the top one is
    // also the initial X position the target information prints.
    double tileMarginTop = 0;
    double tileMarginBottom = 0;
    double tileMarginLeft = 0;
    double tileMarginRight = 0;
    double rowGap = 0;
    double columnGap = 0;
    bool separatorCheck = false;
    bool columnStartMarkers = false;
    ChartSideBars sideBars;
    // The instrument on the target information's "Device" line.
    std::string shortName;
    int labelStyle = 0;
    int infoPlacement = 1;
    // 1: the builder writes information lines per tile.
    int tileInfo = 0;
    bool rotateAlternateTiles = false;
    bool fitPatches = false;
    bool multipleTiles = false;
    bool verticalCutMarks = false;
    bool horizontalCutMarks = false;
    bool marginsFromPaperEdge = true;
    bool fixedTileWidth = false;
    bool rowLabelStrip = false;
    ChartMarks marks;
};

// Resets the record to the defaults above, then sets the values of
// instrument id. False for an id without an entry (the record keeps the
// defaults). The ASCII data file (8) reads like the Ketro (7).
bool GetChartDeviceSettings(int deviceId, ChartDeviceSettings& out);

// The instrument ids the table holds, ascending.
const std::vector<int>& ChartDeviceIds();
