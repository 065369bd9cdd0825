/*
 * Runs the tool window in which the user builds a list of colour edits and applies them to the
 * active document. The working copy lives in m_edits. The list box holds the same edits in the
 * same order, and the selected item decides which edit the panels, the view and the picks work on.
 * Sliders, typed numbers and colour picks all end in ShowPanel, which stores the colour, redraws
 * its panel and marks the list modified. ApplyEdits sends the list to the document and
 * LoadFromDocument reads it back. A hidden window puts loading off until Show, and
 * m_bShowingSelection must be set while values are merely displayed, or showing an edit would
 * count as changing it.
 */
#include "editor/SelectiveEditDlg.h"

#include "controls/ColorSwatchButton.h"
#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/FineTuneWarningDlgs.h"
#include "editor/GlDisplay.h"
#include "editor/GlWnd.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/TweakDoc.h"
#include "editor/TweakFrame.h"
#include "editor/TweakView.h"
#include "editor/TweakWaitCursor.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr unsigned IDS_EDIT_NAME_FORMAT = 5616;    // "Edit %d"
constexpr unsigned IDS_SLICE_FORMAT = 5619;        // "L:%d"
constexpr unsigned IDS_CURRENT_VALUE = 5620;       // "%s value of current color."
constexpr unsigned IDS_PRINTED_VALUE = 5621;       // "%s value of printed color."
constexpr unsigned IDS_FAILED_GAMUT = 5629;        // "Failed To Get Gamut"
constexpr unsigned IDS_APPLY_QUESTION = 5547;      // "You have made edits. Would you like to apply them now?"
constexpr unsigned IDS_LAB_LETTERS = 5539;         // "L a b "
constexpr unsigned IDS_LCH_LETTERS = 5540;         // "L C h "

// Gives the template's controls fixed numeric ids in place of the ones the resource loader
// assigns. The handlers look controls up by these ids, and ShowStatusFor also uses them as string
// resource ids. In the slider, edit and caption arrays, element 0 is L, element 1 is a or C, and
// element 2 is b or h.
const struct
{
    const char* name;
    int id;
} kControlNames[] = {
    {"IDC_SEL_LIST", IDC_SEL_LIST},
    {"IDC_SEL_NEW", IDC_SEL_NEW},
    {"IDC_SEL_DELETE", IDC_SEL_DELETE},
    {"IDC_SEL_DESIRED_GROUP", IDC_SEL_DESIRED_GROUP},
    {"IDC_SEL_DESIRED_L", kDesiredSliders[0]},
    {"IDC_SEL_DESIRED_1", kDesiredSliders[1]},
    {"IDC_SEL_DESIRED_2", kDesiredSliders[2]},
    {"IDC_SEL_DESIRED_L_EDIT", kDesiredEdits[0]},
    {"IDC_SEL_DESIRED_1_EDIT", kDesiredEdits[1]},
    {"IDC_SEL_DESIRED_2_EDIT", kDesiredEdits[2]},
    {"IDC_SEL_DESIRED_L_CAPTION", kDesiredCaptions[0]},
    {"IDC_SEL_DESIRED_1_CAPTION", kDesiredCaptions[1]},
    {"IDC_SEL_DESIRED_2_CAPTION", kDesiredCaptions[2]},
    {"IDC_SEL_DESIRED_OUT", IDC_SEL_DESIRED_OUT},
    {"IDC_SEL_PRINTED_GROUP", IDC_SEL_PRINTED_GROUP},
    {"IDC_SEL_PRINTED_L", kPrintedSliders[0]},
    {"IDC_SEL_PRINTED_1", kPrintedSliders[1]},
    {"IDC_SEL_PRINTED_2", kPrintedSliders[2]},
    {"IDC_SEL_PRINTED_L_EDIT", kPrintedEdits[0]},
    {"IDC_SEL_PRINTED_1_EDIT", kPrintedEdits[1]},
    {"IDC_SEL_PRINTED_2_EDIT", kPrintedEdits[2]},
    {"IDC_SEL_PRINTED_L_CAPTION", kPrintedCaptions[0]},
    {"IDC_SEL_PRINTED_1_CAPTION", kPrintedCaptions[1]},
    {"IDC_SEL_PRINTED_2_CAPTION", kPrintedCaptions[2]},
    {"IDC_SEL_PRINTED_OUT", IDC_SEL_PRINTED_OUT},
    {"IDC_SEL_VIEW_FRAME", IDC_SEL_VIEW_FRAME},
    {"IDC_SEL_SLICE", IDC_SEL_SLICE},
    {"IDC_SEL_SLICE_LABEL", IDC_SEL_SLICE_LABEL},
    {"IDC_SEL_RANGE_GROUP", IDC_SEL_RANGE_GROUP},
    {"IDC_SEL_LIGHTNESS_RANGE_CAPTION", 5259},
    {"IDC_SEL_LIGHTNESS_RANGE", IDC_SEL_LIGHTNESS_RANGE},
    {"IDC_SEL_LIGHTNESS_RANGE_EDIT", IDC_SEL_LIGHTNESS_RANGE_EDIT},
    {"IDC_SEL_COLOR_RANGE_CAPTION", 5260},
    {"IDC_SEL_COLOR_RANGE", IDC_SEL_COLOR_RANGE},
    {"IDC_SEL_COLOR_RANGE_EDIT", IDC_SEL_COLOR_RANGE_EDIT},
    {"IDC_SEL_APPLY", IDC_SEL_APPLY},
    {"IDC_SEL_STATUS", IDC_SEL_STATUS},
};

// The colour-model buttons: a push-button frame holding a downward triangle.
class CModelButton : public wxControl
{
public:
    CModelButton(wxWindow* parent, wxWindowID id)
        : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)
    {
        SetLabel("V");
        // With this style nothing erases the background beforehand, so OnPaint has to fill the
        // whole client area itself.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &CModelButton::OnPaint, this);
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
            m_pressed = true;
            Refresh();
            // The capture brings the release here even when the pointer has left the button.
            // Capturing twice is an error in wxWidgets, hence the test.
            if (!HasCapture())
                CaptureMouse();
        });
        // A click counts when the button is released over the control; dragging off before letting
        // go cancels it.
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
            const bool inside = GetClientRect().Contains(e.GetPosition());
            m_pressed = false;
            // The capture has to be given back before the click is sent, because the click handler
            // opens a popup menu that needs the mouse for itself.
            if (HasCapture())
                ReleaseMouse();
            Refresh();
            if (inside && IsEnabled()) {
                // The event is sent as an ordinary button command, so it travels up to the panel,
                // where BuildControls binds it by id.
                wxCommandEvent click(wxEVT_BUTTON, GetId());
                click.SetEventObject(this);
                ProcessWindowEvent(click);
            }
        });
        // wxWidgets requires a window that captures the mouse to handle losing it; otherwise it
        // raises an assertion. No click is sent in this case.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_pressed = false; });
    }

    // Pressing the button leaves the keyboard focus where it was, for instance in a number field.
    bool AcceptsFocus() const override { return false; }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        const wxRect r = GetClientRect();
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        int flags = m_pressed ? int(wxCONTROL_PRESSED) : 0;
        if (!IsEnabled())
            flags |= wxCONTROL_DISABLED;
        wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
        // The triangle takes half the width and 70% of the height, centred. A 24 by 20 button
        // gives dx = 12 / 2 = 6 and dy = 14 / 2 = 7, which leaves a 12 by 6 area.
        const int dx = int(r.width * 0.5) / 2, dy = int(r.height * 0.7) / 2;
        const wxRect t = r.Deflate(dx, dy);
        const wxColour colour = wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT);
        dc.SetPen(wxPen(colour));
        dc.SetBrush(wxBrush(colour));
        const wxPoint corners[3] = {t.GetTopLeft(), wxPoint(t.GetRight(), t.GetTop()),
                                    wxPoint(t.x + t.width / 2, t.GetBottom())};
        dc.DrawPolygon(3, corners);
    }

    bool m_pressed = false;
};

// Rounds halves away from zero, the same on both sides: 2.5 gives 3 and -2.5 gives ceil(-3.0) =
// -3. A plain cast would cut both towards zero.
int RoundAway(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

bool SameNameNoCase(const std::string& a, const wxString& b)
{
    return wxString::FromUTF8(a).CmpNoCase(b) == 0;
}

// The integer a panel shows for a channel: rounded L, a, b, or L, C, h.
int ChannelLevel(const ColorValue& color, bool lab, int channel)
{
    // The stored colour is in Lab whichever model the panel shows, so LCh numbers are derived here
    // each time they are displayed.
    double v[3];
    ReadLabValue(color, v);
    if (!lab) {
        double lch[3];
        ConvertLabToLCh(v, lch);
        return RoundAway(lch[channel]);
    }
    return RoundAway(v[channel]);
}

// The colour with one channel of the panel's model (L, a, b, or L, C, h)
// set to value.
ColorValue WithChannel(const ColorValue& color, bool lab, int channel, int value)
{
    // The other two channels keep their unrounded values, so moving one slider doesn't round the
    // rest of the colour to the numbers on display. In LCh, raising C from 5 to 10 on Lab (50, 3,
    // 4) keeps the hue and gives Lab (50, 6, 8).
    double v[3];
    ReadLabValue(color, v);
    if (lab) {
        v[channel] = value;
    } else {
        double lch[3];
        ConvertLabToLCh(v, lch);
        lch[channel] = value;
        ConvertLChToLab(lch, v);
    }
    return MakeLabValue(v[0], v[1], v[2]);
}

// The limits of a channel in a model.
void ChannelLimits(bool lab, int channel, int* low, int* high)
{
    // L runs from 0 to 100 in both models. Hue stops at 359 because 360 is the same angle as 0.
    // SetPanelModel uses these limits for the sliders and OnEditChange for typed numbers, so the
    // two agree.
    if (channel == 0) {
        *low = 0;
        *high = 100;
    } else if (lab) {
        *low = -128;
        *high = 127;
    } else {
        *low = 0;
        *high = channel == 1 ? 100 : 359;
    }
}

} // namespace

CSelectiveEditDlg::CSelectiveEditDlg(CTweakFrame* frame, const wxString& title, const wxString& placementName,
                                     bool closeBox)
    : CTweakToolWindow(frame, kWinSelective, title, placementName, closeBox), m_pFrame(frame),
      m_statusTimer(this, kSelectiveStatusTimer)
{
    // Removes any children the base class has already made, so that the panel built next is the
    // window's sole content.
    DestroyChildren();
    BuildControls();
    Bind(wxEVT_CLOSE_WINDOW, &CSelectiveEditDlg::OnClose, this);
    Bind(wxEVT_TIMER, &CSelectiveEditDlg::OnStatusTimer, this, kSelectiveStatusTimer);
}

CSelectiveEditDlg::~CSelectiveEditDlg()
{
    // The timer reports to this window, so it must not fire while the window is being taken apart.
    m_statusTimer.Stop();
}

// The document is looked up afresh on each call because the active one can change while this
// window stays open. Callers must handle null.
CTweakDoc* CSelectiveEditDlg::Doc() const { return m_pFrame ? m_pFrame->GetActiveDocument() : nullptr; }

// Gives null when the panel or the control is absent, and the callers test for that. This lets the
// window run on the bare fallback panel, where the lookups find nothing to update.
wxWindow* CSelectiveEditDlg::Item(int id) const { return m_panel ? m_panel->FindWindow(id) : nullptr; }
// The cast also gives null when the control exists but is of another kind, so one test covers both
// cases.
wxSlider* CSelectiveEditDlg::Slider(int id) const { return dynamic_cast<wxSlider*>(Item(id)); }
wxTextCtrl* CSelectiveEditDlg::Edit(int id) const { return dynamic_cast<wxTextCtrl*>(Item(id)); }

void CSelectiveEditDlg::BuildControls()
{
    {
        // Silences the loader's error messages while the template is tried, since a failed load is
        // handled just below. The braces end the silence straight afterwards.
        wxLogNull quiet;
        m_panel = wxXmlResource::Get()->LoadPanel(this, "IDD_SELECTIVE_EDIT");
    }
    if (!m_panel) {
        // Without the template the window still answers the frame.
        m_panel = new wxPanel(this, IDD_SELECTIVE_EDIT);
        new wxStaticText(m_panel, wxID_ANY, "Selective Color Edit", wxPoint(8, 8));
        return;
    }
    m_panel->SetId(IDD_SELECTIVE_EDIT);
    // A name the template lacks is skipped, and Item then returns null for its id.
    for (const auto& c : kControlNames)
        if (wxWindow* w = m_panel->FindWindow(c.name))
            w->SetId(c.id);
    m_desiredSwatch = new CColorSwatchButton(m_panel, IDC_SEL_DESIRED_SWATCH, wxDefaultPosition, wxDefaultSize);
    m_printedSwatch = new CColorSwatchButton(m_panel, IDC_SEL_PRINTED_SWATCH, wxDefaultPosition, wxDefaultSize);
    wxXmlResource::Get()->AttachUnknownControl("IDC_SEL_DESIRED_SWATCH", m_desiredSwatch, m_panel);
    wxXmlResource::Get()->AttachUnknownControl("IDC_SEL_PRINTED_SWATCH", m_printedSwatch, m_panel);
    // The swatches only display a colour. EnableEditControls passes over their ids, so they stay
    // disabled when an edit is selected.
    m_desiredSwatch->Disable();
    m_printedSwatch->Disable();
    auto* desiredModel = new CModelButton(m_panel, IDC_SEL_DESIRED_MODEL);
    auto* printedModel = new CModelButton(m_panel, IDC_SEL_PRINTED_MODEL);
    wxXmlResource::Get()->AttachUnknownControl("IDC_SEL_DESIRED_MODEL", desiredModel, m_panel);
    wxXmlResource::Get()->AttachUnknownControl("IDC_SEL_PRINTED_MODEL", printedModel, m_panel);
    // Attaching renames the controls after the template; each control and
    // the holder the template made for it take the control's own id, so the
    // panel, the status line and enabling see them by it.
    const std::pair<wxWindow*, int> attached[] = {{m_desiredSwatch, IDC_SEL_DESIRED_SWATCH},
                                                  {m_printedSwatch, IDC_SEL_PRINTED_SWATCH},
                                                  {desiredModel, IDC_SEL_DESIRED_MODEL},
                                                  {printedModel, IDC_SEL_PRINTED_MODEL}};
    for (const auto& [control, id] : attached) {
        control->SetId(id);
        if (control->GetParent() && control->GetParent() != m_panel)
            control->GetParent()->SetId(id);
    }

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);
    SetClientSize(m_panel->GetSize());

    // The view fills its frame.
    // Without OpenGL the window works on without a picture.
    if (wxWindow* host = Item(IDC_SEL_VIEW_FRAME); host && IsGlDisplayAvailable()) {
        m_pView = new CGlWnd(host, this);
        auto* hs = new wxBoxSizer(wxVERTICAL);
        hs->Add(m_pView, 1, wxEXPAND);
        host->SetSizer(hs);
        m_pView->SetSize(host->GetClientSize());
        // The view starts without gamut data; LoadFromDocument supplies the table.
        m_pView->SetSliceTable(nullptr, 0, 0, 0);
        m_pView->Bind(wxEVT_SET_CURSOR, &CSelectiveEditDlg::OnViewSetCursor, this);
    }
    Bind(EVT_GLWND_BUTTON_DOWN, &CSelectiveEditDlg::OnViewDown, this);
    Bind(EVT_GLWND_MOUSE_MOVE, &CSelectiveEditDlg::OnViewMove, this);
    Bind(EVT_GLWND_BUTTON_UP, &CSelectiveEditDlg::OnViewUp, this);

    // Channel captions of the Lab model.
    for (int c = 0; c < 3; ++c) {
        if (wxWindow* w = Item(kDesiredCaptions[c]))
            w->SetLabel(ChannelLetter(true, c));
        if (wxWindow* w = Item(kPrintedCaptions[c]))
            w->SetLabel(ChannelLetter(true, c));
    }

    m_panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNew(); }, IDC_SEL_NEW);
    m_panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, IDC_SEL_DELETE);
    m_panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(); }, IDC_SEL_APPLY);
    m_panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnModelButton(true); }, IDC_SEL_DESIRED_MODEL);
    m_panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnModelButton(false); }, IDC_SEL_PRINTED_MODEL);
    m_panel->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnListSelect(); }, IDC_SEL_LIST);
    // Bound without an id, so one handler receives the events of all the sliders and sorts them by
    // id. The text handler below works the same way.
    m_panel->Bind(wxEVT_SLIDER, &CSelectiveEditDlg::OnSlider, this);
    m_panel->Bind(wxEVT_TEXT, &CSelectiveEditDlg::OnEditChange, this);
    m_panel->Bind(wxEVT_LEFT_DOWN, &CSelectiveEditDlg::OnPanelLeftDown, this);
    m_panel->Bind(wxEVT_MOTION, &CSelectiveEditDlg::OnMotion, this);
    // Mouse events don't travel from a control to its parent, so the status line needs a handler
    // on each child and on the windows inside it. The view is left out because its mouse movement
    // serves dragging.
    for (wxWindow* child : m_panel->GetChildren()) {
        child->Bind(wxEVT_MOTION, &CSelectiveEditDlg::OnMotion, this);
        for (wxWindow* inner : child->GetChildren())
            if (inner != m_pView)
                inner->Bind(wxEVT_MOTION, &CSelectiveEditDlg::OnMotion, this);
        // The two group boxes are left out; presses in their empty space are dealt with by
        // OnPanelLeftDown.
        if (child->GetId() != IDC_SEL_DESIRED_GROUP && child->GetId() != IDC_SEL_PRINTED_GROUP)
            child->Bind(wxEVT_LEFT_DOWN, &CSelectiveEditDlg::OnChildLeftDown, this);
    }

    // Initial state: ranges 0..30, the slice at 50, no slice table, the
    // desired colour active and both panels in Lab.
    if (auto* t = dynamic_cast<wxStaticText*>(Item(IDC_SEL_STATUS)))
        t->SetLabel(wxString());
    SetSliceLightness(50);
    // SetActiveColor returns at once when the state is unchanged. Starting from the opposite value
    // makes the first call do its work and set the bold caption. The two model flags below are
    // preset to false for the same reason, so that the captions and slider ranges get set up.
    m_bDesiredActive = false;
    SetActiveColor(true);
    m_bDesiredLab = m_bPrintedLab = false;
    SetDesiredModel(true);
    SetPrintedModel(true);
    ShowSelectedEdit();
}

wxString CSelectiveEditDlg::ChannelLetter(bool lab, int channel) const
{
    wxString letters = LoadStringResource(lab ? IDS_LAB_LETTERS : IDS_LCH_LETTERS);
    if (letters.empty())
        letters = lab ? "L a b " : "L C h ";
    // The resource text ends in a space. Without the trim the split would yield an empty fourth
    // word. "L C h " becomes L, C and h, so channel 1 gives C.
    wxArrayString words = wxSplit(letters.Trim(), ' ');
    return channel < int(words.size()) ? words[std::size_t(channel)] : wxString();
}

// ---- the frame's calls ------------------------------------------------------------------

void CSelectiveEditDlg::Reload(bool)
{
    // With false, a hidden window only notes that it must reload, and the gamut work waits until
    // the window is shown.
    LoadFromDocument(false);
    SetDisplayProfile();
}

bool CSelectiveEditDlg::Show(bool show)
{
    // The window is shown before loading because the load may open a modal progress dialog on top
    // of it.
    const bool changed = CTweakToolWindow::Show(show);
    if (show && m_bReloadPending) {
        m_bReloadPending = false;
        if (!LoadFromDocument(true)) {
            // The flag is set again so that the next Show tries once more. Closing is deferred
            // because this call is still in the middle of showing the window.
            m_bReloadPending = true;
            CallAfter([this] { Close(); });
        }
    }
    return changed;
}

// Replaces the working list with the document's edits and refreshes the view's gamut table.
// Returns false only when the gamut couldn't be obtained. A missing panel or document counts as
// success, since there is nothing to load and Show must not close the window for it. Unless force
// is set, a hidden window is just emptied and marked for reload.
bool CSelectiveEditDlg::LoadFromDocument(bool force)
{
    CTweakDoc* doc = Doc();
    if (!m_panel || !doc)
        return true;
    CTweakWaitCursor wait;
    if (!force && !IsShown()) {
        // Repeated reloads of a hidden window have nothing more to do once the list has been
        // emptied and the flag set.
        if (!m_bReloadPending) {
            m_bReloadPending = true;
            ClearList();
            FillListBox(-1);
            ShowSelectedEdit();
            UpdateModifiedState(false);
        }
        return true;
    }

    float* table = nullptr;
    std::int32_t count = 0;
    double lowest = 0, highest = 0;
    // When the document already has its gamut, the table is fetched directly. Otherwise the
    // calculation runs behind a modal dialog that the user can cancel.
    if (doc->m_gamutComputed) {
        if (doc->ComputeGamut(&table, &count, &lowest, &highest) && m_pView)
            m_pView->SetSliceTable(table, count, lowest, highest);
        // The table belongs to this method, which frees it on each path once the view has been
        // given it.
        CTweakDoc::FreeTaskMem(table);
    } else {
        CEditorGamutDlg dlg(this);
        dlg.m_pDoc = doc;
        const int end = dlg.ShowModal();
        const bool got = end == wxID_OK && dlg.TakeResult(&table, &count, &lowest, &highest);
        if (!got) {
            CTweakDoc::FreeTaskMem(table);
            if (m_pView)
                m_pView->SetSliceTable(nullptr, 0, 0, 0);
            // Cancelling is the user's own choice and needs no message; other failures are
            // reported. In both cases the view's table is dropped and the working list is left as
            // it was.
            if (end != wxID_CANCEL)
                AppMessageBox(this, MB_OK, IDS_FAILED_GAMUT);
            return false;
        }
        if (m_pView)
            m_pView->SetSliceTable(table, count, lowest, highest);
        CTweakDoc::FreeTaskMem(table);
    }

    ClearList();
    std::int32_t n = 0;
    if (doc->GetSelectiveEditCount(&n))
        for (std::int32_t i = 0; i < n; ++i) {
            SelectiveEdit edit;
            if (doc->GetSelectiveEdit(i, &edit))
                m_edits.push_back(edit);
        }
    // The first edit is selected. With an empty list FillListBox selects nothing, and
    // ShowSelectedEdit then disables the edit controls.
    FillListBox(0);
    ShowSelectedEdit();
    // This must follow ShowSelectedEdit, because the modified state can't be changed while
    // m_bShowingSelection is set.
    UpdateModifiedState(false);
    m_bReloadPending = false;
    return true;
}

void CSelectiveEditDlg::SetDisplayProfile()
{
    CTweakDoc* doc = Doc();
    if (!m_panel || !doc)
        return;
    ICmsTranslator* transform = doc->GetTransformQuiet(17);
    // The extra reference keeps the transform alive while both swatches are given it, and it is
    // released at the end. Without a transform the swatches receive null.
    if (transform)
        transform->AddRef();
    if (m_desiredSwatch)
        m_desiredSwatch->SetDisplayProfile(transform);
    if (m_printedSwatch)
        m_printedSwatch->SetDisplayProfile(transform);
    if (transform)
        transform->Release();
}

// Hands the whole list to the document, takes back the positions it assigned and, with rebuild
// set, builds the edited profile and refreshes the preview. The modified flag is cleared last,
// which also disables Apply.
void CSelectiveEditDlg::ApplyEdits(bool rebuild)
{
    CTweakDoc* doc = Doc();
    if (!m_panel || !doc)
        return;
    // The document works on a copy, so its changes don't reach m_edits until the loop below
    // carries the indexes over. For a link the copy goes through a modal dialog, so it has to
    // outlive that dialog.
    std::vector<SelectiveEdit> list(m_edits.begin(), m_edits.end());
    if (doc->IsLink()) {
        CApplyEditsDlg dlg(this);
        dlg.m_pDoc = doc;
        dlg.m_pEdits = &list;
        dlg.ShowModal();
    } else {
        CTweakWaitCursor wait;
        doc->SetSelectiveEdits(list);
    }
    // The document numbered the edits as it stored them.
    auto it = m_edits.begin();
    // Both sequences were built in the same order, so equal positions mean the same edit.
    for (std::size_t i = 0; i < list.size() && it != m_edits.end(); ++i, ++it)
        it->index = list[i].index;
    if (rebuild) {
        CTweakWaitCursor wait;
        doc->BuildEditedProfile();
        doc->UpdatePreview();
    }
    UpdateModifiedState(false);
}

void CSelectiveEditDlg::OnApply()
{
    CTweakDoc* doc = Doc();
    if (doc && doc->CheckPrinterProfile())
        ApplyEdits(true);
}

// ---- the list ---------------------------------------------------------------------------

void CSelectiveEditDlg::ClearList() { m_edits.clear(); }

// The list box position is used directly as the position in m_edits, so the two must be filled
// together. Returns null when nothing is selected. The pointer refers to the stored edit, so
// writing through it changes the list, and it must not be kept across additions or removals.
SelectiveEdit* CSelectiveEditDlg::GetSelectedEdit()
{
    auto* list = dynamic_cast<wxChoice*>(Item(IDC_SEL_LIST));
    const int index = list ? list->GetSelection() : -1;
    if (index < 0 || std::size_t(index) >= m_edits.size())
        return nullptr;
    auto it = m_edits.begin();
    std::advance(it, index);
    return &*it;
}

void CSelectiveEditDlg::FillListBox(int select)
{
    auto* list = dynamic_cast<wxChoice*>(Item(IDC_SEL_LIST));
    if (!list)
        return;
    // Clearing also loses the selection. If select is out of range, such as -1, nothing is
    // selected afterwards and GetSelectedEdit returns null.
    list->Clear();
    for (const SelectiveEdit& e : m_edits)
        list->Append(wxString::FromUTF8(e.name));
    if (select >= 0 && std::size_t(select) < m_edits.size())
        list->SetSelection(select);
}

// Brings the panels, ranges and view in line with the list box selection. Call it after the list
// has been refilled or the selection has moved.
void CSelectiveEditDlg::ShowSelectedEdit()
{
    // The setters used below are the same ones that user input goes through, and they mark the
    // list modified. This flag makes UpdateModifiedState ignore them, so it has to be reset on
    // both ways out.
    m_bShowingSelection = true;
    SelectiveEdit* edit = GetSelectedEdit();
    if (!edit) {
        EnableEditControls(false);
        m_bShowingSelection = false;
        UpdateView();
        return;
    }
    EnableEditControls(true);
    // A copy is taken because the setters write back into the very edit being shown.
    const SelectiveEdit copy = *edit;
    ShowPrinted(&copy.printed, true);
    ShowDesired(&copy.desired, true);
    SetLightnessRange(copy.lightnessRange, true);
    SetColorRange(copy.colorRange, true);
    m_bShowingSelection = false;
    UpdateView();
}

void CSelectiveEditDlg::EnableEditControls(bool enable)
{
    if (!m_panel)
        return;
    for (wxWindow* child : m_panel->GetChildren()) {
        const int id = child->GetId();
        // The list, New and Apply have to stay usable without a selection, or the user could
        // neither add an edit nor apply a deletion. Apply is governed by UpdateModifiedState.
        if (id == IDC_SEL_LIST || id == IDC_SEL_NEW || id == IDC_SEL_APPLY || id == IDC_SEL_STATUS ||
            id == IDC_SEL_DESIRED_SWATCH || id == IDC_SEL_PRINTED_SWATCH)
            continue;
        // Controls already in the wanted state are left alone, which avoids needless repainting
        // each time the selection changes.
        if (child->IsThisEnabled() != enable) {
            child->Enable(enable);
            child->Refresh();
            for (wxWindow* inner : child->GetChildren())
                inner->Refresh();
        }
    }
}

// Records whether the list differs from the document and decides whether Apply is on. Returns the
// former flag. While a selection is being shown it changes nothing.
bool CSelectiveEditDlg::UpdateModifiedState(bool modified)
{
    const bool previous = m_bModified;
    if (m_bShowingSelection)
        return previous;
    m_bModified = modified;
    // Apply needs a change and every edit's two colours in gamut; one edit outside turns it off,
    // even if another edit is selected. With an empty list the loop doesn't run, so after the last
    // edit is deleted Apply is on and the deletion can be applied.
    bool enable = modified;
    CTweakDoc* doc = Doc();
    for (const SelectiveEdit& e : m_edits) {
        if (!enable)
            break;
        enable = doc && doc->IsPrintedColorInGamut(e.printed) && doc->IsDesiredColorInGamut(e.desired);
    }
    if (wxWindow* apply = Item(IDC_SEL_APPLY))
        apply->Enable(enable);
    return previous;
}

void CSelectiveEditDlg::OnNew()
{
    const wxString format = LoadStringResource(IDS_EDIT_NAME_FORMAT);
    // The suggestion starts at the count plus one and moves up while the name is taken, ignoring
    // case. With "Edit 1" and "Edit 3" present the count gives 3, which is taken, so "Edit 4" is
    // offered. The search ends at kMaxEditNumber, and beyond that number the name field starts
    // empty.
    int i = int(m_edits.size()) + 1;
    wxString name;
    if (i <= kMaxEditNumber) {
        name = wxString::Format(format, i);
        for (;;) {
            const bool taken = std::any_of(m_edits.begin(), m_edits.end(),
                                           [&](const SelectiveEdit& e) { return SameNameNoCase(e.name, name); });
            if (!taken || i >= kMaxEditNumber)
                break;
            name = wxString::Format(format, ++i);
        }
    }
    CEnterNameDlg dlg(this);
    dlg.m_strName = name;
    if (dlg.DoModal() != IDOK)
        return;
    SelectiveEdit edit;
    edit.name = dlg.m_strName.utf8_string();
    m_edits.push_back(edit);
    // The new edit is last, so it is selected by its position. The modified mark comes after
    // ShowSelectedEdit, which would otherwise suppress it.
    FillListBox(int(m_edits.size()) - 1);
    ShowSelectedEdit();
    SetActiveColor(true);
    UpdateModifiedState(true);
}

void CSelectiveEditDlg::OnDelete()
{
    auto* list = dynamic_cast<wxChoice*>(Item(IDC_SEL_LIST));
    int index = list ? list->GetSelection() : -1;
    if (index >= 0 && std::size_t(index) < m_edits.size()) {
        auto it = m_edits.begin();
        std::advance(it, index);
        m_edits.erase(it);
    }
    // The selection stays at the same position, so the following edit moves into it. If the last
    // was deleted, the new last one is taken: removing index 2 of three edits selects index 1.
    // Removing the sole edit gives -1, and nothing is selected.
    if (index >= int(m_edits.size()))
        index = int(m_edits.size()) - 1;
    FillListBox(index);
    ShowSelectedEdit();
    UpdateModifiedState(true);
}

void CSelectiveEditDlg::OnListSelect() { ShowSelectedEdit(); }

// ---- colours ----------------------------------------------------------------------------

void CSelectiveEditDlg::SetDesiredChannel(int channel, int value, bool writeEdit)
{
    SelectiveEdit* edit = GetSelectedEdit();
    CTweakDoc* doc = Doc();
    if (!edit)
        return;
    // The value is read in the model the panel currently shows and stored as Lab.
    const ColorValue desired = WithChannel(edit->desired, m_bDesiredLab, channel, value);
    ColorValue printed{};
    BOOL inside = 0;
    // A changed desired colour also resets the printed one, to the colour the document says it
    // prints as. If the document can't tell, or the colour lies outside, the printed colour starts
    // equal to the desired one. SetPrintedChannel, by contrast, leaves the desired colour alone.
    if (!doc || !doc->GetPrintedColor(desired, &printed, &inside) || !inside)
        printed = desired;
    ShowDesired(&desired, writeEdit);
    // The printed fields are always rewritten. Only the desired ones may be in the middle of being
    // typed, which is what writeEdit protects.
    ShowPrinted(&printed, true);
    UpdateView();
}

void CSelectiveEditDlg::SetPrintedChannel(int channel, int value, bool writeEdit)
{
    SelectiveEdit* edit = GetSelectedEdit();
    if (!edit)
        return;
    const ColorValue printed = WithChannel(edit->printed, m_bPrintedLab, channel, value);
    ShowPrinted(&printed, writeEdit);
    UpdateView();
}

void CSelectiveEditDlg::ShowDesired(const ColorValue* color, bool writeEdits) { ShowPanel(true, color, writeEdits); }
void CSelectiveEditDlg::ShowPrinted(const ColorValue* color, bool writeEdits) { ShowPanel(false, color, writeEdits); }

// Stores a colour in the selected edit and redraws one panel from it: swatch, sliders, number
// fields and out-of-gamut mark. A null color redraws the stored one. Pass writeEdits as false
// while the user is typing in the panel, or the text would be replaced under the cursor.
void CSelectiveEditDlg::ShowPanel(bool desired, const ColorValue* color, bool writeEdits)
{
    SelectiveEdit* edit = GetSelectedEdit();
    if (!edit)
        return;
    ColorValue& stored = desired ? edit->desired : edit->printed;
    if (color)
        stored = *color;
    const ColorValue shown = stored;
    if (CColorSwatchButton* swatch = desired ? m_desiredSwatch : m_printedSwatch)
        swatch->SetColorValue(&shown);
    const bool lab = desired ? m_bDesiredLab : m_bPrintedLab;
    const int* sliders = desired ? kDesiredSliders : kPrintedSliders;
    const int* edits = desired ? kDesiredEdits : kPrintedEdits;
    for (int c = 0; c < 3; ++c) {
        const int level = ChannelLevel(shown, lab, c);
        // Setting a slider from code sends no slider event, so this doesn't come back through
        // OnSlider.
        if (wxSlider* s = Slider(sliders[c]))
            s->SetValue(level);
        if (writeEdits)
            if (wxTextCtrl* e = Edit(edits[c])) {
                m_bSettingEdits = true;
                // ChangeValue, unlike SetValue, sends no text event. The flag around it makes
                // OnEditChange ignore channel fields as well.
                e->ChangeValue(wxString::Format("%d", level));
                m_bSettingEdits = false;
            }
    }
    CTweakDoc* doc = Doc();
    // Without a document no colour counts as inside, so the out-of-gamut mark is shown.
    const bool inside = doc && (desired ? doc->IsDesiredColorInGamut(shown) : doc->IsPrintedColorInGamut(shown));
    if (wxWindow* out = Item(desired ? IDC_SEL_DESIRED_OUT : IDC_SEL_PRINTED_OUT))
        out->Show(!inside);
    UpdateModifiedState(true);
}

void CSelectiveEditDlg::SetLightnessRange(int value, bool writeEdit)
{
    value = std::clamp(value, 0, 100);
    if (writeEdit)
        if (wxTextCtrl* e = Edit(IDC_SEL_LIGHTNESS_RANGE_EDIT))
            e->ChangeValue(wxString::Format("%d", value));
    if (wxSlider* s = Slider(IDC_SEL_LIGHTNESS_RANGE))
        s->SetValue(value);
    SelectiveEdit* edit = GetSelectedEdit();
    // The edit is marked modified only if the number really differs, so setting the same range
    // again has no effect on it.
    if (edit && edit->lightnessRange != value) {
        UpdateModifiedState(true);
        edit->lightnessRange = value;
    }
}

void CSelectiveEditDlg::SetColorRange(int value, bool writeEdit)
{
    value = std::clamp(value, 0, 100);
    if (writeEdit)
        if (wxTextCtrl* e = Edit(IDC_SEL_COLOR_RANGE_EDIT))
            e->ChangeValue(wxString::Format("%d", value));
    if (wxSlider* s = Slider(IDC_SEL_COLOR_RANGE))
        s->SetValue(value);
    SelectiveEdit* edit = GetSelectedEdit();
    if (edit && edit->colorRange != value) {
        UpdateModifiedState(true);
        edit->colorRange = value;
    }
}

void CSelectiveEditDlg::OnSlider(wxCommandEvent& event)
{
    const int id = event.GetId();
    const int value = event.GetInt();
    for (int c = 0; c < 3; ++c) {
        if (id == kDesiredSliders[c])
            return SetDesiredChannel(c, value, true);
        if (id == kPrintedSliders[c])
            return SetPrintedChannel(c, value, true);
    }
    if (id == IDC_SEL_LIGHTNESS_RANGE) {
        SetLightnessRange(value, true);
        UpdateView();
    } else if (id == IDC_SEL_COLOR_RANGE) {
        SetColorRange(value, true);
        UpdateView();
    } else if (id == IDC_SEL_SLICE) {
        // The slice slider runs the other way, so that its low end means L 100: a position of 30
        // is lightness 70. SetSliceLightness and UpdateView make the same conversion and must
        // change together with this one.
        SetSliceLightness(100 - value);
    } else {
        event.Skip();
    }
}

void CSelectiveEditDlg::OnEditChange(wxCommandEvent& event)
{
    const int id = event.GetId();
    const bool range = id == IDC_SEL_LIGHTNESS_RANGE_EDIT || id == IDC_SEL_COLOR_RANGE_EDIT;
    int channel = -1;
    bool desired = true;
    for (int c = 0; c < 3; ++c) {
        if (id == kDesiredEdits[c])
            channel = c;
        if (id == kPrintedEdits[c]) {
            channel = c;
            desired = false;
        }
    }
    if (!range && channel < 0) {
        event.Skip();
        return;
    }
    // Channel fields being filled by ShowPanel must not be taken for typing, which would set the
    // colour from its own rounded numbers.
    if (!range && m_bSettingEdits)
        return;
    auto* edit = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    if (!edit)
        return;
    long value = 0;
    wxString text = edit->GetValue();
    text.Trim(true).Trim(false);
    // Text that isn't a whole number yet, such as an empty field or a lone minus sign, is left
    // alone so the user can go on typing.
    if (!text.ToLong(&value))
        return;
    int low = 0, high = 30;
    if (!range)
        ChannelLimits(desired ? m_bDesiredLab : m_bPrintedLab, channel, &low, &high);
    // A valid number is applied without rewriting its own field, which keeps the cursor where it
    // is.
    if (value >= low && value <= high) {
        if (id == IDC_SEL_LIGHTNESS_RANGE_EDIT)
            SetLightnessRange(int(value), false);
        else if (id == IDC_SEL_COLOR_RANGE_EDIT)
            SetColorRange(int(value), false);
        else if (desired)
            SetDesiredChannel(channel, int(value), false);
        else
            SetPrintedChannel(channel, int(value), false);
        UpdateView();
        return;
    }
    // Out of range: the nearest limit takes its place (and so applies),
    // the whole text selected. Not from inside the control's own change.
    const int limit = value < low ? low : high;
    // SetValue sends a text event, so the limit comes back through OnEditChange as a valid number
    // and is applied there. Typing 400 for hue puts 359 in the field, and that becomes the hue.
    // The control is looked up again by id because this runs later.
    CallAfter([this, id, limit] {
        if (wxTextCtrl* e = Edit(id)) {
            e->SetValue(wxString::Format("%d", limit));
            e->SetSelection(-1, -1);
        }
    });
}

// ---- the view ---------------------------------------------------------------------------

void CSelectiveEditDlg::SetSliceLightness(int lightness)
{
    // Setting the slider must come before UpdateView, which reads the lightness back from it
    // rather than taking it as an argument.
    if (wxSlider* s = Slider(IDC_SEL_SLICE))
        s->SetValue(100 - lightness);
    if (wxWindow* label = Item(IDC_SEL_SLICE_LABEL)) {
        wxString format = LoadStringResource(IDS_SLICE_FORMAT);
        if (format.empty())
            format = "L:%d";
        label->SetLabel(wxString::Format(format, lightness));
    }
    UpdateView();
}

void CSelectiveEditDlg::UpdateView()
{
    if (!m_pView)
        return;
    wxSlider* slice = Slider(IDC_SEL_SLICE);
    // Without the slider the position counts as 50, which is lightness 50.
    m_pView->SetLightness(float(100 - (slice ? slice->GetValue() : 50)), false);
    // With nothing selected the view is given null. Since it is handed a pointer into m_edits,
    // this method should run after each change of the list or selection.
    m_pView->SetEdit(GetSelectedEdit());
}

void CSelectiveEditDlg::SetActiveColor(bool desiredActive)
{
    if (m_bDesiredActive == desiredActive)
        return;
    m_bDesiredActive = desiredActive;
    // The active panel's caption is bold.
    for (int id : {IDC_SEL_DESIRED_GROUP, IDC_SEL_PRINTED_GROUP}) {
        wxWindow* box = Item(id);
        if (!box)
            continue;
        wxFont font = m_panel->GetFont();
        // The comparison is true for exactly one of the two boxes, so one caption turns bold as
        // the other turns normal.
        font.SetWeight((id == IDC_SEL_DESIRED_GROUP) == desiredActive ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        box->SetFont(font);
        box->Refresh();
    }
    // The slice moves to the lightness of the colour that has just become active, so that the view
    // shows the plane it lies in.
    if (GetSelectedEdit())
        MoveSliceToActive();
}

void CSelectiveEditDlg::MoveSliceToActive()
{
    SelectiveEdit* edit = GetSelectedEdit();
    if (!edit)
        return;
    double lab[3];
    ReadLabValue(m_bDesiredActive ? edit->desired : edit->printed, lab);
    SetSliceLightness(RoundAway(lab[0]));
}

void CSelectiveEditDlg::OnPanelLeftDown(wxMouseEvent& event)
{
    // The press position and the rectangles of the boxes are both in panel coordinates, so they
    // can be compared directly.
    const wxPoint at = event.GetPosition();
    if (wxWindow* box = Item(IDC_SEL_DESIRED_GROUP); box && box->GetRect().Contains(at))
        SetActiveColor(true);
    else if (wxWindow* other = Item(IDC_SEL_PRINTED_GROUP); other && other->GetRect().Contains(at))
        SetActiveColor(false);
    event.Skip();
}

void CSelectiveEditDlg::OnChildLeftDown(wxMouseEvent& event)
{
    // A press on a control inside a panel's group makes that panel active.
    if (auto* child = dynamic_cast<wxWindow*>(event.GetEventObject()); child && child->GetParent() == m_panel) {
        // The control's centre decides, so a control that slightly overlaps a group's edge still
        // counts as inside it.
        const wxPoint centre = child->GetRect().GetPosition() + child->GetSize() / 2;
        if (wxWindow* box = Item(IDC_SEL_DESIRED_GROUP); box && box->GetRect().Contains(centre))
            SetActiveColor(true);
        else if (wxWindow* other = Item(IDC_SEL_PRINTED_GROUP); other && other->GetRect().Contains(centre))
            SetActiveColor(false);
    }
    // Passing the event on lets the control handle its own click; without this a slider or field
    // would not respond.
    event.Skip();
}

void CSelectiveEditDlg::OnModelButton(bool desired)
{
    m_bMenuForDesired = desired;
    wxMenu* menu = nullptr;
    {
        wxLogNull quiet;
        menu = wxXmlResource::Get()->LoadMenu("IDR_SELECTIVE_MODEL");
    }
    if (!menu) {
        menu = new wxMenu;
        menu->AppendCheckItem(ID_SELECTIVE_LAB, "Lab");
        menu->AppendCheckItem(ID_SELECTIVE_LCH, "LCh");
    } else {
        // The loader gives the menu items ids of its own. Replacing them lets Check and the
        // handler below treat the loaded menu and the one built in code alike.
        if (wxMenuItem* item = menu->FindItem(XRCID("ID_SELECTIVE_LAB")))
            item->SetId(ID_SELECTIVE_LAB);
        if (wxMenuItem* item = menu->FindItem(XRCID("ID_SELECTIVE_LCH")))
            item->SetId(ID_SELECTIVE_LCH);
    }
    const bool lab = desired ? m_bDesiredLab : m_bPrintedLab;
    menu->Check(ID_SELECTIVE_LAB, lab);
    menu->Check(ID_SELECTIVE_LCH, !lab);
    menu->Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        const bool toLab = e.GetId() == ID_SELECTIVE_LAB;
        // The menu is the same for both panels, so the flag set at the start tells the handler
        // whose model to change.
        if (m_bMenuForDesired)
            SetDesiredModel(toLab);
        else
            SetPrintedModel(toLab);
    });
    wxWindow* button = Item(desired ? IDC_SEL_DESIRED_MODEL : IDC_SEL_PRINTED_MODEL);
    const wxPoint at = button ? m_panel->ScreenToClient(button->GetScreenPosition()) : wxPoint(0, 0);
    m_pShownMenu = menu;
    // PopupMenu returns only after the menu has closed and its command has been handled. It
    // doesn't take ownership, so the menu is deleted here, and m_pShownMenu is valid only during
    // the call.
    m_panel->PopupMenu(menu, at);
    m_pShownMenu = nullptr;
    delete menu;
}

void CSelectiveEditDlg::SetDesiredModel(bool lab) { SetPanelModel(true, lab); }
void CSelectiveEditDlg::SetPrintedModel(bool lab) { SetPanelModel(false, lab); }

void CSelectiveEditDlg::SetPanelModel(bool desired, bool lab)
{
    bool& model = desired ? m_bDesiredLab : m_bPrintedLab;
    if (model == lab)
        return;
    model = lab;
    const int* captions = desired ? kDesiredCaptions : kPrintedCaptions;
    const int* sliders = desired ? kDesiredSliders : kPrintedSliders;
    for (int c = 0; c < 3; ++c) {
        if (wxWindow* w = Item(captions[c]))
            w->SetLabel(ChannelLetter(lab, c));
        int low = 0, high = 0;
        ChannelLimits(lab, c, &low, &high);
        // The range has to change before ShowPanel sets the value: a hue of 200 would not fit into
        // the Lab range of -128 to 127.
        if (wxSlider* s = Slider(sliders[c]))
            s->SetRange(low, high);
    }
    if (SelectiveEdit* edit = GetSelectedEdit()) {
        // Switching the model changes how the colour is shown, not the colour itself, so it must
        // not mark the list modified.
        m_bShowingSelection = true;
        const ColorValue color = desired ? edit->desired : edit->printed;
        ShowPanel(desired, &color, true);
        m_bShowingSelection = false;
    }
}

// ---- picks -------------------------------------------------------------------------------

void CSelectiveEditDlg::Beep()
{
    ++m_nBeeps;
    wxBell();
}

// Takes a colour from a point of the image for the active panel. Does nothing while the window is
// hidden, and beeps when no edit is selected or the point gives no colour.
void CSelectiveEditDlg::SetColorsFromImagePoint(int x, int y)
{
    CTweakDoc* doc = Doc();
    if (!IsShown() || !doc)
        return;
    if (!GetSelectedEdit()) {
        Beep();
        return;
    }
    CTweakWaitCursor wait;
    ColorValue first{}, second{};
    bool haveSecond = false;
    // With the desired colour active, two readings of the same point fill both panels. With the
    // printed one active, the reading that would have been the second goes to the printed panel,
    // and the desired colour stays.
    if (m_bDesiredActive) {
        if (!doc->GetImageColor(x, y, &first, 11) || !doc->GetImageColor(x, y, &second, 10)) {
            Beep();
            return;
        }
        haveSecond = true;
    } else if (!doc->GetImageColor(x, y, &first, 10)) {
        Beep();
        return;
    }
    // The picks arrive in a 16-bit Lab form, while SetColorsFromLab accepts only Lab doubles, so
    // they are converted in place first.
    if (!Lab16ToLab(&first, &first) || (haveSecond && !Lab16ToLab(&second, &second)))
        return;
    SetColorsFromLab(first, haveSecond ? &second : nullptr);
    // An image pick may have any lightness, so the slice has to follow it. A pick in the view
    // already lies on the slice.
    MoveSliceToActive();
}

void CSelectiveEditDlg::SetColorsFromLab(const ColorValue& firstIn, const ColorValue* second)
{
    if (!GetSelectedEdit() || firstIn.kind != ColorKind::LabDouble)
        return;
    double lab[3];
    ReadLabValue(firstIn, lab);
    // Keeps a pick near the edge of the view or image within the Lab range: an a of 130 is stored
    // as 128.
    const ColorValue first = MakeLabValue(std::clamp(lab[0], 0.0, 100.0), std::clamp(lab[1], -128.0, 128.0),
                                          std::clamp(lab[2], -128.0, 128.0));
    if (m_bDesiredActive) {
        ColorValue printed{};
        // The caller's reading of the printed colour is preferred. Without one, the document is
        // asked, with the same fallback as in SetDesiredChannel.
        if (second) {
            printed = *second;
        } else {
            BOOL inside = 0;
            CTweakDoc* doc = Doc();
            if (!doc || !doc->GetPrintedColor(first, &printed, &inside) || !inside)
                printed = first;
        }
        ShowDesired(&first, true);
        ShowPrinted(&printed, true);
    } else {
        ShowPrinted(&first, true);
    }
    UpdateView();
}

void CSelectiveEditDlg::OnViewDown(CGlMouseEvent& event)
{
    CTweakDoc* doc = Doc();
    const int tool = doc ? doc->GetToolMode() : kToolNone;
    if (tool == kToolGrab && m_pView) {
        m_pView->BeginDrag();
        m_bDragging = true;
    } else if (tool == kToolPick && m_pView) {
        // The view reports points in units of 128, so x = 0.5 means a = 64. Lightness comes from
        // the slice on display.
        const ColorValue color =
            MakeLabValue(m_pView->GetLightness(), event.m_point[0] * 128, event.m_point[1] * 128);
        SetColorsFromLab(color, nullptr);
    }
}

void CSelectiveEditDlg::OnViewMove(CGlMouseEvent&)
{
    CTweakDoc* doc = Doc();
    // The tool is checked again because it can change between the press and the movement.
    if (m_bDragging && m_pView && doc && doc->GetToolMode() == kToolGrab)
        m_pView->DragTo();
}

void CSelectiveEditDlg::OnViewUp(CGlMouseEvent& event)
{
    CTweakDoc* doc = Doc();
    const int tool = doc ? doc->GetToolMode() : kToolNone;
    if (m_pView) {
        if (tool == kToolGrab && m_bDragging)
            m_pView->DragTo();
        else if (tool == kToolZoomIn)
            m_pView->ZoomAt(event.m_point, 1.2);
        else if (tool == kToolZoomOut)
            m_pView->ZoomAt(event.m_point, 0.83);
    }
    // Cleared whatever the tool is now, so a drag can't carry on after the button is up.
    m_bDragging = false;
}

void CSelectiveEditDlg::OnViewSetCursor(wxSetCursorEvent& event)
{
    CTweakDoc* doc = Doc();
    const int tool = doc ? doc->GetToolMode() : kToolNone;
    // The comparison relies on the tool numbers from kToolGrab to kToolPick being consecutive. For
    // other values the default cursor is kept.
    if (tool >= kToolGrab && tool <= kToolPick)
        event.SetCursor(GetTweakToolCursor(tool));
    else
        event.Skip();
}

// ---- closing and the status line ---------------------------------------------------------

void CSelectiveEditDlg::OnClose(wxCloseEvent& event)
{
    // When the close can't be refused, default handling goes ahead and no question is asked.
    // Otherwise the window is only hidden, so it can be shown again later.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    bool answeredNo = false;
    if (IsModified()) {
        if (AppMessageBox(this, MB_YESNO | MB_ICONQUESTION, IDS_APPLY_QUESTION) == IDYES)
            ApplyEdits(true);
        else
            answeredNo = true;
    }
    m_statusTimer.Stop();
    Hide();
    // Must come after Hide. Because the window is then hidden, the call discards the unapplied
    // edits and leaves the reload from the document to the next Show.
    if (answeredNo)
        LoadFromDocument(false);
}

int CSelectiveEditDlg::ControlIdAtPoint(const wxPoint& screen) const
{
    if (!m_panel)
        return -1;
    for (wxWindow* child : m_panel->GetChildren()) {
        const int id = child->GetId();
        // The group boxes enclose other controls and would be found in their place, so they are
        // passed over, as are ids that can't identify a control.
        if (!child->IsShown() || id == IDC_SEL_DESIRED_GROUP || id == IDC_SEL_PRINTED_GROUP || id <= 0 ||
            id == 0xFFFF)
            continue;
        if (child->GetScreenRect().Contains(screen))
            return id;
    }
    return -1;
}

void CSelectiveEditDlg::ShowStatusFor(int id)
{
    // The pointer mostly moves within one control, so an unchanged id ends here without reloading
    // the text or restarting the timer.
    if (id == m_lastStatusId)
        return;
    auto* status = dynamic_cast<wxStaticText*>(Item(IDC_SEL_STATUS));
    if (id == -1) {
        m_lastStatusId = -1;
        if (status)
            status->SetLabel(wxString());
        m_statusTimer.Stop();
        return;
    }
    wxString text;
    const struct
    {
        int edit, slider, channel;
        bool desired;
    } channels[] = {{5024, 5103, 1, true}, {5023, 5030, 2, true}, {5027, 5106, 1, false}, {5026, 5031, 2, false}};
    bool found = false;
    for (const auto& c : channels)
        if (id == c.edit || id == c.slider) {
            const wxString format = LoadStringResource(c.desired ? IDS_CURRENT_VALUE : IDS_PRINTED_VALUE);
            text = wxString::Format(format, ChannelLetter(c.desired ? m_bDesiredLab : m_bPrintedLab, c.channel));
            found = true;
        }
    if (!found) {
        // Other controls take the string with their own id, up to the first line break. If there
        // is none, the previous text and id stay in place.
        if (!LoadStringResource(unsigned(id), text))
            return;
        text = text.BeforeFirst('\n');
    }
    m_lastStatusId = id;
    if (status)
        status->SetLabel("  " + text);
    // No motion events arrive once the pointer has left the window, so the timer keeps checking
    // its position. When it is over no control, the id is -1, which clears the text and stops the
    // timer.
    m_statusTimer.Start(kSelectiveStatusMs);
}

void CSelectiveEditDlg::OnMotion(wxMouseEvent& event)
{
    ShowStatusFor(ControlIdAtPoint(wxGetMousePosition()));
    event.Skip();
}

void CSelectiveEditDlg::OnStatusTimer(wxTimerEvent&) { ShowStatusFor(ControlIdAtPoint(wxGetMousePosition())); }
