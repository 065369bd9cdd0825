#pragma once
// The image inspector's canvas: a window of its own that the page draws
// (only the visible part of the rendered image, scaled by the zoom) and that
// tells the page where the pointer moves over it. It never erases its
// background, so scrolling and zooming do not flicker; a paint hands the
// page the damaged part, which is all it needs to draw.

#include <wx/panel.h>
#include <wx/region.h>

class CBtnImage : public wxPanel
{
public:
    // The page behind the canvas.
    class Owner
    {
    public:
        // damaged: in canvas coordinates.
        virtual void DrawCanvas(wxDC& dc, const wxRegion& damaged) = 0;
        // point: in canvas coordinates.
        virtual void OnCanvasMouseMove(const wxPoint& point) = 0;

    protected:
        ~Owner() = default;
    };

    CBtnImage();
    CBtnImage(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxNO_BORDER,
                const wxString& name = wxASCII_STR(wxPanelNameStr));

    void SetOwner(Owner* owner) { m_owner = owner; }

private:
    void Init();
    void OnPaint(wxPaintEvent& event);
    void OnMouseMove(wxMouseEvent& event);

    Owner* m_owner = nullptr;

    wxDECLARE_DYNAMIC_CLASS(CBtnImage);
};
