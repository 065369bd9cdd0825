/*
 * Drives the page on which a printed target is measured. The page prepares a shared state, a chart
 * and the instrument settings, then starts a measuring thread that stores readings in the state
 * and raises flags. A 200 ms timer on the main thread takes the flags, copies the progress into
 * the page and redraws grid, preview and buttons, so the thread leaves the windows to the main
 * thread. Commands that replace readings stop or pause the thread first, because SetMeasuredValues
 * refuses to work against a running one. Leaving the page stops the timer, joins the thread and
 * detaches the driver prompts, in that order.
 */
#include "printer/reading/ReadPatchesDlg.h"
#include "printer/PrinterMessageIds.h"

#include "wizard/Shell.h"
#include "controls/CancelDlg.h"
#include "controls/PanelTemplate.h"
#include "controls/choosers/FileDialog.h"
#include "controls/choosers/FilterFileDlg.h"
#include "controls/grid/GridCtrl.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Preferences.h"
#include "core/wx/Utf8.h"
#include "instruments/Camvessa.h"
#include "instruments/InstrumentIds.h"
#include "instruments/PatchChart.h"
#include "instruments/sim/VirtualPrinter.h"
#include "instruments/wx/CamvessaOptionsDlg.h"
#include "instruments/wx/InstrumentSettings.h"
#include "instruments/wx/MarvotabTOptions.h"
#include "instruments/wx/WxPromptService.h"
#include "printer/reading/PatchReadDialogs.h"
#include "printer/ProofPrintDoc.h"
#include "printer/chart/PatchChart.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>

namespace {

const PanelControlId kReadIds[] = {
    {"IDC_READ_IMPORT", CReadPatchesDlg::IDC_IMPORT},
    {"IDC_READ_AVERAGE", CReadPatchesDlg::IDC_AVERAGE},
    {"IDC_READ_EXPORT", CReadPatchesDlg::IDC_EXPORT},
    {"IDC_READ_RESET", CReadPatchesDlg::IDC_RESET},
    {"IDC_READ_STRIPS", CReadPatchesDlg::IDC_READ_STRIPS},
    {"IDC_READ_PATCHES", CReadPatchesDlg::IDC_READ_PATCHES},
    {"IDC_READ_RESUME", CReadPatchesDlg::IDC_RESUME},
    {"IDC_READ_CALIBRATE", CReadPatchesDlg::IDC_CALIBRATE},
    {"IDC_READ_DEVICE_OPTIONS", CReadPatchesDlg::IDC_DEVICE_OPTIONS},
    {"IDC_READ_VIEW_DATA", CReadPatchesDlg::IDC_VIEW_DATA},
    {"IDC_READ_VIEW_GRAPH", CReadPatchesDlg::IDC_VIEW_GRAPH},
    {"IDC_READ_SPLIT", CReadPatchesDlg::IDC_SPLIT_PATCHES},
    {"IDC_READ_AUTO_SCROLL", CReadPatchesDlg::IDC_AUTO_SCROLL},
    {"IDC_READ_ZOOM", CReadPatchesDlg::IDC_ZOOM},
    {"IDC_READ_PREVIOUS", CReadPatchesDlg::IDC_PREVIOUS_PAGE},
    {"IDC_READ_NEXT", CReadPatchesDlg::IDC_NEXT_PAGE},
    {"IDC_READ_PAGE_COUNTER", CReadPatchesDlg::IDC_PAGE_COUNTER},
    {"IDC_READ_PAGE_LABEL", CReadPatchesDlg::IDC_PAGE_LABEL},
    {"IDC_READ_COLUMN_LABEL", CReadPatchesDlg::IDC_COLUMN_LABEL},
    {"IDC_READ_PAGE_VALUE", CReadPatchesDlg::IDC_PAGE_VALUE},
    {"IDC_READ_COLUMN_VALUE", CReadPatchesDlg::IDC_COLUMN_VALUE},
    {"IDC_READ_ROW_VALUE", CReadPatchesDlg::IDC_ROW_VALUE},
    {"IDC_READ_ROW_LABEL", CReadPatchesDlg::IDC_ROW_LABEL},
    {"IDC_READ_READING_LABEL", CReadPatchesDlg::IDC_READING_LABEL},
    {"IDC_READ_PREVIEW", CReadPatchesDlg::IDC_PREVIEW},
    {"IDC_READ_VIEW_CURRENT", CReadPatchesDlg::IDC_VIEW_CURRENT},
    {"IDC_READ_VIEW_DIFFERENCE", CReadPatchesDlg::IDC_VIEW_DIFFERENCE},
    {"IDC_READ_NO_INTERFACE", CReadPatchesDlg::IDC_NO_INTERFACE},
    {"IDC_READ_GRAPH", CReadPatchesDlg::IDC_GRAPH},
    {"IDC_READ_GRAPH_1032", CReadPatchesDlg::IDC_GRAPH_1032},
    {"IDC_READ_GRAPH_1152", CReadPatchesDlg::IDC_GRAPH_1152},
    {"IDC_READ_GRAPH_1368", CReadPatchesDlg::IDC_GRAPH_1368},
    {"IDC_READ_GRAPH_1369", CReadPatchesDlg::IDC_GRAPH_1369},
    {"IDC_READ_GRAPH_1370", CReadPatchesDlg::IDC_GRAPH_1370},
    {"IDC_READ_PLACE_FRAME", CReadPatchesDlg::IDC_PLACE_FRAME},
    {"IDC_READ_GRID_FRAME", CReadPatchesDlg::IDC_GRID_FRAME},
};

// Controls whose text is the string of their own id.
const int kOwnTextIds[] = {
    CReadPatchesDlg::IDC_IMPORT,        CReadPatchesDlg::IDC_EXPORT,       CReadPatchesDlg::IDC_RESET,
    CReadPatchesDlg::IDC_CALIBRATE,     CReadPatchesDlg::IDC_DEVICE_OPTIONS, CReadPatchesDlg::IDC_READ_STRIPS,
    CReadPatchesDlg::IDC_READ_PATCHES,  CReadPatchesDlg::IDC_VIEW_DATA,    CReadPatchesDlg::IDC_VIEW_GRAPH,
    CReadPatchesDlg::IDC_SPLIT_PATCHES, CReadPatchesDlg::IDC_AUTO_SCROLL,  CReadPatchesDlg::IDC_PREVIOUS_PAGE,
    CReadPatchesDlg::IDC_NEXT_PAGE,     CReadPatchesDlg::IDC_PAGE_LABEL,   CReadPatchesDlg::IDC_COLUMN_LABEL,
    CReadPatchesDlg::IDC_ROW_LABEL,     CReadPatchesDlg::IDC_READING_LABEL, CReadPatchesDlg::IDC_VIEW_CURRENT,
    CReadPatchesDlg::IDC_VIEW_DIFFERENCE, CReadPatchesDlg::IDC_NO_INTERFACE,
};

// Both ends belong to the range. NaN fails the comparisons, so such a value counts as unread.
bool InRange(double v) { return v >= -128.0 && v <= 128.0; }

// The page whose files the open dialog of a running Import checks; the
// filter callback is a plain function.
CReadPatchesDlg* g_importOwner = nullptr;

int FilterImportFile(const char* path, int /*userValue*/)
{
    // Without an owner the file passes unchecked.
    if (!g_importOwner)
        return 1;
    const wxFileName name(wxString::FromUTF8(path));
    // Files with another extension are let through, since the check here is for tzpd files;
    // ImportPatchData judges them once chosen. The comparison ignores case, so chart.TZPD is
    // checked too.
    if (name.GetExt().Lower() != "tzpd")
        return 1;
    return g_importOwner->verify_export_file(wxString::FromUTF8(path), 1, 0).IsDone() ? 1 : 0;
}

} // namespace

CReadPatchesDlg::CReadPatchesDlg(CProofPrintDoc* doc, const char* className)
    : CReadPatchesBaseDlg(doc), m_pszClassName(className)
{
    // The timer is given its own id, and the handler is bound to that id alone.
    m_timer.SetOwner(this, kTimerId);
    Bind(wxEVT_TIMER, &CReadPatchesDlg::OnTimerEvent, this, kTimerId);
}

CReadPatchesDlg::~CReadPatchesDlg()
{
    // The timer goes first, so no tick can arrive while the thread and the windows are taken
    // apart.
    m_timer.Stop();
    // No event loop runs for a page being deleted.
    StopThread(false);
    DetachDriverPrompts();
    CloseProgressWindow();
    // The pointer refers to the values buffer's memory, so it is cleared here and not deleted.
    m_measuredValues = nullptr;
}

bool CReadPatchesDlg::CreatePageWindow(wxWindow* parent)
{
    return LoadPanelTemplate(parent, "IDD_READ_PATCHES", kReadIds, m_pWnd) || CPageDialog::CreatePageWindow(parent);
}

bool CReadPatchesDlg::LoadReadingTemplate(wxWindow* parent, const char* name, const PanelControlId* extra,
                                          std::size_t extraCount)
{
    // A derived page passes the ids of its extra controls here; they are appended to the common
    // table, so one load handles both.
    std::vector<PanelControlId> ids(std::begin(kReadIds), std::end(kReadIds));
    if (extra)
        ids.insert(ids.end(), extra, extra + extraCount);
    return LoadPanelTemplate(parent, name, ids.data(), ids.size(), m_pWnd);
}

// ---- start-up and leaving ---------------------------------------------------------

bool CReadPatchesDlg::OnInitDialog()
{
    m_scanning = 0;
    m_bPostShowMessage = true;
    CPageDialog::OnInitDialog();
    // The values the page was given reach the state the timer reads them from.
    PushProgressToState();
    // Until this is set again at the end, timer ticks and CommitPage return at once and cannot
    // touch a half-built page.
    m_started = false;
    if (!m_pWnd)
        return false;
    SetControlTexts();

    CProofPrintDoc* doc = GetPrintDoc();
    if (doc) {
        m_deviceId = doc->GetSpectroDevice();
        m_portIndex = doc->GetSpectroPort();
    }
    // Needs the device id taken from the document just above, and sets the mode fields that the
    // radio buttons and the visibility rules below read.
    SetReadingModeForDevice();
    m_state->SetChart(m_pChart);
    m_state->m_deviceId = m_deviceId;
    if (auto* strips = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_READ_STRIPS)))
        strips->SetValue(m_readStrips != 0);
    if (auto* patches = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_READ_PATCHES)))
        patches->SetValue(m_readStrips == 0);

    m_currentPatch = 0;
    m_lastGridRow = 0;
    if (doc) {
        const std::span<const double> readings = IsLinear() ? doc->LinearReadings() : doc->ColorReadings();
        const int count = static_cast<int>(readings.size() / 3);
        if (count > 0) {
            // Reading goes on after the stored values but stays on the target: 30 readings of 100
            // patches give patch 30, while 100 of 100 give patch 99.
            m_currentPatch = std::min(count, std::max(m_patchCount - 1, 0));
            m_lastGridRow = count;
        }
    }
    m_viewMode = 0;
    if (!m_pChart) {
        // Nothing to read: the page stays as it is, without timer or thread.
        return false;
    }
    // A chart with fewer patches than the page expects limits the count, so nothing past the
    // chart's end is addressed.
    const long total = m_pChart->GetPatchCount(0);
    if (total >= 0 && total < m_patchCount)
        m_patchCount = static_cast<int>(total);

    ShowItem(IDC_DEVICE_OPTIONS,
             m_deviceId == kInstrumentMarvotabTransmissive || m_deviceId == kInstrumentCamvessaStrips);
    // Calibrate is offered for instruments the program talks to directly, apart from the three
    // excluded here.
    ShowItem(IDC_CALIBRATE, m_directInterface && m_deviceId != kInstrumentMarvotab &&
                                m_deviceId != kInstrumentMarvotabTransmissive && m_deviceId != kInstrumentRovak);
    ShowItem(IDC_READ_STRIPS, m_bothModes != 0);
    ShowItem(IDC_READ_PATCHES, m_bothModes != 0);
    ShowItem(IDC_AUTO_SCROLL, false);
    ShowItem(IDC_NO_INTERFACE, m_directInterface == 0);

    m_zoomed = 0;
    // The progress window is later requested from the measuring thread, so its parent is looked up
    // now, on the main thread.
    m_progressParent = wxGetTopLevelParent(m_pWnd);
    CreateScrollBars();
    UpdateResumeButton();
    BindControls();
    UpdateDataExchange(false);

    if (m_pView) {
        m_pView->EnableNextButton(m_allPatchesRead != 0);
    }
    EnableItem(IDC_RESET, m_lastValidPatch >= 0);

    SetUpGrid();
    m_gridColorsFilled = 0;
    // Raises the flag by hand, so the first CommitPage or timer tick loads the progress and fills
    // the grid even if the thread has stored nothing yet.
    SetValuesChanged(1);
    m_started = true;
    // Measuring starts by itself only on an untouched target. With readings already present the
    // user has to start it, so they are not measured over unasked.
    if (m_lastValidPatch < 0 && !m_allPatchesRead)
        StartMeasuring(m_deviceId, 0);
    UpdatePositionText();
    m_timer.Start(200);
    return true;
}

void CReadPatchesDlg::OnPageShown(int direct)
{
    CPageDialog::OnPageShown(direct);
    CommitPage(0);
}

void CReadPatchesDlg::CommitPage(int argument)
{
    // Only argument 0 draws, and only once OnInitDialog has run to its end.
    if (argument != 0 || !m_started || !m_pWnd)
        return;
    wxBusyCursor wait;
    // The thread may have stored readings (or read everything) before this
    // first show step ran: take them in with the flag, or the timer never
    // sees them and Next stays off although every patch is read.
    if (SetValuesChanged(0))
        PullProgressFromState();
    ShowPage(m_currentPage, 1);
    FillGridPatchColors();
    UpdateGridValues();
    UpdateNavigationButtons();
}

void CReadPatchesDlg::OnDestroy()
{
    // As in the destructor, the timer stops before anything a tick would use goes away.
    m_timer.Stop();
    // The window is going: nothing is pumped. The thread's calls to the page
    // stop waiting for the main thread once the stop is set.
    StopThread(false);
    DetachDriverPrompts();
    CloseProgressWindow();
    m_progressParent = nullptr;
    // Cleared after StopThread, because stopping may copy the state's flag back into the page.
    m_allPatchesRead = 0;
    m_started = false;
    // These windows are children of the page window and go with it; the pointers are cleared so
    // that later calls do not use them.
    m_pGrid = nullptr;
    m_pVScroll = nullptr;
    m_pHScroll = nullptr;
    m_pageBitmap = wxNullBitmap;
    CReadPatchesBaseDlg::OnDestroy();
}

void CReadPatchesDlg::SetControlTexts()
{
    for (int id : kOwnTextIds) {
        // Texts wrap inside the place the template gives them.
        wxWindow* item = GetDlgItem(id);
        if (!item)
            continue;
        // The size is read before the label changes, since a new label can resize the control.
        const wxSize size = item->GetSize();
        SetItemLabel(id, LoadStringResource(static_cast<unsigned>(id)));
        if (auto* text = dynamic_cast<wxStaticText*>(item)) {
            text->Wrap(size.x);
            text->SetSize(size);
        }
    }
    SetItemLabel(IDC_AVERAGE, LoadStringResource(IDS_AVERAGE_BUTTON));
    SetItemLabel(IDC_RESUME, LoadStringResource(IDS_CONNECT_BUTTON));
    SetItemLabel(IDC_ZOOM, LoadStringResource(IDS_ZOOM_IN_BUTTON));
}

void CReadPatchesDlg::BindControls()
{
    // Binds a click to a member function. A control that the loaded template lacks is passed over,
    // so pages with fewer buttons can use the same list.
    auto button = [this](int id, void (CReadPatchesDlg::*handler)()) {
        if (wxWindow* w = GetDlgItem(id))
            w->Bind(wxEVT_BUTTON, [this, handler](wxCommandEvent&) { (this->*handler)(); });
    };
    button(IDC_IMPORT, &CReadPatchesDlg::OnImport);
    button(IDC_AVERAGE, &CReadPatchesDlg::OnAverage);
    button(IDC_EXPORT, &CReadPatchesDlg::OnExport);
    button(IDC_RESET, &CReadPatchesDlg::OnReset);
    button(IDC_RESUME, &CReadPatchesDlg::OnResume);
    button(IDC_CALIBRATE, &CReadPatchesDlg::OnCalibrate);
    button(IDC_DEVICE_OPTIONS, &CReadPatchesDlg::OnDeviceOptions);
    button(IDC_ZOOM, &CReadPatchesDlg::OnZoom);
    button(IDC_NEXT_PAGE, &CReadPatchesDlg::OnNextPage);
    button(IDC_PREVIOUS_PAGE, &CReadPatchesDlg::OnPreviousPage);
    auto radio = [this](int id, void (CReadPatchesDlg::*handler)()) {
        if (wxWindow* w = GetDlgItem(id))
            w->Bind(wxEVT_RADIOBUTTON, [this, handler](wxCommandEvent&) { (this->*handler)(); });
    };
    radio(IDC_READ_STRIPS, &CReadPatchesDlg::OnReadStrips);
    radio(IDC_READ_PATCHES, &CReadPatchesDlg::OnReadPatches);
    radio(IDC_VIEW_DATA, &CReadPatchesDlg::OnViewData);
    radio(IDC_VIEW_GRAPH, &CReadPatchesDlg::OnViewGraph);
    auto check = [this](int id, void (CReadPatchesDlg::*handler)()) {
        if (wxWindow* w = GetDlgItem(id))
            w->Bind(wxEVT_CHECKBOX, [this, handler](wxCommandEvent&) { (this->*handler)(); });
    };
    check(IDC_SPLIT_PATCHES, &CReadPatchesDlg::OnSplitPatches);
    check(IDC_AUTO_SCROLL, &CReadPatchesDlg::OnAutoScroll);
}

// Takes (save) or shows the view radio groups and the check boxes.
void CReadPatchesDlg::UpdateDataExchange(bool save)
{
    auto* viewData = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_VIEW_DATA));
    auto* viewGraph = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_VIEW_GRAPH));
    auto* current = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_VIEW_CURRENT));
    auto* difference = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_VIEW_DIFFERENCE));
    auto* autoScroll = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_AUTO_SCROLL));
    auto* split = dynamic_cast<wxCheckBox*>(GetDlgItem(IDC_SPLIT_PATCHES));
    if (save) {
        // A pair of radio buttons is read when both exist; otherwise the field keeps its value.
        if (viewData && viewGraph)
            m_viewMode = viewGraph->GetValue() ? 1 : 0;
        if (current && difference)
            m_viewDifference = difference->GetValue() ? 1 : 0;
        if (autoScroll)
            m_autoScroll = autoScroll->GetValue() ? 1 : 0;
        if (split)
            m_splitPatches = split->GetValue() ? 1 : 0;
        return;
    }
    if (viewData && viewGraph) {
        // Any mode other than 1 is shown as the data view.
        viewData->SetValue(m_viewMode != 1);
        viewGraph->SetValue(m_viewMode == 1);
    }
    if (current && difference) {
        current->SetValue(m_viewDifference == 0);
        difference->SetValue(m_viewDifference != 0);
    }
    if (autoScroll)
        autoScroll->SetValue(m_autoScroll != 0);
    if (split)
        split->SetValue(m_splitPatches != 0);
}

void CReadPatchesDlg::EnableItem(int id, bool enable)
{
    if (wxWindow* w = GetDlgItem(id))
        w->Enable(enable);
}

void CReadPatchesDlg::ShowItem(int id, bool show)
{
    if (wxWindow* w = GetDlgItem(id))
        w->Show(show);
}

void CReadPatchesDlg::SetItemLabel(int id, const wxString& text)
{
    if (wxWindow* w = GetDlgItem(id))
        if (w->GetLabel() != text)
            w->SetLabel(text);
}

// ---- page modes ---------------------------------------------------------------------

void CReadPatchesDlg::SetReadingModeForDevice()
{
    // The fields go back to their defaults first, so nothing of a former device remains. A device
    // without a case below is read directly, patch by patch.
    m_patchWaitMs = 0;
    m_bothModes = 0;
    m_readStrips = 0;
    m_letterRows = 0;
    m_tableOrder = 0;
    m_directInterface = 1;
    switch (m_deviceId) {
    case kInstrumentMarvotabTransmissive: {
        m_tableOrder = 1;
        // The setting is in sixtieths of a second; a hand-edited value
        // stays within the options dialog's range.
        const int ticks = std::clamp(GetProfileInt("Preferences", "HaldenScanTSleepTime", 120), 0, 600);
        // The default of 120 ticks gives 120 * 1000 / 60 = 2000 ms, and the upper limit of 600
        // gives 10000 ms.
        m_patchWaitMs = ticks * 1000 / 60;
        break;
    }
    case kInstrumentMarvolin:
    case kInstrumentKetro:
    case kInstrumentCamvessaPatches:
    case kInstrumentIrisetPatches:
    case kInstrumentIrisetUvPatches: m_letterRows = 1; break;
    case kInstrumentStrell:
    case kInstrumentStrellTransmissive:
    case kInstrumentPimbar: m_readStrips = 1; break;
    case kInstrumentDataFile: m_directInterface = 0; break;
    case kInstrumentCamvessaStrips:
    case kInstrumentIrisetStrips:
    case kInstrumentIrisetUvStrips:
        // These instruments can do both and begin with strips; the radio buttons are shown because
        // m_bothModes is set.
        m_bothModes = 1;
        m_readStrips = 1;
        break;
    // Strips are read here without the direct interface, so the Resume button stays off and the
    // no-interface note is shown.
    case kInstrumentKelvaneSmall:
    case kInstrumentKelvaneLarge:
    case kInstrumentOrmidelSmall:
    case kInstrumentOrmidelLarge:
        m_readStrips = 1;
        m_directInterface = 0;
        break;
    default: break;
    }
}

bool CReadPatchesDlg::HidesPositionLabels() const
{
    return m_deviceId == kInstrumentRovak || m_deviceId == kInstrumentKelvaneSmall ||
           m_deviceId == kInstrumentKelvaneLarge || m_deviceId == kInstrumentMarvotab ||
           m_deviceId == kInstrumentMarvotabTransmissive;
}

// ---- values -------------------------------------------------------------------------

void CReadPatchesDlg::AllocateValues()
{
    // Everything derived from the old values is reset first, so an early return leaves a page with
    // no values instead of a stale pointer.
    m_shownValues.clear();
    m_measuredValues = nullptr;
    m_allPatchesRead = 0;
    m_lastValidPatch = -1;
    if (m_patchCount < 0)
        return;
    // The readings go to the document's in-progress buffer of this target.
    CProofPrintDoc* doc = GetPrintDoc();
    // The buffer has to be chosen before the allocation, so that the space is made in the
    // document's own readings when there is a document.
    m_state->UseBuffer(doc ? doc->StartReadings(IsLinear() != 0) : nullptr);
    m_state->AllocateValues(m_patchCount);
    // If the state got too little room or the page arrays failed, the state is set back to zero
    // patches so that both sides agree.
    if (m_state->m_patchCount < m_patchCount || !AllocatePageArrays())
        m_state->AllocateValues(0);
}

bool CReadPatchesDlg::AllocatePageArrays()
{
    // One triple more than there are patches: 10 patches take 33 doubles. A negative count is
    // treated as 0.
    const std::size_t n = (static_cast<std::size_t>(std::max(m_patchCount, 0)) + 1) * 3;
    try {
        // The start value marks a cell as not yet drawn, so the first grid update has something to
        // differ from.
        m_shownValues.assign(n, kNeverShown);
    } catch (const std::bad_alloc&) {
        m_shownValues.clear();
        m_measuredValues = nullptr;
        return false;
    }
    // The measuring thread uses the same buffer, so its address is fetched under the lock.
    std::lock_guard<std::mutex> guard(ValuesBuffer().Lock());
    m_measuredValues = ValuesBuffer().Values();
    return m_measuredValues != nullptr;
}

int CReadPatchesDlg::FindNextUnreadPatch()
{
    // Returns -1 both when there is no buffer and when the target is known to be complete.
    if (!m_measuredValues || m_allPatchesRead)
        return -1;
    // Short cut without a scan: with 100 patches and 41 as the last valid one, the answer is 42.
    // Gaps before that patch are looked for once the last patch has been reached.
    if (m_lastValidPatch < m_patchCount - 1)
        return m_lastValidPatch + 1;
    // The thread may be writing a triple, so the scan holds the lock to avoid seeing half of one.
    const std::unique_lock<std::mutex> lock = LockValues();
    for (int i = 0; i < m_patchCount; ++i) {
        const double* v = m_measuredValues + 3 * i;
        if (!InRange(v[0]) || !InRange(v[1]) || !InRange(v[2]))
            return i;
    }
    // Besides answering, the scan records that no gap is left, which is what turns Next and Export
    // on.
    m_allPatchesRead = 1;
    return -1;
}

void CReadPatchesDlg::SetMeasuredValues(const double* values, int count, int clearRest)
{
    // A running thread would go on writing into the same values, so the call is ignored unless the
    // caller has stopped or paused it.
    if (IsMeasuring() && !IsPaused())
        return;
    // More triples than the target has patches are cut off, and a negative count becomes 0.
    const int n = std::clamp(count, 0, std::max(m_patchCount, 0));
    if (!m_measuredValues) {
        // Without a buffer new values have nowhere to go. A null pointer, as used by a reset,
        // still continues to refresh the page.
        if (values)
            return;
    } else {
        const int old = m_lastValidPatch;
        {
            const std::unique_lock<std::mutex> lock = LockValues();
            if (values && n > 0)
                std::copy(values, values + 3 * n, m_measuredValues);
            // Patches from n on become unread when the caller asks for it.
            if (clearRest && n < m_patchCount)
                std::fill(m_measuredValues + 3 * n, m_measuredValues + 3 * m_patchCount, kUnread);
        }
        // Without clearRest the later readings stay, so the last valid patch does not move back:
        // 20 values loaded over a last patch of 49 leave it at 49.
        m_lastValidPatch = std::max(m_lastValidPatch, n - 1);
        if (clearRest && n < m_patchCount) {
            m_lastValidPatch = n - 1;
            // In the same case with clearRest the last patch becomes 19, and 49 - 19 = 30 grid
            // rows are emptied, starting at row 20.
            if (m_lastValidPatch < old)
                ClearGridValues(n, old - (n - 1));
        }
    }
    // The flag must be cleared first, because FindNextUnreadPatch returns at once while it is set.
    // The call then decides anew whether the target is complete.
    m_allPatchesRead = 0;
    FindNextUnreadPatch();
    // The thread works from the state's copy, so the new progress has to be there before it
    // resumes.
    PushProgressToState();
    RequestPatch(n);
    // With the whole target filled there is no next patch, so the frame returns to the first.
    m_currentPatch = n >= m_patchCount ? 0 : n;
    if (m_viewMode == 1) {
        UpdateGraph();
    } else {
        UpdateGridValues();
        ShowPage(0, 1);
    }
    UpdatePositionText();
    UpdateNavigationButtons();
}

// ---- timer --------------------------------------------------------------------------

void CReadPatchesDlg::OnTimerEvent(wxTimerEvent& event)
{
    OnTimerTick(event.GetId());
}

void CReadPatchesDlg::OnTimerTick(int timerId)
{
    if (!m_pWnd || !m_started)
        return;
    if (timerId == kTimerId) {
        // A run that has ended by itself is cleaned up here, on the main thread.
        if (m_thread && !m_thread->IsRunning())
            m_thread->Reap();
        // The exchange takes the request and clears it in one step, so one that arrives meanwhile
        // waits for the next tick. Zero stands for no request.
        if (const int page = m_showPageRequest.exchange(0); page > 0)
            ShowPage(page, 0);
        if (m_scanChanged.exchange(0))
            ShowPage(m_currentPage, 0);
        FillGridPatchColors();
        const int before = m_blink;
        // The counter runs 1, 2, 3, then -1, -2, -3 and back to 1, and its sign tells whether the
        // frame is visible. At 200 ms a tick the frame changes every 600 ms.
        m_blink += m_blink > 0 ? 1 : -1;
        if (m_blink >= 4)
            m_blink = -1;
        else if (m_blink <= -4)
            m_blink = 1;
        // The call clears the flag and returns its old value. Clearing comes before the progress
        // is copied, so a reading stored in between can raise it again for the next tick.
        if (SetValuesChanged(0)) {
            PullProgressFromState();
            if (m_viewMode == 1) {
                UpdateGraph();
            } else {
                UpdateGridValues();
                ShowPage(m_currentPage, m_autoScroll);
            }
        } else if ((before > 0) != (m_blink > 0)) {
            // Only the frame blinks: its cell is painted again, not the page.
            wxRect frame = GetPatchCellRect(GetFramedPatch());
            if (wxWindow* preview = GetPreviewWindow(); preview && !frame.IsEmpty())
                preview->RefreshRect(frame.Inflate(2), false);
            UpdatePositionText();
        }
        UpdateResumeButton();
    }
    UpdateNavigationButtons();
}

void CReadPatchesDlg::UpdateNavigationButtons()
{
    // During a scan the buttons keep the state they have.
    if (m_scanning || !m_pWnd)
        return;
    if (m_pView)
        m_pView->EnableNextButton(m_allPatchesRead != 0);
    EnableItem(IDC_RESET, m_lastValidPatch >= 0);
    EnableItem(IDC_EXPORT, m_allPatchesRead != 0);
}

// ---- measuring control ----------------------------------------------------------------

namespace {

// The opening progress window: its Cancel also sets the thread's stop event.
class CStopCancelDlg : public CCancelDlg
{
public:
    // The event is borrowed, not owned, so it must outlive the window.
    explicit CStopCancelDlg(CManualResetEvent* stop) : m_stop(stop) {}

protected:
    void OnCancel() override
    {
        // The base handles the cancel of the window first; setting the event then wakes a thread
        // that waits on it.
        CCancelDlg::OnCancel();
        if (m_stop)
            m_stop->Set();
    }

private:
    CManualResetEvent* m_stop;
};

} // namespace

void CReadPatchesDlg::PumpMessages()
{
    // Only painting and queued window work (the thread's prompts closing,
    // the progress window going): no clicks, keys or timers reach the page
    // while it waits for its thread.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI);
}

void CReadPatchesDlg::PushProgressToState()
{
    // Without a buffer the page's fields carry no progress worth passing on, so the state is left
    // alone; PullProgressFromState follows the same rule.
    if (!m_measuredValues)
        return;
    m_state->m_lastValidPatch = m_lastValidPatch;
    m_state->m_allPatchesRead = m_allPatchesRead;
}

void CReadPatchesDlg::PullProgressFromState()
{
    if (!m_measuredValues)
        return;
    // The opposite direction of PushProgressToState, used after the thread has stored readings or
    // has ended.
    m_lastValidPatch = m_state->m_lastValidPatch.load();
    m_allPatchesRead = m_state->m_allPatchesRead.load();
}

// A thread object that exists but has finished its run counts as not measuring.
int CReadPatchesDlg::IsMeasuring() { return m_thread && m_thread->IsRunning() ? 1 : 0; }

void CReadPatchesDlg::StartMeasuring(int deviceId, int forceCalibration)
{
    // A second start during a run does nothing, so callers that want a new run, such as
    // OnCalibrate, stop the old one first.
    if (!StartsMeasuringThread(m_deviceId, false) || IsMeasuring() || !m_pChart || !m_measuredValues)
        return;
    // The thread object is used again, so what is left of its former run is cleared before it
    // starts anew.
    if (m_thread)
        m_thread->Reap();
    // From here to Start the state is filled in. The thread must find progress, chart, device,
    // port and settings in place when it begins.
    PushProgressToState();
    m_state->SetChart(m_pChart);
    m_state->m_deviceId = m_deviceId;
    m_state->m_portIndex = m_portIndex;
    // The document's port choice: 1-4 the serial ports, 5 USB (the port
    // index cannot say USB).
    int portSelection = m_portIndex + 1;
    if (CProofPrintDoc* doc = GetPrintDoc())
        portSelection = doc->m_nSpectroPort;
    // Port index 0 becomes serial port 1, but the document's choice replaces it when there is a
    // document; the result is kept within 1 to 5.
    m_state->m_portSelection = std::clamp(portSelection, 1, 5);
    m_state->SetSettings(ReadSettings());
    // What the drivers are given is read here, on the main thread.
    m_instrumentConfig = std::make_unique<InstrumentConfig>(InstrumentSettings());
    // A simulated user has the instrument on the patch the page frames when
    // the instrument measures or hands over a reading: a reading that comes
    // after a click on another patch is stored there.
    m_instrumentConfig->framedPatch = [state = m_state] { return static_cast<long>(state->FramedPatch()); };
    m_sheet = OpenPrintedSheet(*m_instrumentConfig);
    m_logFolder = WxToUtf8(GetLogFolder());
    // Made before DriverPrompts, which wraps this service. Otherwise Prompts would create one
    // without a parent window.
    if (!m_prompts)
        m_prompts = std::make_unique<CWxPromptService>(m_pWnd);
    DriverPrompts();
    if (!m_thread)
        m_thread = std::make_unique<CMeasuringThread>(m_state, *this);
    m_thread->Start(deviceId, forceCalibration);
}

ReadingSettings CReadPatchesDlg::ReadSettings()
{
    ReadingSettings settings;
    if (CProofPrintDoc* doc = GetPrintDoc()) {
        // Limits keep hand-edited or old settings usable: 1 to 5 readings a patch, and a
        // recalibration interval of 0 to 1000, with 10 when nothing is stored.
        settings.readingsPerPatch = std::clamp(doc->m_nReadingsPerPatch.load(), 1, 5);
        doc->GetCamvessaCounts(settings.scanAveraging, settings.scanMissed);
    }
    settings.recalibrationInterval = std::clamp(GetProfileInt("Preferences", "HaldenScanCalFreq", 10), 0, 1000);
    settings.irisetPriority = GetProfileInt("Settings", "IrisetPriority", 0);
    return settings;
}

std::shared_ptr<const IPrintedSheet> CReadPatchesDlg::OpenPrintedSheet(const InstrumentConfig& config)
{
    // A real instrument needs no sheet, so null is returned unless the configuration asks for
    // simulation.
    if (!config.simulate)
        return nullptr;
    std::string why;
    std::shared_ptr<const CPrintedSheetFile> printed = CPrintedSheetFile::Open(ReadVirtualPrinterOptions().jobFolder, &why);
    // The printer put the picture where it chose on its paper. The scanning
    // reader finds it by the printed marks; every other instrument is laid
    // on the printed patch by its user.
    const auto* chart = dynamic_cast<const CPatchChart*>(PrintedChart());
    // Also taken when the job file could not be opened; printed is then null and goes back as
    // such.
    if (!printed || !chart || m_deviceId == kInstrumentRovak)
        return printed;
    double left = 0, top = 0;
    chart->GetPictureOrigin(&left, &top);
    // The wrapper receives the picture's origin on the paper along with the sheet, for instruments
    // laid on the patch by hand.
    return std::make_shared<CLaidOutSheet>(printed, left, top);
}

void CReadPatchesDlg::StopMeasuring()
{
    // The page is alive and its event loop runs, so window work can be pumped during the wait.
    StopThread(true);
}

void CReadPatchesDlg::StopThread(bool pump)
{
    // Both signals are given even without a thread: the flag serves code that polls, the event
    // wakes code that waits.
    m_state->m_stopFlag = 1;
    m_state->m_hStopEvent.Set();
    if (!m_thread)
        return;
    // The run is told to stop and joined: it ends at once, or at its
    // instrument's time-out, and no reading comes after the page stopped.
    std::unique_ptr<wxBusyCursor> wait;
    if (pump && m_thread->IsRunning())
        wait = std::make_unique<wxBusyCursor>();
    // While the thread winds up it may need the main thread, for instance to close a prompt, so
    // pumping lets both finish. An empty function means a plain wait, as used when the page is
    // going.
    m_thread->StopAndJoin(pump ? std::function<void()>([this] { PumpMessages(); }) : std::function<void()>());
    m_thread->Reap();
    // Copied after the join, when no further reading can come in, so the page ends with the final
    // progress.
    PullProgressFromState();
}

void CReadPatchesDlg::PauseMeasuring()
{
    // A run that is already told to stop is not paused as well.
    if (!IsMeasuring() || m_state->m_stopFlag)
        return;
    // The run leaves its instrument before the page changes what it reads.
    m_thread->Pause(std::chrono::milliseconds(-1), [this] { PumpMessages(); });
}

void CReadPatchesDlg::ResumeMeasuring()
{
    if (!IsMeasuring() || !IsPaused())
        return;
    m_thread->Resume();
}

void CReadPatchesDlg::PauseAndResume()
{
    // The new settings are stored first, so the thread finds them when it goes on after the pause.
    m_state->SetSettings(ReadSettings());
    if (IsMeasuring())
        m_thread->PauseAndResume([this] { PumpMessages(); });
}

// This and the short methods that follow pass straight through to the state, so page and thread
// see the same flags and requests.
int CReadPatchesDlg::IsPaused() { return m_state->IsPaused(); }

int CReadPatchesDlg::IsStopRequested() { return m_state->IsStopRequested(); }

int CReadPatchesDlg::IsHeld() { return m_state->IsHeld(); }

int CReadPatchesDlg::RequestPatch(int patch) { return m_state->RequestPatch(patch); }

int CReadPatchesDlg::TakeRequestedPatch() { return m_state->TakeRequestedPatch(); }

int CReadPatchesDlg::SetValuesChanged(int value) { return m_state->SetValuesChanged(value); }

int CReadPatchesDlg::GetFramedPatch() const
{
    return m_state->FramedPatch();
}

// ---- what the thread asks of the page (on the thread) ------------------------------------

InstrumentConfig CReadPatchesDlg::InstrumentSettings() const { return ReadInstrumentConfig(); }

// Works from what StartMeasuring prepared on the main thread: configuration, sheet, chart and
// driver prompts. Without a configuration there is no instrument.
std::unique_ptr<CSpectroPhotometer> CReadPatchesDlg::CreateInstrument(int deviceId, int portSelection)
{
    if (!m_instrumentConfig)
        return nullptr;
    std::shared_ptr<CDetachablePromptService> prompts = DriverPrompts();
    // The services receive a raw pointer to the prompts, which is why their owner has to be stored
    // in keepAlive below.
    InstrumentServices services =
        MakeInstrumentServices(*m_instrumentConfig, deviceId, prompts.get(), m_sheet, m_pChart);
    // The driver keeps its prompt service as long as it lives.
    struct DriverHold
    {
        std::shared_ptr<void> simulation;
        std::shared_ptr<CDetachablePromptService> prompts;
    };
    // The former keepAlive moves into the new holder before it is replaced, so the simulation and
    // the prompt service both last as long as the services' copy does.
    services.keepAlive = std::make_shared<DriverHold>(DriverHold{services.keepAlive, std::move(prompts)});
    return CreateSpectroPhotometer(deviceId, portSelection, services);
}

std::shared_ptr<CDetachablePromptService> CReadPatchesDlg::DriverPrompts()
{
    // Made on the main thread as reading starts, before the thread asks for it.
    if (!m_driverPrompts)
        m_driverPrompts = std::make_shared<CDetachablePromptService>(&Prompts());
    // Returned as a shared pointer, so a driver can keep the service after the page has let go of
    // it.
    return m_driverPrompts;
}

void CReadPatchesDlg::DetachDriverPrompts()
{
    // The stop is set: a question a driver asks now returns at once, and
    // whatever it asks later is answered Cancel.
    if (m_driverPrompts)
        m_driverPrompts->Detach();
    // A detached service is of no further use; the next StartMeasuring makes a new one.
    m_driverPrompts.reset();
}

IPromptService& CReadPatchesDlg::Prompts()
{
    // This fallback has no parent window; StartMeasuring normally creates the service with the
    // page window before anyone asks.
    if (!m_prompts)
        m_prompts = std::make_unique<CWxPromptService>(nullptr);
    return *m_prompts;
}

void CReadPatchesDlg::ShowProgressWindow(CManualResetEvent* cancel)
{
    // The pointer is used by the thread and cleared by whichever side closes the window, so access
    // goes through this lock.
    std::lock_guard<std::mutex> guard(m_progressLock);
    if (m_progress)
        return;
    // Once a stop is asked nothing new is shown; the window is made on the
    // main thread without the thread waiting for it (status texts wait in
    // the manager until it exists).
    if (cancel && cancel->IsSet())
        return;
    m_progress = std::make_unique<CCancelDlgManager>();
    // The window's Cancel sets the caller's event. The pointer is captured as it is, so the event
    // must exist until the window is closed.
    m_progress->SetDialogClass([cancel] { return new CStopCancelDlg(cancel); });
    m_progress->StartDialog(false, CCancelDlgManager::kCheckingTemplate, std::make_shared<CCancelEvent>(),
                            m_progressParent);
}

void CReadPatchesDlg::SetProgressStatus(unsigned textId)
{
    std::lock_guard<std::mutex> guard(m_progressLock);
    // Without a progress window the text is dropped.
    if (m_progress)
        m_progress->SetStatus(WxToUtf8(LoadStringResource(textId)).c_str(), CCancelDlgManager::kCheckingStatusId);
}

void CReadPatchesDlg::CloseProgressWindow()
{
    std::unique_ptr<CCancelDlgManager> progress;
    {
        std::lock_guard<std::mutex> guard(m_progressLock);
        // The pointer is moved out under the lock and the window closed after its release, so
        // closing cannot hold up a call that needs the lock. A second call finds null and returns.
        progress = std::move(m_progress);
    }
    if (!progress)
        return;
    if (wxIsMainThread() || !wxTheApp) {
        progress->StopDialog();
        return;
    }
    // From the measuring thread: the main thread closes it, in order with
    // whatever the thread asks next, and the thread never waits for a main
    // thread that may itself be waiting for the thread to stop.
    std::shared_ptr<CCancelDlgManager> closing(std::move(progress));
    // The queued function must be copyable, which a unique_ptr is not, so the manager is held by a
    // shared_ptr until the window is closed.
    wxTheApp->CallAfter([closing] { closing->StopDialog(); });
}

// Called on the thread, so it just raises a flag; the next timer tick redraws the current page.
void CReadPatchesDlg::OnScanning(bool /*scanning*/) { m_scanChanged = 1; }

// A newer request replaces one that no tick has taken yet, so the latest page is the one shown.
void CReadPatchesDlg::OnShowPage(int page) { m_showPageRequest = page; }

// Returns the copy StartMeasuring made, which spares the thread a look into the settings.
std::string CReadPatchesDlg::LogFolder() { return m_logFolder; }

void CReadPatchesDlg::UpdateResumeButton()
{
    wxWindow* button = GetDlgItem(IDC_RESUME);
    if (!button)
        return;
    // An automatic scanner cannot be held halfway, so its button keeps its text and is merely
    // disabled during a run.
    if (IsAutoScanner()) {
        button->Enable(!IsMeasuring());
        return;
    }
    if (!m_directInterface) {
        button->Enable(false);
        return;
    }
    // Resume is shown when nothing runs or the run is held, Pause while it is reading.
    const wxString text = LoadStringResource(!IsMeasuring() || IsHeld() ? IDS_RESUME_BUTTON : IDS_PAUSE_BUTTON);
    SetItemLabel(IDC_RESUME, text);
}

void CReadPatchesDlg::SetReadMode(int mode)
{
    if (!m_bothModes)
        return;
    if (IsMeasuring()) {
        // During a run the change goes through the thread, and the page's own field is not set
        // here.
        m_thread->SetReadMode(mode, [this] { PumpMessages(); });
        return;
    }
    // Without a run the mode is kept for the next start; 1 means strips, other values mean single
    // patches.
    m_readStrips = mode == 1 ? 1 : 0;
}

// ---- commands -------------------------------------------------------------------------

void CReadPatchesDlg::OnResume()
{
    // One button has two jobs: it starts a run when there is none, and otherwise switches the hold
    // on or off.
    if (!IsMeasuring()) {
        StartMeasuring(m_deviceId, 0);
        UpdateResumeButton();
        return;
    }
    if (IsAutoScanner() || IsStopRequested())
        return;
    m_state->SetHold(!IsHeld());
    UpdateResumeButton();
}

void CReadPatchesDlg::OnCalibrate()
{
    // Stopping comes first, since StartMeasuring ignores a call during a run. The argument 1
    // forces a calibration.
    StopMeasuring();
    StartMeasuring(m_deviceId, 1);
}

void CReadPatchesDlg::OnReadStrips()
{
    auto* strips = dynamic_cast<wxRadioButton*>(GetDlgItem(IDC_READ_STRIPS));
    // A click on the mode already in use changes nothing, so the thread is not disturbed.
    if (!m_bothModes || (strips && m_readStrips))
        return;
    SetReadMode(1);
}

void CReadPatchesDlg::OnReadPatches()
{
    if (!m_bothModes || !m_readStrips)
        return;
    SetReadMode(2);
}

void CReadPatchesDlg::OnReset()
{
    int perRow = 0;
    if (m_pChart)
        perRow = m_pChart->GetPatchesPerRow(0);
    // Small losses are not worth a question: with 20 patches a row, a last patch of 12 is reset at
    // once, while 45 asks first.
    const bool lessThanARow = m_measuredValues && m_pChart && m_lastValidPatch < perRow;
    if (!lessThanARow &&
        AppMessageBox(m_pWnd, MB_OKCANCEL | MB_ICONWARNING, IDS_RESET_ALL_PATCHES) == IDCANCEL)
        return;
    wxBusyCursor wait;
    if (IsAutoScanner()) {
        // An automatic scanner is stopped for good and waits for the user to start it again.
        StopMeasuring();
        SetMeasuredValues(nullptr, 0, 1);
        return;
    }
    // Other instruments are paused around the change, because SetMeasuredValues would refuse a
    // running thread; they then go on from the first patch.
    PauseMeasuring();
    SetMeasuredValues(nullptr, 0, 1);
    ResumeMeasuring();
}

void CReadPatchesDlg::HoldForDialog(bool hold)
{
    // Hold makes no sense without a run, and automatic scanners do not support it here.
    if (IsAutoScanner() || !IsMeasuring())
        return;
    m_state->SetHold(hold);
    UpdateResumeButton();
}

void CReadPatchesDlg::OnAverage()
{
    // Remembers whether the hold comes from this method. A hold the user had set before stays on
    // after the dialog.
    const bool held = IsMeasuring() && !IsHeld() && !IsAutoScanner();
    if (held)
        HoldForDialog(true);
    CAvePatchesDlg dialog(this, m_pWnd);
    const int answer = dialog.DoModal();
    if (held)
        HoldForDialog(false);
    if (answer == IDOK && dialog.GetResultCount() > 0) {
        // The run ends before the values are stored, or SetMeasuredValues would drop them.
        // Cancelling the dialog leaves the run alive.
        StopMeasuring();
        // The dialog gives out a const result, while StoreImportedValues wants a vector it may
        // change, so whole triples are copied.
        std::vector<double> values(dialog.GetResult().begin(),
                                   dialog.GetResult().begin() + 3 * static_cast<std::ptrdiff_t>(dialog.GetResultCount()));
        StoreImportedValues(values);
    }
}

void CReadPatchesDlg::StoreImportedValues(std::vector<double>& values)
{
    // The 0 keeps readings beyond the imported ones instead of marking them unread.
    SetMeasuredValues(values.data(), static_cast<int>(values.size() / 3), 0);
}

void CReadPatchesDlg::OnExport()
{
    const bool held = IsMeasuring() && !IsHeld();
    // Readings are held while the dialog is open, so the values do not change between choosing the
    // name and writing the file.
    if (held)
        HoldForDialog(true);
    wxString filter;
    AppendFilter(filter, LoadStringResource(IDS_PATCH_DATA_FILTER), "*.tzpd");
    EndFilter(filter);
    const std::string filterText = WxToUtf8(filter);
    const wxString proposed =
        wxFileName(GetPreferenceDir("PatchDataDir"), LoadStringResource(IDS_PATCH_DATA_FILE_NAME)).GetFullPath();
    const std::string proposedText = WxToUtf8(proposed);
    CFileDialog dialog(FALSE, "tzpd", proposedText.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       filterText.c_str(), m_pWnd);
    if (dialog.DoModal() == IDOK) {
        const wxString path = Utf8ToWx(dialog.GetPathName());
        SetPreferenceDir("PatchDataDir", wxFileName(path).GetPath());
        // The outcome is not looked at, since ExportPatchData shows its own message on failure.
        ExportPatchData(path);
    }
    if (held)
        HoldForDialog(false);
}

void CReadPatchesDlg::OnImport()
{
    // Keeps a second click from opening another import while this one is under way.
    EnableItem(IDC_IMPORT, false);
    LoadPatchFile();
    EnableItem(IDC_IMPORT, true);
}

void CReadPatchesDlg::LoadPatchFile()
{
    // The run stops before the dialog opens, so it stays stopped even if the user cancels; Resume
    // starts it again.
    StopMeasuring();
    wxString filter;
    AppendFilter(filter, LoadStringResource(IDS_PATCH_DATA_FILTER), "*.tzpd");
    AppendFilter(filter, LoadStringResource(IDS_TEXT_FILE_FILTER), "*.txt");
    AppendAllFilesFilter(filter);
    EndFilter(filter);
    const std::string filterText = WxToUtf8(filter);
    CFilterFileDlg dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filterText.c_str(), m_pWnd);
    dialog.m_ofn.initialDir = WxToUtf8(GetPreferenceDir("PatchDataDir"));
    dialog.SetFilterCallback(FilterImportFile, 0);
    // The filter callback reaches the page through this pointer, which is reset as soon as the
    // dialog closes.
    g_importOwner = this;
    const int answer = dialog.DoModal();
    g_importOwner = nullptr;
    if (answer != IDOK)
        return;
    const wxString path = Utf8ToWx(dialog.GetPathName());
    SetPreferenceDir("PatchDataDir", wxFileName(path).GetPath());
    std::vector<double> values;
    COutcome read;
    {
        wxBusyCursor wait;
        // Read into a local vector, so a refused file leaves the page's readings as they were.
        read = ImportPatchData(path, values);
    }
    if (read.IsDone()) {
        StoreImportedValues(values);
        return;
    }
    ShowImportFailure(path, read);
}

void CReadPatchesDlg::OnDeviceOptions()
{
    if (m_deviceId == kInstrumentMarvotabTransmissive) {
        // The thread waits in its pause while the options change; it takes
        // the new recalibration interval when it goes on.
        PauseMeasuring();
        CMarvotabTOptions dialog(m_pWnd);
        if (dialog.DoModal() == wxID_OK) {
            // The same conversion from sixtieths of a second as at start-up: 90 becomes 1500 ms.
            m_patchWaitMs = static_cast<int>(dialog.m_nSleepTime * 1000u / 60u);
            m_state->SetSettings(ReadSettings());
        }
        // Reached after OK and Cancel alike, so the run cannot stay paused.
        ResumeMeasuring();
        return;
    }
    if (m_deviceId == kInstrumentCamvessaStrips) {
        // The run has to let go of its instrument first, because the dialog may open a driver on
        // the same port.
        StopMeasuring();
        CProofPrintDoc* doc = GetPrintDoc();
        // Calibrate and Diagnose in the dialog open a driver of their own on
        // the document's port (simulated when the setting says so).
        CCamvessaOptionsDlg dialog(m_pWnd, doc, [this] {
            // The configuration is read afresh, as the stored copy dates from the last start and
            // does not exist before the first one.
            const InstrumentConfig config = ReadInstrumentConfig();
            InstrumentServices services = MakeInstrumentServices(config, kInstrumentCamvessaStrips, &Prompts(),
                                                                 OpenPrintedSheet(config), m_pChart);
            return std::make_unique<CCamvessa>(services);
        });
        dialog.DoModal();
        // The run is not started again after this dialog, so the user is told to press Resume.
        ShowMessageId(IDS_PRESS_RESUME);
    }
}
