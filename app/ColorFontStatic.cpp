/*
 * A static text that keeps its font as a font description in m_logFont; SetTextFont edits that
 * description and builds the window font from it anew.
 */
#include "app/ColorFontStatic.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

CColorFontStatic::CColorFontStatic(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                                   const wxSize& size)
    : wxStaticText(parent, id, text, pos, size)
{
    InitDefaultLogFont(m_logFont);
    SetFont(FontFromLogFont(m_logFont));
    SetForegroundColour(*wxBLACK);
}

void CColorFontStatic::SetTextFont(const wxColour& text, int height, bool bold, std::uint8_t italic)
{
    // On code page 932 the height is scaled by 11/15 and changes sign: -15 becomes 11, and 20
    // becomes -14, as the division drops the fraction.
    m_logFont.lfHeight = GetAnsiCodePage() == 932 ? (-height * 11) / 15 : height;
    m_logFont.lfWeight = bold ? 700 : 400;
    m_logFont.lfItalic = italic;
    SetForegroundColour(text);
    SetFont(FontFromLogFont(m_logFont));
}

void CColorFontStatic::SetTextFromResource(unsigned id) { SetLabel(LoadStringResource(id)); }
