#pragma once
// The start page: four task buttons with drawn captions start the printer,
// input, display and editor workflows. Each opening re-initialises the four
// sub-documents from their preferences.

#include "app/AppMessageIds.h"
#include "wizard/PageDialog.h"

class CMButton;

class CHomePage : public CPageDialog
{
public:
    CHomePage() = default;
    int GetTemplateId() override { return 501; }
    int GetTitleStringId() override { return IDS_TITLE_HOME; }

    // Draws a heading, a rule and a description into rect.
    static void DrawTaskCaption(wxDC& dc, const wxRect& rect, unsigned stringId, wxWindow* fontSource);

    CMButton* m_pDisplayButton = nullptr;
    CMButton* m_pEditorButton = nullptr;
    CMButton* m_pInputButton = nullptr;
    CMButton* m_pPrinterButton = nullptr;

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void OnTask(int command);
};
