/*
 * Asks for a zoom percentage in a modal-style dialog built from an XRC template or, failing that,
 * from controls made in code. Both routes end with the same numeric ids, so the transfer methods
 * need only m_edit. wxWidgets calls TransferDataToWindow when the dialog initialises and
 * TransferDataFromWindow on OK, so zoomPercent must be set before showing and changes only when
 * the entry is accepted.
 */
#include "editor/ZoomDlg.h"

#include "core/wx/Messages.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <cmath>

namespace {

constexpr double kMinPercent = 2;
constexpr double kMaxPercent = 999;

} // namespace

CZoomDlg::CZoomDlg(wxWindow* parent)
{
    {
        // Mutes wxWidgets' log for this block only, so a failed template load falls through
        // without an error popup.
        wxLogNull quiet;
        if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_ZOOM")) {
            // Without the template: the same controls in a row.
            Create(parent, IDD_ZOOM, "Enter New Zoom");
            auto* row = new wxBoxSizer(wxHORIZONTAL);
            row->Add(new wxStaticText(this, IDC_ZOOM_LABEL, "Enter Zoom:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
            row->Add(new wxTextCtrl(this, IDC_ZOOM_EDIT), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
            row->Add(new wxStaticText(this, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
            row->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL, 5);
            SetSizerAndFit(row);
        }
    }
    // XRC gives controls ids of its own choosing, so they are found by name and renumbered before
    // the lookup by id below.
    if (wxWindow* w = FindWindow("IDC_ZOOM_EDIT"))
        w->SetId(IDC_ZOOM_EDIT);
    if (wxWindow* w = FindWindow("IDC_ZOOM_LABEL"))
        w->SetId(IDC_ZOOM_LABEL);
    m_edit = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_ZOOM_EDIT));
    if (auto* ok = dynamic_cast<wxButton*>(FindWindow(wxID_OK)))
        ok->SetDefault();
    CentreOnParent();
}

bool CZoomDlg::TransferDataToWindow()
{
    if (m_edit) {
        m_edit->ChangeValue(wxString::FromCDouble(zoomPercent));
        m_edit->SetFocus();
        m_edit->SelectAll();
    }
    return true;
}

bool CZoomDlg::TransferDataFromWindow()
{
    // Without an edit field OK still closes the dialog, leaving zoomPercent as it was.
    if (!m_edit)
        return true;
    wxString text = m_edit->GetValue();
    text.Trim(true).Trim(false);
    double value = 0;
    // ToCDouble expects a decimal point in every locale, matching FromCDouble above: "12.5"
    // passes, "12,5" does not.
    const bool number = !text.empty() && text.ToCDouble(&value) && std::isfinite(value);
    if (number && value >= kMinPercent && value <= kMaxPercent) {
        zoomPercent = value;
        return true;
    }
    const wxString message = number ? wxString::Format("Please enter a number between %g and %g.", kMinPercent,
                                                       kMaxPercent)
                                    : wxString("Please enter a number.");
    ShowMessageBox(this, message, wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(), MB_OK | MB_ICONWARNING);
    m_edit->SetFocus();
    m_edit->SelectAll();
    return false;
}
