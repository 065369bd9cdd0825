// The editor document: its profiles, CMM instances and edit object.

#include "editor/TweakDoc.h"

#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "core/wx/MonitorProfile.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "editor/TweakWaitCursor.h"
#include "engine/CmsText.h"

#include <wx/app.h>
#include <wx/display.h>

#include <cstring>

wxIMPLEMENT_DYNAMIC_CLASS(CTweakDoc, wxDocument);

namespace {

std::u16string Wide(const char* path) { return cms::Utf8ToUtf16(path ? path : ""); }

// An empty result stands for no profile, no file or a failed query alike; SetImageProfile relies
// on that when it compares paths.
std::string FilePathOf(ICmsProfileObject* profile)
{
    std::string path;
    if (!profile || FAILED(GetProfileFilePath(path, profile)))
        path.clear();
    return path;
}

} // namespace

std::uint32_t ProfileColorSpace(ICmsProfileObject* profile)
{
    IccProfileHeader header{};
    if (!profile || FAILED(profile->GetProfileHeader(&header)))
        return kNoColorSpace;
    return header.colorSpace;
}

CTweakDoc::CTweakDoc() = default;

// Releases in the reverse order of dependence: the edit object, transforms and profiles go before
// the loaders, and each loader before the CMM instance it was queried from.
CTweakDoc::~CTweakDoc()
{
    delete m_image;
    m_image = nullptr;
    ReleaseInterfacePtr(m_editObject);
    for (int i = kTransformCount - 1; i >= 0; --i)
        ReleaseInterfacePtr(m_transforms[i]);
    for (int i = kSlotCount - 1; i >= 0; --i)
        ReleaseInterfacePtr(m_profiles[i].profile);
    ReleaseInterfacePtr(m_loaderV4);
    ReleaseInterfacePtr(m_cmmV4);
    m_malloc = 0;
    ReleaseInterfacePtr(m_loader);
    ReleaseInterfacePtr(m_cmm);
}

bool CTweakDoc::OnNewDocument() { return wxDocument::OnNewDocument(); }

// ---- image and view state ----------------------------------------------------------

int CTweakDoc::GetImageWidth() const { return m_image && m_image->pixels ? m_image->width : 0; }

int CTweakDoc::GetImageHeight() const { return m_image && m_image->pixels ? m_image->height : 0; }

CDibSection* CTweakDoc::GetBeforeBitmap() const { return m_image ? m_image->GetBeforeBitmap() : nullptr; }

CDibSection* CTweakDoc::GetAfterBitmap() const { return m_image ? m_image->GetAfterBitmap() : nullptr; }

std::uint32_t CTweakDoc::GetImageColorSpace() const
{
    std::int32_t bytes = 0, format = 0;
    std::uint32_t space = 0;
    // No image and an image without a known format give the same answer, so callers need only one
    // test.
    if (!m_image || !m_image->GetPixelFormat(&bytes, &space, &format))
        return kNoColorSpace;
    return space;
}

void CTweakDoc::GetImagePhysicalSize(double* widthMm, double* heightMm) const
{
    // Either pointer may be null when the caller wants one size only. Without pixels the sizes are
    // 0.
    const bool has = m_image && m_image->pixels;
    if (widthMm)
        *widthMm = has ? m_image->widthMm : 0.0;
    if (heightMm)
        *heightMm = has ? m_image->heightMm : 0.0;
}

void CTweakDoc::SetImage(CTweakImage* image)
{
    // The document owns its image and deletes the old one below. Passing the current image again
    // must stop here, or the object would be deleted and then kept.
    if (image == m_image)
        return;
    delete m_image;
    m_image = image;
    m_newImage = 1;
}

void CTweakDoc::SetModified(BOOL value)
{
    m_profileModified = value;
    m_imageModified = value;
}

void CTweakDoc::UpdateViews(long hint, wxObject* object)
{
    // The hint lives on the stack for the length of this call, so a view must not keep its
    // address. The null sender means no view is left out.
    CTweakUpdateHint h(hint, object);
    UpdateAllViews(nullptr, &h);
}

void CTweakDoc::UpdateViewsWith(wxObject* object) { UpdateViews(kHintTitles, object); }

// ---- editor settings -----------------------------------------------------------------

int CTweakDoc::GetEditType() const
{
    const CTweakEditor* editor = GetCurrentTweakEditor();
    return editor ? editor->m_nEditMode : 0;
}

std::uint32_t CTweakDoc::GetEditOption() const
{
    const CTweakEditor* editor = GetCurrentTweakEditor();
    // The fallback flags apply when no editor is current; AttachProfileToEdit hands this value to
    // CreateEditObject.
    return editor ? editor->m_nEditFlags : 0x1003u;
}

CProgressStack* CTweakDoc::Progress() const
{
    const CTweakEditor* editor = GetCurrentTweakEditor();
    return editor ? editor->m_pProgress : nullptr;
}

void CTweakDoc::FreeEngineMemory(void* block) { CmsTaskFree(block); }

// ---- CMM instances and loaders ---------------------------------------------------------

void CTweakDoc::NoteProfileVersion(const char* path, int source)
{
    // A null path counts as version 4.
    BOOL v4 = !path || IsV4ProfileFile(path);
    switch (source) {
    case kSourceMonitor:
        m_monitorIsV4 = v4;
        break;
    case kSourceLab:
        m_labIsV4 = v4;
        break;
    case kSourceImage:
        m_imageIsV4 = v4;
        break;
    default:
        // Only the edited profile gets this extra test: a device link counts as version 4 whatever
        // its file says. A null path never reaches the call, because v4 is already set for it.
        if (!v4 && IsDeviceLinkProfileFile(path))
            v4 = 1;
        m_editIsV4 = v4;
        break;
    }
    // One version 4 source moves all loading to the version 4 CMM. The marks are kept per source
    // so the choice can fall back: with only the monitor marked the result is 1, and noting an
    // older monitor profile makes it 0 again.
    m_useV4Cmm = (m_monitorIsV4 || m_labIsV4 || m_editIsV4 || m_imageIsV4) ? 1 : 0;
}

namespace {

// The CMM instance of one kind, made into its member on first use; the
// caller gets a new reference.
HRESULT HandOutCmm(ICmsUnknown*& held, BOOL version4, ICmsUnknown** out)
{
    // The member is set only after both steps succeed, so a failed attempt leaves it null and the
    // next call tries again.
    if (!held) {
        CmsPtr<ICmsObject> engine;
        HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
        if (FAILED(hr))
            return hr;
        ICmsUnknown* instance = nullptr;
        hr = CreateCmmInstance(engine.Get(), &instance, version4);
        if (FAILED(hr))
            return hr;
        held = instance;
    }
    // The member keeps its own reference and the caller must release this one.
    held->AddRef();
    *out = held;
    return S_OK;
}

// The profile loader of a CMM instance, queried into its member once.
HRESULT HandOutLoader(ICmsProfile*& held, ICmsUnknown* cmm, ICmsProfile** out)
{
    // The cmm argument is read only here, so callers may pass null once the loader is held.
    if (!held) {
        CmsPtr<ICmsProfile> loader;
        const HRESULT hr = CmsQueryRequired(cmm, IID_ICmsProfile, loader);
        if (FAILED(hr))
            return hr;
        // Detach hands the reference over to the member without a release.
        held = loader.Detach();
    }
    held->AddRef();
    *out = held;
    return S_OK;
}

} // namespace

HRESULT CTweakDoc::GetCmm(ICmsUnknown** out, BOOL version4)
{
    if (!out)
        return E_POINTER;
    if (!m_malloc)
        m_malloc = 1;
    if (version4)
        return GetV4Cmm(out);
    return HandOutCmm(m_cmm, FALSE, out);
}

HRESULT CTweakDoc::GetV4Cmm(ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    if (!m_malloc)
        m_malloc = 1;
    return HandOutCmm(m_cmmV4, TRUE, out);
}

HRESULT CTweakDoc::GetProfileLoader(ICmsProfile** out, BOOL version4)
{
    if (!out)
        return E_POINTER;
    if (version4)
        return GetV4ProfileLoader(out);
    // A held loader is returned without asking for the CMM again.
    if (m_loader)
        return HandOutLoader(m_loader, nullptr, out);
    CmsPtr<ICmsUnknown> cmm;
    const HRESULT hr = GetCmm(cmm.Out(), FALSE);
    return FAILED(hr) ? hr : HandOutLoader(m_loader, cmm.Get(), out);
}

HRESULT CTweakDoc::GetV4ProfileLoader(ICmsProfile** out)
{
    if (!out)
        return E_POINTER;
    if (m_loaderV4)
        return HandOutLoader(m_loaderV4, nullptr, out);
    CmsPtr<ICmsUnknown> cmm;
    const HRESULT hr = GetV4Cmm(cmm.Out());
    return FAILED(hr) ? hr : HandOutLoader(m_loaderV4, cmm.Get(), out);
}

HRESULT CTweakDoc::OpenThroughLoader(const char* path, ICmsProfileObject** out)
{
    CmsPtr<ICmsProfile> loader;
    // The loader follows m_useV4Cmm, so NoteProfileVersion has to run before this if the new path
    // is to count in the choice.
    HRESULT hr = GetProfileLoader(loader.Out(), m_useV4Cmm);
    if (FAILED(hr))
        return hr;
    const std::u16string wide = Wide(path);
    CmsPtr<ICmsProfileObject> profile;
    hr = loader->OpenProfile(wide.c_str(), profile.Out());
    if (FAILED(hr))
        return hr;
    // Turns a success without an object into a failure, so on success callers can use the result
    // unchecked.
    if (!profile)
        return E_FAIL;
    *out = profile.Detach();
    return S_OK;
}

// ---- the profile being edited ----------------------------------------------------------

HRESULT CTweakDoc::OpenProfileToEdit(const char* path)
{
    // Comes first because it settles which loader the next call returns.
    NoteProfileVersion(path, kSourceEdit);
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = GetProfileLoader(loader.Out(), m_useV4Cmm);
    if (FAILED(hr))
        return hr;
    // A null path closes the profile being edited: the edit object is released and the slots are
    // emptied.
    if (!path)
        return AttachProfileToEdit(nullptr);
    CmsPtr<ICmsProfileObject> profile;
    const std::u16string wide = Wide(path);
    hr = loader->OpenProfile(wide.c_str(), profile.Out());
    if (FAILED(hr))
        return hr;
    if (!profile)
        return E_FAIL;
    IccProfileHeader header{};
    hr = profile->GetProfileHeader(&header);
    if (FAILED(hr))
        return hr;
    // Only printer profiles and device links can be edited. The test runs before any member that
    // describes the attached profile is touched.
    if (header.deviceClass != CmsSignature::Printer && header.deviceClass != CmsSignature::Link)
        return E_FAIL;
    // The link mark describes the attached profile: a refused attach keeps
    // the old profile and so its mark.
    const BOOL wasLink = m_isLink;
    // Set before the attach, because AttachProfileToEdit, SetProfile and BuildEditedProfile all
    // read it to choose between link and printer handling.
    m_isLink = header.deviceClass == CmsSignature::Link;
    hr = AttachProfileToEdit(profile.Get());
    if (FAILED(hr)) {
        // An attach can also fail late, for instance while building the edited profile, when the
        // new profile is already in its slot. The new mark then stays, since it matches what the
        // slot holds.
        if (m_profiles[kSlotOpened].profile != profile.Get())
            m_isLink = wasLink;
        return hr;
    }
    SetModified(0);
    return S_OK;
}

HRESULT CTweakDoc::RevertProfile()
{
    ICmsProfileObject* opened = m_profiles[kSlotOpened].profile;
    if (!opened)
        return E_FAIL;
    // Holds a reference of its own, so the profile stays alive while its slot is being replaced.
    CmsPtr<ICmsProfileObject> hold = CmsPtr<ICmsProfileObject>::Share(opened);
    // Attaching the same profile again makes a new edit object, and that replaces the one holding
    // the edits.
    const HRESULT hr = AttachProfileToEdit(hold.Get());
    SetModified(0);
    return hr;
}

HRESULT CTweakDoc::AttachProfileToEdit(ICmsProfileObject* profile)
{
    if (!profile) {
        m_channelInfo.Load(nullptr, this);
        ReleaseInterfacePtr(m_editObject);
    } else {
        CmsPtr<ICmsProfile> loader;
        HRESULT hr = GetProfileLoader(loader.Out(), m_useV4Cmm);
        if (FAILED(hr))
            return hr;
        CmsPtr<ICmsUnknown> cmm;
        hr = GetCmm(cmm.Out(), m_useV4Cmm);
        if (FAILED(hr))
            return hr;
        CmsPtr<ICmsProfileFile> file;
        hr = CmsQueryRequired(cmm.Get(), IID_ICmsProfileFile, file);
        if (FAILED(hr))
            return hr;
        CmsPtr<ICmsUnknown> edit;
        // The new edit object is made before the old one is released, so a failure up to here
        // leaves the current edit in place.
        hr = file->CreateEditObject(profile, GetEditOption(), edit.Out());
        if (FAILED(hr))
            return hr;
        if (!edit)
            return E_FAIL;
        // Only a profile that is going to be attached describes the
        // channels: a refused one leaves everything as it was.
        m_channelInfo.Load(profile, this);
        ReleaseInterfacePtr(m_editObject);
        m_editObject = edit.Detach();
        m_gamutComputed = 0;
    }
    // Fills the opened slot and its proof slot together. It fails when a needed proof copy cannot
    // be made.
    if (!SetProfile(kSlotOpened, profile))
        return E_FAIL;
    for (int i = 0; i < 4; ++i) {
        m_colorEditsPresent[i] = -1;
        m_grayPointsPresent[i] = -1;
    }
    // For a link the preview slot holds the unedited link taken from the edit object; for anything
    // else it is emptied, so no earlier link stays behind.
    if (m_isLink && m_editObject) {
        CmsPtr<ICmsLinkPreview> preview;
        HRESULT hr = CmsQueryRequired(m_editObject, IID_ICmsLinkPreview, preview);
        if (FAILED(hr))
            return hr;
        CmsPtr<ICmsProfileObject> unedited;
        hr = preview->GetUneditedLink(nullptr, unedited.Out());
        if (FAILED(hr))
            return hr;
        SetProfile(kSlotLinkPreview, unedited.Get());
    } else {
        SetProfile(kSlotLinkPreview, nullptr);
    }
    // The edited slots are derived from the edit object, so each attach ends by rebuilding them.
    // With no edit object this empties them and still succeeds.
    return BuildEditedProfile() ? S_OK : E_FAIL;
}

// Makes a copy whose A2B0 and A2B2 tables hold the A2B1 data, so the perceptual and saturation
// intents convert from device colour just as the colorimetric one does. The out pointer is written
// only on full success.
bool CTweakDoc::MakeProofCopy(ICmsProfileObject* source, ICmsProfileObject** out)
{
    CmsPtr<ICmsEditableProfile> copy;
    if (!source || FAILED(source->GetEditableCopy(copy.Out())) || !copy)
        return false;
    std::uint32_t size = 0;
    std::uint8_t* data = nullptr;
    if (FAILED(source->ReadTag(CmsSignature::A2B1Tag, &size, &data)) || !data) {
        // Freed on the failure path as well, in case the read set the pointer before it failed.
        CmsTaskFree(data);
        return false;
    }
    const bool ok = SUCCEEDED(copy->WriteTag(CmsSignature::A2B0Tag, size, data)) &&
                    SUCCEEDED(copy->WriteTag(CmsSignature::A2B2Tag, size, data));
    CmsTaskFree(data);
    if (!ok)
        return false;
    *out = copy.Detach();
    return true;
}

bool CTweakDoc::SetProfile(int slot, ICmsProfileObject* profile)
{
    if (slot < 0 || slot >= kSlotCount)
        return false;
    auto store = [this](int s, ICmsProfileObject* p) {
        // The new reference is taken before the old one is dropped, so storing the profile a slot
        // already holds cannot destroy it.
        if (p)
            p->AddRef();
        ReleaseInterfacePtr(m_profiles[s].profile);
        m_profiles[s].profile = p;
        m_profiles[s].changed = 1;
    };
    // Naming either of these two slots sets both, so they cannot come to describe different
    // profiles.
    if (slot == kSlotOpened || slot == kSlotOpenedProof) {
        // The proof copy first: when it cannot be made both slots keep
        // what they held.
        CmsPtr<ICmsProfileObject> proof;
        // A real proof copy is made only for a non-link profile in edit type 0. Otherwise both
        // slots share one object, or are both null.
        if (profile && !m_isLink && GetEditType() == 0) {
            if (!MakeProofCopy(profile, proof.Out()))
                return false;
        } else {
            proof = CmsPtr<ICmsProfileObject>::Share(profile);
        }
        store(kSlotOpened, profile);
        store(kSlotOpenedProof, proof.Get());
        return true;
    }
    store(slot, profile);
    // The edited profile also serves as the one to save until something replaces it. A caller that
    // wants the save slot empty must clear it after this call, not before.
    if (slot == kSlotEdited) {
        if (profile)
            profile->AddRef();
        ReleaseInterfacePtr(m_profiles[kSlotSave].profile);
        m_profiles[kSlotSave].profile = profile;
        m_profiles[kSlotSave].changed = 1;
    }
    // Runs after the stores above, so both slots already hold the new profile.
    if (slot == kSlotEdited || slot == kSlotSave)
        ReapplyWhitePoint();
    return true;
}

ICmsProfileObject* CTweakDoc::GetProfile(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return nullptr;
    // The save slot is filled on demand. When that build fails the result is null, so callers must
    // test it. The pointer is the slot's own and carries no extra reference.
    if (slot == kSlotSave && !m_profiles[kSlotSave].profile)
        BuildSaveProfile();
    return m_profiles[slot].profile;
}

// Reads a slot as it stands: unlike GetProfile it never builds the save profile, and it leaves the
// changed mark set.
ICmsProfileObject* CTweakDoc::GetProfileSlot(int slot, BOOL* changed) const
{
    if (slot < 0 || slot >= kSlotCount)
        return nullptr;
    if (changed)
        *changed = m_profiles[slot].changed;
    return m_profiles[slot].profile;
}

bool CTweakDoc::HasEditProfile() const { return m_profiles[kSlotOpened].profile != nullptr; }

bool CTweakDoc::CheckPrinterProfile() const
{
    if (HasEditProfile())
        return true;
    ShowMessageIdType(MB_OK, IDS_TWEAK_NEEDS_PRINTER_PROFILE);
    return false;
}

std::uint32_t CTweakDoc::GetEditColorSpace() const { return ProfileColorSpace(m_profiles[kSlotOpened].profile); }

std::uint32_t CTweakDoc::GetDeviceColorSpace() const
{
    if (!m_isLink)
        return GetEditColorSpace();
    IccProfileHeader header{};
    ICmsProfileObject* link = m_profiles[kSlotOpened].profile;
    if (!link || FAILED(link->GetProfileHeader(&header)))
        return kNoColorSpace;
    // In a device link the connection space field holds the output side. A link from RGB to CMYK
    // therefore gives CMYK here, while GetEditColorSpace gives RGB.
    return header.connectionSpace;
}

bool CTweakDoc::BuildEditedProfile()
{
    // Having nothing to edit is not an error: both slots are emptied and the call succeeds.
    if (!m_editObject) {
        SetProfile(kSlotSave, nullptr);
        SetProfile(kSlotEdited, nullptr);
        return true;
    }
    // Emptied before the build, so a failure below cannot leave an outdated profile to be saved.
    SetProfile(kSlotSave, nullptr);
    CmsPtr<ICmsProfileObject> edited;
    {
        CTweakWaitCursor wait;
        CmsPtr<ICmsEditObject> edit;
        if (FAILED(CmsQueryRequired(m_editObject, IID_ICmsEditObject, edit)) ||
            FAILED(edit->GetEditedProfile(0, edited.Out())) || !edited)
            return false;
    }
    // This also puts the edited profile in the save slot, which is why edit type 1 has to clear
    // that slot again at the end.
    if (!SetProfile(kSlotEdited, edited.Get()))
        return false;
    if (!m_isLink) {
        CmsPtr<ICmsProfileObject> proof;
        // Unlike the opened profile, an edited printer profile gets a real proof copy in every
        // edit type, and the build fails without one.
        if (!MakeProofCopy(edited.Get(), proof.Out()) || !SetProfile(kSlotEditedProof, proof.Get()))
            return false;
    } else if (m_profiles[kSlotEditedProof].profile) {
        // A link has no proof copy: nothing of an earlier profile stays.
        SetProfile(kSlotEditedProof, nullptr);
    }
    // With both tables edited the file and the print carry the edit
    // object's second form; slot 4 is rebuilt from it when asked for.
    if (GetEditType() == 1)
        SetProfile(kSlotSave, nullptr);
    return true;
}

// Asks the edit object for form 1, where BuildEditedProfile asks for form 0. Storing the result
// leaves the edited slot alone.
bool CTweakDoc::BuildSaveProfile()
{
    if (!m_editObject)
        return false;
    CTweakWaitCursor wait;
    CmsPtr<ICmsEditObject> edit;
    CmsPtr<ICmsProfileObject> saved;
    if (FAILED(CmsQueryRequired(m_editObject, IID_ICmsEditObject, edit)) ||
        FAILED(edit->GetEditedProfile(1, saved.Out())) || !saved)
        return false;
    return SetProfile(kSlotSave, saved.Get());
}

// ---- monitor, Lab and image profiles ------------------------------------------------------

bool CTweakDoc::OpenProfile(int slot, const char* path)
{
    if (slot < 0 || slot >= kSlotCount)
        return false;
    // Only the image slot may be emptied by an empty path; for the other slots that is a failure
    // and the old profile stays.
    if (slot == kSlotImage && (!path || !*path))
        return SetProfile(slot, nullptr);
    CmsPtr<ICmsProfileObject> profile;
    if (!path || !*path || FAILED(OpenThroughLoader(path, profile.Out())))
        return false;
    return SetProfile(slot, profile.Get());
}

HRESULT CTweakDoc::SetDefaultProfile(int slot, std::uint32_t colorSpace)
{
    CmsPtr<ICmsProfile> loader;
    // Uses the same loader choice as the profiles opened by path, so defaults come from the same
    // CMM.
    HRESULT hr = GetProfileLoader(loader.Out(), m_useV4Cmm);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileObject> profile;
    hr = loader->GetDefaultProfile(colorSpace, profile.Out());
    if (FAILED(hr))
        return hr;
    if (!profile)
        return E_FAIL;
    return SetProfile(slot, profile.Get()) ? S_OK : E_FAIL;
}

HRESULT CTweakDoc::SetMonitorProfile(const char* path)
{
    NoteProfileVersion(path, kSourceMonitor);
    // A path that was asked for by name has no fallback: if it cannot be opened the call fails.
    // The search below is only for a missing or empty path.
    if (path && *path)
        return OpenProfile(kSlotMonitor, path) ? S_OK : E_FAIL;
    // The profile of the screen that shows the main window.
    int monitor = 0;
    if (wxTheApp && wxTheApp->IsGUI()) {
        if (wxWindow* top = wxTheApp->GetTopWindow()) {
            const int found = wxDisplay::GetFromWindow(top);
            // A window on no display gives a negative index, so monitor stays 0, the first
            // display.
            if (found > 0)
                monitor = found;
        }
    }
    wxString screenProfile;
    // The screen's own profile is tried first; if it is unknown or does not open, the loader's
    // default RGB profile takes its place.
    if (GetMonitorProfile(monitor, screenProfile) && OpenProfile(kSlotMonitor, screenProfile.utf8_str()))
        return S_OK;
    return SetDefaultProfile(kSlotMonitor, CmsSignature::RGB);
}

HRESULT CTweakDoc::SetLabProfile(const char* path)
{
    NoteProfileVersion(path, kSourceLab);
    // Works as for the monitor: a named file must open, and only without one is the default Lab
    // profile used.
    if (path && *path)
        return OpenProfile(kSlotLab, path) ? S_OK : E_FAIL;
    return SetDefaultProfile(kSlotLab, CmsSignature::Lab);
}

HRESULT CTweakDoc::SetImageProfile(const char* path)
{
    // A null path leaves the image's version mark as it was; an empty one is still noted.
    if (path)
        NoteProfileVersion(path, kSourceImage);
    const std::uint32_t imageSpace = GetImageColorSpace();
    // The image's colour space decides which profiles fit, so nothing can be chosen without it.
    if (!m_image || imageSpace == kNoColorSpace)
        return E_FAIL;
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = GetProfileLoader(loader.Out(), m_useV4Cmm);
    if (FAILED(hr))
        return hr;

    const std::uint32_t editSpace = GetEditColorSpace();
    bool found = false;
    std::string text = path ? path : "";
    if (path && *path) {
        CmsPtr<ICmsProfileObject> requested;
        // The file must open and match the image. A CMYK profile asked for with an RGB image is
        // passed over, and the search for a substitute begins.
        if (SUCCEEDED(OpenThroughLoader(path, requested.Out())) && ProfileColorSpace(requested.Get()) == imageSpace)
            found = true;
    } else if (path) {
        // An empty path asks for the edited profile itself, which only works when its colour space
        // is that of the image.
        found = HasEditProfile() && editSpace == imageSpace;
    }
    if (!found) {
        text.clear();
        // A link that already takes the image's colour space as input needs no substitute, so text
        // stays empty and the image slot is cleared.
        if (!(m_isLink && editSpace != kNoColorSpace && editSpace == imageSpace)) {
            // A Lab image prefers the Lab profile already chosen in the document over the loader's
            // default.
            if (imageSpace == CmsSignature::Lab)
                text = FilePathOf(m_profiles[kSlotLab].profile);
            if (text.empty()) {
                CmsPtr<ICmsProfileObject> substitute;
                if (SUCCEEDED(loader->GetDefaultProfile(imageSpace, substitute.Out())))
                    text = FilePathOf(substitute.Get());
            }
            // Having no substitute is acceptable only if the edited profile has the image's colour
            // space.
            if (text.empty() && editSpace != imageSpace)
                return E_FAIL;
        }
    }
    // An empty image slot stands for the edited profile, so a path that names the same file is
    // turned into that.
    if (!text.empty() && text == FilePathOf(m_profiles[kSlotOpened].profile))
        text.clear();
    ICmsProfileObject* current = m_profiles[kSlotImage].profile;
    // Skips reopening when the slot already holds this file, or is empty and should be. A held
    // profile without a file path never counts as the same.
    const bool same = current ? (!text.empty() && FilePathOf(current) == text) : text.empty();
    if (!same && !OpenProfile(kSlotImage, text.c_str()))
        return E_FAIL;
    // Both values pass SUCCEEDED. 0 means the request was met as asked, 1 that another choice was
    // made for it.
    return found ? 0 : 1;
}

// ---- rendering intent -------------------------------------------------------------------

void CTweakDoc::SetRenderingIntent(int intent)
{
    m_intent = intent;
    // In edit type 1 the balance is read and set again once the new intent is stored; if the read
    // fails, nothing is written.
    if (GetEditType() == 1) {
        double a = 0, b = 0;
        if (GetColorBalance(&a, &b, 3))
            SetColorBalance(a, b, 3);
    }
    // No profile is replaced here, but every slot is marked changed so that code reading the marks
    // through GetProfileSlot sees the new intent as a change.
    for (ProfileSlot& slot : m_profiles)
        slot.changed = 1;
}
