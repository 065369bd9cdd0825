/*
 * Declares the editor window, its notification event and two variants. CCurveWindow owns an array
 * of CCurve objects; CCurveWindowEx and CCurveWindowDouble override SetCurveCount to fill that
 * array with their own curve class and inherit the rest. Curves are addressed by index and start
 * hidden, so an owner sets points and calls ShowCurve before one can be seen or edited. It then
 * handles EVT_CURVE_NOTIFY and reads the packed fields through the getters of the event.
 */
#pragma once
// Curve editor: a square plotting area (logical 0..10000 on both axes, y up)
// with a grid and up to 16 curves. The owner learns of every change through
// one notification event carrying the message id, the packed curve index and
// value, and the code.

#include "core/Curve.h"

#include <wx/event.h>
#include <wx/window.h>

#include <array>
#include <cstdint>

class wxDC;

class CCurveNotifyEvent : public wxCommandEvent
{
public:
    explicit CCurveNotifyEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxCommandEvent(type, id) {}
    // wxWidgets clones events that it queues; without this override the copy would be a plain
    // wxCommandEvent without the packed fields.
    wxEvent* Clone() const override { return new CCurveNotifyEvent(*this); }
    int GetCurveIndex() const { return static_cast<int>(m_wParam & 0xFFFF); }
    // Reads back as 0..65535, since the sign is lost in packing.
    int GetValue() const { return static_cast<int>((m_wParam >> 16) & 0xFFFF); }
    int GetCode() const { return static_cast<int>(m_lParam); }

    unsigned m_nMessage = 0;     // the owner's message id
    std::uint32_t m_wParam = 0;  // (value << 16) | (curve & 0xFFFF)
    long m_lParam = 0;           // code
};
wxDECLARE_EVENT(EVT_CURVE_NOTIFY, CCurveNotifyEvent);

enum : int
{
    // The value is the x of the current point in logical units.
    CURVE_NOTIFY_CURRENT = 0,
    // The value is the curve's point count, as it is for CURVE_NOTIFY_DONE.
    CURVE_NOTIFY_CHANGED = 1,
    // Closes a change, whether a whole drag or a single arrow key press, so costly work can wait
    // for it.
    CURVE_NOTIFY_DONE = 2,
    // The value is the index the point had before it was removed.
    CURVE_NOTIFY_REMOVED = 3,
    // The value is the index of the current point after a press that added one.
    CURVE_NOTIFY_ADDED = 4,
};

// Window-level behaviour flags; the low byte is every curve's flags.
enum : std::uint32_t
{
    // Lies in the low byte, so it is handed to the curves as well as tested by the window's key
    // handler.
    kCurveWndEndsKeyX = 0x40,
    kCurveWndDefault = 0x1000,
    kCurveWndHideMarkersReadOnly = 0x2000,
    kCurveWndHideDisabled = 0x4000,
    // A press that hits no curve leaves the selection as it is.
    kCurveWndKeepSelection = 0x8000,
    kCurveWndIgnoreMisses = 0x10000,
};

class CCurveWindow : public wxWindow
{
public:
    static constexpr int kMaxCurves = 16;
    static constexpr const char* kWindowClass = "CCurveWindow";

    explicit CCurveWindow(int nCurves = 4);
    CCurveWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int nCurves = 4);
    ~CCurveWindow() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = kWindowClass);

    // Makes the class known to XRC dialogs (custom controls named by class).
    static bool RegisterWindowClass();

    // Virtual so that each window type creates its own curve class. The count can grow but not
    // shrink.
    virtual void SetCurveCount(int n);
    virtual void DrawTo(wxDC* dc);

    void SetEditable(bool editable) { m_bEditable = editable; }
    bool IsEditable() const { return m_bEditable; }
    bool SelectCurve(int i, bool select);
    bool IsCurveSelected(int i) const;
    void ShowCurve(int i, bool show);
    bool IsCurveVisible(int i) const;
    void SetCompanionWindows(void* p1, void* p2)
    {
        m_pCompanion1 = p1;
        m_pCompanion2 = p2;
    }
    int SetCurvePoints(int i, const double* xs, const double* ys, int n, bool keepCurrent);
    int GetCurvePoints(int i, double* xs, double* ys, int n) const;
    int GetPointCount(int i) const;
    void ResetCurves();
    bool MoveCurrentPoint(double x, double y, int i);
    bool SetCurrentPoint(int i, int point);
    bool GetPoint(double* x, double* y, int i, int point) const;
    bool GetCurrentPoint(double* x, double* y, int* curve, int* point) const;
    bool SampleCurve(double* xs, double* ys, int n, int i) const;
    bool DeletePoint(int i, int point);
    void SetCurveColor(int i, CurveColor colour);
    void SetBackgroundColor(long colour);
    void SetSmoothing(bool smooth);
    void SetCurvePenWidths(int selectedPx, int otherPx, int i);
    void ModifyCurveFlags(std::uint32_t remove, std::uint32_t add);
    void SetPointMarkers(int shape, CurveColor marker, CurveColor current, int markerPx, int currentPx);

    int GetCurveCount() const { return m_nCurveCount; }
    // The window keeps ownership and the pointer dies with it. An invalid index gives null.
    CCurve* GetCurve(int i) const { return ValidIndex(i) ? m_curves[i] : nullptr; }
    std::uint32_t GetFlags() const { return m_dwFlags; }
    bool IsDragging() const { return m_bDragging; }
    // The conversions of mouse positions and of drawing.
    CurvePoint ClientToLogical(const wxPoint& p) const;
    wxPoint LogicalToClient(const CurvePoint& p) const;

    // Owners assign these directly.
    CurveColor m_crGrid = 0xC0C0C0;
    // Counts the cells, not the lines; values below 1 are drawn as 1, for rows too.
    int m_nGridColumns = 10;
    int m_nGridRows = 10;
    // Copied into m_nMessage of the events sent, so an owner can tell several editors apart.
    unsigned m_nNotifyMessage = 0x400;
    void* m_pCompanion1 = nullptr;
    void* m_pCompanion2 = nullptr;

protected:
    template <class T>
    void GrowCurves(int n);
    bool ValidIndex(int i) const { return i >= 0 && i < m_nCurveCount; }
    int FirstSelected() const;
    // Both false when the owner destroyed the window meanwhile.
    bool Notify(int i, int code, int value);
    bool NotifyCurrent(int i);
    void RedrawRequest();
    int PixelsToLogical(int px) const;

private:
    void Init(int nCurves);
    void PaintScene(wxDC& dc, const wxSize& size);
    void EndDragOnFocusLoss();
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnSize(wxSizeEvent& event);

    bool m_bEditable = true;
    // 0x3000 is kCurveWndDefault with kCurveWndHideMarkersReadOnly, so markers vanish when editing
    // is switched off. The low byte starts empty.
    std::uint32_t m_dwFlags = 0x3000;
    bool m_bDoubleBuffer = true;
    bool m_bDragging = false;
    // Owned pointers, deleted by the destructor. Slots from m_nCurveCount on are null.
    std::array<CCurve*, kMaxCurves> m_curves{};
    int m_nAllocated = 0;
    // Uses the same index as m_curves. Visibility is kept here, while the selected state lives in
    // the curve itself.
    std::array<bool, kMaxCurves> m_shown{};
    int m_nCurveCount = 0;
    long m_crBackground = -1;
    bool m_bInitialised = false;
    int m_nPendingCurves = 4;
};

// Holds CCurveEx curves, which can take a sampler callback from the owner.
class CCurveWindowEx : public CCurveWindow
{
public:
    // Hides the base class's name; the XRC handler reads it through the concrete type to decide
    // which window to build.
    static constexpr const char* kWindowClass = "CCurveWindowEx";
    explicit CCurveWindowEx(int nCurves = 4);
    CCurveWindowEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int nCurves = 4);
    static bool RegisterWindowClass();
    void SetCurveCount(int n) override;
    void SetCurveCallback(CurveSampler callback, void* userData);
};

// Inherits SetCurveCallback, which reaches those of its curves that are CCurveEx objects.
class CCurveWindowDouble : public CCurveWindowEx
{
public:
    static constexpr const char* kWindowClass = "CCurveWindowDouble";
    explicit CCurveWindowDouble(int nCurves = 4);
    CCurveWindowDouble(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int nCurves = 4);
    static bool RegisterWindowClass();
    void SetCurveCount(int n) override;
};
