#pragma once
// The page before a reading on the x-y table: where to place the printed
// target, with a picture of the table and one of the patches. It exchanges
// nothing with the document.

#include "wizard/PageDialog.h"
#include "printer/PrinterMessageIds.h"

#include <wx/bitmap.h>

class CLocatePatchesDlg : public CPageDialog
{
public:
    enum : int {
        IDD = 513,
        IDC_HEADING = 1586,
        IDC_PLACE = 1587,
        IDC_GUIDE = 1588,
        IDC_HOLD = 1589,
        IDC_BEGIN = 1590,
        IDC_TABLE_PICTURE = 1174,
        IDC_PATCH_PICTURE = 1069,
    };

    int GetTemplateId() override { return IDD; }
    int GetTitleStringId() override { return IDS_TITLE_LOCATE_PATCHES; }
    bool HasPictures() const { return m_tablePicture.IsOk() && m_patchPicture.IsOk(); }

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    wxBitmap m_tablePicture;
    wxBitmap m_patchPicture;
};
