#pragma once
// Push button shaped by any region (a triangle, for example): a flat face
// with a 3-D edge along the outline and a centred caption, with separate
// looks for normal, focused, pressed, hovered and disabled. The looks are
// rendered once and copied to the screen; outside the region the parent
// shows through and the mouse is not the button's.

#include "controls/ControlRegion.h"

#include <wx/bitmap.h>
#include <wx/control.h>

#include <array>
#include <cstdint>

class CRegionButton : public wxControl
{
public:
    enum Look
    {
        kLookNormal,
        kLookFocused,
        kLookPressed,
        kLookHover,
        kLookDisabled,
        kLookCount
    };

    CRegionButton() = default;
    CRegionButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                  const wxSize& size = wxDefaultSize);
    ~CRegionButton() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                const wxSize& size = wxDefaultSize, long style = 0);

    void SetRegion(const CControlRegion& region);
    // -1 keeps a colour. Colours are 0x00BBGGRR.
    void SetColors(long normal, long pressed, long hover, long disabled);
    void SetEdgeStyle(int style);

    // Whether a client position lies on the button's shape.
    bool HitTestRegion(int x, int y) const;
    bool IsHovering() const { return m_bHover; }
    bool IsHeld() const { return m_bHeld; }
    Look CurrentLook() const;
    // The rendered look (made first when needed); for drawing and tests.
    wxImage LookImage(Look look);
    bool AcceptsFocus() const override { return m_bKeyboard && wxControl::AcceptsFocus(); }

    bool m_bKeyboard = true;

protected:
    wxSize DoGetBestSize() const override;

private:
    void MakeLooks();
    void HoverCheck(int x, int y);
    void Redraw();
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);

    int m_nEdgeStyle = 1;
    std::array<std::uint32_t, 4> m_faces{};
    std::array<wxBitmap, kLookCount> m_looks;
    RegionPoint m_caption;
    bool m_bHeld = false;
    bool m_bHover = false;
    bool m_bCaptured = false;
    bool m_bPressedInside = false;
    CControlRegion m_region;
    bool m_bRebuild = true;
};
