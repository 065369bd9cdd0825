/*
 * Tests the serial channel's line reading, buffer bounds, error results and time-outs. Most cases
 * run on a scripted port whose bytes are queued beforehand, and one on a real pseudo-terminal.
 * ReadLine takes single bytes until a line, a count of line feeds, a size or a time-out ends it,
 * and leaves the rest for the next call. Results are errno values, with 0 for a time-out too, and
 * LastError holds the details. The last test goes below the channel, to the wrapper that counts a
 * simulated line's traffic.
 */
#include "instruments/CommChannel.h"
#include "instruments/sim/PtyServer.h"
#include "platform/PseudoTerminal.h"
#include "tests/instruments/ScriptedSerial.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A channel on a scripted line holding the given bytes.
struct Line
{
    // Declared before channel because members are initialised in this order and channel is built
    // from ports.
    std::shared_ptr<CScriptedPorts> ports = std::make_shared<CScriptedPorts>(nullptr);
    CCommChannel channel{ports};
    explicit Line(const std::string& bytes)
    {
        // Open comes first: it creates the port that Last() returns, and the bytes are queued on
        // that port.
        EXPECT_EQ(channel.Open(1, 9600, 'N', 8, 1), 1);
        ports->Last()->Queue(bytes);
    }
};

} // namespace

TEST(CommChannel, ReadLineCases)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        unsigned size;
        int lines;
        const char* line;
        const char* next; // what the following read gets
        bool timedOut;
    };
    // A line feed ends the read once a byte is stored, or when it is the last one counted. With a
    // count of 3, "\n; 37 0" skips the bare feed, but in "\r\n; 37 0" the CR is already stored, so
    // an empty line results once it is trimmed. Three bare feeds use up the count.
    const Case cases[] = {
        {"plain", "; 11 0\r\n", 200, 3, "; 11 0", "", true},
        {"bare LF then a reply", "\n; 37 0\r\n", 200, 3, "; 37 0", "", true},
        {"CR LF first is an empty line", "\r\n; 37 0\r\n", 200, 3, "", "; 37 0", false},
        {"empty lines up to the count", "\n\n\n; 37 0\r\n", 200, 3, "", "; 37 0", false},
        {"size cuts, the rest stays", "abcdefgh\r\n", 5, 1, "abcde", "fgh", false},
        {"exactly size characters", "abcde\n", 5, 1, "abcde", "", false},
        {"no line feed: ends at the time-out", "; 187 9 1 50", 200, 5, "; 187 9 1 50", "", true},
        {"silent", "", 200, 5, "", "", true},
        {"trailing CR and LF removed", "x\r\r\n", 200, 1, "x", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line line(c.bytes);
        char buffer[201];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(line.channel.ReadLine(buffer, sizeof buffer, c.size, c.lines), 0);
        EXPECT_STREQ(buffer, c.line);
        char rest[201];
        // The second read shows what the first left on the line. After "abcde\n" cut at 5 only the
        // feed is left, which a count of 1 takes as an empty line.
        EXPECT_EQ(line.channel.ReadLine(rest, c.size, 1), 0);
        EXPECT_STREQ(rest, c.next);
        (void)c.timedOut;
    }
}

TEST(CommChannel, ReadLineNeverWritesPastTheBuffer)
{
    const std::string longLine(10240, '7');
    struct Case
    {
        unsigned size;
        std::size_t expect;
    };
    // Size 0 ("no limit") and sizes beyond the buffer are bounded by it.
    const Case cases[] = {{0, 15}, {15, 15}, {16, 15}, {100000, 15}, {3, 3}};
    for (const Case& c : cases) {
        Line line(longLine + "\n");
        // The channel is told of 16 bytes only, so the last 8 are guards that must keep their 'Z'.
        // Of the 16, one goes to the terminator, which gives the 15 expected.
        char buffer[24];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(line.channel.ReadLine(buffer, 16, c.size, 1), 0);
        EXPECT_EQ(std::strlen(buffer), c.expect) << c.size;
        for (std::size_t i = 16; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], 'Z') << "byte " << i << " with size " << c.size;
        }
    }
    CCommChannel channel(std::make_shared<CScriptedPorts>(nullptr));
    char one[1] = {'Z'};
    EXPECT_EQ(channel.ReadLine(one, 0, 1), EBADF); // not open
    // Even a refused read leaves an empty string, and a buffer of one byte has room for just that.
    EXPECT_EQ(one[0], 0);
    // The channel is not open here either, so EINVAL shows that the null buffer is checked before
    // the port.
    EXPECT_EQ(channel.ReadLine(nullptr, 0, 0, 1), EINVAL);
    EXPECT_EQ(channel.Write("x", 1), EBADF);
}

TEST(CommChannel, FailuresAreResultsWithTheirText)
{
    Line line("; 37");
    line.ports->Last()->Disconnect();
    char buffer[201];
    // Bytes that came before the line was lost are still handed out, along with the error.
    EXPECT_EQ(line.channel.ReadLine(buffer, 200, 5), EIO);
    EXPECT_STREQ(buffer, "; 37");
    EXPECT_EQ(line.channel.LastError().kind, DeviceErrorKind::Disconnected);
    EXPECT_EQ(line.channel.Write("; 0\r\n", 5), EIO);

    Line stopped("; 37 0\r\n");
    // The event starts out set, and it wins over the complete reply already queued.
    CManualResetEvent stop(true);
    stopped.channel.SetStopEvent(&stop);
    EXPECT_EQ(stopped.channel.ReadLine(buffer, 200, 5), ECANCELED);
    EXPECT_EQ(stopped.channel.Write("; 0\r\n", 5), ECANCELED);

    auto refusing = std::make_shared<CScriptedPorts>(nullptr);
    refusing->RefuseOpen(true);
    CCommChannel missing(refusing);
    EXPECT_EQ(missing.Open(4, 9600, 'N', 8, 1), 0);
    EXPECT_EQ(missing.LastError().text, "there is no serial port /dev/ttyTEST3; set COM4 in the Ports settings");
    EXPECT_FALSE(missing.IsOpen());
    // The framing is recorded although the port refused to open.
    EXPECT_EQ(refusing->Framings().back().baud, 9600u);
}

TEST(CommChannel, SilentPortTimesOutPerByteOnARealLine)
{
    DeviceError error;
    auto pty = CPseudoTerminal::Open(&error);
    ASSERT_TRUE(pty);
    std::array<std::string, 4> paths{pty->SlavePath()};
    CommTimeouts timeouts;
    // The time for one byte is 10 ms x 1 + 40 ms = 50 ms.
    timeouts.readTotalMultiplier = 10;
    timeouts.readTotalConstant = 40;
    CCommChannel channel(std::make_shared<CSystemSerialPorts>(paths), timeouts);
    ASSERT_EQ(channel.Open(1, 9600, 'N', 8, 1), 1) << channel.LastError().text;
    EXPECT_EQ(channel.DeviceName(), pty->SlavePath());
    EXPECT_EQ(channel.ByteTimeout(), 50ms);
    char buffer[201];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.ReadLine(buffer, 200, 5), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(channel.LastReadTimedOut());
    // Only a lower bound is checked, since a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    // The reader takes single bytes: the next reply stays for the next read.
    const std::string two = "; 11 0\r\n; 37 0\r\n";
    pty->WriteMaster(two.data(), two.size(), 1s, nullptr);
    EXPECT_EQ(channel.ReadLine(buffer, 200, 3), 0);
    EXPECT_STREQ(buffer, "; 11 0");
    EXPECT_EQ(channel.ReadLine(buffer, 200, 3), 0);
    EXPECT_STREQ(buffer, "; 37 0");
    EXPECT_EQ(channel.Write("; 0\r\n", 5), 0);
}

// The counted end of a simulated line: a stop that comes while there is
// nothing to read is a stop, as on a real port, also when it lands just after
// the port's own last look. Read as a time-out, the driver would not know the
// reply of the exchange it cut short is still owed, and would take it for the
// next command's.
TEST(CountedLine, AStopThatLandsAfterThePortsLastLookIsAStop)
{
    // A port that finds no stop, then sets it and reports a time-out. This puts the stop exactly
    // between the port's last look and its return, without relying on thread timing.
    class CLateStop final : public ISerialDevice
    {
    public:
        explicit CLateStop(CManualResetEvent& stop) : m_stop(stop) {}
        const std::string& Name() const override { return m_name; }
        IoStatus Write(const void*, std::size_t, std::chrono::milliseconds, const CManualResetEvent*,
                       DeviceError*) override
        {
            return IoStatus::Ok;
        }
        IoStatus ReadByte(std::uint8_t&, std::chrono::milliseconds, const CManualResetEvent* stop,
                          DeviceError* error) override
        {
            if (IsEventSet(stop)) {
                if (error)
                    *error = StoppedError(m_name);
                return IoStatus::Stopped;
            }
            m_stop.Set(); // after this port looked for it
            return IoStatus::Timeout;
        }
        void DiscardInput() override {}

    private:
        CManualResetEvent& m_stop;
        std::string m_name = "/dev/pts/99";
    };

    // The stop has to win whichever way the line treats silence.
    for (const bool silenceEndsReads : {false, true}) {
        SCOPED_TRACE(silenceEndsReads);
        CManualResetEvent stop;
        auto traffic = std::make_shared<CPtyServer::Traffic>();
        traffic->serving = true;
        traffic->silenceEndsReads = silenceEndsReads;
        auto line = CPtyServer::WrapCountedPort(std::make_unique<CLateStop>(stop), traffic);
        std::uint8_t byte = 0;
        DeviceError error;
        // The port itself returned Timeout, so Stopped can only come from the wrapper looking at
        // the event once more.
        EXPECT_EQ(line->ReadByte(byte, 200ms, &stop, &error), IoStatus::Stopped);
        EXPECT_EQ(error.kind, DeviceErrorKind::Stopped);
    }
}
