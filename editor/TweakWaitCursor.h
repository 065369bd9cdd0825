#pragma once
// The wait cursor for long steps of the editor: shown only where there is a
// screen to show it on (tests run the document without one).

#include <wx/app.h>
#include <wx/utils.h>

class CTweakWaitCursor
{
public:
    CTweakWaitCursor() : m_shown(wxTheApp && wxTheApp->IsGUI())
    {
        if (m_shown)
            wxBeginBusyCursor();
    }
    ~CTweakWaitCursor()
    {
        if (m_shown)
            wxEndBusyCursor();
    }
    CTweakWaitCursor(const CTweakWaitCursor&) = delete;
    CTweakWaitCursor& operator=(const CTweakWaitCursor&) = delete;

private:
    bool m_shown;
};
