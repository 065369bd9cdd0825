// The display document's sensor operations. The worker that drives a display
// instrument comes with the display instruments; until then there is never
// a sensor to close.
#include "display/ProofViewDoc.h"

int CProofViewDoc::CloseSensor(int)
{
    return 1;
}

int CProofViewDoc::GetDeviceId() const
{
    return m_viewDeviceSelection >= 1 && m_viewDeviceSelection <= 9 ? m_viewDeviceSelection : 0;
}
