#pragma once
// Asks before an RGB profile is linearized: only for printer drivers that
// cannot do it themselves. "&Continue" ends with wxID_OK, Cancel with
// wxID_CANCEL.

#include <wx/dialog.h>

class CLinearizationWarning : public wxDialog
{
public:
    explicit CLinearizationWarning(wxWindow* parent);
    int ShowModal() override;
};
