// The program's very first start, in an empty home: the printer workflow's
// expected colours (the reading page's "Ex" column) are there at once, not
// black until the next start.
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"

#include "controls/CancelDlg.h"
#include "controls/IDCombo.h"
#include "controls/grid/GridCtrl.h"
#include "printer/PatchOptionsDlg.h"

#include <wx/checkbox.h>

#include <cstdlib>

using namespace quarel::test;
using namespace printerwizard;

namespace {

class PrinterFirstRun : public PrinterPages
{
protected:
    PrinterFirstRun() : PrinterPages("printer-first-run", false) {}
    void SetUp() override
    {
        // Nothing of an earlier start: no settings, no preference folder,
        // and a home of the test's own.
        const char* home = std::getenv("HOME");
        m_home = home ? home : "";
        fs::create_directories(env.root / "home");
        setenv("HOME", (env.root / "home").c_str(), 1);
        ASSERT_FALSE(fs::exists(env.root / "config"));
        ASSERT_FALSE(fs::exists(env.root / "data"));
        ASSERT_NO_FATAL_FAILURE(PrinterPages::SetUp());
    }
    void TearDown() override
    {
        PrinterPages::TearDown();
        setenv("HOME", m_home.c_str(), 1);
    }
    void NextTo(int id)
    {
        PressNext();
        ASSERT_TRUE(WaitFor([&] { return CurrentId() == id; }, 20s)) << "at " << CurrentId() << ", not " << id;
        PumpEvents(200ms);
    }

    std::string m_home;
};

} // namespace

// Output, CMYK, the Marvolin, the target printed on the virtual printer,
// Next to the reading page: every expected colour is a colour. With no
// settings the page reads from COM1, where there is no instrument; its
// message is answered.
TEST_F(PrinterFirstRun, ExpectedColoursShowOnTheFirstStart)
{
    shelltest::CInstrumentMessagesClosed closed;
    EnterPrinterWizard();
    ASSERT_NO_FATAL_FAILURE(ChooseByPointer(Item<CSuperComboBox>(IDC_PRINTER_TYPE_COMBO), 1));
    ASSERT_EQ(print->m_nPrinterType, PT_CMYKPrinter);
    if (auto* linearize = Item<wxCheckBox>(IDC_LINEARIZE_CHECK); linearize && linearize->GetValue())
        ClickItem(IDC_LINEARIZE_CHECK);
    NextTo(2);
    auto* devices = Item<CIDCombo>(IDC_DEVICE_LIST);
    ASSERT_NE(devices, nullptr);
    shelltest::ChooseItem(devices, devices->FindItemData(3)); // the Marvolin
    ASSERT_EQ(print->m_nSpectroDevice, 3);
    NextTo(7);
    auto* sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
    ASSERT_NE(sets, nullptr);
    shelltest::ChooseItem(sets, 0); // the smallest chart
    PrintToVirtualPrinter(IDC_PRINT_PATCHES);
    // Printing the chart is work on this process's processor time.
    ASSERT_TRUE(WaitForWork([&] { return !ShownDialog<CCancelDlg>(); }, std::chrono::seconds(20)));
    NextTo(9);

    auto* grid = dynamic_cast<CGridCtrl*>(FindByName(Current()->GetSafeWindow(), "ReadingGrid"));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(WaitFor([&] { return grid->GetRowCount() > 10; }));
    PumpEvents(300ms);
    int rows = 0, black = 0;
    for (int row = 1; row < grid->GetRowCount(); ++row) {
        CGridCellBase* cell = grid->GetCell(row, 0);
        if (!cell || grid->GetRowHeight(row) < 5)
            continue; // the separators between strips
        ++rows;
        // The grid's colours are 0x00BBGGRR; the page sends black as blue 1.
        const GridColor c = cell->GetBackColor();
        black += (c & 0xFF) < 8 && ((c >> 8) & 0xFF) < 8 && ((c >> 16) & 0xFF) < 8;
    }
    PumpEvents(300ms);
    SaveWindowPng(program.MainFrame(), "printer_first_run_reading_page");
    EXPECT_GT(rows, 10);
    EXPECT_EQ(black, 0) << black << " of " << rows << " expected colours are black";
    // The document's own colours, from any of its patches.
    int count = 0;
    ColorValue* patches = nullptr;
    print->GetColorPatches(&count, nullptr, &patches);
    ASSERT_GT(count, 0);
    unsigned char rgb[3] = {0, 0, 0};
    EXPECT_EQ(print->DeviceToDisplayRGB(rgb, patches[0]), 1);
}
