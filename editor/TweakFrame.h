#pragma once
// The profile editor's frame: the before and after views side by side in a
// splitter, the tool bars with the intent and profile combo boxes, the status
// bar with the zoom readout, the pointer-tool commands, the tool windows it
// owns, and the commands that move profiles and images in and out.
//
// The frame owns its document and deletes it when it goes. Everything runs
// on the user-interface thread.

#include "editor/EditorWorkerDlgs.h"
#include "editor/TweakView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <wx/frame.h>
#include <wx/string.h>

class CIDCombo;
class CProfileChannelInfo;
class CTComboBox;
class CTweakDoc;
class CTweakEditor;
class CTweakToolWindow;
class wxSplitterWindow;
class wxStatusBar;
class wxToolBar;
class wxStaticText;
class wxAuiManager;
class wxMenu;
class CStatusBarProgressWindow;

// Commands of the editor's frame.
enum : int {
    ID_TWEAK_BACK = 40011,
    ID_TWEAK_ZOOM_IN_TOOL = 41500,
    ID_TWEAK_ZOOM_OUT_TOOL = 41501,
    ID_TWEAK_INPUT_CURVES = 41502,
    ID_TWEAK_CURVES = 41503,
    ID_TWEAK_OUTPUT_CURVES = 41504,
    ID_TWEAK_PICK_COLOR = 41505,
    ID_TWEAK_OPEN_IMAGE = 41506,
    ID_TWEAK_PIXEL_INFO = 41507,
    ID_TWEAK_INTENT_COMBO = 41508,
    ID_TWEAK_INTENT_LABEL = 41511,
    ID_TWEAK_IMAGE_PROFILE_COMBO = 41512,
    ID_TWEAK_IMAGE_PROFILE_LABEL = 41513,
    ID_TWEAK_PRINT = 41523,
    ID_TWEAK_SPLIT = 41525,
    ID_TWEAK_SAVE_PROFILE_AS = 41526,
    ID_TWEAK_OPEN_PROFILE = 41527,
    ID_TWEAK_GRABBER = 41529,
    ID_TWEAK_COLOR_BALANCE = 41538,
    ID_TWEAK_TONE = 41539,
    ID_TWEAK_REVERT = 41543,
    ID_TWEAK_EDIT_PROFILE_LABEL = 41547,
    ID_TWEAK_EDIT_PROFILE_COMBO = 41548,
    ID_TWEAK_SAVE_IMAGE = 41549,
    ID_TWEAK_SAVE_IMAGE_AS = 41550,
    ID_TWEAK_ZOOM_PANE = 41556,
    ID_TWEAK_COLOR_ADJUST = 41559,
    ID_TWEAK_FINE_TUNE = 41565,
    ID_TWEAK_SELECTIVE_EDIT = 41566,
    ID_TWEAK_BOTH_INPUT_CURVES = 41569,
    ID_TWEAK_BOTH_OUTPUT_CURVES = 41570,
    ID_TWEAK_WHITE_POINT = 41583,
    ID_TWEAK_STATUS_BAR = 59393,
    ID_TWEAK_HELP = 57670,
    ID_TWEAK_EXIT = 57665,
    ID_TWEAK_VIEW_STATUS_BAR = 59393, // the View menu's "&Status Bar" toggle
    ID_TWEAK_INDICATOR_CAPS = 0xE701,
    ID_TWEAK_INDICATOR_NUM = 0xE702,
    ID_TWEAK_INDICATOR_SCRL = 0xE703,
};

// Host queries the frame asks (the answer is preset by the caller).
enum : int {
    kTweakQueryClose = 203,
    kTweakQuerySysCommand = 204,
    kTweakQueryOutputCurves = 206,
    kTweakQuerySelectiveEdit = 207,
    kTweakQueryInputCurves = 208,
};

// What host query 204 passes: the system command and its parameter.
struct TweakSysCommand
{
    int command = 0; // wxEVT_ICONIZE's iconize (0xF020) or restore (0xF120)
    long parameter = 0;
};
inline constexpr int kTweakSysMinimize = 0xF020;
inline constexpr int kTweakSysRestore = 0xF120;

// Message-box answers of the pending-edits and save questions.
enum : int { kTweakIdOk = 1, kTweakIdCancel = 2, kTweakIdYes = 6, kTweakIdNo = 7 };

// Tag texts of the profile combo boxes' special items.
inline constexpr const char* kTweakNoImageProfileTag = "xxxxNoImageProfilexxxx";
inline constexpr const char* kTweakLoadProfileTag = "xxxxLoadProfilexxxx";

// The tool windows the frame owns, in their fixed order.
enum TweakToolWindow : int {
    kWinCurves,
    kWinColorInfo,
    kWinBalance,
    kWinTone,
    kWinEditingTools,
    kWinInLut,
    kWinOutLut,
    kWinBothInLut,
    kWinBothOutLut,
    kWinFineTune,
    kWinSelective,
    kWinWhitePoint,
    kWinCount
};

class CTweakFrame : public wxFrame, public ITweakDocumentFrame, public ITweakViewHost
{
public:
    CTweakFrame();
    ~CTweakFrame() override;

    // Builds the window with the document (the frame owns it from here,
    // even when creation fails) under owner; false when a part of it could
    // not be made.
    bool Create(CTweakEditor* editor, CTweakDoc* doc, wxWindow* owner, long style);

    CTweakDoc* GetActiveDocument() const override { return m_pDoc; }
    CTweakEditor* GetEditor() const { return m_pEditor; }
    // A failed opening: the window goes without telling the editor or
    // saving anything.
    void EndQuietly() { m_bQuietEnd = true; }

    // ---- tool bars and the pointer tool ----
    // The first tool bar that holds id, with the button's index; null and -1
    // when none does.
    wxToolBar* FindToolBarButton(int id, int* index = nullptr) const;
    int GetSelectedTool() const override { return m_toolMode; }
    void SetSelectedTool(int tool) { m_toolMode = tool; }
    int GetCursorMode() const override { return m_cursorMode; }
    // Stores the tool whose cursor the views show and sets their cursors.
    void SetCursorMode(int tool) override;
    bool IsPickAllowed(bool afterView) const override { return afterView ? m_bPickInAfter : m_bPickInBefore; }

    // ---- refresh operations the rest of the editor calls ----
    void OnImagePointPicked(CTweakDoc* doc, int x, int y, int click) override;
    void RefreshAll();
    void RefreshToolWindows(bool reset);
    void SyncIntentCombo(bool refreshTools);
    void RefreshImageProfileCombo(bool rebuild);
    void RebuildImageProfileCombo();
    void UpdateNoneItem();
    bool IsImageInProfileSpace();
    void FillIntentCombo();
    void UpdateFrameTitle();

    // The three combo boxes' selections.
    void OnRenderingIntentSelected();
    void OnImageProfileSelected();
    void OnEditProfileSelected();

    // ---- tool windows ----
    CTweakToolWindow* GetToolWindow(int which) const
    {
        return which >= 0 && which < kWinCount ? m_pTools[which] : nullptr;
    }
    bool WantsToolWindow(int which) const;
    bool CreateToolWindow(int which);
    void HideToolWindows();
    void ShowToolWindows();
    void DestroyToolWindows();
    bool IsFineTuneHidden() const;
    bool CanStartTool();
    int ConfirmFineTuneWarning(bool onlyWhileToolVisible, int variant);
    int OpenFineTune();

    // ---- progress and state ----
    int BeginProgress(int formatId);
    void EndProgress(int level);
    bool IsProfileModified() const;
    void UpdateZoomPane();
    void UpdateLockPanes();
    // The status-bar field of a pane id; -1 when the bar has none.
    int FindPane(int id) const;
    // The tool windows that hold the tone and colour-balance pages.
    CTweakToolWindow* GetTonePage() const;
    CTweakToolWindow* GetColorBalancePage() const;
    // Width of the before view's column (0 when it is hidden).
    int GetBeforeColumnWidth() const;
    // The menu resource a pop-up shows now (0 none), and that menu.
    int GetShownMenuId() const { return m_nShownMenu; }
    wxMenu* GetShownMenu() const { return m_pShownMenu; }
    wxStatusBar* GetTweakStatusBar() const { return m_pStatusBar; }
    wxSplitterWindow* GetSplitter() const { return m_pSplitter; }
    CIDCombo* GetIntentCombo() const { return m_pIntentCombo; }
    CTComboBox* GetImageProfileCombo() const { return m_pImageProfileCombo; }
    CTComboBox* GetEditProfileCombo() const { return m_pEditProfileCombo; }
    // The label or combo box in the button slot of a command; null when no
    // bar has it.
    wxWindow* GetBarControl(int id) const;
    CTweakView* GetBeforeView() const { return m_pBeforeView; }
    CTweakView* GetAfterView() const { return m_pAfterView; }

    // ---- profile, image and print commands ----
    CTweakDoc* GetTweakDoc() const { return m_pDoc; }
    int OpenProfile(const wxString& path);
    wxString PromptForProfile();
    int SaveProfileTo(const wxString& path, bool report);
    // The answer (kTweakId*), or kTweakIdOk when no tool window holds
    // changes not yet given to the document.
    int PromptApplyPendingEdits(unsigned messageId, unsigned style);
    int PromptSaveBeforeLeaving(bool leavingProfile, bool leavingImage);
    int WriteImageFile(const wxString& path, bool embed);
    int SaveProfileAs();
    int SaveImageAs(wxString* outPath);
    int ChooseImageProfiles(std::uint32_t colorSpace, const wxString& proposed, wxString* imageProfile,
                            wxString* editProfile);
    void ApplyImageProfiles(const wxString& imageProfile, const wxString& editProfile);
    wxString GetEmbeddedProfilePath(bool create);
    void FillEditProfileCombo();
    int SelectEditProfileInCombo();
    int AttachIntentCombo(wxWindow* combo);
    int AttachImageProfileCombo(wxWindow* combo);
    int AttachEditProfileCombo(wxWindow* combo);
    void UpdateViewTitles();
    bool RequireEditProfile();
    // The two Fine Tune warnings: 1 OK (dontShowAgain gets the check box),
    // 0 Cancel.
    int RunFineTuneWarning(int variant, bool* dontShowAgain);
    int RunFineTuneStartWarning(bool* dontShowAgain);

    // Combo box ids the selections arrive with (a host's box keeps its own).
    int m_nIntentComboId = ID_TWEAK_INTENT_COMBO;
    int m_nImageProfileComboId = ID_TWEAK_IMAGE_PROFILE_COMBO;
    int m_nEditProfileComboId = ID_TWEAK_EDIT_PROFILE_COMBO;

    // ---- state ----
    std::int32_t m_bHasZoomOut = 0;
    std::int32_t m_warnFineTune = 1;
    std::int32_t m_warnFineTuneStart = 1;
    std::int32_t m_toolMode = 0;
    std::int32_t m_cursorMode = 0;
    std::int32_t m_bPickInBefore = 1;
    std::int32_t m_bPickInAfter = 1;
    std::int32_t m_wasVisible[kWinCount - 1] = {};

private:
    bool BuildStatusBar();
    bool BuildToolBars();
    bool BuildClient();
    bool AddControlToBar(wxToolBar* bar, int id);
    wxString PaneString(int id) const;
    wxString TipText(int id) const;
    void ApplyFirstSplit();
    int EffectiveTool();
    void ShowToolWindow(CTweakToolWindow* window);
    void ToggleToolWindow(int which, int query);
    void TrackMenu(int resId, const wxPoint& clientPoint);

    // Event handlers.
    void OnCloseWindow(wxCloseEvent& event);
    void OnToolCommand(wxCommandEvent& event);
    void OnUpdateToolCommand(wxUpdateUIEvent& event);
    void OnToolWindowCommand(wxCommandEvent& event);
    void OnUpdateToolWindowCommand(wxUpdateUIEvent& event);
    void OnSelectiveEdit(wxCommandEvent& event);
    void OnUpdateSelectiveEdit(wxUpdateUIEvent& event);
    void OnFineTune(wxCommandEvent& event);
    void OnUpdateFineTune(wxUpdateUIEvent& event);
    void OnPixelInfo(wxCommandEvent& event);
    void OnUpdatePixelInfo(wxUpdateUIEvent& event);
    void OnWhitePoint(wxCommandEvent& event);
    void OnUpdateWhitePoint(wxUpdateUIEvent& event);
    void OnSplit(wxCommandEvent& event);
    void OnUpdateSplit(wxUpdateUIEvent& event);
    void OnOpenImage(wxCommandEvent& event);
    void OnViewCommand(wxCommandEvent& event);
    void OnViewStatusBar(wxCommandEvent& event);
    void OnUpdateViewStatusBar(wxUpdateUIEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnStatusBarClick(wxMouseEvent& event);
    void OnUpdateZoomPane(wxUpdateUIEvent& event);
    void OnHelp(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnEmpty(wxCommandEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnComboSelChange(wxCommandEvent& event);
    void OnIdleKeys(wxIdleEvent& event);

    // Profile, image and print command handlers.
    void OnOpenProfile(wxCommandEvent& event);
    void OnSaveProfileAs(wxCommandEvent& event);
    void OnUpdateSaveProfileAs(wxUpdateUIEvent& event);
    void OnSaveImage(wxCommandEvent& event);
    void OnUpdateSaveImage(wxUpdateUIEvent& event);
    void OnSaveImageAs(wxCommandEvent& event);
    void OnUpdateSaveImageAs(wxUpdateUIEvent& event);
    void OnPrint(wxCommandEvent& event);
    void OnUpdatePrint(wxUpdateUIEvent& event);

    CTweakEditor* m_pEditor = nullptr;
    CTweakDoc* m_pDoc = nullptr;
    wxSplitterWindow* m_pSplitter = nullptr;
    wxStatusBar* m_pStatusBar = nullptr;
    CTweakView* m_pBeforeView = nullptr;
    CTweakView* m_pAfterView = nullptr;
    CIDCombo* m_pIntentCombo = nullptr;
    CTComboBox* m_pImageProfileCombo = nullptr;
    CTComboBox* m_pEditProfileCombo = nullptr;
    wxString m_strEmbeddedProfilePath;
    CTweakToolWindow* m_pTools[kWinCount] = {};
    wxAuiManager* m_pAui = nullptr;
    std::unique_ptr<CStatusBarProgressWindow> m_pProgressWindow;
    std::vector<int> m_statusPanes;
    // Window id of the control in a button slot, by the slot's command id.
    std::map<int, int> m_controlIds;
    bool m_bChildFrame = false;
    bool m_bQuietEnd = false;
    // What the title was made from.
    wxString m_titleImagePath;
    const void* m_pTitleProfile = nullptr;
    bool m_bZoomPaneEnabled = false;
    int m_nIntentDropWidth = 50;
    int m_nShownMenu = 0;
    wxMenu* m_pShownMenu = nullptr;

    wxDECLARE_EVENT_TABLE();


    // Profile, image and print commands
    // Shows what EnsureGamut's result leaves; false when it had to close the
    // profile being edited.
    bool HandleGamutResult(int result);
};

// Menu resource 129, 705, 710 or 728 with the editor's command ids; null
// when there is none. The caller owns it.
wxMenu* LoadTweakMenu(int resId);

// The profile-channel information of the current editor's document; an
// empty one when no editor frame holds a document.
const CProfileChannelInfo& GetEditorProfileInfo();
