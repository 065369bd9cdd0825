/*
 * Keeps a working copy of the document's colour edits in a list, shows the selected one in the
 * controls and hands the copy back on Apply. Reload fills the list, ShowSelection moves a record
 * into the controls, and the event handlers write user changes back through the SetTarget and
 * range setters, which also raise the modified flag. Two flags steer this: m_bUpdating mutes the
 * handlers while the page itself fills controls, and m_bPreviewDirty tells Apply that the range
 * mask needs redrawing. Create must succeed before anything else is called, since the other
 * methods use the control pointers unchecked.
 */
#include "editor/ColorEditsPage.h"

#include "controls/ColorSwatchButton.h"
#include "core/ColorValue.h"
#include "core/wx/ResourceModule.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakWaitCursor.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

CColorEditsPage::ChooseHook CColorEditsPage::s_chooseHook = nullptr;

namespace coloreditspage {
namespace {

// Highest number DefaultName tries. With this many edits already in the list it returns an empty
// name.
constexpr int kMaxDefaultName = 400;

// The number an edit holds; ok false when it holds none.
long ReadNumber(const wxTextCtrl* edit, bool* ok)
{
    const std::string text = edit->GetValue().ToStdString(wxConvUTF8);
    char* end = nullptr;
    // strtol skips leading blanks and stops at the first non-digit, so "12abc" reads as 12 with ok
    // true, while an empty field gives 0 with ok false. A number too long for a long saturates, so
    // the callers' limit checks still catch it.
    const long v = std::strtol(text.c_str(), &end, 10);
    *ok = end != text.c_str();
    return *ok ? v : 0;
}

// Rewrites an edit after the change that called and selects all of it.
void RewriteLater(wxWindow* page, wxTextCtrl* edit, int value)
{
    // The rewrite runs after the current text event has finished, and the edit may be gone by
    // then, hence the weak reference.
    wxWeakRef<wxTextCtrl> alive(edit);
    page->CallAfter([alive, value] {
        if (!alive)
            return;
        // SetValue, unlike ChangeValue, sends a text event. The page's handler therefore runs
        // again with the corrected number, and that second run is what stores it.
        alive->SetValue(wxString::Format("%d", value));
        alive->SetSelection(-1, -1);
    });
}

} // namespace
} // namespace coloreditspage

using namespace coloreditspage;

CColorSwatchButton* CreateSwatchAbove(wxWindow* header, wxWindow* parent)
{
    if (!header || !parent)
        return nullptr;
    const wxRect r = header->GetRect();
    wxClientDC dc(header);
    if (!dc.IsOk())
        return nullptr;
    dc.SetFont(header->GetFont());
    const int textWidth = dc.GetTextExtent(header->GetLabel()).x;
    // For a header at (100, 50), 50 wide and 18 high, with text 27 wide: the swatch is 17 by 9,
    // the gap is 2, and it lands at (105, 39). Centring uses the text's width, not the control's,
    // so it assumes left-aligned text.
    const int w = int(0.35 * r.width), h = int(0.5 * r.height);
    const int gap = std::max(1, int(r.height / 9));
    const wxPoint at(r.x + (textWidth - w) / 2, r.y - gap - h);
    auto* swatch = new CColorSwatchButton(parent, IDC_FT_CHANNEL_SWATCH, at, wxSize(w, h));
    swatch->m_bRound = TRUE;
    swatch->Disable();
    swatch->Refresh();
    return swatch;
}

CColorEditsPage::CColorEditsPage(CTweakFrame* frame) : CFineTunePage(frame) {}

CColorEditsPage::~CColorEditsPage() = default;

bool CColorEditsPage::Create(wxWindow* parent)
{
    if (!LoadPage(parent, "IDD_FT_COLORS"))
        return false;
    m_pEditsGroup = dynamic_cast<wxStaticBox*>(FindWindow(IDC_FT_EDITS_GROUP));
    m_pEditGroup = dynamic_cast<wxStaticBox*>(FindWindow(IDC_FT_EDIT_GROUP));
    m_pList = dynamic_cast<wxListBox*>(FindWindow(IDC_FT_EDIT_LIST));
    m_pMask = dynamic_cast<wxCheckBox*>(FindWindow(IDC_FT_MASK));
    m_pLightSlider = dynamic_cast<wxSlider*>(FindWindow(IDC_FT_LIGHT_SLIDER));
    m_pColorSlider = dynamic_cast<wxSlider*>(FindWindow(IDC_FT_COLOR_SLIDER));
    m_pLightEdit = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_FT_LIGHT_EDIT));
    m_pColorEdit = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_FT_COLOR_EDIT));
    // The target, source and header controls each have eight consecutive ids, so a channel's
    // control is found by adding its index to the first id. OnTargetEdit reverses this to get the
    // channel from an event.
    for (int i = 0; i < 8; ++i) {
        m_pTarget[i] = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_FT_DST1 + i));
        m_pSource[i] = dynamic_cast<wxStaticText*>(FindWindow(IDC_FT_SRC1 + i));
        m_pHeader[i] = dynamic_cast<wxStaticText*>(FindWindow(IDC_FT_HEAD1 + i));
        if (!m_pTarget[i] || !m_pSource[i] || !m_pHeader[i])
            return false;
    }
    if (!m_pEditsGroup || !m_pEditGroup || !m_pList || !m_pMask || !m_pLightSlider || !m_pColorSlider ||
        !m_pLightEdit || !m_pColorEdit || !FindWindow(IDC_FT_APPLY) || !FindWindow(IDC_FT_RESET) ||
        !FindWindow(IDC_FT_MIN_SIZE))
        return false;
    // The two colour swatches are not in the template. Their places are given in dialog units so
    // that they scale with the dialog font like the template's controls.
    m_pSrcSwatch = new CColorSwatchButton(this, IDC_FT_SRC_SWATCH, ConvertDialogToPixels(wxPoint(12, 100)),
                                          ConvertDialogToPixels(wxSize(22, 10)));
    m_pSrcSwatch->SetLabel("Src");
    m_pSrcSwatch->Disable();
    m_pDstSwatch = new CColorSwatchButton(this, IDC_FT_DST_SWATCH, ConvertDialogToPixels(wxPoint(12, 113)),
                                          ConvertDialogToPixels(wxSize(22, 12)));
    m_pDstSwatch->SetLabel("Dst");
    m_pDstSwatch->Disable();
    if (auto* icon = dynamic_cast<wxStaticBitmap*>(FindWindow(IDC_FT_ICON))) {
        // A missing picture is tolerated: the log is silenced and the icon keeps what the template
        // gave it.
        wxLogNull quiet;
        wxBitmap picture = LoadBitmapResource(738);
        if (picture.IsOk())
            icon->SetBitmap(picture);
    }

    Bind(wxEVT_BUTTON, &CColorEditsPage::OnNew, this, IDC_FT_NEW);
    Bind(wxEVT_BUTTON, &CColorEditsPage::OnEdit, this, IDC_FT_EDIT);
    Bind(wxEVT_BUTTON, &CColorEditsPage::OnRemove, this, IDC_FT_REMOVE);
    Bind(wxEVT_BUTTON, &CColorEditsPage::OnReset, this, IDC_FT_RESET);
    Bind(wxEVT_CHECKBOX, &CColorEditsPage::OnMask, this, IDC_FT_MASK);
    Bind(wxEVT_LISTBOX, &CColorEditsPage::OnListSelect, this, IDC_FT_EDIT_LIST);
    // A double click takes the same path as the Edit button but is not blocked when that button is
    // disabled, so OnEdit checks the selection and the mask itself.
    Bind(wxEVT_LISTBOX_DCLICK, &CColorEditsPage::OnEdit, this, IDC_FT_EDIT_LIST);
    Bind(wxEVT_SLIDER, &CColorEditsPage::OnSlider, this, IDC_FT_LIGHT_SLIDER);
    Bind(wxEVT_SLIDER, &CColorEditsPage::OnSlider, this, IDC_FT_COLOR_SLIDER);
    Bind(wxEVT_TEXT, &CColorEditsPage::OnRangeEdit, this, IDC_FT_LIGHT_EDIT);
    Bind(wxEVT_TEXT, &CColorEditsPage::OnRangeEdit, this, IDC_FT_COLOR_EDIT);
    Bind(wxEVT_TEXT, &CColorEditsPage::OnTargetEdit, this, IDC_FT_DST1, IDC_FT_DST1 + 7);

    m_pMask->SetValue(false);
    // Both widths must be measured before FitWidth first resizes the page. The minimum is the page
    // width with the edit group shrunk to the width of the IDC_FT_MIN_SIZE control: a page of 400
    // with a group of 380 and a control of 200 gives 220.
    const int groupMin = FindWindow(IDC_FT_MIN_SIZE)->GetSize().x;
    m_nMinWidth = std::max(100, GetSize().x + groupMin - m_pEditGroup->GetSize().x);
    m_nInitialWidth = GetSize().x;
    FitWidth();
    ShowSelection();
    return true;
}

int CColorEditsPage::ShownValue(const ColorValue& value, int channel) const
{
    // Percentages are rounded to the nearest whole number, so 49.6 shows as 50. The stored value
    // keeps its fraction; see the comparison in OnTargetEdit.
    return m_bPercent ? int(GetChannelPercent(channel, &value) + 0.5) : GetChannelLevel(channel, &value);
}

bool CColorEditsPage::PreviewOn() const
{
    CTweakDoc* doc = GetDoc();
    return doc && doc->m_colorEditPreview;
}

int CColorEditsPage::SwatchCount() const
{
    int n = 0;
    for (auto* s : m_pSwatch)
        n += s != nullptr;
    return n;
}

// Adapts the page to the colour space being edited: shows as many channel columns as it has,
// labels them, and refits the width. The column count is limited to the eight sets of controls.
// Edit values are not touched here.
void CColorEditsPage::FitLayout()
{
    CTweakDoc* doc = GetDoc();
    if (!doc)
        return;
    const std::uint32_t space = doc->GetEditColorSpace();
    const std::int32_t kind = ColorSpaceToKind(space);
    const int n = std::clamp(ChannelCountOfSpace(space), 0, 8);
    m_nChannels = n;
    // Kind 0 is shown and typed as levels from 0 to 255, other kinds as percentages. OnTargetEdit
    // picks its limit and its setter by this flag.
    m_bPercent = kind != 0;
    for (int i = 0; i < 8; ++i) {
        m_pTarget[i]->Show(i < n);
        m_pSource[i]->Show(i < n);
        m_pHeader[i]->Show(i < n);
    }
    const CProfileChannelInfo& info = doc->GetChannelInfo();
    for (int i = 0; i < n; ++i) {
        const std::string letter = info.GetLetterForKind(i, kind);
        m_pHeader[i]->SetLabel(m_bPercent ? FormatChannelHeader(letter) : wxString::FromUTF8(letter));
    }
    // Swatches are placed by the width of the header text, so they are made afresh, and only after
    // the new labels are set.
    for (auto*& swatch : m_pSwatch) {
        if (swatch)
            swatch->Destroy();
        swatch = nullptr;
    }
    for (int i = 0; i < n; ++i) {
        m_pSwatch[i] = CreateSwatchAbove(m_pHeader[i], this);
        if (m_pSwatch[i])
            m_pSwatch[i]->SetColor(info.GetChannelColor(i));
    }
    FitWidth();
}

void CColorEditsPage::FitWidth()
{
    const int n = m_nChannels;
    wxWindow* last = n <= 0 ? m_pTarget[2] : m_pTarget[n - 1];
    // The page shrinks by the distance between the last visible target edit and the eighth. With
    // an initial width of 400, the eighth edit ending at 380 and the fourth at 220, four channels
    // need 240. The change is taken against the current size, so a second call with the same
    // channels does nothing. Without channels, room for three is kept.
    const int widest = m_pTarget[7]->GetRect().GetRight();
    const int dw = std::max(m_nMinWidth, m_nInitialWidth + last->GetRect().GetRight() - widest) - GetSize().x;
    if (dw == 0)
        return;
    m_pEditsGroup->SetSize(m_pEditsGroup->GetSize() + wxSize(dw, 0));
    m_pEditGroup->SetSize(m_pEditGroup->GetSize() + wxSize(dw, 0));
    for (int id : {IDC_FT_APPLY, IDC_FT_RESET})
        if (wxWindow* w = FindWindow(id))
            w->Move(w->GetPosition() + wxPoint(dw, 0));
    SetSize(GetSize() + wxSize(dw, 0));
}

void CColorEditsPage::Reload()
{
    CTweakDoc* doc = GetDoc();
    if (!doc)
        return;
    m_edits.clear();
    int n = 0;
    doc->GetColorEditCount(&n);
    for (int i = 0; i < n; ++i) {
        ColorEdit edit;
        // An edit the document fails to deliver is left out, so a list row need not equal the
        // engine's position; the record's own index holds that.
        if (doc->GetColorEdit(i, &edit))
            m_edits.push_back(edit);
    }
    FillList(0);
    ShowSelection();
    SetModified(false);
}

// Rebuilds the list box in the order of m_edits, which GetSelected relies on to turn a row into a
// record. Setting the selection from code sends no event, so callers follow up with ShowSelection.
// A selection of -1 or past the end leaves no row selected.
void CColorEditsPage::FillList(int selection)
{
    m_pList->Clear();
    for (const ColorEdit& e : m_edits)
        m_pList->Append(wxString::FromUTF8(e.name));
    if (selection >= 0 && selection < int(m_pList->GetCount()))
        m_pList->SetSelection(selection);
}

ColorEdit* CColorEditsPage::GetSelected()
{
    const int sel = m_pList->GetSelection();
    if (sel == wxNOT_FOUND || sel < 0 || sel >= int(m_edits.size()))
        return nullptr;
    // The pointer refers into a std::list, so adding or removing other edits leaves it valid.
    // Removing this edit, or a Reload, ends its life.
    return &*std::next(m_edits.begin(), sel);
}

void CColorEditsPage::ShowSelection()
{
    // While this is set, SetModified ignores calls, the text handlers return at once and SetTarget
    // keeps the stored display colour. Without it, merely selecting another edit would enable
    // Apply.
    m_bUpdating = true;
    const bool preview = m_pMask->GetValue();
    ColorEdit* sel = GetSelected();
    FindWindow(IDC_FT_REMOVE)->Enable(sel && !preview);
    FindWindow(IDC_FT_EDIT)->Enable(sel && !preview);
    for (wxWindow* w : {static_cast<wxWindow*>(m_pLightSlider), static_cast<wxWindow*>(m_pColorSlider),
                        static_cast<wxWindow*>(m_pLightEdit), static_cast<wxWindow*>(m_pColorEdit),
                        static_cast<wxWindow*>(m_pEditGroup)})
        w->Enable(sel != nullptr);
    // The box stays usable while the mask is on even with nothing selected, so that the user can
    // still switch it off.
    m_pMask->Enable(sel || preview);
    m_pEditGroup->SetLabel(sel ? wxString::FromUTF8(sel->name) : wxString());
    for (int i = 0; i < 8; ++i) {
        m_pTarget[i]->Enable(sel && !preview);
        m_pSource[i]->Enable(sel != nullptr);
        m_pHeader[i]->Enable(sel != nullptr);
    }
    UpdateFrameTools(false);
    if (sel) {
        SetTarget(sel->target);
        SetSource(*sel);
        SetLightnessRange(sel->lightnessRange, true);
        SetColorRange(sel->colorRange, true);
    } else {
        for (int i = 0; i < 8; ++i) {
            m_pTarget[i]->ChangeValue(wxString());
            m_pSource[i]->SetLabel(wxString());
        }
        m_pSrcSwatch->SetColor(0x808080);
        m_pDstSwatch->SetColor(0x808080);
    }
    m_bUpdating = false;
    UpdateResetButton();
}

void CColorEditsPage::SetTarget(const ColorValue& color)
{
    ColorEdit* sel = GetSelected();
    if (!sel)
        return;
    sel->target = color;
    // A new target needs a fresh display colour from the document. When the page is only showing a
    // record, the stored one is used. If the conversion fails, kind 0 marks the display colour as
    // having no value.
    if (!m_bUpdating) {
        CTweakDoc* doc = GetDoc();
        ColorValue display{};
        if (doc && doc->ConvertColor(&display, &sel->target, 15))
            sel->targetDisplay = display;
        else
            sel->targetDisplay.kind = 0;
    }
    m_pDstSwatch->SetColorValue(&sel->targetDisplay);
    const int n = std::min(ChannelCountOfKind(sel->target.kind), 8);
    for (int i = 0; i < n; ++i) {
        if (i == m_nTypingChannel)
            continue; // the user's text stays as typed
        const int shown = ShownValue(sel->target, i);
        bool ok = false;
        const long held = ReadNumber(m_pTarget[i], &ok);
        // Only a field whose number differs is rewritten. The ok test matters for an empty field,
        // which reads as 0 and would otherwise pass for a shown 0. ChangeValue sends no event, so
        // OnTargetEdit is not entered again.
        if (!ok || held != shown) {
            m_pTarget[i]->ChangeValue(wxString::Format("%d", shown));
            SetModified(true);
        }
    }
}

void CColorEditsPage::SetSource(const ColorEdit& edit)
{
    ColorEdit* sel = GetSelected();
    // ShowSelection passes the selected record itself, in which case there is nothing to copy.
    if (sel && sel != &edit)
        *sel = edit;
    m_pSrcSwatch->SetColorValue(&edit.sourceDisplay);
    const int n = std::min(ChannelCountOfKind(edit.sourceDevice.kind), 8);
    for (int i = 0; i < n; ++i) {
        const wxString text = wxString::Format("%d", ShownValue(edit.sourceDevice, i));
        if (m_pSource[i]->GetLabel() != text) {
            m_pSource[i]->SetLabel(text);
            SetModified(true);
        }
    }
}

// Brings slider, text and record to one value, held within 0 to 100. Callers pass writeEdit false
// while the user types, so that the text and caret are left alone. SetColorRange works the same
// way.
void CColorEditsPage::SetLightnessRange(int value, bool writeEdit)
{
    value = std::clamp(value, 0, 100);
    if (writeEdit)
        m_pLightEdit->ChangeValue(wxString::Format("%d", value));
    m_pLightSlider->SetValue(value);
    if (ColorEdit* sel = GetSelected()) {
        if (value != sel->lightnessRange)
            SetModified(true);
        sel->lightnessRange = value;
    }
}

void CColorEditsPage::SetColorRange(int value, bool writeEdit)
{
    value = std::clamp(value, 0, 100);
    if (writeEdit)
        m_pColorEdit->ChangeValue(wxString::Format("%d", value));
    m_pColorSlider->SetValue(value);
    if (ColorEdit* sel = GetSelected()) {
        if (value != sel->colorRange)
            SetModified(true);
        sel->colorRange = value;
    }
}

// Sets the modified flag together with the preview flag and the Apply button, and returns the
// previous state. Inside ShowSelection it changes nothing, which is why callers mark a change
// after that call, not before it.
bool CColorEditsPage::SetModified(bool modified)
{
    if (m_bUpdating)
        return m_bModified;
    const bool old = m_bModified;
    m_bModified = m_bPreviewDirty = modified;
    FindWindow(IDC_FT_APPLY)->Enable(modified);
    return old;
}

void CColorEditsPage::UpdateResetButton()
{
    ColorEdit* sel = GetSelected();
    bool enable = false;
    // Reset has work to do only if a range differs from the default 10 or the target differs from
    // the source's device values. It stays off while the mask is shown.
    if (sel)
        enable = !(sel->lightnessRange == 10 && sel->colorRange == 10 &&
                   ColorValuesMatch(&sel->target, &sel->sourceDevice, 0)) &&
                 !m_pMask->GetValue();
    FindWindow(IDC_FT_RESET)->Enable(enable);
}

void CColorEditsPage::UpdateFrameTools(bool giveBack)
{
    CTweakFrame* frame = GetFrame();
    if (!frame)
        return;
    // Only the page on top of a showing window rules the views' picking: a
    // reload while hidden or behind the Neutrals tab leaves picking alone.
    if (!giveBack && !IsPageVisible())
        return;
    if (giveBack) {
        frame->m_bPickInBefore = 1;
        frame->m_bPickInAfter = 1;
    } else if (PreviewOn()) {
        frame->m_bPickInBefore = 0;
        frame->m_bPickInAfter = 0;
    } else {
        frame->m_bPickInBefore = 0;
        // Normally a colour can be picked only in the after view, and only with an edit to receive
        // it. This matches the tests in PickColorAt.
        frame->m_bPickInAfter = GetSelected() ? 1 : 0;
    }
}

void CColorEditsPage::OnListSelect(wxCommandEvent&)
{
    ShowSelection();
    if (PreviewOn()) {
        // Apply shows the newly selected edit's range.
        m_bPreviewDirty = true;
        FindWindow(IDC_FT_APPLY)->Enable();
    }
}

void CColorEditsPage::OnSlider(wxCommandEvent& event)
{
    if (!GetSelected())
        return;
    if (event.GetId() == IDC_FT_LIGHT_SLIDER)
        SetLightnessRange(m_pLightSlider->GetValue(), true);
    else
        SetColorRange(m_pColorSlider->GetValue(), true);
    UpdateResetButton();
}

void CColorEditsPage::OnRangeEdit(wxCommandEvent& event)
{
    if (m_bUpdating)
        return;
    wxTextCtrl* edit = event.GetId() == IDC_FT_LIGHT_EDIT ? m_pLightEdit : m_pColorEdit;
    bool ok = false;
    long v = ReadNumber(edit, &ok);
    if (v < 0)
        v = 0; // read as unsigned: a sign is not a number
    // Nothing is stored for a number above the limit. Typing 250 leaves the old range until the
    // deferred rewrite to 100 sends its own event. An empty field passes as 0 and is stored as
    // such.
    if (v > 100) {
        RewriteLater(this, edit, 100);
        return;
    }
    if (edit == m_pLightEdit)
        SetLightnessRange(int(v), false);
    else
        SetColorRange(int(v), false);
    UpdateResetButton();
}

void CColorEditsPage::OnTargetEdit(wxCommandEvent& event)
{
    if (m_bUpdating)
        return;
    const int i = event.GetId() - IDC_FT_DST1;
    if (i < 0 || i >= 8)
        return;
    wxTextCtrl* edit = m_pTarget[i];
    bool ok = false;
    const long v = ReadNumber(edit, &ok);
    const int limit = m_bPercent ? 100 : 255;
    if (v < 0 || v > limit) {
        RewriteLater(this, edit, v < 0 ? 0 : limit);
        return;
    }
    ColorEdit* sel = GetSelected();
    if (!sel || i >= ChannelCountOfKind(sel->target.kind))
        return;
    // The shown number may be rounded, so typing what is already shown must not overwrite the
    // record: a channel at 49.6 percent shows 50, and storing 50 would lose the fraction.
    if (ok && v == ShownValue(sel->target, i))
        return;
    ColorValue target = sel->target;
    if (m_bPercent)
        SetChannelPercent(i, double(v), &target);
    else
        SetChannelLevel(i, int(v), &target);
    // Makes SetTarget skip the field being typed in. As that also skips its modified check for
    // this channel, SetModified is called explicitly below.
    m_nTypingChannel = i;
    SetTarget(target);
    m_nTypingChannel = -1;
    SetModified(true);
    UpdateResetButton();
}

std::string CColorEditsPage::DefaultName() const
{
    CTweakFrame* frame = GetFrame();
    const int id = frame && frame->GetEditor() ? frame->GetEditor()->MapResourceId(5607) : 5607;
    const wxString format = LoadStringResource(unsigned(id));
    const int first = int(m_edits.size()) + 1;
    if (first > kMaxDefaultName)
        return std::string();
    // The search starts one above the current count and ignores case. With three edits, one of
    // them already bearing number 4, the new one gets 5.
    for (int k = first; k <= kMaxDefaultName; ++k) {
        const wxString name = wxString::Format(format, k);
        const bool taken = std::any_of(m_edits.begin(), m_edits.end(), [&](const ColorEdit& e) {
            return wxString::FromUTF8(e.name).IsSameAs(name, false);
        });
        if (!taken)
            return name.ToStdString(wxConvUTF8);
    }
    // Reached when every number from the start up to the limit is taken; the result then repeats a
    // name in use.
    return wxString::Format(format, kMaxDefaultName).ToStdString(wxConvUTF8);
}

bool CColorEditsPage::RunChooser(ChooseColorRequest& request)
{
    return s_chooseHook ? s_chooseHook(this, request) : RunChooseColor(this, request);
}

void CColorEditsPage::OnNew(wxCommandEvent&)
{
    ChooseColorRequest request;
    request.name = DefaultName();
    request.percent = m_bPercent;
    if (!RunChooser(request))
        return;
    ColorEdit edit;
    edit.name = request.name;
    edit.source = request.lab;
    // A new edit starts out changing nothing: its target equals the source's device values, so
    // Reset is disabled until the user alters something.
    edit.target = edit.sourceDevice = request.device;
    edit.sourceDisplay = edit.targetDisplay = request.display;
    edit.lightnessRange = edit.colorRange = 10;
    edit.index = -1;
    m_edits.push_back(edit);
    FillList(int(m_edits.size()) - 1);
    ShowSelection();
    SetModified(true);
}

void CColorEditsPage::OnEdit(wxCommandEvent&)
{
    ColorEdit* sel = GetSelected();
    if (!sel || m_pMask->GetValue())
        return;
    const int line = m_pList->GetSelection();
    ChooseColorRequest request;
    request.name = sel->name;
    request.percent = m_bPercent;
    request.hasColor = true;
    request.lab = sel->source;
    request.display = sel->sourceDisplay;
    request.device = sel->sourceDevice;
    if (!RunChooser(request))
        return;
    // The dialog ran its own event loop, in which the list or selection may have changed, so the
    // earlier pointer is not used again.
    sel = GetSelected();
    if (!sel)
        return;
    bool changed = false;
    if (request.name != sel->name) {
        sel->name = request.name;
        changed = true;
    }
    // The source's Lab, display and device values are replaced together. The target is kept, so
    // changing the source does not discard what the user set for it.
    if (!ColorValuesMatch(&request.lab, &sel->source, 0)) {
        sel->source = request.lab;
        sel->sourceDisplay = request.display;
        sel->sourceDevice = request.device;
        changed = true;
    }
    FillList(line);
    ShowSelection();
    if (changed)
        SetModified(true);
}

void CColorEditsPage::OnRemove(wxCommandEvent&)
{
    const int line = m_pList->GetSelection();
    if (line == wxNOT_FOUND || line < 0 || line >= int(m_edits.size()))
        return;
    m_edits.erase(std::next(m_edits.begin(), line));
    const int count = int(m_edits.size());
    // The next edit moves up into the removed row and is selected; after removing the last row,
    // the one before it is. With five edits, removing row 4 selects row 3.
    FillList(count == 0 ? -1 : std::min(line, count - 1));
    if (!GetSelected())
        SetRangeMaskPreview(false);
    ShowSelection();
    SetModified(true);
}

void CColorEditsPage::OnReset(wxCommandEvent&)
{
    ColorEdit* sel = GetSelected();
    if (!sel)
        return;
    // Must be worked out before the fields are overwritten, or it would always be false.
    const bool changed = !(sel->lightnessRange == 10 && sel->colorRange == 10 &&
                           ColorValuesMatch(&sel->target, &sel->sourceDevice, 0));
    sel->lightnessRange = sel->colorRange = 10;
    sel->target = sel->sourceDevice;
    // Copied by hand because ShowSelection calls SetTarget with updating on, which does not
    // convert the target to a display colour.
    sel->targetDisplay = sel->sourceDisplay;
    ShowSelection();
    if (changed)
        SetModified(true);
}

void CColorEditsPage::OnMask(wxCommandEvent&) { SetRangeMaskPreview(m_pMask->GetValue()); }

void CColorEditsPage::SetRangeMaskPreview(bool on)
{
    CTweakDoc* doc = GetDoc();
    if (!doc)
        return;
    // If the document does not accept the switch, the box is set back to the state the document
    // reports and the other controls stay as they were.
    if (!doc->SetColorEditPreview(on ? TRUE : FALSE)) {
        m_pMask->SetValue(PreviewOn());
        return;
    }
    UpdateFrameTools(false);
    CTweakWaitCursor wait;
    m_pMask->SetValue(on);
    const bool sel = GetSelected() != nullptr;
    FindWindow(IDC_FT_NEW)->Enable(!on);
    FindWindow(IDC_FT_REMOVE)->Enable(!on && sel);
    FindWindow(IDC_FT_EDIT)->Enable(!on && sel);
    for (auto* edit : m_pTarget)
        edit->Enable(!on && sel);
    m_pMask->Enable(on || sel);
    UpdateResetButton();
    // Switching on sends the selected edit's range before the view is updated. Switching off
    // disables Apply unless list changes are pending, since it may have been enabled just for a
    // mask redraw.
    if (on)
        ShowPreview();
    else if (!m_bModified)
        FindWindow(IDC_FT_APPLY)->Disable();
    m_bPreviewDirty = false;
    doc->UpdatePreview();
}

void CColorEditsPage::ShowPreview()
{
    CTweakDoc* doc = GetDoc();
    ColorEdit* sel = GetSelected();
    // The mask depends on the source colour and the two ranges alone, so it shows ranges that have
    // not been applied yet; the target plays no part.
    if (doc && sel)
        doc->PreviewColorEdit(&sel->source, double(sel->lightnessRange), double(sel->colorRange));
}

void CColorEditsPage::EndPreview()
{
    // The order matters: switching the preview off sets picking by the page's own rules, and the
    // second call then opens both views. Reversed, a visible page would leave picking restricted.
    SetRangeMaskPreview(false);
    UpdateFrameTools(true);
}

void CColorEditsPage::Apply(bool rebuild)
{
    CTweakDoc* doc = GetDoc();
    if (!doc)
        return;
    // With the mask on and out of date, the edits are sent only if they were modified. In other
    // cases they are sent even when unmodified.
    bool refresh = false, send = true;
    if (PreviewOn() && m_bPreviewDirty) {
        refresh = true;
        send = m_bModified;
    }
    if (m_bModified)
        m_bAppliedSinceShown = true;
    CTweakWaitCursor wait;
    if (send) {
        // The document takes a vector and fills in positions there, so they are copied back into
        // the page's records in the same order.
        std::vector<ColorEdit> list(m_edits.begin(), m_edits.end());
        doc->SetColorEdits(&list);
        // The records now carry their engine positions.
        auto it = m_edits.begin();
        for (std::size_t i = 0; i < list.size() && it != m_edits.end(); ++i, ++it)
            it->index = list[i].index;
    }
    if (refresh)
        ShowPreview();
    if (rebuild) {
        // The costly rebuild is needed only when edits were sent; a mere mask redraw just updates
        // the view.
        if (send)
            doc->BuildEditedProfile();
        doc->UpdatePreview();
    }
    SetModified(false);
}

void CColorEditsPage::PickColorAt(bool afterView, int x, int y)
{
    if (!IsPageVisible() || !GetSelected())
        return;
    CTweakDoc* doc = GetDoc();
    ColorValue pixel{};
    // Picks are taken from the after view with the mask off. A wrong view, an active mask or a
    // point without a colour ends in a beep, while a hidden page or a missing selection is ignored
    // silently.
    if (doc && afterView && !PreviewOn() && doc->GetImageColor(x, y, &pixel, 5)) {
        SetTarget(pixel);
        UpdateResetButton();
        return;
    }
    Beep();
}
