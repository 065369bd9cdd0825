#include "ProofApp.h"
#include "MainFrame.h"

bool CProofApp::OnInit()
{
    if (!wxApp::OnInit())
        return false;
    m_mainFrame = new CMainFrame();
    SetTopWindow(m_mainFrame);
    m_mainFrame->Show();
    return true;
}
