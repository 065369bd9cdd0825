#pragma once
// Static text with inline markup: <b>, <i>, <u>, <f clr=#.. bgclr=#.. overclr=#..>,
// </f>, numbered links <a N>...</a>. Wraps at words; links turn the hover
// colour under the mouse, show the hand cursor and, with kNotify, a click
// tells the owner (EVT_CONTROL_NOTIFY, code 257, GetInt() = link number).
// Colours are 0x00BBGGRR as the markup writes them.

#include "controls/SuperStaticMarkup.h"

#include <wx/control.h>

#include <vector>

class CSuperStatic : public wxControl
{
    wxDECLARE_DYNAMIC_CLASS(CSuperStatic);

public:
    enum { kNotify = 0x0100 }; // link clicks are reported; right alignment is wxALIGN_RIGHT

    struct LinkRect
    {
        wxRect rect;
        int link = 0;
    };

    CSuperStatic();
    CSuperStatic(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = 0);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    void SetLabel(const wxString& text) override;
    wxString GetLabel() const override { return m_text; }

    std::uint32_t SetTextColour(std::uint32_t colour, bool redraw);
    std::uint32_t SetBackColour(std::uint32_t colour, bool redraw);

    const std::vector<LinkRect>& GetLinkRects() const { return m_links; }
    int HitTestLink(const wxPoint& client) const; // link number, -1 off links
    bool IsHovering() const { return m_bHovering; }
    int GetHoveredLink() const { return m_nHoverLink; }
    int GetPaintCount() const { return m_paintCount; }

    bool AcceptsFocus() const override { return false; }

protected:
    wxSize DoGetBestSize() const override { return FromDIP(wxSize(120, 20)); }

private:
    void OnPaint(wxPaintEvent&);
    void OnMotion(wxMouseEvent&);
    void OnLeave(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);
    void SetHover(bool hovering, int link);

    std::uint32_t m_crBack = kSSNoColour;
    std::uint32_t m_crText = 0;
    std::vector<LinkRect> m_links;
    bool m_bHovering = false;
    int m_nHoverLink = 0;
    wxString m_text;
    int m_paintCount = 0;
};
