// The Rovak scanning reader against its simulator: each page of the
// two-page FOGRA39L chart uploaded and scanned, the readings checked
// against lcms2; the upload's command sequences and number fields as
// tables; refused counts and lengths; a pulled cable during a scan; the
// simulated reader finding the printed marks of a page laid elsewhere.

#include "instruments/InstrumentIds.h"
#include "instruments/Rovak.h"
#include "instruments/sim/RovakSimulator.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using quarel::test::kDeviceWorkBudget;
using quarel::test::WaitForWork;

// Each mark is x, y, width, height. On the 297 mm page the right mark ends at 286 + 6 = 292, which
// leaves the same 5 mm at the edge as the left mark has. Without hasMarks an upload is refused, as
// the "no marks" case shows.
CGridPatchChart::Layout MarkedLayout(long patches)
{
    CGridPatchChart::Layout layout = TwoPageLayout(patches);
    layout.hasMarks = true;
    layout.leftMark = {5.0, 4.0, 6.0, 3.0};
    layout.rightMark = {286.0, 4.0, 6.0, 3.0};
    return layout;
}

// One simulated reader on one transport. The driver under test gets the same transport through
// services, so what it sends arrives at sim and can be looked up in sim.Commands().
struct RovakRig
{
    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    CRovakSimulator sim;
    InstrumentServices services;
    std::filesystem::path logFolder;

    explicit RovakRig(const RovakSimOptions& options = {}) : sim(options)
    {
        sim.PlugInto(transport);
        services.usb = transport;
        // The process id and the object's address make the folder unique, so tests running side by
        // side do not read each other's StoreTDL.txt.
        logFolder = std::filesystem::temp_directory_path() /
                    ("rovak-test-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(logFolder);
    }
    ~RovakRig()
    {
        // With the error code overload a folder that cannot be removed does not throw; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(logFolder, ignored);
    }
    std::string Log() const
    {
        // A file that is not there reads as an empty string. The whole content comes back, so a
        // comparison also notices text appended to that of an earlier upload.
        std::ifstream in(logFolder / "StoreTDL.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The commands of the upload, from "SNTX" on.
    std::vector<std::string> UploadCommands() const
    {
        std::vector<std::string> all = sim.Commands();
        // The search takes the first "SNTX" since the last ClearCommands. If none was sent the
        // result is empty.
        auto it = std::find(all.begin(), all.end(), "SNTX");
        return std::vector<std::string>(it, all.end());
    }
};

// What the reading page's listener does with a scan: column messages of
// full-page rows, mapped to chart patches; 35 or a removal ends the scan.
struct ScanListener
{
    // Not owned. It has to be set before a scan starts, because Callback uses it to turn column
    // and row into a patch index.
    const IPatchChart* chart = nullptr;
    int page = 0;
    // Guards the fields below, which Callback changes while the test waits for them or reads them.
    std::mutex lock;
    std::condition_variable changed;
    // Keyed by the patch's index in the whole chart, not in its page. NextPage leaves the map
    // alone, so the readings of both pages add up to 1617 entries.
    std::map<long, std::array<double, 3>> values;
    // Counted here, not taken from the message, so it is right only when columns arrive in order
    // and none is missing.
    int column = 0;
    bool done = false;
    bool failed = false;
    bool started = false;

    // Static so that it can be registered as a plain function; the listener itself comes back
    // through context. It holds the lock for the whole event, so a waiting test never sees half a
    // column.
    static unsigned char Callback(const QarnEvent* event, void* context)
    {
        auto* self = static_cast<ScanListener*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        // A removal sets done as well as failed. Otherwise a pulled cable, after which no 35
        // comes, would leave WaitDone waiting until its budget runs out.
        if (IsRovakUnplugEvent(*event)) {
            self->failed = self->done = true;
        } else if (event->type == kQarnEventStatus && event->id == 34) {
            self->started = true;
        } else if (event->type == kQarnEventStatus && event->id == 35) {
            // The closing message counts as a failure when it carries text, whatever the text
            // says.
            self->failed = event->length != 0;
            self->done = true;
        } else if (event->type == kQarnEventStatus && event->id == 33) {
            // The length is passed along, so the text need not end in a null character.
            const std::string text(event->text, event->length);
            std::istringstream lines(text);
            std::string line;
            int row = 0;
            while (std::getline(lines, line)) {
                std::array<double, 3> lab{};
                std::istringstream numbers(line);
                numbers >> lab[0] >> lab[1] >> lab[2];
                // The row advances for a line without a patch too, which keeps later lines in
                // step. With 28 x 29 = 812 patches on page 1, page 2 has 805 = 27 x 29 + 22, so 7
                // rows of its last column yield no patch and are skipped.
                const long index = self->chart->GetChartPatch(self->page, self->column, row++);
                if (index >= 0)
                    self->values[index] = lab;
            }
            // A message must have the rows of a full page even for a column holding fewer patches.
            EXPECT_EQ(row, self->chart->GetRowsOfPage(-1));
            ++self->column;
        }
        // Sent for any event, not just the last; the condition in WaitDone sorts out those that do
        // not finish the scan.
        self->changed.notify_all();
        return 1;
    }
    bool WaitDone()
    {
        // The lock goes into the wait, so Callback can take it meanwhile. It is released on
        // return, so a test takes it again before it walks through values.
        std::unique_lock<std::mutex> guard(lock);
        return WaitForWork(changed, guard, [&] { return done; }, kDeviceWorkBudget);
    }
    // Call it before the page's upload or scan. With done still set from the page before, WaitDone
    // would return at once, and column would carry on from 28 instead of 0.
    void NextPage(int p)
    {
        std::lock_guard<std::mutex> guard(lock);
        page = p;
        column = 0;
        done = failed = started = false;
    }
};

// Takes the path of a real measurement: upload a page, scan it, collect the columns in the
// listener, and only after both pages compare with lcms2.
TEST(Rovak, UploadsAndScansEachPageOfTheChart)
{
    const auto cmyk = LoadFogra39Cmyk();
    ASSERT_EQ(cmyk.size(), 1617u);
    CGridPatchChart chart(MarkedLayout(1617));
    std::string why;
    std::shared_ptr<CChartSheet> sheet = CChartSheet::Create(chart, cmyk, ChartSheetOptions{}, &why);
    ASSERT_TRUE(sheet) << why;
    RovakRig rig;
    rig.sim.SetSheet(sheet);

    auto driver = CreateSpectroPhotometer(kInstrumentRovak, kPortSelectionUsb, rig.services);
    auto* rovak = dynamic_cast<CRovak*>(driver.get());
    ASSERT_NE(rovak, nullptr);
    // The factory gives no Rovak for port selection 1, only for kPortSelectionUsb.
    EXPECT_EQ(CreateSpectroPhotometer(kInstrumentRovak, 1, rig.services), nullptr);
    ASSERT_EQ(rovak->Open(1, 9600, 'N', 8, 1), 1) << rovak->GetErrorText();
    EXPECT_EQ(rovak->Calibrate(), 1);
    double lab[3];
    // Readings arrive through the registered listener; asking for a single patch gives 0 here.
    EXPECT_EQ(rovak->TakeReading(0, lab), 0);
    // Must come before the upload, which writes StoreTDL.txt into this folder, where rig.Log()
    // looks for it.
    rovak->SetLogFolder(rig.logFolder.string());
    ScanListener listener;
    listener.chart = &chart;
    ASSERT_TRUE(rovak->RegisterListeners(&ScanListener::Callback, &listener));
    for (int page = 0; page < chart.GetPageCount(); ++page) {
        listener.NextPage(page);
        ASSERT_TRUE(CRovak::UploadTargetDefinition(rovak, page, &chart)) << rovak->GetErrorText();
        // The grid is 28 x 29 for page 2 as well, although that page has only 805 patches.
        // Equality also shows that the second upload replaces the text of the first.
        EXPECT_EQ(rig.Log(), "TDL PageGrid stored: 28 x 29");
        ASSERT_TRUE(rig.sim.UserScansPage(page));
        ASSERT_TRUE(listener.WaitDone());
        EXPECT_FALSE(listener.failed);
        EXPECT_TRUE(listener.started);
    }
    CLcmsOracle oracle(sheet->ReferenceProfilePath());
    ASSERT_TRUE(oracle.IsValid());
    std::lock_guard<std::mutex> guard(listener.lock);
    ASSERT_EQ(listener.values.size(), 1617u);
    // Only the largest difference is kept, so a single patch more than 1.0 off fails the test,
    // however good the average is.
    double worst = 0;
    for (const auto& [index, value] : listener.values)
        worst = std::max(worst, DeltaE2000(oracle.Lab(cmyk[static_cast<std::size_t>(index)]), value.data()));
    EXPECT_LE(worst, 1.0);
    // The layout the instrument was given is the chart's.
    const RovakLayout layout = rig.sim.Layout();
    EXPECT_DOUBLE_EQ(layout.pageWidth, 297.0);
    EXPECT_DOUBLE_EQ(layout.patchX, 7.5);
    EXPECT_DOUBLE_EQ(layout.rightMarkX, 286.0);
}

TEST(Rovak, UploadCommandSequences)
{
    // 812 patches fill exactly one page of 28 x 29, the 1C and 1D in the expected commands.
    CGridPatchChart::Layout layout = MarkedLayout(812);
    // The sizes differ from one another, so two swapped fields show up in the command list. On
    // this narrower page the right mark ends beyond the edge: 215.9 - (286 + 6) = -76.1, which
    // puts a negative number into "SRTX".
    layout.pageWidth = 215.9;
    layout.pageHeight = 279.4;
    layout.patchX = 6.35;
    layout.patchY = 12.7;
    layout.gapX = 0.5;
    layout.originX = 10.0;
    layout.originY = 20.0;
    CGridPatchChart chart(layout);
    RovakSimOptions options;
    // Three stored targets call for three "SDTX" commands, 00 to 02; no stored programs means both
    // "MATX" are sent.
    options.storedTargets = 3;
    options.programs = 0;
    RovakRig rig(options);
    CRovak rovak(rig.services);
    ASSERT_EQ(rovak.Open(0, 0, 'N', 8, 1), 1);
    EXPECT_EQ(rig.sim.Commands(), (std::vector<std::string>{"CE", "0204CF", "0102CF", "010FCF", "0008CF", "0007CF",
                                                            "0906CF", "0209CF", "0103CF"}));
    rovak.SetLogFolder(rig.logFolder.string());
    rig.sim.ClearCommands();
    ASSERT_TRUE(CRovak::UploadTargetDefinition(&rovak, 0, &chart)) << rovak.GetErrorText();
    // Arguments stand before the command letters with nothing between them, so each number must
    // fill its seven characters exactly. "6.3500012.7000" is 6.35000 followed by 12.7000; one
    // character more or less would shift the fields after it.
    const std::vector<std::string> expected = {
        "SNTX", "00SDTX", "01SDTX", "02SDTX", "CE", "01HBTX", "NorvelHMTX", "ProfilerTargetHDTX", "01HFTX",
        "00SATX", "279.400SHTX", "215.900SWTX",
        // W - (Rx + Rw), H - (Ly + Lh), Lx, Ly
        "-76.100272.4005.000004.0000000SRTX",
        "0000GATX", "PageGrid0000GITX", "1C0000GCTX", "1D0000GRTX", "20.00000000GTTX", "10.00000000GLTX",
        "12.70000000PHTX", "6.350000000PWTX", "0.000000000PGTX", "0.500000000PSTX",
        "0000AATX", "PATCH_BAR0000ASTX", "6.3500012.70005.000004.000000000ARTX", "AMARK10000AITX",
        "0100AATX", "PATCH_BAR0100ASTX", "6.3500012.7000286.0004.000000100ARTX", "AMARK20100AITX",
        "MNTX", "00MATX", "AlignOnMarks \"AMARK1\" \"AMARK2\"00MCTX", "01MATX",
        "ScanGridAlign \"PageGrid\"01MCTX", "01PB", "DTTX", "ST"};
    EXPECT_EQ(rig.UploadCommands(), expected);

    // One stored program skips both "MATX" but keeps both "MCTX"; a plain mark pattern.
    layout.markPatternFlag = true;
    // With the pattern flag set, "ASTX" carries no pattern name: "0000ASTX" instead of
    // "PATCH_BAR0000ASTX".
    CGridPatchChart plain(layout);
    rig.sim.ChangeOptions([](RovakSimOptions& o) { o.programs = 1; });
    rig.sim.ClearCommands();
    ASSERT_TRUE(CRovak::UploadTargetDefinition(&rovak, 0, &plain));
    const auto commands = rig.UploadCommands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "00MATX"), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "01MATX"), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ScanGridAlign \"PageGrid\"01MCTX"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "0000ASTX"), 1);
    EXPECT_EQ(commands[1], "CE"); // nothing stored any more: no "SDTX"
}

TEST(Rovak, RefusedUploadsSendNothingMalformed)
{
    RovakRig rig;
    CRovak rovak(rig.services);
    ASSERT_EQ(rovak.Open(0, 0, 'N', 8, 1), 1);
    rovak.SetLogFolder(rig.logFolder.string());
    CGridPatchChart marked(MarkedLayout(812));

    // "ST" without its confirmation fails and leaves the log alone.
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the upload starts.
        std::ofstream(rig.logFolder / "StoreTDL.txt") << "earlier";
        rig.sim.ChangeOptions([](RovakSimOptions& o) { o.confirmStore = false; });
        EXPECT_FALSE(CRovak::UploadTargetDefinition(&rovak, 0, &marked));
        EXPECT_EQ(rovak.GetErrorCode(), kRovakNotStored);
        EXPECT_EQ(rig.Log(), "earlier");
        // Confirmation is switched on again so that the cases below fail for their own reason and
        // not for this one.
        rig.sim.ChangeOptions([](RovakSimOptions& o) { o.confirmStore = true; });
    }
    struct Case
    {
        const char* what;
        int storedTargets;
        CGridPatchChart::Layout layout;
        int code;
    };
    CGridPatchChart::Layout wide = MarkedLayout(812);
    // Nine digits before the point cannot fit a field of seven characters.
    wide.pageWidth = 123456789.0;
    CGridPatchChart::Layout noMarks = TwoPageLayout(812);
    CGridPatchChart::Layout nan = MarkedLayout(812);
    nan.originX = std::nan("");
    // 300 rows need a count above 255, the largest that two hex digits hold; the stored count of
    // 300 is refused for the same reason.
    CGridPatchChart::Layout manyRows = MarkedLayout(300 * 29);
    manyRows.rowsPerPage = 300;
    const Case cases[] = {
        {"stored count 300", 300, MarkedLayout(812), kRovakBadCount},
        {"stored count -1", -1, MarkedLayout(812), kRovakBadCount},
        {"page too wide", 0, wide, kRovakBadNumber},
        {"no marks", 0, noMarks, kRovakNoMarks},
        {"not a number", 0, nan, kRovakBadNumber},
        {"300 rows", 0, manyRows, kRovakBadCount},
    };
    for (const Case& c : cases) {
        rig.sim.ChangeOptions([&](RovakSimOptions& o) { o.storedTargets = c.storedTargets; });
        rig.sim.ClearCommands();
        CGridPatchChart chart(c.layout);
        EXPECT_FALSE(CRovak::UploadTargetDefinition(&rovak, 0, &chart)) << c.what;
        EXPECT_EQ(rovak.GetErrorCode(), c.code) << c.what;
        EXPECT_FALSE(rovak.GetErrorText().empty()) << c.what;
        // Only the question "SNTX" may have gone out. No "SDTX" was sent, so a refused upload
        // costs the reader none of its stored targets and leaves no half layout behind.
        for (const std::string& command : rig.sim.Commands())
            EXPECT_TRUE(command == "SNTX") << c.what << ": sent " << command;
    }
    EXPECT_FALSE(CRovak::UploadTargetDefinition(nullptr, 0, &marked));
    // 812 patches fill one page, so page 5 does not exist.
    EXPECT_FALSE(CRovak::UploadTargetDefinition(&rovak, 5, &marked));
}

TEST(Rovak, NumberFields)
{
    struct Case
    {
        double value;
        const char* text; // null: refused
    };
    // A field is seven characters wide, sign and point included, and the decimals take what is
    // left: 12.7 gets four, 6.35 five, -12.5 three. Rounding comes with it, so 6.999999 becomes
    // "7.00000". 1234567 just fits without a point; 12345678 and -1234567 need eight characters
    // and are refused, as are NaN and infinity.
    const Case cases[] = {
        {12.7, "12.7000"},   {279.4, "279.400"}, {6.35, "6.35000"},    {215.9, "215.900"}, {0, "0.00000"},
        {-12.5, "-12.500"},  {1234567, "1234567"}, {12345678, nullptr}, {-1234567, nullptr}, {6.999999, "7.00000"},
        {std::nan(""), nullptr}, {HUGE_VAL, nullptr},
    };
    for (const Case& c : cases) {
        std::string field;
        EXPECT_EQ(CRovak::FormatNumber(c.value, &field), c.text != nullptr) << c.value;
        if (c.text) {
            EXPECT_EQ(field, c.text) << c.value;
        }
    }
    std::string count;
    // Counts are two upper-case hex digits with a leading zero, which limits them to 0 to 255.
    EXPECT_TRUE(CRovak::FormatCount(255, &count));
    EXPECT_EQ(count, "FF");
    EXPECT_TRUE(CRovak::FormatCount(10, &count));
    EXPECT_EQ(count, "0A");
    EXPECT_FALSE(CRovak::FormatCount(256, &count));
    EXPECT_FALSE(CRovak::FormatCount(-1, &count));
}

TEST(Rovak, OpenFailuresAndAPulledCableDuringAScan)
{
    {
        // No simulator is plugged into this transport, so Open finds no device.
        auto transport = std::make_shared<CSimUsbTransport>();
        InstrumentServices services;
        services.usb = transport;
        CRovak rovak(services);
        EXPECT_EQ(rovak.Open(0, 0, 'N', 8, 1), 0);
        EXPECT_EQ(rovak.GetErrorCode(), kQarnErrorNoDevice);
        EXPECT_NE(rovak.GetErrorText().find("Rovak"), std::string::npos);
    }
    RovakRig rig;
    // A start-up command unanswered with an error status still counts; a dropped one fails.
    rig.sim.FailCommand("0906CF", 3);
    CRovak rovak(rig.services);
    ASSERT_EQ(rovak.Open(0, 0, 'N', 8, 1), 1);
    // A second Open starts over.
    ASSERT_EQ(rovak.Open(0, 0, 'N', 8, 1), 1);

    const auto cmyk = LoadFogra39Cmyk();
    CGridPatchChart chart(MarkedLayout(1617));
    std::string why;
    std::shared_ptr<CChartSheet> sheet = CChartSheet::Create(chart, cmyk, ChartSheetOptions{}, &why);
    ASSERT_TRUE(sheet) << why;
    rig.sim.SetSheet(sheet);
    ScanListener listener;
    listener.chart = &chart;
    ASSERT_TRUE(rovak.RegisterListeners(&ScanListener::Callback, &listener));
    // No log folder was set on this driver, and the upload succeeds without one.
    ASSERT_TRUE(CRovak::UploadTargetDefinition(&rovak, 0, &chart));
    // Set after the upload, so that the cable goes during the scan, after 5 of the 28 columns.
    rig.sim.ChangeOptions([](RovakSimOptions& o) { o.pullCableAfterColumns = 5; });
    ASSERT_TRUE(rig.sim.UserScansPage(0));
    ASSERT_TRUE(listener.WaitDone());
    EXPECT_TRUE(listener.failed);
    // After a removal the driver object stays unusable: upload and Abort fail until Open has
    // succeeded again.
    EXPECT_FALSE(CRovak::UploadTargetDefinition(&rovak, 0, &chart));
    EXPECT_EQ(rovak.GetErrorCode(), kQarnErrorRemoved);
    EXPECT_NE(rovak.GetErrorText().find("disconnected"), std::string::npos);
    EXPECT_FALSE(rovak.Abort());
    // Plugged in again: Open works.
    rig.sim.ChangeOptions([](RovakSimOptions& o) { o.pullCableAfterColumns = -1; });
    rig.sim.PlugIn();
    ASSERT_EQ(rovak.Open(0, 0, 'N', 8, 1), 1);
    EXPECT_TRUE(rovak.RegisterListeners(&ScanListener::Callback, &listener));
    // A null callback is refused even on an open reader.
    EXPECT_FALSE(rovak.RegisterListeners(nullptr, nullptr));
}

} // namespace

namespace {

TEST(Rovak, TheSimulatedUserScansEachUploadedPage)
{
    const auto cmyk = LoadFogra39Cmyk();
    CGridPatchChart chart(MarkedLayout(1617));
    std::string why;
    std::shared_ptr<CChartSheet> sheet = CChartSheet::Create(chart, cmyk, ChartSheetOptions{}, &why);
    ASSERT_TRUE(sheet) << why;
    RovakSimOptions options;
    // With this option the simulated user scans unasked once a page is uploaded, so the test never
    // calls UserScansPage.
    options.autoScanDelay = std::chrono::milliseconds(0);
    RovakRig rig(options);
    rig.sim.SetSheet(sheet);
    CRovak rovak(rig.services);
    ASSERT_EQ(rovak.Open(0, 0, 'N', 8, 1), 1);
    ScanListener listener;
    listener.chart = &chart;
    ASSERT_TRUE(rovak.RegisterListeners(&ScanListener::Callback, &listener));
    for (int page = 0; page < 2; ++page) {
        // Has to precede the upload: with no delay the first columns may arrive before
        // UploadTargetDefinition returns, and a later reset would wipe out their count.
        listener.NextPage(page);
        ASSERT_TRUE(CRovak::UploadTargetDefinition(&rovak, page, &chart));
        ASSERT_TRUE(listener.WaitDone());
        EXPECT_FALSE(listener.failed);
    }
    std::lock_guard<std::mutex> guard(listener.lock);
    EXPECT_EQ(listener.values.size(), 1617u);
}

// The sheet as it lies on the reader: moved by (dx, dy) mm from where the
// layout drew it.
class CMovedSheet final : public IPrintedSheet
{
public:
    CMovedSheet(std::shared_ptr<const IPrintedSheet> sheet, double dx, double dy)
        : m_sheet(std::move(sheet)), m_dx(dx), m_dy(dy)
    {
    }
    int GetPageCount() const override { return m_sheet->GetPageCount(); }
    void GetPageSize(double& width, double& height) const override { m_sheet->GetPageSize(width, height); }
    bool MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const override
    {
        // The shift is subtracted because x and y are places on the reader. A mark drawn at 5.0
        // and moved by 2.95 lies at 7.95, and measuring there must look at 7.95 - 2.95 = 5.0 on
        // the sheet.
        return m_sheet->MeasureLab(page, x - m_dx, y - m_dy, apertureMm, lab);
    }

private:
    // Shared, so the sheet lives as long as the wrapper that the simulator holds.
    std::shared_ptr<const IPrintedSheet> m_sheet;
    double m_dx, m_dy;
};

TEST(Rovak, TheSimulatedReaderFindsThePrintedMarks)
{
    const auto cmyk = LoadFogra39Cmyk();
    CGridPatchChart marked(MarkedLayout(1617)), plain(TwoPageLayout(1617));
    std::string why;
    std::shared_ptr<CChartSheet> sheet = CChartSheet::Create(marked, cmyk, ChartSheetOptions{}, &why);
    ASSERT_TRUE(sheet) << why;
    std::shared_ptr<CChartSheet> unmarked = CChartSheet::Create(plain, cmyk, ChartSheetOptions{}, &why);
    ASSERT_TRUE(unmarked) << why;
    RovakLayout layout;
    layout.leftMarkX = 5.0;
    layout.leftMarkY = 4.0;
    layout.rightMarkX = 286.0;
    layout.rightMarkY = 4.0;
    // Shifts go in either direction and up to 29 mm down the page; at 31 mm the marks are no
    // longer found. The last case has no shift but also no marks, so finding nothing there is due
    // to the paper alone.
    const struct
    {
        double dx, dy;
        bool marks, found;
    } cases[] = {
        {0, 0, true, true},         {2.95, 8.8, true, true},    {-3.5, -2.25, true, true},
        {20.0, 29.0, true, true},   {0, 31.0, true, false},     {0, 0, false, false},
    };
    for (const auto& c : cases) {
        CMovedSheet moved(c.marks ? std::shared_ptr<const IPrintedSheet>(sheet) : unmarked, c.dx, c.dy);
        for (int page : {0, 1}) {
            // Start values far from any case, so a search that reports success without setting the
            // shift fails the comparison.
            double dx = -1000, dy = -1000;
            ASSERT_EQ(CRovakSimulator::FindMarks(moved, page, layout, &dx, &dy), c.found) << c.dx << " " << c.dy;
            if (c.found) {
                EXPECT_NEAR(dx, c.dx, 0.01);
                EXPECT_NEAR(dy, c.dy, 0.01);
            }
        }
    }

    // A page laid off its drawn place is read patch for patch; one whose
    // marks are not found ends the scan with an error.
    for (const bool found : {true, false}) {
        RovakRig rig;
        // The unmarked sheet stands for a wrong print only. The driver is still given the marked
        // chart, since it refuses to upload one without marks.
        rig.sim.SetSheet(std::make_shared<CMovedSheet>(found ? std::shared_ptr<const IPrintedSheet>(sheet) : unmarked,
                                                       2.95, 8.8));
        CRovak rovak(rig.services);
        ASSERT_EQ(rovak.Open(0, 0, 'N', 8, 1), 1);
        ScanListener listener;
        listener.chart = &marked;
        ASSERT_TRUE(rovak.RegisterListeners(&ScanListener::Callback, &listener));
        listener.NextPage(1);
        ASSERT_TRUE(CRovak::UploadTargetDefinition(&rovak, 1, &marked)) << rovak.GetErrorText();
        ASSERT_TRUE(rig.sim.UserScansPage(1));
        ASSERT_TRUE(listener.WaitDone());
        std::lock_guard<std::mutex> guard(listener.lock);
        EXPECT_EQ(listener.failed, !found);
        if (!found) {
            // The marks are looked for before the first column is sent, so a failed search hands
            // out no reading at all.
            EXPECT_TRUE(listener.values.empty());
            continue;
        }
        ASSERT_EQ(listener.values.size(), static_cast<std::size_t>(marked.GetPatchesOfPage(1, 0)));
        // Compared with the colour printed for the same index. If the scan ignored the shift of
        // 2.95 and 8.8 mm, it would measure beside the intended places and miss this narrow
        // tolerance.
        for (const auto& [index, value] : listener.values)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(value[static_cast<std::size_t>(k)], sheet->PrintedLab(index)[static_cast<std::size_t>(k)], 0.006)
                    << index;
    }
}

} // namespace

TEST(Rovak, UnplugEventsAsThePageSeesThem)
{
    // Type and id count together: 39 is an unplug as a status event but not as a data event, while
    // a removal event counts with either id. 35 must not match, or the listener would take a
    // normal end of scan for a pulled cable.
    const struct
    {
        int type, id;
        bool unplug;
    } events[] = {
        {kQarnEventRemoved, kQarnRemovedId, true}, {kQarnEventRemoved, 0, true},
        {kQarnEventStatus, 39, true},              {kQarnEventData, 39, false},
        {kQarnEventStatus, 35, false},             {kQarnEventStatus, 33, false},
    };
    for (const auto& e : events) {
        QarnEvent event;
        event.type = e.type;
        event.id = e.id;
        EXPECT_EQ(IsRovakUnplugEvent(event), e.unplug) << e.type << " " << e.id;
    }
}
