/*
 * Connects a picture dialog's controls, found by id, to a callback: a press of the calibrate
 * button goes through OnCalibrate to the callback, whose answer decides whether the dialog ends. A
 * control that is not found is passed over without an error.
 */
#include "instruments/wx/VansaPictDlg.h"

#include "instruments/wx/InstrumentDialogIds.h"

#include <wx/button.h>
#include <wx/stattext.h>

CVansaPictDlg::CVansaPictDlg(int dialogId, int pictureId, wxWindow* parent, FloatingDialogProc callback,
                             void* context)
    : CPictDlg(dialogId, pictureId, parent, callback, context), m_pCallback(callback), m_pContext(context)
{
}

void CVansaPictDlg::OnInitDialog()
{
    CPictDlg::OnInitDialog();
    if (wxWindow* calibrate = FindInstrumentItem(this, IDC_THRUM_CALIBRATE))
        calibrate->Bind(wxEVT_BUTTON, &CVansaPictDlg::OnCalibrate, this);
}

void CVansaPictDlg::SetInstruction(const wxString& text)
{
    if (wxWindow* item = FindInstrumentItem(this, IDC_INSTRUCTION)) {
        item->SetLabel(text);
        // Only a wxStaticText can be wrapped; a control of another class just gets the label.
        if (auto* label = dynamic_cast<wxStaticText*>(item))
            label->Wrap(label->GetSize().GetWidth());
    }
}

wxString CVansaPictDlg::GetInstruction() const
{
    wxWindow* item = FindInstrumentItem(const_cast<CVansaPictDlg*>(this), IDC_INSTRUCTION);
    return item ? item->GetLabel() : wxString();
}

void CVansaPictDlg::EnableButtons(bool enable)
{
    for (int id : {int(IDC_THRUM_CALIBRATE), int(wxID_CANCEL)})
        if (wxWindow* button = FindInstrumentItem(this, id))
            button->Enable(enable);
}

void CVansaPictDlg::OnCalibrate(wxCommandEvent&)
{
    if (!m_pCallback)
        return;
    // The dialog ends with 0 if the callback answers 0 without writing a result.
    int result = 0;
    // EndModal needs a running modal loop, hence the IsModal test.
    if (m_pCallback(m_pContext, kCodeCalibrate, 0, &result) == 0 && IsModal())
        EndModal(result);
}
