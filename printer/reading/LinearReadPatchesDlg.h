#pragma once
// The linearization reading pages: the printed linearization target (one
// row of tint steps per ink channel) is measured on the reading page of the
// instrument, and a graph panel shows each channel's steps as the engine
// values them. What both pages add to their reading page lives in
// CLinearReadPage; the pages themselves only differ in their base and in
// where they go next.

#include "printer/reading/LinearGraphPanel.h"
#include "printer/PrinterWizard.h"
#include "printer/PrinterMessageIds.h"
#include "printer/reading/ReadPatchesDlg.h"
#include "printer/ProofPrintDoc.h"
#include "printer/chart/PatchChart.h"

#include <algorithm>
#include <vector>

template <class Base>
class CLinearReadPage : public Base
{
public:
    using Base::Base;

    int IsLinear() override { return 1; }
    int GetTitleStringId() override { return IDS_TITLE_READ_LINEAR_PATCHES; }

    void UpdateGraph() override
    {
        this->m_viewDifference = m_graph.IsDifferenceView() ? 1 : 0;
        // What the reading side stored so far, as it is now.
        const int count = this->GetMeasuredCount();
        std::vector<double> shown;
        {
            const std::unique_lock<std::mutex> lock = this->LockValues();
            if (const double* values = this->GetMeasuredValues(); values && count > 0)
                shown.assign(values, values + 3 * static_cast<std::size_t>(count));
        }
        m_graph.Update(shown.empty() ? nullptr : shown.data(), count);
    }

    void ShowGraphControls(bool show) override
    {
        Base::ShowGraphControls(show);
        m_graph.ShowControls(show);
    }

    void ExchangeDocData(bool load) override
    {
        CProofPrintDoc* doc = this->GetPrintDoc();
        if (!doc)
            return;
        if (load)
            LoadFromDocument(*doc);
        else
            StoreInDocument(*doc);
    }

    CLinearGraphPanel& GetGraphPanel() { return m_graph; }

    // An existing profile is updated with a new linearization.
    bool IsRelinearizing()
    {
        CProofPrintDoc* doc = this->GetPrintDoc();
        return doc && doc->GetProfileAction() == kActionUpdateProfile && doc->m_bDoReLinearize;
    }

protected:
    // Before the reading page starts: the target's chart and channels.
    void PrepareLinearTarget()
    {
        CProofPrintDoc* doc = this->GetPrintDoc();
        this->m_pChart = nullptr;
        this->m_gridBlock = 0;
        if (!doc) {
            m_graph.SetChannelCount(0);
            return;
        }
        this->m_mediaId = doc->m_nLinearMedia;
        CPatchChart* chart = nullptr;
        if (SUCCEEDED(doc->BuildLinearizationTarget(&chart)) && chart) {
            this->m_pChart = chart;
            this->m_gridBlock = this->m_pChart->GetPatchesPerRow(0);
        }
        m_graph.SetChannelCount(doc->GetChannelCount(doc->GetSelectedPrinterType()));
    }

    // After the reading page started: the graph panel.
    void StartGraphPanel()
    {
        if (!this->m_pWnd)
            return;
        m_graph.SetDifferenceView(false);
        this->m_viewDifference = 0;
        m_graph.Create(*this, this->GetPrintDoc(), this->GetMeasuredCount(), [this] { UpdateGraph(); });
        UpdateGraph();
        ShowGraphControls(this->m_viewMode == 1);
    }

    void OnDestroy() override
    {
        Base::OnDestroy();
        m_graph.Detach();
    }

    int NextAfterReading() { return IsRelinearizing() ? kCreatePrintProfilePage : kColorOptionsPage; }

    // The document's readings (count triples) into the page's values.
    virtual void TakeDocumentReadings(const double* values, int count)
    {
        if (values && this->m_measuredValues) {
            const std::unique_lock<std::mutex> lock = this->LockValues();
            const int n = std::clamp(count, 0, this->m_patchCount);
            std::copy(values, values + 3 * n, this->m_measuredValues);
            for (int i = n - 1; i >= 0; --i) {
                const double* v = this->m_measuredValues + 3 * i;
                if (v[0] >= -128 && v[0] <= 128 && v[1] >= -128 && v[1] <= 128 && v[2] >= -128 && v[2] <= 128) {
                    this->m_lastValidPatch = i;
                    break;
                }
            }
        }
        this->FindNextUnreadPatch();
        this->SetValuesChanged(1);
    }

    // How many of the page's values go back to the document: up to the
    // last read patch.
    virtual int ReadingsCountForDocument()
    {
        const double* values = this->GetMeasuredValues();
        const int total = this->GetMeasuredCount();
        return values ? std::clamp(this->m_lastValidPatch + 1, 0, std::max(total, 0)) : 0;
    }

    CLinearGraphPanel m_graph;

private:
    void LoadFromDocument(CProofPrintDoc& doc)
    {
        this->m_autoScroll = doc.m_bLinearAutoScroll ? 1 : 0;
        this->m_splitPatches = doc.m_bLinearSplitPatches ? 1 : 0;
        this->m_viewMode = doc.m_nLinearViewSelection;
        int count = 0;
        ColorValue* patches = nullptr;
        doc.GetLinearPatches(&count, &m_patchSpace, &patches);
        this->m_patches = patches;
        this->m_patchCount = patches ? std::max(count, 0) : 0;
        this->AllocateValues();
        const std::span<const double> readings = doc.LinearReadings();
        TakeDocumentReadings(readings.empty() ? nullptr : readings.data(), static_cast<int>(readings.size() / 3));
    }

    void StoreInDocument(CProofPrintDoc& doc)
    {
        doc.m_bLinearAutoScroll = this->m_autoScroll ? 1 : 0;
        doc.m_bLinearSplitPatches = this->m_splitPatches ? 1 : 0;
        doc.m_nLinearViewSelection = this->m_viewMode == 1 ? 1 : 0;
        // The values the page read into become the document's readings, and
        // the whole page goes to the engine's set once.
        doc.CommitLinearReadings(this->ValuesBuffer(), ReadingsCountForDocument());
        const double* values = this->GetMeasuredValues();
        const int count = values ? std::max(this->GetMeasuredCount(), 0) : 0;
        doc.PushLinearPageToEngine({values, 3 * static_cast<std::size_t>(count)});
    }

    std::uint32_t m_patchSpace = 0;
};

// Linearization reading with spot and scanning instruments.
class CLinearReadPatchesDlg : public CLinearReadPage<CReadPatchesDlg>
{
public:
    explicit CLinearReadPatchesDlg(CProofPrintDoc* doc) : CLinearReadPage<CReadPatchesDlg>(doc, "CLinearReadPatchesDlg") {}
    int GetNextPageId() override { return NextAfterReading(); }
    int GetBackPageId() override;

protected:
    bool OnInitDialog() override;
};
