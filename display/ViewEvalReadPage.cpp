/*
 * Shows reference Lab colours under an instrument and reports how far each reading lies from its
 * reference. OnInitDialog loads the profile's curves into the video card and builds two
 * transforms, which must exist before swatches are loaded because they give an entry its display
 * RGB and gamut flag. OnMeasure copies entries into m_runList; GetPatchColor then moves m_runNode
 * through the copies, and OnReading writes each result to the list row named by the entry's index.
 * Patch 0 is white, and its luminance scales the readings that follow. StopMeasuring and EndRun
 * restore the controls, and GetNextPageId records the average of a completed run.
 */
#include "display/ViewEvalReadPage.h"
#include "display/DisplayMessageIds.h"
#include "display/DisplayWizard.h"
#include "wizard/Shell.h"

#include "controls/PanelTemplate.h"
#include "controls/TextMButton.h"
#include "controls/choosers/FileDialog.h"
#include "core/ColorMath.h"
#include "core/ColorValue.h"
#include "core/DisplayProfileInfo.h"
#include "core/EngineClient.h"
#include "core/ProfileLink.h"
#include "core/TrendFile.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "display/ColorsEvalListBox.h"
#include "display/EvalLabEdit.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureIds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/utils.h>

namespace {

constexpr int kViewEvalReadPageCheckPicture = 613;
constexpr const char* kNoPatches = "No Patches Selected";
// Seven floating-point conversions followed by three integer ones. OnSaveReport picks this line
// together with withRgb, so the format and the flag passed to WriteEvalReport have to change
// together.
constexpr const char* kReportLineWithRgb = "Displayed: L=%-5.1f a=%-5.1f b=%-5.1f Measured: L=%-5.1f a=%-5.1f "
                                           "b=%-5.1f dE=%-5.2f RGB Displayed=%d,%d,%d\n";

// Ties the names of the panel's controls to the ids that GetDlgItem is asked for below. The
// lookups skip a control they do not find, so a wrong id here shows up as a dead control and not
// as an error.
constexpr PanelControlId kViewEvalReadPageNames[] = {
    {"IDC_VIEW_PATCH", IDC_VIEW_PATCH},
    {"IDC_VIEW_DEVICE_PICTURE", IDC_VIEW_DEVICE_PICTURE},
    {"IDC_VIEW_PROGRESS", IDC_VIEW_PROGRESS},
    {"IDC_VIEW_SAMPLE", IDC_VIEW_SAMPLE},
    {"IDC_VIEW_MEASURE", IDC_VIEW_MEASURE},
    {"IDC_VIEW_CHECK", IDC_VIEW_CHECK},
    {"IDC_VIEW_COMPLETE", IDC_VIEW_COMPLETE},
    {"IDC_EVAL_TREND_CHECK", IDC_EVAL_TREND_CHECK},
    {"IDC_EVAL_LOAD_CHART", IDC_EVAL_LOAD_CHART},
    {"IDC_EVAL_SAVE_CHART", IDC_EVAL_SAVE_CHART},
    {"IDC_EVAL_INTRO", IDC_EVAL_INTRO},
    {"IDC_EVAL_SET_COLOR", IDC_EVAL_SET_COLOR},
    {"IDC_EVAL_CLEAR_COLOR", IDC_EVAL_CLEAR_COLOR},
    {"IDC_EVAL_SAVE_REPORT", IDC_EVAL_SAVE_REPORT},
    {"IDC_EVAL_LIST", IDC_EVAL_LIST},
    {"IDC_EVAL_GAMUT_NOTE", IDC_EVAL_GAMUT_NOTE},
};

std::filesystem::path ToPath(const wxString& path) { return std::filesystem::path(std::string(path.utf8_str())); }

// The text-file filter of the swatch and report dialogs.
std::string TextFilter(unsigned descriptionId)
{
    wxString filter;
    AppendFilterFromId(filter, descriptionId, "*.txt");
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    return std::string(filter.utf8_str());
}

// A save or open dialog starting in the folder a preference keeps, which
// then keeps the chosen file's folder. Empty when cancelled.
wxString AskFile(wxWindow* parent, bool open, unsigned filterId, unsigned nameId, unsigned flags,
                 const wxString& folderKey)
{
    // The dialog receives bare pointers into filter and name, so both are locals that outlive it.
    // A nameId of 0 leaves the name empty and passes null, which is what the open dialog uses.
    const std::string filter = TextFilter(filterId);
    const std::string name = nameId ? std::string(LoadStringResource(nameId).utf8_str()) : std::string();
    CFileDialog dlg(open ? TRUE : FALSE, "txt", name.empty() ? nullptr : name.c_str(), flags, filter.c_str(), parent);
    dlg.m_ofn.initialDir = std::string(GetPreferenceDir(folderKey).utf8_str());
    if (dlg.DoModal() != IDOK || dlg.GetPathName().empty())
        return {};
    // Reached only after OK with a path, so a cancelled dialog leaves the remembered folder as it
    // was.
    SetPreferenceDir(folderKey, wxString::FromUTF8(dlg.GetFolderPath()));
    return wxString::FromUTF8(dlg.GetPathName());
}

// One Lab colour through a transform as 16-bit Lab; the output record.
bool TranslateLab(ICmsColorTransform* transform, const double* lab, ColorValue& out)
{
    // SetupTransforms leaves both transforms empty on failure, so this is the normal way out when
    // the profile could not be opened. out is not touched on this path, so callers start from a
    // zeroed value.
    if (!transform)
        return false;
    ColorValue in{};
    in.kind = ColorKind::LabDouble;
    for (int k = 0; k < 3; ++k)
        ColorValueSetDouble(in, k, lab[k]);
    if (!LabToLab16(&in, &in))
        return false;
    out = ColorValue{};
    return SUCCEEDED(transform->TranslateColors(&in, 1, &out, 0));
}

} // namespace

CViewEvalReadPage::CViewEvalReadPage(CProofViewDoc* doc) : CViewBasePage(doc)
{
    m_logName = "QuarelEvalRead.log";
    m_askRetry = 1;
    m_keepVideoRamp = 1;
    // end() stands for "no current entry" wherever m_runNode is tested. A default-made iterator
    // could not be compared with end(), so it is set before a first run.
    m_runNode = m_runList.end();
}

CViewEvalReadPage::~CViewEvalReadPage() = default;

bool CViewEvalReadPage::CreatePageWindow(wxWindow* parent)
{
    if (!LoadPanelTemplate(parent, "IDD_VIEW_EVAL_READ", kViewEvalReadPageNames, m_pWnd))
        return false;
    // The list takes the place the template keeps for it.
    if (wxWindow* place = m_pWnd->FindWindow(IDC_EVAL_LIST)) {
        // The new list takes over the id, position, size and name of the placeholder, so later
        // lookups by IDC_EVAL_LIST reach the list.
        auto* list = new CColorsEvalListBox(place->GetParent(), IDC_EVAL_LIST, place->GetPosition(), place->GetSize(),
                                            place->GetName());
        // Dark while the view the page is shown in has the measuring look.
        list->SetDarkBackgroundSource([this] { return m_pView && m_pView->IsMeasuringLook(); });
        // The tab position is taken from the placeholder, so this has to come before it is
        // destroyed.
        list->MoveAfterInTabOrder(place);
        place->Destroy();
    }
    return true;
}

bool CViewEvalReadPage::OnInitDialog()
{
    // OnDestroy leaves m_closing set. If the page gets a window again, a stale flag would make
    // EndRun skip restoring the controls.
    m_closing = false;
    m_readingFailed = false;
    CViewBasePage::OnInitDialog();
    m_colorList = dynamic_cast<CColorsEvalListBox*>(GetDlgItem(IDC_EVAL_LIST));
    m_progress = dynamic_cast<wxGauge*>(GetDlgItem(IDC_VIEW_PROGRESS));
    CProofViewDoc* vd = GetViewDoc();

    // The profile's own curves go into the video card: the evaluation sees
    // the screen as the profile describes it.
    const wxString profile = vd ? vd->GetMonitorProfile() : wxString();
    std::uint16_t curves[768] = {};
    // The tests run left to right and stop at the first failure: no document, no profile,
    // unreadable curves, or a ramp the card refuses. Each ends in the same warning, and the page
    // still opens.
    if (!vd || profile.empty() || !ReadProfileCalibrationCurves(profile.utf8_str(), curves) ||
        !vd->SetGammaRamp(curves))
        AppWarningBox(m_pWnd, IDS_NOT_EVALUABLE);

    if (m_colorList)
        m_colorList->InitLayout();
    // This has to precede the swatch loading below. Without transforms LabToDisplayRgb gives grey
    // 128 and IsLabInGamut gives 0, so a list loaded then would be grey and marked out of gamut.
    if (const COutcome transforms = SetupTransforms(); !transforms)
        AppWarningBoxWithReason(m_pWnd, transforms.Reason(), IDS_TRANSFORM_ERROR);

    if (vd && vd->GetEvalSwatchList()) {
        // Entries kept by the document are handed over as they are and do not pass through the
        // transforms again. The default swatch file is read only when the document keeps no list.
        if (m_colorList)
            m_colorList->SetEntries(*vd->GetEvalSwatchList());
        UpdateGamutNote();
    } else {
        LoadSwatchFile(GetPreferenceFilePath("DefEvalSwatchSet", kDefaultSwatchSetName));
    }

    if (wxWindow* sample = GetDlgItem(IDC_VIEW_SAMPLE)) {
        // The label from the template is the format string for the progress text and takes two
        // integers, the current patch and the number of colours. It has to be saved before the
        // label is cleared.
        m_sampleFormat = sample->GetLabel();
        sample->SetLabel(wxString());
    }
    if (auto* check = dynamic_cast<CTextMButton*>(GetDlgItem(IDC_VIEW_CHECK))) {
        check->SetLabel(wxString());
        check->LoadTiffBitmaps(kViewEvalReadPageCheckPicture);
    }
    if (auto* box = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_EVAL_TREND_CHECK)))
        box->SetValue(m_includeInTrend != 0);

    auto bind = [this](int id, void (CViewEvalReadPage::*handler)()) {
        if (wxWindow* b = GetDlgItem(id))
            b->Bind(wxEVT_BUTTON, [this, handler](wxCommandEvent&) { (this->*handler)(); });
    };
    bind(IDC_VIEW_MEASURE, &CViewEvalReadPage::OnMeasure);
    bind(IDC_EVAL_LOAD_CHART, &CViewEvalReadPage::OnLoadChart);
    bind(IDC_EVAL_SAVE_CHART, &CViewEvalReadPage::OnSaveChart);
    bind(IDC_EVAL_SAVE_REPORT, &CViewEvalReadPage::OnSaveReport);
    bind(IDC_EVAL_CLEAR_COLOR, &CViewEvalReadPage::OnClearColor);
    bind(IDC_EVAL_SET_COLOR, &CViewEvalReadPage::OnSetColor);
    if (m_colorList) {
        m_colorList->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
            if (!IsMeasuring())
                UpdateSelectionButtons();
        });
        m_colorList->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
            if (!IsMeasuring() && m_colorList && m_colorList->GetSelectedCount() == 1)
                OnSetColor();
        });
    }
    UpdateControls(false, true);

    // ApplyReading passes this matrix to EvalReadingToLab, so it must be in place before a run can
    // start. Without a document it keeps its earlier value, at first the identity from the header.
    if (vd)
        vd->ReadAdaptationMatrix(profile, m_adaptation);
    return true;
}

void CViewEvalReadPage::OnDestroy()
{
    // Set before anything else, because StopMeasuring, EndRun and NormalBackground check it and
    // then leave out the message, the control updates and the repaint while the window goes.
    m_closing = true;
    if (IsMeasuring())
        EndMeasuring();
    if (CProofViewDoc* vd = GetViewDoc())
        vd->RestoreGammaRamp();
    m_runList.clear();
    // Clearing the list invalidates an iterator to one of its entries, while end() stays valid, so
    // the iterator is reset along with it.
    m_runNode = m_runList.end();
    ReleaseTransforms();
    // The document takes the list's entries while they still exist.
    CViewBasePage::OnDestroy();
    // Dropped only after the base class call, since ExchangeDocData(false) reads the entries
    // through m_colorList. From here on the methods that test these pointers do nothing.
    m_colorList = nullptr;
    m_progress = nullptr;
}

void CViewEvalReadPage::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    // Only the flags are restored here. The entries come back in OnInitDialog, because they need
    // the list control.
    if (load) {
        m_includeInTrend = vd->m_evalIncludeInTrend;
        m_trendPending = vd->m_evalTrendPending;
        m_measured = vd->m_evalMeasured;
        return;
    }
    // Without a window there is no check box or list to read, so the document keeps what it
    // already has.
    if (!m_pWnd)
        return;
    if (auto* box = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_EVAL_TREND_CHECK)))
        m_includeInTrend = box->GetValue() ? 1 : 0;
    if (m_colorList)
        vd->SetEvalSwatchList(m_colorList->GetEntryList());
    vd->m_evalIncludeInTrend = m_includeInTrend;
    vd->m_evalTrendPending = m_trendPending;
    vd->m_evalMeasured = m_measured;
}

int CViewEvalReadPage::GetNextPageId()
{
    // OnMeasure clears m_measured and only the last reading sets it again, so a run cut short here
    // fails the test below and leaves no trend record.
    if (IsMeasuring()) {
        EndMeasuring();
        NormalBackground();
    }
    if (auto* box = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_EVAL_TREND_CHECK)))
        m_includeInTrend = box->GetValue() ? 1 : 0;
    // The flag is cleared only after a successful write. Coming back and moving on again therefore
    // adds no second record for the same run, while a failed write is tried again next time. A
    // failure does not keep the user on the page.
    if (m_measured && m_trendPending && m_includeInTrend && AppendTrendRecord())
        m_trendPending = 0;
    return kPageInOrder;
}

int CViewEvalReadPage::GetBackPageId()
{
    // Going back writes no trend record. m_trendPending stays set for a completed run and is
    // carried by the document, so the record can still be written later.
    if (IsMeasuring()) {
        EndMeasuring();
        NormalBackground();
    }
    return kViewSelectDevicePage;
}

// ---- the engine ------------------------------------------------------------------

COutcome CViewEvalReadPage::SetupTransforms()
{
    // Old transforms go first, so any early return below leaves none behind rather than those of
    // an earlier profile.
    ReleaseTransforms();
    CProofViewDoc* vd = GetViewDoc();
    const wxString monitor = vd ? vd->GetMonitorProfile() : wxString();
    if (monitor.empty())
        return COutcome::Failed({});
    const std::string monitorPath(monitor.utf8_str());
    CmsPtr<ICmsProfile> loader;
    // The loader is chosen by the version of the monitor profile, and the same loader then opens
    // the Lab profile and links both chains.
    HRESULT hr = GetCmsProfileLoader(loader.Out(), IsV4ProfileFile(monitorPath.c_str()) != 0);
    // Success without a loader object is turned into E_FAIL, so that the outcome does not carry a
    // success code.
    if (FAILED(hr) || !loader)
        return COutcome::FromEngine(FAILED(hr) ? hr : E_FAIL);
    CmsPtr<ICmsProfileObject> lab, display;
    const wxString labPath = GetShell() ? GetShell()->GetDefLABProfile() : wxString();
    // Without a Lab profile of the user's the engine's own stands in.
    hr = labPath.empty() ? loader->GetDefaultProfile(CmsSignature::Lab, lab.Out())
                         : OpenProfileFile(loader.Get(), std::string(labPath.utf8_str()), lab.Out());
    if (SUCCEEDED(hr))
        hr = OpenProfileFile(loader.Get(), monitorPath, display.Out());
    if (FAILED(hr))
        return COutcome::FromEngine(hr);

    auto make = [&](std::initializer_list<ICmsProfileObject*> profiles, std::int32_t intent,
                    CmsPtr<ICmsColorTransform>& out) {
        // One intent is repeated for the whole chain. Three places are enough for the longest
        // chain here, Lab to display to Lab; a longer one needs a larger array.
        const std::int32_t intents[3] = {intent, intent, intent};
        return LinkProfiles(loader.Get(), profiles, intents, out.Out());
    };
    // Relative colorimetric onto the screen; absolute there and back for the
    // gamut test.
    hr = make({lab.Get(), display.Get()}, 1, m_displayTransform);
    if (SUCCEEDED(hr))
        hr = make({lab.Get(), display.Get(), lab.Get()}, 3, m_gamutTransform);
    if (FAILED(hr)) {
        COutcome failed = COutcome::FromEngine(hr);
        // If only the second link fails, the first transform is released too, so the page holds
        // either both or neither.
        ReleaseTransforms();
        return failed;
    }
    return COutcome::Done();
}

void CViewEvalReadPage::ReleaseTransforms()
{
    m_displayTransform.Reset();
    m_gamutTransform.Reset();
}

int CViewEvalReadPage::LabToDisplayRgb(const double* lab, std::uint8_t* rgb)
{
    // Grey is written first because callers here ignore the return value and still need defined
    // bytes. On success the high byte of each 16-bit channel is kept without rounding, so 0xFFFF
    // gives 255 and 0x80FF gives 128.
    rgb[0] = rgb[1] = rgb[2] = 128;
    ColorValue out{};
    if (!TranslateLab(m_displayTransform.Get(), lab, out))
        return 0;
    for (int k = 0; k < 3; ++k)
        rgb[k] = std::uint8_t(ColorValueGet16(out, k) >> 8);
    return 1;
}

int CViewEvalReadPage::IsLabInGamut(const double* lab)
{
    // The colour goes to the display and back to Lab, and one the screen cannot show returns
    // shifted. A distance of exactly 5.0 still counts as in gamut; a missing transform, a failed
    // conversion or a distance that is not finite counts as out.
    ColorValue out{};
    if (!TranslateLab(m_gamutTransform.Get(), lab, out) || !Lab16ToLab(&out, &out))
        return 0;
    const double back[3] = {ColorValueGetDouble(out, 0), ColorValueGetDouble(out, 1), ColorValueGetDouble(out, 2)};
    const double d = Distance3(lab, back);
    return std::isfinite(d) && d <= 5.0 ? 1 : 0;
}

// ---- the swatch set --------------------------------------------------------------

int CViewEvalReadPage::LoadSwatchFile(const wxString& path)
{
    celbEntryList entries;
    for (const EvalLab& lab : ReadSwatchFile(ToPath(path))) {
        std::uint8_t rgb[3];
        LabToDisplayRgb(lab.data(), rgb);
        celbEntry e;
        e.SetReference(lab.data(), rgb, IsLabInGamut(lab.data()));
        entries.push_back(e);
    }
    // Taken before the empty entry is added, otherwise a file without colours would be reported as
    // loaded.
    const bool any = !entries.empty();
    if (!any)
        entries.emplace_back();
    if (m_colorList)
        m_colorList->SetEntries(entries);
    UpdateGamutNote();
    return any ? 1 : 0;
}

void CViewEvalReadPage::OnSetColor()
{
    if (!m_colorList || IsMeasuring())
        return;
    celbEntryList taken;
    if (m_colorList->GetEntries(taken, 0) != 1 || taken.size() != 1)
        return;
    const celbEntry& chosen = taken.front();
    celbEntry* entry = m_colorList->GetItemEntry(chosen.index);
    if (!entry)
        return;
    CEvalLabEdit dialog(m_pWnd);
    // A row without a reference opens the dialog on L 100, a 0, b 0.
    dialog.m_labL = entry->hasReference ? entry->referenceLab[0] : 100.0;
    dialog.m_labA = entry->hasReference ? entry->referenceLab[1] : 0.0;
    dialog.m_labB = entry->hasReference ? entry->referenceLab[2] : 0.0;
    // The modal dialog runs its own event loop, in which the page may be destroyed and m_colorList
    // set to null, so the pointer is tested again. The file commands do the same after their
    // dialogs.
    if (dialog.ShowModal() != wxID_OK || !m_colorList)
        return;
    const double lab[3] = {dialog.m_labL, dialog.m_labA, dialog.m_labB};
    std::uint8_t rgb[3];
    LabToDisplayRgb(lab, rgb);
    celbEntry changed = *entry;
    changed.SetReference(lab, rgb, IsLabInGamut(lab));
    m_colorList->UpdateEntry(changed, chosen.index);
    UpdateGamutNote();
}

void CViewEvalReadPage::OnClearColor()
{
    if (!m_colorList || IsMeasuring())
        return;
    bool changed = false;
    unsigned long cookie = 0;
    for (int i = m_colorList->GetFirstSelected(cookie); i != wxNOT_FOUND; i = m_colorList->GetNextSelected(cookie)) {
        celbEntry* e = m_colorList->GetItemEntry(i);
        if (!e || !e->hasReference)
            continue;
        // The index is carried across Reset because the run and OnSetColor find an entry's row by
        // it.
        const int keep = e->index;
        e->Reset();
        e->index = keep;
        m_colorList->RedrawItem(i);
        changed = true;
    }
    if (changed)
        UpdateGamutNote();
}

void CViewEvalReadPage::OnLoadChart()
{
    if (IsMeasuring())
        return;
    const wxString path = AskFile(m_pWnd, true, IDS_SWATCH_FILTER, 0, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                                  "EvalSwatchDir");
    if (path.empty())
        return;
    // By the time the warning appears the previous list has already been replaced by one empty
    // entry.
    if (!LoadSwatchFile(path))
        AppWarningBox(m_pWnd, IDS_CHART_LOAD_ERROR);
}

void CViewEvalReadPage::OnSaveChart()
{
    if (!m_colorList || IsMeasuring())
        return;
    if (m_colorList->GetEntryList().empty()) {
        ShowMessageBox(m_pWnd, kNoPatches, GetProductName(), MB_OK);
        return;
    }
    const wxString path = AskFile(m_pWnd, false, IDS_SWATCH_FILTER, IDS_DEFAULT_CHART_NAME,
                                  OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, "EvalSwatchDir");
    if (path.empty() || !m_colorList)
        return;
    if (!WriteSwatchFile(ToPath(path), m_colorList->GetEntryList()))
        AppWarningBox(m_pWnd, IDS_CHART_SAVE_ERROR);
}

void CViewEvalReadPage::OnSaveReport()
{
    if (!m_colorList || IsMeasuring())
        return;
    const wxString path = AskFile(m_pWnd, false, IDS_REPORT_FILTER, IDS_DEFAULT_REPORT_NAME,
                                  OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, "EvalReportDir");
    if (path.empty() || !m_colorList)
        return;
    // Shift held while the report is written adds the displayed RGB.
    const bool withRgb = wxGetKeyState(WXK_SHIFT);
    const std::string format = withRgb ? std::string(kReportLineWithRgb)
                                       : std::string(LoadStringResource(IDS_REPORT_LINE).utf8_str());
    if (!WriteEvalReport(ToPath(path), m_colorList->GetEntryList(), format, withRgb))
        AppWarningBox(m_pWnd, IDS_REPORT_SAVE_ERROR);
}

// ---- controls --------------------------------------------------------------------

void CViewEvalReadPage::ShowItem(int id, bool show)
{
    if (wxWindow* w = GetDlgItem(id); w && w->IsShown() != show)
        w->Show(show);
}

void CViewEvalReadPage::EnableItem(int id, bool enable)
{
    if (wxWindow* w = GetDlgItem(id))
        w->Enable(enable);
}

void CViewEvalReadPage::UpdateControls(bool measuring, bool refresh)
{
    if (!m_pWnd)
        return;
    // Three states exclude one another: during a run the sample text and progress bar show, after
    // a complete run the check mark and completion text, and before that the introduction.
    ShowItem(IDC_VIEW_SAMPLE, measuring);
    ShowItem(IDC_VIEW_PROGRESS, measuring);
    ShowItem(IDC_VIEW_COMPLETE, m_measured && !measuring);
    ShowItem(IDC_VIEW_CHECK, m_measured && !measuring);
    ShowItem(IDC_EVAL_INTRO, !m_measured && !measuring);
    SetItemTextRedraw(IDC_VIEW_MEASURE, TextOrId(measuring ? IDS_CANCEL : IDS_MEASURE));
    if (measuring) {
        for (int id : {IDC_EVAL_SET_COLOR, IDC_EVAL_CLEAR_COLOR, IDC_EVAL_SAVE_CHART})
            EnableItem(id, false);
        // The measure button doubles as the cancel button during a run, so it stays enabled while
        // the others are switched off.
        EnableItem(IDC_VIEW_MEASURE, true);
    } else if (refresh) {
        UpdateSelectionButtons();
    }
    EnableItem(IDC_EVAL_LOAD_CHART, !measuring);
    EnableItem(IDC_EVAL_SAVE_REPORT, m_measured && !measuring);
    EnableItem(IDC_EVAL_TREND_CHECK, m_measured && !measuring);
    if (m_colorList)
        m_colorList->Enable(!measuring);
    if (m_pView)
        m_pView->EnableNextButton(!measuring);
}

void CViewEvalReadPage::UpdateSelectionButtons()
{
    // OnReading gets here through UpdateGamutNote in the middle of a run. Without this test the
    // selection would decide whether the button that now cancels the run is enabled.
    if (!m_colorList || IsMeasuring())
        return;
    celbEntryList taken;
    const int selected = m_colorList->GetEntries(taken, 0);
    const bool anyReference =
        std::any_of(taken.begin(), taken.end(), [](const celbEntry& e) { return e.hasReference != 0; });
    EnableItem(IDC_EVAL_SET_COLOR, selected == 1);
    EnableItem(IDC_EVAL_CLEAR_COLOR, selected >= 1);
    EnableItem(IDC_EVAL_SAVE_CHART, anyReference);
    EnableItem(IDC_VIEW_MEASURE, anyReference);
}

void CViewEvalReadPage::UpdateGamutNote()
{
    if (!m_colorList)
        return;
    // The whole list is examined and not just the selection, so one out-of-gamut entry anywhere
    // keeps the note visible.
    const celbEntryList& all = m_colorList->GetEntryList();
    ShowItem(IDC_EVAL_GAMUT_NOTE,
             std::any_of(all.begin(), all.end(), [](const celbEntry& e) { return e.IsOutOfGamut(); }));
    UpdateSelectionButtons();
}

void CViewEvalReadPage::NormalBackground()
{
    // While the window goes, nothing is pumped.
    if (m_closing) {
        if (m_pView)
            m_pView->SetMeasuringLook(false);
        return;
    }
    UseNormalBackground();
}

// ---- the run ---------------------------------------------------------------------

void CViewEvalReadPage::OnMeasure()
{
    if (IsMeasuring()) {
        EndMeasuring();
        NormalBackground();
        return;
    }
    if (!m_colorList)
        return;
    // Earlier results are given up before it is known whether there is anything to measure, so an
    // empty choice also disables the report and the trend check box.
    m_measured = 0;
    m_trendPending = 0;
    m_readingFailed = false;
    celbEntryList taken;
    m_colorList->GetEntries(taken, 1);
    // The run works on its own copies, which keeps m_runNode valid whatever happens to the list
    // control. Each copy's index leads back to its row.
    m_runList.assign(taken.begin(), taken.end());
    // One more than the colours, for the white patch at index 0. Three colours give four samples:
    // 0 is white and 1 to 3 are the colours.
    m_sampleCount = int(m_runList.size()) + 1;
    if (m_runList.empty()) {
        ShowMessageBox(m_pWnd, kNoPatches, GetProductName(), MB_OK);
        UpdateControls(false, true);
        return;
    }
    // m_runNode and m_runIndex move as a pair: the first entry belongs to patch index 1.
    m_runNode = m_runList.begin();
    m_runIndex = 1;
    m_whiteY = 100.0;
    // A new run starts from no measurement at all.
    for (int i = 0, n = int(m_colorList->GetItemCount()); i < n; ++i)
        if (celbEntry* e = m_colorList->GetItemEntry(i); e && e->hasMeasured) {
            e->hasMeasured = 0;
            m_colorList->RedrawItem(i);
        }
    SetItemTextRedraw(IDC_VIEW_SAMPLE, wxString::Format(m_sampleFormat, 1, m_sampleCount - 1));
    if (m_progress) {
        // With three colours the range is 4 and the bar starts at 1. Readings 0, 1 and 2 then move
        // it to 2, 3 and 4, and reading 3 ends the run.
        m_progress->SetRange(m_sampleCount);
        m_progress->SetValue(1);
    }
    UpdateControls(true, false);
    UseAltBackground();
    // The background's repaint may have let the page go.
    if (!m_pWnd)
        return;
    if (!StartMeasuring(100)) {
        // Cleared before EndRun, whose control update ends in UpdateSelectionButtons; that method
        // returns early while a run counts as active.
        m_measuring = 0;
        EndRun();
    }
}

COLORREF CViewEvalReadPage::GetPatchColor(int index)
{
    if (index <= 0)
        return 0xFFFFFF;
    // Asking again for the same index does not move the iterator, so a patch may be repainted
    // freely. A new index moves it by exactly one entry, whatever its value: from 1, asking for 2
    // gives the second entry, but asking for 3 would give the second as well. Indexes must
    // therefore arrive in order without gaps.
    if (index != m_runIndex && m_runNode != m_runList.end()) {
        ++m_runNode;
        ++m_runIndex;
    }
    // Past the last entry the patch is black, and m_runIndex is pinned to the sample count.
    if (m_runNode == m_runList.end()) {
        m_runIndex = m_sampleCount;
        return 0;
    }
    if (m_colorList && m_runNode->index >= 0 && !m_colorList->IsRowVisible(std::size_t(m_runNode->index)))
        m_colorList->ScrollToRow(std::size_t(m_runNode->index));
    const std::uint8_t* rgb = m_runNode->referenceRgb;
    // COLORREF keeps red in the low byte, so 255, 128, 0 becomes 0x0080FF.
    return COLORREF(rgb[0]) | COLORREF(rgb[1]) << 8 | COLORREF(rgb[2]) << 16;
}

bool CViewEvalReadPage::ApplyReading(celbEntry& entry, const _viewReading& reading)
{
    double lab[3];
    // The reading is scaled by the luminance of white taken at index 0. On failure the entry is
    // left unchanged, and OnReading ends the run.
    if (!EvalReadingToLab(reading.Y, reading.x, reading.y, m_whiteY, m_adaptation, lab))
        return false;
    std::uint8_t rgb[3];
    // The measured colour goes through the same transform as the reference, so both swatches in a
    // row are shown on the same terms.
    LabToDisplayRgb(lab, rgb);
    entry.SetMeasured(lab, rgb, 1);
    entry.deltaE = Distance3(lab, entry.referenceLab);
    return true;
}

int CViewEvalReadPage::OnReading(int index, const _viewReading& reading)
{
    // Returning 1 asks for the next patch and 0 ends the run. Both success and failure end with 0,
    // and m_readingFailed is what tells StopMeasuring to show the error.
    if (index == 0) {
        // No light from white: nothing after it can be scaled.
        if (!(reading.Y > 0) || !std::isfinite(reading.Y)) {
            m_readingFailed = true;
            return 0;
        }
        m_whiteY = reading.Y;
    } else {
        if (m_runNode == m_runList.end())
            return 0;
        // m_runNode is the entry GetPatchColor last moved to, so a patch has to be requested
        // before its reading is delivered.
        if (!ApplyReading(*m_runNode, reading)) {
            m_readingFailed = true;
            return 0;
        }
        if (m_colorList)
            m_colorList->UpdateEntry(*m_runNode, m_runNode->index);
        UpdateGamutNote();
    }
    // With four samples, indexes 0 to 2 go on and index 3 falls through to mark the run complete.
    // The text names the next patch, so after white it still says 1.
    if (index < m_sampleCount - 1) {
        SetItemTextRedraw(IDC_VIEW_SAMPLE, wxString::Format(m_sampleFormat, index + 1, m_sampleCount - 1));
        if (m_progress)
            m_progress->SetValue(std::min(index + 2, m_progress->GetRange()));
        return 1;
    }
    // The only point where a run becomes complete. A cancelled or failed run never gets here, so
    // it offers no report and no trend record.
    m_measured = 1;
    m_trendPending = 1;
    return 0;
}

void CViewEvalReadPage::StopMeasuring()
{
    CViewBasePage::StopMeasuring();
    EndRun();
    if (m_readingFailed && !m_closing) {
        // Cleared before the message box, which handles events while it is open, so a second call
        // cannot show the error twice. EndRun has already restored the page behind it.
        m_readingFailed = false;
        AppWarningBox(m_pWnd, IDS_READ_ERROR);
    }
}

void CViewEvalReadPage::EndRun()
{
    // Done even while closing, so a late reading finds no entry and is turned away by OnReading.
    m_runNode = m_runList.end();
    if (m_closing)
        return;
    SetItemTextRedraw(IDC_VIEW_SAMPLE, wxString());
    UpdateControls(false, true);
    NormalBackground();
}

// ---- the trend -------------------------------------------------------------------

int CViewEvalReadPage::AppendTrendRecord()
{
    int count = 0;
    // The average comes from the entries in the list control, where OnReading stored the results,
    // and not from the run's copies. Without a list both the average and the count are 0.
    const double average = m_colorList ? AverageEvalDeltaE(m_colorList->GetEntryList(), &count) : 0.0;
    const wxString trendPath = GetPreferenceFilePath("TrendFile", "Trend Data.txt");
    CProofViewDoc* vd = GetViewDoc();
    const wxString profile = vd ? vd->GetMonitorProfile() : wxString();
    TrendRecord record;
    record.profileName = std::string(GetFileNamePart(profile).utf8_str());
    struct stat st{};
    // The file's modification time, or 0 when there is no profile or its file cannot be examined.
    // The record is written either way.
    record.profileDate = !profile.empty() && ::stat(profile.utf8_str(), &st) == 0 ? st.st_mtime : 0;
    record.evalDate = std::time(nullptr);
    record.deltaE = average;
    record.swatchCount = count;
    CTrendFile file;
    bool ok = file.OpenForAppend(ToPath(trendPath)) && file.AppendRecord(record);
    if (file.IsOpen())
        ok = file.Close() && ok;
    if (!ok)
        AppWarningBox(m_pWnd, IDS_TREND_WRITE_ERROR, static_cast<const char*>(trendPath.utf8_str()));
    return ok ? 1 : 0;
}
