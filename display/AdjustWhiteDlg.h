#pragma once
// "Adjust White Point": the red, green and blue primaries are measured once,
// then the white continuously while the user turns the monitor's RGB
// controls. Each channel's read-out is centred when the white lies as far
// from that primary as the target white does. The caller copies its target
// into m_target before ShowModal; nothing is read back.

#include "core/WhitePointTarget.h"
#include "display/ViewMeasureModalBase.h"

class CRangeReadoutCtrl;

class CAdjustWhiteDlg : public CViewMeasureModalBase
{
public:
    CAdjustWhiteDlg(CProofViewDoc* doc, wxWindow* parent);

    COLORREF GetPatchColor(int index) override;
    int OnReading(int index, const _viewReading& reading) override;
    void StopMeasuring() override;

    WhitePointTarget m_target;
    _viewReading m_primaries[3] = {};
    int m_shownMeasured = 0;

protected:
    void StartUp() override;

private:
    void OnMeasure();
    void ShowResults(bool show);
    CRangeReadoutCtrl* Readout(int channel) const;
};
