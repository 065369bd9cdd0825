#pragma once
// The reading page on the test's X server: a grid chart of any shape and a
// thin colour page that exchanges its target and values with the printer
// document, as the colour reading page will.

#include "core/ColorValue.h"
#include "engine/CmsTypes.h"
#include "instruments/PatchChart.h"
#include "patchread/ReadPatchesDlg.h"
#include "printer/ProofPrintDoc.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace readtest {

// count patches, perRow to a row, rowsPerPage rows to a printed page.
class CGridChart : public IPatchChart
{
public:
    CGridChart(int count, int perRow, int rowsPerPage, double patchW = 10, double patchH = 8)
        : m_count(count), m_perRow(perRow), m_rowsPerPage(rowsPerPage), m_w(patchW), m_h(patchH)
    {
    }
    int Rows() const { return (m_count + m_perRow - 1) / m_perRow; }
    int GetPageCount() const override { return (Rows() + m_rowsPerPage - 1) / m_rowsPerPage; }
    int GetRowsOfPage(int page) const override
    {
        if (page < 0)
            return m_rowsPerPage;
        return std::clamp(Rows() - page * m_rowsPerPage, 0, m_rowsPerPage);
    }
    int GetPatchesPerRow(int /*page*/) const override { return m_perRow; }
    int GetPatchesOfPage(int page, int /*flag*/) const override
    {
        return std::clamp(m_count - page * m_rowsPerPage * m_perRow, 0, m_rowsPerPage * m_perRow);
    }
    long GetPatchCount(int /*flag*/) const override { return m_count; }
    void GetPatchSize(double& first, double& second) const override
    {
        first = m_w;
        second = m_h;
    }
    void GetPatchSpacing(double& x, double& y) const override { x = y = 0; }
    void GetGridOrigin(double& x, double& y) const override { x = y = 10; }
    void GetPageSize(double& width, double& height) const override
    {
        width = 215.9;
        height = 279.4;
    }
    int GetPageOfPatch(long index) const override
    {
        return index < 0 || index >= m_count ? -1 : static_cast<int>(index / (m_perRow * m_rowsPerPage));
    }
    long GetChartPatch(int page, int column, int row) const override
    {
        const long index = (static_cast<long>(page) * m_rowsPerPage + column) * m_perRow + row;
        return index < m_count ? index : -1;
    }

private:
    int m_count, m_perRow, m_rowsPerPage;
    double m_w, m_h;
};

// What the document knows of the printed target: its patch count.
class CDocPatchCount : public IPrintTargetChart
{
public:
    explicit CDocPatchCount(int count) : m_count(count) {}
    int GetPatchCount(bool) const override { return m_count; }

private:
    int m_count;
};

// CMYK patches: a ramp through the four inks.
inline std::vector<ColorValue> MakeCmykPatches(int count)
{
    std::vector<ColorValue> patches(static_cast<std::size_t>(count));
    for (int p = 0; p < count; ++p) {
        patches[p] = ColorValue{};
        patches[p].kind = ColorKind::Cmyk16;
        ColorValueSet16(patches[p], p % 4, static_cast<std::uint16_t>((p * 2731) % 65536));
    }
    return patches;
}

// A colour reading page over a chart the test owns; the measured values go
// to and come from the document's acquired colour data.
class CTestReadPage : public CReadPatchesDlg
{
public:
    CTestReadPage(CProofPrintDoc* print, const IPatchChart* chart, std::vector<ColorValue> patches)
        : CReadPatchesDlg("CTestReadPage"), m_print(print), m_chart(chart), m_list(std::move(patches))
    {
    }
    int IsLinear() override { return 0; }
    int GetTitleStringId() override { return 2077; }
    // Pages over made-up charts measure nothing: no instrument is there.
    void StartMeasuring(int deviceId, int forceCalibration) override
    {
        if (m_measures)
            CReadPatchesDlg::StartMeasuring(deviceId, forceCalibration);
    }
    bool m_measures = false;
    void ExchangeDocData(bool load) override
    {
        if (load) {
            m_pChart = const_cast<IPatchChart*>(m_chart);
            m_gridBlock = m_chart ? m_chart->GetPatchesPerRow(0) : 0;
            m_mediaId = m_print->m_nColorMedia;
            m_patches = m_list.data();
            m_patchCount = static_cast<int>(m_list.size());
            AllocateValues();
            int count = 0;
            double* block = nullptr;
            m_print->GetAcquiredColorData(&count, &block);
            if (block && count > 0 && m_measuredValues) {
                const int n = std::min(count, m_patchCount);
                std::copy(block, block + 3 * n, m_measuredValues);
                m_lastValidPatch = n - 1;
                FindNextUnreadPatch();
            }
            return;
        }
        if (!m_measuredValues)
            return;
        double* block = CProofPrintDocCore::AllocMeasured(m_patchCount);
        if (!block)
            return;
        std::copy(m_measuredValues, m_measuredValues + 3 * m_patchCount, block);
        m_print->SetAcquiredColorData(m_patchCount, block);
    }

    // What tests look at.
    using CReadPatchesDlg::m_cellsAcross;
    using CReadPatchesDlg::m_cellsDown;
    using CReadPatchesDlg::m_firstPatch;
    using CReadPatchesDlg::m_readStrips;
    using CReadPatchesDlg::m_pageBitmap;
    using CReadPatchesDlg::m_patchWaitMs;

private:
    CProofPrintDoc* m_print;
    const IPatchChart* m_chart;
    std::vector<ColorValue> m_list;
};

} // namespace readtest
