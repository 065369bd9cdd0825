#include "editor/ZoomDlg.h"

#include <wx/textctrl.h>

CZoomDlg::CZoomDlg(wxWindow* parent) { (void)parent; }

bool CZoomDlg::TransferDataToWindow() { return true; }

bool CZoomDlg::TransferDataFromWindow() { return true; }
