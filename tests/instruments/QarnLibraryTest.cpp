// The device-services library over the simulated USB transport: exchanges,
// listeners and their lifetime, hot-plug, and the frame parser.

#include "instruments/UsbPipes.h"
#include "instruments/qarn/QarnIII.h"
#include "instruments/sim/QarnSimInstrument.h"
#include "platform/WaitClock.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quarel::test::kDeviceWorkBudget;
using quarel::test::WaitForWork;

// Answers "ok:<command>"; "MSG<n>" also sends n data messages, "SILENT" is
// not answered, "ST<n>" answers with status n.
class CEchoInstrument final : public CQarnSimInstrument
{
public:
    // The same name is used by QarnRig::Open to look up the product id, so the two have to agree.
    CEchoInstrument() : CQarnSimInstrument("Vansa") {}

protected:
    // The return value says whether a reply goes out at all. The status is written only for ST
    // commands; for the others the preset value stands, which the tests see as 0.
    bool OnCommand(const std::string& command, int* status, std::string* reply) override
    {
        if (command == "SILENT")
            return false;
        if (command.rfind("MSG", 0) == 0) {
            // Text without a number gives 0 from atoi, and then no message is sent.
            const int n = std::atoi(command.c_str() + 3);
            // The messages go out before this method returns and so ahead of the reply, an order
            // on which the test with the sending listener relies. The counter appears both as the
            // value and in the text, which makes a lost or swapped message visible.
            for (int i = 0; i < n; ++i)
                SendMessage(kQarnEventData, 7, i, "TS " + std::to_string(i));
        }
        if (command.rfind("ST", 0) == 0)
            *status = std::atoi(command.c_str() + 2);
        *reply = "ok:" + command;
        return true;
    }
};

// One library, one transport and one plugged-in instrument for each test. The handle is 0 while
// there is no connection, and a test that destroys the connection itself must set it back to 0.
struct QarnRig
{
    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    std::shared_ptr<CQarnLibrary> qarn = std::make_shared<CQarnLibrary>(transport);
    CEchoInstrument instrument;
    QarnHandle handle = 0;

    QarnRig() { instrument.PlugInto(transport); }
    // This body runs before the members are destroyed, so the connection is closed while
    // instrument, library and transport still exist.
    ~QarnRig()
    {
        if (handle) {
            qarn->Disconnect(handle);
            qarn->DestroyConnection(handle);
        }
    }
    // Creating and connecting are separate steps, and a result of -1 is what a successful creation
    // writes. The handle is stored even if connecting fails, so the destructor still releases it.
    bool Open()
    {
        int result = 0;
        handle = qarn->CreateUSBConnectionEx(UsbProductIdOf("Vansa"), 0, 1, "Vansa", &result);
        return handle != 0 && result == -1 && qarn->Connect(handle);
    }
    // The capacity may not exceed the 256 bytes of the local buffer, because the library is told
    // the capacity and not the real size.
    bool Exchange(const std::string& command, std::string* reply, int* status, int capacity = 127,
                  int timeoutMs = 5000)
    {
        char buffer[256];
        // Buffer, length and status start with values the library would not leave there, so an
        // output it forgot to write shows up in the checks.
        std::memset(buffer, 'x', sizeof buffer);
        int length = -1;
        *status = -1;
        const bool ok = qarn->SendAndReceive(handle, command.c_str(), static_cast<int>(command.size()), 0, 0,
                                             buffer, capacity, timeoutMs, &length, status);
        // Holds for failed exchanges too: the library has to write a length from 0 to the
        // capacity, and the -1 set above would fail here.
        EXPECT_GE(length, 0);
        EXPECT_LE(length, capacity);
        // The reply is taken by its length and not by a terminating zero. The lower limit keeps a
        // negative length from becoming a huge unsigned size.
        reply->assign(buffer, static_cast<std::size_t>(std::max(length, 0)));
        return ok;
    }
};

// A listener that keeps what it receives. Deliveries come in while the test thread is waiting or
// reading, so both lists are touched only under the lock, and a test that reads them during
// possible deliveries takes it as well.
struct Collected
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<QarnEvent> events;
    std::vector<std::string> texts;

    // Plain function pointers carry no object, so the listener's own address travels as the
    // context.
    static unsigned char Callback(const QarnEvent* event, void* context)
    {
        auto* self = static_cast<Collected*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        // The text is copied by its length into a string of its own, and the pointer in the stored
        // event is then cleared. Nothing kept here refers to memory of the library once the
        // callback has returned.
        self->events.push_back(*event);
        self->texts.emplace_back(event->text, event->length);
        self->events.back().text = nullptr;
        self->changed.notify_all();
        return 0;
    }
    // Returns as soon as at least n events are there, so a test that needs an exact number must
    // check the size itself. The condition is tested under the lock, so an event that came before
    // the call also counts.
    bool WaitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return WaitForWork(changed, guard, [&] { return events.size() >= n; }, kDeviceWorkBudget);
    }
};

TEST(QarnLibrary, ExchangesRepliesStatusesAndCapacity)
{
    QarnRig rig;
    ASSERT_TRUE(rig.Open());
    std::string reply;
    int status = 0;
    EXPECT_TRUE(rig.Exchange("RI", &reply, &status));
    EXPECT_EQ(reply, "ok:RI");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(rig.Exchange("ST51", &reply, &status));
    // The instrument's status is passed on as data: the exchange itself still counts as
    // successful.
    EXPECT_EQ(status, 51);
    // A reply longer than the capacity is cut at the capacity.
    EXPECT_TRUE(rig.Exchange("0122CF", &reply, &status, 4));
    // The full reply would be ok:0122CF; its first four bytes are kept, and the exchange still
    // succeeds.
    EXPECT_EQ(reply, "ok:0");
    // A command of 100 bytes crosses several 64-byte packets.
    const std::string longCommand(100, 'A');
    // The reply has 103 bytes, so it too has to be put together from more than one packet.
    EXPECT_TRUE(rig.Exchange(longCommand, &reply, &status, 200));
    EXPECT_EQ(reply, "ok:" + longCommand);
    EXPECT_EQ(rig.qarn->SetMsgTerminator(rig.handle, 3), 3);
}

TEST(QarnLibrary, FailuresFillTheErrorPairAndAlwaysWriteTheOutputs)
{
    QarnRig rig;
    int result = 0;
    // No such device.
    EXPECT_EQ(rig.qarn->CreateUSBConnectionEx(UsbProductIdOf("Rovak"), 0, 1, "Rovak", &result), 0u);
    int code = 0, detail = 0;
    // No connection came into being, so handle 0 is used to ask for the error of the failed
    // creation.
    rig.qarn->GetLastQarnError(0, &code, &detail);
    EXPECT_EQ(code, kQarnErrorNoDevice);
    EXPECT_NE(rig.qarn->GetLastQarnErrorText(0).find("Rovak"), std::string::npos);
    // Not connected yet.
    rig.handle = rig.qarn->CreateUSBConnection(UsbProductIdOf("Vansa"), "0", 1);
    // The handle is valid but Connect has not been called, so the next exchange must be refused
    // without losing the handle.
    ASSERT_NE(rig.handle, 0u);
    std::string reply;
    int status = 0;
    EXPECT_FALSE(rig.Exchange("RI", &reply, &status));
    // Exchange preset this to -1, so the 0 was written by the failing call.
    EXPECT_EQ(status, 0);
    rig.qarn->GetLastQarnError(rig.handle, &code, &detail);
    EXPECT_EQ(code, kQarnErrorNotConnected);
    ASSERT_TRUE(rig.qarn->Connect(rig.handle));
    // Silence ends at the time-out, on the library's clock: not a moment before.
    CSteppedWaitClock clock;
    // The library keeps using this clock until it is replaced. The clock is a local that dies
    // before the rig does, so it has to be taken out again before the test ends.
    rig.qarn->SetWaitClock(&clock);
    {
        std::string silentReply;
        int silentStatus = 0;
        // The exchange blocks until the clock moves, so it runs on a thread of its own while this
        // one moves the clock.
        auto silent = std::async(std::launch::async,
                                 [&] { return rig.Exchange("SILENT", &silentReply, &silentStatus, 127, 30); });
        // The clock may move only once the exchange is waiting on it; an earlier step would not
        // count towards its 30 ms.
        ASSERT_TRUE(clock.WaitForWaiting(1, kDeviceWorkBudget));
        clock.Advance(29ms);
        // A wait of zero only asks whether the exchange has ended: at 29 of 30 ms it must still be
        // running.
        EXPECT_EQ(silent.wait_for(0ms), std::future_status::timeout);
        clock.Advance(1ms);
        EXPECT_FALSE(silent.get());
    }
    rig.qarn->GetLastQarnError(rig.handle, &code, &detail);
    EXPECT_EQ(code, kQarnErrorTimeout);
    EXPECT_EQ(detail, ETIMEDOUT);
    // A reply that comes after its command's time-out is not taken for the
    // next command's.
    rig.instrument.HoldCommands("LATE");
    {
        std::string lateReply;
        int lateStatus = 0;
        auto late = std::async(std::launch::async,
                               [&] { return rig.Exchange("LATE", &lateReply, &lateStatus, 127, 1000); });
        // Both waits are needed: the command must be held at the instrument, so that a late reply
        // can exist at all, and the exchange must be waiting on the clock before it moves.
        ASSERT_TRUE(rig.instrument.WaitForHeld(1, kDeviceWorkBudget));
        ASSERT_TRUE(clock.WaitForWaiting(1, kDeviceWorkBudget));
        clock.Advance(1000ms);
        EXPECT_FALSE(late.get());
    }
    // Only now does the answer to LATE go out, when its exchange has already failed. Command and
    // reply frames carry a sequence number, by which an old reply can be told from the one now
    // expected.
    rig.instrument.ReleaseHeld();
    EXPECT_TRUE(rig.Exchange("RI", &reply, &status));
    EXPECT_EQ(reply, "ok:RI");
    // 30 ms from the silent command and 1000 ms from the late one; the last exchange needed no
    // time on this clock.
    EXPECT_EQ(clock.Now(), 1030ms);
    rig.qarn->SetWaitClock(nullptr);
    // Bad arguments and handles.
    char buffer[8];
    int length = 5;
    status = 5;
    // A missing command is refused even though a length of 2 is given, and both outputs go from 5
    // to 0.
    EXPECT_FALSE(rig.qarn->SendAndReceive(rig.handle, nullptr, 2, 0, 0, buffer, 7, 100, &length, &status));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(status, 0);
    length = status = 5;
    EXPECT_FALSE(rig.qarn->SendAndReceive(12345, "RI", 2, 0, 0, buffer, 7, 100, &length, &status));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(status, 0);
    // The answer for an unknown handle is false, but the code is filled in all the same.
    EXPECT_FALSE(rig.qarn->GetLastQarnError(12345, &code, &detail));
    EXPECT_EQ(code, kQarnErrorBadHandle);
}

TEST(QarnLibrary, GarbageAndOverlongFramesAreDroppedNotDelivered)
{
    QarnRig rig;
    ASSERT_TRUE(rig.Open());
    Collected got;
    ASSERT_NE(rig.qarn->RegisterListener(rig.handle, kQarnListenData, &Collected::Callback, &got, 1), 0);
    // Three broken frames, each ended by the byte 3. The literal has to be split before E2,
    // because a hex escape takes in every hex digit that follows and would swallow both
    // characters.
    rig.instrument.SendRaw(std::string("\x01\xff" " garbage\x03R;\x03" "E2,x;\x03"));
    // Begins like an event frame but runs on for 70000 bytes before its end mark, so the parser
    // must give it up and still find the start of the next frame.
    rig.instrument.SendRaw(std::string(70000, 'E') + "\x03");
    // A good message sent last works as a marker: once it has arrived, the broken frames before it
    // have been dealt with, and a single stored text shows that none was delivered.
    rig.instrument.SendMessage(kQarnEventData, 1, 2, "after");
    ASSERT_TRUE(got.WaitFor(1));
    std::lock_guard<std::mutex> guard(got.lock);
    ASSERT_EQ(got.texts.size(), 1u);
    EXPECT_EQ(got.texts[0], "after");
    EXPECT_EQ(got.events[0].id, 1);
    EXPECT_EQ(got.events[0].value, 2);
}

TEST(QarnLibrary, ListenersGetTheMessagesOfTheirKind)
{
    QarnRig rig;
    ASSERT_TRUE(rig.Open());
    Collected data, second;
    const int a = rig.qarn->RegisterListener(rig.handle, kQarnListenData, &Collected::Callback, &data, 1);
    const int b = rig.qarn->RegisterListener(rig.handle, kQarnListenSecond, &Collected::Callback, &second, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    // A missing callback is refused with 0, which is therefore not a listener id.
    EXPECT_EQ(rig.qarn->RegisterListener(rig.handle, kQarnListenData, nullptr, nullptr, 0), 0);
    rig.instrument.SendMessage(kQarnEventStatus, 35, 0, "end");
    // The messages are asked for without waiting for the reply, and that reply must not turn up in
    // either list.
    ASSERT_TRUE(rig.qarn->SendAsync(rig.handle, "MSG3", 4, 0, 0));
    ASSERT_TRUE(data.WaitFor(3));
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_EQ(data.texts, (std::vector<std::string>{"TS 0", "TS 1", "TS 2"}));
    EXPECT_EQ(second.texts, std::vector<std::string>{"end"});
    EXPECT_EQ(second.events[0].id, 35);
    EXPECT_TRUE(rig.qarn->UnregisterListener(rig.handle, a));
    // An id is good for one removal; the second attempt is answered with false.
    EXPECT_FALSE(rig.qarn->UnregisterListener(rig.handle, a));
}

// A listener that answers a message with a command of its own (an abort on a
// scan's error) while an exchange waits for its reply: the command goes out
// at once, and the reply that follows the message still ends the exchange.
struct AsyncSender
{
    CQarnLibrary* qarn = nullptr;
    QarnHandle handle = 0;
    std::atomic<int> sent{0};

    // Counts only the sends the library accepted, so a refused send leaves the count at 0 and the
    // test fails.
    static unsigned char Callback(const QarnEvent*, void* context)
    {
        auto* self = static_cast<AsyncSender*>(context);
        if (self->qarn->SendAsync(self->handle, "AB", 2, 0, 0))
            ++self->sent;
        return 0;
    }
};

TEST(QarnLibrary, ListenerSendsWhileAnExchangeWaitsForItsReply)
{
    QarnRig rig;
    ASSERT_TRUE(rig.Open());
    AsyncSender sender;
    sender.qarn = rig.qarn.get();
    sender.handle = rig.handle;
    ASSERT_NE(rig.qarn->RegisterListener(rig.handle, kQarnListenData, &AsyncSender::Callback, &sender, 1), 0);
    // From here on the record holds only what this test sends, so the whole list can be compared
    // at the end.
    rig.instrument.ClearCommands();
    // The instrument sends its message before the reply; the exchange must
    // not end by its time-out.
    std::string reply;
    int status = 0;
    // Runs on real time with a limit of a minute. If the listener's send had to wait for the
    // exchange while the exchange waited for the listener, only that limit would end it, and the
    // result would be false.
    EXPECT_TRUE(rig.Exchange("MSG1", &reply, &status, 127, 60000));
    EXPECT_EQ(reply, "ok:MSG1");
    EXPECT_EQ(sender.sent.load(), 1);
    // Nobody waits for an answer to AB, so it may reach the instrument after the exchange has
    // returned; the record is polled before it is compared.
    ASSERT_TRUE(quarel::test::PollForWork([&] { return rig.instrument.Commands().size() >= 2; }, kDeviceWorkBudget));
    EXPECT_EQ(rig.instrument.Commands(), (std::vector<std::string>{"MSG1", "AB"}));
}

struct SelfRemover
{
    CQarnLibrary* qarn;
    QarnHandle handle;
    int id = 0;
    std::atomic<int> calls{0};
    std::atomic<bool> removed{false};
    // Unregistering waits for a callback running on another thread, as a later test shows. Called
    // from inside the callback it must not wait, since it would be waiting for itself.
    static unsigned char Callback(const QarnEvent*, void* context)
    {
        auto* self = static_cast<SelfRemover*>(context);
        // The old count is compared, so only the first call unregisters; any further call would
        // show up in the count.
        if (self->calls++ == 0)
            self->removed = self->qarn->UnregisterListener(self->handle, self->id);
        return 0;
    }
};

TEST(QarnLibrary, ListenerUnregistersItselfFromItsCallback)
{
    QarnRig rig;
    ASSERT_TRUE(rig.Open());
    SelfRemover self{rig.qarn.get(), rig.handle};
    Collected witness;
    // The id is known only after registration, so it is stored before any message is sent; the
    // callback would otherwise try to remove id 0.
    self.id = rig.qarn->RegisterListener(rig.handle, kQarnListenData, &SelfRemover::Callback, &self, 1);
    ASSERT_NE(rig.qarn->RegisterListener(rig.handle, kQarnListenData, &Collected::Callback, &witness, 1), 0);
    ASSERT_TRUE(rig.qarn->SendAsync(rig.handle, "MSG4", 4, 0, 0));
    // The witness has to get all four messages, which shows that delivery goes on for the other
    // listeners after one has removed itself.
    ASSERT_TRUE(witness.WaitFor(4));
    EXPECT_TRUE(self.removed);
    EXPECT_EQ(self.calls.load(), 1);
}

// Holds a callback open until the test lets it go. The flag entered tells the test that the
// callback is running, release lets it end, and finished is set as its last act.
struct Blocker
{
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<bool> finished{false};
    static unsigned char Callback(const QarnEvent*, void* context)
    {
        auto* self = static_cast<Blocker*>(context);
        std::unique_lock<std::mutex> guard(self->lock);
        self->entered = true;
        self->changed.notify_all();
        // Waiting gives up the lock, which lets the test read entered and set release.
        self->changed.wait(guard, [self] { return self->release; });
        self->finished = true;
        return 0;
    }
};

TEST(QarnLibrary, UnregisterWaitsForARunningCallback)
{
    QarnRig rig;
    ASSERT_TRUE(rig.Open());
    Blocker blocker;
    const int id = rig.qarn->RegisterListener(rig.handle, kQarnListenData, &Blocker::Callback, &blocker, 1);
    rig.instrument.SendMessage(kQarnEventData, 0, 0, "x");
    {
        // The callback must be inside before the removal starts, otherwise there would be nothing
        // for UnregisterListener to wait for.
        std::unique_lock<std::mutex> guard(blocker.lock);
        ASSERT_TRUE(WaitForWork(blocker.changed, guard, [&] { return blocker.entered; }, kDeviceWorkBudget));
    }
    std::atomic<bool> started{false};
    std::atomic<bool> finishedWhenReturned{false};
    std::thread remover([&] {
        started = true;
        rig.qarn->UnregisterListener(rig.handle, id);
        // Read straight after the return, so it is true only if the callback had ended before
        // UnregisterListener came back.
        finishedWhenReturned = blocker.finished.load();
    });
    while (!started)
        std::this_thread::yield();
    // Gives the remover a chance to get into UnregisterListener while the callback is still
    // blocked.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    {
        std::lock_guard<std::mutex> guard(blocker.lock);
        blocker.release = true;
        blocker.changed.notify_all();
    }
    remover.join();
    EXPECT_TRUE(finishedWhenReturned);
}

TEST(QarnLibrary, DestroyWithListenersStillRegistered)
{
    // How many of the 50 messages get through before the connection ends depends on timing, so no
    // number is expected, only that it stops growing.
    for (int round = 0; round < 3; ++round) {
        QarnRig rig;
        ASSERT_TRUE(rig.Open());
        Collected got;
        ASSERT_NE(rig.qarn->RegisterListener(rig.handle, kQarnListenData, &Collected::Callback, &got, 1), 0);
        ASSERT_TRUE(rig.qarn->SendAsync(rig.handle, "MSG50", 5, 0, 0));
        EXPECT_TRUE(rig.qarn->Disconnect(rig.handle));
        EXPECT_TRUE(rig.qarn->DestroyConnection(rig.handle));
        // The lambda limits the lock to this one reading; it has to be free again before the test
        // locks it below.
        const std::size_t seen = [&] {
            std::lock_guard<std::mutex> guard(got.lock);
            return got.events.size();
        }();
        // Keeps the rig's destructor from disconnecting and destroying the same connection a
        // second time.
        rig.handle = 0;
        // Nothing arrives after the connection is gone.
        std::lock_guard<std::mutex> guard(got.lock);
        EXPECT_EQ(got.events.size(), seen);
    }
}

TEST(QarnLibrary, PulledCableEndsTheExchangeAtOnceAndReplugWorks)
{
    QarnRig rig;
    ASSERT_TRUE(rig.Open());
    Collected got;
    ASSERT_NE(rig.qarn->RegisterListener(rig.handle, kQarnListenData, &Collected::Callback, &got, 1), 0);
    rig.instrument.PullCableOn("CR");
    std::string reply;
    int status = 0;
    // The time limit never runs out on a clock nobody moves: the removal
    // alone ends the exchange.
    CSteppedWaitClock clock;
    rig.qarn->SetWaitClock(&clock);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.Exchange("CR", &reply, &status, 127, 30000));
    // Measured on the real clock, since the library's own clock stands still: the failure must
    // come from the removal and not after a long wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(clock.Now(), 0ms);
    rig.qarn->SetWaitClock(nullptr);
    int code = 0, detail = 0;
    rig.qarn->GetLastQarnError(rig.handle, &code, &detail);
    EXPECT_EQ(code, kQarnErrorRemoved);
    EXPECT_EQ(detail, ENODEV);
    EXPECT_NE(rig.qarn->GetLastQarnErrorText(rig.handle).find("Vansa"), std::string::npos);
    ASSERT_TRUE(got.WaitFor(1));
    // Later calls fail the same way; exactly one removal event.
    EXPECT_FALSE(rig.Exchange("RI", &reply, &status));
    EXPECT_FALSE(rig.qarn->SendAsync(rig.handle, "XE", 2, 0, 0));
    // Plugging in again does not revive this connection; a new one has to be created, as happens
    // below.
    EXPECT_FALSE(rig.qarn->Connect(rig.handle));
    rig.qarn->GetLastQarnError(rig.handle, &code, &detail);
    EXPECT_EQ(code, kQarnErrorRemoved);
    {
        std::lock_guard<std::mutex> guard(got.lock);
        // The exchange, the send and the connect that failed after the removal added no events of
        // their own.
        ASSERT_EQ(got.events.size(), 1u);
        EXPECT_EQ(got.events[0].type, kQarnEventRemoved);
    }
    rig.qarn->DestroyConnection(rig.handle);
    // Open stores a new handle here, so the old connection has to be released first.
    rig.handle = 0;
    rig.instrument.PlugIn();
    ASSERT_TRUE(rig.Open());
    EXPECT_TRUE(rig.Exchange("RI", &reply, &status));
    EXPECT_EQ(reply, "ok:RI");
}

TEST(QarnLibrary, PulledCableWhileIdleReachesListeners)
{
    QarnRig rig;
    ASSERT_TRUE(rig.Open());
    Collected got;
    // The test before this one listened for data; this listener is of the other kind and must hear
    // of the removal as well, without any command under way.
    ASSERT_NE(rig.qarn->RegisterListener(rig.handle, kQarnListenSecond, &Collected::Callback, &got, 0), 0);
    rig.instrument.PullCable();
    ASSERT_TRUE(got.WaitFor(1));
    std::lock_guard<std::mutex> guard(got.lock);
    EXPECT_EQ(got.events[0].type, kQarnEventRemoved);
    EXPECT_NE(got.texts[0].find("disconnected"), std::string::npos);
}

TEST(QarnLibrary, FrameParserTable)
{
    struct Case
    {
        std::string frame;
        bool ok;
        bool reply;
        // For a reply these are sequence and status, with c unused; for an event they are type, id
        // and value.
        int a, b, c;
        std::string text;
    };
    // The text starts after the first semicolon, and later ones belong to it, as in a;b. An event
    // value may be negative while a reply's sequence may not, and a missing number, a missing
    // semicolon, an unknown first letter or a number of ten digits makes the frame invalid.
    const Case cases[] = {
        {"R1,0;", true, true, 1, 0, 0, ""},
        {"R12,51;CS 3", true, true, 12, 51, 0, "CS 3"},
        {"E2,33,-1;12.5 3 4", true, false, 2, 33, -1, "12.5 3 4"},
        {"E2,33,1;a;b", true, false, 2, 33, 1, "a;b"},
        {"R1;", false, false, 0, 0, 0, ""},
        {"R-1,0;", false, false, 0, 0, 0, ""},
        {"R1,1234567890;", false, false, 0, 0, 0, ""},
        {"E2,33;x", false, false, 0, 0, 0, ""},
        {"E2,33,1", false, false, 0, 0, 0, ""},
        {"X1,0;", false, false, 0, 0, 0, ""},
        {"", false, false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        QarnFrame f;
        EXPECT_EQ(ParseQarnFrame(c.frame.data(), c.frame.size(), &f), c.ok) << c.frame;
        // The fields of a rejected frame are not looked at, so the table promises nothing about
        // them.
        if (!c.ok)
            continue;
        EXPECT_EQ(f.reply, c.reply) << c.frame;
        EXPECT_EQ(f.text, c.text) << c.frame;
        if (c.reply) {
            EXPECT_EQ(f.sequence, c.a);
            EXPECT_EQ(f.status, c.b);
        } else {
            EXPECT_EQ(f.type, c.a);
            EXPECT_EQ(f.id, c.b);
            EXPECT_EQ(f.value, c.c);
        }
    }
    int sequence = 0;
    std::string command;
    // The length is passed separately, 9 for the whole text: the 7 becomes the sequence, and the
    // digits after the semicolon stay text, with their leading zero.
    EXPECT_TRUE(ParseQarnCommand("Q7;0122CF", 9, &sequence, &command));
    EXPECT_EQ(sequence, 7);
    EXPECT_EQ(command, "0122CF");
    // A command without a sequence number is refused, since its reply could not be matched to it.
    EXPECT_FALSE(ParseQarnCommand("Q;RI", 4, &sequence, &command));
}

} // namespace
