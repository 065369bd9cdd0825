#pragma once
// The CRT black-level pages: the black measured three times with brightness
// and contrast at their highest (the lightest black) and with brightness at
// its lowest (the darkest black and the spread of its three readings), then
// continuous readings while the user turns the brightness until the black
// sits in the ideal window. A black range too narrow to adjust by readings
// leads to the low-range warning.

#include "display/DisplayMessageIds.h"
#include "wizard/SubPageDlg.h"
#include "display/ViewReadingsPage.h"

#include <memory>

#include <wx/dialog.h>

class CRangeReadoutCtrl;

// The numbered instructions of the lightest-black page; the template fits
// the display kind and whether a white was measured before.
class CViewLightestBlackSubDlg : public CSubPageDlg
{
public:
    CViewLightestBlackSubDlg(CPageDialog* host, int templateId) : CSubPageDlg(host), m_templateId(templateId) {}
    int GetTemplateId() override { return m_templateId; }

protected:
    bool CreatePageWindow(wxWindow* parent) override;

private:
    int m_templateId;
};

class CViewLightestBlackDlg : public CViewReadingsPage
{
public:
    explicit CViewLightestBlackDlg(CProofViewDoc* doc);
    ~CViewLightestBlackDlg() override;
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_LIGHTEST_BLACK; }
    int GetNextPageId() override { return -1; }
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;
    int OnReading(int index, const _viewReading& reading) override;
    void UpdateControls(int measuring) override;
    void OnSkip();

    double GetLightestY() const { return m_lightestY; }
    // The instruction template for the document's display.
    static int PaneTemplateFor(int displayType, double brightestWhite);
    CViewLightestBlackSubDlg* GetPane() const { return m_pane.get(); }

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    int PrepareRun() override;

private:
    double m_lightestY = -1.0;
    std::unique_ptr<CViewLightestBlackSubDlg> m_pane;
};

class CViewDarkestBlackDlg : public CViewReadingsPage
{
public:
    explicit CViewDarkestBlackDlg(CProofViewDoc* doc);
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_DARKEST_BLACK; }
    // The low-range decision.
    int GetNextPageId() override;
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;
    int OnReading(int index, const _viewReading& reading) override;

    double GetBlackMin() const { return m_blackMin; }
    double GetBlackRange() const { return m_blackRange; }

protected:
    bool OnInitDialog() override;
    int PrepareRun() override;

private:
    double m_blackMin = -1.0, m_blackRange = 0.0, m_blackMax = 0.0;
};

class CViewBrightnessDlg : public CViewReadoutPage
{
public:
    explicit CViewBrightnessDlg(CProofViewDoc* doc);
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_SET_BRIGHTNESS; }
    int GetNextPageId() override { return 33; }
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;
    int OnReading(int index, const _viewReading& reading) override;
    void UpdateControls(int measuring) override;

    // Whole percent of a luminance in the read-out's span (truncated).
    int PercentOf(double luminance) const;
    int GetBandLowPercent() const { return m_bandLowPercent; }
    int GetBandHighPercent() const { return m_bandHighPercent; }
    double GetMeasuredY() const { return m_measuredY; }

protected:
    bool OnInitDialog() override;

private:
    double m_measuredY = -1.0;
    double m_rangeHigh = 0.08, m_rangeLow = 0.0;
    int m_bandLowPercent = 45, m_bandHighPercent = 55;
};

// The low-range warning: OK "Continue", Cancel "Try Again".
class CLowRangeMsg : public wxDialog
{
public:
    CLowRangeMsg(int templateId, wxWindow* parent);
};
