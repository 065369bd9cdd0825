/*
 * Keeps the grid's cells, sizes, selection, focus, sorting, scrolling, hit testing and keyboard
 * logic, and reaches the window through hooks such as Invalidate, ApplyScrollPos and NotifyOwner.
 * Cells are stored in m_RowData or, in virtual mode, filled on demand into one shared cell;
 * GetCell hides the difference. Geometry starts from m_idTopLeftCell, a cache derived from the
 * scroll position that is reset when counts, sizes or position change. Selection lives in cell
 * state bits and in m_SelectedCellMap, which SetItemState keeps in step. An edit runs from
 * OnEditCell through the cell to OnEndInPlaceEdit.
 */
#include "controls/grid/GridModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// One request record and one cell serve every virtual grid (UI thread only).
GridDispInfo& SharedDispInfo()
{
    static GridDispInfo info;
    return info;
}

CGridCell& SharedCell()
{
    static CGridCell cell;
    return cell;
}

} // namespace

CGridModel::CGridModel(int nRows, int nCols, int nFixedRows, int nFixedCols)
{
    // Set before the counts, because CreateCell returns null while no cell class is known.
    m_pRtcDefault = GridCellClassOf<CGridCell>();
    for (CGridDefaultCell* def : {&m_cellDefault, &m_cellFixedRowDef, &m_cellFixedColDef, &m_cellFixedRowColDef}) {
        def->SetGrid(this);
        def->SetTextColor(m_crWindowText);
        def->SetBackColor(def == &m_cellDefault ? m_crWindowColour : m_cr3DFace);
    }
    m_crGridBkColour = m_crShadow;
    SetRowCount(nRows);
    SetColumnCount(nCols);
    // The fixed counts come last: in stored mode they set state bits on cells that must already
    // exist.
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);
    m_SelectedCellMap.clear();
    m_PrevSelectedCellMap.clear();
}

// Walks m_RowData itself rather than the counts, since rows stored before a switch to virtual mode
// stay behind and need not match m_nRows.
CGridModel::~CGridModel()
{
    // Hooks of a derived grid are gone here: tear down without them.
    for (GridRow* row : m_RowData) {
        if (!row)
            continue;
        for (CGridCellBase* cell : *row)
            delete cell;
        delete row;
    }
    m_RowData.clear();
}

// ---------------------------------------------------------------- structure

bool CGridModel::IsValid(const CCellRange& r) const
{
    return r.minRow >= 0 && r.minCol >= 0 && r.maxRow >= 0 && r.maxCol >= 0 && r.maxRow < m_nRows &&
           r.maxCol < m_nCols && r.minRow <= r.maxRow && r.minCol <= r.maxCol;
}

// Shrinking destroys cells while the old count still holds. Growing raises m_nRows one row at a
// time, once that row has its slots filled, so running out of memory leaves the count at the rows
// that were completed and the result false.
bool CGridModel::SetRowCount(int nRows)
{
    if (nRows < 0)
        return false;
    if (nRows == m_nRows)
        return true;
    m_idTopLeftCell = CCellID();
    if (nRows < m_nFixedRows)
        m_nFixedRows = nRows;
    // The focus is dropped while the old row still exists, so that SetFocusCell can clear the
    // focused bit on the cell and repaint it.
    if (m_idCurrentCell.row >= nRows)
        SetFocusCell(-1, -1);

    bool result = true;
    if (!m_bVirtualMode && nRows < m_nRows) {
        for (int row = nRows; row < m_nRows; ++row) {
            if (m_RowData[row]) {
                for (int col = 0; col < m_nCols; ++col)
                    DestroyCell(row, col);
                delete m_RowData[row];
                m_RowData[row] = nullptr;
            }
        }
        m_nRows = nRows;
    }
    try {
        m_arRowHeights.resize(nRows);
        // Virtual mode keeps heights only; no row storage is touched, and the loop does nothing
        // when the count shrinks.
        if (m_bVirtualMode) {
            const int old = m_nRows;
            m_nRows = nRows;
            for (int row = old; row < nRows; ++row)
                m_arRowHeights[row] = m_cellDefault.GetHeight();
        } else {
            m_RowData.resize(nRows, nullptr);
            for (int row = m_nRows; row < nRows; ++row) {
                m_arRowHeights[row] = m_cellDefault.GetHeight();
                auto* data = new GridRow(m_nCols, nullptr);
                m_RowData[row] = data;
                for (int col = 0; col < m_nCols; ++col)
                    (*data)[col] = CreateCell(row, col);
                m_nRows++;
            }
        }
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        result = false;
    }
    SetModified(true);
    // Must follow the new counts and sizes, because the scroll range is computed from their
    // totals.
    ResetScrollBars();
    if (m_bAllowDraw)
        InvalidateAll();
    return result;
}

// Works like SetRowCount across every stored row, but m_nCols is raised only at the end, so until
// then GetCell refuses the new columns.
bool CGridModel::SetColumnCount(int nCols)
{
    if (nCols < 0)
        return false;
    if (nCols == m_nCols)
        return true;
    m_idTopLeftCell = CCellID();
    if (nCols < m_nFixedCols)
        m_nFixedCols = nCols;
    if (m_idCurrentCell.col >= nCols)
        SetFocusCell(-1, -1);

    bool result = true;
    const int oldCols = m_nCols;
    if (!m_bVirtualMode && nCols < m_nCols) {
        for (int row = 0; row < m_nRows; ++row) {
            if (!m_RowData[row])
                continue;
            for (int col = nCols; col < m_nCols; ++col)
                DestroyCell(row, col);
        }
    }
    try {
        m_arColWidths.resize(nCols);
        // New columns take their width from m_cellFixedColDef, whereas new rows take their height
        // from m_cellDefault; changing one default cell does not affect both.
        for (int col = oldCols; col < nCols; ++col)
            m_arColWidths[col] = m_cellFixedColDef.GetWidth();
        if (!m_bVirtualMode) {
            // All rows are widened with null slots before any cell is built, so every row has room
            // when the cells are filled in.
            for (int row = 0; row < m_nRows; ++row)
                if (m_RowData[row])
                    m_RowData[row]->resize(nCols, nullptr);
            for (int row = 0; row < m_nRows; ++row) {
                if (!m_RowData[row])
                    continue;
                for (int col = oldCols; col < nCols; ++col)
                    (*m_RowData[row])[col] = CreateCell(row, col);
            }
        }
        m_nCols = nCols;
    } catch (const std::bad_alloc&) {
        // Keep the old columns: every row array is at least that wide.
        m_nCols = std::min(oldCols, nCols);
        m_arColWidths.resize(m_nCols);
        ReportOutOfMemory();
        result = false;
    }
    SetModified(true);
    ResetScrollBars();
    if (m_bAllowDraw)
        InvalidateAll();
    return result;
}

// The set bits go in before the clear bits come out, so a bit named in both ends up cleared. With
// defaultColours, colours set earlier on the cell are lost, which is what happens when a cell
// crosses the border between fixed and scrollable.
void CGridModel::SetCellFixedBits(int row, int col, std::uint32_t set, std::uint32_t clear, bool defaultColours)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return;
    cell->SetState((cell->GetState() | set) & ~clear);
    if (defaultColours) {
        cell->SetTextColor(kGridDefaultColor);
        cell->SetBackColor(kGridDefaultColor);
    }
}

bool CGridModel::SetFixedRowCount(int nFixedRows)
{
    if (nFixedRows < 0)
        return false;
    if (nFixedRows == m_nFixedRows)
        return true;
    ResetSelectedRange();
    m_idTopLeftCell = CCellID();
    // Asking for 3 fixed rows in a grid of 2 grows the grid to 3. The new rows are built under the
    // old m_nFixedRows, so the loop below still has to mark their cells; the member itself changes
    // last.
    if (nFixedRows > m_nRows && !SetRowCount(nFixedRows))
        return false;
    if (m_idCurrentCell.row >= 0 && m_idCurrentCell.row < nFixedRows)
        SetFocusCell(-1, -1);
    if (!m_bVirtualMode) {
        if (nFixedRows > m_nFixedRows) {
            for (int row = m_nFixedRows; row < nFixedRows; ++row)
                for (int col = 0; col < m_nCols; ++col)
                    SetCellFixedBits(row, col, GVIS_FIXED | GVIS_FIXEDROW, 0, true);
        } else {
            // Going from 3 fixed rows to 1, rows 1 and 2 lose GVIS_FIXEDROW. Their cells in the
            // fixed columns keep GVIS_FIXED and their colours, because they are still fixed by
            // column.
            for (int row = nFixedRows; row < m_nFixedRows; ++row) {
                for (int col = 0; col < m_nCols; ++col) {
                    if (col < m_nFixedCols)
                        SetCellFixedBits(row, col, 0, GVIS_FIXEDROW, false);
                    else
                        SetCellFixedBits(row, col, 0, GVIS_FIXED | GVIS_FIXEDROW, true);
                }
            }
        }
    }
    m_nFixedRows = nFixedRows;
    InvalidateAll();
    return true;
}

// The counterpart of SetFixedRowCount with rows and columns exchanged. Going from 2 fixed columns
// to 0 with one fixed row, the cells in row 0 keep GVIS_FIXED and those from row 1 on lose it.
bool CGridModel::SetFixedColumnCount(int nFixedCols)
{
    if (nFixedCols < 0)
        return false;
    if (nFixedCols == m_nFixedCols)
        return true;
    if (nFixedCols > m_nCols && !SetColumnCount(nFixedCols))
        return false;
    if (m_idCurrentCell.col >= 0 && m_idCurrentCell.col < nFixedCols)
        SetFocusCell(-1, -1);
    ResetSelectedRange();
    m_idTopLeftCell = CCellID();
    if (!m_bVirtualMode) {
        if (nFixedCols > m_nFixedCols) {
            for (int row = 0; row < m_nRows; ++row)
                for (int col = m_nFixedCols; col < nFixedCols; ++col)
                    SetCellFixedBits(row, col, GVIS_FIXED | GVIS_FIXEDCOL, 0, true);
        } else {
            for (int col = nFixedCols; col < m_nFixedCols; ++col) {
                for (int row = 0; row < m_nRows; ++row) {
                    if (row < m_nFixedRows)
                        SetCellFixedBits(row, col, 0, GVIS_FIXEDCOL, false);
                    else
                        SetCellFixedBits(row, col, 0, GVIS_FIXED | GVIS_FIXEDCOL, true);
                }
            }
        }
    }
    m_nFixedCols = nFixedCols;
    InvalidateAll();
    return true;
}

bool CGridModel::DeleteAllItems()
{
    // Comes first, because clearing selection and focus reaches the cells through GetCell, which
    // needs the counts and the storage intact.
    ResetSelectedRange();
    m_arColWidths.clear();
    m_arRowHeights.clear();
    if (!m_bVirtualMode) {
        for (int row = 0; row < static_cast<int>(m_RowData.size()); ++row) {
            if (!m_RowData[row])
                continue;
            for (int col = 0; col < static_cast<int>(m_RowData[row]->size()); ++col)
                DestroyCell(row, col);
            delete m_RowData[row];
        }
        m_RowData.clear();
    }
    m_idCurrentCell = CCellID();
    m_nRows = m_nFixedRows = m_nCols = m_nFixedCols = 0;
    m_idTopLeftCell = CCellID();
    ResetScrollBars();
    SetModified(true);
    return true;
}

// Applies to cells created from now on; existing ones are not rebuilt. The class is held by
// pointer, so it has to outlive its use here.
bool CGridModel::SetDefaultCellType(const GridCellClass* cls)
{
    if (!cls || !cls->create)
        return false;
    m_pRtcDefault = cls;
    return true;
}

// Returns null when no class is set or memory runs out. Callers put that null into the slot, where
// GetCell reports it as a missing cell, so code that uses cells has to test for null. A cell in
// the corner receives both GVIS_FIXEDROW and GVIS_FIXEDCOL.
CGridCellBase* CGridModel::CreateCell(int row, int col)
{
    if (!m_pRtcDefault || !m_pRtcDefault->create)
        return nullptr;
    CGridCellBase* cell = nullptr;
    try {
        cell = m_pRtcDefault->create();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!cell)
        return nullptr;
    cell->SetGrid(this);
    cell->SetCoords(row, col);
    std::uint32_t state = cell->GetState();
    if (col < m_nFixedCols)
        state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (row < m_nFixedRows)
        state |= GVIS_FIXED | GVIS_FIXEDROW;
    cell->SetState(state);
    cell->SetFormat(cell->GetDefaultCell()->GetFormat());
    return cell;
}

void CGridModel::DestroyCell(int row, int col)
{
    if (row < 0 || row >= static_cast<int>(m_RowData.size()) || !m_RowData[row])
        return;
    GridRow& data = *m_RowData[row];
    if (col < 0 || col >= static_cast<int>(data.size()))
        return;
    // Setting the state to 0 also takes the cell out of m_SelectedCellMap. A cell outside the
    // current counts cannot be reached through GetCell, so its key is erased directly.
    if (IsValid(row, col))
        SetItemState(row, col, 0);
    else
        m_SelectedCellMap.erase(CellKey(row, col));
    delete data[col];
    // No stale pointer: the slot reads as a missing cell from now on.
    data[col] = nullptr;
}

CGridDefaultCell* CGridModel::GetDefaultCell(bool fixedRow, bool fixedCol)
{
    if (fixedRow && fixedCol)
        return &m_cellFixedRowColDef;
    if (fixedRow)
        return &m_cellFixedRowDef;
    if (fixedCol)
        return &m_cellFixedColDef;
    return &m_cellDefault;
}

// Compares addresses, so a copy of a default cell does not count as one.
bool CGridModel::IsDefaultCell(const CGridCellBase* cell) const
{
    return cell == &m_cellDefault || cell == &m_cellFixedColDef || cell == &m_cellFixedRowDef ||
           cell == &m_cellFixedRowColDef;
}

// In stored mode this is the cell itself, and changes to it last. In virtual mode it is the one
// shared cell, refilled by the next call for any position: use it before calling again, and copy
// it when two cells are needed at once, as StableCell does. Null means an invalid position or an
// empty slot.
CGridCellBase* CGridModel::GetCell(int row, int col)
{
    if (!IsValid(row, col))
        return nullptr;
    if (!m_bVirtualMode) {
        if (row >= static_cast<int>(m_RowData.size()) || !m_RowData[row])
            return nullptr;
        const GridRow& data = *m_RowData[row];
        return col < static_cast<int>(data.size()) ? data[col] : nullptr;
    }

    const bool fixedRow = row < m_nFixedRows, fixedCol = col < m_nFixedCols;
    CGridDefaultCell* def = GetDefaultCell(fixedRow, fixedCol);
    GridDispInfo& info = SharedDispInfo();
    GridItem& item = info.item;
    item.row = row;
    item.col = col;
    item.mask = 0xFFFFFFFFu;
    item.state = 0;
    // The request starts out with the values of the matching default cell, so whatever the owner
    // leaves untouched falls back to them.
    item.format = def->GetFormat();
    item.image = def->GetImage();
    item.bkClr = def->GetBackColor();
    item.fgClr = def->GetTextColor();
    item.lParam = def->GetData();
    item.font = def->GetFont() ? *def->GetFont() : GridFont{};
    item.margin = def->GetMargin();
    item.text.clear();
    // Virtual cells store no state, so the bits are rebuilt from the selection map, the fixed
    // counts and m_idCurrentCell. The owner receives them in item.state and can change them,
    // because the field is copied into the cell after the request.
    if (m_bEnableSelection && m_SelectedCellMap.count(CellKey(row, col)))
        item.state |= GVIS_SELECTED;
    if (fixedRow)
        item.state |= GVIS_FIXED | GVIS_FIXEDROW;
    if (fixedCol)
        item.state |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (m_idCurrentCell == CCellID(row, col))
        item.state |= GVIS_FOCUSED;

    // A callback takes the place of the request to the owner; one grid does not use both for the
    // same cell.
    if (m_pfnCallback)
        m_pfnCallback(&info, m_lParam);
    else
        SendDispInfoRequest(info);

    CGridCell& cell = SharedCell();
    cell.SetGrid(this);
    cell.SetState(item.state);
    cell.SetFormat(item.format);
    cell.SetImage(item.image);
    cell.SetBackColor(item.bkClr);
    cell.SetTextColor(item.fgClr);
    cell.SetData(item.lParam);
    cell.SetFont(&item.font);
    cell.SetMargin(item.margin);
    cell.SetText(item.text);
    return &cell;
}

// Gives -1 for a row outside the grid, which is distinct from 0, the height of a row that keyboard
// movement passes over.
int CGridModel::GetRowHeight(int row) const
{
    return row >= 0 && row < static_cast<int>(m_arRowHeights.size()) && row < m_nRows ? m_arRowHeights[row] : -1;
}

int CGridModel::GetColumnWidth(int col) const
{
    return col >= 0 && col < static_cast<int>(m_arColWidths.size()) && col < m_nCols ? m_arColWidths[col] : -1;
}

// Zero is accepted and hides the row from keyboard movement. The scroll range is brought up to
// date, but no repaint is asked for here.
bool CGridModel::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= m_nRows || height < 0)
        return false;
    m_arRowHeights[row] = height;
    ResetScrollBars();
    return true;
}

bool CGridModel::SetColumnWidth(int col, int width)
{
    if (col < 0 || col >= m_nCols || width < 0)
        return false;
    m_arColWidths[col] = width;
    ResetScrollBars();
    return true;
}

int CGridModel::GetFixedRowHeight() const
{
    int h = 0;
    for (int r = 0; r < m_nFixedRows; ++r)
        h += m_arRowHeights[r];
    return h;
}

int CGridModel::GetFixedColumnWidth() const
{
    int w = 0;
    for (int c = 0; c < m_nFixedCols; ++c)
        w += m_arColWidths[c];
    return w;
}

int CGridModel::GetTotalRowHeight() const
{
    int h = 0;
    for (int r = 0; r < m_nRows; ++r)
        h += m_arRowHeights[r];
    return h;
}

int CGridModel::GetTotalColumnWidth() const
{
    int w = 0;
    for (int c = 0; c < m_nCols; ++c)
        w += m_arColWidths[c];
    return w;
}

// ---------------------------------------------------------------- items

bool CGridModel::SetItemText(int row, int col, const std::string& text)
{
    // A virtual grid has no stored cell to write to; the shared one would be refilled at the next
    // GetCell.
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    cell->SetText(text);
    SetModified(true, row, col);
    return true;
}

bool CGridModel::SetItemTextFmt(int row, int col, const char* format, ...)
{
    if (m_bVirtualMode || !format)
        return false;
    va_list args;
    va_start(args, format);
    // The list is read twice, which va_list does not allow without a copy: first to measure, then
    // to write. For "%d-%d" with 10 and 20 the length is 5, the buffer gets 6 to hold the
    // terminator, and the string is cut back to 5. An empty result or a formatting error stores an
    // empty text.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return SetItemText(row, col, text);
}

std::string CGridModel::GetItemText(int row, int col)
{
    CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetText() : std::string();
}

bool CGridModel::SetItemBkColor(int row, int col, GridColor color)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    cell->SetBackColor(color);
    return true;
}

bool CGridModel::SetItemTextColor(int row, int col, GridColor color)
{
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    cell->SetTextColor(color);
    return true;
}

// Replaces all bits, so a caller that wants to change one reads GetItemState first. The selection
// map is brought in line before the cell is written, by comparing the old selection with the new
// bit. In virtual mode the result is false although the map has been updated.
bool CGridModel::SetItemState(int row, int col, std::uint32_t state)
{
    const bool selected = IsCellSelected(row, col);
    const std::uint64_t key = CellKey(row, col);
    if (selected && !(state & GVIS_SELECTED))
        m_SelectedCellMap.erase(key);
    else if (!selected && (state & GVIS_SELECTED))
        m_SelectedCellMap[key] = CCellID(row, col);
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(row, col);
    if (!cell)
        return false;
    cell->SetState(state);
    return true;
}

std::uint32_t CGridModel::GetItemState(int row, int col)
{
    CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->GetState() : 0;
}

bool CGridModel::IsItemEditing(int row, int col)
{
    CGridCellBase* cell = GetCell(row, col);
    return cell && cell->IsEditing();
}

// A negative row or column means the whole grid. Marking one cell also marks the grid, but
// clearing one cell leaves the grid's flag as it was.
void CGridModel::SetModified(bool modified, int row, int col)
{
    // A change with no column given, or one in the sorted column, can break the order, so the grid
    // stops counting as sorted.
    if (col < 0 || col == m_nSortColumn)
        SetSortColumn(-1);
    if (row >= 0 && col >= 0) {
        if (CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(row, col)) {
            if (modified)
                cell->SetState(cell->GetState() | GVIS_MODIFIED);
            else
                cell->SetState(cell->GetState() & ~GVIS_MODIFIED);
        }
        if (modified)
            m_bModified = true;
    } else {
        m_bModified = modified;
    }
    // Once the grid's flag is off, no cell may keep GVIS_MODIFIED, so the bit is removed from
    // every stored cell.
    if (!m_bModified && !m_bVirtualMode) {
        for (int r = 0; r < m_nRows; ++r)
            for (int c = 0; c < m_nCols; ++c)
                if (CGridCellBase* cell = GetCell(r, c))
                    cell->SetState(cell->GetState() & ~GVIS_MODIFIED);
    }
}

// ---------------------------------------------------------------- settings

void CGridModel::EnableSelection(bool enable)
{
    // Runs under the old flag: SetSelectedRange does nothing once selection is off, and the
    // selected cells would stay marked.
    ResetSelectedRange();
    m_bEnableSelection = enable;
}

void CGridModel::SetSingleSelection(bool single)
{
    ResetSelectedRange();
    m_bSingleSelection = single;
}

// Turning drawing back on repaints everything once. ResetScrollBars gives up while drawing is off,
// so after a batch of changes pass true for resetScrollBars to bring the scroll range up to date.
void CGridModel::SetRedraw(bool allow, bool resetScrollBars)
{
    if (allow && !m_bAllowDraw) {
        m_bAllowDraw = true;
        InvalidateAll();
    }
    m_bAllowDraw = allow;
    if (resetScrollBars)
        ResetScrollBars();
}

void CGridModel::SetVirtualMode(bool on)
{
    if (on == m_bVirtualMode)
        return;
    // Clears selection and focus under the old mode, because the two modes keep that state in
    // different places.
    ResetSelectedRange();
    m_bVirtualMode = on;
    // The stored rows stay as they were; sizes follow the counts.
    if (!on) {
        const int stored = static_cast<int>(m_RowData.size());
        // A grid with 10 stored rows that was set to 20 while virtual is found out of step here
        // and gets 20 rows of new cells; the old contents are lost. With unchanged counts the
        // stored cells come back as they were.
        if (stored != m_nRows || std::any_of(m_RowData.begin(), m_RowData.end(), [&](const GridRow* r) {
                return r && static_cast<int>(r->size()) != m_nCols;
            })) {
            // Counts changed while virtual: rebuild the storage to match.
            for (int row = 0; row < stored; ++row) {
                if (!m_RowData[row])
                    continue;
                for (CGridCellBase* cell : *m_RowData[row])
                    delete cell;
                delete m_RowData[row];
            }
            m_RowData.assign(m_nRows, nullptr);
            for (int row = 0; row < m_nRows; ++row) {
                m_RowData[row] = new GridRow(m_nCols, nullptr);
                for (int col = 0; col < m_nCols; ++col)
                    (*m_RowData[row])[col] = CreateCell(row, col);
            }
        }
    }
    InvalidateAll();
}

// ---------------------------------------------------------------- sorting

void CGridModel::SetSortColumn(int col)
{
    // The header cells in row 0 of both the old and the new column are repainted; -1 stands for no
    // sorted column.
    if (m_nSortColumn >= 0)
        InvalidateCellRect(0, m_nSortColumn);
    m_nSortColumn = col;
    if (col >= 0)
        InvalidateCellRect(0, col);
}

// The order follows the current C locale, as strcoll does. A missing cell compares equal to
// anything.
int CGridModel::CompareCellText(const CGridCellBase* a, const CGridCellBase* b, GridLParam)
{
    if (!a || !b)
        return 0;
    return std::strcoll(a->GetText().c_str(), b->GetText().c_str());
}

bool CGridModel::SortTextItems(int col, bool ascending, GridLParam data)
{
    return SortItems(m_pfnCompare ? m_pfnCompare : &CGridModel::CompareCellText, col, ascending, data);
}

bool CGridModel::SortItems(GridCompareFunc compare, int col, bool ascending, GridLParam data)
{
    SetSortColumn(col);
    m_bAscending = ascending;
    // State bits travel with the cell objects when rows are swapped, while m_SelectedCellMap and
    // m_idCurrentCell name positions. Both are cleared before any row moves, or they would end up
    // pointing at other cells.
    ResetSelectedRange();
    SetFocusCell(-1, -1);
    if (!compare)
        return false;
    return SortItemsRange(compare, col, ascending, data, m_nFixedRows, -1);
}

// In stored mode returns the cell and leaves keep alone. In virtual mode copies the shared cell
// into keep, which is allocated on first use and then reused, so the result holds until the next
// call with the same keep.
const CGridCellBase* CGridModel::StableCell(int row, int col, std::unique_ptr<CGridCell>& keep)
{
    CGridCellBase* cell = GetCell(row, col);
    if (!cell || !m_bVirtualMode)
        return cell;
    if (!keep)
        keep = std::make_unique<CGridCell>();
    keep->CopyFrom(*cell);
    return keep.get();
}

void CGridModel::SwapRows(int r1, int r2)
{
    if (!m_bVirtualMode) {
        GridRow* a = m_RowData[r1];
        GridRow* b = m_RowData[r2];
        if (a && b) {
            for (int col = 0; col < m_nCols; ++col) {
                // Only pointers change places, so texts and formats are not copied, but each cell
                // has to be told its new coordinates.
                std::swap((*a)[col], (*b)[col]);
                if ((*a)[col])
                    (*a)[col]->SetCoords(r1, col);
                if ((*b)[col])
                    (*b)[col]->SetCoords(r2, col);
            }
        }
    }
    std::swap(m_arRowHeights[r1], m_arRowHeights[r2]);
}

// A quicksort around the middle row. For c, a, b ascending, the pivot is a: c and a are swapped,
// lo becomes 1 and hi 0, and the call for rows 1 to 2 turns c, b into b, c. Rows that compare
// equal may change their relative order. A range of fewer than two rows returns false, and the
// recursive calls ignore the result.
bool CGridModel::SortItemsRange(GridCompareFunc compare, int col, bool ascending, GridLParam data, int low, int high)
{
    if (col >= m_nCols)
        return false;
    if (high == -1)
        high = m_nRows - 1;
    if (low >= high)
        return false;

    // In virtual mode every request reuses one cell: compare copies.
    std::unique_ptr<CGridCell> keepPivot, keepA, keepB;
    // In stored mode this points at the cell object, which stays the same even when SwapRows moves
    // it to another row, so the pivot value holds for the whole pass.
    const CGridCellBase* pivot = StableCell((low + high) / 2, col, keepPivot);
    int lo = low, hi = high;
    while (lo <= hi) {
        if (ascending) {
            while (lo < high && compare(StableCell(lo, col, keepA), pivot, data) < 0)
                ++lo;
            while (hi > low && compare(StableCell(hi, col, keepA), pivot, data) > 0)
                --hi;
        } else {
            while (lo < high && compare(StableCell(lo, col, keepA), pivot, data) > 0)
                ++lo;
            while (hi > low && compare(StableCell(hi, col, keepA), pivot, data) < 0)
                --hi;
        }
        if (lo <= hi) {
            if (compare(StableCell(lo, col, keepA), StableCell(hi, col, keepB), data) != 0)
                SwapRows(lo, hi);
            // Both ends move on even when the two cells compare equal and nothing was swapped;
            // otherwise the loop would not finish.
            ++lo;
            --hi;
        }
    }
    if (low < hi)
        SortItemsRange(compare, col, ascending, data, low, hi);
    if (lo < high)
        SortItemsRange(compare, col, ascending, data, lo, high);
    return true;
}

// ---------------------------------------------------------------- focus and selection

CCellID CGridModel::SetFocusCell(int row, int col)
{
    const CCellID cell(row, col);
    if (cell == m_idCurrentCell)
        return m_idCurrentCell;
    const CCellID prev = m_idCurrentCell;
    // A position in the fixed area is pushed to the nearest scrollable cell: with one fixed row,
    // 0, 2 becomes 1, 2. The value -1 means no focus and is left as it is.
    if (row != -1)
        row = std::max(row, m_nFixedRows);
    if (col != -1)
        col = std::max(col, m_nFixedCols);
    // Updated before the cells are touched, since a virtual GetCell derives GVIS_FOCUSED from this
    // member and would otherwise still report the old cell as focused.
    m_idCurrentCell = CCellID(row, col);

    if (IsValid(prev)) {
        SetItemState(prev.row, prev.col, GetItemState(prev.row, prev.col) & ~GVIS_FOCUSED);
        RedrawCell(prev.row, prev.col);
        if (m_bTrackFocusCell) {
            // With focus tracking on, the header cells of a column are repainted only if the
            // column changed, and likewise those of a row.
            if (prev.col != m_idCurrentCell.col)
                for (int r = 0; r < m_nFixedRows; ++r)
                    RedrawCell(r, prev.col);
            if (prev.row != m_idCurrentCell.row)
                for (int c = 0; c < m_nFixedCols; ++c)
                    RedrawCell(prev.row, c);
        }
    }
    if (IsValid(m_idCurrentCell)) {
        SetItemState(row, col, GetItemState(row, col) | GVIS_FOCUSED);
        RedrawCell(row, col);
        if (m_bTrackFocusCell) {
            if (prev.col != m_idCurrentCell.col)
                for (int r = 0; r < m_nFixedRows; ++r)
                    RedrawCell(r, col);
            if (prev.row != m_idCurrentCell.row)
                for (int c = 0; c < m_nFixedCols; ++c)
                    RedrawCell(row, c);
        }
    }
    return prev;
}

void CGridModel::RedrawOrInvalidate(int row, int col, bool force)
{
    if (force)
        RedrawCell(row, col);
    else
        InvalidateCellRect(row, col);
}

// With select true this replaces the selection: old cells are cleared, those in
// m_PrevSelectedCellMap are added back, then the range is marked. With select false only the range
// is unmarked. Bounds of -1 select nothing, which is how ResetSelectedRange empties the selection.
void CGridModel::SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool forceRedraw, bool select)
{
    if (!m_bEnableSelection)
        return;
    const CCellRange visible = HasWindow() ? GetVisibleNonFixedCellRange() : CCellRange();
    const bool visibleValid = IsValid(visible);

    // Fixed cells cannot be part of the range: with one fixed row, rows 0 to 4 become 1 to 4.
    // Negative bounds pass through untouched, because they stand for no range.
    if (minRow >= 0 && minRow < m_nFixedRows)
        minRow = m_nFixedRows;
    if (maxRow >= 0 && maxRow < m_nFixedRows)
        maxRow = m_nFixedRows;
    if (minCol >= 0 && minCol < m_nFixedCols)
        minCol = m_nFixedCols;
    if (maxCol >= 0 && maxCol < m_nFixedCols)
        maxCol = m_nFixedCols;
    // Single selection keeps the cell at the maximum corner.
    if (m_bSingleSelection) {
        minRow = maxRow;
        minCol = maxCol;
    }
    const CCellRange range(minRow, minCol, maxRow, maxCol);
    const bool allBounds = minRow >= 0 && minCol >= 0 && maxRow >= 0 && maxCol >= 0;

    if (select) {
        const auto old = m_SelectedCellMap; // SetItemState edits the set
        for (const auto& [key, cell] : old) {
            if (IsValid(cell)) {
                SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) & ~GVIS_SELECTED);
                m_SelectedCellMap.erase(key);
                // Cells inside the new range are not repainted here; the last loop finds them
                // unselected, marks them again and repaints them.
                if (!range.InRange(cell.row, cell.col) && visibleValid && visible.InRange(cell.row, cell.col))
                    RedrawOrInvalidate(cell.row, cell.col, forceRedraw);
            } else {
                m_SelectedCellMap.erase(key);
            }
        }
        // The kept cells come back only for a real range and when several cells may be selected,
        // so a reset is not undone here.
        if (!((m_bListMode && m_bSingleRowSelection) || m_bSingleSelection) && allBounds) {
            for (const auto& [key, cell] : m_PrevSelectedCellMap) {
                if (!IsValid(cell))
                    continue;
                SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | GVIS_SELECTED);
                if (visibleValid && visible.InRange(cell.row, cell.col))
                    RedrawOrInvalidate(cell.row, cell.col, forceRedraw);
            }
        }
    }

    // A range that reaches past the last row or column is ignored as a whole, not trimmed: maxRow
    // 10 in a grid of 10 rows selects nothing.
    if (allBounds && maxRow < m_nRows && maxCol < m_nCols && minRow <= maxRow && minCol <= maxCol) {
        for (int row = minRow; row <= maxRow; ++row) {
            for (int col = minCol; col <= maxCol; ++col) {
                const bool selected = IsCellSelected(row, col);
                if (select == selected)
                    continue;
                const std::uint32_t state = GetItemState(row, col);
                SetItemState(row, col, select ? (state | GVIS_SELECTED) : (state & ~GVIS_SELECTED));
                if (visibleValid && visible.InRange(row, col))
                    RedrawOrInvalidate(row, col, forceRedraw);
            }
        }
    }
}

void CGridModel::ResetSelectedRange()
{
    // The kept cells are forgotten as well, or the next selection would bring them back.
    m_PrevSelectedCellMap.clear();
    SetSelectedRange(-1, -1, -1, -1, false, true);
    SetFocusCell(-1, -1);
}

void CGridModel::SelectAllCells()
{
    if (!m_bEnableSelection)
        return;
    SetSelectedRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1, false, true);
}

// Selects whole columns between the anchor m_SelectionStartCell and the given cell, in either
// direction: anchor column 5 and cell column 2 select columns 2 to 5. With m_bSingleColSelection
// the anchor is ignored.
void CGridModel::SelectColumns(CCellID cell, bool forceRedraw, bool select)
{
    if (!m_bEnableSelection || !IsValid(cell) || cell.col < m_nFixedCols)
        return;
    if (m_bSingleColSelection)
        SetSelectedRange(m_nFixedRows, cell.col, m_nRows - 1, cell.col, forceRedraw, select);
    else
        SetSelectedRange(m_nFixedRows, std::min(m_SelectionStartCell.col, cell.col), m_nRows - 1,
                         std::max(m_SelectionStartCell.col, cell.col), forceRedraw, select);
}

void CGridModel::SelectRows(CCellID cell, bool forceRedraw, bool select)
{
    if (!m_bEnableSelection || !IsValid(cell) || cell.row < m_nFixedRows)
        return;
    // m_bSingleRowSelection has an effect only together with list mode; otherwise the rows from
    // the anchor to the cell are taken.
    if (m_bListMode && m_bSingleRowSelection)
        SetSelectedRange(cell.row, m_nFixedCols, cell.row, m_nCols - 1, forceRedraw, select);
    else
        SetSelectedRange(std::min(m_SelectionStartCell.row, cell.row), m_nFixedCols,
                         std::max(m_SelectionStartCell.row, cell.row), m_nCols - 1, forceRedraw, select);
}

void CGridModel::SelectCells(CCellID cell, bool forceRedraw, bool select)
{
    if (!m_bEnableSelection || !IsValid(cell) || cell.row < m_nFixedRows || cell.col < m_nFixedCols)
        return;
    if (m_bSingleSelection && select) {
        SetSelectedRange(cell.row, cell.col, cell.row, cell.col, forceRedraw, select);
        return;
    }
    // The block spans the anchor and the cell whichever way it was drawn: anchor 5, 3 and cell 2,
    // 6 select rows 2 to 5 and columns 3 to 6.
    SetSelectedRange(std::min(m_SelectionStartCell.row, cell.row), std::min(m_SelectionStartCell.col, cell.col),
                     std::max(m_SelectionStartCell.row, cell.row), std::max(m_SelectionStartCell.col, cell.col),
                     forceRedraw, select);
}

// What gets selected depends on m_MouseMode, so callers set it before coming here; in other modes
// nothing happens.
void CGridModel::OnSelecting(CCellID cell)
{
    if (!m_bEnableSelection)
        return;
    switch (m_MouseMode) {
    case MOUSE_SELECT_ALL: SelectAllCells(); break;
    case MOUSE_SELECT_COL: SelectColumns(cell, false, true); break;
    case MOUSE_SELECT_ROW: SelectRows(cell, false, true); break;
    case MOUSE_SELECT_CELLS: SelectCells(cell, false, true); break;
    default: break;
    }
}

void CGridModel::SelectAll()
{
    // The owner hears of the change before and after, but the answer is not looked at, so it
    // cannot prevent the selection.
    SendNotifyToOwner(m_LeftClickDownCell.row, m_LeftClickDownCell.col, GVN_SELCHANGING);
    SelectAllCells();
    SendNotifyToOwner(m_idCurrentCell.row, m_idCurrentCell.col, GVN_SELCHANGED);
}

bool CGridModel::IsCellSelected(int row, int col)
{
    if (!m_bEnableSelection)
        return false;
    // The map is asked directly in virtual mode, which saves requesting the whole cell from the
    // owner.
    if (m_bVirtualMode)
        return m_SelectedCellMap.count(CellKey(row, col)) != 0;
    CGridCellBase* cell = GetCell(row, col);
    return cell && cell->IsSelected();
}

bool CGridModel::IsCellEditable(int row, int col)
{
    return m_bEditable && IsValid(row, col) && !(GetItemState(row, col) & GVIS_READONLY);
}

void CGridModel::OnFixedRowClick(CCellID cell)
{
    if (!IsValid(cell))
        return;
    if (m_bSortOnClick) {
        OnSetWaitCursor(true);
        // A click on the sorted column turns the order round; another column starts ascending.
        // After an edit in the sorted column m_nSortColumn is -1, so the next click starts
        // ascending as well.
        const bool ascending = cell.col == m_nSortColumn ? !m_bAscending : true;
        SortTextItems(cell.col, ascending, 0);
        InvalidateAll();
        OnSetWaitCursor(false);
    }
    // Follows the sort, because SortItems clears the selection. A click in the corner selects
    // everything.
    if (m_bFixedRowSelection) {
        m_MouseMode = cell.col < m_nFixedCols ? MOUSE_SELECT_ALL : MOUSE_SELECT_COL;
        OnSelecting(cell);
    }
}

void CGridModel::OnFixedColumnClick(CCellID cell)
{
    if (!IsValid(cell) || !m_bFixedColumnSelection)
        return;
    m_MouseMode = cell.row < m_nFixedRows ? MOUSE_SELECT_ALL : MOUSE_SELECT_ROW;
    OnSelecting(cell);
}

// ---------------------------------------------------------------- geometry

CCellID CGridModel::GetTopLeftNonFixedCell(bool force)
{
    if (!force && m_idTopLeftCell.row >= 0 && m_idTopLeftCell.col >= 0)
        return m_idTopLeftCell;
    const int vPos = GetScrollPos32(GSB_VERT), hPos = GetScrollPos32(GSB_HORZ);
    int col = m_nFixedCols, x = 0;
    while (x < hPos && col < m_nCols - 1)
        x += GetColumnWidth(col++);
    int row = m_nFixedRows, y = 0;
    while (y < vPos && row < m_nRows - 1)
        y += GetRowHeight(row++);
    m_idTopLeftCell = CCellID(row, col);
    return m_idTopLeftCell;
}

// The last row and column in the result may be only partly in view. With a fixed height of 20,
// rows of 20 and a client bottom of 70, the sums are 40, 60 and 80, so the third row from the top
// ends the range. The optional rectangle covers everything from 0, 0 to the end of the cells or of
// the client area, whichever comes first.
CCellRange CGridModel::GetVisibleNonFixedCellRange(GridRect* rect, bool force)
{
    const GridRect client = ClientRect();
    const CCellID tl = GetTopLeftNonFixedCell(force);

    int bottom = GetFixedRowHeight();
    int i = tl.row;
    for (; i < m_nRows; ++i) {
        bottom += GetRowHeight(i);
        if (bottom >= client.bottom) {
            bottom = client.bottom;
            break;
        }
    }
    // When the rows run out before the client area does, i equals m_nRows and has to be pulled
    // back by one.
    const int maxRow = std::min(i, m_nRows - 1);

    int right = GetFixedColumnWidth();
    i = tl.col;
    for (; i < m_nCols; ++i) {
        right += GetColumnWidth(i);
        if (right >= client.right) {
            right = client.right;
            break;
        }
    }
    const int maxCol = std::min(i, m_nCols - 1);
    if (rect)
        *rect = GridRect{0, 0, right, bottom};
    return CCellRange(tl.row, tl.col, maxRow, maxCol);
}

// Fixed cells are measured from 0, the others from the end of the fixed area and the current
// top-left cell. With a fixed width of 30, a left column of 4 and columns of 50, column 6 starts
// at 130. Cells scrolled off above or to the left give false, but those beyond the right or bottom
// edge still get an origin.
bool CGridModel::GetCellOrigin(int row, int col, GridPoint& p)
{
    if (!IsValid(row, col))
        return false;
    const CCellID tl = GetTopLeftNonFixedCell();
    if ((row >= m_nFixedRows && row < tl.row) || (col >= m_nFixedCols && col < tl.col))
        return false;
    p.x = 0;
    if (col < m_nFixedCols) {
        for (int i = 0; i < col; ++i)
            p.x += GetColumnWidth(i);
    } else {
        p.x = GetFixedColumnWidth();
        for (int i = tl.col; i < col; ++i)
            p.x += GetColumnWidth(i);
    }
    p.y = 0;
    if (row < m_nFixedRows) {
        for (int i = 0; i < row; ++i)
            p.y += GetRowHeight(i);
    } else {
        p.y = GetFixedRowHeight();
        for (int i = tl.row; i < row; ++i)
            p.y += GetRowHeight(i);
    }
    return true;
}

bool CGridModel::GetCellRect(int row, int col, GridRect& rect)
{
    GridPoint p;
    if (!GetCellOrigin(row, col, p))
        return false;
    rect.left = p.x;
    rect.top = p.y;
    // The right and bottom edges are inclusive: origin 130 and width 50 give a right edge of 179.
    rect.right = p.x + GetColumnWidth(col) - 1;
    rect.bottom = p.y + GetRowHeight(row) - 1;
    return true;
}

// The two directions are worked out separately, so a point below the last row can yield a valid
// column with row -1. Callers therefore check the whole cell. Without allowFixed, a point over the
// fixed area leaves its coordinate unset.
CCellID CGridModel::GetCellFromPoint(GridPoint point, bool allowFixed)
{
    CCellID cell;
    const CCellID tl = GetTopLeftNonFixedCell();
    if (!allowFixed && !IsValid(tl))
        return CCellID();
    const int fixedW = GetFixedColumnWidth(), fixedH = GetFixedRowHeight();

    if (point.x < 0) {
        cell.col = -1;
    } else if (point.x < fixedW) {
        if (allowFixed) {
            int x = 0, col = 0;
            for (; col < m_nFixedCols; ++col) {
                x += GetColumnWidth(col);
                if (x > point.x)
                    break;
            }
            cell.col = col < m_nFixedCols ? col : -1;
        }
    } else {
        int x = fixedW, col = tl.col;
        for (; col < m_nCols; ++col) {
            x += GetColumnWidth(col);
            // The first pixel after a column belongs to the next one: with columns of 50 from 0,
            // point 49 is in the first and point 50 in the second. Hidden columns cannot be hit,
            // as their sum does not grow.
            if (x > point.x)
                break;
        }
        cell.col = col < m_nCols ? col : -1;
    }

    if (point.y < 0) {
        cell.row = -1;
    } else if (point.y < fixedH) {
        if (allowFixed) {
            int y = 0, row = 0;
            for (; row < m_nFixedRows; ++row) {
                y += GetRowHeight(row);
                if (y > point.y)
                    break;
            }
            cell.row = row < m_nFixedRows ? row : -1;
        }
    } else {
        int y = fixedH, row = tl.row;
        for (; row < m_nRows; ++row) {
            y += GetRowHeight(row);
            if (y > point.y)
                break;
        }
        cell.row = row < m_nRows ? row : -1;
    }
    return cell;
}

GridPoint CGridModel::GetPointInCell(int row, int col, GridPoint point)
{
    GridPoint origin;
    if (!GetCellOrigin(row, col, origin))
        return GridPoint{};
    return GridPoint{point.x - origin.x, point.y - origin.y};
}

bool CGridModel::IsCellVisible(int row, int col)
{
    if (!HasWindow())
        return false;
    const CCellID tl = GetTopLeftNonFixedCell();
    if ((row >= m_nFixedRows && row < tl.row) || (col >= m_nFixedCols && col < tl.col))
        return false;
    const GridRect client = ClientRect();
    if (col < m_nFixedCols) {
        int x = 0;
        // Each test comes before the width is added, so the last one looks at the left edge of the
        // cell asked for. A cell that is only partly in view counts as visible; EnsureVisible does
        // the finer check.
        for (int i = 0; i <= col; ++i) {
            if (x >= client.right)
                return false;
            x += GetColumnWidth(i);
        }
    } else {
        int x = GetFixedColumnWidth();
        for (int i = tl.col; i <= col; ++i) {
            if (x >= client.right)
                return false;
            x += GetColumnWidth(i);
        }
    }
    if (row < m_nFixedRows) {
        int y = 0;
        for (int i = 0; i <= row; ++i) {
            if (y >= client.bottom)
                return false;
            y += GetRowHeight(i);
        }
    } else {
        int y = GetFixedRowHeight();
        for (int i = tl.row; i <= row; ++i) {
            if (y >= client.bottom)
                return false;
            y += GetRowHeight(i);
        }
    }
    return true;
}

bool CGridModel::InvalidateCellRect(int row, int col)
{
    if (!HasWindow() || !m_bAllowDraw || !IsValid(row, col) || !IsCellVisible(row, col))
        return false;
    GridRect rect;
    if (!GetCellRect(row, col, rect))
        return false;
    // GetCellRect gives inclusive edges, while Invalidate takes exclusive ones; without this the
    // last pixel row and column would stay stale.
    rect.right++;
    rect.bottom++;
    Invalidate(&rect);
    return true;
}

bool CGridModel::RedrawCell(int row, int col)
{
    return InvalidateCellRect(row, col);
}

bool CGridModel::MouseOverRowResizeArea(GridPoint point)
{
    if (point.x >= GetFixedColumnWidth())
        return false;
    const CCellID cell = GetCellFromPoint(point);
    GridPoint start;
    if (!GetCellOrigin(cell.row, cell.col, start))
        return false;
    const int endy = start.y + GetRowHeight(cell.row);
    // Either edge of the cell counts, except the top of row 0, which has no row above it to
    // resize. With a capture range of 3 and a row from 20 to 40, points 20 to 22 and 38 to 39 hit.
    return (point.y - start.y < m_nResizeCaptureRange && cell.row != 0) || endy - point.y < m_nResizeCaptureRange;
}

bool CGridModel::MouseOverColumnResizeArea(GridPoint point)
{
    if (point.y >= GetFixedRowHeight())
        return false;
    const CCellID cell = GetCellFromPoint(point);
    GridPoint start;
    if (!GetCellOrigin(cell.row, cell.col, start))
        return false;
    const int endx = start.x + GetColumnWidth(cell.col);
    return (point.x - start.x < m_nResizeCaptureRange && cell.col != 0) || endx - point.x < m_nResizeCaptureRange;
}

// Calls visit for the corner, the fixed columns, the fixed rows and then the scrollable cells,
// skipping missing ones. In virtual mode the cell passed is the shared one, so visit must be done
// with it when it returns.
CCellRange CGridModel::VisitCellsToPaint(const GridRect& clip, const CellVisitor& visit, GridRect* visibleRect)
{
    GridRect visRect;
    const CCellRange vis = GetVisibleNonFixedCellRange(&visRect);
    if (visibleRect)
        *visibleRect = visRect;
    const int fixedH = GetFixedRowHeight(), fixedW = GetFixedColumnWidth();
    const CCellID tl = GetTopLeftNonFixedCell();
    // Announces the range about to be read, so that the owner can fetch it in one go. The hint
    // with a default range at the end tells it that painting is over.
    if (m_bVirtualMode)
        SendCacheHint(vis);

    auto drawCell = [&](int row, int col, const GridRect& rect) {
        if (CGridCellBase* cell = GetCell(row, col))
            visit(row, col, *cell, rect);
    };
    // Corner: always drawn.
    GridRect rect;
    // Edges are inclusive, so starting at -1 puts the first cell at 0.
    rect.bottom = -1;
    for (int row = 0; row < m_nFixedRows; ++row) {
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + GetRowHeight(row) - 1;
        rect.right = -1;
        for (int col = 0; col < m_nFixedCols; ++col) {
            rect.left = rect.right + 1;
            rect.right = rect.left + GetColumnWidth(col) - 1;
            drawCell(row, col, rect);
        }
    }
    // Clip is exclusive at right and bottom.
    auto block = [&](int firstRow, int lastRow, int y0, int firstCol, int lastCol, int x0) {
        GridRect r;
        r.bottom = y0 - 1;
        for (int row = firstRow; row >= 0 && row <= lastRow; ++row) {
            r.top = r.bottom + 1;
            r.bottom = r.top + GetRowHeight(row) - 1;
            if (r.top >= clip.bottom)
                break;
            // Rows above the clip are passed over but still counted, as the position of later rows
            // depends on their height. The first row below the clip ends the loop. With no fixed
            // rows or columns the last index is -1 and the block is empty.
            if (r.bottom < clip.top)
                continue;
            r.right = x0 - 1;
            for (int col = firstCol; col >= 0 && col <= lastCol; ++col) {
                r.left = r.right + 1;
                r.right = r.left + GetColumnWidth(col) - 1;
                if (r.left >= clip.right)
                    break;
                if (r.right < clip.left)
                    continue;
                drawCell(row, col, r);
            }
        }
    };
    block(tl.row, vis.maxRow, fixedH, 0, m_nFixedCols - 1, 0);
    block(0, m_nFixedRows - 1, 0, tl.col, vis.maxCol, fixedW);
    block(tl.row, vis.maxRow, fixedH, tl.col, vis.maxCol, fixedW);
    if (m_bVirtualMode)
        SendCacheHint(CCellRange());
    return vis;
}

// ---------------------------------------------------------------- scrolling

int CGridModel::GetScrollPos32(int bar, bool) const
{
    return m_scrollPos[bar == GSB_VERT ? 1 : 0];
}

bool CGridModel::SetScrollPos32(int bar, int pos, bool)
{
    m_idTopLeftCell = CCellID();
    // As a scroll bar does: the thumb's page cannot run past the maximum.
    const int i = bar == GSB_VERT ? 1 : 0;
    const int max = GetScrollMax(bar);
    // For 1000 pixels of content the maximum is 999; with a page of 200 the limit is 999 - 199 =
    // 800, which shows exactly the last page. With a page of 0 the limit is the maximum itself.
    const int limit = std::max(0, max - std::max(m_scrollPage[i] - 1, 0));
    m_scrollPos[i] = std::clamp(pos, 0, limit);
    ApplyScrollPos(bar, m_scrollPos[i]);
    return true;
}

// m_nBarState holds 1 for the horizontal and 2 for the vertical bar and must match what is on
// screen, since ResetScrollBars uses it to work out the area without bars. ShowScrollBar is called
// only on a change.
void CGridModel::EnableScrollBars(int bar, bool show)
{
    if (bar == GSB_HORZ || bar == GSB_BOTH) {
        if (((m_nBarState & 1) != 0) != show) {
            ShowScrollBar(GSB_HORZ, show);
            m_nBarState = show ? (m_nBarState | 1) : (m_nBarState & ~1);
        }
    }
    if (bar == GSB_VERT || bar == GSB_BOTH) {
        if (((m_nBarState & 2) != 0) != show) {
            ShowScrollBar(GSB_VERT, show);
            m_nBarState = show ? (m_nBarState | 2) : (m_nBarState & ~2);
        }
    }
}

void CGridModel::ResetScrollBars()
{
    // Dropped ahead of the early returns, because sizes may have changed even when there is no
    // window or drawing is off.
    m_idTopLeftCell = CCellID();
    if (!m_bAllowDraw || !HasWindow())
        return;
    GridRect rect = ClientRect();
    if (rect.IsEmpty())
        return;
    // The client area excludes bars that are showing. Adding them back makes the decision below
    // independent of whether they are on screen now.
    if (m_nBarState & 2)
        rect.right += ScrollBarWidth();
    if (m_nBarState & 1)
        rect.bottom += ScrollBarHeight();
    const int fixedW = GetFixedColumnWidth(), fixedH = GetFixedRowHeight();
    if (rect.left + fixedW >= rect.right || rect.top + fixedH >= rect.bottom) {
        // Keep the visibility bits exact: go through EnableScrollBars.
        EnableScrollBars(GSB_BOTH, false);
        m_nVScrollMax = m_nHScrollMax = 0;
        m_scrollPage[0] = m_scrollPage[1] = 0;
        ApplyScrollInfo(GSB_HORZ, 0, 0);
        ApplyScrollInfo(GSB_VERT, 0, 0);
        SetScrollPos32(GSB_HORZ, 0);
        SetScrollPos32(GSB_VERT, 0);
        return;
    }
    const int virtH = GetTotalRowHeight() - fixedH;
    const int virtW = GetTotalColumnWidth() - fixedW;
    int w = rect.Width(), h = rect.Height();
    // One bar takes room from the other direction. With an area of 300 by 200, no fixed cells,
    // content of 290 by 250 and bars of 17, the vertical bar leaves 283 of width, which no longer
    // holds 290, so a horizontal bar is needed too.
    if (h - fixedH < virtH)
        w -= ScrollBarWidth();
    if (w - fixedW < virtW)
        h -= ScrollBarHeight();
    const int viewH = h - fixedH, viewW = w - fixedW;

    if (viewH < virtH) {
        EnableScrollBars(GSB_VERT, true);
        m_nVScrollMax = virtH - 1;
    } else {
        EnableScrollBars(GSB_VERT, false);
        m_nVScrollMax = 0;
    }
    if (viewW < virtW) {
        EnableScrollBars(GSB_HORZ, true);
        m_nHScrollMax = virtW - 1;
    } else {
        EnableScrollBars(GSB_HORZ, false);
        m_nHScrollMax = 0;
    }
    // The page sizes and maxima are stored before the positions are set again, because
    // SetScrollPos32 clamps against them.
    m_scrollPage[0] = m_nHScrollMax > 0 ? viewW : 0;
    m_scrollPage[1] = m_nVScrollMax > 0 ? viewH : 0;
    ApplyScrollInfo(GSB_HORZ, m_nHScrollMax, m_scrollPage[0]);
    ApplyScrollInfo(GSB_VERT, m_nVScrollMax, m_scrollPage[1]);
    // Positions cannot pass the new limits.
    SetScrollPos32(GSB_HORZ, m_scrollPos[0]);
    SetScrollPos32(GSB_VERT, m_scrollPos[1]);
}

void CGridModel::InvalidateBelowFixedRows()
{
    GridRect rect = ClientRect();
    rect.top = GetFixedRowHeight();
    Invalidate(&rect);
}

void CGridModel::OnScroll(int bar, int code, int trackPos)
{
    // The edit lies at a fixed place in the window and would not move along with its cell.
    EndEditing();
    if (code > GSB_BOTTOM)
        return;
    const bool vert = bar == GSB_VERT;
    const int pos = GetScrollPos32(bar);
    const CCellID tl = GetTopLeftNonFixedCell();
    const GridRect client = ClientRect();
    const int maxPos = vert ? m_nVScrollMax : m_nHScrollMax;
    const int count = vert ? m_nRows : m_nCols;
    const int fixedCount = vert ? m_nFixedRows : m_nFixedCols;
    const int fixedSize = vert ? GetFixedRowHeight() : GetFixedColumnWidth();
    auto size = [&](int i) { return vert ? GetRowHeight(i) : GetColumnWidth(i); };
    auto invalidateScrolled = [&]() {
        GridRect rect = client;
        if (vert)
            rect.top = fixedSize;
        else
            rect.left = fixedSize;
        Invalidate(&rect);
    };
    const int first = vert ? tl.row : tl.col;

    switch (code) {
    case GSB_LINEDOWN:
        if (pos < maxPos) {
            int i = first;
            // Hidden rows or columns at the top are passed over, so that one step moves by one
            // cell that can be seen: from position 100 with a first row of 25 to 125.
            while (i < count - 1 && size(i) == 0)
                ++i;
            if (i < 0 || i >= count)
                break;
            SetScrollPos32(bar, pos + size(i));
            // SetScrollPos32 clamps, so at the end of the range the position may stay the same and
            // there is nothing to repaint.
            if (GetScrollPos32(bar) != pos)
                invalidateScrolled();
        }
        break;
    case GSB_LINEUP:
        // The second test guarantees a scrollable row or column before the first one, so i stays
        // out of the fixed area.
        if (pos > 0 && first > fixedCount) {
            int i = first - 1;
            while (i > fixedCount && size(i) == 0)
                --i;
            SetScrollPos32(bar, std::max(0, pos - size(i)));
            invalidateScrolled();
        }
        break;
    case GSB_PAGEDOWN:
        if (pos < maxPos) {
            const int extent = (vert ? client.Height() : client.Width()) - fixedSize;
            SetScrollPos32(bar, std::min(pos + extent, maxPos));
            invalidateScrolled();
        }
        break;
    case GSB_PAGEUP:
        if (pos > 0) {
            const int extent = (vert ? client.Height() : client.Width()) - fixedSize;
            SetScrollPos32(bar, std::max(pos - extent, 0));
            invalidateScrolled();
        }
        break;
    case GSB_THUMBPOSITION:
    case GSB_THUMBTRACK: {
        SetScrollPos32(bar, trackPos);
        m_idTopLeftCell = CCellID();
        const CCellID now = GetTopLeftNonFixedCell();
        // The view starts on whole cells, so while the thumb is dragged a repaint is needed only
        // when the top-left cell changes.
        if (!(now == tl))
            invalidateScrolled();
        break;
    }
    case GSB_TOP:
        if (pos > 0) {
            SetScrollPos32(bar, 0);
            InvalidateAll();
        }
        break;
    case GSB_BOTTOM:
        if (pos < maxPos) {
            SetScrollPos32(bar, maxPos);
            InvalidateAll();
        }
        break;
    default: break;
    }
}

// Works in two passes: first one line step for each column or row with a size between the view and
// the target, then single steps until the cell fits. Does nothing while drawing is off.
void CGridModel::EnsureVisible(int row, int col)
{
    if (!m_bAllowDraw)
        return;
    KeyboardFocusSave();
    const CCellRange vis = GetVisibleNonFixedCellRange();
    // The distances are signed and only a positive one causes scrolling. With columns 3 to 7 in
    // view and column 9 wanted, right is 2 and left is -6, so two steps go to the right.
    int right = col - vis.maxCol;
    int left = vis.minCol - col;
    int down = row - vis.maxRow;
    int up = vis.minRow - row;

    for (int c = vis.maxCol + 1; right > 0 && c <= col; ++c, --right)
        if (GetColumnWidth(c) > 0)
            OnScroll(GSB_HORZ, GSB_LINERIGHT);
    for (int c = vis.minCol - 1; left > 0 && c >= col; --c, --left)
        if (GetColumnWidth(c) > 0)
            OnScroll(GSB_HORZ, GSB_LINELEFT);
    for (int r = vis.maxRow + 1; down > 0 && r <= row; ++r, --down)
        if (GetRowHeight(r) > 0)
            OnScroll(GSB_VERT, GSB_LINEDOWN);
    for (int r = vis.minRow - 1; up > 0 && r >= row; --r, --up)
        if (GetRowHeight(r) > 0)
            OnScroll(GSB_VERT, GSB_LINEUP);

    GridRect rect;
    const GridRect client = ClientRect();
    // The first pass counts cells, not pixels, so a wide target may still be cut off at the right
    // or bottom. Scrolling goes on until it fits, or until it touches the fixed area because it is
    // larger than the view.
    if (GetCellRect(row, col, rect)) {
        // Bounded by the scroll range: each step moves or the loop ends.
        while (rect.right > client.right && rect.left > GetFixedColumnWidth()) {
            const int before = GetScrollPos32(GSB_HORZ);
            OnScroll(GSB_HORZ, GSB_LINERIGHT);
            if (GetScrollPos32(GSB_HORZ) == before || !GetCellRect(row, col, rect))
                break;
        }
        while (rect.bottom > client.bottom && rect.top > GetFixedRowHeight()) {
            const int before = GetScrollPos32(GSB_VERT);
            OnScroll(GSB_VERT, GSB_LINEDOWN);
            if (GetScrollPos32(GSB_VERT) == before || !GetCellRect(row, col, rect))
                break;
        }
    }
    KeyboardFocusRestore();
}

// ---------------------------------------------------------------- keyboard

bool CGridModel::OnKeyDown(unsigned key, bool shift, bool ctrl)
{
    if (!IsValid(m_idCurrentCell))
        return true;
    if (ctrl && key == 'A') {
        SelectAll();
        return true;
    }
    bool runDefault = false;
    CCellID next = m_idCurrentCell;
    bool vertScroll = false, horzScroll = false, wrapped = false;
    const bool isTab = key == GVK_TAB;
    const bool tabShift = isTab && shift;

    switch (key) {
    case GVK_DELETE:
        // Clears the text through EditItemText, so read-only cells and the owner's refusal are
        // respected.
        EditItemText(m_idCurrentCell.row, m_idCurrentCell.col, "");
        break;
    case GVK_DOWN: {
        int r = next.row + 1;
        // Rows of height 0 are skipped. If only such rows follow, next stays as it is and the
        // focus does not move.
        while (r < m_nRows && GetRowHeight(r) == 0)
            ++r;
        if (r < m_nRows)
            next.row = r;
        break;
    }
    case GVK_UP: {
        int r = next.row - 1;
        while (r >= m_nFixedRows && GetRowHeight(r) == 0)
            --r;
        if (r >= m_nFixedRows)
            next.row = r;
        break;
    }
    case GVK_RIGHT:
    case GVK_TAB:
        if (key == GVK_RIGHT || !shift) {
            int c = next.col + 1;
            if (isTab) {
                // Tab past the last column goes on in the first scrollable column of the next row;
                // in the last row it does not wrap.
                if (c >= m_nCols && next.row < m_nRows - 1) {
                    next.row++;
                    next.col = m_nFixedCols;
                    wrapped = true;
                    break;
                }
                runDefault = true;
            }
            if (c >= m_nCols)
                break;
            while (c < m_nCols && GetColumnWidth(c) == 0)
                ++c;
            if (c < m_nCols)
                next.col = c;
            break;
        }
        // Only Tab with Shift gets here, as each path through the block above ends in a break.
        [[fallthrough]];
    case GVK_LEFT: {
        int c = next.col - 1;
        if (isTab) {
            if (c == m_nFixedCols - 1 && next.row > m_nFixedRows) {
                next.row--;
                next.col = m_nCols - 1;
                wrapped = true;
                break;
            }
            runDefault = true;
        }
        if (c < m_nFixedCols)
            break;
        while (c >= m_nFixedCols && GetColumnWidth(c) == 0)
            --c;
        if (c >= m_nFixedCols)
            next.col = c;
        break;
    }
    case GVK_NEXT: {
        // The focus moves by as many rows as the view did, so it keeps its place on screen: when
        // the top row goes from 10 to 25, row 12 becomes 27. If the view cannot move, the focus
        // goes to the last row.
        const CCellID before = GetTopLeftNonFixedCell();
        OnScroll(GSB_VERT, GSB_PAGEDOWN);
        vertScroll = true;
        const CCellID after = GetTopLeftNonFixedCell();
        if (after.row != before.row)
            next.row = std::min(m_nRows - 1, next.row + (after.row - before.row));
        else
            next.row = m_nRows - 1;
        break;
    }
    case GVK_PRIOR: {
        const CCellID before = GetTopLeftNonFixedCell();
        OnScroll(GSB_VERT, GSB_PAGEUP);
        vertScroll = true;
        const CCellID after = GetTopLeftNonFixedCell();
        if (after.row != before.row)
            next.row = std::max(m_nFixedRows, next.row - (before.row - after.row));
        else
            next.row = m_nFixedRows;
        break;
    }
    case GVK_HOME:
        if (ctrl) {
            OnScroll(GSB_VERT, GSB_TOP);
            next.row = m_nFixedRows;
            vertScroll = true;
        }
        OnScroll(GSB_HORZ, GSB_LEFT);
        horzScroll = true;
        next.col = m_nFixedCols;
        // Home stops at the first column that has a width; Ctrl adds the move to the first row.
        while (next.col < m_nCols - 1 && GetColumnWidth(next.col) == 0)
            next.col++;
        while (next.row < m_nRows - 1 && GetRowHeight(next.row) == 0)
            next.row++;
        break;
    case GVK_END:
        if (ctrl) {
            OnScroll(GSB_VERT, GSB_BOTTOM);
            next.row = m_nRows - 1;
            vertScroll = true;
        }
        OnScroll(GSB_HORZ, GSB_RIGHT);
        horzScroll = true;
        next.col = m_nCols - 1;
        while (next.col > m_nFixedCols + 1 && GetColumnWidth(next.col) == 0)
            next.col--;
        while (next.row > m_nFixedRows + 1 && GetRowHeight(next.row) == 0)
            next.row--;
        break;
    case GVK_F2:
        // GVK_LBUTTON makes the edit behave as if opened by a click: the caret goes to the end and
        // the arrow keys stay inside the text.
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, GridPoint{-1, -1}, GVK_LBUTTON);
        break;
    default:
        return true;
    }

    if (next == m_idCurrentCell)
        return runDefault;

    // Borrows the mouse selection code for one step by setting its mode, and leaves it alone while
    // a mouse selection is under way. Without Shift the anchor moves to the new cell; with Shift
    // it stays, so the selection stretches from it. Tab moves the anchor in either case.
    if (m_MouseMode == MOUSE_NOTHING) {
        m_PrevSelectedCellMap.clear();
        m_MouseMode = m_bListMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
        if (!shift || isTab)
            m_SelectionStartCell = next;
        OnSelecting(next);
        m_MouseMode = MOUSE_NOTHING;
    }
    SetFocusCell(next);

    if (!IsCellVisible(next.row, next.col)) {
        if (isTab) {
            if (tabShift) {
                if (wrapped) {
                    OnScroll(GSB_VERT, GSB_LINEUP);
                    vertScroll = true;
                    // Going back over a row border lands in the last column, so the view jumps to
                    // the right end; wrapping forward jumps to the left end.
                    SetScrollPos32(GSB_HORZ, m_nHScrollMax);
                } else {
                    OnScroll(GSB_HORZ, GSB_LINELEFT);
                    horzScroll = true;
                }
            } else {
                if (wrapped) {
                    OnScroll(GSB_VERT, GSB_LINEDOWN);
                    vertScroll = true;
                    SetScrollPos32(GSB_HORZ, 0);
                } else {
                    OnScroll(GSB_HORZ, GSB_LINERIGHT);
                    horzScroll = true;
                }
            }
        } else if (key == GVK_LEFT) {
            OnScroll(GSB_HORZ, GSB_LINELEFT);
            horzScroll = true;
        } else if (key == GVK_RIGHT) {
            OnScroll(GSB_HORZ, GSB_LINERIGHT);
            horzScroll = true;
        } else if (key == GVK_UP) {
            OnScroll(GSB_VERT, GSB_LINEUP);
            vertScroll = true;
        } else if (key == GVK_DOWN) {
            OnScroll(GSB_VERT, GSB_LINEDOWN);
            vertScroll = true;
        }
        EnsureVisible(next.row, next.col);
        InvalidateAll();
    }
    // Needed even when the block above was skipped, because IsCellVisible accepts a cell that is
    // partly cut off.
    EnsureVisible(next.row, next.col);
    if (horzScroll)
        OnScroll(GSB_HORZ, GSB_ENDSCROLL);
    if (vertScroll)
        OnScroll(GSB_VERT, GSB_ENDSCROLL);
    return runDefault;
}

// Typing over the focus cell opens an edit with that character. Escape is left out, and so is Tab
// when the grid handles it itself.
void CGridModel::OnChar(unsigned ch, bool ctrl)
{
    if (!ctrl && m_MouseMode == MOUSE_NOTHING && ch != GVK_ESCAPE && !(ch == GVK_TAB && m_bHandleTabKey))
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, GridPoint{-1, -1}, ch);
}

// ---------------------------------------------------------------- editing

void CGridModel::OnEditCell(int row, int col, GridPoint point, unsigned nChar)
{
    if (!IsValid(row, col) || !IsCellEditable(row, col))
        return;
    // Scrolling comes before the rectangle is taken, since it moves the cell within the window.
    EnsureVisible(row, col);
    GridRect rect;
    if (!IsCellVisible(row, col) || !GetCellRect(row, col, rect))
        return;
    // A negative answer from the owner refuses the edit. The cell is fetched only afterwards,
    // because the owner's handler may change the grid or cause the shared virtual cell to be
    // refilled.
    if (SendNotifyToOwner(row, col, GVN_BEGINLABELEDIT) < 0)
        return;
    if (CGridCellBase* cell = GetCell(row, col))
        cell->Edit(row, col, rect, point, IDC_INPLACE_CONTROL, nChar);
}

// The edit is reached through the focus cell; without one there is nothing to end.
void CGridModel::EndEditing()
{
    if (!IsValid(m_idCurrentCell))
        return;
    if (CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
        cell->EndEdit();
}

bool CGridModel::ValidateEdit(int row, int col, const std::string& text)
{
    CGridCellBase* cell = GetCell(row, col);
    return cell ? cell->ValidateEdit(text) : true;
}

void CGridModel::EditItemText(int row, int col, const std::string& text)
{
    if (!IsCellEditable(row, col))
        return;
    if (SendNotifyToOwner(row, col, GVN_BEGINLABELEDIT) < 0)
        return;
    const std::string old = GetItemText(row, col);
    if (std::strcmp(text.c_str(), old.c_str()) == 0)
        return;
    // The new text is stored before it is checked, so an owner that handles GVN_ENDLABELEDIT can
    // read it from the grid. If the cell or the owner rejects it, the old text is put back.
    SetItemText(row, col, text);
    if (ValidateEdit(row, col, text) && SendNotifyToOwner(row, col, GVN_ENDLABELEDIT) >= 0) {
        SetModified(true, row, col);
        RedrawCell(row, col);
    } else {
        SetItemText(row, col, old);
    }
}

// Takes over the text of a finished edit in the same store, check and undo manner as EditItemText,
// but without GVN_BEGINLABELEDIT, which OnEditCell has already sent. An unchanged text, as after
// Escape, sends no notification.
void CGridModel::OnEndEditCell(int row, int col, const std::string& text)
{
    const std::string old = GetItemText(row, col);
    if (std::strcmp(text.c_str(), old.c_str()) != 0) {
        SetItemText(row, col, text);
        if (ValidateEdit(row, col, text) && SendNotifyToOwner(row, col, GVN_ENDLABELEDIT) >= 0) {
            SetModified(true, row, col);
            RedrawCell(row, col);
        } else {
            SetItemText(row, col, old);
        }
    }
    // Runs whether the text was kept or not, and looks the cell up again because the notification
    // may have changed the grid.
    if (CGridCellBase* cell = GetCell(row, col))
        cell->OnEndEdit();
}

void CGridModel::OnEndInPlaceEdit(const GridDispInfo& info)
{
    if (!HasWindow())
        return;
    OnEndEditCell(info.item.row, info.item.col, info.item.text);
    // EndEdit in the in-place control put its last key here. Tab and the codes from GVK_PRIOR to
    // GVK_DOWN move the focus and open an edit in the new cell, so a user can type through a row.
    // Return, Escape or 0, which stands for a plain loss of focus, just end the edit.
    const unsigned key = static_cast<unsigned>(info.item.lParam);
    if (key == GVK_TAB || (key >= GVK_PRIOR && key <= GVK_DOWN)) {
        OnKeyDown(key, key == GVK_TAB && IsShiftHeld(), false);
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, GridPoint{-1, -1}, key);
    }
}

// ---------------------------------------------------------------- owner

long CGridModel::SendNotifyToOwner(int row, int col, int code)
{
    // Without a window the answer is 0, which callers that test for a negative value take as
    // consent.
    if (!HasWindow())
        return 0;
    GridNotify nm;
    nm.hdr.code = code;
    nm.row = row;
    nm.col = col;
    return NotifyOwner(nm);
}

long CGridModel::SendCacheHint(const CCellRange& range)
{
    if (!HasWindow())
        return 0;
    GridCacheHint hint;
    hint.hdr.code = GVN_ODCACHEHINT;
    hint.range = range;
    return NotifyCacheHint(hint);
}
