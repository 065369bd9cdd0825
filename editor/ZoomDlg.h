#pragma once
// "Enter New Zoom": asks for a zoom factor in percent, preset with the
// current one. OK takes only a number from 2 to 999; anything else is
// refused with a message and the dialog stays open.

#include <wx/dialog.h>

class wxTextCtrl;

// Control ids of the dialog.
inline constexpr int IDD_ZOOM = 729;
inline constexpr int IDC_ZOOM_LABEL = 730;
inline constexpr int IDC_ZOOM_EDIT = 5168;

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
