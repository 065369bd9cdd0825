// The text and marks of a chart sheet: column labels, row letters,
// information text and letter marks, drawn once per sheet into small
// bitmaps of the chart's colour type. Lines and circles are drawn here; the
// text goes through the registered painter (none: the bitmaps carry no
// text).
#include "printer/chart/PatchChart.h"

#include "printer/chart/ChartCanvas.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint8_t kLabelGrey = 156;
constexpr std::uint8_t kTextGrey = 153;
constexpr std::uint8_t kBlack = 0;
// Text height used to place text when no painter measures it.
constexpr int kFontHeight = 16;

// One digit stands for the height of all texts. The fixed height also steps in when measuring
// fails or gives zero, so callers can rely on a positive value.
int TextHeight(IChartTextPainter* painter)
{
    int w = 0, h = 0;
    if (painter && painter->MeasureText("0", &w, &h) && h > 0)
        return h;
    return kFontHeight;
}

// Zero when nothing can measure the text; MakeInfoText then moves on by its fixed spacing alone.
int TextWidth(IChartTextPainter* painter, const std::string& text)
{
    int w = 0, h = 0;
    return painter && painter->MeasureText(text, &w, &h) ? w : 0;
}

// Having no painter or no texts counts as success, so lines and circles are still delivered. Only
// a painter that fails makes Finish return null.
bool DrawItems(ChartCanvas& canvas, const std::vector<ChartTextItem>& items)
{
    IChartTextPainter* painter = GetChartTextPainter();
    return !painter || items.empty() || painter->DrawTexts(canvas, items);
}

// The texts drawn on the canvas, then the canvas as a bitmap of the type.
std::unique_ptr<CChartBitmap> Finish(ChartCanvas& canvas, const std::vector<ChartTextItem>& items, int colorType)
{
    return DrawItems(canvas, items) ? ChartBitmapFromCanvas(canvas, colorType) : nullptr;
}

ChartTextItem Text(int x, int y, int w, int h, std::string text, std::uint8_t grey)
{
    ChartTextItem item;
    item.x = x, item.y = y, item.boxWidth = w, item.boxHeight = h;
    item.text = std::move(text);
    item.grey = grey;
    return item;
}

// A vertical line through the box with a head of strokes at the pointed end.
void DrawArrow(ChartCanvas& canvas, int x, int y, int size, bool up)
{
    const int cx = x + size / 2;
    canvas.VLine(cx, y, y + size - 1, kLabelGrey);
    // The head has at most 10 strokes, each 2 pixels wider than the last: size 12 gives 6 strokes
    // from 3 to 13 pixels wide, growing away from the tip.
    const int g = std::min(size / 2, 10);
    for (int i = 1; i <= g; ++i)
        canvas.HLine(cx - i, cx + i, up ? y + i : y + size - 1 - i, kLabelGrey);
}

} // namespace

// Styles 1 and 2 show circle, number and arrow, 3 circle and number, 4 the number alone; 5 and 6
// show arrows at the first and last column only. Arrows point up in 1 and 5, down in 2 and 6.
// Other styles give null, which the row functions take as no labels.
std::unique_ptr<CChartBitmap> CPatchChart::MakeColumnLabels(int page)
{
    const int style = m_labelStyle;
    if (style < 1 || style > 6 || page < 0 || page >= m_pageCount)
        return nullptr;
    const int bandHeight = m_tileMargins[2];
    const int bandWidth = m_tileWidth - m_tileMargins[0] - m_tileMargins[1];
    ChartCanvas canvas;
    if (!canvas.Create(bandWidth, bandHeight))
        return nullptr;
    IChartTextPainter* painter = GetChartTextPainter();
    // Half the band at most, so that circle and arrow fit one above the other. A band of 100 and a
    // text height of 16 give min(50, 32) = 32.
    const int s = std::min(bandHeight / 2, 2 * TextHeight(painter));
    const bool up = style == 1 || style == 5;
    // The arrow lies on the side it points to: above the number when it points up, at the bottom
    // of the band when it points down.
    const int circleY = up ? s : 0;
    const int arrowY = up ? 0 : bandHeight - s;
    const int columns = GetColumnsOnPage(page);
    // Numbers run on from page to page and start at 1: with 10 columns, page 2 begins at 21.
    const int first = page * m_columns + 1;
    std::vector<ChartTextItem> items;
    for (int c = 0; c < columns; ++c) {
        // Centred on the patch. Where the label is wider than the patch it starts further left:
        // (20 - 32) / 2 = -6 for column 0.
        const int x = c * (m_patchWidth + m_columnGap) + (m_patchWidth - s) / 2;
        if (style <= 3)
            canvas.Ellipse(x, circleY, s, s, kLabelGrey);
        if (style <= 4)
            items.push_back(Text(x, circleY, s, s, std::to_string(first + c), kLabelGrey));
        const bool edge = c == 0 || c == columns - 1;
        if (style == 1 || style == 2 || (style >= 5 && edge))
            DrawArrow(canvas, x, arrowY, s, style == 1 || style == 5);
    }
    return Finish(canvas, items, m_colorType);
}

std::unique_ptr<CChartBitmap> CPatchChart::MakeRowLabelStrip()
{
    if (!m_rowLabelStrip)
        return nullptr;
    const int width = MillimetresToPixelsUp(6);
    ChartCanvas canvas;
    if (!canvas.Create(width, m_tileHeight))
        return nullptr;
    const int textHeight = TextHeight(GetChartTextPainter());
    std::vector<ChartTextItem> items;
    for (int i = 0; i < m_rows; ++i) {
        char text[16];
        // Up to 26 rows a letter is enough. Beyond that each row gets a letter and a number, so
        // that none repeats: row 0 is A1, row 25 Z1, row 26 A2.
        if (m_rows < 27)
            std::snprintf(text, sizeof text, "%c", 'A' + i);
        else
            std::snprintf(text, sizeof text, "%c%d", 'A' + i % 26, i / 26 + 1);
        // Centres the text on the patch: with a margin of 100, patches of 20 and text 16 high, the
        // first box starts at 100 + 10 - 8 = 102.
        const int top = m_tileMargins[2] + m_patchHeight / 2 - textHeight / 2 + i * (m_patchHeight + m_rowGap);
        items.push_back(Text(0, top, width, textHeight, text, kTextGrey));
    }
    return Finish(canvas, items, m_colorType);
}

// Placements 1 and 2 have one text for the whole sheet, kept under tile 0; 3 and 4 have one for
// each tile. The null given for the other combinations leaves the slot empty, and RenderInfoRow
// skips it.
std::unique_ptr<CChartBitmap> CPatchChart::MakeInfoText(int tile)
{
    const int placement = m_infoPlacement;
    if (placement < 1 || placement > 4 || tile < 0 || tile >= kMaxTilesAcross)
        return nullptr;
    if (tile > 0 && placement <= 2)
        return nullptr;
    const int band = MillimetresToPixelsUp(m_infoBand);
    // Laid out along the band's long side, then turned where it runs down
    // the sheet.
    const int length = placement == 2 ? m_tilesAcross * m_tileWidth : m_tileHeight;
    ChartCanvas canvas;
    if (!canvas.Create(length, band))
        return nullptr;
    IChartTextPainter* painter = GetChartTextPainter();
    const int textHeight = TextHeight(painter);
    std::vector<ChartTextItem> items;
    // Sets each key above its value, in columns as wide as the wider of the two: with widths of 40
    // and 60 the next column starts at 12 + 60 + 12 = 84. A pair lacking its key or value takes no
    // room.
    auto layPairs = [&](const std::string* keys, const std::string* values, int count, int top) {
        int x = 12;
        for (int i = 0; i < count; ++i) {
            if (keys[i].empty() || values[i].empty())
                continue;
            const int width = std::max(TextWidth(painter, keys[i]), TextWidth(painter, values[i]));
            items.push_back(Text(x, top + 1, 0, 0, keys[i], kTextGrey));
            items.push_back(Text(x, top + 1 + textHeight, 0, 0, values[i], kTextGrey));
            x += width + 12;
        }
    };
    layPairs(m_infoKeys, m_infoValues, kInfoPairs, 0);
    // The tile's own lines take the lower half of the band, under the sheet's. All tiles share one
    // flat array, in which a tile's lines start at tile * kTileInfoLines.
    if (m_hasTileInfo)
        layPairs(m_tileInfoKeys + tile * kTileInfoLines, m_tileInfoValues + tile * kTileInfoLines, kTileInfoLines,
                 band / 2);
    // The text must be on the canvas before it is turned, since it is laid out for the unturned
    // one. That is why drawing and conversion are separate steps here.
    if (!DrawItems(canvas, items))
        return nullptr;
    if (placement == 2)
        return ChartBitmapFromCanvas(canvas, m_colorType);
    // Right of the sheet it reads bottom to top; inside the tiles top to
    // bottom.
    return ChartBitmapFromCanvas(canvas.Turned(placement != 1), m_colorType);
}

// A result of 0 means no mark, for an unset letter as well as for an index outside 0 to 2.
char CPatchChart::MarkLetter(int mark) const
{
    switch (mark) {
    case 0:
        return m_marks.first;
    case 1:
        return m_marks.second;
    case 2:
        return m_marks.third;
    default:
        return 0;
    }
}

// Draws a square bitmap with the letter at one side and a bent line leading from it to an arrow
// head. The index picks both the letter and the direction, and matches the slots the three mark
// functions read.
std::unique_ptr<CChartBitmap> CPatchChart::MakeArrowMark(int mark)
{
    const char letter = MarkLetter(mark);
    const int n = MarkSize();
    ChartCanvas canvas;
    if (!letter || !canvas.Create(n, n))
        return nullptr;
    IChartTextPainter* painter = GetChartTextPainter();
    // Width kept free for the letter: 8 + 4 = 12 without a painter.
    const int box = (painter ? painter->AverageCharWidth() : kFontHeight / 2) + 4;
    const int mid = n / 2;
    if (mark == 1) {
        // From the letter at the right leftwards, then down.
        const int x = 4;
        // With n = 60 and a box of 12 the line runs from 45 to 4, then down from row 30 to 59. The
        // widest stroke of the head reaches 4 pixels to each side, so x = 4 just keeps it inside.
        canvas.HLine(n - box - 3, x, mid, kBlack);
        canvas.VLine(x, mid, n - 1, kBlack);
        for (int i = 1; i <= 4; ++i)
            canvas.HLine(x - i, x + i, n - 1 - i, kBlack);
    } else {
        // From the letter at the left rightwards, then down (0) or up (2).
        const int x = n - 5;
        // Mirrored from the case above: x = n - 5 leaves 4 pixels at the right, so the widest
        // stroke of the head ends on the last column.
        canvas.HLine(box + 2, x, mid, kBlack);
        canvas.VLine(x, mid, mark == 0 ? n - 1 : 0, kBlack);
        for (int i = 1; i <= 4; ++i)
            canvas.HLine(x - i, x + i, mark == 0 ? n - 1 - i : i, kBlack);
    }
    const std::vector<ChartTextItem> items = {Text(mark == 1 ? n - box : 0, 0, box, n, std::string(1, letter), kBlack)};
    return Finish(canvas, items, m_colorType);
}

std::unique_ptr<CChartBitmap> CPatchChart::MakeCrossMark(int mark)
{
    // The letter in the lower right quarter of a cross.
    const char letter = MarkLetter(mark);
    const int n = MarkSize();
    ChartCanvas canvas;
    if (!letter || !canvas.Create(n, n))
        return nullptr;
    canvas.VLine(n / 2, 0, n - 1, kBlack);
    canvas.HLine(0, n - 1, n / 2, kBlack);
    // n - n / 2 takes in the odd pixel: for n = 41 the box starts at 20 and is 21 wide, reaching
    // the edge.
    const std::vector<ChartTextItem> items = {Text(n / 2, n / 2, n - n / 2, n - n / 2, std::string(1, letter), kLabelGrey)};
    return Finish(canvas, items, m_colorType);
}

// Empties all slots, not just those of the current sheet, so that a sheet with fewer tiles shows
// nothing left over from a fuller one.
void CPatchChart::FreeSheetBitmaps()
{
    for (auto& b : m_columnLabels)
        b.reset();
    for (auto& b : m_infoBitmaps)
        b.reset();
    for (auto& b : m_markBitmaps)
        b.reset();
    m_rowLabelBitmap.reset();
}

// Must succeed before RenderRow is used for a sheet, and run again for another one, since there is
// a single set of bitmaps. Device values and separators stay with the patch set and are built only
// when absent. After a failure the bitmaps are all empty.
bool CPatchChart::PrepareSheet(int sheet)
{
    FreeSheetBitmaps();
    if (!m_patchSet || sheet < 0 || sheet >= m_sheetCount)
        return false;
    if (!m_patchSet->HasDeviceValues() && !m_patchSet->BuildDeviceValues(m_scrambled))
        return false;
    // The limits are read right before the separators are built, so a chart without separators, or
    // with finished ones, does not read them.
    if (m_separatorMode != 0 && !m_patchSet->HasSeparators()) {
        ReadLimitsFile();
        if (!m_patchSet->BuildSeparators(m_engine.Get(), m_separatorMode))
            return false;
    }
    const int tiles = TilesOnSheet(sheet);
    for (int k = 0; k < tiles; ++k) {
        // A null bitmap is not checked: it may just mean that the label or text is switched off,
        // and the sheet is then rendered without it.
        m_columnLabels[k] = MakeColumnLabels(sheet * m_tilesAcross + k);
        m_infoBitmaps[k] = MakeInfoText(k);
    }
    m_rowLabelBitmap = MakeRowLabelStrip();
    for (int j = 0; j < 3; ++j)
        m_markBitmaps[j] = MakeArrowMark(j);
    return true;
}
