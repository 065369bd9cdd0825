/*
 * Loads the warning from its XRC template, fits the product name into its text and keeps the check
 * box's state for the caller when the dialog's data is transferred.
 */
#include "display/MultiMonWarning.h"
#include "display/DisplayControlIds.h"

#include "wizard/ControlIds.h"
#include "core/wx/Messages.h"

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

CMultiMonWarning::CMultiMonWarning(wxWindow* parent)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_MULTI_MON_WARNING");
    ApplyControlIds(this);
    // The template's text names the product through its one %s.
    if (auto* text = dynamic_cast<wxStaticText*>(FindWindow(IDC_MMW_TEXT))) {
        // Setting the label can resize the control, so the template's width is taken first and the
        // new text wrapped to it.
        const int width = text->GetSize().x;
        text->SetLabel(FormatProductText(text->GetLabel()));
        text->Wrap(width);
    }
}

bool CMultiMonWarning::TransferDataFromWindow()
{
    if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(IDC_MMW_DONT_SHOW)))
        m_dontShowAgain = box->GetValue() ? 1 : 0;
    return true;
}
