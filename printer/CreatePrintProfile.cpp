/*
 * Drives the building of a printer profile from a wizard page. The button checks the readings,
 * asks for a file name, gives a copy of the document to a worker thread and returns at once. The
 * worker answers through queued events that carry the serial of their build, so the handlers run
 * on the main thread and reports with an older serial are dropped. A joinable m_worker is what
 * counts as a running build; it has to be joined, in OnBuildDone, OnDestroy or the destructor,
 * before another can start. Navigation stays locked in between, and results go both to the page
 * and to the data log.
 */
#include "printer/CreatePrintProfile.h"
#include "printer/PrinterMessageIds.h"
#include "printer/PrinterWizard.h"

#include "printer/ProofPrintDoc.h"
#include "wizard/ProfileSaveDialog.h"
#include "wizard/Shell.h"
#include "core/EngineClient.h"
#include "instruments/InstrumentIds.h"
#include "core/wx/Messages.h"
#include "core/wx/QueuedProgressSink.h"
#include "core/wx/ResourceModule.h"
#include "controls/PanelTemplate.h"

#include <wx/arrstr.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <sstream>

namespace {

// The handlers read the percentage from the event's int, the status text from its string and the
// build result from its payload. In all three the extra long holds the build serial, without which
// a report would be dropped.
wxDEFINE_EVENT(wxEVT_PRINT_BUILD_PROGRESS, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_PRINT_BUILD_TEXT, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_PRINT_BUILD_DONE, wxThreadEvent);

// Ties the control names of the panel template to the numeric ids used by GetDlgItem. The ids of a
// label or value row must stay consecutive, because the code reaches row i as the first id plus i:
// the third label is 1205 + 2 = 1207.
constexpr PanelControlId kCreateProfileNames[] = {
    {"IDC_PRINT_CREATE", IDC_PRINT_CREATE},           {"IDC_PRINT_BUILD_GROUP", IDC_PRINT_BUILD_GROUP},
    {"IDC_PRINT_BUILD_INTRO", IDC_PRINT_BUILD_INTRO}, {"IDC_PRINT_BUILD_HINT", IDC_PRINT_BUILD_HINT},
    {"IDC_PRINT_PROGRESS", IDC_PRINT_PROGRESS},       {"IDC_PRINT_PERCENT", IDC_PRINT_PERCENT},
    {"IDC_PRINT_STATUS", IDC_PRINT_STATUS},           {"IDC_PRINT_DONE_GROUP", IDC_PRINT_DONE_GROUP},
    {"IDC_PRINT_DONE_ICON", IDC_PRINT_DONE_ICON},     {"IDC_PRINT_DONE_TEXT", IDC_PRINT_DONE_TEXT},
    {"IDC_PRINT_DONE_FILE", IDC_PRINT_DONE_FILE},     {"IDC_PRINT_STAT_LABEL1", IDC_PRINT_STAT_LABEL1},
    {"IDC_PRINT_STAT_LABEL2", IDC_PRINT_STAT_LABEL1 + 1}, {"IDC_PRINT_STAT_LABEL3", IDC_PRINT_STAT_LABEL1 + 2},
    {"IDC_PRINT_STAT_VALUE1", IDC_PRINT_STAT_VALUE1}, {"IDC_PRINT_STAT_VALUE2", IDC_PRINT_STAT_VALUE1 + 1},
    {"IDC_PRINT_STAT_VALUE3", IDC_PRINT_STAT_VALUE1 + 2}, {"IDC_PRINT_POOR_NOTE", IDC_PRINT_POOR_NOTE},
};

// Texts of the status line and of the checks before a build.
enum : unsigned
{
    // The texts for count, unread, range and identical readings, and the note on a poor profile,
    // are format strings. Their placeholders must match in number, order and type the arguments
    // passed where they are loaded.
    IDS_BUILD_DONE = 9850,
    IDS_BUILD_FAILED = 9851,
    IDS_BUILD_CANCELLED = 9852,
    IDS_READINGS_WRONG = 9853,
    IDS_READINGS_LINEAR = 9854,
    IDS_READINGS_COLOR = 9855,
    IDS_READINGS_COUNT = 9856,
    IDS_READINGS_UNREAD = 9857,
    IDS_READINGS_RANGE = 9858,
    IDS_READINGS_SAME = 9859,
    IDS_READINGS_ASK = 9860,
    IDS_PROFILE_POOR = 9861,
    IDS_PROFILE_POOR_NOTE = 9862,
};

// Turns one finding into one line of the message. A kind with no case below gives an empty text.
wxString FindingText(const ReadingFinding& f)
{
    const wxString patches = wxString::FromUTF8(PatchRangesText(f.patches));
    switch (f.kind) {
    case ReadingFinding::CountMismatch: {
        wxString text = wxString::Format(LoadStringResource(IDS_READINGS_COUNT), f.readings, f.expected);
        // A count mismatch can come without named patches; the second sentence is added only when
        // there are some to list.
        if (!f.patches.empty())
            text += " " + wxString::Format(LoadStringResource(IDS_READINGS_UNREAD), patches);
        return text;
    }
    case ReadingFinding::Unread:
        return wxString::Format(LoadStringResource(IDS_READINGS_UNREAD), patches);
    case ReadingFinding::OutOfRange:
        return wxString::Format(LoadStringResource(IDS_READINGS_RANGE), patches);
    case ReadingFinding::Identical:
        return wxString::Format(LoadStringResource(IDS_READINGS_SAME), patches, f.lab[0], f.lab[1], f.lab[2]);
    }
    return wxString();
}

// The statistics block of the data log: labels, then the value as the
// stream writes a double.
constexpr const char* kStatLabels[12] = {
    "Lab->device->Lab (B2A & A2B tables) average delta E: ",
    "Lab->device->Lab (B2A & A2B tables) average delta E CMC: ",
    "Lab->device->Lab (B2A & A2B tables) average delta E 94: ",
    "Lab->device->Lab (B2A & A2B tables) maximum delta E: ",
    "Lab->device->Lab (B2A & A2B tables) maximum delta E CMC: ",
    "Lab->device->Lab (B2A & A2B tables) maximum delta E 94: ",
    "device->Lab (A2B table) average delta E: ",
    "device->Lab (A2B table) average delta E CMC: ",
    "device->Lab (A2B table) average delta E 94: ",
    "device->Lab (A2B table) maximum delta E: ",
    "device->Lab (A2B table) maximum delta E CMC: ",
    "device->Lab (A2B table) maximum delta E 94: ",
};

} // namespace

CCreatePrintProfile::CCreatePrintProfile(CProofPrintDoc* doc) : CPrintPage(doc)
{
    // Reports of a build the page has let go of are dropped.
    Bind(wxEVT_PRINT_BUILD_PROGRESS, [this](wxThreadEvent& e) {
        // The serial is compared on arrival, not on sending: a report of build 3 still in the
        // queue when the count has moved to 4 is ignored.
        if (e.GetExtraLong() == m_nBuildSerial)
            OnBuildProgress(e.GetInt());
    });
    Bind(wxEVT_PRINT_BUILD_TEXT, [this](wxThreadEvent& e) {
        if (e.GetExtraLong() == m_nBuildSerial)
            OnBuildMessage(e.GetString());
    });
    Bind(wxEVT_PRINT_BUILD_DONE, [this](wxThreadEvent& e) {
        if (e.GetExtraLong() == m_nBuildSerial)
            OnBuildDone(e.GetPayload<PrintProfileBuildResult>());
    });
}

CCreatePrintProfile::~CCreatePrintProfile()
{
    // The worker holds a pointer to this page and queues its last event to it, so it must end
    // before any member goes. Destroying a joinable std::thread would also terminate the program.
    // The token is set first to keep the join short.
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
}

wxString CCreatePrintProfile::DataLogPath()
{
    return GetLogFolder() + "PrinterData.rtf";
}

int CCreatePrintProfile::GetBackPageId()
{
    // Only an update that linearizes again leaves the normal page order, since it comes from a
    // linearization reading page; everything else, a missing document included, goes back in
    // order.
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || doc->m_nProfileAction != kActionUpdateProfile || !doc->m_bDoReLinearize)
        return kPrintPageInOrder;
    // The strip reader's linearization was read on its own page.
    return doc->m_nSpectroDevice == kInstrumentThrum ? kLinearStripReadPage : kLinearReadPage;
}

bool CCreatePrintProfile::CreatePageWindow(wxWindow* parent)
{
    return LoadPanelTemplate(parent, "IDD_PRINT_CREATE_PROFILE", kCreateProfileNames, m_pWnd);
}

bool CCreatePrintProfile::OnInitDialog()
{
    // The page object outlives its window and may be shown again, so flags left by an earlier
    // visit, such as m_bClosing from OnDestroy, are reset here.
    m_bClosing = false;
    m_bCancelRequested = false;
    CPageDialog::OnInitDialog();
    // For these four controls the text resource has the same number as the control, so one id
    // serves for both.
    for (int id : {IDC_PRINT_BUILD_GROUP, IDC_PRINT_BUILD_HINT, IDC_PRINT_DONE_TEXT, IDC_PRINT_DONE_FILE})
        SetDlgItemTextId(m_pWnd, id, static_cast<unsigned>(id));
    SetDlgItemTextId(m_pWnd, IDC_PRINT_CREATE, IDS_CREATE_PROFILE_BUTTON);
    if (auto* intro = dynamic_cast<wxStaticText*>(GetDlgItem(IDC_PRINT_BUILD_INTRO))) {
        // SetLabel and Wrap can resize a static text to fit its content. The template's size is
        // kept and put back so the layout holds, and its width is the wrap limit.
        const wxSize size = intro->GetSize();
        intro->SetLabel(FormatProductId(IDS_PROFILE_BUILD_INTRO));
        intro->Wrap(size.x);
        intro->SetSize(size);
    }
    m_progress = dynamic_cast<wxGauge*>(GetDlgItem(IDC_PRINT_PROGRESS));
    m_btnCreate = dynamic_cast<wxButton*>(GetDlgItem(IDC_PRINT_CREATE));
    if (m_progress) {
        m_progress->SetBackgroundColour(*wxWHITE);
        m_progress->Hide();
    }
    SetItemTextRedraw(IDC_PRINT_STATUS, wxString());
    SetItemTextRedraw(IDC_PRINT_PERCENT, wxString());
    ShowAccuracyControls(false);
    ShowCompletion(wxString(), false);
    if (m_btnCreate)
        m_btnCreate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCreateProfile(); });
    CProofPrintDoc* doc = GetPrintDoc();
    // Next is open at once only when the document already holds a built profile; otherwise a
    // successful build opens it.
    if (m_pView)
        m_pView->EnableNextButton(doc && doc->m_bProfileBuilt == 1);
    // A fresh data log each visit; a log that cannot be opened drops its lines.
    m_dataLog.close();
    // Closing a stream that is not open sets its fail bit, as on the first visit; the state is
    // cleared before the stream is used again.
    m_dataLog.clear();
    const std::filesystem::path log(std::string(DataLogPath().utf8_str()));
    std::error_code ec;
    // The overload with an error code does not throw. A folder that cannot be made shows up as a
    // failed open, which LogLine tests for.
    std::filesystem::create_directories(log.parent_path(), ec);
    // Binary mode keeps the line ends as LogLine writes them; text mode on Windows would turn CR
    // LF into CR CR LF.
    m_dataLog.open(log, std::ios::binary | std::ios::trunc);
    return true;
}

void CCreatePrintProfile::LogLine(const std::string& line)
{
    if (!m_dataLog.is_open())
        return;
    // Each line is flushed, so the file is up to date while the page is still open.
    m_dataLog << line << "\r\n";
    m_dataLog.flush();
}

void CCreatePrintProfile::ShowCompletion(const wxString& path, bool show, bool poor)
{
    // Texts and icon are set only when showing. A call with show false just hides the controls,
    // and the path and the poor flag then have no effect.
    if (show) {
        SetItemTextRedraw(IDC_PRINT_DONE_FILE, wxString::Format("%s: %s", LoadStringResource(IDS_SAVED_FILE_LABEL), path));
        // A poor profile is saved, but never shown as a success.
        SetItemTextRedraw(IDC_PRINT_DONE_TEXT, TextOrId(poor ? unsigned(IDS_PROFILE_POOR) : 1218u));
        // The null colour returns the text to its default, which matters when a good build follows
        // a poor one on the same page.
        if (wxWindow* text = GetDlgItem(IDC_PRINT_DONE_TEXT))
            text->SetForegroundColour(poor ? wxColour(192, 0, 0) : wxNullColour);
        if (auto* icon = dynamic_cast<wxStaticBitmap*>(GetDlgItem(IDC_PRINT_DONE_ICON))) {
            const wxSize size = icon->GetSize();
            wxBitmap b = poor ? wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX, size)
                              : LoadBitmapResource(259);
            // The bitmap from the resources marks its transparent pixels with magenta, so it needs
            // a mask; the stock warning icon is used as it comes.
            if (b.IsOk() && !poor)
                b.SetMask(new wxMask(b, wxColour(255, 0, 255)));
            icon->SetBitmap(b.IsOk() ? b : wxNullBitmap);
        }
    }
    for (int id : {IDC_PRINT_DONE_GROUP, IDC_PRINT_DONE_ICON, IDC_PRINT_DONE_TEXT, IDC_PRINT_DONE_FILE})
        if (wxWindow* w = GetDlgItem(id))
            w->Show(show);
    if (wxWindow* note = GetDlgItem(IDC_PRINT_POOR_NOTE))
        note->Show(show && poor);
}

bool CCreatePrintProfile::ConfirmReadings()
{
    // True lets the build go on: there is no document to check, nothing was found, or the user
    // answered No to the question.
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc)
        return true;
    const CProofPrintDocCore::BuildReadingFindings findings = doc->CheckBuildReadings();
    if (findings.empty())
        return true;
    wxString text = LoadStringResource(IDS_READINGS_WRONG);
    // Linearization findings come before colour findings, each under its own heading; an empty
    // list gets no heading.
    for (const auto& [list, heading] : {std::pair{&findings.linear, IDS_READINGS_LINEAR},
                                        std::pair{&findings.color, IDS_READINGS_COLOR}}) {
        if (list->empty())
            continue;
        text += "\n\n" + LoadStringResource(heading);
        for (const ReadingFinding& f : *list)
            text += "\n" + FindingText(f);
    }
    // The data log keeps what was found, a line each.
    for (const wxString& line : wxSplit(text, '\n', 0))
        LogLine(std::string(line.utf8_str()));
    // The question is added after the text went to the log, so the log holds the findings alone.
    text += "\n\n" + LoadStringResource(IDS_READINGS_ASK);
    const int answer = ShowMessageBox(m_pWnd, text, GetProductName(), MB_YESNOCANCEL | MB_ICONWARNING);
    // No builds from the readings as they are. Yes leads to the reading page, and any other answer
    // stays here; both return false so that no build starts.
    if (answer == IDNO)
        return true;
    if (answer != IDYES)
        return false;
    // Back to the page that read the first patch named.
    const bool strip = doc->m_nSpectroDevice == kInstrumentThrum;
    // The linearization page is the default, but a colour finding overrides it, even when both
    // lists have entries.
    int pageId = strip ? kLinearStripReadPage : kLinearReadPage;
    if (!findings.color.empty()) {
        const ReadingFinding& first = findings.color.front();
        // Only a two-part strip target has a second reading page, and the first patch listed
        // decides: 2499 leads to the first part, 2500 to the second.
        const bool partTwo = strip && doc->IsTwoPartTarget(0) && !first.patches.empty() && first.patches.front() >= 2500;
        pageId = strip ? (partTwo ? kColorStripReadPart2Page : kColorStripReadPage) : kColorReadPage;
    }
    CShell* proof = GetPageShell();
    // Without a shell the index is -1 and the page does not change, yet the build is still held
    // back.
    const int index = proof ? proof->GetPageIndex(pageId, kWizardPrinter) : -1;
    if (m_pView && index >= 0)
        m_pView->GoToPage(kWizardPrinter, index);
    return false;
}

void CCreatePrintProfile::ShowAccuracyControls(bool show)
{
    for (int i = 0; i < 3; ++i)
        for (int id : {IDC_PRINT_STAT_LABEL1 + i, IDC_PRINT_STAT_VALUE1 + i})
            if (wxWindow* w = GetDlgItem(id))
                w->Show(show);
}

void CCreatePrintProfile::OnCreateProfile()
{
    CProofPrintDoc* doc = GetPrintDoc();
    CShell* proof = GetPageShell();
    if (!doc || !proof)
        return;
    // The same button cancels while a build runs. This only asks the worker to stop; the page is
    // put back when the end event reaches OnBuildDone.
    if (IsBuilding()) {
        m_busy.RequestCancel(m_cancel, m_bCancelRequested);
        return;
    }
    if (!ConfirmReadings())
        return;
    const int action = doc->GetProfileAction();
    // Profiles made elsewhere may be named .icc, in either case.
    ProfileSaveChoice choice;
    if (!AskProfileSavePath(m_pWnd, IDS_PROFILE_V2_FILTER, IDS_PROFILE_V4_FILTER, "*.icm;*.ICM;*.icc;*.ICC", action == kActionDeviceLink ? IDS_LINK_PROFILE_NAME : IDS_PRINTER_PROFILE_NAME,
                            &choice))
        return;
    // From here on the build goes ahead. The returns above leave the stored version and path as
    // they were.
    m_nProfileVersion = choice.version;
    proof->SetBuildInProgress(true);
    m_strProfilePath = choice.path;
    LogLine("");
    LogLine(std::string(m_strProfilePath.utf8_str()));
    LogLine("");
    // Leaving by these buttons is locked while the worker runs; OnBuildDone and OnDestroy open
    // Back and Home again.
    if (m_pView) {
        m_pView->EnableNextButton(false);
        m_pView->EnableBackButton(false);
        m_pView->EnableHomeButton(false);
    }
    if (m_btnCreate)
        SetWindowTextRedraw(m_btnCreate, TextOrId(2283u));
    // Each build gets a new token, since the one of a cancelled build stays set and would stop the
    // next build at once.
    m_cancel = MakeCmsCancelToken();
    m_bCancelRequested = false;
    // Both conditions are needed: the re-linearize flag counts only when an existing profile is
    // being updated. Such a build hides the bar and shows busy state instead.
    m_bRelinearizeOnly = action == kActionUpdateProfile && doc->m_bDoReLinearize;
    if (m_progress) {
        m_progress->SetValue(0);
        m_progress->Show(!m_bRelinearizeOnly);
    }
    ShowCompletion(wxString(), false);
    ShowAccuracyControls(false);
    SetItemTextRedraw(IDC_PRINT_STATUS, wxString());

    // The worker builds from its own copy with its own engine: the session's
    // objects are let go here and made again when it ends.
    proof->ResetSubDocuments();
    proof->ReleaseCmsObject();
    if (m_bRelinearizeOnly)
        m_busy.Begin();
    // The copy is made on this thread before the worker starts, so the worker never reads the
    // session's document while the page uses it. The host must exist before the copy, which is
    // constructed with a pointer to it, and is then pointed back at the copy.
    auto host = std::make_unique<CBuildDocHost>(doc->GetHost());
    auto copy = std::make_unique<CProofPrintDocCore>(host.get());
    host->doc = copy.get();
    copy->CopyBuildStateFrom(*doc);
    PrintProfileBuildRequest request;
    request.version = m_nProfileVersion;
    request.path = std::filesystem::path(std::string(m_strProfilePath.utf8_str()));
    // The worker captures its own copy of the token, because the page resets m_cancel when it lets
    // go of the build.
    CmsCancelToken cancel = m_cancel;
    // The new serial goes to the progress sink and the end event alike, so reports of earlier
    // builds no longer match.
    const long serial = ++m_nBuildSerial;
    auto sink = std::make_shared<CQueuedProgressSink>(this, wxEVT_PRINT_BUILD_PROGRESS, wxEVT_PRINT_BUILD_TEXT, serial);
    // Assigning to a std::thread that is still joinable terminates the program; the IsBuilding
    // test at the top rules that out here.
    m_worker = std::thread(
        [this, host = std::move(host), copy = std::move(copy), request, cancel, sink, serial]() mutable {
            PrintProfileBuildResult result = RunPrintProfileBuild(*copy, request, cancel, sink);
            // The copy goes before the host it points to. Both are gone before the end event is
            // queued, so the session's engine objects are not made again while the worker's copy
            // still lives.
            copy.reset();
            host.reset();
            // wxQueueEvent may be called from a worker thread and takes ownership of the event, so
            // it is allocated here and not deleted.
            auto* done = new wxThreadEvent(wxEVT_PRINT_BUILD_DONE);
            done->SetPayload(result);
            done->SetExtraLong(serial);
            wxQueueEvent(this, done);
        });
}

void CCreatePrintProfile::OnBuildProgress(int percent)
{
    if (!m_pWnd || m_bClosing)
        return;
    // A re-linearization shows the wait cursor, not a bar: no number either.
    SetItemTextRedraw(IDC_PRINT_PERCENT, m_bRelinearizeOnly ? wxString() : wxString::Format("%d%%", percent));
    // The bar takes only 0 to 100, so a report of 104 sets it to 100.
    if (m_progress)
        m_progress->SetValue(std::clamp(percent, 0, 100));
}

void CCreatePrintProfile::OnBuildMessage(const wxString& text)
{
    if (m_pWnd && !m_bClosing)
        SetItemTextRedraw(IDC_PRINT_STATUS, text);
}

void CCreatePrintProfile::OnBuildDone(const PrintProfileBuildResult& result)
{
    // This has to be worked out before m_cancel is reset below. Either the user's request or the
    // engine's own outcome counts as cancelled.
    const bool cancelled = (m_cancel && m_cancel->load()) || result.outcome.IsCancelled();
    // Queueing the end event is the worker's last step, so this join is short. After it IsBuilding
    // is false and the button starts a new build again.
    if (m_worker.joinable())
        m_worker.join();
    m_cancel.reset();
    m_busy.EndAll();
    m_bCancelRequested = false;
    CShell* proof = GetPageShell();
    CProofPrintDoc* doc = GetPrintDoc();
    if (proof)
        proof->SetBuildInProgress(false);
    // The shell and the busy state are restored even without a window; everything below needs the
    // controls.
    if (m_bClosing || !m_pWnd)
        return;
    if (m_pView) {
        m_pView->EnableBackButton(true);
        m_pView->EnableHomeButton(true);
    }
    const bool built = result.outcome.IsDone();
    // Messages the worker could not show, unless the user stopped it.
    const std::string path(m_strProfilePath.utf8_str());
    if (result.outcome.IsFailed() && result.failedStep == PrintProfileBuildResult::Step::LinkOpen)
        ShowMessageId(IDS_PROFILE_OPEN_ERROR, result.failedPath.c_str());
    else if (!built && !cancelled && result.failedStep == PrintProfileBuildResult::Step::Save)
        ShowMessageId(IDS_PRINTER_PROFILE_SAVE_ERROR, path.c_str());
    else if (!built && !cancelled)
        ShowMessageId(IDS_PRINTER_PROFILE_CREATE_ERROR);
    // Poor is only asked of a finished profile. It changes the message and adds a note, but Next
    // is still enabled.
    const bool poor = built && IsPoorProfile(result);
    if (built && result.hasStats) {
        WriteAccuracyLog(result.stats);
        ShowAccuracy(result.stats);
    }
    if (poor) {
        const wxString note = wxString::Format(LoadStringResource(IDS_PROFILE_POOR_NOTE),
                                               ProfileReadingsAverageDeltaE(result.stats), kPoorProfileAverageDeltaE);
        if (auto* text = dynamic_cast<wxStaticText*>(GetDlgItem(IDC_PRINT_POOR_NOTE))) {
            // Two lines within the template's frame.
            const wxSize size = text->GetSize();
            text->SetLabel(note);
            text->Wrap(size.x);
            text->SetSize(size);
            text->SetForegroundColour(wxColour(192, 0, 0));
        }
        LogLine(std::string(note.utf8_str()));
        LogLine("");
    }
    // Fills the bar even if the last report before the end was lower.
    if (built)
        OnBuildProgress(100);
    if (doc) {
        // The session's engine objects are made again on this thread.
        doc->m_bProfileBuilt = built ? 1 : 0;
        doc->PushMeasuredData();
        // Set a second time so that the outcome of this build stands whatever PushMeasuredData
        // does to the flag; the first setting lets that call see it.
        doc->m_bProfileBuilt = built ? 1 : 0;
    }
    if (built)
        ShowCompletion(m_strProfilePath, true, poor);
    if (m_btnCreate)
        SetWindowTextRedraw(m_btnCreate, TextOrId(2282u));
    if (m_pView)
        m_pView->EnableNextButton(built);
    // Built is tested before cancelled: if the user asks to cancel just as the engine finishes,
    // the profile exists and the line says done.
    SetItemTextRedraw(IDC_PRINT_STATUS,
                      TextOrId(built ? unsigned(IDS_BUILD_DONE) : cancelled ? unsigned(IDS_BUILD_CANCELLED)
                                                                        : unsigned(IDS_BUILD_FAILED)));
    if (!built) {
        // Nothing of the stopped build stays on the page.
        SetItemTextRedraw(IDC_PRINT_PERCENT, wxString());
        if (m_progress) {
            m_progress->SetValue(0);
            m_progress->Hide();
        }
    }
    m_pWnd->Refresh();
}

void CCreatePrintProfile::WriteAccuracyLog(const ProfileAccuracyStats& stats)
{
    LogLine("");
    LogLine("After Profile Creation:");
    LogLine("-----------------------");
    LogLine("");
    // The values come in four groups of three, with an empty line after indexes 2, 5, 8 and 11.
    // The stream's default precision gives six significant digits, so 1.23456789 is logged as
    // 1.23457.
    for (int i = 0; i < 12; ++i) {
        std::ostringstream line;
        line << kStatLabels[i] << stats.value[i];
        LogLine(line.str());
        if (i % 3 == 2)
            LogLine("");
    }
}

void CCreatePrintProfile::ShowAccuracy(const ProfileAccuracyStats& stats)
{
    // The page lists delta E 94 before CMC, while the statistics hold CMC at index 1 and 94 at
    // index 2. Labels and values are reordered together and must stay in step.
    const unsigned labels[3] = {IDS_AVERAGE_DELTA_E, IDS_AVERAGE_DELTA_E_94, IDS_AVERAGE_DELTA_E_CMC};
    // Round trip: average delta E, delta E 94, delta E CMC.
    const double values[3] = {stats.value[0], stats.value[2], stats.value[1]};
    for (int i = 0; i < 3; ++i) {
        SetItemTextRedraw(IDC_PRINT_STAT_LABEL1 + i, TextOrId(labels[i]));
        SetItemTextRedraw(IDC_PRINT_STAT_VALUE1 + i, wxString::Format(" %.2f", values[i]));
    }
    ShowAccuracyControls(true);
}

void CCreatePrintProfile::OnDestroy()
{
    if (IsBuilding()) {
        // Leaving during a build: stop it and wait for the worker (the
        // engine gives up within a fraction of a second) before the window goes.
        wxBusyCursor wait;
        // Set before the wait, so that a handler reached while the page closes leaves the controls
        // alone.
        m_bClosing = true;
        if (m_cancel)
            m_cancel->store(true);
        // When the join returns, the end event is already in the queue. Raising the serial next
        // makes the handler drop it, so the clean-up OnBuildDone would have done follows here.
        m_worker.join();
        // Its reports and end event are not for a later visit.
        ++m_nBuildSerial;
        m_cancel.reset();
        m_busy.EndAll();
        if (CShell* proof = GetPageShell())
            proof->SetBuildInProgress(false);
        if (m_pView) {
            m_pView->EnableBackButton(true);
            m_pView->EnableHomeButton(true);
        }
    }
    m_dataLog.close();
    CPageDialog::OnDestroy();
    // The controls go with the window. Null pointers make the tests elsewhere skip them until
    // OnInitDialog finds the new ones.
    m_progress = nullptr;
    m_btnCreate = nullptr;
}
