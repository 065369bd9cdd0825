#pragma once
// "Monitor Color Trends": the average difference of every evaluation in the
// trend file over time, over a week, a month or the whole trend. Pointing
// at a point shows its profile, date and value; Reset keeps only the most
// recent point (the old file stays beside it as ".last").

#include "display/DisplayMessageIds.h"
#include "display/ViewPage.h"
#include "core/TrendFile.h"

#include <cstdint>
#include <ctime>
#include <list>

class CTrendGraphCtrl;

enum : int {
    IDD_VIEW_EVAL_TREND = 8009,
    IDC_TREND_GRAPH = 1074,
    IDC_TREND_PROFILE = 1711,
    IDC_TREND_VIEW = 1712,
    IDC_TREND_DATE = 1713,
    IDC_TREND_DELTA_E = 1714,
    IDC_TREND_RESET = 1715,
};

class CViewEvalTrendPage : public CViewPage
{
public:
    using CViewPage::CViewPage;
    enum : std::intptr_t { kWeek = 101, kMonth = 102, kWhole = 103 };

    int GetTemplateId() override { return IDD_VIEW_EVAL_TREND; }
    int GetTitleStringId() override { return IDS_TITLE_COLOR_TRENDS; }
    int GetNextPageId() override { return 0; }
    int GetBackPageId() override { return -1; }
    void ExchangeDocData(bool load) override;

    void OnViewChange();
    void OnReset();
    // Reads the trend file into the graph.
    void LoadTrend();
    void ApplyViewRange();

    CTrendGraphCtrl* GetGraph() const { return m_graph; }
    const std::list<TrendRecord>& GetRecords() const { return m_records; }
    std::intptr_t GetViewRange() const { return m_viewRange; }
    // Where a view range starts for an earliest point at t (local midnight),
    // and how many days it shows (-1: to the last point).
    static std::time_t ViewStart(std::intptr_t range, std::time_t t, int* days);
    // The value axis' top for the largest average difference.
    static double ValueAxisTop(double largest);
    // The detail text of an evaluation date (long date and time without
    // seconds in the user's locale; empty when it is no date).
    static wxString DateText(std::time_t t);

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void ShowDetails(const TrendRecord* record);

    CTrendGraphCtrl* m_graph = nullptr;
    std::intptr_t m_viewRange = kWeek;
    std::list<TrendRecord> m_records;
};
