#pragma once
// "Measure Ambient Light": the room light measured continuously, its colour
// temperature and chromaticity shown (and its luminance with an instrument
// that has the ambient diffuser). OK hands the measured white back: after
// OK the caller copies m_ambient into its own target.

#include "core/WhitePointTarget.h"
#include "display/ViewMeasureModalBase.h"

class CMeasureAmbient : public CViewMeasureModalBase
{
public:
    CMeasureAmbient(CProofViewDoc* doc, wxWindow* parent);

    int OnReading(int index, const _viewReading& reading) override;
    void StopMeasuring() override;

    // The template the document's instrument calls for: 638 when it is the
    // Fenik and takes the ambient mode, else 603 (asking the instrument
    // through the sensor worker, once it is idle).
    static int ChooseTemplate(CProofViewDoc* doc);
    bool HasLuminance() const;

    WhitePointTarget m_ambient;

protected:
    void StartUp() override;

private:
    void OnMeasure();
};
