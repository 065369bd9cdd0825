// The colour balance of the current intent and the fine-tune edits a
// coarse edit drops.

#include "editor/TweakDoc.h"

// Reads and writes one zone's colour balance under the current intent through the edit object's
// balance interface. A write marks the document modified first, and only after the engine accepts
// the pair does it drop that intent's colour edits and gray points. Both clearing calls record 0
// in the per-intent flags that HasFineTuneEdits consults.
BOOL CTweakDoc::GetColorBalance(double* a, double* b, int zone)
{
    if (a)
        *a = 0;
    if (b)
        *b = 0;
    CmsPtr<ICmsColorBalance> balance;
    if (!a || !b || FAILED(GetBalanceInterface(balance.Out())))
        return FALSE;
    double ab[2] = {};
    if (FAILED(balance->GetBalance(zone, m_intent, ab)))
        return FALSE;
    *a = ab[0];
    *b = ab[1];
    return TRUE;
}

BOOL CTweakDoc::SetColorBalance(double a, double b, int zone)
{
    SetModified(1);
    CmsPtr<ICmsColorBalance> balance;
    if (FAILED(GetBalanceInterface(balance.Out())))
        return FALSE;
    const double ab[2] = {a, b};
    if (FAILED(balance->SetBalance(zone, m_intent, ab)))
        return FALSE;
    ClearFineTuneEdits();
    return TRUE;
}

BOOL CTweakDoc::ClearColorEdits()
{
    const int i = m_intent & 3;
    CmsPtr<ICmsColorEdits> edits;
    const BOOL ok = SUCCEEDED(GetColorEditInterface(edits.Out())) &&
                    SUCCEEDED(edits->ClearColorEdits(m_intent));
    m_colorEditsPresent[i] = 0;
    return ok;
}

BOOL CTweakDoc::ClearGrayPoints()
{
    const int i = m_intent & 3;
    CmsPtr<ICmsGrayRamp> ramp;
    const BOOL ok = SUCCEEDED(GetGrayRampInterface(ramp.Out())) &&
                    SUCCEEDED(ramp->ClearGrayPoints(m_intent));
    m_grayPointsPresent[i] = 0;
    return ok;
}

void CTweakDoc::ClearFineTuneEdits()
{
    const int i = m_intent & 3;
    // A flag of -1 means not yet examined, so anything but 0 in either family clears both.
    if (m_colorEditsPresent[i] != 0 || m_grayPointsPresent[i] != 0) {
        ClearColorEdits();
        ClearGrayPoints();
    }
}
