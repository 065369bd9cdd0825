// The ink-control tab of the profile options page: the ink-control pane,
// which asks the page to reload its perceptual tab after it changed
// contrast or saturation.
#include "printer/PrintOptionsDlg.h"

#include "printer/InkControlOptSubDlg.h"

CSubPageDlg* CreateInkControlPane(CPrintOptionsDlg* host)
{
    auto* pane = new CInkControlOptSubDlg(host);
    pane->m_reloadPerceptual = [host] {
        if (host)
            host->ReloadPerceptualPane();
    };
    return pane;
}
