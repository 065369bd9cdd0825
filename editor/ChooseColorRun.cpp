/*
 * Carries a colour request into the modal dialog and copies the answers back on OK; a cancelled
 * dialog leaves the request unchanged.
 */
#include "editor/ChooseColorDlg.h"
#include "core/wx/Messages.h"
#include "editor/ColorEditsPage.h"

bool RunChooseColor(wxWindow* parent, ChooseColorRequest& request)
{
    CChooseColorDlg dialog(parent);
    dialog.m_strName = wxString::FromUTF8(request.name);
    dialog.m_bPercent = request.percent ? 1 : 0;
    // Without a colour the dialog opens with OK disabled until one is entered.
    if (request.hasColor) {
        dialog.m_lab = request.lab;
        dialog.m_display = request.display;
        dialog.m_device = request.device;
        dialog.m_bHasColor = 1;
    }
    if (dialog.ShowModal() != IDOK)
        return false;
    request.name = dialog.m_strName.ToStdString(wxConvUTF8);
    request.lab = dialog.m_lab;
    request.display = dialog.m_display;
    request.device = dialog.m_device;
    request.hasColor = true;
    return true;
}
