#pragma once
// Three small modal dialogs of the profile editor.
//   CFineTuneWarningDlg       (740)  the profile holds fine-tune edits that a
//                                   coarse edit drops; without m_bAllowCancel
//                                   it only informs and always ends with IDOK.
//   CFineTuneStartWarningDlg  (5135) fine-tune edits are lost when the user
//                                   goes back to coarse editing.
//   CEnterNameDlg             (5136) a name of at most 80 characters.
// DoModal answers IDOK or IDCANCEL; the caller reads m_bDontShow or
// m_strName after IDOK (a cancelled run leaves them as they were).

#include <wx/dialog.h>

#include <cstdint>

class wxCheckBox;
class wxStaticBitmap;
class wxTextCtrl;

inline constexpr int IDD_FINE_TUNE_WARNING = 740;
inline constexpr int IDD_FINE_TUNE_START_WARNING = 5135;
inline constexpr int IDD_ENTER_NAME = 5136;
inline constexpr int IDC_FT_WARNING_ICON = 5221;
inline constexpr int IDC_FT_DONT_SHOW = 5220;
inline constexpr int IDC_FT_WARNING_TITLE = 5282;
inline constexpr int IDC_FT_WARNING_TEXT = 5281;
inline constexpr int IDC_FT_START_TITLE = 5271;
inline constexpr int IDC_FT_START_TEXT = 5272;
inline constexpr int IDC_ENTER_NAME_EDIT = 5184;
inline constexpr int kEnterNameMaxLength = 80;

// What both warnings share: the icon, the check box and its exchange.
class CFineTuneWarningBase : public wxDialog
{
public:
    int DoModal();

    std::int32_t m_bDontShow = 0;

protected:
    CFineTuneWarningBase(wxWindow* parent, const char* name, int templateId);
    virtual void OnInitDialog();
    virtual void OnCancel();
    // Reads the check box, then ends with IDOK.
    void OnOK();
    void EndWith(int answer);

    wxStaticBitmap* m_icon = nullptr;
    wxCheckBox* m_check = nullptr;
};

class CFineTuneWarningDlg : public CFineTuneWarningBase
{
public:
    explicit CFineTuneWarningDlg(wxWindow* parent);

    std::int32_t m_bAllowCancel = 1;

protected:
    void OnInitDialog() override;
    void OnCancel() override;
};

class CFineTuneStartWarningDlg : public CFineTuneWarningBase
{
public:
    explicit CFineTuneStartWarningDlg(wxWindow* parent);
};

class CEnterNameDlg : public wxDialog
{
public:
    explicit CEnterNameDlg(wxWindow* parent);
    int DoModal();

    wxString m_strName;

private:
    void EndWith(int answer);

    wxTextCtrl* m_edit = nullptr;
};
