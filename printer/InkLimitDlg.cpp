/*
 * Runs a modal slider dialog over an integer range that the caller puts into the public members
 * beforehand. The constructor builds the window and binds the slider; ShowModal then fills in
 * texts, range, ticks and value, because the caller's numbers are not known any earlier. From then
 * on a slider event copies the thumb's position into m_nValue and shows it. m_nValue follows the
 * thumb even if the dialog is cancelled afterwards, so the result of ShowModal decides whether it
 * counts.
 */
#include "printer/InkLimitDlg.h"
#include "printer/PrinterMessageIds.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

#include <wx/log.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {

constexpr int kTickCount = 5;

void SetText(wxWindow* dialog, int id, const wxString& text)
{
    if (wxWindow* w = dialog->FindWindow(id))
        w->SetLabel(text);
}

// Long texts wrap inside the place the template gives them.
void SetWrapped(wxWindow* dialog, int id, const wxString& text)
{
    if (auto* st = dynamic_cast<wxStaticText*>(dialog->FindWindow(id))) {
        // The size is taken before the new text goes in, since setting and wrapping a label can
        // resize the control; putting it back keeps the neighbours clear.
        const wxSize size = st->GetSize();
        st->SetLabel(text);
        st->Wrap(size.x);
        st->SetSize(size);
    }
}

} // namespace

CInkLimitDlg::CInkLimitDlg(wxWindow* parent)
{
    wxLogNull quiet;
    if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_INK_LIMIT"))
        Create(parent, IDD_INK_LIMIT, LoadStringResource(IDD_INK_LIMIT));
    const struct
    {
        const char* name;
        int id;
    } ids[] = {{"IDC_INK_LIMIT_SLIDER", IDC_INK_LIMIT_SLIDER}, {"IDC_INK_LIMIT_VALUE", IDC_INK_LIMIT_VALUE},
               {"IDC_INK_LIMIT_GROUP", IDC_INK_LIMIT_GROUP},   {"IDC_INK_LIMIT_TEXT", IDC_INK_LIMIT_TEXT},
               {"IDC_INK_LIMIT_GUIDE", IDC_INK_LIMIT_GUIDE},   {"IDC_INK_LIMIT_TICK0", IDC_INK_LIMIT_TICK0},
               {"IDC_INK_LIMIT_TICK1", IDC_INK_LIMIT_TICK0 + 1}, {"IDC_INK_LIMIT_TICK2", IDC_INK_LIMIT_TICK0 + 2},
               {"IDC_INK_LIMIT_TICK3", IDC_INK_LIMIT_TICK0 + 3}, {"IDC_INK_LIMIT_TICK4", IDC_INK_LIMIT_TICK0 + 4}};
    // The resource is addressed by name; giving the controls these numbers lets FindWindow and
    // Bind find them by id below.
    for (const auto& n : ids)
        if (wxWindow* w = FindWindow(n.name))
            w->SetId(n.id);
    m_slider = dynamic_cast<wxSlider*>(FindWindow(IDC_INK_LIMIT_SLIDER));
    Bind(wxEVT_SLIDER, &CInkLimitDlg::OnSlider, this, IDC_INK_LIMIT_SLIDER);
}

int CInkLimitDlg::ShowModal()
{
    // The caller sets the range and value after construction.
    OnInitDialog();
    CentreOnParent();
    return wxDialog::ShowModal();
}

void CInkLimitDlg::OnInitDialog()
{
    SetTitle(LoadStringResource(IDD_INK_LIMIT));
    SetDlgItemTextId(this, IDC_INK_LIMIT_GROUP, IDC_INK_LIMIT_GROUP);
    SetWrapped(this, IDC_INK_LIMIT_TEXT, LoadStringResource(IDC_INK_LIMIT_TEXT));
    SetWrapped(this, IDC_INK_LIMIT_GUIDE,
            wxString::Format(LoadStringResource(IDC_INK_LIMIT_GUIDE), LoadStringResource(IDS_PRODUCT_NAME)));
    if (wxWindow* cancel = FindWindow(wxID_CANCEL))
        cancel->SetLabel(LoadStringResource(IDS_CANCEL_BUTTON));

    // A reversed range would leave the slider unusable.
    if (m_nMaximum < m_nMinimum)
        std::swap(m_nMinimum, m_nMaximum);
    // std::clamp needs its bounds in order, so this has to follow the swap.
    m_nValue = std::clamp(m_nValue, m_nMinimum, m_nMaximum);
    // Whole-number steps: 200 to 400 gives 50 and ticks at 200, 250, 300, 350 and 400, while 200
    // to 390 gives 47 and a last tick at 388, short of the maximum.
    const int step = (m_nMaximum - m_nMinimum) / 4;
    if (m_slider) {
        m_slider->SetRange(m_nMinimum, m_nMaximum);
        m_slider->SetValue(m_nValue);
        m_slider->ClearTicks();
        for (int i = 0; i < kTickCount; ++i)
            m_slider->SetTick(m_nMinimum + i * step);
    }
    ShowValue();
    for (int i = 0; i < kTickCount; ++i)
        SetText(this, IDC_INK_LIMIT_TICK0 + i, wxString::Format("%d", m_nMinimum + i * step));
    PlaceTickLabels();
}

void CInkLimitDlg::PlaceTickLabels()
{
    if (!m_slider)
        return;
    const int step = (m_nMaximum - m_nMinimum) / 4;
    const wxRect r = m_slider->GetRect();
    // The value's place runs between the centres of the thumb at either end;
    // GTK's thumb with its margins is about 25 pixels wide.
    const int thumb = std::min(r.height, FromDIP(25));
    const int left = r.x + thumb / 2;
    const int span = std::max(r.width - thumb, 1);
    const int range = std::max(m_nMaximum - m_nMinimum, 1);
    for (int i = 0; i < kTickCount; ++i) {
        wxWindow* label = FindWindow(IDC_INK_LIMIT_TICK0 + i);
        if (!label)
            continue;
        // The label sits at its tick's share of the range, so for 200 to 390 the last one lands at
        // 188/190 of the span. The wide product cannot overflow, and range is at least 1, so equal
        // ends do not divide by zero.
        const int centre = left + static_cast<int>(static_cast<long long>(span) * (i * step) / range);
        const wxSize size = label->GetBestSize();
        label->SetSize(centre - size.x / 2, label->GetPosition().y, size.x, label->GetSize().y);
    }
}

void CInkLimitDlg::ShowValue()
{
    SetText(this, IDC_INK_LIMIT_VALUE, wxString::Format("%d", m_nValue));
}

void CInkLimitDlg::OnSlider(wxCommandEvent& event)
{
    m_nValue = event.GetInt();
    ShowValue();
}
