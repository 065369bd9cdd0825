/*
 * Drives an arrow control, a region-shaped button, a colour swatch and a tool bar with synthetic
 * input and compares their state, events and pixels with worked-out values. A shared fixture
 * supplies a frame and a coloured panel; the arrow and button fixtures build on it, add their
 * control and collect what it sends to the panel. Mouse and key events are handed straight to the
 * control's handlers, and the event loop is pumped where queued events must arrive before they are
 * counted. Drawing is checked on saved screenshots or on images the button renders itself, where
 * the panel's colour marks the area outside the shape. The swatch is tested with a
 * reference-counted converter stub that lives on the test's stack, so the swatch must be destroyed
 * before that test ends.
 */
#include "controls/ArrowCtrl.h"
#include "controls/ColorSwatchButton.h"
#include "controls/RegionButton.h"
#include "controls/ToolBarPlus.h"

#include "core/ColorMath.h"
#include "core/ColorValue.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;

// Creates the frame but does not show it: derived fixtures first add and set up their control and
// then show it, and tests that use this class directly leave it hidden.
class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "adjusters", wxDefaultPosition, wxSize(320, 240));
        panel = new wxPanel(frame);
        // The pixel checks rely on these values: red 200 or blue 240 outside a shape means that
        // the panel is visible there.
        panel->SetBackgroundColour(wxColour(200, 220, 240));
    }
    void TearDown() override
    {
        frame->Destroy();
        PumpEvents();
    }
    // Calls the control's handlers directly, without moving the pointer. The down flag is the
    // button state carried by the event; for a motion it separates a drag from hovering.
    template <class W>
    void Mouse(W* w, wxEventType type, int x, int y, bool down)
    {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.m_leftDown = down;
        e.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(e);
    }
    // Sends only the key-down event, directly to the control, so the control need not have the
    // focus.
    template <class W>
    void Key(W* w, int code)
    {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        e.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(e);
    }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

// ---- arrow control -------------------------------------------------------

class ArrowCtrlTest : public FrameTest
{
protected:
    void SetUp() override
    {
        // The base part must run first because the control needs the panel as its parent.
        FrameTest::SetUp();
        arrow = new CArrowCtrl(panel, 77, wxPoint(10, 10), wxSize(101, 101));
        arrow->SetEllipticWindowRegion({0, 0, 101, 101});
        arrow->SetEllipticMoveRegion({10, 10, 90, 90});
        // Two different numbers let the tests tell change reports from hover reports in the one
        // list.
        arrow->SetChangeMessage(0x500);
        arrow->SetHoverMessage(0x501);
        arrow->m_nMarkerSize = 7;
        // Events are copied into the list in order of arrival, and the control's ID is checked on
        // each, so a single test need not repeat that.
        panel->Bind(EVT_ARROW_CTRL, [this](CArrowCtrlEvent& e) {
            EXPECT_EQ(e.m_wParam, 77);
            reports.push_back(e);
        });
        frame->Show();
        PumpEvents();
    }
    CArrowCtrl* arrow = nullptr;
    std::vector<CArrowCtrlEvent> reports;
};

TEST_F(ArrowCtrlTest, ValueMappingAndClamping)
{
    RegionRect box;
    arrow->GetMoveRect(&box);
    // The ellipse was given with 90 as its last pixel; the box has exclusive right and bottom
    // sides, hence 91 and a width of 81. Its middle pixel, 50, is the origin.
    EXPECT_EQ(box, (RegionRect{10, 10, 91, 91}));
    EXPECT_EQ(arrow->GetOrigin().x, 50);
    EXPECT_EQ(arrow->GetOrigin().y, 50);

    arrow->SetValueRanges(-10, 10, -20, 20);
    RegionPoint zero{0, 0};
    arrow->SetOffset(&zero);
    double x = 1, y = 1;
    EXPECT_TRUE(arrow->GetValue(&x, &y));
    // Values are taken at pixel centres: -10 + 20 * (50 - 10 + 0.5) / 81 is exactly 0, and the y
    // range gives 0 in the same way.
    EXPECT_DOUBLE_EQ(x, 0.0);
    EXPECT_DOUBLE_EQ(y, 0.0);

    // An offset beyond the box: values computed, answer 0.
    RegionPoint far{60, 0};
    EXPECT_FALSE(arrow->OffsetToValue(&far, &x, &y));
    // Offset 60 means pixel 110, past the box's right side at 91. The result, about 14.8, is not
    // clamped to the range's maximum of 10; only the return value tells that it is outside.
    EXPECT_NEAR(x, -10 + 20 * (110 - 10 + 0.5) / 81, 1e-12);

    struct Row { double x, y; };
    for (Row r : {Row{5, 10}, Row{-7.5, -3}, Row{0, 19}}) {
        arrow->SetValue(r.x, r.y);
        EXPECT_TRUE(arrow->GetValue(&x, &y));
        // A value is stored as a whole pixel, so reading it back may differ by up to one pixel's
        // worth: 20/81 or about 0.25 in x, 40/81 or about 0.49 in y. The small extra absorbs
        // rounding.
        EXPECT_NEAR(x, r.x, 20.0 / 81 + 1e-9) << r.x;
        EXPECT_NEAR(y, r.y, 40.0 / 81 + 1e-9) << r.y;
    }
    // A value outside the ranges lands on the region's edge.
    arrow->SetValue(1000, 0);
    CControlRegion move;
    ASSERT_TRUE(arrow->GetMoveRegion(&move));
    const RegionPoint p = arrow->GetPoint();
    EXPECT_TRUE(move.Contains(p.x, p.y));
    // The pixel itself is inside and its right neighbour is not, so the point is the last one of
    // its row and not merely somewhere inside.
    EXPECT_FALSE(move.Contains(p.x + 1, p.y));
    EXPECT_EQ(p.y, 50);
}

TEST_F(ArrowCtrlTest, ShapeReachingOutsideIsCutToTheClientArea)
{
    arrow->SetEllipticWindowRegion({-20, 10, 121, 91});
    RegionRect box;
    arrow->GetWindowRegionBox(&box);
    // The ellipse asked for runs from -20 to 121; the box must end at the client area's 0 and 101.
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 101);
    CControlRegion none;
    CArrowCtrl bare;
    // A control made with the default constructor has no regions yet, so both getters answer
    // false.
    EXPECT_FALSE(bare.GetWindowRegion(&none));
    EXPECT_FALSE(bare.GetMoveRegion(&none));
}

TEST_F(ArrowCtrlTest, DragOutsideStaysOnTheEdgeAndReports)
{
    // The press alone already moves the point and reports: (60, 40) lies 10 right of and 10 above
    // the origin, and dy counts upwards, so both values are 10.
    Mouse(arrow, wxEVT_LEFT_DOWN, 60, 40, true);
    EXPECT_TRUE(arrow->IsDragging());
    Mouse(arrow, wxEVT_MOTION, 100, 0, true); // outside the ellipse, up-right
    const RegionPoint p = arrow->GetPoint();
    CControlRegion move;
    arrow->GetMoveRegion(&move);
    EXPECT_TRUE(move.Contains(p.x, p.y));
    // On the diagonal from the origin (50, 50) towards (100, 0).
    EXPECT_LE(std::abs((p.x - 50) + (p.y - 50)), 1);
    // Two pixels further out is already outside, which shows that the point was put on the edge
    // and not just somewhere along the line.
    EXPECT_FALSE(move.Contains(p.x + 2, p.y - 2));
    Mouse(arrow, wxEVT_LEFT_UP, 100, 0, false);
    EXPECT_FALSE(arrow->IsDragging());
    PumpEvents();
    // One report for the press and one for the motion; the release at the same place adds none.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].m_nMessage, 0x500u);
    EXPECT_EQ(reports[0].GetDx(), 10);
    EXPECT_EQ(reports[0].GetDy(), 10);
    EXPECT_EQ(reports[1].GetDx(), p.x - 50);
    EXPECT_EQ(reports[1].GetDy(), 50 - p.y);

    // A press outside the shape is not the control's.
    Mouse(arrow, wxEVT_LEFT_DOWN, 1, 1, true);
    // The point (1, 1) is within the window's rectangle but outside its ellipse, so no drag
    // starts.
    EXPECT_FALSE(arrow->IsDragging());
}

TEST_F(ArrowCtrlTest, KeysAtTheEdgeHoverAndLeave)
{
    arrow->SetValueRanges(0, 100, 0, 100);
    arrow->SetValue(100, 50); // right edge
    const RegionPoint edge = arrow->GetPoint();
    Key(arrow, WXK_RIGHT);
    // A step that would leave the move region is not taken, so the point stays where it was.
    EXPECT_EQ(arrow->GetPoint().x, edge.x);
    Key(arrow, WXK_UP);
    EXPECT_EQ(arrow->GetPoint().y, edge.y - 1);
    PumpEvents();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].GetDx(), edge.x - 50);

    reports.clear();
    Mouse(arrow, wxEVT_MOTION, 55, 45, false);
    // Leaving the ellipse counts as leaving the control, even though (0, 0) is still within its
    // rectangle.
    Mouse(arrow, wxEVT_MOTION, 0, 0, false); // off the shape: hovering ends
    PumpEvents();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].m_nMessage, 0x501u);
    EXPECT_EQ(reports[0].GetDx(), 5);
    EXPECT_EQ(reports[0].GetDy(), 5);
    // The value -1 in place of an offset marks the end of hovering.
    EXPECT_EQ(reports[1].m_lParam, -1);

    // A press ends an outstanding hover report first.
    reports.clear();
    Mouse(arrow, wxEVT_MOTION, 55, 45, false);
    Mouse(arrow, wxEVT_LEFT_DOWN, 55, 45, true);
    Mouse(arrow, wxEVT_LEFT_UP, 55, 45, false);
    PumpEvents();
    // The order is hover, end of hover, change. The release at the pressed point adds nothing.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].m_lParam, -1);
    EXPECT_EQ(reports[2].m_nMessage, 0x500u);
}

TEST_F(ArrowCtrlTest, ArrowHeadBitmapAndScreenshot)
{
    RegionPoint e1, e2;
    // Start and end coincide, so the line gives no direction and the head is drawn as if pointing
    // up. With length 8 and half angle 0.5 radians, 8 * sin is about 4 and 8 * cos about 7, which
    // gives (50 - 4, 57) and (50 + 4, 57).
    CArrowCtrl::ArrowHead({50, 50}, {50, 50}, 8, 0.5, &e1, &e2);
    EXPECT_EQ(e1.x, 46);
    EXPECT_EQ(e1.y, 57);
    EXPECT_EQ(e2.x, 54);
    EXPECT_EQ(e2.y, 57);

    wxImage picture(101, 101);
    picture.SetRGB(wxRect(0, 0, 101, 101), 255, 255, 255);
    // Only the left 50 columns are coloured; the rest stays white, so a blue value of 120
    // identifies the picture.
    picture.SetRGB(wxRect(0, 0, 50, 101), 255, 200, 120);
    // SetBitmap hands back the bitmap it replaces: an invalid one the first time, the 101-wide
    // picture the second time.
    EXPECT_FALSE(arrow->SetBitmap(wxBitmap(picture)).IsOk());
    const wxBitmap second(10, 10);
    const wxBitmap previous = arrow->SetBitmap(wxBitmap(picture));
    EXPECT_EQ(previous.GetWidth(), 101);
    // Moves the marker to x 75, right of the origin, away from the pixel at (30, 70) that is read
    // below.
    RegionPoint offset{25, 20};
    arrow->SetOffset(&offset);
    arrow->SetFocus();
    arrow->Refresh();
    arrow->Update();
    PumpEvents(std::chrono::milliseconds(100));
    const auto path = SaveWindowPng(arrow, "arrow_ctrl");
    ASSERT_FALSE(path.empty());
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage shot(path.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());
    // Corner: the panel shows through; inside: the picture.
    EXPECT_EQ(shot.GetRed(1, 1), 200);
    EXPECT_EQ(shot.GetBlue(1, 1), 240);
    // The point (30, 70) is inside the ellipse and in the coloured left part.
    EXPECT_EQ(shot.GetBlue(30, 70), 120);
}

// ---- region button -------------------------------------------------------

class RegionButtonTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        button = new CRegionButton(panel, 88, "Up", wxPoint(20, 30));
        // The corners are far from zero on purpose: the button takes its size from the shape,
        // while its position stays as given to the constructor.
        button->SetRegion(CControlRegion::Polygon({{100, 140}, {160, 80}, {220, 140}}));
        // The panel receives command events from its children, so only those with the button's ID
        // are counted.
        panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            if (e.GetId() == 88)
                ++clicks;
        });
        frame->Show();
        PumpEvents();
    }
    CRegionButton* button = nullptr;
    int clicks = 0;
};

TEST_F(RegionButtonTest, RegionSizesTheButtonAndHoverFollowsTheShape)
{
    EXPECT_EQ(button->GetPosition(), wxPoint(20, 30));
    // The shape is moved to the button's own corner: its box starts at (0, 0) instead of (100,
    // 80). The corners span 120 across, yet the width comes out as 119.
    EXPECT_EQ(button->GetSize(), wxSize(119, 60));
    // The apex lies at about x 60, so (59, 50) is well inside the triangle, while (2, 2) falls in
    // the empty upper left corner of the rectangle.
    EXPECT_TRUE(button->HitTestRegion(59, 50));
    EXPECT_FALSE(button->HitTestRegion(2, 2));
    Mouse(button, wxEVT_MOTION, 2, 2, false);
    EXPECT_FALSE(button->IsHovering());
    Mouse(button, wxEVT_MOTION, 59, 50, false);
    EXPECT_TRUE(button->IsHovering());
    EXPECT_TRUE(button->HasCapture()); // so leaving is noticed
    EXPECT_EQ(button->CurrentLook(), CRegionButton::kLookHover);
    Mouse(button, wxEVT_MOTION, 2, 2, false);
    EXPECT_FALSE(button->IsHovering());
    EXPECT_FALSE(button->HasCapture());

    // Press and release on the shape click; outside the shape nothing does.
    Mouse(button, wxEVT_LEFT_DOWN, 59, 50, true);
    EXPECT_EQ(button->CurrentLook(), CRegionButton::kLookPressed);
    Mouse(button, wxEVT_LEFT_UP, 59, 50, false);
    // Read without pumping: the click arrives while the release is being handled.
    EXPECT_EQ(clicks, 1);
    Mouse(button, wxEVT_LEFT_DOWN, 2, 2, true);
    Mouse(button, wxEVT_LEFT_UP, 2, 2, false);
    EXPECT_EQ(clicks, 1);
    Mouse(button, wxEVT_MOTION, 2, 2, false);
    // The toolkit sends a double click in place of the second press, so the control must treat it
    // as a press or quick clicking would lose every other click.
    Mouse(button, wxEVT_LEFT_DCLICK, 59, 50, true);
    Mouse(button, wxEVT_LEFT_UP, 59, 50, false);
    EXPECT_EQ(clicks, 2);
}

// Bounding box of the caption's dark pixels, away from the edges.
wxRect CaptionBox(const wxImage& img, const CControlRegion& region)
{
    // The limits start inverted so that the first dark pixel sets all four; r staying at -1 means
    // that none was found.
    int l = 10000, t = 10000, r = -1, b = -1;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x) {
            // A pixel counts only if the points 8 pixels to its left, right, top and bottom are in
            // the region too. This keeps the dark edge lines out of the box.
            if (!region.Contains(x - 8, y) || !region.Contains(x + 8, y) || !region.Contains(x, y - 8) ||
                !region.Contains(x, y + 8))
                continue;
            // The sum runs up to 765. The grey face 0xE0E0E0 gives 672, so only really dark
            // caption pixels fall below 200.
            if (img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y) < 200) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
        }
    // Both corners are included, so a single dark pixel gives a 1 x 1 box. Without any the
    // rectangle is empty, which the caller checks for.
    return r < 0 ? wxRect() : wxRect(wxPoint(l, t), wxPoint(r, b));
}

TEST_F(RegionButtonTest, LooksColoursAndCaptionShift)
{
    // The same triangle moved to (0, 0), because the rendered images use the button's own
    // coordinates.
    const CControlRegion shape =
        CControlRegion::Polygon({{100, 140}, {160, 80}, {220, 140}}).Offset(-100, -80);
    button->SetColors(0xE0E0E0, -1, -1, -1);
    // A value of -1 leaves that colour as it was: the normal look below still has the 0xE0 set in
    // the line before.
    button->SetColors(-1, -1, 0x80FF80, -1);
    wxImage normal = button->LookImage(CRegionButton::kLookNormal);
    wxImage hover = button->LookImage(CRegionButton::kLookHover);
    ASSERT_TRUE(normal.IsOk());
    EXPECT_EQ(normal.GetRed(59, 55), 0xE0);
    EXPECT_EQ(hover.GetGreen(59, 55), 0xFF);
    EXPECT_EQ(hover.GetRed(59, 55), 0x80);
    EXPECT_EQ(normal.GetBlue(2, 2), 240); // outside: the panel

    for (int style : {1, 2}) {
        button->SetEdgeStyle(style);
        // The looks share one face colour, so the darkness limit in CaptionBox works alike for the
        // normal and the pressed image.
        button->SetColors(0xE0E0E0, 0xE0E0E0, 0xE0E0E0, 0xE0E0E0);
        const wxRect a = CaptionBox(button->LookImage(CRegionButton::kLookNormal), shape);
        const wxRect p = CaptionBox(button->LookImage(CRegionButton::kLookPressed), shape);
        ASSERT_FALSE(a.IsEmpty());
        // Pressing shifts the caption right and down by as many pixels as the edge style's number:
        // 1 for style 1, 2 for style 2.
        EXPECT_EQ(p.x - a.x, style);
        EXPECT_EQ(p.y - a.y, style);
    }
    EXPECT_TRUE(button->LookImage(CRegionButton::kLookFocused).IsOk());
    button->m_bKeyboard = false;
    button->SetEdgeStyle(1);
    // With the keyboard off there is no focused look, and an invalid image is returned.
    EXPECT_FALSE(button->LookImage(CRegionButton::kLookFocused).IsOk());
}

TEST_F(RegionButtonTest, EnterClicksOnlyWithTheKeyboardOn)
{
    Key(button, WXK_RETURN);
    // The click caused by a key is counted after pumping, so that one still in the queue is seen;
    // for the second Enter this also shows that none follows late.
    PumpEvents();
    EXPECT_EQ(clicks, 1);
    button->m_bKeyboard = false;
    Key(button, WXK_RETURN);
    PumpEvents();
    EXPECT_EQ(clicks, 1);
    button->m_bKeyboard = true;
    button->SetFocus();
    button->Refresh();
    button->Update();
    PumpEvents(std::chrono::milliseconds(100));
    EXPECT_FALSE(SaveWindowPng(button, "region_button").empty());
}

// ---- colour swatch -------------------------------------------------------

ColorValue Make16(std::int32_t kind, std::initializer_list<int> channels)
{
    // Zeroed first, so channels not passed in are 0 and not leftovers.
    ColorValue v{};
    v.kind = kind;
    int i = 0;
    for (int c : channels)
        ColorValueSet16(v, i++, static_cast<std::uint16_t>(c));
    return v;
}

// A converter stub that records the kind of colour it is given and answers with one fixed colour.
// Release only counts and never deletes, since the object belongs to the test's stack; the count
// starts at 1 for the test itself.
class FakeConverter : public ICmsColorConverter
{
public:
    explicit FakeConverter(std::uint32_t space) : m_space(space) {}
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT TranslateBitmap(EngineBitmapDesc, std::uint32_t, const void*, EngineBitmapDesc, std::uint32_t, void*,
                            std::int32_t) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetColorSpaces(std::uint32_t* in, std::uint32_t* out) override
    {
        *in = 0x4C616220;
        *out = m_space;
        return S_OK;
    }
    HRESULT TranslateColors(const ColorValue* source, std::int32_t, ColorValue* target, std::int32_t) override
    {
        // Keeps the kind as it arrives, which shows in what form the swatch passes a colour on.
        lastKind = source->kind;
        *target = Make16(0, {0x1234, 0x5678, 0x9ABC});
        return S_OK;
    }
    std::atomic<int> refs{1};
    int lastKind = -1;

private:
    std::uint32_t m_space;
};

TEST_F(FrameTest, SwatchColoursByKindAndConverter)
{
    auto* swatch = new CColorSwatchButton(panel, wxID_ANY, wxPoint(5, 5), wxSize(30, 30));
    struct Row { ColorValue v; std::uint32_t colour; BOOL ok; };
    ColorValue rgbd{};
    rgbd.kind = 1;
    // Doubles lose their fraction, so 254.9 becomes 254 or 0xFE and 0.5 becomes 0. The number 300
    // is 0x12C, of which 0x2C remains. The first channel is the lowest byte, which gives 0x2C00FE.
    ColorValueSetDouble(rgbd, 0, 254.9);
    ColorValueSetDouble(rgbd, 1, 0.5);
    ColorValueSetDouble(rgbd, 2, 300.0);
    ColorValue lab{};
    lab.kind = 7;
    ColorValueSetDouble(lab, 0, 100.0);
    // In the four-channel rows a full fourth channel gives black, and a full first one removes
    // red, the lowest byte, leaving 0xFFFF00. For 16-bit channels of kind 0 the high bytes are
    // used: 0x12, 0x34, 0x56 become 0x563412.
    const Row rows[] = {
        {Make16(2, {0, 0, 0, 65535}), 0x000000, TRUE},
        {Make16(2, {65535, 0, 0, 0}), 0xFFFF00, TRUE},
        {Make16(0, {0x1200, 0x3400, 0x5600}), 0x563412, TRUE},
        {rgbd, 0x2C00FE, TRUE}, // 300 keeps its low 8 bits
    };
    for (const Row& r : rows) {
        // Set anew for each row, so that a result left from the row before cannot pass for the
        // right one.
        swatch->SetColor(0x123456);
        EXPECT_EQ(swatch->SetColorValueDirect(&r.v), r.ok);
        EXPECT_EQ(swatch->GetColor(), r.colour) << r.v.kind;
    }
    // Lab doubles: the display conversion with gamma 1.8.
    const double white[3] = {100.0, 0.0, 0.0};
    std::uint8_t bytes[3] = {};
    // The expected colour comes from the same conversion function, so this checks that the swatch
    // uses it with 1.8 and packs the bytes first-lowest, not the conversion itself.
    LabToRgbBytes(white, bytes, 1.8);
    EXPECT_TRUE(swatch->SetColorValueDirect(&lab));
    EXPECT_EQ(swatch->GetColor(), bytes[0] | (bytes[1] << 8) | (bytes[2] << 16));
    for (int kind : {3, 4, 5, 6, 8, 12}) {
        swatch->SetColor(0x123456);
        ColorValue v = Make16(kind, {1, 2, 3});
        EXPECT_FALSE(swatch->SetColorValue(&v));
        // A refused value must leave the shown colour alone.
        EXPECT_EQ(swatch->GetColor(), 0x123456u);
    }
    EXPECT_FALSE(swatch->SetColorValue(nullptr));

    FakeConverter cmyk(0x434D594B);
    swatch->SetDisplayProfile(&cmyk);
    // A converter with this output space is not kept, and the unchanged count shows that no
    // reference to it stays behind.
    EXPECT_EQ(swatch->GetConverter(), nullptr);
    EXPECT_EQ(cmyk.refs.load(), 1);

    FakeConverter rgb(0x52474220);
    swatch->SetDisplayProfile(&rgb);
    EXPECT_EQ(swatch->GetConverter(), &rgb);
    // One reference for the test and one for the swatch.
    EXPECT_EQ(rgb.refs.load(), 2);
    EXPECT_TRUE(swatch->SetColorValue(&lab));
    EXPECT_EQ(rgb.lastKind, 6); // Lab doubles go as 16-bit Lab
    // High bytes again: the stub's 0x1234, 0x5678 and 0x9ABC become 0x12, 0x56 and 0x9A, first
    // channel lowest.
    EXPECT_EQ(swatch->GetColor(), 0x9A5612u);
    // Destroyed here and not left to TearDown: the converters live on this function's stack and
    // are gone by then, while the swatch still holds a pointer to one.
    swatch->Destroy();
    PumpEvents();
    EXPECT_EQ(rgb.refs.load(), 1);
}

// ---- tool bar ------------------------------------------------------------

TEST_F(FrameTest, ToolBarHelpRulesAndMinimumSize)
{
    auto* bar = new CToolBarPlus(frame, wxID_ANY);
    bar->SetToolBitmapSize(wxSize(24, 24));
    bar->Realize();
    const wxSize best = bar->GetBestSize();
    // The bar has no tools at this point; even so its best size must leave room for one.
    EXPECT_GE(best.x, bar->GetToolSize().x);
    EXPECT_GE(best.y, bar->GetToolSize().y);

    auto* palette = new wxFrame(frame, wxID_ANY, "palette");
    auto* stranger = new wxFrame(nullptr, wxID_ANY, "other");
    // In these cases the second flag is required. With it, the first flag is enough even without a
    // window; otherwise the third flag must be set and the window must be the frame's own child or
    // a window owned by it. The unrelated frame therefore gets no help.
    EXPECT_TRUE(CToolBarPlus::HelpAllowed(true, true, false, nullptr, frame));
    EXPECT_TRUE(CToolBarPlus::HelpAllowed(false, true, true, palette, frame));
    EXPECT_TRUE(CToolBarPlus::HelpAllowed(false, true, true, panel, frame));
    EXPECT_FALSE(CToolBarPlus::HelpAllowed(false, true, false, palette, frame));
    EXPECT_FALSE(CToolBarPlus::HelpAllowed(false, true, true, stranger, frame));
    EXPECT_FALSE(CToolBarPlus::HelpAllowed(true, false, true, nullptr, frame));
    // It has no parent, so it must be destroyed here; the palette goes together with the frame.
    stranger->Destroy();
}

} // namespace
