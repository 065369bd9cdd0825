#pragma once
// A window that shows a CDibSection scaled to fit, centred, with white
// bands where the picture does not reach.

#include "input/imageformats/DibSection.h"

#include <wx/window.h>

class CDibSectionWindow : public wxWindow
{
public:
    CDibSectionWindow();
    CDibSectionWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "dibSection");
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "dibSection");

    // Shows dib (borrowed; null shows nothing) and returns the one shown before.
    CDibSection* SetDibSection(CDibSection* dib);
    CDibSection* GetDibSection() const { return m_dib; }

    // Where the picture lands in a client area of the given size; empty when
    // nothing is drawn.
    wxRect PictureRect(const wxSize& client) const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBkgnd(wxEraseEvent& event);

    CDibSection* m_dib = nullptr;
};
