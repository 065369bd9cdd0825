#pragma once
// The crop page: the whole scanned image with four drag squares and four
// close-ups, one per corner; a click in a close-up places that corner. Next
// stores the corners, lets the engine judge the scan and runs the quality
// checks against the "ScanLimits" thresholds: errors keep the user here,
// warnings ask, and everything goes to the data log "ScannerData.rtf".

#include "wizard/PageDialog.h"

#include <memory>

class CCropFrameWindow;
class CTiffDoc;
class CTiffView;

class CScanCropTargetPage : public CPageDialog
{
public:
    CScanCropTargetPage() = default;
    int GetTemplateId() override;
    int GetTitleStringId() override;
    void ExchangeDocData(bool load) override;
    // The deferred start-up step: loads the image and places the squares.
    void OnPageShown(int direct) override;
    // The scan quality check; -2 keeps the page.
    int GetNextPageId() override;

    virtual wxPoint PageToMainView(const wxPoint& point) const;
    virtual wxPoint PageToImage(const wxPoint& point, bool scale) const;
    virtual void StoreCropPoints();
    virtual void LoadCropMarks();
    void SyncMainMarkers();
    void UpdateNextButton();
    void TrackCropFrame(int corner);
    void OnCornerViewClicked(int corner);

    int GetLayout() const { return m_nLayout; }
    CTiffView* GetMainView() const { return m_pMainView; }
    CTiffView* GetCloseUp(int corner) const { return m_pCloseUps[corner]; }
    CCropFrameWindow* GetCropFrame(int corner) const { return m_pFrames[corner]; }
    // The data log of the check.
    static wxString DataLogPath();

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void PlaceCropFrame(int corner);
    void CreateCropFrame(int corner, double fx, double fy);
    void InitCloseUpSource(int corner);
    wxPoint ViewOrigin(const wxWindow* view) const;

    int m_nLayout = 0;
    std::shared_ptr<CTiffDoc> m_pTiffDoc;
    CTiffView* m_pMainView = nullptr;
    CTiffView* m_pCloseUps[4] = {};
    CCropFrameWindow* m_pFrames[4] = {};
    // Image size each close-up shows; it keeps it wherever its square goes.
    wxSize m_closeUpSource[4];
};
