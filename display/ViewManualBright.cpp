/*
 * Lets the user pick one of six boxes and then shows the patch picture that belongs to the pick.
 * Both pages swap place holders of their template for custom controls while the dialog is
 * initialised. The pick lives in the selection page and travels through the document's
 * m_manualBrightChoice, which the patch page only reads. The box buttons keep no selection of
 * their own: a press calls the page's Select, and painting asks the page which box is chosen.
 */
#include "display/ViewManualBright.h"
#include "wizard/Shell.h"

#include "controls/ColorControl.h"
#include "controls/StretchButton.h"
#include "core/wx/ResourceModule.h"
#include "display/ProofViewDoc.h"

#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/renderer.h>

namespace {

bool IsChoice(int n) { return n >= 0 && n < CViewManualBrightSel::kBoxCount; }

// Puts control where the template's place holder of the same id sits and
// drops the place holder.
template <class T>
T* ReplacePlace(wxWindow* page, int id, T* control)
{
    // Position, size and name are read from the place holder, so it can go only after the new
    // control exists. From then on FindWindow with this id finds the new control.
    wxWindow* place = page->FindWindow(id);
    if (place) {
        control->Create(page, id, place->GetPosition(), place->GetSize());
        control->SetName(place->GetName());
        place->Destroy();
    } else {
        // Callers use the returned control without a test, so it is created even without a place
        // holder, at the default position and size.
        control->Create(page, id);
    }
    return control;
}

} // namespace

// Choices 0 to 5 give 205 to 210; anything else, such as the initial -1, gives 0.
int ManualBoxPictureId(int choice) { return IsChoice(choice) ? 205 + choice : 0; }
int ManualPatchPictureId(int choice) { return IsChoice(choice) ? 139 + choice : 0; }

bool CManualBoxButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
        return false;
    // Keeps wx from erasing the background before OnPaint, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CManualBoxButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CManualBoxButton::OnMouse, this);
    // The second press of a quick pair arrives as a double click, not as a button down; without
    // this binding the box would not look held for it.
    Bind(wxEVT_LEFT_DCLICK, &CManualBoxButton::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CManualBoxButton::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &CManualBoxButton::OnMouse, this);
    return true;
}

bool CManualBoxButton::IsPushed() const { return m_held || m_page->GetChoice() == m_index; }

wxRect CManualBoxButton::FaceRect() const
{
    wxRect r = GetClientRect();
    // Leaves two pixels on each side for the button frame: a client area of 100 by 60 gives a face
    // of 96 by 56 at (2, 2).
    r.Deflate(2);
    return r;
}

void CManualBoxButton::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (!m_picture.IsOk())
        return;
    wxRendererNative::Get().DrawPushButton(this, dc, GetClientRect(), IsPushed() ? static_cast<int>(wxCONTROL_PRESSED) : 0);
    const wxRect face = FaceRect();
    if (face.width <= 0 || face.height <= 0)
        return;
    // The scaled picture is kept and rebuilt only when the face changes size, so ordinary repaints
    // just copy it.
    if (!m_face.IsOk() || m_face.GetSize() != face.GetSize())
        m_face = wxBitmap(m_picture.ConvertToImage().Scale(face.width, face.height, wxIMAGE_QUALITY_NEAREST));
    dc.DrawBitmap(m_face, face.GetPosition());
}

void CManualBoxButton::OnMouse(wxMouseEvent& event)
{
    if (event.LeftDown() || event.LeftDClick()) {
        m_held = true;
        Refresh();
        // A press on the box already chosen only shows it held; Select runs when the choice really
        // changes.
        if (m_page->GetChoice() != m_index)
            m_page->Select(m_index);
    } else if ((event.LeftUp() || event.Leaving()) && m_held) {
        // The mouse is not captured, so a release outside the box would not arrive here; leaving
        // the window therefore ends the hold too. The choice made on the press stays.
        m_held = false;
        Refresh();
    }
}

void CViewManualBrightSel::ExchangeDocData(bool load)
{
    CProofViewDoc* vd = GetViewDoc();
    if (!vd)
        return;
    if (load)
        m_choice = vd->m_manualBrightChoice;
    else
        vd->m_manualBrightChoice = m_choice;
}

bool CViewManualBrightSel::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    // Mid grey behind the boxes, painted as is.
    m_background = ReplacePlace(m_pWnd, IDC_MANUAL_BACKGROUND, new CColorControl);
    m_background->SetNoColorManagement(true);
    m_background->SetColor(0x808080);
    m_background->Show();
    // Made after the swatch so they sit above it.
    for (int i = 0; i < kBoxCount; ++i) {
        m_boxPictures[static_cast<size_t>(i)] = LoadBitmapResource(ManualBoxPictureId(i));
        auto* box = ReplacePlace(m_pWnd, IDC_MANUAL_BOX1 + i,
                                 new CManualBoxButton(this, i, m_boxPictures[static_cast<size_t>(i)]));
        box->Show();
    }
    // Runs once the boxes exist, so that the box of a stored choice is repainted and the Next
    // button agrees with it.
    Select(m_choice);
    return true;
}

CManualBoxButton* CViewManualBrightSel::GetBox(int n) const
{
    if (!m_pWnd || !IsChoice(n))
        return nullptr;
    return dynamic_cast<CManualBoxButton*>(m_pWnd->FindWindow(IDC_MANUAL_BOX1 + n));
}

void CViewManualBrightSel::Select(int n)
{
    // The old box is looked up while m_choice still names it. Going from box 1 to box 4 repaints
    // both, 1 raised and 4 pushed.
    if (n != m_choice && IsChoice(n))
        if (CManualBoxButton* old = GetBox(m_choice))
            old->Refresh();
    m_choice = n;
    if (CManualBoxButton* now = GetBox(n))
        now->Refresh();
    if (GetView())
        GetView()->EnableNextButton(IsChoice(m_choice));
}

void CViewManualBright::ExchangeDocData(bool load)
{
    // The choice belongs to the selection page; this page only shows it.
    if (load)
        if (CProofViewDoc* vd = GetViewDoc())
            m_choice = vd->m_manualBrightChoice;
}

int CViewManualBright::GetPatchPictureId() const { return ManualPatchPictureId(m_choice); }

CStretchButton* CViewManualBright::GetPatch() const
{
    // The cast gives null while the id still belongs to the template's place holder.
    return m_pWnd ? dynamic_cast<CStretchButton*>(m_pWnd->FindWindow(IDC_MANUAL_PATCH)) : nullptr;
}

bool CViewManualBright::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    auto* patch = ReplacePlace(m_pWnd, IDC_MANUAL_PATCH, new CStretchButton);
    // A stored choice outside the six boxes shows no picture rather than
    // whatever resource lies beyond the patch pictures.
    if (const int id = GetPatchPictureId())
        patch->LoadCompressedBitmap(id);
    patch->Disable();
    patch->Show();
    return true;
}
