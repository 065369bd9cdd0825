#include "controls/TrendGraphCtrl.h"

#include "controls/ControlNotify.h"
#include "core/wx/ResourceModule.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <cmath>

wxIMPLEMENT_DYNAMIC_CLASS(CTrendGraphCtrl, wxControl);

namespace {

const wxColour kGridColour(0xB6, 0xB6, 0xB6);

wxString FormatDate(const wxString& format, std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    if (!localtime_r(&tt, &local))
        return {};
    char buffer[64] = {};
    const std::string f = format.ToStdString(wxConvUTF8);
    if (std::strftime(buffer, sizeof buffer, f.c_str(), &local) == 0)
        return {};
    return wxString::FromUTF8(buffer);
}

wxString DateFormat()
{
    wxString format;
    if (!LoadStringResource(CTrendGraphCtrl::kDateFormatString, format) || format.empty())
        format = "%m/%d";
    return format;
}

} // namespace

CTrendGraphCtrl::CTrendGraphCtrl()
{
    m_time.start = 0;
}

CTrendGraphCtrl::CTrendGraphCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

bool CTrendGraphCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxControl::Create(parent, id, pos, size, style | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CTrendGraphCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &CTrendGraphCtrl::OnSize, this);
    Bind(wxEVT_MOTION, &CTrendGraphCtrl::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CTrendGraphCtrl::OnLeave, this);
    return true;
}

void CTrendGraphCtrl::InitControl()
{
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    const wxSize label = dc.GetMultiLineTextExtent("99.0 ");
    m_nLabelWidth = label.x + 1;
    m_nLabelHeight = label.y;
    m_value.labelHeight = m_nLabelHeight;
    if (!m_pScrollBar)
    {
        m_pScrollBar = new wxScrollBar(this, kScrollBarId, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
        m_pScrollBar->Bind(wxEVT_SCROLL_TOP, &CTrendGraphCtrl::OnScroll, this);
        m_pScrollBar->Bind(wxEVT_SCROLL_BOTTOM, &CTrendGraphCtrl::OnScroll, this);
        m_pScrollBar->Bind(wxEVT_SCROLL_LINEUP, &CTrendGraphCtrl::OnScroll, this);
        m_pScrollBar->Bind(wxEVT_SCROLL_LINEDOWN, &CTrendGraphCtrl::OnScroll, this);
        m_pScrollBar->Bind(wxEVT_SCROLL_PAGEUP, &CTrendGraphCtrl::OnScroll, this);
        m_pScrollBar->Bind(wxEVT_SCROLL_PAGEDOWN, &CTrendGraphCtrl::OnScroll, this);
        m_pScrollBar->Bind(wxEVT_SCROLL_THUMBTRACK, &CTrendGraphCtrl::OnScroll, this);
        m_pScrollBar->Bind(wxEVT_SCROLL_THUMBRELEASE, &CTrendGraphCtrl::OnScroll, this);
        m_pScrollBar->Bind(wxEVT_SCROLL_CHANGED, &CTrendGraphCtrl::OnScroll, this);
    }
    const int baseHeight = ConvertDialogToPixels(wxSize(0, 8)).y;
    m_nDotRadius = std::clamp(static_cast<int>(RoundHalfAway(baseHeight / 4.0)), 1, 10);
    UpdateLayout();
    ComputeValueAxis();
}

wxRect CTrendGraphCtrl::GetGraphRect() const
{
    return wxRect(m_time.plotLeft, m_value.plotTop, m_time.plotWidth, m_value.plotBottom - m_value.plotTop);
}

void CTrendGraphCtrl::UpdateLayout()
{
    // The label band and the frame take the part that a non-client area would.
    const wxSize size = GetClientSize();
    const int left = m_nLabelWidth + 1;
    const int top = static_cast<int>(RoundHalfAway(m_nLabelHeight / 2.0)) + 1;
    const int width = std::max(0, size.x - left - 1);
    const int height = std::max(0, size.y - top - 1);
    int barHeight = 0;
    if (m_pScrollBar)
    {
        barHeight = std::min(height, m_pScrollBar->GetBestSize().y);
        m_pScrollBar->SetSize(left, top + height - barHeight, width, barHeight);
    }
    m_time.plotLeft = left;
    m_time.plotWidth = width;
    m_value.plotTop = top;
    m_value.plotBottom = top + height - barHeight;
}

void CTrendGraphCtrl::OnSize(wxSizeEvent& event)
{
    UpdateLayout();
    UpdateScrollBar();
    Refresh();
    event.Skip();
}

void CTrendGraphCtrl::RemoveAllEntries()
{
    m_entries.clear();
    m_dEntryMin = 10000.0;
    m_dEntryMax = 0.0;
    m_firstTime = 0x7FFFFFFF;
    m_lastTime = 0;
    m_bHovering = false;
    m_nHovered = -1;
}

bool CTrendGraphCtrl::AddEntry(const tgEntry* entry)
{
    if (!entry)
        return false;
    tgEntry copy;
    copy.Assign(entry);
    m_entries.push_back(copy);
    if (copy.valid)
    {
        if (!(copy.deltaE >= m_dEntryMin))
            m_dEntryMin = copy.deltaE;
        if (copy.deltaE > m_dEntryMax)
            m_dEntryMax = copy.deltaE;
        if (copy.evalTime < m_firstTime)
            m_firstTime = copy.evalTime;
        if (copy.evalTime > m_lastTime)
            m_lastTime = copy.evalTime;
    }
    return true;
}

void CTrendGraphCtrl::UpdateValueRange()
{
    if (m_dEntryMin != 10000.0)
    {
        m_value.valueLow = m_dEntryMin;
        m_value.valueHigh = m_dEntryMax;
        ComputeValueAxis();
    }
    else
        m_value.valueLow = m_value.valueHigh = 0.0;
}

void CTrendGraphCtrl::SetValueRange(double low, double high)
{
    m_value.valueLow = low;
    m_value.valueHigh = high;
}

void CTrendGraphCtrl::ComputeValueAxis()
{
    m_value.labelHeight = m_nLabelHeight;
    m_value.ComputeValueAxis();
}

void CTrendGraphCtrl::SetStartTime(std::time_t start)
{
    m_time.start = start;
    UpdateScrollBar();
}

void CTrendGraphCtrl::SetDaysShown(int days)
{
    m_time.daysShown = TrendDaysShown(days, m_lastTime, m_time.start);
    UpdateScrollBar();
}

void CTrendGraphCtrl::UpdateScrollBar()
{
    m_nContentWidth = TrendContentWidth(m_time, m_lastTime);
    m_nLineStep = std::max(1, m_time.DayWidth());
    m_nPageStep = m_time.plotWidth * 2 / 3;
    m_nScrollPos = std::clamp(m_nScrollPos, 0, GetScrollLimit());
    if (m_pScrollBar)
    {
        m_pScrollBar->SetScrollbar(m_nScrollPos, std::max(1, m_time.plotWidth), std::max(1, m_nContentWidth),
                                   std::max(1, m_time.plotWidth));
        // Shown but inert when everything fits.
        m_pScrollBar->Enable(GetScrollLimit() > 0);
    }
}

void CTrendGraphCtrl::ScrollBy(wxEventType code, int thumb)
{
    int pos = m_nScrollPos;
    if (code == wxEVT_SCROLL_LINEUP)
        pos -= m_nLineStep;
    else if (code == wxEVT_SCROLL_LINEDOWN)
        pos += m_nLineStep;
    else if (code == wxEVT_SCROLL_PAGEUP)
        pos -= m_nPageStep;
    else if (code == wxEVT_SCROLL_PAGEDOWN)
        pos += m_nPageStep;
    else if (code == wxEVT_SCROLL_THUMBTRACK || code == wxEVT_SCROLL_THUMBRELEASE || code == wxEVT_SCROLL_CHANGED)
        pos = thumb;
    else if (code == wxEVT_SCROLL_TOP)
        pos = 0;
    else if (code == wxEVT_SCROLL_BOTTOM)
        pos = GetScrollLimit();
    pos = std::clamp(pos, 0, GetScrollLimit());
    if (m_pScrollBar && m_pScrollBar->GetThumbPosition() != pos)
        m_pScrollBar->SetThumbPosition(pos);
    if (pos == m_nScrollPos)
        return;
    m_nScrollPos = pos;
    RefreshRect(GetGraphRect(), false);
    Update();
}

void CTrendGraphCtrl::OnScroll(wxScrollEvent& event)
{
    ScrollBy(event.GetEventType(), event.GetPosition());
}

int CTrendGraphCtrl::GetDateLabelFormat()
{
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    std::tm sample{};
    sample.tm_year = 100;
    sample.tm_mon = 11;
    sample.tm_mday = 30;
    sample.tm_hour = 12;
    sample.tm_isdst = -1;
    const std::int64_t t = std::mktime(&sample);
    const int monthDay = dc.GetTextExtent(FormatDate(DateFormat(), t)).x;
    const int dayOnly = dc.GetTextExtent(FormatDate("%d", t)).x;
    return ChooseDateLabelFormat(monthDay, dayOnly, m_time.DayWidth());
}

void CTrendGraphCtrl::DrawGrid(wxDC& dc, const wxRect& area)
{
    dc.SetFont(GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(kGridColour);
    dc.SetPen(wxPen(kGridColour));
    const std::int64_t t0 = GetDayStart(m_time.XToTime(area.GetLeft()));
    const std::int64_t t1 = m_time.XToTime(area.GetRight() + 1) + 86400;
    const int dayWidth = m_time.DayWidth();
    const int formatKind = GetDateLabelFormat();
    const wxString format = formatKind == 0 ? DateFormat() : wxString("%d");
    std::int64_t first = t0;
    const std::int64_t startDay = GetDayStart(m_time.start);
    if (first < startDay)
        first = startDay;
    int bandEnd = area.GetTop();
    if (formatKind != 2)
    {
        const int textHeight = dc.GetCharHeight();
        int gap = textHeight / 6;
        if (gap < 3)
            gap = 2;
        for (std::int64_t t = first; t <= t1; t = GetDayStart(t + 36 * 3600))
        {
            const int x = m_time.TimeToX(t + 12 * 3600);
            const wxRect box(x - dayWidth, area.GetTop() + gap, 2 * dayWidth, textHeight + 1);
            dc.DrawLabel(FormatDate(format, t + 12 * 3600), box, wxALIGN_CENTRE_HORIZONTAL | wxALIGN_TOP);
        }
        bandEnd = area.GetTop() + gap + textHeight + 1;
    }
    for (std::int64_t t = first; t <= t1; t = GetDayStart(t + 36 * 3600))
    {
        const int x = m_time.TimeToX(t);
        dc.DrawLine(x, area.GetBottom(), x, area.GetTop());
    }
    for (int i = 0; i < m_value.tickCount; ++i)
    {
        const int y = m_value.ValueToY(m_value.GetTickValue(i));
        if (y >= bandEnd)
            dc.DrawLine(area.GetLeft(), y, area.GetRight() + 1, y);
    }
}

void CTrendGraphCtrl::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : *wxLIGHT_GREY));
    dc.Clear();

    // Frame and value labels (the band left of the plot).
    const int top = static_cast<int>(RoundHalfAway(m_nLabelHeight / 2.0));
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(m_nLabelWidth, top, size.x - m_nLabelWidth, size.y - top);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    for (int i = 0; i < m_value.tickCount; ++i)
    {
        const int v = m_value.GetTickValue(i);
        const int y = m_value.ValueToY(v);
        const wxRect box(0, y - 2 * m_nLabelHeight, m_nLabelWidth, 4 * m_nLabelHeight);
        dc.DrawLabel(wxString::Format("%d ", v), box, wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL);
    }

    const wxRect plot = GetGraphRect();
    if (plot.IsEmpty())
        return;
    wxDCClipper clip(dc, plot);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(plot);
    // Content coordinates: x from TimeToX is used as it is.
    dc.SetDeviceOrigin(-m_nScrollPos, 0);
    const wxRect area(plot.x + m_nScrollPos, plot.y, plot.width, plot.height);
    DrawGrid(dc, area);

    dc.SetPen(*wxBLACK_PEN);
    bool havePrevious = false;
    wxPoint previous;
    for (const auto& e : m_entries)
    {
        if (!e.valid)
            continue;
        const wxPoint p(m_time.TimeToX(e.evalTime), m_value.ValueToY(e.deltaE));
        if (havePrevious && !(p.x < area.GetLeft() && previous.x < area.GetLeft()) &&
            !(p.x > area.GetRight() && previous.x > area.GetRight()))
            dc.DrawLine(previous, p);
        previous = p;
        havePrevious = true;
    }
    const int r = m_nDotRadius;
    for (const auto& e : m_entries)
    {
        if (!e.valid)
            continue;
        const wxPoint p(m_time.TimeToX(e.evalTime), m_value.ValueToY(e.deltaE));
        const wxRect dot(p.x - r, p.y - r, 2 * r, 2 * r);
        if (!dot.Intersects(area))
            continue;
        dc.SetBrush(e.newProfile ? *wxRED_BRUSH : *wxBLUE_BRUSH);
        dc.DrawEllipse(dot);
    }
    dc.SetDeviceOrigin(0, 0);
}

int CTrendGraphCtrl::HitTest(const wxPoint& client) const
{
    const int x = client.x + m_nScrollPos;
    const int r = m_nDotRadius;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        const auto& e = m_entries[i];
        if (!e.valid)
            continue;
        const int cx = m_time.TimeToX(e.evalTime), cy = m_value.ValueToY(e.deltaE);
        if (x >= cx - r && x < cx + r && client.y >= cy - r && client.y < cy + r)
            return static_cast<int>(i);
    }
    return -1;
}

bool CTrendGraphCtrl::SendLeaveNotify()
{
    bool alive = true;
    SendControlNotify(this, kNotifyLeave, 0, nullptr, &alive);
    return alive;
}

void CTrendGraphCtrl::OnMotion(wxMouseEvent& event)
{
    if (m_cursor.IsOk())
        SetCursor(m_cursor);
    const int hit = HitTest(event.GetPosition());
    bool alive = true;
    if (m_bHovering && hit < 0)
    {
        m_bHovering = false;
        alive = SendLeaveNotify();
    }
    else if (hit >= 0 && (!m_bHovering || hit != m_nHovered))
    {
        m_bHovering = true;
        m_nHovered = hit;
        SendControlNotify(this, kNotifyHover, 0, m_entries[static_cast<std::size_t>(hit)].record, &alive);
    }
    // The owner may have destroyed the graph: then the event stops here.
    if (alive)
        event.Skip();
}

void CTrendGraphCtrl::OnLeave(wxMouseEvent& event)
{
    if (m_bHovering)
    {
        m_bHovering = false;
        if (!SendLeaveNotify())
            return;
    }
    event.Skip();
}
