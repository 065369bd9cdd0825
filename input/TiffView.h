#pragma once
// A view of a CTiffDoc: draws the whole image or a chosen part of it into a
// chosen rectangle of the window, with a border, up to four marker icons on
// image points and a cursor of its own. It takes the place of a template's
// owner-drawn button and, like that button, tells its parent of clicks
// (wxEVT_BUTTON with its id). A left click places the active marker.

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/window.h>

#include <memory>

class CTiffDoc;

// Left, top, right, bottom as the view's rectangles are kept.
struct ViewRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    wxRect ToWx() const { return wxRect(left, top, right - left, bottom - top); }
    bool operator==(const ViewRect&) const = default;
};

class CTiffView : public wxWindow
{
public:
    struct Marker
    {
        wxBitmap icon;
        int hotX = 0, hotY = 0;
        int x = -1, y = -1;            // image point
        int offsetX = 0, offsetY = 0;  // from the display rectangle's corner, when drawn
        bool shown = false;
    };

    explicit CTiffView(bool scrolling = false);
    ~CTiffView() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    // Takes over control: made in its place with its id and name; the
    // control goes.
    bool SubclassDlgItem(wxWindow* control);
    void SetDocument(std::shared_ptr<CTiffDoc> doc);
    CTiffDoc* GetDocument() const { return m_doc.get(); }

    virtual void SetDisplayRect(int left, int top, int right, int bottom, bool keepAspect);
    virtual ViewRect GetDisplayRect() const { return m_display; }
    // The source is cut to the image; answers what UpdateScrollBars does.
    virtual int SetSourceRect(int left, int top, int right, int bottom, bool repaint);
    virtual ViewRect GetSourceRect() const;
    virtual ViewRect GetInnerClientRect() const;
    virtual void SetOpaque(bool opaque);
    virtual bool SetBorder(const wxColour& colour, int width);
    virtual void SetCursorId(int id);
    virtual bool SetMarkerIcon(int iconId, int hotX, int hotY, int marker);
    virtual void SetActiveMarker(int marker) { m_activeMarker = marker; }
    virtual bool GetMarker(wxPoint& point, int marker) const;
    virtual void SetMarker(int x, int y, int marker);
    virtual int UpdateScrollBars();
    virtual void ClientToImage(wxPoint& point) const;

    bool IsOpaque() const { return m_bOpaque; }
    int GetBorderWidth() const { return m_nBorder; }
    const Marker& GetMarkerInfo(int marker) const { return m_markers[marker]; }
    int GetActiveMarker() const { return m_activeMarker; }
    bool HasCursor() const { return m_cursor.IsOk(); }
    // What the view shows, drawn into dc (client coordinates); the crop
    // squares over the view paint their inside from it.
    void RenderClient(wxDC& dc);
    const wxBitmap& GetBacking() const { return m_backing; }

private:
    void OnPaint(wxPaintEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);
    void OnSize(wxSizeEvent&);
    void EnsureRects();

    std::shared_ptr<CTiffDoc> m_doc;
    ViewRect m_display;
    bool m_bDisplaySet = false;
    ViewRect m_source;
    bool m_bSourceSet = false;
    wxCursor m_cursor;
    Marker m_markers[4];
    int m_activeMarker = 0;
    bool m_bScrolling;
    int m_nBorder = 0;
    wxColour m_borderColour = *wxBLACK;
    bool m_bOpaque = false;
    bool m_bPressed = false;
    // The scaled picture of the last paint and what it was made for.
    wxBitmap m_picture;
    ViewRect m_pictureSource;
    wxSize m_pictureSize;
    const void* m_pictureOf = nullptr;
    wxBitmap m_backing;
};

// Pictures of the crop marks and cursors: the icon or cursor id's bitmap with
// magenta as its transparent colour.
wxBitmap LoadMarkerBitmap(int id);
wxCursor LoadPageCursor(int id, int hotX, int hotY);
