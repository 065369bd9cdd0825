#pragma once
// The page on which the user measures a printed target with a spot or scan
// instrument: a picture of one printed page with the patch read next framed,
// a reading grid with every patch's device colour, measured colour and Lab,
// the position of the current patch, and the buttons that import, average,
// export, reset and hold the reading. The colour and linearization pages
// derive from it; they build the chart, load and store the values and give
// the title.

#include "printer/reading/ReadPatchesBaseDlg.h"
#include "instruments/InstrumentIds.h"
#include "patchread/reading/MeasuringThread.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/timer.h>

class CCancelDlgManager;
struct PanelControlId;
class CGridCtrl;
class CWxPromptService;
class IPrintedSheet;
struct InstrumentConfig;
class CGridModel;
class CGridNotifyEvent;
class IPatchChart;
class wxDC;
class wxScrollBar;

class CReadPatchesDlg : public CReadPatchesBaseDlg, public IReadingHost
{
public:
    enum : int {
        IDD = 515,
        IDC_IMPORT = 1013,
        IDC_AVERAGE = 1015,
        IDC_EXPORT = 1553,
        IDC_RESET = 1242,
        IDC_READ_STRIPS = 1192,
        IDC_READ_PATCHES = 1194,
        IDC_RESUME = 1170,
        IDC_CALIBRATE = 1176,
        IDC_DEVICE_OPTIONS = 1169,
        IDC_VIEW_DATA = 1119,
        IDC_VIEW_GRAPH = 1121,
        IDC_SPLIT_PATCHES = 1057,
        IDC_AUTO_SCROLL = 1058,
        IDC_ZOOM = 1059,
        IDC_PREVIOUS_PAGE = 1072,
        IDC_NEXT_PAGE = 1070,
        IDC_PAGE_COUNTER = 1071,
        IDC_PAGE_LABEL = 1138,
        IDC_COLUMN_LABEL = 1139,
        IDC_PAGE_VALUE = 1143,
        IDC_COLUMN_VALUE = 1141,
        IDC_ROW_VALUE = 1142,
        IDC_ROW_LABEL = 1140,
        IDC_READING_LABEL = 1144,
        IDC_PREVIEW = 1069,
        IDC_GRID = 1030,
        IDC_VIEW_CURRENT = 1186,
        IDC_VIEW_DIFFERENCE = 1187,
        IDC_NO_INTERFACE = 1379,
        IDC_GRAPH = 1074,
        IDC_GRAPH_1032 = 1032,
        IDC_GRAPH_1152 = 1152,
        IDC_GRAPH_1368 = 1368,
        IDC_GRAPH_1369 = 1369,
        IDC_GRAPH_1370 = 1370,
        IDC_PLACE_FRAME = 1310,
        IDC_GRID_FRAME = 1311,
        IDC_VSCROLL = 1145,
        IDC_HSCROLL = 1146,
        kTimerId = 102,
    };
    // Unread components; shown values start one below so the first grid
    // update writes every row.
    static constexpr double kUnread = -10000.0;
    static constexpr double kNeverShown = -10001.0;

    explicit CReadPatchesDlg(CProofPrintDoc* doc, const char* className = "CReadPatchesDlg");
    ~CReadPatchesDlg() override;

    int GetTemplateId() override { return IDD; }
    const char* GetClassName() const { return m_pszClassName; }

    // Pauses the measuring thread and lets it read its settings again (the
    // main frame's readings-per-patch menu).
    virtual void PauseAndResume();

    // ---- page modes and values --------------------------------------------
    virtual void SetReadingModeForDevice();
    virtual void LoadPatchFile();
    virtual void SetUpGrid();
    virtual void FillGridPatchColors();
    virtual void UpdateGridValues();
    virtual void ClearGridValues(int first, int count);
    virtual void ScrollGridToPatch(int patch, int scroll, int select);
    virtual void UpdateResumeButton();
    virtual int FindNextUnreadPatch();
    virtual void AllocateValues();
    virtual void UpdatePositionText();
    virtual void SetReadMode(int mode);
    virtual void UpdateNavigationButtons();
    virtual void StopMeasuring();
    virtual void StartMeasuring(int deviceId, int forceCalibration);
    virtual int IsMeasuring();
    virtual void ShowPage(int page, int follow);
    virtual void DrawPreview(wxDC& dc);
    virtual void RenderPageBitmap();
    virtual void SetZoom(int zoomed);
    virtual void ScrollPreview(int code, int position, wxScrollBar* bar);
    virtual void ShowGraphControls(bool show);
    virtual void ShowDataControls(bool show);
    virtual void UpdateGraph() {}
    virtual int IsStopRequested();
    virtual int IsHeld();
    virtual int RequestPatch(int patch);
    virtual int TakeRequestedPatch();
    virtual int SetValuesChanged(int value);
    virtual void PauseMeasuring();
    virtual void ResumeMeasuring();
    virtual int IsPaused();

    void SetMeasuredValues(const double* values, int count, int clearRest);
    int PatchToGridRow(int patch) const;
    int GridRowToPatch(int row) const;
    int PatchToChartIndex(int index) const;
    bool IsAutoScanner() const { return m_deviceId == kInstrumentRovak; }
    bool HidesPositionLabels() const;

    // One tick of the page's 200 ms timer.
    virtual void OnTimerTick(int timerId);
    // The text of the position row ("Page", "Column", "Row" values); empty
    // for a hidden field.
    wxString GetPositionText(int controlId) const;
    // Colour written into the grid for a display RGB: black becomes 0,0,1.
    static std::uint32_t GridColorOf(const unsigned char rgb[3]);
    CGridCtrl* GetGrid() const { return m_pGrid; }
    wxWindow* GetPreviewWindow() const;
    // The preview's client rectangle of a patch's cell on the page shown;
    // empty when the patch is not on it.
    wxRect GetPatchCellRect(int patch) const;
    // The printed sheet shown (1-based); a sheet may carry several of the
    // chart's pages side by side.
    int GetCurrentPage() const { return m_currentPage; }
    // Printed sheets of the chart, and the 1-based sheet a patch is printed
    // on (0 outside the target).
    int GetSheetCount() const;
    int GetSheetOfPatch(int patch) const;
    int GetCurrentPatch() const { return m_currentPatch; }
    int GetBlink() const { return m_blink; }
    bool IsZoomed() const { return m_zoomed != 0; }
    bool HasChart() const { return m_pChart != nullptr; }
    // Grid rows written by the last UpdateGridValues (for measuring).
    int GetRowsWrittenLastUpdate() const { return m_rowsWritten; }
    // Writes every patch's values into the grid again, changed or not.
    void RewriteAllGridValues();
    // Lets a window-less grid model stand in for the grid (measuring).
    void AttachGridModel(CGridModel* model) { m_pGridModel = model; }
    // The patch the frame marks: the request while one waits, else the
    // current patch.
    int GetFramedPatch() const;
    // What the page shares with its measuring thread.
    const std::shared_ptr<CReadingState>& GetReadingState() const { return m_state; }

    // ---- what the measuring thread asks of the page (on its thread) ----------
    std::unique_ptr<CSpectroPhotometer> CreateInstrument(int deviceId, int portSelection) override;
    IPromptService& Prompts() override;
    void ShowProgressWindow(CManualResetEvent* cancel) override;
    void SetProgressStatus(unsigned textId) override;
    void CloseProgressWindow() override;
    void OnScanning(bool scanning) override;
    void OnShowPage(int page) override;
    std::string LogFolder() override;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    // The page base's deferred start step.
    void OnPageShown(int direct) override;
    void CommitPage(int argument);
    // A reading page's template: the controls of the reading page plus the
    // page's own.
    bool LoadReadingTemplate(wxWindow* parent, const char* name, const PanelControlId* extra, std::size_t extraCount);

    // Display colours through the document; false without one.
    virtual bool DeviceToDisplay(unsigned char out[3], int chartIndex);
    virtual bool LabToDisplay(unsigned char out[3], const double* lab);

    // What the page's drivers ask through: the page's own prompt service
    // until the page goes, Cancel from then on. Made on first use.
    std::shared_ptr<CDetachablePromptService> DriverPrompts();

    // The printed sheets a simulated instrument measures: the virtual
    // printer's last job; null without simulation.
    virtual std::shared_ptr<const IPrintedSheet> OpenPrintedSheet(const InstrumentConfig& config);
    // What the drivers are given: the user's settings.
    virtual InstrumentConfig InstrumentSettings() const;
    // The chart that was printed (the whole target of a two-part one).
    virtual const IPatchChart* PrintedChart() const { return m_pChart; }
    // The thread's settings from the document and the preferences.
    virtual ReadingSettings ReadSettings();

    // Shared with the measuring thread; the members below that stand for
    // its fields are references into it.
    std::shared_ptr<CReadingState> m_state = std::make_shared<CReadingState>();
    std::atomic<int>& m_currentPatch = m_state->m_currentPatch;
    std::atomic<int>& m_readStrips = m_state->m_readStrips;
    std::atomic<int>& m_scanning = m_state->m_scanning;
    std::atomic<int>& m_patchWaitMs = m_state->m_patchWaitMs;
    std::atomic<int>& m_tableOrder = m_state->m_tableOrder;

    // Set by the subclass before start-up.
    IPatchChart* m_pChart = nullptr;
    int m_gridBlock = 0;
    int m_mediaId = 0;

    int m_viewMode = -1;
    int m_autoScroll = 1;
    int m_splitPatches = 0;
    int m_viewDifference = 0;
    int m_currentPage = 1;
    int m_portIndex = 0;
    std::vector<double> m_shownValues;
    int m_blink = 1;
    int m_zoomed = 0;
    int m_gridColorsFilled = 0;
    int m_lastGridRow = 0;
    int m_selecting = 0;
    int m_bothModes = 0;
    int m_letterRows = 0;
    int m_directInterface = 1;

    // Page geometry of the rendered sheet: each of the chart's pages printed
    // on it is a block of cells, drawn as it lies on the paper (a turned one
    // from its right and bottom). The members below the blocks are the
    // first block's.
    struct PreviewBlock
    {
        int firstPatch = 0;
        int cellsAcross = 0; // cell columns that hold patches
        int columns = 0;     // cell columns of the block
        int originX = 0;
        bool turned = false;
    };
    wxBitmap m_pageBitmap;
    std::vector<PreviewBlock> m_blocks;
    int m_originX = 0;
    int m_originY = 0;
    int m_firstPatch = 0;
    int m_cellsDown = 0;
    int m_cellsAcross = 0;
    double m_cellWidth = 0;
    double m_cellHeight = 0;

    // Commands a page with another instrument link handles its own way.
    virtual void OnCalibrate();
    virtual void OnReset();
    // The shown-value array for m_patchCount patches, all never shown, and
    // m_measuredValues on the reading side's values; false (and none) when
    // memory runs out.
    bool AllocatePageArrays();
    // The values the page shows: the document's in-progress readings, which
    // the measuring thread or the strip reader stores into. m_measuredValues
    // points into them; read it under LockValues() while a reader may store.
    virtual CReadingBuffer& ValuesBuffer() { return *m_state->Buffer(); }
    std::unique_lock<std::mutex> LockValues() { return std::unique_lock<std::mutex>(ValuesBuffer().Lock()); }
    // Import and Average: values (3 doubles a patch) read from files.
    virtual void StoreImportedValues(std::vector<double>& values);
    // The page's progress marks (last read patch, all read) against its
    // reading side's: the values themselves are one array both look at.
    virtual void PushProgressToState();
    virtual void PullProgressFromState();
    void EnableItem(int id, bool enable);
    void ShowItem(int id, bool show);
    void SetItemLabel(int id, const wxString& text);
    void RepaintPreview();

private:
    void BindControls();
    void SetControlTexts();
    void OnTimerEvent(wxTimerEvent& event);
    void OnGridRowColChange(CGridNotifyEvent& event);
    void OnPreviewClick(const wxPoint& at);
    void OnZoom();
    void OnNextPage();
    void OnPreviousPage();
    void OnSplitPatches();
    void OnAutoScroll();
    void OnAverage();
    void OnViewData();
    void OnViewGraph();
    void OnResume();
    void OnExport();
    void OnImport();
    void OnDeviceOptions();
    void OnReadStrips();
    void OnReadPatches();
    void CreateScrollBars();
    // The chart's pages printed on a 0-based sheet, in order.
    std::vector<int> PagesOnSheet(int sheet) const;
    // The block and cell (column, row as drawn) of a patch; false when the
    // patch is not on the sheet shown.
    bool CellOfPatch(int patch, const PreviewBlock** block, int* column, int* row) const;
    void UpdateDataExchange(bool save);
    void WriteGridRow(int patch, int chartIndex);
    void WriteBaseCellListing();
    void HoldForDialog(bool hold);
    void StopThread(bool pump);
    // Ends what the drivers can still ask of the page (on leaving it).
    void DetachDriverPrompts();
    void PumpMessages();
    CGridModel* Grid() const;

    const char* m_pszClassName;
    CGridCtrl* m_pGrid = nullptr;
    CGridModel* m_pGridModel = nullptr;
    wxScrollBar* m_pVScroll = nullptr;
    wxScrollBar* m_pHScroll = nullptr;
    wxTimer m_timer;
    int m_rowsWritten = 0;
    std::unique_ptr<CMeasuringThread> m_thread;
    std::unique_ptr<CWxPromptService> m_prompts;
    // What the drivers ask through: a driver left running when the page
    // goes holds this, never the page's own service.
    std::shared_ptr<CDetachablePromptService> m_driverPrompts;
    std::mutex m_progressLock;
    std::unique_ptr<CCancelDlgManager> m_progress;
    wxWindow* m_progressParent = nullptr;
    std::unique_ptr<InstrumentConfig> m_instrumentConfig;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    std::string m_logFolder;
    std::atomic<int> m_showPageRequest{0};
    std::atomic<int> m_scanChanged{0};
    bool m_started = false;
};
