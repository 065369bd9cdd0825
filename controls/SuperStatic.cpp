/*
 * Paints marked-up text and makes its numbered links react to the mouse. OnPaint takes the text
 * apart with NextRun, places each run with LayoutRun, and records in m_links where link text was
 * drawn. The mouse handlers look links up in that list, so they answer for the last painting.
 * SetHover keeps the hover state and asks for a repaint, in which the link changes colour.
 */
#include "controls/SuperStatic.h"

#include "controls/ControlNotify.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

wxIMPLEMENT_DYNAMIC_CLASS(CSuperStatic, wxControl);

namespace {

// Red sits in the lowest byte: 0x00FF8000 becomes red 0, green 128, blue 255.
wxColour FromColorRef(std::uint32_t c)
{
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

std::uint32_t ToColorRef(const wxColour& c)
{
    return static_cast<std::uint32_t>(c.Red()) | (static_cast<std::uint32_t>(c.Green()) << 8) |
           (static_cast<std::uint32_t>(c.Blue()) << 16);
}

// Measured for the line height, so it depends on the font and not on which letters a run happens
// to contain.
const char kLineSample[] = "abcdefghijklmnopqrstuvxyzABCDEFGHIJKLMNOPQRSTUVXYZ";

} // namespace

CSuperStatic::CSuperStatic() = default;

CSuperStatic::CSuperStatic(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                           const wxSize& size, long style)
{
    Create(parent, id, text, pos, size, style);
}

bool CSuperStatic::Create(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                          const wxSize& size, long style)
{
    // Wrapping depends on the width, so a resize must repaint everything and not just the newly
    // exposed strip.
    if (!wxControl::Create(parent, id, pos, size, style | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
        return false;
    m_crText = ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    m_text = text;
    // The system no longer erases the background, so OnPaint has to fill it before drawing text.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSuperStatic::OnPaint, this);
    Bind(wxEVT_MOTION, &CSuperStatic::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CSuperStatic::OnLeave, this);
    Bind(wxEVT_LEFT_UP, &CSuperStatic::OnLeftUp, this);
    return true;
}

void CSuperStatic::SetLabel(const wxString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    Refresh();
    // Paints at once instead of waiting for the event loop, so m_links soon matches the new text.
    Update();
}

std::uint32_t CSuperStatic::SetTextColour(std::uint32_t colour, bool redraw)
{
    const auto old = m_crText;
    m_crText = colour;
    if (redraw)
        Refresh();
    return old;
}

std::uint32_t CSuperStatic::SetBackColour(std::uint32_t colour, bool redraw)
{
    const auto old = m_crBack;
    m_crBack = colour;
    if (redraw)
        Refresh();
    return old;
}

void CSuperStatic::OnPaint(wxPaintEvent&)
{
    ++m_paintCount;
    wxPaintDC dc(this);
    // The rectangles are collected anew at each painting; without this, old ones would pile up and
    // stay clickable.
    m_links.clear();
    const wxRect client = GetClientRect();
    // The parent's colour stands in for "transparent".
    wxWindow* parent = GetParent();
    dc.SetBackground(wxBrush(parent ? parent->GetBackgroundColour() : GetBackgroundColour()));
    dc.Clear();

    const std::string text = m_text.ToStdString(wxConvUTF8);
    const wxFont base = GetFont();
    auto fontFor = [&](const SSRunState& st) {
        wxFont f = base;
        f.SetWeight(st.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        f.SetStyle(st.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
        f.SetUnderlined(st.underline);
        return f;
    };
    // Also selects the font into the dc. The DrawText calls that follow LayoutRun rely on that, so
    // measuring and drawing use the same font.
    auto measureFor = [&](const wxFont& f) {
        dc.SetFont(f);
        SSMeasure m;
        m.width = [&dc](std::string_view s) {
            return dc.GetTextExtent(wxString::FromUTF8(s.data(), s.size())).GetWidth();
        };
        m.lineHeight = dc.GetTextExtent(kLineSample).GetHeight();
        return m;
    };

    SSRunState state;
    state.textColour = m_crText;
    state.backColour = m_crBack;
    SSTextFlow flow;
    int start = 0;
    // Right alignment first lays the text out without drawing, only to learn where it ends. With a
    // client width of 200 and text ending at 150 with no overhang, the real pass starts at 200 -
    // 150 = 50.
    if (HasFlag(wxALIGN_RIGHT))
    {
        flow.Reset(client.GetLeft(), client.GetTop(), client.GetRight() + 1, client.GetBottom() + 1);
        std::string_view rest(text);
        while (!rest.empty())
        {
            const std::string run = NextRun(rest, state, m_crText, m_crBack);
            LayoutRun(flow, run, measureFor(fontFor(state)), nullptr);
        }
        start = client.GetRight() + 1 - (flow.x + flow.overhang + client.GetLeft());
    }
    flow.Reset(client.GetLeft(), client.GetTop(), client.GetRight() + 1, client.GetBottom() + 1, start);
    std::string_view rest(text);
    std::vector<SSLine> lines;
    while (!rest.empty())
    {
        const std::string run = NextRun(rest, state, m_crText, m_crBack);
        // Compares link numbers, not rectangles, so a link spread over several runs or lines
        // changes colour as a whole.
        const bool hot = state.inLink && m_bHovering && m_nHoverLink == state.link && state.hoverColour != kSSNoColour;
        dc.SetTextForeground(FromColorRef(hot ? state.hoverColour : state.textColour));
        if (state.backColour == kSSNoColour)
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        else
        {
            dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
            dc.SetTextBackground(FromColorRef(state.backColour));
        }
        LayoutRun(flow, run, measureFor(fontFor(state)), &lines);
        for (const auto& line : lines)
        {
            dc.DrawText(wxString::FromUTF8(line.text), line.left, line.top);
            // One rectangle for each drawn line, so a wrapped link has several entries with the
            // same number.
            if (state.inLink)
                m_links.push_back({wxRect(line.left, line.top, line.width, line.height), state.link});
        }
    }
}

int CSuperStatic::HitTestLink(const wxPoint& p) const
{
    if (!GetClientRect().Contains(p))
        return -1;
    for (const auto& link : m_links)
        if (link.rect.Contains(p))
            return link.link;
    return -1;
}

// Acts only on a real change, or each mouse move would cause a repaint. While not hovering the
// link number is ignored, and m_nHoverLink keeps its last value, so it means something only
// together with m_bHovering.
void CSuperStatic::SetHover(bool hovering, int link)
{
    if (hovering == m_bHovering && (!hovering || link == m_nHoverLink))
        return;
    m_bHovering = hovering;
    if (hovering)
        m_nHoverLink = link;
    SetCursor(hovering ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
    Refresh();
}

void CSuperStatic::OnMotion(wxMouseEvent& event)
{
    const int link = HitTestLink(event.GetPosition());
    if (link >= 0)
        SetHover(true, link);
    else
        SetHover(false, 0);
    event.Skip();
}

void CSuperStatic::OnLeave(wxMouseEvent& event)
{
    SetHover(false, 0);
    event.Skip();
}

void CSuperStatic::OnLeftUp(wxMouseEvent& event)
{
    // Without kNotify the link counts as -1, so nothing is sent and the event passes on as usual.
    const int link = HasFlag(kNotify) ? HitTestLink(event.GetPosition()) : -1;
    bool alive = true;
    if (link >= 0)
        SendControlNotify(this, kNotifyLinkClicked, link, nullptr, &alive);
    // A link that closes the window it sits on: the event goes no further.
    if (alive)
        event.Skip();
}
