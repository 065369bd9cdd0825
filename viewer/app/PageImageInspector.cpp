#include "viewer/app/PageImageInspector.h"

#include "viewer/app/ViewerIds.h"

CPageImageInspector::CPageImageInspector() : CPageInspector(nullptr, IDS_PAGE_IMAGE) {}

bool CPageImageInspector::OnInitDialog()
{
    Record("OnInitDialog");
    ShowStandInCaption(this, IDS_PAGE_IMAGE);
    return true;
}

bool CPageImageInspector::OnSetActive()
{
    Record("OnSetActive");
    NotifyPageShown();
    return true;
}
