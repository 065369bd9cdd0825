/*
 * Runs the inspector page that shows one chosen image and, for proofing, one output profile and
 * one intent. Choices in the lists and radios lead to display items, whose image and profile paths
 * are loaded into the analyzer. The analyzer's display bitmap is cut and scaled into a cached
 * canvas picture, and painting only copies that picture. The mode decides which controls are open
 * and where the intent comes from. OnInitDialog must succeed first, because the calls that change
 * the lists do nothing until it has set m_initialised.
 */
#include "viewer/app/PageImageInspector.h"

#include "controls/Dib.h"
#include "core/wx/Messages.h"
#include "core/EngineClient.h"
#include "core/wx/ResourceModule.h"
#include "viewer/app/ColorButton.h"
#include "viewer/app/ImageReadout.h"
#include "viewer/app/TessmarApp.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayItem.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerHelpers.h"
#include "viewer/model/ViewerEngine.h"

#include "engine/CmsInterfaces.h"

#include <wx/choice.h>
#include <wx/dc.h>
#include <wx/radiobut.h>
#include <wx/region.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

enum ImageInspectorString : unsigned {
    IDS_MODE_GROUP = 21161, // display mode, its four radios, then the groups
    // The three intent names are loaded as this id plus the entry's index, so 21169 to 21171
    // belong to the list and must stay consecutive.
    IDS_INTENT_PERCEPTUAL = 21169,
    IDS_ZOOM_OUT = 21172,
    IDS_ZOOM_IN = 21173,
    IDS_COLOR_INFO = 21174,
    IDS_CHANNEL_LABEL = 7021,
};

// The intent list's entries carry these intents.
constexpr int kIntentData[3] = {0, 3, 2};
// An index into the intent tables, not an intent itself. It gives intent 3 from kIntentData and
// intent 1 from kEarlierIntentData, and it is used while the gamut warning is shown.
constexpr int kFixedIntentEntry = 1;
// The earlier edition's colorimetric entry is relative colorimetric, and a
// fixed intent leaves that entry alone in the list.
constexpr int kEarlierIntentData[3] = {0, 1, 2};

bool EarlierImagePage() { return ViewerEdition().earlierPageLayouts; }

// Zooming out multiplies by 1 / 1.25 = 0.8, so a step in followed by a step out returns to the
// same zoom unless a limit came between.
constexpr double kZoomStep = 1.25;
// Applied by Zoom alone. FitImage may set a zoom outside these bounds for very small or very large
// images.
constexpr double kZoomMax = 9.99;
constexpr double kZoomMin = 0.02;
// The zoomed image must stay below what a window coordinate can hold.
constexpr double kZoomedLimit = 32767.0;
constexpr int kLineStep = 5;
// Room the scroll bars keep at the right and bottom of the page.
constexpr int kBarRoom = 20;
// The earlier canvas's place in the page, in pixels.
constexpr int kEarlierCanvasLeft = 220, kEarlierCanvasTop = 40;
// These include the left and top offsets. A page of 1000 by 600 gives a canvas of 770 by 550 at
// (220, 40), which leaves 10 pixels free at the right and the bottom.
constexpr int kEarlierCanvasRightRoom = 230, kEarlierCanvasBottomRoom = 50;

// The position in this array is also the mode number that UpdateData stores in m_mode, so the
// order must match the DisplayMode values.
constexpr const char* kModeNames[4] = {"IDC_MODE_IMAGE_PROFILE", "IDC_MODE_SOFT_PROOF",
                                       "IDC_MODE_GAMUT_WARNING", "IDC_MODE_DELTA_E"};

// A selection of wxNOT_FOUND is negative and gives null here, so callers can pass GetSelection()
// straight in and test only the result.
CDisplayItem* ItemOf(const wxChoice* list, int index)
{
    if (!list || index < 0 || unsigned(index) >= list->GetCount())
        return nullptr;
    // The lists keep untyped pointers and do not own the items. This cast is right only because
    // each entry was appended as a CDisplayItem pointer.
    return static_cast<CDisplayItem*>(list->GetClientData(unsigned(index)));
}

// Compares pointers and not texts, so two images with the same file name stay distinct.
int IndexOf(const wxChoice* list, const CDisplayItem* item)
{
    for (unsigned i = 0; list && i < list->GetCount(); ++i)
        if (list->GetClientData(i) == item)
            return int(i);
    return wxNOT_FOUND;
}

} // namespace

CPageImageInspector::CPageImageInspector() : CPageInspector("IDD_IMAGE_INSPECTOR", IDS_PAGE_IMAGE) {}

CPageImageInspector::~CPageImageInspector()
{
    // The canvas is a child window and is destroyed by the base class, after this object's own
    // part is gone. Without this it would still hold a pointer to the page as its owner.
    if (m_canvas)
        m_canvas->SetOwner(nullptr);
}

// Finds the controls, fills in texts and defaults, binds the events and lays the page out once. If
// a required control is missing it returns false before anything is bound, and m_initialised stays
// false.
bool CPageImageInspector::OnInitDialog()
{
    for (int i = 0; i < 4; ++i)
        m_modeRadios[i] = XRCCTRL(*this, kModeNames[i], wxRadioButton);
    m_warningButton = new CColorButton(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, "IDC_WARNING_COLOR");
    // The template only reserves a place under this name; the button made above is moved into it.
    wxXmlResource::Get()->AttachUnknownControl("IDC_WARNING_COLOR", m_warningButton, this);
    m_imageList = XRCCTRL(*this, "IDC_IMAGE_LIST", wxChoice);
    // These by name: the earlier template has none of them.
    m_description = dynamic_cast<wxStaticText*>(FindWindow("IDC_IMAGE_PROFILE_DESC"));
    m_outputList = XRCCTRL(*this, "IDC_OUTPUT_PROFILE", wxChoice);
    m_intentList = XRCCTRL(*this, "IDC_INTENT", wxChoice);
    m_canvas = XRCCTRL(*this, "IDC_IMAGE_CANVAS", CBtnImage);
    m_hBar = dynamic_cast<wxScrollBar*>(FindWindow("IDC_CANVAS_HSCROLL"));
    m_vBar = dynamic_cast<wxScrollBar*>(FindWindow("IDC_CANVAS_VSCROLL"));
    // The control names count from 1 and the array from 0, so m_readouts[0] is IDC_READOUT_1. A
    // missing readout does not stop the page, which is why later code tests each entry for null.
    for (int i = 0; i < 8; ++i)
        m_readouts[i] = XRCCTRL(*this, wxString::Format("IDC_READOUT_%d", i + 1), wxStaticText);
    // The earlier template has neither the description nor the scroll bars.
    const bool earlier = EarlierImagePage();
    // Past this check the current layout has both bars, and OnPageSize relies on that. The earlier
    // layout goes on without them, so code shared by both must test for null.
    if (!m_imageList || !m_outputList || !m_intentList || !m_canvas ||
        (!earlier && (!m_hBar || !m_vBar || !m_description)) ||
        std::count(std::begin(m_modeRadios), std::end(m_modeRadios), nullptr) > 0)
        return false;

    // Texts of the program's language.
    const char* texts[] = {"IDC_DISPLAY_MODE_GROUP", kModeNames[0], kModeNames[1], kModeNames[2], kModeNames[3],
                           "IDC_IMAGE_GROUP", "IDC_OUTPUT_GROUP", "IDC_INTENT_GROUP"};
    // The ids follow the order of the array: index 0 loads 21161 and index 7 loads 21168. Moving
    // an entry would give controls each other's texts.
    for (unsigned i = 0; i < std::size(texts); ++i)
        SetDialogItemText(this, texts[i], IDS_MODE_GROUP + i);
    SetDialogItemText(this, "IDC_ZOOM_OUT", IDS_ZOOM_OUT);
    SetDialogItemText(this, "IDC_ZOOM_IN", IDS_ZOOM_IN);
    SetDialogItemText(this, "IDC_COLOR_INFO_LABEL", IDS_COLOR_INFO);

    // From here on the canvas hands its painting and pointer moves to DrawCanvas and
    // OnCanvasMouseMove.
    m_canvas->SetOwner(this);
    ClearReadouts();
    for (unsigned i = 0; i < std::size(kIntentData); ++i)
        m_intentList->Append(LoadStringResource(IDS_INTENT_PERCEPTUAL + i));
    m_intentList->SetSelection(0);
    // Runs parallel to the list: the intent at an index belongs to the entry at that index, so
    // both must be changed together.
    m_intentData.assign(std::begin(earlier ? kEarlierIntentData : kIntentData),
                        std::end(earlier ? kEarlierIntentData : kIntentData));

    // In a COLORREF the low byte is red, so 255 is pure red. The analyzer and the button keep
    // separate copies, which have to be set together.
    m_analyzer.m_warningColor = 255;
    SetWarningButtonColor(255);
    m_mode = m_analyzer.GetMode();
    m_analyzer.SetChannelLabelFormat(std::string(LoadStringResource(IDS_CHANNEL_LABEL).utf8_str()));
    if (earlier)
        m_analyzer.SetLoaderDisplayProfile();
    else if (CTessmarApp* app = GetTessmarApp())
        m_analyzer.SetDisplayProfile(std::string(app->m_defDisplayProfile.utf8_str()));

    if (m_description) {
        m_descriptionFont = wxFont(wxFontInfo(wxSize(0, 12)).FaceName("Arial"));
        m_description->SetFont(m_descriptionFont);
        m_description->SetForegroundColour(wxColour(90, 90, 90));
        m_description->SetLabel(wxString());
    }

    for (wxScrollBar* bar : {m_hBar, m_vBar})
        if (bar)
            bar->SetScrollbar(0, 0, 0, 0);
    // Taken before the first layout, since OnPageSize keeps this corner fixed and changes only the
    // canvas's width and height.
    m_canvasOrigin = m_canvas->GetPosition();
    UpdateData(false);

    for (wxRadioButton* radio : m_modeRadios)
        radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnDisplayMode(); });
    m_imageList->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnImageSelected(); });
    m_outputList->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnOutputProfileSelected(); });
    m_intentList->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnIntentSelected(); });
    // The earlier canvas always shows the whole image: its zoom buttons
    // only show the wait cursor.
    if (wxWindow* zoomOut = FindWindow("IDC_ZOOM_OUT"))
        zoomOut->Bind(wxEVT_BUTTON, [this, earlier](wxCommandEvent&) {
            wxBusyCursor wait;
            if (!earlier)
                Zoom(1.0 / kZoomStep);
        });
    if (wxWindow* zoomIn = FindWindow("IDC_ZOOM_IN"))
        zoomIn->Bind(wxEVT_BUTTON, [this, earlier](wxCommandEvent&) {
            wxBusyCursor wait;
            if (!earlier)
                Zoom(kZoomStep);
        });
    m_warningButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnWarningColor(); });
    // The thumb's release and the end of a scroll change nothing.
    for (wxScrollBar* bar : {m_hBar, m_vBar})
        for (const auto& type : {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
                                 wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM})
            if (bar)
                bar->Bind(type, &CPageImageInspector::OnScroll, this);
    // The earlier page keeps its readouts when the pointer leaves the canvas.
    if (!earlier)
        Bind(wxEVT_MOTION, &CPageImageInspector::OnPageMouseMove, this);
    Bind(wxEVT_SIZE, &CPageImageInspector::OnPageSize, this);
    // Has to be set before the layout call below, because OnPageSize returns early while it is
    // false.
    m_initialised = true;
    // Nothing is listed yet: the controls wait for the first image.
    ResetImageControls();
    // Sizes given to the page before the binding above never reached OnPageSize, so the layout is
    // run once by hand.
    wxSizeEvent size(GetSize());
    OnPageSize(size);
    return true;
}

// With save, the checked radio is read into m_mode; without it, m_mode is written to the radios.
// If no radio is checked, m_mode keeps its value.
void CPageImageInspector::UpdateData(bool save)
{
    if (!m_modeRadios[0])
        return;
    if (save) {
        for (int i = 0; i < 4; ++i)
            if (m_modeRadios[i] && m_modeRadios[i]->GetValue())
                m_mode = i;
    } else if (m_mode >= 0 && m_mode < 4 && m_modeRadios[m_mode]) {
        m_modeRadios[m_mode]->SetValue(true);
    }
}

// Reaches every direct child, including controls the current mode wants closed, so callers that
// enable have to narrow the result afterwards.
void CPageImageInspector::EnableAll(bool enable)
{
    for (wxWindow* child : GetChildren())
        child->Enable(enable);
}

void CPageImageInspector::EnableProofing(bool enable)
{
    // Starts at 1 because mode 0 shows the image through its own profile and needs no output
    // profile.
    for (int i = 1; i < 4; ++i)
        m_modeRadios[i]->Enable(enable);
}

// The list is used without a test, so this may be called only once OnInitDialog has found the
// controls.
CDisplayItem* CPageImageInspector::SelectedImage() const { return ItemOf(m_imageList, m_imageList->GetSelection()); }

CDisplayItem* CPageImageInspector::SelectedOutput() const { return ItemOf(m_outputList, m_outputList->GetSelection()); }

void CPageImageInspector::ShowProfileDescription(CDisplayItem* image)
{
    if (m_description)
        m_description->SetLabel(image ? wxString::FromUTF8(image->GetChosenProfileDescription()) : wxString());
}

void CPageImageInspector::UpdateItem(CDisplayItem*)
{
    if (m_initialised)
        OnImageSelected();
}

// Opens everything and then closes what the lists and the mode do not allow, so the page comes up
// consistent however its controls were left.
bool CPageImageInspector::OnSetActive()
{
    if (m_initialised) {
        UpdateData(true);
        if (m_imageList->GetCount() > 0) {
            EnableAll(true);
            if (m_outputList->GetCount() == 0) {
                EnableProofing(false);
                m_outputList->Disable();
                m_intentList->Disable();
            } else if (m_mode == DisplayMode::ImageProfile) {
                m_outputList->Disable();
                m_intentList->Disable();
            }
            // Settles the two lists and the warning button for the mode. The proofing radios keep
            // the state they were given above.
            UpdateModeControls();
        } else {
            EnableAll(false);
        }
    }
    NotifyPageShown();
    return true;
}

// Puts the controls and m_mode back to the plain image view, with the first image selected if
// there is one. It neither loads nor releases an image; OnImageSelected does that.
void CPageImageInspector::ResetImageControls()
{
    if (m_imageList->GetCount() > 0) {
        m_imageList->SetSelection(0);
        EnableAll(true);
        // The lists are closed either way, since the mode set below does not use them. Without an
        // output profile the proofing radios are closed as well.
        if (m_outputList->GetCount() > 0) {
            m_outputList->Disable();
            m_intentList->Disable();
        } else {
            EnableProofing(false);
            m_outputList->Disable();
            m_intentList->Disable();
        }
        ShowProfileDescription(ItemOf(m_imageList, 0));
    } else {
        m_imageList->SetSelection(wxNOT_FOUND);
        EnableAll(false);
        ShowProfileDescription(nullptr);
    }
    m_mode = DisplayMode::ImageProfile;
    UpdateData(false);
}

// Derives the open controls and the intent source from m_mode. OnDisplayMode calls it before the
// analyzer's SetMode, so the new mode already finds the intent that goes with it.
void CPageImageInspector::UpdateModeControls()
{
    switch (m_mode) {
    case DisplayMode::ImageProfile:
        SetIntentSource(IntentSource::List);
        m_outputList->Disable();
        m_intentList->Disable();
        m_warningButton->Disable();
        break;
    case DisplayMode::SoftProof:
    case DisplayMode::DeltaE:
        SetIntentSource(IntentSource::List);
        m_outputList->Enable();
        m_intentList->Enable();
        m_warningButton->Disable();
        break;
    case DisplayMode::GamutWarning:
        // The gamut warning uses one set intent, so the intent list is closed while the output
        // profile can still be changed.
        SetIntentSource(IntentSource::Fixed);
        m_outputList->Enable();
        m_intentList->Disable();
        m_warningButton->Enable();
        break;
    default:
        break;
    }
}

// Hands the analyzer the intent that fits the source. In the current edition the list's selection
// is untouched: with entry 2 chosen, the gamut warning passes intent 3, and going back reads entry
// 2 again and passes intent 2.
void CPageImageInspector::SetIntentSource(IntentSource source)
{
    // m_intentSource starts as None, so the first call gets past this test and passes an intent.
    if (source == m_intentSource)
        return;
    m_intentSource = source;
    if (EarlierImagePage()) {
        FillEarlierIntentList(source);
        const int entry = m_intentList->GetSelection();
        if (entry >= 0 && entry < int(m_intentData.size()))
            m_analyzer.SetIntent(m_intentData[std::size_t(entry)], false);
        return;
    }
    const int entry = source == IntentSource::Fixed ? kFixedIntentEntry : m_intentList->GetSelection();
    if (entry >= 0 && entry < int(std::size(kIntentData)))
        m_analyzer.SetIntent(kIntentData[entry], false);
}

// The size test separates the full list of three from the fixed list of one, whose selection 0
// must not replace the remembered entry. If entry 2 was chosen, the gamut warning shows a single
// entry, and leaving it selects entry 2 again.
void CPageImageInspector::FillEarlierIntentList(IntentSource source)
{
    // The entry chosen from the full list comes back with it.
    if (m_intentData.size() == std::size(kEarlierIntentData) && m_intentList->GetSelection() != wxNOT_FOUND)
        m_listIntentEntry = m_intentList->GetSelection();
    m_intentList->Clear();
    m_intentData.clear();
    if (source == IntentSource::Fixed) {
        m_intentList->Append(LoadStringResource(IDS_INTENT_PERCEPTUAL + kFixedIntentEntry));
        m_intentData.push_back(kEarlierIntentData[kFixedIntentEntry]);
        m_intentList->SetSelection(0);
        return;
    }
    for (unsigned i = 0; i < std::size(kEarlierIntentData); ++i) {
        m_intentList->Append(LoadStringResource(IDS_INTENT_PERCEPTUAL + i));
        m_intentData.push_back(kEarlierIntentData[i]);
    }
    m_intentList->SetSelection(m_listIntentEntry);
}

void CPageImageInspector::SetImageProfileFromPath(const std::string& path)
{
    // If the profile cannot be opened the pointer is null and the analyzer is not called, so its
    // source profile is not replaced from here.
    CmsPtr<ICmsProfileObject> profile = OpenSessionProfile(path);
    if (profile)
        m_analyzer.SetSourceProfile(profile.Get());
}

// Changes the button only. Callers set the analyzer's m_warningColor themselves.
void CPageImageInspector::SetWarningButtonColor(COLORREF colour)
{
    m_warningButton->m_color = colour;
    m_warningButton->Refresh();
}

void CPageImageInspector::RepaintCanvas()
{
    // The background need not be erased, because the cached picture covers the whole canvas;
    // erasing first would only flicker. The drawing itself comes later, through DrawCanvas.
    if (m_canvas)
        m_canvas->Refresh(false);
}

void CPageImageInspector::ReloadImageProfile(CDisplayItem* image)
{
    SetImageProfileFromPath(image->GetChosenProfilePath());
    ShowProfileDescription(image);
    RepaintCanvas();
}

// Only the first image is selected and loaded. Later ones are just listed and wait until the user
// picks them.
void CPageImageInspector::AddImage(CDisplayItem* item)
{
    if (!item || !m_initialised)
        return;
    const bool wasEmpty = m_imageList->GetCount() == 0;
    m_imageList->Append(wxString::FromUTF8(item->GetFileName()), item);
    if (wasEmpty) {
        // The reset opens all the controls and returns to the plain image mode, the next call
        // closes what that mode does not use, and the image is loaded last.
        ResetImageControls();
        UpdateModeControls();
        UpdateData(true);
        OnImageSelected();
    }
}

void CPageImageInspector::RemoveImage(CDisplayItem* item)
{
    const int index = m_initialised ? IndexOf(m_imageList, item) : wxNOT_FOUND;
    if (index == wxNOT_FOUND)
        return;
    // Must be read before the deletion, which changes the list's selection.
    const bool selected = index == m_imageList->GetSelection();
    m_imageList->Delete(unsigned(index));
    UpdateData(false);
    if (selected) {
        if (m_imageList->GetCount() > 0)
            m_imageList->SetSelection(0);
        else
            ResetImageControls();
        OnImageSelected();
    }
}

void CPageImageInspector::AddOutputProfile(CDisplayItem* item)
{
    // The earlier edition lists input profiles too, by their file names.
    const bool earlier = EarlierImagePage();
    if (!item || !m_initialised || (!earlier && item->GetClassName() == "Input"))
        return;
    UpdateData(true);
    const bool wasEmpty = m_outputList->GetCount() == 0;
    m_outputList->Append(wxString::FromUTF8(earlier ? FileNameFromPath(item->GetPath()) : item->GetDisplayName()), item);
    if (wasEmpty) {
        // Selecting from code sends no wxEVT_CHOICE, so the handler is called directly to open the
        // profile.
        m_outputList->SetSelection(0);
        OnOutputProfileSelected();
        // With no image listed the radios stay closed. Adding the first image opens them through
        // ResetImageControls.
        if (m_imageList->GetCount() > 0)
            EnableProofing(true);
    }
}

// Removing a profile that is not selected changes only the list. Removing the selected one moves
// to the first that remains.
void CPageImageInspector::RemoveOutputProfile(CDisplayItem* item)
{
    const int index = m_initialised ? IndexOf(m_outputList, item) : wxNOT_FOUND;
    if (index == wxNOT_FOUND)
        return;
    const bool selected = index == m_outputList->GetSelection();
    m_outputList->Delete(unsigned(index));
    UpdateData(false);
    if (!selected)
        return;
    if (m_outputList->GetCount() > 0) {
        m_outputList->SetSelection(0);
        OnOutputProfileSelected();
        return;
    }
    // The last profile is gone and proofing has nothing to work with, so the analyzer, the radios
    // and the other controls all go back to the plain image mode.
    m_outputList->SetSelection(wxNOT_FOUND);
    EnableProofing(false);
    m_outputList->Disable();
    m_intentList->Disable();
    m_analyzer.SetOutputProfile(nullptr);
    m_mode = DisplayMode::ImageProfile;
    m_analyzer.SetMode(m_mode);
    UpdateData(false);
    UpdateModeControls();
    RepaintCanvas();
}

bool CPageImageInspector::IsOutputProfileInUse(CDisplayItem* item)
{
    // The mode does not matter: a selected profile counts as in use even while the plain image is
    // shown, provided an image is listed.
    return m_initialised && item && SelectedOutput() == item && m_imageList->GetCount() > 0;
}

void CPageImageInspector::ClearAll()
{
    if (!m_initialised)
        return;
    m_imageList->Clear();
    m_outputList->Clear();
    m_imageList->SetSelection(wxNOT_FOUND);
    m_outputList->SetSelection(wxNOT_FOUND);
    EnableAll(false);
    // With nothing selected this releases the image and resets the mode and the controls.
    OnImageSelected();
}

// Other images need no work here, because their chosen profile path is read when they are
// selected.
void CPageImageInspector::ImageProfileChanged(CDisplayItem* item)
{
    if (m_initialised && item && item == SelectedImage())
        ReloadImageProfile(item);
}

void CPageImageInspector::RefreshImageProfile()
{
    CDisplayItem* image = m_initialised ? SelectedImage() : nullptr;
    if (image && image->GetProfileReset())
        ReloadImageProfile(image);
}

void CPageImageInspector::DefaultProfilesChanged()
{
    if (!m_initialised)
        return;
    // Goes through all the listed images, not just the shown one, so that those selected later use
    // the new default too. Images with another profile source keep theirs.
    for (unsigned i = 0; i < m_imageList->GetCount(); ++i) {
        CDisplayItem* image = ItemOf(m_imageList, int(i));
        if (image && image->GetProfileSource() == DefaultProfile)
            image->SetChosenProfilePath(image->GetProfilePath());
    }
    CDisplayItem* selected = SelectedImage();
    if (selected && selected->GetProfileSource() == DefaultProfile)
        ReloadImageProfile(selected);
}

// Also called from code after the selection changes. A loaded image starts fitted to the canvas
// and unscrolled, while the output profile and the mode stay as they were.
void CPageImageInspector::OnImageSelected()
{
    wxBusyCursor wait;
    if (CDisplayItem* image = SelectedImage()) {
        m_analyzer.LoadImage(image->GetPath());
        SetImageProfileFromPath(image->GetChosenProfilePath());
        ShowProfileDescription(image);
    } else {
        m_analyzer.ReleaseImage();
        ResetImageControls();
        UpdateModeControls();
        m_analyzer.SetMode(m_mode);
    }
    FitImage();
    RepaintCanvas();
}

void CPageImageInspector::OnOutputProfileSelected()
{
    CDisplayItem* output = SelectedOutput();
    if (!output)
        return;
    wxBusyCursor wait;
    CmsPtr<ICmsProfileObject> profile = OpenSessionProfile(output->GetPath());
    if (profile)
        m_analyzer.SetOutputProfile(profile.Get());
    if (m_analyzer.HasImage())
        RepaintCanvas();
}

void CPageImageInspector::OnIntentSelected()
{
    const int entry = m_intentList->GetSelection();
    // Checked against m_intentData and not the constant table, since the earlier edition's list
    // may hold a single entry.
    if (entry < 0 || entry >= int(m_intentData.size()))
        return;
    wxBusyCursor wait;
    m_analyzer.SetIntent(m_intentData[std::size_t(entry)], true);
    if (m_analyzer.HasImage())
        RepaintCanvas();
}

void CPageImageInspector::OnDisplayMode()
{
    const int before = m_mode;
    UpdateData(true);
    // Choosing the mode that is already on would only repeat the work.
    if (m_mode == before)
        return;
    wxBusyCursor wait;
    UpdateModeControls();
    m_analyzer.SetMode(m_mode);
    if (m_analyzer.HasImage())
        RepaintCanvas();
}

void CPageImageInspector::OnWarningColor()
{
    COLORREF chosen = 0;
    if (CColorButton::ChooseColor(this, 0, chosen) != IDOK)
        return;
    wxBusyCursor wait;
    SetWarningButtonColor(chosen);
    m_analyzer.m_warningColor = chosen;
    // In the other modes the colour is only stored, because the picture shown does not use it.
    if (m_mode == DisplayMode::GamutWarning) {
        m_analyzer.Render(0);
        RepaintCanvas();
    }
}

// Works out the wanted position for one axis and passes the other on unchanged. The result may be
// out of range: a line up from 3 gives -2, which ScrollTo brings to 0.
void CPageImageInspector::OnScroll(wxScrollEvent& event)
{
    const bool horizontal = event.GetEventObject() == m_hBar;
    wxScrollBar* bar = horizontal ? m_hBar : m_vBar;
    const int now = horizontal ? m_hPos : m_vPos;
    int to = now;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SCROLL_LINEUP)
        to = now - kLineStep;
    else if (type == wxEVT_SCROLL_LINEDOWN)
        to = now + kLineStep;
    else if (type == wxEVT_SCROLL_PAGEUP)
        to = now - bar->GetPageSize();
    else if (type == wxEVT_SCROLL_PAGEDOWN)
        to = now + bar->GetPageSize();
    else if (type == wxEVT_SCROLL_THUMBTRACK)
        to = event.GetPosition();
    else if (type == wxEVT_SCROLL_TOP)
        to = 0;
    else if (type == wxEVT_SCROLL_BOTTOM)
        to = horizontal ? m_hRange : m_vRange;
    else
        return;
    if (horizontal)
        ScrollTo(to, m_vPos);
    else
        ScrollTo(m_hPos, to);
}

void CPageImageInspector::FitImage()
{
    if (!m_analyzer.HasImage() || !m_canvas)
        return;
    const wxSize canvas = m_canvas->GetClientSize();
    // The smaller ratio makes the whole image fit. An image of 2000 by 1000 in a canvas of 500 by
    // 500 gives 0.25 and 0.5, so it is shown at 0.25 as 500 by 250.
    m_analyzer.m_zoom = std::min(double(canvas.x) / m_analyzer.GetWidth(), double(canvas.y) / m_analyzer.GetHeight());
    m_hPos = m_vPos = 0;
    UpdateScrollRanges();
}

void CPageImageInspector::UpdateScrollRanges()
{
    const wxSize canvas = m_canvas->GetClientSize();
    m_hRange = m_vRange = 0;
    if (m_analyzer.HasImage()) {
        const int width = int(m_analyzer.GetWidth() * m_analyzer.m_zoom);
        const int height = int(m_analyzer.GetHeight() * m_analyzer.m_zoom);
        // The range is the zoomed size in pixels, or 0 if the image fits, and 0 hides the bar. An
        // exact fit gets no bar.
        m_hRange = width > canvas.x ? width : 0;
        m_vRange = height > canvas.y ? height : 0;
    }
    // A bar spans positions 0 to its range with a page of the canvas.
    auto place = [](wxScrollBar* bar, int range, int page, int pos) {
        if (!bar)
            return;
        if (range > 0) {
            // The last position a bar reaches is its full length less the page. A range of 1000
            // with a canvas of 400 gives 1001 - 400 = 601.
            bar->SetScrollbar(pos, page, range + 1, page);
            bar->Show();
        } else {
            bar->Hide();
        }
    };
    place(m_hBar, m_hRange, canvas.x, m_hPos);
    place(m_vBar, m_vRange, canvas.y, m_vPos);
}

void CPageImageInspector::ScrollTo(int x, int y)
{
    // A range of 0 forces the position to 0, so an image that fits along an axis starts at its
    // left or top edge.
    m_hPos = std::clamp(x, 0, m_hRange);
    m_vPos = std::clamp(y, 0, m_vRange);
    if (!m_hBar || !m_vBar) {
        RepaintCanvas();
        return;
    }
    m_hBar->SetThumbPosition(m_hPos);
    m_vBar->SetThumbPosition(m_vPos);
    // A bar stops a page short of its range; the canvas shows where it stops.
    if (m_hRange > 0)
        m_hPos = m_hBar->GetThumbPosition();
    if (m_vRange > 0)
        m_vPos = m_vBar->GetThumbPosition();
    RepaintCanvas();
}

void CPageImageInspector::Zoom(double factor)
{
    if (!m_analyzer.HasImage())
        return;
    const double old = m_analyzer.m_zoom;
    double z = old * factor;
    const double width = m_analyzer.GetWidth(), height = m_analyzer.GetHeight();
    // Tested before the zoom is capped, and the whole step is refused. A width of 20000 at zoom
    // 1.5 would become 37500, so nothing changes.
    if (width * z >= kZoomedLimit || height * z >= kZoomedLimit)
        return;
    if (z > kZoomMax)
        z = kZoomMax;
    // A step below the minimum is refused, not cut as at the maximum. This also stops a zoom of 0,
    // which fitting into an empty canvas gives, before the divisions by the old zoom below.
    if (z < kZoomMin)
        return;
    const wxSize canvas = m_canvas->GetClientSize();
    const int cx = canvas.x / 2, cy = canvas.y / 2;
    // The image point under the centre stays there.
    const int px = int((cx + m_hPos) / old), py = int((cy + m_vPos) / old);
    // The number of image pixels visible at the new zoom. With a canvas of 400, a position of 300
    // and a zoom going from 1 to 1.25, the centre is pixel 500 and w is 560 - 240 = 320. The new
    // position is 1.25 * (500 - 160) = 425, which puts pixel 500 back at the centre.
    const int w = int((canvas.x + m_hPos) / z) - int(m_hPos / z);
    const int h = int((canvas.y + m_vPos) / z) - int(m_vPos / z);
    m_analyzer.m_zoom = z;
    // Has to come before ScrollTo, which clamps to the ranges set here.
    UpdateScrollRanges();
    ScrollTo(int(z * (px - w / 2)), int(z * (py - h / 2)));
}

// Serves as the key of the cached picture. Anything new that affects what is drawn must become
// part of it, or DrawCanvas would go on showing the old picture.
CPageImageInspector::CanvasView CPageImageInspector::CurrentCanvasView() const
{
    return {m_analyzer.GetDisplayGeneration(), m_analyzer.m_zoom, m_hPos, m_vPos, m_canvas->GetClientSize()};
}

void CPageImageInspector::MakeCanvasPicture(const CanvasView& view)
{
    const wxSize size = view.size;
    // The buffer is reused while the size stays the same, and a new one is not cleared. Pixels the
    // image does not cover are therefore undefined until the white fill below.
    if (!m_pictureImage.IsOk() || m_pictureImage.GetSize() != size)
        m_pictureImage.Create(size.x, size.y, false);
    const DibHandle bitmap = m_analyzer.GetDisplayBitmap();
    const double z = view.zoom;
    CDib dib;
    wxRect destination;
    wxRect source;
    if (bitmap && z > 0 && dib.Attach(bitmap)) {
        const int width = m_analyzer.GetWidth(), height = m_analyzer.GetHeight();
        // The visible part in image pixels, rounded outward.
        const int left = int(std::floor(view.hPos / z)), top = int(std::floor(view.vPos / z));
        // At position 426, zoom 1.25 and a canvas of 400, the left edge is 340.8 and becomes 340,
        // and the right edge is 660.8 and becomes 661. Partly visible pixels are thus drawn too.
        const int right = int(std::ceil((view.hPos + size.x) / z)), bottom = int(std::ceil((view.vPos + size.y) / z));
        const int cl = std::clamp(left, 0, width), ct = std::clamp(top, 0, height);
        const int cr = std::clamp(right, 0, width), cb = std::clamp(bottom, 0, height);
        source = wxRect(cl, ct, cr - cl, cb - ct);
        // The target may begin outside the canvas: pixel 340 lands at 425 - 426 = -1, which keeps
        // the scale even. The -1 in the second corner is there because a wxRect made from two
        // points includes both.
        destination = wxRect(wxPoint(int(cl * z) - view.hPos, int(ct * z) - view.vPos),
                             wxPoint(int(cr * z) - view.hPos - 1, int(cb * z) - view.vPos - 1));
    }
    // White around the image where the canvas reaches past it.
    if (source.IsEmpty() || !destination.Contains(wxRect(size)))
        std::memset(m_pictureImage.GetData(), 0xFF, std::size_t(size.x) * std::size_t(size.y) * 3);
    // Without a bitmap both rectangles stay empty, and the picture is plain white.
    if (!source.IsEmpty() && !destination.IsEmpty())
        dib.RenderInto(source, destination.GetSize(), true, m_pictureImage, destination.GetPosition());
    // The bitmap is only borrowed from the analyzer, so it is let go before the wrapper is
    // destroyed.
    dib.Detach();
    m_picture = wxBitmap(m_pictureImage);
    // Recorded even when there was nothing to draw, so further paints reuse the white picture
    // until the view changes.
    m_pictureView = view;
    ++m_pictureBuilds;
}

void CPageImageInspector::DrawCanvas(wxDC& dc, const wxRegion& damaged)
{
    const CanvasView view = CurrentCanvasView();
    if (view.size.x <= 0 || view.size.y <= 0)
        return;
    if (!m_picture.IsOk() || !(view == m_pictureView))
        MakeCanvasPicture(view);
    // Limits the copy to the part that needs painting. The clipping is removed afterwards so that
    // it does not affect later drawing on the same context.
    dc.SetDeviceClippingRegion(damaged);
    dc.DrawBitmap(m_picture, 0, 0);
    dc.DestroyClippingRegion();
}

void CPageImageInspector::ClearReadouts()
{
    for (wxStaticText* line : m_readouts)
        if (line && !line->GetLabel().empty())
            line->SetLabel(wxString());
}

void CPageImageInspector::ShowReadout(const wxPoint& point)
{
    const double z = m_analyzer.m_zoom;
    if (!m_analyzer.HasImage() || z <= 0) {
        ClearReadouts();
        return;
    }
    // Reverses the drawing: at scroll position 425 and zoom 1.25, canvas column 10 is (10 + 425) /
    // 1.25 = 348 in the image.
    const double fx = (point.x + m_hPos) / z, fy = (point.y + m_vPos) / z;
    // Truncation turns -0.5 into 0, so the test for negative positions below uses the fractions
    // and not these.
    const int x = int(fx), y = int(fy);
    const bool earlier = EarlierImagePage();
    if (fx < 0 || fy < 0 || x >= m_analyzer.GetWidth() || y >= m_analyzer.GetHeight()) {
        // The earlier page keeps what it showed.
        if (!earlier)
            ClearReadouts();
        return;
    }
    ClearReadouts();
    ColorValue value{};
    if (!m_analyzer.ReadPixel(x, y, &value))
        return;
    if (m_mode == DisplayMode::DeltaE && !earlier)
        value.kind = kReadoutDifferenceKind;
    const auto label = [this](int channel) { return m_analyzer.GetChannelLabel(channel); };
    const std::vector<wxString> lines = earlier ? ImageReadoutRawLines(value, label) : ImageReadoutLines(value, label);
    // Lines beyond the eight readouts are dropped. Readouts without a line stay blank, as they
    // were cleared above.
    for (std::size_t i = 0; i < lines.size() && i < std::size(m_readouts); ++i)
        if (m_readouts[i])
            m_readouts[i]->SetLabel(lines[i]);
}

void CPageImageInspector::OnCanvasMouseMove(const wxPoint& point) { ShowReadout(point); }

// Pointer moves over the canvas go to the canvas itself, so one arriving here means that the
// pointer is elsewhere on the page.
void CPageImageInspector::OnPageMouseMove(wxMouseEvent& event)
{
    ClearReadouts();
    event.Skip();
}

void CPageImageInspector::OnPageSize(wxSizeEvent& event)
{
    // Lets the default size handling run as well, even when this handler returns early.
    event.Skip();
    if (!m_initialised)
        return;
    const wxSize page = GetClientSize();
    if (EarlierImagePage()) {
        // The canvas alone, the whole image fitted into it.
        m_canvas->SetSize(kEarlierCanvasLeft, kEarlierCanvasTop, std::max(0, page.x - kEarlierCanvasRightRoom),
                          std::max(0, page.y - kEarlierCanvasBottomRoom));
        FitImage();
        RepaintCanvas();
        return;
    }
    const int x0 = m_canvasOrigin.x, y0 = m_canvasOrigin.y;
    // With the canvas at (200, 50), a page of 800 by 600 gives a canvas of 580 by 530, the
    // vertical bar at x = 780 and the horizontal one at y = 580. A page too small for this gives
    // 0, not a negative size.
    const int width = std::max(0, page.x - x0 - kBarRoom), height = std::max(0, page.y - y0 - kBarRoom);
    m_canvas->SetSize(x0, y0, width, height);
    m_vBar->SetSize(page.x - kBarRoom, y0, m_vBar->GetSize().x, height);
    m_hBar->SetSize(x0, y0 + height, width, m_hBar->GetSize().y);
    // The ranges depend on the canvas size just set. The zoom is kept, unlike in the earlier
    // layout, which fits the image again.
    UpdateScrollRanges();
}
