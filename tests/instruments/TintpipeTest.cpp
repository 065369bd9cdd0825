// The Tintpipe framing, the library against its simulated instruments on
// pseudo-terminals, and the Strell, Strell transmissive and Ketro drivers
// reading the two-page FOGRA39L chart end to end (checked against lcms2).
#include "instruments/InstrumentIds.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/Ketro.h"
#include "instruments/ScriptedPromptService.h"
#include "instruments/Strell.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "instruments/tintpipe/Tintpipe.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/instruments/CountingClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <thread>

using namespace tintpipe;

namespace {

std::vector<Frame> FeedAll(const std::string& bytes, int* bad = nullptr)
{
    CFrameReader reader;
    std::vector<Frame> frames;
    int broken = 0;
    for (char c : bytes) {
        Frame f;
        const auto r = reader.Feed(c, &f);
        if (r == CFrameReader::Result::Frame)
            frames.push_back(f);
        else if (r == CFrameReader::Result::Bad)
            ++broken;
    }
    if (bad)
        *bad = broken;
    return frames;
}

TEST(TintpipeFrame, RoundTripNoiseAndBrokenFrames)
{
    const std::string a = EncodeFrame(kFrameReply, "L52.10 a-3.20 b4.00");
    const std::string m = EncodeFrame(kFrameMessage, "1,0");
    ASSERT_FALSE(a.empty());
    int bad = 0;
    auto frames = FeedAll("\xff\x7fnoise" + a + "\x03\x03" + m, &bad);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, kFrameReply);
    EXPECT_EQ(frames[0].payload, "L52.10 a-3.20 b4.00");
    EXPECT_EQ(frames[1].payload, "1,0");
    EXPECT_EQ(bad, 0);

    // A broken checksum drops the frame; a new STX inside a frame starts over.
    std::string broken = a;
    broken.back() = broken.back() == '0' ? '1' : '0';
    frames = FeedAll(broken + a.substr(0, 5) + m, &bad);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, kFrameMessage);
    EXPECT_EQ(bad, 2);

    // Payloads that cannot be framed give nothing; escapes carry any byte.
    EXPECT_TRUE(EncodeFrame(kFrameCommand, "a\rb").empty());
    EXPECT_TRUE(EncodeFrame(kFrameCommand, std::string(kMaxPayload + 1, 'x')).empty());
    std::string bytes;
    ASSERT_TRUE(UnescapePayload(EscapePayload("12ABvd\r~\x01"), &bytes));
    EXPECT_EQ(bytes, "12ABvd\r~\x01");
    EXPECT_FALSE(UnescapePayload("ab~4", &bytes));
    EXPECT_FALSE(UnescapePayload("ab~G1", &bytes));
}

TEST(TintpipeFrame, MessagesAndSeededGarbage)
{
    struct Case
    {
        const char* text;
        bool ok;
        int code, value;
    };
    const Case cases[] = {{"1,0", true, 1, 0},   {"3,-2", true, 3, -2}, {"1", false, 0, 0},
                          {",", false, 0, 0},    {"1,x", false, 0, 0},  {"99999999999,1", false, 0, 0},
                          {"1,0,0", false, 0, 0}};
    for (const Case& c : cases) {
        int code = 0, value = 0;
        EXPECT_EQ(ParseMessage(c.text, &code, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(value, c.value);
        }
    }
    // Garbled streams of real frames never give a frame whose checksum failed.
    std::mt19937 random(5);
    const std::string good = EncodeFrame(kFrameReply, "3;95.00,0.50,-2.00;50.00,1.00,2.00;40.00,3.00,4.00");
    int frames = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = good;
        for (int k = 0; k < 3; ++k)
            bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
        for (const Frame& f : FeedAll(bytes)) {
            ++frames;
            EXPECT_LE(f.payload.size(), kMaxPayload);
        }
    }
    EXPECT_LT(frames, 20000);
}

TEST(TintpipeHandshake, AnswersAreFourHexDigitsAndVd)
{
    CKetro ketro;
    char answer[8] = {};
    ASSERT_TRUE(ketro.ComputeAnswer("0123456789", answer));
    EXPECT_EQ(std::strlen(answer), 7u);
    EXPECT_STREQ(answer + 4, "vd\r");
    const std::uint8_t bytes[5] = {0x01, 0x23, 0x45, 0x67, 0x89};
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04Xvd\r", DeriveHandshake(bytes, kHandshakeKey));
    EXPECT_STREQ(answer, expected);
    EXPECT_TRUE(ketro.ComputeAnswer("abcdefABCD", answer)); // either case of hex
    for (const char* bad : {"012345678", "01234567890", "01234567xz", ""})
        EXPECT_FALSE(ketro.ComputeAnswer(bad, answer)) << bad;
    EXPECT_EQ(ketro.DeriveAnswer("0123456g89"), 0xFFFF);
    char hex[5];
    ketro.FormatHex16(0x0a1f, hex);
    EXPECT_STREQ(hex, "0A1F");
}

// A chart, its printed sheet and simulated services for one instrument id.
class TintpipeRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CKetro::ForgetCalibration();
        cmyk = LoadFogra39Cmyk();
        ASSERT_EQ(cmyk.size(), 1617u);
        chart = std::make_unique<CGridPatchChart>(TwoPageLayout(1617));
        ChartSheetOptions options;
        options.noise = 0.15;
        std::string why;
        sheet = CChartSheet::Create(*chart, cmyk, options, &why);
        ASSERT_TRUE(sheet) << why;
        oracle = std::make_unique<CLcmsOracle>(sheet->ReferenceProfilePath());
        ASSERT_TRUE(oracle->IsValid());
    }

    InstrumentServices Services(int id, const IPatchChart* layout = nullptr)
    {
        InstrumentConfig config;
        config.simulate = true;
        InstrumentServices services =
            MakeInstrumentServices(config, id, &prompts, sheet, layout ? layout : chart.get());
        EXPECT_NE(SimulatedTintpipePortsOf(services), nullptr);
        return services;
    }

    CTintpipeSimulator* Sim(const InstrumentServices& services, int port)
    {
        return SimulatedTintpipePortsOf(services)->Simulator(port);
    }

    double DeltaE(long index, const double* lab) const
    {
        return DeltaE2000(oracle->Lab(cmyk[static_cast<std::size_t>(index)]), lab);
    }

    std::vector<std::array<double, 4>> cmyk;
    std::unique_ptr<CGridPatchChart> chart;
    std::shared_ptr<CChartSheet> sheet;
    std::unique_ptr<CLcmsOracle> oracle;
    CScriptedPromptService prompts;
};

// The measuring thread's order for a strip reader: page by page, strip by strip.
double ReadAllStrips(CSpectroPhotometer& driver, const IPatchChart& chart, const std::function<double(long, const double*)>& deltaE)
{
    double worst = 0;
    const long perRow = chart.GetPatchesPerRow(-1);
    const long total = chart.GetPatchCount(0);
    int page = -1;
    volatile int abandon = 0;
    for (long first = 0; first < total; first += perRow) {
        const int p = chart.GetPageOfPatch(first);
        if (p != page) {
            page = p;
            driver.SetPage(page + 1);
            for (int stage = 0; stage < 4; ++stage)
                EXPECT_NE(driver.PrepareTarget(stage), 0) << driver.GetErrorText();
        }
        if (driver.InitializeStrip(first, &abandon) != 1) {
            ADD_FAILURE() << "strip at " << first << ": " << driver.GetErrorCode() << " " << driver.GetErrorText();
            return 1e9;
        }
        for (long i = first; i < std::min(total, first + perRow); ++i) {
            double lab[3] = {};
            EXPECT_EQ(driver.TakeReading(i, lab), 1);
            worst = std::max(worst, deltaE(i, lab));
        }
    }
    return worst;
}

TEST_F(TintpipeRun, StrellReadsTheTwoPageChartStripByStrip)
{
    InstrumentServices services = Services(kInstrumentStrell);
    auto driver = CreateSpectroPhotometer(kInstrumentStrell, 3, services);
    ASSERT_TRUE(dynamic_cast<CStrell*>(driver.get()));
    ASSERT_EQ(driver->Open(3, 9600, 'N', 8, 1), 1) << driver->GetErrorText();
    ASSERT_EQ(driver->Calibrate(), 1); // the picture dialog answered Calibrate
    EXPECT_EQ(prompts.RequestIds(), std::vector<long>{-573});
    EXPECT_EQ(Sim(services, 3)->Calibrations(), 2); // "CR" and "CM"
    driver->SetTarget(chart.get());
    const double worst = ReadAllStrips(*driver, *chart, [this](long i, const double* lab) { return DeltaE(i, lab); });
    EXPECT_LE(worst, 1.0);
    // 1617 = 55 full strips of 29 and a last one of 22: a definition at each
    // page's start and one for the last strip.
    const auto definitions = Sim(services, 3)->Definitions();
    ASSERT_EQ(definitions.size(), 3u);
    EXPECT_EQ(definitions[0], "DS0,030,010.00,000.00,0000,09");
    EXPECT_EQ(definitions[1], "DS0,030,010.00,000.00,0000,09");
    EXPECT_EQ(definitions[2], "DS0,023,010.00,000.00,0000,09");
}

TEST_F(TintpipeRun, StrellTransmissiveLeadersAndCalibration)
{
    CGridPatchChart::Layout layout;
    layout.patches = 50;
    layout.patchesPerRow = 12;
    layout.rowsPerPage = 10;
    layout.patchY = 6.5;
    layout.gapX = 1.25;
    CGridPatchChart small(layout);
    InstrumentServices services = Services(kInstrumentStrellTransmissive, &small);
    CStrellT driver(services);
    ASSERT_EQ(driver.Open(1, 9600, 'N', 8, 1), 1) << driver.GetErrorText();
    EXPECT_EQ(driver.Calibrate(), 1);
    EXPECT_EQ(prompts.RequestIds(), (std::vector<long>{-573, -574}));
    EXPECT_EQ(Sim(services, 1)->Calibrations(), 8); // CR CM, 00PB 01CT 01PB, 00PB 00CT 01PB
    driver.SetTarget(&small);
    struct Step
    {
        long index;
        int count, leader;
        bool sends;
    };
    // T = 50, C = 12: patch 48 is in the last strip of 2; 47 and 46 share a full strip.
    const Step steps[] = {{48, 3, int((1.25 + 6.5) * 10) + 30, true}, {47, 13, 30, true}, {46, 13, 30, false},
                          {49, 3, 107, true}};
    for (const Step& s : steps) {
        Sim(services, 1)->ClearReceived();
        EXPECT_EQ(driver.SetupStrip(s.index), 0) << driver.GetErrorText();
        EXPECT_EQ(driver.StripPatchCount(), s.count) << s.index;
        EXPECT_EQ(driver.Leader(), s.leader) << s.index;
        EXPECT_EQ(Sim(services, 1)->Definitions().size(), s.sends ? 1u : 0u) << s.index;
    }
    EXPECT_EQ(Sim(services, 1)->Definitions().size(), 1u);
    EXPECT_EQ(Sim(services, 1)->Definitions()[0], "DS1,003,006.50,001.25,0107,09");
}

TEST_F(TintpipeRun, StrellSkipStopsAndEndsOfStrips)
{
    InstrumentServices services = Services(kInstrumentStrell);
    CStrell driver(services);
    ASSERT_EQ(driver.Open(2, 9600, 'N', 8, 1), 1);
    prompts.PushResult(kPromptCancel); // Skip
    EXPECT_EQ(driver.Calibrate(), 1);
    EXPECT_TRUE(driver.CalibrationSkipped());
    EXPECT_EQ(Sim(services, 2)->Calibrations(), 0);

    // No chart: 258. Values asked before a strip: 0.
    volatile int abandon = 0;
    EXPECT_EQ(driver.InitializeStrip(0, &abandon), 0);
    EXPECT_EQ(driver.GetErrorCode(), 258);
    double lab[3] = {};
    EXPECT_EQ(driver.TakeReading(0, lab), 0);

    driver.SetTarget(chart.get());
    ASSERT_EQ(driver.PrepareTarget(3), 1);
    ASSERT_EQ(driver.InitializeStrip(0, &abandon), 1) << driver.GetErrorText();
    for (long i = 0; i < 29; ++i)
        ASSERT_EQ(driver.TakeReading(i, lab), 1);
    // Past the strip's end: 128, 0, 0 and success.
    ASSERT_EQ(driver.TakeReading(29, lab), 1);
    EXPECT_EQ(lab[0], 128);
    EXPECT_EQ(lab[1], 0);
    EXPECT_EQ(lab[2], 0);

    // The user stops while the reader waits for a strip: 260 at once.
    Sim(services, 2)->SetNextPatch(1617); // the user has nothing more to feed
    ASSERT_EQ(driver.InitializeStrip(29, &abandon), 1); // the strip fed after the first
    CManualResetEvent stop;
    driver.SetStopEvent(&stop);
    int result = -1;
    const auto started = std::chrono::steady_clock::now();
    std::thread reading([&] { result = driver.InitializeStrip(58, &abandon); });
    stop.Set();
    reading.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(driver.GetErrorCode(), 260);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    // A set abandon flag gives up before anything is sent.
    stop.Reset();
    abandon = 1;
    EXPECT_EQ(driver.InitializeStrip(58, &abandon), 0);
}

// The Ketro: calibration once per run, the user's button, the handshake, Lab.
TEST_F(TintpipeRun, KetroReadsPatchesAfterItsHandshake)
{
    InstrumentServices services = Services(kInstrumentKetro);
    auto driver = CreateSpectroPhotometer(kInstrumentKetro, 4, services);
    auto* ketro = dynamic_cast<CKetro*>(driver.get());
    ASSERT_TRUE(ketro);
    ASSERT_EQ(ketro->Open(4, 9600, 'N', 8, 1), 1) << ketro->GetErrorText();
    ASSERT_EQ(ketro->Initialize(), 1);
    EXPECT_EQ(ketro->IsCalibrated(), 0);
    EXPECT_EQ(ketro->Calibrate(), 1); // the plaque read ends the dialog
    EXPECT_EQ(ketro->IsCalibrated(), 1);
    ASSERT_FALSE(prompts.Requests().empty());
    EXPECT_EQ(prompts.Requests()[0].dialogId, kDialogKetroCalibrate);
    EXPECT_EQ(prompts.Requests()[0].pollIntervalMs, 200);
    driver->SetTarget(chart.get());
    for (long i = 0; i < 12; ++i) {
        double lab[3] = {};
        ASSERT_EQ(ketro->TakeReading(i, lab), 1) << ketro->GetErrorText();
        EXPECT_LE(DeltaE(i, lab), 1.0) << i;
    }
    // Each reading beeps through the prompt service.
    long beeps = 0;
    for (const PromptRequest& r : prompts.Requests())
        beeps += r.kind == PromptRequest::Kind::Beep;
    EXPECT_EQ(beeps, 12);
    // The button is armed again after every reading: "2PB", the exchange, "3PB".
    ASSERT_TRUE(Sim(services, 4)->Settle());
    const auto sent = Sim(services, 4)->Received();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "D:3PB"), 13);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "D:2PB"), 12);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "0SR"), 12);

    // A second driver in the same run is calibrated already.
    CKetro second(services);
    EXPECT_EQ(second.IsCalibrated(), 1);
}

TEST_F(TintpipeRun, TheSimulatedUserReadsWhatThePageFrames)
{
    // Strips and patches asked for out of order: the user feeds and reads
    // what the page's frame shows, not what follows the last one.
    std::atomic<long> framed{0};
    InstrumentConfig config;
    config.simulate = true;
    config.framedPatch = [&framed] { return framed.load(); };
    const struct
    {
        int id;
        std::vector<long> firsts;
        long length;
    } cases[] = {{kInstrumentStrell, {29 * 7, 0, 29 * 20}, 29}, {kInstrumentKetro, {900, 5, 1616}, 1}};
    for (const auto& c : cases) {
        InstrumentServices services = MakeInstrumentServices(config, c.id, &prompts, sheet, chart.get());
        auto driver = CreateSpectroPhotometer(c.id, 2, services);
        ASSERT_TRUE(driver);
        ASSERT_EQ(driver->Open(2, 9600, 'N', 8, 1), 1) << driver->GetErrorText();
        if (c.id == kInstrumentKetro) {
            ASSERT_EQ(driver->Initialize(), 1);
        }
        ASSERT_EQ(driver->Calibrate(), 1) << driver->GetErrorText();
        driver->SetTarget(chart.get());
        if (c.id == kInstrumentStrell) {
            driver->SetPage(1);
            for (int stage = 0; stage < 4; ++stage)
                EXPECT_NE(driver->PrepareTarget(stage), 0) << driver->GetErrorText();
        }
        volatile int abandon = 0;
        for (long first : c.firsts) {
            framed = first;
            if (c.id == kInstrumentStrell) {
                ASSERT_EQ(driver->InitializeStrip(first, &abandon), 1) << first << " " << driver->GetErrorText();
            }
            for (long i = first; i < first + c.length; ++i) {
                double lab[3] = {};
                ASSERT_EQ(driver->TakeReading(i, lab), 1) << i << " " << driver->GetErrorText();
                EXPECT_LE(DeltaE(i, lab), 1.0) << i;
            }
        }
    }
}

TEST_F(TintpipeRun, StrellFailsAStripThatWasNotPrintedInsteadOfInventingIt)
{
    // Page 2 of the chart is missing from the paper: its strips are no
    // readings, and the driver says so rather than handing out values.
    std::atomic<long> framed{0};
    InstrumentConfig config;
    config.simulate = true;
    config.framedPatch = [&framed] { return framed.load(); };
    auto printed = std::make_shared<CFirstSheetsOnly>(sheet, 1);
    InstrumentServices services = MakeInstrumentServices(config, kInstrumentStrell, &prompts, printed, chart.get());
    CStrell driver(services);
    ASSERT_EQ(driver.Open(1, 9600, 'N', 8, 1), 1) << driver.GetErrorText();
    driver.SetTarget(chart.get());
    ASSERT_EQ(driver.PrepareTarget(3), 1) << driver.GetErrorText();
    volatile int abandon = 0;
    ASSERT_EQ(driver.InitializeStrip(0, &abandon), 1) << driver.GetErrorText();
    const long second = chart->GetPatchesOfPage(0, 0); // the first patch of page 2
    framed = second;
    EXPECT_EQ(driver.InitializeStrip(second, &abandon), 0);
    EXPECT_NE(driver.GetErrorCode(), 0);
    EXPECT_FALSE(driver.GetErrorText().empty());
    double lab[3] = {};
    EXPECT_EQ(driver.TakeReading(second, lab), 1);
    EXPECT_EQ(lab[0], 128); // nothing of the failed strip is handed out
}

TEST_F(TintpipeRun, StrellThatSendsNoStripEndsItsWaitAndSaysSo)
{
    // The user never feeds a strip: after the strip wait on the driver's
    // clock the wait ends with its own code and words, not silence.
    CCountingClock clock;
    InstrumentServices services = Services(kInstrumentStrell);
    services.clock = &clock;
    CStrell driver(services);
    CManualResetEvent stop;
    driver.SetStopEvent(&stop);
    ASSERT_EQ(driver.Open(1, 9600, 'N', 8, 1), 1) << driver.GetErrorText();
    driver.SetTarget(chart.get());
    Sim(services, 1)->SetNextPatch(1617); // nothing left to feed
    ASSERT_EQ(driver.PrepareTarget(3), 1) << driver.GetErrorText();
    volatile int abandon = 0;
    bool waited = false;
    EXPECT_EQ(ResultAfterWait(clock, std::chrono::milliseconds(kStrellStripWaitMs),
                              [&] { return driver.InitializeStrip(0, &abandon); }, stop, &waited),
              0);
    EXPECT_TRUE(waited); // still waiting within the time
    EXPECT_EQ(driver.GetErrorCode(), kStrellNoStrip);
    EXPECT_NE(driver.GetErrorText().find("no strip came"), std::string::npos) << driver.GetErrorText();
}

TEST_F(TintpipeRun, KetroCalibrationErrorsAskRetryOrCancel)
{
    InstrumentConfig config;
    config.simulate = true;
    config.tintpipe.calibrationError = 3; // every plaque reading fails
    InstrumentServices services = MakeInstrumentServices(config, kInstrumentKetro, &prompts, sheet, chart.get());
    CKetro ketro(services);
    ASSERT_EQ(ketro.Open(1, 9600, 'N', 8, 1), 1);
    // The dialog polls until the failed calibration comes; 2117: Retry once, then Cancel.
    prompts.Push([](const PromptRequest&, const PromptPoll& poll) {
        return CScriptedPromptService::PollUntilPressed(poll);
    });
    prompts.PushResult(kPromptRetry);
    prompts.PushResult(kPromptCancel);
    EXPECT_EQ(ketro.Calibrate(), 1); // returns 1 either way
    EXPECT_EQ(ketro.IsCalibrated(), 0);
    EXPECT_EQ(prompts.RequestIds(), (std::vector<long>{-kDialogKetroCalibrate, IDS_KETRO_CALIBRATE_ERROR,
                                                       IDS_KETRO_CALIBRATE_ERROR}));
    ASSERT_TRUE(Sim(services, 1)->Settle());
    const auto sent = Sim(services, 1)->Received(); // "\r" after each failure and at the end
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "D:1CA"), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "D:\r"), 3);

    // Skip: "\r" and not calibrated.
    CKetro::ForgetCalibration();
    prompts.PushResult(kPromptCancel);
    EXPECT_EQ(ketro.Calibrate(), 1);
    EXPECT_EQ(ketro.IsCalibrated(), 0);
}

TEST_F(TintpipeRun, KetroRepliesThatCannotBeUsed)
{
    InstrumentServices services = Services(kInstrumentKetro);
    CKetro ketro(services);
    ASSERT_EQ(ketro.Open(2, 9600, 'N', 8, 1), 1);
    ketro.Initialize();
    CTintpipeSimulator* sim = Sim(services, 2);
    struct Case
    {
        TintpipeFault fault;
        int code;
    };
    const Case cases[] = {
        {{"0SR", TintpipeFaultKind::CustomReply, 1, "L52.10 a-3.20"}, 772},   // no b
        {{"0SR", TintpipeFaultKind::CustomReply, 1, "b1 a2 L3"}, 772},        // out of order
        {{"answer", TintpipeFaultKind::RefuseHandshake, 1, ""}, 773},
        {{"GP", TintpipeFaultKind::CustomReply, 1, "12345"}, 773},            // a short challenge
        {{"GP", TintpipeFaultKind::CustomReply, 1, "12345678ZZ"}, 773},       // not hex
        {{"0SR", TintpipeFaultKind::ErrorReply, 1, ""}, TP_ERR_INSTRUMENT},
        {{"GP", TintpipeFaultKind::Garbage, 1, ""}, 0},                       // noise before the reply is skipped
        {{"0SR", TintpipeFaultKind::BadChecksum, 1, ""}, TP_ERR_TIMEOUT},
    };
    prompts.PushResult(kPromptCancel); // Skip the calibration, then the page's "ready"
    ketro.Calibrate();
    prompts.Ask(PromptRequest::Message(IDS_KETRO_READY), {}, nullptr);
    long patch = 0;
    for (const Case& c : cases) {
        sim->AddFault(c.fault);
        double lab[3] = {-1, -1, -1};
        const int result = ketro.TakeReading(patch++, lab);
        EXPECT_EQ(result, c.code == 0 ? 1 : 0) << c.fault.text << " " << ketro.GetErrorText();
        if (c.code != 0) {
            EXPECT_EQ(ketro.GetErrorCode(), c.code) << c.fault.text;
            EXPECT_FALSE(ketro.GetErrorText().empty());
        }
        // The instrument is always armed again for the next reading, once.
        ASSERT_TRUE(sim->Settle());
        const auto sent = sim->Received();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "D:3PB"), patch + 1) << c.fault.text;
    }
    // The user's next reading is under way once the button is armed; the one after fails.
    sim->AddFault({"read", TintpipeFaultKind::ReadingError, 1, ""});
    double lab[3] = {};
    EXPECT_EQ(ketro.TakeReading(patch++, lab), 1);
    EXPECT_EQ(ketro.TakeReading(patch++, lab), 0);
    EXPECT_EQ(ketro.GetErrorCode(), TP_ERR_INSTRUMENT);
    EXPECT_NE(ketro.GetErrorText().find("reading error 5"), std::string::npos);
}

TEST_F(TintpipeRun, PulledCableAndMissingInstrumentsEndAtOnce)
{
    InstrumentServices services = Services(kInstrumentStrell);
    CStrell strell(services);
    ASSERT_EQ(strell.Open(1, 9600, 'N', 8, 1), 1);
    strell.SetTarget(chart.get());
    ASSERT_EQ(strell.PrepareTarget(3), 1);
    volatile int abandon = 0;
    ASSERT_EQ(strell.InitializeStrip(0, &abandon), 1);
    // The cable goes while the reader waits for the next strip.
    Sim(services, 1)->SetNextPatch(1617);
    ASSERT_EQ(strell.InitializeStrip(29, &abandon), 1);
    Sim(services, 1)->PullCable();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(strell.InitializeStrip(58, &abandon), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(strell.GetErrorCode(), TP_ERR_DISCONNECTED);
    EXPECT_NE(strell.GetErrorText().find("simulated COM1"), std::string::npos) << strell.GetErrorText();

    // A Ketro driver on the Strell is no Ketro; a port without a device fails to open.
    CKetro ketro(Services(kInstrumentStrell));
    EXPECT_EQ(ketro.Open(2, 9600, 'N', 8, 1), 0);
    EXPECT_EQ(ketro.GetErrorCode(), TP_ERR_NO_INSTRUMENT);
    EXPECT_NE(ketro.GetErrorText().find("Ketro"), std::string::npos);
    InstrumentConfig real;
    real.portPaths[0] = "/dev/ttyUSB-absent";
    CStrell absent(MakeInstrumentServices(real, kInstrumentStrell, &prompts));
    EXPECT_EQ(absent.Open(1, 9600, 'N', 8, 1), 0);
    EXPECT_EQ(absent.GetErrorCode(), TP_ERR_PORT);
    EXPECT_NE(absent.GetErrorText().find("/dev/ttyUSB-absent"), std::string::npos);
}

TEST_F(TintpipeRun, LibraryRefusesWhatItCannotSend)
{
    InstrumentServices services = Services(kInstrumentStrell);
    CTintpipe library(services.ports, services.timeouts);
    EXPECT_EQ(library.TPOpenConnection(0), TP_ERR_NOT_INITIALIZED);
    EXPECT_EQ(library.InitTintpipe(3), TP_ERR_BAD_KIND);
    ASSERT_EQ(library.InitTintpipe(kTintpipeStrell), 0);
    ASSERT_EQ(library.TPOpenConnection(0), 0) << library.LastErrorText();
    struct Case
    {
        int patches;
        double length, gap;
        int leader, number, flags, code;
    };
    const Case cases[] = {
        {30, 10.0, 0.0, 0, 0, 9, 0},         {999, 6.0, 1.0, 9999, 9, 99, 0},
        {1000, 10.0, 0.0, 0, 0, 9, TP_ERR_ARGUMENT}, {0, 10.0, 0.0, 0, 0, 9, TP_ERR_ARGUMENT},
        {30, 1000.0, 0.0, 0, 0, 9, TP_ERR_ARGUMENT}, {30, 0.0, 0.0, 0, 0, 9, TP_ERR_ARGUMENT},
        {30, 10.0, -1.0, 0, 0, 9, TP_ERR_ARGUMENT},  {30, 10.0, 0.0, 10000, 0, 9, TP_ERR_ARGUMENT},
        {30, 10.0, 0.0, 0, 10, 9, TP_ERR_ARGUMENT},  {30, 10.0, 0.0, 0, 0, 100, TP_ERR_ARGUMENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(library.TPSetStripDefinition(c.patches, c.length, c.gap, c.leader, c.number, c.flags), c.code)
            << c.patches << " " << c.length;
    EXPECT_EQ(library.TPSetActiveStripDef(5), TP_ERR_ARGUMENT); // never defined
    // A reply that does not fit the caller's buffer is an error, terminated inside it.
    char reply[4] = {'x', 'x', 'x', 'x'};
    int length = sizeof reply;
    EXPECT_EQ(library.TPSendCmdRcvResp("ID", 2, reply, &length, -1, 1000), TP_ERR_REPLY_TOO_LONG);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(reply[0], '\0');
    char big[64];
    length = sizeof big;
    ASSERT_EQ(library.TPSendCmdRcvResp("ID", 2, big, &length, -1, 1000), 0);
    EXPECT_STREQ(big, "STRELL 1.0");
    EXPECT_EQ(length, 10);
    // A short strip is refused, not read past its end.
    ASSERT_EQ(library.TPSetStripDefinition(30, 10.0, 0.0, 0, 0, 9), 0);
    ASSERT_EQ(library.TPSetActiveStripDef(0), 0);
    int code = 0, value = 0;
    while (!library.TPCheckForMessageCode(&code, &value))
        ASSERT_EQ(library.TPWaitForInput(20), 0);
    Sim(services, 1)->AddFault({"strip", TintpipeFaultKind::ShortStrip, 1, ""});
    std::vector<double> values(90, -7.0);
    TPLabStrip strip;
    strip.count = 30;
    strip.values = values.data();
    EXPECT_EQ(library.TPGetLabStrip(4, &strip), TP_ERR_SHORT_STRIP);
    // The texts of the codes.
    char shortText[16], longText[128];
    EXPECT_EQ(library.TPGetMessageForErrorCode(TP_ERR_DISCONNECTED, shortText, sizeof shortText, longText,
                                               sizeof longText), 0);
    EXPECT_STREQ(longText, "the instrument was disconnected");
    EXPECT_NE(library.TPGetMessageForErrorCode(4711, shortText, sizeof shortText, longText, sizeof longText), 0);
}

} // namespace
