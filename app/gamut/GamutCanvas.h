#pragma once
// The viewer control of the gamut window: renders the scene's model group
// with OpenGL 1.x + GLU and lets the user turn, move and zoom it. What the
// controller buttons of a 3-D viewer do is here as plain functions (rotate,
// pan, zoom, viewing angle, reset) so menus, the strip and tests share them.

#include "app/gamut/GamutScene.h"

#include <wx/glcanvas.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

// Controller flags (the menu toggles them).
enum : unsigned {
    kGamutViewerControlStrip = 4,
    kGamutViewerViewingAngle = 8,
    kGamutViewerZoom = 16,
    kGamutViewerRotate = 32,
    kGamutViewerPan = 128,
    kGamutViewerReset = 256,
    kGamutViewerDefaultFlags = 4 | 8 | 16 | 32 | 128 | 256,
};

class CGamutCanvas : public wxGLCanvas
{
public:
    enum Mode { ModeRotate, ModePan, ModeZoom };

    struct ViewState
    {
        std::array<float, 16> rotation{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float panX = 0, panY = 0;
        float zoom = 1;
        bool operator==(const ViewState&) const = default;
    };

    explicit CGamutCanvas(wxWindow* parent);
    ~CGamutCanvas() override;

    // The model and the camera fitted to it.
    void SetScene(const GamutModel& model, const CQd3dGamutBase& camera);
    void SetModel(const GamutModel& model);
    const GamutModel& GetModel() const { return m_model; }
    void SetBackgroundColor(float r, float g, float b);

    // Controller (degrees, fractions of the view, factors).
    void Rotate(float aroundYDeg, float aroundXDeg);
    void Pan(float dx, float dy);
    void Zoom(float factor);
    // Cycles front / top / side views.
    void NextViewingAngle();
    void ResetView();
    void SetMode(Mode mode) { m_mode = mode; }
    Mode GetMode() const { return m_mode; }
    const ViewState& GetViewState() const { return m_view; }

    // Undo of the last user action (view or model change).
    bool CanUndo() const { return !m_undo.empty(); }
    std::string GetUndoString() const;
    bool Undo();
    void PushUndo(const std::string& action);

    // True once the context drew at least one frame.
    bool HasDrawn() const { return m_drawn; }

private:
    struct UndoEntry
    {
        std::string action;
        ViewState view;
        GamutModel model;
    };

    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent&);
    void OnMouse(wxMouseEvent&);
    void Render();
    void DrawNode(const GamutNode& n);

    std::unique_ptr<wxGLContext> m_context;
    GamutModel m_model;
    std::array<float, 3> m_center{};
    double m_scale = 1, m_fov = 0.52359333333, m_hither = 0.001, m_yon = 1000;
    std::array<float, 3> m_camera{0, 0, 30};
    std::array<float, 3> m_background{0.3f, 0.3f, 0.3f};
    ViewState m_view;
    Mode m_mode = ModeRotate;
    int m_angle = 0;
    wxPoint m_last;
    bool m_dragging = false;
    bool m_drawn = false;
    std::vector<UndoEntry> m_undo;
};
