/*
 * Collects display profiles in a list, checks that they can be matched with one another and saves
 * a matched copy of each. The rows of the list control and m_paths are kept in step through the
 * item data, which holds each row's index into m_paths. OnMatch first asks ValidateProfiles for
 * the usable paths, then loads them into one engine sequence, matches each profile against all the
 * others in it and hands the result to SaveMatched. The first saved copy reveals the completion
 * controls and enables Next.
 */
#include "display/ViewMatchPage.h"
#include "display/DisplayMessageIds.h"
#include "wizard/Shell.h"

#include "controls/PanelTemplate.h"
#include "controls/TextMButton.h"
#include "controls/choosers/FilterProfileDlg.h"
#include "core/DisplayProfileInfo.h"
#include "core/EngineClient.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureTexts.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

namespace {

constexpr int kViewMatchPageCheckPicture = 613;
constexpr int kViewFontKey = 102;

constexpr PanelControlId kViewMatchPageNames[] = {
    {"IDC_VM_BLACK", IDC_VM_BLACK}, {"IDC_VM_ADD", IDC_VM_ADD},     {"IDC_VM_REMOVE", IDC_VM_REMOVE},
    {"IDC_VM_CHECK", IDC_VM_CHECK}, {"IDC_VM_DONE", IDC_VM_DONE},   {"IDC_VM_LIST", IDC_VM_LIST},
    {"IDC_VM_MATCH", IDC_VM_MATCH},
};

struct ColumnSpec
{
    unsigned title;
    int align;
    double factor; // of the client width; 0: what is left
};
// The last column has factor 0 and takes the remaining width, so rounding leaves no gap at the
// right edge.
constexpr ColumnSpec kColumns[] = {{IDS_MATCH_COLUMN_PROFILE, wxLIST_FORMAT_LEFT, 0.43},
                                   {IDS_MATCH_COLUMN_WHITE_LUMINANCE, wxLIST_FORMAT_CENTRE, 0.16},
                                   {IDS_MATCH_COLUMN_BLACK_LUMINANCE, wxLIST_FORMAT_CENTRE, 0.16},
                                   {IDS_MATCH_COLUMN_WHITE_POINT, wxLIST_FORMAT_CENTRE, 0.14},
                                   {IDS_MATCH_COLUMN_GAMMA, wxLIST_FORMAT_CENTRE, 0.0}};

// A monitor's native white counts only when bHasCustom is set as well; the fixed and custom kinds
// count by themselves.
bool WhiteKnown(const WhitePointTarget& t) { return t.bIsFixed || t.bIsCustom || (t.bMonitorNative && t.bHasCustom); }

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

wxString Resolve(unsigned id) { return TextOrId(id).Resolve(); }

// A negative luminance means the profile holds none; the callers' structures start at -1.0 for
// that reason.
wxString Luminance(double fl) { return fl >= 0 ? CandelaText(fl * kViewToCandela) : Resolve(IDS_NOT_AVAILABLE); }

// Half away from zero, as the comparisons of white and gamma want.
long Scaled(double v, double by) { return std::lround(v * by); }

// The chooser lists display profiles in RGB only.
int MatchProfileFilter(const char*, ICmsProfileObject*, const IccProfileHeader* header, int)
{
    // A profile without a header is turned away as well.
    return header && header->deviceClass == CmsSignature::Monitor && header->colorSpace == CmsSignature::RGB;
}


} // namespace

// ---- the warning ----------------------------------------------------------------------

CMatchWarnDlg::CMatchWarnDlg(wxWindow* parent, unsigned stringId, const wxString& path)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_MATCH_WARN");
    if (auto* text = dynamic_cast<wxStaticText*>(FindWindow(XRCID("IDC_MW_TEXT")))) {
        // XRC hands out its ids at run time, so the control is given the fixed id that other code
        // can look up.
        text->SetId(IDC_MW_TEXT);
        if (wxFont* font = GetViewFont(kViewFontKey); font && font->IsOk())
            text->SetFont(*font);
        // The width is taken before the label is set, because a static text may resize itself to
        // its new label. Wrapping then uses the width the template planned.
        const int width = text->GetSize().x;
        text->SetLabel(FormatViewText(LoadStringResource(stringId).utf8_str().data(),
                                      GetFileNamePart(path).utf8_str().data()));
        text->Wrap(width);
    }
    if (wxWindow* hint = FindWindow(XRCID("IDC_MW_HINT")))
        hint->SetId(IDC_MW_HINT);
    // With the focus here, Enter skips the profile.
    if (wxWindow* skip = FindWindow(wxID_OK))
        skip->SetFocus();
    // Escape counts as "&Stop", since MatchWarning takes every result but wxID_OK as a stop.
    SetEscapeId(wxID_CANCEL);
}

// ---- the page -----------------------------------------------------------------------------

bool CViewMatchPage::CreatePageWindow(wxWindow* parent)
{
    return LoadPanelTemplate(parent, "IDD_VIEW_MATCH", kViewMatchPageNames, m_pWnd);
}

bool CViewMatchPage::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    m_lastFolder.clear();
    m_paths.clear();
    m_savedCount = 0;
    // Has to be set before BuildColumns and UpdateButtons, which treat a null list as nothing to
    // do or as an empty list.
    m_list = dynamic_cast<wxListCtrl*>(GetDlgItem(IDC_VM_LIST));
    BuildColumns();
    UpdateButtons();
    if (auto* check = dynamic_cast<CTextMButton*>(GetDlgItem(IDC_VM_CHECK))) {
        check->SetLabel(wxString());
        check->LoadTiffBitmaps(kViewMatchPageCheckPicture);
    }
    // Next stays disabled until OnMatch has saved at least one copy.
    ShowComplete(false);
    // A control the template does not hold is passed over without an error.
    auto button = [this](int id, auto handler) {
        if (wxWindow* b = GetDlgItem(id))
            b->Bind(wxEVT_BUTTON, [handler](wxCommandEvent&) { handler(); });
    };
    button(IDC_VM_ADD, [this] { OnAdd(); });
    button(IDC_VM_REMOVE, [this] { OnRemove(); });
    button(IDC_VM_MATCH, [this] { OnMatch(); });
    if (m_list) {
        // Both events are needed: clearing the selection has to disable the remove button again.
        m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
        m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
    }
    if (wxWindow* black = GetDlgItem(IDC_VM_BLACK))
        black->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ExchangeDocData(false); });
    // Loading last is harmless to the document, because wxCheckBox::SetValue sends no checkbox
    // event and so nothing is written back.
    ExchangeDocData(true);
    return true;
}

void CViewMatchPage::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    auto* box = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_VM_BLACK));
    if (!vd || !box)
        return;
    if (load)
        box->SetValue(vd->m_matchBlackLevel != 0);
    else
        vd->m_matchBlackLevel = box->GetValue() ? 1 : 0;
}

void CViewMatchPage::BuildColumns()
{
    if (!m_list)
        return;
    // Starts from no columns, so a second call does not double them.
    m_list->DeleteAllColumns();
    const int width = m_list->GetClientSize().x;
    int left = width;
    for (std::size_t k = 0; k < std::size(kColumns); ++k) {
        const bool last = k + 1 == std::size(kColumns);
        // A client width of 500 gives 215, 80, 80 and 70, and the last column gets the remaining
        // 55. The cap at what is left keeps the sum within the client width.
        const int w = last ? left : std::min(left, static_cast<int>(width * kColumns[k].factor));
        m_list->InsertColumn(static_cast<long>(k), Resolve(kColumns[k].title), kColumns[k].align, std::max(w, 0));
        left -= w;
    }
}

void CViewMatchPage::UpdateButtons()
{
    const int count = m_list ? m_list->GetItemCount() : 0;
    const int selected = m_list ? m_list->GetSelectedItemCount() : 0;
    if (wxWindow* remove = GetDlgItem(IDC_VM_REMOVE))
        remove->Enable(selected > 0);
    // Matching needs at least two profiles, each being matched to the others.
    if (wxWindow* match = GetDlgItem(IDC_VM_MATCH))
        match->Enable(count > 1);
}

void CViewMatchPage::ShowComplete(bool show)
{
    ShowDlgItem(m_pWnd, IDC_VM_DONE, show);
    ShowDlgItem(m_pWnd, IDC_VM_CHECK, show);
    if (m_pView)
        m_pView->EnableNextButton(show);
}

// ---- the list ---------------------------------------------------------------------------------

int CViewMatchPage::AddProfile(const wxString& path)
{
    // Paths are compared without regard to case. A profile already listed counts as success, so
    // OnAdd shows no warning for it and no second row appears.
    for (const wxString& p : m_paths)
        if (p.CmpNoCase(path) == 0)
            return 1;
    WhitePointTarget target;
    // These starting values read as unknown further down: gamma 0 and luminances of -1 are shown
    // as not available.
    DisplayProfileInfo info{0, 0.0, -1.0, -1.0};
    if (!m_list || !ReadDisplayProfileInfo(Utf8(path).c_str(), target, info))
        return 0;
    wxString white = Resolve(IDS_NOT_AVAILABLE);
    if (WhiteKnown(target)) {
        // A custom white within the Kelvin range is shown as a temperature, any other known white
        // by its x and y.
        if (target.bHasCustom && target.bIsKInRange)
            white = wxString::FromUTF8(target.FormatKelvin());
        else
            white = FormatViewText(LoadStringResource(IDS_XY).utf8_str().data(), target.GetCIEx(), target.GetCIEy());
    }
    wxString gamma = Resolve(IDS_NOT_AVAILABLE);
    // A gamma of exactly 1.0 marks a custom curve here and in ValidateProfiles. A gamma of 2.2 is
    // shown as "2.2", while 0 keeps the not available text.
    if (info.gamma == 1.0)
        gamma = Resolve(IDS_CUSTOM_GAMMA);
    else if (info.gamma > 0)
        gamma = wxString::Format("%.1f", info.gamma);

    const long row = m_list->InsertItem(m_list->GetItemCount(), GetFileNamePart(path));
    if (row < 0)
        return 0;
    m_list->SetItem(row, 1, Luminance(info.whiteLuminance));
    m_list->SetItem(row, 2, Luminance(info.blackLuminance));
    m_list->SetItem(row, 3, white);
    m_list->SetItem(row, 4, gamma);
    // The path is stored only after its row exists, so a failed insert leaves no path without a
    // row. The row's item data is the path's index: the third profile gets 2.
    m_paths.push_back(path);
    m_list->SetItemData(row, static_cast<long>(m_paths.size() - 1));
    return 1;
}

void CViewMatchPage::OnAdd()
{
    wxString folder = m_lastFolder;
    // Only the first use starts in the folder from GetIcmDirectory; later ones return to the
    // folder of the last pick.
    if (folder.empty())
        GetIcmDirectory(folder);
    const wxString filter = IcmAndAllFilesFilter();
    CFilterProfileDlg dlg(TRUE, "icm", nullptr,
                          OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                          filter.utf8_str(), m_pWnd);
    dlg.m_ofn.initialDir = Utf8(folder);
    dlg.SetProfileCallback(MatchProfileFilter, 0);
    if (dlg.DoModal() != IDOK)
        return;
    const std::vector<std::string> chosen = dlg.GetPathNames();
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const wxString path = wxString::FromUTF8(chosen[k]);
        // The dialog returns files of one folder, so the first path is enough. The folder is
        // remembered even if that profile cannot be added.
        if (k == 0)
            m_lastFolder = GetFolderPart(path);
        // Cancel drops the files still to come but keeps those already added; OK goes on with the
        // next file.
        if (!AddProfile(path) &&
            ShowMessageIdType(MB_OKCANCEL | MB_ICONWARNING, IDS_CANNOT_ADD, Utf8(GetFileNamePart(path)).c_str()) ==
                IDCANCEL)
            break;
    }
    UpdateButtons();
}

void CViewMatchPage::OnRemove()
{
    if (!m_list)
        return;
    // The selected rows are gathered before anything is deleted, since deleting while walking the
    // selection would shift the rows being walked.
    std::vector<long> rows;
    for (long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = m_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(row);
    // Going from the bottom up keeps the row numbers still to be handled valid. With A, B, C, D
    // and rows 1 and 2 selected, C goes first and D's index falls from 3 to 2; then B goes and D's
    // index falls to 1, its place in m_paths.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // Read before DeleteItem, which takes the item data away with the row.
        const long at = static_cast<long>(m_list->GetItemData(*it));
        m_list->DeleteItem(*it);
        if (at >= 0 && at < static_cast<long>(m_paths.size()))
            m_paths.erase(m_paths.begin() + at);
        // Items after the removed path point one place further up.
        for (long r = 0; r < m_list->GetItemCount(); ++r)
            if (static_cast<long>(m_list->GetItemData(r)) > at)
                m_list->SetItemData(r, static_cast<long>(m_list->GetItemData(r)) - 1);
    }
    UpdateButtons();
}

// ---- matching ------------------------------------------------------------------------------

int CViewMatchPage::MatchWarning(unsigned stringId, const wxString& path)
{
    CMatchWarnDlg dlg(m_pWnd, stringId, path);
    // Closing the dialog in any way other than skipping stops the match.
    return dlg.ShowModal() == wxID_OK ? 1 : 0;
}

// Walks the rows in list order. An empty optional means the user stopped and OnMatch ends
// silently; an empty or short vector means too few profiles passed and OnMatch says so.
std::optional<std::vector<wxString>> CViewMatchPage::ValidateProfiles()
{
    std::vector<wxString> result;
    if (!m_list)
        return result;
    CProofViewDoc* vd = GetViewDoc();
    struct Facts
    {
        WhitePointTarget white;
        DisplayProfileInfo info{0, 0.0, -1.0, -1.0};
    };
    // The tests every profile passes; 0 or the message that names it.
    auto problem = [vd](const wxString& path, Facts& f) -> unsigned {
        // The profile is read again rather than judged by the texts in the list, so a file that
        // has gone since it was added is noticed here.
        if (!ReadDisplayProfileInfo(Utf8(path).c_str(), f.white, f.info))
            return IDS_CANNOT_OPEN;
        // This test comes before the one for 1.0, so an absent gamma is reported as missing
        // targets and not as a custom curve.
        if (!f.info.hasTargets || f.info.gamma == 0 || !WhiteKnown(f.white))
            return IDS_NO_TARGETS;
        if (f.info.gamma == 1.0)
            return IDS_CUSTOM_CURVE;
        if (vd && vd->IsLabProfile(path) == 1)
            return IDS_LARGE_SET;
        return 0;
    };
    // The first profile that passes the tests becomes the reference for white and gamma. A skipped
    // one never does, so the next good profile takes that part.
    Facts reference;
    bool haveReference = false;
    for (long row = 0; row < m_list->GetItemCount(); ++row) {
        const long at = static_cast<long>(m_list->GetItemData(row));
        // A row whose index points outside m_paths is passed over silently.
        if (at < 0 || at >= static_cast<long>(m_paths.size()))
            continue;
        const wxString& path = m_paths[static_cast<std::size_t>(at)];
        Facts f;
        unsigned message = problem(path, f);
        if (!message && haveReference) {
            // White is compared to three decimals and gamma to two. An x of 0.3127 and one of
            // 0.3131 both scale to 313 and agree, while 0.3122 scales to 312 and differs; gammas
            // 2.20 and 2.204 agree at 220.
            if (Scaled(f.white.GetCIEx(), 1000) != Scaled(reference.white.GetCIEx(), 1000) ||
                Scaled(f.white.GetCIEy(), 1000) != Scaled(reference.white.GetCIEy(), 1000))
                message = IDS_OTHER_WHITE;
            else if (Scaled(f.info.gamma, 100) != Scaled(reference.info.gamma, 100))
                message = IDS_OTHER_GAMMA;
        }
        if (message) {
            // Stopping discards the paths accepted so far as well; skipping leaves out only this
            // profile.
            if (!MatchWarning(message, path))
                return std::nullopt;
            continue;
        }
        if (!haveReference) {
            reference = f;
            haveReference = true;
        }
        result.push_back(path);
    }
    return result;
}

void CViewMatchPage::OnMatch()
{
    // Brings the document's black level setting in line with the box, because MatchCurves is given
    // the document's value.
    ExchangeDocData(false);
    const std::optional<std::vector<wxString>> valid = ValidateProfiles();
    if (!valid)
        return;
    if (valid->size() < 2) {
        AppMessageBox(m_pWnd, MB_OK | MB_ICONWARNING, IDS_TOO_FEW);
        return;
    }
    CProofViewDoc* vd = GetViewDoc();
    CShell* doc = GetPageShell();
    auto failed = [this] { AppMessageBox(m_pWnd, MB_OK | MB_ICONWARNING, IDS_MATCH_ERROR); };
    CmsPtr<ICmsProfile> loader;
    ICmsProfileFile* file = nullptr;
    // The tests run from left to right, so the shell is known to exist before its interface is
    // asked for.
    if (!vd || !doc || FAILED(GetCmsProfileLoader(loader.Out())) || !loader || FAILED(doc->GetCmsInterface(&file)) ||
        !file)
        return failed();
    CmsPtr<ICmsProfileFile> service = CmsPtr<ICmsProfileFile>::Share(file);
    CmsPtr<ICmsTransform> sequence;
    if (FAILED(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, sequence)))
        return failed();
    // A profile that no longer opens is named and left out, whereas a failed append ends the whole
    // match. Each profile is appended singly so that the count of 1 confirms exactly that one.
    for (const wxString& path : *valid) {
        CmsPtr<ICmsProfileObject> profile;
        if (FAILED(OpenEngineProfile(Utf8(path).c_str(), profile.Out(), loader.Get()))) {
            AppWarningBox(m_pWnd, IDS_CANNOT_OPEN, Utf8(path).c_str());
            continue;
        }
        ICmsProfileObject* one[1] = {profile.Get()};
        std::int32_t appended = 0;
        if (FAILED(sequence->AppendProfiles(1, one, &appended)) || appended != 1)
            return failed();
    }
    std::int32_t n = 0;
    // Counted again because profiles may have dropped out while opening; with fewer than two there
    // is nothing to match against.
    if (FAILED(sequence->GetProfileCount(&n)) || n < 2)
        return failed();

    int saved = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        CmsPtr<ICmsProfileObject> profile;
        std::string source;
        // The path comes from the profile itself, as the sequence index need not equal the index
        // in valid. If the second of three did not open, sequence entry 1 is the third path.
        if (FAILED(sequence->GetProfile(k, profile.Out())) || !profile || FAILED(GetProfileFilePath(source, profile.Get())))
            return failed();
        const wxString path = wxString::FromUTF8(source);
        CmsPtr<ICmsEditableProfile> copy;
        CmsPtr<ICmsGammaTable> table;
        // Matching works on an editable copy made for this profile, and the gamma table is asked
        // from that copy.
        if (FAILED(service->GetEditableDisplayProfile(profile.Get(), copy.Out())) || !copy ||
            FAILED(CmsQueryRequired(copy.Get(), IID_ICmsGammaTable, table))) {
            AppWarningBox(m_pWnd, IDS_CANNOT_OPEN, source.c_str());
            continue;
        }
        CmsPtr<ICmsTransform> others;
        if (FAILED(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, others)))
            return failed();
        // Builds the set to match against from every profile but the current one: with three
        // profiles and k = 1 it holds 0 and 2. The set is new for each k, so no profile is matched
        // to itself.
        for (std::int32_t j = 0; j < n; ++j) {
            if (j == k)
                continue;
            CmsPtr<ICmsProfileObject> other;
            std::int32_t appended = 0;
            if (FAILED(sequence->GetProfile(j, other.Out())) || !other)
                return failed();
            ICmsProfileObject* one[1] = {other.Get()};
            if (FAILED(others->AppendProfiles(1, one, &appended)) || appended != 1)
                return failed();
        }
        CmsPtr<ICmsCalibrationTargets> targets;
        CmsPtr<ICmsProfileObject> writer;
        // The order matters: the curves are matched first, then the profile to be saved is fetched
        // from the matched table. Any failure along the way is reported as one warning for this
        // profile.
        if (FAILED(table->MatchCurves(others.Get(), vd->m_matchBlackLevel ? TRUE : FALSE)) ||
            FAILED(CmsQueryRequired(table.Get(), IID_ICmsCalibrationTargets, targets)) ||
            FAILED(targets->GetProfile(0, writer.Out())) || !writer) {
            // Stop leaves the loop rather than the method, so copies saved before it are still
            // counted and still complete the page.
            if (!MatchWarning(IDS_NOT_MATCHED, path))
                break;
            continue;
        }
        // Closing the save dialog only leaves this copy out; the loop goes on to the next profile.
        if (SaveMatched(path, writer.Get()).IsDone())
            ++saved;
    }
    // The member adds up over several runs of the match, while the completion controls depend on
    // this run's copies. Once shown, they are not hidden by a later run that saves nothing.
    m_savedCount += saved;
    if (saved > 0)
        ShowComplete(true);
}

// Repeats the save dialog until a save succeeds or the user closes it. The matched profile stays
// in memory through writer, so a failed save needs no new matching.
COutcome CViewMatchPage::SaveMatched(const wxString& source, ICmsProfileObject* writer)
{
    const wxString filter = IcmAndAllFilesFilter();
    // The suggestion is derived from the source's name once and offered again after each failure.
    const std::string name = Utf8(GetFileNamePart(MakeModifiedProfileName(source)));
    for (;;) {
        CFileDialog dlg(FALSE, "icm", name.c_str(), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, filter.utf8_str(), m_pWnd);
        dlg.m_ofn.initialDir = Utf8(GetFolderPart(source));
        if (dlg.DoModal() != IDOK)
            return COutcome::Cancelled();
        const std::string chosen = dlg.GetPathName();
        // The description follows the file name the user chose, so it is set anew on every
        // attempt.
        const std::u16string description = AnsiToWide(Utf8(GetFileNamePart(wxString::FromUTF8(chosen))));
        CmsPtr<ICmsEditableProfile> editable;
        CmsPtr<ICmsPersistFile> persist;
        // Each step runs only if the ones before it succeeded, so hr holds the first failure,
        // whose reason the warning shows. The description has to be set before Save to reach the
        // file.
        HRESULT hr = CmsQueryRequired(writer, IID_ICmsEditableProfile, editable);
        if (SUCCEEDED(hr))
            hr = editable->SetProfileDescription(description.c_str());
        if (SUCCEEDED(hr))
            hr = CmsQueryRequired(writer, IID_ICmsPersistFile, persist);
        if (SUCCEEDED(hr))
            hr = persist->Save(AnsiToWide(chosen).c_str(), TRUE);
        if (SUCCEEDED(hr))
            return COutcome::Done();
        // The user picks another place or gives up.
        AppWarningBoxWithReason(m_pWnd, COutcome::FromEngine(hr).Reason(), IDS_SAVE_FAILED,
                                Utf8(GetFileNamePart(wxString::FromUTF8(chosen))).c_str());
    }
}
