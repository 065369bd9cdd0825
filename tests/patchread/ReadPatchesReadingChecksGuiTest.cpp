// What the user does to a reading in progress on the test's own X server:
// Reset with and without its question, a held page that costs nothing, and
// the measured values exported through the page and imported into a fresh
// one, with a hostile file refused.
#include "tests/patchread/ReadThreadTestSupport.h"

#include "controls/choosers/FileDialog.h"
#include "controls/choosers/FilterFileDlg.h"
#include "core/wx/Preferences.h"
#include "instruments/sim/VirtualPrinter.h"
#include "instruments/wx/HaldenAlignDlg.h"
#include "instruments/wx/InstrumentSettings.h"
#include "tests/support/ShellEnv.h"

#include <wx/evtloop.h>
#include <wx/timer.h>

#include <tiffio.h>

#include <fstream>
#include <sstream>

using namespace quarel::test;
using namespace readtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the program's event loop as the user's idle program would, for span.
void RunEventLoopFor(std::chrono::milliseconds span)
{
    wxEventLoop loop;
    wxTimer end;
    end.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    end.StartOnce(static_cast<int>(span.count()));
    loop.Run();
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReadingChecks : public ReadPageThread
{
protected:
    ReadingChecks() : ReadPageThread("readpage-checks") {}
    void SetUp() override
    {
        ReadPageThread::SetUp();
        dir = MakeTempDir("readpage-checks");
    }
    void TearDown() override
    {
        CFileDialog::SetRunHook(nullptr);
        CFilterFileDlg::SetWindowHook(nullptr);
        program.ShowPage(nullptr);
        PumpEvents();
        fresh.reset();
        ReadPageThread::TearDown();
    }
    void ClickResume()
    {
        ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESUME)));
        PumpEvents();
    }
    // Import through the button and the open dialog, on the page shown.
    void Import(CReadPatchesDlg& on, const fs::path& path)
    {
        shelltest::ChooseInDialog(path);
        ASSERT_TRUE(PointerClick(on.GetSafeWindow()->FindWindow(CReadPatchesDlg::IDC_IMPORT)));
        PumpEvents();
        CFilterFileDlg::SetWindowHook(nullptr);
    }

    fs::path dir;
    std::unique_ptr<CTestReadPage> fresh;
};

} // namespace

TEST_F(ReadingChecks, ResetAsksOnlyOnceARowIsReadAndReadingStartsAgainAtTheFirstPatch)
{
    Open(10ms);
    // Less than a row (29 patches) read: Reset asks nothing.
    ASSERT_TRUE(WaitForWork([&] { return LastRead() >= 2; }, 20s));
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESET)));
    PumpEvents();
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_TRUE(page->IsMeasuring());
    // The reading goes on from the first patch, every value taken again.
    ASSERT_TRUE(WaitForWork([&] { return IsRead(0) && LastRead() >= 0 && LastRead() < 29; }, 20s));
    ASSERT_TRUE(WaitForWork([&] { return LastRead() >= 31; }, 20s));
    // More than a row: Cancel keeps everything and the reading goes on.
    env.answers.push_back(IDCANCEL);
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESET)));
    PumpEvents();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].text, "Are you sure you want to reset all of the patches for all pages?");
    EXPECT_TRUE(IsRead(30));
    const int kept = LastRead();
    ASSERT_TRUE(WaitForWork([&] { return LastRead() > kept; }, 20s));
    // OK clears every value and starts at patch 0 again.
    env.answers.push_back(IDOK);
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESET)));
    PumpEvents();
    ASSERT_EQ(env.boxes.size(), 2u);
    EXPECT_FALSE(IsRead(30));
    EXPECT_LT(LastRead(), 29);
    ASSERT_TRUE(WaitForWork([&] { return LastRead() >= 3; }, 20s));
    EXPECT_TRUE(page->IsMeasuring());
    EXPECT_FALSE(IsRead(40));
    ExpectPrinted(page->GetReadingState()->CopyValues(), 0, 4);
    PumpEvents(300ms);
    SaveWindowPng(page->GetSafeWindow(), "readpage-checks-reset");
}

TEST_F(ReadingChecks, AHeldPageIdlesBelowFivePercentOfOneCore)
{
    Open(10ms);
    ASSERT_TRUE(WaitForWork([&] { return LastRead() >= 3; }, 20s));
    ClickResume(); // Pause: the reading is held
    ASSERT_TRUE(WaitFor([&] { return Item(CReadPatchesDlg::IDC_RESUME)->GetLabel() == "Resume"; }));
    RunEventLoopFor(300ms);
    ASSERT_TRUE(page->IsMeasuring()) << "last " << LastRead() << " prompts "
                                     << ::testing::PrintToString(halden->prompts.RequestIds());
    const int held = LastRead();
    const auto wallStart = std::chrono::steady_clock::now();
    const auto cpuStart = ProcessCpuTime();
    RunEventLoopFor(3000ms);
    const auto cpu = ProcessCpuTime() - cpuStart;
    const auto wall = std::chrono::steady_clock::now() - wallStart;
    EXPECT_LE(LastRead(), held + 1);
    const double share = std::chrono::duration<double>(cpu).count() / std::chrono::duration<double>(wall).count();
    RecordProperty("held_cpu_share_percent", std::to_string(share * 100));
    EXPECT_LT(share, 0.05) << "cpu " << cpu.count() << " ms over " << std::chrono::duration<double>(wall).count() << " s";
    // Released, it goes on.
    ClickResume();
    EXPECT_TRUE(WaitForWork([&] { return LastRead() >= held + 3; }, 20s));
}

TEST_F(ReadingChecks, ExportedValuesImportIntoAFreshPageAsPrintedAndAHostileFileChangesNothing)
{
    Open();
    wxWindow* next = program.NextButton();
    ASSERT_TRUE(WaitForWork([&] { return next->IsEnabled(); }, 20s))
        << "last " << LastRead() << " measuring " << page->IsMeasuring() << " prompts "
        << ::testing::PrintToString(halden->prompts.RequestIds());
    ASSERT_TRUE(Item(CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    const fs::path exported = dir / "table.tzpd";
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>& paths, int&) {
        paths = {exported.string()};
        return int(IDOK);
    });
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_EXPORT)));
    PumpEvents();
    CFileDialog::SetRunHook(nullptr);
    ASSERT_TRUE(fs::exists(exported));
    const std::string bytes = ReadWhole(exported);
    EXPECT_EQ(bytes.rfind("PATCH_HEADER\r\n", 0), 0u);
    EXPECT_TRUE(env.boxes.empty());

    // A fresh page over the same target, nothing measured in the document.
    program.ShowPage(nullptr);
    PumpEvents();
    print->SetAcquiredColorData(0, nullptr);
    print->m_nSpectroDevice = kInstrumentDataFile;
    fresh = std::make_unique<CTestReadPage>(print, rig.chart.get(), CmykRecords(rig.cmyk));
    fresh->m_bPostShowMessage = true;
    program.ShowPage(fresh.get());
    ASSERT_TRUE(WaitFor([&] { return fresh->GetSafeWindow() && fresh->GetSafeWindow()->IsShownOnScreen(); }));
    PumpEvents();
    EXPECT_FALSE(fresh->GetReadingState()->IsPatchRead(0));
    Import(*fresh, exported);
    ASSERT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    ASSERT_TRUE(WaitFor([&] { return next->IsEnabled(); }));
    const std::vector<double> imported = fresh->GetReadingState()->CopyValues();
    ExpectPrinted(imported, 0, static_cast<int>(rig.cmyk.size()));
    PumpEvents(300ms);
    SaveWindowPng(fresh->GetSafeWindow(), "readpage-checks-imported");

    // Hostile files: a non-number among the values, binary garbage, a cut header.
    std::string nan = bytes;
    const std::size_t line = nan.rfind("\r\n ", nan.size() - 3);
    ASSERT_NE(line, std::string::npos);
    nan.replace(line + 3, nan.find(' ', line + 3) - (line + 3), "nan"); // the last patch's L
    const wxString firstRow = fresh->GetGrid()->GetItemText(fresh->PatchToGridRow(0), 2);
    EXPECT_FALSE(firstRow.empty());
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"nan.tzpd", nan},
        {"garbage.txt", std::string("\x01\xff\x00\x7f PATCH_HEADER \xfe\x02", 20)},
        {"cut.tzpd", bytes.substr(0, 30)},
    };
    for (const auto& [name, text] : hostile) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        const std::size_t boxes = env.boxes.size();
        Import(*fresh, path);
        ASSERT_EQ(env.boxes.size(), boxes + 1);
        EXPECT_EQ(env.boxes.back().text, "Failed to read file: " + path.string() + ".");
        EXPECT_EQ(fresh->GetReadingState()->CopyValues(), imported);
        EXPECT_EQ(fresh->GetGrid()->GetItemText(fresh->PatchToGridRow(0), 2), firstRow);
        EXPECT_TRUE(next->IsEnabled());
    }
}

// ---- the instruments a user has ---------------------------------------------------

namespace {

// One page of the chart as the program would hand it to the printer: an
// 8-bit CMYK TIFF of the whole page, every patch filled with its ink values.
fs::path WriteChartPage(const PrintedTarget& target, int page, const fs::path& path)
{
    constexpr double kPixelsPerMm = 4;
    double width = 0, height = 0, px = 0, py = 0;
    target.chart->GetPageSize(width, height);
    target.chart->GetPatchSize(px, py);
    const auto columns = static_cast<std::uint32_t>(width * kPixelsPerMm);
    const auto rows = static_cast<std::uint32_t>(height * kPixelsPerMm);
    std::vector<std::uint8_t> pixels(std::size_t(columns) * rows * 4, 0);
    for (long i = 0; i < static_cast<long>(target.cmyk.size()); ++i) {
        int on = -1;
        double cx = 0, cy = 0;
        if (!target.sheet->PatchCentre(i, &on, &cx, &cy) || on != page)
            continue;
        const auto x0 = static_cast<std::uint32_t>((cx - px / 2) * kPixelsPerMm) + 1;
        const auto x1 = static_cast<std::uint32_t>((cx + px / 2) * kPixelsPerMm) - 1;
        const auto y0 = static_cast<std::uint32_t>((cy - py / 2) * kPixelsPerMm) + 1;
        const auto y1 = static_cast<std::uint32_t>((cy + py / 2) * kPixelsPerMm) - 1;
        for (std::uint32_t y = y0; y < y1 && y < rows; ++y)
            for (std::uint32_t x = x0; x < x1 && x < columns; ++x)
                for (int k = 0; k < 4; ++k)
                    pixels[(std::size_t(y) * columns + x) * 4 + k] =
                        static_cast<std::uint8_t>(std::lround(target.cmyk[std::size_t(i)][std::size_t(k)] * 2.55));
    }
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, columns);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kPixelsPerMm * 25.4));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kPixelsPerMm * 25.4));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (std::uint32_t y = 0; y < rows; ++y)
        TIFFWriteScanline(tif, pixels.data() + std::size_t(y) * columns * 4, y, 0);
    TIFFClose(tif);
    return path;
}

} // namespace

TEST_F(ReadingChecks, SimulationChosenInTheSettingsReadsTheVirtualPrintersJob)
{
    // What a user sets to work without hardware: simulated instruments and
    // the virtual printer's job folder, into which the target was printed.
    const fs::path job = dir / "job";
    WriteProfileInt("Simulation", "Instruments", 1);
    WriteProfileInt("Simulation", "InstrumentUserDelay", 0);
    WriteProfileString("Simulation", "PrinterJobFolder", wxString::FromUTF8(job.string()));
    WriteProfileString("Simulation", "PrinterNoise", "0.3");
    CVirtualPrinter printer(ReadVirtualPrinterOptions());
    std::string why;
    ASSERT_TRUE(printer.StartJob(&why)) << why;
    double width = 0, height = 0;
    rig.chart->GetPageSize(width, height);
    for (int sheet = 0; sheet < rig.chart->GetPageCount(); ++sheet) {
        const fs::path tiff = WriteChartPage(rig, sheet, dir / ("page" + std::to_string(sheet) + ".tif"));
        ASSERT_FALSE(tiff.empty());
        ASSERT_TRUE(printer.PrintCmykTiff(tiff.string(), SheetPlacement{width, height, 0, 0}, &why)) << why;
    }
    auto printed = CPrintedSheetFile::Open(job.string(), &why);
    ASSERT_TRUE(printed) << why;

    // The page makes its own driver: nothing stands in for it.
    print->m_nSpectroDevice = kInstrumentMarvotab;
    print->SetColorChart(std::make_unique<CDocPatchCount>(static_cast<int>(rig.cmyk.size())));
    fresh = std::make_unique<CTestReadPage>(print, rig.chart.get(), CmykRecords(rig.cmyk));
    fresh->m_measures = true;
    fresh->m_bPostShowMessage = true;
    program.ShowPage(fresh.get());
    ASSERT_TRUE(WaitFor([&] { return fresh->GetSafeWindow() && fresh->GetSafeWindow()->IsShownOnScreen(); }));
    wxWindow* next = program.NextButton();
    // The user answers the table's page messages with OK as they come.
    int answered = 0;
    wxTimer user;
    user.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The anchors are the simulated table user's: only messages are answered here.
        answered += AnswerShownMessagesWithOk([](wxDialog* d) { return dynamic_cast<CHaldenAlignDlg*>(d) != nullptr; });
    });
    user.Start(300);
    ASSERT_TRUE(WaitForWork([&] { return fresh->GetReadingState()->m_lastValidPatch.load() >= 3; }, 20s));
    PumpEvents(300ms);
    SaveWindowPng(fresh->GetSafeWindow(), "readpage-checks-simulated-reading");
    ASSERT_TRUE(WaitForWork([&] { return next->IsEnabled(); }, 20s))
        << "last " << fresh->GetReadingState()->m_lastValidPatch.load();
    // Every stored Lab is the printed sheet's at its patch, within the noise.
    const std::vector<double> values = fresh->GetReadingState()->CopyValues();
    double worst = 0;
    for (long i = 0; i < static_cast<long>(rig.cmyk.size()); ++i) {
        int on = -1;
        double cx = 0, cy = 0;
        ASSERT_TRUE(rig.sheet->PatchCentre(i, &on, &cx, &cy));
        double truth[3];
        ASSERT_TRUE(printed->MeasureLab(on, cx, cy, 4.0, truth));
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(values[std::size_t(3 * i + k)] - truth[k]));
    }
    EXPECT_LT(worst, 1.0);
    RecordProperty("worst_component_difference", std::to_string(worst));
    user.Stop();
    // A page message for each printed page (a click may land twice on one).
    EXPECT_GE(answered, rig.chart->GetPageCount());
    EXPECT_TRUE(env.boxes.empty());
}
