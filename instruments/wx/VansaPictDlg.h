#pragma once
// The THRUM's calibration picture dialog: the instrument on its white
// plaque and a Calibrate button that hands the work to the callback (code
// 3). The dialog ends with the callback's result when the callback answers
// 0; otherwise it stays, as while the calibration runs or after it failed.

#include "instruments/wx/PictDlg.h"

class CVansaPictDlg : public CPictDlg
{
public:
    enum { kCodeCalibrate = 3 };

    CVansaPictDlg(int dialogId, int pictureId, wxWindow* parent, FloatingDialogProc callback, void* context);

    // The instruction text (control 1229).
    void SetInstruction(const wxString& text);
    wxString GetInstruction() const;
    // Calibrate and Cancel, off while the instrument calibrates.
    void EnableButtons(bool enable);

protected:
    void OnInitDialog() override;

private:
    void OnCalibrate(wxCommandEvent& event);

    FloatingDialogProc m_pCallback;
    void* m_pContext;
};
