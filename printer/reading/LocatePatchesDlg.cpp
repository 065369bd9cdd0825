/*
 * Shows the user where to lay the printed target: texts come from string resources and two
 * pictures are drawn by paint handlers bound to their panel items. The bitmaps are loaded during
 * set-up, used by the handlers while the window lives, and dropped when it is destroyed.
 */
#include "printer/reading/LocatePatchesDlg.h"

#include "controls/PanelTemplate.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>

namespace {

const PanelControlId kLocateIds[] = {
    {"IDC_LOCATE_HEADING", CLocatePatchesDlg::IDC_HEADING},
    {"IDC_LOCATE_PLACE", CLocatePatchesDlg::IDC_PLACE},
    {"IDC_LOCATE_GUIDE", CLocatePatchesDlg::IDC_GUIDE},
    {"IDC_LOCATE_HOLD", CLocatePatchesDlg::IDC_HOLD},
    {"IDC_LOCATE_BEGIN", CLocatePatchesDlg::IDC_BEGIN},
    {"IDC_LOCATE_TABLE_PICTURE", CLocatePatchesDlg::IDC_TABLE_PICTURE},
    {"IDC_LOCATE_PATCH_PICTURE", CLocatePatchesDlg::IDC_PATCH_PICTURE},
};

// Draws bitmap stretched over the whole item; nothing without a bitmap.
void PaintPicture(wxWindow* item, const wxBitmap& bitmap, unsigned edge)
{
    // The paint DC is made even without a bitmap, because a wxWidgets paint handler must create
    // one.
    wxPaintDC dc(item);
    if (bitmap.IsOk())
        DrawItemBitmap(dc, bitmap, wxRect(item->GetClientSize()), edge, edge ? unsigned(BF_RECT) : 0u);
}

} // namespace

bool CLocatePatchesDlg::CreatePageWindow(wxWindow* parent)
{
    return LoadPanelTemplate(parent, "IDD_LOCATE_PATCHES", kLocateIds, m_pWnd) ||
           CPageDialog::CreatePageWindow(parent);
}

bool CLocatePatchesDlg::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    // This relies on the five text ids being consecutive, 1586 to 1590, and on each also being the
    // id of its string.
    for (int id = IDC_HEADING; id <= IDC_BEGIN; ++id) {
        if (auto* text = dynamic_cast<wxStaticText*>(GetDlgItem(id))) {
            // Setting a label can resize the control, so the template's size is taken first and
            // restored after wrapping.
            const wxSize size = text->GetSize();
            text->SetLabel(LoadStringResource(static_cast<unsigned>(id)));
            if (id != IDC_HEADING)
                text->Wrap(size.x);
            text->SetSize(size);
        }
    }
    if (wxWindow* heading = GetDlgItem(IDC_HEADING))
        heading->SetFont(heading->GetFont().Bold());
    m_tablePicture = LoadGzipBitmap(127);
    m_patchPicture = LoadBitmapResource(203);
    if (wxWindow* table = GetDlgItem(IDC_TABLE_PICTURE))
        table->Bind(wxEVT_PAINT, [this, table](wxPaintEvent&) { PaintPicture(table, m_tablePicture, 0); });
    if (wxWindow* patch = GetDlgItem(IDC_PATCH_PICTURE))
        patch->Bind(wxEVT_PAINT, [this, patch](wxPaintEvent&) { PaintPicture(patch, m_patchPicture, EDGE_ETCHED); });
    return true;
}

void CLocatePatchesDlg::OnDestroy()
{
    m_tablePicture = wxNullBitmap;
    m_patchPicture = wxNullBitmap;
    CPageDialog::OnDestroy();
}
