#pragma once
// A slider whose value runs against its track: the range's maximum minus
// the position, so a vertical one reads its maximum at the top.

#include <wx/slider.h>

class CReverseSliderCtrl : public wxSlider
{
public:
    using wxSlider::wxSlider;

    int GetPos() const { return GetMax() - GetValue(); }
    void SetPos(int value)
    {
        SetValue(GetMax() - value);
        Refresh();
    }
};
