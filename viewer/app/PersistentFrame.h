#pragma once
// A frame that remembers its placement in section "Window size": "Rect"
// (the normal rectangle, "%04d %04d %04d %04d" left top right bottom),
// "icon" and "max". Restored on the first activation, stored when the frame
// is destroyed.

#include <string>

#include <wx/frame.h>

struct FramePlacement
{
    int left = 10, top = 10, right = 500, bottom = 400;
    int icon = 0, max = 0;
};

// "Rect" read as the four decimal numbers at characters 0, 5, 10 and 15
// (text that is not a number reads as 0); the default rectangle when empty.
FramePlacement ParsePlacementRect(const std::string& rect);
std::string FormatPlacementRect(const FramePlacement& placement);
// "icon" and "max" for a frame's show state; restoreToMax tells whether a
// minimised frame goes back to the maximised state.
void PlacementState(bool iconic, bool maximized, bool restoreToMax, int& icon, int& max);

class CPersistentFrame : public wxFrame
{
public:
    CPersistentFrame() = default;
    ~CPersistentFrame() override;

    // The first call restores the stored placement (then shows as stored);
    // later calls just show.
    virtual void ActivateFrame();
    // Writes the placement now (the destructor calls it when nothing has).
    void SavePlacement();

protected:
    void TrackPlacement();

    bool m_firstActivation = true;
    bool m_placementSaved = false;
    bool m_restoreToMax = false;
    wxRect m_normalRect{10, 10, 490, 390};
};
