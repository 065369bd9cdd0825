#pragma once
// A tool window of the editor frame: a small floating window owned by the
// frame, created hidden, that keeps its screen placement under its own name
// in the editor's section. This base holds no edits of its own; the curve,
// palette, selective-colour, fine-tune, colour-information and white-point
// windows derive from it and answer for their edits.

#include <vector>

#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class CTweakToolWindow : public wxFrame
{
public:
    // closeBox: whether the caption carries a close box.
    CTweakToolWindow(wxWindow* frame, int which, const wxString& title, const wxString& placementName,
                     bool closeBox);
    ~CTweakToolWindow() override;

    int GetWhich() const { return m_which; }
    const wxString& GetPlacementName() const { return m_placementName; }

    // Changes the window holds that the document has not been given yet.
    virtual bool IsModified() const { return m_bModified; }
    // Gives them to the document (without rebuilding the preview).
    virtual void ApplyChanges();
    // Reloads from the document, dropping changes not given to it; reset
    // also sets up channels and colour spaces again.
    virtual void Reload(bool reset);
    // An image point picked in a view.
    virtual void PickAt(int x, int y);
    // The window as a modal dialog (the white point); the base only counts.
    virtual int RunModal();

    // What this base records (and a test may set): unapplied changes, a
    // close the window refuses, and what reached it.
    bool m_bModified = false;
    bool m_bRefuseClose = false;
    int m_nApplied = 0;
    int m_nReloads = 0;
    int m_nResets = 0;
    int m_nModalRuns = 0;
    std::vector<wxPoint> m_picks;

private:
    void OnClose(wxCloseEvent& event);

    int m_which;
    wxString m_placementName;
};
