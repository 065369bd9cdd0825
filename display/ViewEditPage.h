#pragma once
// "Edit Calibration Curves": the video-card curves of the monitor's profile
// as five points per channel in a curve window, edited on one channel or on
// all three linked together. Every change goes into the video card at once;
// a ramp the card refuses is replaced by the identity ramp and marked in
// red. "Save..." writes the curves into a copy of the profile and can make
// it the monitor's profile. Leaving with unsaved edits asks first
// (CSaveWarnDlg), also when the session closes.

#include "display/DisplayMessageIds.h"
#include "display/ViewPage.h"
#include "display/ViewEditSaveQuestion.h"

#include <array>
#include <cstdint>

#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class CCurveNotifyEvent;
class CCurveWindow;
class wxTextCtrl;

enum : int {
    IDD_VIEW_EDIT = 8010,
    IDD_SAVE_WARN = 604,
    IDC_VE_ACTIVATE = 1077,
    IDC_VE_SAVE = 1098,
    IDC_VE_R_LABEL = 1180,
    IDC_VE_G_LABEL = 1181,
    IDC_VE_B_LABEL = 1182,
    IDC_VE_PROFILE = 1305,
    IDC_VE_WHITE = 1306,
    IDC_VE_BLACK_LUM = 1307,
    IDC_VE_WHITE_LUM = 1308,
    IDC_VE_GAMMA = 1309,
    IDC_VE_B_EDIT = 1345,
    IDC_VE_MINIMIZE = 1716,
    IDC_VE_ALL = 1721,
    IDC_VE_RED = 1722,
    IDC_VE_GREEN = 1723,
    IDC_VE_BLUE = 1724,
    IDC_VE_INPUT = 1725,
    IDC_VE_R_EDIT = 1727,
    IDC_VE_LINK = 1728,
    IDC_VE_INPUT_LABEL = 1729,
    IDC_VE_G_EDIT = 1730,
    IDC_VE_ALL_FRAME = 1731,
    IDC_VE_SINGLE_EDIT = 1732,
    IDC_VE_SINGLE_LABEL = 1733,
    IDC_VE_SINGLE_FRAME = 1734,
    IDC_VE_GRAPH = 1735,
    IDC_VE_REVERT = 1736,
    IDC_VE_SPIN = 1737,
    IDC_VE_CANNOT_LOAD = 1794,
    IDC_SW_SAVE = 1001,
    IDC_SW_DONT_SAVE = 1002,
};

// "Do you want to save your edited profile?": "&Save..." gives wxID_YES,
// "&Don't Save" wxID_NO, "Cancel" wxID_CANCEL.
class CSaveWarnDlg : public wxDialog
{
public:
    explicit CSaveWarnDlg(wxWindow* parent);
};

class CViewEditPage : public CViewPage, public CViewEditSaveQuestion
{
public:
    explicit CViewEditPage(CProofViewDoc* doc) : CViewPage(doc) {}

    int GetTemplateId() override { return IDD_VIEW_EDIT; }
    int GetTitleStringId() override { return IDS_TITLE_EDIT_CURVES; }
    int GetNextPageId() override;
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;
    void OnPageShown(int direct) override;

    // 1 when the page may be left: nothing to save, "&Don't Save", or saved.
    int AskSave() override;
    // "Save...": 1 when saved (or nothing more to do), 0 to stay.
    int Save();

    // The curves sampled at the 256 levels as a 16-bit ramp.
    bool BuildRamp(std::uint16_t* ramp768) const;
    // Loads the ramp of the curves (identity when refused); true accepted.
    bool CanLoadCurves();

    CCurveWindow* GetCurveWindow() const { return m_curveWindow; }
    int GetModifiedState() const { return m_modifiedState; }
    bool NeedsSave() const { return m_needsSave != 0; }
    int GetLeadCurve() const { return m_leadCurve; }
    int GetLinkIndex(int curve) const { return curve >= 0 && curve < 3 ? m_linkIndex[curve] : -1; }
    // 0 "All", 1-3 red, green, blue.
    int GetChannel() const { return m_channel; }
    const wxString& GetSaveName() const { return m_saveName; }

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void SetupCurveWindow();
    void LoadProfile();
    void Revert();
    void OnChannel(int channel, bool start);
    void PlaceGroups(bool all);
    void OnCurveNotify(CCurveNotifyEvent& event);
    void LinkCurves();
    void MoveLinkedPoints();
    void UpdateReadouts(int editing);
    void OnSingleEdit();
    void OnAllEdit(int curve);
    void OnSpin(int delta);
    void SetModified(int state, bool check);
    void OnMinimize();
    void PaintLink(wxDC& dc, const wxSize& size);
    wxTextCtrl* Edit(int id) const;
    bool CurrentLevels(int* x, int* y, int* curve, int* point) const;

    CCurveWindow* m_curveWindow = nullptr;
    wxString m_profilePath;
    wxString m_saveName;
    double m_baseX[3][256] = {};
    double m_baseY[3][256] = {};
    int m_baseCount[3] = {0, 0, 0};
    int m_modifiedState = -1;
    int m_needsSave = 0;
    int m_warningShown = 1;
    bool m_updatingReadouts = false;
    bool m_following = false;
    bool m_ignoreCurveNotify = false;
    std::array<int, 3> m_linkX{-1, -1, -1}, m_linkY{-1, -1, -1}, m_linkIndex{-1, -1, -1};
    int m_leadCurve = -1;
    int m_typing = -1; // the channel whose edit is being typed into
    int m_channel = 0;
    bool m_minimized = false;
    wxRect m_placeholder; // where the active control group sits
};
