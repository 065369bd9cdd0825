/*
 * Shows the preparation steps for a CRT or an LCD instrument in a dialog loaded from XRC, or built
 * by CPictDlg when the resource cannot be loaded. RunDevicePreparation picks the dialog, runs it
 * modally and passes back its result and its check box state.
 */
#include "display/PrepareDeviceDlg.h"

#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

CPrepareDeviceDlg::CPrepareDeviceDlg(int templateId, int pictureId, const char* xrcName, wxWindow* parent)
    : CPictDlg(templateId, pictureId, parent, nullptr, nullptr), m_xrcName(xrcName)
{
    m_bFitPicture = 1;
}

bool CPrepareDeviceDlg::CreateWindow(wxWindow* parent)
{
    bool made = false;
    {
        // Silences wxWidgets' log while loading, because a missing resource is an expected case
        // here, answered by the fallback below.
        wxLogNull quiet;
        made = wxXmlResource::Get()->LoadDialog(this, parent, m_xrcName);
    }
    if (!made)
        return CPictDlg::CreateWindow(parent);
    SetName(m_xrcName);
    OnInitDialog();
    if (wxWindow* ok = FindWindow(wxID_OK))
        ok->Bind(wxEVT_BUTTON, &CPrepareDeviceDlg::OnContinue, this);
    return true;
}

// The check box is read before EndModal, so m_dontShowAgain is set by the time ShowModal returns
// to RunDevicePreparation.
void CPrepareDeviceDlg::OnContinue(wxCommandEvent&)
{
    if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(wxXmlResource::GetXRCID("IDC_PREPARE_DONT_SHOW"))))
        m_dontShowAgain = box->GetValue() ? 1 : 0;
    EndModal(wxID_OK);
}

CPrepareDeviceCrtDlg::CPrepareDeviceCrtDlg(wxWindow* parent)
    : CPrepareDeviceDlg(IDD, IDP_PICTURE, "IDD_PREPARE_DEVICE_CRT", parent)
{
}

CPrepareDeviceLcdDlg::CPrepareDeviceLcdDlg(wxWindow* parent)
    : CPrepareDeviceDlg(IDD, IDP_PICTURE, "IDD_PREPARE_DEVICE_LCD", parent)
{
}

int RunDevicePreparation(int kindIndex, wxWindow* parent, int* dontShowAgain)
{
    // Both dialog objects are constructed, but only the chosen one is shown; a kindIndex other
    // than 1 gives the CRT one.
    CPrepareDeviceCrtDlg crt(parent);
    CPrepareDeviceLcdDlg lcd(parent);
    CPrepareDeviceDlg& dialog = kindIndex == 1 ? static_cast<CPrepareDeviceDlg&>(lcd) : crt;
    const int result = dialog.ShowModal() == wxID_OK ? wxID_OK : wxID_CANCEL;
    if (dontShowAgain)
        *dontShowAgain = dialog.m_dontShowAgain;
    return result;
}
