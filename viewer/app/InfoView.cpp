/*
 * Shows the document's current item in a form loaded from XRC and writes the user's changes back
 * into it. OnUpdate pulls the item's settings into members, and UpdateData moves members to or
 * from the controls; handlers that need a control's state call UpdateData(true) before they set
 * the item. Changes are then passed on through ItemChanged or, for an image's profile,
 * NotifyProfileChanged. Handlers ask the document for the current item, while m_item is the one
 * last shown and decides whether the profile list follows items that come and go.
 */
#include "viewer/app/InfoView.h"

#include "controls/TComboBox.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "viewer/app/ColorButton.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/ObjectListView.h"
#include "viewer/app/PageInspector.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/ViewerEdition.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

namespace {

// The pane's controls whose texts come from the string table, in its order.
constexpr int kTextIds[] = {1059, 1060, 1063, 1064, 1083, 1067, 1066, 1068, 1081, 1080, 1082, 1079, 1070};
// Wire frame (1060) is left out because OnUpdate enables this group for images too, but 1060 for
// profile items only.
constexpr std::initializer_list<int> kGamutGroup = {1059, 1081, 1062, 1063, 1064, 1065, 1083, 1082, 1080};
// The embedded choice (1067) and the add button (1070) are left out, as they also need the image
// to hold an embedded profile.
constexpr std::initializer_list<int> kImageGroup = {1066, 1068, 1069, 1079};

wxString Name(int id) { return wxString::Format("IDC_%d", id); }

// Radio values: 0 <-> embedded (2), 1 <-> default (1), 2 <-> chosen (3).
int ChoiceFromSource(std::int32_t source)
{
    switch (source) {
    case DefaultProfile: return 1;
    case EmbeddedProfile: return 0;
    case ChosenProfile: return 2;
    default: return -1;
    }
}

} // namespace

// When the panel cannot be loaded, m_pForm and the control pointers stay null; OnUpdate,
// UpdateData and GetControl test m_pForm for that reason.
CInfoView::CInfoView(wxWindow* parent, CMainFrame* frame)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN | wxHSCROLL | wxVSCROLL,
                       "InfoPane"),
      m_pFrame(frame)
{
    m_pForm = wxXmlResource::Get()->LoadPanel(this, "IDD_INFO_VIEW");
    if (!m_pForm)
        return;
    // The position in kTextIds is the offset of the string id: 1067 stands at index 5 and takes
    // IDS_INFO_PANE_FIRST + 5. A new control has to keep both orders in step.
    for (std::size_t i = 0; i < std::size(kTextIds); ++i)
        SetDialogItemText(m_pForm, Name(kTextIds[i]).c_str(), IDS_INFO_PANE_FIRST + unsigned(i));
    // The template holds only a placeholder for this custom control; the button is created here
    // and put into it.
    m_pColorButton = new CColorButton(m_pForm, wxID_ANY, wxDefaultPosition, wxDefaultSize, "ColorButton");
    wxXmlResource::Get()->AttachUnknownControl("IDC_1062", m_pColorButton, m_pForm);
    m_pProfileCombo = XRCCTRL(*m_pForm, "IDC_1069", CTComboBox);
    SetScrollRate(8, 8);
    // The form keeps its full size as the virtual size, so a smaller pane scrolls instead of
    // cutting controls off.
    SetVirtualSize(m_pForm->GetSize());

    XRCCTRL(*m_pForm, "IDC_1059", wxCheckBox)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnVisible(); });
    XRCCTRL(*m_pForm, "IDC_1060", wxCheckBox)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnWireFrame(); });
    m_pColorButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDisplayColor(); });
    // Both mode buttons share one handler, which reads from the group which of them is on.
    for (const char* radio : {"IDC_1063", "IDC_1064"})
        XRCCTRL(*m_pForm, radio, wxRadioButton)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnColorMode(); });
    auto* slider = XRCCTRL(*m_pForm, "IDC_1065", wxSlider);
    // Thumb releases and end-of-scroll notices are not changes of their own.
    for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK})
        slider->Bind(type, &CInfoView::OnOpacity, this);
    XRCCTRL(*m_pForm, "IDC_1070", wxButton)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddEmbedded(); });
    // The numbers passed are the positions in UpdateData's choices array: 0 embedded, 1 default, 2
    // chosen from the list.
    XRCCTRL(*m_pForm, "IDC_1067", wxRadioButton)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnProfileRadio(0); });
    XRCCTRL(*m_pForm, "IDC_1066", wxRadioButton)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnProfileRadio(1); });
    XRCCTRL(*m_pForm, "IDC_1068", wxRadioButton)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnProfileRadio(2); });
    m_pProfileCombo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnProfileSelected(); });
}

// Returns null without a form or for an id the form does not have, so callers looping over groups
// test the result. The colour button is made in code, and its kept pointer is returned directly.
wxWindow* CInfoView::GetControl(int id) const
{
    if (id == 1062)
        return m_pColorButton;
    return m_pForm ? FindWindowByName(Name(id), m_pForm) : nullptr;
}

CTessmarDoc* CInfoView::GetDocument() const { return m_pFrame ? m_pFrame->GetDocument() : nullptr; }

CDisplayItem* CInfoView::CurrentItem() const
{
    CTessmarDoc* doc = GetDocument();
    return doc ? doc->m_pCurrentItem : nullptr;
}

CDisplayImage* CInfoView::CurrentImage() const
{
    CDisplayItem* item = CurrentItem();
    return item && item->GetItemType() == ImageItem ? dynamic_cast<CDisplayImage*>(item) : nullptr;
}

// Stores the flag in the document before filling the pane, in the same order as ItemChanged does
// for the views.
void CInfoView::OnInitialUpdate()
{
    if (CTessmarDoc* doc = GetDocument())
        doc->m_updateFlags = 1;
    OnUpdate(1);
    if (auto* slider = m_pForm ? XRCCTRL(*m_pForm, "IDC_1065", wxSlider) : nullptr) {
        slider->SetRange(0, 100);
        slider->SetLineSize(1);
        slider->SetPageSize(8);
    }
}

// With save true the controls are read into the members, with false the members are written to the
// controls. Title and display colour are not read back: the title is output only, and the colour
// is kept by OnUpdate and OnDisplayColor.
void CInfoView::UpdateData(bool save)
{
    if (!m_pForm)
        return;
    auto* visible = XRCCTRL(*m_pForm, "IDC_1059", wxCheckBox);
    auto* wireFrame = XRCCTRL(*m_pForm, "IDC_1060", wxCheckBox);
    // Array positions are the stored values, so the order matters: position 1 of the modes stands
    // for colour mode 100, position 0 for everything else. The last button of each group is the
    // hidden one.
    wxRadioButton* modes[] = {XRCCTRL(*m_pForm, "IDC_1063", wxRadioButton),
                              XRCCTRL(*m_pForm, "IDC_1064", wxRadioButton),
                              XRCCTRL(*m_pForm, "IDC_1063_NONE", wxRadioButton)};
    wxRadioButton* choices[] = {XRCCTRL(*m_pForm, "IDC_1067", wxRadioButton),
                                XRCCTRL(*m_pForm, "IDC_1066", wxRadioButton),
                                XRCCTRL(*m_pForm, "IDC_1068", wxRadioButton),
                                XRCCTRL(*m_pForm, "IDC_1067_NONE", wxRadioButton)};
    auto* slider = XRCCTRL(*m_pForm, "IDC_1065", wxSlider);
    // By name: the earlier template has no title, and an id looked up for a
    // name no template holds may belong to any window.
    auto* title = dynamic_cast<wxStaticText*>(m_pForm->FindWindow("IDC_1105"));
    // Stops before the hidden last button, so a group showing no choice reads as -1. With four
    // buttons only 0 to 2 are looked at.
    const auto checked = [](auto& radios) {
        for (int i = 0; i + 1 < int(std::size(radios)); ++i)
            if (radios[i]->GetValue())
                return i;
        return -1;
    };
    if (save) {
        m_visible = visible->GetValue() ? 1 : 0;
        m_wireFrame = wireFrame->GetValue() ? 1 : 0;
        m_colorMode = checked(modes);
        m_profileChoice = checked(choices);
        m_opacity = slider->GetValue();
        return;
    }
    // The earlier edition's pane has no title.
    if (title)
        title->SetLabel(m_title);
    visible->SetValue(m_visible != 0);
    wireFrame->SetValue(m_wireFrame != 0);
    // A group shows no choice through its hidden last button.
    modes[m_colorMode >= 0 && m_colorMode < 2 ? m_colorMode : 2]->SetValue(true);
    choices[m_profileChoice >= 0 && m_profileChoice < 3 ? m_profileChoice : 3]->SetValue(true);
    slider->SetValue(m_opacity);
}

void CInfoView::EnableControls(std::initializer_list<int> ids, bool enable)
{
    for (int id : ids)
        if (wxWindow* control = GetControl(id))
            control->Enable(enable);
}

// Flags without bit 1 are ignored, so the 4 and 6 sent by this pane's own handlers never refill
// it. The pane is first reset to an empty, disabled state and only then filled, so each early
// return leaves no settings of the previous item behind once the reset has run.
void CInfoView::OnUpdate(int flags)
{
    if (!(flags & 1) || !m_pForm)
        return;
    CTessmarDoc* doc = GetDocument();
    CDisplayItem* current = doc ? doc->m_pCurrentItem : nullptr;
    m_title = current ? wxString::FromUTF8(current->GetDisplayName()) : wxString();
    UpdateData(false);
    CTessmarView* host = m_pFrame ? m_pFrame->GetInspectorHost() : nullptr;
    if (!host)
        return;
    const int page = host->GetActivePageIndex();
    m_visible = 0;
    m_wireFrame = 0;
    m_opacity = 100;
    m_colorMode = -1;
    m_profileChoice = -1;
    m_pProfileCombo->Clear();
    // Stays null when nothing is selected or the info page is active, which makes
    // OnProfileItemAdded and OnProfileItemRemoved do nothing.
    m_item = nullptr;
    UpdateData(false);
    EnableControls(kGamutGroup, false);
    EnableControls(kImageGroup, false);
    EnableControls({1060, 1067, 1070}, false);
    if (!current || page == CTessmarView::InfoPage)
        return;
    m_item = current;
    m_visible = current->GetVisible();
    m_wireFrame = current->GetWireFrame();
    // Only exactly 100 selects the second button; any other percentage shows as the first.
    m_colorMode = current->GetColorMode() == 100.0f ? 1 : 0;
    // The earlier edition's slider holds the transparency itself.
    m_opacity = ViewerEdition().earlierPageLayouts ? current->GetTransparency() : 100 - current->GetTransparency();
    m_displayColor = current->GetDisplayColor();
    m_pColorButton->m_color = m_displayColor;
    m_pColorButton->Refresh();
    const std::int32_t type = current->GetItemType();
    // On the image page a profile item's values are shown but its controls stay disabled.
    if (type == ProfileItem || type == EmbeddedProfileItem) {
        if (page != CTessmarView::ImagePage) {
            EnableControls(kGamutGroup, true);
            EnableControls({1060}, true);
        }
        UpdateData(false);
    } else if (type == ImageItem) {
        EnableControls(kGamutGroup, page != CTessmarView::ImagePage);
        EnableControls(kImageGroup, true);
        const bool embedded = current->HasEmbeddedProfile();
        EnableControls({1067, 1070}, embedded);
        // Must be set before FillProfileCombo, which enables the list only for choice 2.
        // UpdateData comes last to show the result.
        m_profileChoice = ChoiceFromSource(current->GetProfileSource());
        FillProfileCombo(dynamic_cast<CDisplayImage*>(current));
        UpdateData(false);
    }
}

// Entries show the description and carry the path as their tag, by which they are found again. An
// empty list also disables the radio button for a chosen profile.
void CInfoView::FillProfileCombo(CDisplayImage* image)
{
    m_pProfileCombo->Clear();
    if (!image)
        return;
    for (const auto& [path, description] : image->GetOfferedProfiles())
        m_pProfileCombo->AddTaggedString(description.c_str(), path.c_str());
    wxWindow* selected = GetControl(1068);
    if (m_pProfileCombo->GetCount() == 0) {
        selected->Disable();
    } else {
        selected->Enable();
        // When the image's chosen path is not in the list, the first entry is displayed; the image
        // itself is not changed here.
        const int entry = m_pProfileCombo->FindTag(image->GetChosenProfilePath().c_str(), false);
        m_pProfileCombo->SetSelection(entry >= 0 ? entry : 0);
    }
    m_pProfileCombo->Enable(m_profileChoice == 2);
}

// The first entry makes the chosen-profile button available and is preselected. The list itself
// stays as it was until OnProfileRadio enables it. Needs a loaded form, as the list is used
// without a test.
void CInfoView::AddSelectedProfileEntry(const std::string& description, const std::string& path)
{
    const bool wasEmpty = m_pProfileCombo->GetCount() == 0;
    m_pProfileCombo->AddTaggedString(description.c_str(), path.c_str());
    if (wasEmpty) {
        GetControl(1068)->Enable();
        m_pProfileCombo->SetSelection(0);
    }
}

void CInfoView::OnProfileItemAdded(CDisplayItem* item)
{
    if (!item || !m_item || m_item->GetItemType() != ImageItem)
        return;
    // Only profiles of the image's own colour space are offered for it.
    const std::int32_t type = item->GetItemType();
    if ((type == ProfileItem || type == EmbeddedProfileItem) && item->GetColorSpace() == m_item->GetColorSpace())
        AddSelectedProfileEntry(item->GetDescriptionText(), item->GetProfilePath());
}

// The item must still be alive, as its path is the key to the list entry.
void CInfoView::OnProfileItemRemoved(CDisplayItem* item)
{
    if (!item || !m_item || m_item->GetItemType() != ImageItem)
        return;
    const int entry = m_pProfileCombo->FindTag(item->GetProfilePath().c_str(), true);
    if (entry < 0)
        return;
    m_pProfileCombo->Delete(unsigned(entry));
    if (m_pProfileCombo->GetCount() > 0) {
        m_pProfileCombo->SetSelection(0);
    } else {
        GetControl(1068)->Disable();
        m_pProfileCombo->Disable();
    }
    // Reads all controls first, so that the UpdateData(false) below does not put older member
    // values back into them.
    UpdateData(true);
    // With the chosen-profile button on, the image returns to the default profile: choice 2
    // becomes 1, the list is disabled, and the chosen path is replaced by the one the item reports
    // after its source has changed.
    if (m_profileChoice == 2) {
        m_profileChoice = 1;
        UpdateData(false);
        m_pProfileCombo->Disable();
        m_item->SetProfileSource(DefaultProfile);
        m_item->SetChosenProfilePath(m_item->GetProfilePath());
    }
}

// The flags are stored before the views are told, so that they are in place when the views update.
// Passing this as the sender leaves the pane itself out.
void CInfoView::ItemChanged(CDisplayItem* item, int flags)
{
    CTessmarDoc* doc = GetDocument();
    if (!doc)
        return;
    doc->SetModifiedFlag(true);
    doc->m_updateFlags = flags;
    doc->UpdateAllViews(item, this);
}

void CInfoView::NotifyProfileChanged(CDisplayItem* item)
{
    if (CTessmarView* host = m_pFrame ? m_pFrame->GetInspectorHost() : nullptr)
        host->ImageProfileChanged(item);
}

// Works on the document's current item rather than m_item, and does nothing without one.
void CInfoView::OnVisible()
{
    CDisplayItem* item = CurrentItem();
    if (!item)
        return;
    UpdateData(true);
    item->SetVisible(m_visible);
    ItemChanged(item, 6);
}

void CInfoView::OnWireFrame()
{
    CDisplayItem* item = CurrentItem();
    if (!item)
        return;
    UpdateData(true);
    item->SetWireFrame(m_wireFrame);
    ItemChanged(item, 4);
}

// Cancelling the dialog changes nothing. Otherwise the colour is kept in m_displayColor even
// without an item, and UpdateData(true) is there to fetch the mode that is stored along with it.
void CInfoView::OnDisplayColor()
{
    COLORREF chosen = 0;
    if (CColorButton::ChooseColor(this, 0, chosen) != IDOK)
        return;
    m_displayColor = chosen;
    m_pColorButton->m_color = chosen;
    m_pColorButton->Refresh();
    Refresh();
    UpdateData(true);
    CDisplayItem* item = CurrentItem();
    if (!item)
        return;
    item->SetDisplayColor(chosen);
    item->SetColorMode(m_colorMode == 1 ? 100.0f : 0.0f);
    ItemChanged(item, 6);
}

// Writes the kept display colour together with the mode, so the item holds both whichever button
// is on. A mode of 0 or -1 is stored as 0.
void CInfoView::OnColorMode()
{
    CDisplayItem* item = CurrentItem();
    if (!item)
        return;
    UpdateData(true);
    item->SetDisplayColor(m_displayColor);
    item->SetColorMode(m_colorMode == 1 ? 100.0f : 0.0f);
    ItemChanged(item, 6);
}

void CInfoView::OnOpacity(wxScrollEvent& event)
{
    // Lets the slider's normal handling go on after this handler.
    event.Skip();
    CDisplayItem* item = CurrentItem();
    if (!item)
        return;
    wxBusyCursor wait;
    UpdateData(true);
    if (!ViewerEdition().earlierPageLayouts) {
        // The slider shows opacity and the item holds transparency: a slider at 70 stores 30.
        item->SetTransparency(100 - m_opacity);
        ItemChanged(item, 4);
        return;
    }
    // The earlier edition tells every view, this pane included.
    item->SetTransparency(m_opacity);
    if (CTessmarDoc* doc = GetDocument()) {
        doc->SetModifiedFlag(true);
        // Bit 1 is clear in 4, so OnUpdate returns at once if it is handed this value, and the
        // slider being dragged is not reset.
        doc->m_updateFlags = 4;
        doc->UpdateAllViews(item, nullptr);
    }
}

// Adds the image's embedded profile to the object list as an item of its own. Without an
// obtainable path the user gets a message instead.
void CInfoView::OnAddEmbedded()
{
    CDisplayImage* image = CurrentImage();
    if (!image)
        return;
    std::string path;
    if (!image->GetEmbeddedProfilePath(path) || path.empty()) {
        AppMessageBox(this, MB_OK, 6004);
        return;
    }
    CObjectListView* list = m_pFrame ? m_pFrame->GetObjectList() : nullptr;
    if (!list)
        return;
    std::int32_t type = 0;
    // Classification only decides whether the file is accepted; the item is created as
    // EmbeddedProfileItem whatever type was found.
    if (list->ClassifyFile(path, type)) {
        list->CreateItem(path, EmbeddedProfileItem);
        // Keeps the same profile from being added twice in a row; the next OnUpdate for an image
        // with an embedded profile enables the button again.
        GetControl(1070)->Disable();
    }
}

// Compares the choice before and after reading the controls, so a click on the button already on
// does no work.
void CInfoView::OnProfileRadio(int choice)
{
    const int before = m_profileChoice;
    UpdateData(true);
    if (m_profileChoice == before)
        return;
    CDisplayImage* image = CurrentImage();
    if (choice == 2) {
        if (m_pProfileCombo->GetCount() == 0) {
            m_pProfileCombo->Disable();
            return;
        }
        m_pProfileCombo->Enable();
        // Switching the radio button sends no list event, so the handler is called directly to
        // apply the entry already selected.
        if (m_pProfileCombo->GetSelection() != wxNOT_FOUND)
            OnProfileSelected();
        return;
    }
    if (!image)
        return;
    wxBusyCursor wait;
    m_pProfileCombo->Disable();
    // Choice 0 is embedded and 1 is default. The path is read after the source is set, then copied
    // as the chosen path, so no earlier list choice remains.
    image->SetProfileSource(choice == 0 ? EmbeddedProfile : DefaultProfile);
    image->SetChosenProfilePath(image->GetProfilePath());
    NotifyProfileChanged(image);
}

// Serves both a pick in the list and OnProfileRadio(2). Source and path are both set before the
// inspector is told, so it finds them matching.
void CInfoView::OnProfileSelected()
{
    CDisplayImage* image = CurrentImage();
    if (!image || m_pProfileCombo->GetSelection() == wxNOT_FOUND)
        return;
    wxBusyCursor wait;
    image->SetProfileSource(ChosenProfile);
    image->SetChosenProfilePath(std::string(m_pProfileCombo->GetSelectedTag().utf8_str()));
    NotifyProfileChanged(image);
}
