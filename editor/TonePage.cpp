/*
 * Runs a page of three rows, each a slider, a spin button and a text readout that show one whole
 * number from -50 to 50. A user action goes first to SyncToneRow, which copies the value from the
 * control that moved to the others in its row, and then to Changed, which marks the page modified.
 * The sliders hold the values that count: loading writes them, applying reads them, and the reset
 * state is worked out from them. Create has to run first, because it finds the control pointers
 * the other methods use.
 */
#include "editor/TonePage.h"

#include "controls/PanelTemplate.h"
#include "core/wx/ResourceModule.h"
#include "editor/TweakDoc.h"

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>

namespace {

// Pairs template names with the window ids that FindWindow and Bind use below. The slider-end
// icons are not listed, so Create finds those by name.
const PanelControlId kToneIds[] = {
    {"IDC_TONE_RESET", CTonePage::IDC_TONE_RESET},
    {"IDC_TONE_APPLY", CTonePage::IDC_TONE_APPLY},
    {"IDC_TONE_LIGHTNESS_SLIDER", CTonePage::IDC_TONE_LIGHTNESS_SLIDER},
    {"IDC_TONE_CONTRAST_SLIDER", CTonePage::IDC_TONE_CONTRAST_SLIDER},
    {"IDC_TONE_SATURATION_SLIDER", CTonePage::IDC_TONE_SATURATION_SLIDER},
    {"IDC_TONE_LIGHTNESS_VALUE", CTonePage::IDC_TONE_LIGHTNESS_VALUE},
    {"IDC_TONE_CONTRAST_VALUE", CTonePage::IDC_TONE_CONTRAST_VALUE},
    {"IDC_TONE_SATURATION_VALUE", CTonePage::IDC_TONE_SATURATION_VALUE},
    {"IDC_TONE_LIGHTNESS_SPIN", CTonePage::IDC_TONE_LIGHTNESS_SPIN},
    {"IDC_TONE_SATURATION_SPIN", CTonePage::IDC_TONE_SATURATION_SPIN},
    {"IDC_TONE_CONTRAST_SPIN", CTonePage::IDC_TONE_CONTRAST_SPIN},
    {"IDC_TONE_LIGHTNESS_LABEL", 5262},
    {"IDC_TONE_SATURATION_LABEL", 5263},
    {"IDC_TONE_CONTRAST_LABEL", 5264},
    {"IDC_TONE_LIGHTNESS_LABEL_COMBO", 5265},
    {"IDC_TONE_SATURATION_LABEL_COMBO", 5266},
    {"IDC_TONE_CONTRAST_LABEL_COMBO", 5267},
};

struct RowIds
{
    int slider, spin, readout;
    const char* lowIcon;
    const char* highIcon;
    int lowIconId, highIconId;
};
// Indexed by Row, so the entries must stay in the enum's order: lightness, saturation, contrast.
const RowIds kRows[CTonePage::kRowCount] = {
    {CTonePage::IDC_TONE_LIGHTNESS_SLIDER, CTonePage::IDC_TONE_LIGHTNESS_SPIN, CTonePage::IDC_TONE_LIGHTNESS_VALUE,
     "IDC_TONE_LIGHTNESS_ICON_LOW", "IDC_TONE_LIGHTNESS_ICON_HIGH", 717, 718},
    {CTonePage::IDC_TONE_SATURATION_SLIDER, CTonePage::IDC_TONE_SATURATION_SPIN, CTonePage::IDC_TONE_SATURATION_VALUE,
     "IDC_TONE_SATURATION_ICON_LOW", "IDC_TONE_SATURATION_ICON_HIGH", 719, 720},
    {CTonePage::IDC_TONE_CONTRAST_SLIDER, CTonePage::IDC_TONE_CONTRAST_SPIN, CTonePage::IDC_TONE_CONTRAST_VALUE,
     "IDC_TONE_CONTRAST_ICON_LOW", "IDC_TONE_CONTRAST_ICON_HIGH", 721, 722},
};

// The slider-end icons are "ICON" resources of their own (not the
// "BITMAP" of the same number); magenta is transparent.
wxBitmap LoadToneIcon(int id)
{
    const ResourceBlock* block = FindResourceBlock("ICON", id);
    // A missing or undecodable resource gives an empty bitmap instead of an error.
    if (!block)
        return {};
    wxImage image = ImageFromBmpBytes(block->data, block->size);
    if (!image.IsOk())
        return {};
    image.SetMaskColour(255, 0, 255);
    return wxBitmap(image);
}

} // namespace

CTonePage::CTonePage(CTweakFrame* frame) : CPalettePage(frame, IDD_TONE) {}

bool CTonePage::Create(wxWindow* parent, int templateId)
{
    // Any id other than IDD_TONE_COMBO loads the plain tone template. On failure the control
    // pointers stay null and no handler is bound.
    if (!LoadTemplate(parent, templateId == IDD_TONE_COMBO ? "IDD_TONE_COMBO" : "IDD_TONE", kToneIds,
                      std::size(kToneIds)))
        return false;
    // A control that is absent or of another type leaves its pointer null, and later code tests
    // for that.
    m_spinSaturation = dynamic_cast<wxSpinButton*>(FindWindow(IDC_TONE_SATURATION_SPIN));
    m_spinLightness = dynamic_cast<wxSpinButton*>(FindWindow(IDC_TONE_LIGHTNESS_SPIN));
    m_spinContrast = dynamic_cast<wxSpinButton*>(FindWindow(IDC_TONE_CONTRAST_SPIN));
    m_sliderSaturation = dynamic_cast<wxSlider*>(FindWindow(IDC_TONE_SATURATION_SLIDER));
    m_sliderLightness = dynamic_cast<wxSlider*>(FindWindow(IDC_TONE_LIGHTNESS_SLIDER));
    m_sliderContrast = dynamic_cast<wxSlider*>(FindWindow(IDC_TONE_CONTRAST_SLIDER));
    m_btnApply = dynamic_cast<wxButton*>(FindWindow(IDC_TONE_APPLY));
    m_btnReset = dynamic_cast<wxButton*>(FindWindow(IDC_TONE_RESET));
    for (const RowIds& r : kRows)
        for (auto icon : {std::make_pair(r.lowIcon, r.lowIconId), std::make_pair(r.highIcon, r.highIconId)})
            if (auto* picture = dynamic_cast<wxStaticBitmap*>(FindWindow(icon.first)))
                picture->SetBitmap(LoadToneIcon(icon.second));

    // Each lambda captures row by value, so it keeps its own row after the loop has moved on. The
    // events climb from the child controls to the page, where the id picks the handler.
    for (int row = 0; row < kRowCount; ++row) {
        Bind(wxEVT_SLIDER, [this, row](wxCommandEvent&) {
            SyncToneRow(Row(row), false);
            Changed();
        }, kRows[row].slider);
        // The end of a drag counts too, even where the value stayed.
        Bind(wxEVT_SCROLL_THUMBRELEASE, [this, row](wxScrollEvent& e) {
            SyncToneRow(Row(row), false);
            Changed();
            e.Skip();
        }, kRows[row].slider);
        // Every change of a spin button (the arrows, the keys) ends in this one.
        Bind(wxEVT_SPIN, [this, row](wxSpinEvent& e) {
            SyncToneRow(Row(row), true);
            Changed();
            e.Skip();
        }, kRows[row].spin);
    }
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, IDC_TONE_RESET);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApplyPressed(); }, IDC_TONE_APPLY);
    OnInitDialog();
    return true;
}

wxSlider* CTonePage::Slider(Row row) const
{
    // Every value other than the first two rows falls through to contrast.
    return row == kLightness ? m_sliderLightness : row == kSaturation ? m_sliderSaturation : m_sliderContrast;
}

wxSpinButton* CTonePage::Spin(Row row) const
{
    return row == kLightness ? m_spinLightness : row == kSaturation ? m_spinSaturation : m_spinContrast;
}

void CTonePage::OnInitDialog()
{
    for (int row = 0; row < kRowCount; ++row) {
        if (wxSlider* s = Slider(Row(row))) {
            // The range goes in before the values, since negative positions need it.
            s->SetRange(-50, 50);
            s->SetValue(50);
            s->SetValue(0);
        }
        if (wxSpinButton* s = Spin(Row(row))) {
            s->SetRange(-50, 50);
            s->SetValue(0);
        }
    }
    LoadFromDocument();
    // Repeats the end of LoadFromDocument, which returns early when there is no document and would
    // then leave both undone.
    m_modified = false;
    UpdateButtons(false);
}

void CTonePage::SyncToneRow(Row row, bool fromSpin)
{
    wxSlider* slider = Slider(row);
    wxSpinButton* spin = Spin(row);
    int value = 0;
    if (fromSpin) {
        // Keeps the low 16 bits and reads them as signed, so a raw 65526 (0xFFF6) becomes -10.
        value = spin ? static_cast<std::int16_t>(spin->GetValue() & 0xFFFF) : 0;
        if (slider) {
            slider->SetValue(value);
            slider->Refresh();
        }
    } else {
        // Without a slider the row counts as 0, and the spin button and readout are set to that.
        value = slider ? slider->GetValue() : 0;
        if (spin)
            spin->SetValue(value);
    }
    if (auto* readout = dynamic_cast<wxStaticText*>(FindWindow(kRows[row].readout)))
        readout->SetLabel(wxString::Format("%d", value));
}

void CTonePage::LoadFromDocument()
{
    CTweakDoc* doc = GetDocument();
    if (!doc)
        return;
    double contrast = 0, saturation = 0, lightness = 0;
    // Zeroes all three on failure, so a partly filled result is not shown.
    if (!doc->GetTone(&contrast, &saturation, &lightness))
        contrast = saturation = lightness = 0;
    // Row order, which differs from the argument order of GetTone.
    const double values[kRowCount] = {lightness, saturation, contrast};
    for (int row = 0; row < kRowCount; ++row) {
        if (wxSlider* s = Slider(Row(row))) {
            // Drops the fraction towards zero and then clamps: 12.9 gives 12, -12.9 gives -12 and
            // 75 gives 50. NaN and infinity become 0 first, and the clamp comes before the cast
            // because converting an out-of-range double to int is undefined.
            const double v = std::isfinite(values[row]) ? std::trunc(values[row]) : 0.0;
            s->SetValue(int(std::clamp(v, -50.0, 50.0)));
        }
        SyncToneRow(Row(row), false);
    }
    m_modified = false;
    UpdateButtons(false);
}

void CTonePage::ApplyToDocument(bool updateView)
{
    CTweakDoc* doc = GetDocument();
    if (!doc)
        return;
    auto value = [this](Row row) { return Slider(row) ? double(Slider(row)->GetValue()) : 0.0; };
    // SetTone takes contrast, saturation, lightness, not the row order. All three are doubles, so
    // the compiler would not notice a swap.
    doc->SetTone(value(kContrast), value(kSaturation), value(kLightness));
    // Without updateView the numbers are only stored; the edited profile and the preview are not
    // rebuilt here.
    if (updateView) {
        doc->BuildEditedProfile();
        doc->UpdatePreview();
    }
    m_modified = false;
    UpdateButtons(false);
}

void CTonePage::UpdateButtons(bool enableApply)
{
    // One slider away from 0 is enough to offer Reset, whatever the state of Apply.
    bool notZero = false;
    for (int row = 0; row < kRowCount; ++row)
        notZero = notZero || (Slider(Row(row)) && Slider(Row(row))->GetValue() != 0);
    SetButtonStates(enableApply, notZero);
}

void CTonePage::Changed()
{
    m_modified = true;
    UpdateButtons(true);
}

void CTonePage::OnReset()
{
    for (int row = 0; row < kRowCount; ++row) {
        if (wxSlider* s = Slider(Row(row)))
            s->SetValue(0);
        SyncToneRow(Row(row), false);
    }
    // A reset only moves the controls. It counts as a change like any other, so the zeros still
    // have to be applied to reach the document.
    Changed();
}
