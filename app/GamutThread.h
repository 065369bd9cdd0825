#pragma once
class wxWindow;

// The 3-D gamut window: each View Gamut command starts one.
class CGamutThread
{
public:
    // Starts a gamut window owned by the program (not tracked by the frame).
    static bool Launch(wxWindow* mainFrame);
};
