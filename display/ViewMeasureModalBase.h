#pragma once
// The measuring cycle (display/ViewMeasureCycle.h) in a modal dialog: no
// full-screen patch, no video-card ramp, no Back or Home; the swatch and the
// instrument picture are used when the template has them. OK and Cancel end
// a running measurement first.

#include "core/wx/Messages.h"
#include "display/ViewMeasureCycle.h"

#include <wx/brush.h>
#include <wx/dialog.h>

class CProofViewDoc;

class CViewMeasureModalBase : public wxDialog, public CViewMeasureCycle
{
public:
    // The template is looked up among the measuring templates; without one
    // the dialog starts empty.
    CViewMeasureModalBase(int templateId, CProofViewDoc* doc, wxWindow* parent);
    ~CViewMeasureModalBase() override;

    int StartMeasuring(int mode) override;
    void StopMeasuring() override;
    // The first show runs StartUp (callers fill their fields in between
    // construction and showing).
    int ShowModal() override;
    bool Show(bool show = true) override;

protected:
    CProofViewDoc* CycleDoc() override { return m_pViewDoc; }
    wxWindow* CycleWindow() override { return this; }
    void ShowPatchColor(COLORREF colour) override;
    void ShowSwatchForFirstPatch() override;
    bool RetryWithIcon() override { return true; }

    // The dialog's start-up, before it first shows.
    virtual void StartUp() {}
    // Dialogs painted white (dark grey while m_darkBackground is set) call
    // this whenever the flag changes: background, texts and buttons take
    // the colour, the whole dialog repaints at once.
    void RepaintAndPump();
    // Sets an item's text (a string id or text) when it differs, and
    // repaints it; nothing when the template lacks the item.
    void SetItemText(int id, const TextOrId& text);
    void ShowItem(int id, bool show);

    void OnEnd(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void RepaintNow();

    int m_darkBackground = 0;
    wxBrush m_darkBrush{wxColour(64, 64, 64)};
    CProofViewDoc* m_pViewDoc;

private:
    bool m_startedUp = false;
};
