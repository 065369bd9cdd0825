#include "viewer/app/PageInfoInspector.h"

#include "viewer/app/ViewerIds.h"

CPageInfoInspector::CPageInfoInspector() : CPageInspector(nullptr, IDS_PAGE_INFO) {}

void CPageInfoInspector::UpdateItem(CDisplayItem*) {}

bool CPageInfoInspector::OnSetActive()
{
    UpdateItem(GetSelectedListItem());
    NotifyPageShown();
    return true;
}
