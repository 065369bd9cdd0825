#pragma once
// "Evaluate Colors": how well the monitor's profile reproduces a set of
// reference colours. Each reference Lab goes through the profile to display
// RGB, is shown under the instrument and read back; the list shows the
// difference. The set can be edited, loaded and saved, a run saved as a
// report, and the average difference of a complete run goes into the trend
// file when the user moves on.

#include "display/DisplayMessageIds.h"
#include "core/Outcome.h"
#include "display/format/EvalSwatchFile.h"
#include "display/ViewBasePage.h"
#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <list>

class CColorsEvalListBox;
class wxGauge;

enum : int {
    IDD_VIEW_EVAL_READ = 8007,
    IDC_EVAL_TREND_CHECK = 1077,
    IDC_EVAL_LOAD_CHART = 1097,
    IDC_EVAL_SAVE_CHART = 1098,
    IDC_EVAL_INTRO = 1701,
    IDC_EVAL_SET_COLOR = 1702,
    IDC_EVAL_CLEAR_COLOR = 1703,
    IDC_EVAL_SAVE_REPORT = 1704,
    IDC_EVAL_LIST = 1709,
    IDC_EVAL_GAMUT_NOTE = 1710,
};

class CViewEvalReadPage : public CViewBasePage
{
public:
    explicit CViewEvalReadPage(CProofViewDoc* doc);
    ~CViewEvalReadPage() override;

    int GetTemplateId() override { return IDD_VIEW_EVAL_READ; }
    int GetTitleStringId() override { return IDS_TITLE_EVALUATE_COLORS; }
    int GetNextPageId() override;
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;

    int OnReading(int index, const _viewReading& reading) override;
    COLORREF GetPatchColor(int index) override;
    void StopMeasuring() override;

    // The commands.
    void OnMeasure();
    void OnSetColor();
    void OnClearColor();
    void OnLoadChart();
    void OnSaveChart();
    void OnSaveReport();

    // Shows the colours of a swatch file (one empty entry when it gives
    // none); whether it gave any.
    int LoadSwatchFile(const wxString& path);
    // Display RGB of a Lab colour through the profile; grey 128 and 0
    // without the transform.
    int LabToDisplayRgb(const double* lab, std::uint8_t* rgb);
    // Whether the profile reproduces the colour within 5 delta E.
    int IsLabInGamut(const double* lab);
    // Appends the average difference of the list to the trend file; 0 (and
    // the message) when it cannot be written.
    int AppendTrendRecord();

    CColorsEvalListBox* GetColorList() const { return m_colorList; }
    bool HasTransforms() const { return m_displayTransform && m_gamutTransform; }
    int IsMeasured() const { return m_measured; }
    int IsTrendPending() const { return m_trendPending; }
    int GetSampleCount() const { return m_sampleCount; }
    double GetWhiteY() const { return m_whiteY; }

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    COutcome SetupTransforms();
    void ReleaseTransforms();
    void UpdateControls(bool measuring, bool refresh);
    void UpdateSelectionButtons();
    void UpdateGamutNote();
    // The reading as the entry's measurement; false when it gives no Lab.
    bool ApplyReading(celbEntry& entry, const _viewReading& reading);
    void NormalBackground();
    void EndRun();
    void ShowItem(int id, bool show);
    void EnableItem(int id, bool enable);

    CColorsEvalListBox* m_colorList = nullptr;
    wxGauge* m_progress = nullptr;
    int m_includeInTrend = 1;
    int m_measured = 0;
    int m_trendPending = 0;
    wxString m_sampleFormat;
    std::list<celbEntry> m_runList;
    int m_sampleCount = 0;
    std::list<celbEntry>::iterator m_runNode;
    int m_runIndex = 0;
    double m_whiteY = 100.0;
    double m_adaptation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    CmsPtr<ICmsColorTransform> m_displayTransform;
    CmsPtr<ICmsColorTransform> m_gamutTransform;
    bool m_readingFailed = false;
    bool m_closing = false;
};
