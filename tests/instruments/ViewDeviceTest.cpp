/*
 * Tests the display instrument drivers against scripted instruments. For the serial drivers a
 * ViewRig passes baud rate and command to a script such as MarvolinScript or DelmoScript, whose
 * string is the reply, and keeps the commands and the rates tried. For the USB drivers a UsbRig
 * records the command of each packet and queues what the test's answer function returns. Both rigs
 * put their own manual clock into the services. A typical test opens a driver on a rig's services,
 * then checks results, error text and the commands sent; the rig has to outlive the driver.
 */
#include "instruments/Delmo.h"
#include "instruments/DelmoUsb.h"
#include "instruments/Iriset.h"
#include "instruments/QuarelSensor.h"
#include "instruments/ViewDevice.h"
#include "instruments/ViewMarvolin.h"
#include "platform/SimUsbTransport.h"
#include "tests/instruments/ViewLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace std::chrono_literals;

namespace {

// Counts the reply's fields from 43 as the first: the loop puts 1 into fields 2 to 26, and kind
// becomes field 27.
std::string IdentityReply(int kind)
{
    std::string line = "; 43";
    for (int i = 2; i <= 26; ++i)
        line += " 1";
    return line + " " + std::to_string(kind) + "\r\n";
}

// A Marvolin on a display at 9600 baud.
struct MarvolinScript
{
    // The one rate that gets answers. At others the reply is empty, which a driver has to take as
    // silence and try the next rate.
    unsigned rate = 9600;
    std::string reading = "; 187 9 0 0.3127 0.3290 80.0";
    std::string calibration = "; 37 0";
    std::string operator()(unsigned baud, const std::string& c) const
    {
        if (baud != rate)
            return "";
        if (c == "; 0")
            return "; 11\r\n";
        if (c == "; 43")
            return IdentityReply(2);
        if (c == "; 90 1 4 5" || c == "; 22 1 1 3 0" || c == "; 77 157" || c == "; 77 158")
            return "; 31 0\r\n";
        if (c == "; 34 9 8")
            return calibration + "\r\n";
        if (c == "; 32")
            return "; 37 0\r\n";
        if (c == "; 186 9 0")
            return reading + "\r\n";
        return "; 31 20\r\n";
    }
};

// services.clock points at the rig's own member, so the rig must not be copied or moved and must
// live longer than the driver that uses it. The script a test passes in is copied, so one object
// can be altered and used for the next rig.
struct ViewRig
{
    std::shared_ptr<CViewLinePorts> ports;
    CManualWaitClock clock;
    InstrumentServices services;
    ViewRig(CViewLinePorts::Responder responder, char end)
        : ports(std::make_shared<CViewLinePorts>(std::move(responder), end))
    {
        services.ports = ports;
        services.clock = &clock;
    }
};

} // namespace

TEST(ViewDevice, FactoryPicksTheDriverOfEachId)
{
    InstrumentServices services;
    struct Case
    {
        int id;
        const char* type; // empty: no driver
    };
    // 5 is the one id here without a driver. Ids that belong to no other driver, such as 42, 101
    // and -3, get a CViewMarvolin instead of a null pointer, so a wrong id is not reported by the
    // factory.
    const Case cases[] = {
        {2, typeid(CDelmo).name()},        {3, typeid(CDelmoUSB).name()},
        {9, typeid(CFenik).name()},        {5, ""},
        {100, typeid(CDummyViewDevice).name()}, {0, typeid(CViewMarvolin).name()},
        {4, typeid(CViewMarvolin).name()}, {10, typeid(CViewMarvolin).name()},
        {42, typeid(CViewMarvolin).name()}, {99, typeid(CViewMarvolin).name()},
        {101, typeid(CViewMarvolin).name()}, {-3, typeid(CViewMarvolin).name()},
        {1, typeid(CQuarelSensor).name()}, {8, typeid(CQuarelSensorL).name()},
        {6, typeid(CIriset).name()},       {7, typeid(CIrisetUV).name()},
    };
    for (const Case& c : cases) {
        auto device = CreateViewDevice(c.id, services);
        if (!*c.type) {
            EXPECT_EQ(device, nullptr) << c.id;
            continue;
        }
        ASSERT_NE(device, nullptr) << c.id;
        // typeid of the object names its exact class, so a class derived from the wanted one would
        // not pass.
        EXPECT_STREQ(typeid(*device).name(), c.type) << c.id;
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(device->GetState(), 0);
        EXPECT_EQ(device->GetMode(), 1) << c.id;
    }
    // The Fenik learns the display type when it is made: CRT 1, else LCD.
    EXPECT_EQ(CreateViewDevice(9, services, {0, 1})->GetMode(), kViewModeCrt);
    EXPECT_EQ(CreateViewDevice(9, services, {0, 2})->GetMode(), kViewModeLcd);
    EXPECT_EQ(CreateViewDevice(9, services, {0, 0})->GetMode(), kViewModeLcd);
    EXPECT_EQ(CreateViewDevice(8, services, {0, 1})->GetMode(), kViewModeCrt);
    EXPECT_EQ(CreateViewDevice(8, services, {0, 2})->GetMode(), kViewModeLcd);
    // Id 2 makes a CDelmo, which does not take up the display type: it stays in CRT mode with type
    // 2.
    EXPECT_EQ(CreateViewDevice(2, services, {0, 2})->GetMode(), kViewModeCrt);
    // The Iriset puts the priority back unless the setting says otherwise.
    for (int id : {6, 7}) {
        // The setting is inverted: 0 gives 1, while 1 and 2 give 0. The device is a temporary that
        // lives to the end of the statement, so the reference must not be kept.
        EXPECT_EQ(static_cast<CIriset&>(*CreateViewDevice(id, services, {0, 1})).GetRestorePriority(), 1);
        EXPECT_EQ(static_cast<CIriset&>(*CreateViewDevice(id, services, {1, 1})).GetRestorePriority(), 0);
        EXPECT_EQ(static_cast<CIriset&>(*CreateViewDevice(id, services, {2, 1})).GetRestorePriority(), 0);
    }
}

TEST(ViewDevice, DummySucceedsAndWritesNothing)
{
    CManualWaitClock clock;
    InstrumentServices services;
    services.clock = &clock;
    auto device = CreateViewDevice(kViewDummy, services);
    EXPECT_EQ(device->Open(1, nullptr), 1);
    EXPECT_TRUE(device->IsConnected());
    EXPECT_EQ(device->Open(3, nullptr), 1);
    EXPECT_EQ(device->Calibrate(), 1);
    // Filled beforehand with values that a reading left untouched will still show; MeasureYxy
    // returns 1 all the same, so a result of 1 does not prove that anything was written.
    _viewReading reading{1.5, 0.25, 0.5};
    EXPECT_EQ(device->MeasureYxy(reading), 1);
    EXPECT_EQ(reading.Y, 1.5);
    EXPECT_EQ(reading.x, 0.25);
    EXPECT_EQ(reading.y, 0.5);
    EXPECT_EQ(clock.Waits(), std::vector<IWaitClock::Duration>{100ms});
    EXPECT_EQ(device->ApplyMode(2), 1);
    EXPECT_EQ(device->GetMode(), 2);
    EXPECT_EQ(device->Close(), 1);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(device->GetErrorText(), "");
}

TEST(ViewMarvolin, ReadsTheDisplayReply)
{
    ViewRig rig(MarvolinScript{}, '\n');
    CViewMarvolin marvolin(rig.services);
    ASSERT_EQ(marvolin.Open(1, nullptr), 1) << marvolin.GetErrorText();
    EXPECT_EQ(marvolin.GetState(), 0);
    const auto log = rig.ports->Log();
    // Each log entry is the baud rate and the command. The first rate answers, so no other rate
    // shows up here.
    const std::vector<std::string> setUp = {"9600 ; 0", "9600 ; 43", "9600 ; 90 1 4 5", "9600 ; 77 157",
                                            "9600 ; 22 1 1 3 0"};
    EXPECT_EQ(log, setUp);
    // Open on a connected driver does not touch the instrument.
    rig.ports->ClearLog();
    EXPECT_EQ(marvolin.Open(1, nullptr), 1);
    EXPECT_TRUE(rig.ports->Log().empty());

    _viewReading reading;
    ASSERT_EQ(marvolin.MeasureYxy(reading), 1) << marvolin.GetErrorText();
    // The reply gives x, y and then 80.0, and Y is that number divided by 3.42596. The rounded
    // figure catches a wrong factor, as the second check would miss one changed in both places.
    EXPECT_NEAR(reading.Y, 23.3511, 1e-4);
    EXPECT_NEAR(reading.Y, 80.0 / 3.42596, 1e-12);
    EXPECT_DOUBLE_EQ(reading.x, 0.3127);
    EXPECT_DOUBLE_EQ(reading.y, 0.329);
    const std::vector<std::string> measure = {"9600 ; 77 157", "9600 ; 77 158", "9600 ; 32", "9600 ; 186 9 0"};
    EXPECT_EQ(std::vector<std::string>(rig.ports->Log().begin(), rig.ports->Log().end()), measure);
}

TEST(ViewMarvolin, ReadingAndCalibrationReplies)
{
    struct Case
    {
        const char* reading;
        int result;
    };
    // A reading is accepted when it starts with "; 187" and has three finite numbers, the last not
    // below -500; -500 itself passes.
    const Case readings[] = {
        {"; 187 9 0 0.3127 0.3290 80.0", 1},
        {"; 187 9 0 0.3127 0.3290", 0},           // two numbers: the third stays at its preset
        {"; 187 9 0 0.3127 0.3290 abc", 0},
        {"; 187 9 0 0.3127 0.3290 nan", 0},       // not a number
        {"; 187 9 0 0.3127 inf 80.0", 0},
        {"; 187 9 0 0.3127 0.3290 -600", 0},      // below -500
        {"; 187 9 0 0.3127 0.3290 -500", 1},
        {"; 31 9 0 0.3127 0.3290 80.0", 0},       // not a reading
        {"", 0},
    };
    for (const Case& c : readings) {
        MarvolinScript script;
        script.reading = c.reading;
        ViewRig rig(script, '\n');
        CViewMarvolin marvolin(rig.services);
        ASSERT_EQ(marvolin.Open(2, nullptr), 1);
        _viewReading reading;
        EXPECT_EQ(marvolin.MeasureYxy(reading), c.result) << c.reading;
        if (!c.result) {
            EXPECT_NE(marvolin.GetErrorText().find("Marvolin"), std::string::npos) << marvolin.GetErrorText();
        }
    }
    // The number after 37 decides: 0 and 52 pass, 19 fails. A missing number or another code
    // before it fails too, even when the number is 0.
    const Case calibrations[] = {{"; 37 0", 1}, {"; 37 52", 1}, {"; 37 19", 0}, {"; 31 0", 0}, {"; 37", 0}};
    for (const Case& c : calibrations) {
        MarvolinScript script;
        script.calibration = c.reading;
        ViewRig rig(script, '\n');
        CViewMarvolin marvolin(rig.services);
        ASSERT_EQ(marvolin.Open(1, nullptr), 1);
        rig.ports->ClearLog();
        EXPECT_EQ(marvolin.Calibrate(), c.result) << c.reading;
        EXPECT_EQ(rig.ports->Log(), (std::vector<std::string>{"9600 ; 77 157", "9600 ; 34 9 8"}));
    }
}

TEST(ViewMarvolin, BaudSearchAndCancel)
{
    // Found at the fourth rate of the scan.
    MarvolinScript script;
    script.rate = 19200;
    ViewRig rig(script, '\n');
    CViewMarvolin marvolin(rig.services);
    ASSERT_EQ(marvolin.Open(1, nullptr), 1);
    EXPECT_EQ(rig.ports->Rates(), (std::vector<unsigned>{9600, 57600, 28800, 19200}));
    EXPECT_EQ(marvolin.Close(), 1);
    EXPECT_FALSE(marvolin.HasChannel());
    // Open again after Close.
    EXPECT_EQ(marvolin.Open(1, nullptr), 1);

    // Nothing answers: every rate is tried, the driver ends closed.
    ViewRig silent([](unsigned, const std::string&) { return std::string(); }, '\n');
    CViewMarvolin none(silent.services);
    EXPECT_EQ(none.Open(1, nullptr), 0);
    EXPECT_EQ(silent.ports->Rates().size(), 11u);
    EXPECT_FALSE(none.IsConnected());
    EXPECT_FALSE(none.HasChannel());
    EXPECT_EQ(none.GetState(), 0);
    EXPECT_NE(none.GetErrorText().find("/dev/ttyUSB0"), std::string::npos) << none.GetErrorText();

    // The cancel set while the port opens: 0 and no channel.
    CManualResetEvent cancel;
    ViewRig cancelled(MarvolinScript{}, '\n');
    // The script would answer at 9600, so the failure comes from the cancel and not from silence.
    // The single rate in the list shows that the scan stops there.
    cancelled.ports->SetHook([&](const std::string&) { cancel.Set(); });
    CViewMarvolin stopped(cancelled.services);
    EXPECT_EQ(stopped.Open(1, &cancel), 0);
    EXPECT_FALSE(stopped.HasChannel());
    EXPECT_FALSE(stopped.IsConnected());
    EXPECT_EQ(cancelled.ports->Rates().size(), 1u);
    // Signalled beforehand: no port is opened at all.
    ViewRig before(MarvolinScript{}, '\n');
    CViewMarvolin early(before.services);
    // cancel is still set from the case before, as nothing resets it. It is looked at before the
    // port is opened.
    EXPECT_EQ(early.Open(1, &cancel), 0);
    EXPECT_TRUE(before.ports->Rates().empty());
}

TEST(ViewMarvolin, PulledCableFailsTheReadingWithItsText)
{
    bool pulled = false;
    ViewRig rig(
        [&](unsigned baud, const std::string& c) {
            // "; 32" is the third of the four commands of a reading, so the cable goes after two
            // good replies.
            if (pulled && c == "; 32")
                return std::string("<gone>");
            return MarvolinScript{}(baud, c);
        },
        '\n');
    CViewMarvolin marvolin(rig.services);
    ASSERT_EQ(marvolin.Open(1, nullptr), 1);
    pulled = true;
    _viewReading reading;
    EXPECT_EQ(marvolin.MeasureYxy(reading), 0);
    const std::string text = marvolin.GetErrorText();
    EXPECT_NE(text.find("Marvolin"), std::string::npos) << text;
    EXPECT_NE(text.find("/dev/ttyUSB0 was disconnected"), std::string::npos) << text;
}

namespace {

// A serial Delmo at one rate, with its banner.
struct DelmoScript
{
    unsigned rate = 9600;
    std::string banner = ">Norvel Delmo";
    std::string reading = "Y80.0 x0.3127 y0.3290";
    bool answerClose = true;
    std::string operator()(unsigned baud, const std::string& c) const
    {
        if (baud != rate)
            return "";
        if (c == "SV")
            return banner + " 2.1\r\n";
        if (c == "0301RM")
            return reading + "\r\n";
        if (c == "EPB" && !answerClose)
            return "";
        return ">\r\n";
    }
};

} // namespace

TEST(Delmo, SerialSearchSetUpAndReading)
{
    DelmoScript script;
    script.rate = 2400;
    ViewRig rig(script, '\r');
    CDelmo delmo(rig.services);
    ASSERT_EQ(delmo.Open(1, nullptr), 1) << delmo.GetErrorText();
    EXPECT_EQ(rig.ports->Rates(), (std::vector<unsigned>{9600, 19200, 4800, 2400}));
    const auto& log = rig.ports->Log();
    // Only the last five entries are compared, because the commands tried at the three silent
    // rates come before them.
    const std::vector<std::string> tail(log.end() - 5, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"2400 RI", "2400 SV", "2400 CE", "2400 EFC", "2400 DPB"}));
    EXPECT_EQ(delmo.GetState(), 0);

    rig.ports->ClearLog();
    _viewReading reading;
    ASSERT_EQ(delmo.MeasureYxy(reading), 1) << delmo.GetErrorText();
    EXPECT_EQ(rig.ports->Log(), (std::vector<std::string>{"2400 CE", "2400 0301RM"}));
    EXPECT_NEAR(reading.Y, 80.0 / 3.42596, 1e-12);
    EXPECT_DOUBLE_EQ(reading.x, 0.3127);
    EXPECT_DOUBLE_EQ(reading.y, 0.329);
    EXPECT_EQ(delmo.Calibrate(), 1);
    EXPECT_EQ(delmo.Close(), 1);
    EXPECT_FALSE(delmo.IsConnected());
    EXPECT_EQ(delmo.Open(1, nullptr), 1);
}

TEST(Delmo, EdgeCases)
{
    // The banner's 13th character may differ.
    DelmoScript other;
    // Only the first 12 characters, ">Norvel Delm", have to match: this X is the 13th, the one in
    // "DelXo" is the 12th.
    other.banner = ">Norvel DelmX";
    ViewRig rig1(other, '\r');
    CDelmo a(rig1.services);
    EXPECT_EQ(a.Open(1, nullptr), 1);
    // A 12th character that differs is another instrument: every rate is tried.
    other.banner = ">Norvel DelXo";
    ViewRig rig2(other, '\r');
    CDelmo b(rig2.services);
    EXPECT_EQ(b.Open(1, nullptr), 0);
    // The Delmo scan has five rates; a reply with the wrong banner counts like silence and the
    // scan goes on to the end.
    EXPECT_EQ(rig2.ports->Rates().size(), 5u);
    EXPECT_EQ(b.GetState(), 0);

    // "RI" cannot be written at 9600: no other rate is tried; a later Open starts afresh.
    ViewRig rig3(DelmoScript{}, '\r');
    // A failed write differs from silence: silence moves the scan to the next rate, while a failed
    // write ends it after the first.
    rig3.ports->SetUnwritable(true);
    CDelmo c(rig3.services);
    EXPECT_EQ(c.Open(1, nullptr), 0);
    EXPECT_EQ(rig3.ports->Rates(), std::vector<unsigned>{9600});
    EXPECT_FALSE(c.HasChannel());
    EXPECT_EQ(c.GetState(), 0);
    rig3.ports->SetUnwritable(false);
    EXPECT_EQ(c.Open(1, nullptr), 1);
    EXPECT_EQ(rig3.ports->Rates(), (std::vector<unsigned>{9600, 9600}));

    // Close not answered: 0 and the channel stays.
    DelmoScript mute;
    mute.answerClose = false;
    ViewRig rig4(mute, '\r');
    auto d = std::make_unique<CDelmo>(rig4.services);
    ASSERT_EQ(d->Open(1, nullptr), 1);
    // Without the answer to "EPB" the driver stays connected, so the caller can call Close again.
    EXPECT_EQ(d->Close(), 0);
    EXPECT_TRUE(d->HasChannel());
    EXPECT_TRUE(d->IsConnected());
    d.reset(); // the destructor tries again and deletes the channel anyway

    // Destroying a connected driver closes the instrument first.
    ViewRig rig5(DelmoScript{}, '\r');
    auto e = std::make_unique<CDelmo>(rig5.services);
    ASSERT_EQ(e->Open(1, nullptr), 1);
    rig5.ports->ClearLog();
    e.reset();
    EXPECT_EQ(rig5.ports->Log(), std::vector<std::string>{"9600 EPB"});
}

// Each reply goes straight to ParseDelmoYxy and then through the whole driver, and both have to
// agree on the result. The Y values differ, since the parser gives the 80.0 of the text while
// MeasureYxy divides it by 3.42596.
TEST(Delmo, MeasuringReplies)
{
    struct Case
    {
        const char* reply;
        int result;
        double Y, x, y;
    };
    // The letters must come in the order Y, x, y, each followed by a finite number; text before
    // them and blanks or commas between are skipped. "Y1e999" is too large for a double and is
    // refused like nan and inf.
    const Case cases[] = {
        {"Y80.0 x0.3127 y0.3290", 1, 80.0, 0.3127, 0.329},
        {"ok Y 12.5, x 0.64, y 0.33", 1, 12.5, 0.64, 0.33},
        {"Y80.0 y0.3290", 0, 0, 0, 0},              // no "x" after "Y"
        {"x0.3127 Y80.0 y0.3290", 0, 0, 0, 0},      // "x" only before "Y"
        {"Y80.0 x0.3127", 0, 0, 0, 0},
        {"Y x0.3127 y0.3290", 0, 0, 0, 0},          // "Y" without its number
        {"Ynan x0.3127 y0.3290", 0, 0, 0, 0},
        {"Y80 x0.3 yinf", 0, 0, 0, 0},
        {"Y1e999 x0.3 y0.3", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        double Y = -1, x = -1, y = -1;
        EXPECT_EQ(ParseDelmoYxy(c.reply, &Y, &x, &y), c.result) << c.reply;
        if (c.result) {
            EXPECT_DOUBLE_EQ(Y, c.Y);
            EXPECT_DOUBLE_EQ(x, c.x);
            EXPECT_DOUBLE_EQ(y, c.y);
        }
        DelmoScript script;
        script.reading = c.reply;
        ViewRig rig(script, '\r');
        CDelmo delmo(rig.services);
        ASSERT_EQ(delmo.Open(1, nullptr), 1);
        _viewReading reading;
        EXPECT_EQ(delmo.MeasureYxy(reading), c.result) << c.reply;
        if (!c.result) {
            EXPECT_NE(delmo.GetErrorText().find("Delmo"), std::string::npos);
        }
    }
}

namespace {

// A Delmo or Fenik on the simulated USB transport.
struct UsbRig
{
    CSimUsbTransport* usb = nullptr;
    std::shared_ptr<CSimUsbDevice> device;
    CManualWaitClock clock;
    InstrumentServices services;
    std::vector<std::string> commands;
    // Left empty, it makes the device answer each command with the prompt ">". A returned empty
    // string queues nothing, which the driver meets as silence.
    std::function<std::string(const std::string&)> answer;

    explicit UsbRig(const char* model)
    {
        auto transport = std::make_shared<CSimUsbTransport>();
        usb = transport.get();
        services.usb = transport;
        services.clock = &clock;
        // The handler captures this, so a rig must stay where it was built. answer is looked up at
        // each packet, which lets a test change the behaviour after Open.
        device = std::make_shared<CSimUsbDevice>(kNorvelUsbVendorId, UsbProductIdOf(model),
                                                 [this](const CSimUsbDevice::Packet& p, CSimUsbDevice& d) {
                                                     std::string text(p.begin(), p.end());
                                                     while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
                                                         text.pop_back();
                                                     commands.push_back(text);
                                                     const std::string reply = answer ? answer(text) : ">";
                                                     if (!reply.empty())
                                                         d.QueueIn(reply);
                                                 });
        // Device and driver share one clock, so waiting for a reply moves the time that the
        // driver's timeout is measured by.
        device->SetClock(&clock);
        usb->Plug(device);
    }
};

} // namespace

TEST(DelmoUsb, OpenMeasureAndTimeOut)
{
    UsbRig rig("Delmo");
    rig.answer = [](const std::string& c) {
        return c == "0301RM" ? std::string("Y80.0 x0.3127 y0.3290\r\n>") : std::string(">");
    };
    CDelmoUSB delmo(rig.services);
    ASSERT_EQ(delmo.Open(7, nullptr), 1) << delmo.GetErrorText();
    EXPECT_EQ(delmo.Open(7, nullptr), 1);
    EXPECT_EQ(rig.commands, std::vector<std::string>{"010aCF"});
    EXPECT_EQ(delmo.GetState(), 0);
    _viewReading reading;
    ASSERT_EQ(delmo.MeasureYxy(reading), 1) << delmo.GetErrorText();
    EXPECT_NEAR(reading.Y, 80.0 / 3.42596, 1e-12);
    EXPECT_DOUBLE_EQ(reading.x, 0.3127);
    EXPECT_EQ(delmo.Calibrate(), 1);

    // A reply that never holds ">": 1001 after 5000 ms of the clock.
    rig.answer = [](const std::string&) { return std::string("Y80.0 x0.3127 y0.3290"); };
    char buffer[256];
    // The values are complete in this reply, but ReadUntil goes by the ">" alone and waits on to
    // the limit.
    ASSERT_EQ(delmo.Send("0301RM\r"), 0);
    const auto start = rig.clock.Now();
    EXPECT_EQ(delmo.ReadUntil(buffer, sizeof buffer, ">", 5000), kDelmoUsbTimeout);
    EXPECT_EQ(rig.clock.Now() - start, 5000ms);
    // Nothing at all: the same, the reads bounded by the time left.
    rig.answer = [](const std::string&) { return std::string(); };
    ASSERT_EQ(delmo.Send("CO\r"), 0);
    const auto start2 = rig.clock.Now();
    EXPECT_EQ(delmo.ReadUntil(buffer, sizeof buffer, ">", 5000), kDelmoUsbTimeout);
    EXPECT_EQ(rig.clock.Now() - start2, 5000ms);
    EXPECT_EQ(delmo.Calibrate(), 0);
    EXPECT_NE(delmo.GetErrorText().find("Delmo"), std::string::npos);
    // The buffer filling up without a prompt.
    rig.answer = [](const std::string&) { return std::string(40, 'a'); };
    ASSERT_EQ(delmo.Send("CO\r"), 0);
    // A 16-byte buffer gets 14 bytes of the 40 sent and then has no room for more, so the call
    // returns kDelmoUsbBufferFull, not the timeout, with the text still terminated.
    EXPECT_EQ(delmo.ReadUntil(buffer, 16, ">", 5000), kDelmoUsbBufferFull);
    EXPECT_EQ(std::strlen(buffer), 14u); // one read of size - 2 bytes

    // A measuring reply without "x".
    rig.answer = [](const std::string&) { return std::string("Y80.0 y0.3290\r\n>"); };
    EXPECT_EQ(delmo.MeasureYxy(reading), 0);
    EXPECT_EQ(delmo.Close(), 1);
    EXPECT_FALSE(delmo.HasPipes());
    EXPECT_EQ(delmo.Send("CO\r"), kDelmoUsbNoPipes);
    EXPECT_EQ(delmo.ReadChunk(buffer, 10), kDelmoUsbNoPipes);
}

TEST(DelmoUsb, OpenFailures)
{
    // No instrument plugged in, or no USB at all.
    UsbRig rig("Fenik"); // a Fenik is not a Delmo
    CDelmoUSB delmo(rig.services);
    EXPECT_EQ(delmo.Open(1, nullptr), 0);
    EXPECT_EQ(delmo.GetState(), 0);
    EXPECT_NE(delmo.GetErrorText().find("not connected"), std::string::npos) << delmo.GetErrorText();
    CDelmoUSB bare{InstrumentServices{}};
    EXPECT_EQ(bare.Open(1, nullptr), 0);
    // "010aCF" not answered with a prompt: the pipes are closed again.
    UsbRig mute("Delmo");
    // The pipes open here and the failure comes one step later, so Open has to undo what it has
    // already done.
    mute.answer = [](const std::string&) { return std::string(); };
    CDelmoUSB quiet(mute.services);
    EXPECT_EQ(quiet.Open(1, nullptr), 0);
    EXPECT_FALSE(quiet.HasPipes());
    EXPECT_EQ(quiet.GetState(), 0);
}

TEST(DelmoUsb, UnplugMidMeasurement)
{
    UsbRig rig("Delmo");
    CDelmoUSB delmo(rig.services);
    ASSERT_EQ(delmo.Open(1, nullptr), 1);
    // Set after Open, which needs the prompts of the default answer. The cable goes while "0301RM"
    // is being handled, and no reply is queued for it.
    rig.answer = [&](const std::string& c) {
        if (c == "0301RM")
            rig.usb->Unplug(rig.device);
        return std::string();
    };
    _viewReading reading;
    EXPECT_EQ(delmo.MeasureYxy(reading), 0);
    const std::string text = delmo.GetErrorText();
    EXPECT_NE(text.find("Delmo"), std::string::npos) << text;
    EXPECT_NE(text.find("disconnected"), std::string::npos) << text;
    delmo.Close();
    // Brings back the default prompts; with the old function Open would get no reply to "010aCF".
    rig.answer = {};
    rig.usb->Plug(rig.device);
    EXPECT_EQ(delmo.Open(1, nullptr), 1) << delmo.GetErrorText();
}

TEST(Fenik, ModeReplies)
{
    struct Case
    {
        // Modes 1, 2 and 3 send "0116CF", "0216CF" and "0a16CF". 4 has no command of its own, and
        // Open fails with it.
        int mode;
        const char* modeCommand; // empty: none sent
        const char* reply;
        int result;
    };
    const Case cases[] = {
        {1, "0116CF", "<00>", 1}, {2, "0216CF", "<00>", 1}, {3, "0a16CF", "<00>", 1},
        {2, "0216CF", "x<00>", 0}, // characters before it
        {2, "0216CF", "<01>", 0},  {2, "0216CF", ">", 0},
        {4, "", "<00>", 0},        // no mode command: the "CE" prompt was read already
    };
    for (const Case& c : cases) {
        UsbRig rig("Fenik");
        // Only the mode command gets the reply under test; the others get the prompt, so Open gets
        // as far as the mode step in each case.
        rig.answer = [&](const std::string& cmd) {
            if (cmd == "0116CF" || cmd == "0216CF" || cmd == "0a16CF")
                return std::string(c.reply);
            return std::string(">");
        };
        CFenik fenik(rig.services);
        fenik.SetMode(c.mode);
        EXPECT_EQ(fenik.Open(1, nullptr), c.result) << c.mode << " " << c.reply;
        std::vector<std::string> expected = {"010aCF", "CE"};
        if (*c.modeCommand)
            expected.push_back(c.modeCommand);
        EXPECT_EQ(rig.commands, expected);
        EXPECT_EQ(fenik.GetState(), 0);
    }
    // ApplyMode: stored always; sent only while open.
    UsbRig rig("Fenik");
    rig.answer = [](const std::string& cmd) { return cmd.size() == 6 && cmd.substr(2) == "16CF" ? "<00>" : ">"; };
    CFenik fenik(rig.services);
    // 0 tells that nothing was sent, not that the mode was refused: it is stored, and the next
    // Open sends it.
    EXPECT_EQ(fenik.ApplyMode(2), 0);
    EXPECT_EQ(fenik.GetMode(), 2);
    EXPECT_TRUE(rig.commands.empty());
    ASSERT_EQ(fenik.Open(1, nullptr), 1);
    rig.commands.clear();
    EXPECT_EQ(fenik.ApplyMode(1), 1);
    EXPECT_EQ(rig.commands, (std::vector<std::string>{"CE", "0116CF"}));
}
