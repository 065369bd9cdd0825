#pragma once
// A simulated Halden instrument on a pseudo-terminal with a scripted user,
// a manual clock and short time-outs, for driver tests.

#include "instruments/ScriptedPromptService.h"
#include "instruments/sim/HaldenSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Short enough that silent-reply cases stay quick, long enough that a loaded
// machine does not make a working reply late.
inline CommTimeouts FastTimeouts()
{
    CommTimeouts t;
    t.readTotalMultiplier = 10;
    t.readTotalConstant = 250;
    return t;
}

struct HaldenRig
{
    CHaldenSimulator sim;
    CScriptedPromptService prompts;
    CManualWaitClock clock;
    InstrumentServices services;
    CManualResetEvent stop, hold;

    explicit HaldenRig(const HaldenSimOptions& options = {}, CommTimeouts timeouts = FastTimeouts()) : sim(options)
    {
        DeviceError error;
        EXPECT_TRUE(sim.Start(&error)) << error.text;
        services.ports = std::make_shared<CSystemSerialPorts>(std::array<std::string, 4>{sim.DevicePath()});
        services.prompts = &prompts;
        services.clock = &clock;
        services.timeouts = timeouts;
        prompts.SetObserver([this](const PromptRequest& r) { sim.OnPrompt(r); });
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

    // Waits (bounded) until the simulator has seen pred hold.
    bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};
