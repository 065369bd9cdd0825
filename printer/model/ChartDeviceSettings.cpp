// The chart settings of each instrument.
#include "printer/model/ChartDeviceSettings.h"
#include "instruments/InstrumentIds.h"

namespace {

// One instrument's row in the tables below. The rows are filled by position, so a change in field
// order here must be made in each of them. Tile and page limits are width and height pairs in
// which the width alone decides whether the default is kept.
struct Geometry
{
    const char* name;
    double patchW, patchH;
    double minTileW, minTileH; // 0: default
    double maxTileW, maxTileH; // 0: default
    double maxPageW, maxPageH; // 0: default
    double left, right, top, bottom;
    double rowGap, columnGap;
};

// Copies a row over a record that already holds the defaults. Margins and gaps are copied even
// when zero, because for them zero is a real value, while a zero width in a limit pair leaves the
// default.
void SetGeometry(ChartDeviceSettings& s, const Geometry& g)
{
    s.shortName = g.name;
    s.patchWidth = g.patchW;
    s.patchHeight = g.patchH;
    if (g.minTileW > 0) {
        s.minTileWidth = g.minTileW;
        s.minTileHeight = g.minTileH;
    }
    if (g.maxTileW > 0) {
        s.maxTileWidth = g.maxTileW;
        s.maxTileHeight = g.maxTileH;
    }
    if (g.maxPageW > 0) {
        s.maxPageWidth = g.maxPageW;
        s.maxPageHeight = g.maxPageH;
    }
    // The row gives left, right, top, bottom, but the record declares top and bottom first, so
    // these are matched by name.
    s.tileMarginLeft = g.left;
    s.tileMarginRight = g.right;
    s.tileMarginTop = g.top;
    s.tileMarginBottom = g.bottom;
    s.rowGap = g.rowGap;
    s.columnGap = g.columnGap;
}

// Tables read one line per instrument family.
const Geometry kMarvotab = {"Marvotab", 6.875, 6.875, 0, 0, 240, 310, 240, 310, 0, 0, 0, 0, 0.25, 0.25};
// With all limits at 0 this row keeps the defaults: a smallest tile of 38 x 76 and a largest tile
// and page of 5080 x 5080.
const Geometry kMarvolin = {"Marvolin", 6.875, 6.875, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25, 0.25};
// A tile is at most 108 wide but a page up to 5080, which goes with the multiple tiles
// StrellFamily turns on.
const Geometry kStrell = {"Strell", 10, 10, 76, 101, 108, 1219, 5080, 1219, 0.5, 0.5, 45, 30, 2.0, 0.25};
const Geometry kKetro = {"Ketro", 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25, 0.25};
const Geometry kCamvessaStrip = {"Camvessa", 13, 10, 0, 0, 5080, 297, 5080, 297, 0, 0, 24, 0, 2.0, 0};
// Shares its short name with the strip row, so the name alone does not tell the two layouts apart.
const Geometry kCamvessaSpot = {"Camvessa", 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.5};
const Geometry kIrisetStrip = {"Iriset", 10, 12, 0, 0, 5080, 252, 5080, 297, 0, 0, 24, 12, 0.75, 0};
const Geometry kIrisetSpot = {"Iriset", 10, 10, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0.5, 0.5};
// The Kelvane's largest tile is as wide as the smallest tile plus its
// right margin, in whole millimetres: 38 + 12.
const Geometry kKelvaneSmall = {"Kelvane", 2.0, 3.8, 0, 0, 50, 1524, 2032, 1524, 0, 12, 5, 0, 0, 0};
const Geometry kKelvaneLarge = {"Kelvane", 5, 5, 0, 0, 50, 1524, 2032, 1524, 0, 12, 5, 0, 0, 0};
const Geometry kRovak = {"Rovak", 7, 7, 0, 0, 225, 381, 250, 414, 7, 7, 31, 7, 0, 0};
// The strip reader's chart keeps its own patch size; this one is never
// passed on.
const Geometry kVansa = {"Vansa", 12, 6, 101.6, 152.4, 279.4, 266.7, 279.4, 266.7, 22.5, 0, 6, 6, 0, 0};
const Geometry kOrmidelSmall = {"Ormidel", 2.0, 3.17, 0, 0, 44.118, 1524, 2032, 1905, 1, 7, 0, 0, 0, 0};
// Differs from the small row in patch width alone, 3.35 against 2.0.
const Geometry kOrmidelLarge = {"Ormidel", 3.35, 3.17, 0, 0, 44.118, 1524, 2032, 1905, 1, 7, 0, 0, 0, 0};

// Label style 4 with a strip of row letters: the spot readers.
void SpotReader(ChartDeviceSettings& s)
{
    s.labelStyle = 4;
    s.rowLabelStrip = true;
}

void StrellFamily(ChartDeviceSettings& s)
{
    s.labelStyle = 1;
    s.separatorCheck = true;
    s.columnStartMarkers = true;
    s.rotateAlternateTiles = true;
    s.multipleTiles = true;
    // Restates the default, so this family gets vertical cut marks only.
    s.horizontalCutMarks = false;
    s.verticalCutMarks = true;
}

// Long narrow tiles side by side, measured from the paper's own edge.
void NarrowTiles(ChartDeviceSettings& s, int placement)
{
    // The one value that differs between the callers: 4 for the Kelvane, 3 for the Ormidel.
    s.infoPlacement = placement;
    s.multipleTiles = true;
    s.marginsFromPaperEdge = false;
    s.fixedTileWidth = true;
}

} // namespace

bool GetChartDeviceSettings(int deviceId, ChartDeviceSettings& out)
{
    // A fresh record clears what an earlier instrument left behind, which matters because the
    // cases below leave many fields alone.
    out = ChartDeviceSettings();
    ChartDeviceSettings& s = out;
    switch (deviceId) {
    case kInstrumentMarvotab:
    case kInstrumentMarvotabTransmissive:
        SetGeometry(s, kMarvotab);
        s.marks.first = '1';
        s.marks.second = '2';
        s.marks.third = '3';
        s.marks.size = 4;
        s.marks.gap = 0;
        return true;
    case kInstrumentMarvolin:
        SetGeometry(s, kMarvolin);
        SpotReader(s);
        return true;
    case kInstrumentStrell:
    case kInstrumentStrellTransmissive:
    case kInstrumentPimbar:
        SetGeometry(s, kStrell);
        // The layout is the Strell's and only the name changes. This must follow SetGeometry,
        // which writes the row's name.
        if (deviceId == kInstrumentPimbar)
            s.shortName = "Pimbar";
        StrellFamily(s);
        return true;
    case kInstrumentKetro:
    case kInstrumentDataFile:
        SetGeometry(s, kKetro);
        SpotReader(s);
        return true;
    case kInstrumentCamvessaStrips:
        SetGeometry(s, kCamvessaStrip);
        // The other instruments keep the default of 1000 rows.
        s.requestedRows = 20;
        s.labelStyle = 4;
        s.separatorCheck = true;
        return true;
    case kInstrumentCamvessaPatches:
        SetGeometry(s, kCamvessaSpot);
        SpotReader(s);
        return true;
    case kInstrumentIrisetStrips:
    case kInstrumentIrisetUvStrips:
        SetGeometry(s, kIrisetStrip);
        s.labelStyle = 4;
        s.separatorCheck = true;
        s.columnStartMarkers = true;
        return true;
    case kInstrumentIrisetPatches:
    case kInstrumentIrisetUvPatches:
        SetGeometry(s, kIrisetSpot);
        SpotReader(s);
        return true;
    case kInstrumentKelvaneSmall:
    case kInstrumentKelvaneLarge:
        SetGeometry(s, deviceId == kInstrumentKelvaneSmall ? kKelvaneSmall : kKelvaneLarge);
        NarrowTiles(s, 4);
        s.tileInfo = 1;
        s.horizontalCutMarks = true;
        s.verticalCutMarks = true;
        return true;
    case kInstrumentRovak:
        SetGeometry(s, kRovak);
        s.labelStyle = 5;
        s.infoPlacement = 2;
        s.sideBars.left = true;
        s.sideBars.right = true;
        s.sideBars.solid = false;
        // Takes the patch width SetGeometry has just stored, 7 here, so the geometry must be
        // applied first.
        s.sideBars.width = s.patchWidth;
        s.sideBars.gap = 0;
        return true;
    case kInstrumentThrum:
        SetGeometry(s, kVansa);
        return true;
    case kInstrumentOrmidelSmall:
    case kInstrumentOrmidelLarge:
        SetGeometry(s, deviceId == kInstrumentOrmidelSmall ? kOrmidelSmall : kOrmidelLarge);
        NarrowTiles(s, 3);
        return true;
    default:
        return false;
    }
}

const std::vector<int>& ChartDeviceIds()
{
    // Kept separately from the switch above, so a new case needs its id added here too, in
    // ascending order.
    static const std::vector<int> ids = {1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
    return ids;
}
