#pragma once
// A static text in its own font and colours.

#include "core/wx/LogFont.h"

#include <wx/stattext.h>

class CColorFontStatic : public wxStaticText
{
public:
    CColorFontStatic(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize);
    // height as a font description takes it; bold gives weight 700, else 400.
    void SetTextFont(const wxColour& text, int height, bool bold, std::uint8_t italic);
    void SetTextFromResource(unsigned id);
    const LOGFONTA& GetLogFont() const { return m_logFont; }
    wxColour m_crBackground = *wxWHITE;

private:
    LOGFONTA m_logFont;
};
