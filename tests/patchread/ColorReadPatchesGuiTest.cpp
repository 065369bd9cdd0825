// The colour reading page (page 9 of the printer wizard) on the test's own X
// server: what it takes from the printer document and hands back when the
// user leaves it with Back or Next, the scanning reader's padded extended
// IT8.7/3 list, and where Back and Next go.
#include "tests/patchread/ReadPageTestSupport.h"
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"

#include "engine/CmsPrinterTypes.h"
#include "instruments/InstrumentIds.h"
#include "printer/reading/ColorReadPatchesDlg.h"
#include "printer/reading/LocatePatchesDlg.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/PrintOptionsDlg.h"

#include <cstring>

using namespace quarel::test;
using namespace readtest;

namespace {

class ColorPage : public printerwizard::PrinterPages
{
protected:
    ColorPage() : PrinterPages("color-page") {}
    void SetUp() override
    {
        PrinterPages::SetUp();
        if (HasFatalFailure())
            return;
        print->SetProfileAction(kActionNewProfile);
        print->SetPrinterType(PT_CMYKPrinter);
        print->m_bScrambleColor = 0;
        print->SetPatchSetLevel(CmsPatchLevel::It873Extended);
    }
    void TearDown() override
    {
        program.ShowPage(nullptr);
        PumpEvents();
        PrinterPages::TearDown();
    }
    // The document's colour list of the extended IT8.7/3 set.
    int LoadPatchList()
    {
        EXPECT_TRUE(print->ReloadColorPatches());
        int count = 0;
        print->GetColorPatches(&count, nullptr, &list);
        return count;
    }
    void StoreReadings(const std::vector<double>& values)
    {
        const int n = static_cast<int>(values.size() / 3);
        double* block = CProofPrintDocCore::AllocMeasured(n);
        ASSERT_NE(block, nullptr);
        std::copy(values.begin(), values.end(), block);
        print->SetAcquiredColorData(n, block);
    }
    std::vector<double> Acquired() const
    {
        int count = 0;
        double* block = nullptr;
        print->GetAcquiredColorData(&count, &block);
        return block ? std::vector<double>(block, block + 3 * count) : std::vector<double>();
    }
    // Page 9, as the wizard shows it.
    CColorReadPatchesDlg* OpenColorPage()
    {
        program.Shell().GoToPage(1, program.Shell().GetPageIndex(9, 1));
        auto* page = dynamic_cast<CColorReadPatchesDlg*>(Current());
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(WaitFor([&] { return page->GetSafeWindow() && page->GetSafeWindow()->IsShownOnScreen(); }));
            EXPECT_TRUE(WaitFor([&] { return page->GetShownCallCount() > 0; }));
        }
        PumpEvents();
        return page;
    }
    bool Shown(CPageDialog* page, int id) const
    {
        wxWindow* w = page->GetSafeWindow() ? page->GetSafeWindow()->FindWindow(id) : nullptr;
        return w && w->IsShown();
    }

    ColorValue* list = nullptr;
};

} // namespace

TEST_F(ColorPage, ScannerPadsTheExtendedSetAndHandsBackOnlyTheListedPatches)
{
    print->m_nSpectroDevice = kInstrumentRovak;
    const int listed = LoadPatchList();
    ASSERT_GT(listed, 0);
    ASSERT_LT(listed, CColorReadPatchesDlg::kScannerTargetPatches);
    struct Case
    {
        int stored, handedBack;
    } cases[] = {{500, 500}, {963, listed}, {988, listed}, {listed, listed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::vector<double> values = Readings(c.stored);
        StoreReadings(values);
        CColorReadPatchesDlg* page = OpenColorPage();
        ASSERT_NE(page, nullptr);
        // Leaving the options page may have made the list again.
        int count = 0;
        print->GetColorPatches(&count, nullptr, &list);
        ASSERT_EQ(count, listed);
        // The private list: the document's entries, then paper white.
        EXPECT_TRUE(page->HasPaddedPatches());
        ASSERT_EQ(page->GetMeasuredCount(), CColorReadPatchesDlg::kPaddedPatches);
        ASSERT_NE(page->m_patches, nullptr);
        EXPECT_NE(page->m_patches, list);
        for (int i = 0; i < CColorReadPatchesDlg::kPaddedPatches; ++i) {
            const ColorValue& p = page->m_patches[i];
            if (i < listed) {
                EXPECT_EQ(p.kind, list[i].kind) << i;
                EXPECT_EQ(std::memcmp(p.channels, list[i].channels, 8), 0) << i;
            } else {
                EXPECT_EQ(p.kind, ColorKind::Cmyk16) << i;
                EXPECT_EQ(std::memcmp(p.channels, ColorValue{}.channels, sizeof p.channels), 0) << i;
            }
        }
        EXPECT_EQ(page->m_lastValidPatch, c.stored - 1);
        EXPECT_EQ(NextButton()->IsEnabled(), c.stored == CColorReadPatchesDlg::kPaddedPatches);
        if (c.stored == 500)
            SaveWindowPng(program.MainFrame(), "color-page-scanner-500");

        // Back goes to the target options (a page of its own): the values
        // go to the document, the private list goes.
        PressBack();
        ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CColorOptionsDlg*>(Current()) != nullptr; }));
        EXPECT_FALSE(page->HasPaddedPatches());
        const std::vector<double> back = Acquired();
        ASSERT_EQ(static_cast<int>(back.size()), 3 * c.handedBack);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), values.begin()));
    }
}

TEST_F(ColorPage, UnreadEntriesAreNotHandedBackPastTheLastReading)
{
    print->m_nSpectroDevice = 8; // no driver: nothing reads behind the test's back
    const int listed = LoadPatchList();
    ASSERT_GT(listed, 40);
    std::vector<double> values = Readings(30);
    // Two unread entries inside, then unread ones at the end.
    for (int i : {10, 11})
        std::fill_n(values.begin() + 3 * i, 3, CReadPatchesDlg::kUnread);
    values.insert(values.end(), 3 * 5, CReadPatchesDlg::kUnread);
    StoreReadings(values);
    print->m_bColorAutoScroll = 0;
    print->m_bColorSplitPatches = 1;
    CColorReadPatchesDlg* page = OpenColorPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->HasPaddedPatches());
    EXPECT_EQ(page->m_patches, list);
    EXPECT_EQ(page->GetMeasuredCount(), listed);
    EXPECT_EQ(page->m_lastValidPatch, 29);
    EXPECT_EQ(program.TitleText(), "Read Patches");
    EXPECT_FALSE(Shown(page, CReadPatchesDlg::IDC_VIEW_DATA));
    EXPECT_FALSE(Shown(page, CReadPatchesDlg::IDC_VIEW_GRAPH));
    EXPECT_TRUE(Shown(page, CReadPatchesDlg::IDC_IMPORT));
    auto* split = dynamic_cast<wxCheckBox*>(page->GetDlgItem(CReadPatchesDlg::IDC_SPLIT_PATCHES));
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(split->GetValue());
    // The user turns split patches off; the document keeps it.
    ASSERT_TRUE(PointerClick(split));
    PumpEvents();
    PressBack();
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CColorOptionsDlg*>(Current()) != nullptr; }));
    EXPECT_EQ(print->m_bColorSplitPatches, 0);
    EXPECT_EQ(print->m_bColorAutoScroll, 0);
    const std::vector<double> back = Acquired();
    ASSERT_EQ(back.size(), 3u * 30);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), values.begin()));
}

TEST_F(ColorPage, BackGoesThroughTheLocatePageForTheTableAndNextToPrintOptions)
{
    // The x-y table: Back to its locate page.
    print->m_nSpectroDevice = kInstrumentMarvotab;
    const int listed = LoadPatchList();
    ASSERT_GT(listed, 0);
    StoreReadings(Readings(3));
    CColorReadPatchesDlg* page = OpenColorPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetBackPageId(), -1);
    EXPECT_FALSE(NextButton()->IsEnabled());
    PressBack();
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CLocatePatchesDlg*>(Current()) != nullptr; }));
    EXPECT_EQ(CurrentId(), 8);

    // Every patch read: Next goes to the print options with all values.
    print->m_nSpectroDevice = 8;
    const std::vector<double> all = Readings(listed);
    StoreReadings(all);
    page = OpenColorPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetBackPageId(), 7);
    ASSERT_TRUE(WaitFor([&] { return NextButton()->IsEnabled(); }));
    SaveWindowPng(program.MainFrame(), "color-page-all-read");
    PressNext();
    ASSERT_TRUE(WaitForWork([&] { return dynamic_cast<CPrintOptionsDlg*>(Current()) != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(CurrentId(), 12);
    EXPECT_EQ(Acquired(), all);
}
