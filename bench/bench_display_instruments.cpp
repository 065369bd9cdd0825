// How quickly a display driver gives up when the sensor thread's cancel is
// set: during a measurement the instrument never answers, and during the
// baud search of a port where nothing answers. Next to it, in the same run,
// the bare wake-up of a thread waiting on the same kind of event.

#include "instruments/ViewDevice.h"
#include "instruments/sim/SimulatedViewDevices.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

InstrumentConfig Simulated()
{
    InstrumentConfig config;
    config.simulate = true;
    return config;
}

// Time from the cancel being set (on the instrument's side, once the command
// arrived) to the driver's return.
void BM_CancelSilentMeasurement(benchmark::State& state)
{
    const int id = static_cast<int>(state.range(0));
    std::shared_ptr<SimulatedViewDevice> sim;
    auto services = MakeViewDeviceServices(Simulated(), id, std::make_shared<CSteadyDisplayLight>(), {}, &sim);
    auto driver = CreateViewDevice(id, services);
    CManualResetEvent cancel;
    driver->SetCancelEvent(&cancel);
    if (driver->Open(1, nullptr) != 1) {
        state.SkipWithError("the simulated instrument did not open");
        return;
    }
    const std::string command = id == 2 ? "0301RM" : "; 32";
    std::atomic<long long> setAt{0};
    sim->serial->SetCommandHook([&](const std::string& c) {
        if (c == command) {
            setAt = Steady::now().time_since_epoch().count();
            cancel.Set();
        }
    });
    for (auto _ : state) {
        sim->serial->AddFault({command, DisplayFaultKind::NoReply, 1});
        cancel.Reset();
        _viewReading reading;
        driver->MeasureYxy(reading);
        const auto end = Steady::now().time_since_epoch().count();
        state.SetIterationTime(static_cast<double>(end - setAt.load()) * 1e-9);
    }
    state.SetLabel(id == 2 ? "Delmo" : "Marvolin");
}

// The baud search of a port where nothing answers, cancelled once the
// first command arrived.
void BM_CancelOpenSearch(benchmark::State& state)
{
    std::shared_ptr<SimulatedViewDevice> sim;
    auto services = MakeViewDeviceServices(Simulated(), 0, std::make_shared<CSteadyDisplayLight>(), {}, &sim);
    sim->serial->AddFault({"", DisplayFaultKind::NoReply, -1});
    CManualResetEvent cancel;
    std::atomic<long long> setAt{0};
    sim->serial->SetCommandHook([&](const std::string&) {
        setAt = Steady::now().time_since_epoch().count();
        cancel.Set();
    });
    for (auto _ : state) {
        cancel.Reset();
        auto driver = CreateViewDevice(0, services);
        driver->Open(1, &cancel);
        const auto end = Steady::now().time_since_epoch().count();
        state.SetIterationTime(static_cast<double>(end - setAt.load()) * 1e-9);
    }
}

// Reference: a thread blocked on an event, woken by another.
void BM_BareEventWake(benchmark::State& state)
{
    CManualResetEvent wake, ready, quit;
    std::atomic<long long> wokeAt{0};
    std::thread waiter([&] {
        for (;;) {
            ready.Set();
            const CManualResetEvent* events[2] = {&wake, &quit};
            if (CManualResetEvent::WaitAny(events, 2, std::chrono::seconds(5)) != 0)
                return;
            wokeAt = Steady::now().time_since_epoch().count();
            wake.Reset();
        }
    });
    for (auto _ : state) {
        ready.Wait(std::chrono::seconds(5));
        ready.Reset();
        // Give the waiter time to block in its wait.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto setAt = Steady::now().time_since_epoch().count();
        wake.Set();
        while (wokeAt.load() < setAt)
            std::this_thread::yield();
        state.SetIterationTime(static_cast<double>(wokeAt.load() - setAt) * 1e-9);
    }
    quit.Set();
    waiter.join();
}

} // namespace

BENCHMARK(BM_CancelSilentMeasurement)->Arg(2)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_CancelOpenSearch)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_BareEventWake)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

BENCHMARK_MAIN();
