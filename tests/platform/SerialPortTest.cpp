/*
 * Drives the serial port class against a pseudo terminal: the port opens the slave path while the
 * test plays the instrument on the master side. Settings are checked twice, once as read back from
 * the terminal and once on a bare termios structure, because the pty driver does not keep the data
 * bits and parity. Reads and writes return an IoStatus and put the reason in a DeviceError, and
 * the tests check that both agree for time-out, stop and disconnection. The last tests fix the
 * exact wording of the messages a user sees.
 */
#include "platform/PseudoTerminal.h"
#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A failed open is only recorded here, since a function that returns a value cannot use ASSERT.
// The caller therefore has to check the pointer before using it.
std::unique_ptr<CPseudoTerminal> MakePty()
{
    DeviceError error;
    auto pty = CPseudoTerminal::Open(&error);
    EXPECT_TRUE(pty) << error.text;
    return pty;
}

// Collects until at least the wanted number of bytes is in, or a read ends with something other
// than Ok. The 2 s limit holds for one read, not for the whole call. A short result is returned as
// it is, so the caller's comparison shows what was missing.
std::string ReadAllFromMaster(CPseudoTerminal& pty, std::size_t want)
{
    std::string text;
    std::uint8_t buffer[256];
    while (text.size() < want) {
        std::size_t got = 0;
        if (pty.ReadMaster(buffer, sizeof buffer, &got, 2s, nullptr) != IoStatus::Ok)
            break;
        text.append(reinterpret_cast<const char*>(buffer), got);
    }
    return text;
}

// Takes the open hook out again when the scope ends, also when an ASSERT leaves the test early. A
// hook left in place would make the opens of later tests fail.
struct SerialOpenHookReset
{
    ~SerialOpenHookReset() { SetSerialOpenHook(nullptr); }
};

} // namespace

TEST(SerialPort, SetsRateAndFramingThatTheOtherSideReads)
{
    struct Case
    {
        SerialFraming framing;
        // True for a rate outside the standard set, such as 28800 or 14400; the terminal must then
        // report a custom rate with the same number.
        bool custom;
    };
    const Case cases[] = {
        {{9600, 'N', 8, 1}, false},  {{57600, 'E', 7, 1}, false}, {{300, 'O', 8, 2}, false},
        {{28800, 'N', 8, 1}, true},  {{110, 'N', 5, 1}, false},   {{19200, 'M', 6, 1}, false},
        {{4800, 'S', 8, 1}, false},  {{14400, 'N', 8, 1}, true},
    };
    auto pty = MakePty();
    ASSERT_TRUE(pty);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framing.baud);
        DeviceError error;
        auto port = CSerialPort::Open(pty->SlavePath(), 1, c.framing, &error);
        ASSERT_TRUE(port) << error.text;
        EXPECT_FALSE(error);
        EXPECT_EQ(IsStandardSerialRate(c.framing.baud), !c.custom);
        SerialLineSettings seen;
        ASSERT_TRUE(pty->ReadSlaveSettings(&seen));
        EXPECT_EQ(seen.outputSpeed, c.framing.baud);
        EXPECT_EQ(seen.inputSpeed, c.framing.baud);
        EXPECT_EQ(seen.customRate, c.custom);
        EXPECT_EQ(seen.stopBits, c.framing.stopBits);
        // The pty driver itself always keeps 8 data bits without parity;
        // the framing's bits are checked on the settings below.
    }
}

TEST(SerialPort, FramingBecomesRawTermiosSettings)
{
    struct Case
    {
        SerialFraming framing;
        tcflag_t size, parity;
        bool twoStops;
    };
    const Case cases[] = {
        {{9600, 'N', 8, 1}, CS8, 0, false},
        {{9600, 'E', 7, 1}, CS7, PARENB, false},
        {{9600, 'O', 6, 2}, CS6, PARENB | PARODD, true},
        {{9600, 'M', 5, 1}, CS5, PARENB | PARODD | CMSPAR, false},
        {{9600, 's', 8, 1}, CS8, PARENB | CMSPAR, false},
    };
    for (const Case& c : cases) {
        struct termios tio{};
        // Start from settings that are wrong on purpose, to show that the function clears old
        // flags and does not merely add new ones. For 9600 N 8 1, PARENB and CSTOPB are set here
        // and both must be gone afterwards.
        tio.c_cflag = CRTSCTS | CSTOPB | PARENB;
        tio.c_iflag = IXON | IXOFF | ICRNL;
        tio.c_lflag = ECHO | ICANON;
        std::string why;
        ASSERT_TRUE(MakeSerialTermios(c.framing, &tio, &why)) << why;
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        // Mark and space parity are both PARENB with CMSPAR; PARODD alone tells them apart, set
        // for mark and clear for space. The lower-case 's' in the last case must give the same as
        // 'S'.
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
        // With VMIN and VTIME both 0 a read returns at once with whatever is there, so the time
        // limits of the port cannot come from the terminal driver.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
    struct termios tio{};
    std::string why;
    EXPECT_FALSE(MakeSerialTermios({9600, 'N', 9, 1}, &tio, &why));
    EXPECT_EQ(why, "9 data bits are not possible");
    EXPECT_FALSE(MakeSerialTermios({9600, 'X', 8, 1}, &tio, &why));
    EXPECT_FALSE(MakeSerialTermios({9600, 'N', 8, 0}, &tio, &why));
}

TEST(SerialPort, WritesAndReadsSingleBytesAndTimesOut)
{
    auto pty = MakePty();
    ASSERT_TRUE(pty);
    DeviceError error;
    auto port = CSerialPort::Open(pty->SlavePath(), 0, {}, &error);
    ASSERT_TRUE(port) << error.text;

    const std::string command = "; 43\r\n";
    EXPECT_EQ(port->Write(command.data(), command.size(), 1s, nullptr, &error), IoStatus::Ok);
    EXPECT_EQ(ReadAllFromMaster(*pty, command.size()), command); // raw: no \n -> \r\n

    const std::string reply = "; 11\r\nX";
    ASSERT_EQ(pty->WriteMaster(reply.data(), reply.size(), 1s, nullptr), IoStatus::Ok);
    std::string got;
    std::uint8_t byte = 0;
    // The X behind the line end must arrive too: a byte read gives no special meaning to \r or \n.
    // A failed read ends the loop early and the comparison below shows how far it got.
    while (got.size() < reply.size() && port->ReadByte(byte, 1s, nullptr, &error) == IoStatus::Ok)
        got += static_cast<char>(byte);
    EXPECT_EQ(got, reply);

    const auto start = std::chrono::steady_clock::now();
    // The reply has been read to its last byte, so nothing is left and the full 30 ms must pass.
    // Only the lower bound is checked, as a loaded machine may take longer.
    EXPECT_EQ(port->ReadByte(byte, 30ms, nullptr, &error), IoStatus::Timeout);
    EXPECT_EQ(error.kind, DeviceErrorKind::NoReply);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(SerialPort, StopEndsAWaitingReadAtOnce)
{
    auto pty = MakePty();
    ASSERT_TRUE(pty);
    DeviceError error;
    auto port = CSerialPort::Open(pty->SlavePath(), 0, {}, &error);
    ASSERT_TRUE(port);
    CManualResetEvent stop;
    std::uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] { stop.Set(); });
    const IoStatus status = port->ReadByte(byte, 5s, &stop, &error);
    stopper.join();
    EXPECT_EQ(status, IoStatus::Stopped);
    EXPECT_EQ(error.kind, DeviceErrorKind::Stopped);
    // Well before the read's own 5 s, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The stop is still set, since nobody reset it, so a write is refused too, even with one byte
    // and a whole second to send it.
    EXPECT_EQ(port->Write("x", 1, 1s, &stop, &error), IoStatus::Stopped);
}

TEST(SerialPort, PulledCableIsDisconnectedAtOnce)
{
    auto pty = MakePty();
    ASSERT_TRUE(pty);
    DeviceError error;
    auto port = CSerialPort::Open(pty->SlavePath(), 0, {}, &error);
    ASSERT_TRUE(port);
    const std::string part = "; 187 9";
    ASSERT_EQ(pty->WriteMaster(part.data(), part.size(), 1s, nullptr), IoStatus::Ok);
    std::uint8_t byte = 0;
    // Reads one of the seven bytes, so six are still queued when the master side closes: the cable
    // is pulled in the middle of a line.
    ASSERT_EQ(port->ReadByte(byte, 1s, nullptr, &error), IoStatus::Ok);
    pty->CloseMaster();
    const auto start = std::chrono::steady_clock::now();
    IoStatus status = IoStatus::Ok;
    // Bytes that arrived before the pull may still be handed out first, so Ok is allowed for a
    // while. The limit of 100 is far above the six that are left and keeps the loop from running
    // on if the disconnection is never reported.
    for (int i = 0; i < 100 && status == IoStatus::Ok; ++i)
        status = port->ReadByte(byte, 5s, nullptr, &error);
    EXPECT_EQ(status, IoStatus::Disconnected);
    EXPECT_EQ(error.kind, DeviceErrorKind::Disconnected);
    EXPECT_NE(error.text.find("was disconnected"), std::string::npos) << error.text;
    EXPECT_NE(error.text.find(pty->SlavePath()), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(port->Write("; 0\r\n", 5, 1s, nullptr, &error), IoStatus::Disconnected);
}

TEST(SerialPort, PulledPathIsNotHandedToTheNextTerminal)
{
    // Another simulator (or program) opening a terminal must not get the
    // pulled line's name, or a driver reopening it would talk to a stranger.
    auto pty = MakePty();
    ASSERT_TRUE(pty);
    const std::string pulled = pty->SlavePath();
    pty->CloseMaster();
    // The first object is still alive here with only its master side closed, and that is the state
    // in which its name must stay taken.
    auto next = MakePty();
    ASSERT_TRUE(next);
    EXPECT_NE(next->SlavePath(), pulled);
    DeviceError error;
    EXPECT_FALSE(CSerialPort::Open(pulled, 0, {}, &error));
}

TEST(SerialPort, SecondOpenOfAHeldPortIsInUse)
{
    auto pty = MakePty();
    ASSERT_TRUE(pty);
    DeviceError error;
    auto first = CSerialPort::Open(pty->SlavePath(), 2, {}, &error);
    ASSERT_TRUE(first);
    auto second = CSerialPort::Open(pty->SlavePath(), 2, {}, &error);
    EXPECT_FALSE(second);
    EXPECT_EQ(error.kind, DeviceErrorKind::InUse);
    EXPECT_NE(error.text.find(pty->SlavePath() + " is in use by another program"), std::string::npos) << error.text;
    // The port is held for as long as its object lives; destroying it gives the path free, so the
    // third open works.
    first.reset();
    auto third = CSerialPort::Open(pty->SlavePath(), 2, {}, &error);
    EXPECT_TRUE(third) << error.text;
}

TEST(SerialPort, OpenFailuresNameTheDeviceAndWhatToDo)
{
    DeviceError error;
    EXPECT_FALSE(CSerialPort::Open("/dev/ttyS3-not-here", 4, {}, &error));
    EXPECT_EQ(error.kind, DeviceErrorKind::NoSuchPort);
    // The number passed to Open appears in the hint as it stands: 4 gives COM4.
    EXPECT_EQ(error.text, "there is no serial port /dev/ttyS3-not-here; set COM4 in the Ports settings");

    // This path exists and can be opened, so the refusal has to come from a check that the device
    // is a terminal.
    EXPECT_FALSE(CSerialPort::Open("/dev/null", 1, {}, &error));
    EXPECT_EQ(error.kind, DeviceErrorKind::NotSerial);
    EXPECT_NE(error.text.find("/dev/null is not a serial port"), std::string::npos) << error.text;

    auto pty = MakePty();
    ASSERT_TRUE(pty);
    // The path is good in these three opens, so the framing alone is at fault: 9 data bits, parity
    // 'X', then 3 stop bits.
    EXPECT_FALSE(CSerialPort::Open(pty->SlavePath(), 1, {9600, 'N', 9, 1}, &error));
    EXPECT_EQ(error.kind, DeviceErrorKind::BadSetting);
    EXPECT_FALSE(CSerialPort::Open(pty->SlavePath(), 1, {9600, 'X', 8, 1}, &error));
    EXPECT_EQ(error.kind, DeviceErrorKind::BadSetting);
    EXPECT_FALSE(CSerialPort::Open(pty->SlavePath(), 1, {9600, 'N', 8, 3}, &error));
    EXPECT_EQ(error.kind, DeviceErrorKind::BadSetting);
}

TEST(SerialPort, PermissionDeniedNamesTheOwningGroup)
{
    auto pty = MakePty();
    ASSERT_TRUE(pty);
    // Read the group before access is taken away, as the expected message below is built from it.
    const std::string group = DeviceGroupName(pty->SlavePath());
    ASSERT_FALSE(group.empty());
    SerialOpenHookReset reset;
    if (::geteuid() == 0) {
        // root opens anything: refuse the open as the kernel would refuse a user.
        SetSerialOpenHook([](const char*, int) {
            // The hook stands in for the system's open call and fails the way that does: -1 with
            // the reason in errno.
            errno = EACCES;
            return -1;
        });
    } else {
        // Mode 0 shuts out the owner as well, so an ordinary user gets a real refusal from the
        // kernel.
        ASSERT_EQ(::chmod(pty->SlavePath().c_str(), 0), 0);
    }
    DeviceError error;
    EXPECT_FALSE(CSerialPort::Open(pty->SlavePath(), 1, {}, &error));
    EXPECT_EQ(error.kind, DeviceErrorKind::PermissionDenied);
    EXPECT_EQ(error.text, "permission denied for " + pty->SlavePath() + ": it belongs to group " + group +
                              "; add your user to that group (sudo usermod -a -G " + group +
                              " $USER) and log in again");
}

TEST(DeviceErrorText, TextsAreCleanedAndCut)
{
    EXPECT_EQ(PrintableDeviceText("; 43\r\n"), "; 43");
    // The length is given so that exactly three bytes go in. The two that cannot be printed become
    // \x and two upper-case digits, so 0xFF turns into the four characters \xFF.
    EXPECT_EQ(PrintableDeviceText(std::string("a\x01\xff", 3)), "a\\x01\\xFF");
    // The limit counts the text before the dots: 100 characters cut at 10 give 13 in all.
    EXPECT_EQ(PrintableDeviceText(std::string(100, 'x'), 10), std::string(10, 'x') + "...");
    const DeviceError reply = BadReplyError("/dev/ttyS0", "; 90 1 4 5\r\n", "; 37 5");
    EXPECT_EQ(reply.text, "the instrument on /dev/ttyS0 answered \"; 90 1 4 5\" with \"; 37 5\"");
    EXPECT_EQ(BadReplyError("/dev/ttyS0", "; 0\r\n", "").text,
              "the instrument on /dev/ttyS0 answered \"; 0\" with an empty line");
    // The time goes in as milliseconds and comes out as seconds: 5100 becomes 5.1 s.
    const DeviceError silent = NoReplyError("/dev/ttyUSB0", "; 43\r\n", 5100);
    EXPECT_EQ(silent.kind, DeviceErrorKind::NoReply);
    EXPECT_EQ(silent.text, "no reply to \"; 43\" from /dev/ttyUSB0 within 5.1 s; check that the instrument is "
                           "switched on and connected to this port");
    EXPECT_EQ(SerialOpenError("/dev/x", 0, EBUSY).kind, DeviceErrorKind::InUse);
    // A port number of 0 leaves out the hint about the Ports settings that number 4 got above.
    // ENXIO, a device node with nothing behind it, reads the same as a missing port.
    EXPECT_EQ(SerialOpenError("/dev/x", 0, ENXIO).text, "there is no serial port /dev/x");
}
