#pragma once
// Base of the display wizard pages that read the screen with the display
// instrument (the measuring cycle of display/ViewMeasureCycle.h on a page):
// starting a run takes Back and Home away, loads the identity video-card
// ramp unless the page keeps the ramp, rewrites the page's log and keeps
// the main window above the others; holding Shift while measuring shows the
// patch over the whole monitor instead of in the swatch.

#include "display/ViewPage.h"
#include "display/ViewMeasureCycle.h"

class CViewBasePage : public CViewPage, public CViewMeasureCycle
{
public:
    explicit CViewBasePage(CProofViewDoc* doc) : CViewPage(doc) {}

    int StartMeasuring(int mode) override;
    void StopMeasuring() override;
    // off 0: the measuring layout (Back and Home off, swatch in place of the
    // picture), kept by StopMeasuring; off 1: back to the normal layout.
    void SetMeasuringLayout(int off);

    int IsFullScreen() const { return m_fullScreen; }
    wxString GetLogName() const { return m_logName; }

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;

    CProofViewDoc* CycleDoc() override { return GetViewDoc(); }
    wxWindow* CycleWindow() override;
    void UpdateFullScreenPatch(int forceOff) override;
    void ShowPatchColor(COLORREF colour) override;
    void ShowSwatchForFirstPatch() override;
    bool CycleBeeps() override { return m_noReadingBeep == 0; }
    bool LogsPatchColors() override { return true; }

    // Repaints the page now.
    void RepaintPage();
    void ShowSwatch(bool swatch);

    int m_keepVideoRamp = 0;
    int m_noReadingBeep = 0;
    int m_layoutLocked = 0;
    int m_fullScreen = 0;
};
