#pragma once
// Two-dimensional adjuster: a shaped window with a background picture and a
// marker point that the user drags or moves with the arrow keys inside a
// movement region around a centre. The parent is told of moves and of the
// mouse hovering through posted events.

#include "controls/ControlRegion.h"

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/event.h>
#include <wx/window.h>

#include <cstdint>

// A report posted to the parent: wParam is the control's id, lParam the
// packed offset ((dy << 16) | (dx & 0xFFFF)), or -1 when hovering ends.
class CArrowCtrlEvent : public wxCommandEvent
{
public:
    explicit CArrowCtrlEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxCommandEvent(type, id) {}
    wxEvent* Clone() const override { return new CArrowCtrlEvent(*this); }
    int GetDx() const { return static_cast<std::int16_t>(m_lParam & 0xFFFF); }
    int GetDy() const { return static_cast<std::int16_t>((m_lParam >> 16) & 0xFFFF); }
    unsigned m_nMessage = 0;
    long m_wParam = 0;
    std::int32_t m_lParam = 0;
};
wxDECLARE_EVENT(EVT_ARROW_CTRL, CArrowCtrlEvent);

class CArrowCtrl : public wxWindow
{
public:
    static constexpr const char* kWindowClass = "CArrowCtrl";

    CArrowCtrl() = default;
    CArrowCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    ~CArrowCtrl() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = kWindowClass);
    static bool RegisterWindowClass();

    void SetEllipticWindowRegion(const RegionRect& r);
    void SetWindowRegion(const CControlRegion& region);
    bool GetWindowRegion(CControlRegion* region) const;
    void GetWindowRegionBox(RegionRect* box) const;
    void SetEllipticMoveRegion(const RegionRect& r);
    void SetMoveRegion(const CControlRegion& region);
    bool GetMoveRegion(CControlRegion* region) const;
    RegionRect* GetMoveRect(RegionRect* r) const;
    // Returns the previous background, which is then the caller's.
    wxBitmap SetBitmap(const wxBitmap& bitmap);
    void GetOffset(RegionPoint* offset) const;
    void SetOffset(const RegionPoint* offset);
    bool GetValue(double* x, double* y) const;
    void SetValue(double x, double y);
    bool OffsetToValue(const RegionPoint* offset, double* x, double* y) const;
    void SetValueRanges(double xMin, double xMax, double yMin, double yMax);
    void SetChangeMessage(unsigned id) { m_nChangeMessage = id; }
    void SetHoverMessage(unsigned id) { m_nHoverMessage = id; }

    RegionPoint GetPoint() const { return m_point; }
    RegionPoint GetOrigin() const { return m_origin; }
    bool IsDragging() const { return m_bDragging; }
    // Moves p onto the movement region along the line from the origin.
    void ClampToMoveRegion(RegionPoint* p) const;
    // The two ends of the arrow head, in window coordinates.
    static void ArrowHead(RegionPoint origin, RegionPoint point, int size, double spread, RegionPoint* end1,
                          RegionPoint* end2);

    // Owners assign these directly.
    int m_nMarkerSize = 8;
    int m_nPenWidth = 1;
    double m_dHeadSpread = 0.5;
    std::uint32_t m_crPen = 0;
    bool m_bMarkerShown = true;
    int m_nMarkerShape = 1;
    bool m_bKeyboard = true;
    bool m_bFocusDrawing = true;
    wxCursor m_cursor;

private:
    void MovePoint(const RegionPoint& p);
    void Post(unsigned message, std::int32_t lParam);
    void EndHover();
    RegionPoint PackOffset(const RegionPoint& p) const { return {p.x - m_origin.x, m_origin.y - p.y}; }
    static std::int32_t Pack(const RegionPoint& offset)
    {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(offset.y) << 16) |
                                         (static_cast<std::uint32_t>(offset.x) & 0xFFFF));
    }
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);

    wxBitmap m_bitmap;
    int m_nBitmapWidth = 0;
    int m_nBitmapHeight = 0;
    CControlRegion m_shape;
    CControlRegion m_move;
    RegionRect m_moveBox;
    RegionPoint m_point;
    RegionPoint m_origin;
    bool m_bDragging = false;
    bool m_bHoverTracking = false;
    double m_xMin = 0, m_xMax = 100, m_yMin = 0, m_yMax = 100;
    unsigned m_nChangeMessage = 0;
    unsigned m_nHoverMessage = 0;
};
