#pragma once
// A progress bar on the white page background.

#include <wx/gauge.h>

class CBGProgressCtrl : public wxGauge
{
public:
    CBGProgressCtrl(wxWindow* parent, wxWindowID id, int range, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);
    // The owner sets it; white after construction.
    wxColour m_crBackground = *wxWHITE;
    void ApplyBackground() { SetBackgroundColour(m_crBackground); }
};
