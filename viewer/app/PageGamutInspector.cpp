#include "viewer/app/PageGamutInspector.h"

#include "viewer/app/ViewerIds.h"

CPageGamutInspector::CPageGamutInspector() : CPageInspector(nullptr, IDS_PAGE_GAMUT) {}

bool CPageGamutInspector::OnInitDialog()
{
    Record("OnInitDialog");
    m_firstActivation = true;
    ShowStandInCaption(this, IDS_PAGE_GAMUT);
    return true;
}

bool CPageGamutInspector::OnSetActive()
{
    // The pane already matches the page shown first.
    if (m_firstActivation)
        m_firstActivation = false;
    else
        NotifyPageShown();
    return true;
}
