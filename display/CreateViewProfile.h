#pragma once
// "Save Profile": the last page of a display calibration. It sums up the
// target and measured white and the white and black luminance, asks for
// the profile's file and ICC version, builds the profile on a worker thread
// from the display document's profiler (progress on the page, the same
// button cancels), then makes the new profile the monitor's profile and
// loads its curves into the video card.

#include "core/Outcome.h"
#include "display/DisplayMessageIds.h"
#include "display/ViewPage.h"
#include "wizard/BuildBusy.h"
#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class wxButton;
class wxGauge;

enum : int {
    IDD_VIEW_CREATE_PROFILE = 526,
    IDC_VCP_CREATE = 1033,
    IDC_VCP_PERCENT = 1135,
    IDC_VCP_PROGRESS = 1157,
    IDC_VCP_DONE_TEXT = 1218,
    IDC_VCP_SAVED_AS = 1219,
    IDC_VCP_INTRO = 1333,
    IDC_VCP_CHECK = 1673,
    IDC_VCP_BLACK_LUMINANCE = 1681,
    IDC_VCP_WHITE_LUMINANCE = 1682,
    IDC_VCP_TARGET_WHITE = 1683,
    IDC_VCP_MEASURED_WHITE = 1684,
    IDC_VCP_STATUS = 1799,
};

// What the worker builds and where it saves it.
struct DisplayProfileBuildRequest
{
    std::uint32_t version = 0x02000000;
    bool largeSet = false;
    double compression = 100.0; // the profiler's setting: 100 - strength
    std::string path;
    std::u16string description;
};

struct DisplayProfileBuildResult
{
    // Built and saved; stopped by Cancel; or failed with the engine's reason.
    COutcome outcome = COutcome::Failed({});
};

// The build itself, on whatever thread calls it: parameters, build with
// progress through sink (null: none) and cancel, description, save. A build
// cancelled before its save writes nothing.
DisplayProfileBuildResult RunDisplayProfileBuild(ICmsDisplayProfile* profiler, ICmsProfileFile* file,
                                                 const DisplayProfileBuildRequest& request, CmsCancelToken cancel,
                                                 std::shared_ptr<ICmsProgressSink> sink);

class CProofViewDoc;
class wxString;

// Makes path the current monitor's profile and the program's default
// display profile; 0 when the desktop did not take it.
int InstallDisplayProfile(CProofViewDoc* vd, const wxString& path);

class CCreateViewProfile : public CViewPage
{
public:
    explicit CCreateViewProfile(CProofViewDoc* doc);
    ~CCreateViewProfile() override;

    int GetTemplateId() override { return IDD_VIEW_CREATE_PROFILE; }
    int GetTitleStringId() override { return IDS_TITLE_SAVE_PROFILE; }
    int GetNextPageId() override { return 0; }
    int GetBackPageId() override { return -1; }
    void ExchangeDocData(bool load) override;

    // Starts a build, or cancels the one running.
    void OnCreateProfile();
    bool IsBuilding() const { return m_worker.joinable(); }
    std::uint32_t GetProfileVersion() const { return m_version; }
    double GetCompressionSetting() const { return m_request.compression; }
    const wxString& GetProfilePath() const { return m_profilePath; }
    // Tests: runs on the worker at a build's first progress report, with the
    // build's cancel flag (to hold a build until the user has stopped it);
    // empty for none.
    static void SetBuildHookForTests(std::function<void(const CmsCancelToken&)> hook);

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void OnBuildProgress(int percent);
    void OnBuildDone(const DisplayProfileBuildResult& result);
    // Installs the new profile and loads its curves.
    void InstallProfile();
    void UpdateSavedState();
    void ShowBuildControls(bool show);
    // Stops a running build and waits for its worker.
    void StopWorker();

    wxString m_savedAsFormat;
    wxString m_profilePath;
    std::uint32_t m_version = 0x02000000;
    DisplayProfileBuildRequest m_request;
    CmsCancelToken m_cancel; // set exactly while a build runs
    std::thread m_worker;
    bool m_closing = false;
    bool m_cancelling = false;
    CBuildBusy m_busy;
    long m_serial = 0;
    wxGauge* m_progress = nullptr;
    wxButton* m_create = nullptr;
};
