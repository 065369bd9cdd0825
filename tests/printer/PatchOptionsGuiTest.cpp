// The printer workflow's target pages driven as a user would: the preview's
// paging, printing a CMYK and an RGB target to the virtual printer and
// reading the printed sheets back at every patch centre, Print disabled for
// 5 to 8 inks, and Cancel during a three-sheet print. Pointer clicks go
// through the X server; screenshots go to the build folder.
#include "tests/support/ProgramUnderTest.h"
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"

#include "wizard/ControlIds.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/PrintSelectDataDlg.h"
#include "printer/PrintSelectDeviceDlg.h"
#include "controls/CancelDlg.h"
#include "controls/DibSectionWindow.h"
#include "controls/IDCombo.h"
#include "controls/SuperComboBox.h"
#include "controls/choosers/FileDialog.h"
#include "instruments/sim/ReferencePrint.h"
#include "instruments/sim/VirtualPrinter.h"
#include "printer/CustomSizeDlg.h"
#include "printer/InkLimitDlg.h"
#include "printer/ProofPrintDoc.h"
#include "printer/chart/PatchChart.h"
#include "printer/print/PrintImage.h"

#include <lcms2.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/cmndata.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace quarel::test;
using shelltest::ChooseItem;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr double kSigma = 0.3; // the virtual printer's default noise

// Finds the first top-level window of type T that is visible on screen, or null. An empty name
// accepts any; otherwise the window name must match, which tells apart dialogs that share a type.
template <class T>
T* ShownNamedDialog(const wxString& name = wxString())
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShownOnScreen() && (name.empty() || d->GetName() == name))
            return d;
    return nullptr;
}

// Device values to Lab (D50) through a profile, with lcms2 directly.
class LabOracle
{
public:
    // Any failure on the way, such as a profile that cannot be opened, leaves the transform null,
    // and Ok() then reports false. The profiles can be closed at once because an lcms2 transform
    // does not need them after its creation.
    LabOracle(const std::string& profile, cmsUInt32Number format)
    {
        cmsHPROFILE device = cmsOpenProfileFromFile(profile.c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        if (device && lab)
            m_transform = cmsCreateTransform(device, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        if (device)
            cmsCloseProfile(device);
        if (lab)
            cmsCloseProfile(lab);
    }
    ~LabOracle()
    {
        if (m_transform)
            cmsDeleteTransform(m_transform);
    }
    bool Ok() const { return m_transform != nullptr; }
    // Converts one pixel. The transform must exist, so check Ok() first, and the buffer must hold
    // a pixel in the format given to the constructor: four bytes for TYPE_CMYK_8, three for
    // TYPE_RGB_8.
    cmsCIELab Lab(const std::uint8_t* device) const
    {
        cmsCIELab lab {};
        cmsDoTransform(m_transform, device, &lab, 1);
        return lab;
    }

private:
    // Owned by this object and deleted in the destructor. The tests hand the oracle on by
    // reference, so the handle keeps a single owner.
    cmsHTRANSFORM m_transform = nullptr;
};

// Steps shared by the tests of the two target pages. Several helpers return void because they use
// ASSERT, which ends the helper but not its caller; the tests therefore check pointers and results
// again themselves.
class PatchOptions : public printerwizard::PrinterPages
{
protected:
    PatchOptions() : PrinterPages("patch-options") {}
    void TearDown() override
    {
        // The hook is set on the class, not on a page, so it would outlive the test. The hooks
        // installed below capture local variables by reference, and a later print must not call
        // one of those.
        CPatchOptionsDlg::SetPrintPageHook(nullptr);
        PrinterPages::TearDown();
    }
    // Clicks an enabled control with the real pointer, then gives its handlers time to run, so
    // that callers can look at the result straight away.
    void Press(wxWindow* w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->IsEnabled());
        ASSERT_TRUE(PointerClick(w));
        PumpEvents(100ms);
    }
    // Home, printer, the printer type of the list's item, Next twice: the
    // colour page, or with linearization the linearization page.
    template <class Page>
    Page* OpenTargetPage(int typeItem, bool linearize)
    {
        // Must start on the task list, because its printer button is the way in. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value; a failed step
        // shows up in the end as a null page.
        EXPECT_TRUE(PointerClick(program.ViewWindow()->FindWindow(IDC_TASK_PRINTER)));
        EXPECT_TRUE(WaitFor([&] { return dynamic_cast<CPrintSelectDataDlg*>(Current()) != nullptr; }));
        PumpEvents(100ms);
        ChooseItem(Item<CSuperComboBox>(IDC_PRINTER_TYPE_COMBO), typeItem);
        auto* check = Item<wxCheckBox>(IDC_LINEARIZE_CHECK);
        // A press toggles the box, so it is pressed only when its state differs from the one
        // wanted. A disabled box is left as it is, and the type of the page reached then shows
        // whether that was right.
        if (check && check->IsEnabled() && check->GetValue() != linearize)
            Press(check);
        Press(program.NextButton());
        EXPECT_TRUE(WaitFor([&] { return dynamic_cast<CPrintSelectDeviceDlg*>(Current()) != nullptr; }, 30s));
        Press(program.NextButton());
        EXPECT_TRUE(WaitFor([&] { return dynamic_cast<Page*>(Current()) != nullptr; }, 30s));
        PumpEvents(200ms);
        // Null when another page came up, so each caller checks the pointer before using it.
        return dynamic_cast<Page*>(Current());
    }
    // The Home button, back to the task list.
    void GoHome()
    {
        ASSERT_TRUE(PointerClick(program.HomeButton()));
        // Waiting for the home page matters when a test goes round again, since OpenTargetPage
        // starts with a click there.
        ASSERT_TRUE(WaitFor([&] { return Current() == static_cast<CPageDialog*>(program.HomePage()); }));
        PumpEvents(100ms);
    }
    // Picks the patch set with the most patches (the last counted level).
    void ChooseLargestPatchSet(CColorOptionsDlg* page)
    {
        auto* sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
        ASSERT_NE(sets, nullptr);
        // Size is judged by the number of sheets in the preview. A later set must beat the best so
        // far, so sheet counts of 1, 3, 3 choose the second entry.
        int best = -1, bestSheets = 0;
        for (unsigned i = 0; i < sets->GetCount(); ++i) {
            ChooseItem(sets, static_cast<int>(i));
            if (page->GetPreviewPageCount() > bestSheets)
                bestSheets = page->GetPreviewPageCount(), best = static_cast<int>(i);
        }
        // The loop leaves the last entry selected, so the best one has to be chosen again.
        ChooseItem(sets, best);
    }
    // Every patch of every printed sheet against the profile's Lab of its
    // device value; the chart's sheets hold one tile each.
    void ExpectPrintedPatches(CPatchChart& chart, const LabOracle& oracle, int sheets)
    {
        std::string why;
        auto printed = CPrintedSheetFile::Open(JobFolder().string(), &why);
        ASSERT_TRUE(printed) << why;
        ASSERT_EQ(printed->GetPageCount(), sheets);
        // With more than one tile across, a column number alone would not give the patch's
        // position, and the arithmetic below would measure the wrong places.
        ASSERT_EQ(chart.GetTilesAcross(), 1);
        const IPatchChart& geometry = chart;
        double pw, ph, gx, gy, ox, oy, paperW, paperH, imageW, imageH, ml, mr, mt, mb;
        geometry.GetPatchSize(pw, ph);
        geometry.GetPatchSpacing(gx, gy);
        geometry.GetGridOrigin(ox, oy);
        chart.GetPaperSize(&paperW, &paperH);
        ASSERT_TRUE(chart.GetSheetSize(&imageW, &imageH));
        chart.GetPaperMargins(&ml, &mr, &mt, &mb);
        // Grid origin on the chart's paper, less where the sheet image starts.
        const double imageLeft = (paperW - imageW) / 2, imageTop = mt;
        CChartPatchSet* set = chart.GetPatchSet();
        ASSERT_NE(set, nullptr);
        int checked = 0;
        double noise = 0;
        for (int page = 0; page < sheets; ++page) {
            const SheetPlacement& at = printed->GetPage(page).placement;
            // Printed on the paper the page's Media Size names.
            EXPECT_NEAR(at.paperWidth, paperW, 0.01) << "sheet " << page;
            EXPECT_NEAR(at.paperHeight, paperH, 0.01) << "sheet " << page;
            for (int c = 0; c < chart.GetColumnsOnPage(page); ++c)
                for (int r = 0; r < chart.GetRowsOnPage(page); ++r) {
                    // A negative patch number marks a slot with nothing to print, so there is no
                    // device value to compare.
                    if (chart.SlotToPatch(chart.GetSlotIndex(page, r, c)) < 0)
                        continue;
                    // Has room for more channels than are compared here; the oracle reads the
                    // first three or four bytes, depending on its format.
                    std::uint8_t device[16] = {};
                    ASSERT_TRUE(set->GetPatchValue(page, r, c, device));
                    // The patch centre on the printed paper: where the image was placed, plus the
                    // grid origin within the image, plus whole steps of patch and gap, plus half a
                    // patch. With left 12, origin 15, image start 10, patch 8, gap 1 and column 2
                    // this is 12 + 15 - 10 + 18 + 4 = 39. Vertically the image starts at the top
                    // margin; horizontally it is centred on the chart's paper.
                    const double x = at.left + ox - imageLeft + c * (pw + gx) + pw / 2;
                    const double y = at.top + oy - imageTop + r * (ph + gy) + ph / 2;
                    double lab[3];
                    ASSERT_TRUE(printed->MeasureLab(page, x, y, 1.0, lab)) << page << " " << r << " " << c;
                    const cmsCIELab want = oracle.Lab(device);
                    const double e[3] = {want.L, want.a, want.b};
                    for (int k = 0; k < 3; ++k) {
                        // Allows four times the noise plus a little for rounding: 4 * 0.3 + 0.2 =
                        // 1.4 in each of L*, a* and b*.
                        EXPECT_NEAR(lab[k], e[k], 4 * kSigma + 0.2) << "sheet " << page << " r " << r << " c " << c;
                        noise += std::abs(lab[k] - e[k]);
                    }
                    ++checked;
                }
        }
        // Without this, a chart whose slots were all skipped would pass with nothing measured.
        EXPECT_GT(checked, 20);
        // The noise is there: the sheets are printed, not copied.
        EXPECT_GT(noise / (3 * checked), kSigma / 4);
    }
};

// ---- preview ---------------------------------------------------------------------

TEST_F(PatchOptions, PreviewPagesThroughTheSheets)
{
    auto* page = OpenTargetPage<CColorOptionsDlg>(1, false); // CMYK
    ASSERT_NE(page, nullptr);
    ChooseLargestPatchSet(page);
    const int sheets = page->GetPreviewPageCount();
    // One sheet would leave Next disabled and nothing to page through.
    ASSERT_GE(sheets, 2);
    auto* label = Item<wxStaticText>(IDC_PREVIEW_PAGE);
    auto* prev = Item<wxButton>(IDC_PREVIEW_PREV);
    auto* next = Item<wxButton>(IDC_PREVIEW_NEXT);
    ASSERT_TRUE(label && prev && next);
    EXPECT_EQ(label->GetLabel(), wxString::Format("1/%d", sheets));
    EXPECT_FALSE(prev->IsEnabled());
    EXPECT_TRUE(next->IsEnabled());
    // The picture fills the preview: white around the sheet.
    CDibSectionWindow* preview = page->GetPreviewWindow();
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->GetDibSection(), nullptr);
    EXPECT_EQ(preview->GetDibSection()->GetWidth(), preview->GetClientSize().x);
    EXPECT_EQ(preview->GetDibSection()->GetHeight(), preview->GetClientSize().y);
    SaveWindowPng(program.MainFrame(), "patch_options_preview_1");
    // Each press moves on by one sheet, so the first press lands on 2. Next stays enabled up to
    // the last sheet but one: with three sheets it is on at 2 and off at 3.
    for (int p = 2; p <= sheets; ++p) {
        Press(next);
        EXPECT_EQ(label->GetLabel(), wxString::Format("%d/%d", p, sheets));
        EXPECT_EQ(page->GetPreviewPage(), p);
        EXPECT_TRUE(prev->IsEnabled());
        EXPECT_EQ(next->IsEnabled(), p < sheets);
    }
    SaveWindowPng(program.MainFrame(), "patch_options_preview_last");
    // Going back from the last sheet shows that reaching the end has not stuck the page counter.
    Press(prev);
    EXPECT_EQ(label->GetLabel(), wxString::Format("%d/%d", sheets - 1, sheets));
    EXPECT_EQ(program.BeepCount(), 0);
}

TEST_F(PatchOptions, LinearizationPageOffersStepsAndItsCustomSize)
{
    // With linearization ticked the same two Next presses lead to a different page class.
    auto* page = OpenTargetPage<CLinearizationOptionsDlg>(1, true);
    ASSERT_NE(page, nullptr);
    auto* steps = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(steps->GetCount(), 8u);
    EXPECT_EQ(steps->GetString(0), "5 Steps");
    EXPECT_EQ(steps->GetString(7), "40 Steps");
    EXPECT_EQ(Item<wxStaticText>(IDC_PATCH_SET_LABEL)->GetLabel(), "Number of Steps:");
    auto* media = Item<CIDCombo>(IDC_MEDIA_COMBO);
    ASSERT_NE(media, nullptr);
    // Item data 106 is this page's own custom size and 107 the colour page's. FindItemData gives a
    // negative index for an entry that is not in the list.
    EXPECT_GE(media->FindItemData(106), 0);
    EXPECT_LT(media->FindItemData(107), 0);
    ASSERT_NE(page->GetChart(), nullptr);
    EXPECT_EQ(Item<wxStaticText>(IDC_PREVIEW_PAGE)->GetLabel(),
              wxString::Format("1/%d", page->GetPreviewPageCount()));
    ChooseItem(steps, 7);
    int count = 0;
    // Only the count is asked for; the two null arguments leave out the other results.
    print->GetLinearPatches(&count, nullptr, nullptr);
    // The last entry is 40 steps, and the target has to hold more patches than a single run of
    // them.
    EXPECT_GT(count, 40);
    SaveWindowPng(program.MainFrame(), "patch_options_linearization");
}

// The IT8.7/3 Extended reference target is printed in its reference order:
// choosing it clears and locks Scramble, which the document then keeps.
TEST_F(PatchOptions, It873ExtendedClearsAndLocksScramble)
{
    auto* page = OpenTargetPage<CColorOptionsDlg>(1, false);
    ASSERT_NE(page, nullptr);
    auto* sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
    auto* scramble = Item<wxCheckBox>(IDC_SCRAMBLE_CHECK);
    ASSERT_NE(sets, nullptr);
    ASSERT_NE(scramble, nullptr);
    // Looked up by item data, so the test does not depend on where the entry stands in the list.
    const int extended = sets->FindItemData(1001);
    ASSERT_GE(extended, 0) << "IT8.7/3 Extended is offered for a new CMYK profile";
    ChooseItem(sets, 0);
    // The box has to be ticked first, or it would prove nothing that choosing the extended set
    // leaves it clear.
    if (!scramble->GetValue())
        Press(scramble);
    ASSERT_TRUE(scramble->GetValue());
    ChooseItem(sets, extended);
    EXPECT_EQ(sets->GetSelectedItemData(), 1001);
    EXPECT_FALSE(scramble->GetValue());
    EXPECT_FALSE(scramble->IsEnabled());
    EXPECT_FALSE(Item<wxButton>(IDC_ADVANCED_OPTIONS)->IsEnabled());
    SaveWindowPng(program.MainFrame(), "patch_options_it873_extended");
    Press(program.BackButton());
    EXPECT_TRUE(WaitFor([&] { return dynamic_cast<CPrintSelectDeviceDlg*>(Current()) != nullptr; }, 30s));
    // The document is read after going back, when the page has been left and its choices must have
    // reached the document.
    EXPECT_EQ(print->m_bScrambleColor, 0);
    EXPECT_EQ(print->m_nPatchSetLevel, 1001);

    // Any other set gives the box back.
    Press(program.NextButton());
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CColorOptionsDlg*>(Current()) != nullptr; }, 30s));
    PumpEvents(200ms);
    // The colour page has been left and entered again, so its controls are looked up afresh
    // instead of trusting the earlier pointers.
    sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
    scramble = Item<wxCheckBox>(IDC_SCRAMBLE_CHECK);
    ASSERT_NE(sets, nullptr);
    ASSERT_NE(scramble, nullptr);
    // The lock has to come back with the page, from the patch set the document remembers, without
    // the set being chosen again.
    EXPECT_FALSE(scramble->IsEnabled());
    ChooseItem(sets, 0);
    EXPECT_TRUE(scramble->IsEnabled());
    // Only the lock is lifted. The tick that was there before the extended set does not return.
    EXPECT_FALSE(scramble->GetValue());
}

// ---- printing --------------------------------------------------------------------

TEST_F(PatchOptions, CmykTargetPrintsOnTheVirtualPrinterAsTheProfileSays)
{
    auto* page = OpenTargetPage<CColorOptionsDlg>(1, false);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->GetChart(), nullptr);
    const int sheets = page->GetPreviewPageCount();
    ASSERT_GE(sheets, 1);
    EXPECT_TRUE(Item<wxButton>(IDC_PRINT_PATCHES)->IsEnabled());
    PrintToVirtualPrinter(IDC_PRINT_PATCHES);
    // With several sheets the printing goes on in a worker behind a progress window, so the sheets
    // are read only when that window has gone.
    ASSERT_TRUE(WaitForWork([&] { return !ShownNamedDialog<CCancelDlg>(); }, 10s));
    // The text after << is built only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;

    std::string why;
    auto reference = CReferencePrint::Create(0x434D594B, "", &why);
    ASSERT_TRUE(reference) << why;
    // The expected Lab values come from the reference print's own profile, read directly with
    // lcms2 and not through the program's colour code.
    LabOracle oracle(reference->ProfilePath(), TYPE_CMYK_8);
    ASSERT_TRUE(oracle.Ok());
    // Media Size says Letter: so does the virtual printer's paper.
    double paperW = 0, paperH = 0;
    page->GetChart()->GetPaperSize(&paperW, &paperH);
    EXPECT_NEAR(paperW, 215.9, 0.01);
    EXPECT_NEAR(paperH, 279.4, 0.01);
    ExpectPrintedPatches(*page->GetChart(), oracle, sheets);
}

TEST_F(PatchOptions, RgbTargetReachesThePrinterWithItsDeviceValues)
{
    auto* page = OpenTargetPage<CColorOptionsDlg>(0, false);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->GetChart(), nullptr);
    const int sheets = page->GetPreviewPageCount();
    PrintToVirtualPrinter(IDC_PRINT_PATCHES);
    ASSERT_TRUE(WaitForWork([&] { return !ShownNamedDialog<CCancelDlg>(); }, 10s));
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    // sRGB of the device values: a display transform on the way would move them.
    LabOracle oracle("/usr/share/color/icc/sRGB.icc", TYPE_RGB_8);
    // Fails here if the system has no sRGB profile at that path, before a null transform could be
    // used.
    ASSERT_TRUE(oracle.Ok());
    ExpectPrintedPatches(*page->GetChart(), oracle, sheets);
}

TEST_F(PatchOptions, PrintIsOffForFiveToEightInks)
{
    // The numbers are positions in the printer type list, not ink counts. Each round begins and
    // ends on the task list.
    for (int item : {3, 4, 5, 6}) { // 5, 6, 7 and 8 Color
        SCOPED_TRACE(item);
        auto* page = OpenTargetPage<CColorOptionsDlg>(item, false);
        ASSERT_NE(page, nullptr);
        auto* printButton = Item<wxButton>(IDC_PRINT_PATCHES);
        ASSERT_NE(printButton, nullptr);
        EXPECT_FALSE(printButton->IsEnabled());
        // Only printing is refused: the chart is still laid out.
        ASSERT_NE(page->GetChart(), nullptr);
        if (item == 4)
            SaveWindowPng(program.MainFrame(), "patch_options_6color");
        GoHome();
    }
}

TEST_F(PatchOptions, CancelDuringAThreeSheetPrintStopsTheJob)
{
    auto* page = OpenTargetPage<CColorOptionsDlg>(1, false);
    ASSERT_NE(page, nullptr);
    ChooseLargestPatchSet(page);
    const int sheets = page->GetPreviewPageCount();
    ASSERT_GE(sheets, 3);
    // The second sheet waits until the user's Cancel has arrived.
    std::atomic<int> reached {0};
    // Called with the number of the sheet about to be printed. On sheet 2 it holds the worker
    // until the cancel event arrives, so the click cannot come too late; the ten seconds keep a
    // missed click from blocking for ever.
    CPatchOptionsDlg::SetPrintPageHook([&](int sheet, const CCancelEvent& cancel) {
        reached = sheet;
        if (sheet == 2)
            cancel.Wait(10s);
    });
    // Polls while the print runs: false means try again later, true means the click has been made.
    // It is set up before printing starts because the print call does not return to the test in
    // between.
    CTicker cancel([&] {
        CCancelDlg* dlg = ShownNamedDialog<CCancelDlg>();
        if (!dlg || reached < 2)
            return false;
        // The worker waits on sheet 2 with its progress shown.
        auto* status = dynamic_cast<wxStaticText*>(FindById(dlg, CCancelDlgManager::kPrintingStatusId));
        // The label is updated separately from the hook, so the text is awaited as well before the
        // picture is taken.
        if (!status || status->GetLabel() != wxString::Format("Printing page 2 of %d, please wait....", sheets))
            return false;
        SaveWindowPng(dlg, "patch_options_print_progress");
        EXPECT_TRUE(PointerClick(FindById(dlg, wxID_CANCEL)));
        return true;
    });
    PrintToVirtualPrinter(IDC_PRINT_PATCHES);
    ASSERT_TRUE(WaitFor([&] { return cancel.Done() && !ShownNamedDialog<CCancelDlg>(); }, 20s));
    PumpEvents(200ms);
    // The third sheet must not even have been started.
    EXPECT_EQ(reached.load(), 2);
    EXPECT_TRUE(env.boxes.empty());
    std::string why;
    auto printed = CPrintedSheetFile::Open(JobFolder().string(), &why);
    ASSERT_TRUE(printed) << why;
    // Sheet 1 was finished before the cancel and stays in the job. Sheet 2 was still waiting in
    // its hook and is not printed.
    EXPECT_EQ(printed->GetPageCount(), 1);
    // The page and the wizard's buttons have to be usable again after the job ends.
    EXPECT_TRUE(page->GetSafeWindow()->IsEnabled());
    EXPECT_TRUE(program.NextButton()->IsEnabled());
}

TEST_F(PatchOptions, OneSheetPrintsWithoutProgressAndACancelledDialogSaysNothing)
{
    auto* page = OpenTargetPage<CColorOptionsDlg>(1, false);
    ASSERT_NE(page, nullptr);
    auto* sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
    ASSERT_NE(sets, nullptr);
    // Tries the sets in order and stops at the first that fits on one sheet. If none does, the
    // assertion below ends the test.
    for (unsigned i = 0; i < sets->GetCount() && page->GetPreviewPageCount() != 1; ++i)
        ChooseItem(sets, static_cast<int>(i));
    ASSERT_EQ(page->GetPreviewPageCount(), 1);

    // Cancel in our print dialog: nothing printed, no message.
    CTicker cancel([&] {
        // Found by window name, since the type asked for is plain wxDialog and would match other
        // dialogs too.
        wxDialog* dlg = ShownNamedDialog<wxDialog>("PrintDestinationDlg");
        if (!dlg)
            return false;
        PumpEvents();
        // If the click does not get through, the dialog is ended directly, since the test would
        // otherwise be stuck in its modal loop.
        if (!PointerClick(FindById(dlg, wxID_CANCEL)))
            dlg->EndModal(wxID_CANCEL);
        return true;
    });
    Press(Item<wxButton>(IDC_PRINT_PATCHES));
    ASSERT_TRUE(WaitFor([&] { return cancel.Done() && !ShownNamedDialog<wxDialog>("PrintDestinationDlg"); }, 10s));
    PumpEvents(200ms);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    // A missing folder and an empty one both count as nothing printed.
    EXPECT_FALSE(fs::exists(JobFolder()) && !fs::is_empty(JobFolder()));

    // OK: the one sheet prints on this thread, no progress window on the way.
    int pages = 0;
    bool progressShown = false;
    CPatchOptionsDlg::SetPrintPageHook([&](int, const CCancelEvent&) {
        ++pages;
        // Looks for the progress window each time a sheet is about to be printed and remembers a
        // single sighting, because the window would be gone by the time the print returns.
        progressShown = progressShown || ShownNamedDialog<CCancelDlg>() != nullptr;
    });
    PrintToVirtualPrinter(IDC_PRINT_PATCHES);
    // Exactly one call: the hook has run for the one sheet and not a second time.
    EXPECT_EQ(pages, 1);
    EXPECT_FALSE(progressShown);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    std::string why;
    auto printed = CPrintedSheetFile::Open(JobFolder().string(), &why);
    ASSERT_TRUE(printed) << why;
    EXPECT_EQ(printed->GetPageCount(), 1);
}

namespace {

// A regular file where a folder should be, holding a line the print must leave alone.
void PutFileInPlaceOf(const fs::path& folder)
{
    std::error_code ec;
    // The folder may hold sheets from an earlier print, so it is removed with its contents. The
    // error code overload does not throw, and a folder that is not there is no error.
    fs::remove_all(folder, ec);
    fs::create_directories(folder.parent_path());
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the print looks at the path.
    std::ofstream(folder) << "not a folder\n";
}

// The whole file as text. A file that cannot be opened gives an empty string, which differs from
// the line written by PutFileInPlaceOf.
std::string FileText(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// A print that fails says why under "Error printing patches.": the job
// folder of the virtual printer is a file when the job starts, or becomes
// one before a sheet is printed (on this thread for one sheet, on the worker
// for several). The reason is the one the virtual printer itself gives.
TEST_F(PatchOptions, AFailedPrintShowsItsReasonUnderTheMessage)
{
    // One way of breaking a print. The sheet number also says how many sheets must have been
    // started when the failure is reported, with 0 for none.
    struct Row
    {
        const char* name;
        int typeItem;     // 1 CMYK, 0 RGB
        bool largestSet;  // several sheets: the worker's page loop
        int breakOnSheet; // 0: before the job starts
    };
    const Row rows[] = {
        {"cmyk, job start", 1, false, 0},
        {"rgb, first sheet", 0, false, 1},
        {"cmyk, second of several sheets", 1, true, 2},
    };

    // The virtual printer's own words for both failures.
    VirtualPrinterOptions options = CPrintImage::GetVirtualPrinterOptions();
    // A folder of its own, so that producing the expected messages does not touch the job folder
    // used by the program.
    options.jobFolder = (env.root / "oracle-jobs").string();
    PutFileInPlaceOf(options.jobFolder);
    std::string startWhy;
    ASSERT_FALSE(CVirtualPrinter(options).StartJob(&startWhy));
    // The file has to go, or the second printer below could not start its job and would fail too
    // early.
    fs::remove(options.jobFolder);
    std::string sheetWhy;
    {
        CVirtualPrinter printer(options);
        ASSERT_TRUE(printer.StartJob(&sheetWhy)) << sheetWhy;
        // The job has started by now, so the failure that follows is that of a sheet and not of
        // the start.
        PutFileInPlaceOf(options.jobFolder);
        const std::uint8_t white[2 * 2 * 3] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        ASSERT_FALSE(printer.PrintRgb(white, 2, 2, 6, 10, 10, {215.9, 279.4, 0, 0}, &sheetWhy));
    }
    ASSERT_FALSE(sheetWhy.empty());
    const std::string oracleFolder = options.jobFolder;
    // The two folders differ, and a message may name its folder. Replacing the path makes the
    // texts comparable; a message without the path is returned unchanged.
    auto inOurFolder = [&](std::string why) {
        // The oracle's folder named in its text stands for the test's job folder.
        if (const auto at = why.find(oracleFolder); at != std::string::npos)
            why.replace(at, oracleFolder.size(), JobFolder().string());
        return why;
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* page = OpenTargetPage<CColorOptionsDlg>(row.typeItem, false);
        ASSERT_NE(page, nullptr);
        if (row.largestSet) {
            ChooseLargestPatchSet(page);
            // At least three sheets, so that one is still outstanding when the second fails and it
            // can be seen that the job stops there.
            ASSERT_GE(page->GetPreviewPageCount(), 3);
        }
        std::error_code ec;
        // Sheets left by the row before would otherwise still be in the folder.
        fs::remove_all(JobFolder(), ec);
        std::atomic<int> reached {0};
        // For a failure at the start the file must be there before printing. Otherwise the folder
        // stays good until the hook runs for the chosen sheet, so the job itself starts normally.
        if (row.breakOnSheet == 0)
            PutFileInPlaceOf(JobFolder());
        else
            CPatchOptionsDlg::SetPrintPageHook([&](int sheet, const CCancelEvent&) {
                reached = sheet;
                if (sheet == row.breakOnSheet)
                    PutFileInPlaceOf(JobFolder());
            });
        // Cleared for each row, so that the count of one below belongs to this print alone.
        env.boxes.clear();
        PrintToVirtualPrinter(IDC_PRINT_PATCHES);
        // The worker reports its failure later than the print call returns, so both the message
        // and the end of the progress window are awaited.
        ASSERT_TRUE(WaitFor([&] { return !env.boxes.empty() && !ShownNamedDialog<CCancelDlg>(); }, 20s));
        PumpEvents(200ms);
        // The hook refers to variables of this round and must be gone before they are.
        CPatchOptionsDlg::SetPrintPageHook(nullptr);

        ASSERT_EQ(env.boxes.size(), 1u);
        const std::string reason = inOurFolder(row.breakOnSheet == 0 ? startWhy : sheetWhy);
        EXPECT_EQ(env.boxes[0].text.utf8_string(), "Error printing patches.\n\n" + reason);
        // Stays 0 when the job could not start, and otherwise stops at the broken sheet: none
        // after it was begun.
        EXPECT_EQ(reached.load(), row.breakOnSheet);
        // What stood in the folder's place is still there, untouched.
        EXPECT_EQ(FileText(JobFolder()), "not a folder\n");
        EXPECT_TRUE(page->GetSafeWindow()->IsEnabled());
        EXPECT_TRUE(program.NextButton()->IsEnabled());
        // The next row needs a path that is free again, where a real folder can be made.
        fs::remove(JobFolder(), ec);
        GoHome();
    }
}

// ---- ink limit -------------------------------------------------------------------

// "Advanced Options..." with the slider moved by keys: a limit under the
// profile's maximum total ink takes that maximum down with it, the counts
// follow the new limit and the red note tells the limit is not the default.
TEST_F(PatchOptions, LowerInkLimitLowersMaxInkAndShowsTheRedNote)
{
    // Lies between the limit set later, 280, and the default of 400, so that lowering the limit
    // must change it and raising the limit must not.
    print->m_nMaxInk = 320;
    auto* page = OpenTargetPage<CColorOptionsDlg>(1, false);
    ASSERT_NE(page, nullptr);
    const int standard = print->GetDefaultPatchMaxInk();
    ASSERT_EQ(standard, 400);
    auto* note = Item<wxStaticText>(IDC_INK_LIMIT_NOTE);
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->IsShown());
    // Opens the ink limit dialog, moves its slider to the target and confirms with OK. The ticker
    // is set up before the button is pressed because it has to work while the dialog is modal.
    auto setLimit = [&](int target) {
        int shownMinimum = 0, shownMaximum = 0;
        CTicker answer([&] {
            auto* dlg = ShownNamedDialog<CInkLimitDlg>();
            if (!dlg)
                return false;
            PumpEvents(100ms);
            auto* slider = dynamic_cast<wxSlider*>(dlg->FindWindow(IDC_INK_LIMIT_SLIDER));
            if (!slider) {
                // Without a slider nothing can be set, but the dialog still has to be closed for
                // the test to go on. The shown limits stay 0 and fail the checks below.
                dlg->EndModal(wxID_CANCEL);
                return true;
            }
            shownMinimum = slider->GetMin();
            shownMaximum = slider->GetMax();
            // A click on the thumb gives the slider the keys.
            const double at = double(slider->GetValue() - slider->GetMin()) / (slider->GetMax() - slider->GetMin());
            const wxSize size = slider->GetClientSize();
            // The thumb's position follows from the value's share of the range, kept 8 pixels away
            // from either end. At 400 of 200..400 the share is 1; on a slider 300 pixels wide that
            // gives 300, which is pulled in to 292.
            const int thumbX = std::clamp(static_cast<int>(at * size.x), 8, size.x - 8);
            EXPECT_TRUE(PointerClick(slider, wxPoint(thumbX, size.y / 2)));
            PumpEvents(100ms);
            // Page keys for the long way (which one goes up is the toolkit's
            // choice: learnt from the first press), arrows for the rest.
            wxUIActionSimulator sim;
            int upPage = WXK_PAGEUP, downPage = WXK_PAGEDOWN;
            for (int steps = 0; steps < 40 && std::abs(slider->GetValue() - target) >= 20; ++steps) {
                const int before = slider->GetValue();
                sim.Char(target > before ? upPage : downPage);
                PumpEvents(10ms);
                // A press that did not bring the value nearer went the wrong way, or stuck at an
                // end, so the two keys change roles. From 400 towards 280 the distance is 120; if
                // it is not smaller afterwards, the other key is used next.
                if (std::abs(slider->GetValue() - target) >= std::abs(before - target))
                    std::swap(upPage, downPage);
            }
            // Single steps cover the rest. The bound ends the loop if the slider does not react,
            // and the check after it then reports the value reached.
            for (int steps = 0; slider->GetValue() != target && steps < 300; ++steps) {
                sim.Char(slider->GetValue() > target ? WXK_LEFT : WXK_RIGHT);
                PumpEvents(10ms);
            }
            EXPECT_EQ(slider->GetValue(), target);
            PumpEvents(100ms);
            SaveWindowPng(dlg, wxString::Format("patch_options_ink_limit_%d", target).utf8_string());
            EXPECT_TRUE(PointerClick(dlg->FindWindow(wxID_OK)));
            return true;
        });
        Press(Item<wxButton>(IDC_ADVANCED_OPTIONS));
        ASSERT_TRUE(WaitFor([&] { return answer.Done() && !ShownNamedDialog<CInkLimitDlg>(); }, 10s));
        PumpEvents(200ms);
        // Read inside the ticker but compared here, after the dialog has closed.
        EXPECT_EQ(shownMinimum, 200);
        EXPECT_EQ(shownMaximum, standard);
    };

    setLimit(280);
    EXPECT_EQ(print->m_nPatchMaxInk, 280);
    // 280 is below the 320 set at the start, so the profile's maximum comes down with the limit.
    EXPECT_EQ(print->m_nMaxInk, 280);
    EXPECT_TRUE(note->IsShown());
    wxString noteText = note->GetLabel();
    noteText.Replace("\n", " "); // wrapped to the page's width
    EXPECT_EQ(noteText, "Ink Limit has been changed from the default setting.");
    EXPECT_EQ(note->GetForegroundColour(), wxColour(255, 0, 0));
    auto* sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
    ASSERT_NE(sets, nullptr);
    const int level = static_cast<int>(sets->GetSelectedItemData());
    // The entry's text carries the number of patches, which depends on the limit, so it has to be
    // rewritten when the limit changes.
    EXPECT_EQ(sets->GetStringSelection(), wxString::Format("%d Patches", print->CountColorPatches(level, 280)));
    ASSERT_NE(page->GetChart(), nullptr);
    SaveWindowPng(program.MainFrame(), "patch_options_ink_limit_note");

    // Raising it again leaves the profile's maximum where it is; back at the
    // default the note goes.
    setLimit(standard);
    EXPECT_EQ(print->m_nPatchMaxInk, standard);
    EXPECT_EQ(print->m_nMaxInk, 280);
    EXPECT_FALSE(note->IsShown());
    EXPECT_EQ(program.BeepCount(), 0);
}

// ---- media per instrument ------------------------------------------------------

// What each page offers follows the instrument: the hand-held readers get
// Letter, A4 and the page's own custom size; the roll readers only the
// custom size, which each page then starts on.
TEST_F(PatchOptions, MediaListFollowsTheInstrument)
{
    // Instrument, page, the media ids offered in their order, and the one selected on opening.
    const struct
    {
        int device;
        bool linearize;
        std::vector<int> media;
        int start;
    } rows[] = {{25, false, {100, 104, 107}, 100}, {25, true, {100, 104, 106}, 100},
                {26, false, {107}, 107},           {26, true, {106}, 106},
                {27, false, {107}, 107},           {27, true, {106}, 106}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "instrument " << r.device << (r.linearize ? " linearization" : " colour"));
        print->m_nSpectroDevice = r.device;
        // Both pages start from 100. Where the instrument does not offer it, the page has to move
        // to its custom size by itself; where it does, the choice has to stay.
        print->m_nColorMedia = print->m_nLinearMedia = 100;
        // The two calls return different page types, so one is cast to the common base to give the
        // conditional expression a type.
        CPatchOptionsDlg* page = r.linearize ? static_cast<CPatchOptionsDlg*>(OpenTargetPage<CLinearizationOptionsDlg>(1, true))
                                             : OpenTargetPage<CColorOptionsDlg>(1, false);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(print->GetSpectroDevice(), r.device);
        auto* media = Item<CIDCombo>(IDC_MEDIA_COMBO);
        ASSERT_NE(media, nullptr);
        std::vector<int> offered;
        int custom = 0;
        for (unsigned i = 0; i < media->GetCount(); ++i) {
            // The list keeps each media id in the item's client data pointer; going through
            // intptr_t turns it back into a number without losing bits on the way.
            offered.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(media->GetClientData(i))));
            custom += media->GetString(i) == "Custom..." ? 1 : 0;
        }
        EXPECT_EQ(offered, r.media);
        // Exactly one custom entry: the other page's custom size must not appear as well.
        EXPECT_EQ(custom, 1);
        EXPECT_EQ(media->GetSelectedItemData(), r.start);
        EXPECT_EQ(page->GetMedia(), r.start);
        // The document has to follow the list when the page replaces a medium that is not offered.
        EXPECT_EQ(r.linearize ? print->m_nLinearMedia : print->m_nColorMedia, r.start);
        ASSERT_NE(page->GetChart(), nullptr);
        EXPECT_GE(page->GetPreviewPageCount(), 1);
        EXPECT_EQ(program.BeepCount(), 0);
        SaveWindowPng(program.MainFrame(), wxString::Format("patch_options_media_%d_%s", r.device, r.linearize ? "linear" : "colour").utf8_string());
        GoHome();
    }
}

// ---- custom sizes and export -----------------------------------------------------

TEST_F(PatchOptions, CustomSizeCancelKeepsTheMediaAndOkLaysOutOnTheNewPaper)
{
    auto* page = OpenTargetPage<CColorOptionsDlg>(1, false);
    ASSERT_NE(page, nullptr);
    auto* media = Item<CIDCombo>(IDC_MEDIA_COMBO);
    ASSERT_NE(media, nullptr);
    const int custom = media->FindItemData(107);
    ASSERT_GE(custom, 0);
    const int before = static_cast<int>(media->GetSelectedItemData());
    const double sizeBefore[2] = {print->m_customSizeB[0], print->m_customSizeB[1]};
    // Cancel goes first, so that the OK round starts from the original medium and its change is
    // not mistaken for a leftover.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        CTicker answer([&] {
            auto* dlg = ShownNamedDialog<CCustomSizeDlg>();
            if (!dlg)
                return false;
            PumpEvents(100ms);
            if (!ok)
                SaveWindowPng(dlg, "patch_options_custom_size");
            EXPECT_TRUE(PointerClick(dlg->FindWindow(ok ? wxID_OK : wxID_CANCEL)));
            return true;
        });
        // Choosing the custom entry opens the size dialog, so the ticker that answers it has to be
        // in place already.
        ChooseItem(media, custom);
        ASSERT_TRUE(WaitFor([&] { return answer.Done(); }, 10s));
        PumpEvents(200ms);
        if (!ok) {
            // The list already stood on the custom entry when the dialog opened, so Cancel has to
            // put the old selection back.
            EXPECT_EQ(media->GetSelectedItemData(), before);
            EXPECT_EQ(page->GetMedia(), before);
            EXPECT_EQ(print->m_customSizeB[0], sizeBefore[0]);
        }
    }
    EXPECT_EQ(page->GetMedia(), 107);
    EXPECT_EQ(print->m_nColorMedia, 107);
    double size[2], w = 0, h = 0;
    print->GetCustomSizeB(size);
    ASSERT_NE(page->GetChart(), nullptr);
    // The chart must have been laid out again on the custom size and not only have the new medium
    // recorded.
    ASSERT_TRUE(page->GetChart()->GetPaperSize(&w, &h));
    EXPECT_NEAR(w, size[0], 0.5);
    EXPECT_NEAR(h, size[1], 0.5);
}

TEST_F(PatchOptions, TooSmallCustomSizeGrowsToTheInstrumentsMinimumInItsUnit)
{
    const struct
    {
        int device;
        bool linearize;
        int unit;
        // The divisor is the number of millimetres in the unit: 25.4 for inches, 10 for
        // centimetres, 1 for millimetres.
        double divisor;
    } rows[] = {{1, false, kUnitInches, 25.4}, {26, true, kUnitCentimetres, 10}, {25, false, kUnitMillimetres, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.device);
        print->m_nSpectroDevice = r.device;
        print->m_nColorMedia = 107;
        print->m_nLinearMedia = 106;
        // As 12.7 mm, 5 mm or 0.5 mm this is below the minimum in each of the three units. It is
        // set for both pages so that the untouched one can be checked afterwards.
        print->m_customSizeA[0] = print->m_customSizeA[1] = print->m_customSizeB[0] = print->m_customSizeB[1] = 0.5;
        print->m_nCustomUnitA = print->m_nCustomUnitB = r.unit;
        CPatchOptionsDlg* page = r.linearize ? static_cast<CPatchOptionsDlg*>(OpenTargetPage<CLinearizationOptionsDlg>(1, true))
                                             : OpenTargetPage<CColorOptionsDlg>(1, false);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetMedia(), r.linearize ? 106 : 107);
        double minimum[2], maximum[2];
        print->GetCustomSizeLimits(minimum, maximum);
        const double* size = r.linearize ? print->m_customSizeA : print->m_customSizeB;
        EXPECT_EQ(r.linearize ? print->m_nCustomUnitA : print->m_nCustomUnitB, r.unit);
        // The limits come in millimetres while the size is stored in the chosen unit: a minimum of
        // 127 mm would have to be stored as 127 / 25.4 = 5 inches.
        EXPECT_NEAR(size[0], minimum[0] / r.divisor, 1e-9);
        EXPECT_NEAR(size[1], minimum[1] / r.divisor, 1e-9);
        // The other page's size is not touched.
        const double* other = r.linearize ? print->m_customSizeB : print->m_customSizeA;
        EXPECT_EQ(other[0], 0.5);
        GoHome();
    }
}

TEST_F(PatchOptions, SavePatchesExportsEverySheet)
{
    auto* page = OpenTargetPage<CColorOptionsDlg>(1, false);
    ASSERT_NE(page, nullptr);
    const int sheets = page->GetPreviewPageCount();
    ASSERT_GE(sheets, 1);
    const fs::path dir = MakeTempDir("patch-options-export");
    wxString offered;
    CFileDialog::RunHook old =
        CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>& paths, int&) {
            offered = dialog.GetFilename();
            paths = {(dir / "T.tif").string()};
            return int(IDOK);
        });
    Press(Item<wxButton>(IDC_SAVE_PATCHES));
    // The suggested name shows that the hook has run. Without that part the wait could end before
    // the export had begun, since no progress window is there yet either.
    ASSERT_TRUE(WaitForWork([&] { return !ShownNamedDialog<CCancelDlg>() && !offered.empty(); }, 10s));
    PumpEvents(200ms);
    // The hook refers to local variables of this test, so the previous one is put back as soon as
    // the export is over.
    CFileDialog::SetRunHook(old);
    EXPECT_EQ(offered, "Patch Layout.tif");
    for (int i = 1; i <= sheets; ++i) {
        // A single sheet keeps the chosen name, T.tif. Several sheets get their number before the
        // extension, as in "T (Page 1).tif" and "T (Page 2).tif".
        const fs::path file = dir / (sheets == 1 ? std::string("T.tif") : "T (Page " + std::to_string(i) + ").tif");
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    EXPECT_TRUE(env.boxes.empty());
}

} // namespace
