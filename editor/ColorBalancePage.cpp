/*
 * Runs a palette page on which a zone's colour balance is set with a round pad (the adjuster),
 * nudge buttons or a reset, and stored in the document. Create loads one of three templates and
 * wires the events; OnInitDialog then shapes the controls. Moving the cross marks the page
 * modified, ApplyToDocument writes its value to the document and LoadFromDocument reads it back.
 * The adjuster itself holds the position, so m_zone must name the zone it belongs to whenever it
 * is stored; ChangeZone is ordered around this.
 */
#include "editor/ColorBalancePage.h"

#include "controls/ArrowCtrl.h"
#include "controls/PanelTemplate.h"
#include "controls/RegionButton.h"
#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/TweakDoc.h"
#include "editor/TweakFrame.h"

#include <wx/button.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The templates' nudge buttons come from XRC as "CRegionButton".
class CRegionButtonXmlHandler : public wxXmlResourceHandler
{
public:
    wxObject* DoCreateResource() override
    {
        auto* button = new CRegionButton;
        if (GetBool("hidden", 0))
            button->Hide();
        button->Create(m_parentAsWindow, GetID(), GetText("label"), GetPosition(), GetSize(), GetStyle());
        button->SetName(GetName());
        SetupWindow(button);
        return button;
    }
    bool CanHandle(wxXmlNode* node) override { return IsOfClass(node, "CRegionButton"); }
};

// Must run before a template is loaded, since the nudge buttons are built through this handler.
// The flag keeps a second page from adding another one; the resource object owns the handler it is
// given.
void RegisterHandlers()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    CArrowCtrl::RegisterWindowClass();
    wxXmlResource::Get()->AddHandler(new CRegionButtonXmlHandler);
}

const PanelControlId kBalanceIds[] = {
    {"IDC_BAL_UP", CColorBalancePage::IDC_BAL_UP},
    {"IDC_BAL_DOWN", CColorBalancePage::IDC_BAL_DOWN},
    {"IDC_BAL_RIGHT", CColorBalancePage::IDC_BAL_RIGHT},
    {"IDC_BAL_LEFT", CColorBalancePage::IDC_BAL_LEFT},
    {"IDC_BAL_UP_LEFT", CColorBalancePage::IDC_BAL_UP_LEFT},
    {"IDC_BAL_UP_RIGHT", CColorBalancePage::IDC_BAL_UP_RIGHT},
    {"IDC_BAL_DOWN_LEFT", CColorBalancePage::IDC_BAL_DOWN_LEFT},
    {"IDC_BAL_DOWN_RIGHT", CColorBalancePage::IDC_BAL_DOWN_RIGHT},
    {"IDC_BAL_RESET", CColorBalancePage::IDC_BAL_RESET},
    {"IDC_BAL_APPLY", CColorBalancePage::IDC_BAL_APPLY},
    {"IDC_BAL_ADJUSTER", CColorBalancePage::IDC_BAL_ADJUSTER},
    {"IDC_BAL_OVERALL", CColorBalancePage::IDC_BAL_OVERALL},
    {"IDC_BAL_HIGHLIGHT", CColorBalancePage::IDC_BAL_HIGHLIGHT},
    {"IDC_BAL_MIDTONE", CColorBalancePage::IDC_BAL_MIDTONE},
    {"IDC_BAL_SHADOW", CColorBalancePage::IDC_BAL_SHADOW},
    {"IDC_BAL_A", CColorBalancePage::IDC_BAL_A},
    {"IDC_BAL_B", CColorBalancePage::IDC_BAL_B},
    {"IDC_BAL_ZONE_TAB", CColorBalancePage::IDC_BAL_ZONE_TAB},
    {"IDC_BAL_HOVER_A", CColorBalancePage::IDC_BAL_HOVER_A},
    {"IDC_BAL_HOVER_B", CColorBalancePage::IDC_BAL_HOVER_B},
};

// How a zone looks and what the document knows it by: code is the number handed to GetColorBalance
// and SetColorBalance, axis is drawn into the background picture, cross is the adjuster's pen
// colour.
struct ZoneLook
{
    int zone;
    int code;
    std::uint32_t axis;  // 0x00BBGGRR
    std::uint32_t cross; // 0x00BBGGRR
};
// The order matters: the index is also used for the radio buttons and tabs, which follow
// IDC_BAL_OVERALL + i, and for m_zoneBitmapIds and the questions in ChangeZone. It is not the
// code: the highlight zone has index 1 and code 2.
const ZoneLook kZones[4] = {
    {CColorBalancePage::IDC_BAL_OVERALL, 3, 0x5A5A5A, 0x0000FF},
    {CColorBalancePage::IDC_BAL_HIGHLIGHT, 2, 0x646464, 0x0000FF},
    {CColorBalancePage::IDC_BAL_MIDTONE, 0, 0xD2D2D2, 0x8C8CFF},
    {CColorBalancePage::IDC_BAL_SHADOW, 1, 0xD2D2D2, 0x8C8CFF},
};

int ZoneIndex(int zone)
{
    for (int i = 0; i < 4; ++i)
        if (kZones[i].zone == zone)
            return i;
    return -1;
}

struct Nudge
{
    int id;
    int dx, dy; // y grows upwards
    std::uint32_t face;
};
const Nudge kNudges[8] = {
    {CColorBalancePage::IDC_BAL_UP, 0, 1, 0x14EBEB},         {CColorBalancePage::IDC_BAL_DOWN, 0, -1, 0xEB283C},
    {CColorBalancePage::IDC_BAL_LEFT, -1, 0, 0x64B94B},      {CColorBalancePage::IDC_BAL_RIGHT, 1, 0, 0x3746FA},
    {CColorBalancePage::IDC_BAL_UP_LEFT, -1, 1, 0x80FF80},   {CColorBalancePage::IDC_BAL_UP_RIGHT, 1, 1, 0x4080FF},
    {CColorBalancePage::IDC_BAL_DOWN_LEFT, -1, -1, 0xFFC800}, {CColorBalancePage::IDC_BAL_DOWN_RIGHT, 1, -1, 0xFF80FF},
};

// Adds 32 to the three colour bytes separately and stops at 255, so no byte spills into the next.
// 0x14EBEB gives 20 + 32 = 52 and 235 + 32 = 267, held at 255, hence 0x34FFFF.
std::uint32_t Lighter(std::uint32_t c)
{
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16})
        out |= std::min<std::uint32_t>(((c >> shift) & 0xFF) + 32, 255) << shift;
    return out;
}

wxString OneDecimal(double v) { return wxString::Format("%.1f", v); }

// A triangle inside the button's rectangle (w x h) pointing its way: the
// base on the opposite edge, the apex at the middle of the edge it points
// to. Diagonal buttons take the triangle of the rectangle turned by 45
// degrees about its centre.
std::vector<RegionPoint> NudgeTriangle(int id, int w, int h)
{
    // Here y grows downwards, so h is the bottom edge. An up button of 20 by 16 gets the base (0,
    // 16) to (20, 16) and the apex (10, 0).
    switch (id) {
    case CColorBalancePage::IDC_BAL_UP:
        return {{0, h}, {w, h}, {w / 2, 0}};
    case CColorBalancePage::IDC_BAL_DOWN:
        return {{0, 0}, {w, 0}, {w / 2, h}};
    case CColorBalancePage::IDC_BAL_LEFT:
        return {{w, 0}, {w, h}, {0, h / 2}};
    case CColorBalancePage::IDC_BAL_RIGHT:
        return {{0, 0}, {0, h}, {w, h / 2}};
    default:
        break;
    }
    const double c = std::sqrt(0.5);
    // With y growing downwards, a positive sine turns clockwise. That brings the rectangle's top
    // edge to the upper right and its bottom edge to the lower left; the other two diagonals need
    // the opposite turn.
    const double s = (id == CColorBalancePage::IDC_BAL_DOWN_LEFT || id == CColorBalancePage::IDC_BAL_UP_RIGHT)
                         ? std::sqrt(0.5)
                         : -std::sqrt(0.5);
    const double cx = w / 2.0, cy = h / 2.0;
    auto turn = [&](double x, double y) {
        x -= cx;
        y -= cy;
        return RegionPoint{int(x * c - y * s + cx), int(x * s + y * c + cy)};
    };
    const RegionPoint tl = turn(0, 0), tr = turn(w, 0), bl = turn(0, h), br = turn(w, h);
    const bool down = id == CColorBalancePage::IDC_BAL_DOWN_LEFT || id == CColorBalancePage::IDC_BAL_DOWN_RIGHT;
    if (down)
        return {tl, tr, {(bl.x + br.x) / 2, (bl.y + br.y) / 2}};
    // For up right in a 20 by 20 button the corners turn to tl (10, -4), tr (24, 10), bl (-4, 10)
    // and br (10, 24). The base runs from bl to br and the apex is (17, 3), so points may fall
    // outside the rectangle.
    return {bl, br, {(tl.x + tr.x) / 2, (tl.y + tr.y) / 2}};
}

wxCursor AdjusterCursor()
{
    wxBitmap bitmap = LoadBitmapResource(5133);
    if (!bitmap.IsOk())
        return wxCursor();
    wxImage image = bitmap.ConvertToImage();
    image.SetMaskColour(255, 0, 255);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 1);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 1);
    return wxCursor(image);
}

} // namespace

CColorBalancePage::CColorBalancePage(CTweakFrame* frame) : CPalettePage(frame, IDD_COLOR_BALANCE) {}

CColorBalancePage::~CColorBalancePage() = default;

int CColorBalancePage::ZoneCode(int zone)
{
    const int i = ZoneIndex(zone);
    return i < 0 ? -1 : kZones[i].code;
}

// RegisterHandlers has to come before LoadTemplate, and the controls have to be found before
// OnInitDialog, which uses them. A templateId that is neither tabs nor combo loads the plain page.
// A failed load returns false with nothing bound.
bool CColorBalancePage::Create(wxWindow* parent, int templateId)
{
    RegisterHandlers();
    const char* name = templateId == IDD_COLOR_BALANCE_TABS    ? "IDD_COLOR_BALANCE_TABS"
                       : templateId == IDD_COLOR_BALANCE_COMBO ? "IDD_COLOR_BALANCE_COMBO"
                                                                : "IDD_COLOR_BALANCE";
    if (!LoadTemplate(parent, name, kBalanceIds, std::size(kBalanceIds)))
        return false;
    // A control the template lacks, or one of another class, leaves its pointer null. m_tabZone
    // also decides whether tabs or radio buttons serve as the zone selector.
    m_btnDown = dynamic_cast<CRegionButton*>(FindWindow(IDC_BAL_DOWN));
    m_btnDownLeft = dynamic_cast<CRegionButton*>(FindWindow(IDC_BAL_DOWN_LEFT));
    m_btnDownRight = dynamic_cast<CRegionButton*>(FindWindow(IDC_BAL_DOWN_RIGHT));
    m_btnUp = dynamic_cast<CRegionButton*>(FindWindow(IDC_BAL_UP));
    m_btnUpLeft = dynamic_cast<CRegionButton*>(FindWindow(IDC_BAL_UP_LEFT));
    m_btnUpRight = dynamic_cast<CRegionButton*>(FindWindow(IDC_BAL_UP_RIGHT));
    m_btnLeft = dynamic_cast<CRegionButton*>(FindWindow(IDC_BAL_LEFT));
    m_btnRight = dynamic_cast<CRegionButton*>(FindWindow(IDC_BAL_RIGHT));
    m_btnApply = dynamic_cast<wxButton*>(FindWindow(IDC_BAL_APPLY));
    m_btnReset = dynamic_cast<wxButton*>(FindWindow(IDC_BAL_RESET));
    m_tabZone = dynamic_cast<wxNotebook*>(FindWindow(IDC_BAL_ZONE_TAB));
    for (int i = 0; i < 4; ++i)
        m_radioZone[i] = dynamic_cast<wxRadioButton*>(FindWindow(IDC_BAL_OVERALL + i));
    m_zoneContent = FindWindow("IDC_BAL_ZONE_CONTENT");
    if (m_tabZone) {
        // Four tabs side by side on a small page: their captions a size
        // smaller, the controls under them as they were.
        const wxFont font = m_tabZone->GetFont();
        m_tabZone->SetFont(font.Smaller());
        m_tabZone->SetPadding(wxSize(0, 0));
        if (m_zoneContent) {
            m_zoneContent->SetFont(font);
            // The tab's page is the window colour; the disc's corners and
            // the arrows' surroundings take their parent's colour.
            m_zoneContent->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
        }
    }

    for (const Nudge& n : kNudges)
        Bind(wxEVT_BUTTON, [this, n](wxCommandEvent&) { OnNudge(n.dx, n.dy); }, n.id);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, IDC_BAL_RESET);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApplyPressed(); }, IDC_BAL_APPLY);
    for (int i = 0; i < 4; ++i)
        Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { ChangeZone(IDC_BAL_OVERALL + i); }, IDC_BAL_OVERALL + i);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        if (e.GetEventObject() == m_tabZone)
            OnTabChanged(e.GetSelection());
    });
    Bind(EVT_ARROW_CTRL, &CColorBalancePage::OnAdjuster, this);
    OnInitDialog();
    return true;
}

wxStaticText* CColorBalancePage::Text(int id) const { return dynamic_cast<wxStaticText*>(FindWindow(id)); }

void CColorBalancePage::OnInitDialog()
{
    ShapeNudgeButtons();
    m_adjuster = dynamic_cast<CArrowCtrl*>(FindWindow(IDC_BAL_ADJUSTER));
    if (m_adjuster) {
        // The template's text of the control; it shows nowhere.
        m_adjuster->SetLabel("Adjuster");
        const wxSize size = m_adjuster->GetClientSize();
        m_adjuster->SetEllipticWindowRegion({0, 0, size.x, size.y});
        // The cross must stay off the margin around the picture's inner disc, and the margin is
        // scaled to the control. If m_pictureSize were 200, m_pictureInnerSize 180 and the width
        // 100, inset would be 20 * 100 / 400 = 5.
        const int inset = (m_pictureSize - m_pictureInnerSize) * size.x / (m_pictureSize * 2);
        m_adjuster->SetEllipticMoveRegion({inset, inset, size.x - inset, size.y - inset});
        m_adjuster->m_nMarkerSize = 7;
        m_adjuster->m_nPenWidth = 1;
        m_adjuster->m_nMarkerShape = 2;
        m_adjuster->SetChangeMessage(kChangeMessage);
        m_adjuster->SetHoverMessage(kHoverMessage);
        m_adjuster->m_cursor = AdjusterCursor();
    }
    // Set first, because SetUpZoneSelector selects from m_zone. The document's values are not read
    // here.
    m_zone = IDC_BAL_OVERALL;
    SetUpZoneSelector();
    m_modified = false;
    UpdateButtons(false);
    for (int id : {int(IDC_BAL_HOVER_A), int(IDC_BAL_HOVER_B)})
        if (wxStaticText* t = Text(id))
            t->SetLabel(wxString());
}

void CColorBalancePage::ShapeNudgeButtons()
{
    for (const Nudge& n : kNudges) {
        auto* button = dynamic_cast<CRegionButton*>(FindWindow(n.id));
        if (!button)
            continue;
        const wxRect before = button->GetRect();
        button->SetRegion(CControlRegion::Polygon(NudgeTriangle(n.id, before.width, before.height)));
        // The region may change the button's size, so it is measured again and moved to keep its
        // centre. If a 20 by 20 button at (10, 10) became 28 by 28, the centre (20, 20) would put
        // it at (6, 6).
        const wxSize now = button->GetSize();
        const wxPoint centre(before.x + before.width / 2, before.y + before.height / 2);
        button->Move(centre.x - now.x / 2, centre.y - now.y / 2);
        button->SetColors(long(n.face), long(n.face), long(Lighter(n.face)), long(n.face));
        button->SetEdgeStyle(1);
    }
}

// Makes the zone's picture, with axes and ticks, the adjuster's background. If a region or the
// bitmap is missing, m_backgroundReady stays false and LoadFromDocument tries again. The zone is a
// parameter because ChangeZone calls this while m_zone still names the old one.
void CColorBalancePage::BuildZoneBackground(int zone)
{
    const int i = ZoneIndex(zone);
    if (!m_adjuster || i < 0)
        return;
    m_adjuster->m_crPen = kZones[i].cross;
    m_backgroundReady = false;
    CControlRegion move;
    RegionRect box;
    m_adjuster->GetWindowRegionBox(&box);
    const wxBitmap source = LoadBitmapResource(int(m_zoneBitmapIds[i]));
    if (m_adjuster->GetMoveRegion(&move) && !box.IsEmpty() && source.IsOk()) {
        wxImage picture = source.ConvertToImage().Scale(box.Width(), box.Height(), wxIMAGE_QUALITY_NORMAL);
        // The axes and their ticks, inside the movement region only; the
        // picture's pixel (x, y) is the adjuster's (box.left + x, box.top + y).
        const std::uint32_t c = kZones[i].axis;
        auto plot = [&](int x, int y) {
            if (!move.Contains(x, y))
                return;
            const int px = x - box.left, py = y - box.top;
            if (px >= 0 && py >= 0 && px < picture.GetWidth() && py < picture.GetHeight())
                picture.SetRGB(px, py, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        };
        RegionRect m = move.Box();
        const int midY = m.top + m.Height() / 2;
        const int midX = m.left + m.Width() / 2;
        for (int x = m.left; x < m.right; ++x)
            plot(x, midY);
        for (int y = m.top; y < m.bottom; ++y)
            plot(midX, y);
        const int nx = m.Width() / 12;
        if (nx > 0) {
            // Ticks are counted outwards from the centre. For a width of 100, nx is 8 and step is
            // 100 / 16 = 6, so they run from midX - 48 to midX + 48. Below a width of 12, nx is 0
            // and the test above prevents a division by zero.
            const int step = m.Width() / (2 * nx);
            for (int k = -nx; k <= nx; ++k)
                for (int y = midY - 2; y < midY + 3; ++y)
                    plot(midX + k * step, y);
        }
        const int ny = m.Height() / 12;
        if (ny > 0) {
            const int step = m.Height() / (2 * ny);
            for (int k = -ny; k <= ny; ++k)
                for (int x = midX - 2; x < midX + 3; ++x)
                    plot(x, midY + k * step);
        }
        m_adjuster->SetBitmap(wxBitmap(picture));
        m_backgroundReady = true;
    }
    m_adjuster->SetValueRanges(-16, 16, -16, 16);
}

// Brings the selector in line with m_zone. ChangeSelection sends no page event, unlike
// SetSelection, whose event would lead back to ChangeZone.
void CColorBalancePage::SetUpZoneSelector()
{
    if (m_tabZone) {
        // The tabs are the template's; only their captions are ours.
        for (int i = 0; i < 4; ++i) {
            m_tabZoneIds[i] = IDC_BAL_OVERALL + i;
            if (i < int(m_tabZone->GetPageCount()))
                m_tabZone->SetPageText(size_t(i), LoadStringResource(unsigned(5585 + i)));
        }
        const int page = ZoneIndex(m_zone);
        if (page >= 0 && page < int(m_tabZone->GetPageCount()))
            m_tabZone->ChangeSelection(size_t(page));
        // The tabs share one panel of controls, which is moved to the page being shown.
        if (m_zoneContent && page >= 0 && page < int(m_tabZone->GetPageCount()) &&
            m_zoneContent->GetParent() != m_tabZone->GetPage(size_t(page)))
            m_zoneContent->Reparent(m_tabZone->GetPage(size_t(page)));
        return;
    }
    for (int i = 0; i < 4; ++i)
        if (m_radioZone[i])
            m_radioZone[i]->SetValue(IDC_BAL_OVERALL + i == m_zone);
}

// A page number outside 0..3, such as wxNOT_FOUND, or an id that is still 0 leads to the overall
// zone.
void CColorBalancePage::OnTabChanged(int page)
{
    const int zone = page >= 0 && page < 4 ? m_tabZoneIds[page] : IDC_BAL_OVERALL;
    ChangeZone(zone ? zone : IDC_BAL_OVERALL);
}

// Asks first if the cross has changes not yet applied. Yes stores them under the old zone, No
// drops them, Cancel puts the selector back and keeps them. Without changes, answer keeps its
// initial No and nothing is stored.
void CColorBalancePage::ChangeZone(int newZone)
{
    if (newZone == m_zone)
        return;
    wxWindow* focus = FindFocus();
    int answer = kTweakIdNo;
    if (m_modified) {
        static const unsigned questions[4] = {5560, 5561, 5562, 5563};
        const int leaving = ZoneIndex(m_zone);
        answer = AppMessageBox(this, MB_YESNOCANCEL | MB_ICONQUESTION, questions[leaving < 0 ? 0 : leaving]);
        if (answer == kTweakIdCancel) {
            if (m_tabZone) {
                m_tabZone->ChangeSelection(size_t(std::max(ZoneIndex(m_zone), 0)));
            } else {
                // m_zone still names the old zone here, so this selects its radio button again. If
                // the focus was on the button just clicked, it moves back along with the
                // selection.
                SetUpZoneSelector();
                wxRadioButton* back = m_radioZone[std::max(ZoneIndex(m_zone), 0)];
                if (back && focus == m_radioZone[ZoneIndex(newZone)])
                    back->SetFocus();
                else if (focus)
                    focus->SetFocus();
            }
            return;
        }
    }
    // SetUpZoneSelector reads m_zone, so the new zone is put in just for that call. The old one
    // returns at once because ApplyToDocument files the cross under m_zone; otherwise the old
    // zone's values would overwrite the new zone's.
    const int previous = m_zone;
    m_zone = newZone;
    SetUpZoneSelector();
    m_zone = previous;
    if (m_adjuster) {
        // The marker is hidden until the new values are loaded, because the cross still stands at
        // the old zone's position.
        m_adjuster->m_bMarkerShown = false;
        m_adjuster->Refresh();
    }
    BuildZoneBackground(newZone);
    if (answer == kTweakIdYes)
        ApplyToDocument(true);
    m_zone = newZone;
    LoadFromDocument();
    if (m_adjuster) {
        m_adjuster->m_bMarkerShown = true;
        m_adjuster->Refresh();
    }
    if (!m_tabZone && focus)
        focus->SetFocus();
}

void CColorBalancePage::LoadFromDocument()
{
    CTweakDoc* doc = GetDocument();
    if (!m_adjuster || !doc)
        return;
    if (!m_backgroundReady)
        BuildZoneBackground(m_zone);
    double a = 0, b = 0;
    // When the document gives no balance, the cross goes to the centre.
    if (!doc->GetColorBalance(&a, &b, ZoneCode(m_zone)))
        a = b = 0;
    // The values come from the profile: only finite ones within the range.
    a = std::isfinite(a) ? std::clamp(a, -16.0, 16.0) : 0.0;
    b = std::isfinite(b) ? std::clamp(b, -16.0, 16.0) : 0.0;
    m_adjuster->SetValue(a, b);
    ShowValues(a, b);
    m_modified = false;
    UpdateButtons(false);
}

// Files the cross under the code of m_zone. With updateView false just the numbers are stored, and
// rebuilding the profile and preview is left to the caller.
void CColorBalancePage::ApplyToDocument(bool updateView)
{
    CTweakDoc* doc = GetDocument();
    if (!doc)
        return;
    double a = 0, b = 0;
    ReadCross(&a, &b);
    ShowValues(a, b);
    doc->SetColorBalance(a, b, ZoneCode(m_zone));
    if (updateView) {
        doc->BuildEditedProfile();
        doc->UpdatePreview();
    }
    m_modified = false;
    UpdateButtons(false);
}

bool CColorBalancePage::ValueAt(const RegionPoint& offset, double* a, double* b) const
{
    if (!m_adjuster || !m_adjuster->OffsetToValue(&offset, a, b))
        return false;
    // A pixel's value is that of its centre, half a pixel inside the
    // range; the disc's outermost pixels stand for the range's ends, so
    // that the whole range can be reached.
    RegionRect box;
    m_adjuster->GetMoveRect(&box);
    const RegionPoint origin = m_adjuster->GetOrigin();
    // Offsets count y upwards from the origin, the rectangle counts it downwards, hence the minus.
    // With a rectangle from 10 to 110 both ways and the origin (60, 60), the offset (49, 0) is x
    // 109, which is right - 1, so a becomes exactly 16.
    const int x = origin.x + offset.x, y = origin.y - offset.y;
    if (x <= box.left)
        *a = -16;
    else if (x >= box.right - 1)
        *a = 16;
    if (y <= box.top)
        *b = 16;
    else if (y >= box.bottom - 1)
        *b = -16;
    return true;
}

// Both outputs start at 0, so a caller that ignores the result, such as UpdateButtons, works with
// the centre when no value can be read.
bool CColorBalancePage::ReadCross(double* a, double* b) const
{
    *a = *b = 0;
    if (!m_adjuster)
        return false;
    RegionPoint offset;
    m_adjuster->GetOffset(&offset);
    return ValueAt(offset, a, b);
}

void CColorBalancePage::ShowValues(double a, double b)
{
    if (wxStaticText* t = Text(IDC_BAL_A))
        t->SetLabel(OneDecimal(a));
    if (wxStaticText* t = Text(IDC_BAL_B))
        t->SetLabel(OneDecimal(b));
}

void CColorBalancePage::UpdateButtons(bool enableApply)
{
    double a = 0, b = 0;
    ReadCross(&a, &b);
    SetButtonStates(enableApply, a != 0 || b != 0);
}

void CColorBalancePage::OnAdjuster(CArrowCtrlEvent& event)
{
    if (event.m_wParam != IDC_BAL_ADJUSTER || !m_adjuster)
        return;
    if (event.m_nMessage == kChangeMessage) {
        double a = 0, b = 0;
        ReadCross(&a, &b);
        ShowValues(a, b);
        m_modified = true;
        UpdateButtons(true);
        return;
    }
    if (event.m_nMessage != kHoverMessage)
        return;
    wxStaticText* ha = Text(IDC_BAL_HOVER_A);
    wxStaticText* hb = Text(IDC_BAL_HOVER_B);
    double a = 0, b = 0;
    const RegionPoint offset{event.GetDx(), event.GetDy()};
    // An m_lParam of -1 carries no pointer position, so the hover texts are emptied, as they are
    // for a point without a value.
    const bool shown = event.m_lParam != -1 && ValueAt(offset, &a, &b);
    if (ha)
        ha->SetLabel(shown ? OneDecimal(a) : wxString());
    if (hb)
        hb->SetLabel(shown ? OneDecimal(b) : wxString());
}

// Moves the cross by one pixel, not by a value step, and reads the offset back to see whether it
// moved. From (5, 5), up right asks for (6, 6); if the adjuster still reports (5, 5), (7, 7) is
// tried.
void CColorBalancePage::OnNudge(int dx, int dy)
{
    if (!m_adjuster)
        return;
    RegionPoint before;
    m_adjuster->GetOffset(&before);
    RegionPoint to{before.x + dx, before.y + dy};
    m_adjuster->SetOffset(&to);
    RegionPoint after;
    m_adjuster->GetOffset(&after);
    if (after.x == before.x && after.y == before.y) {
        // At the edge of the disc one step may round back; try a double one.
        to = {before.x + 2 * dx, before.y + 2 * dy};
        m_adjuster->SetOffset(&to);
    }
    double a = 0, b = 0;
    ReadCross(&a, &b);
    ShowValues(a, b);
    m_modified = true;
    UpdateButtons(true);
}

// Centres the cross of the current zone. The document keeps its old balance until the change is
// applied, so the page counts as modified.
void CColorBalancePage::OnReset()
{
    if (m_adjuster)
        m_adjuster->SetValue(0, 0);
    for (int id : {int(IDC_BAL_A), int(IDC_BAL_B)})
        if (wxStaticText* t = Text(id))
            t->SetLabel("0.0");
    m_modified = true;
    UpdateButtons(true);
}
