/*
 * Runs the wizard page that builds and saves a scanner profile, with the engine work on a thread
 * of its own. The create button asks for a file, lets go of the session's engine objects, disables
 * navigation and starts the worker on copies of the document's inputs; during a build the same
 * button cancels. The worker reports back through queued events: progress moves the gauge, and the
 * done event joins the thread, restores the buttons and shows the figures or the failure. Leaving
 * or destroying the page sets the shared cancel flag and joins, so the worker never outlives the
 * page.
 */
#include "input/ScanCreateProfilePage.h"
#include "input/InputMessageIds.h"

#include "input/ProofScanDoc.h"
#include "wizard/ProfileSaveDialog.h"
#include "wizard/Shell.h"
#include "controls/Dib.h"
#include "controls/DibSectionDraw.h"
#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "input/ScanCropTargetPage.h"
#include "input/ScanPageIds.h"
#include "input/TiffView.h"
#include "input/scan/ScanQualityCheck.h"
#include "input/scan/ScanTarget.h"
#include "platform/AtomicFile.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::function<void(const CmsCancelToken&)>& BuildHook()
{
    // One hook serves all pages. It is copied into the worker when a build starts, so setting
    // another one later does not touch a running build.
    static std::function<void(const CmsCancelToken&)> hook;
    return hook;
}

wxDEFINE_EVENT(wxEVT_SCAN_BUILD_PROGRESS, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_SCAN_BUILD_TEXT, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_SCAN_BUILD_DONE, wxThreadEvent);

constexpr int kCompletionPicture = 148;
// The picture holds its frames stacked from top to bottom, so frame 3 starts at row 171 (3 x 57).
constexpr int kFrameWidth = 43, kFrameHeight = 57, kFrames = 5;
constexpr int kAnimationStepMs = 70;

// Engine reports, posted to the page (the worker never waits on the UI).
class PageSink : public ICmsProgressSink
{
public:
    // The pointer is borrowed. The page must outlive the worker that reports here, which the join
    // in its destructor ensures.
    explicit PageSink(wxEvtHandler* page) : m_page(page) {}
    void OnProgress(int percent) override
    {
        // wxQueueEvent may be called from any thread and takes ownership of the event, so it is
        // made with new and never deleted here.
        auto* e = new wxThreadEvent(wxEVT_SCAN_BUILD_PROGRESS);
        e->SetInt(percent);
        wxQueueEvent(m_page, e);
    }
    void OnText(const std::u16string& text) override
    {
        auto* e = new wxThreadEvent(wxEVT_SCAN_BUILD_TEXT);
        e->SetString(wxString::FromUTF8(WideToAnsi(text.c_str())));
        wxQueueEvent(m_page, e);
    }

private:
    wxEvtHandler* m_page;
};

// The first five items are the captions and the last five their values: the value for caption 1206
// is in 1211.
const int kResultIds[] = {1205, 1206, 1207, 1208, 1209, 1210, 1211, 1212, 1213, 1214};

} // namespace

CScanCreateProfilePage::CScanCreateProfilePage() : m_animation(this)
{
    // Bound to the page object and not to its window, so an event still queued when the window
    // goes finds its handler. The progress and done handlers therefore test m_pWnd themselves.
    Bind(wxEVT_SCAN_BUILD_PROGRESS, [this](wxThreadEvent& e) { OnBuildProgress(e.GetInt()); });
    // Engine texts are not shown.
    Bind(wxEVT_SCAN_BUILD_TEXT, [](wxThreadEvent&) {});
    Bind(wxEVT_SCAN_BUILD_DONE,
         [this](wxThreadEvent& e) { OnBuildDone(e.GetPayload<ScanProfileBuildResult>()); });
    m_animation.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { AnimationStep(); });
}

CScanCreateProfilePage::~CScanCreateProfilePage()
{
    // The flag goes first, so that the join waits for a build that is stopping and not for a full
    // one. Destroying a std::thread that is still joinable would end the program.
    if (m_cancel)
        m_cancel->store(true);
    JoinWorker();
}

void CScanCreateProfilePage::SetBuildHookForTests(std::function<void(const CmsCancelToken&)> hook)
{
    BuildHook() = std::move(hook);
}

void CScanCreateProfilePage::JoinWorker()
{
    // After a join the thread is no longer joinable, so a second call does nothing. OnDestroy
    // relies on this, as it joins and then calls FinishBuild.
    if (m_worker.joinable())
        m_worker.join();
}

int CScanCreateProfilePage::GetTemplateId()
{
    CProofScanDoc* doc = GetScanDoc();
    return doc && doc->m_refTargetClass == kTargetHueboardDC ? IDD_SCAN_CREATE_PROFILE_DC : IDD_SCAN_CREATE_PROFILE;
}

int CScanCreateProfilePage::GetTitleStringId() { return IDS_TITLE_SCAN_CREATE_PROFILE; }

bool CScanCreateProfilePage::CreatePageWindow(wxWindow* parent)
{
    return LoadScanPageTemplate(parent, GetTemplateId(), m_pWnd);
}

void CScanCreateProfilePage::ExchangeDocData(bool load)
{
    CProofScanDoc* doc = GetScanDoc();
    if (!doc)
        return;
    if (load) {
        // The value is kept even without a slider, so OnInitDialog can set it once the slider has
        // its range.
        m_nSliderValue = doc->m_exposureAdjustment;
        if (m_pSlider)
            m_pSlider->SetValue(m_nSliderValue);
        return;
    }
    if (m_pSlider)
        m_nSliderValue = m_pSlider->GetValue();
    // Only the class that shows the slider changes the adjustment; a hidden
    // slider must not write a value back unseen.
    if (doc->m_refTargetClass == kTargetHueboardDC)
        doc->m_exposureAdjustment = m_nSliderValue;
}

bool CScanCreateProfilePage::OnInitDialog()
{
    m_bStop = false;
    m_bCancelling = false;
    const unsigned texts[] = {IDS_LIGHTNESS_HINT, IDS_LIGHTNESS_DARKER, IDS_LIGHTNESS_LIGHTER, IDS_LIGHTNESS_NORMAL};
    // Item 1124 + i takes texts[i], so the table must keep the order of the dialog's ids.
    for (int i = 0; i < 4; ++i)
        SetWrappedItemText(m_pWnd, 1124 + i, LoadStringResource(texts[i]));
    for (int id : {IDC_PROFILE_GROUP, IDC_PROFILE_TEXT, IDC_COMPLETE_TEXT, IDC_COMPLETE_FILE, IDC_LIGHTNESS_GROUP})
        SetDlgItemTextId(m_pWnd, id, 0);
    SetDlgItemTextId(m_pWnd, IDC_CREATE_PROFILE, IDS_CREATE_PROFILE_LABEL);
    SetWrappedItemText(m_pWnd, IDC_PROFILE_INTRO, FormatProductId(IDS_SCAN_PROFILE_BUILD_INTRO));
    // A control that is missing or of another type gives null here, which is why these pointers
    // are tested before use.
    m_pSlider = dynamic_cast<wxSlider*>(GetDlgItem(IDC_LIGHTNESS_SLIDER));
    m_pProgress = dynamic_cast<wxGauge*>(GetDlgItem(IDC_BUILD_PROGRESS));
    m_pCreate = dynamic_cast<wxButton*>(GetDlgItem(IDC_CREATE_PROFILE));
    m_pMark = GetDlgItem(IDC_LIGHTNESS_MARK);
    CPageDialog::OnInitDialog();

    CProofScanDoc* doc = GetScanDoc();
    const bool lightness = doc && doc->m_refTargetClass == kTargetHueboardDC;
    if (lightness && m_pSlider) {
        m_pSlider->SetRange(CProofScanDoc::kMinExposure, CProofScanDoc::kMaxExposure);
        m_pSlider->SetTickFreq(10);
        m_pSlider->SetPageSize(5);
        // Set after the range, so that a value such as 140 lies inside it.
        m_pSlider->SetValue(m_nSliderValue);
    } else {
        // The loop covers all ids from the group to the mark, so an item given a number between
        // them is hidden along with the lightness controls.
        for (int id = IDC_LIGHTNESS_GROUP; id <= IDC_LIGHTNESS_MARK; ++id)
            if (wxWindow* w = GetDlgItem(id))
                w->Hide();
        if (m_pSlider)
            m_pSlider->Hide();
    }
    if (m_pMark) {
        // The buffered paint DC in the handler below needs this style.
        m_pMark->SetBackgroundStyle(wxBG_STYLE_PAINT);
        m_pMark->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(m_pMark);
            PaintLightnessMark(dc);
        });
    }
    for (int id : kResultIds)
        if (wxWindow* w = GetDlgItem(id))
            w->Hide();
    if (m_pProgress) {
        m_pProgress->Hide();
        m_pProgress->SetBackgroundColour(*wxWHITE);
    }
    if (auto* icon = dynamic_cast<wxStaticBitmap*>(GetDlgItem(IDC_COMPLETE_ICON)))
        icon->SetBitmap(LoadMarkerBitmap(259));
    ShowCompletion(false);
    {
        wxBusyCursor wait;
        // Dropped on entry, so that the next profiler asked for is built from the image and
        // corners as they are now.
        if (doc)
            doc->ReleaseScanProfiler();
    }
    SetItemTextRedraw(IDC_BUILD_PERCENT, wxString());
    if (m_pCreate)
        m_pCreate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCreateProfile(); });
    if (m_pView)
        m_pView->EnableNextButton(doc && doc->m_bProfileCreated);
    return true;
}

void CScanCreateProfilePage::PaintLightnessMark(wxDC& dc)
{
    const wxSize size = m_pMark->GetClientSize();
    if (!PaintPageBackground(dc, wxRect(m_pMark->GetPosition(), size), m_pMark->GetPosition().x,
                             m_pMark->GetPosition().y)) {
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
    }
    if (!m_pSlider)
        return;
    // The mark sits under the slider's middle value (no adjustment).
    const int thumb = 8;
    const int min = m_pSlider->GetMin(), max = m_pSlider->GetMax();
    const int track = m_pSlider->GetSize().x - 2 * thumb;
    // The thumb's centre travels over the slider's width less 8 pixels at each end. With a range
    // of 50 to 150 and a slider 216 wide, the track is 200 and the mark stands 8 + 100 pixels from
    // the slider's left edge. An empty range would divide by zero, so it puts the mark at the
    // start.
    const int x = m_pSlider->GetPosition().x - m_pMark->GetPosition().x + thumb +
                  (max > min ? track * (100 - min) / (max - min) : 0);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawLine(x, 0, x, size.y);
}

void CScanCreateProfilePage::ShowCompletion(bool show)
{
    for (int id : {IDC_COMPLETE_GROUP, IDC_COMPLETE_ICON, IDC_COMPLETE_TEXT, IDC_COMPLETE_FILE})
        if (wxWindow* w = GetDlgItem(id))
            w->Show(show);
}

void CScanCreateProfilePage::OnCreateProfile()
{
    CProofScanDoc* doc = GetScanDoc();
    CShell* proof = GetPageShell();
    if (!doc || !proof)
        return;
    // The button serves both purposes: during a build a press only asks for the cancel, and the
    // page changes back when the done event comes.
    if (IsBuilding()) {
        m_busy.RequestCancel(m_cancel, m_bCancelling);
        return;
    }
    ProfileSaveChoice choice;
    // Closing the dialog without a choice leaves the page and the session's engine objects as they
    // were.
    if (!AskProfileSavePath(m_pWnd, IDS_SCAN_PROFILE_V2_FILTER, IDS_SCAN_PROFILE_V4_FILTER, "*.icm", IDS_SCANNER_PROFILE_NAME, &choice))
        return;
    m_nVersion = choice.version;
    m_strProfilePath = choice.path;

    // The worker makes its engine objects anew: the session's are let go
    // here, on this thread, and a fresh engine interface goes to it.
    ExchangeDocData(false);
    proof->ResetSubDocuments();
    proof->ReleaseCmsObject();
    ICmsProfileFile* session = nullptr;
    // This exit comes before the build flag is set or a button disabled, so neither has to be
    // restored.
    if (FAILED(proof->GetCmsInterface(&session)) || !session)
        return;
    CmsPtr<ICmsProfileFile> held = CmsPtr<ICmsProfileFile>::Share(session);

    proof->SetBuildInProgress(true);
    if (m_pView) {
        m_pView->EnableNextButton(false);
        m_pView->EnableBackButton(false);
        m_pView->EnableHomeButton(false);
    }
    if (m_pCreate)
        m_pCreate->SetLabel(LoadStringResource(IDS_CANCEL_BUILD_BUTTON));
    if (m_pProgress) {
        m_pProgress->SetValue(0);
        m_pProgress->Show();
    }
    for (int id : kResultIds)
        if (wxWindow* w = GetDlgItem(id))
            w->Hide();
    ShowCompletion(false);

    // Each build gets a token of its own; one cancelled earlier would stop the new build as well.
    m_cancel = MakeCmsCancelToken();
    m_bCancelling = false;
    m_busy.Begin();
    // The inputs are copied on this thread, so the worker does not read the document or the page's
    // fields while the user interface may change them.
    const ScanBuildInput input = doc->GetBuildInput();
    const double exposure = doc->GetExposure();
    const std::uint32_t version = m_nVersion;
    const std::filesystem::path path(std::string(m_strProfilePath.utf8_str()));
    CmsCancelToken cancel = m_cancel;
    auto sink = std::make_shared<PageSink>(this);
    // Assigning to a std::thread that is still joinable ends the program, so the former worker
    // must have been joined by now, which FinishBuild does.
    m_worker = std::thread([this, held, input, exposure, version, path, cancel, sink, hook = BuildHook()]() mutable {
        if (hook)
            hook(cancel);
        ScanProfileBuildResult result = RunScanProfileBuild(held.Get(), input, exposure, version, path, cancel, sink);
        // Let go before the done event is queued, because OnBuildDone releases the session's own
        // engine object and counts on the worker's being gone. The lambda is mutable for the sake
        // of this call.
        held.Reset();
        auto* done = new wxThreadEvent(wxEVT_SCAN_BUILD_DONE);
        done->SetPayload(result);
        wxQueueEvent(this, done);
    });
}

void CScanCreateProfilePage::OnBuildProgress(int percent)
{
    // The first report ends the busy state begun with the build. After a cancel it stays until
    // FinishBuild, as the user is still waiting for the worker to stop.
    if (!m_bCancelling)
        m_busy.EndAll();
    if (!m_pWnd)
        return;
    SetItemTextRedraw(IDC_BUILD_PERCENT, wxString::Format("%d", percent));
    if (m_pProgress)
        m_pProgress->SetValue(std::clamp(percent, 0, 100));
    // Holding Ctrl+Shift+C while a report arrives arms the completion animation, which plays after
    // the next successful build.
    if (wxGetKeyState(WXK_CONTROL) && wxGetKeyState(WXK_SHIFT) && wxGetKeyState(wxKeyCode('C'))) {
        wxBell();
        m_bHiddenKey = true;
    }
}

void CScanCreateProfilePage::FinishBuild()
{
    // After a done event this join is short, since queuing that event is the worker's last step.
    // The build flag is cleared only once the thread has ended.
    JoinWorker();
    m_busy.EndAll();
    if (CShell* proof = GetPageShell())
        proof->SetBuildInProgress(false);
    m_bCancelling = false;
}

void CScanCreateProfilePage::OnBuildDone(const ScanProfileBuildResult& result)
{
    // A cancelled build ends without a message. If the cancel came too late and the build still
    // succeeded, it counts as built and its results are shown.
    const bool wasCancelled = m_cancel && m_cancel->load();
    FinishBuild();
    CProofScanDoc* doc = GetScanDoc();
    CShell* proof = GetPageShell();
    const bool built = result.outcome.IsDone();
    // The worker's engine objects are gone; the session makes its own again.
    if (proof) {
        proof->ResetSubDocuments();
        proof->ReleaseCmsObject();
    }
    // Set before the exit below, so the document is right even when the page's window has already
    // gone.
    if (doc)
        doc->m_bProfileCreated = built ? 1 : 0;
    // The done event can arrive after OnDestroy has joined the worker; the buttons were restored
    // there and the controls no longer exist.
    if (m_bStop || !m_pWnd)
        return;
    if (result.outcome.IsFailed() && !wasCancelled) {
        // The build's reason goes under the message, as engine failures do.
        wxWindow* owner = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
        if (result.failedStep == ScanProfileBuildResult::Step::Save)
            AppMessageBoxWithReason(owner, MB_OK, result.outcome.Reason(), IDS_PROFILE_SAVE_FAILED, std::string(m_strProfilePath.utf8_str()).c_str());
        else
            AppMessageBoxWithReason(owner, MB_OK, result.outcome.Reason(), IDS_PROFILE_BUILD_FAILED);
    }
    if (m_pView) {
        m_pView->EnableBackButton(true);
        m_pView->EnableHomeButton(true);
        m_pView->EnableNextButton(doc && doc->m_bProfileCreated);
    }
    if (m_pCreate)
        m_pCreate->SetLabel(LoadStringResource(IDS_CREATE_PROFILE_BUTTON));
    if (m_pProgress)
        m_pProgress->Hide();
    if (built)
        ShowResults(result.stats);
    if (built && m_bHiddenKey) {
        m_bHiddenKey = false;
        StartCompletionAnimation();
    }
}

void CScanCreateProfilePage::ShowResults(const BuildStatistics& s)
{
    const unsigned captions[5] = {IDS_AVERAGE_DELTA_E_ALL, IDS_AVERAGE_DELTA_E_IN_GAMUT, IDS_IN_GAMUT_SHARE,
                                  IDS_AVERAGE_DELTA_E_ALL_CMC, 0};
    // The zero in the last place leaves the fifth caption empty, to match its empty value in 1214.
    for (int k = 0; k < 5; ++k)
        SetItemTextRedraw(1205 + k, captions[k] ? TextOrId(captions[k]) : TextOrId(wxString()));
    const std::uint32_t total = s.inGamutCount + s.outOfGamutCount;
    // Shares are cut to whole percent, not rounded: 2 patches in gamut and 1 outside give 66 and
    // 33, which do not add up to 100. With no patches both are 0, which avoids dividing by zero.
    const unsigned in = total ? std::uint16_t(double(s.inGamutCount) / double(total) * 100.0) : 0;
    const unsigned out = total ? std::uint16_t(double(s.outOfGamutCount) / double(total) * 100.0) : 0;
    SetItemTextRedraw(1210, wxString::Format(" %.2f", s.average[0]));
    SetItemTextRedraw(1211, wxString::Format(" %.2f", s.averageInGamut[0]));
    SetItemTextRedraw(1212, wxString::Format(" %u%s / %u%s", in, "%", out, "%"));
    SetItemTextRedraw(1213, wxString::Format(" %.2f", s.average[1]));
    SetItemTextRedraw(1214, wxString());
    for (int id : kResultIds)
        if (wxWindow* w = GetDlgItem(id))
            w->Show();
    ShowCompletion(true);
    SetItemTextRedraw(IDC_COMPLETE_FILE,
                      wxString::Format("%s: %s", LoadStringResource(IDS_SAVED_FILE_LABEL), m_strProfilePath));
    // Draws the results at once, before the log file is read and written.
    m_pWnd->Refresh();
    m_pWnd->Update();

    // Appended to the data log the crop page began.
    const wxString logPath = CScanCropTargetPage::DataLogPath();
    const std::filesystem::path path(std::string(logPath.utf8_str()));
    std::ostringstream log;
    {
        // A log that does not exist reads as empty, so the statistics then start a new one. The
        // inner block closes the file before it is replaced, which an open handle can prevent on
        // some systems.
        std::ifstream old(path, std::ios::binary);
        log << std::string(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>());
    }
    WriteBuildStatistics(log, s);
    const std::string text = log.str();
    // The save writes the whole text, which is why the old log was read into it first.
    SaveFileAtomically(path, text.data(), text.size());
}

void CScanCreateProfilePage::OnDestroy()
{
    m_animation.Stop();
    if (IsBuilding()) {
        // Leaving during a build: stop it and wait for the worker before
        // the window goes.
        wxBusyCursor wait;
        if (m_cancel)
            m_cancel->store(true);
        // Tells OnBuildDone, whose event may still be queued, to leave the controls alone.
        m_bStop = true;
        JoinWorker();
        FinishBuild();
        // Restored here because OnBuildDone returns before its own button code once m_bStop is
        // set.
        if (m_pView) {
            m_pView->EnableBackButton(true);
            m_pView->EnableHomeButton(true);
        }
    }
    CPageDialog::OnDestroy();
    // These point to controls of the closing window. Cleared, they make the null tests elsewhere
    // hold until OnInitDialog looks the controls up again.
    m_pSlider = nullptr;
    m_pProgress = nullptr;
    m_pCreate = nullptr;
    m_pMark = nullptr;
}

void CScanCreateProfilePage::StartCompletionAnimation()
{
    m_frames = std::make_unique<CDibSection>();
    if (!LoadGzipDibSection(kCompletionPicture, *m_frames) || !m_pWnd) {
        // An empty m_frames is what AnimationStep tests, so a picture that failed to load must not
        // stay in it.
        m_frames.reset();
        return;
    }
    m_nSpriteX = 0;
    m_nFrame = 1;
    m_nFrameStep = 1;
    m_animation.Start(kAnimationStepMs);
}

void CScanCreateProfilePage::AnimationStep()
{
    if (!m_pWnd || !m_frames || wxGetKeyState(WXK_ESCAPE)) {
        m_animation.Stop();
        if (m_pWnd)
            m_pWnd->Refresh();
        return;
    }
    const wxSize client = m_pWnd->GetClientSize();
    // Stops before the 45-pixel area reaches the right edge: in a window 600 wide the last frame
    // is drawn at x = 554, and 556 ends the run.
    if (m_nSpriteX + kFrameWidth + 2 >= client.x) {
        m_animation.Stop();
        m_pWnd->Refresh();
        return;
    }
    // The path lies a quarter of the window's width above its lower edge: in a 600 x 450 window
    // the frames stand on row 300.
    const int bottom = client.y - client.x / 4;
    const wxRect area(m_nSpriteX, bottom - kFrameHeight, kFrameWidth + 2, kFrameHeight);
    // Background and frame are put together off screen and drawn in one go, which avoids flicker.
    // The area is 2 pixels wider than the frame, which is drawn at x = 2, so the strip left behind
    // by the previous 2-pixel step is painted over.
    wxBitmap off(area.width, area.height);
    {
        wxMemoryDC mem(off);
        if (!PaintPageBackground(mem, area, area.x, area.y)) {
            mem.SetBackground(*wxWHITE_BRUSH);
            mem.Clear();
        }
        const wxImage frame = DibSectionToImage(*m_frames, wxRect(0, m_nFrame * kFrameHeight, kFrameWidth, kFrameHeight));
        // Pure blue in the picture counts as transparent and lets the page background through.
        if (frame.IsOk())
            DrawTransparentBitmap(mem, wxBitmap(frame), 2, 0, wxColour(0, 0, 255));
    }
    wxClientDC dc(m_pWnd);
    dc.DrawBitmap(off, area.GetPosition());
    m_nSpriteX += 2;
    // The step turns round at either end, so the frames run 1, 2, 3, 4, 3, 2, 1, 0, 1 and the
    // index stays within 0 to 4.
    if (m_nFrame + m_nFrameStep > kFrames - 1 || m_nFrame + m_nFrameStep < 0)
        m_nFrameStep = -m_nFrameStep;
    m_nFrame += m_nFrameStep;
}
