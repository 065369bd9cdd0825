/*
 * Puts up a modal question with a wrapped text and two relabelled stock buttons, so the result of
 * ShowModal tells the caller whether to go on.
 */
#include "printer/LinearizationWarning.h"
#include "printer/PrinterMessageIds.h"

#include "wizard/ControlIds.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "printer/PrinterPageIds.h"
#include "printer/PrinterPageItems.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

CLinearizationWarning::CLinearizationWarning(wxWindow* parent)
{
    wxLogNull quiet;
    // When the template cannot be loaded, a dialog without controls is created, so ShowModal still
    // has a window to work on.
    if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_LINEARIZATION_WARNING"))
        Create(parent, wxID_ANY, LoadStringResource(IDS_WARNING_TITLE));
    ApplyControlIds(this);
}

int CLinearizationWarning::ShowModal()
{
    SetTitle(LoadStringResource(IDS_WARNING_TITLE));
    SetWrappedItem(this, IDC_LINEARIZATION_WARNING_TEXT, IDC_LINEARIZATION_WARNING_TEXT);
    SetDlgItemTextId(this, wxID_OK, IDS_CONTINUE_BUTTON);
    SetDlgItemTextId(this, wxID_CANCEL, IDS_CANCEL_BUTTON);
    CentreOnParent();
    return wxDialog::ShowModal();
}
