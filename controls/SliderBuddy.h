#pragma once
// Keeps a slider and an edit box showing its value in step, both ways. The
// owning dialog forwards the slider's scroll events and the edit's text
// changes. Inverted sliders show maximum at the top end.

#include <wx/slider.h>
#include <wx/textctrl.h>

// Reads a whole number as " %d" does; false when the text does not start with one.
bool ParseSliderText(const wxString& text, int& value);

class CSliderBuddy
{
public:
    CSliderBuddy() = default;
    CSliderBuddy(wxSlider* slider, wxTextCtrl* edit) : m_pSlider(slider), m_pEdit(edit) {}
    virtual ~CSliderBuddy() = default;

    void SetControls(wxSlider* slider, wxTextCtrl* edit)
    {
        m_pSlider = slider;
        m_pEdit = edit;
    }
    void SetInverted(bool inverted) { m_bInverted = inverted; }

    // From the dialog's scroll handler: true when it was this slider.
    bool HandleScroll(wxScrollEvent& event);
    // From the edit's text-change handler: true when the slider moved.
    bool HandleEditChange();
    void UpdateEdit();

    int GetValue() const;
    void SetValue(int value);
    int GetMin() const { return m_pSlider ? m_pSlider->GetMin() : 0; }
    int GetMax() const { return m_pSlider ? m_pSlider->GetMax() : 100; }

private:
    wxSlider* m_pSlider = nullptr;
    wxTextCtrl* m_pEdit = nullptr;
    bool m_bInverted = false;
};
