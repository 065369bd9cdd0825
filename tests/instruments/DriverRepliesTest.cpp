// Drivers against replies from an in-memory line: answers that only some
// drivers accept, and a great many random and damaged replies, which must
// only ever give failure codes (the sanitizer build watches for reads past
// a buffer and undefined behaviour).
#include "instruments/HaldenHand.h"
#include "instruments/HaldenScan.h"
#include "instruments/HaldenScanT.h"
#include "instruments/ScriptedPromptService.h"
#include "instruments/sim/GridPatchChart.h"
#include "instruments/sim/HaldenSimulator.h"
#include "platform/PseudoTerminal.h"
#include "tests/instruments/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

using namespace std::chrono_literals;

namespace {

// Answers like the simulated instrument, with chosen replies put in place.
struct ScriptedRig
{
    CHaldenSimulator answers; // not started: used only for its answers
    // Keyed by the whole command line without its line end. It is searched at each command, so a
    // test can add entries after Open and they hold from the next command on.
    std::map<std::string, std::string> replace;
    std::shared_ptr<CScriptedPorts> ports;
    CScriptedPromptService prompts;
    CManualWaitClock clock;
    InstrumentServices services;
    CManualResetEvent stop;

    // The port callback captures this, and the services point at the rig's prompts and clock. So a
    // rig must stay where it was built and outlive its driver; the tests declare it first for that
    // reason.
    explicit ScriptedRig(HaldenSimMode mode) : answers(Options(mode))
    {
        ports = std::make_shared<CScriptedPorts>([this](const std::string& line) {
            auto it = replace.find(line);
            return (it != replace.end() ? it->second : answers.Answer(line)) + "\r\n";
        });
        services.ports = ports;
        services.prompts = &prompts;
        services.clock = &clock;
    }
    // Static because it runs while answers, the first member, is being built, when the other
    // members don't exist yet.
    static HaldenSimOptions Options(HaldenSimMode mode)
    {
        HaldenSimOptions o;
        o.mode = mode;
        return o;
    }
};

} // namespace

TEST(HaldenReplies, StatusFiftyThreePassesOnlyTheTransmissiveCheck)
{
    for (const bool transmissive : {false, true}) {
        ScriptedRig rig(transmissive ? HaldenSimMode::TransmissiveTable : HaldenSimMode::ReflectiveTable);
        // Both drivers get the same status for the same command, so a different outcome can come
        // only from how each driver judges it.
        rig.replace["; 90 1 4 5"] = "; 37 53";
        std::unique_ptr<CSpectroPhotometer> driver;
        if (transmissive)
            driver = std::make_unique<CHaldenScanT>(rig.services);
        else
            driver = std::make_unique<CHaldenScan>(rig.services);
        ASSERT_EQ(driver->Open(1, 9600, 'N', 8, 1), 1);
        EXPECT_EQ(driver->Initialize(), transmissive ? 1 : 0);
        EXPECT_EQ(driver->GetErrorCode(), transmissive ? 0 : kHaldenBadAnswer);
    }
}

TEST(HaldenReplies, AReadingWithoutAllThreeValuesFails)
{
    struct Case
    {
        HaldenSimMode mode;
        const char* reply;
        int result, code;
    };
    // The same shortage gives a different code by driver: two values out of three are
    // kHaldenNoInstrument for the spot instrument and kHaldenNotAReading for the tables. "inf" is
    // refused although it parses as a number, and so is 1e999, which is too large for a double and
    // would turn into infinity.
    const Case cases[] = {
        {HaldenSimMode::Spot, "; 187 9 1 50.00 1.00", 0, kHaldenNoInstrument},
        {HaldenSimMode::Spot, "; 187 9 1 50.00 1.00 2.00", 1, 0},
        {HaldenSimMode::ReflectiveTable, "; 187 9 1 50.00", 0, kHaldenNotAReading},
        {HaldenSimMode::ReflectiveTable, "; 187 9 1 50.00 inf 2", 0, kHaldenNotAReading},
        {HaldenSimMode::TransmissiveTable, "; 187 9", 0, kHaldenNotAReading},
        {HaldenSimMode::TransmissiveTable, "; 187 9 1 1e999 0 0", 0, kHaldenNotAReading},
    };
    // Two rows of five hold all ten patches on one page, so patch 0, read below, is on the chart.
    CGridPatchChart::Layout layout;
    layout.patches = 10;
    layout.rowsPerPage = 2;
    layout.patchesPerRow = 5;
    const CGridPatchChart chart(layout);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedRig rig(c.mode);
        std::unique_ptr<CSpectroPhotometer> driver;
        if (c.mode == HaldenSimMode::Spot)
            driver = std::make_unique<CHaldenHand>(rig.services);
        else if (c.mode == HaldenSimMode::TransmissiveTable)
            driver = std::make_unique<CHaldenScanT>(rig.services);
        else
            driver = std::make_unique<CHaldenScan>(rig.services);
        driver->SetTarget(&chart);
        ASSERT_EQ(driver->Open(1, 9600, 'N', 8, 1), 1);
        rig.replace["; 186 9 1"] = c.reply;
        rig.replace["; 7"] = "; 8 1"; // a measurement was taken
        // -7 occurs in none of the replies. A driver that stored values while still parsing "50.00
        // 1.00" would leave 50 in lab[0] and be caught below.
        double lab[3] = {-7, -7, -7};
        EXPECT_EQ(driver->TakeReading(0, lab), c.result);
        EXPECT_EQ(driver->GetErrorCode(), c.code);
        if (c.result == 0) {
            EXPECT_EQ(lab[0], -7); // nothing half-written
        }
    }
}

TEST(HaldenReplies, BytesLeftFromAnEarlierExchangeAreNotTakenAsTheReply)
{
    // A reply that came after its time-out, then the rest of an over-long line.
    const std::string leftover = "; 37 0\r\n" + std::string(300, '7');
    for (const HaldenSimMode mode : {HaldenSimMode::Spot, HaldenSimMode::ReflectiveTable,
                                     HaldenSimMode::TransmissiveTable}) {
        SCOPED_TRACE(int(mode));
        ScriptedRig rig(mode);
        std::unique_ptr<CSpectroPhotometer> driver;
        if (mode == HaldenSimMode::Spot)
            driver = std::make_unique<CHaldenHand>(rig.services);
        else if (mode == HaldenSimMode::TransmissiveTable)
            driver = std::make_unique<CHaldenScanT>(rig.services);
        else
            driver = std::make_unique<CHaldenScan>(rig.services);
        ASSERT_EQ(driver->Open(1, 9600, 'N', 8, 1), 1);
        // Two traps in one: the complete "; 37 0" could pass for the answer to the next command,
        // and the 300 sevens, having no line end, would run into the front of the true reply. The
        // driver has to clear both before it reads.
        rig.ports->Last()->Queue(leftover);
        EXPECT_EQ(driver->Initialize(), 1) << driver->GetErrorText();
        // Queued again because Initialize has dealt with the first lot; Calibrate must clear the
        // line for itself.
        rig.ports->Last()->Queue(leftover);
        EXPECT_EQ(driver->Calibrate(), 1) << driver->GetErrorText();
    }
}

namespace {

// Random and damaged replies, seeded.
class CReplyFuzzer
{
public:
    // The seed fixes the whole run, so a failure can be repeated. Every choice draws from the one
    // generator, so an extra draw anywhere changes all replies after it.
    explicit CReplyFuzzer(unsigned seed) : m_random(seed), m_answers(HaldenSimOptions{}) {}

    // Turns the simulator's proper answer into one of twelve forms, equally likely: intact,
    // silent, cut short, edited, buried or replaced. Some stay intact so that drivers get past
    // their first checks and the later code meets bad replies too.
    std::string Reply(const std::string& command)
    {
        ++m_count;
        std::uniform_int_distribution<int> pick(0, 11);
        std::string good = m_answers.Answer(command);
        switch (pick(m_random)) {
        case 0: return good + "\r\n";
        case 1: return ""; // silence
        case 2: return Random(Length(0, 40)) + "\r\n";
        case 3: return good.substr(0, Length(0, good.size())) + "\r\n";
        case 4: return Mutate(good) + "\r\n";
        case 5: return Mutate(Mutate(good)) + "\n";
        case 6: return "; " + Numbers() + "\r\n";
        case 7: return std::string(Length(0, 4), '\n') + good + "\r\n";
        // A first token far too long for an int; from 309 nines on it is too large for a double as
        // well.
        case 8: return std::string(Length(150, 400), '9') + " " + good + "\r\n";
        case 9: return good; // no line end
        case 10: return Random(Length(0, 300));
        // The head is that of a proper reading, so the parser gets as far as the values before it
        // meets the odd numbers.
        default: return "; 187 9 1 " + Numbers() + "\r\n";
        }
    }
    long Count() const { return m_count; }
    std::mt19937& Engine() { return m_random; }

private:
    // Both ends are included and lo must not exceed hi. Callers passing size() - 1 must rule out
    // an empty string first, as the subtraction would wrap round to a huge number.
    std::size_t Length(std::size_t lo, std::size_t hi)
    {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(m_random);
    }
    std::string Random(std::size_t n)
    {
        std::string s;
        // Drawn as int because the standard distribution doesn't allow character types. The range
        // includes zero bytes and line ends, so a reply may break into several lines or end early
        // for code that reads C strings.
        std::uniform_int_distribution<int> byte(0, 255);
        for (std::size_t i = 0; i < n; ++i)
            s += static_cast<char>(byte(m_random));
        return s;
    }
    std::string Numbers()
    {
        // Chosen at the edges of number parsing: one past either end of a 32-bit int, just below
        // and above the largest double, nan and infinity, a hexadecimal float, blank pieces and a
        // token of 70 digits.
        static const std::string pieces[] = {"0", "-1", "187", "209", "128", "31", "37", "19", "53", "2", "11",
                                             "1", "2147483648", "-2147483649", "1e308", "1e309", "nan", "-inf",
                                             "0x1p3", "4.5", "-0.0", "+7", "", "  ", "\t", std::string(70, '5')};
        std::string s;
        const std::size_t n = Length(0, 32);
        for (std::size_t i = 0; i < n; ++i)
            s += pieces[Length(0, std::size(pieces) - 1)] + " ";
        return s;
    }
    // Makes one to four edits, each replacing, removing or inserting at a random place: taking out
    // position 3 of "; 37 0" gives "; 3 0". The place is drawn anew for each edit because the
    // length changes, and is 0 for an empty string, where inserting still works.
    std::string Mutate(std::string s)
    {
        const std::size_t edits = Length(1, 4);
        for (std::size_t e = 0; e < edits; ++e) {
            const std::size_t at = s.empty() ? 0 : Length(0, s.size() - 1);
            switch (Length(0, 3)) {
            case 0: if (!s.empty()) s[at] = static_cast<char>(Length(0, 255)); break;
            case 1: if (!s.empty()) s.erase(at, 1); break;
            case 2: s.insert(at, Random(Length(1, 5))); break;
            default: s.insert(at, " " + Numbers()); break;
            }
        }
        return s;
    }

    std::mt19937 m_random;
    CHaldenSimulator m_answers;
    long m_count = 0;
};

// One pass through a driver's operations on fuzzed replies.
void DriveOnce(CSpectroPhotometer& driver, CManualResetEvent& stop)
{
    double lab[3] = {0, 0, 0};
    int answer = 0;
    // Results are ignored here and below on purpose: going on after a failed step also tries the
    // later operations on a driver that isn't ready.
    driver.Open(1, 9600, 'N', 8, 1);
    driver.Initialize();
    driver.Calibrate();
    driver.SetPage(1);
    for (int stage = 0; stage < 4; ++stage)
        driver.PrepareTarget(stage);
    driver.UserResponded(&answer);
    for (long i = 0; i < 4; ++i)
        driver.TakeReading(i, lab);
    driver.SetPage(2);
    // Counting along rows of 12, patch 30 is in the third row (30 = 2 x 12 + 6), unlike the first
    // four, which share the first row.
    driver.TakeReading(30, lab);
    (void)stop;
}

} // namespace

TEST(HaldenReplies, HundredThousandDamagedRepliesThroughTheTokenisers)
{
    CReplyFuzzer fuzz(20240611);
    for (long n = 0; n < 100000; ++n) {
        const std::string reply = fuzz.Reply("; 186 9 1");
        int ints[8] = {};
        double doubles[8] = {};
        // first runs from 0 to 5 and count from 1 to 8, the size of the arrays, so a parser that
        // keeps to count can't write past them. For n = 13 they are 1 and 6.
        const int first = static_cast<int>(n % 6);
        const int count = static_cast<int>(n % 8) + 1;
        ParseReplyInts(reply.c_str(), first, count, ints);
        ParseReplyDoubles(reply.c_str(), first, count, doubles);
        ParseReplyDoublesStrict(reply.c_str(), first, count, doubles);
        // All eight are checked, whatever the parsers wrote, because the array starts at zero on
        // each round.
        for (double d : doubles) {
            ASSERT_TRUE(std::isfinite(d));
        }
        double lab[3] = {0, 0, 0};
        if (ParseHaldenReading(reply.c_str(), lab)) {
            for (double v : lab) {
                ASSERT_TRUE(std::isfinite(v));
            }
        }
        // Up to 24 tokens, often more than the reply holds, so skipping has to stop at the end of
        // the string.
        SkipReplyTokens(reply.c_str(), count * 3);
    }
}

namespace {

// A hundred thousand damaged replies through one driver's reply handling.
template <class Driver>
void FuzzDriver(unsigned seed)
{
    CReplyFuzzer fuzz(seed);
    CGridPatchChart::Layout layout;
    layout.patches = 40;
    layout.rowsPerPage = 3;
    layout.patchesPerRow = 12;
    const CGridPatchChart chart(layout);
    CManualResetEvent stop;
    long budget = 0;
    // Sees every command the driver sends, which makes it the place to count them. What it
    // captures by reference is declared before ports and so outlives it.
    auto ports = std::make_shared<CScriptedPorts>([&](const std::string& line) {
        // A reading loop that never sees a press is stopped after a while.
        if (++budget > 400)
            stop.Set();
        return fuzz.Reply(line);
    });
    CScriptedPromptService prompts;
    prompts.SetMaxPolls(3);
    CManualWaitClock clock;
    InstrumentServices services;
    services.ports = ports;
    services.prompts = &prompts;
    services.clock = &clock;
    // Counts replies, not passes, since a pass may fail early and use few of them.
    while (fuzz.Count() < 100000) {
        // Both start afresh for each pass. A stop left set from the last one would end the new
        // driver's work early, and the count of replies would hardly move.
        budget = 0;
        stop.Reset();
        // A new driver each time, so no state carries over. It is declared last and so goes before
        // the chart, event and services it was given.
        Driver driver(services);
        driver.SetTarget(&chart);
        driver.SetStopEvent(&stop);
        DriveOnce(driver, stop);
        const int code = driver.GetErrorCode();
        // Success or a code from -37 to -20 is allowed; anything else would be a raw value from a
        // reply, or an unset one, leaking out as the error code.
        ASSERT_TRUE(code == 0 || (code >= -37 && code <= -20)) << code;
    }
}

} // namespace

TEST(HaldenReplies, HundredThousandDamagedRepliesThroughTheReflectiveTable)
{
    FuzzDriver<CHaldenScan>(1);
}

TEST(HaldenReplies, HundredThousandDamagedRepliesThroughTheTransmissiveTable)
{
    FuzzDriver<CHaldenScanT>(2);
}

TEST(HaldenReplies, HundredThousandDamagedRepliesThroughTheSpotInstrument)
{
    FuzzDriver<CHaldenHand>(3);
}

TEST(HaldenReplies, ThousandsOfRandomLinesThroughReadLineOnAPty)
{
    DeviceError error;
    auto pty = CPseudoTerminal::Open(&error);
    ASSERT_TRUE(pty) << error.text;
    CommTimeouts timeouts;
    // A few milliseconds at most, so that 3000 reads, many of which run out of data, stay quick.
    timeouts.readTotalMultiplier = 1;
    timeouts.readTotalConstant = 2;
    CCommChannel channel(std::make_shared<CSystemSerialPorts>(std::array<std::string, 4>{pty->SlavePath()}),
                         timeouts);
    ASSERT_EQ(channel.Open(1, 9600, 'N', 8, 1), 1);
    std::mt19937 random(77);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 120), size(0, 80), lines(0, 6);
    for (int i = 0; i < 3000; ++i) {
        std::string data;
        const int n = length(random);
        for (int k = 0; k < n; ++k) {
            const int b = byte(random);
            // Turns about one byte in thirteen (20 of 256) into a line end, so that one write
            // holds several short lines. It also keeps zero bytes and the XON and XOFF characters
            // off the terminal.
            data += static_cast<char>(b < 20 ? '\n' : b);
        }
        data += '\n';
        pty->WriteMaster(data.data(), data.size(), 1s, nullptr);
        char buffer[96];
        // ReadLine is told of 64 bytes while the buffer has 96. The last 32 must still be 'Z'
        // afterwards, or it wrote past its limit.
        std::memset(buffer, 'Z', sizeof buffer);
        const std::size_t capacity = 64;
        // The size asked for goes up to 80, beyond the capacity of 64, so the capacity has to win.
        const int result = channel.ReadLine(buffer, capacity, static_cast<unsigned>(size(random)), lines(random));
        // A read that runs out of time also returns 0; LastReadTimedOut tells the two apart, and
        // the drain loop below ends on it.
        ASSERT_EQ(result, 0);
        ASSERT_LT(std::strlen(buffer), capacity);
        for (std::size_t k = capacity; k < sizeof buffer; ++k) {
            ASSERT_EQ(buffer[k], 'Z');
        }
        if (i % 50 == 49) {
            // Drain what is left so the pty's queue stays small.
            while (channel.ReadLine(buffer, capacity, 0, 1) == 0 && !channel.LastReadTimedOut()) {
            }
        }
    }
}
