#pragma once
// The information page of the inspector host: the header of the selected
// profile, or the facts of the selected image and of its embedded profile,
// in two panels over the page's frame 1055.

#include "viewer/app/PageInspector.h"

class CSubHeaderDlg;
class CSubImageDlg;

class CPageInfoInspector : public CPageInspector
{
public:
    CPageInfoInspector();

    void UpdateItem(CDisplayItem* item) override;
    bool OnSetActive() override;

    CSubHeaderDlg* GetHeaderDlg() const { return m_pHeaderDlg; }
    CSubImageDlg* GetImageDlg() const { return m_pImageDlg; }

protected:
    bool OnInitDialog() override;

private:
    CSubHeaderDlg* m_pHeaderDlg = nullptr;
    CSubImageDlg* m_pImageDlg = nullptr;
};
