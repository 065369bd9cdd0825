#pragma once
// One instance of the profile editor with the settings its host gives
// before opening it: resources, the profiles and image to open, which
// commands are allowed, the settings section, the host's callbacks and the
// frame's title parts. While open it is the process-wide current editor,
// which the editor's document, frame, views and dialogs read.
// User-interface thread only.

#include <cstdint>
#include <map>
#include <memory>

#include <wx/event.h>
#include <wx/object.h>
#include <wx/string.h>

class CProgressStack;
class CTweakBarLayout;
class CTweakFrame;
class CTweakBarSlot;
class wxFrame;
class wxWindow;
struct EditorPrintJob;
struct PrintSetup;

// The three parts of the frame title, sent to the views with hint 0x20:
// the image's file name, the name of its colour space and the description
// of the profile being edited.
class CtwTitleStrings : public wxObject
{
    wxDECLARE_DYNAMIC_CLASS(CtwTitleStrings);

public:
    wxString m_strImageName;
    wxString m_strColorSpace;
    wxString m_strProfileDescription;
};

// What NotifyHost posts to the host window: the host's message number as
// the event id, the word as its int and the value as its extra long.
wxDECLARE_EVENT(EVT_TWEAK_HOST_NOTIFY, wxCommandEvent);

// Resource id of the frame's menu, accelerators and icon, and of its first
// tool bar when none was set.
inline constexpr int kTweakDefaultFrameResId = 705;

class CTweakEditor
{
public:
    using ClosedFn = int (*)(void* data);
    using QueryFn = int (*)(int code, void* argument, void* data, void* answer);
    using PrintFn = int (*)(const EditorPrintJob* job);

    CTweakEditor();
    virtual ~CTweakEditor();
    CTweakEditor(const CTweakEditor&) = delete;
    CTweakEditor& operator=(const CTweakEditor&) = delete;

    // Every setting back to its default; 0 (and nothing changed) while the
    // frame is open.
    int ResetSettings();
    // 0, 1 or 2 with the matching option value; any other mode keeps 0x1003.
    void SetEditMode(int mode);
    int QueryHost(int code, void* argument, void* answer);
    int NotifyHost(unsigned word, long value);
    CTweakBarSlot* SetToolBar(int slot, int resId);
    void SetStatusPanes(int count, const int* ids);
    int MapResourceId(int id) const;
    wxString GetFolderSetting(const wxString& name, bool fallBack) const;
    void WriteSetting(const wxString& name, const wxString& value) const;

    // Opens the document and the frame under owner; 1 when the frame is
    // open, 0 on any failure (the messages are shown here).
    int OpenProfileEditor(wxWindow* owner);
    // Destroys the frame now; 1 when there is none.
    int CloseEditor();
    // The frame's close went through its questions: forget it.
    int OnFrameClose();
    // The frame's window is gone: the closed callback's result, else 0.
    int OnFrameDestroyed();
    int PromptApplyPendingEdits(unsigned messageId, unsigned style);
    int SaveProfileAs(const wxString& path);
    int IsProfileModified() const;
    // Runs the update handlers of the frame and every window inside it.
    int UpdateCommandUI();
    CTweakFrame* GetTweakFrame() const;

    // What the shell asks of an open editor.
    virtual void HideToolWindows();
    virtual void ShowToolWindows();
    // The main frame is about to handle a system command (minimise, restore).
    virtual void OnMainFrameSysCommand(unsigned command) { (void)command; }

    wxFrame* m_pFrame = nullptr;
    CProgressStack* m_pProgress = nullptr;
    std::int32_t m_nFrameResId = kTweakDefaultFrameResId;
    std::int32_t m_bSelectiveEdit = 1;
    std::int32_t m_bFineTune = 1;
    std::int32_t m_bFineTuneLinks = 0;
    wxString m_strImagePath;
    wxString m_strProfilePath;
    wxString m_strImageProfile;
    std::int32_t m_bNoImageProfile = 1;
    wxString m_strMonitorProfile;
    wxString m_strLabProfile;
    wxString m_strProfileFolder;
    ClosedFn m_pfnClosed = nullptr;
    void* m_pClosedData = nullptr;
    QueryFn m_pfnQuery = nullptr;
    void* m_pQueryData = nullptr;
    PrintFn m_pfnPrint = nullptr;
    void* m_pPrintData = nullptr;
    // The print set-up kept between print jobs (made by the first one);
    // the host's print function may change it.
    std::unique_ptr<PrintSetup> m_pPrintSetup;
    wxString m_strSection;
    std::int32_t m_bToolTips = 0;
    std::int32_t m_bChildFrame = 0;
    std::int32_t m_nViewCaption = 1;
    std::int32_t m_nBeforeTitleId = 0;
    std::int32_t m_nAfterTitleId = 0;
    std::uint32_t m_nEditFlags = 0x1003;
    std::int32_t m_nEditMode = 0;
    std::uint32_t m_nFrameStyle = 0x8000;
    CtwTitleStrings m_titles;
    std::uint32_t m_nNotifyMessage = 0;
    wxWindow* m_hNotifyWnd = nullptr;
    std::int32_t m_bPromptSaveProfile = 1;
    std::int32_t m_bPromptSaveImage = 0;
    std::int32_t m_nStatusPaneCount = -1;
    std::int32_t m_anStatusPanes[10] = {};
    std::map<int, int> m_idMap;
    std::int32_t m_bOpenColorBalance = 0;
    std::int32_t m_bOpenTone = 0;
    std::int32_t m_bOpenColorAdjust = 0;
    std::int32_t m_bOpenOutputCurves = 0;
    wxWindow* m_hHostIntentCombo = nullptr;
    wxWindow* m_hHostEditProfileCombo = nullptr;
    wxWindow* m_hHostImageProfileCombo = nullptr;
    std::uint32_t m_nSplitLayout = 0;
    std::int32_t m_bSaveEmbed = 1;
    std::int32_t m_bAllowLinkProfiles = 0;
    std::int32_t m_bRequireDevsTag = 1;
    std::int32_t m_bKeepOpenOnFailure = 0;
    CTweakBarLayout* m_pBarLayout = nullptr;
    std::int32_t m_nMinTrackWidth = -1;
    std::int32_t m_nMinTrackHeight = -1;
    std::int32_t m_nMaxTrackWidth = -1;
    std::int32_t m_nMaxTrackHeight = -1;
    std::int32_t m_nIconResId = 0;
    std::int32_t m_bMatchMainWindow = 0;

private:
    void FreeOwned();
};

// The process-wide current editor: null until an editor opens; a deleted
// editor stops being current.
CTweakEditor* GetCurrentTweakEditor();
void SetCurrentTweakEditor(CTweakEditor* editor);
