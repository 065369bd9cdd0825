#pragma once
// The grid control: a plain window (window name "QuarelGridCtrl") that draws
// the cells of its model, scrolls the non-fixed part with the window's own
// scroll bars, selects and edits cells, and tells its owner through the
// grid events below.

#include "controls/grid/GridModel.h"

#include <wx/event.h>
#include <wx/imaglist.h>
#include <wx/timer.h>
#include <wx/window.h>

class wxDC;

// One notification to the owner; Code() is the grid's notification code.
// Handlers answer through SetResult (a negative answer refuses an edit).
class CGridNotifyEvent : public wxCommandEvent
{
public:
    CGridNotifyEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxCommandEvent(type, id) {}
    wxEvent* Clone() const override { return new CGridNotifyEvent(*this); }

    int Code() const { return m_code; }
    int GetRow() const { return m_row; }
    int GetCol() const { return m_col; }
    long GetResult() const { return m_result; }
    void SetResult(long result) { m_result = result; }
    // Display-info requests: the record to fill in (valid during the call).
    GridDispInfo* GetDispInfo() const { return m_dispInfo; }
    // Cache hints: the cells about to be asked for.
    const CCellRange& GetRange() const { return m_range; }
    // Edit changes: the in-place edit.
    wxWindow* GetEditWindow() const { return m_editWindow; }

    int m_code = 0;
    int m_row = -1;
    int m_col = -1;
    long m_result = 0;
    GridDispInfo* m_dispInfo = nullptr;
    CCellRange m_range;
    wxWindow* m_editWindow = nullptr;
};

wxDECLARE_EVENT(EVT_GRID_SELCHANGING, CGridNotifyEvent);   // -100
wxDECLARE_EVENT(EVT_GRID_SELCHANGED, CGridNotifyEvent);    // -101
wxDECLARE_EVENT(EVT_GRID_BEGINLABELEDIT, CGridNotifyEvent); // -105
wxDECLARE_EVENT(EVT_GRID_ENDLABELEDIT, CGridNotifyEvent);   // -106
wxDECLARE_EVENT(EVT_GRID_CLICK, CGridNotifyEvent);          // -2
wxDECLARE_EVENT(EVT_GRID_DBLCLK, CGridNotifyEvent);         // -3
wxDECLARE_EVENT(EVT_GRID_RCLICK, CGridNotifyEvent);         // -5
wxDECLARE_EVENT(EVT_GRID_CACHEHINT, CGridNotifyEvent);      // -113
wxDECLARE_EVENT(EVT_GRID_GETDISPINFO, CGridNotifyEvent);    // -150
wxDECLARE_EVENT(EVT_GRID_EDITCHANGE, CGridNotifyEvent);     // -198

// The event type that carries a notification code.
wxEventType GridEventTypeForCode(int code);

// What a cell draws with.
struct GridDrawContext
{
    wxDC* dc = nullptr;
    bool printing = false;
};

class CGridCtrl : public wxWindow, public CGridModel
{
public:
    static constexpr const char* kWindowClass = "QuarelGridCtrl";

    CGridCtrl(int nRows = 0, int nCols = 0, int nFixedRows = 0, int nFixedCols = 0);
    CGridCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, int nRows = 0, int nCols = 0, int nFixedRows = 0,
              int nFixedCols = 0);
    ~CGridCtrl() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // Makes "QuarelGridCtrl" known to the dialog resources; true once done.
    static bool RegisterWindowClass();

    // The window that receives the notifications (the parent when unset).
    void SetOwner(wxWindow* owner) { m_owner = owner; }
    wxWindow* GetOwnerWindow() const;

    bool SetFont(const wxFont& font) override;
    void SetImageList(wxImageList* list) { m_pImageList = list; }
    wxImageList* GetImageList() const { return m_pImageList; }

    virtual void OnDraw(wxDC& dc, const wxRect& clip);
    bool RedrawCell(int row, int col) override;
    bool AutoSizeColumn(int col, int style = 0, bool resize = true);
    bool AutoSizeRow(int row, bool resize = true);
    void ExpandLastColumn();
    int GetWheelScrollLines() const { return m_nRowsPerWheelNotch; }
    void SetWheelScrollLines(int lines) { m_nRowsPerWheelNotch = lines; }

    // Counters for measuring: cells drawn by the last paint.
    int GetCellsDrawnLastPaint() const { return m_cellsDrawn; }
    // The column or row a border drag is showing (-1 none).
    int GetDragLine() const { return m_dragLine; }

    void SysColorChanged();

protected:
    bool HasWindow() const override;
    GridRect ClientRect() const override;
    long NotifyOwner(GridNotify& nm) override;
    long NotifyCacheHint(GridCacheHint& hint) override;
    long SendDispInfoRequest(GridDispInfo& info) override;
    void Invalidate(const GridRect* rect) override;
    void ApplyScrollInfo(int bar, int max, int page) override;
    void ApplyScrollPos(int bar, int pos) override;
    int ScrollBarWidth() const override;
    int ScrollBarHeight() const override;
    bool IsShiftHeld() const override;
    void OnSetWaitCursor(bool on) override;
    bool ImageSize(GridSize& size) const override;
    void KeyboardFocusSave() override;
    void KeyboardFocusRestore() override;
    void ReportOutOfMemory() override;

private:
    void Init();
    void ApplyFontToDefaults(const wxFont& font);
    long Dispatch(CGridNotifyEvent& event);
    // A notification from a mouse handler; false when the owner destroyed
    // the grid meanwhile (the handler must then stop at once).
    bool NotifyFromMouse(int row, int col, int code);
    void FillBackground(wxDC& dc, const wxRect& clip, const GridRect& visible);

    void OnPaint(wxPaintEvent& event);
    void OnEraseBkgnd(wxEraseEvent& /*event*/) {}
    void OnSize(wxSizeEvent& event);
    void OnScrollWin(wxScrollWinEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnLButtonDown(wxMouseEvent& event);
    void OnLButtonUp(wxMouseEvent& event);
    void OnLButtonDblClk(wxMouseEvent& event);
    void OnRButtonUp(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDownEvent(wxKeyEvent& event);
    void OnCharEvent(wxKeyEvent& event);
    void OnSysColourChanged(wxSysColourChangedEvent& event);
    void OnSelectAllCommand(wxCommandEvent& event);
    void OnUpdateSelectAll(wxUpdateUIEvent& event);
    void OnEndInPlaceEditEvent(CGridNotifyEvent& event);
    void OnEditTextChanged(wxCommandEvent& event);
    void StopAutoScroll();

    wxWindow* m_owner = nullptr;
    wxImageList* m_pImageList = nullptr;
    wxTimer m_autoScrollTimer;
    int m_nTimerID = 0;
    int m_dragLine = -1;     // x (column drag) or y (row drag) of the drag band
    bool m_beingDeleted = false;
    int m_cellsDrawn = 0;
    wxWindow* m_savedFocus = nullptr;
    int m_focusSaveDepth = 0;
    wxSize m_lastClientSize;

    friend class CGridInPlaceEdit;
};
