#pragma once
#include <wx/frame.h>

// The main program's top-level window. The wizard pages and the session
// commands are hosted here.
class CMainFrame : public wxFrame
{
public:
    CMainFrame();
};
