/*
 * Two panels lie over the same area, and UpdateItem shows at most one of them: the header panel
 * for a profile, the image panel for an image. Items arrive from the host's update routing or from
 * OnSetActive, which passes the list's selection so that a page just opened catches up.
 */
#include "viewer/app/PageInfoInspector.h"

#include "viewer/app/SubHeaderDlg.h"
#include "viewer/app/ViewerIds.h"
#include "viewer/model/DisplayItem.h"

CPageInfoInspector::CPageInfoInspector() : CPageInspector("IDD_INFO_PAGE", IDS_PAGE_INFO) {}

bool CPageInfoInspector::OnInitDialog()
{
    m_pHeaderDlg = new CSubHeaderDlg;
    m_pImageDlg = new CSubImageDlg;
    // If the header panel fails, && skips the image panel and leaves it without a handle; the
    // GetHandle tests below and in UpdateItem allow for that half-made state.
    const bool made = m_pHeaderDlg->Create(this) && m_pImageDlg->Create(this);
    wxWindow* frame = FindWindowByName("IDC_1055", this);
    const wxRect area(wxPoint(0, 0), frame ? frame->GetClientSize() : GetClientSize());
    for (wxWindow* dlg : {static_cast<wxWindow*>(m_pHeaderDlg), static_cast<wxWindow*>(m_pImageDlg)})
        if (dlg->GetHandle()) {
            dlg->SetSize(area);
            dlg->Hide();
        }
    return made;
}

void CPageInfoInspector::UpdateItem(CDisplayItem* item)
{
    if (!m_pHeaderDlg || !m_pImageDlg || !m_pHeaderDlg->GetHandle() || !m_pImageDlg->GetHandle())
        return;
    if (!item) {
        m_pHeaderDlg->Hide();
        m_pImageDlg->Hide();
        m_pImageDlg->Clear();
        m_pHeaderDlg->ShowFields(false);
        return;
    }
    switch (item->GetItemType()) {
    case ProfileItem:
    case EmbeddedProfileItem:
        m_pImageDlg->Hide();
        m_pHeaderDlg->Show();
        m_pHeaderDlg->ShowItem(item);
        break;
    case ImageItem:
        m_pHeaderDlg->Hide();
        m_pImageDlg->Show();
        m_pImageDlg->ShowItem(item);
        break;
    default:
        break;
    }
}

bool CPageInfoInspector::OnSetActive()
{
    UpdateItem(GetSelectedListItem());
    NotifyPageShown();
    return true;
}
