#pragma once
// "Acquire Input Target": the user picks the TIFF file holding the scanned or
// photographed target; the page shows it fitted in its image area and keeps
// its path in the scanner document. Next only with an image.

#include "wizard/PageDialog.h"

#include <memory>

class CTiffDoc;
class CTiffView;

class CScanInputTargetPage : public CPageDialog
{
public:
    CScanInputTargetPage() = default;
    int GetTemplateId() override;
    int GetTitleStringId() override;
    void ExchangeDocData(bool load) override { (void)load; }
    // The deferred start-up step: brings back the recorded image.
    void OnPageShown(int direct) override;

    void OnLoadImage();
    void ChooseImage();
    bool LoadImage(const wxString& path);
    void UpdateNextButton();
    CTiffView* GetTiffView() const { return m_pTiffView; }
    CTiffDoc* GetTiffDoc() const { return m_pTiffDoc.get(); }

    // The open dialog's filter: the patterns of "Open Image File (*.tif)"
    // matching names in any letter case.
    static wxString ImageFilter();

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    std::shared_ptr<CTiffDoc> m_pTiffDoc;
    CTiffView* m_pTiffView = nullptr;
};

// "*.tif" -> "*.[tT][iI][fF]": glob patterns that ignore letter case, as the
// platform's file chooser compares names exactly.
wxString CaseInsensitivePattern(const wxString& pattern);
