// The reading page's picture of the printed page, its frame, zoom and
// clicks, the reading grid and the position text.

#include "printer/reading/ReadPatchesDlg.h"
#include "printer/PrinterMessageIds.h"

#include "wizard/Shell.h"
#include "controls/grid/GridCtrl.h"
#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "instruments/PatchChart.h"
#include "printer/ProofPrintDoc.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Also serves as the test for a patch that has been read: callers check the first of its three
// values, and one outside -128 to 128 counts as unread. Both ends are included, and NaN fails too.
bool InRange(double v) { return v >= -128.0 && v <= 128.0; }

// The thin row after each block of the grid, in pixels.
constexpr int kSeparatorHeight = 2;

wxColour ColourOf(const unsigned char rgb[3]) { return wxColour(rgb[0], rgb[1], rgb[2]); }

} // namespace

// ---- mappings ------------------------------------------------------------------------

int CReadPatchesDlg::PatchToGridRow(int patch) const
{
    // Row 0 holds the titles, and each block of patches is followed by a thin separator row. With
    // a block of 10, patch 9 is on row 10 and patch 10 on row 12, as 10 / 10 + 10 + 1 = 12; row 11
    // is the separator. A block of 0 means no separators.
    int block = m_gridBlock;
    if (IsAutoScanner() && m_pChart)
        block = m_pChart->GetRowsOfPage(0);
    return block > 0 ? patch / block + patch + 1 : patch + 1;
}

// The inverse of PatchToGridRow; both must take the block size from the same place or clicks land
// on the wrong patch. The title row and the separators give -1. With a block of 10, row 12 gives
// 12 - 12 / 11 - 1 = 10.
int CReadPatchesDlg::GridRowToPatch(int row) const
{
    int block = m_gridBlock;
    if (IsAutoScanner() && m_pChart)
        block = m_pChart->GetRowsOfPage(0);
    if (row <= 0)
        return -1;
    if (block <= 0)
        return row - 1;
    // A block and its separator take block + 1 rows, so the separators are the multiples of that:
    // 11, 22, 33 for a block of 10.
    if (row % (block + 1) == 0)
        return -1;
    return row - row / (block + 1) - 1;
}

// Turns a patch's place in reading order into its record in m_patches. m_state must exist, and
// callers check the range of the result themselves.
int CReadPatchesDlg::PatchToChartIndex(int index) const
{
    return static_cast<int>(m_state->PatchToChartIndex(index));
}

std::uint32_t CReadPatchesDlg::GridColorOf(const unsigned char rgb[3])
{
    // Red goes into the low byte and blue into the third: 255, 128, 0 becomes 0x000080FF.
    const std::uint32_t value = rgb[0] | (rgb[1] << 8) | (static_cast<std::uint32_t>(rgb[2]) << 16);
    // The grid reads 0 as "no colour": true black is sent as blue 1.
    return value == 0 ? 0x00010000u : value;
}

// Takes a record index, not a place in reading order. The output is set to white before any check,
// so callers can draw with it and ignore a false result.
bool CReadPatchesDlg::DeviceToDisplay(unsigned char out[3], int chartIndex)
{
    out[0] = out[1] = out[2] = 255;
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_patches || chartIndex < 0 || chartIndex >= m_patchCount)
        return false;
    doc->DeviceToDisplayRGB(out, m_patches[chartIndex]);
    return true;
}

// Converts three measured Lab doubles through the document's display conversion. As in
// DeviceToDisplay, white is left in the output when there is no document.
bool CReadPatchesDlg::LabToDisplay(unsigned char out[3], const double* lab)
{
    out[0] = out[1] = out[2] = 255;
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return false;
    ColorValue value{};
    value.kind = ColorKind::LabDouble;
    for (int k = 0; k < 3; ++k)
        ColorValueSetDouble(value, k, lab[k]);
    doc->LabToDisplayRGB(out, value);
    return true;
}

// ---- preview ---------------------------------------------------------------------------

wxWindow* CReadPatchesDlg::GetPreviewWindow() const { return GetDlgItem(IDC_PREVIEW); }

// Only asks for a repaint of the finished bitmap and its frame. When values, page or zoom have
// changed, RenderPageBitmap has to run first.
void CReadPatchesDlg::RepaintPreview()
{
    if (wxWindow* preview = GetPreviewWindow())
        preview->Refresh(false);
}

void CReadPatchesDlg::CreateScrollBars()
{
    wxWindow* preview = GetPreviewWindow();
    if (!preview)
        return;
    // wxAutoBufferedPaintDC needs this style. The background is then no longer erased by the
    // system, so the paint handler clears the whole area itself before drawing.
    preview->SetBackgroundStyle(wxBG_STYLE_PAINT);
    preview->Bind(wxEVT_PAINT, [this, preview](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(preview);
        dc.SetBackground(*wxLIGHT_GREY_BRUSH);
        dc.Clear();
        DrawPreview(dc);
    });
    preview->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        OnPreviewClick(e.GetPosition());
        e.Skip();
    });
    const wxRect r = preview->GetRect();
    const int thick = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, preview);
    const int high = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, preview);
    // The bars are siblings of the preview and lie over its right and lower edges, leaving the
    // corner free. They start hidden, and SetZoom shrinks the preview to make room when they
    // appear.
    m_pVScroll = new wxScrollBar(m_pWnd, IDC_VSCROLL, wxPoint(r.GetRight() + 1 - thick, r.y),
                                 wxSize(thick, std::max(r.height - high, 1)), wxSB_VERTICAL);
    m_pHScroll = new wxScrollBar(m_pWnd, IDC_HSCROLL, wxPoint(r.x, r.GetBottom() + 1 - high),
                                 wxSize(std::max(r.width - thick, 1), high), wxSB_HORIZONTAL);
    for (wxScrollBar* bar : {m_pVScroll, m_pHScroll}) {
        bar->Hide();
        bar->Disable();
        // The first argument of these handlers is the case number in ScrollPreview's switch, so
        // the two lists must change together. The event's position is used for the two thumb
        // events (4 and 5) and ignored for the rest.
        bar->Bind(wxEVT_SCROLL_LINEUP, [this, bar](wxScrollEvent& e) { ScrollPreview(0, e.GetPosition(), bar); });
        bar->Bind(wxEVT_SCROLL_LINEDOWN, [this, bar](wxScrollEvent& e) { ScrollPreview(1, e.GetPosition(), bar); });
        bar->Bind(wxEVT_SCROLL_PAGEUP, [this, bar](wxScrollEvent& e) { ScrollPreview(2, e.GetPosition(), bar); });
        bar->Bind(wxEVT_SCROLL_PAGEDOWN, [this, bar](wxScrollEvent& e) { ScrollPreview(3, e.GetPosition(), bar); });
        bar->Bind(wxEVT_SCROLL_THUMBTRACK, [this, bar](wxScrollEvent& e) { ScrollPreview(5, e.GetPosition(), bar); });
        bar->Bind(wxEVT_SCROLL_THUMBRELEASE, [this, bar](wxScrollEvent& e) { ScrollPreview(4, e.GetPosition(), bar); });
        bar->Bind(wxEVT_SCROLL_TOP, [this, bar](wxScrollEvent& e) { ScrollPreview(6, e.GetPosition(), bar); });
        bar->Bind(wxEVT_SCROLL_BOTTOM, [this, bar](wxScrollEvent& e) { ScrollPreview(7, e.GetPosition(), bar); });
    }
}

int CReadPatchesDlg::GetSheetCount() const
{
    return m_pChart ? m_pChart->GetSheetCount() : 0;
}

// The result counts from 1, like m_currentPage; 0 means there is no chart. ChartSheetOfPage itself
// counts from 0.
int CReadPatchesDlg::GetSheetOfPatch(int patch) const
{
    return m_pChart ? ChartSheetOfPage(*m_pChart, m_pChart->GetPageOfPatch(patch)) + 1 : 0;
}

// Takes a sheet counted from 0, so callers pass m_currentPage - 1. The pages come in ascending
// order, which lets callers treat front() as the sheet's first page; the list is empty without a
// chart.
std::vector<int> CReadPatchesDlg::PagesOnSheet(int sheet) const
{
    std::vector<int> pages;
    if (!m_pChart)
        return pages;
    const int count = m_pChart->GetPageCount();
    for (int page = 0; page < count; ++page)
        if (ChartSheetOfPage(*m_pChart, page) == sheet)
            pages.push_back(page);
    return pages;
}

// The counter and the arrows count printed sheets, as the target options
// page and the printed sheets do; the reading itself goes page by page.
void CReadPatchesDlg::ShowPage(int page, int follow)
{
    if (!m_patches || !m_pChart)
        return;
    const int pages = GetSheetCount();
    // With follow set, the given page is ignored and the sheet that holds the current patch is
    // shown.
    if (follow)
        page = GetSheetOfPatch(m_currentPatch);
    // A number out of range falls back to the first sheet. Stepping on from the last sheet
    // therefore returns to sheet 1, and stepping back from sheet 1 stays there.
    if (page < 1 || page > pages)
        page = 1;
    // Must be stored before the bitmap is drawn, since RenderPageBitmap takes the sheet from
    // m_currentPage and not from an argument.
    m_currentPage = page;
    // During a scan the arrows keep the state they have; it is not for a page change to enable
    // them then.
    if (!m_scanning) {
        EnableItem(IDC_PREVIOUS_PAGE, page > 1);
        EnableItem(IDC_NEXT_PAGE, page < pages);
    }
    RenderPageBitmap();
    RepaintPreview();
    SetItemLabel(IDC_PAGE_COUNTER, wxString::Format(LoadStringResource(IDS_PAGE_OF_PAGES), page, pages));
    UpdatePositionText();
}

// Draws the current sheet into the off-screen bitmap and leaves the cell sizes, blocks and origins
// in members. CellOfPatch and OnPreviewClick work from those members, so they describe the sheet
// drawn last. An early return leaves the old picture, and possibly the old geometry, in place.
void CReadPatchesDlg::RenderPageBitmap()
{
    wxWindow* preview = GetPreviewWindow();
    if (!preview || !m_pChart)
        return;
    const std::vector<int> pages = PagesOnSheet(m_currentPage - 1);
    if (pages.empty() || m_pChart->GetPatchesPerRow(pages.front()) <= 0)
        return;
    const wxSize client = preview->GetClientSize();
    if (client.x <= 0 || client.y <= 0)
        return;
    // Made once, at three times the client size of that moment, and reused for later sheets and
    // both zoom states.
    if (!m_pageBitmap.IsOk()) {
        m_pageBitmap.Create(client.x * 3, client.y * 3);
        if (!m_pageBitmap.IsOk())
            return;
    }
    wxMemoryDC dc(m_pageBitmap);
    if (!dc.IsOk())
        return;
    // Zoomed, the sheet fills the whole bitmap; otherwise it fills only the top left part, as
    // large as the window. DrawPreview copies from the matching place.
    const wxRect rect = m_zoomed ? wxRect(0, 0, m_pageBitmap.GetWidth(), m_pageBitmap.GetHeight()) : wxRect(client);

    int pageMm[2] = {0, 0};
    if (CProofPrintDoc* doc = GetPrintDoc())
        doc->GetPageSizeMM(pageMm, m_mediaId);
    // Without a usable page size from the document, the chart's own size is rounded and used. If
    // that is missing too, nothing is drawn, which also keeps the divisions below from a zero.
    if (pageMm[0] <= 0 || pageMm[1] <= 0) {
        double w = 0, h = 0;
        m_pChart->GetPageSize(w, h);
        pageMm[0] = static_cast<int>(std::lround(w));
        pageMm[1] = static_cast<int>(std::lround(h));
    }
    if (pageMm[0] <= 0 || pageMm[1] <= 0)
        return;
    // Pixels per millimetre at which the whole page fits. For a 210 x 297 page in a 300 x 300 area
    // the height is the limit: 300 / 297 is about 1.01, and the page becomes about 212 pixels
    // wide.
    const double scale = static_cast<double>(pageMm[1]) / pageMm[0] < static_cast<double>(rect.height) / rect.width
                             ? static_cast<double>(rect.width) / pageMm[0]
                             : static_cast<double>(rect.height) / pageMm[1];
    double first = 0, second = 0;
    m_pChart->GetPatchSize(first, second);
    m_cellWidth = scale * first;
    m_cellHeight = scale * second;

    // The count for page -1 is used here as the number of rows on a full page; the blocks below
    // are cut from the chart in steps of it.
    const int rows = m_pChart->GetRowsOfPage(-1);
    m_blocks.clear();
    if (!IsAutoScanner()) {
        const int p = m_pChart->GetPatchesPerRow(0);
        if (p <= 0)
            return;
        // Each chart row is drawn as a column of p cells. With 100 patches, p = 12 and 5 rows to a
        // page there are 9 chart rows: page 0 gets 5 columns, page 1 starts at patch 60 and gets
        // the other 4.
        m_cellsDown = p;
        const int chartRows = (m_patchCount + p - 1) / p;
        for (int page : pages) {
            PreviewBlock block;
            block.cellsAcross = std::max(0, std::min(chartRows - page * rows, rows));
            block.firstPatch = page * rows * p;
            m_blocks.push_back(block);
        }
    } else {
        // For the scanning reader one block stands for the sheet, taken from its first page. Its
        // patches run across the rows, and FirstPatchOfPage counts pages from 1, hence the + 1.
        m_cellsDown = m_pChart->GetPatchesPerRow(pages.front());
        PreviewBlock block;
        block.cellsAcross = rows;
        block.firstPatch = m_state->FirstPatchOfPage(pages.front() + 1);
        m_blocks.push_back(block);
    }
    // A lone page is centred by its own cells; pages sharing the sheet keep
    // the places of their tiles, each as wide as a full page.
    if (m_blocks.size() == 1) {
        PreviewBlock& block = m_blocks.front();
        block.columns = block.cellsAcross;
        block.originX = rect.x + std::max(0, static_cast<int>((rect.width - block.cellsAcross * m_cellWidth) / 2));
    } else {
        std::vector<ChartPagePlacement> placed(pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i)
            m_pChart->GetPagePlacement(pages[i], placed[i]);
        // The group's width is the last page's offset plus one full page of cells, so the tiles
        // are centred together and keep their distances.
        const double width = scale * placed.back().offset + rows * m_cellWidth;
        const int left = rect.x + std::max(0, static_cast<int>((rect.width - width) / 2));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The full width is kept even when the page has fewer cells. A turned page is mirrored
            // over all its columns, so a part-filled one has its empty columns on the left.
            m_blocks[i].columns = rows;
            m_blocks[i].turned = placed[i].turned;
            m_blocks[i].originX = left + static_cast<int>(scale * placed[i].offset);
        }
    }
    // The first block's figures are also kept on their own; SetZoom uses m_originX and m_originY
    // to bring the chart into view.
    m_firstPatch = m_blocks.front().firstPatch;
    m_cellsAcross = m_blocks.front().cellsAcross;
    m_originX = m_blocks.front().originX;
    m_originY = rect.y + std::max(0, static_cast<int>((rect.height - m_cellsDown * m_cellHeight) / 2));

    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxGREY_BRUSH);
    dc.DrawRectangle(rect);
    const int pageW = static_cast<int>(std::ceil(pageMm[0] * scale));
    const int pageH = static_cast<int>(std::ceil(pageMm[1] * scale));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(rect.x + static_cast<int>(std::ceil((rect.width - pageW) / 2.0)),
                     rect.y + static_cast<int>(std::ceil((rect.height - pageH) / 2.0)), pageW, pageH);

    // c and d are the cell's place before any turn, and patch is its number in reading order. The
    // lambda reads the geometry set above, so it can be called only after that is complete.
    auto drawCell = [&](const PreviewBlock& block, int c, int d, int patch) {
        unsigned char expected[3] = {255, 255, 255};
        unsigned char measured[3] = {255, 255, 255};
        // On the scanning reader's sheets the chart says which record is printed in a cell;
        // elsewhere the reading number is the record.
        const int record =
            IsAutoScanner() ? static_cast<int>(m_pChart->GetChartPatch(pages.front(), d, c)) : patch;
        DeviceToDisplay(expected, record);
        bool read = false;
        if (m_measuredValues && patch >= 0 && patch < m_patchCount) {
            double lab[3];
            {
                // The lock covers just the copy of the three values. The slower colour conversion
                // and the drawing work on the copy, so a thread that stores readings is not held
                // up.
                const std::unique_lock<std::mutex> lock = LockValues();
                std::copy(m_measuredValues + 3 * patch, m_measuredValues + 3 * patch + 3, lab);
            }
            if (InRange(lab[0])) {
                read = true;
                LabToDisplay(measured, lab);
            }
        }
        // A turned page is rotated by half a turn, so both directions are mirrored. With 5 columns
        // and 12 cells down, cell 0, 0 goes to 4, 11. This must follow the record lookup above,
        // which needs the place before the turn.
        if (block.turned) {
            c = block.columns - 1 - c;
            d = m_cellsDown - 1 - d;
        }
        const int left = block.originX + static_cast<int>(c * m_cellWidth);
        // Sizes are differences of truncated edges, not a truncated cell width, so neighbours meet
        // without gaps. At a cell width of 10.4 the edges are 0, 10, 20 and 31, and the widths 10,
        // 10 and 11.
        const int width = std::max(0, static_cast<int>((c + 1) * m_cellWidth) - static_cast<int>(c * m_cellWidth));
        const int top = m_originY + static_cast<int>(d * m_cellHeight);
        const int height = std::max(0, static_cast<int>((d + 1) * m_cellHeight) - static_cast<int>(d * m_cellHeight));
        // The lower left triangle shows the expected colour and the upper right one the measured
        // colour, which stays white until the patch is read.
        if (m_splitPatches) {
            dc.SetPen(*wxBLACK_PEN);
            const wxPoint lower[3] = {{left, top}, {left, top + height}, {left + width, top + height}};
            const wxPoint upper[3] = {{left, top}, {left + width, top}, {left + width, top + height}};
            dc.SetBrush(wxBrush(ColourOf(expected)));
            dc.DrawPolygon(3, lower);
            dc.SetBrush(wxBrush(ColourOf(measured)));
            dc.DrawPolygon(3, upper);
            dc.SetPen(*wxTRANSPARENT_PEN);
        } else {
            dc.SetBrush(wxBrush(ColourOf(measured)));
            dc.DrawRectangle(left, top, width, height);
            // An unread cell is white on a white page and would vanish without this outline. A
            // measured cell is drawn without one.
            if (!read) {
                dc.SetBrush(*wxTRANSPARENT_BRUSH);
                dc.SetPen(*wxBLACK_PEN);
                dc.DrawRectangle(left, top, width, height);
                dc.SetPen(*wxTRANSPARENT_PEN);
            }
        }
    };
    // Strips are numbered down each column, the scanning reader's patches along each row.
    // CellOfPatch and OnPreviewClick rely on the same two orders. The check against m_patchCount
    // ends the last column or row early when the chart does not fill it.
    for (const PreviewBlock& block : m_blocks) {
        int count = block.firstPatch;
        if (!IsAutoScanner()) {
            for (int c = 0; c < block.cellsAcross; ++c)
                for (int d = 0; d < m_cellsDown && count < m_patchCount; ++d, ++count)
                    drawCell(block, c, d, count);
        } else {
            for (int d = 0; d < m_cellsDown; ++d)
                for (int c = 0; c < block.cellsAcross && count < m_patchCount; ++c, ++count)
                    drawCell(block, c, d, count);
        }
    }
}

// Finds the block and cell of a patch on the sheet drawn last; false means it is not on that
// sheet, and the outputs are then untouched. The block pointer goes into m_blocks and is good only
// until RenderPageBitmap rebuilds them.
bool CReadPatchesDlg::CellOfPatch(int patch, const PreviewBlock** block, int* column, int* row) const
{
    if (patch < 0 || m_cellsDown <= 0)
        return false;
    for (const PreviewBlock& b : m_blocks) {
        const int offset = patch - b.firstPatch;
        if (offset < 0 || offset >= m_cellsDown * b.cellsAcross || b.cellsAcross <= 0)
            continue;
        int c = 0, d = 0;
        if (IsAutoScanner()) {
            d = offset / b.cellsAcross;
            c = offset % b.cellsAcross;
        } else {
            // With 12 cells down and a block starting at patch 60, patch 75 has offset 15 and lies
            // in column 1, row 3.
            c = offset / m_cellsDown;
            d = offset % m_cellsDown;
        }
        if (b.turned) {
            c = b.columns - 1 - c;
            d = m_cellsDown - 1 - d;
        }
        *block = &b;
        *column = c;
        *row = d;
        return true;
    }
    return false;
}

// Gives the cell in window coordinates, scroll position included. An empty rectangle means the
// patch is not on the shown sheet, and DrawPreview then leaves out the frame.
wxRect CReadPatchesDlg::GetPatchCellRect(int patch) const
{
    const PreviewBlock* block = nullptr;
    int c = 0, d = 0;
    if (!CellOfPatch(patch, &block, &c, &d))
        return wxRect();
    wxRect r(block->originX + static_cast<int>(c * m_cellWidth), m_originY + static_cast<int>(d * m_cellHeight), 0,
             0);
    // The same truncated edges as in RenderPageBitmap, so the frame sits exactly on the drawn
    // cell.
    r.width = static_cast<int>((c + 1) * m_cellWidth) - static_cast<int>(c * m_cellWidth);
    r.height = static_cast<int>((d + 1) * m_cellHeight) - static_cast<int>(d * m_cellHeight);
    // When strips are read the whole column is marked, from the top of the chart to its last cell.
    if (m_readStrips) {
        r.y = m_originY;
        r.height = static_cast<int>(m_cellsDown * m_cellHeight);
    }
    if (m_zoomed && m_pHScroll && m_pVScroll)
        r.Offset(-m_pHScroll->GetThumbPosition(), -m_pVScroll->GetThumbPosition());
    return r;
}

void CReadPatchesDlg::DrawPreview(wxDC& dc)
{
    wxWindow* preview = GetPreviewWindow();
    if (!preview || !m_pageBitmap.IsOk())
        return;
    const wxSize client = preview->GetClientSize();
    {
        // A bitmap can be selected into only one device context at a time, so this one is closed
        // again as soon as the copy is made.
        wxMemoryDC source(m_pageBitmap);
        int sx = 0, sy = 0;
        if (m_zoomed && m_pHScroll && m_pVScroll) {
            sx = m_pHScroll->GetThumbPosition();
            sy = m_pVScroll->GetThumbPosition();
        }
        dc.Blit(0, 0, client.x, client.y, &source, sx, sy);
    }
    // The frame is drawn over the copy, not into the bitmap. Blinking therefore needs a repaint
    // only, with no new drawing of the page.
    if (m_blink <= 0)
        return;
    wxRect r = GetPatchCellRect(GetFramedPatch());
    if (r.IsEmpty())
        return;
    // One pixel more puts the right and lower lines on the edge of the next cells. Two green lines
    // and a black one inside them keep the frame visible on light and dark patches.
    r.width += 1;
    r.height += 1;
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(wxColour(0, 255, 0)));
    dc.DrawRectangle(r);
    r.Deflate(1);
    dc.DrawRectangle(r);
    r.Deflate(1);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(r);
}

// Turns a click into a patch by undoing the steps of RenderPageBitmap: scroll, origin, cell size,
// half turn. Clicks are ignored during a scan and before the page has started.
void CReadPatchesDlg::OnPreviewClick(const wxPoint& at)
{
    if (m_scanning || !m_started)
        return;
    wxWindow* preview = GetPreviewWindow();
    if (!preview || !wxRect(preview->GetClientSize()).Contains(at))
        return;
    int x = at.x, y = at.y;
    if (m_zoomed && m_pHScroll && m_pVScroll) {
        x += m_pHScroll->GetThumbPosition();
        y += m_pVScroll->GetThumbPosition();
    }
    // Points above the chart are refused before dividing: the cast truncates towards zero, so a
    // point slightly above would otherwise count as row 0. The same goes for x in the loop.
    if (m_cellWidth <= 0 || m_cellHeight <= 0 || y < m_originY)
        return;
    int patch = -1;
    for (const PreviewBlock& block : m_blocks) {
        if (x < block.originX)
            continue;
        int c = static_cast<int>((x - block.originX) / m_cellWidth);
        int d = static_cast<int>((y - m_originY) / m_cellHeight);
        // A point beyond this block may belong to the next page on the sheet, so the search goes
        // on.
        if (c >= block.columns || d >= m_cellsDown)
            continue;
        if (block.turned) {
            c = block.columns - 1 - c;
            d = m_cellsDown - 1 - d;
        }
        // Checked after the turn, since the empty columns of a part-filled page change sides with
        // it. With 5 columns of which 4 are used, a click on the leftmost column of a turned page
        // becomes column 4 and is refused.
        if (c < 0 || d < 0 || c >= block.cellsAcross)
            continue;
        // When strips are read, a click anywhere in a column picks the strip's first patch.
        if (IsAutoScanner())
            patch = block.firstPatch + d * block.cellsAcross + c;
        else
            patch = block.firstPatch + c * m_cellsDown + (m_readStrips ? 0 : d);
        break;
    }
    if (patch < 0 || patch >= m_patchCount)
        return;
    RequestPatch(patch);
    RepaintPreview();
    UpdatePositionText();
    ScrollGridToPatch(patch, m_autoScroll, 1);
}

void CReadPatchesDlg::OnZoom()
{
    // The flag has to change before SetZoom runs, as the page drawn at its end goes by m_zoomed.
    // The button's label names what the next click will do.
    m_zoomed = m_zoomed ? 0 : 1;
    SetItemLabel(IDC_ZOOM, LoadStringResource(m_zoomed ? IDS_ZOOM_OUT_BUTTON : IDS_ZOOM_IN_BUTTON));
    SetZoom(m_zoomed);
}

void CReadPatchesDlg::SetZoom(int zoomed)
{
    wxWindow* preview = GetPreviewWindow();
    if (preview && m_pVScroll && m_pHScroll) {
        // Taken before the preview is resized: m_originX and m_originY still belong to the picture
        // drawn for this size, and place() scales them to the new one.
        const wxSize before = preview->GetClientSize();
        wxRect r = preview->GetRect();
        if (zoomed) {
            // Room is taken only for a bar that is not shown yet, so asking for the zoom twice
            // does not shrink the preview twice.
            if (!m_pVScroll->IsShown())
                r.width -= m_pVScroll->GetSize().x;
            if (!m_pHScroll->IsShown())
                r.height -= m_pHScroll->GetSize().y;
            preview->SetSize(r);
            for (wxScrollBar* bar : {m_pVScroll, m_pHScroll}) {
                bar->Enable();
                bar->Show();
            }
            const wxSize after = preview->GetClientSize();
            auto place = [](wxScrollBar* bar, int client, int oldClient, int origin) {
                // Client 200, old client 215 and origin 40 give a range of 598 and a position of
                // 24000 / 215 - 20 = 91: the chart's edge, three times enlarged, with 20 pixels to
                // spare. The clamp keeps the position within 0 to 398.
                const int range = 3 * (client - 1) + 1;
                int position = oldClient > 0 ? client * origin * 3 / oldClient - 20 : 0;
                position = std::clamp(position, 0, std::max(0, range - client));
                bar->SetScrollbar(position, client, range, client);
            };
            place(m_pHScroll, after.x, before.x, m_originX);
            place(m_pVScroll, after.y, before.y, m_originY);
        } else {
            // The bars must be tested before they are hidden below; that test tells whether their
            // room was taken from the preview and has to be given back.
            if (m_pVScroll->IsShown())
                r.width += m_pVScroll->GetSize().x;
            if (m_pHScroll->IsShown())
                r.height += m_pHScroll->GetSize().y;
            preview->SetSize(r);
            for (wxScrollBar* bar : {m_pVScroll, m_pHScroll}) {
                bar->Hide();
                bar->Disable();
            }
        }
    }
    // Comes last, because it replaces the origins that place() has just used and needs the
    // preview's new size.
    ShowPage(m_currentPage, 0);
}

void CReadPatchesDlg::ScrollPreview(int code, int position, wxScrollBar* bar)
{
    if (!bar || (bar != m_pVScroll && bar != m_pHScroll))
        return;
    // The thumb can go no further than the range less one page. The bars are moved here by hand,
    // so every code ends in the clamp below before the thumb is set.
    const int page = bar->GetPageSize();
    const int end = std::max(0, bar->GetRange() - page);
    int pos = bar->GetThumbPosition();
    switch (code) {
    // A line step is a third of the visible part and a page step all of it. An unknown code leaves
    // the thumb where it is.
    case 0: pos -= page / 3; break;
    case 1: pos += page / 3; break;
    case 2: pos -= page; break;
    case 3: pos += page; break;
    case 4:
    case 5: pos = position; break;
    case 6: pos = 0; break;
    case 7: pos = end; break;
    default: break;
    }
    bar->SetThumbPosition(std::clamp(pos, 0, end));
    RepaintPreview();
}

void CReadPatchesDlg::OnNextPage()
{
    ShowPage(m_currentPage + 1, 0);
    if (IsAutoScanner() && IsMeasuring()) {
        // The scanning reader's thread uploads the page now shown.
        m_state->m_currentPage = m_currentPage;
        // Set after the page number is stored, so the thread it wakes finds the new page. The
        // number comes from m_currentPage because ShowPage may have gone back to sheet 1.
        m_state->m_hPageChange.Set();
    }
}

void CReadPatchesDlg::OnPreviousPage()
{
    ShowPage(m_currentPage - 1, 0);
    if (IsAutoScanner() && IsMeasuring()) {
        m_state->m_currentPage = m_currentPage;
        m_state->m_hPageChange.Set();
    }
}

void CReadPatchesDlg::OnSplitPatches()
{
    // Brings the check box's state into the page first, since the drawing that follows goes by
    // m_splitPatches.
    UpdateDataExchange(true);
    ShowPage(m_currentPage, 0);
}

void CReadPatchesDlg::OnAutoScroll()
{
    UpdateDataExchange(true);
    // Ends by selecting the current patch, and scrolls to it if the option is now on. The preview
    // then follows to that patch's sheet as well.
    UpdateGridValues();
    if (m_autoScroll)
        ShowPage(m_currentPage, 1);
}

// ---- grid ------------------------------------------------------------------------------

CGridModel* CReadPatchesDlg::Grid() const
{
    // A separate model, when set, takes the place of the control for contents and selection.
    // Scrolling and repainting still need m_pGrid, which may be missing.
    if (m_pGridModel)
        return m_pGridModel;
    return m_pGrid;
}

void CReadPatchesDlg::SetUpGrid()
{
    if (!m_pWnd)
        return;
    // The control is made and bound once; the rows, titles and widths below are set again on each
    // call.
    if (!m_pGrid) {
        wxRect r(10, 10, 200, 200);
        if (wxWindow* frame = GetDlgItem(IDC_GRID_FRAME))
            r = frame->GetRect();
        m_pGrid = new CGridCtrl(m_pWnd, IDC_GRID, r.GetPosition(), r.GetSize());
        m_pGrid->SetName("ReadingGrid");
        m_pGrid->SetOwner(m_pWnd);
        m_pGrid->SetEditable(false);
        m_pGrid->SetRowResize(false);
        m_pGrid->SetColumnResize(false);
        m_pGrid->SetHeaderSort(false);
        m_pWnd->Bind(EVT_GRID_SELCHANGED, &CReadPatchesDlg::OnGridRowColChange, this, IDC_GRID);
    }
    CGridCtrl* grid = m_pGrid;
    grid->SetColumnCount(5);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(0);
    // The last patch's row plus one. For 25 patches in blocks of 10 that is 28: the title, 25
    // patches and 2 separators. Without patches the title row remains.
    grid->SetRowCount(std::max(PatchToGridRow(m_patchCount - 1) + 1, 1));
    static const unsigned kTitles[5] = {IDS_GRID_DEVICE_COLOR, IDS_GRID_MEASURED_COLOR, IDS_GRID_L, IDS_GRID_A,
                                         IDS_GRID_B};
    for (int c = 0; c < 5; ++c)
        grid->SetItemText(0, c, WxToUtf8(LoadStringResource(kTitles[c])));

    const std::vector<int> shown = PagesOnSheet(m_currentPage - 1);
    int block = m_pChart && !shown.empty() ? m_pChart->GetPatchesPerRow(shown.front()) : 0;
    if (IsAutoScanner() && m_pChart)
        block = m_pChart->GetRowsOfPage(0);
    // Only separators that have a patch after them are made thin: 20 patches in blocks of 10 have
    // one, 21 have two.
    if (block > 0)
        for (int i = 1; i <= (m_patchCount - 1) / block; ++i)
            grid->SetRowHeight(PatchToGridRow(i * block - 1) + 1, kSeparatorHeight);

    // Column widths share the width left of the scroll bar.
    int width = grid->GetClientSize().x;
    if (grid->GetTotalRowHeight() > grid->GetClientSize().y)
        width -= wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, grid);
    const int line = 1;
    // With a width of 400 the two colour columns get 49 each, L and a get (400 - 98) / 3 - 1 = 99
    // each, and the last column takes the remaining 103, rounding included.
    const int narrow = std::max(static_cast<int>(width * 0.125) - line, 1);
    grid->SetColumnWidth(0, narrow);
    grid->SetColumnWidth(1, narrow);
    const int value = std::max((width - 2 * grid->GetColumnWidth(1)) / 3 - line, 1);
    grid->SetColumnWidth(2, value);
    grid->SetColumnWidth(3, value);
    grid->SetColumnWidth(4, std::max(width - 2 * grid->GetColumnWidth(1) - 2 * grid->GetColumnWidth(3) - line, 1));

    // Body cells on white; the title row keeps the fixed cells' colour.
    const GridColor titles = grid->GetDefaultCell(true, false)->GetBackColor();
    grid->SetGridBkColor(0x00FFFFFFu);
    for (int c = 0; c < 5; ++c)
        grid->SetItemBkColor(0, c, titles);
    grid->ResetScrollBars();
    grid->Refresh();
}

void CReadPatchesDlg::FillGridPatchColors()
{
    CGridModel* grid = Grid();
    // The expected colours are filled in once; they are written again only after
    // m_gridColorsFilled has been set back to 0.
    if (m_gridColorsFilled || !grid || !m_patches)
        return;
    m_gridColorsFilled = 1;
    for (int i = 0; i < m_patchCount; ++i) {
        unsigned char rgb[3];
        DeviceToDisplay(rgb, PatchToChartIndex(i));
        grid->SetItemBkColor(PatchToGridRow(i), 0, GridColorOf(rgb));
    }
    WriteBaseCellListing();
    if (m_pGrid)
        m_pGrid->Refresh(false);
}

// A listing of every patch's grid row, record and colours for support.
void CReadPatchesDlg::WriteBaseCellListing()
{
    const std::string path = WxToUtf8(GetLogFolder()) + "BaseCell.txt";
    // The listing is written anew each time. If the file cannot be opened it is left out without a
    // message, and the page carries on.
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return;
    for (int i = 0; i < m_patchCount; ++i) {
        const int record = PatchToChartIndex(i);
        unsigned char rgb[3] = {255, 255, 255};
        DeviceToDisplay(rgb, record);
        // A record out of range gives no value; its line is still written, with zeros for the
        // channels and white as the display colour.
        const ColorValue* value = record >= 0 && record < m_patchCount ? &m_patches[record] : nullptr;
        if (value && value->kind == ColorKind::Cmyk16)
            std::fprintf(out, "i:\t%d\tiGrid:\t%d\tglobalIdx:\t%d\toC:\t%d\toM:\t%d\toY:\t%d\toK:\t%d\tdR:\t%d\tdG:\t%d\tdB:\t%d\n",
                         i, PatchToGridRow(i), record, ColorValueGet16(*value, 0), ColorValueGet16(*value, 1),
                         ColorValueGet16(*value, 2), ColorValueGet16(*value, 3), rgb[0], rgb[1], rgb[2]);
        else
            std::fprintf(out, "i:\t%d\tiGrid:\t%d\tglobalIdx:\t%d\toR:\t%d\toG:\t%d\toB:\t%d\tdR:\t%d\tdG:\t%d\tdB:\t%d\n",
                         i, PatchToGridRow(i), record, value ? ColorValueGet16(*value, 0) : 0,
                         value ? ColorValueGet16(*value, 1) : 0, value ? ColorValueGet16(*value, 2) : 0, rgb[0],
                         rgb[1], rgb[2]);
    }
    std::fclose(out);
}

// patch selects the grid row and chartIndex the values. Callers must have checked both, as well as
// the grid and the size of m_shownValues; nothing is checked here.
void CReadPatchesDlg::WriteGridRow(int patch, int chartIndex)
{
    CGridModel* grid = Grid();
    double v[3];
    {
        const std::unique_lock<std::mutex> lock = LockValues();
        std::copy(m_measuredValues + 3 * chartIndex, m_measuredValues + 3 * chartIndex + 3, v);
    }
    double* shown = m_shownValues.data() + 3 * chartIndex;
    const int row = PatchToGridRow(patch);
    for (int k = 0; k < 3; ++k) {
        if (InRange(v[k]))
            grid->SetItemTextFmt(row, 2 + k, "%.2f", v[k]);
        else
            grid->SetItemText(row, 2 + k, std::string());
        // Kept even when the value is out of range and its cell blank, so that UpdateGridValues
        // does not take the row for changed on its next pass.
        shown[k] = v[k];
    }
    if (InRange(v[0])) {
        unsigned char rgb[3];
        LabToDisplay(rgb, v);
        grid->SetItemBkColor(row, 1, GridColorOf(rgb));
    }
    ++m_rowsWritten;
}

// Writes only the rows whose values differ from those last shown, which keeps frequent calls
// cheap. m_shownValues is the memory for that and must hold three values for each patch.
void CReadPatchesDlg::UpdateGridValues()
{
    m_rowsWritten = 0;
    CGridModel* grid = Grid();
    if (!grid || !m_measuredValues || m_shownValues.size() < static_cast<std::size_t>(m_patchCount) * 3)
        return;
    const int last = std::min(m_lastValidPatch, m_patchCount - 1);
    for (int i = 0; i <= last; ++i) {
        const int k = PatchToChartIndex(i);
        if (k < 0 || k >= m_patchCount)
            continue;
        bool changed;
        {
            // The lock ends with this block, before WriteGridRow is called: that method locks the
            // values itself, and a std::mutex must not be locked twice by one thread.
            const std::unique_lock<std::mutex> lock = LockValues();
            const double* v = m_measuredValues + 3 * k;
            const double* shown = m_shownValues.data() + 3 * k;
            changed = v[0] != shown[0] || v[1] != shown[1] || v[2] != shown[2];
        }
        if (changed)
            WriteGridRow(i, k);
    }
    ScrollGridToPatch(m_currentPatch, m_autoScroll, 1);
}

// Like UpdateGridValues but without the comparison, for when the cells must be written again
// although the values are the same.
void CReadPatchesDlg::RewriteAllGridValues()
{
    m_rowsWritten = 0;
    if (!Grid() || !m_measuredValues || m_shownValues.size() < static_cast<std::size_t>(m_patchCount) * 3)
        return;
    for (int i = 0; i <= std::min(m_lastValidPatch, m_patchCount - 1); ++i) {
        const int k = PatchToChartIndex(i);
        if (k >= 0 && k < m_patchCount)
            WriteGridRow(i, k);
    }
    ScrollGridToPatch(m_currentPatch, m_autoScroll, 1);
}

// Empties cells of the grid and leaves m_measuredValues alone. Rows already shown as unread are
// skipped.
void CReadPatchesDlg::ClearGridValues(int first, int count)
{
    CGridModel* grid = Grid();
    if (!grid || m_shownValues.empty())
        return;
    // The end is counted from first as given, so a negative start shortens the range: first -2
    // with count 5 clears patches 0 to 2.
    for (int i = std::max(first, 0); i < first + count && i < m_patchCount; ++i) {
        double* shown = m_shownValues.data() + 3 * i;
        if (!InRange(shown[0]))
            continue;
        const int row = PatchToGridRow(i);
        for (int k = 0; k < 3; ++k) {
            grid->SetItemText(row, 2 + k, std::string());
            shown[k] = kUnread;
        }
        grid->SetItemBkColor(row, 1, 0x00FFFFFFu);
    }
}

void CReadPatchesDlg::ScrollGridToPatch(int patch, int scroll, int select)
{
    CGridModel* grid = Grid();
    if (!grid || patch < 0 || patch >= m_patchCount)
        return;
    const int row = PatchToGridRow(patch);
    if (select) {
        // Focus and selection start at column 1, so the expected colour in column 0 is not covered
        // by the selection.
        grid->SetFocusCell(row, 1);
        grid->SetSelectedRange(row, 1, row, 4);
    }
    if (!scroll || !m_pGrid)
        return;
    const int lastRow = PatchToGridRow(m_patchCount - 1);
    const int rowHeight = std::max(grid->GetRowHeight(std::min(1, lastRow)), 1);
    const int visible = std::max((m_pGrid->GetClientSize().y - grid->GetFixedRowHeight()) / rowHeight, 1);
    // Puts the patch in the middle of the view: for row 50 with 20 rows visible the top row
    // becomes 40. Near the start the clamp keeps it at row 1, below the titles.
    const int top = std::clamp(row - std::min(visible, lastRow) / 2, 1, std::max(lastRow, 1));
    // Rows above the top one: full rows and separators.
    int block = m_gridBlock;
    if (IsAutoScanner() && m_pChart)
        block = m_pChart->GetRowsOfPage(0);
    const int above = top - 1;
    // The scroll position is in pixels, and separators are lower than other rows. With a block of
    // 10 and top row 40, 39 rows lie above, 3 of them separators; at 18 pixels a row that makes 36
    // * 18 + 3 * 2 = 654.
    const int separators = block > 0 ? above / (block + 1) : 0;
    const int position = (above - separators) * rowHeight + separators * kSeparatorHeight;
    const int maxPosition = std::max(0, grid->GetScrollMax(GSB_VERT));
    grid->SetScrollPos32(GSB_VERT, std::min(position, maxPosition));
    m_pGrid->Refresh(false);
}

void CReadPatchesDlg::OnGridRowColChange(CGridNotifyEvent& event)
{
    event.Skip();
    CGridModel* grid = Grid();
    if (!grid || m_scanning || !m_started)
        return;
    const int row = grid->GetFocusCell().row;
    const int patch = GridRowToPatch(row);
    // The title row and the separators hold no patch, so the selection is moved on to a
    // neighbouring one.
    if (patch < 0) {
        // Storing the row before the nested call below also ends the recursion: if the focus could
        // not be moved, the second pass finds the same row and goes to the other branch.
        if (row != m_lastGridRow) {
            m_lastGridRow = row;
            // Takes the patch above the separator, or the one below if that is already current, so
            // the arrow keys cross it both ways. With a block of 10, row 11 leads from patch 9 to
            // 10 and from patch 10 to 9.
            int target = GridRowToPatch(row - 1);
            if (target == m_currentPatch)
                target = target + 1;
            target = std::clamp(target, 0, std::max(m_patchCount - 1, 0));
            // While this is set, the nested call leaves m_lastGridRow on the separator and does
            // not replace it with the patch's row.
            m_selecting = 1;
            ScrollGridToPatch(target, 0, 1);
            // The grid tells of a selection it was given, as a click would.
            OnGridRowColChange(event);
            m_selecting = 0;
        } else {
            m_lastGridRow = PatchToGridRow(m_currentPatch);
        }
        return;
    }
    if (!m_selecting)
        m_lastGridRow = row;
    // A refused request leaves picture and text as they are.
    if (RequestPatch(patch)) {
        // ShowPage is told to follow, so it works out the sheet from m_currentPatch, not from the
        // patch asked for here.
        if (m_autoScroll && m_pChart && GetSheetOfPatch(patch) != m_currentPage) {
            ShowPage(m_currentPage, 1);
        } else {
            RepaintPreview();
            UpdatePositionText();
        }
    }
}

// ---- position text ---------------------------------------------------------------------

wxString CReadPatchesDlg::GetPositionText(int controlId) const
{
    if (!m_pChart)
        return wxString();
    const int patch = GetFramedPatch();
    const int p = std::max(m_pChart->GetPageOfPatch(patch), 0);
    // Pages count from 0 in the chart but from 1 in FirstPatchOfPage.
    const int offset = patch - m_state->FirstPatchOfPage(p + 1);
    const int n = std::max(m_pChart->GetPatchesPerRow(p), 1);
    const int rows0 = m_pChart->GetRowsOfPage(0);
    // With 12 patches to a row, offset 27 is in chart row 3 at position 4.
    int chartRow = offset / n + 1;
    const int position = offset % n + 1;
    // In these modes the numbering runs on over the pages: row 3 of the second page becomes 8 when
    // the first page has 5 rows.
    if (m_readStrips || m_letterRows)
        chartRow += p * rows0;
    const bool hideAll = HidesPositionLabels() || IsAutoScanner();
    const bool showColumn = !hideAll;
    const bool showRow = !hideAll && !m_readStrips;
    switch (controlId) {
    case IDC_PAGE_VALUE:
        // The printed sheet, as the counter names it.
        return showColumn || showRow ? wxString::Format(LoadStringResource(IDS_POSITION_NUMBER_COMMA),
                                                        std::max(ChartSheetOfPage(*m_pChart, p), 0) + 1)
                                     : wxString();
    case IDC_COLUMN_VALUE:
        if (!showColumn)
            return wxString();
        // The form with a comma is used when a row value follows it; in strip reading the column
        // comes last.
        return wxString::Format(LoadStringResource(showRow ? IDS_POSITION_NUMBER_COMMA : IDS_POSITION_NUMBER),
                                chartRow);
    case IDC_ROW_VALUE: {
        if (!showRow)
            return wxString();
        if (!m_letterRows)
            return wxString::Format(LoadStringResource(IDS_POSITION_NUMBER), position);
        const int it = position - 1;
        char letters[16];
        // Up to 26 positions need a letter alone. Beyond that a number tells the rounds apart:
        // position 28 has it = 27 and reads B2, position 1 reads A1.
        if (n <= 26)
            std::snprintf(letters, sizeof letters, "%c", 'A' + it);
        else
            std::snprintf(letters, sizeof letters, "%c%d", 'A' + it % 26, it / 26 + 1);
        return wxString::Format(LoadStringResource(IDS_POSITION_LETTERS), letters);
    }
    default: return wxString();
    }
}

void CReadPatchesDlg::UpdatePositionText()
{
    if (!m_pChart || !m_pWnd)
        return;
    // These conditions match those in GetPositionText; if only one side is changed, a label can
    // stand beside an empty value.
    const bool hideAll = HidesPositionLabels() || IsAutoScanner();
    const bool showColumn = !hideAll;
    const bool showRow = !hideAll && !m_readStrips;
    const bool showAny = showColumn || showRow;
    // In view mode 1 the position labels and values are hidden, but their texts are still kept up
    // to date below.
    const bool data = m_viewMode != 1;
    ShowItem(IDC_READING_LABEL, showAny && data);
    ShowItem(IDC_PAGE_LABEL, showAny && data);
    ShowItem(IDC_PAGE_VALUE, showAny && data);
    ShowItem(IDC_COLUMN_LABEL, showColumn && data);
    ShowItem(IDC_COLUMN_VALUE, showColumn && data);
    ShowItem(IDC_ROW_LABEL, showRow && data);
    ShowItem(IDC_ROW_VALUE, showRow && data);
    for (int id : {IDC_PAGE_VALUE, IDC_COLUMN_VALUE, IDC_ROW_VALUE})
        SetItemLabel(id, GetPositionText(id));
}

// ---- data and graph views ---------------------------------------------------------------

void CReadPatchesDlg::OnViewData()
{
    UpdateDataExchange(true);
    // Grid and preview are brought up to date while still hidden, so the controls appear with
    // current contents.
    UpdateGridValues();
    ShowPage(m_currentPage, m_autoScroll);
    if (!m_pWnd)
        return;
    // Holds back painting until the method returns, so the change of many controls does not
    // flicker.
    wxWindowUpdateLocker lock(m_pWnd);
    ShowGraphControls(false);
    ShowDataControls(true);
    // ShowDataControls hides the scroll bars but does not show them again, so they are brought
    // back here, and only when zoomed.
    if (m_zoomed && m_pVScroll && m_pHScroll) {
        m_pVScroll->Show();
        m_pHScroll->Show();
    }
    UpdatePositionText();
}

void CReadPatchesDlg::OnViewGraph()
{
    UpdateDataExchange(true);
    // As in OnViewData, the contents are renewed before the controls are shown.
    UpdateGraph();
    if (!m_pWnd)
        return;
    wxWindowUpdateLocker lock(m_pWnd);
    ShowDataControls(false);
    ShowGraphControls(true);
}

void CReadPatchesDlg::ShowGraphControls(bool show)
{
    for (int id : {IDC_GRAPH, IDC_GRAPH_1032, IDC_GRAPH_1152, IDC_GRAPH_1368, IDC_GRAPH_1369, IDC_GRAPH_1370})
        ShowItem(id, show);
}

void CReadPatchesDlg::ShowDataControls(bool show)
{
    if (!m_pWnd)
        return;
    // Controls that the switch leaves alone, because they serve both views or are handled
    // elsewhere, as the graphs are by ShowGraphControls. A child of the page not listed here is
    // hidden with the data view, so a new control for both views has to be added.
    static const int kKept[] = {IDC_VIEW_DATA, IDC_VIEW_GRAPH,      IDC_IMPORT,         IDC_RESUME,
                                IDC_RESET,     IDC_CALIBRATE,       IDC_DEVICE_OPTIONS, IDC_AVERAGE,
                                IDC_EXPORT,    IDC_VIEW_CURRENT,    IDC_VIEW_DIFFERENCE, IDC_PLACE_FRAME,
                                IDC_GRID_FRAME, IDC_NO_INTERFACE,   IDC_GRAPH,          IDC_GRAPH_1032,
                                IDC_GRAPH_1152, IDC_GRAPH_1368,     IDC_GRAPH_1369,     IDC_GRAPH_1370};
    for (wxWindow* child : m_pWnd->GetChildren()) {
        const int id = child->GetId();
        if (std::find(std::begin(kKept), std::end(kKept), id) != std::end(kKept))
            continue;
        if (show && (id == IDC_VSCROLL || id == IDC_HSCROLL))
            continue;
        // The choice between strips and patches is switched only when the page offers both modes;
        // otherwise these two keep their state.
        if (!m_bothModes && (id == IDC_READ_STRIPS || id == IDC_READ_PATCHES))
            continue;
        if (id == IDC_AUTO_SCROLL && show)
            continue;
        child->Show(show);
    }
    // The loop has just shown all the position labels, also those that do not apply to the current
    // mode; this hides them again.
    if (show)
        UpdatePositionText();
}
