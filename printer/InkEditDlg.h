#pragma once
// Name and colour (CIE L*a*b*) of one ink channel. Numbers out of range are
// brought back to the nearer end while the user types; "&Default" restores
// the channel's default name and colour. The swatch shows the colour through
// the printer document's display conversion.

#include "engine/CmsTypes.h"

#include <wx/dialog.h>
#include <wx/string.h>

class CColorControl;
class CProofPrintDocCore;
class wxTextCtrl;

enum : int
{
    IDD_INK_EDIT = 550,
    IDC_INK_EDIT_DEFAULT = 1301,
    IDC_INK_EDIT_SWATCH = 1302,
    IDC_INK_EDIT_L = 1303,
    IDC_INK_EDIT_A = 1304,
    IDC_INK_EDIT_NAME = 1305,
    IDC_INK_EDIT_B = 1306,
    IDC_INK_EDIT_NAME_LABEL = 1540,
};

class CInkEditDlg : public wxDialog
{
public:
    CInkEditDlg(CProofPrintDocCore* doc, wxWindow* parent);

    void SetColor(double L, double a, double b, const wxString& name);
    void SetDefaultColor(double L, double a, double b, const wxString& name);
    // Kind 7 (Lab in doubles) with the current L*, a*, b*, and the name.
    void GetColor(ColorValue& color, wxString& name) const;

    int ShowModal() override;
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

private:
    void OnInitDialog();
    void OnNumberChanged(wxCommandEvent& event);
    void OnDefault(wxCommandEvent& event);
    void UpdateSwatch();
    void WriteNumbers();
    wxTextCtrl* Edit(int id) const;

    CProofPrintDocCore* m_pDoc;
    CColorControl* m_swatch = nullptr;
    double m_L = 0, m_a = 0, m_b = 0;
    wxString m_name;
    double m_defL = 0, m_defA = 0, m_defB = 0;
    wxString m_defName;
};
