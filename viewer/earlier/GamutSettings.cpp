/*
 * Runs a settings page loaded from an XRC template, and a small window that paints one colour
 * shared by the whole program. SetSettings copies a record into the members, fills the profile
 * list, enables controls to suit the item type and then pushes the members out through
 * UpdateData(false). GetSettings and OnProfileChoice go the other way with UpdateData(true). A
 * change of profile is also passed at once to the item selected in the object list, while the
 * check boxes, colour radios and slider only mark the page as modified until GetSettings reads
 * them.
 */
#include "viewer/earlier/GamutSettings.h"

#include "controls/TComboBox.h"
#include "core/ProfileQuery.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "engine/CmsTypes.h"
#include "viewer/app/ColorButton.h"
#include "viewer/app/ObjectListView.h"
#include "viewer/model/DisplayImage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <iterator>

wxIMPLEMENT_DYNAMIC_CLASS(CColorPatch, wxWindow);
wxIMPLEMENT_DYNAMIC_CLASS(CGamutSettings, wxPanel);

namespace {

COLORREF g_patchColor = 0;

// Template controls are named by number, so 1049 becomes "IDC_1049".
wxString Name(int id) { return wxString::Format("IDC_%d", id); }

// Radio groups: the last name of each is a hidden button that stands for
// "none chosen" (index -1).
const char* const kColorRadios[] = {"IDC_1021", "IDC_1022", "IDC_1021_NONE"};
// The order matters: the index found here is m_profileChoice, and that index plus one is the
// profile source.
const char* const kProfileRadios[] = {"IDC_1050", "IDC_1051", "IDC_1052", "IDC_1050_NONE"};
constexpr int kImageGroup[] = {1050, 1051, 1052, 1048, 1049};

// The loop stops before the last name, so a checked hidden button and no checked button both give
// -1.
template <std::size_t N>
int CheckedIndex(wxWindow* page, const char* const (&names)[N])
{
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (auto* radio = XRCCTRL(*page, names[i], wxRadioButton); radio && radio->GetValue())
            return int(i);
    return -1;
}

// An index outside the real choices selects the last name. For the colour radios N is 3, so 0 and
// 1 are real choices, while -1 or 2 go to the hidden button, and the group then clears the others.
template <std::size_t N>
void Check(wxWindow* page, const char* const (&names)[N], int index)
{
    const std::size_t at = index >= 0 && std::size_t(index) + 1 < N ? std::size_t(index) : N - 1;
    if (auto* radio = XRCCTRL(*page, names[at], wxRadioButton))
        radio->SetValue(true);
}

} // namespace

COLORREF GetGamutSettingsColor() { return g_patchColor; }

// Stores the value only. Patches already on screen keep their old colour until they are refreshed,
// as SetSettings and OnColor do.
void SetGamutSettingsColor(COLORREF color) { g_patchColor = color; }

CColorPatch::CColorPatch(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size);
}

bool CColorPatch::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    if (!wxWindow::Create(parent, id, pos, size, wxBORDER_SUNKEN, "ColorPatch"))
        return false;
    // OnPaint fills the whole window, so the system is told not to erase the background first,
    // which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CColorPatch::OnPaint, this);
    return true;
}

void CColorPatch::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxColour colour = CColorButton::ToColour(GetGamutSettingsColor());
    dc.SetBackground(wxBrush(colour));
    dc.Clear();
}

bool CGamutSettings::Create(wxWindow* parent)
{
    if (!wxXmlResource::Get()->LoadPanel(this, parent, "IDD_GAMUT_SETTINGS"))
        return false;
    // The caption comes from the template's own title element. Without one, m_caption stays empty
    // on a new page.
    if (const wxXmlNode* node = wxXmlResource::Get()->GetResourceNode("IDD_GAMUT_SETTINGS"))
        for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
            if (child->GetName() == "title")
                m_caption = child->GetNodeContent();
    SetLabel(m_caption);
    m_pPatch = new CColorPatch(this, wxID_ANY);
    // The patch is not a type the template loader builds, so it is put into the placeholder by
    // name; the template must be loaded first.
    wxXmlResource::Get()->AttachUnknownControl(Name(1028), m_pPatch, this);
    m_pProfileCombo = XRCCTRL(*this, "IDC_1049", CTComboBox);
    if (!m_pProfileCombo)
        return false;

    // Only raises the flag. The new value stays in the control until UpdateData(true) fetches it.
    auto modified = [this](wxCommandEvent&) { SetModified(); };
    for (int id : {1020, 1024})
        XRCCTRL(*this, Name(id), wxCheckBox)->Bind(wxEVT_CHECKBOX, modified);
    for (int id : {1021, 1022})
        XRCCTRL(*this, Name(id), wxRadioButton)->Bind(wxEVT_RADIOBUTTON, modified);
    // Any move of the slider, by pointer or keys.
    XRCCTRL(*this, "IDC_1023", wxSlider)->Bind(wxEVT_SLIDER, modified);
    XRCCTRL(*this, "IDC_1025", wxButton)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnColor(); });
    XRCCTRL(*this, "IDC_1048", wxButton)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddEmbedded(); });
    for (int id : {1050, 1051, 1052})
        XRCCTRL(*this, Name(id), wxRadioButton)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnProfileChoice(); });
    // A new pick in the list shares the radios' handler, because the item must be given the new
    // path when the third radio is set.
    m_pProfileCombo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnProfileChoice(); });
    return true;
}

// The patch comes from its member; other ids are looked up by template name below this page,
// giving null when there is no such control.
wxWindow* CGamutSettings::GetControl(int id) const
{
    if (id == 1028)
        return m_pPatch;
    return FindWindowByName(Name(id), const_cast<CGamutSettings*>(this));
}

// With save true the controls are read into the members, otherwise the members are written to the
// controls. If one of the three controls fetched first is missing, nothing moves in either
// direction. The colour and the profile path are not handled here.
void CGamutSettings::UpdateData(bool save)
{
    auto* visible = XRCCTRL(*this, "IDC_1020", wxCheckBox);
    auto* wireFrame = XRCCTRL(*this, "IDC_1024", wxCheckBox);
    auto* slider = XRCCTRL(*this, "IDC_1023", wxSlider);
    if (!visible || !wireFrame || !slider)
        return;
    if (save) {
        m_visible = visible->GetValue() ? 1 : 0;
        m_wireFrame = wireFrame->GetValue() ? 1 : 0;
        m_colorChoice = CheckedIndex(this, kColorRadios);
        m_transparency = slider->GetValue();
        m_profileChoice = CheckedIndex(this, kProfileRadios);
        return;
    }
    visible->SetValue(m_visible != 0);
    wireFrame->SetValue(m_wireFrame != 0);
    Check(this, kColorRadios, m_colorChoice);
    slider->SetValue(m_transparency);
    Check(this, kProfileRadios, m_profileChoice);
}

void CGamutSettings::SetSettings(const GamutSettingsRecord& settings)
{
    m_visible = settings.visible;
    m_wireFrame = settings.wireFrame;
    m_colorChoice = settings.colorChoice;
    m_transparency = settings.transparency;
    m_color = settings.color;
    SetGamutSettingsColor(m_color);
    // Without the list there are no controls to fill. The members above and the shared colour are
    // already set, but m_profileChoice keeps its old value.
    if (!m_pProfileCombo)
        return;
    m_pProfileCombo->Clear();
    const bool image = settings.itemType == ImageItem;
    if (image) {
        wxString folder;
        GetIcmDirectory(folder);
        const std::string dir(folder.utf8_str());
        // The criteria hold a single device class, so scanner, display and printer profiles take
        // one search apiece, limited to the record's colour space.
        for (std::uint32_t deviceClass : {CmsSig("scnr"), CmsSig("mntr"), CmsSig("prtr")}) {
            ProfileSearchCriteria criteria{};
            criteria.deviceClass = deviceClass;
            criteria.colorSpace = settings.colorSpace;
            criteria.presentFields = CmsSearchBits::DeviceClass | CmsSearchBits::ColorSpace;
            FillProfileCombo(*m_pProfileCombo, criteria, dir);
        }
        if (m_pProfileCombo->GetCount() > 0)
            m_pProfileCombo->SetSelection(0);
    }
    // Sources count from 1 and radios from 0: source 2 becomes index 1, and source 0 becomes -1,
    // which checks the hidden button.
    m_profileChoice = settings.profileSource - 1;
    if (wxWindow* group = FindWindowByName("IDC_IMAGE_GROUP", this))
        group->Enable(image);
    for (int id : kImageGroup)
        if (wxWindow* control = GetControl(id))
            control->Enable(image);
    // Must follow the loop above, which has just enabled these two controls for any image; they
    // stay on only if the image has an embedded profile.
    if (image)
        for (int id : {1048, 1051})
            GetControl(id)->Enable(settings.hasEmbedded);
    // The wx setters used here send no command events, so filling the page does not mark it as
    // modified.
    UpdateData(false);
    m_pPatch->Refresh();
}

// Reads the controls first, so the record holds what is on screen. Item type, colour space and
// hasEmbedded keep the record's defaults, and the path is filled only for the third radio, index
// 2.
GamutSettingsRecord CGamutSettings::GetSettings()
{
    UpdateData(true);
    GamutSettingsRecord out;
    out.visible = m_visible;
    out.wireFrame = m_wireFrame;
    out.colorChoice = m_colorChoice;
    out.transparency = m_transparency;
    out.color = m_color;
    out.profileSource = m_profileChoice + 1;
    if (m_profileChoice == 2 && m_pProfileCombo)
        out.chosenProfilePath = std::string(m_pProfileCombo->GetSelectedTag().utf8_str());
    return out;
}

// A cancelled dialog changes nothing. The shared colour is set before the refresh because OnPaint
// reads that value and not m_color.
void CGamutSettings::OnColor()
{
    COLORREF chosen = m_color;
    if (CColorButton::ChooseColor(this, m_color, chosen) != IDOK)
        return;
    m_color = chosen;
    SetGamutSettingsColor(chosen);
    m_pPatch->Refresh();
    SetModified();
}

// Adds the selected image's embedded profile to the object list as a file. It does nothing without
// a list, a selected image or a usable path, and it leaves the modified flag alone.
void CGamutSettings::OnAddEmbedded()
{
    CObjectListView* list = CObjectListView::GetInstance();
    CDisplayItem* item = list ? list->GetSelectedItem() : nullptr;
    if (!item || item->GetItemType() != ImageItem)
        return;
    std::string path;
    if (item->GetEmbeddedProfilePath(path) > 0 && !path.empty())
        list->AddFile(path);
}

void CGamutSettings::OnProfileChoice()
{
    // Brings m_profileChoice up to date with the click before it is used below; the second radio
    // gives index 1 and so source 2.
    UpdateData(true);
    CObjectListView* list = CObjectListView::GetInstance();
    CDisplayItem* item = list ? list->GetSelectedItem() : nullptr;
    if (item && item->GetItemType() == ImageItem) {
        item->SetProfileSource(m_profileChoice + 1);
        if (m_profileChoice == 2)
            item->SetChosenProfilePath(std::string(m_pProfileCombo->GetSelectedTag().utf8_str()));
    }
    SetModified();
}
