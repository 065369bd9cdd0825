#pragma once
// The preferences dialog: model detail and rotation method of the gamut
// views, read from and written to the application object.

#include <wx/dialog.h>

class CDlgPreferences : public wxDialog
{
public:
    explicit CDlgPreferences(wxWindow* parent);
    bool TransferDataFromWindow() override;
};
