// The ink-control tab of the profile options page. Until its pane is built
// the tab holds an empty pane, so the page and its tab row work.
#include "printer/PrintOptionsDlg.h"

#include "app/SubPageDlg.h"

namespace {

class CInkControlPlaceholderPane : public CSubPageDlg
{
public:
    using CSubPageDlg::CSubPageDlg;
    int GetTemplateId() override { return 0; }
};

} // namespace

CSubPageDlg* CreateInkControlPane(CPrintOptionsDlg* host) { return new CInkControlPlaceholderPane(host); }
