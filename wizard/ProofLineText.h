#pragma once
// The caption of a page section: its text in the view's bold font (key 102)
// with a rule underneath.

#include <wx/window.h>

class CProofLineText : public wxWindow
{
public:
    CProofLineText(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos, const wxSize& size);
    void SetLabel(const wxString& text) override;
    wxString GetLabel() const override { return m_strText; }
    bool AcceptsFocus() const override { return false; }

private:
    void OnPaint(wxPaintEvent&);
    wxString m_strText;
};
