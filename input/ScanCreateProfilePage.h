#pragma once
// Last page of the scanner and camera wizard: the lightness adjustment (for
// the HueboardDC only), "Create Profile..." to name and build the profile on
// a worker thread, the accuracy figures the engine reports, and the same
// button as "Cancel" while the build runs.

#include "wizard/PageDialog.h"
#include "wizard/BuildBusy.h"
#include "engine/CmsInterfaces.h"
#include "input/scan/ScanProfileBuild.h"

#include <memory>
#include <functional>
#include <thread>

#include <wx/timer.h>

class wxSlider;
class wxGauge;
class wxButton;
class wxPanel;
class CDibSection;

class CScanCreateProfilePage : public CPageDialog
{
public:
    CScanCreateProfilePage();
    ~CScanCreateProfilePage() override;
    int GetTemplateId() override;
    int GetTitleStringId() override;
    void ExchangeDocData(bool load) override;

    void OnCreateProfile();
    bool IsBuilding() const { return m_worker.joinable(); }
    bool IsCancelling() const { return m_bCancelling; }
    std::uint32_t GetVersionWord() const { return m_nVersion; }
    const wxString& GetProfilePath() const { return m_strProfilePath; }
    // Waits for a running build's worker (tests and page removal).
    void JoinWorker();
    // Tests: runs on the worker before a build starts, with the build's
    // cancel flag (to hold a build until the user has stopped it); empty for
    // none.
    static void SetBuildHookForTests(std::function<void(const CmsCancelToken&)> hook);
    bool IsAnimating() const { return m_animation.IsRunning(); }

    int m_nSliderValue = 100;
    bool m_bHiddenKey = false;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void OnBuildProgress(int percent);
    void OnBuildDone(const ScanProfileBuildResult& result);
    void FinishBuild();
    void ShowResults(const BuildStatistics& stats);
    void ShowCompletion(bool show);
    void PaintLightnessMark(wxDC& dc);
    void StartCompletionAnimation();
    void AnimationStep();

    wxSlider* m_pSlider = nullptr;
    wxGauge* m_pProgress = nullptr;
    wxButton* m_pCreate = nullptr;
    wxWindow* m_pMark = nullptr;
    std::uint32_t m_nVersion = 0x02000000;
    std::thread m_worker;
    CmsCancelToken m_cancel;
    bool m_bStop = false;
    bool m_bCancelling = false;
    CBuildBusy m_busy;
    wxString m_strProfilePath;
    // Completion animation.
    wxTimer m_animation;
    std::unique_ptr<CDibSection> m_frames;
    int m_nSpriteX = 0;
    int m_nFrame = 1;
    int m_nFrameStep = 1;
};
