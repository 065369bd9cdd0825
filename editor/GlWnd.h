#pragma once
// The selective colour edit window's colour-range view: an OpenGL 1.x
// canvas (RGBA, double buffer, 16-bit depth) that draws its scene's four
// display lists and reports the mouse to its target as points of the a*b*
// plane. Pan and zoom live in the model-view matrix until the next resize.

#include "editor/GlRangeModel.h"

#include <wx/event.h>
#include <wx/glcanvas.h>

#include <memory>

// A mouse report of the view: the key state of the mouse event and the
// point under the cursor in view units (x = a*/128, y = b*/128, z 0.2).
class CGlMouseEvent : public wxEvent
{
public:
    CGlMouseEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxEvent(id, type) {}
    wxEvent* Clone() const override { return new CGlMouseEvent(*this); }

    double m_point[3] = {0, 0, 0};
    bool m_control = false;
    bool m_shift = false;
};

// Button down, every move, button up.
wxDECLARE_EVENT(EVT_GLWND_BUTTON_DOWN, CGlMouseEvent);
wxDECLARE_EVENT(EVT_GLWND_MOUSE_MOVE, CGlMouseEvent);
wxDECLARE_EVENT(EVT_GLWND_BUTTON_UP, CGlMouseEvent);

class CGlWnd : public wxGLCanvas, public CGlRangeModel
{
public:
    // target receives the mouse reports (handled before the handler ends).
    CGlWnd(wxWindow* parent, wxEvtHandler* target, wxWindowID id = wxID_ANY);
    ~CGlWnd() override;

    // Whether the rendering context could be made.
    bool IsGlReady() const { return m_context != nullptr; }

    // The gamut slice (see CGlRangeModel::SetSlice); repaints at once.
    void SetSliceTable(const float* table, std::int32_t count, double lowest, double highest);
    // The slice lightness; repaints at once only when asked.
    void SetLightness(float lightness, bool repaintNow);
    void SetLightness(float lightness) override { SetLightness(lightness, false); }
    // The edit shown; repaints at once.
    void SetEdit(const SelectiveEdit* edit) override;

    // Grab and zoom, called by the target while it handles a report.
    void BeginDrag();
    void DragTo();
    void ZoomAt(const double* point, double factor);

    // The point of the a*b* plane under client pixel (x, y).
    void Unproject(double x, double y, double* point) const;
    // Column-major model-view matrix.
    const double* GetModelView() const { return m_modelView; }
    // Paints that reached OpenGL.
    int GetPaintCount() const { return m_paints; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void ResetView();
    void InitGl();
    void CompileLists();
    void Report(wxEventType type, const wxMouseEvent& event);

    std::unique_ptr<wxGLContext> m_context;
    wxEvtHandler* m_target;
    bool m_glInitialised = false;
    unsigned m_listBase = 0;
    unsigned m_compiled = ~0u;
    wxPoint m_mouse;     // client position of the mouse event in hand
    wxPoint m_dragStart; // client pixels
    double m_dragModelView[16];
    double m_unitsX = 0, m_unitsY = 0;
    double m_modelView[16];
    double m_projection[16];
    int m_viewport[4] = {0, 0, 1, 1};
    int m_paints = 0;
};
