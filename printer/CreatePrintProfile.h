#pragma once
// Last page of the printer workflow: "Create Profile..." names the profile
// and builds it on a worker thread (a new printer profile, a device link or
// the update of an existing profile), shows progress, the engine's status
// texts and the accuracy figures, and keeps them in the data log
// "PrinterData.rtf". The same button reads "Cancel" while the build runs.

#include "printer/PrinterMessageIds.h"
#include "printer/PrintPage.h"
#include "wizard/BuildBusy.h"
#include "engine/CmsInterfaces.h"
#include "printer/model/PrintProfileBuild.h"

#include <cstdint>
#include <fstream>
#include <thread>

class wxButton;
class wxGauge;

enum : int
{
    IDD_PRINT_CREATE_PROFILE = 517,
    IDC_PRINT_CREATE = 1033,
    IDC_PRINT_BUILD_GROUP = 1494,
    IDC_PRINT_BUILD_INTRO = 1333,
    IDC_PRINT_BUILD_HINT = 1495,
    IDC_PRINT_PROGRESS = 1157,
    IDC_PRINT_PERCENT = 1135,
    IDC_PRINT_STATUS = 1136,
    IDC_PRINT_DONE_GROUP = 1221,
    IDC_PRINT_DONE_ICON = 1220,
    IDC_PRINT_DONE_TEXT = 1218,
    IDC_PRINT_DONE_FILE = 1219,
    IDC_PRINT_STAT_LABEL1 = 1205, // to 1207
    IDC_PRINT_STAT_VALUE1 = 1210, // to 1212
    IDC_PRINT_POOR_NOTE = 1213,   // the warning under a poor profile's figures
};

class CCreatePrintProfile : public CPrintPage
{
public:
    explicit CCreatePrintProfile(CProofPrintDoc* doc);
    ~CCreatePrintProfile() override;
    int GetTemplateId() override { return IDD_PRINT_CREATE_PROFILE; }
    int GetTitleStringId() override { return IDS_TITLE_CREATE_PROFILE; }
    int GetBackPageId() override;

    void OnCreateProfile();
    bool IsBuilding() const { return m_worker.joinable(); }
    std::uint32_t GetProfileVersion() const { return m_nProfileVersion; }
    const wxString& GetProfilePath() const { return m_strProfilePath; }
    static wxString DataLogPath();

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void OnBuildProgress(int percent);
    void OnBuildMessage(const wxString& text);
    void OnBuildDone(const PrintProfileBuildResult& result);
    void WriteAccuracyLog(const ProfileAccuracyStats& stats);
    void ShowAccuracy(const ProfileAccuracyStats& stats);
    void ShowCompletion(const wxString& path, bool show, bool poor = false);
    // False when the user goes back to read again (or stays) instead of
    // building from readings that cannot be right.
    bool ConfirmReadings();
    void ShowAccuracyControls(bool show);
    void LogLine(const std::string& line);

    wxGauge* m_progress = nullptr;
    wxButton* m_btnCreate = nullptr;
    CmsCancelToken m_cancel; // set exactly while a build runs
    std::thread m_worker;
    bool m_bClosing = false;
    bool m_bCancelRequested = false;
    bool m_bRelinearizeOnly = false;
    CBuildBusy m_busy;
    long m_nBuildSerial = 0;
    wxString m_strProfilePath;
    std::uint32_t m_nProfileVersion = 0x02000000;
    std::ofstream m_dataLog;
};
