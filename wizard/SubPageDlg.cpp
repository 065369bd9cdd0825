/*
 * Creates a pane inside a host page that is already shown, borrowing its view and shell; a second
 * call while the window exists fails.
 */
#include "wizard/SubPageDlg.h"

#include <wx/panel.h>

CSubPageDlg::CSubPageDlg(CPageDialog* host) : m_pConstructedHost(host)
{
    m_pParentPage = nullptr;
    m_bManualExchange = true;
}

bool CSubPageDlg::CreateSubPage(CPageDialog* host)
{
    if (!host || !host->GetSafeWindow() || GetSafeWindow())
        return false;
    m_pParentPage = host;
    m_pView = host->GetView();
    m_pShell = host->GetPageShell();
    return CreateInside(host->GetSafeWindow());
}
