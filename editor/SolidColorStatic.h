#pragma once
// A plain patch filled with one colour (the editor dialogs' colour patches).
// The owner sets `color` and refreshes the patch when it changes.

#include <wx/panel.h>

#include <cstdint>

class CSolidColorStatic : public wxPanel
{
public:
    CSolidColorStatic() = default;
    CSolidColorStatic(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    // Sets the colour and repaints when it differs.
    void SetColor(std::uint32_t colour);

    std::uint32_t color = 0x00FF00; // 0x00BBGGRR

private:
    void OnPaint(wxPaintEvent& event);
};
