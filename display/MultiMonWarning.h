#pragma once
// "Multiple Monitors": tells the user to keep the main window on the monitor
// being profiled; its check box asks not to be told again.

#include <wx/dialog.h>

class CMultiMonWarning : public wxDialog
{
public:
    explicit CMultiMonWarning(wxWindow* parent);
    bool TransferDataFromWindow() override;

    int m_dontShowAgain = 0;
};
