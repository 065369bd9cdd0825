/*
 * Lets the user set the media white of the edited profile as three whole numbers, in Lab or LCh,
 * beside the unedited white. The shared state is afterValues, which is held in the units of
 * afterKind, and uneditedWhitePoint, which stays in full-precision Lab. Sliders, edits and spin
 * arrows all end in afterValues, and the handler that took the change then brings the remaining
 * controls and the patches into line. Nothing reaches the document until OK, which turns the
 * numbers back into Lab, tests them and writes them. The tool window at the end keeps one dialog
 * and runs it again on each use, so every run starts by reloading.
 */
#include "editor/ProfileWhitePointDlg.h"

#include "controls/UpDownButton.h"
#include "core/wx/Messages.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/SolidColorStatic.h"
#include "editor/TweakDoc.h"
#include "editor/TweakFrame.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

// Named, so that a unity batch keeps these apart from other files' helpers.
namespace whitepointdlg {

// The choice lists hold Lab at index 0 and LCh at index 1; the kind handlers, Load, OnReset and
// FillControls all rely on that order.
constexpr std::int32_t kLab = 6;
constexpr std::int32_t kLCh = 256;

// Rounds halves away from zero, since the conversion to int cuts toward zero: -2.6 becomes
// int(-3.1) = -3, where adding 0.5 would give -2.
int Round(double v) { return int(v > 0 ? v + 0.5 : v - 0.5); }

struct Range
{
    int lowest, highest;
};

// Lightness has the same limits in both kinds. Hue ends at 359 because 360 would be the same angle
// as 0.
Range RangeOf(std::int32_t kind, int channel)
{
    if (channel == 0)
        return {0, 100};
    if (kind == kLCh)
        return channel == 1 ? Range{0, 127} : Range{0, 359};
    return {-128, 127};
}

// The whole text as a signed integer; false for anything else.
bool ReadInt(const wxString& text, int* value)
{
    long v = 0;
    wxString t = text;
    t.Trim(true).Trim(false);
    // An empty text, a lone minus sign or more than ten characters is no number; OnEditChanged
    // then counts the channel as 0.
    if (t.empty() || t.size() > 10 || !t.ToLong(&v))
        return false;
    *value = int(v);
    return true;
}

// LCh as shown: a white whose chroma rounds to 0 has no hue to show (the
// tag's steps of 1/65536 would otherwise give a neutral white any hue).
void ToShownLCh(const double* lab, double* lch)
{
    ConvertLabToLCh(lab, lch);
    // Lab 95, 0.3, 0.2 has chroma 0.36, which is shown as 0, so its hue of about 34 is shown as 0
    // too. Chroma itself keeps its fraction; the callers round it.
    if (Round(lch[1]) == 0)
        lch[2] = 0;
}

} // namespace whitepointdlg

CProfileWhitePointDlg::CProfileWhitePointDlg(wxWindow* parent, CTweakDoc* doc) : m_pDoc(doc)
{
    {
        // Silences wxWidgets' error log while the resource is tried, only within this block. If
        // loading fails, a bare dialog is created instead, whose child controls are missing; that
        // is why the methods test their control pointers.
        wxLogNull quiet;
        if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_PROFILE_WHITE_POINT"))
            Create(parent, IDD_PROFILE_WHITE_POINT, "Profile White Point", wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    }
    wxWindow* panel = FindWindow("IDD_PROFILE_WHITE_POINT_PANEL");
    if (panel)
        SetClientSize(panel->GetSize());
    struct NamedId
    {
        const char* name;
        int id;
    };
    // Controls loaded from XRC carry ids made from their names. The fixed ids have to be set
    // before the lookups and event bindings below, which go by number.
    static const NamedId ids[] = {{"IDC_WP_BEFORE_KIND", IDC_WP_BEFORE_KIND},
                                  {"IDC_WP_AFTER_KIND", IDC_WP_AFTER_KIND},
                                  {"IDC_WP_RESET", IDC_WP_RESET}};
    for (const auto& n : ids)
        if (wxWindow* w = FindWindow(n.name))
            w->SetId(n.id);
    for (int i = 0; i < 3; ++i) {
        const struct
        {
            const char* stem;
            int first;
        } runs[] = {{"IDC_WP_AFTER_SLIDER", IDC_WP_AFTER_SLIDER},
                    {"IDC_WP_AFTER_EDIT", IDC_WP_AFTER_EDIT},
                    {"IDC_WP_BEFORE_LABEL", IDC_WP_BEFORE_LABEL},
                    {"IDC_WP_AFTER_LABEL", IDC_WP_AFTER_LABEL},
                    {"IDC_WP_BEFORE_VALUE", IDC_WP_BEFORE_VALUE}};
        // Resource names count from 1 and ids from 0: IDC_WP_AFTER_SLIDER2 gets 5285 + 1 = 5286.
        for (const auto& r : runs)
            if (wxWindow* w = FindWindow(wxString::Format("%s%d", r.stem, i + 1)))
                w->SetId(r.first + i);
        m_sliders[i] = dynamic_cast<wxSlider*>(FindWindow(IDC_WP_AFTER_SLIDER + i));
        m_edits[i] = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_WP_AFTER_EDIT + i));
    }
    // Each edit's up/down arrows take their place holder.
    const struct
    {
        const char* name;
        int id;
    } spins[] = {{"IDC_WP_AFTER_SPIN1", IDC_WP_AFTER_SPIN1},
                 {"IDC_WP_AFTER_SPIN2", IDC_WP_AFTER_SPIN2},
                 {"IDC_WP_AFTER_SPIN3", IDC_WP_AFTER_SPIN3}};
    // The spin ids are listed one by one because they do not run on: 5291, 5292, then 5294.
    for (int i = 0; i < 3; ++i) {
        m_spins[i] = new CUpDownButton(panel ? panel : this, spins[i].id);
        if (!wxXmlResource::Get()->AttachUnknownControl(spins[i].name, m_spins[i], this))
            m_spins[i]->SetSize(m_spins[i]->GetBestSize());
        // Attaching a control gives it the id of its XRC name, so the fixed id is set again before
        // the events are bound to it.
        m_spins[i]->SetId(spins[i].id);
        Bind(wxEVT_SPIN_UP, [this, i](wxSpinEvent&) { OnSpin(i, 1); }, spins[i].id);
        Bind(wxEVT_SPIN_DOWN, [this, i](wxSpinEvent&) { OnSpin(i, -1); }, spins[i].id);
    }
    m_beforeKindList = dynamic_cast<wxChoice*>(FindWindow(IDC_WP_BEFORE_KIND));
    m_afterKindList = dynamic_cast<wxChoice*>(FindWindow(IDC_WP_AFTER_KIND));

    // The two patches take their place holders.
    const struct
    {
        const char* name;
        int id;
        CSolidColorStatic** patch;
    } patches[] = {{"IDC_WP_BEFORE_PATCH", IDC_WP_BEFORE_PATCH, &m_beforePatch},
                   {"IDC_WP_AFTER_PATCH", IDC_WP_AFTER_PATCH, &m_afterPatch}};
    for (const auto& p : patches) {
        *p.patch = new CSolidColorStatic(panel ? panel : this, p.id);
        // Without a place holder the patch gets a size of its own, scaled to the display's
        // resolution.
        if (!wxXmlResource::Get()->AttachUnknownControl(p.name, *p.patch, this))
            (*p.patch)->SetSize(FromDIP(wxSize(60, 30)));
        (*p.patch)->SetId(p.id);
    }

    Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnBeforeKindChanged(); }, IDC_WP_BEFORE_KIND);
    Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnAfterKindChanged(); }, IDC_WP_AFTER_KIND);
    for (int i = 0; i < 3; ++i) {
        Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnEditChanged(); }, IDC_WP_AFTER_EDIT + i);
        Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnSliderMoved(); }, IDC_WP_AFTER_SLIDER + i);
    }
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, IDC_WP_RESET);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    // Closing from the title bar takes the same path as Cancel.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

// With no document given, the active editor's is looked up on every call, so a dialog kept between
// uses follows the document that is active at that time.
CTweakDoc* CProfileWhitePointDlg::Document() const { return m_pDoc ? m_pDoc : GetActiveTweakDoc(); }

int CProfileWhitePointDlg::DoModal()
{
    OnInitDialog();
    CentreOnParent();
    return ShowModal() == IDOK ? IDOK : IDCANCEL;
}

// Runs before each showing, so the lists are emptied first or a second run would double their
// entries. Load must come before the kind handlers, which convert the values it has set.
void CProfileWhitePointDlg::OnInitDialog()
{
    for (wxChoice* list : {m_beforeKindList, m_afterKindList})
        if (list) {
            list->Clear();
            list->Append(wxString::FromUTF8(KindName(whitepointdlg::kLab)));
            list->Append(wxString::FromUTF8(KindName(whitepointdlg::kLCh)));
        }
    Load();
    OnBeforeKindChanged();
    OnAfterKindChanged();
    FillControls();
}

void CProfileWhitePointDlg::Load()
{
    CTweakDoc* doc = Document();
    // Without a document the values of the last run, or the initial ones, stay as they are.
    if (!doc)
        return;
    double working[3] = {};
    doc->GetWhitePoint(uneditedWhitePoint, TRUE);
    doc->GetWhitePoint(working, FALSE);
    // SetSelection sends no event. Both lists are put on LCh here, and the handlers called next by
    // OnInitDialog switch a kind that an earlier run left at Lab.
    for (wxChoice* list : {m_beforeKindList, m_afterKindList})
        if (list)
            list->SetSelection(1);
    // The document gives Lab, but afterValues must be in the units of afterKind before ranges and
    // sliders are set from them.
    if (afterKind == whitepointdlg::kLCh) {
        double lch[3];
        whitepointdlg::ToShownLCh(working, lch);
        std::copy(lch, lch + 3, working);
    }
    for (int i = 0; i < 3; ++i)
        afterValues[i] = whitepointdlg::Round(working[i]);
    // Ranges come before positions, because a slider holds its value within its current range; a
    // hue of 300 would not fit a range left from Lab.
    SetRanges();
    ComputeBeforeValues();
    SetSliderPositions();
    ComputePatchColors();
    SetLabels();
}

void CProfileWhitePointDlg::OnBeforeKindChanged()
{
    const std::int32_t kind =
        m_beforeKindList && m_beforeKindList->GetSelection() == 1 ? whitepointdlg::kLCh : whitepointdlg::kLab;
    if (kind != beforeKind) {
        beforeKind = kind;
        SetLabels();
        // Worked out afresh from the unedited Lab, so switching the Before kind back and forth
        // loses nothing.
        ComputeBeforeValues();
    }
    FillControls();
}

void CProfileWhitePointDlg::OnAfterKindChanged()
{
    const std::int32_t kind =
        m_afterKindList && m_afterKindList->GetSelection() == 1 ? whitepointdlg::kLCh : whitepointdlg::kLab;
    // Values are converted only on a real change of kind. OnReset counts on this: it sets the
    // kinds first, so its calls leave the new numbers alone.
    if (kind != afterKind) {
        const double from[3] = {double(afterValues[0]), double(afterValues[1]), double(afterValues[2])};
        double to[3];
        if (kind == whitepointdlg::kLCh)
            whitepointdlg::ToShownLCh(from, to);
        else
            ConvertLChToLab(from, to);
        // The conversion starts from rounded numbers and rounds again, so switching there and back
        // can move a white: LCh 95, 1, 20 becomes Lab 95, 1, 0, which returns as hue 0.
        for (int i = 0; i < 3; ++i)
            afterValues[i] = whitepointdlg::Round(to[i]);
        // Must follow the conversion and precede the calls below, which take labels, ranges and
        // limits from the new kind.
        afterKind = kind;
        SetLabels();
        ComputeBeforeValues();
        SetRanges();
        SetSliderPositions();
    }
    FillControls();
}

// Reads all three edits whichever one changed. Unfinished text such as a lone minus counts as 0
// but stays in the edit, since FillControls is not called here; calling it would overwrite what
// the user is typing.
void CProfileWhitePointDlg::OnEditChanged()
{
    if (m_bFilling)
        return;
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        if (!m_edits[i] || !whitepointdlg::ReadInt(m_edits[i]->GetValue(), &v))
            v = 0;
        const whitepointdlg::Range r = whitepointdlg::RangeOf(afterKind, i);
        // A number outside the range is replaced at once: 150 typed as lightness becomes 100. The
        // caret goes to the end so that typing can go on.
        if (v < r.lowest || v > r.highest) {
            v = std::clamp(v, r.lowest, r.highest);
            m_bFilling = true;
            m_edits[i]->ChangeValue(wxString::Format("%d", v));
            m_edits[i]->SetInsertionPointEnd();
            m_bFilling = false;
        }
        afterValues[i] = v;
    }
    SetSliderPositions();
    ComputePatchColors();
}

// Takes all three sliders; the edits follow through FillControls, whose ChangeValue sends no text
// event, so OnEditChanged does not run in answer.
void CProfileWhitePointDlg::OnSliderMoved()
{
    for (int i = 0; i < 3; ++i)
        if (m_sliders[i])
            afterValues[i] = m_sliders[i]->GetValue();
    ComputeBeforeValues();
    ComputePatchColors();
    FillControls();
}

void CProfileWhitePointDlg::OnSpin(int channel, int step)
{
    // The arrows set their edit's integer, which the edit handler takes.
    const whitepointdlg::Range r = whitepointdlg::RangeOf(afterKind, channel);
    // The arrows stop at the limits and hue does not wrap: 359 plus 1 stays 359.
    const int v = std::clamp(afterValues[channel] + step, r.lowest, r.highest);
    // SetValue, unlike ChangeValue, sends a text event, and OnEditChanged then updates the value,
    // slider and patch. With ChangeValue the arrows would change only the text.
    if (m_edits[channel])
        m_edits[channel]->SetValue(wxString::Format("%d", v));
}

// Puts the After side back to the unedited white and both sides to LCh. Only the dialog's state
// changes, not the document.
void CProfileWhitePointDlg::OnReset()
{
    beforeKind = afterKind = whitepointdlg::kLCh;
    double lch[3];
    whitepointdlg::ToShownLCh(uneditedWhitePoint, lch);
    for (int i = 0; i < 3; ++i)
        afterValues[i] = whitepointdlg::Round(lch[i]);
    for (wxChoice* list : {m_beforeKindList, m_afterKindList})
        if (list)
            list->SetSelection(1);
    OnBeforeKindChanged();
    OnAfterKindChanged();
    SetRanges();
    SetSliderPositions();
    SetLabels();
    ComputeBeforeValues();
    ComputePatchColors();
    FillControls();
}

// Builds Lab from the whole numbers on show, so the After patch and the white that OK writes both
// match what the user sees.
void CProfileWhitePointDlg::AfterLab(double* lab) const
{
    const double values[3] = {double(afterValues[0]), double(afterValues[1]), double(afterValues[2])};
    if (afterKind == whitepointdlg::kLCh)
        ConvertLChToLab(values, lab);
    else
        std::copy(values, values + 3, lab);
}

void CProfileWhitePointDlg::OnOK()
{
    // Replaces unfinished text in the edits by the numbers that are about to be used.
    FillControls();
    if (CTweakDoc* doc = Document()) {
        double lab[3];
        AfterLab(lab);
        if (!CTweakDoc::IsUsableWhitePoint(lab)) {
            // Such a white would be stored as zero and divide every
            // absolute-colorimetric transform of the profile by it.
            ShowMessageBox(this,
                           "This white point cannot be used: its X, Y or Z would not be above zero. Choose a "
                           "lighter white or smaller a* and b* values.",
                           GetTitle(), MB_OK | MB_ICONWARNING);
            // The dialog stays open with lightness selected, ready to be typed over; the document
            // has not been touched yet.
            if (m_edits[0]) {
                m_edits[0]->SetFocus();
                m_edits[0]->SelectAll();
            }
            return;
        }
        doc->SetWhitePoint(lab);
    }
    EndWith(IDOK);
}

void CProfileWhitePointDlg::OnCancel()
{
    // The dialog object may be shown again, so abandoned values are dropped before it ends.
    OnReset();
    EndWith(IDCANCEL);
}

void CProfileWhitePointDlg::EndWith(int answer)
{
    // EndModal may only be called while ShowModal is running; otherwise just the return code is
    // kept.
    if (IsModal())
        EndModal(answer);
    else
        SetReturnCode(answer);
}

void CProfileWhitePointDlg::SetRanges()
{
    for (int i = 0; i < 3; ++i) {
        const whitepointdlg::Range r = whitepointdlg::RangeOf(afterKind, i);
        if (m_sliders[i])
            m_sliders[i]->SetRange(r.lowest, r.highest);
    }
}

void CProfileWhitePointDlg::SetSliderPositions()
{
    for (int i = 0; i < 3; ++i) {
        const whitepointdlg::Range r = whitepointdlg::RangeOf(afterKind, i);
        // Caps values that a change of kind pushed over the limit: Lab 50, 100, 100 has chroma
        // 141, which becomes 127, and a hue rounded to 360 becomes 359. The capped number is
        // stored, so it is also the one OK uses.
        if (afterValues[i] > r.highest)
            afterValues[i] = r.highest;
        if (m_sliders[i])
            m_sliders[i]->SetValue(afterValues[i]);
    }
}

void CProfileWhitePointDlg::ComputeBeforeValues()
{
    double shown[3];
    if (beforeKind == whitepointdlg::kLCh)
        whitepointdlg::ToShownLCh(uneditedWhitePoint, shown);
    else
        std::copy(uneditedWhitePoint, uneditedWhitePoint + 3, shown);
    for (int i = 0; i < 3; ++i)
        beforeValues[i] = whitepointdlg::Round(shown[i]);
}

void CProfileWhitePointDlg::ComputePatchColors()
{
    CTweakDoc* doc = Document();
    if (!doc)
        return;
    // The Before patch uses the unrounded white, the After patch the whole numbers.
    if (m_beforePatch)
        m_beforePatch->SetColor(doc->LabToDisplayRgb(uneditedWhitePoint));
    double lab[3];
    AfterLab(lab);
    if (m_afterPatch)
        m_afterPatch->SetColor(doc->LabToDisplayRgb(lab));
}

void CProfileWhitePointDlg::SetLabels()
{
    for (int i = 0; i < 3; ++i) {
        if (wxWindow* w = FindWindow(IDC_WP_BEFORE_LABEL + i))
            w->SetLabel(wxString::FromUTF8(KindChannelLetter(i, beforeKind)) + ":");
        if (wxWindow* w = FindWindow(IDC_WP_AFTER_LABEL + i))
            w->SetLabel(wxString::FromUTF8(KindChannelLetter(i, afterKind)) + ":");
    }
}

void CProfileWhitePointDlg::FillControls()
{
    m_bFilling = true;
    if (m_beforeKindList)
        m_beforeKindList->SetSelection(beforeKind == whitepointdlg::kLCh ? 1 : 0);
    if (m_afterKindList)
        m_afterKindList->SetSelection(afterKind == whitepointdlg::kLCh ? 1 : 0);
    for (int i = 0; i < 3; ++i) {
        if (wxWindow* w = FindWindow(IDC_WP_BEFORE_VALUE + i))
            w->SetLabel(wxString::Format("%d", beforeValues[i]));
        // Only a text that differs is written, so the caret stays put in an edit that already
        // shows its number.
        if (m_edits[i] && m_edits[i]->GetValue() != wxString::Format("%d", afterValues[i]))
            m_edits[i]->ChangeValue(wxString::Format("%d", afterValues[i]));
    }
    m_bFilling = false;
}

// ---- the frame's tool window -------------------------------------------------------------

CWhitePointToolWindow::CWhitePointToolWindow(CTweakFrame* frame, int which, const wxString& title,
                                             const wxString& placementName, bool closeBox)
    : CTweakToolWindow(frame, which, title, placementName, closeBox), m_pFrame(frame)
{
}

int CWhitePointToolWindow::RunModal()
{
    CTweakToolWindow::RunModal();
    // Made once, on first use, with a null document so that it follows the active editor. The
    // frame is its parent, and wxWidgets destroys it along with the frame.
    if (!m_dialog)
        m_dialog = new CProfileWhitePointDlg(m_pFrame, nullptr);
    return m_dialog->DoModal();
}
