/*
 * Chooses a profile, opens it in the tweak editor and asks about unsaved edits before the editor
 * goes. The editor's life hangs on a reference count: OpenEditor takes the first reference for the
 * open window, EditorClosedCallback gives it back, and PromptSaveAndCloseEditor holds a second one
 * while its dialogs are up. Whoever releases the last reference closes and deletes the editor. The
 * rest works out the path of the sample image and, on first use, draws a default test picture and
 * puts it in the preference folder.
 */
#include "editor/ProofTweakDoc.h"
#include "editor/EditorHostPrint.h"
#include "editor/TweakFrame.h"

#include "controls/choosers/FileDialog.h"
#include "controls/choosers/FilterProfileDlg.h"
#include "core/EngineClient.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "wizard/Shell.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

enum : unsigned {
    IDS_NOT_A_VALID_PROFILE = 2264,
    IDS_TWEAK_NOT_LINK_OR_OUTPUT = 2306,
    IDS_TWEAK_NOT_OUR_LINK = 2307,
    IDS_TWEAK_SAVE_ON_LEAVE = 2348,
    IDS_TWEAK_PROFILE_BUSY = 2457,
    IDS_TWEAK_OPEN_PROFILE_TITLE = 5550,
    IDS_TWEAK_SAVE_PROFILE_TITLE = 5551,
    IDS_TWEAK_EDITED_PROFILE_NAME = 5630,
};

// Host resources the editor loads: the frame's menu and icon, its tool
// bars by edit type, and the main program's icon.
constexpr int kTweakFrameRes = 129;
constexpr int kTweakIntentBar = 132;
constexpr int kTweakForwardBar = 133;
constexpr int kTweakBothBar = 134;
constexpr int kMainProgramIcon = 115;

std::string U8(const wxString& s) { return std::string(s.utf8_str()); }

wxString FileNameOf(const std::string& path) { return GetFileNamePart(wxString::FromUTF8(path)); }


} // namespace

CProofTweakDoc::CProofTweakDoc(CProofDoc* owner) : m_pOwnerDoc(owner) {}

CProofTweakDoc::~CProofTweakDoc()
{
    // The session goes with an editor still open (the program is ending):
    // its window goes too, without calling back into this object.
    m_nEditorRefs.store(0);
    // Taking the pointer out with exchange leaves nothing for a nested release to find.
    if (CTweakEditor* editor = m_pEditor.exchange(nullptr)) {
        editor->m_pfnClosed = nullptr;
        editor->m_pfnQuery = nullptr;
        editor->CloseEditor();
        delete editor;
    }
}

// ---- preferences ------------------------------------------------------------------

bool CProofTweakDoc::LoadPreferences(bool firstTime)
{
    if (firstTime) {
        const wxString folder = PreferenceFolder();
        if (!folder.empty())
            ProvideDefaultTweakImage(std::filesystem::path(U8(folder)));
    }
    m_strProfilePath = GetProfileString(kPreferencesSection, "TweakProfile");
    // A profile that has gone since is not offered again.
    if (!m_strProfilePath.empty()) {
        // With an error code, a path that cannot be examined counts as gone instead of throwing.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::path(U8(m_strProfilePath)), ec))
            m_strProfilePath.clear();
    }
    // The edit type is not among the stored preferences; each load starts with inverse editing.
    m_nEditType = kTweakEditInverse;
    return true;
}

bool CProofTweakDoc::SavePreferences()
{
    return WriteProfileString(kPreferencesSection, "TweakProfile", m_strProfilePath);
}

wxString CProofTweakDoc::GetImagePath() const
{
    return ResolveTweakImagePath(GetProfileString(kPreferencesSection, "TweakImage", kDefaultTweakImageName),
                                 PreferenceFolder());
}

wxString CProofTweakDoc::PreferenceFolder()
{
    wxString folder;
    if (CShell* shell = GetShell())
        shell->GetPreferencePath(folder, true);
    else
        folder = GetPreferenceFolder();
    // An empty folder stays empty; adding a slash would turn it into the root directory.
    if (!folder.empty() && !folder.EndsWith("/"))
        folder += "/";
    return folder;
}

wxWindow* CProofTweakDoc::MainWindow()
{
    CShell* shell = GetShell();
    return shell ? shell->GetMainWindow() : nullptr;
}

// ---- the editor's references ---------------------------------------------------------

CTweakEditor* CProofTweakDoc::MakeEditor() { return new CTweakEditor; }

// The count is raised first and lowered again if the request cannot be met. With create, an editor
// is made only when there is none and nobody holds a reference; otherwise null is returned.
// Without create, an existing editor gains a reference: one open editor takes the count from 1 to
// 2. With no editor it goes from 0 to 1 and back, and null is returned.
CTweakEditor* CProofTweakDoc::AcquireEditor(bool create)
{
    const int count = ++m_nEditorRefs;
    if (!create) {
        if (count > 1)
            if (CTweakEditor* editor = m_pEditor.load())
                return editor;
    } else if (!m_pEditor.load() && count == 1) {
        if (CTweakEditor* editor = MakeEditor()) {
            m_pEditor.store(editor);
            return editor;
        }
    }
    --m_nEditorRefs;
    return nullptr;
}

void CProofTweakDoc::ReleaseEditor()
{
    // A release with nothing held is ignored. This ends the nested call made while the editor
    // closes, and the second release in PromptSaveAndCloseEditor if the window has already gone.
    if (m_nEditorRefs.load() <= 0)
        return;
    if (--m_nEditorRefs > 0)
        return;
    // Out of the member before closing: the frame's destruction calls back
    // into ReleaseEditor, which then finds nothing to do.
    if (CTweakEditor* editor = m_pEditor.exchange(nullptr)) {
        editor->CloseEditor();
        delete editor;
    }
}

// ---- choosing and opening ---------------------------------------------------------------

wxString CProofTweakDoc::ChooseProfile()
{
    // Returns an empty path both when the user cancels and when the profile is refused; a refusal
    // has already been reported by then, so callers need no message of their own.
    wxString folder;
    GetIcmDirectory(folder);
    const std::string filter = U8(IcmAndAllFilesFilter());
    CFilterProfileDlg dlg(TRUE, "icm", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                          filter.c_str(), nullptr);
    dlg.m_ofn.title = U8(LoadStringResource(IDS_TWEAK_OPEN_PROFILE_TITLE));
    dlg.m_ofn.initialDir = U8(folder);
    dlg.SetProfileCallback(EditableProfileFilter, 0);
    if (dlg.DoModal() != IDOK)
        return {};
    const std::string path = dlg.GetPathName();
    if (path.empty())
        return {};
    const std::string name = U8(FileNameOf(path));

    CmsPtr<ICmsProfileObject> profile;
    IccProfileHeader header{};
    if (!dlg.OpenProfile(path.c_str(), profile.Out(), &header) || !profile) {
        AppMessageBox(MainWindow(), MB_OK, IDS_NOT_A_VALID_PROFILE, name.c_str());
        return {};
    }
    // A device link must carry the SrcsTag, otherwise it is refused as not ours; of the other
    // classes only printer profiles pass.
    if (header.deviceClass == CmsSignature::Link) {
        if (!ProfileHasTag(profile.Get(), CmsSignature::SrcsTag)) {
            AppMessageBox(MainWindow(), MB_OK, IDS_TWEAK_NOT_OUR_LINK, name.c_str());
            return {};
        }
    } else if (header.deviceClass != CmsSignature::Printer) {
        AppMessageBox(MainWindow(), MB_OK, IDS_TWEAK_NOT_LINK_OR_OUTPUT, name.c_str());
        return {};
    }
    return wxString::FromUTF8(path);
}

int CProofTweakDoc::OpenEditor()
{
    bool referenced = false;
    return OpenEditor(referenced);
}

// A result of 0 has two meanings, which referenced tells apart: false means no editor was
// acquired, true means the caller must release the one that was.
int CProofTweakDoc::OpenEditor(bool& referenced)
{
    referenced = false;
    if (m_strProfilePath.empty())
        return 0;
    const wxString image = GetImagePath();
    CTweakEditor* editor = AcquireEditor(true);
    if (!editor)
        return 0;
    referenced = true;

    CShell* shell = GetShell();
    editor->m_strImagePath = image;
    editor->m_strProfilePath = m_strProfilePath;
    // Without a shell both profile names stay empty.
    editor->m_strMonitorProfile = shell ? shell->GetDefDisplayProfile() : wxString();
    editor->m_strLabProfile = shell ? shell->GetDefLABProfile() : wxString();
    editor->m_pfnPrint = HostPrintCallback;
    editor->m_pPrintData = nullptr;
    GetIcmDirectory(editor->m_strProfileFolder);
    editor->m_pfnQuery = HostQueryCallback;
    editor->m_pQueryData = this;
    // Forward editing is mode 2, both directions 1, and inverse editing 0.
    editor->SetEditMode(m_nEditType == kTweakEditForward ? 2 : m_nEditType == kTweakEditBoth ? 1 : 0);
    editor->m_nFrameResId = kTweakFrameRes;
    editor->m_nIconResId = editor->MapResourceId(kMainProgramIcon);
    editor->SetToolBar(1, kTweakIntentBar);
    editor->SetToolBar(0, m_nEditType == kTweakEditForward ? kTweakForwardBar
                          : m_nEditType == kTweakEditBoth  ? kTweakBothBar
                                                           : kTweakFrameRes);
    editor->m_nViewCaption = 2;
    const int panes[2] = {0, ID_TWEAK_ZOOM_PANE};
    editor->SetStatusPanes(2, panes);
    editor->m_bAllowLinkProfiles = 1;
    if (m_bNoSelectiveEdit)
        editor->m_bSelectiveEdit = 0;

    const std::string path = U8(m_strProfilePath);
    IccProfileHeader header{};
    // The reference is already taken here, so this failure leaves referenced true for the caller
    // to clean up.
    if (FAILED(ReadProfileHeader(path.c_str(), &header))) {
        AppMessageBox(MainWindow(), MB_OK, IDS_TWEAK_PROFILE_BUSY);
        return 0;
    }
    // Selective colour edits need the settings our own printer profiles
    // carry; a device link has none.
    if (header.deviceClass == CmsSignature::Link ||
        (header.deviceClass == CmsSignature::Printer && !ProfileFileHasTag(path.c_str(), CmsSignature::DevsTag) &&
         !ProfileFileHasTag(path.c_str(), CmsSignature::DevdTag)))
        editor->m_bSelectiveEdit = 0;

    // Set only after the checks have passed. From here on, closing the window gives back the
    // reference taken above.
    editor->m_pfnClosed = EditorClosedCallback;
    editor->m_pClosedData = this;
    return editor->OpenProfileEditor(MainWindow());
}

int CProofTweakDoc::ChooseAndEditProfile()
{
    const wxString path = ChooseProfile();
    if (path.empty())
        return 0;
    // Stored before opening, because OpenEditor reads the path and edit type from the members.
    m_strProfilePath = path;
    m_nEditType = kTweakEditInverse;
    bool referenced = false;
    const int opened = OpenEditor(referenced);
    // Nobody else holds the reference of a failed open: give it back, which
    // deletes the editor that never got a window.
    if (!opened && referenced)
        ReleaseEditor();
    return opened;
}

// ---- leaving ------------------------------------------------------------------------------

int CProofTweakDoc::PromptSaveAndCloseEditor(unsigned promptId)
{
    // The extra reference keeps the editor alive while the message and file dialogs are up, even
    // if its window closes meanwhile. With no editor open there is nothing to ask, and leaving may
    // go on.
    CTweakEditor* editor = AcquireEditor(false);
    if (!editor)
        return 1;
    if (editor->IsProfileModified()) {
        switch (AppMessageBox(MainWindow(), MB_YESNOCANCEL, promptId)) {
        case IDYES: {
            wxString folder;
            GetIcmDirectory(folder);
            const std::string filter = U8(IcmAndAllFilesFilter());
            const std::string name = U8(LoadStringResource(IDS_TWEAK_EDITED_PROFILE_NAME));
            CFileDialog dialog(FALSE, "icm", name.c_str(), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, filter.c_str(),
                               MainWindow());
            dialog.m_ofn.title = U8(LoadStringResource(IDS_TWEAK_SAVE_PROFILE_TITLE));
            dialog.m_ofn.initialDir = U8(folder);
            const std::string path = dialog.DoModal() == IDOK ? dialog.GetPathName() : std::string();
            // A cancelled file dialog or a failed save gives back only this call's reference, so
            // the editor stays open with its edits and the caller is told not to leave.
            if (path.empty() || !editor->SaveProfileAs(wxString::FromUTF8(path))) {
                ReleaseEditor();
                return 0;
            }
            break;
        }
        case IDNO: break;
        // Cancel, or any answer other than yes and no, keeps the editor open.
        default: ReleaseEditor(); return 0;
        }
    }
    // This call's reference and the editor's own.
    ReleaseEditor();
    // With the window still open the count goes from 2 to 1 to 0, and this second call closes and
    // deletes the editor.
    ReleaseEditor();
    return 1;
}

bool CProofTweakDoc::PromptSaveOnLeave() { return PromptSaveAndCloseEditor(IDS_TWEAK_SAVE_ON_LEAVE) != 0; }

bool CProofTweakDoc::SaveModified() { return PromptSaveOnLeave(); }

// ---- callbacks ------------------------------------------------------------------------------

int EditorClosedCallback(void* data)
{
    if (auto* doc = static_cast<CProofTweakDoc*>(data))
        doc->ReleaseEditor();
    return 1;
}

int HostQueryCallback(int code, void* argument, void* data, void* answer)
{
    auto* doc = static_cast<CProofTweakDoc*>(data);
    // Passes the editor's question on to the page hook, if one is set; 1 is returned only when the
    // hook reports non-zero.
    if (doc && doc->m_pfnPageHook && doc->m_pfnPageHook(code, argument, doc->m_pPageHookData, answer))
        return 1;
    return 0;
}

int EditableProfileFilter(const char*, ICmsProfileObject*, const IccProfileHeader* header, int)
{
    // A missing header is refused. Links pass here whatever their tags; ChooseProfile tests for
    // the SrcsTag later and can then give the reason.
    return header && (header->deviceClass == CmsSignature::Link || header->deviceClass == CmsSignature::Printer);
}

wxString ResolveTweakImagePath(const wxString& value, const wxString& prefFolder)
{
    const wxString name = value.empty() ? wxString(kDefaultTweakImageName) : value;
    // A value with a slash is taken as a path and returned unchanged, while a bare name is looked
    // for in the preference folder: a.tif with /prefs gives /prefs/a.tif.
    if (name.Contains("/"))
        return name;
    wxString folder = prefFolder;
    if (!folder.empty() && !folder.EndsWith("/"))
        folder += "/";
    return folder + name;
}

// ---- the default picture ------------------------------------------------------------------

namespace {

constexpr std::uint32_t kPictureWidth = 600;
// The bands in PicturePixel start at fixed rows that add up to 420; a greater height would run the
// dark patches into a third row, above level 40.
constexpr std::uint32_t kPictureHeight = 420;

struct Rgb
{
    double r, g, b;
};

// Clamped before rounding, because light skin tones overshoot: 247 * 1.08 = 266.8 becomes 255
// instead of wrapping round.
std::uint8_t ToByte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

Rgb Mix(const Rgb& a, const Rgb& b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The picture, band by band from the top:
//   0- 59  neutrals: a smooth ramp from black to white over 21 even steps;
//  60-239  saturated ramps of red, green, blue, cyan, magenta and yellow,
//          white to the full colour to black;
// 240-329  skin tones: eight tones from fair to deep, each lit from above;
// 330-419  deep shadows: a smooth neutral ramp up to 48 and twelve dark
//          patches, neutral and tinted, from 4 to 40.
Rgb PicturePixel(std::uint32_t x, std::uint32_t y)
{
    // Runs from 0 in the first column to exactly 1 in the last, so the ramps reach both ends.
    const double u = static_cast<double>(x) / (kPictureWidth - 1);
    if (y < 30) {
        const double v = u * 255.0;
        return {v, v, v};
    }
    if (y < 60) {
        // 20.999 rather than 21 keeps the last column on step 20, which is 255; with 21 it would
        // form a step of its own at 267.75.
        const double v = std::floor(u * 20.999) * 255.0 / 20.0;
        return {v, v, v};
    }
    if (y < 240) {
        static const Rgb kFull[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
        // Thirty rows for each colour: row 60 gives index 0 and row 239 index 5.
        const Rgb& full = kFull[(y - 60) / 30];
        const Rgb white{255, 255, 255}, black{0, 0, 0};
        return u < 0.5 ? Mix(white, full, u * 2.0) : Mix(full, black, (u - 0.5) * 2.0);
    }
    if (y < 330) {
        static const Rgb kSkin[8] = {{247, 224, 208}, {238, 200, 176}, {226, 180, 150}, {205, 150, 117},
                                     {180, 126, 92},  {150, 100, 70},  {110, 72, 50},   {78, 52, 38}};
        const Rgb& tone = kSkin[std::min<std::uint32_t>(7, x * 8 / kPictureWidth)];
        // Light from above: a touch brighter at the top, into shade below.
        const double t = static_cast<double>(y - 240) / 89.0;
        // Falls from 1.08 at row 240 to 0.80 at row 329.
        const double light = 1.08 - 0.28 * t;
        return {tone.r * light, tone.g * light, tone.b * light};
    }
    if (x < kPictureWidth / 2) {
        const double v = u * 2.0 * 48.0;
        return {v, v, v};
    }
    static const Rgb kTint[3] = {{1.0, 1.0, 1.0}, {1.0, 0.8, 0.7}, {0.7, 0.8, 1.0}};
    // Six patches of 50 pixels across and two rows of 45: x = 300 is column 0 and x = 599 column
    // 5.
    const std::uint32_t column = (x - kPictureWidth / 2) * 6 / (kPictureWidth / 2);
    const std::uint32_t row = (y - 330) / 45;
    // Patches are numbered 0 to 11 across both rows, so the level climbs evenly from 4 to 4 + 11 *
    // 36 / 11 = 40.
    const double level = 4.0 + (column + 6.0 * row) * 36.0 / 11.0;
    // Adding the row shifts the tints by one, so patches above each other differ in tint.
    const Rgb& tint = kTint[(column + row) % 3];
    return {level * tint.r, level * tint.g, level * tint.b};
}

bool WritePicture(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kPictureWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kPictureHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    // TIFFSetField takes variable arguments and reads the resolutions as floating point, so these
    // must not be written as integers.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 150.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 150.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<std::uint8_t> row(kPictureWidth * 3);
    bool ok = true;
    // Rows are written in order, as LZW strips need, and the loop ends at the first failure. The
    // file is closed either way; removing an incomplete one is left to the caller.
    for (std::uint32_t y = 0; y < kPictureHeight && ok; ++y) {
        for (std::uint32_t x = 0; x < kPictureWidth; ++x) {
            const Rgb p = PicturePixel(x, y);
            row[x * 3] = ToByte(p.r);
            row[x * 3 + 1] = ToByte(p.g);
            row[x * 3 + 2] = ToByte(p.b);
        }
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

} // namespace

bool ProvideDefaultTweakImage(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = folder / kDefaultTweakImageName;
    // The link itself is examined, not its target, so even a dangling link of that name counts as
    // present and is left alone.
    if (fs::exists(fs::symlink_status(target, ec)))
        return true;
    if (!fs::is_directory(folder, ec))
        return false;
    // Written aside and then linked under its name, which fails rather than
    // replaces when a file of that name appeared meanwhile.
    std::string partName = ".TweakImage.part";
    // The process id keeps two programs starting together from writing the same temporary file.
    partName += std::to_string(getpid());
    const fs::path part = folder / partName;
    bool ok = WritePicture(part.string());
    // If another process put its picture there first, the link fails but the picture exists, which
    // counts as success.
    if (ok && ::link(part.c_str(), target.c_str()) != 0)
        ok = fs::exists(fs::symlink_status(target, ec));
    // After a successful link the data has two names, so removing this one leaves the picture in
    // place; after a failure it clears away the remains.
    fs::remove(part, ec);
    return ok;
}
