/*
 * The frame's normal rectangle and show state are carried from one run to the next through the
 * preferences. TrackPlacement's handlers keep m_normalRect current while the frame is neither
 * minimised, maximised nor full screen, and SavePlacement writes that rectangle rather than the
 * present one. ActivateFrame reads it back on its first call and seeds the same members, so a
 * frame closed while still maximised keeps its earlier normal size.
 */
#include "viewer/app/PersistentFrame.h"

#include "core/wx/Preferences.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr const char* kSection = "Window size";

// atoi's reading: leading blanks, a sign, digits; anything else gives 0.
int ReadDecimal(const std::string& text, std::size_t at)
{
    // Text that ends before a field gives 0 for it and is not read past its end.
    if (at >= text.size())
        return 0;
    return int(std::strtol(text.c_str() + at, nullptr, 10));
}
} // namespace

FramePlacement ParsePlacementRect(const std::string& rect)
{
    FramePlacement p;
    if (rect.empty())
        return p;
    // The offsets fit four-character fields with one space between: "0010 0010 0500 0400" gives
    // 10, 10, 500, 400, each number ending at the space.
    p.left = ReadDecimal(rect, 0);
    p.top = ReadDecimal(rect, 5);
    p.right = ReadDecimal(rect, 10);
    p.bottom = ReadDecimal(rect, 15);
    return p;
}

std::string FormatPlacementRect(const FramePlacement& p)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d %04d %04d %04d", p.left, p.top, p.right, p.bottom);
    return text;
}

void PlacementState(bool iconic, bool maximized, bool restoreToMax, int& icon, int& max)
{
    if (iconic) {
        icon = 1;
        max = restoreToMax ? 1 : 0;
    } else {
        icon = 0;
        max = maximized ? 1 : 0;
    }
}

CPersistentFrame::~CPersistentFrame()
{
    if (!m_placementSaved)
        SavePlacement();
}

void CPersistentFrame::TrackPlacement()
{
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        if (!IsIconized() && !IsMaximized() && !IsFullScreen())
            m_normalRect = GetRect();
        e.Skip();
    });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        if (!IsIconized() && !IsMaximized() && !IsFullScreen())
            m_normalRect = GetRect();
        e.Skip();
    });
    Bind(wxEVT_MAXIMIZE, [this](wxMaximizeEvent& e) {
        m_restoreToMax = true;
        e.Skip();
    });
    Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& e) {
        if (!e.IsIconized())
            m_restoreToMax = IsMaximized();
        e.Skip();
    });
}

void CPersistentFrame::SavePlacement()
{
    // Marks the placement as written, so the destructor does not store it a second time.
    m_placementSaved = true;
    int icon = 0, max = 0;
    const bool iconic = IsIconized();
    PlacementState(iconic, IsMaximized(), iconic ? m_restoreToMax : IsMaximized(), icon, max);
    FramePlacement p;
    p.left = m_normalRect.x;
    p.top = m_normalRect.y;
    // Edges are stored, not sizes: x 10 and width 490 give right 500, and ActivateFrame subtracts
    // again.
    p.right = m_normalRect.x + m_normalRect.width;
    p.bottom = m_normalRect.y + m_normalRect.height;
    WriteProfileString(kSection, "Rect", wxString::FromUTF8(FormatPlacementRect(p)));
    WriteProfileInt(kSection, "icon", icon);
    WriteProfileInt(kSection, "max", max);
}

void CPersistentFrame::ActivateFrame()
{
    if (!m_firstActivation) {
        Show();
        Raise();
        return;
    }
    m_firstActivation = false;
    const FramePlacement p = ParsePlacementRect(std::string(GetProfileString(kSection, "Rect").utf8_str()));
    const int icon = GetProfileInt(kSection, "icon", 0);
    const int max = GetProfileInt(kSection, "max", 0);
    m_normalRect = wxRect(p.left, p.top, p.right - p.left, p.bottom - p.top);
    // The normal rectangle is applied before minimising or maximising, so the frame has it to
    // return to.
    SetSize(m_normalRect);
    m_restoreToMax = max != 0;
    // Minimised wins over maximised; m_restoreToMax keeps the other half, so saving while still
    // minimised writes "max" again.
    if (icon) {
        Iconize(true);
        Show();
    } else if (max) {
        Maximize(true);
        Show();
    } else {
        Show();
    }
}
