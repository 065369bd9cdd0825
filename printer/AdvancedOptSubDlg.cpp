/*
 * Ties three slider-and-edit pairs and a check box to the print document's perceptual settings.
 * Values travel in two hops: ExchangeDocData converts between the document and the member values,
 * and DoDataExchange moves those members to or from the controls that OnInitDialog looked up.
 * Edits and slider moves by the user go through the matching buddy and end in AnnounceChange.
 * m_bInExchange is shared by all these paths and mutes the change handling while code itself is
 * setting controls.
 */
#include "printer/AdvancedOptSubDlg.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "controls/PanelTemplate.h"
#include "printer/ProofPrintDoc.h"

#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

constexpr PanelControlId kAdvancedOptNames[] = {
    {"IDC_CONTRAST_SLIDER", IDC_CONTRAST_SLIDER}, {"IDC_SATURATION_SLIDER", IDC_SATURATION_SLIDER},
    {"IDC_CONTRAST_EDIT", IDC_CONTRAST_EDIT},     {"IDC_SATURATION_EDIT", IDC_SATURATION_EDIT},
    {"IDC_GRAY_SLIDER", IDC_GRAY_SLIDER},         {"IDC_GRAY_EDIT", IDC_GRAY_EDIT},
    {"IDC_PERCEPTUAL_TEXT", IDC_PERCEPTUAL_TEXT}, {"IDC_NEUTRAL_PAPER", IDC_NEUTRAL_PAPER},
    {"IDC_PAPER_TEXT", IDC_PAPER_TEXT},           {"IDC_HINT_TEXT", IDC_HINT_TEXT},
    {"IDC_PAPER_GROUP", IDC_PAPER_GROUP},         {"IDC_GRAY_LABEL", IDC_GRAY_LABEL},
    {"IDC_PERCEPTUAL_GROUP", IDC_PERCEPTUAL_GROUP}, {"IDC_CONTRAST_LABEL", IDC_CONTRAST_LABEL},
    {"IDC_SATURATION_LABEL", IDC_SATURATION_LABEL}, {"IDC_HINT_LABEL", IDC_HINT_LABEL},
};

template <class T>
T* AdvancedOptItem(wxWindow* w, int id)
{
    // Null when w is null, no child has the id, or the child is of another class, so callers test
    // the result before use.
    return w ? dynamic_cast<T*>(w->FindWindow(id)) : nullptr;
}

void SetWrapped(wxWindow* page, int id, unsigned stringId)
{
    if (auto* st = AdvancedOptItem<wxStaticText>(page, id)) {
        // The laid-out size is taken first because SetLabel and Wrap may resize the control. The
        // text is broken at the old width and the old size is then put back, which keeps the page
        // layout unchanged.
        const wxSize size = st->GetSize();
        st->SetLabel(LoadStringResource(stringId));
        st->Wrap(size.x);
        st->SetSize(size);
    }
}

} // namespace

CAdvancedOptSubDlg::CAdvancedOptSubDlg(CPageDialog* host) : CSubPageDlg(host) {}

bool CAdvancedOptSubDlg::CreatePageWindow(wxWindow* parent)
{
    return LoadPanelTemplate(parent, "IDD_ADVANCED_OPT", kAdvancedOptNames, m_pWnd);
}

bool CAdvancedOptSubDlg::OnInitDialog()
{
    CSubPageDlg::OnInitDialog();
    wxWindow* w = m_pWnd;
    // For these controls the same number serves as control id and as string id.
    for (int id : {IDC_PAPER_GROUP, IDC_GRAY_LABEL, IDC_PERCEPTUAL_GROUP, IDC_CONTRAST_LABEL, IDC_SATURATION_LABEL,
                   IDC_HINT_LABEL, IDC_NEUTRAL_PAPER})
        SetDlgItemTextId(w, id, static_cast<unsigned>(id));
    SetWrapped(w, IDC_PERCEPTUAL_TEXT, 2324);
    SetWrapped(w, IDC_HINT_TEXT, 2407);
    SetWrapped(w, IDC_PAPER_TEXT, 2406);
    m_saturationEdit = AdvancedOptItem<wxTextCtrl>(w, IDC_SATURATION_EDIT);
    m_saturationSlider = AdvancedOptItem<wxSlider>(w, IDC_SATURATION_SLIDER);
    m_contrastSlider = AdvancedOptItem<wxSlider>(w, IDC_CONTRAST_SLIDER);
    m_grayAxisSlider = AdvancedOptItem<wxSlider>(w, IDC_GRAY_SLIDER);
    m_contrastEdit = AdvancedOptItem<wxTextCtrl>(w, IDC_CONTRAST_EDIT);
    m_grayAxisEdit = AdvancedOptItem<wxTextCtrl>(w, IDC_GRAY_EDIT);
    // The buddies get their pointers only here, so this must follow the lookups above and come
    // before a scroll or text event reaches a handler.
    m_saturationBuddy.SetControls(m_saturationSlider, m_saturationEdit);
    m_contrastBuddy.SetControls(m_contrastSlider, m_contrastEdit);
    m_grayAxisBuddy.SetControls(m_grayAxisSlider, m_grayAxisEdit);
    // The ranges have to be in place before DoDataExchange loads values, as a slider holds its
    // value within its range. Contrast and saturation are centred on 0, the gray axis starts at 0.
    if (m_contrastSlider)
        m_contrastSlider->SetRange(-50, 50);
    if (m_saturationSlider)
        m_saturationSlider->SetRange(-50, 50);
    if (m_grayAxisSlider)
        m_grayAxisSlider->SetRange(0, 100);
    for (wxSlider* s : {m_contrastSlider, m_saturationSlider, m_grayAxisSlider})
        if (s)
            s->SetTickFreq(10);
    for (wxTextCtrl* e : {m_saturationEdit, m_contrastEdit, m_grayAxisEdit})
        if (e)
            e->Bind(wxEVT_TEXT, &CAdvancedOptSubDlg::OnEditChange, this);
    // Slider events are command events and travel up to the parent window, so one set of bindings
    // on the page serves all three sliders. Each kind of movement is an event type of its own and
    // is bound separately.
    w->Bind(wxEVT_SCROLL_CHANGED, &CAdvancedOptSubDlg::OnScroll, this);
    w->Bind(wxEVT_SCROLL_THUMBTRACK, &CAdvancedOptSubDlg::OnScroll, this);
    w->Bind(wxEVT_SCROLL_THUMBRELEASE, &CAdvancedOptSubDlg::OnScroll, this);
    w->Bind(wxEVT_SCROLL_LINEUP, &CAdvancedOptSubDlg::OnScroll, this);
    w->Bind(wxEVT_SCROLL_LINEDOWN, &CAdvancedOptSubDlg::OnScroll, this);
    w->Bind(wxEVT_SCROLL_PAGEUP, &CAdvancedOptSubDlg::OnScroll, this);
    w->Bind(wxEVT_SCROLL_PAGEDOWN, &CAdvancedOptSubDlg::OnScroll, this);
    w->Bind(wxEVT_SCROLL_TOP, &CAdvancedOptSubDlg::OnScroll, this);
    w->Bind(wxEVT_SCROLL_BOTTOM, &CAdvancedOptSubDlg::OnScroll, this);
    return true;
}

void CAdvancedOptSubDlg::DoDataExchange(bool save)
{
    // Setting a control can raise wxEVT_TEXT at once; the flag makes OnEditChange ignore it, so
    // loading values isn't reported as a change by the user.
    m_bInExchange = true;
    if (auto* check = AdvancedOptItem<wxCheckBox>(m_pWnd, IDC_NEUTRAL_PAPER)) {
        if (save)
            m_bNeutralizePaper = check->GetValue() ? 1 : 0;
        else
            check->SetValue(m_bNeutralizePaper != 0);
    }
    const struct
    {
        wxSlider* slider;
        int* value;
        CSliderBuddy* buddy;
    } pairs[] = {{m_contrastSlider, &m_nContrastPos, &m_contrastBuddy},
                 {m_saturationSlider, &m_nSaturationPos, &m_saturationBuddy},
                 {m_grayAxisSlider, &m_nGrayAxisPos, &m_grayAxisBuddy}};
    for (const auto& p : pairs) {
        // A missing slider leaves its member as it was, so a later save hands back the value
        // loaded before.
        if (!p.slider)
            continue;
        // Only the slider is read on saving; the edit is a view of it. On loading the slider is
        // set first and the buddy then refreshes the edit.
        if (save) {
            *p.value = p.slider->GetValue();
        } else {
            p.slider->SetValue(*p.value);
            p.buddy->UpdateEdit();
        }
    }
    m_bInExchange = false;
}

void CAdvancedOptSubDlg::ExchangeDocData(bool load)
{
    CProofPrintDoc* doc = GetPrintDoc();
    if (!doc || !m_pWnd)
        return;
    if (load) {
        m_bNeutralizePaper = doc->m_bNeutralizePaper;
        // Shifts the stored 0..100 to the shown -50..50: a stored 70 is shown as 20, and saving 20
        // gives 70 again. The gray axis has the same scale on both sides and isn't shifted.
        m_nContrastPos = doc->m_nContrastBoost - 50;
        m_nSaturationPos = doc->m_nSaturationBoost - 50;
        m_nGrayAxisPos = doc->m_nColorBalanceBlend;
        DoDataExchange(false);
    } else {
        // The controls must be read into the members first, or the document would get the values
        // of the last exchange.
        DoDataExchange(true);
        doc->m_bNeutralizePaper = m_bNeutralizePaper;
        doc->m_nContrastBoost = m_nContrastPos + 50;
        doc->m_nSaturationBoost = m_nSaturationPos + 50;
        doc->m_nColorBalanceBlend = m_nGrayAxisPos;
    }
}

bool CAdvancedOptSubDlg::RefreshSubPage(bool reload)
{
    // Works from the members alone; the document isn't read again here.
    if (reload && m_pWnd)
        DoDataExchange(false);
    return true;
}

void CAdvancedOptSubDlg::AnnounceChange()
{
    if (!m_bInExchange && m_onChange)
        m_onChange();
}

void CAdvancedOptSubDlg::OnEditChange(wxCommandEvent& event)
{
    event.Skip();
    if (m_bInExchange)
        return;
    // The handler is bound to three edits only, so a sender that is neither saturation nor
    // contrast is the gray axis.
    CSliderBuddy* buddy = event.GetEventObject() == m_saturationEdit ? &m_saturationBuddy
                          : event.GetEventObject() == m_contrastEdit ? &m_contrastBuddy
                                                                     : &m_grayAxisBuddy;
    if (buddy->HandleEditChange())
        AnnounceChange();
}

void CAdvancedOptSubDlg::OnScroll(wxScrollEvent& event)
{
    // The buddy may rewrite its edit while handling the scroll, and that text event must not come
    // back through OnEditChange. The flag has to be down again before AnnounceChange, which stays
    // silent while it is set.
    m_bInExchange = true;
    // The buddies are asked in turn and the first to accept the event ends the search.
    const bool handled = m_contrastBuddy.HandleScroll(event) || m_saturationBuddy.HandleScroll(event) ||
                         m_grayAxisBuddy.HandleScroll(event);
    m_bInExchange = false;
    if (handled)
        AnnounceChange();
    else
        event.Skip();
}
