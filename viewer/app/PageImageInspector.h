#pragma once
// Stand-in for the image inspector page (index 1 of the inspector host): it
// holds its tab and records every call the host forwards to it.

#include "viewer/app/CallRecord.h"
#include "viewer/app/PageInspector.h"

class CPageImageInspector : public CPageInspector, public CCallRecord
{
public:
    CPageImageInspector();

    void UpdateItem(CDisplayItem* item) override { Record("UpdateItem", item); }
    void AddOutputProfile(CDisplayItem* item) { Record("AddOutputProfile", item); }
    void AddImage(CDisplayItem* item) { Record("AddImage", item); }
    void RemoveImage(CDisplayItem* item) { Record("RemoveImage", item); }
    void RemoveOutputProfile(CDisplayItem* item) { Record("RemoveOutputProfile", item); }
    // The answer the remove command gets; tests set it.
    bool IsOutputProfileInUse(CDisplayItem* item)
    {
        Record("IsOutputProfileInUse", item);
        return m_outputProfileInUse;
    }
    void ClearAll() { Record("ClearAll"); }
    void ImageProfileChanged(CDisplayItem* item) { Record("ImageProfileChanged", item); }
    void RefreshImageProfile() { Record("RefreshImageProfile"); }
    void DefaultProfilesChanged() { Record("DefaultProfilesChanged"); }
    bool OnSetActive() override;

    bool m_outputProfileInUse = false;

protected:
    bool OnInitDialog() override;
};
