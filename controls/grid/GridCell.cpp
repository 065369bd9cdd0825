/*
 * Stores what a grid cell holds and works out what it inherits. A format, font or margin left
 * unset is looked up through the cell's grid, which picks the default cell for the row and column
 * kind; without a grid the lookup ends in 0 or null. Colours differ: their getters hand out
 * kGridDefaultColor unresolved. Default cells carry their own format and font, and take margin and
 * size from one shared measurer or its fall-backs.
 */
#include "controls/grid/GridCell.h"

#include "controls/grid/GridModel.h"

#include <cstdio>

namespace {
// GetText returns a reference, so the empty text must outlive the call.
const std::string kEmpty;
CGridDefaultCell::FontMeasurer g_measurer = nullptr;
GridFont g_systemFont{"Sans", 9, 400, false, 0};
} // namespace

const std::string& CGridCellBase::GetText() const
{
    return kEmpty;
}

std::uint32_t CGridCellBase::GetFormat() const
{
    const CGridCellBase* def = GetDefaultCell();
    return def ? def->GetFormat() : 0;
}

const GridFont* CGridCellBase::GetFont() const
{
    const CGridCellBase* def = GetDefaultCell();
    return def ? def->GetFont() : nullptr;
}

unsigned CGridCellBase::GetMargin() const
{
    const CGridCellBase* def = GetDefaultCell();
    return def ? def->GetMargin() : 0;
}

CGridCellBase* CGridCellBase::GetDefaultCell() const
{
    CGridModel* grid = GetGrid();
    if (!grid)
        return nullptr;
    const std::uint32_t s = GetState();
    return grid->GetDefaultCell((s & GVIS_FIXEDROW) != 0, (s & GVIS_FIXEDCOL) != 0);
}

void CGridCellBase::CopyFrom(const CGridCellBase& other)
{
    SetGrid(other.GetGrid());
    SetText(other.GetText());
    SetImage(other.GetImage());
    SetData(other.GetData());
    SetState(other.GetState());
    SetFormat(other.GetFormat());
    SetTextColor(other.GetTextColor());
    SetBackColor(other.GetBackColor());
    // Null lets the copy go on following its default cell; passing GetFont's answer would give it
    // a font of its own.
    SetFont(other.IsDefaultFont() ? nullptr : other.GetFont());
    SetMargin(other.GetMargin());
}

bool CGridCellBase::GetTextRect(GridRect& rect)
{
    GridSize image;
    CGridModel* grid = GetGrid();
    // With left 10, margin 3 and an image 16 wide, the text starts at 10 + 3 + 16 + 1 = 30.
    if (GetImage() >= 0 && grid && grid->GetImageSize(image))
        rect.left += static_cast<int>(GetMargin()) + image.cx + 1;
    return true;
}

CGridCell::CGridCell() = default;

CGridCell::~CGridCell()
{
    delete m_plfFont;
}

void CGridCell::SetFont(const GridFont* font)
{
    if (!font) {
        delete m_plfFont;
        m_plfFont = nullptr;
        return;
    }
    if (!m_plfFont)
        m_plfFont = new GridFont;
    *m_plfFont = *font;
}

std::uint32_t CGridCell::GetFormat() const
{
    // All bits set marks an unset format; 0 could not, being GDT_LEFT.
    if (m_nFormat != 0xFFFFFFFFu)
        return m_nFormat;
    const CGridCellBase* def = GetDefaultCell();
    return def ? def->GetFormat() : 0;
}

const GridFont* CGridCell::GetFont() const
{
    if (m_plfFont)
        return m_plfFont;
    const CGridCellBase* def = GetDefaultCell();
    return def ? def->GetFont() : nullptr;
}

unsigned CGridCell::GetMargin() const
{
    if (m_nMargin >= 0)
        return static_cast<unsigned>(m_nMargin);
    const CGridCellBase* def = GetDefaultCell();
    return def ? def->GetMargin() : 0;
}

void CGridCell::Reset()
{
    CGridCellBase::Reset();
    m_strText.clear();
    m_nImage = -1;
    m_nFormat = 0xFFFFFFFFu;
    m_nMargin = -1;
    m_crFgClr = kGridDefaultColor;
    m_crBkClr = kGridDefaultColor;
    delete m_plfFont;
    m_plfFont = nullptr;
    // Until SetGrid is called again, the inherited format and margin read 0 and the font null.
    m_pGrid = nullptr;
    m_pEditWnd = nullptr;
    m_bEditing = false;
}

void CGridCell::OnEndEdit()
{
    m_bEditing = false;
    m_pEditWnd = nullptr;
}

int CNumberCell::GetNumber(bool* ok) const
{
    int value = 0;
    // Reading stops at the first non-digit: "12abc" gives 12 with ok true, while "abc" or empty
    // text gives 0 with ok false.
    const bool read = std::sscanf(m_strText.c_str(), "%d", &value) == 1;
    if (ok)
        *ok = read;
    return read ? value : 0;
}

CGridDefaultCell::CGridDefaultCell()
{
    m_crFgClr = kGridDefaultColor;
    m_crBkClr = kGridDefaultColor;
    m_nFormat = kGridDefaultFormat;
    const GridFont font = SystemFont();
    SetFont(&font);
}

void CGridDefaultCell::SetFont(const GridFont* font)
{
    // Ignoring null keeps the font set by the constructor, which the base version would delete.
    if (!font)
        return;
    CGridCell::SetFont(font);
    Metrics m;
    // A failed measurement may have filled m in part, so the fall-backs 3, 40 and 16 are put back
    // whole.
    if (!g_measurer || !g_measurer(*font, m))
        m = Metrics{};
    m_nMargin = m.margin;
    m_Size.cx = m.width;
    m_Size.cy = m.height;
}

void CGridDefaultCell::SetFontMeasurer(FontMeasurer measurer, const GridFont& systemFont)
{
    // Default cells already made keep their metrics until their next SetFont.
    g_measurer = measurer;
    g_systemFont = systemFont;
}

GridFont CGridDefaultCell::SystemFont()
{
    return g_systemFont;
}
