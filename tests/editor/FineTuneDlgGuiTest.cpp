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
    static bool Answer(wxWindow*, ChooseColorRequest& r)
    {
        offered.push_back(r.name);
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
            if (answers.empty())
                return int(IDOK);
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        dir = TestDir("finetune");
        image = dir / "photo.tif";
        ASSERT_TRUE(EnsureWindowTestImage(image));
        profile = dir / "cmyk33.icc";
        if (!fs::exists(profile)) {
            ASSERT_TRUE(benchprofile::WriteCmyk33Profile(profile));
        }
        ChooserAnswer::names.clear();
        ChooserAnswer::offered.clear();
        CColorEditsPage::s_chooseHook = &ChooserAnswer::Answer;
    }

    void TearDown() override
    {
        CColorEditsPage::s_chooseHook = nullptr;
        editor.reset();
        PumpEvents();
        SetMessageBoxHook(nullptr);
        CloseAppProfile();
    }

    CTweakFrame* Open()
    {
        editor = std::make_unique<CTweakEditor>();
        CTweakEditor& e = *editor;
        e.m_strImagePath = wxString::FromUTF8(image.string());
        e.m_strProfilePath = wxString::FromUTF8(profile.string());
        e.m_strMonitorProfile = wxString::FromUTF8((enginetest::IccDir() / "sRGB.icc").string());
        e.m_strProfileFolder = wxString::FromUTF8(dir.string());
        e.SetEditMode(0);
        e.m_nFrameResId = 129;
        e.SetToolBar(1, 132);
        e.SetToolBar(0, 129);
        e.m_nViewCaption = 2;
        const int panes[2] = {0, ID_TWEAK_ZOOM_PANE};
        e.SetStatusPanes(2, panes);
        if (!e.OpenProfileEditor(nullptr))
            return nullptr;
        CTweakFrame* frame = e.GetTweakFrame();
        if (frame) {
            WaitFor([frame] { return frame->IsShownOnScreen(); });
            PumpEvents(std::chrono::milliseconds(100));
            ChooserAnswer::doc = frame->GetActiveDocument();
        }
        return frame;
    }

    // Starts Fine Tune with its button, answering the start warning with
    // "Don't show this again." when it comes.
    CFineTuneDlg* StartFineTune(CTweakFrame* frame, int* warnings = nullptr)
    {
        CWhenReady warning([&] {
            CFineTuneStartWarningDlg* dlg = nullptr;
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<CFineTuneStartWarningDlg*>(w); d && d->IsModal())
                    dlg = d;
            if (!dlg || !dlg->IsShownOnScreen())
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

    // A real change goes to the engine's point 33 - row.
    TypeIntoCell(grid, row, col, "40", nullptr);
    ASSERT_TRUE(PointerClick(ramp->FindWindow(IDC_FT_APPLY)));
    PumpEvents();
    ColorValue point{};
    ASSERT_TRUE(doc->GetGrayPoint(33 - row, &point));
    EXPECT_EQ(40, int(GetChannelPercent(1, &point) + 0.5));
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

} // namespace
} // namespace finetunetest
