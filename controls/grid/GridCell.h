#pragma once
// Cells of the grid control. The cell data lives here in plain C++ types so
// the grid's model runs without a display; drawing, measuring and the
// in-place edit are implemented in GridCellDraw.cpp against wx.

#include <cstdint>
#include <string>

class CGridModel;
class CGridInPlaceEdit;
class wxFont;
struct GridDrawContext;

using GridColor = std::uint32_t; // 0x00BBGGRR
using GridLParam = std::intptr_t;

// "Use the default cell's colour".
constexpr GridColor kGridDefaultColor = 0xFF000000u;

// Cell state bits.
constexpr std::uint32_t GVIS_FOCUSED = 0x01;
constexpr std::uint32_t GVIS_SELECTED = 0x02;
constexpr std::uint32_t GVIS_DROPHILITED = 0x04;
constexpr std::uint32_t GVIS_READONLY = 0x08;
constexpr std::uint32_t GVIS_FIXED = 0x10;
constexpr std::uint32_t GVIS_FIXEDROW = 0x20;
constexpr std::uint32_t GVIS_FIXEDCOL = 0x40;
constexpr std::uint32_t GVIS_MODIFIED = 0x80;

// Text layout flags, with the values the owners store in formats.
constexpr std::uint32_t GDT_LEFT = 0x0000;
constexpr std::uint32_t GDT_CENTER = 0x0001;
constexpr std::uint32_t GDT_RIGHT = 0x0002;
constexpr std::uint32_t GDT_VCENTER = 0x0004;
constexpr std::uint32_t GDT_BOTTOM = 0x0008;
constexpr std::uint32_t GDT_WORDBREAK = 0x0010;
constexpr std::uint32_t GDT_SINGLELINE = 0x0020;
constexpr std::uint32_t GDT_NOPREFIX = 0x0800;
constexpr std::uint32_t GDT_END_ELLIPSIS = 0x8000;
constexpr std::uint32_t kGridDefaultFormat = GDT_VCENTER | GDT_SINGLELINE | GDT_NOPREFIX | GDT_END_ELLIPSIS;

// Key codes carried by the edit notifications (the values owners expect).
constexpr unsigned GVK_LBUTTON = 0x01;
constexpr unsigned GVK_BACK = 0x08;
constexpr unsigned GVK_TAB = 0x09;
constexpr unsigned GVK_RETURN = 0x0D;
constexpr unsigned GVK_ESCAPE = 0x1B;
constexpr unsigned GVK_SPACE = 0x20;
constexpr unsigned GVK_PRIOR = 0x21;
constexpr unsigned GVK_NEXT = 0x22;
constexpr unsigned GVK_END = 0x23;
constexpr unsigned GVK_HOME = 0x24;
constexpr unsigned GVK_LEFT = 0x25;
constexpr unsigned GVK_UP = 0x26;
constexpr unsigned GVK_RIGHT = 0x27;
constexpr unsigned GVK_DOWN = 0x28;
constexpr unsigned GVK_DELETE = 0x2E;
constexpr unsigned GVK_F2 = 0x71;

// The font description a cell keeps (what the owner sets; the drawing layer
// turns it into a real font).
struct GridFont
{
    std::string faceName;
    int pointSize = 9;
    int weight = 400; // 400 normal, 700 bold
    bool italic = false;
    int escapement = 0; // tenths of a degree; 900 = vertical text
    bool operator==(const GridFont&) const = default;
};

struct GridSize
{
    int cx = 0;
    int cy = 0;
    bool operator==(const GridSize&) const = default;
};

struct GridPoint
{
    int x = 0;
    int y = 0;
    bool operator==(const GridPoint&) const = default;
};

// Right and bottom are inclusive for cell rectangles, exclusive for client
// areas, as each caller says.
struct GridRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(GridPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const GridRect&) const = default;
};

class CGridCellBase
{
public:
    CGridCellBase() = default;
    virtual ~CGridCellBase() = default;
    CGridCellBase(const CGridCellBase&) = delete;
    CGridCellBase& operator=(const CGridCellBase&) = delete;

    virtual void SetText(const std::string&) {}
    virtual void SetImage(int) {}
    virtual void SetData(GridLParam) {}
    virtual void SetState(std::uint32_t state) { m_nState = state; }
    virtual void SetFormat(std::uint32_t) {}
    virtual void SetTextColor(GridColor) {}
    virtual void SetBackColor(GridColor) {}
    virtual void SetFont(const GridFont*) {}
    virtual void SetMargin(unsigned) {}
    virtual void SetGrid(CGridModel*) {}
    virtual void SetCoords(int, int) {}

    virtual const std::string& GetText() const;
    virtual const std::string& GetTipText() const { return GetText(); }
    virtual int GetImage() const { return -1; }
    virtual GridLParam GetData() const { return 0; }
    virtual std::uint32_t GetState() const { return m_nState; }
    virtual std::uint32_t GetFormat() const;
    virtual GridColor GetTextColor() const { return kGridDefaultColor; }
    virtual GridColor GetBackColor() const { return kGridDefaultColor; }
    virtual const GridFont* GetFont() const;
    // The real font to draw with (GridCellDraw.cpp). Cells with a font of
    // their own share one object, made again at each call.
    virtual const wxFont* GetFontObject() const;
    virtual CGridModel* GetGrid() const { return nullptr; }
    virtual CGridInPlaceEdit* GetEditWnd() const { return nullptr; }
    virtual unsigned GetMargin() const;
    virtual CGridCellBase* GetDefaultCell() const;
    virtual bool IsDefaultFont() const { return true; }
    virtual bool IsEditing() const { return false; }

    bool IsFocused() const { return GetState() & GVIS_FOCUSED; }
    bool IsFixed() const { return GetState() & GVIS_FIXED; }
    bool IsFixedCol() const { return GetState() & GVIS_FIXEDCOL; }
    bool IsFixedRow() const { return GetState() & GVIS_FIXEDROW; }
    bool IsSelected() const { return GetState() & GVIS_SELECTED; }
    bool IsReadOnly() const { return GetState() & GVIS_READONLY; }
    bool IsModified() const { return GetState() & GVIS_MODIFIED; }
    bool IsHighlighted() const { return GetState() & GVIS_DROPHILITED; }

    virtual void CopyFrom(const CGridCellBase& other);
    virtual void Reset() { m_nState = 0; }

    // Drawing and measuring (GridCellDraw.cpp).
    virtual bool Draw(GridDrawContext& ctx, int row, int col, GridRect rect, bool eraseBkgnd);
    virtual bool GetTextRect(GridRect& rect);
    virtual bool GetTipTextRect(GridRect& rect) { return GetTextRect(rect); }
    virtual GridSize GetTextExtent(const std::string& text, GridDrawContext* ctx = nullptr);
    virtual GridSize GetCellExtent(GridDrawContext* ctx);

    // Editing.
    virtual bool Edit(int /*row*/, int /*col*/, GridRect /*rect*/, GridPoint /*point*/, int /*id*/, unsigned /*nChar*/)
    {
        return false;
    }
    virtual bool ValidateEdit(const std::string&) { return true; }
    virtual void EndEdit() {}
    virtual bool PrintCell() { return false; }
    virtual void OnEndEdit() {}

    // Mouse hooks: the grid calls them; no cell of ours reacts.
    virtual void OnMouseEnter() {}
    virtual void OnMouseOver() {}
    virtual void OnMouseLeave() {}
    virtual void OnClick(GridPoint) {}
    virtual void OnClickDown(GridPoint) {}
    virtual void OnRClick(GridPoint) {}
    virtual void OnDblClick(GridPoint) {}
    virtual bool OnSetCursor() { return true; }

protected:
    std::uint32_t m_nState = 0;
};

class CGridCell : public CGridCellBase
{
public:
    CGridCell();
    ~CGridCell() override;

    void SetText(const std::string& text) override { m_strText = text; }
    void SetImage(int image) override { m_nImage = image; }
    void SetData(GridLParam data) override { m_lParam = data; }
    void SetFormat(std::uint32_t format) override { m_nFormat = format; }
    void SetTextColor(GridColor c) override { m_crFgClr = c; }
    void SetBackColor(GridColor c) override { m_crBkClr = c; }
    void SetFont(const GridFont* font) override;
    void SetMargin(unsigned margin) override { m_nMargin = static_cast<int>(margin); }
    void SetGrid(CGridModel* grid) override { m_pGrid = grid; }

    const std::string& GetText() const override { return m_strText; }
    int GetImage() const override { return m_nImage; }
    GridLParam GetData() const override { return m_lParam; }
    std::uint32_t GetFormat() const override;
    GridColor GetTextColor() const override { return m_crFgClr; }
    GridColor GetBackColor() const override { return m_crBkClr; }
    const GridFont* GetFont() const override;
    CGridModel* GetGrid() const override { return m_pGrid; }
    CGridInPlaceEdit* GetEditWnd() const override { return m_pEditWnd; }
    unsigned GetMargin() const override;
    bool IsDefaultFont() const override { return m_plfFont == nullptr; }
    bool IsEditing() const override { return m_bEditing; }

    void Reset() override;

    bool Edit(int row, int col, GridRect rect, GridPoint point, int id, unsigned nChar) override;
    void EndEdit() override;
    void OnEndEdit() override;

protected:
    std::string m_strText;
    GridLParam m_lParam = 0;
    int m_nImage = -1;
    std::uint32_t m_nFormat = 0xFFFFFFFFu;
    GridColor m_crFgClr = kGridDefaultColor;
    GridColor m_crBkClr = kGridDefaultColor;
    GridFont* m_plfFont = nullptr;
    int m_nMargin = -1;
    bool m_bEditing = false;
    CGridModel* m_pGrid = nullptr;
    CGridInPlaceEdit* m_pEditWnd = nullptr;

    friend class CGridInPlaceEdit;
};

// Edited as a whole number.
class CNumberCell : public CGridCell
{
public:
    bool Edit(int row, int col, GridRect rect, GridPoint point, int id, unsigned nChar) override;
    // The text read as a decimal integer; ok (when given) says whether one was read.
    int GetNumber(bool* ok = nullptr) const;
};

// The grid's per-kind defaults. Always reads as read-only; data and state
// setters are ignored.
class CGridDefaultCell : public CGridCell
{
public:
    CGridDefaultCell();

    std::uint32_t GetState() const override { return m_nState | GVIS_READONLY; }
    void SetData(GridLParam) override {}
    void SetState(std::uint32_t) override {}
    void SetFont(const GridFont* font) override;

    void* GetUserPointer() const { return m_pUser; }
    void SetUserPointer(void* p) { m_pUser = p; }
    int GetWidth() const { return m_Size.cx; }
    int GetHeight() const { return m_Size.cy; }
    void SetWidth(int width) { m_Size.cx = width; }
    void SetHeight(int height) { m_Size.cy = height; }

    // Measures a font as (margin, width, height) for the defaults; set by the
    // drawing layer once a display is there. Without it the fixed fall-backs
    // apply.
    struct Metrics
    {
        int margin = 3;
        int width = 40;
        int height = 16;
    };
    using FontMeasurer = bool (*)(const GridFont& font, Metrics& out);
    static void SetFontMeasurer(FontMeasurer measurer, const GridFont& systemFont);
    // The font the defaults start with (the system message font once a
    // display is there).
    static GridFont SystemFont();

private:
    GridSize m_Size{30, 10};
    void* m_pUser = nullptr;
};
