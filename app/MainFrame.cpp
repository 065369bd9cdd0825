#include "MainFrame.h"

CMainFrame::CMainFrame()
    : wxFrame(nullptr, wxID_ANY, "QuarelProfiler", wxDefaultPosition, wxSize(640, 480))
{
    SetName("MainFrame");
}
