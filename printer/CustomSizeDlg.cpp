/*
 * Lets the user type a page size in a chosen unit while the dialog keeps it in millimetres. Set
 * stores the starting size, ShowModal fills the controls, the fields are read back on OK or on a
 * change of unit, and Get hands out the result. m_unit is the unit the fields are written in, so
 * on a change of unit they must be read before it is replaced. m_checking is off only during that
 * read, which leaves the range check to OK.
 */
#include "printer/CustomSizeDlg.h"
#include "printer/PrinterMessageIds.h"

#include "controls/PanelTemplate.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "printer/model/PrintDocCore.h"

#include <wx/choice.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

CCustomSizeDlg::CCustomSizeDlg(wxWindow* parent, const CProofPrintDocCore* limits)
{
    // Index 0 is the width and index 1 the height, in millimetres, in both arrays.
    if (limits) {
        limits->GetCustomSizeLimits(m_minimum, m_maximum);
    } else {
        m_minimum[0] = 38, m_minimum[1] = 76;
        m_maximum[0] = m_maximum[1] = 5080;
    }
    // Keeps wx from reporting a missing dialog resource; a plain empty dialog is created instead,
    // and later code copes with controls that are not there.
    wxLogNull quiet;
    if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_CUSTOM_SIZE"))
        Create(parent, kTemplate, LoadStringResource(kTemplate));
    SetName("CCustomSizeDlg");
    static const PanelControlId ids[] = {
        {"IDC_CUSTOM_WIDTH_LABEL", IDC_FIRST_LABEL},     {"IDC_CUSTOM_HEIGHT_LABEL", IDC_FIRST_LABEL + 1},
        {"IDC_CUSTOM_UNIT_LABEL", IDC_FIRST_LABEL + 2},  {"IDC_CUSTOM_MAX_WIDTH_LABEL", IDC_FIRST_LABEL + 3},
        {"IDC_CUSTOM_MAX_HEIGHT_LABEL", IDC_LAST_LABEL}, {"IDC_CUSTOM_WIDTH", IDC_WIDTH},
        {"IDC_CUSTOM_HEIGHT", IDC_HEIGHT},               {"IDC_CUSTOM_UNIT", IDC_UNIT},
        {"IDC_CUSTOM_MAX_WIDTH", IDC_MAX_WIDTH},         {"IDC_CUSTOM_MAX_HEIGHT", IDC_MAX_HEIGHT}};
    ApplyPanelIds(this, ids, std::size(ids));
    m_unitChoice = dynamic_cast<wxChoice*>(FindWindow(IDC_UNIT));
    Bind(wxEVT_CHOICE, &CCustomSizeDlg::OnUnit, this, IDC_UNIT);
}

void CCustomSizeDlg::Set(double widthMM, double heightMM, int unit)
{
    m_width = widthMM;
    m_height = heightMM;
    m_unit = unit;
}

void CCustomSizeDlg::Get(double& widthMM, double& heightMM, int& unit) const
{
    widthMM = m_width;
    heightMM = m_height;
    unit = m_unit;
}

int CCustomSizeDlg::ShowModal()
{
    SetTitle(LoadStringResource(kTemplate));
    for (int id = IDC_FIRST_LABEL; id <= IDC_LAST_LABEL; ++id)
        SetDlgItemTextId(this, id, static_cast<unsigned>(id));
    if (wxWindow* cancel = FindWindow(wxID_CANCEL))
        cancel->SetLabel(LoadStringResource(IDS_CANCEL_BUTTON));
    if (m_unitChoice) {
        // Emptied first, so showing the same dialog twice does not double the entries.
        m_unitChoice->Clear();
        // Each entry carries its unit number as client data, so the code does not depend on the
        // order of the list.
        const int units[] = {kInches, kMillimetres, kCentimetres};
        const unsigned names[] = {IDS_UNIT_INCHES, IDS_UNIT_MM, IDS_UNIT_CM};
        for (int i = 0; i < 3; ++i)
            m_unitChoice->Append(LoadStringResource(names[i]),
                                 reinterpret_cast<void*>(static_cast<std::intptr_t>(units[i])));
    }
    TransferDataToWindow();
    CentreOnParent();
    return wxDialog::ShowModal();
}

wxString CCustomSizeDlg::FormatLength(double mm, int unit)
{
    // For 210 mm, inches give round(826.77) / 100 = 8.27 and centimetres round(2100) / 100 =
    // 21.00.
    double shown;
    switch (unit) {
    case kInches: shown = std::round(mm * 100 / 25.4) / 100; break;
    case kMillimetres: shown = mm; break;
    case kCentimetres: shown = std::round(mm * 10) / 100; break;
    default: return wxString();
    }
    return wxString::Format("%.2f", shown);
}

double CCustomSizeDlg::ReadLength(const wxString& text, double storedMM, int unit)
{
    // Text without a number reads as 0 and anything after a number is ignored. Infinity or NaN
    // keeps the stored length.
    const double value = std::strtod(text.utf8_str(), nullptr);
    if (!std::isfinite(value))
        return storedMM;
    // Inches are rounded to a tenth of a millimetre: 8.27 is 210.058 mm and becomes 210.1, so a
    // stored 210 does not come back exactly. Centimetres are rounded to a hundredth of a
    // millimetre.
    switch (unit) {
    // A number typed in mm that equals the stored value keeps it exactly.
    case kMillimetres: return value == storedMM ? storedMM : value;
    // In inches and cm the shown value is always taken back (rounded), even
    // when its number happens to equal the stored mm.
    case kInches: return std::round(value * 25.4 * 10) / 10;
    case kCentimetres: return std::round(value * 10 * 100) / 100;
    default: return storedMM;
    }
}

int CCustomSizeDlg::SelectedUnit() const
{
    // Without a list or a selection the current unit stays.
    const int sel = m_unitChoice ? m_unitChoice->GetSelection() : wxNOT_FOUND;
    if (sel == wxNOT_FOUND)
        return m_unit;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(m_unitChoice->GetClientData(static_cast<unsigned>(sel))));
}

bool CCustomSizeDlg::TransferDataToWindow()
{
    // A unit that matches no entry, such as the initial -1, selects nothing, and FormatLength then
    // leaves the fields empty.
    if (m_checking && m_unitChoice)
        for (unsigned i = 0; i < m_unitChoice->GetCount(); ++i)
            if (reinterpret_cast<std::intptr_t>(m_unitChoice->GetClientData(i)) == m_unit)
                m_unitChoice->SetSelection(static_cast<int>(i));
    const struct
    {
        int id;
        double mm;
    } fields[] = {{IDC_WIDTH, m_width}, {IDC_HEIGHT, m_height}, {IDC_MAX_WIDTH, m_maximum[0]},
                  {IDC_MAX_HEIGHT, m_maximum[1]}};
    // Works for edit fields and plain labels alike. ChangeValue sends no text event, unlike
    // SetValue.
    for (const auto& f : fields) {
        wxWindow* w = FindWindow(f.id);
        if (auto* edit = dynamic_cast<wxTextCtrl*>(w))
            edit->ChangeValue(FormatLength(f.mm, m_unit));
        else if (w)
            w->SetLabel(FormatLength(f.mm, m_unit));
    }
    return true;
}

bool CCustomSizeDlg::CheckRange(double value, double minimum, double maximum, unsigned tooSmall, unsigned tooBig)
{
    // Absorbs the rounding error of unit conversion at the exact limits.
    constexpr double kSlack = 0.0000001;
    if (value >= minimum - kSlack && value <= maximum + kSlack)
        return true;
    // Within half a millimetre of a limit still passes; the value is kept.
    const double whole = std::round(value);
    // With a minimum of 38, a value of 37.6 rounds to 38 and passes, while 37.4 rounds to 37 and
    // brings up the message.
    if (whole >= minimum - kSlack && whole <= maximum + kSlack)
        return true;
    AppMessageBox(this, MB_OK | MB_ICONWARNING, whole < minimum ? tooSmall : tooBig);
    return false;
}

bool CCustomSizeDlg::ReadLengths()
{
    auto text = [this](int id) {
        auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(id));
        return edit ? edit->GetValue() : wxString();
    };
    // The width is stored even when it is then refused. A refusal returns before the height is
    // read, so only one message appears at a time.
    m_width = ReadLength(text(IDC_WIDTH), m_width, m_unit);
    if (m_checking && !CheckRange(m_width, m_minimum[0], m_maximum[0], IDS_PAPER_WIDTH_TOO_SMALL, IDS_PAPER_WIDTH_TOO_BIG))
        return false;
    m_height = ReadLength(text(IDC_HEIGHT), m_height, m_unit);
    if (m_checking && !CheckRange(m_height, m_minimum[1], m_maximum[1], IDS_PAPER_HEIGHT_TOO_SMALL, IDS_PAPER_HEIGHT_TOO_BIG))
        return false;
    return true;
}

bool CCustomSizeDlg::TransferDataFromWindow()
{
    // wx calls this on OK, and false keeps the dialog open.
    if (m_checking)
        m_unit = SelectedUnit();
    return ReadLengths();
}

void CCustomSizeDlg::OnUnit(wxCommandEvent&)
{
    // The lengths are read in the old unit, unchecked: a value out of range
    // survives until OK.
    m_checking = false;
    // With 8.27 typed in inches and a switch to millimetres, this stores 210.1, which is then
    // shown as 210.10. Taking the new unit first would read 8.27 as millimetres.
    ReadLengths();
    m_checking = true;
    m_unit = SelectedUnit();
    TransferDataToWindow();
}

bool AskCustomPageSize(wxWindow* parent, const CProofPrintDocCore* doc, double sizeMM[2], int& unit)
{
    CCustomSizeDlg dlg(parent, doc);
    dlg.Set(sizeMM[0], sizeMM[1], unit);
    // The caller's size and unit are written only after OK.
    if (dlg.ShowModal() != wxID_OK)
        return false;
    dlg.Get(sizeMM[0], sizeMM[1], unit);
    return true;
}
