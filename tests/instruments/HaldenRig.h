#pragma once
// A simulated Halden instrument on a pseudo-terminal with a scripted user,
// a manual clock and short time-outs, for driver tests. The line is counted:
// only silence the test asks for runs into a time-out.

#include "instruments/InstrumentServices.h"
#include "instruments/ScriptedPromptService.h"
#include "instruments/sim/HaldenSimulator.h"
#include "platform/WaitClock.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Short, so that silent-reply cases stay quick: the counted line never lets
// a working reply run into them.
inline CommTimeouts FastTimeouts()
{
    CommTimeouts t;
    t.readTotalMultiplier = 10;
    t.readTotalConstant = 250;
    return t;
}

// COM1 is the simulator's line, counted (a working reply is never late);
// the other ports are the system's.
class CHaldenRigPorts final : public ISerialPortProvider
{
public:
    explicit CHaldenRigPorts(CHaldenSimulator& sim) : m_sim(sim), m_system(std::array<std::string, 4>{sim.DevicePath()}) {}
    std::unique_ptr<ISerialDevice> OpenPort(int port, const SerialFraming& framing, DeviceError* error) override
    {
        auto line = m_system.OpenPort(port, framing, error);
        return port == 1 ? m_sim.WrapDriverPort(std::move(line)) : std::move(line);
    }
    std::string DeviceOf(int port) const override { return m_system.DeviceOf(port); }

private:
    CHaldenSimulator& m_sim;
    CSystemSerialPorts m_system;
};

struct HaldenRig
{
    CHaldenSimulator sim;
    CScriptedPromptService prompts;
    CManualWaitClock clock;
    InstrumentServices services;
    CManualResetEvent stop, hold;

    explicit HaldenRig(const HaldenSimOptions& options = {}, CommTimeouts timeouts = FastTimeouts())
        : sim(WithSilenceEndingReads(options))
    {
        DeviceError error;
        EXPECT_TRUE(sim.Start(&error)) << error.text;
        services.ports = std::make_shared<CHaldenRigPorts>(sim);
        services.prompts = &prompts;
        services.clock = &clock;
        services.timeouts = timeouts;
        prompts.SetObserver([this](const PromptRequest& r) { sim.OnPrompt(r); });
    }

    static HaldenSimOptions WithSilenceEndingReads(HaldenSimOptions options)
    {
        options.silenceEndsReads = true;
        return options;
    }

    template <class Driver>
    std::unique_ptr<Driver> Make()
    {
        auto driver = std::make_unique<Driver>(services);
        driver->SetStopEvent(&stop);
        driver->SetHoldEvent(&hold);
        return driver;
    }

    std::string Port() const { return sim.DevicePath(); }

    int Count(const std::string& command) const
    {
        const auto texts = sim.ReceivedTexts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), command));
    }

    // Waits until the simulator has seen pred hold, bounded by the processor
    // time the driver and the simulator use, not by the machine's load.
    bool WaitUntil(const std::function<bool()>& pred)
    {
        return quarel::test::PollForWork(pred, quarel::test::kDeviceWorkBudget);
    }
};
