#pragma once
// Small windows of the reading pages: the averaging of several measured-patch
// files (CAvePatchesDlg) and the warning before the strip reader's memory is
// cleared (CClearVansaWarnDlg). The general Continue / Cancel warning is
// controls/ContinueConcelDlg.h.

#include "core/Outcome.h"

#include <vector>

#include <wx/dialog.h>

class CReadPatchesBaseDlg;
class CTListBox;

class CAvePatchesDlg : public wxDialog
{
public:
    enum : int {
        IDD = 551,
        IDC_INSTRUCTIONS = 1452,
        IDC_FILES_LABEL = 1453,
        IDC_FILE_LIST = 1312,
        IDC_ADD = 1313,
        IDC_REMOVE = 1314,
    };

    // owner verifies and reads the files; null lists every file.
    CAvePatchesDlg(CReadPatchesBaseDlg* owner, wxWindow* parent);
    // IDOK with a result, IDCANCEL.
    int DoModal();

    // The mean of the listed files, three doubles a patch; empty until Done.
    const std::vector<double>& GetResult() const { return m_result; }
    int GetResultCount() const { return static_cast<int>(m_result.size() / 3); }

    // The steps the buttons take (public so owners and tests can see them).
    void OnAdd();
    void OnRemove();
    void OnSelectionChange();
    void OnDone();

private:
    void OnInitDialog();
    // Done when the file fits the owner's patch set (or there is no owner).
    COutcome VerifyFile(const wxString& path) const;
    void UpdateButtons();

    CReadPatchesBaseDlg* m_pOwner;
    CTListBox* m_pList = nullptr;
    std::vector<double> m_result;
};

class CClearVansaWarnDlg : public wxDialog
{
public:
    enum : int {
        IDD = 649,
        IDC_DONT_CLEAR = 1849,
        IDC_TEXT = 1851,
        IDC_QUESTION = 1852,
    };

    // mode 1 hides "Don't Clear".
    CClearVansaWarnDlg(int mode, wxWindow* parent);
    // IDOK (Clear), IDCANCEL or IDC_DONT_CLEAR.
    int DoModal();

    int m_nMode;
    // Strings for the two texts; 0 keeps the template's.
    unsigned m_nTextId = 0;
    unsigned m_nQuestionId = 0;

private:
    void OnInitDialog();
};
