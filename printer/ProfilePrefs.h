#pragma once
// "Default Profile Preferences": the user picks the system's default RGB,
// CMYK and Lab profiles from the installed ones. OK stores the three paths
// in the application; Cancel changes nothing.

#include <wx/dialog.h>

class CTComboBox;

enum : int
{
    IDD_DEFAULT_PROFILES = 536,
    IDC_DEFPROF_RGB = 1165,
    IDC_DEFPROF_LAB = 1166,
    IDC_DEFPROF_CMYK = 1167,
    IDC_DEFPROF_TEXT = 1541,
    IDC_DEFPROF_RGB_LABEL = 1542,
    IDC_DEFPROF_CMYK_LABEL = 1543,
    IDC_DEFPROF_LAB_LABEL = 1544,
};

class CProfilePrefs : public wxDialog
{
public:
    explicit CProfilePrefs(wxWindow* parent);

    CTComboBox* m_cmykCombo = nullptr;
    CTComboBox* m_labCombo = nullptr;
    CTComboBox* m_rgbCombo = nullptr;

    // The main window's default-profiles command: runs the dialog, true on OK.
    static bool Run(wxWindow* parent);

private:
    bool OnInitDialog();
    void OnOK(wxCommandEvent& event);
};
