#pragma once
// The model of a printable colour target: the paper, the tiles that carry
// the patches, the grid of patches in a tile, and how a list of patch
// colours is spread over pages (one tile's worth of slots), tiles and sheets
// (one printed image of one or more tiles side by side). All geometry is
// kept in whole device pixels at the chart's resolution; setters take mm and
// getters give mm.
//
// The measuring drivers read the chart through IPatchChart. Their "row" is
// a line of patches along the paper's y axis, that is one of our columns;
// their "patches per row" are our rows (less the column-start marker, which
// they count as a leading cell).

#include "engine/CmsInterfaces.h"
#include "instruments/PatchChart.h"
#include "printer/chart/ChartPatchSet.h"
#include "printer/chart/ChartRaster.h"
#include "printer/chart/ChartRecords.h"
#include "printer/model/PrintDocCore.h"

#include <memory>
#include <string>

class CPatchChart : public IPatchChart, public IPrintTargetChart
{
public:
    // Tiles side by side on one sheet at most; the per-sheet bitmaps hold
    // this many.
    static constexpr int kMaxTilesAcross = 6;
    static constexpr int kInfoPairs = 14;
    static constexpr int kTileInfoLines = 7;

    CPatchChart();
    ~CPatchChart() override;
    CPatchChart(const CPatchChart&) = delete;
    CPatchChart& operator=(const CPatchChart&) = delete;

    // ---- settings ------------------------------------------------------------
    virtual void SetPaperSize(double widthMm, double heightMm);
    // 1 Letter, 2 Legal, 3 Tabloid, 4 A4, 5 A3 with their paper margins.
    virtual bool SetPaperById(int id);
    virtual void SetPaperMargins(double left, double right, double top, double bottom);
    virtual void SetMaxTileSize(double widthMm, double heightMm);
    virtual void SetMinTileSize(double widthMm, double heightMm);
    virtual void SetTileMargins(double left, double right, double top, double bottom);
    virtual void SetPatchSize(double widthMm, double heightMm);
    // The row gap follows every row; the column gap lies between columns.
    virtual void SetPatchSpacing(double rowGapMm, double columnGapMm);
    virtual void SetScrambled(bool scrambled) { m_scrambled = scrambled; }
    virtual void SetSeparatorCheck(bool check) { m_separatorMode = check ? 1 : 0; }
    virtual void SetSeparatorMode(int mode) { m_separatorMode = mode; }
    virtual void SetColumnStartMarkers(bool on) { m_columnStartMarkers = on; }
    virtual void SetCutMarks(bool horizontal, bool vertical)
    {
        m_cutLinesHorizontal = horizontal;
        m_cutLinesVertical = vertical;
    }
    virtual void SetCutFrame(bool on) { m_cutFrame = on; }
    virtual void SetRotateAlternateTiles(bool on) { m_rotateAlternateTiles = on; }
    // Kept only when positive.
    virtual void SetRequestedRows(int rows);
    virtual void SetRequestedColumns(int columns);
    virtual void SetFitPatches(bool on) { m_fitPatches = on; }
    // The paper-edge mode stays off whatever is asked.
    virtual void SetMarginsFromPaperEdge(bool /*on*/) { m_marginsFromPaperEdge = false; }
    virtual void SetFixedTileWidth(bool on) { m_fixedTileWidth = on; }
    virtual void SetSideBars(const ChartSideBars& bars) { m_sideBars = bars; }
    virtual void SetMultipleTiles(bool on) { m_multipleTiles = on; }
    // 0 none, 1 right of the sheet, 2 below the tiles, 3 and 4 at the right
    // edge inside each tile.
    virtual void SetInfoPlacement(int placement) { m_infoPlacement = placement; }
    virtual void SetMarks(const ChartMarks& marks) { m_marks = marks; }
    virtual void SetBalanceLastPage(bool on) { m_balanceLastPage = on; }
    virtual void SetRowLabelStrip(bool on) { m_rowLabelStrip = on; }
    // 2, 6 (RGB 8/16-bit), 7 (CMYK), 105..108 and 205..208 (5..8 inks);
    // false and no change for others.
    virtual bool SetColorType(int type);
    // Pixels per cm for later settings and layouts.
    virtual void SetResolution(double pixelsPerCm);
    virtual void SetLabelStyle(int style) { m_labelStyle = style; }
    virtual bool SetInfoText(int index, const std::string& key, const std::string& value);
    virtual void ClearInfoText();
    // Key and value of an information pair; empty past the pairs.
    std::string GetInfoKey(int index) const { return index >= 0 && index < kInfoPairs ? m_infoKeys[index] : std::string(); }
    std::string GetInfoValue(int index) const
    {
        return index >= 0 && index < kInfoPairs ? m_infoValues[index] : std::string();
    }
    virtual bool SetTileInfoText(int line, const std::string& key, const std::string& value, int tile);
    virtual void ClearTileInfoText();
    // The transform from device values to Lab used for separator colours.
    virtual void SetEngine(ICmsTranslator* engine);
    virtual void SetLimitsFilePath(const std::string& path) { m_limitsPath = path; }

    // Lays out count patches of channels-per-pixel values in 0..1. False
    // (E_INVALIDARG or E_OUTOFMEMORY recorded, see LastResult) only for
    // missing values or when memory is short; a page too small for a patch
    // lays out with no rows or columns and no pages.
    virtual bool Layout(const double* values, int count);
    HRESULT LastResult() const { return m_lastResult; }

    // ---- queries -------------------------------------------------------------
    int GetSheetCount() const override { return m_sheetCount; }
    virtual void GetPaperMargins(double* left, double* right, double* top, double* bottom) const;
    int GetPageCount() const override { return m_pageCount; }
    // page < 0: the general count.
    virtual int GetRowsOnPage(int page) const;
    virtual int GetColumnsOnPage(int page) const;
    virtual bool GetPatchSize(double* widthMm, double* heightMm) const;
    virtual bool GetTileSize(double* widthMm, double* heightMm) const;
    virtual bool GetPaperSize(double* widthMm, double* heightMm) const;
    // Row gap, column gap.
    virtual bool GetPatchSpacing(double* rowGapMm, double* columnGapMm) const;
    virtual int GetPatchCountOnPage(int page, bool includeMarkers) const;
    virtual int GetSlotCountOnPage(int page) const;
    virtual double GetResolution() const { return m_resolution; }
    virtual int GetInfoPlacement() const { return m_infoPlacement; }
    virtual int GetLabelStyle() const { return m_labelStyle; }
    virtual void GetMarks(ChartMarks* marks) const
    {
        if (marks)
            *marks = m_marks;
    }
    // Centre in mm on the paper of the first patch (corner 0), the last patch
    // of the first column (1) or the first patch of the last column (2).
    virtual bool GetCornerPatchCentre(int corner, double* x, double* y, int page) const;
    // Slots (true) or patches; 0 without a laid-out set.
    int GetPatchCount(bool slots) const override;
    virtual void GetCutMarks(bool* horizontal, bool* vertical) const;
    virtual bool GetSideBars(ChartSideBars* bars) const;
    virtual bool GetLeftBarOrigin(int /*unused*/, double* x, double* y) const;
    virtual bool GetLeftBarExtent(int page, double* width, double* length) const;
    virtual bool GetRightBarOrigin(int /*unused*/, double* x, double* y) const;
    virtual bool GetRightBarExtent(int page, double* width, double* length) const;
    virtual bool GetPatchAreaOrigin(double* x, double* y) const;
    virtual bool GetRowLabelStrip() const { return m_rowLabelStrip; }
    virtual void GetTileMargins(double* left, double* right, double* top, double* bottom) const;
    virtual bool GetBalanceLastPage() const { return m_balanceLastPage; }
    virtual bool GetMaxTileSize(double* widthMm, double* heightMm) const;
    virtual bool GetCutFrame() const { return m_cutFrame; }
    // Rows less the column-start marker.
    virtual int GetPatchRowsOnPage(int page) const;
    virtual bool GetSlotPosition(int slot, int* row, int* column) const;
    virtual int GetSlotIndex(int page, int row, int column) const;
    int GetPageOfPatch(long index) const override;
    virtual int PatchToSlot(int index) const;
    virtual bool GetSheetSize(double* widthMm, double* heightMm) const;
    // Where the layout puts the printed picture's corner on its page, mm:
    // centred across the paper, below the top margin.
    void GetPictureOrigin(double* left, double* top) const;
    virtual bool HasNoPaperMargins() const;
    // Puts a limits file's values over the patch set's separator limits.
    virtual bool ReadLimitsFile();

    int GetColorType() const { return m_colorType; }
    int GetChannels() const { return m_channels; }
    int GetBytesPerChannel() const { return m_bytesPerChannel; }
    int GetTilesAcross() const { return m_tilesAcross; }
    int GetSeparatorMode() const { return m_separatorMode; }
    bool GetScrambled() const { return m_scrambled; }
    bool GetColumnStartMarkers() const { return m_columnStartMarkers; }
    int GetImageWidth() const { return m_imageWidth; }
    int GetImageHeight() const { return m_imageHeight; }
    double GetInfoBand() const { return m_infoBand; }
    CChartPatchSet* GetPatchSet() const { return m_patchSet.get(); }
    // The patch index printed in a slot, -1 for a marker or a slot past the
    // patches.
    int SlotToPatch(int slot) const;

    // ---- the measuring drivers' view -------------------------------------------
    int GetRowsOfPage(int page) const override;
    int GetPatchesPerRow(int page) const override;
    int GetPatchesOfPage(int page, int flag) const override;
    long GetPatchCount(int flag) const override;
    void GetPatchSize(double& first, double& second) const override;
    void GetPatchSpacing(double& x, double& y) const override;
    void GetGridOrigin(double& x, double& y) const override;
    void GetPageSize(double& width, double& height) const override;
    long GetChartPatch(int page, int column, int row) const override;
    int GetLeadingPatches() const override { return m_columnStartMarkers ? 1 : 0; }
    // The side bars left and right of the grid, on the page (first page's length).
    bool GetAlignmentMarks(ChartMark& left, ChartMark& right) const override;
    bool GetGridPosition(long index, ChartGridPosition& position) const override;
    // Pages fill the sheets tile by tile, left to right; every second tile
    // across is turned when alternate tiles are.
    bool GetPagePlacement(int page, ChartPagePlacement& placement) const override;

    // ---- unit conversions at the chart's resolution ------------------------
    int MillimetresToPixels(double mm) const;
    int MillimetresToPixelsUp(double mm) const;
    int MillimetresToPixelsRounded(double mm) const;
    double PixelsToMillimetres(double pixels) const;

protected:
    // Paper-edge step of the layout (only with the paper-edge mode).
    virtual bool MergePaperMargins();
    // Grows the patches while count still fit; false when not even one
    // pixel more fits.
    virtual bool GrowPatchesToFit(int count);
    bool IsLastPage(int page) const { return m_pageCount > 0 && page == m_pageCount - 1; }
    int LabelBand() const;
    // Width and length of a side bar beside a page's patches.
    bool GetBarExtent(bool on, int page, double* width, double* length) const;

    int m_colorType = 7;
    int m_channels = 4;
    int m_bytesPerChannel = 1;
    double m_resolution = 170.0 / 3.0;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    double m_paperWidthMm = 215.9;
    double m_paperHeightMm = 279.4;
    int m_paperWidth = 0;
    int m_paperHeight = 0;
    int m_paperMargins[4] = {}; // left, right, top, bottom
    int m_tileWidth = 0;
    int m_tileHeight = 0;
    int m_reportedTileWidth = 0;
    int m_reportedTileHeight = 0;
    int m_maxTileWidth = 0;
    int m_maxTileHeight = 0;
    int m_minTileWidth = 0;
    int m_minTileHeight = 0;
    int m_tileMargins[4] = {}; // left, right, top, bottom
    int m_patchWidth = 0;
    int m_patchHeight = 0;
    int m_rowGap = 0;
    int m_columnGap = 0;
    int m_rows = 0;
    int m_columns = 0;
    std::unique_ptr<CChartPatchSet> m_patchSet;
    CmsPtr<ICmsTranslator> m_engine;
    std::string m_infoKeys[kInfoPairs];
    std::string m_infoValues[kInfoPairs];
    std::string m_tileInfoKeys[kTileInfoLines * kMaxTilesAcross];
    std::string m_tileInfoValues[kTileInfoLines * kMaxTilesAcross];
    bool m_hasTileInfo = false;
    int m_pageCount = 0;
    int m_sheetCount = 0;
    int m_tilesAcross = 1;
    bool m_scrambled = false;
    int m_separatorMode = 0;
    bool m_columnStartMarkers = false;
    bool m_cutLinesHorizontal = false;
    bool m_cutLinesVertical = false;
    bool m_cutFrame = false;
    bool m_rotateAlternateTiles = false;
    bool m_fitPatches = true;
    bool m_marginsFromPaperEdge = false;
    bool m_fixedTileWidth = false;
    bool m_multipleTiles = true;
    bool m_narrowTile = false;
    bool m_balanceLastPage = false;
    ChartSideBars m_sideBars;
    int m_labelStyle = 0;
    std::unique_ptr<CChartBitmap> m_columnLabels[kMaxTilesAcross];
    bool m_rowLabelStrip = false;
    std::unique_ptr<CChartBitmap> m_rowLabelBitmap;
    std::unique_ptr<CChartBitmap> m_infoBitmaps[kMaxTilesAcross];
    int m_infoPlacement = 1;
    double m_infoBand = 6;
    ChartMarks m_marks;
    std::unique_ptr<CChartBitmap> m_markBitmaps[3];
    std::string m_limitsPath;

    // What the settings asked for; every layout starts from these, so laying
    // out again gives the same chart.
    int m_setPaperWidth = 0;
    int m_setPaperHeight = 0;
    int m_setTileMargins[4] = {};
    int m_setPatchWidth = 0;
    int m_setPatchHeight = 0;
    int m_requestedRows = 0;
    int m_requestedColumns = 0;
    HRESULT m_lastResult = S_OK;

    // ---- sheets as pixels (ChartRender*.cpp) ---------------------------------
    // Rows are sheet image width x channels x bytes per channel bytes,
    // pixels interleaved, 16-bit values in machine order. Text, labels and
    // marks are drawn once per sheet into the bitmaps above.
public:
    // The sheet as a TIFF, written beside path and renamed into place.
    virtual bool WriteTiff(const std::string& path, int sheet);
    // The sheet scaled by scale in (0, 1]; null when refused or failed.
    virtual std::unique_ptr<CChartBitmap> RenderPreview(int sheet, double scale);
    virtual std::unique_ptr<CChartBitmap> MakeColumnLabels(int page);
    virtual std::unique_ptr<CChartBitmap> MakeInfoText(int tile);
    virtual std::unique_ptr<CChartBitmap> MakeRowLabelStrip();
    virtual std::unique_ptr<CChartBitmap> MakeCrossMark(int mark);
    virtual std::unique_ptr<CChartBitmap> MakeArrowMark(int mark);
    virtual bool RenderRow(int sheet, int row, std::uint8_t* buffer, int size);
    // tile: the tile's start in the row, size: the bytes from there.
    virtual bool RenderPatchRow(int page, int row, std::uint8_t* tile, int size);
    virtual bool RenderPatchRowTurned(int page, int row, std::uint8_t* tile, int size);
    virtual bool RenderLabelRow(int page, int row, std::uint8_t* tile, int size);
    virtual bool RenderLabelRowTurned(int page, int row, std::uint8_t* tile, int size);
    virtual bool RenderInfoRow(int row, std::uint8_t* buffer, int size);
    virtual bool RenderCutMarks(int row, std::uint8_t* buffer, int size);
    virtual bool RenderLeftBar(int page, int row, std::uint8_t* buffer, int size);
    virtual bool RenderRightBar(int page, int row, std::uint8_t* buffer, int size);
    virtual bool RenderTopBar(int page, int row, std::uint8_t* buffer, int size);
    virtual bool RenderBottomBar(int page, int row, std::uint8_t* buffer, int size);
    virtual bool RenderFirstMark(int row, std::uint8_t* buffer, int size);
    virtual bool RenderSecondMark(int row, std::uint8_t* buffer, int size, int sheet);
    virtual bool RenderThirdMark(int row, std::uint8_t* buffer, int size, int sheet);
    // Row (row - firstRow) of the bitmap at pixel firstColumn, clipped.
    virtual bool CopyRasterRow(int row, std::uint8_t* buffer, int size, const CChartBitmap* bitmap, int firstRow,
                               int firstColumn);
    virtual bool RenderRowLabelStripRow(int row, std::uint8_t* buffer, int size);

protected:
    static constexpr int kMaxPixelBytes = 16;
    int PixelBytes() const;
    int TilesOnSheet(int sheet) const;
    void ChartColorPixel(ChartColor color, std::uint8_t* out) const;
    // Grid row of tile row y and whether y lies in its separator.
    bool PatchRowAt(int y, int* gridRow, bool* separator) const;
    bool RenderPatchCells(int page, int y, std::uint8_t* tile, int size, bool turned);
    int MarkSize() const;
    char MarkLetter(int mark) const;
    int PatchAreaBottom(int page) const;
    int PatchAreaRight(int page) const;
    bool RenderSideBar(int page, int row, std::uint8_t* buffer, int size, int x);
    bool RenderHorizontalBar(int page, int firstRow, int row, std::uint8_t* buffer, int size);
    void FreeSheetBitmaps();
    // Device values, separators and the sheet's bitmaps.
    virtual bool PrepareSheet(int sheet);
};
