#pragma once
// The editor's two image views: CTweakView shows the document's image as it
// looks through the profile as opened, CTweakViewMod as it looks through the
// edited profile. Both share the document's zoom and follow each other's
// scroll position, and turn left clicks into the pointer tools: grab and
// move, zoom in, zoom out, pick a colour.
//
// A view is a window (put it in the frame's splitter) holding an optional
// title strip above a scrolling image canvas; it joins the document as a
// wxView through a small link object and leaves it again when the window is
// destroyed, without the class library's closing of a document that loses its
// last view.

#include <wx/event.h>
#include <wx/window.h>

class CTweakDoc;
class CTweakView;
class wxCursor;
class wxDC;
class wxObject;
class wxView;
class CDibSection;

// Pointer tools.
inline constexpr int kToolNone = 0;
inline constexpr int kToolGrab = 1;
inline constexpr int kToolZoomIn = 2;
inline constexpr int kToolZoomOut = 3;
inline constexpr int kToolPick = 4;

// View commands: preset zooms, zoom out and in, fit and the custom zoom.
inline constexpr int ID_TWEAK_ZOOM_FIT = 41514;
inline constexpr int ID_TWEAK_ZOOM_400 = 41515;
inline constexpr int ID_TWEAK_ZOOM_200 = 41516;
inline constexpr int ID_TWEAK_ZOOM_100 = 41517;
inline constexpr int ID_TWEAK_ZOOM_50 = 41518;
inline constexpr int ID_TWEAK_ZOOM_25 = 41519;
inline constexpr int ID_TWEAK_ZOOM_OUT = 41520;
inline constexpr int ID_TWEAK_ZOOM_IN = 41521;
inline constexpr int ID_TWEAK_ZOOM_CUSTOM = 41561;

// Zoom limits: the largest zoom, the smallest one and the largest image side
// in view pixels.
inline constexpr double kTweakMaxZoom = 9.99;
inline constexpr double kTweakMinZoom = 0.02;
inline constexpr int kTweakMaxViewSide = 32767;

// What the views ask of the window that holds them (the editor frame): the
// pointer tool chosen on its tool bar, the tool whose cursor the views show,
// where colour picking is allowed, and where picked image points go. The
// document finds it as the current editor's frame.
class ITweakViewHost
{
public:
    virtual ~ITweakViewHost() = default;
    // 0 none, 1 grab, 2 zoom in, 3 zoom out, 4 pick colour.
    virtual int GetSelectedTool() const = 0;
    virtual int GetCursorMode() const = 0;
    // The tool in force changed (modifier keys or the tool bar): remember it
    // and give the views their cursors again (CTweakView::UpdateCursor).
    virtual void SetCursorMode(int tool) = 0;
    virtual bool IsPickAllowed(bool afterView) const = 0;
    // An image point under the pointer (click 0) or clicked (click 1).
    virtual void OnImagePointPicked(CTweakDoc* doc, int x, int y, int click) = 0;
};

// The current editor's frame when it holds views; null otherwise.
ITweakViewHost* GetTweakViewHost();

// The cursor of a pointer tool (0-4), loaded once from the program's
// pictures; the standard arrow for other values.
const wxCursor& GetTweakToolCursor(int tool);
// Loads the five cursors now (the editor does this when it is made).
void LoadTweakToolCursors();

class CTweakView : public wxWindow
{
public:
    // A view of doc in parent; caption 0 no title strip, 1 a title strip,
    // 2 a thin one (the editor's m_nViewCaption).
    CTweakView(wxWindow* parent, CTweakDoc* doc, int caption = 2, wxWindowID id = wxID_ANY);
    ~CTweakView() override;
    CTweakView(const CTweakView&) = delete;
    CTweakView& operator=(const CTweakView&) = delete;

    CTweakDoc* GetDocument() const { return m_doc; }
    // Leaves the document (before it is deleted); the view shows white.
    void DetachDocument();
    // The bitmap the view shows: the document's before-editing one here,
    // the after-editing one in CTweakViewMod; null without an image.
    virtual CDibSection* GetBitmap() const;
    // The pointer tool in force for this view, 0-4.
    virtual int GetToolMode() const;
    virtual bool IsAfterView() const { return false; }

    // The title strip's text.
    void SetViewTitle(const wxString& title);
    wxString GetViewTitle() const;

    // The scrolling image area, where clicks land and the image is drawn.
    wxWindow* GetCanvas() const;
    wxSize GetCanvasClientSize() const;

    // Scroll position in view pixels and the scroll range (image size times
    // the zoom).
    wxPoint GetScrollPosition() const { return m_scroll; }
    wxSize GetTotalSize() const { return m_total; }
    void ScrollToPosition(const wxPoint& position);

    // Sets the scroll sizes from the document's image and zoom; with follow,
    // takes the scroll position of the document's other view.
    void UpdateScrollSizes(bool follow);
    // Changes the shared zoom keeping the image point under the canvas
    // position (x, y) where it is; false when refused.
    bool SetZoom(double zoom, int x, int y);
    // Canvas position to image pixel; true inside the image.
    bool ClientToImage(wxPoint& point) const;

    // The view commands above; false for other ids.
    bool DoViewCommand(int id);
    // Shows the cursor of the tool in force.
    void UpdateCursor();

    // The view that last had the pointer's click or the focus among the
    // views of doc (the one the frame's zoom commands go to); null when none.
    static CTweakView* GetActiveView(const CTweakDoc* doc);

    // The document's update with a hint (CTweakUpdateHint); public for the
    // link object.
    void OnDocumentUpdate(CTweakView* sender, long hint, wxObject* object);
    // Draws the visible image into dc, whose origin is the canvas's top left
    // and whose clip box (in view pixels, scroll position included) is clip.
    void DrawImage(wxDC& dc, const wxRect& clip);

protected:
    virtual bool RedrawsOn(long hint) const;
    virtual int TitleStringId() const;

private:
    class Canvas;
    class Link;
    class Strip;
    friend class Canvas;

    void LayoutChildren();
    void AdjustScrollbars();
    void OnSize(wxSizeEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnPaint(wxPaintEvent& event);
    // Scrolls this view on one axis and the other view with it.
    void ScrollBoth(const wxPoint& position);
    void SendToOthers(long hint);
    CTweakView* OtherView() const;
    void Activate();
    void EndDrag();

    CTweakDoc* m_doc = nullptr;
    Link* m_link = nullptr;
    Canvas* m_canvas = nullptr;
    Strip* m_strip = nullptr;
    int m_caption = 0;
    wxString m_title;
    int m_cursorShown = -1;
    wxPoint m_scroll{0, 0};
    wxSize m_total{0, 0};

    // Grab-tool drag.
    bool m_dragging = false;
    wxPoint m_dragStart{0, 0};
    wxPoint m_dragScrollPos{0, 0};
};

class CTweakViewMod : public CTweakView
{
public:
    using CTweakView::CTweakView;
    CDibSection* GetBitmap() const override;
    int GetToolMode() const override;
    bool IsAfterView() const override { return true; }

protected:
    bool RedrawsOn(long hint) const override;
    int TitleStringId() const override;
};
