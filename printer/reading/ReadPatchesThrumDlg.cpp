/*
 * Runs a wizard page that fills a target's patch values from a strip reader, reached through a
 * link object the page owns. OnInitDialog settles which part of the target is read, narrows the
 * chart to it and starts a new link before the base page initialises; OnPageShown then lets the
 * link connect. The link reports through the Post... methods, which queue events, and the handlers
 * bound in the constructor act on them in the page's thread. Link and page share m_values, which
 * works on the document's buffer; the page copies its progress with PullProgressFromState. The
 * link is closed before the values are handed over or destroyed.
 */
#include "printer/reading/ReadPatchesThrumDlg.h"
#include "printer/PrinterMessageIds.h"
#include "printer/PrinterWizard.h"

#include "wizard/Shell.h"
#include "controls/PanelTemplate.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "instruments/InstrumentIds.h"
#include "instruments/PatchChart.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "instruments/wx/InstrumentSettings.h"
#include "instruments/wx/ThrumInfMsg.h"
#include "printer/reading/PatchReadDialogs.h"
#include "printer/reading/StripReaderSettings.h"
#include "printer/ProofPrintDoc.h"
#include "printer/chart/StripPatchChart.h"

#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// What the link posts to the page's thread.
wxDEFINE_EVENT(EVT_STRIP_SHOW_INFO, wxThreadEvent);
wxDEFINE_EVENT(EVT_STRIP_SEND_XE, wxThreadEvent);
wxDEFINE_EVENT(EVT_STRIP_NOTICE, wxThreadEvent);
wxDEFINE_EVENT(EVT_STRIP_START_TRANSFER, wxThreadEvent);
wxDEFINE_EVENT(EVT_STRIP_TRANSFER_STATE, wxThreadEvent);
wxDEFINE_EVENT(EVT_STRIP_TRANSFER_ENDED, wxThreadEvent);
wxDEFINE_EVENT(EVT_STRIP_DEVICE_CHANGE, wxThreadEvent);

// Pairs the names used in the dialog template with the page's control ids; CreatePageWindow passes
// the table to the template loader.
const PanelControlId kThrumIds[] = {
    {"IDC_THRUM_TARGET_ID_PICTURE", CReadPatchesThrumDlg::IDC_TARGET_ID_PICTURE},
    {"IDC_THRUM_TARGET_ID_TEXT", CReadPatchesThrumDlg::IDC_TARGET_ID_TEXT},
    {"IDC_THRUM_COMPLETION", CReadPatchesThrumDlg::IDC_COMPLETION},
};

// The pages of one part of a two-part chart, as if they were a chart of
// their own: pages and patch indexes count from the part's first.
class CPartChart final : public IPatchChart
{
public:
    // Keeps a reference to the whole chart, which must outlive this object. With first page 3, 2
    // pages, first patch 600 and 400 patches, local page 0 is page 3 of the whole chart and local
    // patch 0 is its patch 600.
    CPartChart(const IPatchChart& whole, int firstPage, int pageCount, long firstPatch, long patchCount)
        : m_whole(whole), m_firstPage(firstPage), m_pageCount(pageCount), m_firstPatch(firstPatch),
          m_patchCount(patchCount)
    {
    }
    int GetPageCount() const override { return m_pageCount; }
    int GetRowsOfPage(int page) const override { return m_whole.GetRowsOfPage(Page(page)); }
    int GetPatchesPerRow(int page) const override { return m_whole.GetPatchesPerRow(Page(page)); }
    // A page outside the part holds 0 patches. Unlike the row and column questions above, a
    // negative page is not passed through here.
    int GetPatchesOfPage(int page, int flag) const override
    {
        return page < 0 || page >= m_pageCount ? 0 : m_whole.GetPatchesOfPage(page + m_firstPage, flag);
    }
    // The count is the one fixed at construction, whatever the flag.
    long GetPatchCount(int /*flag*/) const override { return m_patchCount; }
    void GetPatchSize(double& first, double& second) const override { m_whole.GetPatchSize(first, second); }
    void GetPatchSpacing(double& x, double& y) const override { m_whole.GetPatchSpacing(x, y); }
    void GetGridOrigin(double& x, double& y) const override { m_whole.GetGridOrigin(x, y); }
    void GetPageSize(double& width, double& height) const override { m_whole.GetPageSize(width, height); }
    int GetPageOfPatch(long index) const override
    {
        if (index < 0 || index >= m_patchCount)
            return -1;
        // The patch is shifted into the whole chart and the page found is shifted back. A failed
        // lookup stays -1; subtracting the first page from it would give another negative number,
        // such as -4 for first page 3.
        const int page = m_whole.GetPageOfPatch(index + m_firstPatch);
        return page < 0 ? -1 : page - m_firstPage;
    }
    long GetChartPatch(int page, int column, int row) const override
    {
        if (page < 0 || page >= m_pageCount)
            return -1;
        const long index = m_whole.GetChartPatch(page + m_firstPage, column, row);
        // A page can hold patches from outside the part, so the range is tested again. With first
        // patch 600 and 400 patches, 999 becomes 399 and 1000 becomes -1. A -1 from the whole
        // chart is below the first patch and also ends as -1.
        return index < m_firstPatch || index >= m_firstPatch + m_patchCount ? -1 : index - m_firstPatch;
    }

private:
    // Full-page questions (-1) pass through.
    int Page(int page) const { return page < 0 ? page : page + m_firstPage; }

    const IPatchChart& m_whole;
    int m_firstPage, m_pageCount;
    long m_firstPatch, m_patchCount;
};

// The pages of part 1 of a whole chart that holds firstPartPatches in it.
int FirstPartPages(const IPatchChart& chart, long firstPartPatches)
{
    // A strip chart knows the page count of its parts. For other charts the page of the part's
    // last patch decides: 600 patches with patch 599 on page 2 make 3 pages. If that patch is on
    // no page, the whole chart counts as part 1.
    if (auto* strip = dynamic_cast<const CStripPatchChart*>(&chart))
        return strip->GetPageCountOfPart(1);
    const int last = chart.GetPageOfPatch(firstPartPatches - 1);
    return last < 0 ? chart.GetPageCount() : last + 1;
}

} // namespace

CReadPatchesThrumDlg::CReadPatchesThrumDlg(CProofPrintDoc* doc, const char* className)
    : CReadPatchesDlg(doc, className)
{
    // A queued event can arrive after the window has gone, so the handlers test for the link and
    // the window when they run, not when the event is posted.
    Bind(EVT_STRIP_SHOW_INFO, [this](wxThreadEvent& e) {
        if (m_link && m_pWnd)
            m_link->ConnectAndShowInfo(e.GetInt());
    });
    Bind(EVT_STRIP_SEND_XE, [this](wxThreadEvent&) {
        if (m_link)
            m_link->OnSendXE();
    });
    Bind(EVT_STRIP_NOTICE, [this](wxThreadEvent& e) {
        // The code travels in the event's int and the kind in its extra long, as
        // PostStripReaderNotice packs them.
        if (m_link && m_pWnd)
            m_link->OnStripReaderNotice(e.GetInt(), static_cast<int>(e.GetExtraLong()));
    });
    Bind(EVT_STRIP_START_TRANSFER, [this](wxThreadEvent&) {
        if (m_link && m_pWnd)
            m_link->OnStartTransfer();
    });
    // No window test here: ShowTransferState makes it itself, because it has to clear the transfer
    // state even without a window.
    Bind(EVT_STRIP_TRANSFER_STATE, [this](wxThreadEvent& e) { ShowTransferState(e.GetInt()); });
    Bind(EVT_STRIP_TRANSFER_ENDED, [this](wxThreadEvent& e) {
        if (m_pWnd)
            ShowEndOfTransfer(e.GetPayload<StripTransferResult>());
    });
    Bind(EVT_STRIP_DEVICE_CHANGE, [this](wxThreadEvent& e) {
        if (m_link && m_pWnd)
            m_link->OnDeviceChange(e.GetPayload<UsbDeviceChange>());
    });
}

CReadPatchesThrumDlg::~CReadPatchesThrumDlg()
{
    // The link's threads end before the values and the window they reach.
    if (m_link)
        m_link->Close();
    // The info window was given a raw pointer to the link, so it is deleted before the link is
    // reset.
    delete m_pInfoWindow;
    m_pInfoWindow = nullptr;
    m_link.reset();
    SetBuildInProgress(false);
    m_measuredValues = nullptr;
}

bool CReadPatchesThrumDlg::CreatePageWindow(wxWindow* parent)
{
    // If the template does not load, the plain page dialog builds the window instead.
    return LoadReadingTemplate(parent, "IDD_READ_PATCHES_THRUM", kThrumIds, std::size(kThrumIds)) ||
           CPageDialog::CreatePageWindow(parent);
}

// ---- start-up and leaving ---------------------------------------------------------

void CReadPatchesThrumDlg::SetTargetPart()
{
    // Part 0 stands for a target in one piece. In a two-part target the wizard's current page id
    // tells part 2 from part 1, and without a shell part 1 is taken. The result is stored in the
    // document, where MakePartChart and AllocateValues read it, so this has to run before them.
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return;
    int part = 0;
    if (doc->IsTwoPartTarget(IsLinear())) {
        CShell* proof = GetPageShell();
        part = proof && proof->GetCurrentPageId() == kColorStripReadPart2Page ? 2 : 1;
    }
    doc->SetTargetPart(part);
    m_titleStringId = part == 1   ? IDS_TITLE_READ_PATCHES_PART1
                      : part == 2 ? IDS_TITLE_READ_PATCHES_PART2
                                  : IDS_TITLE_READ_PATCHES;
}

void CReadPatchesThrumDlg::MakePartChart()
{
    // On a repeated call m_pChart may still be the part view made last time. It must not be taken
    // for the whole chart, or the next view would be a part of a part. Any other chart found there
    // becomes the new whole chart.
    if (!m_pWholeChart || m_pChart != m_partChart.get())
        m_pWholeChart = m_pChart;
    m_partChart.reset();
    // The reset above may have destroyed the view m_pChart pointed to, so the pointer goes back to
    // the whole chart before any return.
    m_pChart = m_pWholeChart;
    CProofPrintDoc* doc = GetPrintDoc();
    if (!m_pWholeChart || !doc || doc->GetTargetPart() == 0)
        return;
    const bool linear = IsLinear() != 0;
    const long first = doc->GetPatchCount(1, linear);
    const long whole = m_pWholeChart->GetPatchCount(0);
    // With 1000 patches on 5 pages and 600 of them on the first 3, part 1 gets pages 0 to 2 and
    // patches 0 to 599, and part 2 gets pages 3 and 4 and patches 600 to 999. The min and max
    // calls keep the counts within the chart, and not negative, if it holds fewer patches than the
    // document reports.
    const int firstPages = FirstPartPages(*m_pWholeChart, first);
    if (doc->GetTargetPart() == 1)
        m_partChart = std::make_unique<CPartChart>(*m_pWholeChart, 0, firstPages, 0, std::min(first, whole));
    else
        m_partChart = std::make_unique<CPartChart>(*m_pWholeChart, firstPages,
                                                   std::max(0, m_pWholeChart->GetPageCount() - firstPages), first,
                                                   std::max(0L, whole - first));
    m_pChart = m_partChart.get();
}

InstrumentServices CReadPatchesThrumDlg::MakeStripReaderServices()
{
    const InstrumentConfig config = ReadInstrumentConfig();
    // The services get the whole chart, not the part view in m_pChart, so MakePartChart has to run
    // first.
    return MakeInstrumentServices(config, kInstrumentThrum, nullptr, OpenPrintedSheet(config), m_pWholeChart);
}

StripReaderSettings CReadPatchesThrumDlg::ReadLinkSettings() { return ReadStripReaderSettings(); }

bool CReadPatchesThrumDlg::OnInitDialog()
{
    m_warningShown = 0;
    m_transferShown = 0;
    SetTargetPart();
    MakePartChart();

    // A page shown again gets a fresh link: its transport follows the settings.
    if (m_link)
        m_link->Close();
    // The new link is built before the assignment destroys the old one. Without the Close above,
    // the old link's threads would still be running beside it.
    m_link = std::make_unique<CStripReaderLink>(this, &m_values, MakeStripReaderServices(), ReadLinkSettings());
    // The change is copied into an event instead of being handled in the caller's context, so the
    // link's OnDeviceChange runs in the page's thread. wxQueueEvent takes ownership of the event.
    m_link->SetDeviceChangeForwarder([this](const UsbDeviceChange& change) {
        auto* event = new wxThreadEvent(EVT_STRIP_DEVICE_CHANGE);
        event->SetPayload(change);
        wxQueueEvent(this, event);
    });
    if (CProofPrintDoc* doc = GetPrintDoc())
        m_link->SetPortIndex(doc->GetSpectroPort());
    // A strip that does not come is the user's question, not a silent end.
    m_link->SetPrompts(&Prompts());
    const wxString log = wxFileName(GetLogFolder(), "Vansadata.txt").GetFullPath();
    // Without a log folder the link gets an empty path; the bare file name would point into the
    // current directory.
    m_link->Start(GetLogFolder().empty() ? std::string() : WxToUtf8(log));

    // The link is in place by now, so overrides that ask it find the new one if the base calls
    // them. A failed start is reported only after the controls are set up, provided that the
    // window exists.
    const bool started = CReadPatchesDlg::OnInitDialog();
    if (!m_pWnd)
        return false;
    SetItemLabel(IDC_THRUM_INFO, LoadStringResource(IDS_THRUM_GET_INFO_BUTTON));
    EnableItem(IDC_THRUM_INFO, false);
    if (auto* text = dynamic_cast<wxStaticText*>(GetDlgItem(IDC_TARGET_ID_TEXT))) {
        // Setting and wrapping the label can resize the control, so the size from the template is
        // saved and put back.
        const wxSize size = text->GetSize();
        text->SetLabel(LoadStringResource(IDS_THRUM_TARGET_ID_PROMPT));
        text->Wrap(size.x);
        text->SetSize(size);
    }
    if (wxWindow* picture = GetDlgItem(IDC_TARGET_ID_PICTURE)) {
        picture->Bind(wxEVT_PAINT, [picture](wxPaintEvent&) {
            // The paint DC is created even when there is no bitmap: a paint handler has to make
            // one, or the window may keep asking to be repainted.
            wxPaintDC dc(picture);
            static const wxBitmap bitmap = LoadBitmapResource(kTargetIdBitmap);
            if (bitmap.IsOk()) {
                const wxSize client = picture->GetClientSize();
                // Centres the bitmap: 120 pixels in a client width of 200 start at x = 40. A
                // bitmap larger than the control starts at 0, so its top left corner stays
                // visible.
                dc.DrawBitmap(bitmap, std::max(0, (client.x - bitmap.GetWidth()) / 2),
                              std::max(0, (client.y - bitmap.GetHeight()) / 2));
            }
        });
    }
    // The view buttons give the preview back.
    for (int id : {IDC_VIEW_DATA, IDC_VIEW_GRAPH})
        if (wxWindow* radio = GetDlgItem(id))
            radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
                // Skip lets the other handlers of the button switch the view; CallAfter puts the
                // preview controls back once this event is done.
                e.Skip();
                CallAfter([this] { ShowTargetIdControls(false); });
            });
    ShowItem(IDC_COMPLETION, false);
    if (!started)
        return false;
    // The page opens at the first unread patch of its part.
    PullProgressFromState();
    // A negative answer, with no unread patch to go to, becomes patch 0.
    m_currentPatch = std::max(0, FindNextUnreadPatch());
    // One position for the page and its values, or the next look at them
    // would move the page back.
    m_values.SetCurrentPatch(m_currentPatch);
    ShowTargetIdPrompt(2);
    UpdatePositionText();
    return true;
}

void CReadPatchesThrumDlg::OnPageShown(int direct)
{
    CReadPatchesDlg::OnPageShown(direct);
    // Connecting opens the status window modally: not inside the show step.
    CallAfter([this] {
        // The page may have been left before this deferred call runs, so the link and the window
        // are tested again.
        if (m_link && m_pWnd)
            m_link->ConnectIfPresent();
    });
}

void CReadPatchesThrumDlg::OnDestroy()
{
    // The listener and the worker go before the values are handed over.
    if (m_link)
        m_link->Close();
    delete m_pInfoWindow;
    m_pInfoWindow = nullptr;
    m_transferShown = 0;
    SetBuildInProgress(false);
    // With the link closed, the progress is read one last time so that the base class leaves with
    // the final figures.
    PullProgressFromState();
    CReadPatchesDlg::OnDestroy();
}

// ---- values -------------------------------------------------------------------------

void CReadPatchesThrumDlg::AllocateValues()
{
    // The link works on these values while it measures, so they are not replaced under it.
    if (IsMeasuring())
        return;
    m_shownValues.clear();
    m_measuredValues = nullptr;
    m_allPatchesRead = 0;
    m_lastValidPatch = -1;
    StripTargetLayout layout;
    layout.patchesPerStrip = m_gridBlock;
    layout.wholePatches = m_patchCount;
    CProofPrintDoc* doc = GetPrintDoc();
    // The part fields are filled only for a two-part target. The whole count then comes from the
    // document instead of m_patchCount: for example 1000 patches, 600 of them in part 1.
    if (doc && doc->GetTargetPart() != 0) {
        const bool linear = IsLinear() != 0;
        layout.part = doc->GetTargetPart();
        layout.wholePatches = doc->GetPatchCount(0, linear);
        layout.firstPartPatches = doc->GetPatchCount(1, linear);
        layout.firstPartStrips = CountPartStrips(1);
    }
    // The whole target's readings go to the document's in-progress buffer.
    m_values.UseBuffer(doc ? doc->StartReadings(IsLinear() != 0) : nullptr);
    // Values that hold fewer patches than the page shows are as useless as none. On each failure
    // m_measuredValues stays null, which makes the progress methods do nothing and
    // GetMeasuredCount return 0.
    if (m_patchCount <= 0 || !m_values.AllocateValues(layout) || m_values.PatchCount() < m_patchCount) {
        m_values.FreeValues();
        return;
    }
    if (!AllocatePageArrays()) {
        m_values.FreeValues();
        m_measuredValues = nullptr;
        return;
    }
    // The page's part of the whole target.
    std::lock_guard<std::mutex> guard(m_values.Lock());
    m_measuredValues = m_values.MeasuredValues();
}

void CReadPatchesThrumDlg::PullProgressFromState()
{
    if (!m_measuredValues)
        return;
    m_lastValidPatch = m_values.LastValidPatch();
    m_allPatchesRead = m_values.AllPatchesRead() ? 1 : 0;
    m_currentPatch = static_cast<int>(m_values.CurrentPatch());
}

void CReadPatchesThrumDlg::PushProgressToState()
{
    if (!m_measuredValues)
        return;
    // Only the last valid patch and the completion flag go back; the current patch is written
    // separately through SetCurrentPatch.
    m_values.SetPartProgress(m_lastValidPatch, m_allPatchesRead != 0);
}

// Returns the values of the whole target, not of the page's part. m_measuredValues only tells
// whether there are any, and GetMeasuredCount goes by the same rule.
double* CReadPatchesThrumDlg::GetMeasuredValues()
{
    // The array stays where it is while the page has it (read the values
    // under LockValues()).
    return m_measuredValues ? m_values.Buffer()->Values() : nullptr;
}

int CReadPatchesThrumDlg::GetMeasuredCount()
{
    return m_measuredValues ? static_cast<int>(m_values.WholeTargetCount()) : 0;
}

void CReadPatchesThrumDlg::StoreImportedValues(std::vector<double>& values)
{
    m_values.DistributeImportedValues(&values);
    // The vector is passed by pointer to the step above, so its data and size are read only
    // afterwards. A patch takes three doubles: 1200 of them make 400 patches.
    SetMeasuredValues(values.empty() ? nullptr : values.data(), static_cast<int>(values.size() / 3), 0);
    ShowTargetIdPrompt(GetStoredTargetState());
}

void CReadPatchesThrumDlg::OnReset()
{
    const int part = GetTargetPart();
    const bool lessThanAStrip = m_measuredValues && m_pChart && m_lastValidPatch < m_gridBlock;
    const unsigned question = part == 1 ? IDS_RESET_PART1_PATCHES
                              : part == 2 ? IDS_RESET_PART2_PATCHES
                                          : IDS_RESET_ALL_PATCHES;
    if (!lessThanAStrip && AppMessageBox(m_pWnd, MB_OKCANCEL | MB_ICONWARNING, question) == IDCANCEL)
        return;
    wxBusyCursor wait;
    // Measuring is held while the values are cleared, so that the link and the reset do not work
    // on them at the same time.
    PauseMeasuring();
    SetMeasuredValues(nullptr, 0, 1);
    ResumeMeasuring();
    const int firstPart = static_cast<int>(m_values.Layout().firstPartPatches);
    if (part == 0)
        m_values.SetLastFullTargetValidPatch(m_lastValidPatch);
    else if (part == 1) {
        // A mark beyond part 1 is kept, since it belongs to readings of part 2. With 600 patches
        // in part 1, a mark of 599 or less follows the page's progress and 700 stays.
        if (m_values.LastFullTargetValidPatch() <= firstPart - 1)
            m_values.SetLastFullTargetValidPatch(m_lastValidPatch);
    } else {
        // Resetting part 2 takes the mark back to the last patch of part 1, for example 599 of
        // 600.
        m_values.SetLastFullTargetValidPatch(firstPart - 1);
    }
    ShowTargetIdPrompt(GetStoredTargetState());
}

void CReadPatchesThrumDlg::TakeDocumentValues(const double* values, int total)
{
    // A null array counts as no readings whatever the total says, and a negative total becomes 0.
    m_values.GetPreExistingAcquiredData(values, values ? std::max(total, 0) : 0);
    PullProgressFromState();
    FindNextUnreadPatch();
    SetValuesChanged(1);
}

int CReadPatchesThrumDlg::DocumentCount() const
{
    return m_values.HasValues() ? static_cast<int>(m_values.AcquiredCount()) : 0;
}

int CReadPatchesThrumDlg::AskClearInstrument(unsigned textId, unsigned questionId)
{
    CClearVansaWarnDlg dialog(0, m_pWnd);
    dialog.m_nTextId = textId;
    dialog.m_nQuestionId = questionId;
    return dialog.DoModal();
}

bool CReadPatchesThrumDlg::WarnBeforeLeaving(unsigned textId, unsigned questionId)
{
    // Timers go on firing while the modal dialog is open; the flag makes OnTimerTick return at
    // once until it closes.
    m_warningShown = 1;
    const int answer = AskClearInstrument(textId, questionId);
    m_warningShown = 0;
    if (answer == IDCANCEL)
        return false;
    // Only OK clears the strips stored in the instrument. Cancel has kept the user on the page,
    // and any other answer leaves without clearing. A missing driver does not stop the user from
    // leaving.
    if (answer == IDOK)
        if (CVansa* driver = Link() ? Link()->GetThrumDriver() : nullptr)
            driver->ClearStoredStrips();
    return true;
}

int CReadPatchesThrumDlg::SetValuesChanged(int value) { return m_values.SetValuesChanged(value); }

int CReadPatchesThrumDlg::RequestPatch(int patch)
{
    // No thread takes requests here: the frame simply moves.
    m_currentPatch = std::clamp(patch, 0, std::max(m_patchCount - 1, 0));
    // Page and values move together, or the next PullProgressFromState would undo the move. Of 500
    // patches a request for 700 gives 499; with no patches the upper bound is held at 0, since
    // clamp needs a range that is not reversed.
    m_values.SetCurrentPatch(m_currentPatch);
    return 1;
}

// ---- modes --------------------------------------------------------------------------

void CReadPatchesThrumDlg::SetReadingModeForDevice()
{
    m_patchWaitMs = 0;
    m_bothModes = 0;
    m_readStrips = 0;
    m_letterRows = 0;
    m_tableOrder = 0;
    // Only this setting depends on the device: it is off for a data file and on for anything else.
    m_directInterface = m_deviceId == kInstrumentDataFile ? 0 : 1;
}

void CReadPatchesThrumDlg::StartMeasuring(int /*deviceId*/, int /*forceCalibration*/)
{
    // The strip reader measures on its own; nothing is started here.
}

void CReadPatchesThrumDlg::StopMeasuring()
{
    if (m_link)
        m_link->StopMeasuring();
}

// Without a link, as before the first OnInitDialog, the answer is 0, so AllocateValues can go
// ahead.
int CReadPatchesThrumDlg::IsMeasuring() { return m_link && m_link->IsMeasuring() ? 1 : 0; }

void CReadPatchesThrumDlg::PauseMeasuring()
{
    if (m_link)
        m_link->PauseMeasuring();
}

void CReadPatchesThrumDlg::ResumeMeasuring()
{
    if (m_link)
        m_link->ResumeMeasuring();
}

int CReadPatchesThrumDlg::IsPaused() { return m_link && m_link->IsPaused() ? 1 : 0; }

int CReadPatchesThrumDlg::IsStopRequested() { return m_link && m_link->IsStopRequested() ? 1 : 0; }

// ---- the target and its parts -------------------------------------------------------

int CReadPatchesThrumDlg::CheckStoredTarget(int totalPatches, int patchesPerStrip)
{
    return m_link ? m_link->CheckStoredTarget(totalPatches, patchesPerStrip) : 2;
}

void CReadPatchesThrumDlg::ShowTargetIdPrompt(int state)
{
    if (m_link)
        m_link->ShowTargetIdPrompt(state);
}

// Adds up the rows of part 1's pages, one row being one strip: pages of 10, 10 and 5 rows give 25.
// It works on the whole chart because m_pChart may be showing part 2, and without a document the
// whole chart counts as the first part.
int CReadPatchesThrumDlg::CountPartStrips(int /*part*/)
{
    if (!m_pWholeChart)
        return 0;
    CProofPrintDoc* doc = GetPrintDoc();
    const long first = doc ? doc->GetPatchCount(1, IsLinear() != 0) : m_pWholeChart->GetPatchCount(0);
    const int pages = std::min(FirstPartPages(*m_pWholeChart, first), m_pWholeChart->GetPageCount());
    int strips = 0;
    for (int page = 0; page < pages; ++page)
        strips += m_pWholeChart->GetRowsOfPage(page);
    return strips;
}

// Counts the whole target even while m_pChart shows only one part.
int CReadPatchesThrumDlg::GetTotalPatchCount()
{
    return m_pWholeChart ? static_cast<int>(m_pWholeChart->GetPatchCount(0)) : 0;
}

int CReadPatchesThrumDlg::GetPartPageCount() { return m_pChart ? m_pChart->GetPageCount() : 0; }

// Pages count from 1 here but from 0 in the chart. With 200 patches on each page, page 3 starts at
// patch 400; page 1 or lower gives 0, and a page past the end gives the total of the pages.
int CReadPatchesThrumDlg::GetFirstPatchOfPage(int page)
{
    int first = 0;
    for (int p = 0; m_pChart && p < page - 1 && p < m_pChart->GetPageCount(); ++p)
        first += m_pChart->GetPatchesOfPage(p, 0);
    return first;
}

int CReadPatchesThrumDlg::GetStripPatchCount(int strip) { return static_cast<int>(m_values.GetStripPatchCount(strip)); }

// ---- texts and buttons ----------------------------------------------------------------

void CReadPatchesThrumDlg::UpdatePositionText()
{
    if (!m_pChart || !m_pWnd)
        return;
    const bool data = m_viewMode != 1;
    for (int id : {IDC_READING_LABEL, IDC_PAGE_LABEL, IDC_PAGE_VALUE, IDC_ROW_LABEL, IDC_ROW_VALUE})
        ShowItem(id, false);
    ShowItem(IDC_COLUMN_LABEL, data);
    ShowItem(IDC_COLUMN_VALUE, data);
    // Keeps the division below from dividing by zero. With 20 patches per strip, framed patch 45
    // lies in strip 3; in part 2, after 25 strips of part 1, it is shown as strip 28.
    const int perStrip = std::max(m_gridBlock, 1);
    int strip = GetFramedPatch() / perStrip + 1;
    if (GetTargetPart() == 2)
        strip += static_cast<int>(m_values.Layout().firstPartStrips);
    SetItemLabel(IDC_COLUMN_VALUE, wxString::Format(LoadStringResource(IDS_POSITION_NUMBER), strip));
}

void CReadPatchesThrumDlg::UpdateNavigationButtons()
{
    // While a transfer runs the controls are the transfer's.
    if (!m_pWnd || m_transferShown || (m_link && m_link->TransferMode() != 0))
        return;
    if (m_pView)
        m_pView->EnableNextButton(m_allPatchesRead != 0);
    EnableItem(IDC_RESET, m_lastValidPatch >= 0);
    // Part 1 alone is only half a target, so export waits for part 2 or for a target in one piece.
    // Reset needs at least one valid patch, as -1 means none.
    EnableItem(IDC_EXPORT, m_allPatchesRead != 0 && GetTargetPart() != 1);
}

void CReadPatchesThrumDlg::UpdateCompletionText()
{
    // During a transfer the same control carries the transfer text, which must not be overwritten
    // by a timer tick.
    if (!m_pWnd || m_transferShown)
        return;
    if (m_allPatchesRead) {
        SetItemLabel(IDC_COMPLETION, LoadStringResource(GetTargetPart() == 1 ? IDS_THRUM_PART1_COMPLETE
                                                                              : IDS_THRUM_TARGET_COMPLETE));
        ShowItem(IDC_COMPLETION, true);
    } else {
        ShowItem(IDC_COMPLETION, false);
    }
}

void CReadPatchesThrumDlg::OnTimerTick(int timerId)
{
    if (m_warningShown)
        return;
    CReadPatchesDlg::OnTimerTick(timerId);
    UpdateCompletionText();
}

void CReadPatchesThrumDlg::ShowTargetIdControls(bool show)
{
    if (!m_pWnd)
        return;
    ShowItem(IDC_TARGET_ID_PICTURE, show);
    ShowItem(IDC_TARGET_ID_TEXT, show);
    for (int id : {IDC_PREVIEW, IDC_SPLIT_PATCHES, IDC_ZOOM, IDC_PREVIOUS_PAGE, IDC_PAGE_COUNTER, IDC_NEXT_PAGE})
        ShowItem(id, !show);
    // The scroll bars are only hidden here; when the preview comes back they are left as they are.
    if (show)
        for (int id : {IDC_VSCROLL, IDC_HSCROLL})
            ShowItem(id, false);
}

void CReadPatchesThrumDlg::SetBuildInProgress(bool on)
{
    // Only a change reaches the shell. The repeated calls with false on leaving therefore do
    // nothing unless this page had set the flag, and a flag set elsewhere is not cleared by them.
    if (on == m_buildFlagSet)
        return;
    if (CShell* doc = GetPageShell())
        doc->SetBuildInProgress(on);
    m_buildFlagSet = on;
}

void CReadPatchesThrumDlg::ShowTransferState(int transferring)
{
    // A state event can arrive after the window has gone. The flags are cleared all the same, or
    // the shell would stay marked as busy.
    if (!m_pWnd) {
        m_transferShown = 0;
        SetBuildInProgress(false);
        return;
    }
    // While this is set, UpdateNavigationButtons and UpdateCompletionText leave the controls
    // alone, so the timer cannot enable what is disabled below.
    m_transferShown = transferring;
    ShowItem(IDC_COMPLETION, false);
    if (transferring) {
        SetItemLabel(IDC_COMPLETION, LoadStringResource(IDS_THRUM_TRANSFERRING));
        ShowItem(IDC_COMPLETION, true);
        SetItemLabel(IDC_THRUM_INFO, LoadStringResource(IDS_THRUM_STOP_BUTTON));
        for (int id : {IDC_AVERAGE, IDC_EXPORT, IDC_RESET, IDC_PREVIOUS_PAGE, IDC_NEXT_PAGE, IDC_IMPORT})
            EnableItem(id, false);
        if (m_pView) {
            m_pView->EnableBackButton(false);
            m_pView->EnableNextButton(false);
            m_pView->EnableHomeButton(false);
        }
        SetBuildInProgress(true);
        return;
    }
    SetItemLabel(IDC_THRUM_INFO, LoadStringResource(IDS_THRUM_GET_INFO_BUTTON));
    EnableItem(IDC_AVERAGE, true);
    EnableItem(IDC_IMPORT, true);
    // The buttons are worked out again from the progress, not put back as they were, because the
    // transfer may have added strips. Pages count from 1: of 5 pages, the next button works up to
    // page 4.
    EnableItem(IDC_EXPORT, m_allPatchesRead != 0 && GetTargetPart() != 1);
    EnableItem(IDC_RESET, m_lastValidPatch >= 0);
    EnableItem(IDC_PREVIOUS_PAGE, m_currentPage > 1);
    EnableItem(IDC_NEXT_PAGE, m_currentPage < GetPartPageCount());
    if (m_pView) {
        m_pView->EnableBackButton(true);
        m_pView->EnableHomeButton(true);
        m_pView->EnableNextButton(m_allPatchesRead != 0);
    }
    SetBuildInProgress(false);
}

void CReadPatchesThrumDlg::ShowEndOfTransfer(const StripTransferResult& result)
{
    using End = StripTransferResult::End;
    const std::string arrived = FormatStripList(result.arrived);
    const std::string remaining = FormatStripList(result.remaining);
    // The user was asked about that strip already and chose to end.
    if (result.endedByUser)
        return;
    // A complete transfer only rings the bell. A timeout or a failed request names the strip and
    // lists what has arrived and what remains; an unplugged reader gives just the two counts.
    switch (result.end) {
    case End::Completed: wxBell(); break;
    case End::TimedOut:
        AppMessageBox(m_pWnd, MB_OK | MB_ICONWARNING, IDS_THRUM_STRIP_TIMED_OUT, static_cast<int>(result.strip),
                      arrived.c_str(), remaining.c_str());
        break;
    case End::RequestFailed:
        AppMessageBox(m_pWnd, MB_OK | MB_ICONWARNING, IDS_THRUM_STRIP_REQUEST_FAILED, static_cast<int>(result.strip),
                      arrived.c_str(), remaining.c_str());
        break;
    case End::Unplugged:
        AppMessageBox(m_pWnd, MB_OK | MB_ICONWARNING, IDS_THRUM_UNPLUGGED, static_cast<int>(result.arrived.size()),
                      static_cast<int>(result.remaining.size()));
        break;
    default: break;
    }
}

// ---- the link's side ----------------------------------------------------------------

void CReadPatchesThrumDlg::PostShowStripReaderInfo(int connect)
{
    auto* event = new wxThreadEvent(EVT_STRIP_SHOW_INFO);
    event->SetInt(connect);
    // The queue takes ownership of the event, so it is not deleted here. Queuing also lets the
    // link call this from its own threads.
    wxQueueEvent(this, event);
}

void CReadPatchesThrumDlg::PostSendXE() { wxQueueEvent(this, new wxThreadEvent(EVT_STRIP_SEND_XE)); }

void CReadPatchesThrumDlg::PostStripReaderNotice(int code, int kind)
{
    auto* event = new wxThreadEvent(EVT_STRIP_NOTICE);
    event->SetInt(code);
    event->SetExtraLong(kind);
    wxQueueEvent(this, event);
}

void CReadPatchesThrumDlg::PostStartTransfer() { wxQueueEvent(this, new wxThreadEvent(EVT_STRIP_START_TRANSFER)); }

void CReadPatchesThrumDlg::PostTransferState(int transferring)
{
    auto* event = new wxThreadEvent(EVT_STRIP_TRANSFER_STATE);
    event->SetInt(transferring);
    wxQueueEvent(this, event);
}

void CReadPatchesThrumDlg::PostTransferEnded(const StripTransferResult& result)
{
    auto* event = new wxThreadEvent(EVT_STRIP_TRANSFER_ENDED);
    // The event carries a copy, so the caller's result may go away before the handler runs.
    event->SetPayload(result);
    wxQueueEvent(this, event);
}

// Tells whether an info window could be shown, which needs the page's window; IsInfoWindowOpen
// tells whether one is up.
bool CReadPatchesThrumDlg::HasInfoWindow() { return m_pWnd != nullptr; }

bool CReadPatchesThrumDlg::IsInfoWindowOpen() { return m_pInfoWindow && m_pInfoWindow->IsModal(); }

int CReadPatchesThrumDlg::ShowInfoWindow(int fullRead)
{
    // Returns 0 without showing anything when the page is not ready or the window is already
    // modal, so that it is never run inside itself.
    if (!m_pWnd || !m_link || IsInfoWindowOpen())
        return 0;
    // Made at first use and then reused until the page is left. It gets the link as a raw pointer,
    // so OnDestroy and the destructor delete it before the link can go.
    if (!m_pInfoWindow)
        m_pInfoWindow = new CThrumInfMsg(m_link.get(), wxGetTopLevelParent(m_pWnd));
    return m_pInfoWindow->ShowModal(fullRead);
}

void CReadPatchesThrumDlg::CloseInfoWindow()
{
    if (!IsInfoWindowOpen())
        return;
    m_pInfoWindow->Close();
    // The window's worker reads the driver: it ends before the driver goes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits up to 5 seconds for the close to finish and then goes on regardless. The steady clock
    // keeps the limit independent of changes to the system time.
    while (m_pInfoWindow->IsClosePending() && std::chrono::steady_clock::now() < end) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
        // A short pause keeps the loop from using a whole processor core while it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CReadPatchesThrumDlg::EnableThrumInfoButton(bool enable) { EnableItem(IDC_THRUM_INFO, enable); }

void CReadPatchesThrumDlg::OnCalibrate()
{
    // The button is "Get THRUM Info" here, "Stop" during a transfer.
    if (m_link)
        m_link->OnThrumInfo();
}
