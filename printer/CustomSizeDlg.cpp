#include "printer/CustomSizeDlg.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "printer/model/PrintDocCore.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

CCustomSizeDlg::CCustomSizeDlg(wxWindow* parent, const CProofPrintDocCore* limits)
{
    if (limits) {
        limits->GetPageSizeLimits(m_minimum, m_maximum);
    } else {
        m_minimum[0] = 38, m_minimum[1] = 76;
        m_maximum[0] = m_maximum[1] = 5080;
    }
    Create(parent, kTemplate, LoadStringResource(kTemplate), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    SetName("CCustomSizeDlg");
    auto du = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto ds = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
    SetClientSize(ds(200, 112));
    const struct
    {
        int label, y, control;
    } rows[] = {{1496, 9, IDC_WIDTH}, {1497, 27, IDC_HEIGHT}, {1498, 45, IDC_UNIT}, {1499, 65, IDC_MAX_WIDTH},
                {1500, 77, IDC_MAX_HEIGHT}};
    for (const auto& r : rows) {
        new wxStaticText(this, r.label, wxString(), du(7, r.y + 2), ds(80, 10));
        if (r.control == IDC_WIDTH || r.control == IDC_HEIGHT)
            new wxTextCtrl(this, r.control, wxString(), du(92, r.y), ds(60, 13));
        else if (r.control == IDC_UNIT)
            m_unitChoice = new wxChoice(this, r.control, du(92, r.y), ds(60, 14));
        else
            new wxStaticText(this, r.control, wxString(), du(92, r.y + 2), ds(60, 10));
    }
    auto* ok = new wxButton(this, wxID_OK, "OK", du(89, 92), ds(50, 14));
    new wxButton(this, wxID_CANCEL, "Cancel", du(143, 92), ds(50, 14));
    ok->SetDefault();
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
        cancel->SetLabel(LoadStringResource(2417));
    m_unitChoice->Clear();
    const int units[] = {kInches, kMillimetres, kCentimetres};
    const unsigned names[] = {2194, 2195, 2196};
    for (int i = 0; i < 3; ++i)
        m_unitChoice->Append(LoadStringResource(names[i]), reinterpret_cast<void*>(static_cast<std::intptr_t>(units[i])));
    TransferDataToWindow();
    CentreOnParent();
    return wxDialog::ShowModal();
}

wxString CCustomSizeDlg::FormatLength(double mm, int unit)
{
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
    const double value = std::strtod(text.utf8_str(), nullptr);
    if (!std::isfinite(value))
        return storedMM;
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

bool CCustomSizeDlg::TransferDataToWindow()
{
    if (m_checking)
        for (unsigned i = 0; i < m_unitChoice->GetCount(); ++i)
            if (reinterpret_cast<std::intptr_t>(m_unitChoice->GetClientData(i)) == m_unit)
                m_unitChoice->SetSelection(static_cast<int>(i));
    const struct
    {
        int id;
        double mm;
    } fields[] = {{IDC_WIDTH, m_width}, {IDC_HEIGHT, m_height}, {IDC_MAX_WIDTH, m_maximum[0]},
                  {IDC_MAX_HEIGHT, m_maximum[1]}};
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
    constexpr double kSlack = 0.0000001;
    if (value >= minimum - kSlack && value <= maximum + kSlack)
        return true;
    // Within half a millimetre of a limit still passes; the value is kept.
    const double whole = std::round(value);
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
    m_width = ReadLength(text(IDC_WIDTH), m_width, m_unit);
    if (m_checking && !CheckRange(m_width, m_minimum[0], m_maximum[0], 2328, 2330))
        return false;
    m_height = ReadLength(text(IDC_HEIGHT), m_height, m_unit);
    if (m_checking && !CheckRange(m_height, m_minimum[1], m_maximum[1], 2329, 2331))
        return false;
    return true;
}

bool CCustomSizeDlg::TransferDataFromWindow()
{
    if (m_checking) {
        const int sel = m_unitChoice->GetSelection();
        if (sel != wxNOT_FOUND)
            m_unit = static_cast<int>(reinterpret_cast<std::intptr_t>(m_unitChoice->GetClientData(static_cast<unsigned>(sel))));
    }
    return ReadLengths();
}

void CCustomSizeDlg::OnUnit(wxCommandEvent&)
{
    // The lengths are read in the old unit, unchecked: a value out of range
    // survives until OK.
    m_checking = false;
    ReadLengths();
    m_checking = true;
    const int sel = m_unitChoice->GetSelection();
    if (sel != wxNOT_FOUND)
        m_unit = static_cast<int>(reinterpret_cast<std::intptr_t>(m_unitChoice->GetClientData(static_cast<unsigned>(sel))));
    TransferDataToWindow();
}

bool AskCustomPageSize(wxWindow* parent, const CProofPrintDocCore* doc, double sizeMM[2], int& unit)
{
    CCustomSizeDlg dlg(parent, doc);
    dlg.Set(sizeMM[0], sizeMM[1], unit);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    dlg.Get(sizeMM[0], sizeMM[1], unit);
    return true;
}
