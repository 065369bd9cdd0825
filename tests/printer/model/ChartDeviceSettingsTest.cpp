// The per-instrument chart settings and the custom page limits drawn from
// them.
#include "printer/model/ChartDeviceSettings.h"
#include "printer/model/PrintDocCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The state a record must have when its id has no entry. The id is added to each message because
// the caller runs this in a loop, and the failing id would not be visible otherwise.
void ExpectDefaults(const ChartDeviceSettings& s, int id)
{
    EXPECT_EQ(s.requestedRows, 1000) << id;
    EXPECT_EQ(s.requestedColumns, 1000) << id;
    EXPECT_EQ(s.patchWidth, 0) << id;
    EXPECT_EQ(s.patchHeight, 0) << id;
    EXPECT_EQ(s.minTileWidth, 38) << id;
    EXPECT_EQ(s.minTileHeight, 76) << id;
    EXPECT_EQ(s.maxTileWidth, 5080) << id;
    EXPECT_EQ(s.maxTileHeight, 5080) << id;
    EXPECT_EQ(s.maxPageWidth, 5080) << id;
    EXPECT_EQ(s.maxPageHeight, 5080) << id;
    EXPECT_EQ(s.infoPlacement, 1) << id;
    EXPECT_TRUE(s.marginsFromPaperEdge) << id;
    EXPECT_TRUE(s.shortName.empty()) << id;
    EXPECT_EQ(s.labelStyle, 0) << id;
    EXPECT_FALSE(s.sideBars.left || s.sideBars.right || s.sideBars.top || s.sideBars.bottom) << id;
    // A first mark of 0 means that the chart carries no marks. The Rovak is checked the same way
    // further down.
    EXPECT_EQ(s.marks.first, 0) << id;
}

} // namespace

TEST(ChartDeviceSettings, IdsWithoutEntryKeepTheDefaults)
{
    // These ids lie below, between and above the ones that the tables in this file use.
    for (int id : {0, 9, 12, 15, 28, -1}) {
        ChartDeviceSettings s;
        // Whatever the record held before is cleared.
        s.patchWidth = 99;
        s.shortName = "left over";
        s.marginsFromPaperEdge = false;
        // The call returns false but still writes the record, so a caller that ignores the result
        // works with defaults and not with the previous instrument's values.
        EXPECT_FALSE(GetChartDeviceSettings(id, s)) << id;
        ExpectDefaults(s, id);
    }
    // Runs over the list itself, so an instrument added there is checked without a change here.
    // The name and patch width are tested because their defaults, empty and 0, would give away an
    // id that is listed but never filled in.
    for (int id : ChartDeviceIds()) {
        ChartDeviceSettings s;
        EXPECT_TRUE(GetChartDeviceSettings(id, s)) << id;
        EXPECT_FALSE(s.shortName.empty()) << id;
        EXPECT_GT(s.patchWidth, 0) << id;
        // Every instrument's chart fits its own largest custom page.
        EXPECT_LE(s.minTileWidth, s.maxTileWidth) << id;
        EXPECT_LE(s.maxTileWidth, s.maxPageWidth) << id;
        EXPECT_LE(s.maxTileHeight, s.maxPageHeight) << id;
    }
    // begin and end come from two separate calls, which is only valid while both refer to the same
    // container. ChartDeviceIds must therefore not return a fresh copy each time.
    EXPECT_TRUE(std::is_sorted(ChartDeviceIds().begin(), ChartDeviceIds().end()));
}

TEST(ChartDeviceSettings, GeometryByInstrument)
{
    // The rows are filled by position. Most members are doubles, so swapping two of them would
    // still compile and compare the wrong values.
    const struct
    {
        int id;
        const char* name;
        // minW and minH are the smallest tile, tileW and tileH the largest tile, and pageW and
        // pageH the largest page. left to bottom are the margins of a tile, not of the page.
        double patchW, patchH, minW, minH, tileW, tileH, pageW, pageH, left, right, top, bottom, rowGap, colGap;
        // The requested row count, which differs from the default 1000 only for id 16, with 20.
        int rows;
    } rows[] = {
        {1, "Marvotab", 6.875, 6.875, 38, 76, 240, 310, 240, 310, 0, 0, 0, 0, 0.25, 0.25, 1000},
        {2, "Marvotab", 6.875, 6.875, 38, 76, 240, 310, 240, 310, 0, 0, 0, 0, 0.25, 0.25, 1000},
        {3, "Marvolin", 6.875, 6.875, 38, 76, 5080, 5080, 5080, 5080, 0, 0, 0, 0, 0.25, 0.25, 1000},
        {4, "Strell", 10, 10, 76, 101, 108, 1219, 5080, 1219, 0.5, 0.5, 45, 30, 2.0, 0.25, 1000},
        {6, "Pimbar", 10, 10, 76, 101, 108, 1219, 5080, 1219, 0.5, 0.5, 45, 30, 2.0, 0.25, 1000},
        {8, "Ketro", 9, 9, 38, 76, 5080, 5080, 5080, 5080, 0, 0, 0, 0, 0.25, 0.25, 1000},
        {16, "Camvessa", 13, 10, 38, 76, 5080, 297, 5080, 297, 0, 0, 24, 0, 2.0, 0, 20},
        {17, "Camvessa", 9, 9, 38, 76, 5080, 5080, 5080, 5080, 0, 0, 0, 0, 0.5, 0.5, 1000},
        {21, "Iriset", 10, 12, 38, 76, 5080, 252, 5080, 297, 0, 0, 24, 12, 0.75, 0, 1000},
        {22, "Iriset", 10, 10, 38, 76, 5080, 5080, 5080, 5080, 0, 10, 0, 0, 0.5, 0.5, 1000},
        {20, "Kelvane", 2.0, 3.8, 38, 76, 50, 1524, 2032, 1524, 0, 12, 5, 0, 0, 0, 1000},
        {23, "Kelvane", 5, 5, 38, 76, 50, 1524, 2032, 1524, 0, 12, 5, 0, 0, 0, 1000},
        {24, "Rovak", 7, 7, 38, 76, 225, 381, 250, 414, 7, 7, 31, 7, 0, 0, 1000},
        {25, "Vansa", 12, 6, 101.6, 152.4, 279.4, 266.7, 279.4, 266.7, 22.5, 0, 6, 6, 0, 0, 1000},
        {26, "Ormidel", 2.0, 3.17, 38, 76, 44.118, 1524, 2032, 1905, 1, 7, 0, 0, 0, 0, 1000},
        {27, "Ormidel", 3.35, 3.17, 38, 76, 44.118, 1524, 2032, 1905, 1, 7, 0, 0, 0, 0, 1000},
    };
    for (const auto& r : rows) {
        ChartDeviceSettings s;
        // ASSERT ends the test here, because after a failed lookup the checks below would only
        // compare defaults and bury the real cause.
        ASSERT_TRUE(GetChartDeviceSettings(r.id, s)) << r.id;
        EXPECT_EQ(s.shortName, r.name) << r.id;
        // Doubles are compared exactly from here on, so a size such as 44.118 has to be that very
        // value in the settings. One that is merely close after a calculation fails.
        EXPECT_EQ(s.patchWidth, r.patchW) << r.id;
        EXPECT_EQ(s.patchHeight, r.patchH) << r.id;
        EXPECT_EQ(s.minTileWidth, r.minW) << r.id;
        EXPECT_EQ(s.minTileHeight, r.minH) << r.id;
        EXPECT_EQ(s.maxTileWidth, r.tileW) << r.id;
        EXPECT_EQ(s.maxTileHeight, r.tileH) << r.id;
        EXPECT_EQ(s.maxPageWidth, r.pageW) << r.id;
        EXPECT_EQ(s.maxPageHeight, r.pageH) << r.id;
        EXPECT_EQ(s.tileMarginLeft, r.left) << r.id;
        EXPECT_EQ(s.tileMarginRight, r.right) << r.id;
        EXPECT_EQ(s.tileMarginTop, r.top) << r.id;
        EXPECT_EQ(s.tileMarginBottom, r.bottom) << r.id;
        EXPECT_EQ(s.rowGap, r.rowGap) << r.id;
        EXPECT_EQ(s.columnGap, r.colGap) << r.id;
        EXPECT_EQ(s.requestedRows, r.rows) << r.id;
        EXPECT_EQ(s.requestedColumns, 1000) << r.id;
    }
}

TEST(ChartDeviceSettings, OptionsByInstrument)
{
    // Ids 5, 7, 18 and 19 appear here but not in the geometry table, while 2, 4, 8, 20, 21, 22 and
    // 27 appear only there. An instrument whose settings change may need an edit in one table or
    // in both.
    const struct
    {
        int id, label, placement, tileInfo;
        // Filled by position as well. In these rows fixedWidth is true exactly where paperEdge is
        // false, for ids 23 and 26, and rowStrip is set only for 3, 7, 17 and 19.
        bool separators, columnStart, rotate, multiple, cutH, cutV, paperEdge, fixedWidth, rowStrip;
    } rows[] = {
        {1, 0, 1, 0, false, false, false, false, false, false, true, false, false},
        {3, 4, 1, 0, false, false, false, false, false, false, true, false, true},
        {5, 1, 1, 0, true, true, true, true, false, true, true, false, false},
        {6, 1, 1, 0, true, true, true, true, false, true, true, false, false},
        {7, 4, 1, 0, false, false, false, false, false, false, true, false, true},
        {16, 4, 1, 0, true, false, false, false, false, false, true, false, false},
        {17, 4, 1, 0, false, false, false, false, false, false, true, false, true},
        {18, 4, 1, 0, true, true, false, false, false, false, true, false, false},
        {19, 4, 1, 0, false, false, false, false, false, false, true, false, true},
        {23, 0, 4, 1, false, false, false, true, true, true, false, true, false},
        {24, 5, 2, 0, false, false, false, false, false, false, true, false, false},
        {25, 0, 1, 0, false, false, false, false, false, false, true, false, false},
        {26, 0, 3, 0, false, false, false, true, false, false, false, true, false},
    };
    for (const auto& r : rows) {
        ChartDeviceSettings s;
        ASSERT_TRUE(GetChartDeviceSettings(r.id, s)) << r.id;
        EXPECT_EQ(s.labelStyle, r.label) << r.id;
        EXPECT_EQ(s.infoPlacement, r.placement) << r.id;
        EXPECT_EQ(s.tileInfo, r.tileInfo) << r.id;
        EXPECT_EQ(s.separatorCheck, r.separators) << r.id;
        EXPECT_EQ(s.columnStartMarkers, r.columnStart) << r.id;
        EXPECT_EQ(s.rotateAlternateTiles, r.rotate) << r.id;
        EXPECT_EQ(s.multipleTiles, r.multiple) << r.id;
        EXPECT_EQ(s.horizontalCutMarks, r.cutH) << r.id;
        EXPECT_EQ(s.verticalCutMarks, r.cutV) << r.id;
        EXPECT_EQ(s.marginsFromPaperEdge, r.paperEdge) << r.id;
        EXPECT_EQ(s.fixedTileWidth, r.fixedWidth) << r.id;
        EXPECT_EQ(s.rowLabelStrip, r.rowStrip) << r.id;
        // Not a column of the table because it is false for every id listed.
        EXPECT_FALSE(s.fitPatches) << r.id;
    }

    // Marks only for the Marvotab, side bars only for the Rovak.
    ChartDeviceSettings s;
    ASSERT_TRUE(GetChartDeviceSettings(2, s));
    // The marks are characters, so this is '1' and not the number 1. The unused fourth one is 0.
    EXPECT_EQ(s.marks.first, '1');
    EXPECT_EQ(s.marks.second, '2');
    EXPECT_EQ(s.marks.third, '3');
    EXPECT_EQ(s.marks.fourth, 0);
    EXPECT_EQ(s.marks.size, 4);
    EXPECT_EQ(s.marks.gap, 0);
    ASSERT_TRUE(GetChartDeviceSettings(24, s));
    EXPECT_TRUE(s.sideBars.left);
    EXPECT_TRUE(s.sideBars.right);
    EXPECT_FALSE(s.sideBars.top || s.sideBars.bottom || s.sideBars.solid);
    // The same 7 as the left and right tile margins of id 24 in the geometry table.
    EXPECT_EQ(s.sideBars.width, 7);
    EXPECT_EQ(s.sideBars.gap, 0);
    // The record still held the marks of id 2 from the lookup before, so this also shows that a
    // lookup clears what it does not set.
    EXPECT_EQ(s.marks.first, 0);

    // The Strell and the Pimbar differ only in name.
    ChartDeviceSettings strell, pimbar;
    ASSERT_TRUE(GetChartDeviceSettings(4, strell));
    ASSERT_TRUE(GetChartDeviceSettings(6, pimbar));
    pimbar.shortName = strell.shortName;
    EXPECT_EQ(pimbar.patchWidth, strell.patchWidth);
    EXPECT_EQ(pimbar.tileMarginTop, strell.tileMarginTop);
    EXPECT_EQ(pimbar.labelStyle, strell.labelStyle);
    // The ASCII data file reads exactly like the Ketro.
    ChartDeviceSettings ketro, ascii;
    ASSERT_TRUE(GetChartDeviceSettings(7, ketro));
    ASSERT_TRUE(GetChartDeviceSettings(8, ascii));
    // Id 8 has no name of its own and reports that of id 7.
    EXPECT_EQ(ascii.shortName, "Ketro");
    EXPECT_EQ(ascii.patchWidth, ketro.patchWidth);
    EXPECT_EQ(ascii.rowLabelStrip, ketro.rowLabelStrip);
}

TEST(ChartDeviceSettings, DocumentLimitsFollowTheSelectedInstrument)
{
    // Built on a null pointer, so all the calls in this test have to manage without the object it
    // would point to.
    CProofPrintDocCore doc(nullptr);
    // The lower limit is the instrument's smallest tile and the upper one its largest page, not
    // its largest tile. For id 4 the width may reach 5080 although a tile is at most 108 wide, and
    // for id 24 the limit is 250 by 414 and not 225 by 381.
    const struct
    {
        int stored;
        double minW, minH, maxW, maxH;
    } rows[] = {
        {25, 101.6, 152.4, 279.4, 266.7},
        {24, 38, 76, 250, 414},
        {4, 76, 101, 5080, 1219},
        {1, 38, 76, 240, 310},
        // Stored ids outside the instruments count as the ASCII data file.
        {12, 38, 76, 5080, 5080},
        {99, 38, 76, 5080, 5080},
    };
    for (const auto& r : rows) {
        // The member is set directly with no notification, so the limits must be looked up on each
        // call. A cached result would return those of the row before.
        doc.m_nSpectroDevice = r.stored;
        // No limit is negative, so an element the call fails to write shows up as -1. Index 0 is
        // the width and 1 the height.
        double smallest[2] = {-1, -1}, largest[2] = {-1, -1};
        doc.GetCustomSizeLimits(smallest, largest);
        EXPECT_EQ(smallest[0], r.minW) << r.stored;
        EXPECT_EQ(smallest[1], r.minH) << r.stored;
        EXPECT_EQ(largest[0], r.maxW) << r.stored;
        EXPECT_EQ(largest[1], r.maxH) << r.stored;
    }
    doc.m_nSpectroDevice = 6;
    ChartDeviceSettings colour, linear;
    // The colour and the linearization chart both take their settings from the one stored
    // instrument.
    EXPECT_TRUE(doc.GetColorChartSettings(colour));
    EXPECT_TRUE(doc.GetLinearChartSettings(linear));
    EXPECT_EQ(colour.shortName, "Pimbar");
    EXPECT_EQ(linear.shortName, "Pimbar");
    EXPECT_TRUE(CProofPrintDocCore::GetChartDeviceSettings(6, colour));
}
