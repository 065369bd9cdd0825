#pragma once
// The information page of the inspector host: the header of the selected
// profile, or the facts of the selected image and of its embedded profile.

#include "viewer/app/PageInspector.h"

class CPageInfoInspector : public CPageInspector
{
public:
    CPageInfoInspector();

    void UpdateItem(CDisplayItem* item) override;
    bool OnSetActive() override;
};
