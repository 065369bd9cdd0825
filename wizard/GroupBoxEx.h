#pragma once
// A group box that draws its own etched frame with a gap for the caption, the
// caption embossed when disabled. Changing the caption first lets the parent
// repaint both caption areas, so a longer old caption leaves nothing behind.

#include <wx/window.h>

#include <vector>

class CGroupBoxEx : public wxWindow
{
public:
    CGroupBoxEx(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size);
    void SetLabel(const wxString& caption) override;
    wxString GetLabel() const override { return m_strCaption; }
    // Windows-style text read: copies at most bufferChars - 1 characters.
    int GetText(char* buffer, int bufferChars) const;
    int GetTextLength() const { return static_cast<int>(m_strCaption.length()); }
    bool GetCaptionRect(const wxString& text, wxRect* out) const;
    bool Enable(bool enable = true) override;
    bool AcceptsFocus() const override { return false; }
    wxRect GetLastCaptionArea() const { return m_lastCaptionArea; }

private:
    void OnPaint(wxPaintEvent&);
    void RedrawCaptionArea(const wxRect& area);
    wxString m_strCaption;
    bool m_bNoPaint = false;
    wxRect m_lastCaptionArea;
};

// GTK draws most controls on their parent's surface, so a drawn group box
// (a window of its own) would hide the controls it encloses; they move into
// it, keeping their place on the page.
void NestInGroupBoxes(wxWindow* page, const std::vector<CGroupBoxEx*>& boxes);
