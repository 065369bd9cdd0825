// The curve windows on a real display: the editor opened through the
// controller on the engine-built CMYK profile and a mid-grey picture, the
// curve windows shown from the tool bar and driven with the pointer and
// keys through the X server.

#include "bench/EditorBenchProfile.h"
#include "controls/ColorSwatchButton.h"
#include "controls/CurveWindow.h"
#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "editor/CurvePages.h"
#include "editor/CurveWindows.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakImage.h"
#include "editor/TweakToolWindow.h"
#include "input/imageformats/DibSection.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/FrameButtons.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace {

using namespace quarel::test;
using namespace editortest;
using namespace std::chrono_literals;

std::vector<std::uint8_t> Bits(CDibSection* dib)
{
    if (!dib)
        return {};
    const auto* bits = static_cast<const std::uint8_t*>(dib->GetBits());
    return std::vector<std::uint8_t>(bits, bits + std::size_t(dib->GetStride()) * std::size_t(dib->GetHeight()));
}

class CurvePagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        ASSERT_TRUE(OpenAppProfile("CurvePagesTest"));
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text.ToStdString(wxConvUTF8));
            return boxAnswer;
        });
        const fs::path dir = TestDir("curves");
        image = dir / "grey.tif";
        profile = dir / "cmyk33.icc";
        if (!fs::exists(image)) {
            TiffLayout layout;
            layout.width = 64;
            layout.height = 48;
            layout.rowsPerStrip = 48;
            ASSERT_TRUE(WriteTiff(image, layout, [](std::uint32_t, std::vector<std::uint8_t>& row) {
                std::fill(row.begin(), row.end(), std::uint8_t(128));
            }));
        }
        if (!fs::exists(profile)) {
            ASSERT_TRUE(benchprofile::WriteCmyk33Profile(profile));
        }
    }

    void TearDown() override
    {
        wxUIActionSimulator sim;
        sim.MouseUp();
        editor.reset();
        PumpEvents();
        SetMessageBoxHook(nullptr);
        CloseAppProfile();
    }

    // Edit type 1 (inverse tables or a link), 2 (forward) or 3 (both).
    CTweakFrame* Open(int editType = 1, const fs::path& what = {}, int intent = -1)
    {
        editor = std::make_unique<CTweakEditor>();
        CTweakEditor& e = *editor;
        e.m_strImagePath = wxString::FromUTF8(image.string());
        e.m_strProfilePath = wxString::FromUTF8((what.empty() ? profile : what).string());
        e.m_strMonitorProfile = wxString::FromUTF8((enginetest::IccDir() / "sRGB.icc").string());
        e.SetEditMode(editType == 2 ? 2 : editType == 3 ? 1 : 0);
        e.m_nFrameResId = 129;
        e.m_nIconResId = 115;
        e.SetToolBar(1, 132);
        e.SetToolBar(0, editType == 2 ? 133 : editType == 3 ? 134 : 129);
        const int panes[2] = {0, ID_TWEAK_ZOOM_PANE};
        e.SetStatusPanes(2, panes);
        e.m_bAllowLinkProfiles = 1;
        if (!e.OpenProfileEditor(nullptr))
            return nullptr;
        CTweakFrame* frame = e.GetTweakFrame();
        if (frame) {
            WaitFor([frame] { return frame->IsShownOnScreen(); });
            PumpEvents(100ms);
            if (intent >= 0) {
                frame->GetActiveDocument()->SetRenderingIntent(intent);
                frame->RefreshToolWindows(true);
            }
        }
        return frame;
    }

    // Shows the tool window of command id and gives its page.
    template <class Window = CCurveDlgBase>
    Window* ShowTool(CTweakFrame* frame, int command, int which)
    {
        auto* window = dynamic_cast<Window*>(frame->GetToolWindow(which));
        if (!window)
            return nullptr;
        EXPECT_TRUE(ClickFrameButton(frame, command));
        EXPECT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); }));
        PumpEvents(100ms);
        return window;
    }

    static void MoveTo(wxWindow* window, wxPoint at)
    {
        wxUIActionSimulator sim;
        const wxPoint target = window->ClientToScreen(at);
        sim.MouseMove(target);
        WaitFor([&] { return wxGetMousePosition() == target; });
        PumpEvents(20ms);
    }

    // Drags in a curve window from one point of the unit square to another.
    static void Drag(CCurveWindow* window, double x0, double y0, double x1, double y1)
    {
        auto at = [&](double x, double y) {
            return window->LogicalToClient({int(std::lround(x * 9999)), int(std::lround(y * 9999))});
        };
        wxUIActionSimulator sim;
        MoveTo(window, at(x0, y0));
        sim.MouseDown();
        WaitFor([&] { return window->HasCapture(); });
        for (int step = 1; step <= 4; ++step)
            MoveTo(window, at(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4));
        sim.MouseUp();
        WaitFor([&] { return !window->HasCapture(); });
        PumpEvents(20ms);
    }

    // Puts the keyboard in a level edit with its text selected and types.
    static void TypeInto(wxTextCtrl* edit, const wxString& text)
    {
        EXPECT_TRUE(PointerClick(edit));
        WaitFor([&] { return wxWindow::FindFocus() == edit; });
        edit->SelectAll();
        EXPECT_TRUE(TypeKeys(text));
        PumpEvents(20ms);
    }

    static void PressKey(int key)
    {
        wxUIActionSimulator sim;
        sim.Char(key);
        PumpEvents(50ms);
    }

    // Unchecks channel boxes from the highest down to channel keep, which
    // then is the selected curve.
    static void SelectByUnchecking(CCalibratePropertyPage* page, int from, int keep)
    {
        for (int i = from; i > keep; --i) {
            wxCheckBox* box = page->GetChannelBox(i);
            EXPECT_TRUE(PointerClick(box, wxPoint(6, box->GetSize().y / 2))) << i;
            EXPECT_TRUE(WaitFor([&] { return !box->GetValue(); })) << i;
        }
    }

    static double CurvePointY(CCurveWindow* window, int curve, double x)
    {
        for (int p = 0; p < window->GetPointCount(curve); ++p) {
            double px = 0, py = 0;
            if (window->GetPoint(&px, &py, curve, p) && std::abs(px - x) < 0.02)
                return py;
        }
        return -1;
    }

    // The document's output curve of channel as {x, y} pairs.
    static std::vector<double> DocOutputCurve(CTweakDoc* doc, int channel, bool output = true)
    {
        int n = 0;
        double* points = nullptr;
        const BOOL ok = output ? doc->GetOutputCurve(channel, &n, &points) : doc->GetInputCurve(channel, &n, &points);
        if (!ok || !points)
            return {};
        std::vector<double> v(points, points + 2 * n);
        doc->FreeEngineMemory(points);
        return v;
    }

    fs::path image;
    fs::path profile;
    std::unique_ptr<CTweakEditor> editor;
    std::vector<std::string> boxes;
    int boxAnswer = IDOK;
};

// Output curves: one centred row of C M Y K with their dots; dragging
// cyan's midpoint up enables Apply and shows the levels; Apply changes the
// after image as the drawn curve says and leaves the before image.
TEST_F(CurvePagesTest, OutputCurveDragAndApplyChangeTheAfterImage)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    auto* window = ShowTool(frame, ID_TWEAK_OUTPUT_CURVES, kWinOutLut);
    ASSERT_NE(nullptr, window);
    CCalibratePropertyPage* page = window->GetPage();
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("Output Curves", window->GetTitle());

    const char* letters[] = {"C", "M", "Y", "K"};
    const wxRect area = FindById(page, IDC_CURVE_BOX_AREA)->GetRect();
    int left = 1 << 30, right = 0;
    for (int i = 0; i < 8; ++i) {
        wxCheckBox* box = page->GetChannelBox(i);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(i < 4, box->IsShown()) << i;
        EXPECT_EQ(i < 4, page->IsChannelUsed(i)) << i;
        EXPECT_EQ(i < 4, page->GetSwatch(i) != nullptr) << i;
        if (i >= 4)
            continue;
        EXPECT_EQ(letters[i], box->GetLabel()) << i;
        EXPECT_TRUE(box->GetValue()) << i;
        EXPECT_EQ(page->GetChannelBox(0)->GetPosition().y, box->GetPosition().y) << i;
        left = std::min(left, box->GetPosition().x);
        right = std::max(right, page->GetSwatch(i)->GetRect().GetRight());
    }
    EXPECT_EQ(0xC0C000u, page->GetSwatch(0)->GetColor());
    EXPECT_EQ(0x404040u, page->GetSwatch(3)->GetColor());
    // Centred: the margins left and right of the row differ by less than a
    // cell's padding.
    EXPECT_LE(std::abs((left - area.GetLeft()) - (area.GetRight() - right)), page->m_cellPadding + page->m_swatchGap + 2);
    EXPECT_EQ(1, page->GetRowCount());
    EXPECT_FALSE(page->GetApplyButton()->IsEnabled());

    // Unchecking K, Y and M leaves cyan selected (the highest visible).
    CCurveWindow* curves = page->GetCurveWindow();
    SelectByUnchecking(page, 3, 0);
    EXPECT_TRUE(curves->IsCurveSelected(0));
    const std::vector<double> docBefore = DocOutputCurve(doc, 0);
    const std::vector<std::uint8_t> beforeImage = Bits(doc->GetBeforeBitmap());
    const std::vector<std::uint8_t> afterImage = Bits(doc->GetAfterBitmap());
    ColorValue cyanBefore{};
    ASSERT_TRUE(doc->GetImageColor(10, 10, &cyanBefore, 5));

    Drag(curves, 0.5, 0.5, 0.5, 0.6);
    SaveWindowPng(window, "curves_output_dragged");
    EXPECT_TRUE(page->IsModified());
    EXPECT_TRUE(window->IsModified());
    EXPECT_TRUE(page->GetApplyButton()->IsEnabled());
    const double midY = CurvePointY(curves, 0, 0.5);
    EXPECT_NEAR(0.6, midY, 0.01);
    double x = 0, y = 0;
    ASSERT_TRUE(curves->GetCurrentPoint(&x, &y, nullptr, nullptr));
    EXPECT_EQ(wxString::Format("%.2f", x * 100), page->GetInLevelEdit()->GetValue());
    EXPECT_EQ(wxString::Format("%.2f", y * 100), page->GetOutLevelEdit()->GetValue());
    // Nothing reached the document yet.
    EXPECT_EQ(docBefore, DocOutputCurve(doc, 0));

    ASSERT_TRUE(PointerClick(page->GetApplyButton()));
    EXPECT_TRUE(WaitForWork([&] { return !page->IsModified(); }, 20s));
    EXPECT_FALSE(page->GetApplyButton()->IsEnabled());
    const std::vector<double> applied = DocOutputCurve(doc, 0);
    ASSERT_GE(applied.size(), 6u);
    EXPECT_DOUBLE_EQ(0.0, applied[0]);
    EXPECT_DOUBLE_EQ(1.0, applied[applied.size() - 2]);

    ColorValue cyanAfter{};
    ASSERT_TRUE(doc->GetImageColor(10, 10, &cyanAfter, 5));
    const double c0 = ColorValueGet16(cyanBefore, 0) / 655.35;
    const double c1 = ColorValueGet16(cyanAfter, 0) / 655.35;
    // The grey's cyan goes through the drawn curve, as the engine samples
    // it; near the middle that is the 10 % the point was lifted by.
    int n = 1001;
    double* samples = nullptr;
    ASSERT_TRUE(doc->GetCurveSamples(applied.data(), int(applied.size() / 2), &n, &samples));
    const double expected = samples[int(std::lround(c0 / 100.0 * (n - 1)))] * 100;
    doc->FreeEngineMemory(samples);
    EXPECT_NEAR(expected, c1, 1.0) << "cyan " << c0 << " -> " << c1;
    if (std::abs(c0 - 50) < 3) {
        EXPECT_NEAR(c0 + 10, c1, 1.0);
    }
    std::printf("mid-grey cyan %.2f %% -> %.2f %%\n", c0, c1);
    EXPECT_EQ(beforeImage, Bits(doc->GetBeforeBitmap()));
    EXPECT_NE(afterImage, Bits(doc->GetAfterBitmap()));
    SaveWindowPng(frame, "curves_output_applied_frame");
    EXPECT_TRUE(boxes.empty());
}

} // namespace
