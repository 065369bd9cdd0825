#pragma once
// "Measure OSD": white and black measured once without and once with the
// monitor's on-screen display showing, to show what the OSD does to the
// display's colour and luminance. Nothing is read back.

#include "core/WhitePointTarget.h"
#include "display/ViewMeasureModalBase.h"

class CMeasureOSDDlg : public CViewMeasureModalBase
{
public:
    CMeasureOSDDlg(CProofViewDoc* doc, wxWindow* parent);

    COLORREF GetPatchColor(int index) override;
    int OnReading(int index, const _viewReading& reading) override;
    void StopMeasuring() override;

    // The LCD sensor's black patch shows this long before its reading.
    static constexpr int kLcdBlackWaitMs = 3000;

    int m_withOsd = 0;
    WhitePointTarget m_targetWith;
    double m_whiteWith = -1.0;
    double m_blackWith = -1.0;
    WhitePointTarget m_targetWithout;
    double m_blackWithout = -1.0;
    double m_whiteWithout = -1.0;

protected:
    void StartUp() override;

private:
    void OnMeasure(int withOsd);
    // measuring: the series m_withOsd is under way.
    void UpdateTexts(bool measuring);
};
