#pragma once
// The target chart read by the strip reader, column by column. The
// geometry is fixed, every column is framed by grey slots and carries its
// number in coloured octal digits (CStripChartPatchSet), and the first
// sheet of each part carries an identification code strip beside the
// patches that tells the reader the layout and size of the target. Targets
// of more than 2500 patches may be split into two parts, each with its own
// code strip and label.

#include "printer/chart/PatchChart.h"

#include <memory>
#include <string>
#include <vector>

class CStripPatchChart : public CPatchChart
{
public:
    static constexpr int kPartPatches = 2500;
    static constexpr int kCodePatches = 21;

    CStripPatchChart();
    ~CStripPatchChart() override;

    // Letter and A4 keep 14.224 mm at the top and bottom.
    bool SetPaperById(int id) override;
    bool Layout(const double* values, int count) override;

    int GetRowsOnPage(int page) const override;
    int GetColumnsOnPage(int page) const override;
    // Without includeAll: the patches only, not the framing slots.
    int GetPatchCountOnPage(int page, bool includeAll) const override;
    int GetSlotCountOnPage(int page) const override;
    int GetPatchCount(bool slots) const override;
    int GetPatchRowsOnPage(int page) const override;
    bool RenderRow(int sheet, int row, std::uint8_t* buffer, int size) override;
    bool RenderPatchRow(int page, int row, std::uint8_t* tile, int size) override;

    void SetFirstPartLabel(const std::string& text) { m_firstPartLabel = text; }
    void SetTwoParts(bool on) { m_twoParts = on; }
    void SetSecondPartLabel(const std::string& text) { m_secondPartLabel = text; }
    int GetPartCount() const { return m_secondPartPages > 0 ? 2 : 1; }
    // part 2: the second part, any other: the first.
    int GetPatchCountOfPart(int part, bool slots) const;
    int GetPageCountOfPart(int part) const { return part == 2 ? m_secondPartPages : m_firstPartPages; }
    void SetTargetKind(int kind) { m_targetKind = kind; }
    int GetTargetKind() const { return m_targetKind; }
    void SetSixColourVariant(bool on) { m_sixColourVariant = on; }
    bool GetSixColourVariant() const { return m_sixColourVariant; }

    std::unique_ptr<CChartBitmap> MakePartLabel(int sheet);
    std::unique_ptr<CChartBitmap> MakeColumnNumbers(int page);
    bool RenderIdCode(int row, std::uint8_t* buffer, int size, int part);
    bool RenderPartLabelRow(int row, std::uint8_t* buffer, int size);
    bool RenderColumnNumbersRow(int page, int row, std::uint8_t* buffer, int size);
    // 21 pixels of the chart's colour type, position 0 first.
    std::vector<std::uint8_t> MakeIdCode(int patchCount, int part) const;
    // Only the first sheet of each part: its part (1 or 2).
    bool GetPartOfSheet(int sheet, int* part) const;

protected:
    bool PrepareSheet(int sheet) override;
    // The patch set of a page's part and the page within it; null when the
    // page does not exist.
    CChartPatchSet* PartOfPage(int page, int* localPage) const;
    bool IsLastPageOfPart(int page) const;

    std::unique_ptr<CChartBitmap> m_columnNumberBitmap;
    std::unique_ptr<CChartBitmap> m_partLabelBitmap;
    std::string m_firstPartLabel;
    std::string m_secondPartLabel;
    bool m_twoParts = false;
    int m_firstPartPages = 0;
    int m_secondPartPages = 0;
    std::unique_ptr<CChartPatchSet> m_secondPartSet;
    int m_targetKind = 1;
    bool m_sixColourVariant = false;
};
