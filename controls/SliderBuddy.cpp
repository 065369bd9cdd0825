#include "controls/SliderBuddy.h"

#include <cstdio>

bool ParseSliderText(const wxString& text, int& value)
{
    const std::string s = text.ToStdString(wxConvUTF8);
    return std::sscanf(s.c_str(), " %d", &value) == 1;
}

int CSliderBuddy::GetValue() const
{
    if (!m_pSlider)
        return 0;
    const int pos = m_pSlider->GetValue();
    return m_bInverted ? m_pSlider->GetMin() + m_pSlider->GetMax() - pos : pos;
}

void CSliderBuddy::SetValue(int value)
{
    if (!m_pSlider)
        return;
    m_pSlider->SetValue(m_bInverted ? m_pSlider->GetMin() + m_pSlider->GetMax() - value : value);
}

void CSliderBuddy::UpdateEdit()
{
    if (m_pEdit)
        m_pEdit->ChangeValue(wxString::Format("%d", GetValue()));
}

bool CSliderBuddy::HandleScroll(wxScrollEvent& event)
{
    if (!m_pSlider || !m_pEdit || event.GetEventObject() != m_pSlider)
        return false;
    UpdateEdit();
    return true;
}

bool CSliderBuddy::HandleEditChange()
{
    if (!m_pEdit)
        return false;
    int value = 0;
    if (!ParseSliderText(m_pEdit->GetValue(), value))
        return false;
    const int lo = GetMin(), hi = GetMax();
    if (value >= lo && value <= hi)
    {
        if (value == GetValue())
            return false;
        SetValue(value);
        return true;
    }
    const int clamped = value < lo ? lo : hi;
    // SetValue raises the next change notification, which moves the slider.
    m_pEdit->SetValue(wxString::Format("%d", clamped));
    // Selecting puts the caret at the end, which GTK keeps in view (moving
    // the caret separately would drop the selection).
    m_pEdit->SetSelection(-1, -1);
    return false;
}
