#pragma once
// The page on which the user measures a printed target with the THRUM
// strip reader. The instrument measures strips on its own; the page only
// listens (live strips) or fetches the strips kept in the instrument (a
// transfer started from the status window). Picture, grid, zoom, Import,
// Average, Export and Reset work as on the spot page, which this page is
// built on; its measuring thread never starts here.
//
// The values live in a CStripTargetValues under its lock (the listener
// stores strips on the library's thread); the page paints a copy of them
// on its 200 ms timer. A colour target of more than 2499 patches is read in
// two parts on two pages; the page then shows only its part's pages.

#include "printer/reading/ReadPatchesDlg.h"
#include "printer/PrinterMessageIds.h"
#include "patchread/strip/StripReaderLink.h"
#include "patchread/strip/StripTargetValues.h"

#include <memory>
#include <vector>

class CThrumInfMsg;

class CReadPatchesThrumDlg : public CReadPatchesDlg, public IStripReaderHost
{
public:
    enum : int {
        IDD = 8026,
        IDC_THRUM_INFO = 1176,
        IDC_TARGET_ID_PICTURE = 1847,
        IDC_TARGET_ID_TEXT = 1894,
        IDC_COMPLETION = 1848,
        kTargetIdBitmap = 648,
    };

    explicit CReadPatchesThrumDlg(CProofPrintDoc* doc, const char* className = "CReadPatchesThrumDlg");
    ~CReadPatchesThrumDlg() override;

    int GetTemplateId() override { return IDD; }
    int GetTitleStringId() override { return m_titleStringId; }
    // The whole target's values (both parts).
    double* GetMeasuredValues() override;
    int GetMeasuredCount() override;

    // ---- the page's modes and values ----------------------------------------
    void SetReadingModeForDevice() override;
    void AllocateValues() override;
    void UpdatePositionText() override;
    void UpdateNavigationButtons() override;
    void StopMeasuring() override;
    void StartMeasuring(int deviceId, int forceCalibration) override;
    int IsMeasuring() override;
    void PauseMeasuring() override;
    void ResumeMeasuring() override;
    int IsPaused() override;
    int IsStopRequested() override;
    int RequestPatch(int patch) override;
    int SetValuesChanged(int value) override;
    void OnTimerTick(int timerId) override;

    // ---- the target and its parts --------------------------------------------
    // 0 the whole target, 1 or 2 the part this page reads.
    int GetTargetPart() const { return m_values.Layout().part; }
    bool IsTwoPart() const { return m_values.IsTwoPart(); }
    int CheckStoredTarget(int totalPatches, int patchesPerStrip);
    void ShowTargetIdPrompt(int state);
    int HasDevice() const { return m_link && m_link->HasDevice(); }
    int GetStoredTargetState() const { return m_link ? m_link->StoredTargetState() : 2; }
    // Strips of part 1 (the sum over its pages).
    int CountPartStrips(int part);
    // Patches of the whole chart, both parts; 0 without a chart.
    int GetTotalPatchCount();
    int GetPartPageCount();
    int GetFirstPatchOfPage(int page);
    int GetStripPatchCount(int strip);
    int GetLastFullTargetValidPatch() const { return m_values.LastFullTargetValidPatch(); }
    void UpdateCompletionText();
    CStripTargetValues& Values() { return m_values; }
    CStripReaderLink* Link() { return m_link.get(); }
    CThrumInfMsg* GetInfoWindow() const { return m_pInfoWindow; }
    bool IsWarningShown() const { return m_warningShown != 0; }

    // ---- what the link asks of the page ----------------------------------------
    void PostShowStripReaderInfo(int connect) override;
    void PostSendXE() override;
    void PostStripReaderNotice(int code, int kind) override;
    void PostStartTransfer() override;
    void PostTransferState(int transferring) override;
    void PostTransferEnded(const StripTransferResult& result) override;
    bool HasInfoWindow() override;
    bool IsInfoWindowOpen() override;
    int ShowInfoWindow(int fullRead) override;
    void CloseInfoWindow() override;
    void EnableThrumInfoButton(bool enable) override;
    // The Target ID picture and text instead of the preview and its buttons.
    void ShowTargetIdControls(bool show) override;
    // Locks the controls while a transfer runs.
    virtual void ShowTransferState(int transferring);

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnPageShown(int direct) override;
    void OnCalibrate() override;
    void OnReset() override;
    void StoreImportedValues(std::vector<double>& values) override;
    void PushProgressToState() override;
    void PullProgressFromState() override;
    CReadingBuffer& ValuesBuffer() override { return *m_values.Buffer(); }

    // The services the strip reader's driver is made with: the USB
    // transport (simulated when the settings say so) and the clock.
    virtual InstrumentServices MakeStripReaderServices();
    const IPatchChart* PrintedChart() const override { return m_pWholeChart ? m_pWholeChart : m_pChart; }
    virtual StripReaderSettings ReadLinkSettings();

    // The document's values of the whole target (total triples) into the
    // page, and the page's values that go back to the document.
    void TakeDocumentValues(const double* values, int total);
    // How many triples of the whole-target array go back to the document.
    int DocumentCount() const;

    // The clear-the-instrument warning with two texts (0: the template's):
    // IDOK clears, IDCANCEL stays, anything else moves on.
    virtual int AskClearInstrument(unsigned textId, unsigned questionId);
    // The warning up, the timer idle: false to stay; the instrument is
    // cleared when the user asks.
    bool WarnBeforeLeaving(unsigned textId, unsigned questionId);

    // Set while the clear-the-instrument warning is up: the timer does
    // nothing meanwhile.
    int m_warningShown = 0;
    int m_titleStringId = IDS_TITLE_READ_PATCHES;
    std::uint32_t m_patchColorSpace = 0;
    // The chart of the whole target, when m_pChart shows only a part of it.
    IPatchChart* m_pWholeChart = nullptr;

private:
    void SetTargetPart();
    void MakePartChart();
    void ShowEndOfTransfer(const StripTransferResult& result);
    void SetBuildInProgress(bool on);

    CStripTargetValues m_values;
    std::unique_ptr<CStripReaderLink> m_link;
    std::unique_ptr<IPatchChart> m_partChart;
    CThrumInfMsg* m_pInfoWindow = nullptr;
    int m_transferShown = 0;
    bool m_buildFlagSet = false;
};
