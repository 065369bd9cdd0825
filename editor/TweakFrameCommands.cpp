// The frame's profile, image and print commands, the questions asked before
// edits, profiles or images are given up, the editing-profile combo box and
// the views' titles.

#include "editor/TweakFrame.h"

#include "controls/IDCombo.h"
#include "controls/TComboBox.h"
#include "controls/choosers/EmbedFileDlg.h"
#include "controls/choosers/FileDialog.h"
#include "controls/choosers/ProfileFileDlg.h"
#include "core/EngineClient.h"
#include "core/ProfileQuery.h"
#include "core/wx/Messages.h"
#include "core/wx/Utf8.h"
#include "editor/EditorPrintJob.h"
#include "editor/FineTuneWarningDlgs.h"
#include "editor/SelectProfilesDlg.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakToolWindow.h"
#include "editor/TweakView.h"
#include "editor/TweakWaitCursor.h"
#include "engine/CmsText.h"
#include "engine/CmsTypes.h"
#include "platform/TempFile.h"

#include <wx/combobox.h>

#include <algorithm>
#include <vector>

namespace {

// Message ids handed to AppMessageBox, PromptApplyPendingEdits and the profile dialog's setters. A
// message shown with a file name gets it as UTF-8 text in an extra argument.
constexpr unsigned IDS_PROFILE_NOT_EDITABLE = 5544;
constexpr unsigned IDS_OPEN_PROFILE_FAILED = 5545;
constexpr unsigned IDS_APPLY_EDITS = 5547;
constexpr unsigned IDS_SAVE_PROFILE_FAILED = 5552;
constexpr unsigned IDS_UNABLE_TO_PRINT = 5555;
constexpr unsigned IDS_UNEXPECTED_ERROR = 5569;
constexpr unsigned IDS_NO_GAMUT = 5631;
constexpr unsigned IDS_NOT_A_PROFILE = 5596;
constexpr unsigned IDS_NOT_OUTPUT_PROFILE = 5597;
constexpr unsigned IDS_NOT_OUTPUT_OR_LINK = 5614;

const char* const kSaveProfileQuestion = "Save changes before leaving the editor?";
const char* const kSaveImageQuestion = "You have made unsaved changes.  Would you like to save your image now?";
// Only the text the user sees. The item itself carries kTweakLoadProfileTag, set where
// FillEditProfileCombo inserts it at index 0.
const char* const kLoadProfileText = "(Load...)";
// The embedded profile's file: made (not only named) in the user's own
// temporary folder, so nothing planted there can stand in for it.
const char* const kEmbeddedProfilePrefix = "VantriEmbeddedProfile";

std::string U8(const wxString& s) { return WxToUtf8(s); }

// For questions whose text is written out here. Messages with a numeric id go through
// AppMessageBox instead.
int Box(wxWindow* owner, const wxString& text, unsigned style)
{
    return ShowMessageBox(owner, text, GetProductName(), style);
}

// Exactly: on this system the case of a path matters.
bool SameFileName(const wxString& a, const wxString& b) { return !a.empty() && a == b; }

// The file path of a profile object; empty without one.
wxString FilePathOf(ICmsProfileObject* profile)
{
    std::string path;
    // A null profile and a failed path lookup both come back as an empty string, so callers need
    // only one test.
    if (!profile || FAILED(GetProfileFilePath(path, profile)))
        return wxString();
    return Utf8ToWx(path);
}

} // namespace

// ---- commands -------------------------------------------------------------------------------

void CTweakFrame::OnOpenProfile(wxCommandEvent&)
{
    // The save questions come before the file dialog, and an answer other than 1 stops the
    // command. An empty path from PromptForProfile means the user cancelled, and the current
    // profile then stays open.
    if (!GetTweakDoc() || PromptSaveBeforeLeaving(true, true) != 1)
        return;
    const wxString path = PromptForProfile();
    if (!path.empty())
        OpenProfile(path);
}

void CTweakFrame::OnSaveProfileAs(wxCommandEvent&)
{
    if (GetTweakDoc())
        SaveProfileAs();
}

void CTweakFrame::OnUpdateSaveProfileAs(wxUpdateUIEvent& event)
{
    CTweakDoc* doc = GetTweakDoc();
    event.Enable(doc && doc->HasEditProfile());
}

// Writes the image back to the file name the document holds, or hands over to SaveImageAs when
// there is none yet. An edited profile that passes RequireEditProfile is needed first, although
// the menu item is enabled by the image alone.
void CTweakFrame::OnSaveImage(wxCommandEvent&)
{
    CTweakDoc* doc = GetTweakDoc();
    if (!doc || !doc->GetImage() || !RequireEditProfile())
        return;
    // Only Cancel stops the save. After No the command goes on, and kTweakIdOk comes back when no
    // tool window holds pending changes.
    if (PromptApplyPendingEdits(IDS_APPLY_EDITS, MB_YESNOCANCEL | MB_ICONQUESTION) == kTweakIdCancel)
        return;
    const wxString path = doc->GetFilename();
    if (path.empty()) {
        SaveImageAs(nullptr);
        return;
    }
    // BeginProgress returns a level that must go back to EndProgress once the work is done, so the
    // two calls stay paired around the write.
    const int level = BeginProgress(0);
    // The embed choice is the one last confirmed in SaveImageAs, which stores it in the editor, so
    // a plain save repeats it without asking.
    WriteImageFile(path, m_pEditor && m_pEditor->m_bSaveEmbed);
    EndProgress(level);
}

void CTweakFrame::OnUpdateSaveImage(wxUpdateUIEvent& event)
{
    CTweakDoc* doc = GetTweakDoc();
    event.Enable(doc && doc->GetImage());
}

void CTweakFrame::OnSaveImageAs(wxCommandEvent&)
{
    CTweakDoc* doc = GetTweakDoc();
    if (!doc || !doc->GetImage() || !RequireEditProfile())
        return;
    // Pending edits are settled before the file dialog opens, so cancelling here leaves the file
    // name and the embed choice as they were.
    if (PromptApplyPendingEdits(IDS_APPLY_EDITS, MB_YESNOCANCEL | MB_ICONQUESTION) == kTweakIdCancel)
        return;
    SaveImageAs(nullptr);
}

void CTweakFrame::OnUpdateSaveImageAs(wxUpdateUIEvent& event)
{
    CTweakDoc* doc = GetTweakDoc();
    event.Enable(doc && doc->GetImage());
}

namespace {

// OnPrint and OnUpdatePrint share this test, so the menu state and the command agree on which
// colour spaces can be printed.
bool PrintableSpace(std::uint32_t space) { return space == CmsSignature::RGB || space == CmsSignature::CMYK; }

} // namespace

// Checks the image, its colour space, the edited profile and the print function in turn, then
// settles pending edits and prepares the pixels. Pending edits come before the preparation because
// the job is built from the document as it stands at that moment.
void CTweakFrame::OnPrint(wxCommandEvent&)
{
    CTweakDoc* doc = GetTweakDoc();
    if (!doc || !m_pEditor || !doc->GetImage())
        return;
    const std::uint32_t space = doc->GetDeviceColorSpace();
    if (!PrintableSpace(space) || !RequireEditProfile())
        return;
    // The print function is supplied from outside the frame and may be missing. The menu item is
    // disabled then, but the command still checks before calling through the pointer.
    if (!m_pEditor->m_pfnPrint) {
        AppMessageBox(this, MB_OK | MB_ICONWARNING, IDS_UNABLE_TO_PRINT);
        return;
    }
    if (PromptApplyPendingEdits(IDS_APPLY_EDITS, MB_YESNOCANCEL | MB_ICONQUESTION) == kTweakIdCancel)
        return;
    EditorPrintJob job;
    // Declared outside the inner block so that the pixels live until the handler returns, and so
    // through the whole call to the print function.
    PrintPixels pixels;
    {
        // The block ends the wait cursor and the progress display before a warning box or the
        // print function can appear.
        CTweakWaitCursor wait;
        const int level = BeginProgress(0);
        pixels = PrepareEditorPrintJob(*doc, space == CmsSignature::CMYK, &job);
        EndProgress(level);
    }
    if (!pixels) {
        AppMessageBox(this, MB_OK | MB_ICONWARNING, IDS_UNABLE_TO_PRINT);
        return;
    }
    // The function works on the editor's own set-up, so what it changes
    // there is what the next job starts from.
    if (!m_pEditor->m_pPrintSetup)
        m_pEditor->m_pPrintSetup = std::make_unique<PrintSetup>();
    // The job gets a plain pointer to the set-up, which the editor goes on owning after the job is
    // gone.
    job.setup = m_pEditor->m_pPrintSetup.get();
    job.title = U8(GetTitle());
    job.hostData = m_pEditor->m_pPrintData;
    m_pEditor->m_pfnPrint(&job);
}

void CTweakFrame::OnUpdatePrint(wxUpdateUIEvent& event)
{
    CTweakDoc* doc = GetTweakDoc();
    event.Enable(doc && m_pEditor && m_pEditor->m_pfnPrint && doc->GetImage() &&
                 PrintableSpace(doc->GetDeviceColorSpace()));
}

// ---- opening and saving the profile -----------------------------------------------------------

wxString CTweakFrame::PromptForProfile()
{
    const wxString filter = IcmAndAllFilesFilter();
    // Kept in a named string because the dialog receives only a character pointer, which must stay
    // valid while the dialog is in use.
    const std::string filterText = U8(filter);
    CProfileFileDlg dialog(TRUE, "icm", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                           filterText.c_str(), this);
    dialog.m_ofn.title = "Open Profile";
    if (m_pEditor)
        dialog.m_ofn.initialDir = U8(m_pEditor->m_strProfileFolder);
    dialog.SetInvalidFileMessage(IDS_NOT_A_PROFILE);
    dialog.SetAcceptedClass(CmsSignature::Printer, 0);
    // Index 0 holds the printer class. Where links are allowed, the link class and its
    // source-space tag both go in at index 1, so the tag demand belongs to links alone. The
    // no-match message follows the same choice, naming links only when they would be accepted.
    if (m_pEditor && m_pEditor->m_bAllowLinkProfiles) {
        dialog.SetAcceptedClass(CmsSignature::Link, 1);
        dialog.SetRequiredTag(CmsSignature::SrcsTag, IDS_PROFILE_NOT_EDITABLE, 1);
        dialog.SetNoMatchMessage(IDS_NOT_OUTPUT_OR_LINK);
    } else {
        dialog.SetNoMatchMessage(IDS_NOT_OUTPUT_PROFILE);
    }
    // Cancelling gives an empty path, which OnOpenProfile takes as nothing to do.
    if (dialog.DoModal() != IDOK)
        return wxString();
    return Utf8ToWx(dialog.GetPathName());
}

namespace {

// Whether the file opens through the loader as a profile this editor can
// edit: a printer profile, or a device link where links are allowed (with
// its source-space tag when that is required).
bool IsEditableProfile(CTweakDoc& doc, const std::string& path, bool allowLinks, bool requireTag)
{
    // Opens the file through a loader of its own, so the check leaves the document's edited
    // profile alone. Each engine call that fails counts as not editable.
    CmsPtr<ICmsProfile> loader;
    if (FAILED(doc.GetProfileLoader(loader.Out(), doc.m_useV4Cmm)) || !loader)
        return false;
    const std::u16string wide = cms::Utf8ToUtf16(path);
    CmsPtr<ICmsProfileObject> profile;
    if (FAILED(loader->OpenProfile(wide.c_str(), profile.Out())) || !profile)
        return false;
    IccProfileHeader header{};
    if (FAILED(profile->GetProfileHeader(&header)))
        return false;
    // The order matters: a printer profile is accepted at once, whatever the two flags say. Only a
    // device link reaches the tag test, and only when allowLinks is set. A display profile, for
    // example, fails the second test.
    if (header.deviceClass == CmsSignature::Printer)
        return true;
    if (header.deviceClass != CmsSignature::Link || !allowLinks)
        return false;
    if (!requireTag)
        return true;
    // Both start empty so that the release below has a defined pointer even when ReadTag fails
    // before setting it. Only the success of the read counts; the tag's content is not looked at.
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
    const HRESULT hr = profile->ReadTag(CmsSignature::SrcsTag, &size, &data);
    doc.FreeEngineMemory(data);
    return SUCCEEDED(hr);
}

} // namespace

// Shows what a failed gamut leaves; false when the profile had to go.
bool CTweakFrame::HandleGamutResult(int result)
{
    // Zero shows a message and keeps the profile. A negative result shows an error and closes the
    // profile by opening null. A positive result passes silently. So -1 returns false, while 0 and
    // 1 both return true.
    if (result == 0) {
        AppMessageBox(this, MB_OK, IDS_UNEXPECTED_ERROR);
    } else if (result < 0) {
        AppMessageBox(this, MB_OK | MB_ICONERROR, IDS_NO_GAMUT);
        if (CTweakDoc* doc = GetTweakDoc())
            doc->OpenProfileToEdit(nullptr);
        return false;
    }
    return true;
}

// Checks the file, makes it the edited profile, then brings the image profile, gamut, intent,
// title and tool windows into line with it. Returns 0 with the previous state kept when there is
// no document, editor or path, or when the file is not editable.
int CTweakFrame::OpenProfile(const wxString& path)
{
    CTweakDoc* doc = GetTweakDoc();
    if (!doc || !m_pEditor)
        return 0;
    // Has to be read before OpenProfileToEdit, since the answer depends on the profile being
    // edited and is compared with the new answer further down.
    const bool wasInSpace = IsImageInProfileSpace();
    if (path.empty())
        return 0;
    CTweakWaitCursor wait;
    const std::string file = U8(path);
    // Tested before OpenProfileToEdit so that an unsuitable file is turned away while the current
    // profile is still open.
    if (!IsEditableProfile(*doc, file, m_pEditor->m_bAllowLinkProfiles, m_pEditor->m_bRequireDevsTag)) {
        AppMessageBox(this, MB_OK, IDS_PROFILE_NOT_EDITABLE, file.c_str());
        return 0;
    }
    if (FAILED(doc->OpenProfileToEdit(file.c_str()))) {
        AppMessageBox(this, MB_OK, IDS_OPEN_PROFILE_FAILED, file.c_str());
        return 0;
    }
    // The image profile is reset when there is none, or when the new profile changes whether the
    // image is in the profile's space. With true before and false after, the values differ and the
    // old choice is dropped; with false both times it is kept.
    if (!doc->GetProfileSlot(CTweakDoc::kSlotImage) || wasInSpace != IsImageInProfileSpace()) {
        doc->SetImageProfile(nullptr);
        RefreshImageProfileCombo(true);
    }
    HandleGamutResult(doc->EnsureGamut(this));
    // The intent goes back to 0 for the new profile. SyncIntentCombo runs later, so the combo box
    // is brought up to date after the document has its new value.
    doc->SetRenderingIntent(0);
    UpdateFrameTitle();
    ConfirmFineTuneWarning(true, 0);
    RefreshAll();
    SyncIntentCombo(false);
    // The preview comes last, after the profile, the gamut and the intent have all been set.
    doc->UpdatePreview();
    return 1;
}

// Returns 1 only when the document reports a successful save. A missing document counts as a
// failure, and report decides whether the user is told or the caller deals with it quietly.
int CTweakFrame::SaveProfileTo(const wxString& path, bool report)
{
    CTweakDoc* doc = GetTweakDoc();
    const std::string file = U8(path);
    const bool saved = doc && doc->SaveProfile(file.c_str());
    if (!saved && report)
        AppMessageBox(this, MB_OK, IDS_SAVE_PROFILE_FAILED, file.c_str());
    return saved ? 1 : 0;
}

// Returns 0 both when the user cancels and when the write fails. PromptSaveBeforeLeaving relies on
// this to keep the user in the editor in either case.
int CTweakFrame::SaveProfileAs()
{
    const wxString filter = IcmAndAllFilesFilter();
    const std::string filterText = U8(filter);
    CFileDialog dialog(FALSE, "icm", "Edited Profile.icm", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       filterText.c_str(), this);
    dialog.m_ofn.title = "Save Profile";
    if (m_pEditor)
        dialog.m_ofn.initialDir = U8(m_pEditor->m_strProfileFolder);
    if (dialog.DoModal() != IDOK)
        return 0;
    const std::string path = dialog.GetPathName();
    const int saved = SaveProfileTo(Utf8ToWx(path), true);
    // Refilling clears the list and selects the opened profile again, so it must run before the
    // saved file is added and selected. The other way round, that selection would be lost.
    FillEditProfileCombo();
    // The edits now live in the saved file: the combo shows it as the
    // profile at hand, listed even where the folder's search skips it.
    if (saved && m_pEditProfileCombo) {
        const int index = AddProfileToCombo(*m_pEditProfileCombo, path.c_str());
        if (index >= 0)
            m_pEditProfileCombo->SetSelection(index);
    }
    return saved;
}

// ---- questions before work is given up -------------------------------------------------------

int CTweakFrame::PromptSaveBeforeLeaving(bool leavingProfile, bool leavingImage)
{
    // Returns 1 when the caller may go on and 0 when it must stop. With no document or editor
    // there is nothing to lose, so the answer is 1.
    CTweakDoc* doc = GetTweakDoc();
    if (!doc || !m_pEditor)
        return 1;
    const bool hasProfile = doc->HasEditProfile();
    // Asked first, so that edits the user applies are already in the document when the profile or
    // the image is saved below.
    if (hasProfile &&
        PromptApplyPendingEdits(IDS_APPLY_EDITS, MB_YESNOCANCEL | MB_ICONQUESTION) == kTweakIdCancel)
        return 0;
    if (leavingProfile && m_pEditor->m_bPromptSaveProfile && hasProfile && doc->m_profileModified) {
        const int answer = Box(this, kSaveProfileQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
        // Answering Yes counts only if the save succeeds. If the user answers Yes and then cancels
        // the file dialog, SaveProfileAs returns 0 and so does this method. No goes on without
        // saving.
        if (answer == kTweakIdCancel || (answer == kTweakIdYes && !SaveProfileAs()))
            return 0;
    }
    // Independent of the profile question, so both may appear in one call. A Cancel here stops the
    // caller but does not undo a profile save already made above.
    if (leavingImage && m_pEditor->m_bPromptSaveImage && doc->GetImage() && doc->m_imageModified) {
        const int answer = Box(this, kSaveImageQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == kTweakIdCancel || (answer == kTweakIdYes && !SaveImageAs(nullptr)))
            return 0;
    }
    return 1;
}

bool CTweakFrame::RequireEditProfile()
{
    CTweakDoc* doc = GetTweakDoc();
    return doc && doc->CheckPrinterProfile();
}

// ---- saving the image -------------------------------------------------------------------------

namespace {

bool IsEpsPath(const wxString& path)
{
    // The extension is compared with its dot and without regard to case, so ".EPS" has four
    // characters and matches, while ".epsf" has five and does not.
    const std::string ext = FileExtensionOf(WxToUtf8(path));
    return ext.size() == 4 && wxString(ext).CmpNoCase(".eps") == 0;
}

} // namespace

// The extension alone picks the format: ".eps" writes separations and ignores embed, and any other
// name is written as TIFF. Returns 0 without an image or when the write fails.
int CTweakFrame::WriteImageFile(const wxString& path, bool embed)
{
    CTweakDoc* doc = GetTweakDoc();
    if (!doc || !doc->GetImage())
        return 0;
    const std::string file = U8(path);
    const bool written = IsEpsPath(path) ? doc->SaveImageSeparations(file.c_str())
                                         : doc->SaveImageTiff(file.c_str(), embed ? TRUE : FALSE);
    return written ? 1 : 0;
}

int CTweakFrame::SaveImageAs(wxString* outPath)
{
    CTweakDoc* doc = GetTweakDoc();
    if (!doc || !m_pEditor)
        return 0;
    wxString filter;
    AppendTiffFilter(filter);
    // Separations are offered only when the edited colour space is not RGB. The entry has to be
    // added before EndFilter closes the list.
    if (doc->GetEditColorSpace() != CmsSignature::RGB)
        AppendFilter(filter, "DCS Files (*.eps)", "*.eps");
    EndFilter(filter);
    const std::string filterText = U8(filter);
    const std::string name = U8(doc->GetFilename());
    CEmbedFileDlg dialog(FALSE, nullptr, name.c_str(), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, filterText.c_str(),
                         this);
    dialog.m_ofn.title = "Save Image";
    // A device link cannot serve as an embedded profile, so the option is switched off. Otherwise
    // the box starts from the last choice and shows the opened profile's description when it can
    // be read.
    if (doc->IsLink()) {
        dialog.EnableEmbedOption(FALSE);
    } else {
        dialog.m_embed = m_pEditor->m_bSaveEmbed ? 1 : 0;
        if (ICmsProfileObject* profile = doc->GetProfileSlot(CTweakDoc::kSlotOpened)) {
            char16_t* text = nullptr;
            if (SUCCEEDED(profile->GetDescription(&text)) && text)
                dialog.m_profileText = cms::Utf16ToUtf8(text);
            // The description text is allocated by the engine, so it goes back through the
            // document once it has been copied to the dialog.
            doc->FreeEngineMemory(text);
        }
    }
    if (dialog.DoModal() != IDOK)
        return 0;
    const wxString path = Utf8ToWx(dialog.GetPathName());
    // Set as soon as the dialog is confirmed, before the write, so a caller must check the return
    // value before using the path.
    if (outPath)
        *outPath = path;
    m_pEditor->m_bSaveEmbed = dialog.m_embed ? 1 : 0;
    const int level = BeginProgress(0);
    const int written = WriteImageFile(path, m_pEditor->m_bSaveEmbed != 0);
    EndProgress(level);
    if (!written)
        return 0;
    // The document takes the new name only after a successful write; after a failure it keeps the
    // old one. The title is refreshed afterwards because it is made from the image's path.
    doc->SetFilename(path);
    UpdateFrameTitle();
    return 1;
}

// ---- the image's profiles ---------------------------------------------------------------------

int CTweakFrame::ChooseImageProfiles(std::uint32_t colorSpace, const wxString& proposed, wxString* imageProfile,
                                     wxString* editProfile)
{
    CTweakDoc* doc = GetTweakDoc();
    if (!m_pEditor || !m_pEditor->m_bPromptSaveImage || !doc) {
        // Without the dialog, the proposed source is taken as it is. The cleared edit path tells
        // ApplyImageProfiles to leave the edited profile alone.
        if (imageProfile)
            *imageProfile = proposed;
        if (editProfile)
            editProfile->clear();
        return 1;
    }
    // What the select-profiles dialog would be preset with: the profile
    // being edited, and the proposed source, else the image profile in use
    // when it fits the image (but never the embedded profile's file again).
    const wxString current = FilePathOf(doc->GetProfileSlot(CTweakDoc::kSlotOpened));
    wxString source = proposed;
    if (source.empty()) {
        ICmsProfileObject* inUse = doc->GetProfileSlot(CTweakDoc::kSlotImage);
        const wxString path = FilePathOf(inUse);
        // The profile in use is offered only if its colour space equals the image's, so a CMYK
        // profile is not preset for an RGB image. The embedded file belongs to an earlier image
        // and is skipped.
        if (ProfileColorSpace(inUse) == colorSpace && !SameFileName(path, m_strEmbeddedProfilePath))
            source = path;
    }
    CSelectProfilesDlg dialog(IDD_SELECT_PROFILES, this, colorSpace);
    dialog.SetEmbeddedProfilePath(proposed);
    dialog.SetProfilePaths(source, current);
    // On Cancel neither output string is touched, and the 0 tells the caller not to apply them.
    if (dialog.ShowModal() != wxID_OK)
        return 0;
    if (imageProfile)
        *imageProfile = dialog.GetSourceProfile();
    if (editProfile)
        *editProfile = dialog.GetPrinterProfile();
    return 1;
}

// Takes the two paths in the form ChooseImageProfiles returns them. An empty image path clears the
// image profile, and an empty edit path keeps the profile being edited.
void CTweakFrame::ApplyImageProfiles(const wxString& imageProfile, const wxString& editProfile)
{
    CTweakDoc* doc = GetTweakDoc();
    if (!doc)
        return;
    // A null profile is also set when the image is already in the profile's space, even if a path
    // was given.
    if (imageProfile.empty() || IsImageInProfileSpace()) {
        doc->SetImageProfile(nullptr);
    } else {
        const std::string path = U8(imageProfile);
        doc->SetImageProfile(path.c_str());
    }
    if (!editProfile.empty()) {
        const std::string path = U8(editProfile);
        if (FAILED(doc->OpenProfileToEdit(path.c_str()))) {
            AppMessageBox(this, MB_OK, IDS_UNEXPECTED_ERROR);
        } else {
            HandleGamutResult(doc->EnsureGamut(this));
            doc->SetRenderingIntent(0);
            RefreshAll();
            SyncIntentCombo(false);
        }
    }
    if (CTweakToolWindow* info = m_pTools[kWinColorInfo])
        info->Reload(true);
    // Runs after both profiles have been dealt with, so the list is built from their final state.
    // The preview and the zoom follow once the layout is done.
    RebuildImageProfileCombo();
    Layout();
    doc->UpdatePreview();
    doc->ZoomToFit();
}

wxString CTweakFrame::GetEmbeddedProfilePath(bool create)
{
    // The file is made on the first call with create set, and later calls return the same path. If
    // making it fails the path stays empty, so the next such call tries again. With create false
    // this only reports what exists.
    if (m_strEmbeddedProfilePath.empty() && create) {
        // Made with mkstemp and kept: the frame removes it when it goes.
        CTempFile file;
        if (file.Create(kEmbeddedProfilePrefix))
            m_strEmbeddedProfilePath = Utf8ToWx(file.Keep());
    }
    return m_strEmbeddedProfilePath;
}

// ---- the editing-profile combo box ------------------------------------------------------------

void CTweakFrame::FillEditProfileCombo()
{
    CTComboBox* combo = m_pEditProfileCombo;
    if (!combo || !m_pEditor)
        return;
    // Starts from an empty list, so repeated calls do not pile up entries. Printer profiles are
    // added first, then links where they are allowed, using the same query with its class and tag
    // changed.
    combo->Clear();
    CProfileQuery query;
    query.SetFolder(U8(m_pEditor->m_strProfileFolder));
    query.SetDeviceClass(CmsSignature::Printer);
    if (m_pEditor->m_bRequireDevsTag)
        query.SetRequiredTag(CmsSignature::DevsTag);
    query.FillCombo(*combo);
    if (m_pEditor->m_bAllowLinkProfiles) {
        query.SetRequiredTag(CmsSignature::SrcsTag);
        query.SetDeviceClass(CmsSignature::Link);
        query.FillCombo(*combo);
    }
    // Inserted after the searches so that it stands above every profile found, and before the
    // selection is made so that the selected index is not shifted.
    combo->InsertTaggedString(0, kLoadProfileText, kTweakLoadProfileTag);
    SelectEditProfileInCombo();
    combo->Refresh();
}

int CTweakFrame::SelectEditProfileInCombo()
{
    // Cleared first, so the editor is left with an empty path when no profile is open or its path
    // cannot be read.
    if (m_pEditor)
        m_pEditor->m_strProfilePath.clear();
    CTweakDoc* doc = GetTweakDoc();
    if (!doc)
        return 0;
    CTComboBox* combo = m_pEditProfileCombo;
    if (ICmsProfileObject* profile = doc->GetProfileSlot(CTweakDoc::kSlotOpened)) {
        std::string path;
        if (FAILED(GetProfileFilePath(path, profile)))
            return 0;
        if (m_pEditor)
            m_pEditor->m_strProfilePath = Utf8ToWx(path);
        if (combo) {
            // The profile may lie outside the searched folder, so it is added if needed and
            // selected by the index returned. A negative index leaves the selection alone.
            const int index = AddProfileToCombo(*combo, path.c_str());
            if (index >= 0)
                combo->SetSelection(index);
        }
    } else if (combo) {
        combo->SetSelection(wxNOT_FOUND);
    }
    return 1;
}

// ---- combo boxes a host gives ----------------------------------------------------------------

namespace {

// Takes a host's combo box when it is of the wanted kind; its selections
// come to the frame like those of the frame's own boxes.
template <class Combo>
bool Adopt(CTweakFrame* frame, Combo*& slot, int& idSlot, wxWindow* window,
           void (CTweakFrame::*handler)(wxCommandEvent&))
{
    // Refuses a null window and a slot that is already filled, so a box already in use is not
    // replaced. A window of another class fails the cast, and slot, id and binding stay untouched.
    if (!window || slot)
        return false;
    auto* combo = dynamic_cast<Combo*>(window);
    if (!combo)
        return false;
    slot = combo;
    // The box keeps its own window id. Storing it here lets OnComboSelChange recognise its events,
    // which would not match the frame's default id.
    idSlot = combo->GetId();
    combo->Bind(wxEVT_COMBOBOX, handler, frame);
    return true;
}

} // namespace

// Returns 1 when the box was taken. The intent and editing-profile lists are both filled again,
// whichever of the three boxes was attached.
int CTweakFrame::AttachIntentCombo(wxWindow* combo)
{
    if (!Adopt(this, m_pIntentCombo, m_nIntentComboId, combo, &CTweakFrame::OnComboSelChange))
        return 0;
    FillIntentCombo();
    FillEditProfileCombo();
    return 1;
}

int CTweakFrame::AttachImageProfileCombo(wxWindow* combo)
{
    if (!Adopt(this, m_pImageProfileCombo, m_nImageProfileComboId, combo, &CTweakFrame::OnComboSelChange))
        return 0;
    FillIntentCombo();
    FillEditProfileCombo();
    return 1;
}

int CTweakFrame::AttachEditProfileCombo(wxWindow* combo)
{
    if (!Adopt(this, m_pEditProfileCombo, m_nEditProfileComboId, combo, &CTweakFrame::OnComboSelChange))
        return 0;
    FillIntentCombo();
    FillEditProfileCombo();
    return 1;
}

void CTweakFrame::OnComboSelChange(wxCommandEvent& event)
{
    // Lets the event travel on, so other handlers bound to the same box also see the selection.
    event.Skip();
    const int id = event.GetId();
    if (id == m_nIntentComboId)
        OnRenderingIntentSelected();
    else if (id == m_nImageProfileComboId)
        OnImageProfileSelected();
    else if (id == m_nEditProfileComboId)
        OnEditProfileSelected();
}

// ---- the views' titles -----------------------------------------------------------------------

void CTweakFrame::UpdateViewTitles()
{
    CTweakDoc* doc = GetTweakDoc();
    if (!doc)
        return;
    // A device link joins two colour spaces, so the views are named after its source and
    // destination. For other profiles they are named as before and after the edits.
    const bool link = doc->IsLink();
    if (m_pBeforeView)
        m_pBeforeView->SetViewTitle(link ? "Source Space" : "Before Editing");
    if (m_pAfterView)
        m_pAfterView->SetViewTitle(link ? "Destination Space" : "After Editing");
}

// ---- the fine-tune warnings ------------------------------------------------------------------

int CTweakFrame::RunFineTuneWarning(int variant, bool* dontShowAgain)
{
    CFineTuneWarningDlg dialog(this);
    // Variant 0 shows the warning without a way to cancel, as OpenProfile asks for; any other
    // value allows cancelling.
    dialog.m_bAllowCancel = variant ? 1 : 0;
    const int answer = dialog.DoModal();
    // The check box counts only together with OK. Ticking it and then cancelling yields false, so
    // the warning is shown again next time.
    if (dontShowAgain)
        *dontShowAgain = answer == IDOK && dialog.m_bDontShow;
    return answer == IDOK ? 1 : 0;
}

int CTweakFrame::RunFineTuneStartWarning(bool* dontShowAgain)
{
    CFineTuneStartWarningDlg dialog(this);
    const int answer = dialog.DoModal();
    if (dontShowAgain)
        *dontShowAgain = answer == IDOK && dialog.m_bDontShow;
    return answer == IDOK ? 1 : 0;
}
