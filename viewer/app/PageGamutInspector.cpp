#include "viewer/app/PageGamutInspector.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "viewer/app/ColorButton.h"
#include "viewer/app/GL2DGamutCtrl.h"
#include "viewer/app/GL3DGamutCtrl.h"
#include "viewer/app/ReverseSliderCtrl.h"
#include "viewer/app/TessmarApp.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayItem.h"
#include "viewer/model/ViewerEdition.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {

enum GamutInspectorString : unsigned {
    IDS_BACKGROUND_COLOR = 21150,
    IDS_ENABLE_LIGHTING = 21151,
    IDS_LIGHTNESS_LABEL = 21152,
    IDS_ITEM_NOT_AVAILABLE = 6005,
};

constexpr int kView2DId = 103;
constexpr int kView3DId = 104;

// Pictures of the rotate, pan, zoom and reset buttons: up, pressed, focus,
// disabled.
constexpr int kButtonPictures[4][4] = {
    {151, 152, 151, 151}, {150, 156, 150, 150}, {149, 155, 155, 155}, {162, 161, 162, 161}};
// Their places in dialog units (the template leaves them to the page).
constexpr int kButtonX[4] = {5, 25, 45, 70};
constexpr int kButtonY = 4;
// The colour button's place and size in dialog units.
constexpr int kColorButtonX = 185, kColorButtonY = 7, kColorButtonW = 20, kColorButtonH = 11;

int ModelDetail()
{
    const CTessmarApp* app = GetTessmarApp();
    return app ? int(app->m_modelDetail) : 1;
}

} // namespace

CPageGamutInspector::CPageGamutInspector() : CPageInspector("IDD_GAMUT_INSPECTOR", IDS_PAGE_GAMUT) {}

CPageGamutInspector::~CPageGamutInspector() { OnPageDestroy(); }

bool CPageGamutInspector::OnInitDialog()
{
    Record("OnInitDialog");
    m_lightingBox = XRCCTRL(*this, "IDC_1035", wxCheckBox);
    // By name: the earlier template's label has none.
    m_lightnessLabel = dynamic_cast<wxStaticText*>(FindWindow("IDC_1104"));
    wxWindow* lightness = FindWindow("IDC_1058");
    m_lightnessField = dynamic_cast<wxTextCtrl*>(lightness);
    m_lightnessStatic = dynamic_cast<wxStaticText*>(lightness);
    m_frame3D = FindWindow("IDC_1033");
    m_frame2D = FindWindow("IDC_1034");
    // The earlier template's "L=" has no id of its own.
    if (!m_lightingBox || !(m_lightnessField || m_lightnessStatic) || (m_lightnessField && !m_lightnessLabel) ||
        !m_frame3D || !m_frame2D)
        return false;
    SetDialogItemText(this, "IDC_1035", IDS_ENABLE_LIGHTING);
    SetDialogItemText(this, "IDC_1104", IDS_LIGHTNESS_LABEL);

    // 1. The slider: 0..100 with the top end at 100, page size 3, at 50.
    m_slider = new CReverseSliderCtrl(this, 1036, 0, 0, 100, ConvertDialogToPixels(wxPoint(340, 25)),
                                      ConvertDialogToPixels(wxSize(14, 180)), wxSL_VERTICAL);
    m_slider->SetPageSize(3);
    m_slider->SetPos(50);

    // 2. The bitmap buttons, sized to their pictures.
    static constexpr int kIds[4] = {1030, 1031, 1032, 1037};
    for (int i = 0; i < ButtonCount; ++i) {
        const wxBitmap up = LoadBitmapResource(kButtonPictures[i][0]);
        auto* button = new wxBitmapButton(this, kIds[i], up, ConvertDialogToPixels(wxPoint(kButtonX[i], kButtonY)),
                                          wxDefaultSize, wxBU_EXACTFIT | wxBORDER_NONE);
        button->SetBitmapPressed(LoadBitmapResource(kButtonPictures[i][1]));
        button->SetBitmapFocus(LoadBitmapResource(kButtonPictures[i][2]));
        button->SetBitmapDisabled(LoadBitmapResource(kButtonPictures[i][3]));
        if (up.IsOk())
            button->SetSize(up.GetSize());
        m_buttons[i] = button;
    }
    m_colorButton = new CColorButton(this, 1071, ConvertDialogToPixels(wxPoint(kColorButtonX, kColorButtonY)),
                                     ConvertDialogToPixels(wxSize(kColorButtonW, kColorButtonH)));
    m_colorButton->SetLabel(LoadStringResource(IDS_BACKGROUND_COLOR));
    m_colorButton->m_color = m_backgroundColor;

    // 3. The solid view over the client area of its frame.
    m_view3D = new CGL3DGamutCtrl(wxRect(wxPoint(0, 0), m_frame3D->GetClientSize()), m_frame3D, this, kView3DId);
    m_lighting = m_view3D->GetLighting();
    ShowModePressed(m_view3D->GetMouseMode());
    ApplyRotationPreference();

    // 4. The members into the controls.
    UpdateData(false);

    // 5. The section view; the mouse does nothing there.
    m_view2D = new CGL2DGamutCtrl(wxRect(wxPoint(0, 0), m_frame2D->GetClientSize()), m_frame2D, this, kView2DId);
    m_view2D->SetMouseMode(-1);

    for (int mode = 0; mode < 3; ++mode)
        m_buttons[mode]->Bind(wxEVT_BUTTON, [this, mode](wxCommandEvent&) { OnModeButton(mode); });
    m_buttons[ResetButton]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); });
    m_lightingBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnLighting(); });
    m_colorButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBackgroundColor(); });
    // The thumb's release and the end of a scroll bring nothing new: the
    // thumb's moves already applied the value.
    for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK})
        m_slider->Bind(type, &CPageGamutInspector::OnSlider, this);
    // The earlier edition takes the value on every scroll code.
    if (m_lightnessStatic)
        for (const auto& type : {wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
            m_slider->Bind(type, &CPageGamutInspector::OnSlider, this);
    if (m_lightnessField)
        m_lightnessField->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnLightnessText(); });
    Bind(wxEVT_SIZE, &CPageGamutInspector::OnPageSize, this);

    // 6.
    m_firstActivation = true;
    m_initialised = true;
    LayOut();
    return true;
}

wxWindow* CPageGamutInspector::GetLightnessDisplay() const
{
    if (m_lightnessField)
        return m_lightnessField;
    return m_lightnessStatic;
}

bool CPageGamutInspector::UpdateData(bool save)
{
    if (m_lightingBox && m_lightnessStatic) {
        if (save) {
            m_lighting = m_lightingBox->GetValue() ? 1 : 0;
        } else {
            m_lightingBox->SetValue(m_lighting != 0);
            m_lightnessStatic->SetLabel(wxString::Format("%.1f", double(m_lightness)));
        }
        return true;
    }
    if (!m_lightingBox || !m_lightnessField)
        return false;
    if (!save) {
        m_lightingBox->SetValue(m_lighting != 0);
        const wxString text = wxString::Format("%d", m_lightness);
        if (m_lightnessField->GetValue() != text) {
            m_writingField = true;
            m_lightnessField->ChangeValue(text);
            m_lightnessField->SetInsertionPointEnd();
            m_writingField = false;
        }
        return true;
    }
    m_lighting = m_lightingBox->GetValue() ? 1 : 0;
    // Text that is not a whole number is refused and the value stays.
    long value = 0;
    const wxString text = m_lightnessField->GetValue().Strip(wxString::both);
    if (!text.ToLong(&value))
        return false;
    m_lightness = int(std::clamp<long>(value, -1000000, 1000000));
    return true;
}

void CPageGamutInspector::SetButtonPressed(int button, bool pressed)
{
    wxBitmapButton* b = m_buttons[button];
    if (!b)
        return;
    // A button held down shows its pressed picture in every state.
    const int* pictures = kButtonPictures[button];
    b->SetBitmapLabel(LoadBitmapResource(pressed ? pictures[1] : pictures[0]));
    b->SetBitmapFocus(LoadBitmapResource(pressed ? pictures[1] : pictures[2]));
    b->SetBitmapCurrent(LoadBitmapResource(pressed ? pictures[1] : pictures[0]));
    m_shownPressed[button] = pressed;
    b->Refresh();
}

void CPageGamutInspector::ShowModePressed(int mode)
{
    for (int i = 0; i < 3; ++i)
        SetButtonPressed(i, i == mode);
}

void CPageGamutInspector::ApplyRotationPreference()
{
    if (m_view3D)
        if (const CTessmarApp* app = GetTessmarApp())
            m_view3D->SetRotationStyle(app->m_rotationMethod);
}

// ---------------------------------------------------------------------------
// Calls of the inspector host

void CPageGamutInspector::UpdateItem(CDisplayItem* item)
{
    Record("UpdateItem", item);
    RebuildViews();
}

void CPageGamutInspector::RebuildViews()
{
    for (CGLCtrl* view : {static_cast<CGLCtrl*>(m_view3D), static_cast<CGLCtrl*>(m_view2D)}) {
        if (!view)
            continue;
        view->RebuildAll();
        view->Refresh(true);
        view->Update();
    }
}

void CPageGamutInspector::AddDrawable(CGLCtrl* view, CDisplayItem* item, bool solid)
{
    if (!item || !view)
        return;
    CGLObj* drawable = nullptr;
    switch (item->GetItemType()) {
    case 0:
    case 1:
        drawable = solid ? static_cast<CGLObj*>(new CGL3DGamutObj) : new CGL2DGamutObj;
        break;
    case 2:
        drawable = solid ? static_cast<CGLObj*>(new CGL3DImageObj) : new CGL2DImageObj;
        break;
    default:
        return;
    }
    drawable->SetQuality(ModelDetail());
    const std::int32_t serial = item->GetSerial();
    view->AddDrawable(serial, drawable);
    view->SetLightness(m_slider ? m_slider->GetPos() : m_lightness, 0);
    // Built at once: a printer profile's volume worker starts only after
    // this returns.
    view->AttachItem(serial, item);
}

void CPageGamutInspector::AddGamutSolid(CDisplayItem* item)
{
    Record("AddGamutSolid", item);
    AddDrawable(m_view3D, item, true);
}

void CPageGamutInspector::AddGamutSection(CDisplayItem* item)
{
    Record("AddGamutSection", item);
    AddDrawable(m_view2D, item, false);
}

void CPageGamutInspector::RemoveGamutSolid(CDisplayItem* item)
{
    Record("RemoveGamutSolid", item);
    if (item && m_view3D)
        m_view3D->RemoveDrawable(item->GetSerial());
}

void CPageGamutInspector::RemoveGamutSection(CDisplayItem* item)
{
    Record("RemoveGamutSection", item);
    if (item && m_view2D)
        m_view2D->RemoveDrawable(item->GetSerial());
}

void CPageGamutInspector::ClearAllItems()
{
    Record("ClearAllItems");
    if (m_view3D)
        m_view3D->RemoveAllDrawables();
    if (m_view2D)
        m_view2D->RemoveAllDrawables();
}

void CPageGamutInspector::ImageProfileChanged(CDisplayItem* item)
{
    Record("ImageProfileChanged", item);
    if (!item || !m_view3D || !m_view2D) {
        AppMessageBox(this, MB_OK, IDS_ITEM_NOT_AVAILABLE);
        return;
    }
    CGLObj* solid = m_view3D->GetDrawable(item->GetSerial());
    CGLObj* section = m_view2D->GetDrawable(item->GetSerial());
    if (!solid || !section) {
        AppMessageBox(this, MB_OK, IDS_ITEM_NOT_AVAILABLE);
        return;
    }
    for (CGLObj* drawable : {solid, section}) {
        drawable->RefreshTransform();
        if (auto* image = dynamic_cast<CGLImageObj*>(drawable)) {
            image->DropPoints();
            image->ResamplePoints();
        }
    }
    RebuildAndRepaint(m_view3D);
    RebuildAndRepaint(m_view2D);
}

void CPageGamutInspector::DefaultProfilesChanged()
{
    Record("DefaultProfilesChanged");
    for (CGLCtrl* view : {static_cast<CGLCtrl*>(m_view3D), static_cast<CGLCtrl*>(m_view2D)})
        if (view)
            view->RefreshImageTransforms();
    RebuildAndRepaint(m_view3D);
    RebuildAndRepaint(m_view2D);
}

void CPageGamutInspector::RefreshItem(CDisplayItem* item)
{
    Record("RefreshItem", item);
    if (!m_view3D || !m_view2D)
        return;
    const int changed = m_view3D->RefreshImageTransformsFor();
    m_view2D->RefreshImageTransformsFor();
    if (!changed)
        return;
    RebuildAndRepaint(m_view3D);
    RebuildAndRepaint(m_view2D);
}

void CPageGamutInspector::ApplyModelDetail()
{
    Record("ApplyModelDetail");
    for (CGLCtrl* view : {static_cast<CGLCtrl*>(m_view3D), static_cast<CGLCtrl*>(m_view2D)})
        if (view) {
            view->SetQuality(ModelDetail());
            RebuildAndRepaint(view);
        }
}

void CPageGamutInspector::ApplyRotationMethod()
{
    Record("ApplyRotationMethod");
    ApplyRotationPreference();
}

bool CPageGamutInspector::OnSetActive()
{
    {
        wxBusyCursor wait;
        RebuildViews();
    }
    // The other views already match the page shown first.
    if (m_firstActivation)
        m_firstActivation = false;
    else
        NotifyPageShown();
    return true;
}

// ---------------------------------------------------------------------------
// Controls

void CPageGamutInspector::RebuildAndRepaint(CGLCtrl* view)
{
    if (!view)
        return;
    view->RebuildAll();
    view->Refresh(false);
    view->Update();
}

void CPageGamutInspector::OnModeButton(int mode)
{
    ShowModePressed(mode);
    if (m_view3D)
        m_view3D->SetMouseMode(mode);
}

void CPageGamutInspector::OnReset()
{
    if (!m_view3D)
        return;
    m_view3D->ResetView();
    RebuildAndRepaint(m_view3D);
}

void CPageGamutInspector::OnLighting()
{
    UpdateData(true);
    if (!m_view3D)
        return;
    m_view3D->SetLighting(m_lighting);
    m_view3D->Refresh(true);
    m_view3D->Update();
}

void CPageGamutInspector::OnBackgroundColor()
{
    COLORREF chosen = 0;
    if (CColorButton::ChooseColor(this, 0, chosen) != IDOK)
        return;
    m_backgroundColor = chosen;
    m_colorButton->m_color = chosen;
    m_colorButton->Refresh();
    Refresh();
    UpdateData(true);
    if (!m_view3D)
        return;
    m_view3D->SetBackgroundColor(chosen);
    RebuildAndRepaint(m_view3D);
}

void CPageGamutInspector::OnSlider(wxScrollEvent& event)
{
    event.Skip();
    if (m_lightnessStatic) {
        // Straight to both views, shown with one decimal.
        UpdateData(true);
        m_lightness = m_slider->GetPos();
        m_lightnessStatic->SetLabel(wxString::Format("%.1f", double(m_lightness)));
        ApplyLightness(m_lightness);
        return;
    }
    UpdateData(true);
    m_lightness = m_slider->GetPos();
    UpdateData(false);
    ApplyLightness(m_lightness);
}

void CPageGamutInspector::OnLightnessText()
{
    if (m_writingField || !m_initialised)
        return;
    if (!UpdateData(true))
        return;
    // Out of range: the nearest bound, written back.
    if (m_lightness < 0 || m_lightness > 100) {
        m_lightness = std::clamp(m_lightness, 0, 100);
        UpdateData(false);
        UpdateData(true);
    }
    m_slider->SetPos(m_lightness);
    UpdateData(false);
    ApplyLightness(m_lightness);
}

void CPageGamutInspector::ApplyLightness(int value)
{
    ++m_lightnessApplied;
    if (m_view2D) {
        m_view2D->SetLightness(value, 0);
        RebuildAndRepaint(m_view2D);
    }
    if (m_view3D)
        m_view3D->SetLightness(value, 1);
}

// ---------------------------------------------------------------------------
// Layout and end

void CPageGamutInspector::OnPageSize(wxSizeEvent& event)
{
    event.Skip();
    LayOut();
}

void CPageGamutInspector::LayOut()
{
    if (!m_initialised)
        return;
    const wxSize client = GetClientSize();
    const int right = client.x, bottom = client.y;
    m_slider->SetSize(right - 28, 40, 26, std::max(0, client.y - 40));
    // The field 30 pixels from the right, or further left where the
    // toolkit's field needs more room for three digits; the label ends 2
    // pixels before it.
    // The earlier edition leaves them where its template puts them.
    if (m_lightnessField) {
        const wxRect field = m_lightnessField->GetRect();
        const int fieldX = std::min(right - 30, right - 2 - field.width);
        m_lightnessField->SetSize(fieldX, field.y, field.width, field.height);
        const wxRect label = m_lightnessLabel->GetRect();
        m_lightnessLabel->SetSize(fieldX - 2 - label.width, label.y, label.width, label.height);
    }

    const int viewBottom = bottom - 10;
    const int a = std::max(0, (client.x - 50) / 2);
    const int top = 50, height = std::max(0, viewBottom - top);
    m_frame3D->SetSize(10, top, a, height);
    m_frame2D->SetSize(10 + a + 10, top, a, height);
    // Each view fills its frame.
    if (m_view3D)
        m_view3D->SetSize(wxRect(wxPoint(0, 0), m_frame3D->GetClientSize()));
    if (m_view2D)
        m_view2D->SetSize(wxRect(wxPoint(0, 0), m_frame2D->GetClientSize()));
}

void CPageGamutInspector::OnPageDestroy()
{
    // The views go first, while the page they report to is whole.
    delete m_view3D;
    m_view3D = nullptr;
    delete m_view2D;
    m_view2D = nullptr;
    delete m_view3;
    m_view3 = nullptr;
}
