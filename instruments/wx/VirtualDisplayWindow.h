#pragma once
// A small window with the knobs of the virtual display: LCD or CRT,
// brightness, contrast and the three gains (drives on a CRT), so a person
// can follow the display pages' instructions without a real screen. It
// follows changes made elsewhere (a kind switch resets the knobs).

#include "instruments/sim/VirtualDisplay.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <memory>

class wxRadioButton;
class wxSlider;
class wxPanel;

class CVirtualDisplayWindow : public wxFrame
{
public:
    CVirtualDisplayWindow(wxWindow* parent, std::shared_ptr<CVirtualDisplay> display);
    ~CVirtualDisplayWindow() override;

    CVirtualDisplay* Display() const { return m_display.get(); }
    // Puts the knobs where the display's controls are.
    void SyncFromDisplay();

private:
    void OnSlider(wxCommandEvent& event);
    void OnKind(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void UpdateLabels();

    std::shared_ptr<CVirtualDisplay> m_display;
    wxRadioButton* m_lcd = nullptr;
    wxRadioButton* m_crt = nullptr;
    std::array<wxSlider*, 5> m_sliders{};
    wxPanel* m_swatch = nullptr;
    wxTimer m_timer;
    unsigned m_seenChanges = ~0u;
};

// Opens the window for the simulated virtual display (once; raised when it
// is already open), beside parent so that it covers none of parent's
// controls. Null when the display simulation is off.
CVirtualDisplayWindow* ShowVirtualDisplayWindow(wxWindow* parent);
// Where a window of size goes beside the window at beside (outer rectangles)
// on the screen area screen: right of it, else left, else below, else above,
// each moved onto the screen; when none clears it, the one that covers least
// of it (right of it first).
wxPoint PlaceBeside(const wxRect& beside, const wxSize& size, const wxRect& screen);
// The open window, or null.
CVirtualDisplayWindow* FindVirtualDisplayWindow();
