#pragma once
// The window every OpenGL view of the viewer derives from: a GL canvas with
// a rendering context of its own, the light and default material, the
// drawables keyed by their item's serial number, the view state that the
// mouse turns, pans and zooms, and glyph lists for text labels.
//
// Rules:
// - No rendering context stays current between operations. Every operation
//   that touches OpenGL runs inside a CGLScope, which makes this view's
//   context current (unless an outer scope of this view already did) and
//   makes no context current when the outermost scope ends. Several views
//   share the user-interface thread this way.
// - Without OpenGL (no GLX on the server, no pixel format, no context) the
//   object exists without a GL window: HasGLWindow() is false, every
//   operation is harmless, and the rectangle it was given shows one line
//   saying OpenGL is not available. SetSize moves that line.
// - The view owns its drawables; deleting one runs with the context current
//   so its display lists go with it.
//
// User-interface thread only.

#include <wx/glcanvas.h>
#include <wx/weakref.h>

#include "viewer/model/Trackball.h"

#include <cstdint>
#include <map>
#include <memory>

class CDisplayItem;
class CGLObj;
class CPageGamutInspector;
class wxStaticText;

class CGLCtrl : public wxGLCanvas
{
public:
    // rect in the parent's client coordinates; owner: the page (may be null).
    CGLCtrl(const wxRect& rect, wxWindow* parent, CPageGamutInspector* owner, wxWindowID id);
    ~CGLCtrl() override;

    // False when OpenGL could not be set up for this window.
    bool HasGLWindow() const { return m_context != nullptr; }
    // Depth-buffer bits of the pixel format in use (32, 24 or 16), 0 without one.
    int GetPixelFormat() const { return m_pixelFormat; }

    // Drawable registry.
    void AddDrawable(std::int32_t serial, CGLObj* drawable);
    void RemoveDrawable(std::int32_t serial);
    void RemoveAllDrawables();
    // The drawable under serial, or null; an absent serial gets an empty entry.
    CGLObj* GetDrawable(std::int32_t serial);
    virtual void AttachItem(std::int32_t serial, CDisplayItem* item);
    virtual void RebuildAll();
    virtual void SetLightness(double value, int update);
    float GetLightness() const { return m_lightness; }
    void SetQuality(int level);
    void RefreshImageTransforms();
    int RefreshImageTransformsFor();

    // Settings. Colours are COLORREF (0x00BBGGRR).
    void SetBackgroundColor(std::uint32_t color);
    std::uint32_t GetBackgroundColor() const;
    void SetLighting(int lighting) { m_lighting = lighting; }
    int GetLighting() const { return m_lighting; }
    void SetMouseMode(int mode) { m_mouseMode = mode; }
    int GetMouseMode() const { return m_mouseMode; }
    void SetRotationStyle(int style) { m_rotationStyle = style; }
    int GetRotationStyle() const { return m_rotationStyle; }
    void ResetView();
    // The text (bytes as character codes) at the current raster position,
    // when there are glyph lists. Call with the context current.
    void DrawText(const char* text);
    // A client point at window depth 0.2 in scene coordinates, through the
    // matrices of the last paint; false without OpenGL.
    bool WindowToScene(int x, int y, double scene[3]);

    // The view state, read by the page and by tests.
    const double* GetRotation() const { return m_rotation; }
    const double* GetRotationBase() const { return m_rotationBase; }
    double GetZoom() const { return m_zoom; }
    double GetZoomBase() const { return m_zoomBase; }
    double GetPanX() const { return m_panX; }
    double GetPanY() const { return m_panY; }
    double GetPanXBase() const { return m_panXBase; }
    double GetPanYBase() const { return m_panYBase; }
    double GetAngleX() const { return m_angleX; }
    double GetAngleY() const { return m_angleY; }
    double GetAngleXBase() const { return m_angleXBase; }
    double GetAngleYBase() const { return m_angleYBase; }
    const float* GetBackground() const { return m_background; }
    unsigned GetFontBase() const { return m_fontBase; }
    std::size_t GetDrawableEntryCount() const { return m_drawables.size(); }

    // Makes this view's context current for the scope's life (see above).
    class CGLScope
    {
    public:
        explicit CGLScope(CGLCtrl& view);
        ~CGLScope();
        CGLScope(const CGLScope&) = delete;
        CGLScope& operator=(const CGLScope&) = delete;
        explicit operator bool() const { return m_current; }

    private:
        CGLCtrl& m_view;
        bool m_current;
    };

    // Mouse flag of the handlers below: the left button is down.
    static constexpr unsigned kLeftButton = 1;

protected:
    virtual void OnPaint();
    // Glyph lists of character codes 0 to 255 from a 12-pixel font of the
    // face (the default font when empty); none when that fails.
    virtual void BuildFontLists(const wxString& faceName);
    // 0 when OpenGL cannot be set up for the window.
    virtual int OnCreate();
    virtual void OnDestroy();
    virtual bool OnEraseBkgnd();
    virtual void OnSize(int cx, int cy);
    virtual void OnLButtonDown(unsigned flags, int x, int y);
    virtual void OnLButtonUp(unsigned flags, int x, int y);
    virtual void OnMouseMove(unsigned flags, int x, int y);
    virtual int InitGL();
    virtual void ApplyRotation();
    virtual void ApplyTranslation();
    virtual void DrawScene();

    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

    CPageGamutInspector* m_owner = nullptr;
    std::unique_ptr<wxGLContext> m_context;
    int m_lighting = 1;
    std::map<std::int32_t, std::unique_ptr<CGLObj>> m_drawables;
    float m_lightness = 50.0f;
    double m_rotation[4] = {0, 0, 0, 0};
    double m_rotationBase[4] = {0, 0, 0, 0};
    double m_zoom = 1.0;
    double m_zoomBase = 1.0;
    double m_panX = 0, m_panY = 0, m_panXBase = 0, m_panYBase = 0;
    double m_angleXBase = 0, m_angleYBase = 0, m_angleX = 0, m_angleY = 0;
    int m_rotationStyle = 0;
    float m_background[3] = {0.25f, 0.25f, 0.25f};
    int m_pixelFormat = 0;
    CTrackball m_trackball;
    int m_mouseMode = 0;
    unsigned m_fontBase = 0;

private:
    struct CPixelFormat;
    CGLCtrl(CPixelFormat&& format, const wxRect& rect, wxWindow* parent, CPageGamutInspector* owner,
            wxWindowID id);
    void ShowUnavailable(wxWindow* parent, const wxRect& rect);
    void CommitDrag();
    void DeleteFontLists();
    void HandlePaint(wxPaintEvent& event);
    void HandleSize(wxSizeEvent& event);
    void HandleMouse(wxMouseEvent& event);
    void HandleCaptureLost(wxMouseCaptureLostEvent& event);

    int m_currentDepth = 0;
    wxWeakRef<wxStaticText> m_unavailable;

    friend class CGLTestCtrl;
};

// A small window that only tests whether an OpenGL context can be made on
// this display (16-bit depth buffer); no view creates it. It clears itself
// to red when painted.
class CGLTestCtrl : public wxGLCanvas
{
public:
    CGLTestCtrl(const wxRect& rect, wxWindow* parent, wxWindowID id);
    ~CGLTestCtrl() override;

    // The test's answer: false when no pixel format or context could be made.
    bool HasGLWindow() const { return m_context != nullptr; }

private:
    CGLTestCtrl(CGLCtrl::CPixelFormat&& format, const wxRect& rect, wxWindow* parent, wxWindowID id);
    void HandlePaint(wxPaintEvent& event);
    void HandleSize(wxSizeEvent& event);

    std::unique_ptr<wxGLContext> m_context;
};

// Whether the X server offers GLX at all.
bool IsOpenGLAvailable();
