#pragma once
#include <wx/app.h>

class CMainFrame;

// The QuarelProfiler application object.
class CProofApp : public wxApp
{
public:
    bool OnInit() override;

private:
    CMainFrame* m_mainFrame = nullptr;
};
