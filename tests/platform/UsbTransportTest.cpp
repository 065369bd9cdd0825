/*
 * Checks the simulated USB transport that other tests rely on, and one answer of the libusb one. A
 * device is plugged into the transport, found by its ids and an instance number, and opened as a
 * pair of pipes. What is written reaches the device's handler, which may queue packets for the
 * next reads. Reads end with data, a time-out, a stop or an unplug, each with its own status.
 */
#include "platform/SimUsbTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

// "At once" for a read whose own time-out is 5 s: far below it, with room
// for a loaded machine.
constexpr auto kWellBeforeTheTimeOut = 2s;

TEST(SimUsbTransport, FindsTheNthDeviceWithTheIdsInPlugOrder)
{
    CSimUsbTransport usb;
    auto first = std::make_shared<CSimUsbDevice>(0x1234, 0x0001);
    auto other = std::make_shared<CSimUsbDevice>(0x1234, 0x0002);
    auto second = std::make_shared<CSimUsbDevice>(0x1234, 0x0001);
    usb.Plug(first);
    usb.Plug(other);
    usb.Plug(second);
    EXPECT_EQ(usb.CountDevices(0x1234, 0x0001), 2);
    EXPECT_EQ(usb.CountDevices(0x1234, 0x0003), 0);

    struct Case
    {
        std::uint16_t product;
        int instance;
        CSimUsbDevice* expected;
    };
    // The instance counts from 0 among devices with the same ids only. Product 1 was plugged first
    // and third, so instance 1 is the third device and the one between does not count. Instances 2
    // and -1 lie outside the range and find nothing.
    const Case cases[] = {{1, 0, first.get()}, {1, 1, second.get()}, {1, 2, nullptr}, {2, 0, other.get()},
                          {3, 0, nullptr},     {1, -1, nullptr}};
    for (const Case& c : cases) {
        DeviceError error;
        auto pipes = usb.OpenDevice(0x1234, c.product, c.instance, &error);
        EXPECT_EQ(pipes != nullptr, c.expected != nullptr) << c.product << "/" << c.instance;
        if (!pipes) {
            EXPECT_EQ(error.kind, DeviceErrorKind::NoSuchDevice);
            EXPECT_NE(error.text.find("is not connected"), std::string::npos);
            continue;
        }
        std::size_t written = 0;
        // Each open writes its own mark, so the last packet on the expected device shows that the
        // pipes lead to that one: instance 0 writes 1, instance 1 writes 2.
        const std::uint8_t mark = static_cast<std::uint8_t>(c.instance + 1);
        ASSERT_EQ(pipes->BulkWrite(&mark, 1, &written, 1s, nullptr, &error), IoStatus::Ok);
        ASSERT_FALSE(c.expected->Written().empty());
        EXPECT_EQ(c.expected->Written().back(), CSimUsbDevice::Packet{mark});
    }
}

TEST(SimUsbTransport, DeviceAnswersWritesAndReadsTimeOutStopOrSeeTheUnplug)
{
    CSimUsbTransport usb;
    // Echoes each packet in angle brackets, so the three bytes of "CO\r" come back as five.
    auto device = std::make_shared<CSimUsbDevice>(0x1234, 0x0009, [](const CSimUsbDevice::Packet& p, CSimUsbDevice& d) {
        d.QueueIn("<" + std::string(p.begin(), p.end()) + ">");
    });
    usb.Plug(device);
    DeviceError error;
    auto pipes = usb.OpenDevice(0x1234, 0x0009, 0, &error);
    ASSERT_TRUE(pipes);
    std::size_t n = 0;
    ASSERT_EQ(pipes->BulkWrite(reinterpret_cast<const std::uint8_t*>("CO\r"), 3, &n, 1s, nullptr, &error),
              IoStatus::Ok);
    // Smaller than the five-byte answer on purpose: the first read takes four bytes and the second
    // must get the one left over, not lose it.
    std::uint8_t buffer[4];
    ASSERT_EQ(pipes->BulkRead(buffer, sizeof buffer, &n, 1s, nullptr, &error), IoStatus::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), "<CO\r");
    ASSERT_EQ(pipes->BulkRead(buffer, sizeof buffer, &n, 1s, nullptr, &error), IoStatus::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), ">"); // the rest of the packet

    // A packet longer than 64 bytes cannot be written.
    std::uint8_t big[65] = {};
    EXPECT_EQ(pipes->BulkWrite(big, sizeof big, &n, 1s, nullptr, &error), IoStatus::Failed);

    // The refused write must not have reached the device, or its echo would be waiting here and
    // the read would not time out.
    EXPECT_EQ(pipes->BulkRead(buffer, sizeof buffer, &n, 20ms, nullptr, &error), IoStatus::Timeout);
    EXPECT_EQ(error.kind, DeviceErrorKind::NoReply);

    CManualResetEvent stop;
    std::thread stopper([&] { stop.Set(); });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pipes->BulkRead(buffer, sizeof buffer, &n, 5s, &stop, &error), IoStatus::Stopped);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheTimeOut);

    std::thread puller([&] { usb.Unplug(device); });
    start = std::chrono::steady_clock::now();
    // No stop event is passed, so the unplug alone has to end this read. It may come before the
    // read starts or during it, and the result is the same.
    EXPECT_EQ(pipes->BulkRead(buffer, sizeof buffer, &n, 5s, nullptr, &error), IoStatus::Disconnected);
    puller.join();
    EXPECT_EQ(error.kind, DeviceErrorKind::Disconnected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheTimeOut);
    // One byte is a length that can be written, so this refusal comes from the unplug and not from
    // the size.
    EXPECT_EQ(pipes->BulkWrite(big, 1, &n, 1s, nullptr, &error), IoStatus::Disconnected);
    EXPECT_EQ(usb.CountDevices(0x1234, 0x0009), 0);
}

TEST(LibUsbTransport, AnAbsentDeviceIsNamedNotConnected)
{
    CLibUsbTransport usb;
    // An id pair no real device uses.
    EXPECT_EQ(usb.CountDevices(0xFFFE, 0xFFFE), 0);
    DeviceError error;
    EXPECT_FALSE(usb.OpenDevice(0xFFFE, 0xFFFE, 0, &error));
    // The message gives both ids as lower-case hex digits, vendor first.
    EXPECT_NE(error.text.find("fffe:fffe"), std::string::npos) << error.text;
}
