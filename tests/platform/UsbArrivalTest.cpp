// The USB arrival watch over the simulated transport's plug and unplug,
// and the presence test against a sysfs tree the test lays out.
#include "platform/SimUsbTransport.h"
#include "platform/UsbArrival.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using quarel::test::MakeTempDir;
using quarel::test::WriteWholeFile;

namespace {

// A device folder as the kernel lays it out (only what the test reads).
void AddSysfsDevice(const fs::path& root, const std::string& name, const std::string& product)
{
    fs::create_directories(root / name);
    // The text is written as given, so the caller decides whether the file ends in a line feed.
    WriteWholeFile(root / name / "product", product);
    WriteWholeFile(root / name / "idVendor", "1209\n");
}

// Gathers the reported changes under a lock, since a handler may be called on another thread. The
// handler keeps a pointer to this object, so the recorder must outlive the watch; the test
// declares it first, which destroys it last.
struct Recorder
{
    std::mutex lock;
    std::vector<UsbDeviceChange> changes;
    UsbDeviceChangeHandler Handler()
    {
        return [this](const UsbDeviceChange& c) {
            std::lock_guard<std::mutex> guard(lock);
            changes.push_back(c);
        };
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return changes.size();
    }
};

} // namespace

TEST(UsbPresence, MatchesTheWholeDescriptionCaseSensitively)
{
    const fs::path root = MakeTempDir("usb-sysfs");
    AddSysfsDevice(root, "usb1", "xHCI Host Controller\n");
    AddSysfsDevice(root, "1-1", "Norvel THRUM\n");
    AddSysfsDevice(root, "1-2", "Optical Mouse"); // no line feed
    fs::create_directories(root / "1-1:1.0");       // an interface: no product file
    // The line feed that ends a product file is not part of the name, but one in the description
    // is compared like any other character, so "Norvel THRUM\n" finds nothing. A leading part,
    // other letter case or an extra space does not match either, and an empty description matches
    // no device, not even the folder without a product file.
    const struct
    {
        const char* description;
        int present;
    } cases[] = {
        {"Norvel THRUM", 1},  {"Optical Mouse", 1}, {"norvel thrum", 0}, {"NORVEL THRUM", 0},
        {"Norvel", 0},        {"Norvel THRUM ", 0}, {"Norvel THRUM\n", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUsbDevicePresent(c.description, root.string()), c.present) << '"' << c.description << '"';
}

TEST(UsbPresence, NoDeviceOrNoTreeGivesZero)
{
    const fs::path empty = MakeTempDir("usb-sysfs-empty");
    EXPECT_EQ(IsUsbDevicePresent("Norvel THRUM", empty.string()), 0);
    // A folder that does not exist counts as no device and must not throw.
    EXPECT_EQ(IsUsbDevicePresent("Norvel THRUM", (empty / "missing").string()), 0);
    // A product text far longer than any USB string is not read as one.
    const fs::path root = MakeTempDir("usb-sysfs-long");
    const std::string longText(5000, 'N');
    AddSysfsDevice(root, "1-1", longText);
    // The description equals the file's text in full, so a 0 here can only come from the length.
    EXPECT_EQ(IsUsbDevicePresent(longText, root.string()), 0);
}

TEST(UsbArrival, ReportsPlugAndUnplugOfEveryDeviceUntilUnregistered)
{
    auto usb = std::make_shared<CSimUsbTransport>();
    auto reader = std::make_shared<CSimUsbDevice>(0x1209, 0x7D10);
    auto mouse = std::make_shared<CSimUsbDevice>(0x046D, 0xC077);
    Recorder seen;
    std::unique_ptr<CDeviceArrivalWatch> notify;
    ASSERT_TRUE(RegisterDeviceArrival(usb, seen.Handler(), &notify));
    ASSERT_TRUE(notify);

    usb->Plug(mouse);
    usb->Plug(reader);
    usb->Plug(reader); // already in: nothing new arrives
    usb->Unplug(reader);
    usb->Unplug(reader); // gone already
    // Five calls give three changes: mouse in, reader in, reader out. The second Plug and second
    // Unplug of the reader change nothing and are not reported.
    ASSERT_EQ(seen.Count(), 3u);
    EXPECT_TRUE(seen.changes[0].arrived);
    EXPECT_EQ(seen.changes[0].vendorId, 0x046D);
    EXPECT_EQ(seen.changes[1].productId, 0x7D10);
    // Searching with rfind from position 0 tests for a beginning: the name starts with both ids as
    // four upper-case hex digits, and more may follow.
    EXPECT_EQ(seen.changes[1].deviceName.rfind("VID_1209&PID_7D10", 0), 0u) << seen.changes[1].deviceName;
    EXPECT_FALSE(seen.changes[2].arrived);
    EXPECT_EQ(seen.changes[2].productId, 0x7D10);

    // Unregistering empties the caller's pointer, which is why the second call finds nothing to
    // end and returns false.
    EXPECT_TRUE(UnregisterDeviceArrival(&notify));
    EXPECT_FALSE(notify);
    EXPECT_FALSE(UnregisterDeviceArrival(&notify));
    usb->Plug(reader);
    EXPECT_EQ(seen.Count(), 3u);
}

TEST(UsbArrival, RefusesWithoutTransportOrHotplug)
{
    std::unique_ptr<CDeviceArrivalWatch> notify;
    EXPECT_FALSE(RegisterDeviceArrival(nullptr, [](const UsbDeviceChange&) {}, &notify));
    // A missing handler is refused just like a missing transport.
    EXPECT_FALSE(RegisterDeviceArrival(std::make_shared<CSimUsbTransport>(), nullptr, &notify));
    // A transport that cannot report changes.
    class CNoHotplug final : public IUsbTransport
    {
    public:
        // Only counting and opening are overridden; what concerns hot-plug is left as the
        // interface has it, and registration must then fail and leave the pointer empty.
        int CountDevices(std::uint16_t, std::uint16_t) override { return 0; }
        std::unique_ptr<IUsbPipeDevice> OpenDevice(std::uint16_t, std::uint16_t, int, DeviceError*) override
        {
            return nullptr;
        }
    };
    EXPECT_FALSE(RegisterDeviceArrival(std::make_shared<CNoHotplug>(), [](const UsbDeviceChange&) {}, &notify));
    EXPECT_FALSE(notify);
}

// Two handlers hang on one transport. The first blocks until it is released, to show that
// unregistering from another thread waits for it; the second unregisters itself while it runs,
// where waiting for its own call to end would never finish.
TEST(UsbArrival, UnregisterWaitsForAHandlerRunningElsewhereAndWorksFromInsideOne)
{
    auto usb = std::make_shared<CSimUsbTransport>();
    auto reader = std::make_shared<CSimUsbDevice>(0x1209, 0x7D10);
    std::mutex lock;
    std::condition_variable changed;
    // Both flags are guarded by the lock. The finished flag is atomic instead, because the test
    // reads it without taking the lock.
    bool entered = false, release = false;
    std::atomic<bool> finished{false};
    std::unique_ptr<CDeviceArrivalWatch> slow;
    ASSERT_TRUE(RegisterDeviceArrival(
        usb,
        [&](const UsbDeviceChange&) {
            std::unique_lock<std::mutex> l(lock);
            entered = true;
            changed.notify_all();
            // Waiting gives up the lock, so the releaser can take it and set the flag while this
            // handler is still running.
            changed.wait(l, [&] { return release; });
            finished = true;
        },
        &slow));
    // A second handler that removes itself while being called.
    std::unique_ptr<CDeviceArrivalWatch> self;
    // A plain int is enough: it is written on the plugging thread and read only after that thread
    // was joined.
    int selfCalls = 0;
    ASSERT_TRUE(RegisterDeviceArrival(
        usb,
        [&](const UsbDeviceChange&) {
            ++selfCalls;
            UnregisterDeviceArrival(&self);
        },
        &self));

    std::thread plugger([&] { usb->Plug(reader); });
    {
        std::unique_lock<std::mutex> l(lock);
        // Unregistering may start only once the slow handler is inside its call; earlier there
        // would be no running call to wait for.
        ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(5), [&] { return entered; }));
    }
    // The release needs a thread of its own, as this one is about to block in the unregister call.
    std::thread releaser([&] {
        std::lock_guard<std::mutex> l(lock);
        release = true;
        changed.notify_all();
    });
    UnregisterDeviceArrival(&slow); // returns only after the running call ended
    // If unregistering returned early, this could still be false, since the handler sets it as its
    // last step.
    EXPECT_TRUE(finished);
    releaser.join();
    plugger.join();
    EXPECT_EQ(selfCalls, 1);
    // The unplug would be a second change for the self-removing handler, so a count that stays at
    // 1 shows that it is really gone.
    usb->Unplug(reader);
    EXPECT_EQ(selfCalls, 1);
}

TEST(UsbArrival, LibusbWatchStartsAndEndsItsEventThread)
{
    auto usb = std::make_shared<CLibUsbTransport>();
    if (!usb->IsAvailable())
        GTEST_SKIP() << "libusb cannot start here";
    // The second round shows that watching can start again on the same transport after its last
    // watch has ended.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<CDeviceArrivalWatch> first, second;
        const bool watching = RegisterDeviceArrival(usb, [](const UsbDeviceChange&) {}, &first);
        if (!watching)
            GTEST_SKIP() << "libusb has no hot-plug support here";
        ASSERT_TRUE(RegisterDeviceArrival(usb, [](const UsbDeviceChange&) {}, &second));
        // The thread runs while either watch does, and ends with the last.
        EXPECT_TRUE(UnregisterDeviceArrival(&first));
        EXPECT_TRUE(UnregisterDeviceArrival(&second));
    }
}
