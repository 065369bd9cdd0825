// The Fine Tune window on a real display: the editor opened in mode 0 on the
// engine-built 33-grid CMYK profile with the default picture, the window
// started from its tool-bar button, its tabs, grid cells, edits and buttons
// reached with the pointer and keys through the X server, message boxes
// caught, and the saved profile read back with lcms2.

#include "bench/EditorBenchProfile.h"
#include "controls/grid/GridCell.h"
#include "controls/grid/GridCtrl.h"
#include "controls/grid/GridInPlaceEdit.h"
#include "core/ColorValue.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "editor/ChooseColorDlg.h"
#include "editor/ColorEditsPage.h"
#include "editor/FineTuneDlg.h"
#include "editor/FineTuneWarningDlgs.h"
#include "editor/GrayRampPage.h"
#include "editor/ProfileChannelInfo.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakView.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorHost.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/FrameButtons.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <lcms2.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace finetunetest {
namespace {

using namespace quarel::test;
using namespace editortest;

[[maybe_unused]] std::uint16_t U16(const ColorValue& v, int i)
{
    std::uint16_t x = 0;
    std::memcpy(&x, v.channels + 2 * i, 2);
    return x;
}

void Key(int key)
{
    wxUIActionSimulator sim;
    sim.Char(key);
    PumpEvents(std::chrono::milliseconds(50));
}

// The Choose a Color dialog's answer for New: a Lab colour, named by the
// page's proposal unless a name is queued.
struct ChooserAnswer
{
    static inline CTweakDoc* doc = nullptr;
    static inline double lab[3] = {60, 20, -10};
    static inline std::deque<std::string> names;
    static inline std::vector<std::string> offered;
    static inline std::vector<ChooseColorRequest> asked;
    static bool Answer(wxWindow*, ChooseColorRequest& r)
    {
        offered.push_back(r.name);
        asked.push_back(r);
        if (!names.empty()) {
            r.name = names.front();
            names.pop_front();
        }
        ColorValue v{};
        v.kind = 7;
        std::memcpy(v.channels, lab, sizeof lab);
        r.lab = v;
        if (!doc || !doc->ConvertColor(&r.device, &r.lab, 13) || !doc->ConvertColor(&r.display, &r.device, 15))
            return false;
        r.hasColor = true;
        return true;
    }
};

// An RGB printer profile: sRGB's colours in tables, inverse ones on a 33
// grid and forward ones on 17.
bool WriteRgbPrinterProfile(const fs::path& path)
{
    cmsHPROFILE rgb = cmsCreate_sRGBProfile();
    const bool saved = benchprofile::WriteTableProfile(rgb, cmsSigRgbData, TYPE_RGB_16, 3, path);
    cmsCloseProfile(rgb);
    return saved;
}

class FineTuneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        ASSERT_TRUE(OpenAppProfile("FineTuneDlgTest"));
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned style, wxWindow*) {
            boxes.push_back(text.ToStdString(wxConvUTF8));
            styles.push_back(style);
            return NextAnswer(answers);
        });
        dir = TestDir("finetune");
        image = dir / "photo.tif";
        ASSERT_TRUE(EnsureWindowTestImage(image));
        profile = dir / "cmyk33.icc";
        if (!fs::exists(profile)) {
            ASSERT_TRUE(benchprofile::WriteCmyk33Profile(profile));
        }
        ChooserAnswer::names.clear();
        ChooserAnswer::lab[0] = 60;
        ChooserAnswer::lab[1] = 20;
        ChooserAnswer::lab[2] = -10;
        ChooserAnswer::offered.clear();
        ChooserAnswer::asked.clear();
        CColorEditsPage::s_chooseHook = &ChooserAnswer::Answer;
    }

    void TearDown() override
    {
        CColorEditsPage::s_chooseHook = nullptr;
        CloseHost(editor);
    }

    CTweakFrame* Open(const fs::path& edited = {})
    {
        editor = std::make_unique<CTweakEditor>();
        CTweakEditor& e = *editor;
        SetHostBasics(e, image, edited.empty() ? profile : edited);
        e.m_strProfileFolder = wxString::FromUTF8(dir.string());
        e.m_nViewCaption = 2;
        const int panes[2] = {0, ID_TWEAK_ZOOM_PANE};
        e.SetStatusPanes(2, panes);
        CTweakFrame* frame = OpenShownFrame(e);
        if (frame)
            ChooserAnswer::doc = frame->GetActiveDocument();
        return frame;
    }

    // Starts Fine Tune with its button, answering the start warning with
    // "Don't show this again." when it comes.
    CFineTuneDlg* StartFineTune(CTweakFrame* frame, int* warnings = nullptr)
    {
        CWhenReady warning([&] {
            auto* dlg = ModalOnScreen<CFineTuneStartWarningDlg>();
            if (!dlg)
                return false;
            if (warnings)
                ++*warnings;
            EXPECT_TRUE(PointerClick(FindById(dlg, IDC_FT_DONT_SHOW)));
            EXPECT_TRUE(PointerClick(FindById(dlg, wxID_OK)));
            return true;
        });
        if (!ClickFrameButton(frame, ID_TWEAK_FINE_TUNE))
            return nullptr;
        auto* fine = dynamic_cast<CFineTuneDlg*>(frame->GetToolWindow(kWinFineTune));
        if (!fine || !WaitFor([&] { return fine->IsShownOnScreen(); }))
            return nullptr;
        // Out of the way of the views' upper left quarters.
        const wxSize screen = wxGetDisplaySize();
        fine->Move(screen.x - fine->GetSize().x, screen.y - fine->GetSize().y);
        PumpEvents(std::chrono::milliseconds(100));
        return fine;
    }

    // Clicks tab i of the window's notebook where GTK draws it.
    static bool ClickTab(CFineTuneDlg* fine, int i)
    {
        GtkWidget* nb = fine->GetTabs()->GetHandle();
        if (!GTK_IS_NOTEBOOK(nb))
            return false;
        GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), i);
        GtkWidget* label = page ? gtk_notebook_get_tab_label(GTK_NOTEBOOK(nb), page) : nullptr;
        if (!label)
            return false;
        GtkAllocation a;
        gtk_widget_get_allocation(label, &a);
        int x = 0, y = 0;
        if (!gtk_widget_translate_coordinates(label, nb, a.width / 2, a.height / 2, &x, &y))
            return false;
        const wxPoint origin = fine->GetTabs()->GetScreenPosition();
        const bool ok = PointerClickAt(origin + wxPoint(x, y));
        PumpEvents(std::chrono::milliseconds(100));
        return ok;
    }

    static bool ClickCell(CGridCtrl* grid, int row, int col)
    {
        grid->EnsureVisible(row, col);
        PumpEvents(std::chrono::milliseconds(30));
        GridRect r;
        if (!grid->GetCellRect(row, col, r))
            return false;
        return PointerClick(grid, wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }

    static CGridInPlaceEdit* OpenEdit(CGridCtrl* grid)
    {
        for (wxWindow* child : grid->GetChildren())
            if (auto* edit = dynamic_cast<CGridInPlaceEdit*>(child); edit && edit->IsShown())
                return edit;
        return nullptr;
    }

    // Types text into a cell: a click on it, the keys, and Return.
    static std::string TypeIntoCell(CGridCtrl* grid, int row, int col, const wxString& text, std::string* during,
                                    bool* allSelected = nullptr)
    {
        ClickCell(grid, row, col);
        PumpEvents(std::chrono::milliseconds(30));
        if (text.empty()) {
            Key(WXK_F2);
            if (CGridInPlaceEdit* edit = OpenEdit(grid)) {
                edit->SelectAll();
                Key(WXK_DELETE);
            }
        } else {
            // A click on the focus cell opens its edit at once: the keys
            // then replace its text.
            if (CGridInPlaceEdit* edit = OpenEdit(grid))
                edit->SelectAll();
            TypeKeys(text);
        }
        PumpEvents(std::chrono::milliseconds(50));
        if (CGridInPlaceEdit* edit = OpenEdit(grid)) {
            if (during)
                *during = edit->GetValue().ToStdString();
            if (allSelected) {
                long from = 0, to = 0;
                edit->GetSelection(&from, &to);
                *allSelected = from == 0 && to == edit->GetLastPosition() && to > 0;
            }
        }
        Key(WXK_RETURN);
        WaitFor([&] { return OpenEdit(grid) == nullptr; });
        return grid->GetItemText(row, col);
    }

    static bool TypeInto(wxTextCtrl* edit, const wxString& text)
    {
        if (!PointerClick(edit))
            return false;
        edit->SelectAll();
        Key(WXK_DELETE);
        const bool typed = TypeKeys(text);
        PumpEvents(std::chrono::milliseconds(80));
        return typed;
    }

    static bool Enabled(wxWindow* page, int id)
    {
        wxWindow* w = page->FindWindow(id);
        return w && w->IsEnabled();
    }

    fs::path dir, image, profile;
    std::unique_ptr<CTweakEditor> editor;
    std::vector<std::string> boxes;
    std::vector<unsigned> styles;
    std::deque<int> answers;
};

// Fine Tune starts behind its warning, which "Don't show this again." keeps
// away; the pick tool turns on; the Neutrals page lists the 33 steps.
TEST_F(FineTuneTest, NeutralsListTheGrayRamp)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    int warnings = 0;
    CFineTuneDlg* fine = StartFineTune(frame, &warnings);
    ASSERT_NE(nullptr, fine);
    EXPECT_EQ(1, warnings);
    EXPECT_EQ(0, frame->m_warnFineTuneStart);
    EXPECT_EQ(4, frame->GetSelectedTool());
    EXPECT_EQ(0, fine->GetCurrentTab());
    EXPECT_EQ("Colors", fine->GetTabs()->GetPageText(0));
    EXPECT_EQ("Neutrals", fine->GetTabs()->GetPageText(1));
    SaveWindowPng(fine, "fine_tune_colors_empty");

    ASSERT_TRUE(ClickTab(fine, 1));
    ASSERT_EQ(1, fine->GetCurrentTab());
    CGrayRampPage* ramp = fine->GetNeutralsPage();
    const wxString text = ramp->FindWindow(IDC_FT_RAMP_TEXT)->GetLabel();
    EXPECT_TRUE(text.StartsWith("Use this table to fine tune the neutral grayscale ramp.\n\n")) << text;
    EXPECT_TRUE(text.EndsWith("The number of steps is based on the profile's Table Resolution: 33 X 33 X 33"))
        << text;
    CGridCtrl* grid = ramp->GetGrid();
    ASSERT_EQ(34, grid->GetRowCount());
    ASSERT_EQ(6, grid->GetColumnCount());
    const char* heads[] = {"Chg", "Step", "%C", "%M", "%Y", "%K"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(heads[c], grid->GetItemText(0, c));
    // Rows list the ramp from its last point; the swatch's number is black
    // on light steps and white on dark ones.
    CTweakDoc* doc = frame->GetActiveDocument();
    for (int r : {1, 17, 33}) {
        ColorValue point{};
        ASSERT_TRUE(doc->GetGrayPoint(33 - r, &point));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(std::to_string(int(GetChannelPercent(c, &point) + 0.5)), grid->GetItemText(r, c + 2));
        EXPECT_EQ(std::to_string(r), grid->GetItemText(r, 1));
        EXPECT_EQ("", grid->GetItemText(r, 0));
    }
    const GridColor light = grid->GetCell(1, 1)->GetBackColor();
    const GridColor dark = grid->GetCell(33, 1)->GetBackColor();
    auto mean = [](GridColor c) { return int((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF)) / 3; };
    EXPECT_NE(mean(light) > 128, mean(dark) > 128);
    EXPECT_EQ(mean(light) > 128 ? 0x000000u : 0xFFFFFFu, grid->GetCell(1, 1)->GetTextColor());
    EXPECT_EQ(mean(dark) > 128 ? 0x000000u : 0xFFFFFFu, grid->GetCell(33, 1)->GetTextColor());
    EXPECT_FALSE(Enabled(ramp, IDC_FT_APPLY));
    EXPECT_FALSE(Enabled(ramp, IDC_FT_RESET));
    SaveWindowPng(fine, "fine_tune_neutrals");

    // Closed and opened again: no warning now.
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_FINE_TUNE));
    EXPECT_FALSE(fine->IsShown());
    ASSERT_EQ(fine, StartFineTune(frame, &warnings));
    EXPECT_EQ(1, warnings);
    EXPECT_TRUE(boxes.empty());
}

// Typed values: clamped while typing, red with "*" when changed, plain
// again when changed back (Apply stays on and sends nothing for it); Apply
// gives the engine the value shown; Reset marks the page modified.
TEST_F(FineTuneTest, NeutralsEditApplyAndReset)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    ASSERT_TRUE(ClickTab(fine, 1));
    CGrayRampPage* ramp = fine->GetNeutralsPage();
    CGridCtrl* grid = ramp->GetGrid();
    CTweakDoc* doc = frame->GetActiveDocument();
    const int row = 5, col = 3; // %M of the fifth step
    const std::string before = grid->GetItemText(row, col);

    std::string during;
    bool selected = false;
    EXPECT_EQ("100", TypeIntoCell(grid, row, col, "150", &during, &selected));
    EXPECT_EQ("100", during);
    EXPECT_TRUE(selected);
    EXPECT_EQ(0x0000FFu, grid->GetCell(row, col)->GetTextColor());
    EXPECT_EQ("*", grid->GetItemText(row, 0));
    EXPECT_TRUE(Enabled(ramp, IDC_FT_APPLY));
    EXPECT_TRUE(Enabled(ramp, IDC_FT_RESET));
    SaveWindowPng(fine, "fine_tune_neutrals_changed");

    // The number cell takes digits only, so letters never arrive; an
    // emptied cell stores 0 and its text stays empty while typing.
    during = "?";
    TypeIntoCell(grid, row, col, "", &during);
    EXPECT_EQ("", during);
    EXPECT_EQ(0, ramp->Shown(ramp->GetCurrent()[row - 1], col - 2));

    // Back to the old value: plain, unmarked, still modified.
    EXPECT_EQ(before, TypeIntoCell(grid, row, col, wxString::FromUTF8(before), nullptr));
    EXPECT_EQ(kGridDefaultColor, grid->GetCell(row, col)->GetTextColor());
    EXPECT_EQ("", grid->GetItemText(row, 0));
    EXPECT_TRUE(Enabled(ramp, IDC_FT_APPLY));
    EXPECT_FALSE(Enabled(ramp, IDC_FT_RESET));
    ASSERT_TRUE(PointerClick(ramp->FindWindow(IDC_FT_APPLY)));
    PumpEvents();
    EXPECT_FALSE(doc->HasFineTuneEdits());
    EXPECT_FALSE(ramp->IsModified());

    // A real change goes to the engine's point 33 - row, and the edited
    // profile prints the neutral of that step's lightness with it.
    ColorValue stepLab16{}, stepLab{}, printedBefore{}, printedAfter{};
    ASSERT_TRUE(doc->ConvertColor(&stepLab16, &ramp->GetUnedited()[row - 1], 12));
    Lab16ToLab(&stepLab, &stepLab16);
    double neutral[3] = {0, 0, 0};
    std::memcpy(neutral, stepLab.channels, sizeof(double));
    std::memcpy(stepLab.channels, neutral, sizeof neutral);
    ASSERT_TRUE(doc->ConvertColor(&printedBefore, &stepLab, 13));
    TypeIntoCell(grid, row, col, "40", nullptr);
    ASSERT_TRUE(PointerClick(ramp->FindWindow(IDC_FT_APPLY)));
    PumpEvents();
    ColorValue point{};
    ASSERT_TRUE(doc->GetGrayPoint(33 - row, &point));
    EXPECT_EQ(40, int(GetChannelPercent(1, &point) + 0.5));
    ASSERT_TRUE(doc->ConvertColor(&printedAfter, &stepLab, 13));
    EXPECT_GT(GetChannelPercent(1, &printedAfter), GetChannelPercent(1, &printedBefore) + 10);
    EXPECT_NEAR(40, GetChannelPercent(1, &printedAfter), 3);
    EXPECT_FALSE(Enabled(ramp, IDC_FT_APPLY));

    // Reset: every step unedited, the page modified, Reset off again.
    ASSERT_TRUE(PointerClick(ramp->FindWindow(IDC_FT_RESET)));
    PumpEvents();
    EXPECT_EQ(before, grid->GetItemText(row, col));
    EXPECT_TRUE(ramp->IsModified());
    EXPECT_TRUE(Enabled(ramp, IDC_FT_APPLY));
    EXPECT_FALSE(Enabled(ramp, IDC_FT_RESET));
    EXPECT_TRUE(boxes.empty());
}

// Leaving Neutrals with changes asks; Cancel stays; No drops them and the
// note about the two panels follows. Closing asks each page with Yes and No.
TEST_F(FineTuneTest, NeutralsAskBeforeLeaving)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    ASSERT_TRUE(ClickTab(fine, 1));
    CGrayRampPage* ramp = fine->GetNeutralsPage();
    TypeIntoCell(ramp->GetGrid(), 3, 2, "7", nullptr);
    ASSERT_TRUE(ramp->IsModified());

    const std::string ask =
        "You have made changes to the Neutrals fine tune. If left unapplied, they will be lost.  Would you like to "
        "apply them now?";
    answers = {IDCANCEL};
    ASSERT_TRUE(ClickTab(fine, 0));
    ASSERT_EQ(std::vector<std::string>{ask}, boxes);
    EXPECT_EQ(unsigned(MB_YESNOCANCEL), styles[0] & 0xF);
    EXPECT_EQ(1, fine->GetCurrentTab());
    EXPECT_EQ(1, fine->GetTabs()->GetSelection());

    boxes.clear();
    answers = {IDNO, IDOK};
    ASSERT_TRUE(ClickTab(fine, 0));
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(ask, boxes[0]);
    EXPECT_EQ("Edits in the  Colors panel may affect edit in the Neutrals panel.", boxes[1]);
    EXPECT_EQ(0, fine->GetCurrentTab());
    EXPECT_FALSE(ramp->IsModified());
    EXPECT_FALSE(frame->GetActiveDocument()->HasFineTuneEdits());

    // Leaving Colors with a new edit asks about it; Yes applies it.
    ASSERT_TRUE(PointerClick(fine->GetColorsPage()->FindWindow(IDC_FT_NEW)));
    PumpEvents();
    ASSERT_TRUE(fine->GetColorsPage()->IsModified());
    boxes.clear();
    answers = {IDYES};
    ASSERT_TRUE(ClickTab(fine, 1));
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("You have made changes to the Colors fine tune. If left unapplied, they will be lost.  Would you like "
              "to apply them now?",
              boxes[0]);
    EXPECT_TRUE(frame->GetActiveDocument()->HasFineTuneEdits());

    // Closing with a change asks with Yes and No only.
    TypeIntoCell(ramp->GetGrid(), 3, 2, "9", nullptr);
    boxes.clear();
    styles.clear();
    answers = {IDNO};
    fine->Close();
    PumpEvents();
    EXPECT_FALSE(fine->IsShown());
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(ask, boxes[0]);
    EXPECT_EQ(unsigned(MB_YESNO), styles[0] & 0xF);
}

// The Colors page's edit that the Choose a Color dialog makes: Lab typed
// into the real dialog.
ColorEdit* NewEditThroughDialog(CColorEditsPage* page, double l, double a, double b)
{
    CColorEditsPage::s_chooseHook = nullptr;
    bool answered = false;
    CWhenReady typing([&] {
        auto* dlg = ModalOnScreen<CChooseColorDlg>();
        if (!dlg)
            return false;
        const int ids[3] = {IDC_CHOOSE_L, IDC_CHOOSE_A, IDC_CHOOSE_B};
        const double lab[3] = {l, a, b};
        for (int i = 0; i < 3; ++i) {
            auto* edit = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(ids[i]));
            EXPECT_TRUE(edit && PointerClick(edit));
            if (edit)
                edit->SelectAll();
            EXPECT_TRUE(TypeKeys(wxString::Format("%d", int(lab[i]))));
        }
        PumpEvents(std::chrono::milliseconds(50));
        SaveWindowPng(dlg, "fine_tune_choose_a_color");
        EXPECT_TRUE(PointerClick(dlg->FindWindow(wxID_OK)));
        answered = true;
        return true;
    });
    PointerClick(page->FindWindow(IDC_FT_NEW));
    WaitFor([&] { return typing.Done(); });
    PumpEvents();
    CColorEditsPage::s_chooseHook = &ChooserAnswer::Answer;
    return answered ? page->GetSelected() : nullptr;
}

double DeltaE00(const cmsCIELab& x, const cmsCIELab& y) { return cmsCIE2000DeltaE(&x, &y, 1, 1, 1); }

// New through Choose a Color: "Color Edit 1" with the target at the source's
// values and Reset off; a changed target turns Reset on; Apply makes the
// saved profile print the source as the target, and the after image change
// only near the source.
TEST_F(FineTuneTest, ColorEditPrintsItsTarget)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    CColorEditsPage* page = fine->GetColorsPage();
    CTweakDoc* doc = frame->GetActiveDocument();
    ColorEdit* edit = NewEditThroughDialog(page, 60, 20, -10);
    ASSERT_NE(nullptr, edit);
    auto* list = dynamic_cast<wxListBox*>(page->FindWindow(IDC_FT_EDIT_LIST));
    ASSERT_EQ(1u, list->GetCount());
    EXPECT_EQ("Color Edit 1", list->GetString(0));
    EXPECT_EQ("Color Edit 1", edit->name);
    double lab[3];
    std::memcpy(lab, edit->source.channels, sizeof lab);
    EXPECT_NEAR(60, lab[0], 1e-9);
    EXPECT_NEAR(20, lab[1], 1e-9);
    EXPECT_NEAR(-10, lab[2], 1e-9);
    EXPECT_EQ(10, edit->lightnessRange);
    EXPECT_EQ(10, edit->colorRange);
    EXPECT_TRUE(ColorValuesMatch(&edit->target, &edit->sourceDevice, 0));
    EXPECT_FALSE(Enabled(page, IDC_FT_RESET));
    EXPECT_TRUE(Enabled(page, IDC_FT_APPLY));
    EXPECT_EQ(4, page->SwatchCount());
    auto* cyan = dynamic_cast<wxTextCtrl*>(page->FindWindow(IDC_FT_DST1));
    auto* black = dynamic_cast<wxTextCtrl*>(page->FindWindow(IDC_FT_DST1 + 3));
    ASSERT_TRUE(cyan && black);
    EXPECT_EQ(std::to_string(int(GetChannelPercent(0, &edit->sourceDevice) + 0.5)), cyan->GetValue().ToStdString());

    // The target: more cyan, and black.
    const int c = int(GetChannelPercent(0, &edit->sourceDevice) + 0.5) + 12;
    ASSERT_TRUE(TypeInto(cyan, wxString::Format("%d", c)));
    ASSERT_TRUE(TypeInto(black, "9"));
    EXPECT_EQ(c, int(GetChannelPercent(0, &edit->target) + 0.5));
    EXPECT_TRUE(Enabled(page, IDC_FT_RESET));
    SaveWindowPng(fine, "fine_tune_colors_edit");

    // Device values of a grid of pixels before the edit.
    std::vector<wxPoint> points;
    for (int y = 5; y < 1200; y += 97)
        for (int x = 3; x < 1600; x += 113)
            points.emplace_back(x, y);
    std::vector<ColorValue> before(points.size()), labs(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        ASSERT_TRUE(doc->GetImageColor(points[i].x, points[i].y, &before[i], 5));
        ASSERT_TRUE(doc->GetImageColor(points[i].x, points[i].y, &labs[i], 11));
    }
    const ColorValue target = edit->target;
    // A second edit on a colour of the picture, with darker ink.
    ColorValue pictureLab16{}, pictureLab{};
    ASSERT_TRUE(doc->GetImageColor(points[40].x, points[40].y, &pictureLab16, 11));
    Lab16ToLab(&pictureLab, &pictureLab16);
    std::memcpy(ChooserAnswer::lab, pictureLab.channels, sizeof ChooserAnswer::lab);
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_NEW)));
    PumpEvents();
    ASSERT_EQ(2u, page->GetEdits().size());
    auto* yellow = dynamic_cast<wxTextCtrl*>(page->FindWindow(IDC_FT_DST1 + 2));
    ASSERT_TRUE(TypeInto(yellow, "100"));
    const cmsCIELab second{ChooserAnswer::lab[0], ChooserAnswer::lab[1], ChooserAnswer::lab[2]};
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_APPLY)));
    PumpEvents();
    EXPECT_FALSE(Enabled(page, IDC_FT_APPLY));
    EXPECT_TRUE(doc->HasFineTuneEdits());

    // Pixels far from the source keep their device values; some change.
    const cmsCIELab source{60, 20, -10};
    int changed = 0, far = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        ColorValue now{};
        ASSERT_TRUE(doc->GetImageColor(points[i].x, points[i].y, &now, 5));
        ColorValue l{};
        Lab16ToLab(&l, &labs[i]);
        double d[3];
        std::memcpy(d, l.channels, sizeof d);
        const cmsCIELab pixel{d[0], d[1], d[2]};
        bool same = true;
        for (int k = 0; k < 4; ++k)
            same = same && std::abs(int(U16(now, k)) - int(U16(before[i], k))) <= 257;
        changed += !same;
        if (cmsDeltaE(&pixel, &source) > 40 && cmsDeltaE(&pixel, &second) > 40) {
            ++far;
            EXPECT_TRUE(same) << points[i].x << "," << points[i].y;
        }
    }
    EXPECT_GT(far, 0);
    EXPECT_GT(changed, 0);

    // The saved profile prints the source as the target (lcms2).
    const fs::path saved = dir / "edited.icc";
    ASSERT_EQ(1, frame->SaveProfileTo(wxString::FromUTF8(saved.string()), false));
    cmsHPROFILE out = cmsOpenProfileFromFile(saved.string().c_str(), "r");
    ASSERT_NE(nullptr, out);
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    const cmsUInt32Number intent = cmsUInt32Number(doc->GetRenderingIntent());
    cmsHTRANSFORM toCmyk = cmsCreateTransform(labProfile, TYPE_Lab_DBL, out, TYPE_CMYK_16, intent, cmsFLAGS_NOCACHE);
    cmsHTRANSFORM toLab = cmsCreateTransform(out, TYPE_CMYK_16, labProfile, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOCACHE);
    ASSERT_TRUE(toCmyk && toLab);
    cmsUInt16Number printed[4], wanted[4];
    cmsDoTransform(toCmyk, &source, printed, 1);
    for (int k = 0; k < 4; ++k)
        wanted[k] = U16(target, k);
    cmsCIELab printedLab, wantedLab;
    cmsDoTransform(toLab, printed, &printedLab, 1);
    cmsDoTransform(toLab, wanted, &wantedLab, 1);
    RecordProperty("deltaE00", std::to_string(DeltaE00(printedLab, wantedLab)));
    EXPECT_LE(DeltaE00(printedLab, wantedLab), 0.5)
        << printed[0] << " " << printed[1] << " " << printed[2] << " " << printed[3] << " / " << wanted[0] << " "
        << wanted[1] << " " << wanted[2] << " " << wanted[3];
    cmsDeleteTransform(toCmyk);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(labProfile);
    cmsCloseProfile(out);
    EXPECT_TRUE(boxes.empty());
}

// The range mask: the after view greys what lies outside the edit's ranges,
// the list's buttons and the target edits lock and picking goes off; Apply
// with only the selection changed rebuilds the mask without sending the
// list; the Neutrals tab ends it.
TEST_F(FineTuneTest, RangeMaskLocksThePage)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    CColorEditsPage* page = fine->GetColorsPage();
    CTweakDoc* doc = frame->GetActiveDocument();
    auto* mask = dynamic_cast<wxCheckBox*>(page->FindWindow(IDC_FT_MASK));
    ASSERT_TRUE(mask);
    EXPECT_FALSE(mask->IsEnabled());
    // Two colours of the picture.
    for (wxPoint p : {wxPoint(100, 100), wxPoint(800, 611)}) {
        ColorValue lab16{}, lab{};
        ASSERT_TRUE(doc->GetImageColor(p.x, p.y, &lab16, 11));
        Lab16ToLab(&lab, &lab16);
        std::memcpy(ChooserAnswer::lab, lab.channels, sizeof ChooserAnswer::lab);
        ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_NEW)));
    }
    PumpEvents();
    ASSERT_EQ(2u, page->GetEdits().size());
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_APPLY)));
    PumpEvents();
    EXPECT_EQ(1, frame->m_bPickInAfter);
    EXPECT_EQ(0, frame->m_bPickInBefore);

    ASSERT_TRUE(PointerClick(mask));
    PumpEvents();
    EXPECT_TRUE(mask->GetValue());
    EXPECT_TRUE(doc->m_colorEditPreview);
    for (int id : {int(IDC_FT_NEW), int(IDC_FT_EDIT), int(IDC_FT_REMOVE), int(IDC_FT_DST1), int(IDC_FT_RESET)})
        EXPECT_FALSE(Enabled(page, id)) << id;
    EXPECT_EQ(0, frame->m_bPickInAfter);
    EXPECT_EQ(0, frame->m_bPickInBefore);
    frame->GetAfterView()->Refresh();
    PumpEvents(std::chrono::milliseconds(150));
    SaveWindowPng(frame->GetAfterView(), "fine_tune_range_mask_after_view");

    // Only the selection changes: Apply rebuilds the mask, nothing is sent.
    auto* list = dynamic_cast<wxListBox*>(page->FindWindow(IDC_FT_EDIT_LIST));
    ASSERT_EQ(1, list->GetSelection());
    const wxRect first = [&] {
        GtkWidget* w = list->GetHandle();
        (void)w;
        return wxRect(list->GetClientSize().x / 2, 6, 1, 1);
    }();
    ASSERT_TRUE(PointerClick(list, first.GetPosition()));
    PumpEvents();
    ASSERT_EQ(0, list->GetSelection());
    EXPECT_TRUE(page->IsPreviewDirty());
    EXPECT_TRUE(Enabled(page, IDC_FT_APPLY));
    EXPECT_FALSE(page->IsModified());
    ICmsProfileObject* shownMask = doc->GetProfileSlot(CTweakDoc::kSlotColorEditPreview);
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_APPLY)));
    PumpEvents();
    EXPECT_FALSE(page->IsPreviewDirty());
    EXPECT_NE(shownMask, doc->GetProfileSlot(CTweakDoc::kSlotColorEditPreview));
    int count = -1;
    ASSERT_TRUE(doc->GetColorEditCount(&count));
    EXPECT_EQ(2, count);

    // The Neutrals tab ends the mask.
    ASSERT_TRUE(ClickTab(fine, 1));
    EXPECT_FALSE(doc->m_colorEditPreview);
    EXPECT_FALSE(mask->GetValue());
    EXPECT_EQ(1, frame->m_bPickInAfter);
    EXPECT_EQ(1, frame->m_bPickInBefore);
}

// Names New proposes: from the number of edits plus one, skipping names in
// use whatever their case.
TEST_F(FineTuneTest, NewProposesAFreeName)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    CColorEditsPage* page = fine->GetColorsPage();
    const struct
    {
        std::vector<std::string> names;
        const char* next;
    } cases[] = {{{"Color Edit 3", "color edit 4"}, "Color Edit 5"}, {{"Color Edit 9"}, "Color Edit 2"}};
    for (const auto& c : cases) {
        while (!page->GetEdits().empty())
            ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_REMOVE)));
        for (const auto& n : c.names) {
            ChooserAnswer::names.push_back(n);
            ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_NEW)));
        }
        ChooserAnswer::offered.clear();
        ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_NEW)));
        ASSERT_EQ(1u, ChooserAnswer::offered.size());
        EXPECT_EQ(c.next, ChooserAnswer::offered[0]);
    }
}

// Numbers typed beyond their range are rewritten to the bound and selected.
TEST_F(FineTuneTest, ColorsClampTypedNumbers)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    CColorEditsPage* page = fine->GetColorsPage();
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_NEW)));
    PumpEvents();
    const struct
    {
        int id;
        const char* typed;
        const char* shown;
    } cases[] = {{IDC_FT_COLOR_EDIT, "101", "100"}, {IDC_FT_LIGHT_EDIT, "250", "100"}, {IDC_FT_DST1 + 1, "120", "100"}};
    for (const auto& c : cases) {
        auto* edit = dynamic_cast<wxTextCtrl*>(page->FindWindow(c.id));
        ASSERT_TRUE(edit);
        ASSERT_TRUE(TypeInto(edit, c.typed));
        PumpEvents();
        EXPECT_EQ(c.shown, edit->GetValue()) << c.typed;
        long from = 0, to = 0;
        edit->GetSelection(&from, &to);
        EXPECT_EQ(0, from) << c.typed;
        EXPECT_EQ(edit->GetLastPosition(), to) << c.typed;
    }
    ColorEdit* sel = page->GetSelected();
    ASSERT_TRUE(sel);
    EXPECT_EQ(100, sel->colorRange);
    EXPECT_EQ(100, sel->lightnessRange);
    EXPECT_EQ(100, int(GetChannelPercent(1, &sel->target) + 0.5));
}

// Picks: a click in the after view takes the pixel's device values as the
// target; the before view does not pick while the Colors page is up; on
// Neutrals a pick in the before view selects the step nearest in lightness.
TEST_F(FineTuneTest, PicksSetTargetsAndSelectSteps)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    CColorEditsPage* page = fine->GetColorsPage();
    CTweakDoc* doc = frame->GetActiveDocument();
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_NEW)));
    PumpEvents();
    ColorEdit* sel = page->GetSelected();
    ASSERT_TRUE(sel);
    const ColorValue unpicked = sel->target;

    CTweakView* after = frame->GetAfterView();
    wxWindow* canvas = after->GetCanvas();
    const wxPoint at(canvas->GetClientSize().x / 4, canvas->GetClientSize().y / 4);
    wxPoint image = at;
    ASSERT_TRUE(after->ClientToImage(image));
    ASSERT_TRUE(PointerClick(canvas, at));
    PumpEvents();
    ColorValue expected{};
    ASSERT_TRUE(doc->GetImageColor(image.x, image.y, &expected, 5));
    EXPECT_TRUE(ColorValuesMatch(&expected, &page->GetSelected()->target, 0));
    EXPECT_TRUE(Enabled(page, IDC_FT_RESET));

    // The before view: picking is off there; nothing changes.
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_RESET)));
    PumpEvents();
    EXPECT_TRUE(ColorValuesMatch(&unpicked, &page->GetSelected()->target, 0));
    CTweakView* beforeView = frame->GetBeforeView();
    ASSERT_TRUE(PointerClick(beforeView->GetCanvas(), at));
    PumpEvents();
    EXPECT_TRUE(ColorValuesMatch(&unpicked, &page->GetSelected()->target, 0));

    // Neutrals: the row whose unedited step is nearest the pixel's lightness.
    answers = {IDNO};
    ASSERT_TRUE(ClickTab(fine, 1));
    ASSERT_EQ(1, frame->m_bPickInBefore);
    CGrayRampPage* ramp = fine->GetNeutralsPage();
    wxPoint bimage = at;
    ASSERT_TRUE(beforeView->ClientToImage(bimage));
    ColorValue pixel{};
    ASSERT_TRUE(doc->GetImageColor(bimage.x, bimage.y, &pixel, 8));
    int best = 65535, row = -1;
    for (int i = 0; i < ramp->GetStepCount(); ++i) {
        ColorValue lab{};
        ASSERT_TRUE(doc->ConvertColor(&lab, &ramp->GetUnedited()[i], 12));
        const int d = std::abs(int(U16(lab, 0)) - int(U16(pixel, 0)));
        if (d < best) {
            best = d;
            row = i + 1;
        }
    }
    ASSERT_TRUE(PointerClick(beforeView->GetCanvas(), at));
    PumpEvents();
    EXPECT_EQ(CCellID(row, 2), ramp->GetGrid()->GetFocusCell());
    EXPECT_TRUE(ramp->GetGrid()->IsCellSelected(row, 2));
    EXPECT_EQ(0, ramp->m_nBeeps);
}

// Coarse after fine: with colour edits in the profile, Output Curves warns
// first (740); an applied output curve drops the fine edits.
TEST_F(FineTuneTest, CoarseEditsAfterFineOnesWarn)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    CColorEditsPage* page = fine->GetColorsPage();
    CTweakDoc* doc = frame->GetActiveDocument();
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_NEW)));
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_APPLY)));
    PumpEvents();
    int count = 0;
    ASSERT_TRUE(doc->GetColorEditCount(&count));
    ASSERT_EQ(1, count);
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_FINE_TUNE));
    ASSERT_FALSE(fine->IsShown());

    int warnings = 0;
    CWhenReady warning([&] {
        auto* dlg = ModalOnScreen<CFineTuneWarningDlg>();
        if (!dlg)
            return false;
        ++warnings;
        SaveWindowPng(dlg, "fine_tune_coarse_warning");
        EXPECT_TRUE(PointerClick(FindById(dlg, wxID_OK)));
        return true;
    });
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_OUTPUT_CURVES));
    EXPECT_TRUE(WaitFor([&] { return warning.Done(); }));
    PumpEvents();
    EXPECT_EQ(1, warnings);
    CTweakToolWindow* curves = frame->GetToolWindow(kWinOutLut);
    ASSERT_TRUE(curves);
    EXPECT_TRUE(WaitFor([&] { return curves->IsShown(); }));
    // The curve window's Apply comes down to the document's output curve.
    const double points[4] = {0, 0, 1, 0.9};
    ASSERT_TRUE(doc->SetOutputCurve(0, 2, points));
    ASSERT_TRUE(doc->GetColorEditCount(&count));
    EXPECT_EQ(0, count);
    EXPECT_FALSE(doc->HasFineTuneEdits());
}

// An RGB printer profile: levels instead of percentages, three channels
// headed R, G, B, and the Colors page at its narrowest.
TEST_F(FineTuneTest, RgbProfileShowsLevels)
{
    const fs::path rgb = dir / "rgb33.icc";
    ASSERT_TRUE(WriteRgbPrinterProfile(rgb));
    CTweakFrame* frame = Open(rgb);
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    CColorEditsPage* page = fine->GetColorsPage();
    EXPECT_FALSE(page->IsPercent());
    EXPECT_EQ(page->GetMinWidth(), page->GetSize().x);
    EXPECT_EQ(3, page->SwatchCount());
    const char* letters[] = {"R", "G", "B"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(i < 3, page->FindWindow(IDC_FT_HEAD1 + i)->IsShown()) << i;
        EXPECT_EQ(i < 3, page->FindWindow(IDC_FT_DST1 + i)->IsShown()) << i;
        if (i < 3) {
            EXPECT_EQ(letters[i], page->FindWindow(IDC_FT_HEAD1 + i)->GetLabel());
        }
    }
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_NEW)));
    PumpEvents();
    auto* green = dynamic_cast<wxTextCtrl*>(page->FindWindow(IDC_FT_DST1 + 1));
    ASSERT_TRUE(green && TypeInto(green, "300"));
    PumpEvents();
    EXPECT_EQ("255", green->GetValue());
    EXPECT_EQ(255, GetChannelLevel(1, &page->GetSelected()->target));
    SaveWindowPng(fine, "fine_tune_colors_rgb");

    answers = {IDNO};
    ASSERT_TRUE(ClickTab(fine, 1));
    CGrayRampPage* ramp = fine->GetNeutralsPage();
    CGridCtrl* grid = ramp->GetGrid();
    EXPECT_FALSE(ramp->IsPercent());
    ASSERT_EQ(5, grid->GetColumnCount());
    const char* heads[] = {"Chg", "Step", "R", "G", "B"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(heads[c], grid->GetItemText(0, c));
    ColorValue point{};
    ASSERT_TRUE(frame->GetActiveDocument()->GetGrayPoint(0, &point));
    const int n = ramp->GetStepCount();
    ASSERT_GT(n, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::to_string(GetChannelLevel(c, &point)), grid->GetItemText(n, c + 2));
    std::string during;
    EXPECT_EQ("255", TypeIntoCell(grid, 2, 3, "300", &during));
    EXPECT_EQ("255", during);
    SaveWindowPng(fine, "fine_tune_neutrals_rgb");
}

// Edit (a double click in the list) hands the dialog the edit's name and
// colour; a new name and a new colour replace the old, the target stays.
TEST_F(FineTuneTest, EditRenamesAndMovesTheSource)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CFineTuneDlg* fine = StartFineTune(frame);
    ASSERT_NE(nullptr, fine);
    CColorEditsPage* page = fine->GetColorsPage();
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_NEW)));
    ASSERT_TRUE(PointerClick(page->FindWindow(IDC_FT_APPLY)));
    PumpEvents();
    ASSERT_FALSE(page->IsModified());
    const ColorEdit before = *page->GetSelected();

    auto* list = dynamic_cast<wxListBox*>(page->FindWindow(IDC_FT_EDIT_LIST));
    ChooserAnswer::asked.clear();
    ChooserAnswer::names = {"Sky"};
    ChooserAnswer::lab[0] = 70;
    wxUIActionSimulator sim;
    sim.MouseMove(list->ClientToScreen(wxPoint(list->GetClientSize().x / 2, 6)));
    sim.MouseDblClick();
    PumpEvents(std::chrono::milliseconds(150));
    ASSERT_EQ(1u, ChooserAnswer::asked.size());
    const ChooseColorRequest& asked = ChooserAnswer::asked[0];
    EXPECT_EQ("Color Edit 1", asked.name);
    EXPECT_TRUE(asked.hasColor);
    EXPECT_TRUE(ColorValuesMatch(&asked.lab, &before.source, 0));
    EXPECT_TRUE(ColorValuesMatch(&asked.device, &before.sourceDevice, 0));

    const ColorEdit* after = page->GetSelected();
    ASSERT_TRUE(after);
    EXPECT_EQ("Sky", after->name);
    EXPECT_EQ("Sky", list->GetString(0));
    double l = 0;
    std::memcpy(&l, after->source.channels, sizeof l);
    EXPECT_EQ(70, l);
    EXPECT_FALSE(ColorValuesMatch(&after->sourceDevice, &before.sourceDevice, 0));
    EXPECT_TRUE(ColorValuesMatch(&after->target, &before.target, 0));
    EXPECT_TRUE(page->IsModified());
    EXPECT_TRUE(Enabled(page, IDC_FT_RESET));
}

} // namespace
} // namespace finetunetest
