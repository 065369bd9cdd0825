/*
 * Draws a caption and its rule over whatever the parent shows behind them. Every paint starts from
 * the stored text and the view's current font, so changing the label only needs a refresh.
 */
#include "wizard/ProofLineText.h"
#include "wizard/Shell.h"

#include "controls/PaintBehind.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

CProofLineText::CProofLineText(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                               const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE), m_strText(text)
{
    // The buffered paint DC needs this style; it also stops a separate background erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CProofLineText::OnPaint, this);
}

void CProofLineText::SetLabel(const wxString& text)
{
    m_strText = text;
    Refresh();
}

void CProofLineText::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxRect c(GetClientSize());
    PaintParentBehind(this, dc, c);
    const wxFont* font = GetViewFont(102);
    if (!font || !font->IsOk())
        return;
    dc.SetFont(*font);
    const wxFontMetrics fm = dc.GetFontMetrics();
    const int d = fm.height > 0 ? fm.internalLeading + fm.externalLeading : 1;
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // With height 16, leading 3 and a client height of 20, the text covers rows 1 to 16 and the
    // rule row 19.
    const int textBottom = c.GetBottom() - d;
    dc.DrawText(m_strText, c.x, textBottom - fm.height + 1);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW), 1));
    dc.DrawLine(c.x, c.GetBottom(), c.GetRight() + 1, c.GetBottom());
}
