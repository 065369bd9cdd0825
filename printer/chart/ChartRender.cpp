// Sheets of a laid-out chart, one row at a time: patches and separators,
// column labels, row letters, information text, letter marks, side bars and
// cut marks, each writing the pixels of the rows it touches.
#include "printer/chart/PatchChart.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies a pixel into count places from dst, never past end.
void FillPixels(std::uint8_t* dst, const std::uint8_t* end, const std::uint8_t* pixel, int pixelBytes, int count)
{
    // Room is counted in whole pixels: with 10 bytes left and 3-byte pixels at most 3 are written.
    // A dst at or past end gives a count of zero or less, and nothing is written.
    count = static_cast<int>(std::min<long long>(count, (end - dst) / pixelBytes));
    if (count <= 0)
        return;
    const std::size_t total = static_cast<std::size_t>(count) * pixelBytes;
    // memset can only repeat one byte, so it serves pixels whose bytes are all equal. A pixel such
    // as 10, 20, 30 has to take the doubling copy below.
    if (std::all_of(pixel, pixel + pixelBytes, [&](std::uint8_t b) { return b == pixel[0]; })) {
        std::memset(dst, pixel[0], total);
        return;
    }
    // One pixel, then the filled part doubled until the span is full.
    std::memcpy(dst, pixel, static_cast<std::size_t>(pixelBytes));
    // For 21 bytes of 3-byte pixels the copies are 3, 6 and then 9 bytes, after the first pixel. n
    // is at most done, so source and target never overlap, as memcpy requires.
    for (std::size_t done = pixelBytes; done < total;) {
        const std::size_t n = std::min(done, total - done);
        std::memcpy(dst + done, dst, n);
        done += n;
    }
}

} // namespace

int CPatchChart::PixelBytes() const { return m_channels * m_bytesPerChannel; }

// The last sheet may be partly filled: 7 pages at 3 across give sheet 2 a first page of 6 and one
// tile. The clamp keeps the result usable as a bound for the per-tile bitmap arrays.
int CPatchChart::TilesOnSheet(int sheet) const
{
    if (sheet < 0 || sheet >= m_sheetCount)
        return 0;
    const int first = sheet * m_tilesAcross;
    return std::clamp(std::min(m_tilesAcross, m_pageCount - first), 0, kMaxTilesAcross);
}

// out must have room for a whole pixel; callers here pass kMaxPixelBytes.
void CPatchChart::ChartColorPixel(ChartColor color, std::uint8_t* out) const
{
    WriteChartColor(color, m_channels, m_bytesPerChannel, out);
}

// Labels, information text and marks are copied from bitmaps that PrepareSheet draws, so it must
// have run for the same sheet. The result reports only the patches: a missing label, bar or mark
// is normal and does not fail the row.
bool CPatchChart::RenderRow(int sheet, int row, std::uint8_t* buffer, int size)
{
    const int pb = PixelBytes();
    if (!buffer || size <= 0 || pb <= 0 || row < 0 || row >= m_imageHeight)
        return false;
    std::uint8_t white[kMaxPixelBytes];
    ChartColorPixel(ChartColor::White, white);
    // White goes down first because the layers write only their own pixels; margins and column
    // gaps rely on this fill, whatever the caller's buffer held before.
    FillPixels(buffer, buffer + size, white, pb, size / pb);

    const int tiles = TilesOnSheet(sheet);
    const int tileRow = m_tileWidth * pb;
    bool ok = true;
    for (int k = 0; k < tiles; ++k) {
        const int page = sheet * m_tilesAcross + k;
        const int start = k * tileRow;
        // A buffer shorter than the sheet row is allowed: tiles that start past its end are
        // dropped, and room cuts the one that crosses it.
        if (start >= size)
            break;
        const int room = std::min(tileRow, size - start);
        // Tiles 1, 3 and so on are turned by half a turn, labels included, but only where several
        // tiles lie side by side.
        if (m_rotateAlternateTiles && m_tilesAcross > 1 && (k & 1)) {
            RenderLabelRowTurned(page, row, buffer + start, room);
            // The call stands before "&& ok", so a tile is still drawn after an earlier one has
            // failed.
            ok = RenderPatchRowTurned(page, row, buffer + start, room) && ok;
        } else {
            RenderLabelRow(page, row, buffer + start, room);
            ok = RenderPatchRow(page, row, buffer + start, room) && ok;
        }
        // Bars are placed from the sheet row's start, the first tile's place.
        RenderLeftBar(page, row, buffer, size);
        RenderRightBar(page, row, buffer, size);
        RenderTopBar(page, row, buffer, size);
        RenderBottomBar(page, row, buffer, size);
    }
    // From here to the row letters, whole bitmap rows are copied, background included, so a later
    // layer hides what it covers. Changing the order changes what stays visible where they
    // overlap.
    RenderInfoRow(row, buffer, size);
    RenderFirstMark(row, buffer, size);
    RenderSecondMark(row, buffer, size, sheet);
    RenderThirdMark(row, buffer, size, sheet);
    RenderRowLabelStripRow(row, buffer, size);
    // The width is cut to the tiles in use: with 2 of 3 tiles filled, no cut lines run through the
    // empty third.
    RenderCutMarks(row, buffer, std::min(size, tiles * tileRow));
    return ok;
}

// Takes y in the coordinates of an upright tile. False means there is no grid row at that height,
// which the caller treats as nothing to draw and not as an error.
bool CPatchChart::PatchRowAt(int y, int* gridRow, bool* separator) const
{
    const int top = m_tileMargins[2], bottom = m_tileMargins[3];
    const int pitch = m_patchHeight + m_rowGap;
    if (y < top || y >= m_tileHeight - bottom || pitch <= 0)
        return false;
    *gridRow = (y - top) / pitch;
    // The space between the margins can be taller than the grid; what lies below the last grid row
    // stays blank.
    if (*gridRow >= m_rows)
        return false;
    // The patch covers offsets 0 to its height, the separator the rest.
    *separator = (y - top) % pitch > m_patchHeight;
    return true;
}

// Draws one pixel row of the grid for both directions. A turned tile reads its rows from the
// bottom of the sheet upwards and mirrors the column positions. False is kept for a missing patch
// set or buffer and a bad page; a row outside the grid succeeds without drawing.
bool CPatchChart::RenderPatchCells(int page, int y, std::uint8_t* dst, int size, bool turned)
{
    const int pb = PixelBytes();
    if (!m_patchSet || !dst || size <= 0 || page < 0 || page >= m_pageCount)
        return false;
    int r = 0;
    bool separator = false;
    if (!PatchRowAt(turned ? m_imageHeight - 1 - y : y, &r, &separator))
        return true;
    std::uint8_t pixel[kMaxPixelBytes];
    const int pitch = m_patchWidth + m_columnGap;
    const std::uint8_t* end = dst + size;
    for (int c = 0; c < m_columns; ++c) {
        // Left edge of the column in an upright tile. When turned, a 10 pixel patch at 20 in a
        // tile 100 wide covers 20 to 29 and must land on 70 to 79, so its new left edge is 100 -
        // 20 - 10 = 70.
        int x = m_tileMargins[0] + c * pitch;
        // Turned by half a turn: pixel x of the tile lands at width - 1 - x.
        if (turned)
            x = m_tileWidth - x - m_patchWidth;
        // A cell that starts outside the buffer is skipped whole; one that merely runs over the
        // end is cut by FillPixels.
        if (x < 0 || static_cast<long long>(x) * pb >= size)
            continue;
        if (separator)
            m_patchSet->GetSeparatorValue(page, r, c, pixel);
        else
            m_patchSet->GetPatchValue(page, r, c, pixel);
        FillPixels(dst + static_cast<std::size_t>(x) * pb, end, pixel, pb, m_patchWidth);
    }
    return true;
}

bool CPatchChart::RenderPatchRow(int page, int row, std::uint8_t* tile, int size)
{
    return RenderPatchCells(page, row, tile, size, false);
}

bool CPatchChart::RenderPatchRowTurned(int page, int row, std::uint8_t* tile, int size)
{
    return RenderPatchCells(page, row, tile, size, true);
}

// The labels lie in the top margin and start at the left margin, which is where MakeColumnLabels
// puts its column 0. That keeps them in line with the patches.
bool CPatchChart::RenderLabelRow(int page, int row, std::uint8_t* tile, int size)
{
    if (page < 0 || m_tilesAcross <= 0 || row >= m_tileMargins[2])
        return false;
    // The remainder is the tile's place on the sheet, the same index PrepareSheet stores under:
    // page 7 at 3 across is tile 1. The second remainder keeps the index inside the array.
    const CChartBitmap* band = m_columnLabels[page % m_tilesAcross % kMaxTilesAcross].get();
    return CopyRasterRow(row, tile, size, band, 0, m_tileMargins[0]);
}

// Counts rows from the bottom of the sheet, so the last sheet row shows band row 0. The order of
// the pixels is reversed too, which rules out the single block copy that CopyRasterRow makes.
bool CPatchChart::RenderLabelRowTurned(int page, int row, std::uint8_t* tile, int size)
{
    const int y = m_imageHeight - 1 - row;
    if (page < 0 || m_tilesAcross <= 0 || y < 0 || y >= m_tileMargins[2])
        return false;
    const CChartBitmap* band = m_columnLabels[page % m_tilesAcross % kMaxTilesAcross].get();
    if (!band || !band->HasPixels() || y >= band->Height())
        return false;
    const int pb = PixelBytes();
    if (band->BytesPerPixel() != pb)
        return false;
    const std::uint8_t* src = band->GetRow(y);
    // Band pixel i lands at tile pixel width - 1 - (left + i).
    for (int i = 0; i < band->Width(); ++i) {
        // With a tile 100 wide and a left margin of 10, band pixel 0 lands at 89 and pixel 1 at
        // 88.
        const int x = m_tileWidth - 1 - (m_tileMargins[0] + i);
        // Tests the end of the pixel, not its start, so a pixel that would only partly fit is left
        // out.
        if (x < 0 || static_cast<long long>(x + 1) * pb > size)
            continue;
        std::memcpy(tile + static_cast<std::size_t>(x) * pb, src + static_cast<std::size_t>(i) * pb,
                    static_cast<std::size_t>(pb));
    }
    return true;
}

// Places one row of a prepared bitmap whose top left corner sits at firstRow and firstColumn, cut
// to the buffer on both sides. False means that nothing was copied, be it for a missing bitmap or
// a row outside it.
bool CPatchChart::CopyRasterRow(int row, std::uint8_t* buffer, int size, const CChartBitmap* bitmap, int firstRow,
                                int firstColumn)
{
    if (!buffer || size <= 0 || !bitmap || !bitmap->HasPixels())
        return false;
    const int pb = PixelBytes();
    const int y = row - firstRow;
    // A bitmap with another pixel size is refused, since its bytes would not line up with the
    // sheet's pixels.
    if (y < 0 || y >= bitmap->Height() || bitmap->BytesPerPixel() != pb)
        return false;
    const std::uint8_t* src = bitmap->GetRow(y);
    int from = 0, count = bitmap->Width();
    // A bitmap that starts left of the sheet loses its first pixels: at column -3, a width of 10
    // gives pixels 3 to 9 in columns 0 to 6.
    if (firstColumn < 0) {
        from = -firstColumn;
        count -= from;
        firstColumn = 0;
    }
    const int room = size / pb - firstColumn;
    count = std::min(count, room);
    if (count <= 0)
        return false;
    std::memcpy(buffer + static_cast<std::size_t>(firstColumn) * pb, src + static_cast<std::size_t>(from) * pb,
                static_cast<std::size_t>(count) * pb);
    return true;
}

// Placement 1 puts one band at the right edge of the sheet, 2 one along the bottom of the tile
// height, 3 and 4 one at the right edge inside each tile. Other values draw nothing.
bool CPatchChart::RenderInfoRow(int row, std::uint8_t* buffer, int size)
{
    switch (m_infoPlacement) {
    case 1: {
        const CChartBitmap* band = m_infoBitmaps[0].get();
        return band && CopyRasterRow(row, buffer, size, band, 0, m_imageWidth - band->Width());
    }
    case 2: {
        const CChartBitmap* band = m_infoBitmaps[0].get();
        return band && CopyRasterRow(row, buffer, size, band, m_tileHeight - band->Height(), 0);
    }
    case 3:
    case 4: {
        bool any = false;
        // Goes through all slots, as PrepareSheet leaves the unused ones empty. With tiles 1000
        // wide and a band of 80, the second band starts at 1920.
        for (int k = 0; k < kMaxTilesAcross; ++k) {
            const CChartBitmap* band = m_infoBitmaps[k].get();
            if (band)
                any = CopyRasterRow(row, buffer, size, band, 0, (k + 1) * m_tileWidth - band->Width()) || any;
        }
        return any;
    }
    default:
        return false;
    }
}

// The strip is as tall as a tile and already holds its letters at the right heights, so it is
// copied from the sheet's top left corner.
bool CPatchChart::RenderRowLabelStripRow(int row, std::uint8_t* buffer, int size)
{
    return CopyRasterRow(row, buffer, size, m_rowLabelBitmap.get(), 0, 0);
}

int CPatchChart::MarkSize() const { return MillimetresToPixelsUp(m_marks.size); }

bool CPatchChart::RenderFirstMark(int row, std::uint8_t* buffer, int size)
{
    const CChartBitmap* mark = m_markBitmaps[0].get();
    if (!mark)
        return false;
    // A left margin of 100, a gap of 10 and a mark 40 wide give 50. In a narrow margin x turns
    // negative and CopyRasterRow cuts the mark's left side.
    const int x = m_tileMargins[0] - MillimetresToPixelsUp(m_marks.gap) - mark->Width();
    return CopyRasterRow(row, buffer, size, mark, m_tileMargins[2] + m_patchHeight / 2, x);
}

bool CPatchChart::RenderSecondMark(int row, std::uint8_t* buffer, int size, int sheet)
{
    const CChartBitmap* mark = m_markBitmaps[1].get();
    if (!mark)
        return false;
    const int rows = GetRowsOnPage(sheet * m_tilesAcross);
    // Lower edge of the mark, half a patch above the end of the last row and its gap. A margin of
    // 100 and 10 rows of 20 + 4 give 100 + 240 - 10 = 330, so a mark 40 high starts at row 290.
    // The rows are those of the sheet's first page.
    const int bottom = m_tileMargins[2] + rows * (m_patchHeight + m_rowGap) - m_patchHeight / 2;
    const int x = m_tileMargins[0] - MillimetresToPixelsUp(m_marks.gap) - mark->Width();
    return CopyRasterRow(row, buffer, size, mark, bottom - mark->Height(), x);
}

bool CPatchChart::RenderThirdMark(int row, std::uint8_t* buffer, int size, int sheet)
{
    const CChartBitmap* mark = m_markBitmaps[2].get();
    if (!mark)
        return false;
    const int columns = GetColumnsOnPage(sheet * m_tilesAcross);
    // Columns are counted with their gaps, so the mark starts one column gap to the right of the
    // last patch of the sheet's first page.
    const int x = m_tileMargins[0] + columns * (m_patchWidth + m_columnGap);
    return CopyRasterRow(row, buffer, size, mark, m_tileMargins[2] + m_patchHeight / 2, x);
}

// First row below the patches. Gaps count only between rows: a margin of 100 and 3 rows of 20 with
// gaps of 4 end at 168. A page without rows ends at the margin.
int CPatchChart::PatchAreaBottom(int page) const
{
    const int rows = GetRowsOnPage(page);
    return m_tileMargins[2] + rows * m_patchHeight + std::max(rows - 1, 0) * m_rowGap;
}

int CPatchChart::PatchAreaRight(int page) const
{
    const int columns = GetColumnsOnPage(page);
    return m_tileMargins[0] + columns * m_patchWidth + std::max(columns - 1, 0) * m_columnGap;
}

// Draws one row of a vertical bar beside the rows that hold patches. Unless solid, the colour
// changes with each patch row and its gap: with a margin of 100 and a pitch of 24, rows 100 to 123
// are black and 124 to 147 white.
bool CPatchChart::RenderSideBar(int page, int row, std::uint8_t* buffer, int size, int x)
{
    if (row < m_tileMargins[2] || row >= PatchAreaBottom(page))
        return false;
    const int pb = PixelBytes();
    const int pitch = m_rowGap + m_patchHeight;
    const bool black = m_sideBars.solid || pitch <= 0 || ((row - m_tileMargins[2]) / pitch) % 2 == 0;
    std::uint8_t pixel[kMaxPixelBytes];
    ChartColorPixel(black ? ChartColor::Black : ChartColor::White, pixel);
    int width = MillimetresToPixelsUp(m_sideBars.width);
    // The part left of the sheet is taken off the width, so the right edge stays in place: x = -5
    // with a width of 12 leaves 7 pixels from column 0.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (width <= 0 || static_cast<long long>(x) * pb >= size)
        return false;
    FillPixels(buffer + static_cast<std::size_t>(x) * pb, buffer + size, pixel, pb, width);
    return true;
}

bool CPatchChart::RenderLeftBar(int page, int row, std::uint8_t* buffer, int size)
{
    if (!m_sideBars.left || !buffer)
        return false;
    // Gap and width are converted separately, and RenderSideBar converts the width in the same
    // way, so the bar ends exactly one gap before the patches.
    const int x = m_tileMargins[0] - MillimetresToPixelsUp(m_sideBars.gap) - MillimetresToPixelsUp(m_sideBars.width);
    return RenderSideBar(page, row, buffer, size, x);
}

bool CPatchChart::RenderRightBar(int page, int row, std::uint8_t* buffer, int size)
{
    if (!m_sideBars.right || !buffer)
        return false;
    return RenderSideBar(page, row, buffer, size, PatchAreaRight(page) + MillimetresToPixelsUp(m_sideBars.gap));
}

// Serves the top and the bottom bar, which differ only in firstRow. Both are black throughout,
// whatever the solid setting, and span the patch area without reaching over the side bars.
bool CPatchChart::RenderHorizontalBar(int page, int firstRow, int row, std::uint8_t* buffer, int size)
{
    const int rows = MillimetresToPixelsUp(m_sideBars.width);
    if (row < firstRow || row >= firstRow + rows)
        return false;
    const int pb = PixelBytes();
    const int x = m_tileMargins[0];
    if (x < 0 || static_cast<long long>(x) * pb >= size)
        return false;
    std::uint8_t pixel[kMaxPixelBytes];
    ChartColorPixel(ChartColor::Black, pixel);
    FillPixels(buffer + static_cast<std::size_t>(x) * pb, buffer + size, pixel, pb, PatchAreaRight(page) - x);
    return true;
}

bool CPatchChart::RenderTopBar(int page, int row, std::uint8_t* buffer, int size)
{
    if (!m_sideBars.top || !buffer)
        return false;
    // In a small top margin this can be negative; the rows of the bar above the sheet are then
    // simply never asked for.
    const int first = m_tileMargins[2] - MillimetresToPixelsUp(m_sideBars.gap) - MillimetresToPixelsUp(m_sideBars.width);
    return RenderHorizontalBar(page, first, row, buffer, size);
}

bool CPatchChart::RenderBottomBar(int page, int row, std::uint8_t* buffer, int size)
{
    if (!m_sideBars.bottom || !buffer)
        return false;
    return RenderHorizontalBar(page, PatchAreaBottom(page) + MillimetresToPixelsUp(m_sideBars.gap), row, buffer, size);
}

// Draws dashed lines along the tile edges. The frame setting switches on both directions and adds
// the line at the left edge. RenderRow calls this last, so the lines stay visible over the other
// layers.
bool CPatchChart::RenderCutMarks(int row, std::uint8_t* buffer, int size)
{
    const int pb = PixelBytes();
    if (!buffer || size <= 0 || m_tileWidth <= 0 || row < 0 || row >= m_tileHeight)
        return false;
    const bool frame = m_cutFrame;
    const bool vertical = frame || m_cutLinesVertical;
    const bool horizontal = frame || m_cutLinesHorizontal;
    if (!vertical && !horizontal)
        return false;
    std::uint8_t grey[kMaxPixelBytes];
    ChartColorPixel(ChartColor::CutMarkGrey, grey);
    const int pixels = size / pb;
    auto plot = [&](int x) {
        if (x >= 0 && x < pixels)
            std::memcpy(buffer + static_cast<std::size_t>(x) * pb, grey, static_cast<std::size_t>(pb));
    };
    // Rows 0 to 4 are drawn, 5 to 9 left out, and so on, which makes dashes of 5 pixels.
    if (vertical && (row / 5) % 2 == 0) {
        if (frame)
            plot(0);
        // Lines sit on the last pixel column of each tile: 99, 199 and so on for a width of 100.
        // The check for a positive tile width above is what lets this loop end.
        for (int x = m_tileWidth - 1; x < pixels; x += m_tileWidth)
            plot(x);
    }
    if (horizontal && (row == 0 || row == m_tileHeight - 1))
        for (int x = 0; x < pixels; ++x)
            if ((x / 5) % 2 == 0)
                plot(x);
    return true;
}
