/*
 * Keeps the settings a host makes for the profile editor, builds the document and frame from them,
 * and closes them again. OpenProfileEditor makes the editor current, loads the image and profiles
 * into a new document, and hands that to the frame, which from then on takes the document with it.
 * A non-null m_pFrame means open: it blocks a reset or a second opening, and each closing path
 * clears it. Settings belong between construction or ResetSettings, which overwrites them, and the
 * opening. The host hears back through its callbacks and queued events.
 */
#include "editor/TweakEditor.h"

#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "editor/EditorPrintJob.h"
#include "editor/ProgressStack.h"
#include "editor/TweakBarLayout.h"
#include "editor/TweakDoc.h"
#include "editor/TweakFrame.h"
#include "editor/TweakView.h"

#include <wx/event.h>
#include <wx/filename.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdlib>

wxIMPLEMENT_DYNAMIC_CLASS(CtwTitleStrings, wxObject);
wxDEFINE_EVENT(EVT_TWEAK_HOST_NOTIFY, wxCommandEvent);

namespace {

// Not an owner. Closing the frame leaves it set; it changes when another editor is made current or
// this one is deleted.
CTweakEditor* g_pCurrentEditor = nullptr;

} // namespace

CTweakEditor* GetCurrentTweakEditor() { return g_pCurrentEditor; }

void SetCurrentTweakEditor(CTweakEditor* editor) { g_pCurrentEditor = editor; }

CTweakEditor::CTweakEditor()
{
    ResetSettings();
    LoadTweakToolCursors();
    SetLocalizedFilterNames(true);
}

CTweakEditor::~CTweakEditor()
{
    // A host that deletes an open editor takes its window with it.
    CloseEditor();
    // Runs after the window is gone, so the frame never outlives the progress stack and bar layout
    // freed here.
    FreeOwned();
    // The document and windows read the current editor: never leave it
    // pointing at a deleted one.
    if (g_pCurrentEditor == this)
        g_pCurrentEditor = nullptr;
}

// Clears each pointer after deletion, so it can run again. ResetSettings then makes a new bar
// layout, and OpenProfileEditor makes the progress stack when it is missing.
void CTweakEditor::FreeOwned()
{
    m_pPrintSetup.reset();
    delete m_pProgress;
    m_pProgress = nullptr;
    delete m_pBarLayout;
    m_pBarLayout = nullptr;
}

int CTweakEditor::ResetSettings()
{
    // Besides changing settings under an open frame, going on would delete the bar layout and
    // progress stack that belong to this session.
    if (m_pFrame)
        return 0;
    FreeOwned();
    m_pBarLayout = new CTweakBarLayout;
    m_nFrameResId = kTweakDefaultFrameResId;
    m_bSelectiveEdit = 1;
    m_bFineTune = 1;
    m_bFineTuneLinks = 0;
    m_strImagePath = "Image.tif";
    m_strProfilePath.clear();
    m_strImageProfile.clear();
    m_bNoImageProfile = 1;
    m_strMonitorProfile.clear();
    m_strLabProfile.clear();
    GetColorDirectory(m_strProfileFolder);
    m_pfnClosed = nullptr;
    m_pClosedData = nullptr;
    m_pfnQuery = nullptr;
    m_pQueryData = nullptr;
    m_pfnPrint = nullptr;
    m_pPrintData = nullptr;
    m_strSection = "QuarelTweak";
    m_bToolTips = 0;
    m_bChildFrame = 0;
    m_nViewCaption = 1;
    m_nBeforeTitleId = 0;
    m_nAfterTitleId = 0;
    // Must agree with the default branch of SetEditMode, since the mode is reset to 0 as well.
    m_nEditFlags = 0x1003;
    m_nEditMode = 0;
    m_nFrameStyle = 0x8000;
    m_titles.m_strImageName.clear();
    m_titles.m_strColorSpace.clear();
    m_titles.m_strProfileDescription.clear();
    m_nNotifyMessage = 0;
    m_hNotifyWnd = nullptr;
    m_bPromptSaveProfile = 1;
    m_bPromptSaveImage = 0;
    // Differs from 0, which a host can set as a real count through SetStatusPanes.
    m_nStatusPaneCount = -1;
    std::fill(std::begin(m_anStatusPanes), std::end(m_anStatusPanes), 0);
    m_idMap.clear();
    m_bOpenColorBalance = 0;
    m_bOpenTone = 0;
    m_bOpenColorAdjust = 0;
    m_bOpenOutputCurves = 0;
    m_hHostIntentCombo = nullptr;
    m_hHostEditProfileCombo = nullptr;
    m_hHostImageProfileCombo = nullptr;
    m_nSplitLayout = 0;
    // Read from the section named above, so the section must be assigned first.
    m_bSaveEmbed = GetProfileInt(m_strSection, "bSaveEmbed", 1);
    m_bAllowLinkProfiles = 0;
    m_bRequireDevsTag = 1;
    m_bKeepOpenOnFailure = 0;
    m_nMinTrackWidth = -1;
    m_nMinTrackHeight = -1;
    m_nMaxTrackWidth = -1;
    m_nMaxTrackHeight = -1;
    m_nIconResId = 0;
    m_bMatchMainWindow = 0;
    return 1;
}

// The mode is stored even when it is not recognised: 7 is kept as 7 with flags 0x1003. Mode 2
// leaves no flags, which also makes OpenProfileEditor skip the gamut step.
void CTweakEditor::SetEditMode(int mode)
{
    m_nEditMode = mode;
    switch (mode) {
    case 1:
        m_nEditFlags = 0x2004;
        break;
    case 2:
        m_nEditFlags = 0;
        break;
    default:
        m_nEditFlags = 0x1003;
        break;
    }
}

int CTweakEditor::QueryHost(int code, void* argument, void* answer)
{
    // Code 0 never reaches the host. The answer is left untouched here, so the caller should set
    // it beforehand.
    if (!m_pfnQuery || code == 0)
        return 0;
    return m_pfnQuery(code, argument, m_pQueryData, answer);
}

// Only queues the event, so the host handles it later and its result never comes back; 1 is
// returned even when no host is set.
int CTweakEditor::NotifyHost(unsigned word, long value)
{
    if (!m_nNotifyMessage || !m_hNotifyWnd)
        return 1;
    // The host's message number travels as the event's id.
    wxCommandEvent* event = new wxCommandEvent(EVT_TWEAK_HOST_NOTIFY, int(m_nNotifyMessage));
    event->SetInt(int(word));
    event->SetExtraLong(value);
    m_hNotifyWnd->GetEventHandler()->QueueEvent(event);
    return 1;
}

// Returns null when there is no layout or it yields no slot, so callers must check.
CTweakBarSlot* CTweakEditor::SetToolBar(int slot, int resId)
{
    if (!m_pBarLayout)
        return nullptr;
    CTweakBarSlot* s = m_pBarLayout->GetSlot(slot, true);
    if (s)
        s->m_nResId = resId;
    return s;
}

void CTweakEditor::SetStatusPanes(int count, const int* ids)
{
    // m_anStatusPanes holds ten ids, so a count of 12 keeps the first ten. A negative count copies
    // nothing, and null ids set the count but keep the earlier ids.
    if (count > 10)
        count = 10;
    m_nStatusPaneCount = count;
    for (int i = 0; i < count && ids; ++i)
        m_anStatusPanes[i] = ids[i];
}

// One lookup only: with 5 mapped to 7 and 7 to 9, asking for 5 gives 7. An unmapped id stands for
// itself.
int CTweakEditor::MapResourceId(int id) const
{
    const auto it = m_idMap.find(id);
    return it == m_idMap.end() ? id : it->second;
}

wxString CTweakEditor::GetFolderSetting(const wxString& name, bool fallBack) const
{
    const wxString folder = GetProfileString(m_strSection, name);
    // A stored folder is used only while it exists and is at most 259 characters long; otherwise
    // the documents folder or an empty string is returned.
    if (!folder.empty() && folder.length() < 260 && wxFileName::DirExists(folder))
        return folder;
    wxString documents;
    if (fallBack && GetMyDocumentsFolder(documents))
        return documents;
    return wxString();
}

void CTweakEditor::WriteSetting(const wxString& name, const wxString& value) const
{
    WriteProfileString(m_strSection, name, value);
}

// The cast also gives null for a frame of another class, which callers then treat as no frame.
CTweakFrame* CTweakEditor::GetTweakFrame() const { return dynamic_cast<CTweakFrame*>(m_pFrame); }

int CTweakEditor::OpenProfileEditor(wxWindow* owner)
{
    if (m_pFrame)
        return 0;
    // Read again because the host may have named another section since the reset.
    m_bSaveEmbed = GetProfileInt(m_strSection, "bSaveEmbed", 1);
    // Done before the document is made, because document code looks up the current editor.
    SetCurrentTweakEditor(this);
    if (!m_pProgress)
        m_pProgress = new CProgressStack;
    // The default tool bar goes in only if the host left slot 0 empty.
    if (m_pBarLayout && !m_pBarLayout->GetSlot(0, false))
        SetToolBar(0, m_nFrameResId);

    // Owned by this function until the frame takes it, so each early return before that must
    // delete it.
    auto* doc = new CTweakDoc;
    if (!m_strImagePath.empty()) {
        // A copy, because the lookup may replace it with a full path and the setting must stay as
        // given. "Image.tif" has no slash and is looked up; "scans/Image.tif" is used as it
        // stands. An image that is not found does not stop the opening.
        wxString path = m_strImagePath;
        bool found = true;
        // A bare name is one of the program's own files.
        if (path.Find('/') == wxNOT_FOUND)
            found = GetAppFilePath(path, false);
        if (found)
            doc->OpenImage(path.ToStdString(wxConvUTF8).c_str());
    }
    doc->SetMonitorProfile(m_strMonitorProfile.ToStdString(wxConvUTF8).c_str());
    doc->SetLabProfile(m_strLabProfile.ToStdString(wxConvUTF8).c_str());

    if (!m_strProfilePath.empty()) {
        const std::string path = m_strProfilePath.ToStdString(wxConvUTF8);
        if (doc->OpenProfileToEdit(path.c_str()) < 0) {
            AppMessageBox(owner, MB_OK | MB_ICONWARNING, 5564, path.c_str());
            // With this setting the editor opens even though the profile did not.
            if (!m_bKeepOpenOnFailure) {
                delete doc;
                return 0;
            }
        } else if (m_nEditFlags) {
            // Reached only when some edit flag is set. A failure shows the same message as an
            // unreadable profile; a cancel closes silently, unless the editor is to stay open,
            // when it shows 5631.
            const int gamut = doc->EnsureGamut(owner);
            if (gamut == 0) {
                AppMessageBox(owner, MB_OK | MB_ICONWARNING, 5564, path.c_str());
                if (!m_bKeepOpenOnFailure) {
                    delete doc;
                    return 0;
                }
            } else if (gamut < 0) {
                if (!m_bKeepOpenOnFailure) {
                    delete doc;
                    return 0;
                }
                AppMessageBox(owner, MB_OK | MB_ICONERROR, 5631);
            }
        }
    }
    // Null says there is no image profile, which differs from an empty path. The temporary string
    // lasts until the call returns, so its pointer holds that long.
    doc->SetImageProfile(m_bNoImageProfile ? nullptr : m_strImageProfile.ToStdString(wxConvUTF8).c_str());
    doc->UpdatePreview();

    // A child-style frame has no counterpart here: the frame is always a
    // top-level window; the setting only makes it fill its owner.
    long style = wxDEFAULT_FRAME_STYLE;
    auto* frame = new CTweakFrame;
    m_pFrame = frame; // the frame's creation reads the editor through it
    if (!frame->Create(this, doc, owner, style)) {
        // Cleared before the frame is torn down, so code that asks the editor meanwhile finds no
        // frame.
        m_pFrame = nullptr;
        frame->EndQuietly();
        delete frame; // takes the document with it
        return 0;
    }
    // The host's combo boxes are attached once the frame exists and before the refresh and sync
    // calls below.
    if (m_hHostIntentCombo)
        frame->AttachIntentCombo(m_hHostIntentCombo);
    if (m_hHostEditProfileCombo)
        frame->AttachEditProfileCombo(m_hHostEditProfileCombo);
    if (m_hHostImageProfileCombo)
        frame->AttachImageProfileCombo(m_hHostImageProfileCombo);
    frame->UpdateFrameTitle();
    frame->Show();
    if (m_bMatchMainWindow) {
        // The application may report the new frame itself as its top window, hence the comparison.
        if (wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr; main && main != frame)
            frame->SetSize(main->GetScreenRect());
    }
    frame->RefreshImageProfileCombo(true);
    frame->RefreshAll();
    frame->SyncIntentCombo(false);
    // Comes after any resize to the main window, so the zoom is fitted to the final size.
    doc->ZoomToFit();
    frame->Update();
    return 1;
}

int CTweakEditor::CloseEditor()
{
    CTweakFrame* frame = GetTweakFrame();
    if (!frame)
        return 1;
    if (m_bChildFrame)
        frame->DestroyToolWindows();
    // Cleared before the deletion, so calls made while the frame goes down find the editor already
    // closed.
    m_pFrame = nullptr;
    // The window goes now, as the host expects when this returns.
    delete frame;
    return 1;
}

// Forgetting the frame keeps a later CloseEditor from deleting it a second time, and lets the
// editor be opened again.
int CTweakEditor::OnFrameClose()
{
    m_pFrame = nullptr;
    return 1;
}

int CTweakEditor::OnFrameDestroyed()
{
    // Stored here so that the next opening, which reads this key, starts with the same choice.
    WriteProfileInt(m_strSection, "bSaveEmbed", m_bSaveEmbed);
    m_pFrame = nullptr;
    // The callback comes last, with the setting saved and the frame forgotten, so the host sees a
    // closed editor.
    if (m_pfnClosed)
        return m_pfnClosed(m_pClosedData);
    return 0;
}

void CTweakEditor::HideToolWindows()
{
    if (CTweakFrame* frame = GetTweakFrame())
        frame->HideToolWindows();
}

void CTweakEditor::ShowToolWindows()
{
    if (CTweakFrame* frame = GetTweakFrame())
        frame->ShowToolWindows();
}

int CTweakEditor::PromptApplyPendingEdits(unsigned messageId, unsigned style)
{
    CTweakFrame* frame = GetTweakFrame();
    // Without a frame nothing is pending, so the answer is 1 and the caller may go on;
    // SaveProfileAs answers 0 instead, because nothing was saved.
    return frame ? frame->PromptApplyPendingEdits(messageId, style) : 1;
}

int CTweakEditor::SaveProfileAs(const wxString& path)
{
    CTweakFrame* frame = GetTweakFrame();
    return frame ? frame->SaveProfileTo(path, true) : 0;
}

int CTweakEditor::IsProfileModified() const
{
    CTweakFrame* frame = GetTweakFrame();
    return frame && frame->IsProfileModified() ? 1 : 0;
}

int CTweakEditor::UpdateCommandUI()
{
    if (wxFrame* frame = m_pFrame)
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return 0;
}
