#pragma once
// A push button whose face is one picture stretched over the whole button,
// inside a push-button frame unless no frame is asked. Without a picture
// the face is white. A click sends wxEVT_BUTTON.

#include <wx/bitmap.h>
#include <wx/control.h>

class CStretchButton : public wxControl
{
    wxDECLARE_DYNAMIC_CLASS(CStretchButton);

public:
    CStretchButton() = default;
    CStretchButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    // The "GZDATA" picture; false when there is none.
    bool LoadCompressedBitmap(int resourceId);
    void SetPicture(const wxBitmap& picture) { m_bitmap = picture; Refresh(); }
    bool HasPicture() const { return m_bitmap.IsOk(); }
    void SetNoFrame(bool noFrame) { m_bNoFrame = noFrame; Refresh(); }

protected:
    wxSize DoGetBestSize() const override { return FromDIP(wxSize(80, 60)); }

private:
    void OnPaint(wxPaintEvent&);
    void OnMouse(wxMouseEvent&);

    wxBitmap m_bitmap;
    bool m_bICM = false;
    bool m_bNoFrame = false;
    bool m_bPressed = false;
};
