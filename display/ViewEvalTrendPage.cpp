/*
 * Plots the records of the trend file and lets the user pick the span shown, read a point's
 * details by hovering and cut the trend down to its newest record. CreatePageWindow swaps template
 * placeholders for custom controls before OnInitDialog looks them up by id. The graph's entries
 * point into m_records, so LoadTrend empties and refills both together. ApplyViewRange has to
 * follow LoadTrend, because it works out the start from the graph's first entry. After OnDestroy
 * the null m_graph turns both into no-ops.
 */
#include "display/ViewEvalTrendPage.h"
#include "display/DisplayMessageIds.h"
#include "wizard/Shell.h"

#include "controls/ControlNotify.h"
#include "controls/IDCombo.h"
#include "controls/PanelTemplate.h"
#include "controls/TrendGraphCtrl.h"
#include "core/wx/Preferences.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/panel.h>

namespace {

constexpr int kViewFontKey = 101;

constexpr PanelControlId kViewEvalTrendPageNames[] = {
    {"IDC_TREND_GRAPH", IDC_TREND_GRAPH}, {"IDC_TREND_PROFILE", IDC_TREND_PROFILE},
    {"IDC_TREND_VIEW", IDC_TREND_VIEW},   {"IDC_TREND_DATE", IDC_TREND_DATE},
    {"IDC_TREND_DELTA_E", IDC_TREND_DELTA_E}, {"IDC_TREND_RESET", IDC_TREND_RESET},
};

std::filesystem::path TrendPath()
{
    return std::filesystem::path(std::string(GetPreferenceFilePath("TrendFile", "Trend Data.txt").utf8_str()));
}

} // namespace

bool CViewEvalTrendPage::CreatePageWindow(wxWindow* parent)
{
    if (!LoadPanelTemplate(parent, "IDD_VIEW_EVAL_TREND", kViewEvalTrendPageNames, m_pWnd))
        return false;
    // The graph takes the place the template keeps for it.
    if (wxWindow* place = m_pWnd->FindWindow(IDC_TREND_GRAPH)) {
        // The new control takes over the placeholder's parent, id, rectangle and name. The
        // placeholder has to go afterwards, or a lookup by this id could still find it instead of
        // the graph.
        auto* graph = new CTrendGraphCtrl(place->GetParent(), IDC_TREND_GRAPH, place->GetPosition(), place->GetSize(),
                                          wxBORDER_SIMPLE);
        graph->SetName(place->GetName());
        place->Destroy();
    }
    if (wxWindow* place = m_pWnd->FindWindow(IDC_TREND_VIEW)) {
        auto* combo = new CIDCombo(place->GetParent(), IDC_TREND_VIEW, place->GetPosition(), place->GetSize());
        combo->SetName(place->GetName());
        place->Destroy();
    }
    return true;
}

bool CViewEvalTrendPage::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    m_graph = dynamic_cast<CTrendGraphCtrl*>(GetDlgItem(IDC_TREND_GRAPH));
    if (m_graph) {
        if (wxFont* font = GetViewFont(kViewFontKey); font && font->IsOk())
            m_graph->SetFont(*font);
        m_graph->InitControl();
        // The client data of a hover is the record pointer that LoadTrend put into the entry;
        // leaving a point blanks the detail fields.
        m_graph->Bind(EVT_CONTROL_NOTIFY, [this](wxCommandEvent& e) {
            const int code = GetNotifyCode(e);
            if (code == kNotifyHover)
                ShowDetails(static_cast<const TrendRecord*>(e.GetClientData()));
            else if (code == kNotifyLeave)
                ShowDetails(nullptr);
        });
    }
    LoadTrend();
    ApplyViewRange();
    ShowDetails(nullptr);
    if (auto* combo = dynamic_cast<CIDCombo*>(GetDlgItem(IDC_TREND_VIEW))) {
        combo->AddStringResource(IDS_WEEK, kWeek);
        combo->AddStringResource(IDS_MONTH, kMonth);
        combo->AddStringResource(IDS_WHOLE, kWhole);
        // Selects the item whose data equals m_viewRange, so the items must have been added by
        // now.
        DDX_CBItemData(false, combo, m_viewRange);
        combo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnViewChange(); });
    }
    if (wxWindow* reset = GetDlgItem(IDC_TREND_RESET))
        reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); });
    return true;
}

void CViewEvalTrendPage::OnDestroy()
{
    CPageDialog::OnDestroy();
    m_graph = nullptr;
}

void CViewEvalTrendPage::ExchangeDocData(bool load)
{
    // Only saving has work to do: it reads the combo's choice into m_viewRange. Nothing is
    // exchanged with the document.
    if (load || !m_pWnd)
        return;
    if (wxWindow* combo = GetDlgItem(IDC_TREND_VIEW))
        DDX_CBItemData(true, combo, m_viewRange);
}

void CViewEvalTrendPage::ShowDetails(const TrendRecord* record)
{
    SetItemTextRedraw(IDC_TREND_PROFILE, record ? wxString::FromUTF8(record->profileName) : wxString());
    SetItemTextRedraw(IDC_TREND_DATE, record ? DateText(record->evalDate) : wxString());
    SetItemTextRedraw(IDC_TREND_DELTA_E, record ? wxString::Format("%.2f", record->deltaE) : wxString());
}

wxString CViewEvalTrendPage::DateText(std::time_t t)
{
    // A time of -1 gives an invalid wxDateTime and so an empty text.
    const wxDateTime when(t);
    if (!when.IsValid())
        return {};
    // The forms with a separator are removed first: "%H:%M:%S" becomes "%H:%M", while dropping the
    // bare "%S" first would leave a trailing colon. A format that doesn't spell out %S stays as it
    // is.
    wxString timeFormat = wxLocale::GetInfo(wxLOCALE_TIME_FMT);
    for (const char* seconds : {":%S", ".%S", "%S"})
        timeFormat.Replace(seconds, "");
    return when.Format(wxLocale::GetInfo(wxLOCALE_LONG_DATE_FMT)) + " " + when.Format(timeFormat);
}

void CViewEvalTrendPage::LoadTrend()
{
    if (!m_graph)
        return;
    // Entries go before the records they point to.
    m_graph->RemoveAllEntries();
    m_records.clear();
    CTrendFile file;
    const bool opened = file.OpenForRead(TrendPath());
    if (opened) {
        TrendRecord record;
        while (file.ReadRecord(record)) {
            int newProfile = 0;
            // Marks the first record of a different profile: records of profiles A, A, B get 0, 0,
            // 1. The very first record gets 0, as it has no predecessor.
            if (!m_records.empty()) {
                const TrendRecord& last = m_records.back();
                newProfile = record.profileName != last.profileName || record.profileDate != last.profileDate;
            }
            // A std::list keeps its elements in place as it grows, so the address handed to the
            // entry stays valid; a vector could move them.
            m_records.push_back(record);
            tgEntry entry;
            entry.Set(record.evalDate, record.deltaE, newProfile, &m_records.back());
            m_graph->AddEntry(&entry);
            record = TrendRecord{};
        }
        file.Close();
    }
    m_graph->UpdateValueRange();
    double largest = 0;
    for (const TrendRecord& r : m_records)
        largest = std::max(largest, r.deltaE);
    m_graph->SetValueRange(0.0, ValueAxisTop(largest));
    m_graph->ComputeValueAxis();
    m_graph->SetStartTime(m_graph->GetFirstEntryTime());
    // Without a trend file Reset stays as it was (it then only asks).
    if (wxWindow* reset = GetDlgItem(IDC_TREND_RESET); reset && opened)
        reset->Enable(m_records.size() > 1);
}

double CViewEvalTrendPage::ValueAxisTop(double largest)
{
    // Leaves about one unit above the largest value, within 10 to 25, and rounds up to a whole
    // number except for tiny fractions. A largest value of 3.2 gives 10, 12.3 gives 13.3 and then
    // 14, and 40 gives 25.
    const double v = std::clamp(largest + 1.0, 10.0, 25.0);
    return std::round(v + 0.499);
}

std::time_t CViewEvalTrendPage::ViewStart(std::intptr_t range, std::time_t t, int* days)
{
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // Midnight may lie on the other side of a daylight saving change from t, so mktime has to find
    // out itself.
    local.tm_isdst = -1;
    int shown = -1;
    if (range == kWeek) {
        // The Sunday on or before t.
        local.tm_mday -= local.tm_wday;
        // The day may drop below 1, which mktime carries into the month before: Wednesday the 2nd
        // gives day -1, the Sunday three days earlier.
        shown = 7;
    } else if (range == kMonth) {
        local.tm_mday = 1;
        shown = 31;
    }
    if (days)
        *days = shown;
    return std::mktime(&local);
}

void CViewEvalTrendPage::ApplyViewRange()
{
    if (!m_graph)
        return;
    int days = -1;
    const std::time_t start = ViewStart(m_viewRange, m_graph->GetFirstEntryTime(), &days);
    m_graph->SetStartTime(start);
    m_graph->SetDaysShown(days);
}

void CViewEvalTrendPage::OnViewChange()
{
    // Must come first, since ApplyViewRange works from m_viewRange and not from the combo.
    ExchangeDocData(false);
    ApplyViewRange();
    if (m_graph)
        m_graph->Refresh(true);
}

void CViewEvalTrendPage::OnReset()
{
    if (AppMessageBox(m_pWnd, MB_ICONERROR | MB_OKCANCEL, IDS_RESET_QUESTION) != IDOK)
        return;
    // With one point or none there is nothing to drop.
    if (m_records.size() < 2)
        return;
    const std::filesystem::path path = TrendPath();
    std::filesystem::path backup = path;
    backup += ".last";
    const std::string shown = path.string();
    // The old trend goes aside in one step (replacing an older ".last");
    // when it cannot, nothing has changed.
    std::error_code ec;
    std::filesystem::rename(path, backup, ec);
    if (ec) {
        AppWarningBox(m_pWnd, IDS_TREND_WRITE_ERROR, shown.c_str());
        return;
    }
    const TrendRecord last = m_records.back();
    CTrendFile file;
    bool ok = file.OpenForAppend(path) && file.AppendRecord(last);
    // Close stands on the left of && so that it runs even after a failed append, and its own
    // failure counts as a failed write.
    if (file.IsOpen())
        ok = file.Close() && ok;
    if (!ok) {
        // The old trend stays in the ".last" file.
        AppWarningBox(m_pWnd, IDS_TREND_WRITE_ERROR, shown.c_str());
        return;
    }
    LoadTrend();
    ApplyViewRange();
    if (m_graph)
        m_graph->Refresh(true);
}
