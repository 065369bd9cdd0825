/*
 * Turns paper, tile and patch sizes plus a list of patch colours into a printable grid, and
 * answers where a patch lands on its page and sheet. The setters turn millimetres into whole
 * pixels at the current resolution, so the resolution has to be set before the sizes. Layout
 * starts from the values as set, settles tiles, margins, rows, columns and patch size in that
 * order, then builds the patch set that the page and slot queries read. Several setters also
 * change the working values directly, so a new Layout is needed before those queries agree with a
 * changed setting. The measuring drivers' methods at the end give the same grid with rows and
 * columns exchanged.
 */
#include "printer/chart/PatchChart.h"

#include "engine/CmsError.h"
#include "printer/chart/LimitsFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {

// Pixel sizes are kept far inside int so that sums and products of a few of
// them cannot overflow, whatever sizes or resolution were asked for.
constexpr double kMaxPixels = 1e8;

// Every millimetre conversion ends here, so a stored pixel size lies within plus or minus
// kMaxPixels. Four such sizes add up to at most 4e8, well below the int limit of about 2.1e9.
int ClampPixels(double px)
{
    // Converting NaN or infinity to int is undefined, and std::clamp would hand a NaN straight
    // through, so both are turned into 0 first.
    if (!std::isfinite(px))
        return 0;
    return static_cast<int>(std::clamp(px, -kMaxPixels, kMaxPixels));
}

// Sheet size and unprintable margins, all in mm; SetPaperById turns them into pixels.
struct Paper
{
    double width, height, left, right, top, bottom;
};

// The order is the paper id less one: id 4 reads index 3, A4. A paper added here also needs the
// range test in SetPaperById widened.
const Paper kPapers[] = {
    {215.9, 279.4, 12.7, 12.7, 15.9, 15.9}, // Letter
    {215.9, 355.6, 12.7, 12.7, 19.1, 19.1}, // Legal
    {279.4, 431.8, 6.4, 6.4, 6.4, 6.4},     // Tabloid
    {210, 297, 12.7, 12.7, 19.1, 19.1},     // A4
    {297, 420, 12.7, 12.7, 19.1, 19.1},     // A3
};

// How many patches of size + gap fit into an extent (0 when none can).
long long FitCount(long long extent, long long step)
{
    // The step test keeps a zero patch size with a zero gap from dividing by zero; a negative
    // extent, where margins exceed the tile, counts as no room.
    return step > 0 && extent > 0 ? extent / step : 0;
}

// Lets the pointer getters accept null for a value the caller does not want.
void Put(double* out, double v)
{
    if (out)
        *out = v;
}

void PutPair(double* first, double* second, double a, double b)
{
    Put(first, a);
    Put(second, b);
}

} // namespace

// Virtual calls made here run this class's own setters, even when a derived class is being built.
// No patch set exists yet, so page and slot counts stay 0 until Layout has run.
CPatchChart::CPatchChart()
{
    SetColorType(7);
    SetPaperById(1);
    SetMinTileSize(215.9, 279.4);
    SetMaxTileSize(215.9, 279.4);
    SetTileMargins(12.7, 12.7, 15.9, 15.9);
    // The tile starts at its largest size so that GetTileSize has an answer before the first
    // layout.
    m_tileWidth = m_reportedTileWidth = m_maxTileWidth;
    m_tileHeight = m_reportedTileHeight = m_maxTileHeight;
    SetPatchSize(10, 10);
    SetPatchSpacing(0, 0);
}

CPatchChart::~CPatchChart() = default;

// ---- conversions ----------------------------------------------------------------

int CPatchChart::MillimetresToPixels(double mm) const
{
    // Resolution is in pixels per cm, hence the 0.1. Rounding down suits upper limits such as the
    // paper and the largest tile: at the default 56.67 pixels per cm, 215.9 mm is 1223.4 and
    // becomes 1223.
    return ClampPixels(std::trunc(mm * m_resolution * 0.1));
}

int CPatchChart::MillimetresToPixelsUp(double mm) const
{
    // Rounding up suits space that must not come out too small, such as margins, gaps and patches:
    // 10 mm is 56.67 pixels and becomes 57. Adding 0.9999 rather than 1 keeps an exact whole
    // number from growing by a pixel.
    return ClampPixels(std::trunc(mm * m_resolution * 0.1 + 0.9999));
}

int CPatchChart::MillimetresToPixelsRounded(double value) const
{
    // The argument is taken as it is: no resolution is applied here, unlike in the two conversions
    // above.
    return ClampPixels(std::trunc(value + 0.5));
}

double CPatchChart::PixelsToMillimetres(double pixels) const
{
    // SetResolution lets in only positive finite numbers, so the divisor is not zero. The result
    // is the rounded device size, not the size asked for: a 10 mm patch held as 57 pixels reads
    // back as about 10.06 mm.
    return pixels * 10.0 / m_resolution;
}

// ---- settings -------------------------------------------------------------------

void CPatchChart::SetPaperSize(double widthMm, double heightMm)
{
    // The exact millimetres are kept beside the pixels because centring the picture and
    // GetPaperSize use them unrounded. The m_set copies are needed because Layout takes the paper
    // margins off m_paperWidth and m_paperHeight.
    m_paperWidthMm = widthMm;
    m_paperHeightMm = heightMm;
    m_paperWidth = m_setPaperWidth = MillimetresToPixels(widthMm);
    m_paperHeight = m_setPaperHeight = MillimetresToPixels(heightMm);
}

bool CPatchChart::SetPaperById(int id)
{
    if (id < 1 || id > 5)
        return false;
    const Paper& p = kPapers[id - 1];
    SetPaperSize(p.width, p.height);
    SetPaperMargins(p.left, p.right, p.top, p.bottom);
    return true;
}

void CPatchChart::SetPaperMargins(double left, double right, double top, double bottom)
{
    m_paperMargins[0] = MillimetresToPixelsUp(left);
    m_paperMargins[1] = MillimetresToPixelsUp(right);
    m_paperMargins[2] = MillimetresToPixelsUp(top);
    m_paperMargins[3] = MillimetresToPixelsUp(bottom);
}

void CPatchChart::SetMaxTileSize(double widthMm, double heightMm)
{
    m_maxTileWidth = MillimetresToPixels(widthMm);
    m_maxTileHeight = MillimetresToPixels(heightMm);
}

void CPatchChart::SetMinTileSize(double widthMm, double heightMm)
{
    m_minTileWidth = MillimetresToPixelsUp(widthMm);
    m_minTileHeight = MillimetresToPixelsUp(heightMm);
}

void CPatchChart::SetTileMargins(double left, double right, double top, double bottom)
{
    // Layout widens m_tileMargins for labels, marks and bars. The m_set copy keeps the request, so
    // that a second layout does not widen margins that are already widened.
    m_tileMargins[0] = m_setTileMargins[0] = MillimetresToPixelsUp(left);
    m_tileMargins[1] = m_setTileMargins[1] = MillimetresToPixelsUp(right);
    m_tileMargins[2] = m_setTileMargins[2] = MillimetresToPixelsUp(top);
    m_tileMargins[3] = m_setTileMargins[3] = MillimetresToPixelsUp(bottom);
}

void CPatchChart::SetPatchSize(double widthMm, double heightMm)
{
    m_patchWidth = m_setPatchWidth = MillimetresToPixelsUp(widthMm);
    m_patchHeight = m_setPatchHeight = MillimetresToPixelsUp(heightMm);
}

void CPatchChart::SetPatchSpacing(double rowGapMm, double columnGapMm)
{
    m_rowGap = MillimetresToPixelsUp(rowGapMm);
    m_columnGap = MillimetresToPixelsUp(columnGapMm);
}

void CPatchChart::SetRequestedRows(int rows)
{
    // Zero or a negative number is ignored, so a request once made cannot be withdrawn through
    // this setter. In Layout a request can only lower the count that fits, and any request also
    // turns off GrowPatchesToFit.
    if (rows > 0)
        m_rows = m_requestedRows = rows;
}

void CPatchChart::SetRequestedColumns(int columns)
{
    if (columns > 0)
        m_columns = m_requestedColumns = columns;
}

bool CPatchChart::SetColorType(int type)
{
    // Results go to locals first, so an unknown type returns false with all three members
    // unchanged. The hundreds digit carries the depth and the rest the channels: 207 gives 7
    // channels of 2 bytes.
    int channels = 0, bytes = 0;
    switch (type) {
    case 2: channels = 3; bytes = 1; break;
    case 6: channels = 3; bytes = 2; break;
    case 7: channels = 4; bytes = 1; break;
    case 105: case 106: case 107: case 108: channels = type - 100; bytes = 1; break;
    case 205: case 206: case 207: case 208: channels = type - 200; bytes = 2; break;
    default: return false;
    }
    m_colorType = type;
    m_channels = channels;
    m_bytesPerChannel = bytes;
    return true;
}

// Pixel sizes already stored are not converted: a patch held as 57 pixels reads as 10.06 mm at
// 56.67 pixels per cm, but as 5.7 mm once the resolution is 100.
void CPatchChart::SetResolution(double pixelsPerCm)
{
    // A resolution that is not a positive number would make every size 0 or
    // undefined; keep the old one.
    if (std::isfinite(pixelsPerCm) && pixelsPerCm > 0)
        m_resolution = pixelsPerCm;
}

bool CPatchChart::SetInfoText(int index, const std::string& key, const std::string& value)
{
    if (index < 0 || index >= kInfoPairs)
        return false;
    // Copying a string may throw when memory is short; the caller gets false instead of an
    // exception.
    try {
        m_infoKeys[index] = key;
        m_infoValues[index] = value;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CPatchChart::ClearInfoText()
{
    for (int i = 0; i < kInfoPairs; ++i) {
        m_infoKeys[i].clear();
        m_infoValues[i].clear();
    }
}

bool CPatchChart::SetTileInfoText(int line, const std::string& key, const std::string& value, int tile)
{
    if (line < 0 || line >= kTileInfoLines || tile < 0 || tile >= kMaxTilesAcross)
        return false;
    try {
        m_tileInfoKeys[line + kTileInfoLines * tile] = key;
        m_tileInfoValues[line + kTileInfoLines * tile] = value;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Layout reads this flag to choose the wider information band, so tile text set after a layout
    // changes the geometry only at the next one.
    m_hasTileInfo = true;
    return true;
}

void CPatchChart::ClearTileInfoText()
{
    for (int i = 0; i < kTileInfoLines * kMaxTilesAcross; ++i) {
        m_tileInfoKeys[i].clear();
        m_tileInfoValues[i].clear();
    }
    m_hasTileInfo = false;
}

void CPatchChart::SetEngine(ICmsTranslator* engine)
{
    m_engine = CmsPtr<ICmsTranslator>::Share(engine);
}

// ---- layout ---------------------------------------------------------------------

int CPatchChart::LabelBand() const
{
    // Height in mm that each label style needs above the patches. Layout raises the top margin to
    // at least this much, and unknown styles need nothing.
    switch (m_labelStyle) {
    case 1: case 2: return MillimetresToPixelsUp(16);
    case 3: case 5: case 6: return MillimetresToPixelsUp(8);
    case 4: return MillimetresToPixelsUp(5);
    default: return 0;
    }
}

bool CPatchChart::Layout(const double* values, int count)
{
    m_lastResult = S_OK;
    // The old set goes first, so a layout that fails or finds no room leaves no pages behind and
    // the page queries answer 0 or false.
    m_patchSet.reset();
    m_pageCount = m_sheetCount = 0;
    if (count < 0 || (count > 0 && values == nullptr)) {
        m_lastResult = CmsFail(E_INVALIDARG, "chart layout: no patch values");
        return false;
    }

    // The condition groups as (tile text or placement 4) ? 12 : 6, in mm. The band costs tile
    // width only with placement 1 and bottom margin only with placement 2.
    m_infoBand = m_hasTileInfo || m_infoPlacement == 4 ? 12 : 6;
    const int band = MillimetresToPixelsUp(m_infoBand);
    // Every layout starts from the paper and the settings as given.
    m_paperWidth = m_setPaperWidth - (m_paperMargins[0] + m_paperMargins[1]);
    m_paperHeight = m_setPaperHeight - (m_paperMargins[2] + m_paperMargins[3]);
    // Everything below changes the margins and patch size in place, so the requested values must
    // be restored before any of it runs.
    std::copy(std::begin(m_setTileMargins), std::end(m_setTileMargins), m_tileMargins);
    m_patchWidth = m_setPatchWidth;
    m_patchHeight = m_setPatchHeight;
    m_narrowTile = false;

    m_tilesAcross = 1;
    const long long width = m_paperWidth - (m_infoPlacement == 1 ? band : 0);
    if (m_multipleTiles && width > 0 && m_maxTileWidth > 0) {
        // The fewest tiles whose width is no larger than the largest tile.
        const long long across = m_fixedTileWidth ? width / m_maxTileWidth : width / (m_maxTileWidth + 1LL) + 1;
        m_tilesAcross = static_cast<int>(std::clamp<long long>(across, 1, kMaxTilesAcross));
    }
    // The smallest tile is applied last and wins over both the largest tile and the share of the
    // page, so the tile may exceed the paper; the image size check further down catches that. In
    // the non-fixed case 1000 pixels with a largest tile of 400 give 1000 / 401 + 1 = 3 tiles of
    // 333.
    m_tileWidth = static_cast<int>(std::max<long long>(std::min<long long>(width / m_tilesAcross, m_maxTileWidth), m_minTileWidth));
    m_tileHeight = std::max(std::min(m_paperHeight, m_maxTileHeight), m_minTileHeight);
    m_reportedTileWidth = m_tileWidth;
    m_reportedTileHeight = m_tileHeight;
    if (m_marginsFromPaperEdge)
        MergePaperMargins();

    // These are references into m_tileMargins, so each change below is also seen by the two
    // counting lambdas, by GrowPatchesToFit and later by the geometry queries.
    int& left = m_tileMargins[0];
    int& right = m_tileMargins[1];
    int& top = m_tileMargins[2];
    int& bottom = m_tileMargins[3];
    // Labels, marks and the bottom information band use the margin already there and enlarge it
    // only when it is too small, hence max and not a sum.
    top = std::max(top, LabelBand());
    const int bottomReserve = m_infoPlacement == 2 ? band : 0;
    int leftReserve = m_marks.first || m_marks.second ? MillimetresToPixelsUp(m_marks.size + m_marks.gap) : 0;
    if (m_rowLabelStrip)
        leftReserve += MillimetresToPixelsUp(6);
    // Marks on the right need their own room only when the information text is not already placed
    // on that side.
    const bool rightMarks = (m_marks.third || m_marks.fourth) && m_infoPlacement != 1 && m_infoPlacement != 3 &&
                            m_infoPlacement != 4;
    const int rightReserve = rightMarks ? MillimetresToPixelsUp(m_marks.size + m_marks.gap) : 0;
    left = std::max(left, leftReserve);
    bottom = std::max(bottom, bottomReserve);
    right = std::max(right, rightReserve);
    // Unlike the reserves above, a bar's width and gap are added to the margin, so they must come
    // after the max steps; the bar then lies between the reserved space and the patches.
    const int bar = MillimetresToPixelsUp(m_sideBars.gap) + MillimetresToPixelsUp(m_sideBars.width);
    if (m_sideBars.top)
        top += bar;
    if (m_sideBars.left)
        left += bar;
    if (m_sideBars.bottom)
        bottom += bar;
    if (m_sideBars.right)
        right += bar;

    // The row gap follows every row, the last included, so rows simply divide the free height by
    // patch plus gap.
    auto countRows = [&] {
        return FitCount(static_cast<long long>(m_tileHeight) - bottom - top, static_cast<long long>(m_rowGap) + m_patchHeight);
    };
    // n columns have only n - 1 gaps, so one gap is added to the free width before dividing. With
    // 100 pixels free, patches of 20 and a gap of 5, 105 / 25 gives 4 columns, which take 95.
    auto countColumns = [&] {
        return FitCount(static_cast<long long>(m_columnGap) + m_tileWidth - right - left,
                        static_cast<long long>(m_columnGap) + m_patchWidth);
    };
    long long rows = countRows(), columns = countColumns();
    if (m_requestedRows > 0 && m_requestedRows < rows)
        rows = m_requestedRows;
    if (m_requestedColumns > 0 && m_requestedColumns < columns)
        columns = m_requestedColumns;
    m_rows = static_cast<int>(rows);
    m_columns = static_cast<int>(columns);

    // Growing may trade rows and columns for larger patches, which a requested count forbids. In
    // either case the space left over is then shared among the patches: 4 columns of 20 with gaps
    // of 5 in 100 pixels leave 5, so each patch gains 5 / 4 = 1.
    if (m_fitPatches) {
        if (m_requestedRows <= 0 && m_requestedColumns <= 0)
            GrowPatchesToFit(count);
        if (m_columns > 0)
            m_patchWidth += static_cast<int>(
                (m_tileWidth - (m_columns - 1LL) * m_columnGap - static_cast<long long>(m_columns) * m_patchWidth - right - left) /
                m_columns);
        if (m_rows > 0)
            m_patchHeight += static_cast<int>(
                (m_tileHeight - static_cast<long long>(m_rows) * (m_patchHeight + m_rowGap) - bottom - top) / m_rows);
    }

    // The tile shrinks to what the grid and margins really use, so that tiles side by side have no
    // unused strip between them. The image size below is computed from this smaller tile.
    if (m_columns > 0) {
        const long long used = static_cast<long long>(m_columns) * m_patchWidth + (m_columns - 1LL) * m_columnGap + left + right;
        if (used < m_tileWidth)
            m_tileWidth = m_reportedTileWidth = static_cast<int>(used);
    }
    if (m_rows > 0) {
        const long long used = static_cast<long long>(m_rows) * (m_rowGap + m_patchHeight) + top + bottom;
        if (used < m_tileHeight)
            m_tileHeight = m_reportedTileHeight = static_cast<int>(used);
    }
    if (m_marginsFromPaperEdge && !m_narrowTile && m_columns > 0) {
        const int usedPatches = m_columns * m_patchWidth + (m_columns - 1) * m_columnGap;
        right = std::max(right, (m_tileWidth - usedPatches) / 2);
        left = m_tileWidth - right - usedPatches;
    }

    // With placement 1 the band is added once per sheet, right of the last tile; it was taken off
    // the width before the tiles were sized.
    m_imageWidth = m_tilesAcross * m_tileWidth + (m_infoPlacement == 1 ? band : 0);
    m_imageHeight = m_tileHeight;
    // A sheet the printer would cut off (the smallest tile is larger than
    // the printable area) counts as a page too small for the target.
    if (m_imageWidth > m_paperWidth || m_imageHeight > m_paperHeight)
        m_rows = m_columns = 0;

    // Too small a tile for one patch: no pages; the caller's page-size check
    // tells the user.
    if (m_columns < 1 || m_rows < (m_columnStartMarkers ? 2 : 1))
        return true;

    // Reaching this point means at least one patch fits on a page: with column-start markers the
    // first row holds no patch, so two rows were required.
    m_patchSet = CChartPatchSet::Make(m_bytesPerChannel, m_columnStartMarkers, m_balanceLastPage, m_rows, m_columns,
                                      m_channels, values, count);
    if (!m_patchSet) {
        m_lastResult = CmsFail(E_OUTOFMEMORY, "chart layout: not enough memory for " + std::to_string(count) + " patches");
        return false;
    }
    const long long perPage = static_cast<long long>(m_rows) * m_columns;
    // Both divisions round up: 250 slots at 100 per page make 3 pages, and with 2 tiles across
    // those need 2 sheets. Pages count slots, so markers take up room too.
    m_pageCount = static_cast<int>((m_patchSet->GetSlotCount() + perPage - 1) / perPage);
    m_sheetCount = (m_pageCount + m_tilesAcross - 1) / m_tilesAcross;
    return true;
}

// Widens and heightens the patches by one pixel in turn and keeps the last size at which one page
// still holds count. If the list needs more than one page, the first step already fails and
// nothing changes. Example: a free area of 100 by 100, patches of 20 by 20, no gaps and 20
// patches. Width 21 gives 5 rows of 4, which fits; height 21 gives 4 by 4 = 16 and stops, leaving
// 21 by 20. Layout then spreads the remaining 16 pixels over 4 columns, making the width 25.
bool CPatchChart::GrowPatchesToFit(int count)
{
    if (count <= 0)
        return false;
    const int top = m_tileMargins[2], bottom = m_tileMargins[3], left = m_tileMargins[0], right = m_tileMargins[1];
    long long width = m_patchWidth, height = m_patchHeight;
    long long bestWidth = -1, bestHeight = -1, bestRows = 0, bestColumns = 0;
    for (int step = 0;; ++step) {
        if (step % 2 == 0)
            ++width;
        else
            ++height;
        const long long rows = FitCount(static_cast<long long>(m_tileHeight) - bottom - top, height + m_rowGap);
        const long long columns = FitCount(static_cast<long long>(m_tileWidth) + m_columnGap - right - left, width + m_columnGap);
        // count is at least 1 here, so the loop must end: a growing patch sooner or later leaves
        // no row or column at all.
        if (rows * columns < count)
            break;
        bestWidth = width;
        bestHeight = height;
        bestRows = rows;
        bestColumns = columns;
    }
    // No step succeeded. The members are still untouched, so Layout goes on with the rows, columns
    // and patch size it had.
    if (bestWidth < 0)
        return false;
    m_patchWidth = static_cast<int>(bestWidth);
    m_patchHeight = static_cast<int>(bestHeight);
    m_rows = static_cast<int>(bestRows);
    m_columns = static_cast<int>(bestColumns);
    return true;
}

bool CPatchChart::MergePaperMargins()
{
    auto less = [](int margin, int paper) {
        const int v = margin - paper;
        return v < 1 ? 0 : v;
    };
    m_tileMargins[2] = less(m_tileMargins[2], m_paperMargins[2]);
    if (m_tilesAcross == 1) {
        m_tileMargins[0] = less(m_tileMargins[0], m_paperMargins[0]);
        if (m_maxTileWidth < m_paperWidth)
            m_narrowTile = true;
        else
            m_tileMargins[1] = less(m_tileMargins[1], m_paperMargins[1]);
    }
    if (m_maxTileHeight >= m_paperHeight)
        m_tileMargins[3] = less(m_tileMargins[3], m_paperMargins[3]);
    m_tileWidth = std::min(m_tileWidth, m_paperWidth);
    m_tileHeight = std::min(m_tileHeight, m_paperHeight);
    return true;
}

// ---- page queries ---------------------------------------------------------------

int CPatchChart::GetSlotCountOnPage(int page) const
{
    if (!m_patchSet || page < 0 || page >= m_pageCount)
        return 0;
    const int perPage = m_rows * m_columns;
    if (!IsLastPage(page))
        return perPage;
    // A remainder of 0 means the last page is exactly full, not empty. With 100 slots per page,
    // 250 slots leave 50 and 300 leave 100.
    const int left = m_patchSet->GetSlotCount() % perPage;
    return left == 0 ? perPage : left;
}

int CPatchChart::GetRowsOnPage(int page) const
{
    if (page < 0)
        return m_rows;
    if (!m_patchSet || page >= m_pageCount)
        return 0;
    int rows = m_patchSet->GetRowsOnPage(page);
    // The last page may hold fewer slots than a column has rows: 4 slots in a grid of 10 rows
    // occupy 4 rows.
    if (IsLastPage(page))
        rows = std::min(rows, GetSlotCountOnPage(page));
    return rows;
}

int CPatchChart::GetColumnsOnPage(int page) const
{
    if (page < 0)
        return m_columns;
    if (!m_patchSet || page >= m_pageCount)
        return 0;
    if (!IsLastPage(page))
        return m_columns;
    const int slots = GetSlotCountOnPage(page);
    // A balanced last page spreads its slots over as many columns as it can, so 3 slots use 3
    // columns. Otherwise columns are filled one after another and the count rounds up: 53 slots in
    // 10 rows need 6.
    if (m_balanceLastPage)
        return std::min(m_columns, slots);
    return (slots + m_rows - 1) / m_rows;
}

int CPatchChart::GetPatchCountOnPage(int page, bool includeMarkers) const
{
    const int slots = GetSlotCountOnPage(page);
    if (!m_columnStartMarkers || includeMarkers)
        return slots;
    // Each column in use starts with one marker, so the patches are the slots less the columns.
    return std::max(0, slots - GetColumnsOnPage(page));
}

int CPatchChart::GetPatchRowsOnPage(int page) const
{
    return std::max(0, GetRowsOnPage(page) - (m_columnStartMarkers ? 1 : 0));
}

int CPatchChart::GetPatchCount(bool slots) const
{
    if (!m_patchSet)
        return 0;
    return slots ? m_patchSet->GetSlotCount() : m_patchSet->GetPatchCount();
}

bool CPatchChart::GetSlotPosition(int slot, int* row, int* column) const
{
    return m_patchSet && m_patchSet->GetSlotPosition(slot, row, column);
}

int CPatchChart::GetSlotIndex(int page, int row, int column) const
{
    return m_patchSet ? m_patchSet->GetSlotIndex(page, row, column) : -1;
}

int CPatchChart::GetPageOfPatch(long index) const
{
    if (index < 0)
        return -1;
    // Adds up the patches page by page until the index is covered. With 45 per page, index 45 is
    // not below the first total of 45 but is below 90, so it lies on page 1.
    long total = 0;
    for (int page = 0; page < m_pageCount; ++page) {
        total += GetPatchCountOnPage(page, false);
        if (total > index)
            return page;
    }
    return -1;
}

int CPatchChart::PatchToSlot(int index) const
{
    const int perColumn = GetPatchRowsOnPage(-1);
    if (perColumn <= 0 || index < 0)
        return -1;
    return index % perColumn + GetRowsOnPage(-1) * (index / perColumn);
}

// Turns a slot into a patch index by subtracting the markers that precede it. With 10 rows and 5
// columns, slot 23 is row 3 of column 2 on page 0; three markers come before it, so it holds patch
// 20. GetGridPosition does the reverse.
int CPatchChart::SlotToPatch(int slot) const
{
    int row = 0, column = 0;
    if (!GetSlotPosition(slot, &row, &column))
        return -1;
    int patch = slot;
    if (m_columnStartMarkers) {
        if (row == 0)
            return -1;
        // One marker heads each column up to and including this one.
        const int page = slot / (m_rows * m_columns);
        patch -= page * m_columns + column + 1;
    }
    // The patch set can have more slots than patches; the slots past the last patch give -1.
    return patch < m_patchSet->GetPatchCount() ? patch : -1;
}

// ---- geometry queries -----------------------------------------------------------

void CPatchChart::GetPaperMargins(double* left, double* right, double* top, double* bottom) const
{
    Put(left, PixelsToMillimetres(m_paperMargins[0]));
    Put(right, PixelsToMillimetres(m_paperMargins[1]));
    Put(top, PixelsToMillimetres(m_paperMargins[2]));
    Put(bottom, PixelsToMillimetres(m_paperMargins[3]));
}

void CPatchChart::GetTileMargins(double* left, double* right, double* top, double* bottom) const
{
    Put(left, PixelsToMillimetres(m_tileMargins[0]));
    Put(right, PixelsToMillimetres(m_tileMargins[1]));
    Put(top, PixelsToMillimetres(m_tileMargins[2]));
    Put(bottom, PixelsToMillimetres(m_tileMargins[3]));
}

bool CPatchChart::GetPatchSize(double* widthMm, double* heightMm) const
{
    PutPair(widthMm, heightMm, PixelsToMillimetres(m_patchWidth), PixelsToMillimetres(m_patchHeight));
    return true;
}

bool CPatchChart::GetTileSize(double* widthMm, double* heightMm) const
{
    // The reported size is the tile as laid out, already shrunk to its grid; it stays in step with
    // m_tileWidth when Layout shrinks that.
    if (m_reportedTileWidth == 0 || m_reportedTileHeight == 0)
        return false;
    PutPair(widthMm, heightMm, PixelsToMillimetres(m_reportedTileWidth), PixelsToMillimetres(m_reportedTileHeight));
    return true;
}

bool CPatchChart::GetPaperSize(double* widthMm, double* heightMm) const
{
    PutPair(widthMm, heightMm, m_paperWidthMm, m_paperHeightMm);
    return true;
}

bool CPatchChart::GetPatchSpacing(double* rowGapMm, double* columnGapMm) const
{
    PutPair(rowGapMm, columnGapMm, PixelsToMillimetres(m_rowGap), PixelsToMillimetres(m_columnGap));
    return true;
}

bool CPatchChart::GetMaxTileSize(double* widthMm, double* heightMm) const
{
    PutPair(widthMm, heightMm, PixelsToMillimetres(m_maxTileWidth), PixelsToMillimetres(m_maxTileHeight));
    return true;
}

bool CPatchChart::GetSheetSize(double* widthMm, double* heightMm) const
{
    if (m_tileWidth == 0 || m_tileHeight == 0)
        return false;
    PutPair(widthMm, heightMm, PixelsToMillimetres(m_imageWidth), PixelsToMillimetres(m_imageHeight));
    return true;
}

bool CPatchChart::HasNoPaperMargins() const
{
    return m_paperMargins[0] == 0 && m_paperMargins[1] == 0 && m_paperMargins[2] == 0 && m_paperMargins[3] == 0;
}

void CPatchChart::GetCutMarks(bool* horizontal, bool* vertical) const
{
    if (horizontal)
        *horizontal = m_cutLinesHorizontal;
    if (vertical)
        *vertical = m_cutLinesVertical;
}

bool CPatchChart::GetSideBars(ChartSideBars* bars) const
{
    if (bars == nullptr)
        return false;
    *bars = m_sideBars;
    return true;
}

bool CPatchChart::GetCornerPatchCentre(int corner, double* x, double* y, int page) const
{
    if (corner < 0 || corner > 2 || page < 0 || page >= m_pageCount)
        return false;
    // The picture is centred across the paper but starts at the top paper margin, so only x
    // depends on the image width. The result is for the first tile across, whatever the page;
    // GetPagePlacement tells how far other tiles are shifted.
    double cx = (m_paperWidthMm - PixelsToMillimetres(m_imageWidth)) / 2 +
                PixelsToMillimetres(m_tileMargins[0] + m_patchWidth / 2);
    double cy = PixelsToMillimetres(m_tileMargins[2] + m_patchHeight / 2 + m_paperMargins[2]);
    // Steps from the first patch to the last in units of patch plus gap, hence one less than the
    // row or column count. The page's own counts are used, so a short last page gives its real
    // last patch.
    if (corner == 1)
        cy += PixelsToMillimetres(static_cast<double>(m_rowGap + m_patchHeight) * (GetRowsOnPage(page) - 1));
    else if (corner == 2)
        cx += PixelsToMillimetres(static_cast<double>(m_columnGap + m_patchWidth) * (GetColumnsOnPage(page) - 1));
    Put(x, cx);
    Put(y, cy);
    return true;
}

bool CPatchChart::GetPatchAreaOrigin(double* x, double* y) const
{
    Put(x, PixelsToMillimetres(m_tileMargins[0]));
    // One pixel above the first patch row; the side bar origins use the same y.
    Put(y, PixelsToMillimetres(m_tileMargins[2] - 1));
    return true;
}

bool CPatchChart::GetLeftBarOrigin(int, double* x, double* y) const
{
    if (!m_sideBars.left)
        return false;
    // Layout widened the left margin by the bar's width and gap, so going back by both from the
    // first column stays inside the margin.
    Put(x, PixelsToMillimetres(m_tileMargins[0]) - m_sideBars.width - m_sideBars.gap);
    Put(y, PixelsToMillimetres(m_tileMargins[2] - 1));
    return true;
}

bool CPatchChart::GetRightBarOrigin(int, double* x, double* y) const
{
    if (!m_sideBars.right)
        return false;
    // Starts at the right edge of the last column, counting the gaps between columns only, and
    // then adds the bar's gap. It uses the full grid's columns, not those of a short page.
    Put(x, PixelsToMillimetres(m_tileMargins[0] + static_cast<double>(m_columns) * m_patchWidth +
                               (m_columns - 1.0) * m_columnGap) +
               m_sideBars.gap);
    Put(y, PixelsToMillimetres(m_tileMargins[2] - 1));
    return true;
}

bool CPatchChart::GetBarExtent(bool on, int page, double* width, double* length) const
{
    if (!on)
        return false;
    const int rows = GetRowsOnPage(page);
    // The bar runs from the top of the first row to the bottom of the last, so the gap after the
    // last row is left out: 10 rows of 57 with a gap of 3 give 597 pixels.
    PutPair(width, length, m_sideBars.width,
            PixelsToMillimetres(static_cast<double>(rows) * m_patchHeight + (rows - 1.0) * m_rowGap));
    return true;
}

void CPatchChart::GetPictureOrigin(double* left, double* top) const
{
    Put(left, (m_paperWidthMm - PixelsToMillimetres(m_imageWidth)) / 2);
    Put(top, PixelsToMillimetres(m_paperMargins[2]));
}

bool CPatchChart::GetAlignmentMarks(ChartMark& left, ChartMark& right) const
{
    double lx = 0, ly = 0, rx = 0, ry = 0, width = 0, length = 0;
    // Both bars are needed: with either one off the call fails and leaves left and right as they
    // were.
    if (!GetLeftBarOrigin(0, &lx, &ly) || !GetRightBarOrigin(0, &rx, &ry) ||
        !GetBarExtent(true, 0, &width, &length))
        return false;
    // Bar origins are on the tile; the picture's origin puts them on the page.
    double across = 0, down = 0;
    GetPictureOrigin(&across, &down);
    left = ChartMark{across + lx, down + ly, width, length};
    right = ChartMark{across + rx, down + ry, width, length};
    return true;
}

bool CPatchChart::GetLeftBarExtent(int page, double* width, double* length) const
{
    return GetBarExtent(m_sideBars.left, page, width, length);
}

bool CPatchChart::GetRightBarExtent(int page, double* width, double* length) const
{
    return GetBarExtent(m_sideBars.right, page, width, length);
}

// The limits live in the patch set, and Layout builds a new one, so this has to follow a layout
// and be repeated after the next.
bool CPatchChart::ReadLimitsFile()
{
    if (!m_patchSet || m_limitsPath.empty())
        return false;
    SeparatorLimits limits;
    // The leading :: is needed because this method has the same name as the free function and
    // would hide it.
    if (!::ReadLimitsFile(m_limitsPath, &limits))
        return false;
    double white = m_patchSet->GetWhiteMinDeltaE(), black = m_patchSet->GetBlackMinDeltaE(),
           hue = m_patchSet->GetMinHueAngle();
    // Starting from the set's current values lets limits the file does not give pass through
    // unchanged.
    ApplyLimits(limits, &white, &black, &hue);
    m_patchSet->SetWhiteMinDeltaE(white);
    m_patchSet->SetBlackMinDeltaE(black);
    m_patchSet->SetMinHueAngle(hue);
    return true;
}

// ---- the measuring drivers' view --------------------------------------------------

int CPatchChart::GetRowsOfPage(int page) const
{
    return GetColumnsOnPage(page);
}

int CPatchChart::GetPatchesPerRow(int page) const
{
    return GetPatchRowsOnPage(page);
}

int CPatchChart::GetPatchesOfPage(int page, int flag) const
{
    return GetPatchCountOnPage(page, flag != 0);
}

long CPatchChart::GetPatchCount(int flag) const
{
    // The comparison yields a bool and so selects the bool overload; passing flag itself would
    // call this method again without end.
    return GetPatchCount(flag != 0);
}

void CPatchChart::GetPatchSize(double& first, double& second) const
{
    GetPatchSize(&first, &second);
}

void CPatchChart::GetPatchSpacing(double& x, double& y) const
{
    // The pointer overload gives the row gap first. That gap lies along y, so the arguments are
    // swapped.
    GetPatchSpacing(&y, &x);
}

void CPatchChart::GetGridOrigin(double& x, double& y) const
{
    x = (m_paperWidthMm - PixelsToMillimetres(m_imageWidth)) / 2 + PixelsToMillimetres(m_tileMargins[0]);
    y = PixelsToMillimetres(m_tileMargins[2] + m_paperMargins[2]);
}

void CPatchChart::GetPageSize(double& width, double& height) const
{
    width = m_paperWidthMm;
    height = m_paperHeightMm;
}

long CPatchChart::GetChartPatch(int page, int column, int row) const
{
    // Their column is the cell along y (our row), their row our column.
    return SlotToPatch(GetSlotIndex(page, column, row));
}

bool CPatchChart::GetPagePlacement(int page, ChartPagePlacement& placement) const
{
    placement = ChartPagePlacement{};
    if (page < 0 || page >= m_pageCount || m_tilesAcross <= 0)
        return false;
    // Pages fill a sheet from left to right: with 3 tiles across, page 5 is sheet 1, position 2.
    const int k = page % m_tilesAcross;
    placement.sheet = page / m_tilesAcross;
    placement.position = k;
    placement.offset = PixelsToMillimetres(static_cast<double>(k) * m_tileWidth);
    // As the sheet is rendered: a turned tile's pixel (x, y) lands at
    // (tile width - 1 - x, image height - 1 - y) of its place.
    placement.turned = m_rotateAlternateTiles && m_tilesAcross > 1 && (k & 1) != 0;
    if (!placement.turned) {
        placement.originX = placement.offset;
        return true;
    }
    double across = 0, down = 0;
    GetPictureOrigin(&across, &down);
    // For a turned tile the origin is the point from which page positions are subtracted. With the
    // picture 10 mm from the edge, tiles of 100 mm and k = 1, it is 2 * 10 + 200 = 220. A patch 5
    // mm into an unturned tile is at 15 and lands at 220 - 15 = 205, which is 95 mm into the
    // second tile.
    placement.originX = 2 * across + PixelsToMillimetres(static_cast<double>(k + 1) * m_tileWidth);
    placement.originY = 2 * down + PixelsToMillimetres(m_imageHeight);
    return true;
}

bool CPatchChart::GetGridPosition(long index, ChartGridPosition& position) const
{
    position = ChartGridPosition{};
    if (!m_patchSet || index < 0 || index >= m_patchSet->GetPatchCount())
        return false;
    // Patches fill the slots in order, skipping the column-start markers.
    long slot = index;
    if (m_columnStartMarkers) {
        // Not zero, since Layout builds no set with fewer than two rows when markers are on. With
        // 10 rows, patch 20 goes to 20 / 9 * 10 + 20 % 9 + 1 = slot 23, the final 1 stepping over
        // its own column's marker.
        const int perColumn = m_rows - 1;
        slot = index / perColumn * m_rows + index % perColumn + 1;
    }
    int row = 0, column = 0;
    if (!GetSlotPosition(static_cast<int>(slot), &row, &column))
        return false;
    position.page = static_cast<int>(slot / (static_cast<long>(m_rows) * m_columns));
    // Exchanged on purpose: the drivers' row is a line along y, which is a column here. The column
    // counts the marker as cell 0, so with markers on a patch's column starts at 1.
    position.row = column;
    position.column = row;
    return true;
}
