/*
 * Shows the alignment instructions and pictures for one of three stages. The stage, fixed at
 * construction, picks the template, the four texts and the anchor picture. CreateWindow builds the
 * window from XRC and loads the bitmaps, which OnPaintItem then draws into two of its controls.
 * Without a usable template the base class creates the window instead.
 */
#include "instruments/wx/HaldenAlignDlg.h"

#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/wx/InstrumentDialogIds.h"

#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

// Stages outside 0 to 2 go to the nearest end, matching the clamp in the constructor. The template
// ids are not consecutive, so they cannot be computed from the stage.
int CHaldenAlignDlg::DialogIdOf(int stage)
{
    return stage <= 0 ? IDD_ALIGN_POSITION1 : stage == 1 ? IDD_ALIGN_POSITION2 : IDD_ALIGN_POSITION3;
}

CHaldenAlignDlg::CHaldenAlignDlg(int stage, FloatingDialogProc callback, void* table)
    : CFloatingDialog(DialogIdOf(stage), callback, table, nullptr, 250),
      m_nAnchorPictureId(IDP_ANCHOR_FIRST + std::clamp(stage, 0, 2)), m_nStage(std::clamp(stage, 0, 2))
{
}

CHaldenAlignDlg::~CHaldenAlignDlg() = default;

bool CHaldenAlignDlg::CreateWindow(wxWindow* parent)
{
    const int dialogId = DialogIdOf(m_nStage);
    bool made = false;
    {
        wxLogNull quiet;
        made = wxXmlResource::Get()->LoadDialog(this, parent, InstrumentXrcName(dialogId));
    }
    if (!made)
        return CFloatingDialog::CreateWindow(parent);
    SetName("CHaldenAlignDlg");
    LoadStringResource(static_cast<unsigned>(dialogId), m_strCaption);
    // Each text control shows the string of its own id.
    for (int i = 0; i < 4; ++i) {
        // Each stage owns four consecutive ids: stage 1 with i = 2 gives 1510 + 4 + 2 = 1516.
        const int id = IDC_ALIGN_TEXT_FIRST + 4 * m_nStage + i;
        wxString text;
        if (auto* item = dynamic_cast<wxStaticText*>(FindInstrumentItem(this, id)); item && LoadStringResource(id, text)) {
            item->SetLabel(text);
            // Wrap breaks the label's current text into lines, so it has to follow SetLabel.
            item->Wrap(item->GetSize().GetWidth());
        }
    }
    wxString cancel;
    if (wxWindow* button = FindWindow(wxID_CANCEL); button && LoadStringResource(IDS_CANCEL, cancel))
        button->SetLabel(cancel);
    m_keyBitmap = LoadBitmapResource(IDB_TABLE_KEY);
    m_anchorPicture = LoadGzipBitmap(m_nAnchorPictureId);
    for (int id : {IDC_ANCHOR_PICTURE, IDC_TABLE_KEY})
        if (wxWindow* item = FindInstrumentItem(this, id))
            item->Bind(wxEVT_PAINT, &CHaldenAlignDlg::OnPaintItem, this);
    // The bitmaps go with the window.
    Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        // Destroy events of child controls also travel up to this handler; without the test, the
        // first child to go would take the bitmaps with it.
        if (event.GetEventObject() == this) {
            m_keyBitmap = wxBitmap();
            m_anchorPicture = wxBitmap();
        }
        event.Skip();
    });
    return true;
}

// Bound to both picture controls, so the event's object tells which one to draw.
void CHaldenAlignDlg::OnPaintItem(wxPaintEvent& event)
{
    auto* item = static_cast<wxWindow*>(event.GetEventObject());
    // A paint handler must create a wxPaintDC even when there is nothing to draw, or some
    // platforms keep sending paint events.
    wxPaintDC dc(item);
    const wxRect all(wxPoint(0, 0), item->GetClientSize());
    if (item == FindInstrumentItem(this, IDC_ANCHOR_PICTURE))
        DrawItemBitmap(dc, m_anchorPicture, all, EDGE_ETCHED, BF_RECT);
    else
        DrawItemBitmap(dc, m_keyBitmap, all);
}
