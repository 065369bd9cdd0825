// The spot and scan reading page on the test's own X server: the picture of
// the printed page, its frame and clicks, zoom, the reading grid with its
// separator rows, the position text, Import and Reset, all through the
// pointer. Screenshots go to the build folder.
#include "tests/support/ShellEnv.h"
#include "tests/printer/PrinterWizardTest.h"
#include "tests/patchread/ReadPageTestSupport.h"
#include "tests/support/GuiTest.h"

#include "wizard/ControlIds.h"
#include "core/wx/Utf8.h"
#include "controls/choosers/FilterFileDlg.h"
#include "controls/grid/GridCtrl.h"
#include "engine/CmsPrinterTypes.h"
#include "patchread/format/PatchDataFile.h"

#include <wx/checkbox.h>
#include <wx/dcmemory.h>

#include <fstream>

using namespace quarel::test;
using namespace readtest;
namespace fs = std::filesystem;

namespace {

// The whole program, its printer document with its colour engine, and a
// reading page shown in its view.
class ReadPage : public printerwizard::PrinterPages
{
protected:
    ReadPage() : PrinterPages("readpage") {}
    void SetUp() override
    {
        PrinterPages::SetUp();
        if (HasFatalFailure())
            return;
        // Ids without a measuring driver: nothing reads behind the test's back.
        NewCmykProfile(print, 8);
        dir = MakeTempDir("readpage-files");
    }
    void TearDown() override
    {
        CFilterFileDlg::SetWindowHook(nullptr);
        program.ShowPage(nullptr);
        PumpEvents();
        page.reset();
        PrinterPages::TearDown();
    }
    // Shows a page over chart for instrument id.
    CTestReadPage& Open(const IPatchChart& chart, int device, int count)
    {
        print->m_nSpectroDevice = device;
        print->SetColorChart(std::make_unique<CDocPatchCount>(count));
        page = std::make_unique<CTestReadPage>(print, &chart, MakeCmykPatches(count));
        page->m_bPostShowMessage = true;
        program.ShowPage(page.get());
        EXPECT_TRUE(WaitFor([&] { return page->GetSafeWindow() && page->GetSafeWindow()->IsShownOnScreen(); }));
        EXPECT_TRUE(WaitFor([&] { return page->GetShownCallCount() > 0; }));
        PumpEvents();
        return *page;
    }
    wxWindow* Item(int id) const { return page->GetSafeWindow()->FindWindow(id); }
    wxString Text(int id) const
    {
        wxWindow* w = Item(id);
        return w && w->IsShown() ? w->GetLabel() : wxString("<hidden>");
    }
    // Clicks the middle of a patch's cell in the preview.
    bool ClickPatch(int patch)
    {
        const wxRect r = page->GetPatchCellRect(patch);
        if (r.IsEmpty())
            return false;
        const bool clicked = PointerClick(page->GetPreviewWindow(), wxPoint(r.x + r.width / 2, r.y + r.height / 2));
        PumpEvents();
        return clicked;
    }
    bool ClickGridRow(int row, int col = 3)
    {
        CGridCtrl* grid = page->GetGrid();
        grid->EnsureVisible(row, col);
        PumpEvents();
        GridRect r{};
        if (!grid->GetCellRect(row, col, r))
            return false;
        const bool clicked = PointerClick(grid, wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        PumpEvents();
        return clicked;
    }
    // The rendered page's pixel at a preview point.
    wxColour BitmapPixel(int x, int y)
    {
        wxMemoryDC dc(page->m_pageBitmap);
        wxColour c;
        dc.GetPixel(x, y, &c);
        return c;
    }
    // Writes a measured-patch file of count readings and imports it through
    // the Import button and the open dialog.
    void ImportReadings(const std::vector<double>& values)
    {
        ASSERT_TRUE(ImportReadingsFile(Item(CReadPatchesDlg::IDC_IMPORT), dir / "readings.txt", values));
    }

    fs::path dir;
    std::unique_ptr<CTestReadPage> page;
};

} // namespace

TEST_F(ReadPage, HundredPatchesOnTwoPrintedPages)
{
    CGridChart chart(100, 12, 8);
    CTestReadPage& p = Open(chart, 8, 100);
    ASSERT_TRUE(p.HasChart());
    EXPECT_EQ(program.TitleText(), "Read Patches");
    // Page 1: eight chart rows as eight cell columns of twelve.
    EXPECT_EQ(p.GetCurrentPage(), 1);
    EXPECT_EQ(p.m_cellsAcross, 8);
    EXPECT_EQ(p.m_cellsDown, 12);
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_PAGE_COUNTER), "1 of 2");
    EXPECT_FALSE(Item(CReadPatchesDlg::IDC_PREVIOUS_PAGE)->IsEnabled());
    // Without a driver the page only imports.
    EXPECT_TRUE(Item(CReadPatchesDlg::IDC_NO_INTERFACE)->IsShown());
    EXPECT_FALSE(Item(CReadPatchesDlg::IDC_RESUME)->IsEnabled());
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_RESUME), "Connect");
    SaveWindowPng(p.GetSafeWindow(), "readpage-page1");

    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_NEXT_PAGE)));
    PumpEvents();
    EXPECT_EQ(p.GetCurrentPage(), 2);
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_PAGE_COUNTER), "2 of 2");
    EXPECT_EQ(p.m_cellsAcross, 1);
    EXPECT_EQ(p.m_firstPatch, 96);
    EXPECT_FALSE(Item(CReadPatchesDlg::IDC_NEXT_PAGE)->IsEnabled());
    EXPECT_TRUE(Item(CReadPatchesDlg::IDC_PREVIOUS_PAGE)->IsEnabled());
    // Patches 96..99 have framed cells; below 99 the page stays white.
    for (int patch = 96; patch < 100; ++patch)
        EXPECT_FALSE(p.GetPatchCellRect(patch).IsEmpty()) << patch;
    const wxRect last = p.GetPatchCellRect(99);
    const wxRect below(last.x, last.y + last.height, last.width, last.height);
    EXPECT_EQ(BitmapPixel(below.x + below.width / 2, below.y + below.height / 2), *wxWHITE);
    EXPECT_EQ(BitmapPixel(below.x, below.y + 2), *wxWHITE) << "no unread frame below the last patch";
    EXPECT_EQ(BitmapPixel(last.x, last.y + 2), *wxBLACK) << "unread patch is framed";
    // A click below the last patch is ignored; one on patch 97 takes it.
    EXPECT_TRUE(PointerClick(p.GetPreviewWindow(), wxPoint(below.x + below.width / 2, below.y + below.height / 2)));
    PumpEvents();
    EXPECT_EQ(p.GetCurrentPatch(), 0);
    ASSERT_TRUE(ClickPatch(97));
    EXPECT_EQ(p.GetCurrentPatch(), 97);
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_PAGE_VALUE), "2,");
    // Chart rows count within the printed page.
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_COLUMN_VALUE), "1,");
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_ROW_VALUE), "2");
    // The grid follows: patch 97 is row 97/12 + 97 + 1 with columns 1..4 selected.
    CGridCtrl* grid = p.GetGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetRowCount(), p.PatchToGridRow(99) + 1);
    EXPECT_EQ(grid->GetFocusCell().row, 97 / 12 + 97 + 1);
    EXPECT_TRUE(grid->IsCellSelected(p.PatchToGridRow(97), 4));
    EXPECT_FALSE(grid->IsCellSelected(p.PatchToGridRow(97), 0));
    SaveWindowPng(p.GetSafeWindow(), "readpage-page2");
}

TEST_F(ReadPage, GridRowsBlocksAndMappings)
{
    CGridChart chart(100, 12, 8);
    CTestReadPage& p = Open(chart, 8, 100);
    struct Row
    {
        int patch, row;
    };
    for (const Row& r : {Row{0, 1}, Row{11, 12}, Row{12, 14}, Row{23, 25}, Row{24, 27}, Row{99, 108}}) {
        EXPECT_EQ(p.PatchToGridRow(r.patch), r.row) << r.patch;
        EXPECT_EQ(p.GridRowToPatch(r.row), r.patch) << r.row;
    }
    for (int separator : {0, 13, 26, 104})
        EXPECT_EQ(p.GridRowToPatch(separator), -1) << separator;
    CGridCtrl* grid = p.GetGrid();
    EXPECT_EQ(grid->GetItemText(0, 0), "Ex");
    EXPECT_EQ(grid->GetItemText(0, 4), "b");
    EXPECT_LT(grid->GetRowHeight(13), grid->GetRowHeight(12));
    // Every device colour is painted once the page is up.
    EXPECT_TRUE(WaitFor([&] { return grid->GetCell(1, 0)->GetBackColor() != kGridDefaultColor; }));
    const fs::path listing = fs::path(WxToUtf8(GetLogFolder())) / "BaseCell.txt";
    ASSERT_TRUE(fs::exists(listing));
    std::ifstream in(listing);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("i:\t0\tiGrid:\t1\tglobalIdx:\t0\toC:\t0\toM:\t0", 0), 0u) << first;
}

TEST_F(ReadPage, SeparatorRowClickMovesToTheNeighbouringPatch)
{
    CGridChart chart(100, 12, 8);
    CTestReadPage& p = Open(chart, 8, 100);
    // A click on a patch row takes that patch and shows its page.
    ASSERT_TRUE(ClickGridRow(p.PatchToGridRow(30)));
    EXPECT_EQ(p.GetCurrentPatch(), 30);
    // The thin row after patch 35 moves on to patch 35 (the row above).
    ASSERT_TRUE(ClickGridRow(p.PatchToGridRow(35) + 1));
    EXPECT_EQ(p.GetCurrentPatch(), 35);
    EXPECT_EQ(p.GetGrid()->GetFocusCell().row, p.PatchToGridRow(35));
    // From patch 35 itself the thin row below leads to patch 36.
    ASSERT_TRUE(ClickGridRow(p.PatchToGridRow(35)));
    ASSERT_TRUE(ClickGridRow(p.PatchToGridRow(35) + 1));
    EXPECT_EQ(p.GetCurrentPatch(), 36);
    // A patch row on the second printed page shows that page.
    ASSERT_TRUE(ClickGridRow(p.PatchToGridRow(98)));
    EXPECT_EQ(p.GetCurrentPatch(), 98);
    EXPECT_EQ(p.GetCurrentPage(), 2);
    SaveWindowPng(p.GetSafeWindow(), "readpage-grid-click");
}

TEST_F(ReadPage, ImportedBlackIsShownAsBlueOneAndOnlyChangedRowsAreWritten)
{
    CGridChart chart(100, 12, 8);
    CTestReadPage& p = Open(chart, 8, 100);
    std::vector<double> values = Readings(40);
    values[3 * 5 + 0] = 0;
    values[3 * 5 + 1] = 0;
    values[3 * 5 + 2] = 0;
    ImportReadings(values);
    ASSERT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ(p.GetRowsWrittenLastUpdate(), 40);
    EXPECT_EQ(p.GetCurrentPatch(), 40);
    CGridCtrl* grid = p.GetGrid();
    EXPECT_EQ(grid->GetItemText(p.PatchToGridRow(0), 2), "50.00");
    EXPECT_EQ(grid->GetItemText(p.PatchToGridRow(0), 3), "-20.00");
    EXPECT_EQ(grid->GetItemText(p.PatchToGridRow(40), 2), "");
    EXPECT_EQ(grid->GetCell(p.PatchToGridRow(5), 1)->GetBackColor(), 0x00010000u);
    const unsigned char black[3] = {0, 0, 0};
    EXPECT_EQ(CReadPatchesDlg::GridColorOf(black), 0x00010000u);
    // A second update with nothing new writes nothing.
    p.UpdateGridValues();
    EXPECT_EQ(p.GetRowsWrittenLastUpdate(), 0);
    // Reading goes on behind the imported values; Reset is now possible.
    EXPECT_TRUE(Item(CReadPatchesDlg::IDC_RESET)->IsEnabled());
    SaveWindowPng(p.GetSafeWindow(), "readpage-imported");

    // More than a row read: Reset asks; Cancel keeps everything.
    env.answers.push_back(IDCANCEL);
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESET)));
    PumpEvents();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes.back().text, "Are you sure you want to reset all of the patches for all pages?");
    EXPECT_EQ(grid->GetItemText(p.PatchToGridRow(0), 2), "50.00");
    env.answers.push_back(IDOK);
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESET)));
    PumpEvents();
    EXPECT_EQ(env.boxes.size(), 2u);
    EXPECT_EQ(grid->GetItemText(p.PatchToGridRow(0), 2), "");
    EXPECT_EQ(grid->GetCell(p.PatchToGridRow(5), 1)->GetBackColor(), 0x00FFFFFFu);
    EXPECT_EQ(p.GetCurrentPatch(), 0);
    EXPECT_FALSE(Item(CReadPatchesDlg::IDC_RESET)->IsEnabled());

    // Less than a row read: Reset asks nothing.
    ImportReadings(Readings(5));
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESET)));
    PumpEvents();
    EXPECT_EQ(env.boxes.size(), 2u);
    EXPECT_EQ(grid->GetItemText(p.PatchToGridRow(0), 2), "");
}

TEST_F(ReadPage, AllReadEnablesNextAndGoesToTheDocument)
{
    CGridChart chart(30, 12, 8);
    CTestReadPage& p = Open(chart, 8, 30);
    EXPECT_EQ(p.GetCurrentPatch(), 0);
    wxWindow* next = program.NextButton();
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->IsEnabled());
    // A file with more values than patches fills every patch.
    ImportReadings(Readings(35));
    EXPECT_TRUE(WaitFor([&] { return next->IsEnabled(); }));
    EXPECT_TRUE(Item(CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    program.ShowPage(nullptr);
    PumpEvents();
    int count = 0;
    double* block = nullptr;
    print->GetAcquiredColorData(&count, &block);
    ASSERT_EQ(count, 30);
    EXPECT_DOUBLE_EQ(block[3 * 29], 50 + 29);
}

TEST_F(ReadPage, LetterRowsLabelTheTwentyEighthPatchB2)
{
    // Instrument 3 labels rows with letters; 30 patches to a chart row.
    CGridChart chart(120, 30, 3, 8, 6);
    CTestReadPage& p = Open(chart, 3, 120);
    ASSERT_TRUE(ClickPatch(30 + 27));
    EXPECT_EQ(p.GetCurrentPatch(), 57);
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_ROW_VALUE), "B2");
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_COLUMN_VALUE), "2,");
    // Letter rows count chart rows on across pages.
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_NEXT_PAGE)));
    PumpEvents();
    ASSERT_TRUE(ClickPatch(90 + 1));
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_COLUMN_VALUE), "4,");
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_ROW_VALUE), "B1");
    SaveWindowPng(p.GetSafeWindow(), "readpage-letters");
}

TEST_F(ReadPage, StripClickTakesTheStripsFirstPatchAndFramesTheStrip)
{
    // Instrument 4 reads whole rows.
    CGridChart chart(100, 12, 8);
    CTestReadPage& p = Open(chart, 4, 100);
    ASSERT_EQ(p.m_readStrips.load(), 1);
    ASSERT_TRUE(ClickPatch(12 * 3 + 7));
    EXPECT_EQ(p.GetCurrentPatch(), 36);
    const wxRect strip = p.GetPatchCellRect(36);
    EXPECT_GE(strip.height, 12 * (strip.width * 8 / 10) - 12);
    // Strips show the chart row and no position in it.
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_COLUMN_VALUE), "4");
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_ROW_VALUE), "<hidden>");
    // The frame blinks: three ticks shown, three hidden.
    const std::vector<int> cycle = {1, 2, 3, -1, -2, -3};
    const auto at = std::find(cycle.begin(), cycle.end(), p.GetBlink());
    ASSERT_NE(at, cycle.end());
    std::size_t k = static_cast<std::size_t>(at - cycle.begin());
    int shown = 0;
    for (int i = 0; i < 6; ++i) {
        p.OnTimerTick(CReadPatchesDlg::kTimerId);
        k = (k + 1) % cycle.size();
        EXPECT_EQ(p.GetBlink(), cycle[k]);
        shown += p.GetBlink() > 0 ? 1 : 0;
    }
    EXPECT_EQ(shown, 3);
    SaveWindowPng(p.GetSafeWindow(), "readpage-strip");
}

TEST_F(ReadPage, ZoomMagnifiesAndClicksFollowTheScrollBars)
{
    CGridChart chart(100, 12, 8);
    CTestReadPage& p = Open(chart, 8, 100);
    wxWindow* preview = p.GetPreviewWindow();
    const wxSize before = preview->GetSize();
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_ZOOM)));
    PumpEvents();
    EXPECT_TRUE(p.IsZoomed());
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_ZOOM), "Zoom Out");
    wxWindow* vbar = Item(CReadPatchesDlg::IDC_VSCROLL);
    wxWindow* hbar = Item(CReadPatchesDlg::IDC_HSCROLL);
    ASSERT_TRUE(vbar && hbar);
    EXPECT_TRUE(vbar->IsShown() && hbar->IsShown());
    EXPECT_LT(preview->GetSize().x, before.x);
    // Cells are three times larger; a click on one still takes its patch.
    const wxRect cell = p.GetPatchCellRect(14);
    ASSERT_FALSE(cell.IsEmpty());
    ASSERT_TRUE(wxRect(preview->GetClientSize()).Contains(cell.GetTopLeft() + wxPoint(2, 2)));
    ASSERT_TRUE(ClickPatch(14));
    EXPECT_EQ(p.GetCurrentPatch(), 14);
    SaveWindowPng(p.GetSafeWindow(), "readpage-zoomed");
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_ZOOM)));
    PumpEvents();
    EXPECT_FALSE(p.IsZoomed());
    EXPECT_FALSE(vbar->IsShown());
    EXPECT_EQ(preview->GetSize(), before);
    EXPECT_EQ(Text(CReadPatchesDlg::IDC_ZOOM), "Zoom In");
}

TEST_F(ReadPage, SplitPatchesShowExpectedBelowAndMeasuredAbove)
{
    CGridChart chart(100, 12, 8);
    // The page takes the check box from the document and gives it back.
    print->m_bColorSplitPatches = 0;
    CTestReadPage& p = Open(chart, 8, 100);
    ImportReadings(Readings(12, 20));
    ASSERT_FALSE(static_cast<wxCheckBox*>(Item(CReadPatchesDlg::IDC_SPLIT_PATCHES))->GetValue());
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_SPLIT_PATCHES)));
    PumpEvents();
    const wxRect cell = p.GetPatchCellRect(3);
    const wxColour lower = BitmapPixel(cell.x + 2, cell.y + cell.height - 3);
    const wxColour upper = BitmapPixel(cell.x + cell.width - 3, cell.y + 2);
    EXPECT_NE(lower, upper);
    SaveWindowPng(p.GetSafeWindow(), "readpage-split");
    program.ShowPage(nullptr);
    PumpEvents();
    EXPECT_EQ(print->m_bColorSplitPatches, 1);
}
