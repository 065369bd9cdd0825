#pragma once
// What the colour-balance and tone pages share: the editor frame they work
// for, the changes not yet given to the document, the question before those
// are dropped, help, and the report of their buttons' states to the window
// that hosts them.

#include <wx/event.h>
#include <wx/panel.h>

class CTweakDoc;
class CTweakFrame;
class wxButton;

// Sent (processed at once, so it climbs to the host) whenever a page's
// buttons change state; the event object is the page.
wxDECLARE_EVENT(EVT_PALETTE_PAGE_STATE, wxCommandEvent);

class CPalettePage : public wxPanel
{
public:
    CPalettePage(CTweakFrame* frame, int helpId);

    CTweakDoc* GetDocument() const;
    CTweakFrame* GetEditorFrame() const { return m_frame; }

    virtual void LoadFromDocument() = 0;
    virtual void ApplyToDocument(bool updateView) = 0;
    // 1 at once when nothing is pending; else the answer to the message,
    // after applying (with a view update) on Yes or OK.
    int PromptApply(unsigned messageId, unsigned style);
    // The program's help at the page's context.
    void ShowHelp();

    bool m_modified = false;
    wxButton* m_btnApply = nullptr;
    wxButton* m_btnReset = nullptr; // only in the Editing Tools' pages

protected:
    // Loads the template into this panel and gives the controls their ids.
    bool LoadTemplate(wxWindow* parent, const char* name, const struct PanelControlId* ids, std::size_t count);
    // Apply enabled as asked, Reset while resetting would change something,
    // then the host hears of it.
    void SetButtonStates(bool enableApply, bool resetUseful);
    // Apply pressed: only with a profile to edit (the document says why not).
    void OnApplyPressed();

    CTweakFrame* m_frame;
    int m_helpId;
};
