/*
 * Checks how USB pipe pairs are opened, written, read and closed, using simulated devices plugged
 * into a simulated transport. Opening picks a device by product id and instance and hands back a
 * pair, which later calls take as their handle. The pair also carries the clock, read timeout,
 * stop event and last error, so a test steers the next call by changing those fields. Written
 * packets are checked in the device's own record, and reads draw on what the test queued there.
 */
#include "instruments/UsbPipes.h"
#include "platform/SimUsbTransport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace std::chrono_literals;

namespace {

const std::uint16_t kDelmo = UsbProductIdOf("Delmo");

} // namespace

TEST(UsbPipes, WritePacketRules)
{
    CSimUsbTransport usb;
    auto device = std::make_shared<CSimUsbDevice>(kNorvelUsbVendorId, kDelmo);
    usb.Plug(device);
    UsbPipePair* pair = nullptr;
    ASSERT_EQ(OpenUsbPipes(usb, kDelmo, 0, &pair), 0);
    CManualWaitClock clock;
    pair->clock = &clock;

    struct Case
    {
        std::string text;
        int result;
        // The value left in the length argument: it counts the appended blank (8 becomes 9), and a
        // refused text keeps its own length.
        unsigned long sent;
        std::string packet; // empty: nothing sent
    };
    // Four of these six rows send a packet, and the check after the loop expects exactly four
    // pauses, so a new sending row changes that number too.
    const Case cases[] = {
        {"0301RM\r", 0, 7, "0301RM\r"},                   // 7 characters: as they are
        {"0116CFx\r", 0, 9, "0116CFx\r "},                // 8: a blank appended
        {std::string(16, 'a'), 0, 17, std::string(16, 'a') + " "},
        {std::string(62, 'b'), 0, 62, std::string(62, 'b')},
        {std::string(63, 'c'), 3, 63, ""},                // too long: nothing sent
        {"", 3, 0, ""},
    };
    for (const Case& c : cases) {
        // The device's record grows across the cases, so each one is judged by the packets added
        // since this count.
        const std::size_t before = device->Written().size();
        unsigned long length = c.text.size();
        EXPECT_EQ(UsbWrite(pair, c.text.c_str(), &length), c.result) << c.text.size();
        EXPECT_EQ(length, c.sent) << c.text.size();
        const auto written = device->Written();
        if (c.packet.empty()) {
            EXPECT_EQ(written.size(), before);
        } else {
            ASSERT_EQ(written.size(), before + 1);
            EXPECT_EQ(std::string(written.back().begin(), written.back().end()), c.packet);
        }
    }
    // Each sent packet is followed by the 50 ms pause, on the pair's clock.
    EXPECT_EQ(clock.Waits(), std::vector<IWaitClock::Duration>(4, 50ms));

    unsigned long length = 3;
    EXPECT_EQ(UsbWrite(nullptr, "CO\r", &length), 2);
    pair->writePipe = false;
    EXPECT_EQ(UsbWrite(pair, "CO\r", &length), 2);
    // Restored so that the next failure comes from the unplugged device and not from the missing
    // pipe.
    pair->writePipe = true;
    usb.Unplug(device);
    length = 3;
    EXPECT_NE(UsbWrite(pair, "CO\r", &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(pair->lastError.kind, DeviceErrorKind::Disconnected);
    EXPECT_EQ(CloseUsbPipes(pair), 0);
    EXPECT_EQ(CloseUsbPipes(nullptr), 2);
}

TEST(UsbPipes, ReadsAreBoundedAndTimeOut)
{
    CSimUsbTransport usb;
    auto device = std::make_shared<CSimUsbDevice>(kNorvelUsbVendorId, kDelmo);
    usb.Plug(device);
    UsbPipePair* pair = nullptr;
    ASSERT_EQ(OpenUsbPipes(usb, kDelmo, 0, &pair), 0);
    pair->readTimeout = 20ms;

    // 24 characters against a 10-byte buffer: two reads give 9 characters each plus the
    // terminator, and 6 are left for a third. The returned size counts the terminator, hence 10,
    // and 1 for an empty result.
    device->QueueIn("Y 12.5 x 0.3127 y 0.3290");
    char buffer[10];
    unsigned long size = sizeof buffer;
    EXPECT_EQ(UsbRead(pair, buffer, &size), 0);
    EXPECT_STREQ(buffer, "Y 12.5 x ");
    EXPECT_EQ(size, 10u);
    size = sizeof buffer;
    EXPECT_EQ(UsbRead(pair, buffer, &size), 0);
    EXPECT_STREQ(buffer, "0.3127 y ");

    size = 1; // no room beside the terminator
    EXPECT_EQ(UsbRead(pair, buffer, &size), 3);
    size = 0;
    EXPECT_EQ(UsbRead(pair, buffer, &size), 3);
    size = 10;
    EXPECT_EQ(UsbRead(pair, nullptr, &size), 3);
    EXPECT_EQ(UsbRead(nullptr, buffer, &size), 2);

    // Succeeds only because the refused calls above left the queued remainder in place.
    size = sizeof buffer;
    EXPECT_EQ(UsbRead(pair, buffer, &size), 0); // the rest of the packet
    size = sizeof buffer;
    EXPECT_EQ(UsbRead(pair, buffer, &size), ETIMEDOUT);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(size, 1u);

    // The event starts out set; with the timeout raised to 5 s, ECANCELED can be told from the
    // timeout seen before.
    CManualResetEvent stop(true);
    pair->stop = &stop;
    pair->readTimeout = 5s;
    size = sizeof buffer;
    EXPECT_EQ(UsbRead(pair, buffer, &size), ECANCELED);
    CloseUsbPipes(pair);
}

TEST(UsbPipes, InstanceChoosesAmongDevicesWithTheProductId)
{
    CSimUsbTransport usb;
    auto other = std::make_shared<CSimUsbDevice>(kNorvelUsbVendorId, UsbProductIdOf("Fenik"));
    auto first = std::make_shared<CSimUsbDevice>(kNorvelUsbVendorId, kDelmo);
    auto foreign = std::make_shared<CSimUsbDevice>(0x0001, kDelmo);
    auto second = std::make_shared<CSimUsbDevice>(kNorvelUsbVendorId, kDelmo);
    // Plug order matters: instances count only devices matching both vendor and product id, so 0
    // is first, 1 skips foreign to reach second, and 2 finds nothing.
    for (const auto& d : {other, first, foreign, second})
        usb.Plug(d);
    struct Case
    {
        int instance;
        CSimUsbDevice* device;
    };
    const Case cases[] = {{0, first.get()}, {1, second.get()}, {2, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        UsbPipePair* pair = nullptr;
        DeviceError error;
        const int result = OpenUsbPipes(usb, kDelmo, c.instance, &pair, &error);
        if (!c.device) {
            EXPECT_EQ(result, 2);
            EXPECT_EQ(pair, nullptr);
            EXPECT_EQ(error.kind, DeviceErrorKind::NoSuchDevice);
            continue;
        }
        ASSERT_EQ(result, 0);
        unsigned long length = 3;
        ASSERT_EQ(UsbWrite(pair, "CO\r", &length), 0);
        // Each matching device is opened by just one case, so a single packet in its record proves
        // that the right one was chosen.
        EXPECT_EQ(c.device->Written().size(), 1u) << c.instance;
        CloseUsbPipes(pair);
    }
    EXPECT_EQ(UsbProductIdOf("Nothing"), 0);
}
