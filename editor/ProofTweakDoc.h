#pragma once
// The editing workflow's state in the session: the profile chosen for
// editing, the kind of edit, the flags the wizard pages set, and the one
// profile editor that may exist at a time. The editor is made on demand
// under a reference count, given its host settings and callbacks, asked to
// save before the user leaves the workflow, and closed and deleted when the
// last reference goes. Reaches the program only through the wizard layer's
// shell. User-interface thread only; the count is atomic all the same, so
// a release reached again from inside the close finds it at 0.

#include "editor/TweakEditor.h"
#include "engine/CmsInterfaces.h"

#include <atomic>
#include <cstdint>
#include <filesystem>

#include <wx/string.h>

class CProofDoc;
class wxWindow;

// The kinds of edit: inverse tables (or the device link when the profile is
// one), forward tables, or both.
enum : int { kTweakEditInverse = 1, kTweakEditForward = 2, kTweakEditBoth = 3 };

class CProofTweakDoc
{
public:
    // The information page's hook has the host-query form.
    using PageHookFn = CTweakEditor::QueryFn;

    explicit CProofTweakDoc(CProofDoc* owner);
    virtual ~CProofTweakDoc();
    CProofTweakDoc(const CProofTweakDoc&) = delete;
    CProofTweakDoc& operator=(const CProofTweakDoc&) = delete;

    // "TweakProfile" in and out; loading also sets the edit type to 1. At
    // the first load the preference folder gets its default picture when it
    // has none.
    virtual bool LoadPreferences(bool firstTime = false);
    virtual bool SavePreferences();

    // Takes a reference and returns the editor, or null (and no reference).
    // With create an editor is made only when none exists; without it none
    // is ever made. Each non-null result is paired with one ReleaseEditor.
    CTweakEditor* AcquireEditor(bool create);
    // Drops a reference; the last one closes the editor's windows and
    // deletes it. Nothing at a count of 0 or less.
    void ReleaseEditor();
    int GetEditorRefCount() const { return m_nEditorRefs.load(); }

    wxString GetProfilePath() const { return m_strProfilePath; }

    // The profile chooser: an editable printer profile or device link, or
    // empty (cancelled or refused with its message).
    virtual wxString ChooseProfile();
    // Opens the editor on the profile with the edit type; 1 when its frame
    // is open. A failure after the editor was made leaves its first
    // reference with the caller.
    int OpenEditor();
    // Asks with promptId to save unsaved edits, then closes the editor; 0
    // when the user cancels or saving fails.
    int PromptSaveAndCloseEditor(unsigned promptId);
    virtual bool PromptSaveOnLeave();
    virtual bool SaveModified();
    // Chooses a profile and opens the editor on it for inverse editing.
    int ChooseAndEditProfile();

    // The image the editor opens: the "TweakImage" preference by the rule
    // of ResolveTweakImagePath.
    wxString GetImagePath() const;

    PageHookFn m_pfnPageHook = nullptr;
    void* m_pPageHookData = nullptr;
    CProofDoc* m_pOwnerDoc;
    std::int32_t m_nEditType = kTweakEditInverse;
    wxString m_strProfilePath;
    std::int32_t m_bNoSelectiveEdit = 1;
    std::int32_t m_bLinkProfile = 0;

protected:
    virtual CTweakEditor* MakeEditor();
    // The shell's answers; empty or null without a shell.
    static wxString PreferenceFolder();
    static wxWindow* MainWindow();

private:
    // OpenEditor; referenced tells whether the editor's first reference was
    // taken (and so is the caller's to give back when opening failed).
    int OpenEditor(bool& referenced);

    std::atomic<CTweakEditor*> m_pEditor{nullptr};
    std::atomic<std::int32_t> m_nEditorRefs{0};
};

// Host callbacks handed to the editor.
// The frame is gone: drops the editor's first reference.
int EditorClosedCallback(void* data);
// The page hook answers when it is there and wants to; else not answered.
int HostQueryCallback(int code, void* argument, void* data, void* answer);

// The chooser's test: a profile of class 'link' or 'prtr'.
int EditableProfileFilter(const char* path, ICmsProfileObject* profile, const IccProfileHeader* header,
                          int userValue);

// The name of the default picture in the preference folder.
inline constexpr const char* kDefaultTweakImageName = "TweakImage.tif";

// A "TweakImage" value made whole: empty gives the default name; a value
// without a folder goes behind prefFolder (given with its '/'); one with a
// folder stays as it is.
wxString ResolveTweakImagePath(const wxString& value, const wxString& prefFolder);

// Writes our own default picture as folder/"TweakImage.tif" when no file of
// that name is there; an existing file is never replaced. False when it
// cannot be written.
bool ProvideDefaultTweakImage(const std::filesystem::path& folder);
