#pragma once
// "Preferences" of the display workflow: calibration mode, table-based
// profile and gamut compression, instrument instructions, the multi-monitor
// warning, device sounds, and the settings of the profile reminder program
// (machine-wide, with its autostart entry).

#include <wx/dialog.h>

class CProofViewDoc;

class CViewPreferncesDlg : public wxDialog
{
public:
    CViewPreferncesDlg(CProofViewDoc* doc, wxWindow* parent);

    // Runs the dialog for the session's display document.
    static void Run(CProofViewDoc* doc, wxWindow* parent);
    // The reminder program's path when its settings name none.
    static wxString DefaultReminderPath();

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    int m_calibrationMode = -1; // 0 normal, 1 expert
    int m_showInstructions = 0;
    int m_reminderOn = 0;
    int m_multiMonWarning = 0;
    int m_deviceSounds = 0;
    int m_reminderDays = 0;
    int m_tableBased = 0;
    int m_compressionStrength = 0;
    int m_compressionOn = 1;

private:
    bool Init();
    // Everything but the typed day count, which TransferDataFromWindow checks.
    void ReadChoices();
    void OnOK(wxCommandEvent&);
    void UpdateEnableRule();
    void UpdateStrengthLabel();

    CProofViewDoc* m_pDoc;
    bool m_bInitialised = false;
};
