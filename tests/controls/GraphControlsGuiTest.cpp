// The range readout and the trend graph on a display: stretched scale with
// fixed ends, marker placement and key transparency, bands; trend points,
// axes, hover notifications and scrolling.

#include "controls/ControlNotify.h"
#include "controls/RangeReadoutCtrl.h"
#include "controls/TrendGraphCtrl.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/panel.h>

#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;

// Photographs the window through a PNG file and reads the file back, so the tests see the pixels
// that were saved. If saving or loading fails, the returned image is not OK, which a test can
// check before it samples pixels. The PNG handler is looked up first so that repeated shots don't
// register it twice; wxImage owns the handler once it is added.
wxImage Shot(wxWindow* w, const std::string& stem)
{
    const auto path = SaveWindowPng(w, stem);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    if (!path.empty())
        image.LoadFile(path.string(), wxBITMAP_TYPE_PNG);
    return image;
}

wxColour At(const wxImage& im, int x, int y)
{
    return wxColour(im.GetRed(x, y), im.GetGreen(x, y), im.GetBlue(x, y));
}

// Compares channel by channel, with the tolerance included: at the default 30, a red of 128
// matches 98 to 158.
bool Near(const wxColour& a, const wxColour& b, int tolerance = 30)
{
    return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
           std::abs(a.Blue() - b.Blue()) <= tolerance;
}

int CountPixels(const wxImage& image, const std::function<bool(const wxColour&)>& pred)
{
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            n += pred(At(image, x, y)) ? 1 : 0;
    return n;
}

// Colours as 0x00BBGGRR.
void Fill(CDibSection& dib, int w, int h, const std::function<std::uint32_t(int, int)>& colour)
{
    // ASSERT_TRUE needs a function returning void, and it leaves only Fill: the calling test
    // carries on after a failure here.
    ASSERT_TRUE(dib.Create24(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dib.SetPixel(x, y, colour(x, y));
}

// The scale: 10 blue columns, a grey middle, 10 green columns.
void MakeScale(CDibSection& dib)
{
    // Of the 192 columns, 0 to 9 are blue, 10 to 181 grey (172 of them) and 182 to 191 green. The
    // tests pass the same cuts, 10 and 182, to SetBackgroundDib, so these numbers must change
    // together.
    Fill(dib, 192, 22, [](int x, int) -> std::uint32_t { return x < 10 ? 0xFF0000 : (x >= 182 ? 0x00FF00 : 0x808080); });
}

// A marker with a white (key) frame around a core of the given colour.
void MakeMarker(CDibSection& dib, std::uint32_t core)
{
    // The core covers columns 3 to 13 and rows 2 to 11. There is no key frame along the bottom, so
    // a sample near the marker's lower edge hits the core.
    Fill(dib, 17, 12, [core](int x, int y) -> std::uint32_t {
        return (x < 3 || x > 13 || y < 2) ? 0xFFFFFF : core;
    });
}

class GraphControlsTest : public ::testing::Test
{
protected:
    // The panel is the parent of the controls under test, so their command events travel up to its
    // handler. Codes and record pointers are pushed together: codes[i] and records[i] belong to
    // the same notification.
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "graphs", wxPoint(10, 10), wxSize(560, 380));
        panel = new wxPanel(frame);
        panel->Bind(EVT_CONTROL_NOTIFY, [this](wxCommandEvent& e) {
            codes.push_back(GetNotifyCode(e));
            records.push_back(static_cast<TrendRecord*>(e.GetClientData()));
        });
        frame->Show();
        PumpEvents();
    }
    void TearDown() override
    {
        // A top-level window is deleted later by the event loop, not inside Destroy. Pumping here
        // lets that happen before the next test, and the controls made with new go with their
        // parent.
        frame->Destroy();
        PumpEvents();
    }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    std::vector<int> codes;
    std::vector<TrendRecord*> records;
};

TEST_F(GraphControlsTest, RangeReadoutStretchesTheMiddleAndKeepsTheMarkerInside)
{
    auto* readout = new CRangeReadoutCtrl(panel, 400, wxPoint(10, 10), wxSize(372, 22));
    PumpEvents();
    CDibSection scale, marker, disabled;
    MakeScale(scale);
    MakeMarker(marker, 0x000000);
    MakeMarker(disabled, 0x0000FF);
    EXPECT_FALSE(readout->SetMarkerDibs(marker, 0xFFFFFF, nullptr)); // needs the background first
    ASSERT_TRUE(readout->SetBackgroundDib(scale, 10, 182));
    ASSERT_TRUE(readout->SetMarkerDibs(marker, 0xFFFFFF, &disabled));
    EXPECT_TRUE(readout->HasDisabledMarker());
    // Two values in a row: the picture must show the later one.
    readout->SetValue(0.5);
    readout->SetValue(0.25);

    // The client is 372 wide, so 20 columns go to the ends and the grey middle grows from 172 to
    // 352, columns 10 to 361. Row 2 is sampled because the marker occupies only rows 10 to 21.
    wxImage image = Shot(readout, "range_readout");
    ASSERT_TRUE(image.IsOk());
    // Ends stay 10 pixels wide at the client's height; only the middle grows.
    EXPECT_TRUE(Near(At(image, 0, 2), wxColour(0, 0, 255)));
    EXPECT_TRUE(Near(At(image, 9, 2), wxColour(0, 0, 255)));
    EXPECT_TRUE(Near(At(image, 11, 2), wxColour(128, 128, 128)));
    EXPECT_TRUE(Near(At(image, 360, 2), wxColour(128, 128, 128)));
    EXPECT_TRUE(Near(At(image, 362, 2), wxColour(0, 255, 0)));
    EXPECT_TRUE(Near(At(image, 371, 2), wxColour(0, 255, 0)));
    // Marker at 25 %: black core, key-coloured frame shows the scale through it.
    const wxRect m = readout->GetMarkerRect();
    // The marker scales with the scale: 17 x 12 becomes 33 x 12 here.
    EXPECT_EQ(m.width, 33);
    // The width follows the ratio of client to scale: 17 * 372 / 192 = 32.9, rounded to 33. The
    // height stays 12 because scale and client are both 22 high.
    EXPECT_EQ(m.height, 12);
    // The marker is centred on the value: 0.25 * 372 = 93, less half its width (16), gives 77.
    EXPECT_EQ(m.x, 93 - 33 / 2);
    EXPECT_EQ(m.GetBottom(), 21);
    EXPECT_TRUE(Near(At(image, m.x + 16, 20), *wxBLACK));
    EXPECT_TRUE(Near(At(image, m.x, 20), wxColour(128, 128, 128)));
    EXPECT_TRUE(Near(At(image, m.x + 16, m.y), wxColour(128, 128, 128)));
    EXPECT_EQ(readout->ClientToBitmapPoint(nullptr), wxPoint(0, 0));
    const wxPoint p(100, 11);
    // The point lies 90 pixels into the stretched middle, which is 43 in the picture (90 * 172 /
    // 352, rounded down), so x becomes 10 + 43 = 53. y passes through unchanged as the heights are
    // equal.
    EXPECT_EQ(readout->ClientToBitmapPoint(&p), wxPoint(10 + 90 * 172 / 352, 11));

    // Out of range values sit against the edges.
    readout->SetValue(-3.0);
    EXPECT_EQ(readout->GetMarkerRect().x, 0);
    readout->SetValue(7.0);
    EXPECT_EQ(readout->GetMarkerRect().GetRight(), 371);
    // The same value again does not repaint.
    PumpEvents(50ms);
    // The pump before this line lets paints from the earlier changes finish; otherwise they would
    // be counted as caused by the repeated value.
    const int paints = readout->GetPaintCount();
    readout->SetValue(7.0);
    PumpEvents(50ms);
    EXPECT_EQ(readout->GetPaintCount(), paints);

    // Disabled, the disabled marker (red core) is drawn.
    readout->SetValue(0.5);
    readout->Disable();
    image = Shot(readout, "range_readout_disabled");
    // The value stays 0.5 for the next three pictures, so this one rectangle serves them all; its
    // centre column 186 lies in the grey middle.
    const wxRect dm = readout->GetMarkerRect();
    EXPECT_TRUE(Near(At(image, dm.x + 16, 20), *wxRED));
    readout->Enable();
    image = Shot(readout, "range_readout_enabled");
    EXPECT_TRUE(Near(At(image, dm.x + 16, 20), *wxBLACK));
    readout->ShowMarker(false);
    image = Shot(readout, "range_readout_no_marker");
    EXPECT_TRUE(Near(At(image, dm.x + 16, 20), wxColour(128, 128, 128)));
}

TEST_F(GraphControlsTest, RangeReadoutBandsReplaceEachOtherAndNarrowControlsRefuse)
{
    auto* readout = new CRangeReadoutCtrl(panel, 401, wxPoint(10, 10), wxSize(192, 22));
    // The two ends need 10 + 10 = 20 columns, one more than this control has. The other control is
    // as wide as the scale itself, so there picture and client coordinates are the same.
    auto* narrow = new CRangeReadoutCtrl(panel, 402, wxPoint(10, 50), wxSize(19, 22));
    PumpEvents();
    CDibSection scale, band;
    MakeScale(scale);
    Fill(band, 4, 13, [](int, int) -> std::uint32_t { return 0x00FFFF; }); // yellow
    EXPECT_FALSE(narrow->SetBackgroundDib(scale, 10, 182));
    EXPECT_FALSE(narrow->HasStretchedBackground());
    EXPECT_FALSE(readout->OverlayDibRect(band, wxRect(20, 4, 40, 13))); // no background yet
    ASSERT_TRUE(readout->SetBackgroundDib(scale, 10, 182));
    // Refused because 170 + 40 = 210 passes the width of 192; the next rectangle fails on height,
    // since 12 + 13 = 25 passes 22.
    EXPECT_FALSE(readout->OverlayDibRect(band, wxRect(170, 4, 40, 13)));
    EXPECT_FALSE(readout->OverlayDibRect(band, wxRect(20, 12, 40, 13)));
    // The 4-pixel band is stretched over 40 columns, 20 to 59, so the sample at x = 40 falls
    // inside it.
    ASSERT_TRUE(readout->OverlayDibRect(band, wxRect(20, 4, 40, 13)));
    CDibSection marker;
    MakeMarker(marker, 0);
    ASSERT_TRUE(readout->SetMarkerDibs(marker, 0xFFFFFF, nullptr));
    // Hidden so that the marker cannot cover the samples taken at row 10.
    readout->ShowMarker(false);
    wxImage image = Shot(readout, "range_band_first");
    EXPECT_TRUE(Near(At(image, 40, 10), wxColour(255, 255, 0)));
    // A normalised rectangle given right to left works the same.
    ASSERT_TRUE(readout->OverlayDibRect(band, wxRect(140, 4, -40, 13)));
    image = Shot(readout, "range_band_second");
    // The first band's place is grey again: a new band starts from the plain scale and is not
    // added to the old one.
    EXPECT_TRUE(Near(At(image, 40, 10), wxColour(128, 128, 128)));
    EXPECT_TRUE(Near(At(image, 120, 10), wxColour(255, 255, 0)));
    // Pictures from resources that do not exist are refused cleanly.
    EXPECT_FALSE(readout->SetBackgroundBitmap(173, 10, 182));
    // The overlay is tried only if a background is still there after the refused load, so the
    // check holds whether or not the old one was kept.
    EXPECT_FALSE(readout->HasStretchedBackground() && readout->OverlayBitmapRect(5, wxRect(0, 0, 4, 4)));
}

class TrendGraphTest : public GraphControlsTest
{
protected:
    // Builds a graph of count records, hoursApart hours between neighbours, split half and half
    // between two profiles. The vector gets its full size before the loop because the entries
    // carry the address of their record, which growing the vector could move.
    void MakeGraph(int days, int count, double hoursApart)
    {
        graph = new CTrendGraphCtrl(panel, 1074, wxPoint(10, 10), wxSize(420, 240));
        graph->InitControl();
        std::tm day{};
        // Years count from 1900 and months from 0. With tm_isdst at -1, mktime works out for
        // itself whether daylight saving applies.
        day.tm_year = 126;
        day.tm_mon = 2;
        day.tm_mday = 3;
        day.tm_hour = 9;
        day.tm_isdst = -1;
        start = std::mktime(&day);
        data.resize(static_cast<std::size_t>(count));
        graph->RemoveAllEntries();
        for (int i = 0; i < count; ++i)
        {
            data[i].profileName = i < count / 2 ? "first.icc" : "second.icc";
            data[i].evalDate = start + static_cast<std::time_t>(i * hoursApart * 3600);
            // The values cycle through 0.8, 1.7, 2.6 and 3.5, so four or more records give a range
            // of 0.8 to 3.5.
            data[i].deltaE = 0.8 + (i % 4) * 0.9;
            tgEntry e;
            // The flag is set on the first record of each profile, at index 0 and count / 2.
            e.Set(data[i].evalDate, data[i].deltaE, i == 0 || i == count / 2, &data[i]);
            EXPECT_TRUE(graph->AddEntry(&e));
        }
        EXPECT_FALSE(graph->AddEntry(nullptr));
        graph->UpdateValueRange();
        graph->SetStartTime(static_cast<std::time_t>(GetDayStart(start)));
        graph->SetDaysShown(days);
        graph->Refresh();
        PumpEvents();
    }
    wxPoint PointOf(int i) const
    {
        // TimeToX counts from the start of the scrolled content, so the scroll position is taken
        // off to get client coordinates. Only x scrolls.
        return wxPoint(graph->TimeToX(data[i].evalDate) - graph->GetScrollPosition(), graph->ValueToY(data[i].deltaE));
    }
    void Move(const wxPoint& p)
    {
        // The event goes straight to the handler without a real pointer, so the notifications are
        // already recorded when Move returns.
        wxMouseEvent e(wxEVT_MOTION);
        e.SetPosition(p);
        e.SetEventObject(graph);
        graph->GetEventHandler()->ProcessEvent(e);
    }
    CTrendGraphCtrl* graph = nullptr;
    std::time_t start = 0;
    std::vector<TrendRecord> data;
};

TEST_F(TrendGraphTest, DrawsPointsLinesAndAxes)
{
    MakeGraph(10, 8, 20.0);
    // Eight records run through the four values twice, and the range is exactly their lowest and
    // highest, without a margin.
    EXPECT_DOUBLE_EQ(graph->GetValueLow(), 0.8);
    EXPECT_DOUBLE_EQ(graph->GetValueHigh(), 3.5);
    EXPECT_GE(graph->GetTickCount(), 2);
    EXPECT_EQ(graph->GetFirstEntryTime(), start);
    EXPECT_EQ(graph->GetDateLabelFormat(), 0);
    const wxImage image = Shot(graph, "trend_graph");
    ASSERT_TRUE(image.IsOk());
    EXPECT_GT(CountPixels(image, [](const wxColour& c) { return c.Red() > 200 && c.Green() < 60 && c.Blue() < 60; }), 4);
    EXPECT_GT(CountPixels(image, [](const wxColour& c) { return c.Blue() > 200 && c.Red() < 60 && c.Green() < 60; }), 4);
    // Grid lines in their grey.
    EXPECT_GT(CountPixels(image, [](const wxColour& c) { return Near(c, wxColour(0xB6, 0xB6, 0xB6), 4); }), 100);
    // A point sits where the mapping says: the dot's centre is filled.
    const wxPoint p = PointOf(1);
    EXPECT_TRUE(Near(At(image, p.x, p.y), *wxBLUE, 60) || Near(At(image, p.x, p.y), *wxBLACK, 60));
}

TEST_F(TrendGraphTest, HoverTellsTheOwnerWhichRecordAndWhenItLeaves)
{
    MakeGraph(10, 8, 20.0);
    Move(PointOf(2));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], kNotifyHover);
    EXPECT_EQ(records[0], &data[2]);
    // Straight onto another point: a second 257, no 258.
    Move(PointOf(3));
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[1], kNotifyHover);
    EXPECT_EQ(records[1], &data[3]);
    // Within the same point nothing new.
    Move(PointOf(3) + wxPoint(1, 0));
    EXPECT_EQ(codes.size(), 2u);
    // Same column, but at the very top of the window, away from the point.
    Move(wxPoint(PointOf(3).x, 2));
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[2], kNotifyLeave);
    Move(PointOf(5));
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    graph->GetEventHandler()->ProcessEvent(leave);
    // Moving onto point 5 gave the fourth notification; leaving the window from there gives the
    // fifth.
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_EQ(codes[4], kNotifyLeave);
}

TEST_F(TrendGraphTest, DaysShownScrollingAndEmptyGraphs)
{
    MakeGraph(-1, 6, 12.0); // 2.5 days from the first entry's day
    // The last entry is 60 hours after the first, which is itself at nine o'clock: 69 hours from
    // the start of the day, or 2.9 days, rounded up to 3.
    EXPECT_EQ(graph->GetDaysShown(), 3);

    MakeGraph(5, 21, 24.0); // 20 days, 5 shown
    EXPECT_GT(graph->GetScrollLimit(), 0);
    const int day = graph->GetLineStep();
    // A line step is one day's width; the margin of 1 allows for rounding.
    EXPECT_NEAR(day, graph->GetGraphRect().width / 5, 1);
    graph->ScrollBy(wxEVT_SCROLL_LINEDOWN);
    EXPECT_EQ(graph->GetScrollPosition(), day);
    graph->ScrollBy(wxEVT_SCROLL_PAGEDOWN);
    EXPECT_EQ(graph->GetScrollPosition(), day + graph->GetPageStep());
    graph->ScrollBy(wxEVT_SCROLL_BOTTOM);
    EXPECT_EQ(graph->GetScrollPosition(), graph->GetScrollLimit());
    graph->ScrollBy(wxEVT_SCROLL_LINEDOWN);
    EXPECT_EQ(graph->GetScrollPosition(), graph->GetScrollLimit());
    Shot(graph, "trend_graph_scrolled");
    // Hit testing follows the scroll.
    Move(PointOf(20));
    // Point 20 lies 20 days after the first and only 5 days fit, so it can be hit only because the
    // graph is scrolled to its end.
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(records.back(), &data[20]);
    graph->ScrollBy(wxEVT_SCROLL_TOP);
    EXPECT_EQ(graph->GetScrollPosition(), 0);
    // A position far past the end is limited to the end.
    graph->ScrollBy(wxEVT_SCROLL_THUMBTRACK, 1 << 30);
    EXPECT_EQ(graph->GetScrollPosition(), graph->GetScrollLimit());

    // Sixty days in 400 pixels leave no room for date labels.
    graph->SetDaysShown(60);
    EXPECT_EQ(graph->GetDateLabelFormat(), 2);

    // Without entries the range is empty and the ticks stay as they were.
    const int ticks = graph->GetTickCount();
    graph->RemoveAllEntries();
    graph->UpdateValueRange();
    EXPECT_DOUBLE_EQ(graph->GetValueLow(), 0.0);
    EXPECT_DOUBLE_EQ(graph->GetValueHigh(), 0.0);
    EXPECT_EQ(graph->GetTickCount(), ticks);
    // With low and high equal there is no span to scale by; the value is placed just below the
    // graph area instead.
    EXPECT_EQ(graph->ValueToY(3.0), graph->GetGraphRect().GetBottom() + 1);
    // An empty graph must also get through a paint.
    graph->Refresh();
    PumpEvents();
}

} // namespace
