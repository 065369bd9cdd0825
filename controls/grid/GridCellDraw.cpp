// Drawing, measuring and editing of grid cells (the wx side of GridCell.h).

#include "controls/grid/GridCell.h"
#include "controls/grid/GridCtrl.h"
#include "controls/grid/GridInPlaceEdit.h"

#include <wx/app.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>
#include <wx/valtext.h>
#include <wx/control.h>

#include <map>
#include <tuple>

namespace {

// Red sits in the lowest byte, then green, then blue, so 0x00FF8040 becomes red 64, green 128,
// blue 255. A kGridDefaultColor marker would be unpacked like any other number, so callers replace
// it with the default cell's colour first.
wxColour ToWx(GridColor c)
{
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

wxColour Sys(wxSystemColour c)
{
    return wxSystemSettings::GetColour(c);
}

// Real fonts for the descriptions cells keep, made once each.
const wxFont& FontFor(const GridFont& f)
{
    // Entries stay for the life of the process, and std::map does not move its nodes, so the
    // returned reference and pointers taken from it stay valid while other fonts are added.
    static std::map<std::tuple<std::string, int, int, bool, int>, wxFont> cache;
    // Escapement is part of the key but is not put into the wxFont: Draw turns the text itself
    // with DrawRotatedText.
    const auto key = std::make_tuple(f.faceName, f.pointSize, f.weight, f.italic, f.escapement);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // A missing or negative size falls back to 9 points, and a missing weight below to 400, so
        // an empty description still gives a usable font.
        wxFontInfo info(f.pointSize > 0 ? f.pointSize : 9);
        if (!f.faceName.empty())
            info.FaceName(wxString::FromUTF8(f.faceName));
        info.Italic(f.italic);
        wxFont font(info);
        font.SetNumericWeight(f.weight > 0 ? f.weight : 400);
        it = cache.emplace(key, font).first;
    }
    return it->second;
}

// wxRect built from two points includes both corners: left 10 and right 19 give a width of 10.
// Draw relies on this, as its rectangles include their right and bottom pixels.
wxRect ToWxRect(const GridRect& r)
{
    return wxRect(wxPoint(r.left, r.top), wxPoint(r.right, r.bottom));
}

// Fills the rectangle with right and bottom exclusive.
void FillExclusive(wxDC& dc, const GridRect& r, const wxColour& colour)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // Without a pen the brush alone colours the area, so no outline in another colour is left
    // around it.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Outlines the rectangle on its own outermost pixels and leaves the inside alone: left 0 and right
// 10 put the vertical sides at x 0 and 9.
void FrameExclusive(wxDC& dc, const GridRect& r, const wxColour& colour)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    dc.SetPen(wxPen(colour));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Runs as the callback of CGridDefaultCell. It returns false and leaves out untouched while there
// is no application object or usable screen DC.
bool MeasureDefaults(const GridFont& font, CGridDefaultCell::Metrics& out)
{
    if (!wxTheApp)
        return false;
    wxScreenDC dc;
    if (!dc.IsOk())
        return false;
    dc.SetFont(FontFor(font));
    out.margin = dc.GetTextExtent(" ").x;
    const wxSize size = dc.GetTextExtent(" XXXXXXXXXXXX ");
    out.width = size.x;
    // Multiplied before dividing so that the half is kept until the end: a text height of 15 gives
    // 45 / 2 = 22.
    out.height = size.y * 3 / 2;
    return true;
}

} // namespace

// Installs the measuring of default cells once a display is there.
void GridInstallFontMeasurer()
{
    const wxFont sys = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    GridFont font;
    font.faceName = sys.GetFaceName().utf8_string();
    font.pointSize = sys.GetPointSize();
    font.weight = sys.GetNumericWeight();
    font.italic = sys.GetStyle() == wxFONTSTYLE_ITALIC;
    CGridDefaultCell::SetFontMeasurer(&MeasureDefaults, font);
}

// Returns a copy, which shares the font data by reference count. The copy outlives the shared
// object that GetFontObject may point to, and Draw can still compare the data pointers.
wxFont GridFontObject(const CGridCellBase& cell)
{
    const wxFont* font = cell.GetFontObject();
    return font ? *font : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// Looks for the font in three places: the default cell when this cell has none of its own, the
// cache for a default cell of the grid, and a shared static object for other cells. It is null
// only when no font can be found through the default cell.
const wxFont* CGridCellBase::GetFontObject() const
{
    if (IsDefaultFont()) {
        const CGridCellBase* def = GetDefaultCell();
        // The def != this test stops a default cell that is its own default from calling itself
        // without end.
        if (def && def != this && !def->IsDefaultFont())
            return def->GetFontObject();
        const GridFont* f = def ? def->GetFont() : nullptr;
        return f ? &FontFor(*f) : nullptr;
    }
    if (GetGrid() && GetGrid()->IsDefaultCell(this))
        return &FontFor(*GetFont());
    // One object serves all these cells, so the result holds only until the next call for another
    // such cell. Copy it, as GridFontObject does, before asking again.
    static wxFont shared;
    shared = FontFor(*GetFont());
    return &shared;
}

// Paints in layers: background and focus frame, header edges, image, sort arrow, then text. rect
// includes its right and bottom pixels and is passed by value, because each layer shrinks it for
// the next. Returns false, with nothing drawn, without a grid, a DC, a default cell or a proper
// rectangle.
bool CGridCellBase::Draw(GridDrawContext& ctx, int row, int col, GridRect rect, bool eraseBkgnd)
{
    auto* grid = dynamic_cast<CGridCtrl*>(GetGrid());
    if (!grid || !ctx.dc || rect.right < rect.left || rect.bottom < rect.top)
        return false;
    wxDC& dc = *ctx.dc;
    const CGridCellBase* def = GetDefaultCell();
    if (!def)
        return false;
    const wxColour oldText = dc.GetTextForeground();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

    GridColor text = GetTextColor() == kGridDefaultColor ? def->GetTextColor() : GetTextColor();
    GridColor back = GetBackColor();
    wxColour textColour = ToWx(text);
    wxColour backColour;
    bool fill = eraseBkgnd;
    // A cell without its own colour is filled only if the caller asks for it, since
    // CGridCtrl::OnDraw has already painted the default background. A cell with its own colour
    // must fill in any case.
    if (back == kGridDefaultColor) {
        backColour = ToWx(def->GetBackColor());
    } else {
        backColour = ToWx(back);
        fill = true;
    }
    const int gridLines = grid->GetGridLines();

    if (IsFocused() || IsHighlighted()) {
        if (IsSelected()) {
            backColour = Sys(wxSYS_COLOUR_HIGHLIGHT);
            textColour = Sys(wxSYS_COLOUR_HIGHLIGHTTEXT);
            fill = true;
        }
        // The increments here and below turn the inclusive cell rectangle into the exclusive one
        // that the fill and frame helpers expect.
        GridRect r = rect;
        r.right++;
        r.bottom++;
        if (fill)
            FillExclusive(dc, r, backColour);
        // With grid lines on, the frame ends one pixel earlier than the fill. A cell covering 0 to
        // 19 is filled over 20 pixels but framed over 19, which leaves the last column and row of
        // pixels to the line.
        if (gridLines != GVL_NONE) {
            r.right--;
            r.bottom--;
        }
        if (grid->GetFrameFocusCell())
            FrameExclusive(dc, r, textColour);
        dc.SetTextForeground(textColour);
        // Moves the content in by the width of the focus frame.
        rect.left++;
        rect.top++;
        rect.right--;
        rect.bottom--;
    } else if (IsSelected()) {
        // A selection without focus takes the system highlight colours, even where the cell has
        // colours of its own.
        GridRect r = rect;
        r.right++;
        r.bottom++;
        FillExclusive(dc, r, Sys(wxSYS_COLOUR_HIGHLIGHT));
        dc.SetTextForeground(Sys(wxSYS_COLOUR_HIGHLIGHTTEXT));
    } else {
        if (fill) {
            GridRect r = rect;
            r.right++;
            r.bottom++;
            FillExclusive(dc, r, backColour);
        }
        dc.SetTextForeground(textColour);
    }

    // Fixed cells get a two-tone edge. It looks sunken in the row or column of the focus cell when
    // tracking is on, and raised otherwise.
    if (IsFixed() && gridLines != GVL_NONE) {
        const CCellID focus = grid->GetFocusCell();
        if (grid->GetTrackFocusCell() && grid->IsValid(focus) && (focus.row == row || focus.col == col)) {
            // Sunken inner edge.
            dc.SetPen(wxPen(Sys(wxSYS_COLOUR_3DSHADOW)));
            dc.DrawLine(rect.right, rect.top, rect.left, rect.top);
            // DrawLine leaves out its end point, hence the extra 1 to reach the bottom pixel.
            dc.DrawLine(rect.left, rect.top, rect.left, rect.bottom + 1);
            dc.SetPen(wxPen(Sys(wxSYS_COLOUR_3DHIGHLIGHT)));
            dc.DrawLine(rect.right, rect.top, rect.right, rect.bottom);
            dc.DrawLine(rect.right, rect.bottom, rect.left, rect.bottom);
        } else {
            dc.SetPen(wxPen(Sys(wxSYS_COLOUR_3DHIGHLIGHT)));
            dc.DrawLine(rect.right, rect.top, rect.left, rect.top);
            dc.DrawLine(rect.left, rect.top, rect.left, rect.bottom);
            dc.SetPen(wxPen(Sys(wxSYS_COLOUR_3DDKSHADOW)));
            dc.DrawLine(rect.right, rect.top, rect.right, rect.bottom);
            dc.DrawLine(rect.right, rect.bottom, rect.left, rect.bottom);
        }
        rect.left++;
        rect.top++;
        rect.right--;
        rect.bottom--;
    }

    // When printing, the font already selected in the DC is kept, so the printing caller must
    // choose it.
    if (!ctx.printing) {
        const wxFont font = GridFontObject(*this);
        // Font equality would measure both fonts: compare the shared data.
        if (dc.GetFont().GetRefData() != font.GetRefData())
            dc.SetFont(font);
    }

    const int margin = static_cast<int>(GetMargin());
    rect.left += margin;
    rect.right -= margin;

    wxImageList* images = grid->GetImageList();
    if (images && GetImage() >= 0 && GetImage() < images->GetImageCount()) {
        int w = 0, h = 0;
        images->GetSize(GetImage(), w, h);
        // The image may use the margins taken off above but must otherwise fit. With 32 pixels
        // left and a margin of 4, the limit is 40, so an image up to 39 wide is drawn and a wider
        // one is left out.
        if (w + 1 <= rect.right - rect.left + 1 + 2 * margin && h + 1 <= rect.bottom - rect.top + 1)
            images->Draw(GetImage(), dc, rect.left, rect.top, wxIMAGELIST_DRAW_NORMAL);
    }

    if (row == 0 && col == grid->GetSortColumn()) {
        // The arrow is sized from the font and reduced for low rows: a text height of 16 gives 12,
        // and if only 11 pixels are free it becomes 7. A size of zero or less draws no arrow.
        int s = dc.GetTextExtent("M").y - 4;
        const int height = rect.bottom - rect.top + 1;
        if (s >= height)
            s = height - 4;
        const GridFont* font = GetFont();
        const bool vertical = font && font->escapement == 900;
        if (s > 0 && rect.left + s < rect.right + 2 * margin) {
            const int x = vertical ? (rect.left + rect.right - s) / 2 : rect.right - s;
            const int y = rect.bottom - s - 2;
            wxPoint tri[3];
            if (grid->GetSortAscending()) {
                tri[0] = wxPoint(x, y + s); tri[1] = wxPoint(x + s / 2, y); tri[2] = wxPoint(x + s, y + s);
            } else {
                tri[0] = wxPoint(x, y); tri[1] = wxPoint(x + s / 2, y + s); tri[2] = wxPoint(x + s, y);
            }
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.SetPen(wxPen(Sys(wxSYS_COLOUR_BTNHIGHLIGHT)));
            // The light triangle goes one pixel down and right and the dark one is drawn over it,
            // which gives an engraved look. The order matters where they overlap.
            dc.DrawPolygon(3, tri, 1, 1);
            dc.SetPen(wxPen(Sys(wxSYS_COLOUR_BTNSHADOW)));
            dc.DrawPolygon(3, tri);
            // Takes the arrow's width from the text so that they do not overlap. Over vertical
            // text the arrow is centred and takes no width.
            if (!vertical)
                rect.right -= s;
        }
    }

    // Adjusts rect in place to the text area. Its return value is not used, so the width test
    // below catches an area with no room.
    GetTextRect(rect);
    const std::string& str = GetText();
    if (!str.empty() && rect.right >= rect.left) {
        const wxRect box = ToWxRect(rect);
        wxString label = wxString::FromUTF8(str);
        const std::uint32_t format = GetFormat();
        const GridFont* font = GetFont();
        const int escapement = font ? font->escapement : 0;
        wxSize extent = dc.GetTextExtent(label);
        // Measuring is the cost of a cell: shorten and clip only what overflows.
        if (escapement == 0 && extent.x > box.width && (format & GDT_END_ELLIPSIS) &&
            ((format & GDT_SINGLELINE) || !(format & GDT_WORDBREAK))) {
            label = wxControl::Ellipsize(label, dc, wxELLIPSIZE_END, box.width);
            extent = dc.GetTextExtent(label);
        }
        if (escapement == 900 || escapement == -900) {
            // Vertical text runs bottom to top (900) or top to bottom (-900).
            const wxSize turned(extent.y, extent.x);
            // The measured size is swapped because the text is turned. DrawRotatedText starts
            // where the first letter begins, so text at 90 degrees starts from the bottom left and
            // text at -90 from the top right.
            int x = box.x + (box.width - turned.x) / 2;
            int y = box.y + (box.height - turned.y) / 2;
            wxDCClipper clip(dc, box);
            if (escapement == 900)
                dc.DrawRotatedText(label, x, y + turned.y, 90.0);
            else
                dc.DrawRotatedText(label, x + turned.x, y, -90.0);
        } else {
            // Centred text wider than the box starts left of it: 70 pixels in a box of 50 begin 10
            // pixels early, and the clipper below cuts both ends.
            int x = box.x, y = box.y;
            if (format & GDT_CENTER)
                x += (box.width - extent.x) / 2;
            else if (format & GDT_RIGHT)
                x += box.width - extent.x;
            if (format & GDT_VCENTER)
                y += (box.height - extent.y) / 2;
            else if (format & GDT_BOTTOM)
                y += box.height - extent.y;
            if (extent.x > box.width || extent.y > box.height) {
                wxDCClipper clip(dc, box);
                dc.DrawText(label, x, y);
            } else {
                dc.DrawText(label, x, y);
            }
        }
    }

    // The font stays for the next cell; the painter restores it at the end.
    dc.SetTextForeground(oldText);
    return true;
}

// Measures the text in the cell's font and adds margins. Empty text, or a grid with no window and
// no DC given, yields the size of the default cell, or zero when there is none.
GridSize CGridCellBase::GetTextExtent(const std::string& text, GridDrawContext* ctx)
{
    auto* grid = dynamic_cast<CGridCtrl*>(GetGrid());
    auto* def = dynamic_cast<CGridDefaultCell*>(GetDefaultCell());
    const GridSize fallback = def ? GridSize{def->GetWidth(), def->GetHeight()} : GridSize{};
    std::unique_ptr<wxClientDC> own;
    wxDC* dc = ctx ? ctx->dc : nullptr;
    if (text.empty())
        return fallback;
    if (!dc) {
        if (!grid || !grid->GetHandle())
            return fallback;
        // Owned by own, so the temporary DC lives until the method returns. It needs a created
        // window, which the handle test ensures.
        own = std::make_unique<wxClientDC>(grid);
        dc = own.get();
    }
    const wxFont oldFont = dc->GetFont();
    dc->SetFont(GridFontObject(*this));
    const std::uint32_t format = GetFormat();
    wxSize size;
    const wxString str = wxString::FromUTF8(text);
    // Without word breaking the text is measured as one piece. Otherwise only explicit newlines
    // split it: the widest line plus 1 gives the width and the line heights add up.
    if (!(format & GDT_WORDBREAK) || (format & GDT_SINGLELINE)) {
        size = dc->GetTextExtent(str);
    } else {
        int width = 0, height = 0;
        wxStringTokenizer lines(str, "\n", wxTOKEN_RET_EMPTY_ALL);
        while (lines.HasMoreTokens()) {
            const wxSize line = dc->GetTextExtent(lines.GetNextToken());
            width = std::max(width, line.x + 1);
            height += line.y;
        }
        size = wxSize(width, height);
    }
    dc->SetFont(oldFont);
    const int margin = static_cast<int>(GetMargin());
    // With a margin of 3, text of 50 by 14 becomes 62 by 20. For vertical text the sides are then
    // swapped to 20 by 62, and the height gets 12 more, giving 74.
    size.x += 4 * margin;
    size.y += 2 * margin;
    const GridFont* font = GetFont();
    if (font && (font->escapement == 900 || font->escapement == -900)) {
        std::swap(size.x, size.y);
        size.y += 4 * margin;
    }
    return GridSize{size.x, size.y};
}

// Adds the image beside the text: widths are summed and the larger height wins. The column and row
// auto-sizing of CGridCtrl takes its maximum from this.
GridSize CGridCellBase::GetCellExtent(GridDrawContext* ctx)
{
    GridSize size = GetTextExtent(GetText(), ctx);
    auto* grid = dynamic_cast<CGridCtrl*>(GetGrid());
    if (grid && grid->GetImageList() && GetImage() >= 0 && GetImage() < grid->GetImageList()->GetImageCount()) {
        int w = 0, h = 0;
        grid->GetImageList()->GetSize(GetImage(), w, h);
        size.cx += w;
        size.cy = std::max(size.cy, h);
    }
    return size;
}

namespace {

// Right is tested first and so wins if both bits are set. Zero leaves the edit at its default left
// alignment.
long EditStyleFor(std::uint32_t format)
{
    if (format & GDT_RIGHT)
        return wxTE_RIGHT;
    if (format & GDT_CENTER)
        return wxTE_CENTER;
    return 0;
}

} // namespace

// The first call opens the edit control over the cell and passes on the key that started it. Calls
// made while it is open type the character into it instead, and codes below 0x20 are dropped
// because they are control keys.
bool CGridCell::Edit(int row, int col, GridRect rect, GridPoint, int id, unsigned nChar)
{
    if (m_bEditing) {
        if (m_pEditWnd && nChar >= 0x20)
            m_pEditWnd->WriteText(wxString(wxUniChar(nChar)));
        return true;
    }
    m_bEditing = true;
    auto* grid = dynamic_cast<CGridCtrl*>(m_pGrid);
    if (!grid || !grid->GetHandle())
        return true;
    m_pEditWnd = CGridInPlaceEdit::Create(grid, rect, EditStyleFor(GetFormat()), id, row, col, m_strText, nChar);
    return true;
}

// Works like CGridCell::Edit but also hands over explicit colours and asks for digits only.
bool CNumberCell::Edit(int row, int col, GridRect rect, GridPoint, int id, unsigned nChar)
{
    if (m_bEditing) {
        if (m_pEditWnd && nChar >= 0x20)
            m_pEditWnd->WriteText(wxString(wxUniChar(nChar)));
        return true;
    }
    m_bEditing = true;
    auto* grid = dynamic_cast<CGridCtrl*>(m_pGrid);
    if (!grid || !grid->GetHandle())
        return true;
    const CGridCellBase* def = GetDefaultCell();
    // The default marker must be resolved to the default cell's real colour here, as it is not a
    // colour to paint with.
    const GridColor text = m_crFgClr == kGridDefaultColor && def ? def->GetTextColor() : m_crFgClr;
    const GridColor back = m_crBkClr == kGridDefaultColor && def ? def->GetBackColor() : m_crBkClr;
    // Digits only, as a number edit takes.
    m_pEditWnd = CGridInPlaceEdit::Create(grid, rect, EditStyleFor(GetFormat()), id, row, col, m_strText, nChar,
                                          text, back, true);
    return true;
}

// Asks the edit window to finish and does nothing if none is open.
void CGridCell::EndEdit()
{
    if (m_pEditWnd)
        m_pEditWnd->EndEdit();
}
