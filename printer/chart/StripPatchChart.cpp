// The strip reader's target chart.
#include "printer/chart/StripPatchChart.h"

#include "engine/CmsError.h"
#include "printer/chart/ChartCanvas.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kStripLabelGrey = 153;
constexpr std::uint8_t kFramingGrey = 127;

// Keeps only the low three bits, so callers can pass a shifted number without masking it first.
ChartColor DigitColor(int digit) { return OctalDigitColor(digit & 7); }

} // namespace

CStripPatchChart::CStripPatchChart()
{
    // 6.5 matches the first entry (65) of the height table in MakeIdCode, so the default patch
    // height is coded as 0.
    SetPatchSize(12.0, 6.5);
    SetPatchSpacing(0, 0);
    SetScrambled(false);
    SetSeparatorMode(0);
    SetColumnStartMarkers(false);
    SetCutMarks(false, false);
    SetCutFrame(false);
    SetRotateAlternateTiles(false);
    SetLabelStyle(0);
    SetFitPatches(false);
    SetMarginsFromPaperEdge(false);
    SetFixedTileWidth(false);
    SetMultipleTiles(false);
    SetInfoPlacement(1);
    SetBalanceLastPage(false);
    SetRowLabelStrip(false);
}

CStripPatchChart::~CStripPatchChart() = default;

bool CStripPatchChart::SetPaperById(int id)
{
    // The base class has to accept the paper before its margins are replaced; a rejected id leaves
    // the margins untouched here.
    if (!CPatchChart::SetPaperById(id))
        return false;
    if (id == 1 || id == 4)
        SetPaperMargins(12.7, 12.7, 14.224, 14.224);
    return true;
}

// Works out the geometry in pixels, then builds one patch set per part and counts pages from their
// slots. A tile too small for one column is not an error: the result is true, but there are no
// patch sets and no pages, so callers should look at the page count as well.
bool CStripPatchChart::Layout(const double* values, int count)
{
    // Old sets and page counts go first, so every early return leaves a chart without pages, and
    // PartOfPage then refuses every page number.
    m_lastResult = S_OK;
    m_patchSet.reset();
    m_secondPartSet.reset();
    m_firstPartPages = m_secondPartPages = 0;
    m_pageCount = m_sheetCount = 0;
    if (count < 0 || (count > 0 && values == nullptr)) {
        m_lastResult = CmsFail(E_INVALIDARG, "strip chart layout: no patch values");
        return false;
    }
    // A split needs more than 2500 patches: exactly 2500 stay in one part even when two parts are
    // switched on.
    const int parts = m_twoParts && count > kPartPatches ? 2 : 1;

    SetMaxTileSize(279.4, 266.7);
    SetMinTileSize(101.6, 152.4);
    // Set again on each call because the references below adjust m_tileMargins in place; otherwise
    // a second layout would start from margins that were already shifted.
    SetTileMargins(22.5, 0, 19.0, 19.0);
    m_infoBand = 6;
    m_tilesAcross = 1;
    const int band = MillimetresToPixelsUp(m_infoBand);
    m_paperWidth = m_setPaperWidth - (m_paperMargins[0] + m_paperMargins[1]);
    m_paperHeight = m_setPaperHeight - (m_paperMargins[2] + m_paperMargins[3]);
    m_patchWidth = m_setPatchWidth;
    m_patchHeight = m_setPatchHeight;

    // The minimum is applied last and wins over the paper size, so a small paper can get a tile
    // larger than itself. The info band comes off after the limits, so tile and band together keep
    // the limited width.
    m_tileWidth = std::max(std::min(m_paperWidth, m_maxTileWidth), m_minTileWidth) - band;
    m_tileHeight = std::max(std::min(m_paperHeight, m_maxTileHeight), m_minTileHeight);
    m_reportedTileWidth = m_tileWidth;
    m_reportedTileHeight = m_tileHeight;
    int& left = m_tileMargins[0];
    int& right = m_tileMargins[1];
    int& top = m_tileMargins[2];
    int& bottom = m_tileMargins[3];
    // The paper margin counts towards the tile margin: 19 mm wanted with 14.224 mm of paper margin
    // leaves 4.776 mm inside the tile. A wider paper margin leaves 0.
    top = std::max(top - m_paperMargins[2], 0);
    bottom = std::max(bottom - m_paperMargins[3], 0);
    // The reader's strip is 223.2 mm long: the patches are centred on it.
    const int strip = MillimetresToPixelsRounded(223.2 * m_resolution * 0.1);
    if (m_tileHeight - top - bottom > strip) {
        // Half of the excess goes on top and the bottom takes the rest, odd pixel included. With
        // height 1000, margins of 50 and a strip of 801, the excess is 99: top becomes 99 and
        // bottom 100.
        top += (m_tileHeight - top - bottom - strip) / 2;
        bottom = m_tileHeight - top - strip;
    }
    // Room for the code strip left of the patches.
    const int codeRoom = m_patchWidth + MillimetresToPixelsUp(4) + MillimetresToPixelsUp(2);
    // Patch width, 4 mm for the part label and 2 mm between code strip and patches. With 12 mm
    // patches that is 18 mm, so the 22.5 mm margin holds; patches wider than 16.5 mm push the
    // margin out.
    left = std::max(left, codeRoom);

    const int pitchY = m_rowGap + m_patchHeight, pitchX = m_columnGap + m_patchWidth;
    m_rows = pitchY > 0 ? std::max(0, (m_tileHeight - bottom - top) / pitchY) : 0;
    // The last column needs no gap after it, hence the added gap: 96 pixels with patches of 12 and
    // gaps of 2 give (2 + 96) / 14 = 7 columns, not 6. Rows are counted with a gap after each one,
    // the last included, and usedHeight follows the same rule.
    m_columns = pitchX > 0 ? std::max(0, (m_columnGap + m_tileWidth - right - left) / pitchX) : 0;
    const int usedWidth = m_columns * m_patchWidth + std::max(m_columns - 1, 0) * m_columnGap;
    const int usedHeight = m_rows * pitchY;
    // Without paper margins the tile keeps its size and the unused space goes into its margins.
    // Otherwise the tile shrinks to what the patches use.
    if (HasNoPaperMargins()) {
        if (left + right + usedWidth < m_tileWidth) {
            left += (m_tileWidth - left - right - usedWidth) / 2;
            right = m_tileWidth - left - usedWidth;
        }
        if (top + bottom + usedHeight < m_tileHeight) {
            top += (m_tileHeight - top - bottom - usedHeight) / 2;
            bottom = m_tileHeight - top - usedHeight;
        }
    } else {
        m_tileWidth = m_reportedTileWidth = left + right + usedWidth;
        m_tileHeight = m_reportedTileHeight = top + bottom + usedHeight;
    }
    m_imageWidth = band + m_tileWidth;
    m_imageHeight = m_tileHeight;

    // A column needs its five framing slots and one patch.
    if (m_columns < 1 || m_rows < 6)
        return true;
    const int first = parts == 2 ? kPartPatches : count;
    m_patchSet = CStripChartPatchSet::Make(m_bytesPerChannel, m_rows, m_columns, m_channels, values, first);
    // The second part starts 2500 patches into the list, each taking m_channels values: with 4
    // channels, at value 10000.
    if (m_patchSet && parts == 2)
        m_secondPartSet = CStripChartPatchSet::Make(m_bytesPerChannel, m_rows, m_columns, m_channels,
                                                    values + static_cast<std::size_t>(kPartPatches) * m_channels,
                                                    count - kPartPatches);
    // Both parts or none: a chart with only its first half must not look like a finished layout.
    if (!m_patchSet || (parts == 2 && !m_secondPartSet)) {
        m_patchSet.reset();
        m_secondPartSet.reset();
        m_lastResult = CmsFail(E_OUTOFMEMORY, "strip chart layout: not enough memory for " + std::to_string(count) +
                                                  " patches");
        return false;
    }
    const long long perPage = static_cast<long long>(m_rows) * m_columns;
    // Rounds up for each part on its own, since a part starts on a new page. At 600 slots a page,
    // parts of 1300 and 700 slots need 3 + 2 = 5 pages, though 2000 slots together would fit on 4.
    auto pages = [&](const CChartPatchSet* set) {
        return set ? static_cast<int>((set->GetSlotCount() + perPage - 1) / perPage) : 0;
    };
    m_firstPartPages = pages(m_patchSet.get());
    m_secondPartPages = pages(m_secondPartSet.get());
    m_pageCount = m_firstPartPages + m_secondPartPages;
    m_sheetCount = m_pageCount;
    return true;
}

// With 3 pages in the first part, page 3 is local page 0 of the second. localPage is written only
// when the page exists.
CChartPatchSet* CStripPatchChart::PartOfPage(int page, int* localPage) const
{
    if (page < 0 || page >= m_pageCount)
        return nullptr;
    if (page < m_firstPartPages) {
        *localPage = page;
        return m_patchSet.get();
    }
    *localPage = page - m_firstPartPages;
    return m_secondPartSet.get();
}

// Expects a page that exists: before a layout, m_firstPartPages - 1 is -1 and would match page -1.
bool CStripPatchChart::IsLastPageOfPart(int page) const
{
    return page == m_firstPartPages - 1 || (m_secondPartPages > 0 && page == m_pageCount - 1);
}

int CStripPatchChart::GetSlotCountOnPage(int page) const
{
    int local = 0;
    const CChartPatchSet* set = PartOfPage(page, &local);
    if (!set)
        return 0;
    const int perPage = m_rows * m_columns;
    if (!IsLastPageOfPart(page))
        return perPage;
    const int left = set->GetSlotCount() % perPage;
    // A remainder of 0 means the last page is full, not empty: 1200 slots at 600 a page give 600.
    return left == 0 ? perPage : left;
}

int CStripPatchChart::GetRowsOnPage(int page) const
{
    // A negative page asks for the capacity of a full page; GetColumnsOnPage does the same.
    if (page < 0)
        return m_rows;
    int local = 0;
    const CChartPatchSet* set = PartOfPage(page, &local);
    if (!set)
        return 0;
    int rows = set->GetRowsOnPage(local);
    if (IsLastPage(page))
        rows = std::min(rows, GetSlotCountOnPage(page));
    return rows;
}

int CStripPatchChart::GetColumnsOnPage(int page) const
{
    if (page < 0)
        return m_columns;
    if (page >= m_pageCount || m_rows <= 0)
        return 0;
    if (!IsLastPageOfPart(page))
        return m_columns;
    const int slots = GetSlotCountOnPage(page);
    // Balancing spreads the slots over all columns, or one column per slot if there are fewer.
    // Otherwise columns fill one after another: 95 slots in 30 rows take (95 + 29) / 30 = 4
    // columns.
    return m_balanceLastPage ? std::min(m_columns, slots) : (slots + m_rows - 1) / m_rows;
}

int CStripPatchChart::GetPatchCountOnPage(int page, bool includeAll) const
{
    if (includeAll)
        return GetSlotCountOnPage(page);
    int local = 0;
    const CChartPatchSet* set = PartOfPage(page, &local);
    if (!set)
        return 0;
    // Five slots of each column are framing, so only the remaining rows hold patches.
    const int perPage = std::max(m_rows - 5, 0) * m_columns;
    if (!IsLastPageOfPart(page) || perPage == 0)
        return perPage;
    const int left = set->GetPatchCount() % perPage;
    return left == 0 ? perPage : left;
}

int CStripPatchChart::GetPatchCount(bool slots) const
{
    return GetPatchCountOfPart(1, slots) + GetPatchCountOfPart(2, slots);
}

int CStripPatchChart::GetPatchCountOfPart(int part, bool slots) const
{
    const CChartPatchSet* set = part == 2 ? m_secondPartSet.get() : m_patchSet.get();
    if (!set)
        return 0;
    return slots ? set->GetSlotCount() : set->GetPatchCount();
}

int CStripPatchChart::GetPatchRowsOnPage(int page) const { return std::max(0, GetRowsOnPage(page) - 5); }

bool CStripPatchChart::GetPartOfSheet(int sheet, int* part) const
{
    // Sheets and pages share one index here because a sheet holds a single tile. part may be null,
    // and gets 0 on sheets that do not start a part.
    int p = 0;
    if (sheet == 0 && m_firstPartPages > 0)
        p = 1;
    else if (m_secondPartPages > 0 && sheet == m_firstPartPages)
        p = 2;
    if (part)
        *part = p;
    return p != 0;
}

// Writes one coloured patch per octal digit: patch rows, patch count, patch height, row gap, the
// part digits if switched on, colour space and target kind. Fixed colours at both ends and a
// filler keep the strip at 21 patches whichever digits are present.
std::vector<std::uint8_t> CStripPatchChart::MakeIdCode(int patchCount, int part) const
{
    const int pb = PixelBytes();
    std::vector<std::uint8_t> code(static_cast<std::size_t>(kCodePatches) * pb);
    auto put = [&](int position, ChartColor color) {
        WriteChartColor(color, m_channels, m_bytesPerChannel, code.data() + static_cast<std::size_t>(position) * pb);
    };
    const int patchRows = std::max(m_rows - 5, 0);
    put(0, ChartColor::Cyan);
    // Two octal digits, high one first: 29 patch rows are 35 in octal, coded as 3 and 5. They hold
    // up to 63 rows.
    put(1, DigitColor(patchRows >> 3));
    put(2, DigitColor(patchRows));
    // Four octal digits, highest first: 2500 becomes 4, 7, 0, 4. Only the lowest twelve bits fit,
    // so the range ends at 4095.
    for (int i = 0; i < 4; ++i)
        put(3 + i, DigitColor(patchCount >> (3 * (3 - i))));
    static const struct
    {
        int tenths, code;
    } heights[] = {{65, 0}, {70, 1}, {100, 4}, {125, 6}, {130, 7}};
    // Cut to whole tenths of a millimetre and compared exactly; a height outside the table gets 0,
    // the same code as 6.5 mm.
    const int tenths = static_cast<int>(PixelsToMillimetres(m_patchHeight) * 10);
    int heightCode = 0;
    for (const auto& h : heights)
        if (h.tenths == tenths)
            heightCode = h.code;
    put(7, DigitColor(heightCode));
    // Gaps of 4 mm and more have no code of their own: they read as the
    // largest, black.
    put(8, DigitColor(std::min(static_cast<int>(PixelsToMillimetres(m_rowGap) * 2), 7)));
    int next = 9;
    // These two digits, this part and the number of parts, move the following ones from positions
    // 9 and 10 to 11 and 12. They depend on the setting, not on an actual split: a short list with
    // the setting on writes 1 and 1.
    if (m_twoParts) {
        put(next++, DigitColor(part == 2 ? 2 : 1));
        put(next++, DigitColor(m_secondPartSet ? 2 : 1));
    }
    // Stays 0 for channel counts without a case. Six channels have two codes, chosen by
    // m_sixColourVariant.
    int space = 0;
    switch (m_channels) {
    case 3:
        space = 1;
        break;
    case 4:
        space = 2;
        break;
    case 5:
        space = 4;
        break;
    case 6:
        space = m_sixColourVariant ? 3 : 5;
        break;
    case 7:
        space = 6;
        break;
    case 8:
        space = 7;
        break;
    default:
        break;
    }
    put(next++, DigitColor(space));
    // A negative kind is raised to 0 first, as the mask in DigitColor would turn -1 into 7.
    put(next++, DigitColor(std::max(m_targetKind, 0)));
    for (; next <= 18; ++next)
        put(next, next % 2 ? ChartColor::Green : ChartColor::Cyan);
    put(19, ChartColor::Yellow);
    put(20, ChartColor::Magenta);
    return code;
}

// The strip is 21 steps of 6 mm, centred on the tile height. False only means that this row draws
// nothing, which is normal above and below the strip.
bool CStripPatchChart::RenderIdCode(int row, std::uint8_t* buffer, int size, int part)
{
    const int pb = PixelBytes();
    const int height = MillimetresToPixelsUp(6), width = MillimetresToPixelsUp(12);
    const int first = (m_tileHeight - kCodePatches * height) / 2;
    if (!buffer || height <= 0 || row < first || row >= first + kCodePatches * height)
        return false;
    const std::vector<std::uint8_t> code = MakeIdCode(GetPatchCountOfPart(part, false), part);
    // Position 20 at the top, 0 at the bottom.
    const int position = kCodePatches - 1 - (row - first) / height;
    // Ends 2 mm left of the patches, inside the room Layout kept in the left margin. The loop
    // below drops pixels left of the buffer and any that would not fit whole.
    const int x = m_tileMargins[0] - MillimetresToPixelsUp(2) - width;
    for (int i = std::max(x, 0); i < x + width && static_cast<long long>(i + 1) * pb <= size; ++i)
        std::memcpy(buffer + static_cast<std::size_t>(i) * pb, code.data() + static_cast<std::size_t>(position) * pb,
                    static_cast<std::size_t>(pb));
    return true;
}

bool CStripPatchChart::RenderPatchRow(int page, int row, std::uint8_t* tile, int size)
{
    const int pb = PixelBytes();
    int local = 0;
    const CChartPatchSet* set = PartOfPage(page, &local);
    if (!set || !tile || size <= 0)
        return false;
    const int top = m_tileMargins[2];
    const int pitch = m_patchHeight + m_rowGap;
    // Margin rows succeed without touching the buffer, so the caller must have filled the
    // background already.
    if (row < top || row >= m_tileHeight - m_tileMargins[3] || pitch <= 0)
        return true;
    const int r = (row - top) / pitch;
    if (r >= m_rows)
        return true;
    // Slot row 0 (the lead) is at the bottom of the column.
    const int m = m_rows - 1 - r;
    const int offset = (row - top) % pitch;
    bool white = false;
    // In the lead slot the upper part is left white for the column number, and the last millimetre
    // keeps its slot colour. The topmost slot is the reverse: a little over 3 mm of colour, then
    // white, running through the gap below it too.
    if (m == 0)
        white = offset < m_patchHeight - MillimetresToPixelsUp(1);
    else if (m == m_rows - 1)
        white = offset > MillimetresToPixelsUp(3);
    std::uint8_t pixel[kMaxPixelBytes];
    for (int c = 0; c < m_columns; ++c) {
        const int x = m_tileMargins[0] + c * (m_patchWidth + m_columnGap);
        if (static_cast<long long>(x) * pb >= size)
            break;
        if (white)
            ChartColorPixel(ChartColor::White, pixel);
        else if (offset > m_patchHeight)
            set->GetSeparatorValue(local, m, c, pixel);
        else
            set->GetPatchValue(local, m, c, pixel);
        for (int i = 0; i < m_patchWidth && static_cast<long long>(x + i + 1) * pb <= size; ++i)
            std::memcpy(tile + static_cast<std::size_t>(x + i) * pb, pixel, static_cast<std::size_t>(pb));
    }
    return true;
}

std::unique_ptr<CChartBitmap> CStripPatchChart::MakeColumnNumbers(int page)
{
    if (page < 0 || page >= m_pageCount)
        return nullptr;
    // One millimetre less than a patch, the same height as the white area that RenderPatchRow
    // leaves in the lead slot.
    const int height = m_patchHeight - MillimetresToPixelsUp(1);
    const int width = m_tileWidth - m_tileMargins[0] - m_tileMargins[1];
    // Drawn across, turned to read bottom to top: rows of this canvas are
    // columns of the band.
    ChartCanvas canvas;
    if (!canvas.Create(height, width))
        return nullptr;
    // Numbers run on through all pages, second part included: after a first page of 20 columns the
    // next starts at 21.
    int first = 1;
    for (int p = 0; p < page; ++p)
        first += GetColumnsOnPage(p);
    std::vector<ChartTextItem> items;
    for (int c = 0; c < GetColumnsOnPage(page); ++c) {
        ChartTextItem item;
        item.x = 0;
        // Uses the column pitch of RenderPatchRow, so that each number lands on its own column
        // once the canvas is turned.
        item.y = c * (m_patchWidth + m_columnGap);
        item.boxWidth = height;
        item.boxHeight = m_patchWidth;
        item.text = std::to_string(first + c);
        item.grey = kFramingGrey;
        items.push_back(item);
    }
    IChartTextPainter* painter = GetChartTextPainter();
    // Without a painter the bitmap is still made, just blank; only a failed drawing gives null.
    if (painter && !painter->DrawTexts(canvas, items))
        return nullptr;
    return ChartBitmapFromCanvas(canvas.Turned(false), m_colorType);
}

bool CStripPatchChart::RenderColumnNumbersRow(int /*page*/, int row, std::uint8_t* buffer, int size)
{
    // In the white part of each column's lead slot.
    return CopyRasterRow(row, buffer, size, m_columnNumberBitmap.get(), m_tileMargins[2] + (m_rows - 1) * m_patchHeight,
                         m_tileMargins[0]);
}

std::unique_ptr<CChartBitmap> CStripPatchChart::MakePartLabel(int sheet)
{
    // The same 4 mm that Layout reserves left of the code strip. The canvas is as long as the tile
    // is high, because it is turned afterwards.
    const int width = MillimetresToPixelsUp(4);
    ChartCanvas canvas;
    if (!canvas.Create(m_tileHeight, width))
        return nullptr;
    // Any sheet but the first takes the second label, so this should be called just for sheets
    // that start a part, as PrepareSheet does.
    const std::string& text = sheet != 0 ? m_secondPartLabel : m_firstPartLabel;
    IChartTextPainter* painter = GetChartTextPainter();
    if (painter && !text.empty()) {
        int w = 0, h = 0;
        ChartTextItem item;
        item.text = text;
        item.grey = kStripLabelGrey;
        if (painter->MeasureText(text, &w, &h)) {
            item.x = (m_tileHeight - w) / 2;
            item.y = width - h;
        }
        if (!painter->DrawTexts(canvas, {item}))
            return nullptr;
    }
    return ChartBitmapFromCanvas(canvas.Turned(false), m_colorType);
}

bool CStripPatchChart::RenderPartLabelRow(int row, std::uint8_t* buffer, int size)
{
    return CopyRasterRow(row, buffer, size, m_partLabelBitmap.get(), 0, 0);
}

// Has to run before RenderRow, which draws from the bitmaps made here. The old ones are dropped
// first, so a refused sheet cannot show the previous sheet's numbers or label. A bitmap that could
// not be made does not fail the sheet; missing device values do.
bool CStripPatchChart::PrepareSheet(int sheet)
{
    FreeSheetBitmaps();
    m_columnNumberBitmap.reset();
    m_partLabelBitmap.reset();
    if (!m_patchSet || sheet < 0 || sheet >= m_sheetCount)
        return false;
    // Strip targets print in list order, whatever the scramble setting.
    for (CChartPatchSet* set : {m_patchSet.get(), m_secondPartSet.get()})
        if (set && !set->HasDeviceValues() && !set->BuildDeviceValues(false))
            return false;
    m_columnNumberBitmap = MakeColumnNumbers(sheet);
    m_infoBitmaps[0] = MakeInfoText(0);
    if (GetPartOfSheet(sheet, nullptr))
        m_partLabelBitmap = MakePartLabel(sheet);
    return true;
}

// Paints in layers: white background, patches, then column numbers, info text, code strip and part
// label on top. The order matters, since the numbers sit inside slots that the patch step paints.
bool CStripPatchChart::RenderRow(int sheet, int row, std::uint8_t* buffer, int size)
{
    const int pb = PixelBytes();
    if (!buffer || size <= 0 || row < 0 || row >= m_imageHeight || sheet < 0 || sheet >= m_sheetCount)
        return false;
    std::uint8_t white[kMaxPixelBytes];
    ChartColorPixel(ChartColor::White, white);
    for (int i = 0; i + pb <= size; i += pb)
        std::memcpy(buffer + i, white, static_cast<std::size_t>(pb));
    // Limited to the tile width, which keeps patches out of the info band. Only this result is
    // returned, because a layer such as the code strip reports false on rows it does not cover.
    const bool ok = RenderPatchRow(sheet, row, buffer, std::min(size, m_tileWidth * pb));
    RenderColumnNumbersRow(sheet, row, buffer, size);
    RenderInfoRow(row, buffer, size);
    int part = 0;
    if (GetPartOfSheet(sheet, &part)) {
        RenderIdCode(row, buffer, size, part);
        RenderPartLabelRow(row, buffer, size);
    }
    return ok;
}
