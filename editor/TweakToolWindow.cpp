/*
 * Keeps the bookkeeping of a floating window: applying, reloading, picking and running modally are
 * merely counted or stored, and applying or reloading clears the modified flag. Closing goes
 * through OnClose, which normally just hides the window, so the same object can be shown again.
 */
#include "editor/TweakToolWindow.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CTweakToolWindow::CTweakToolWindow(wxWindow* frame, int which, const wxString& title, const wxString& placementName,
                                   bool closeBox)
    : wxFrame(frame, wxID_ANY, title, wxDefaultPosition, wxSize(240, 160),
              wxCAPTION | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT | (closeBox ? wxSYSTEM_MENU | wxCLOSE_BOX : 0)),
      m_which(which), m_placementName(placementName)
{
    // Until the window's own controls take its place, it shows its name.
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(panel, wxID_ANY, title.empty() ? placementName : title), 0, wxALL, 8);
    panel->SetSizer(sizer);
    Bind(wxEVT_CLOSE_WINDOW, &CTweakToolWindow::OnClose, this);
}

CTweakToolWindow::~CTweakToolWindow() = default;

void CTweakToolWindow::ApplyChanges()
{
    ++m_nApplied;
    m_bModified = false;
}

void CTweakToolWindow::Reload(bool reset)
{
    ++m_nReloads;
    if (reset)
        ++m_nResets;
    m_bModified = false;
}

void CTweakToolWindow::PickAt(int x, int y) { m_picks.emplace_back(x, y); }

int CTweakToolWindow::RunModal()
{
    ++m_nModalRuns;
    return wxID_CANCEL;
}

// Not skipping a vetoable event keeps wxWidgets from destroying the window. A close that cannot be
// vetoed is skipped through to that default, whatever m_bRefuseClose says.
void CTweakToolWindow::OnClose(wxCloseEvent& event)
{
    if (m_bRefuseClose && event.CanVeto()) {
        event.Veto();
        return;
    }
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    Hide();
}
