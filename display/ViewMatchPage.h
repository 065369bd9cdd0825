#pragma once
// "Match Profiles": display profiles of several monitors (made by this
// program with the standard patch set, the same white point and gamma) are
// collected in a list; "Match Profiles && Save" has the colour engine bring
// each profile's video-card curves to the others' white (and black) and
// saves every matched copy under a name the user picks, starting in its
// source profile's folder. A profile that cannot take part is named in
// CMatchWarnDlg, where the user skips it or stops.

#include "core/Outcome.h"
#include "display/DisplayMessageIds.h"
#include "display/ViewPage.h"

#include <optional>
#include <vector>

#include <wx/dialog.h>
#include <wx/string.h>

struct ICmsProfileObject;
class wxListCtrl;

enum : int {
    IDD_VIEW_MATCH = 8011,
    IDD_MATCH_WARN = 619,
    IDC_VM_BLACK = 1077,
    IDC_VM_ADD = 1313,
    IDC_VM_REMOVE = 1314,
    IDC_VM_CHECK = 1673,
    IDC_VM_DONE = 1676,
    IDC_VM_LIST = 1739,
    IDC_VM_MATCH = 1741,
    IDC_MW_HINT = 1647,
    IDC_MW_TEXT = 1742,
};

// The message stringId names the profile by its file name. "S&kip" ends
// with wxID_OK, "&Stop" with wxID_CANCEL.
class CMatchWarnDlg : public wxDialog
{
public:
    CMatchWarnDlg(wxWindow* parent, unsigned stringId, const wxString& path);
};

class CViewMatchPage : public CViewPage
{
public:
    explicit CViewMatchPage(CProofViewDoc* doc) : CViewPage(doc) {}

    int GetTemplateId() override { return IDD_VIEW_MATCH; }
    int GetTitleStringId() override { return IDS_TITLE_MATCH_PROFILES; }
    int GetNextPageId() override { return 0; }
    int GetBackPageId() override { return 39; }
    void ExchangeDocData(bool load) override;

    // 1 listed (or already there), 0 when its calibration targets cannot be
    // read.
    int AddProfile(const wxString& path);
    void OnAdd();
    void OnRemove();
    void OnMatch();
    // The profiles to match, the reference first; none when the user
    // pressed "&Stop".
    std::optional<std::vector<wxString>> ValidateProfiles();
    // 1 for "S&kip", 0 for "&Stop".
    int MatchWarning(unsigned stringId, const wxString& path);

    const std::vector<wxString>& GetPaths() const { return m_paths; }
    int GetSavedCount() const { return m_savedCount; }

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;

private:
    void BuildColumns();
    void UpdateButtons();
    void ShowComplete(bool show);
    // The save dialog for one matched copy, again after a failed save;
    // false when cancelled.
    // Saved; stopped when the user closes the save dialog (a failed save is
    // said, with the engine's reason, and the dialog comes again).
    COutcome SaveMatched(const wxString& source, ICmsProfileObject* writer);

    wxListCtrl* m_list = nullptr;
    std::vector<wxString> m_paths;
    wxString m_lastFolder;
    int m_savedCount = 0;
};
