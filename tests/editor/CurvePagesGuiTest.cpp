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
#include "editor/FineTuneWarningDlgs.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakImage.h"
#include "editor/TweakToolWindow.h"
#include "input/imageformats/DibSection.h"
#include "tests/editor/CurveDrive.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorHost.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/FrameButtons.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <lcms2.h>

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
#include <utility>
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
        CloseHost(editor);
    }

    // Edit type 1 (inverse tables or a link), 2 (forward) or 3 (both).
    CTweakFrame* Open(int editType = 1, const fs::path& what = {}, int intent = -1,
                      const std::function<void(CTweakEditor&)>& more = {})
    {
        editor = std::make_unique<CTweakEditor>();
        CTweakEditor& e = *editor;
        SetHostBasics(e, image, what.empty() ? profile : what, editType);
        e.m_nIconResId = 115;
        const int panes[2] = {0, ID_TWEAK_ZOOM_PANE};
        e.SetStatusPanes(2, panes);
        e.m_bAllowLinkProfiles = 1;
        if (more)
            more(e);
        CTweakFrame* frame = OpenShownFrame(e);
        if (frame && intent >= 0) {
            frame->GetActiveDocument()->SetRenderingIntent(intent);
            frame->RefreshToolWindows(true);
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

    editortest::DragInCurveWindow(curves, 0.5, 0.5, 0.5, 0.6);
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
    // The line drawn is the engine's curve through the points.
    {
        CCurve* drawn = curves->GetCurve(0);
        drawn->UpdateSamples();
        std::vector<double> xy;
        for (int p = 0; p < drawn->m_nCount; ++p)
            xy.insert(xy.end(), {drawn->m_points[p].x / 10000.0, drawn->m_points[p].y / 10000.0});
        int n = CCurve::kSampleCount;
        double* engine = nullptr;
        ASSERT_TRUE(doc->GetCurveSamples(xy.data(), drawn->m_nCount, &n, &engine));
        ASSERT_EQ(CCurve::kSampleCount, n);
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(int(10000 * engine[j]), drawn->m_samples[j].y) << j;
        doc->FreeEngineMemory(engine);
    }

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

// The level edits: a value out of range is put back in with the message,
// the point moves only when the edit loses the keyboard, and nothing
// reaches the document before Apply. Enter and Escape leave the window
// open; Reset straightens the curves; closing with a change asks once.
TEST_F(CurvePagesTest, LevelEditsResetAndClosing)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    auto* window = ShowTool(frame, ID_TWEAK_OUTPUT_CURVES, kWinOutLut);
    ASSERT_NE(nullptr, window);
    CCalibratePropertyPage* page = window->GetPage();
    CCurveWindow* curves = page->GetCurveWindow();
    ASSERT_TRUE(curves->IsCurveSelected(3));
    const std::vector<double> docBefore = DocOutputCurve(doc, 3);
    editortest::DragInCurveWindow(curves, 0.5, 0.5, 0.5, 0.6);
    ASSERT_NEAR(0.6, CurvePointY(curves, 3, 0.5), 0.01);

    const std::string rangeText = "Value must be between 0 and 100";
    const struct
    {
        const char* typed;
        const char* shown;
        double y; // where the point goes when the edit is left
    } cases[] = {{"150", "100.00", 1.0}, {"-3", "0.00", 0.0}, {"nan", "0.00", 0.0}, {"inf", "100.00", 1.0},
                 {"25", "25", 0.25}};
    for (const auto& c : cases) {
        boxes.clear();
        const double yBefore = CurvePointY(curves, 3, 0.5);
        TypeInto(page->GetOutLevelEdit(), c.typed);
        EXPECT_EQ(c.shown, page->GetOutLevelEdit()->GetValue()) << c.typed;
        const bool outside = std::string(c.typed) != "25";
        EXPECT_EQ(outside ? std::vector<std::string>{rangeText} : std::vector<std::string>{}, boxes) << c.typed;
        // Still where it was until the keyboard leaves the edit.
        EXPECT_DOUBLE_EQ(yBefore, CurvePointY(curves, 3, 0.5)) << c.typed;
        PressKey(WXK_TAB);
        EXPECT_TRUE(WaitFor([&] { return wxWindow::FindFocus() != page->GetOutLevelEdit(); }));
        EXPECT_NEAR(c.y, CurvePointY(curves, 3, 0.5), 0.001) << c.typed;
        for (int p = 0; p < curves->GetPointCount(3); ++p) {
            double px = -1, py = -1;
            ASSERT_TRUE(curves->GetPoint(&px, &py, 3, p));
            EXPECT_TRUE(px >= 0 && px <= 1 && py >= 0 && py <= 1) << c.typed;
        }
        EXPECT_EQ(docBefore, DocOutputCurve(doc, 3)) << c.typed;
    }
    SaveWindowPng(window, "curves_output_levels");

    // Enter and Escape in the dialog do not close it.
    boxes.clear();
    ASSERT_TRUE(PointerClick(page->GetInLevelEdit()));
    for (int key : {WXK_RETURN, WXK_ESCAPE}) {
        PressKey(key);
        EXPECT_TRUE(window->IsShown()) << key;
    }

    // Reset: every shown curve straight, the page modified.
    ASSERT_TRUE(PointerClick(page->GetResetButton()));
    EXPECT_EQ(2, curves->GetPointCount(3));
    EXPECT_TRUE(page->IsModified());
    EXPECT_TRUE(page->GetApplyButton()->IsEnabled());
    EXPECT_EQ(docBefore, DocOutputCurve(doc, 3));

    // Closing with the change: one question; No reloads from the document.
    editortest::DragInCurveWindow(curves, 0.5, 0.5, 0.5, 0.7);
    ASSERT_TRUE(page->IsModified());
    boxes.clear();
    boxAnswer = IDNO;
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OUTPUT_CURVES));
    EXPECT_TRUE(WaitFor([&] { return !window->IsShown(); }));
    EXPECT_EQ(std::vector<std::string>{"You have made changes to the curves. Would you like to apply your changes?"},
              boxes);
    EXPECT_FALSE(page->IsModified());
    EXPECT_EQ(docBefore, DocOutputCurve(doc, 3));
    EXPECT_EQ(int(docBefore.size() / 2), curves->GetPointCount(3));

    // Yes applies.
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OUTPUT_CURVES));
    ASSERT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); }));
    PumpEvents(100ms);
    editortest::DragInCurveWindow(curves, 0.5, 0.5, 0.5, 0.7);
    boxes.clear();
    boxAnswer = IDYES;
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OUTPUT_CURVES));
    EXPECT_TRUE(WaitForWork([&] { return !window->IsShown(); }, 20s));
    EXPECT_EQ(1u, boxes.size());
    EXPECT_FALSE(page->IsModified());
    EXPECT_NE(docBefore, DocOutputCurve(doc, 3));

    // Closing without a change asks nothing.
    boxes.clear();
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OUTPUT_CURVES));
    ASSERT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); }));
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OUTPUT_CURVES));
    EXPECT_TRUE(WaitFor([&] { return !window->IsShown(); }));
    EXPECT_TRUE(boxes.empty());
}

// Apply with no profile to edit: the message, and the change stays.
TEST_F(CurvePagesTest, ApplyWithoutAProfileKeepsTheChange)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    auto* window = ShowTool(frame, ID_TWEAK_OUTPUT_CURVES, kWinOutLut);
    ASSERT_NE(nullptr, window);
    CCalibratePropertyPage* page = window->GetPage();
    editortest::DragInCurveWindow(page->GetCurveWindow(), 0.5, 0.5, 0.5, 0.6);
    ASSERT_TRUE(page->IsModified());
    ASSERT_TRUE(doc->SetProfile(CTweakDoc::kSlotOpened, nullptr));
    boxes.clear();
    ASSERT_TRUE(PointerClick(page->GetApplyButton()));
    EXPECT_EQ(std::vector<std::string>{"This operation requires a 'Printer Profile.'  Please select one before "
                                       "continuing."},
              boxes);
    EXPECT_TRUE(page->IsModified());
    EXPECT_TRUE(page->GetApplyButton()->IsEnabled());
}

// The input curves: "Lightness" black and "Saturation" blue; the group
// names the table edited for the intent and mode; a link shows its input
// channels under "Input Curves".
TEST_F(CurvePagesTest, InputCurvesNameTheirChannelsAndTable)
{
    const struct
    {
        int editType;
        int intent;
        bool link;
        const char* group;
        const char* title;
        std::vector<const char*> labels;
    } cases[] = {
        {1, 1, false, "Inverse Table (B2A1)", "Lightness/Saturation Curves", {"Lightness", "Saturation"}},
        {2, 0, false, "Forward Table (A2B0)", "Lightness/Saturation Curves", {"Lightness", "Saturation"}},
        {1, 0, true, "", "Input Curves", {"R", "G", "B"}},
    };
    for (const auto& c : cases) {
        CTweakFrame* frame = Open(c.editType, c.link ? EngineLink() : fs::path(), c.intent);
        ASSERT_NE(nullptr, frame) << c.group;
        auto* window = ShowTool(frame, ID_TWEAK_INPUT_CURVES, kWinInLut);
        ASSERT_NE(nullptr, window) << c.group;
        CCalibratePropertyPage* page = window->GetPage();
        EXPECT_EQ(c.title, window->GetTitle()) << c.group;
        EXPECT_EQ(c.group, dynamic_cast<wxStaticBox*>(FindById(page, IDC_CURVE_TABLE_GROUP))->GetLabel());
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(i < c.labels.size(), page->GetChannelBox(int(i))->IsShown()) << c.group << i;
            if (i < c.labels.size()) {
                EXPECT_EQ(c.labels[i], page->GetChannelBox(int(i))->GetLabel()) << c.group;
            }
        }
        if (!c.link) {
            EXPECT_EQ(0x000000u, page->GetSwatch(0)->GetColor());
            EXPECT_EQ(0xFF0000u, page->GetSwatch(1)->GetColor());
            EXPECT_EQ(0x000000u, page->GetCurveWindow()->GetCurve(0)->m_crColor);
            EXPECT_EQ(0xFF0000u, page->GetCurveWindow()->GetCurve(1)->m_crColor);
        }
        SaveWindowPng(window, std::string("curves_input_") + (c.link ? "link" : c.editType == 2 ? "forward" : "inverse"));
        editor.reset();
        PumpEvents();
    }
    EXPECT_TRUE(boxes.empty());
}

// Both tables: the right window shows the left's curves transposed and
// back; Apply sends the left curves and the profile saved carries them.
TEST_F(CurvePagesTest, BothTablesMirrorTheCurvesAndApplyTheLeft)
{
    CTweakFrame* frame = Open(3);
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    auto* window = ShowTool(frame, ID_TWEAK_BOTH_OUTPUT_CURVES, kWinBothOutLut);
    ASSERT_NE(nullptr, window);
    auto* page = dynamic_cast<CCalibrateSidePropertyPage*>(window->GetPage());
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("Output Curves", window->GetTitle());
    EXPECT_EQ("Forward Table (A2B0)", dynamic_cast<wxStaticBox*>(FindById(page, IDC_CURVE_TABLE_GROUP))->GetLabel());
    EXPECT_EQ("Inverse Table (B2A0)", dynamic_cast<wxStaticBox*>(FindById(page, IDC_CURVE_TABLE_GROUP2))->GetLabel());
    CCurveWindow* left = page->GetCurveWindow();
    CCurveWindow* right = page->GetRightWindow();
    ASSERT_TRUE(left->IsCurveSelected(3));
    ASSERT_TRUE(right->IsCurveSelected(3));

    editortest::DragInCurveWindow(left, 0.3, 0.3, 0.3, 0.6);
    EXPECT_NEAR(0.6, CurvePointY(left, 3, 0.3), 0.01);
    EXPECT_NEAR(0.3, CurvePointY(right, 3, 0.6), 0.01);
    EXPECT_EQ(left->GetPointCount(3), right->GetPointCount(3));
    SaveWindowPng(window, "curves_both_mirrored");
    // And back: the right window's point lowered shows moved left on the left.
    editortest::DragInCurveWindow(right, 0.6, 0.3, 0.6, 0.2);
    EXPECT_NEAR(0.6, CurvePointY(left, 3, 0.2), 0.01);
    EXPECT_TRUE(page->IsModified());

    const std::vector<double> docBefore = DocOutputCurve(doc, 3);
    ASSERT_TRUE(PointerClick(page->GetApplyButton()));
    EXPECT_TRUE(WaitForWork([&] { return !page->IsModified(); }, 10s));
    const std::vector<double> applied = DocOutputCurve(doc, 3);
    ASSERT_NE(docBefore, applied);
    bool found = false;
    for (size_t i = 0; i + 1 < applied.size(); i += 2)
        found = found || (std::abs(applied[i] - 0.2) < 0.01 && std::abs(applied[i + 1] - 0.6) < 0.01);
    EXPECT_TRUE(found);

    // The saved profile carries the correction: its inverse table acts as
    // the right window shows, so black of a grey printed now goes through
    // the left curve back to the black printed before.
    const fs::path saved = TestDir("curves") / "both-saved.icc";
    ASSERT_EQ(1, frame->SaveProfileTo(wxString::FromUTF8(saved.string()), false));
    ASSERT_TRUE(fs::exists(saved));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    auto blackOf = [&](const fs::path& p, double L) {
        cmsHPROFILE h = cmsOpenProfileFromFile(p.string().c_str(), "r");
        cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, h, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        double in[3] = {L, 0, 0}, out[4] = {};
        cmsDoTransform(t, in, out, 1);
        cmsDeleteTransform(t);
        cmsCloseProfile(h);
        return out[3] / 100.0;
    };
    int n = 1001;
    double* samples = nullptr;
    ASSERT_TRUE(doc->GetCurveSamples(applied.data(), int(applied.size() / 2), &n, &samples));
    for (double L : {30.0, 50.0}) {
        const double k0 = blackOf(profile, L);
        const double k1 = blackOf(saved, L);
        EXPECT_GT(k0 - k1, 0.05) << L;
        EXPECT_NEAR(k0, samples[int(std::lround(k1 * (n - 1)))], 0.03) << L << ": " << k0 << " -> " << k1;
    }
    doc->FreeEngineMemory(samples);
    cmsCloseProfile(lab);
}

// Eight channels do not fit one row: the boxes wrap into two and the
// window grows by a row; back to four, it shrinks again.
TEST_F(CurvePagesTest, EightChannelsWrapIntoTwoRows)
{
    auto* owner = new wxFrame(nullptr, wxID_ANY, "owner");
    auto* window = new COutLutDlg(owner, kWinOutLut, "PostLutDialog", true);
    CCalibratePropertyPage* page = window->GetPage();
    ASSERT_NE(nullptr, page);
    window->Show();
    ASSERT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); }));
    page->ShowChannels(2);
    PumpEvents();
    ASSERT_EQ(1, page->GetRowCount());
    const int height = page->GetSize().y;
    const int windowHeight = window->GetClientSize().y;
    const int curveTop = page->GetCurveWindow()->GetPosition().y;

    page->ShowChannels(16);
    PumpEvents();
    SaveWindowPng(window, "curves_eight_channels");
    EXPECT_EQ(2, page->GetRowCount());
    const int row = page->GetRowHeight();
    EXPECT_GT(row, 0);
    EXPECT_EQ(height + row, page->GetSize().y);
    EXPECT_EQ(windowHeight + row, window->GetClientSize().y);
    EXPECT_EQ(curveTop + row, page->GetCurveWindow()->GetPosition().y);
    const char* letters[] = {"C", "M", "Y", "K", "O", "G", "R", "B"};
    int secondRow = 0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(page->GetChannelBox(i)->IsShown()) << i;
        EXPECT_EQ(letters[i], page->GetChannelBox(i)->GetLabel()) << i;
        secondRow += page->GetChannelBox(i)->GetPosition().y == page->GetChannelBox(0)->GetPosition().y + row;
    }
    EXPECT_GT(secondRow, 0);

    // Without a document the window draws its own interpolation.
    {
        CCurve* drawn = page->GetCurveWindow()->GetCurve(0);
        const double xs[3] = {0, 0.5, 1}, ys[3] = {0, 0.6, 1};
        page->GetCurveWindow()->SetCurvePoints(0, xs, ys, 3, false);
        drawn->UpdateSamples();
        std::vector<CurvePoint> own(CCurve::kSampleCount);
        ASSERT_EQ(0, ComputeCurveSamples(drawn->m_points.data(), drawn->m_nCount, CCurve::kRange, own.data(),
                                         CCurve::kSampleCount));
        for (int j = 0; j < CCurve::kSampleCount; ++j)
            EXPECT_EQ(own[j], drawn->m_samples[j]) << j;
    }

    page->ShowChannels(2);
    PumpEvents();
    EXPECT_EQ(1, page->GetRowCount());
    EXPECT_EQ(height, page->GetSize().y);
    EXPECT_EQ(curveTop, page->GetCurveWindow()->GetPosition().y);
    window->Destroy();
    owner->Destroy();
    PumpEvents();
}

// A saved place outside the screen's work area comes back inside it, with
// the window's own size.
TEST_F(CurvePagesTest, SavedPlaceOutsideTheWorkAreaIsMovedInside)
{
    const wxString key = "QuarelTweak\\PostLutDialog";
    WriteProfileInt(key, "showCmd", 1);
    WriteProfileInt(key, "left", 5000);
    WriteProfileInt(key, "top", 4000);
    WriteProfileInt(key, "right", 5010);
    WriteProfileInt(key, "bottom", 4010);
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    ASSERT_EQ("QuarelTweak", editor->m_strSection);
    auto* window = ShowTool(frame, ID_TWEAK_OUTPUT_CURVES, kWinOutLut);
    ASSERT_NE(nullptr, window);
    const wxRect work = wxGetClientDisplayRect();
    const wxRect r = window->GetRect();
    EXPECT_TRUE(work.Contains(r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    EXPECT_EQ(window->GetPage()->GetSize(), window->GetClientSize());
}

// The Curves palette: both pages in one notebook; closing with a change on
// either page asks once and Yes applies; closing without one asks nothing;
// the palette hides, never goes.
TEST_F(CurvePagesTest, CurvesPaletteAsksOnceWhicheverPageChanged)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    // No bar of this system carries the palette's command: it is made as
    // the frame makes it.
    auto* palette = new CLutsEditFrame(frame, kWinCurves, "Curves", "LutsEditDialog", true);
    CEditPropertySheet* sheet = palette->GetSheet();
    ASSERT_NE(nullptr, sheet);
    ASSERT_EQ(2u, sheet->GetPageCount());
    EXPECT_EQ("Lightness/Saturation Curves", sheet->GetPageText(0));
    EXPECT_EQ("Output Curves", sheet->GetPageText(1));
    palette->Reload(true);
    palette->Show();
    ASSERT_TRUE(WaitFor([&] { return palette->IsShownOnScreen(); }));
    PumpEvents(100ms);

    // Without a change: no question, the palette hides.
    palette->Close();
    EXPECT_FALSE(palette->IsShown());
    EXPECT_TRUE(boxes.empty());

    for (int pageIndex : {0, 1}) {
        palette->Show();
        ASSERT_TRUE(WaitFor([&] { return palette->IsShownOnScreen(); }));
        // The page's tab, clicked with the pointer in the tab strip.
        const int tabX = pageIndex == 0 ? 20 : sheet->GetTextExtent(sheet->GetPageText(0)).x + 2 * sheet->GetCharHeight() + 20;
        ASSERT_TRUE(PointerClick(sheet, wxPoint(tabX, sheet->GetCharHeight())));
        ASSERT_TRUE(WaitFor([&] { return sheet->GetSelection() == pageIndex; })) << pageIndex;
        PumpEvents(100ms);
        CCalibratePropertyPage* page = sheet->GetCurvePage(pageIndex);
        ASSERT_TRUE(WaitFor([&] { return page->GetCurveWindow()->IsShownOnScreen(); }));
        const int channel = pageIndex == 0 ? 1 : 3;
        ASSERT_TRUE(page->GetCurveWindow()->IsCurveSelected(channel));
        editortest::DragInCurveWindow(page->GetCurveWindow(), 0.5, 0.5, 0.5, 0.65);
        SaveWindowPng(palette, "curves_palette_page" + std::to_string(pageIndex));
        EXPECT_TRUE(palette->IsModified());
        const std::vector<double> before = DocOutputCurve(doc, channel, pageIndex == 1);
        boxes.clear();
        boxAnswer = IDYES;
        palette->Close();
        EXPECT_EQ(std::vector<std::string>{"You have made changes to the curves. Would you like to apply your changes?"},
                  boxes);
        EXPECT_FALSE(palette->IsShown());
        EXPECT_FALSE(palette->IsModified());
        EXPECT_NE(before, DocOutputCurve(doc, channel, pageIndex == 1)) << pageIndex;
    }
    palette->Destroy();
    PumpEvents();
}

// With fine-tune edits in the profile, opening a curve window warns first;
// Cancel keeps it closed.
TEST_F(CurvePagesTest, FineTuneEditsWarnBeforeACurveWindowOpens)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    ColorValue grey{};
    ASSERT_TRUE(doc->GetGrayPoint(1, &grey));
    ColorValueSetDouble(grey, 1, ColorValueGetDouble(grey, 1) + 3);
    ASSERT_TRUE(doc->SetGrayPoint(1, &grey));
    ASSERT_TRUE(doc->HasFineTuneEdits());
    CTweakToolWindow* window = frame->GetToolWindow(kWinOutLut);
    int warnings = 0;
    CWhenReady warning([&] {
        auto* dlg = ModalOnScreen<CFineTuneWarningDlg>();
        if (!dlg)
            return false;
        ++warnings;
        SaveWindowPng(dlg, "curves_fine_tune_warning");
        EXPECT_TRUE(PointerClick(FindById(dlg, wxID_CANCEL)));
        return true;
    });
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OUTPUT_CURVES));
    EXPECT_TRUE(WaitFor([&] { return warning.Done(); }));
    PumpEvents(100ms);
    EXPECT_EQ(1, warnings);
    EXPECT_FALSE(window->IsShown());
}

// A page whose document calls are recorded: what Apply sends, and a curve
// read with more points than the window holds.
class RecordingPage : public COutLutPropertyPage
{
public:
    bool GetDocCurve(int channel, int* count, CurvePointD** points) override
    {
        if (docPoints == 0)
            return COutLutPropertyPage::GetDocCurve(channel, count, points);
        *count = docPoints;
        *points = new CurvePointD[size_t(docPoints)];
        for (int k = 0; k < docPoints; ++k)
            (*points)[k] = {double(k) / (docPoints - 1), double(k) / (docPoints - 1)};
        return true;
    }
    void FreeDocCurve(CurvePointD* points) override
    {
        if (docPoints == 0)
            COutLutPropertyPage::FreeDocCurve(points);
        else
            delete[] points;
    }
    bool SetDocCurve(int channel, int count, const CurvePointD* points) override
    {
        sent.emplace_back(channel, std::vector<CurvePointD>(points, points + count));
        return true;
    }
    int docPoints = 0;
    std::vector<std::pair<int, std::vector<CurvePointD>>> sent;
};

TEST_F(CurvePagesTest, ApplySendsCompletedCurvesAndSkipsEmptyOnes)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    auto* host = new wxFrame(frame, wxID_ANY, "page");
    auto* page = new RecordingPage;
    ASSERT_TRUE(page->Create(host));
    page->SetupChannels();
    host->SetClientSize(page->GetSize());
    host->Show();
    ASSERT_TRUE(WaitFor([&] { return host->IsShownOnScreen(); }));
    CCurveWindow* curves = page->GetCurveWindow();

    // Cyan starts at x 0.2, magenta stops at 0.9999, yellow has no points.
    const double cx[2] = {0.2, 1}, cy[2] = {0.3, 1};
    const double mx[2] = {0, 0.9999}, my[2] = {0, 0.8};
    curves->SetCurvePoints(0, cx, cy, 2, false);
    curves->SetCurvePoints(1, mx, my, 2, false);
    curves->SetCurvePoints(2, nullptr, nullptr, 0, false);
    page->ApplyCurves(false);
    ASSERT_EQ(3u, page->sent.size());
    EXPECT_EQ(0, page->sent[0].first);
    ASSERT_EQ(3u, page->sent[0].second.size());
    EXPECT_DOUBLE_EQ(0.0, page->sent[0].second[0].x);
    EXPECT_DOUBLE_EQ(0.3, page->sent[0].second[0].y);
    EXPECT_EQ(1, page->sent[1].first);
    EXPECT_EQ(2u, page->sent[1].second.size());
    EXPECT_EQ(3, page->sent[2].first); // yellow, empty, was not sent
    EXPECT_FALSE(page->IsModified());

    // A curve of 300 points read: the window takes what it holds, the
    // first points in order.
    page->docPoints = 300;
    page->ReloadCurves();
    EXPECT_EQ(100, curves->GetPointCount(0));
    double x = -1, y = -1;
    ASSERT_TRUE(curves->GetPoint(&x, &y, 0, 99));
    EXPECT_NEAR(99.0 / 299.0, x, 0.001);
    host->Destroy();
    PumpEvents();
}

// Both tables' input curves: lightness and saturation in both windows, the
// caption kept, the right window mirroring a drag on the left.
TEST_F(CurvePagesTest, BothTablesInputCurvesMirrorLightnessAndSaturation)
{
    CTweakFrame* frame = Open(3, {}, 1);
    ASSERT_NE(nullptr, frame);
    auto* window = ShowTool(frame, ID_TWEAK_BOTH_INPUT_CURVES, kWinBothInLut);
    ASSERT_NE(nullptr, window);
    auto* page = dynamic_cast<CCalibrateSidePropertyPage*>(window->GetPage());
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("Lightness/Saturation Curves", window->GetTitle());
    EXPECT_EQ("Forward Table (A2B1)", dynamic_cast<wxStaticBox*>(FindById(page, IDC_CURVE_TABLE_GROUP))->GetLabel());
    EXPECT_EQ("Inverse Table (B2A1)", dynamic_cast<wxStaticBox*>(FindById(page, IDC_CURVE_TABLE_GROUP2))->GetLabel());
    EXPECT_EQ("Ck1_NT", page->GetChannelBox(2)->GetLabel());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(i < 2, page->GetCurveWindow()->IsCurveVisible(i)) << i;
        EXPECT_EQ(i < 2, page->GetRightWindow()->IsCurveVisible(i)) << i;
    }
    EXPECT_EQ(0xFF0000u, page->GetRightWindow()->GetCurve(1)->m_crColor);
    editortest::DragInCurveWindow(page->GetCurveWindow(), 0.4, 0.4, 0.4, 0.55);
    EXPECT_NEAR(0.4, CurvePointY(page->GetRightWindow(), 1, 0.55), 0.01);
    SaveWindowPng(window, "curves_both_input");
    EXPECT_TRUE(page->IsModified());
}

// Output curves opened with the editor: shown at once without a close box,
// and still hidden by their tool command.
TEST_F(CurvePagesTest, OutputCurvesOpenedAtStartHaveNoCloseBox)
{
    CTweakFrame* frame = Open(1, {}, -1, [](CTweakEditor& e) { e.m_bOpenOutputCurves = 1; });
    ASSERT_NE(nullptr, frame);
    auto* window = dynamic_cast<COutLutDlg*>(frame->GetToolWindow(kWinOutLut));
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(window->m_noCloseBox);
    EXPECT_FALSE(window->HasFlag(wxCLOSE_BOX));
    ASSERT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); }));
    EXPECT_TRUE(window->GetPage()->GetChannelBox(3)->IsShown());
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OUTPUT_CURVES));
    EXPECT_TRUE(WaitFor([&] { return !window->IsShown(); }));
    EXPECT_TRUE(boxes.empty());
}

} // namespace
