#include "printer/InkEditDlg.h"
#include "printer/PrinterMessageIds.h"

#include "controls/ColorControl.h"
#include "core/CLocaleText.h"
#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "printer/model/PrintDocCore.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>

namespace {

struct Range
{
    double lo, hi;
};
constexpr Range kLRange{0, 100};
constexpr Range kABRange{-127, 128};

// Text that is not a number counts as 0, and so do "nan" and "inf": they
// would pass a range check and reach the colour maths.
double TextToNumber(const wxString& text)
{
    double v = 0;
    const std::string s = WxToUtf8(text);
    if (!ScanCDouble(s.c_str(), v) || !std::isfinite(v))
        return 0;
    return v;
}

wxString Shown(double v)
{
    return wxString::FromCDouble(v, 2);
}

} // namespace

CInkEditDlg::CInkEditDlg(CProofPrintDocCore* doc, wxWindow* parent) : m_pDoc(doc)
{
    wxLogNull quiet;
    if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_INK_EDIT"))
        Create(parent, IDD_INK_EDIT, LoadStringResource(IDD_INK_EDIT));
    const struct
    {
        const char* name;
        int id;
    } ids[] = {{"IDC_INK_EDIT_DEFAULT", IDC_INK_EDIT_DEFAULT}, {"IDC_INK_EDIT_L", IDC_INK_EDIT_L},
               {"IDC_INK_EDIT_A", IDC_INK_EDIT_A},             {"IDC_INK_EDIT_B", IDC_INK_EDIT_B},
               {"IDC_INK_EDIT_NAME", IDC_INK_EDIT_NAME},       {"IDC_INK_EDIT_NAME_LABEL", IDC_INK_EDIT_NAME_LABEL}};
    for (const auto& n : ids)
        if (wxWindow* w = FindWindow(n.name))
            w->SetId(n.id);
    // The swatch takes the template's place for it.
    m_swatch = new CColorControl(this, IDC_INK_EDIT_SWATCH);
    if (!wxXmlResource::Get()->AttachUnknownControl("IDC_INK_EDIT_SWATCH", m_swatch, this))
        m_swatch->SetSize(FromDIP(wxSize(80, 50)));
    m_swatch->SetId(IDC_INK_EDIT_SWATCH); // attaching gives it the place holder's id
    for (int id : {IDC_INK_EDIT_L, IDC_INK_EDIT_A, IDC_INK_EDIT_B})
        Bind(wxEVT_TEXT, &CInkEditDlg::OnNumberChanged, this, id);
    Bind(wxEVT_BUTTON, &CInkEditDlg::OnDefault, this, IDC_INK_EDIT_DEFAULT);
}

wxTextCtrl* CInkEditDlg::Edit(int id) const
{
    return dynamic_cast<wxTextCtrl*>(FindWindow(id));
}

void CInkEditDlg::SetColor(double L, double a, double b, const wxString& name)
{
    m_L = L;
    m_a = a;
    m_b = b;
    m_name = name;
}

void CInkEditDlg::SetDefaultColor(double L, double a, double b, const wxString& name)
{
    m_defL = L;
    m_defA = a;
    m_defB = b;
    m_defName = name;
}

void CInkEditDlg::GetColor(ColorValue& color, wxString& name) const
{
    color = ColorValue{};
    color.kind = ColorKind::LabDouble;
    ColorValueSetDouble(color, 0, m_L);
    ColorValueSetDouble(color, 1, m_a);
    ColorValueSetDouble(color, 2, m_b);
    name = m_name;
}

int CInkEditDlg::ShowModal()
{
    OnInitDialog();
    CentreOnParent();
    return wxDialog::ShowModal();
}

void CInkEditDlg::OnInitDialog()
{
    SetTitle(LoadStringResource(IDD_INK_EDIT));
    for (int id : {IDC_INK_EDIT_SWATCH, IDC_INK_EDIT_NAME_LABEL, IDC_INK_EDIT_DEFAULT})
        SetDlgItemTextId(this, id, static_cast<unsigned>(id));
    if (wxWindow* cancel = FindWindow(wxID_CANCEL))
        cancel->SetLabel(LoadStringResource(IDS_CANCEL_BUTTON));
    TransferDataToWindow();
    UpdateSwatch();
}

void CInkEditDlg::WriteNumbers()
{
    // ChangeValue: writing the fields is not an edit of the user's.
    const std::pair<int, double> numbers[] = {{IDC_INK_EDIT_L, m_L}, {IDC_INK_EDIT_A, m_a}, {IDC_INK_EDIT_B, m_b}};
    for (const auto& [id, v] : numbers)
        if (wxTextCtrl* e = Edit(id))
            e->ChangeValue(Shown(v));
}

bool CInkEditDlg::TransferDataToWindow()
{
    WriteNumbers();
    if (wxTextCtrl* e = Edit(IDC_INK_EDIT_NAME))
        e->ChangeValue(m_name);
    return true;
}

bool CInkEditDlg::TransferDataFromWindow()
{
    // Typing keeps the numbers in range already; what still is not (a field
    // changed from code) is brought to the nearer end rather than kept.
    const struct
    {
        int id;
        double* member;
        Range range;
    } numbers[] = {{IDC_INK_EDIT_L, &m_L, kLRange}, {IDC_INK_EDIT_A, &m_a, kABRange}, {IDC_INK_EDIT_B, &m_b, kABRange}};
    for (const auto& n : numbers)
        if (wxTextCtrl* e = Edit(n.id))
            *n.member = std::clamp(TextToNumber(e->GetValue()), n.range.lo, n.range.hi);
    if (wxTextCtrl* e = Edit(IDC_INK_EDIT_NAME))
        m_name = e->GetValue();
    return true;
}

void CInkEditDlg::OnNumberChanged(wxCommandEvent& event)
{
    wxTextCtrl* edit = Edit(event.GetId());
    if (!edit)
        return;
    double* member = event.GetId() == IDC_INK_EDIT_L ? &m_L : event.GetId() == IDC_INK_EDIT_A ? &m_a : &m_b;
    const Range range = event.GetId() == IDC_INK_EDIT_L ? kLRange : kABRange;
    *member = TextToNumber(edit->GetValue());
    if (*member < range.lo || *member > range.hi) {
        *member = std::clamp(*member, range.lo, range.hi);
        WriteNumbers();
        // GTK puts the caret behind the typed character after this handler;
        // the selection has to come after that.
        const int id = event.GetId();
        CallAfter([this, id] {
            // Selecting the whole text leaves the caret at its end, in view
            // (moving the caret on GTK would drop the selection).
            if (wxTextCtrl* e = Edit(id))
                e->SetSelection(-1, -1);
        });
    }
    UpdateSwatch();
}

void CInkEditDlg::OnDefault(wxCommandEvent&)
{
    SetColor(m_defL, m_defA, m_defB, m_defName);
    TransferDataToWindow();
    UpdateSwatch();
}

void CInkEditDlg::UpdateSwatch()
{
    if (!m_swatch || !m_pDoc)
        return;
    ColorValue lab{};
    wxString ignored;
    GetColor(lab, ignored);
    unsigned char rgb[3] = {0, 0, 0};
    m_pDoc->LabToDisplayRGB(rgb, lab);
    m_swatch->SetColor(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
}
