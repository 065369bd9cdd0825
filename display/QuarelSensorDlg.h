#pragma once
// "Measure Color Patches": the display instrument reads the engine's patch
// sets in one run of up to three stages: the primary set, the secondary set
// (table-based profiles only) and white and black. Between stages the
// engine computes the calibration and its curves go into the video card,
// so white and black are read through them. The pauses between stages run
// on timers: the page keeps painting and its button still cancels.

#include "display/DisplayMessageIds.h"
#include "display/ViewBasePage.h"

#include <wx/timer.h>

#include <string>
#include <vector>

class wxGauge;

enum : int {
    IDD_VIEW_SENSOR = 521,
    IDC_SENSOR_WARNING_ICON = 1675,
    IDC_SENSOR_SET_STANDARD = 1800,
    IDC_SENSOR_SET_LARGE = 1801,
    IDC_SENSOR_IMPORT = 1336,
};

// One patch of an import file.
struct ImportedPatch
{
    float Y = 0, x = 0, y = 0;
};

class CQuarelSensorDlg : public CViewBasePage
{
public:
    explicit CQuarelSensorDlg(CProofViewDoc* doc);
    ~CQuarelSensorDlg() override;

    int GetTemplateId() override { return IDD_VIEW_SENSOR; }
    int GetTitleStringId() override { return IDS_TITLE_MEASURE_PATCHES; }
    int GetNextPageId() override { return -1; }
    int GetBackPageId() override;
    void OnPageShown(int direct) override;

    int OnReading(int index, const _viewReading& reading) override;
    COLORREF GetPatchColor(int index) override;
    void StopMeasuring() override;

    // The commands.
    void OnMeasure();
    void OnPatchSetChoice(int id);
    void OnImport();

    // The patches of an import file (a header line, then three lines per
    // patch of which the third holds "Y: v x: v y: v"); stops at the end or
    // at the first line that is not three finite numbers with their labels.
    static std::vector<ImportedPatch> ReadImportFile(const std::string& path, int wanted);

    int GetStage() const { return m_stage; }
    int GetTotalCount() const { return m_totalCount; }
    int GetPrimaryCount() const { return m_primaryCount; }
    int GetSecondaryCount() const { return m_secondaryCount; }
    int GetStageCount() const { return m_stageCount; }
    // True from Measure until the last stage ends, pauses included.
    bool IsRunning() const { return m_running; }
    bool IsPausing() const { return IsPaused(); }

    // The pause between stages and the one before the LCD sensor's black.
    static constexpr int kStagePauseMs = 1000;
    static constexpr int kBlackHoldMs = 3000;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void ResetStage();
    void ResetPage();
    void ShowState(bool measuring);
    void SetProgress(int position, int shownIndex);
    // Back to idle after a run that does not go on.
    void LeaveRun();
    // Loads the calibration curves, then pauses before white and black.
    void PauseBeforeWhiteBlack();
    void OnPauseEnd();
    int FirstOverallIndex() const;

    wxGauge* m_progress = nullptr;
    wxString m_statusFormat;
    int m_patchSetChoice = -1;
    int m_stage = 1;
    int m_totalCount = 0;
    int m_primaryCount = 0;
    int m_secondaryCount = 0;
    int m_whiteBlackCount = 2;
    int m_stageCount = 0;
    bool m_running = false;
    bool m_leaving = false;
};
