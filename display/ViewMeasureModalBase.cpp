/*
 * Hosts the measuring cycle in a dialog built from an XRC template, or in an empty one when there
 * is no template. The first show runs StartUp once; StartMeasuring and StopMeasuring then bracket
 * a run, swapping the instrument picture for the swatch and back. OK, Cancel and closing the
 * window end a running measurement before the usual dialog handling goes on.
 */
#include "display/ViewMeasureModalBase.h"
#include "wizard/Shell.h"

#include "wizard/ProofLineText.h"
#include "controls/ColorControl.h"
#include "controls/TextMButton.h"
#include "display/ViewMeasureIds.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

CViewMeasureModalBase::CViewMeasureModalBase(int templateId, CProofViewDoc* doc, wxWindow* parent) : m_pViewDoc(doc)
{
    bool loaded = false;
    if (const wxString name = ViewMeasureXrcName(templateId); !name.empty()) {
        // Mutes wxWidgets' own messages about a failed load until the end of this block; the plain
        // dialog below takes over.
        wxLogNull quiet;
        loaded = wxXmlResource::Get()->LoadDialog(this, parent, name);
    }
    // The base was only default-constructed, so the window must be created one way or the other
    // before ids, controls and handlers are attached.
    if (!loaded)
        Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    ApplyViewMeasureIds(this);
    AttachPatchControls(this);
    Bind(wxEVT_BUTTON, &CViewMeasureModalBase::OnEnd, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CViewMeasureModalBase::OnEnd, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CViewMeasureModalBase::OnClose, this);
}

CViewMeasureModalBase::~CViewMeasureModalBase()
{
    // No tick reaches a half-destroyed dialog.
    KillTimer();
    m_measuring = 0;
}

int CViewMeasureModalBase::StartMeasuring(int mode)
{
    if (!BeginRun(mode))
        return 0;
    // Opened before FinishStart, whose first tick already puts up patch 0 and may log its colour.
    OpenLog();
    FinishStart();
    return 1;
}

void CViewMeasureModalBase::StopMeasuring()
{
    m_measuring = 0;
    // Keeps ticks out until the next FinishStart lets them in again.
    m_busy = 1;
    KillTimer();
    CloseLog();
    SetTopmost(false);
    HideCursorOverSwatch(false);
    if (m_patchSwatch)
        m_patchSwatch->Hide();
    if (m_devicePicture)
        m_devicePicture->Show();
    RepaintNow();
}

int CViewMeasureModalBase::ShowModal()
{
    if (!m_startedUp) {
        // Set before StartUp, so that a nested show, such as the one wxDialog::ShowModal makes
        // itself, does not run it twice.
        m_startedUp = true;
        StartUp();
    }
    return wxDialog::ShowModal();
}

bool CViewMeasureModalBase::Show(bool show)
{
    if (show && !m_startedUp) {
        m_startedUp = true;
        StartUp();
    }
    return wxDialog::Show(show);
}

void CViewMeasureModalBase::RepaintAndPump()
{
    const wxColour colour = m_darkBackground ? m_darkBrush.GetColour() : *wxWHITE;
    SetBackgroundColour(colour);
    for (wxWindow* child : GetChildren())
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxButton*>(child) ||
            dynamic_cast<CProofLineText*>(child))
            child->SetBackgroundColour(colour);
    RepaintNow();
}

void CViewMeasureModalBase::SetItemText(int id, const TextOrId& text)
{
    wxWindow* item = FindWindow(id);
    if (!item)
        return;
    const wxString value = StringFromIdOrText(text);
    // Texts set again and again during a run cost a repaint only when they change.
    if (item->GetLabel() != value) {
        item->SetLabel(value);
        item->Refresh();
    }
}

void CViewMeasureModalBase::ShowItem(int id, bool show)
{
    if (wxWindow* item = FindWindow(id))
        item->Show(show);
}

void CViewMeasureModalBase::ShowPatchColor(COLORREF colour) { SetSwatchColor(colour); }

void CViewMeasureModalBase::ShowSwatchForFirstPatch()
{
    // Without a swatch the instrument picture stays visible.
    if (!m_patchSwatch)
        return;
    if (m_devicePicture)
        m_devicePicture->Hide();
    m_patchSwatch->Show();
    HideCursorOverSwatch(true);
    RepaintNow();
}

void CViewMeasureModalBase::RepaintNow()
{
    Refresh();
    // Paints now instead of waiting for the event loop.
    Update();
}

void CViewMeasureModalBase::OnEnd(wxCommandEvent& event)
{
    if (IsMeasuring())
        EndMeasuring();
    // Skip lets wxDialog go on to close; without it the buttons would only stop the measurement.
    event.Skip();
}

void CViewMeasureModalBase::OnClose(wxCloseEvent& event)
{
    if (IsMeasuring())
        EndMeasuring();
    event.Skip();
}
