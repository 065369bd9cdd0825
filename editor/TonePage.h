#pragma once
// The tone page: global Lightness, Saturation and Contrast, each an integer
// from -50 to +50 (0 is no change) on a slider with a spin button and a
// readout. Apply gives the three to the document.

#include "editor/PalettePage.h"

class wxSlider;
class wxSpinButton;
class wxStaticText;

class CTonePage : public CPalettePage
{
public:
    enum : int
    {
        IDC_TONE_RESET = 5019,
        IDC_TONE_APPLY = 5037,
        IDC_TONE_LIGHTNESS_SLIDER = 5140,
        IDC_TONE_CONTRAST_SLIDER = 5141,
        IDC_TONE_SATURATION_SLIDER = 5142,
        IDC_TONE_LIGHTNESS_VALUE = 5143,
        IDC_TONE_CONTRAST_VALUE = 5144,
        IDC_TONE_SATURATION_VALUE = 5146,
        IDC_TONE_LIGHTNESS_SPIN = 5152,
        IDC_TONE_SATURATION_SPIN = 5154,
        IDC_TONE_CONTRAST_SPIN = 5157,
    };
    // Templates: the tone palette's page and the Editing Tools' form.
    enum : int
    {
        IDD_TONE = 5124,
        IDD_TONE_COMBO = 5132,
    };
    // Rows, top to bottom.
    enum Row
    {
        kLightness,
        kSaturation,
        kContrast,
        kRowCount
    };

    explicit CTonePage(CTweakFrame* frame);
    bool Create(wxWindow* parent, int templateId);

    void LoadFromDocument() override;
    void ApplyToDocument(bool updateView) override;

    wxSpinButton* m_spinSaturation = nullptr;
    wxSpinButton* m_spinLightness = nullptr;
    wxSpinButton* m_spinContrast = nullptr;
    wxSlider* m_sliderSaturation = nullptr;
    wxSlider* m_sliderLightness = nullptr;
    wxSlider* m_sliderContrast = nullptr;

    wxSlider* Slider(Row row) const;
    wxSpinButton* Spin(Row row) const;

private:
    void OnInitDialog();
    // A row brought into line from its slider or from its spin button.
    void SyncToneRow(Row row, bool fromSpin);
    void UpdateButtons(bool enableApply);
    void OnReset();
    void Changed();
};
