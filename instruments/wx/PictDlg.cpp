/*
 * Fills a dialog template with its texts and a picture, and paints that picture itself.
 * CreateWindow loads the template and calls OnInitDialog, which sets the labels, loads the picture
 * and takes over the paint event of the picture control. From then on OnPaintPicture draws the
 * prepared bitmap in the rectangle that GetPictureDrawRect works out from the control's current
 * size.
 */
#include "instruments/wx/PictDlg.h"

#include "controls/DibSectionDraw.h"
#include "controls/GzipDibSection.h"
#include "core/wx/ResourceModule.h"
#include "core/wx/WindowHelpers.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/wx/InstrumentDialogIds.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

namespace {

struct TemplateTexts
{
    int dialogId;
    unsigned caption, instruction, ok, cancel; // 0: the template's
};

// What the dialog sets for the templates the system shows it with.
constexpr TemplateTexts kTemplates[] = {
    {IDD_CALIBRATE_STRELL, IDD_CALIBRATE_STRELL, IDS_STRELL_CALIBRATE_TEXT, IDS_CALIBRATE, IDS_SKIP},
    {IDD_CALIBRATE_STRELL_T, IDD_CALIBRATE_STRELL_T, IDS_STRELL_T_CALIBRATE_TEXT, IDS_CALIBRATE, IDS_SKIP},
    {IDD_CALIBRATE_PIMBAR, 0, 0, IDS_CALIBRATE, IDS_CANCEL},
    {IDD_CALIBRATE_IRISET_STRIPS, IDD_CALIBRATE_IRISET_STRIPS, IDS_IRISET_CALIBRATE_TEXT, IDS_CALIBRATE, 0},
    {IDD_CALIBRATE_IRISET_PATCHES, IDD_CALIBRATE_IRISET_PATCHES, IDS_IRISET_SKIP_TEXT, IDS_CALIBRATE, IDS_SKIP},
};

// A zero string id, a missing control or a string that cannot be loaded leaves the template's
// label in place.
void SetItemText(wxWindow* dialog, int id, unsigned stringId)
{
    wxWindow* item = FindInstrumentItem(dialog, id);
    wxString text;
    if (item && stringId && LoadStringResource(stringId, text))
        item->SetLabel(text);
}

} // namespace

// No window exists yet: CreateWindow uses the dialog id later, and OnInitDialog the picture id.
CPictDlg::CPictDlg(int dialogId, int pictureId, wxWindow* parent, FloatingDialogProc callback, void* instrument)
    : CFloatingDialog(dialogId, callback, instrument, parent, callback ? 200 : 0), m_nPictureId(pictureId),
      m_nDialogId(dialogId)
{
}

CPictDlg::~CPictDlg()
{
    m_picture.DeleteObject();
    m_strText.clear();
}

bool CPictDlg::CreateWindow(wxWindow* parent)
{
    bool made = false;
    {
        wxLogNull quiet;
        made = wxXmlResource::Get()->LoadDialog(this, parent, InstrumentXrcName(m_nDialogId));
    }
    // Without a usable template the base class makes the window, and OnInitDialog is not called
    // from here.
    if (!made)
        return CFloatingDialog::CreateWindow(parent);
    SetName("CPictDlg");
    OnInitDialog();
    return true;
}

void CPictDlg::OnInitDialog()
{
    for (const TemplateTexts& t : kTemplates) {
        if (t.dialogId != m_nDialogId)
            continue;
        wxString caption;
        if (t.caption && LoadStringResource(t.caption, caption))
            m_strCaption = caption;
        SetItemText(this, IDC_INSTRUCTION, t.instruction);
        SetItemText(this, wxID_OK, t.ok);
        SetItemText(this, wxID_CANCEL, t.cancel);
    }
    wxWindow* instruction = FindInstrumentItem(this, IDC_INSTRUCTION);
    // Comes after the table, so the caller's text replaces the table's instruction.
    if (m_bUseText && instruction)
        instruction->SetLabel(m_strText);
    // Wrap breaks the label as it stands now, so it has to follow the last change of text.
    if (auto* text = dynamic_cast<wxStaticText*>(instruction))
        text->Wrap(text->GetSize().GetWidth());

    // A picture that cannot be loaded leaves the control to its default look.
    DibHandle picture = LoadGzipDibSection(m_nPictureId);
    DibBitmapDesc desc;
    // Once attached, the section belongs to m_picture and the destructor frees it; a handle that
    // was not attached is deleted here.
    if (picture && DibGetBitmap(picture, &desc))
        m_picture.Attach(picture, desc.bits);
    else
        DibDeleteObject(picture);
    m_pPictureItem = FindInstrumentItem(this, IDC_PICTURE);
    if (m_pPictureItem && HasPicture()) {
        // Converted once, so that painting does not have to convert the section again.
        m_pictureBitmap = wxBitmap(DibSectionToImage(m_picture, wxRect(0, 0, m_picture.GetWidth(), m_picture.GetHeight())));
        m_pPictureItem->Bind(wxEVT_PAINT, &CPictDlg::OnPaintPicture, this);
    }
}

PictureRect CPictDlg::GetPictureDrawRect() const
{
    // No control, as before the window exists, gives an empty rectangle.
    if (!m_pPictureItem)
        return {};
    const wxSize size = m_pPictureItem->GetClientSize();
    return FitPictureRect(m_picture.GetWidth(), m_picture.GetHeight(), {0, 0, size.GetWidth(), size.GetHeight()},
                          m_bFitPicture != 0);
}

void CPictDlg::OnPaintPicture(wxPaintEvent&)
{
    // A paint handler must create a wxPaintDC for its window, here the picture control and not the
    // dialog, so the rectangle is in control coordinates.
    wxPaintDC dc(m_pPictureItem);
    const PictureRect r = GetPictureDrawRect();
    DrawItemBitmap(dc, m_pictureBitmap, wxRect(r.x, r.y, r.width, r.height), EDGE_SUNKEN, BF_RECT);
}
