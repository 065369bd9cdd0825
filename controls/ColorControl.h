#pragma once
// A swatch: a button-sized window showing one flat colour (0x00BBGGRR).
// Disabled, it shows the system colours instead.

#include <wx/control.h>

#include <cstdint>

struct ColorValue;

class CColorControl : public wxControl
{
    wxDECLARE_DYNAMIC_CLASS(CColorControl);

public:
    CColorControl() = default;
    CColorControl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    void SetColor(std::uint32_t colour);
    // Lab (L 0..100) through the gamma-1.8 conversion of the colour maths.
    void SetColorFromLab(double L, double a, double b);
    std::uint32_t GetColor() const { return m_color; }
    void SetNoColorManagement(bool on) { m_bNoCM = on; }
    // What the face shows now.
    wxColour GetShownColour() const;

protected:
    wxSize DoGetBestSize() const override { return FromDIP(wxSize(40, 20)); }

private:
    void OnPaint(wxPaintEvent&);

    std::uint32_t m_color = 0x808080;
    bool m_bNoCM = false;
};

// True when the display is an 8-bit palette display (never here).
bool IsPaletteDisplay();
