/*
 * Surrounds the measuring cycle with the page's own effects: navigation buttons, video ramp, log,
 * and the swatch that takes the picture's place. StartMeasuring applies them once BeginRun has
 * accepted the run, and StopMeasuring gives buttons and picture back unless the layout is locked.
 * In between, m_fullScreen decides whether a patch fills the monitor, with the main window hidden,
 * or repaints the page.
 */
#include "display/ViewBasePage.h"
#include "wizard/Shell.h"

#include "controls/ColorControl.h"
#include "controls/TextMButton.h"
#include "display/ProofViewDoc.h"

#include <ctime>

#include <wx/panel.h>
#include <wx/utils.h>

wxWindow* CViewBasePage::CycleWindow()
{
    if (wxWindow* main = MainWindow())
        return main;
    return m_pWnd;
}

int CViewBasePage::StartMeasuring(int mode)
{
    // A refused run returns before ramp, buttons or log are touched.
    if (!BeginRun(mode))
        return 0;
    CProofViewDoc* vd = GetViewDoc();
    // The instrument sees the display without its present calibration.
    if (!m_keepVideoRamp && vd)
        vd->LoadLinearGammaRamp();
    if (m_pView) {
        m_pView->EnableBackButton(false);
        m_pView->EnableHomeButton(false);
    }
    if (OpenLog()) {
        char stamp[64];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // strftime returns 0 when the text does not fit, and the buffer's content is then
        // undefined.
        if (std::strftime(stamp, sizeof stamp, "Time: %Y/%m/%d %H:%M:%S\n\n", &local) > 0)
            WriteLogLine("%s", stamp);
    }
    FinishStart();
    return 1;
}

void CViewBasePage::StopMeasuring()
{
    m_measuring = 0;
    m_busy = 1;
    // The 1 overrides a held Shift, so a hidden main window comes back.
    UpdateFullScreenPatch(1);
    // A reading still running at the worker is left to end; the next
    // start's first tick waits it out.
    KillTimer();
    CloseLog();
    SetTopmost(false);
    HideCursorOverSwatch(false);
    if (!m_layoutLocked) {
        if (m_pView) {
            m_pView->EnableBackButton(true);
            m_pView->EnableHomeButton(true);
        }
        ShowSwatch(false);
        RepaintPage();
    }
}

void CViewBasePage::SetMeasuringLayout(int off)
{
    m_layoutLocked = off ? 0 : 1;
    if (m_pView) {
        m_pView->EnableBackButton(off != 0);
        m_pView->EnableHomeButton(off != 0);
    }
    ShowSwatch(off == 0);
    RepaintPage();
}

void CViewBasePage::ShowSwatch(bool swatch)
{
    if (m_patchSwatch)
        m_patchSwatch->Show(swatch);
    if (m_devicePicture)
        m_devicePicture->Show(!swatch);
}

void CViewBasePage::RepaintPage()
{
    if (m_pWnd) {
        // Refresh only marks the window for painting; Update paints it before this returns.
        m_pWnd->Refresh();
        m_pWnd->Update();
    }
}

bool CViewBasePage::OnInitDialog()
{
    CPageDialog::OnInitDialog();
    m_fullScreen = 0;
    AttachPatchControls(m_pWnd);
    return true;
}

void CViewBasePage::OnDestroy()
{
    if (IsMeasuring())
        EndMeasuring();
    // Still measuring after a start that failed half way: nothing runs, but
    // the flags go back to idle for the next time the page shows.
    m_measuring = 0;
    m_busy = 0;
    // Cleared so that a later ShowSwatch skips the controls of a destroyed page.
    m_patchSwatch = nullptr;
    m_devicePicture = nullptr;
    CPageDialog::OnDestroy();
}

void CViewBasePage::UpdateFullScreenPatch(int forceOff)
{
    const int shiftHeld = (!forceOff && wxGetKeyState(WXK_SHIFT)) ? 1 : 0;
    // Windows are hidden or shown only when the state changes, not at each patch.
    if (shiftHeld == m_fullScreen)
        return;
    m_fullScreen = shiftHeld;
    wxWindow* main = MainWindow();
    if (m_fullScreen) {
        if (main)
            main->Hide();
    } else {
        if (main)
            main->Show();
        if (CProofViewDoc* vd = GetViewDoc())
            vd->RepaintAllWindows();
    }
}

void CViewBasePage::ShowPatchColor(COLORREF colour)
{
    // Shift is sampled before the colour is drawn, so pressing or releasing it takes effect with
    // this patch. The swatch gets the colour in both modes.
    UpdateFullScreenPatch(0);
    SetSwatchColor(colour);
    if (m_fullScreen) {
        if (CProofViewDoc* vd = GetViewDoc())
            vd->FillMonitor(colour);
    } else {
        RepaintPage();
    }
}

void CViewBasePage::ShowSwatchForFirstPatch()
{
    ShowSwatch(true);
    HideCursorOverSwatch(true);
    if (!m_fullScreen)
        RepaintPage();
}
