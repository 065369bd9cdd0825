// The colour-balance, tone and Editing Tools palettes of the profile editor
// on a real display: opened by the host's settings on the engine-built CMYK
// profile with a small RGB picture, driven with the pointer and keys through
// the X server; what reaches the document is read back from it, and the
// picture's grey through the edited profile is measured.

#include "controls/ArrowCtrl.h"
#include "controls/RegionButton.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "editor/BalanceTonePalettes.h"
#include "editor/ColorBalancePage.h"
#include "editor/FineTuneWarningDlgs.h"
#include "editor/TonePage.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "engine/CmsDefaultProfiles.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorHost.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <lcms2.h>

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace balancetonetest {

using namespace quarel::test;
using namespace editortest;

// The engine's own CMYK printer profile, made once per process.
fs::path EngineCmykProfile()
{
    static const fs::path path = [] {
        const fs::path p = TestDir("palettes") / "engine-cmyk.icc";
        std::vector<std::uint8_t> image;
        EXPECT_TRUE(cms::EngineProfileImage(CmsSignature::CMYK, &image, nullptr));
        cmsHPROFILE h = cmsOpenProfileFromMem(image.data(), cmsUInt32Number(image.size()));
        EXPECT_NE(nullptr, h);
        if (h) {
            EXPECT_TRUE(cmsSaveProfileToFile(h, p.c_str()));
            cmsCloseProfile(h);
        }
        return p;
    }();
    return path;
}

// What the screen shows where the window is (other windows included), as
// a PNG under the test output folder.
bool SaveScreenPng(wxWindow* window, const std::string& stem)
{
    window->Refresh();
    window->Update();
    PumpEvents(std::chrono::milliseconds(100));
    const wxRect r = window->GetScreenRect();
    GdkPixbuf* pix = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.width, r.height);
    if (!pix)
        return false;
    const fs::path out = OutputDir() / (stem + ".png");
    const bool ok = gdk_pixbuf_save(pix, out.c_str(), "png", nullptr, nullptr);
    g_object_unref(pix);
    return ok;
}

struct Box
{
    std::string text;
    unsigned style;
};

class BalanceTonePalettesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        ASSERT_TRUE(OpenAppProfile("BalanceTonePalettesTest"));
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned style, wxWindow*) {
            boxes.push_back({text.ToStdString(wxConvUTF8), style});
            return NextAnswer(answers);
        });
        image = fs::temp_directory_path() / "palettes-photo.tif";
        ASSERT_TRUE(EnsureWindowTestImage(image));
    }

    void TearDown() override
    {
        CloseHost(editor);
    }

    // The editing workflow's settings for inverse-table editing, and the
    // palettes the host wants open.
    CTweakFrame* Open(bool balance, bool tone, bool combined, const fs::path& profile = EngineCmykProfile())
    {
        editor = std::make_unique<CTweakEditor>();
        CTweakEditor& e = *editor;
        SetHostBasics(e, image, profile);
        e.m_nIconResId = 115;
        e.m_nViewCaption = 2;
        e.m_bOpenColorBalance = balance;
        e.m_bOpenTone = tone;
        e.m_bOpenColorAdjust = combined;
        return OpenShownFrame(e);
    }

    std::unique_ptr<CTweakEditor> editor;
    fs::path image;
    std::vector<Box> boxes;
    std::deque<int> answers;
};

[[maybe_unused]] wxString Label(wxWindow* page, int id)
{
    wxWindow* w = page ? page->FindWindow(id) : nullptr;
    return w ? w->GetLabel() : wxString("<none>");
}

// A palette on top of the stack (Xvfb runs without a window manager, so
// nothing raises it for us), painted.
void Raise(wxWindow* palette)
{
    palette->Raise();
    PumpEvents(std::chrono::milliseconds(100));
}

// The frame's palette of that kind once the screen shows it, raised; null
// (with the reason as a failure) when it is missing or never shown.
template <class Palette>
Palette* RaisedPalette(CTweakFrame* frame, int which)
{
    auto* palette = dynamic_cast<Palette*>(frame->GetToolWindow(which));
    if (!palette) {
        ADD_FAILURE() << "no palette " << which;
        return nullptr;
    }
    if (!WaitFor([palette] { return palette->IsShownOnScreen(); })) {
        ADD_FAILURE() << "palette " << which << " never shown";
        return nullptr;
    }
    Raise(palette);
    return palette;
}

// Where a tab of the notebook is, in the notebook's client coordinates.
wxPoint TabPoint(wxNotebook* book, int page)
{
    GtkNotebook* nb = GTK_NOTEBOOK(book->GetHandle());
    GtkWidget* label = gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, page));
    if (!label)
        return wxDefaultPosition;
    GtkAllocation a;
    gtk_widget_get_allocation(label, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(label, GTK_WIDGET(nb), a.width / 2, a.height / 2, &x, &y);
    return wxPoint(x, y);
}

// The picture's mid-grey through the edited profile to Lab.
bool GreyLab(CTweakDoc* doc, double lab[3])
{
    ICmsTranslator* t = doc->GetTransformQuiet(10);
    if (!t)
        return false;
    ColorValue in{};
    in.kind = ColorKind::Rgb16;
    const std::uint16_t rgb[3] = {128 * 257, 128 * 257, 128 * 257};
    std::memcpy(in.channels, rgb, sizeof rgb);
    ColorValue out{};
    out.kind = ColorKind::LabDouble;
    if (FAILED(t->TranslateColors(&in, 1, &out, 0)))
        return false;
    if (out.kind == ColorKind::LabDouble) {
        std::memcpy(lab, out.channels, 3 * sizeof(double));
        return true;
    }
    if (out.kind == ColorKind::Lab16) {
        std::uint16_t v[3];
        std::memcpy(v, out.channels, sizeof v);
        lab[0] = v[0] * 100.0 / 65535;
        lab[1] = v[1] / 256.0 - 128;
        lab[2] = v[2] / 256.0 - 128;
        return true;
    }
    return false;
}

wxString Text(wxWindow* page, int id)
{
    wxWindow* w = page ? page->FindWindow(id) : nullptr;
    return w ? w->GetLabel() : wxString("<none>");
}

void PressKey(int key)
{
    wxUIActionSimulator sim;
    sim.Char(key);
    PumpEvents(std::chrono::milliseconds(30));
}

// Moves a slider by the keyboard to value (one key press at least, so
// the page hears of it).
void SlideTo(wxSlider* slider, int value)
{
    slider->SetFocus();
    PumpEvents(std::chrono::milliseconds(30));
    slider->SetValue(value - 1);
    PressKey(WXK_RIGHT);
}

// The three palettes come up at once without a close box, each sized to
// its page; the zone tabs carry their names.
TEST_F(BalanceTonePalettesTest, PalettesOpenWithoutCloseBox)
{
    CTweakFrame* frame = Open(true, true, true);
    ASSERT_NE(nullptr, frame);
    auto* balance = dynamic_cast<CColorAdjustFrame*>(frame->GetToolWindow(kWinBalance));
    auto* tone = dynamic_cast<CToneFrame*>(frame->GetToolWindow(kWinTone));
    auto* combined = dynamic_cast<CComboToolDlgFrm*>(frame->GetToolWindow(kWinEditingTools));
    ASSERT_NE(nullptr, balance);
    ASSERT_NE(nullptr, tone);
    ASSERT_NE(nullptr, combined);
    ASSERT_NE(nullptr, balance->m_page);
    ASSERT_NE(nullptr, tone->m_page);
    for (CTweakToolWindow* w : {static_cast<CTweakToolWindow*>(balance), static_cast<CTweakToolWindow*>(tone),
                                static_cast<CTweakToolWindow*>(combined)}) {
        EXPECT_TRUE(WaitFor([w] { return w->IsShownOnScreen(); }));
        EXPECT_FALSE(w->HasFlag(wxCLOSE_BOX));
    }
    EXPECT_EQ(balance->GetClientSize(), balance->m_page->GetSize());
    EXPECT_EQ(tone->GetClientSize(), tone->m_page->GetSize());
    EXPECT_EQ("Editing Tools", combined->GetTitle());
    wxNotebook* tabs = balance->m_page->m_tabZone;
    ASSERT_NE(nullptr, tabs);
    ASSERT_EQ(4u, tabs->GetPageCount());
    const char* names[4] = {"Overall", "Highlight", "Midtone", "Shadow"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(names[i], tabs->GetPageText(size_t(i)));
    EXPECT_EQ("0.0", Text(balance->m_page, CColorBalancePage::IDC_BAL_A));
    EXPECT_EQ("0.0", Text(balance->m_page, CColorBalancePage::IDC_BAL_B));
    EXPECT_FALSE(balance->m_page->m_btnApply->IsEnabled());
    EXPECT_FALSE(tone->m_page->m_btnApply->IsEnabled());
    for (auto [w, stem] : {std::pair<wxWindow*, const char*>{balance, "palette_color_adjust"},
                           {tone, "palette_tone"}, {combined, "palette_editing_tools"}}) {
        Raise(w);
        EXPECT_TRUE(SaveScreenPng(w, stem));
    }
}


// The offset the cross has, as (x to the right, y upwards).
RegionPoint Offset(CArrowCtrl* adjuster)
{
    RegionPoint p;
    adjuster->GetOffset(&p);
    return p;
}

wxString OneDecimal(double v) { return wxString::Format("%.1f", v); }

// Drags the cross with the pointer from the disc's centre by (dx, dy)
// screen pixels.
void DragCross(CArrowCtrl* adjuster, int dx, int dy)
{
    const wxSize size = adjuster->GetClientSize();
    const wxPoint centre = adjuster->ClientToScreen(wxPoint(size.x / 2, size.y / 2));
    wxUIActionSimulator sim;
    sim.MouseMove(centre);
    PumpEvents(std::chrono::milliseconds(30));
    sim.MouseDown();
    PumpEvents(std::chrono::milliseconds(30));
    sim.MouseMove(centre + wxPoint(dx / 2, dy / 2));
    PumpEvents(std::chrono::milliseconds(30));
    sim.MouseMove(centre + wxPoint(dx, dy));
    PumpEvents(std::chrono::milliseconds(30));
    sim.MouseUp();
    PumpEvents(std::chrono::milliseconds(50));
}

// The nudge buttons: up moves the cross one pixel and b grows; where one
// step at the disc's edge comes back to the same pixel a doubled step is
// taken; the cross dragged to the disc's sides reads -16.0 and 16.0; none
// of it reaches the document before Apply.
TEST_F(BalanceTonePalettesTest, NudgesDragsAndTheDiscsEdge)
{
    CTweakFrame* frame = Open(true, false, false);
    ASSERT_NE(nullptr, frame);
    auto* palette = RaisedPalette<CColorAdjustFrame>(frame, kWinBalance);
    ASSERT_NE(nullptr, palette);
    CColorBalancePage* page = palette->m_page;
    CArrowCtrl* adjuster = page->m_adjuster;
    ASSERT_NE(nullptr, adjuster);
    EXPECT_EQ(0, Offset(adjuster).x);
    EXPECT_EQ(0, Offset(adjuster).y);

    ASSERT_TRUE(PointerClick(page->m_btnUp));
    ASSERT_TRUE(WaitFor([&] { return Offset(adjuster).y == 1; }));
    EXPECT_EQ(0, Offset(adjuster).x);
    double a = 0, b = 0;
    ASSERT_TRUE(adjuster->GetValue(&a, &b));
    EXPECT_GT(b, 0.0);
    EXPECT_LT(b, 0.5);
    EXPECT_EQ(OneDecimal(b), Text(page, CColorBalancePage::IDC_BAL_B));
    EXPECT_TRUE(page->m_modified);
    EXPECT_TRUE(page->m_btnApply->IsEnabled());

    // An edge pixel from which one step up comes back to itself and two
    // steps do not.
    CControlRegion move;
    ASSERT_TRUE(adjuster->GetMoveRegion(&move));
    const RegionPoint origin = adjuster->GetOrigin();
    const RegionRect box = move.Box();
    bool found = false;
    RegionPoint edge{}, doubled{};
    for (int x = box.left; x < box.right && !found; ++x) {
        int top = box.top;
        while (top < box.bottom && !move.Contains(x, top))
            ++top;
        if (top >= box.bottom)
            continue;
        RegionPoint one{x, top - 1}, two{x, top - 2};
        adjuster->ClampToMoveRegion(&one);
        adjuster->ClampToMoveRegion(&two);
        if (one.x == x && one.y == top && (two.x != x || two.y != top)) {
            found = true;
            edge = {x - origin.x, origin.y - top};
            doubled = {two.x - origin.x, origin.y - two.y};
        }
    }
    ASSERT_TRUE(found);
    adjuster->SetOffset(&edge);
    ASSERT_TRUE(PointerClick(page->m_btnUp));
    EXPECT_TRUE(WaitFor([&] { return Offset(adjuster).x == doubled.x && Offset(adjuster).y == doubled.y; }))
        << Offset(adjuster).x << "," << Offset(adjuster).y << " expected " << doubled.x << "," << doubled.y;

    // The disc's sides.
    const int reach = adjuster->GetClientSize().x;
    DragCross(adjuster, -reach, 0);
    EXPECT_TRUE(WaitFor([&] { return Text(page, CColorBalancePage::IDC_BAL_A) == "-16.0"; }))
        << Text(page, CColorBalancePage::IDC_BAL_A);
    DragCross(adjuster, reach, 0);
    EXPECT_TRUE(WaitFor([&] { return Text(page, CColorBalancePage::IDC_BAL_A) == "16.0"; }))
        << Text(page, CColorBalancePage::IDC_BAL_A);
    EXPECT_TRUE(SaveScreenPng(palette, "palette_color_adjust_right"));

    // Nothing reached the document.
    double da = 1, db = 1;
    ASSERT_TRUE(frame->GetTweakDoc()->GetColorBalance(&da, &db, 3));
    EXPECT_EQ(0.0, da);
    EXPECT_EQ(0.0, db);
    EXPECT_FALSE(frame->GetTweakDoc()->m_profileModified);

    // Closing asks; No puts the cross back where the document has it.
    answers = {IDNO};
    palette->Close();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Would you like to apply your changes?", boxes[0].text);
    EXPECT_EQ(unsigned(MB_YESNO), boxes[0].style & 0xF);
    EXPECT_FALSE(palette->IsShown());
    EXPECT_FALSE(page->m_modified);
    EXPECT_EQ(0, Offset(adjuster).x);
    EXPECT_EQ(0, Offset(adjuster).y);
}

// Changing zone with a change pending asks the question of the zone being
// left: Cancel keeps it, No drops the change, Yes applies it first.
TEST_F(BalanceTonePalettesTest, ZoneChangeAsksAboutThePendingChange)
{
    CTweakFrame* frame = Open(true, false, false);
    ASSERT_NE(nullptr, frame);
    auto* palette = RaisedPalette<CColorAdjustFrame>(frame, kWinBalance);
    ASSERT_NE(nullptr, palette);
    CColorBalancePage* page = palette->m_page;
    wxNotebook* tabs = page->m_tabZone;
    CArrowCtrl* adjuster = page->m_adjuster;
    CTweakDoc* doc = frame->GetTweakDoc();
    auto clickTab = [&](int i) {
        ASSERT_TRUE(PointerClick(tabs, TabPoint(tabs, i)));
        PumpEvents(std::chrono::milliseconds(50));
    };
    auto nudgeRight = [&](int times) {
        for (int i = 0; i < times; ++i)
            ASSERT_TRUE(PointerClick(page->m_btnRight));
        ASSERT_TRUE(WaitFor([&] { return Offset(adjuster).x > 0; }));
    };

    clickTab(1);
    ASSERT_TRUE(WaitFor([&] { return page->m_zone == CColorBalancePage::IDC_BAL_HIGHLIGHT; }));
    EXPECT_TRUE(boxes.empty());
    nudgeRight(3);
    const RegionPoint held = Offset(adjuster);

    const char* question = "You have made changes to the Highlights color balance. Would you like to apply them now?";
    answers = {IDCANCEL};
    clickTab(3);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(question, boxes[0].text);
    EXPECT_EQ(unsigned(MB_YESNOCANCEL), boxes[0].style & 0xF);
    EXPECT_EQ(1, tabs->GetSelection());
    EXPECT_EQ(CColorBalancePage::IDC_BAL_HIGHLIGHT, page->m_zone);
    EXPECT_EQ(held.x, Offset(adjuster).x);
    EXPECT_TRUE(page->m_modified);
    SaveScreenPng(palette, "palette_color_adjust_highlight");

    // No: Shadow's values, the change gone.
    answers = {IDNO};
    clickTab(3);
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(question, boxes[1].text);
    EXPECT_EQ(3, tabs->GetSelection());
    EXPECT_EQ(CColorBalancePage::IDC_BAL_SHADOW, page->m_zone);
    EXPECT_EQ(0, Offset(adjuster).x);
    EXPECT_FALSE(page->m_modified);
    double a = 1, b = 1;
    ASSERT_TRUE(doc->GetColorBalance(&a, &b, 2));
    EXPECT_EQ(0.0, a);

    // Yes: Highlight's offsets applied before Shadow shows.
    clickTab(1);
    ASSERT_TRUE(WaitFor([&] { return page->m_zone == CColorBalancePage::IDC_BAL_HIGHLIGHT; }));
    EXPECT_EQ(2u, boxes.size());
    nudgeRight(3);
    double expected = 0, unused = 0;
    adjuster->GetValue(&expected, &unused);
    answers = {IDYES};
    clickTab(3);
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ(CColorBalancePage::IDC_BAL_SHADOW, page->m_zone);
    ASSERT_TRUE(doc->GetColorBalance(&a, &b, 2));
    EXPECT_NEAR(expected, a, 1e-9);
    EXPECT_GT(a, 0.0);
    ASSERT_TRUE(doc->GetColorBalance(&a, &b, 1));
    EXPECT_EQ(0.0, a);
    EXPECT_EQ(0, Offset(adjuster).x);
    SaveScreenPng(palette, "palette_color_adjust_shadow");
}

// Apply of the overall zone at (+5, 0): the picture's mid-grey through the
// edited profile prints a* higher by 5.
TEST_F(BalanceTonePalettesTest, ApplyOverallShiftsTheGreysA)
{
    CTweakFrame* frame = Open(true, false, false);
    ASSERT_NE(nullptr, frame);
    auto* palette = RaisedPalette<CColorAdjustFrame>(frame, kWinBalance);
    ASSERT_NE(nullptr, palette);
    CColorBalancePage* page = palette->m_page;
    CTweakDoc* doc = frame->GetTweakDoc();
    double before[3] = {};
    ASSERT_TRUE(GreyLab(doc, before));

    // The cross placed at (5, 0), then a key press to the right and one
    // back, as a user would finish it.
    page->m_adjuster->SetValue(5, 0);
    page->m_adjuster->SetFocus();
    PumpEvents(std::chrono::milliseconds(30));
    PressKey(WXK_RIGHT);
    PressKey(WXK_LEFT);
    ASSERT_TRUE(WaitFor([&] { return page->m_modified; }));
    double a = 0, b = 0;
    page->m_adjuster->GetValue(&a, &b);
    EXPECT_NEAR(5.0, a, 0.2);
    EXPECT_EQ(OneDecimal(a), Text(page, CColorBalancePage::IDC_BAL_A));
    double still[3] = {};
    ASSERT_TRUE(GreyLab(doc, still));
    EXPECT_NEAR(before[1], still[1], 1e-9);

    ASSERT_TRUE(PointerClick(page->m_btnApply));
    ASSERT_TRUE(WaitFor([&] { return !page->m_modified; }));
    EXPECT_FALSE(page->m_btnApply->IsEnabled());
    double da = 0, db = 0;
    ASSERT_TRUE(doc->GetColorBalance(&da, &db, 3));
    EXPECT_NEAR(a, da, 1e-9);
    double after[3] = {};
    ASSERT_TRUE(GreyLab(doc, after));
    EXPECT_NEAR(before[1] + 5.0, after[1], 0.5) << before[1] << " -> " << after[1];
    EXPECT_NEAR(before[2], after[2], 0.5);
    EXPECT_TRUE(boxes.empty());
}


// The engine's three tone values (each the page's value plus 50).
bool EngineTone(CTweakDoc* doc, double v[3])
{
    CmsPtr<ICmsToneEdit> tone;
    return SUCCEEDED(doc->GetToneInterface(tone.Out())) && tone && SUCCEEDED(tone->GetTone(doc->GetRenderingIntent(), v));
}

// The tone page: document values shown truncated, slider and spin button
// kept together, Apply sends (contrast, saturation, lightness) and only
// then; F1 asks for the page's help.
TEST_F(BalanceTonePalettesTest, ToneSlidersSpinsAndApply)
{
    CTweakFrame* frame = Open(false, true, false);
    ASSERT_NE(nullptr, frame);
    auto* palette = RaisedPalette<CToneFrame>(frame, kWinTone);
    ASSERT_NE(nullptr, palette);
    CTonePage* page = palette->m_page;
    CTweakDoc* doc = frame->GetTweakDoc();

    const struct
    {
        double value;
        int shown;
    } truncations[] = {{12.7, 12}, {-12.7, -12}, {0.4, 0}};
    for (const auto& c : truncations) {
        ASSERT_TRUE(doc->SetTone(0, 0, c.value));
        palette->Reload(false);
        EXPECT_EQ(c.shown, page->m_sliderLightness->GetValue()) << c.value;
        EXPECT_EQ(c.shown, page->m_spinLightness->GetValue()) << c.value;
        EXPECT_EQ(wxString::Format("%d", c.shown), Text(page, CTonePage::IDC_TONE_LIGHTNESS_VALUE)) << c.value;
        EXPECT_FALSE(page->m_modified);
    }
    ASSERT_TRUE(doc->SetTone(0, 0, 0));
    palette->Reload(false);

    // The saturation spin's "+" (its right end) once: the slider follows.
    wxSpinButton* spin = page->m_spinSaturation;
    const wxSize spinSize = spin->GetSize();
    ASSERT_TRUE(PointerClick(spin, wxPoint(spinSize.x - spinSize.y / 2, spinSize.y / 2)));
    ASSERT_TRUE(WaitFor([&] { return page->m_sliderSaturation->GetValue() == 1; }))
        << page->m_sliderSaturation->GetValue();
    EXPECT_EQ("1", Text(page, CTonePage::IDC_TONE_SATURATION_VALUE));
    EXPECT_TRUE(page->m_modified);
    EXPECT_TRUE(page->m_btnApply->IsEnabled());

    // The sliders by the keyboard; the spin buttons follow.
    SlideTo(page->m_sliderLightness, 10);
    SlideTo(page->m_sliderSaturation, -3);
    SlideTo(page->m_sliderContrast, 5);
    EXPECT_EQ(10, page->m_spinLightness->GetValue());
    EXPECT_EQ(-3, page->m_spinSaturation->GetValue());
    EXPECT_EQ(5, page->m_spinContrast->GetValue());
    EXPECT_EQ("-3", Text(page, CTonePage::IDC_TONE_SATURATION_VALUE));
    double c = 1, s = 1, l = 1;
    ASSERT_TRUE(doc->GetTone(&c, &s, &l));
    EXPECT_EQ(0.0, c);
    EXPECT_EQ(0.0, s);
    EXPECT_EQ(0.0, l);
    SaveScreenPng(palette, "palette_tone_changed");

    ASSERT_TRUE(PointerClick(page->m_btnApply));
    ASSERT_TRUE(WaitFor([&] { return !page->m_modified; }));
    ASSERT_TRUE(doc->GetTone(&c, &s, &l));
    EXPECT_EQ(5.0, c);
    EXPECT_EQ(-3.0, s);
    EXPECT_EQ(10.0, l);
    double engine[3] = {};
    ASSERT_TRUE(EngineTone(doc, engine));
    // The engine's order: contrast, lightness, saturation.
    EXPECT_EQ(55.0, engine[0]);
    EXPECT_EQ(60.0, engine[1]);
    EXPECT_EQ(47.0, engine[2]);
    EXPECT_FALSE(page->m_btnApply->IsEnabled());

    // F1: the program's help at the tone page.
    std::vector<int> helps;
    auto onHelp = [&](wxCommandEvent& e) { helps.push_back(e.GetInt()); };
    wxTheApp->Bind(wxEVT_MENU, onHelp, ID_TWEAK_HELP);
    page->m_sliderContrast->SetFocus();
    PumpEvents(std::chrono::milliseconds(30));
    PressKey(WXK_F1);
    wxTheApp->Unbind(wxEVT_MENU, onHelp, ID_TWEAK_HELP);
    EXPECT_EQ(std::vector<int>{5124}, helps);
}

// The Editing Tools palette: both pages on their places (the tone page,
// wider than the places, widens the background, its separators and label
// and keeps Apply centred), one Apply for both, Reset, the hover readouts,
// and one question on closing.
TEST_F(BalanceTonePalettesTest, EditingToolsLayoutApplyAndClose)
{
    CTweakFrame* frame = Open(false, false, true);
    ASSERT_NE(nullptr, frame);
    auto* palette = RaisedPalette<CComboToolDlgFrm>(frame, kWinEditingTools);
    ASSERT_NE(nullptr, palette);
    CComboToolPage* combo = palette->m_comboPage;
    CColorBalancePage* balance = palette->m_balancePage;
    CTonePage* tone = palette->m_tonePage;
    ASSERT_NE(nullptr, combo);
    ASSERT_NE(nullptr, balance);
    ASSERT_NE(nullptr, tone);
    CTweakDoc* doc = frame->GetTweakDoc();

    // Layout.
    EXPECT_EQ(palette->GetClientSize(), combo->GetSize());
    EXPECT_EQ(combo->m_placeBalance->GetRect(), balance->GetRect());
    EXPECT_EQ(combo->m_placeTone->GetRect(), tone->GetRect());
    EXPECT_LE(balance->GetRect().GetBottom(), combo->m_labelTone->GetRect().GetTop());
    EXPECT_LE(combo->m_labelTone->GetRect().GetBottom(), tone->GetRect().GetTop());
    EXPECT_LE(tone->GetRect().GetBottom(), combo->m_btnApply->GetRect().GetTop());
    const int width = combo->GetSize().x;
    EXPECT_EQ(width, std::max(balance->GetSize().x, tone->GetSize().x));
    EXPECT_EQ(width, combo->m_sepBottom->GetSize().x);
    const wxRect apply = combo->m_btnApply->GetRect();
    EXPECT_NEAR(width / 2.0, apply.x + apply.width / 2.0, 1.5);
    EXPECT_EQ("Color", Text(combo, CComboToolPage::IDC_COMBO_COLOR_LABEL));
    EXPECT_EQ("Tone Controls", combo->m_labelTone->GetLabel());
    EXPECT_EQ("Apply", combo->m_btnApply->GetLabel());
    EXPECT_FALSE(balance->m_btnApply->IsShown());
    EXPECT_FALSE(tone->m_btnApply->IsShown());
    EXPECT_FALSE(combo->m_btnApply->IsEnabled());
    EXPECT_EQ("0.0", Text(balance, CColorBalancePage::IDC_BAL_B));

    // Hovering the disc shows the values under the pointer; leaving it
    // empties them.
    {
        CArrowCtrl* adjuster = balance->m_adjuster;
        const wxSize size = adjuster->GetClientSize();
        wxUIActionSimulator sim;
        sim.MouseMove(adjuster->ClientToScreen(wxPoint(size.x / 2 + size.x / 4, size.y / 2)));
        EXPECT_TRUE(WaitFor([&] { return !Text(balance, CColorBalancePage::IDC_BAL_HOVER_A).empty(); }));
        EXPECT_EQ("0.0", Text(balance, CColorBalancePage::IDC_BAL_HOVER_B));
        EXPECT_GT(std::stod(Text(balance, CColorBalancePage::IDC_BAL_HOVER_A).ToStdString()), 0.0);
        SaveScreenPng(palette, "palette_editing_tools_hover");
        sim.MouseMove(palette->GetScreenRect().GetBottomRight() + wxPoint(40, 40));
        EXPECT_TRUE(WaitFor([&] {
            return Text(balance, CColorBalancePage::IDC_BAL_HOVER_A).empty() &&
                   Text(balance, CColorBalancePage::IDC_BAL_HOVER_B).empty();
        }));
    }

    // Reset, enabled while a slider is off 0, takes them all back to the
    // document's zeros and still counts as a change.
    EXPECT_FALSE(tone->m_btnReset->IsEnabled());
    SlideTo(tone->m_sliderLightness, 4);
    ASSERT_TRUE(tone->m_btnReset->IsEnabled());
    ASSERT_TRUE(PointerClick(tone->m_btnReset));
    ASSERT_TRUE(WaitFor([&] { return tone->m_sliderLightness->GetValue() == 0; }));
    EXPECT_EQ(0, tone->m_spinLightness->GetValue());
    ASSERT_TRUE(WaitFor([&] { return tone->m_modified; }));
    EXPECT_FALSE(tone->m_btnReset->IsEnabled());
    EXPECT_TRUE(combo->m_btnApply->IsEnabled());

    // The balance's Reset is enabled while the cross is off the centre.
    ASSERT_TRUE(PointerClick(balance->m_btnDown));
    ASSERT_TRUE(WaitFor([&] { return balance->m_btnReset->IsEnabled(); }));
    ASSERT_TRUE(PointerClick(balance->m_btnReset));
    ASSERT_TRUE(WaitFor([&] { return !balance->m_btnReset->IsEnabled(); }));
    EXPECT_EQ("0.0", Text(balance, CColorBalancePage::IDC_BAL_B));
    EXPECT_TRUE(balance->m_modified);

    // One Apply for both: applied, then disabled.
    ASSERT_TRUE(PointerClick(balance->m_btnLeft));
    SlideTo(tone->m_sliderContrast, 7);
    ASSERT_TRUE(WaitFor([&] { return balance->m_modified && tone->m_modified; }));
    double expectedA = 0, unused = 0;
    balance->m_adjuster->GetValue(&expectedA, &unused);
    SaveScreenPng(palette, "palette_editing_tools_changed");
    ASSERT_TRUE(PointerClick(combo->m_btnApply));
    ASSERT_TRUE(WaitFor([&] { return !balance->m_modified && !tone->m_modified; }));
    EXPECT_FALSE(combo->m_btnApply->IsEnabled());
    double c = 0, s = 0, l = 0, a = 0, b = 0;
    ASSERT_TRUE(doc->GetTone(&c, &s, &l));
    EXPECT_EQ(7.0, c);
    ASSERT_TRUE(doc->GetColorBalance(&a, &b, 3));
    EXPECT_NEAR(expectedA, a, 1e-9);
    EXPECT_LT(a, 0.0);
    EXPECT_TRUE(boxes.empty());

    // Only the tone changed: closing asks once; Yes applies both.
    SlideTo(tone->m_sliderLightness, -4);
    ASSERT_TRUE(palette->IsModified());
    answers = {IDYES};
    palette->Close();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Would you like to apply your changes?", boxes[0].text);
    EXPECT_EQ(unsigned(MB_YESNO), boxes[0].style & 0xF);
    EXPECT_FALSE(palette->IsShown());
    ASSERT_TRUE(doc->GetTone(&c, &s, &l));
    EXPECT_EQ(-4.0, l);
    ASSERT_TRUE(doc->GetColorBalance(&a, &b, 3));
    EXPECT_NEAR(expectedA, a, 1e-9);

    // Nothing pending: nothing asked.
    palette->Show();
    Raise(palette);
    palette->Close();
    EXPECT_EQ(1u, boxes.size());

    // F1 in this palette asks for the colour-balance page's help.
    palette->Show();
    Raise(palette);
    std::vector<int> helps;
    auto onHelp = [&](wxCommandEvent& e) { helps.push_back(e.GetInt()); };
    wxTheApp->Bind(wxEVT_MENU, onHelp, ID_TWEAK_HELP);
    tone->m_sliderContrast->SetFocus();
    PumpEvents(std::chrono::milliseconds(30));
    PressKey(WXK_F1);
    wxTheApp->Unbind(wxEVT_MENU, onHelp, ID_TWEAK_HELP);
    EXPECT_EQ(std::vector<int>{5122}, helps);
    palette->Close();
    EXPECT_EQ(1u, boxes.size());

    // No: the change is dropped and the page shows the document again.
    palette->Show();
    Raise(palette);
    SlideTo(tone->m_sliderSaturation, 9);
    answers = {IDNO};
    palette->Close();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(0, tone->m_sliderSaturation->GetValue());
    EXPECT_FALSE(tone->m_modified);
}

// Apply with no profile to edit says so and keeps the change, in each of
// the three palettes.
TEST_F(BalanceTonePalettesTest, ApplyWithoutAProfileKeepsTheChange)
{
    CTweakFrame* frame = Open(true, true, true, fs::path());
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetTweakDoc();
    ASSERT_NE(nullptr, doc);
    ASSERT_FALSE(doc->HasEditProfile());
    auto* balance = dynamic_cast<CColorAdjustFrame*>(frame->GetToolWindow(kWinBalance));
    auto* tone = dynamic_cast<CToneFrame*>(frame->GetToolWindow(kWinTone));
    auto* combined = dynamic_cast<CComboToolDlgFrm*>(frame->GetToolWindow(kWinEditingTools));
    ASSERT_TRUE(balance && tone && combined);
    ASSERT_TRUE(WaitFor([&] { return balance->IsShownOnScreen() && tone->IsShownOnScreen() && combined->IsShownOnScreen(); }));
    const char* text = "This operation requires a 'Printer Profile.'  Please select one before continuing.";

    const struct
    {
        CTweakToolWindow* palette;
        std::function<void()> change;
        wxButton* apply;
    } cases[] = {
        {balance, [&] { ASSERT_TRUE(PointerClick(balance->m_page->m_btnUp)); }, balance->m_page->m_btnApply},
        {tone, [&] { SlideTo(tone->m_page->m_sliderLightness, 6); }, tone->m_page->m_btnApply},
        {combined, [&] { SlideTo(combined->m_tonePage->m_sliderContrast, 3); }, combined->m_comboPage->m_btnApply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.palette->GetPlacementName().ToStdString());
        Raise(c.palette);
        c.change();
        ASSERT_TRUE(WaitFor([&] { return c.palette->IsModified() && c.apply->IsEnabled(); }));
        boxes.clear();
        ASSERT_TRUE(PointerClick(c.apply));
        ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
        EXPECT_EQ(text, boxes[0].text);
        EXPECT_TRUE(c.palette->IsModified());
        EXPECT_TRUE(c.apply->IsEnabled());
    }
    EXPECT_EQ(6, tone->m_page->m_sliderLightness->GetValue());
}

// The frame's own question about edits not yet applied reaches the
// palettes: Yes gives both pages' values to the document.
TEST_F(BalanceTonePalettesTest, FramesPendingQuestionAppliesThePalettes)
{
    CTweakFrame* frame = Open(true, true, false);
    ASSERT_NE(nullptr, frame);
    auto* balance = dynamic_cast<CColorAdjustFrame*>(frame->GetToolWindow(kWinBalance));
    auto* tone = dynamic_cast<CToneFrame*>(frame->GetToolWindow(kWinTone));
    ASSERT_NE(nullptr, balance);
    ASSERT_NE(nullptr, tone);
    ASSERT_TRUE(WaitFor([&] { return balance->IsShownOnScreen() && tone->IsShownOnScreen(); }));
    Raise(tone);
    SlideTo(tone->m_page->m_sliderContrast, -8);
    Raise(balance);
    ASSERT_TRUE(PointerClick(balance->m_page->m_btnUp));
    ASSERT_TRUE(WaitFor([&] { return balance->IsModified() && tone->IsModified(); }));
    double expectedB = 0, unused = 0;
    balance->m_page->m_adjuster->GetValue(&unused, &expectedB);

    answers = {IDYES};
    EXPECT_EQ(kTweakIdYes, frame->PromptApplyPendingEdits(5547, MB_YESNOCANCEL));
    EXPECT_EQ(1u, boxes.size());
    EXPECT_FALSE(balance->IsModified());
    EXPECT_FALSE(tone->IsModified());
    CTweakDoc* doc = frame->GetTweakDoc();
    double c = 0, s = 0, l = 0, a = 0, b = 0;
    ASSERT_TRUE(doc->GetTone(&c, &s, &l));
    EXPECT_EQ(-8.0, c);
    ASSERT_TRUE(doc->GetColorBalance(&a, &b, 3));
    EXPECT_NEAR(expectedB, b, 1e-9);
}

// The page's own form, zones as radio buttons: a click on another zone
// with a change pending asks, and Cancel checks the zone being left again.
TEST_F(BalanceTonePalettesTest, RadioButtonZones)
{
    CTweakFrame* frame = Open(false, false, false);
    ASSERT_NE(nullptr, frame);
    wxFrame host(frame, wxID_ANY, "zones", wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT);
    auto* page = new CColorBalancePage(frame);
    ASSERT_TRUE(page->Create(&host, CColorBalancePage::IDD_COLOR_BALANCE));
    EXPECT_EQ(nullptr, page->m_tabZone);
    EXPECT_EQ(nullptr, page->m_btnReset);
    host.SetClientSize(page->GetSize());
    host.Show();
    ASSERT_TRUE(WaitFor([&] { return host.IsShownOnScreen(); }));
    Raise(&host);
    page->LoadFromDocument();
    ASSERT_NE(nullptr, page->m_radioZone[1]);
    EXPECT_TRUE(page->m_radioZone[0]->GetValue());

    ASSERT_TRUE(PointerClick(page->m_radioZone[1]));
    ASSERT_TRUE(WaitFor([&] { return page->m_zone == CColorBalancePage::IDC_BAL_HIGHLIGHT; }));
    ASSERT_TRUE(PointerClick(page->m_btnUp));
    ASSERT_TRUE(WaitFor([&] { return page->m_modified; }));
    answers = {IDCANCEL};
    ASSERT_TRUE(PointerClick(page->m_radioZone[2]));
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    PumpEvents(std::chrono::milliseconds(50));
    EXPECT_EQ("You have made changes to the Highlights color balance. Would you like to apply them now?", boxes[0].text);
    EXPECT_EQ(CColorBalancePage::IDC_BAL_HIGHLIGHT, page->m_zone);
    EXPECT_TRUE(page->m_radioZone[1]->GetValue());
    EXPECT_FALSE(page->m_radioZone[2]->GetValue());
    EXPECT_TRUE(page->m_modified);
    SaveScreenPng(&host, "palette_balance_radio_zones");
    host.Hide();
}


// With fine-tune edits in the profile, the tone palette's command first
// shows the fine-tune warning; Cancel keeps the palette closed, OK opens it.
TEST_F(BalanceTonePalettesTest, FineTuneEditsWarnBeforeThePaletteOpens)
{
    CTweakFrame* frame = Open(false, true, false);
    ASSERT_NE(nullptr, frame);
    CTweakToolWindow* tone = frame->GetToolWindow(kWinTone);
    ASSERT_NE(nullptr, tone);
    ASSERT_TRUE(WaitFor([tone] { return tone->IsShownOnScreen(); }));
    tone->Close();
    ASSERT_FALSE(tone->IsShown());
    CTweakDoc* doc = frame->GetTweakDoc();
    doc->m_colorEditsPresent[doc->GetRenderingIntent() & 3] = 1;

    for (int button : {int(wxID_CANCEL), int(wxID_OK)}) {
        int warnings = 0;
        CWhenReady warning([&] {
            auto* dlg = ModalOnScreen<CFineTuneWarningDlg>();
            if (!dlg)
                return false;
            ++warnings;
            if (button == wxID_CANCEL)
                SaveWindowPng(dlg, "palette_fine_tune_warning");
            EXPECT_TRUE(PointerClick(FindById(dlg, button)));
            return true;
        });
        // The command as a tool-bar slot carrying it would send it.
        wxCommandEvent command(wxEVT_MENU, ID_TWEAK_TONE);
        command.SetEventObject(frame);
        frame->ProcessWindowEvent(command);
        EXPECT_TRUE(WaitFor([&] { return warning.Done(); }));
        PumpEvents();
        EXPECT_EQ(1, warnings) << button;
        EXPECT_EQ(button == wxID_OK, tone->IsShown()) << button;
    }
}

} // namespace balancetonetest
