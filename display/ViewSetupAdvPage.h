#pragma once
// "Advanced Monitor Setup": the white luminance, the black luminance and the
// colour balance measured continuously against their targets on range
// read-outs while the user turns the monitor's own controls.

#include "display/DisplayMessageIds.h"
#include "core/WhitePointTarget.h"
#include "display/ViewBasePage.h"

class CRangeReadoutCtrl;

class CViewSetupAdvPage : public CViewBasePage
{
public:
    explicit CViewSetupAdvPage(CProofViewDoc* doc);
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_ADVANCED_SETUP; }
    int GetNextPageId() override;
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;

    COLORREF GetPatchColor(int index) override;
    int OnReading(int index, const _viewReading& reading) override;
    void StopMeasuring() override;

    // Where a primary's marker sits: 0.5 when the grey lies as far from the
    // primary as the target white does, 0.1 further per 0.01 of difference.
    static double BalanceMarker(double xc, double yc, double targetX, double targetY, double greyX, double greyY);

    enum : int { kBalance = 1, kWhite = 2, kBlack = 3 };
    int m_kind = kBalance;
    int m_greyLevel = 100;
    int m_darkSelected = 0;
    int m_darkLevel = 20;
    double m_measuredWhiteLum = -1.0;
    double m_measuredBlackLum = -1.0;
    WhitePointTarget m_measuredBalanceWhite;
    _viewReading m_primaries[3] = {};
    int m_greyMeasured = 0;
    WhitePointTarget m_target;
    double m_targetBlackLum = 0.0;
    double m_targetWhiteLum = 0.0;
    wxString m_percentFormat;

protected:
    bool OnInitDialog() override;

private:
    CRangeReadoutCtrl* Readout(int id) const;
    void OnMeasure(int kind);
    void RefreshButtons(bool measuring, bool refreshSections);
    void UpdateLuminance(int kind, bool measuring, const _viewReading* reading);
    void UpdateBalance(bool measuring, const _viewReading* reading);
    void UpdatePercentText();
    void OnWhiteOrDark(bool dark);
    void OnSetDarkLevel();
    void StopAndRestore();
};
