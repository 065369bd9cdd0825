/*
 * Builds a display profile on a worker thread and brings its outcome back to the wizard page
 * through queued wx events. OnCreateProfile freezes the choices in a request and starts the
 * thread, RunDisplayProfileBuild does the engine work there, and OnBuildDone joins the thread,
 * restores the page and installs the result. A joinable m_worker is what counts as a running
 * build, so the join must come before another start. The cancel token is shared by the page and
 * the worker, and m_serial numbers the builds so that late events can be told apart. Leaving the
 * page goes through StopWorker, which does the tidying itself.
 */
#include "display/CreateViewProfile.h"
#include "display/DisplayMessageIds.h"
#include "wizard/ProfileSaveDialog.h"
#include "wizard/Shell.h"

#include "controls/PanelTemplate.h"
#include "controls/TextMButton.h"
#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "core/wx/MonitorProfile.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "core/wx/QueuedProgressSink.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/Utf8.h"
#include "core/wx/WindowHelpers.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureTexts.h"
#include "engine/CmsError.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

// Progress and done events carry the build's serial in the extra long. Progress adds the percent
// as its int, done the whole result as its payload.
wxDEFINE_EVENT(wxEVT_VIEW_BUILD_PROGRESS, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_VIEW_BUILD_TEXT, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_VIEW_BUILD_DONE, wxThreadEvent);

constexpr int kCreateViewProfileCheckPicture = 613;

// Pairs the control names with the ids that the GetDlgItem calls below use; handed to
// LoadPanelTemplate when the page window is made.
constexpr PanelControlId kCreateViewProfileNames[] = {
    {"IDC_VCP_CREATE", IDC_VCP_CREATE},
    {"IDC_VCP_PERCENT", IDC_VCP_PERCENT},
    {"IDC_VCP_PROGRESS", IDC_VCP_PROGRESS},
    {"IDC_VCP_DONE_TEXT", IDC_VCP_DONE_TEXT},
    {"IDC_VCP_SAVED_AS", IDC_VCP_SAVED_AS},
    {"IDC_VCP_INTRO", IDC_VCP_INTRO},
    {"IDC_VCP_CHECK", IDC_VCP_CHECK},
    {"IDC_VCP_BLACK_LUMINANCE", IDC_VCP_BLACK_LUMINANCE},
    {"IDC_VCP_WHITE_LUMINANCE", IDC_VCP_WHITE_LUMINANCE},
    {"IDC_VCP_TARGET_WHITE", IDC_VCP_TARGET_WHITE},
    {"IDC_VCP_MEASURED_WHITE", IDC_VCP_MEASURED_WHITE},
    {"IDC_VCP_STATUS", IDC_VCP_STATUS},
};

// A null token counts as not cancelled, so a build can run without one.
bool Cancelled(const CmsCancelToken& cancel) { return cancel && cancel->load(); }

std::function<void(const CmsCancelToken&)>& BuildHook()
{
    // One hook for all pages, constructed at the first call. OnCreateProfile copies it, so a
    // change made during a build does not reach that build.
    static std::function<void(const CmsCancelToken&)> hook;
    return hook;
}

// Passes the build's reports on and runs the tests' hook at the first one.
class CHookedSink : public ICmsProgressSink
{
public:
    CHookedSink(std::shared_ptr<ICmsProgressSink> next, std::function<void(const CmsCancelToken&)> hook,
                CmsCancelToken cancel)
        : m_next(std::move(next)), m_hook(std::move(hook)), m_cancel(std::move(cancel))
    {
    }
    void OnProgress(int percent) override
    {
        // The report is passed on before the hook runs, because the hook may block the worker for
        // a while.
        m_next->OnProgress(percent);
        if (m_hook) {
            // Moved out and cleared before the call, so that it runs once per build. The explicit
            // null is needed since a moved-from std::function has no specified state.
            auto hook = std::move(m_hook);
            m_hook = nullptr;
            hook(m_cancel);
        }
    }
    void OnText(const std::u16string& text) override { m_next->OnText(text); }

private:
    std::shared_ptr<ICmsProgressSink> m_next;
    std::function<void(const CmsCancelToken&)> m_hook;
    CmsCancelToken m_cancel;
};

} // namespace

DisplayProfileBuildResult RunDisplayProfileBuild(ICmsDisplayProfile* profiler, ICmsProfileFile* file,
                                                 const DisplayProfileBuildRequest& request, CmsCancelToken cancel,
                                                 std::shared_ptr<ICmsProgressSink> sink)
{
    DisplayProfileBuildResult result;
    // Reads the token at the moment of the failure: a step that fails after Cancel is reported as
    // cancelled, whatever its own reason. An empty reason means the engine's last error is taken.
    auto fail = [&](const std::string& why) {
        result.outcome = Cancelled(cancel) ? COutcome::Cancelled() : COutcome::Failed(why.empty() ? CmsLastError() : why);
        return result;
    };
    // Without this an error left by an earlier engine call could be given as the reason for this
    // build's failure.
    CmsClearLastError();
    if (!profiler || !file)
        return fail("the display measurements are not in the colour engine");
    CmsPtr<IProfileBuilder> builder;
    if (FAILED(CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder)))
        return fail("no profile builder");
    CmsPtr<IProfileParameters> params;
    if (FAILED(CmsQueryRequired(profiler, IID_IProfileParameters, params)) ||
        FAILED(params->SetProfileVersion(request.version)))
        return fail("");
    // The returns above come before Attach and need no Detach. From here to the Detach below there
    // must be no early return, or the file service would stay attached to this build's sink and
    // token.
    builder->Attach(file, sink, cancel);
    CmsPtr<ICmsEditableProfile> made;
    HRESULT hr = S_OK;
    // The compression setting reaches the profiler for the large set only; the other build leaves
    // request.compression unused.
    if (request.largeSet) {
        hr = profiler->SetGamutCompression(request.compression);
        if (SUCCEEDED(hr))
            hr = file->BuildLargeDisplayProfile(profiler, 0, made.Out());
    } else {
        hr = file->BuildDisplayProfile(profiler, 0, made.Out());
    }
    // Taken before Detach, so that nothing Detach does can replace the build's own reason.
    const std::string why = CmsLastError();
    builder->Detach(file);
    // A success code without a profile object is a failure too.
    if (FAILED(hr) || !made)
        return fail(why);
    // A build stopped just as it ended is not saved either.
    if (Cancelled(cancel))
        return fail("cancelled");
    // The description is set first so that the saved file contains it. There is no cancel check
    // after a successful save: a Cancel arriving that late still ends as done.
    CmsPtr<ICmsPersistFile> persist;
    if (FAILED(made->SetProfileDescription(request.description.c_str())) ||
        FAILED(CmsQueryRequired(made.Get(), IID_ICmsPersistFile, persist)) ||
        FAILED(persist->Save(AnsiToWide(request.path).c_str(), 1)))
        return fail("");
    // Reported only once the file is on disk.
    if (sink)
        sink->OnProgress(100);
    result.outcome = COutcome::Done();
    return result;
}

void CCreateViewProfile::SetBuildHookForTests(std::function<void(const CmsCancelToken&)> hook)
{
    BuildHook() = std::move(hook);
}

int InstallDisplayProfile(CProofViewDoc* vd, const wxString& path)
{
    // On refusal the shell's default display profile is left as it was.
    if (!vd || !vd->SetMonitorProfile(path))
        return 0;
    // The copy in the user's colour folder is the one the desktop uses.
    const int monitor = vd->GetCurrentMonitorInfo().monitor;
    // A negative monitor index is read as monitor 0, so the setting's key is always built from a
    // valid number.
    wxString installed = GetProfileString(kPreferencesSection, MonitorProfileSettingKey(std::max(0, monitor)));
    // With no installed copy on record, the profile is used from where it was saved.
    if (installed.empty())
        installed = path;
    // A missing shell does not change the result, which tells only whether the monitor took the
    // profile.
    if (CShell* shell = GetShell())
        shell->SetDefDisplayProfile(installed);
    return 1;
}

CCreateViewProfile::CCreateViewProfile(CProofViewDoc* doc) : CViewPage(doc)
{
    // Reports of a build the page has let go of are dropped.
    Bind(wxEVT_VIEW_BUILD_PROGRESS, [this](wxThreadEvent& e) {
        // For example, a build started as number 3 and stopped by StopWorker leaves m_serial at 4,
        // so events still queued with 3 no longer match.
        if (e.GetExtraLong() == m_serial)
            OnBuildProgress(e.GetInt());
    });
    // The engine's status texts are not shown on this page.
    Bind(wxEVT_VIEW_BUILD_TEXT, [](wxThreadEvent&) {});
    Bind(wxEVT_VIEW_BUILD_DONE, [this](wxThreadEvent& e) {
        if (e.GetExtraLong() == m_serial)
            OnBuildDone(e.GetPayload<DisplayProfileBuildResult>());
    });
}

CCreateViewProfile::~CCreateViewProfile()
{
    // The flag is set before the join so that the wait is short. The join itself is required:
    // destroying a joinable std::thread ends the program, and the worker still uses this page as
    // the target of its done event.
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
}

bool CCreateViewProfile::CreatePageWindow(wxWindow* parent)
{
    return LoadPanelTemplate(parent, "IDD_VIEW_CREATE_PROFILE", kCreateViewProfileNames, m_pWnd);
}

bool CCreateViewProfile::OnInitDialog()
{
    // The page object can outlive its window, and StopWorker leaves m_closing set. Without the
    // reset, a later visit would ignore progress and OnBuildDone would return before updating the
    // page.
    m_closing = false;
    m_cancelling = false;
    CPageDialog::OnInitDialog();
    // The label as loaded is the format for the file name. It must be kept before ExchangeDocData
    // below, which can overwrite it with the finished text.
    if (wxWindow* saved = GetDlgItem(IDC_VCP_SAVED_AS))
        m_savedAsFormat = saved->GetLabel();
    if (auto* check = dynamic_cast<CTextMButton*>(GetDlgItem(IDC_VCP_CHECK))) {
        check->SetLabel(wxString());
        check->LoadTiffBitmaps(kCreateViewProfileCheckPicture);
    }
    if (auto* intro = dynamic_cast<wxStaticText*>(GetDlgItem(IDC_VCP_INTRO))) {
        // The size is read before the text changes, since SetLabel and Wrap may resize the
        // control. It gives the wrap width and is put back afterwards to keep the layout.
        const wxSize size = intro->GetSize();
        intro->SetLabel(FormatProductText(intro->GetLabel()));
        intro->Wrap(size.x);
        intro->SetSize(size);
    }
    // Either pointer is null if the template lacks the control, so each use checks it.
    m_progress = dynamic_cast<wxGauge*>(GetDlgItem(IDC_VCP_PROGRESS));
    m_create = dynamic_cast<wxButton*>(GetDlgItem(IDC_VCP_CREATE));
    if (m_create)
        m_create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCreateProfile(); });
    // Also sets the Next button and the saved marks, through UpdateSavedState.
    ExchangeDocData(true);
    if (CProofViewDoc* vd = GetViewDoc())
        vd->ApplyEngineGammaRamp();
    if (m_progress)
        m_progress->SetBackgroundColour(*wxWHITE);
    ShowBuildControls(false);
    SetItemTextRedraw(IDC_VCP_PERCENT, wxString());
    return true;
}

void CCreateViewProfile::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    // The page only displays document data, so a call to store has nothing to do.
    if (!load || !vd || !m_pWnd)
        return;
    // A copy, so that SetFixedType below changes what is shown and not the document's target.
    WhitePointTarget target = vd->m_targetWhite;
    if (target.bMonitorNative) {
        SetItemTextRedraw(IDC_VCP_TARGET_WHITE, TextOrId(2459u));
    } else {
        if (target.bIsFixed)
            target.SetFixedType(target.fixedType, TRUE);
        SetItemTextRedraw(IDC_VCP_TARGET_WHITE, WhiteText(target));
    }
    SetItemTextRedraw(IDC_VCP_MEASURED_WHITE, WhiteText(vd->m_measuredWhite));
    // Below zero means unread. Both are set back on failure, in case the call filled only one.
    double white = -1, black = -1;
    if (!vd->GetWhiteBlackLuminance(&white, &black))
        white = black = -1;
    // Negative: not read (a session saved without the white and black).
    auto luminance = [](double fl) {
        // Zero is a valid reading and is shown as a number, which matters for a very dark black;
        // only values below zero give the not-available text.
        return fl >= 0 ? CandelaText(fl * kViewToCandela) : TextOrId(IDS_NOT_AVAILABLE).Resolve();
    };
    SetItemTextRedraw(IDC_VCP_WHITE_LUMINANCE, luminance(white));
    SetItemTextRedraw(IDC_VCP_BLACK_LUMINANCE, luminance(black));
    UpdateSavedState();
}

void CCreateViewProfile::UpdateSavedState()
{
    CProofViewDoc* vd = GetViewDoc();
    // The state comes from the document and not from this page, so returning here after a
    // successful build shows the saved marks again and lets Next be used.
    const bool created = vd && vd->m_profileCreated;
    if (created && !m_savedAsFormat.empty())
        SetItemTextRedraw(IDC_VCP_SAVED_AS,
                          FormatViewText(m_savedAsFormat.utf8_str(),
                                     GetFileNamePart(vd->GetLastProfilePath()).utf8_str().data()));
    for (int id : {IDC_VCP_CHECK, IDC_VCP_DONE_TEXT, IDC_VCP_SAVED_AS})
        ShowDlgItem(m_pWnd, id, created);
    if (m_pView)
        m_pView->EnableNextButton(created);
}

void CCreateViewProfile::ShowBuildControls(bool show)
{
    ShowDlgItem(m_pWnd, IDC_VCP_PROGRESS, show);
    ShowDlgItem(m_pWnd, IDC_VCP_STATUS, show);
    // The percent field is not hidden with the other two, so it has to be emptied.
    if (!show)
        SetItemTextRedraw(IDC_VCP_PERCENT, wxString());
}

// ---- the build -------------------------------------------------------------------

void CCreateViewProfile::OnCreateProfile()
{
    CProofViewDoc* vd = GetViewDoc();
    CShell* proof = GetPageShell();
    if (!vd || !proof)
        return;
    // While a build runs, the same button only asks for a cancel. The page stays in its building
    // state until the done event arrives, because the worker may need a moment to stop or may
    // already have saved.
    if (IsBuilding()) {
        m_busy.RequestCancel(m_cancel, m_cancelling);
        return;
    }
    // Nothing has been changed up to here, so backing out of the file dialog leaves the page as it
    // was.
    ProfileSaveChoice choice;
    if (!AskProfileSavePath(m_pWnd, IDS_PROFILE_V2_FILTER, IDS_PROFILE_V4_FILTER, "*.icm", IDS_MONITOR_PROFILE_NAME, &choice))
        return;
    m_version = choice.version;
    // Must be matched by a call with false, made in OnBuildDone or, if the page is left first, in
    // StopWorker.
    proof->SetBuildInProgress(true);
    m_profilePath = choice.path;

    if (m_pView) {
        // Back and Home return when the build ends, however it ends; Next returns only if
        // UpdateSavedState finds a created profile.
        m_pView->EnableNextButton(false);
        m_pView->EnableBackButton(false);
        m_pView->EnableHomeButton(false);
    }
    if (m_create)
        SetWindowTextRedraw(m_create, TextOrId(2283u));
    if (m_progress)
        m_progress->SetValue(0);
    ShowBuildControls(true);
    // Each build needs a new token: the flag is not cleared once set, so a reused one would cancel
    // the next build at once.
    m_cancel = MakeCmsCancelToken();
    m_cancelling = false;

    // The engine objects are free-threaded: the worker gets its own
    // references to the document's profiler and the session's service.
    ICmsDisplayProfile* profiler = nullptr;
    // Neither pointer is tested here. RunDisplayProfileBuild turns a null one into a failure,
    // which then arrives by the done event like the others.
    ICmsProfileFile* file = nullptr;
    vd->GetDisplayProfiler(&profiler);
    proof->GetCmsInterface(&file);
    auto profilerRef = CmsPtr<ICmsDisplayProfile>::Share(profiler);
    auto fileRef = CmsPtr<ICmsProfileFile>::Share(file);

    // Starts from the defaults so that no field of an earlier build is carried over.
    m_request = DisplayProfileBuildRequest{};
    m_request.version = m_version;
    m_request.largeSet = vd->m_tableBasedProfile == 1;
    // A strength of 30 gives a setting of 70; with compression switched off the strength is 0 and
    // the setting 100.
    const int compression = vd->m_useGamutCompression ? vd->m_gamutCompression3D : 0;
    m_request.compression = 100.0 - compression;
    m_request.path = std::string(m_profilePath.utf8_str());
    // The description is the file name without folder and extension: a file Studio.icm is
    // described as Studio.
    m_request.description = AnsiToWide(std::string(wxFileName(m_profilePath).GetName().utf8_str()));

    CmsCancelToken cancel = m_cancel;
    // Counted up before the sink is made, so that the sink and the done event carry the same new
    // number.
    const long serial = ++m_serial;
    std::shared_ptr<ICmsProgressSink> sink =
        std::make_shared<CQueuedProgressSink>(this, wxEVT_VIEW_BUILD_PROGRESS, wxEVT_VIEW_BUILD_TEXT, serial);
    if (BuildHook())
        sink = std::make_shared<CHookedSink>(std::move(sink), BuildHook(), cancel);
    // The request, token, sink and serial are captured by value, so the worker does not read
    // members that the GUI thread may change. The page pointer serves only as the event's target.
    // The lambda is mutable so that it can release its references.
    m_worker = std::thread([this, profilerRef = std::move(profilerRef), fileRef = std::move(fileRef),
                            request = m_request, cancel, sink, serial]() mutable {
        DisplayProfileBuildResult result =
            RunDisplayProfileBuild(profilerRef.Get(), fileRef.Get(), request, cancel, sink);
        // Released before the done event is queued, so that the page is not told of the end while
        // the worker still holds engine objects.
        profilerRef.Reset();
        fileRef.Reset();
        auto* done = new wxThreadEvent(wxEVT_VIEW_BUILD_DONE);
        done->SetPayload(result);
        done->SetExtraLong(serial);
        // Queued rather than handled here, so OnBuildDone runs on the GUI thread. wxQueueEvent
        // takes ownership of the event.
        wxQueueEvent(this, done);
    });
    m_busy.Begin();
}

void CCreateViewProfile::OnBuildProgress(int percent)
{
    if (!m_pWnd || m_closing)
        return;
    SetItemTextRedraw(IDC_VCP_PERCENT, wxString::Format("%d", percent));
    // The text shows the percent as reported, while the gauge takes only 0 to 100: a report of 104
    // would read 104 and fill the gauge to 100.
    if (m_progress)
        m_progress->SetValue(std::clamp(percent, 0, 100));
    if (wxGetKeyState(WXK_CONTROL) && wxGetKeyState(WXK_SHIFT) && wxGetKeyState(wxKeyCode('C')))
        wxBell();
}

void CCreateViewProfile::OnBuildDone(const DisplayProfileBuildResult& result)
{
    // A profile saved before a late Cancel counts as built.
    const bool built = result.outcome.IsDone();
    // Must be read before m_cancel is reset below. It only suppresses the failure message: if the
    // file was saved before the Cancel, built is still true and the profile is installed.
    const bool cancelled = Cancelled(m_cancel) || result.outcome.IsCancelled();
    // The worker queued this as its last act: the join returns at once.
    if (m_worker.joinable())
        m_worker.join();
    m_cancel.reset();
    m_busy.EndAll();
    if (CShell* proof = GetPageShell())
        proof->SetBuildInProgress(false);
    m_cancelling = false;
    if (m_pView) {
        m_pView->EnableBackButton(true);
        m_pView->EnableHomeButton(true);
    }
    CProofViewDoc* vd = GetViewDoc();
    if (vd) {
        // Written even if the page window has gone. A failed or cancelled rebuild also clears the
        // mark of an earlier success, but leaves the last saved name alone.
        vd->m_profileCreated = built ? 1 : 0;
        if (built)
            vd->m_lastSavedProfileName = WxToUtf8(m_profilePath);
    }
    if (!built && !cancelled) {
        wxWindow* owner = m_pView ? m_pView->GetMainWindow() : nullptr;
        AppWarningBoxWithReason(owner ? owner : m_pWnd, result.outcome.Reason(), IDS_CREATE_FAILED);
    }
    // The document and the shell are up to date by now; what follows needs a live window.
    if (m_closing || !m_pWnd)
        return;
    UpdateSavedState();
    if (m_create)
        SetWindowTextRedraw(m_create, TextOrId(2282u));
    ShowBuildControls(false);
    if (built)
        InstallProfile();
    m_pWnd->Refresh();
}

void CCreateViewProfile::InstallProfile()
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    // A refusal is reported but does not stop the method: the new curves are still loaded if the
    // card accepts them.
    if (!InstallDisplayProfile(vd, vd->GetLastProfilePath()))
        AppWarningBoxText(m_pWnd, "%s", FormatProductId(IDS_NOT_DEFAULT_PROFILE).utf8_str().data());
    if (vd->CanSetGammaRamp()) {
        vd->WriteGammaTableFile();
        vd->CommitGammaRamp();
    }
}

void CCreateViewProfile::StopWorker()
{
    // OnDestroy calls this on every leave, so an idle page must pass through unchanged.
    if (!IsBuilding())
        return;
    wxBusyCursor wait;
    m_closing = true;
    if (m_cancel)
        m_cancel->store(true);
    // The worker's done event is queued, so the thread can finish while this one waits here.
    m_worker.join();
    // Its reports and its end are not for a later visit.
    ++m_serial;
    // The done event of this build will be dropped, so the tidying of OnBuildDone is repeated
    // here, without messages or installing.
    m_cancel.reset();
    m_busy.EndAll();
    m_cancelling = false;
    if (CShell* proof = GetPageShell())
        proof->SetBuildInProgress(false);
    // The document counts the profile as not created even if the worker had just saved the file.
    if (CProofViewDoc* vd = GetViewDoc())
        vd->m_profileCreated = 0;
    if (m_pView) {
        m_pView->EnableBackButton(true);
        m_pView->EnableHomeButton(true);
    }
}

void CCreateViewProfile::OnDestroy()
{
    // Leaving during a build: the worker stops (the engine answers a cancel
    // within a fraction of a second) before the window goes; nothing is
    // associated.
    StopWorker();
    CPageDialog::OnDestroy();
    // The controls go with the window, so the pointers must not be kept for the next visit.
    m_progress = nullptr;
    m_create = nullptr;
}
