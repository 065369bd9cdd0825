#pragma once
// Stand-in for the gamut inspector page (index 0 of the inspector host): it
// holds its tab and records every call the host forwards to it.

#include "viewer/app/CallRecord.h"
#include "viewer/app/PageInspector.h"

class CPageGamutInspector : public CPageInspector, public CCallRecord
{
public:
    CPageGamutInspector();

    void UpdateItem(CDisplayItem* item) override { Record("UpdateItem", item); }
    void AddGamutSolid(CDisplayItem* item) { Record("AddGamutSolid", item); }
    void AddGamutSection(CDisplayItem* item) { Record("AddGamutSection", item); }
    void RemoveGamutSolid(CDisplayItem* item) { Record("RemoveGamutSolid", item); }
    void RemoveGamutSection(CDisplayItem* item) { Record("RemoveGamutSection", item); }
    void ClearAllItems() { Record("ClearAllItems"); }
    void ImageProfileChanged(CDisplayItem* item) { Record("ImageProfileChanged", item); }
    void DefaultProfilesChanged() { Record("DefaultProfilesChanged"); }
    void RefreshItem(CDisplayItem* item) { Record("RefreshItem", item); }
    void ApplyModelDetail() { Record("ApplyModelDetail"); }
    void ApplyRotationMethod() { Record("ApplyRotationMethod"); }
    bool OnSetActive() override;

protected:
    bool OnInitDialog() override;

private:
    bool m_firstActivation = false;
};
