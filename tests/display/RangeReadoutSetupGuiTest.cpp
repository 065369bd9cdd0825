// The display pages' standard read-out set-up, on screen: the band lands on
// the share of the width asked for, the default band is 45 % to 55 %, the
// pictures come from the program's resources.

#include "controls/RangeReadoutCtrl.h"
#include "core/wx/ResourceModule.h"
#include "display/RangeReadoutSetup.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/panel.h>

const ResourceModule& QuarelProfilerResources();

namespace {

using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;

class RangeReadoutSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        frame = new wxFrame(nullptr, wxID_ANY, "read-outs", wxPoint(10, 10), wxSize(460, 200));
        panel = new wxPanel(frame);
        panel->SetBackgroundColour(*wxWHITE);
        frame->Show();
        PumpEvents();
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
    }
    void TearDown() override
    {
        frame->Destroy();
        PumpEvents();
    }
    wxImage Shot(wxWindow* w, const std::string& stem)
    {
        PumpEvents();
        const auto path = SaveWindowPng(w, stem);
        wxImage image;
        if (!path.empty())
            image.LoadFile(path.string(), wxBITMAP_TYPE_PNG);
        return image;
    }
    // Columns of the trough row whose colour is the green band's (green
    // clearly above red and blue).
    static std::pair<int, int> GreenSpan(const wxImage& image, int row)
    {
        int first = -1, last = -1;
        for (int x = 0; x < image.GetWidth(); ++x)
        {
            const int r = image.GetRed(x, row), g = image.GetGreen(x, row), b = image.GetBlue(x, row);
            if (g - r > 40 && g - b > 40)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        return {first, last};
    }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

TEST_F(RangeReadoutSetupTest, BandCoversTheAskedShareOfTheWidth)
{
    struct Case
    {
        int width, low, high;
        int from, to; // expected client columns of the band
    } cases[] = {
        {200, -1, 0, 90, 109},   // default 45 % .. 55 %
        {200, 40, 60, 80, 119},
        {372, 48, 52, 179, 193}, // 178.56 .. 193.44
        {300, 20, 80, 60, 239},
    };
    int y = 10;
    for (const Case& c : cases)
    {
        auto* readout = new CRangeReadoutCtrl(panel, wxID_ANY, wxPoint(10, y), wxSize(c.width, 22));
        y += 30;
        PumpEvents();
        ASSERT_TRUE(SetupRangeReadout(readout, 606, c.low, c.high, 0)) << c.width << " " << c.low;
        readout->ShowMarker(false);
        const wxImage image = Shot(readout, "readout_setup_" + std::to_string(c.width) + "_" + std::to_string(c.low));
        ASSERT_TRUE(image.IsOk());
        const auto span = GreenSpan(image, 8);
        // The band is pasted in scale-picture pixels: an edge may move by one
        // of them once stretched to the client width.
        const int slack = 1 + c.width / 192;
        EXPECT_NEAR(span.first, c.from, slack) << c.width << " " << c.low;
        EXPECT_NEAR(span.second, c.to, slack) << c.width << " " << c.low;
        EXPECT_TRUE(readout->HasStretchedBackground());
        EXPECT_TRUE(readout->HasDisabledMarker());
    }
    SaveWindowPng(frame, "readout_setup_all");
}

TEST_F(RangeReadoutSetupTest, MarkerBackgroundAndEdges)
{
    auto* readout = new CRangeReadoutCtrl(panel, wxID_ANY, wxPoint(10, 10), wxSize(240, 22));
    auto* lum = new CRangeReadoutCtrl(panel, wxID_ANY, wxPoint(10, 50), wxSize(240, 22));
    auto* plain = new CRangeReadoutCtrl(panel, wxID_ANY, wxPoint(10, 90), wxSize(240, 22));
    auto* wide = new CRangeReadoutCtrl(panel, wxID_ANY, wxPoint(10, 130), wxSize(240, 22));
    PumpEvents();
    EXPECT_FALSE(SetupRangeReadout(nullptr, 606, -1, 0, 0));
    ASSERT_TRUE(SetupRangeReadout(readout, 605, -1, 0, 0));
    ASSERT_TRUE(SetupRangeReadout(lum, 606, 48, 52, 615));
    ASSERT_TRUE(SetupRangeReadout(plain, 0, -1, 0, 0));        // no band
    ASSERT_TRUE(SetupRangeReadout(wide, 606, -20, 180, 0));    // kept on the scale
    readout->m_dMin = 0.0;
    readout->m_dMax = 100.0;
    readout->SetValue(25.0);
    lum->SetValue(0.9);

    const wxImage image = Shot(panel, "readout_setup_markers");
    ASSERT_TRUE(image.IsOk());
    // The marker (blue-grey core) sits a quarter of the way along.
    const wxRect m = readout->GetMarkerRect();
    EXPECT_NEAR(m.x + m.width / 2, 60, 2);
    const wxColour core(image.GetRed(10 + m.x + m.width / 2, 10 + m.GetBottom() - 2),
                        image.GetGreen(10 + m.x + m.width / 2, 10 + m.GetBottom() - 2),
                        image.GetBlue(10 + m.x + m.width / 2, 10 + m.GetBottom() - 2));
    EXPECT_GT(core.Blue(), core.Red() + 40);
    // The red band in the middle of the first read-out.
    EXPECT_GT(image.GetRed(10 + 120, 18), image.GetGreen(10 + 120, 18) + 40);
    // The luminance scale runs dark to light.
    EXPECT_LT(image.GetRed(10 + 30, 58), image.GetRed(10 + 200, 58));
    // Without a band the middle is the plain light trough.
    EXPECT_NEAR(image.GetRed(10 + 120, 98), image.GetGreen(10 + 120, 98), 12);
    // The over-wide band stops at the scale's fixed ends.
    EXPECT_GT(image.GetGreen(10 + 20, 138), image.GetRed(10 + 20, 138) + 40);
    EXPECT_LT(image.GetGreen(10 + 3, 138), image.GetRed(10 + 3, 138) + 40);

    // Disabled, the grey marker is drawn.
    readout->Disable();
    const wxImage off = Shot(panel, "readout_setup_disabled");
    const int cx = 10 + m.x + m.width / 2, cy = 10 + m.GetBottom() - 2;
    EXPECT_NEAR(off.GetRed(cx, cy), off.GetBlue(cx, cy), 12);
}

} // namespace
