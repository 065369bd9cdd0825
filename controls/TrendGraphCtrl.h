#pragma once
// The display-evaluation trend: one point per evaluation by time (scrolling
// horizontally) and average delta E, joined by a line, points that start a
// new profile in red. Integer value labels sit in a band left of the plot,
// date labels and day lines on the time axis. Hovering a point tells the
// owner (EVT_CONTROL_NOTIFY code 257, GetClientData() = TrendRecord*);
// leaving the points sends code 258.

#include "controls/TrendGraphAxis.h"
#include "core/TrendFile.h"

#include <wx/control.h>
#include <wx/scrolbar.h>

#include <algorithm>
#include <vector>

class CTrendGraphCtrl : public wxControl
{
    wxDECLARE_DYNAMIC_CLASS(CTrendGraphCtrl);

public:
    enum { kScrollBarId = 1001, kDateFormatString = 2493 };

    CTrendGraphCtrl();
    CTrendGraphCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = 0);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // Once the window has its font.
    void InitControl();
    void RemoveAllEntries();
    bool AddEntry(const tgEntry* entry);
    void UpdateValueRange();
    void ComputeValueAxis();
    void SetValueRange(double low, double high);
    void SetStartTime(std::time_t start);
    void SetDaysShown(int days);
    std::time_t GetFirstEntryTime() const { return static_cast<std::time_t>(m_firstTime); }

    // Scrolls as the scroll bar's codes ask (wxEVT_SCROLL_* types); thumb for THUMBTRACK.
    void ScrollBy(wxEventType code, int thumb = 0);

    // Geometry and state, for owners and tests.
    wxRect GetGraphRect() const;
    int TimeToX(std::time_t t) const { return m_time.TimeToX(t); }
    int ValueToY(double v) const { return m_value.ValueToY(v); }
    int GetTickValue(int i) const { return m_value.GetTickValue(i); }
    int GetTickCount() const { return m_value.tickCount; }
    double GetValueLow() const { return m_value.valueLow; }
    double GetValueHigh() const { return m_value.valueHigh; }
    int GetDaysShown() const { return m_time.daysShown; }
    int GetScrollPosition() const { return m_nScrollPos; }
    int GetScrollLimit() const { return std::max(0, m_nContentWidth - m_time.plotWidth); }
    int GetLineStep() const { return m_nLineStep; }
    int GetPageStep() const { return m_nPageStep; }
    int GetDotRadius() const { return m_nDotRadius; }
    int GetLabelHeight() const { return m_nLabelHeight; }
    // Which date labels the current day width allows: 0 month/day, 1 day, 2 none.
    int GetDateLabelFormat();
    // The entry under a client point, -1 for none.
    int HitTest(const wxPoint& client) const;
    bool IsHovering() const { return m_bHovering; }

    bool m_bWantsArrows = false;
    wxCursor m_cursor;

private:
    void UpdateLayout();
    void UpdateScrollBar();
    void DrawGrid(wxDC& dc, const wxRect& area);
    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent&);
    void OnScroll(wxScrollEvent&);
    void OnMotion(wxMouseEvent&);
    void OnLeave(wxMouseEvent&);
    bool SendLeaveNotify(); // false when the owner destroyed the graph

    std::vector<tgEntry> m_entries;
    TrendValueAxis m_value;
    TrendTimeAxis m_time;
    int m_nDotRadius = 2;
    int m_nLabelWidth = 0;
    int m_nLabelHeight = 0;
    double m_dEntryMin = 10000.0, m_dEntryMax = 0.0;
    std::int64_t m_firstTime = 0x7FFFFFFF, m_lastTime = 0;
    wxScrollBar* m_pScrollBar = nullptr;
    int m_nLineStep = 1, m_nPageStep = 1;
    int m_nScrollPos = 0;
    int m_nContentWidth = 0;
    bool m_bHovering = false;
    int m_nHovered = -1;
};
