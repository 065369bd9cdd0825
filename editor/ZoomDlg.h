#pragma once
// "Enter New Zoom": asks for a zoom factor in percent (2 to 999), preset with
// the current one; OK refuses a value outside the range with a message and
// keeps the dialog open.

#include <wx/dialog.h>

class CZoomDlg : public wxDialog
{
public:
    explicit CZoomDlg(wxWindow* parent);

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    double zoomPercent = 100;

private:
    wxTextCtrl* m_edit = nullptr;
};
