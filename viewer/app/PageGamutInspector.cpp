#include "viewer/app/PageGamutInspector.h"

#include "viewer/app/ViewerIds.h"

CPageGamutInspector::CPageGamutInspector() : CPageInspector(nullptr, IDS_PAGE_GAMUT) {}

bool CPageGamutInspector::OnInitDialog()
{
    Record("OnInitDialog");
    ShowStandInCaption(this, IDS_PAGE_GAMUT);
    return true;
}
