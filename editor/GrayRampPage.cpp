/*
 * Edits a profile's neutral gray steps in a grid and hands them to the document. Reload fills
 * three parallel vectors: m_unedited with the original values, m_applied with what the document
 * holds and m_current with what the grid shows. Cell edits run through OnCellEdited, which changes
 * m_current and refreshes colour, swatch, mark and buttons; Apply then sends the steps that differ
 * from m_applied. Comparisons use the shown whole numbers, not the stored channels. Create has to
 * succeed before the other methods touch the controls, and grid row r stands for vector index r -
 * 1 and document point n - r.
 */
#include "editor/GrayRampPage.h"

#include "controls/grid/GridCell.h"
#include "core/wx/ResourceModule.h"
#include "controls/grid/GridCtrl.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/TweakDoc.h"
#include "editor/TweakWaitCursor.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace grayramppage {
namespace {

constexpr GridColor kChangedText = 0x0000FFu; // red
constexpr std::int32_t kKindLab16 = 6;

std::uint16_t Channel16(const ColorValue& v, int i)
{
    std::uint16_t x = 0;
    std::memcpy(&x, v.channels + 2 * i, 2);
    return x;
}

} // namespace
} // namespace grayramppage

using namespace grayramppage;

bool CGrayRampPage::Create(wxWindow* parent)
{
    // Registered before the template loads, since the cast to CGridCtrl below fails if the control
    // is made as anything else.
    CGridCtrl::RegisterWindowClass();
    if (!LoadPage(parent, "IDD_FT_NEUTRALS"))
        return false;
    m_pText = dynamic_cast<wxStaticText*>(FindWindow(IDC_FT_RAMP_TEXT));
    m_pGrid = dynamic_cast<CGridCtrl*>(FindWindow(IDC_FT_GRID));
    m_pApply = dynamic_cast<wxButton*>(FindWindow(IDC_FT_APPLY));
    m_pReset = dynamic_cast<wxButton*>(FindWindow(IDC_FT_RESET));
    if (!m_pText || !m_pGrid || !m_pApply || !m_pReset)
        return false;
    m_strTemplate = m_pText->GetLabel();
    m_pText->SetLabel(wxString::Format(m_strTemplate, 0, 0, 0));
    Bind(wxEVT_BUTTON, &CGrayRampPage::OnReset, this, IDC_FT_RESET);
    Bind(EVT_GRID_EDITCHANGE, &CGrayRampPage::OnEditChange, this, IDC_FT_GRID);
    Bind(EVT_GRID_ENDLABELEDIT, &CGrayRampPage::OnEndEdit, this, IDC_FT_GRID);
    InitGrid();
    m_pApply->Disable();
    m_pReset->Disable();
    return true;
}

void CGrayRampPage::InitGrid()
{
    CGridCtrl& g = *m_pGrid;
    // One cell selected at a time; value cells edit in place, fixed ones not.
    g.ResetSelectedRange();
    g.SetSingleSelection(true);
    g.ResetSelectedRange();
    g.EnableSelection(true);
    g.SetListMode(false);
    g.SetHeaderSort(false);
    g.SetRowResize(false);
    g.SetColumnResize(false);
    g.SetFixedRowSelection(false);
    g.SetFixedColumnSelection(false);
    g.SetEditable(true);
    // OnEndEdit casts cells to CNumberCell and reads 0 if that fails, so the value cells depend on
    // this type.
    g.SetDefaultCellType(GridCellClassOf<CNumberCell>());
    g.SetFixedRowCount(1);
    g.SetFixedColumnCount(2);
    constexpr std::uint32_t format = GDT_CENTER | GDT_VCENTER | GDT_SINGLELINE | GDT_NOPREFIX | GDT_END_ELLIPSIS;
    for (bool fixedRow : {false, true})
        for (bool fixedCol : {false, true})
            if (CGridDefaultCell* cell = g.GetDefaultCell(fixedRow, fixedCol)) {
                cell->SetFormat(format);
                cell->SetMargin(2);
            }
    g.SetRowCount(1);
    g.SetColumnCount(2);
    g.SetItemText(0, 0, LoadStringResource(5611).ToStdString(wxConvUTF8));
    g.SetItemText(0, 1, LoadStringResource(5612).ToStdString(wxConvUTF8));
    g.AutoSizeRow(0);
    const int height = g.GetRowHeight(0);
    for (bool fixedRow : {false, true})
        for (bool fixedCol : {false, true})
            if (CGridDefaultCell* cell = g.GetDefaultCell(fixedRow, fixedCol))
                cell->SetHeight(height);
    g.AutoSizeColumn(0);
    g.AutoSizeColumn(1);
}

// Adding 0.5 and cutting rounds to the nearest whole percentage: a stored 32767 is 49.999 percent
// and shows 50. A channel the kind does not have gives -1, which becomes int(-0.5), so 0.
int CGrayRampPage::Shown(const ColorValue& value, int channel) const
{
    return m_bPercent ? int(GetChannelPercent(channel, &value) + 0.5) : GetChannelLevel(channel, &value);
}

// Compares what the user would see, so 16-bit values 32767 and 32768, both shown as 50 percent,
// count as equal and neither mark the row nor get sent by Apply.
bool CGrayRampPage::Differs(const ColorValue& a, const ColorValue& b) const
{
    const int k = std::min(ChannelCountOfKind(a.kind), 8);
    for (int c = 0; c < k; ++c)
        if (Shown(a, c) != Shown(b, c))
            return true;
    return false;
}

void CGrayRampPage::Reload()
{
    CTweakDoc* doc = GetDoc();
    if (!doc || !m_pGrid)
        return;
    int n = 0;
    doc->GetGrayPointCount(&n);
    m_current.clear();
    m_applied.clear();
    m_unedited.clear();
    // Without a ramp the step count drops to 0, which BuildGrid turns into a bare header.
    if (!doc->QueryGrayRamp(&m_rampFirst, &m_rampLast))
        n = 0;
    for (int i = 0; i < n; ++i) {
        ColorValue unedited{}, current{};
        // A read that fails part-way keeps the steps read so far, and the
        // grid is built for those.
        if (!doc->GetGrayPointOriginal(n - 1 - i, &unedited) || !doc->GetGrayPoint(n - 1 - i, &current))
            break;
        // The three vectors grow together, so GetStepCount and one index serve them all.
        m_unedited.push_back(unedited);
        m_current.push_back(current);
        m_applied.push_back(current);
    }
    const wxString text = wxString::Format(m_strTemplate, n, n, n);
    if (text != m_pText->GetLabel())
        m_pText->SetLabel(text);
    BuildGrid();
    FillGrid();
    SetModified(false);
}

void CGrayRampPage::BuildGrid()
{
    CGridCtrl& g = *m_pGrid;
    const int n = GetStepCount();
    if (n == 0) {
        // No client width equals -1, so the next ramp is laid out afresh.
        m_nLaidOutWidth = -1;
        g.SetRowCount(1);
        g.SetColumnCount(5);
        for (int c = 2; c < 5; ++c)
            g.SetColumnWidth(c, 0);
        g.Refresh();
        return;
    }
    // The first step's kind decides the columns and units for the whole table: kind 0 shows levels
    // 0 to 255, other kinds percentages.
    const std::int32_t kind = m_unedited[0].kind;
    m_bPercent = kind != 0;
    const int k = std::clamp(ChannelCountOfKind(kind), 1, 8);
    // The same table again (a reload of the same profile) keeps its layout.
    const int clientWidth = g.GetClientSize().x;
    if (g.GetColumnCount() != k + 2 || g.GetRowCount() != n + 1 || clientWidth != m_nLaidOutWidth) {
        g.SetColumnCount(k + 2);
        g.SetRowCount(n + 1);
        int left = g.GetClientSize().x - g.GetColumnWidth(0) - g.GetColumnWidth(1);
        for (int c = 0; c < k - 1; ++c) {
            // Dividing what is left by the columns still to come spreads the rounding: 403 pixels
            // over 4 channels give 100, 101, 101 and 101.
            const int w = std::max(0, left / (k - c));
            g.SetColumnWidth(c + 2, w);
            left -= w;
        }
        g.SetColumnWidth(k + 1, std::max(0, left));
        g.ExpandLastColumn();
        m_nLaidOutWidth = g.GetClientSize().x;
    }
    CTweakDoc* doc = GetDoc();
    for (int c = 0; c < k; ++c) {
        const std::string letter = doc ? doc->GetChannelInfo().GetLetterForKind(c, kind) : KindChannelLetter(c, kind);
        const std::string header =
            m_bPercent ? FormatChannelHeader(letter).ToStdString(wxConvUTF8) : letter;
        CGridCellBase* cell = g.GetCell(0, c + 2);
        if (!cell || cell->GetText() != header)
            g.SetItemText(0, c + 2, header);
    }
}

void CGrayRampPage::FillGrid()
{
    const int n = GetStepCount();
    if (n == 0)
        return;
    CGridCtrl& g = *m_pGrid;
    // Redrawing stays off while the cells are rewritten; the early return sits above this line so
    // that it leaves redrawing on.
    g.SetRedraw(false);
    const int k = std::min(ChannelCountOfKind(m_unedited[0].kind), 8);
    for (int r = 1; r <= n; ++r) {
        bool changed = false;
        for (int c = 0; c < k; ++c) {
            const int v = Shown(m_current[r - 1], c);
            const bool differs = v != Shown(m_unedited[r - 1], c);
            changed = changed || differs;
            g.SetItemTextFmt(r, c + 2, "%d", v);
            g.SetItemTextColor(r, c + 2, differs ? kChangedText : kGridDefaultColor);
        }
        g.SetItemText(r, 0, changed ? "*" : "");
        g.SetItemTextFmt(r, 1, "%d", r);
        UpdateSwatch(r);
    }
    g.SetRedraw(true);
    g.Refresh();
    UpdateResetButton();
}

void CGrayRampPage::UpdateSwatch(int row)
{
    CTweakDoc* doc = GetDoc();
    ColorValue display{};
    std::uint32_t rgb = 0;
    if (doc && doc->ConvertColor(&display, &m_current[row - 1], 15))
        rgb = std::uint32_t(Channel16(display, 0) >> 8) | std::uint32_t(Channel16(display, 1) >> 8) << 8 |
              std::uint32_t(Channel16(display, 2) >> 8) << 16;
    // Dark swatches get white text and light ones black: 200, 100 and 90 average 130, so black. A
    // failed conversion leaves rgb 0, a black swatch with white digits.
    const int mean = int((rgb & 0xFF) + (rgb >> 8 & 0xFF) + (rgb >> 16 & 0xFF)) / 3;
    m_pGrid->SetItemBkColor(row, 1, rgb);
    m_pGrid->SetItemTextColor(row, 1, mean > 128 ? 0x000000u : 0xFFFFFFu);
    m_pGrid->RedrawCell(row, 1);
}

void CGrayRampPage::UpdateMark(int row, bool updateReset)
{
    const bool changed = Differs(m_current[row - 1], m_unedited[row - 1]);
    m_pGrid->SetItemText(row, 0, changed ? "*" : "");
    m_pGrid->RedrawCell(row, 0);
    if (updateReset)
        UpdateResetButton();
}

// Reads the marks in column 0 instead of comparing colours again, so whoever changes a step must
// update its mark first.
void CGrayRampPage::UpdateResetButton()
{
    bool any = false;
    for (int r = 1; r <= GetStepCount() && !any; ++r)
        if (CGridCellBase* cell = m_pGrid->GetCell(r, 0))
            any = !cell->GetText().empty();
    m_pReset->Enable(any);
}

void CGrayRampPage::SetModified(bool modified)
{
    m_bModified = modified;
    if (modified)
        m_bEditedSinceShown = true;
    m_pApply->Enable(modified);
    UpdateResetButton();
}

void CGrayRampPage::OnEditChange(CGridNotifyEvent& event)
{
    auto* edit = dynamic_cast<wxTextCtrl*>(event.GetEditWindow());
    if (!edit || event.GetRow() < 1 || event.GetCol() < 2)
        return;
    wxString text = edit->GetValue();
    text.Trim(false);
    int value = 0;
    bool corrected = false;
    // Digits before other text are accepted, so 12x reads as 12. An emptied field counts as 0 but
    // is not overwritten, which lets the user clear it and type on; a lone minus sign is replaced
    // by 0.
    if (std::sscanf(text.ToStdString(wxConvUTF8).c_str(), "%d", &value) != 1) {
        value = 0;
        corrected = !text.empty();
    }
    const int limit = m_bPercent ? 100 : 255;
    if (value < 0) {
        value = 0;
        corrected = true;
    } else if (value > limit) {
        value = limit;
        corrected = true;
    }
    if (corrected) {
        edit->ChangeValue(wxString::Format("%d", value));
        // The selection is set once the pending events are done, and the edit control may be gone
        // by then, hence the weak reference. Selecting all lets the next digit replace the
        // corrected number.
        wxWeakRef<wxTextCtrl> alive(edit);
        CallAfter([alive] {
            if (alive)
                alive->SetSelection(-1, -1);
        });
    }
    OnCellEdited(event.GetRow(), event.GetCol(), value);
}

void CGrayRampPage::OnEndEdit(CGridNotifyEvent& event)
{
    const int row = event.GetRow(), col = event.GetCol();
    event.SetResult(0);
    if (row < 1 || col < 2 || row > GetStepCount())
        return;
    auto* cell = dynamic_cast<CNumberCell*>(m_pGrid->GetCell(row, col));
    const int value = std::clamp(cell ? cell->GetNumber() : 0, 0, m_bPercent ? 100 : 255);
    m_pGrid->SetItemTextFmt(row, col, "%d", value);
    OnCellEdited(row, col, value);
}

void CGrayRampPage::OnCellEdited(int row, int col, int value)
{
    if (row < 1 || row > GetStepCount() || col < 2)
        return;
    ColorValue& current = m_current[row - 1];
    const int channel = col - 2;
    if (channel >= ChannelCountOfKind(current.kind))
        return;
    bool changed = false;
    // Retyping the shown number must not touch the stored value: writing 50 percent would turn
    // 32768 into 32767.
    if (value != Shown(current, channel)) {
        if (m_bPercent)
            SetChannelPercent(channel, value, &current);
        else
            SetChannelLevel(channel, value, &current);
        changed = true;
    }
    m_pGrid->SetItemTextColor(row, col,
                              Shown(current, channel) != Shown(m_unedited[row - 1], channel) ? kChangedText
                                                                                              : kGridDefaultColor);
    m_pGrid->RedrawCell(row, col);
    if (changed) {
        UpdateSwatch(row);
        UpdateMark(row);
        SetModified(true);
    }
}

void CGrayRampPage::Apply(bool rebuild)
{
    CTweakDoc* doc = GetDoc();
    if (!doc)
        return;
    CTweakWaitCursor wait;
    const int n = GetStepCount();
    // Only steps whose shown values moved since the last send go out, and m_applied is brought
    // level at once, so a second Apply sends nothing. The index n - 1 - i undoes the reversal made
    // in Reload.
    for (int i = 0; i < n; ++i)
        if (Differs(m_current[i], m_applied[i])) {
            doc->SetGrayPoint(n - 1 - i, &m_current[i]);
            m_applied[i] = m_current[i];
        }
    if (rebuild) {
        doc->BuildEditedProfile();
        doc->UpdatePreview();
    }
    SetModified(false);
}

// m_applied stays as it is, so the reset is still a pending edit: Apply finds the steps that
// differ from what was sent and restores them in the document.
void CGrayRampPage::OnReset(wxCommandEvent&)
{
    m_current = m_unedited;
    FillGrid();
    SetModified(true);
}

void CGrayRampPage::PickColorAt(bool afterView, int x, int y)
{
    CTweakDoc* doc = GetDoc();
    if (!doc || !IsPageVisible())
        return;
    ColorValue pixel{};
    if (!doc->GetImageColor(x, y, &pixel, afterView ? 10 : 8)) {
        Beep();
        return;
    }
    const int n = GetStepCount();
    if (pixel.kind != kKindLab16 || n == 0)
        return;
    const std::vector<ColorValue>& steps = afterView ? m_current : m_unedited;
    const int pixelL = Channel16(pixel, 0);
    int best = 65535, winner = -1;
    bool failed = false;
    for (int i = 0; i < n; ++i) {
        ColorValue lab{};
        if (!doc->ConvertColor(&lab, &steps[i], 12)) {
            failed = true;
            continue;
        }
        // Only channel 0 is compared, and a tie keeps the earlier row: for a pixel at 30000, steps
        // at 30100 and 29900 both lie 100 away and the first wins.
        const int distance = std::abs(int(Channel16(lab, 0)) - pixelL);
        if (distance < best) {
            best = distance;
            winner = i;
        }
    }
    // One failed conversion voids the search, since the skipped step might have been the nearest.
    if (failed || winner < 0) {
        Beep();
        return;
    }
    const int row = winner + 1;
    m_pGrid->EnsureVisible(row, 2);
    m_pGrid->SetSelectedRange(row, 2, row, 2, true);
    m_pGrid->SetFocusCell(row, 2);
}

void CGrayRampPage::ResizeTo(int width, int height)
{
    const wxSize now = GetSize();
    // The differences are taken from the old size, so SetSize has to come last; text and grid grow
    // while the buttons keep their distance from the lower right corner.
    const int dw = width - now.x, dh = height - now.y;
    if (!m_pText)
        return;
    m_pText->SetSize(m_pText->GetSize() + wxSize(dw, 0));
    m_pGrid->SetSize(m_pGrid->GetSize() + wxSize(dw, dh));
    m_pApply->Move(m_pApply->GetPosition() + wxPoint(dw, dh));
    m_pReset->Move(m_pReset->GetPosition() + wxPoint(dw, dh));
    SetSize(width, height);
}
