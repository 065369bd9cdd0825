// The display sensor worker: how soon a close ends a measurement the
// instrument never answers, and a cancel ends the search for an instrument
// on a silent port (target 200 ms); and one request -> reading round with an
// instrument that takes no time. Next to them, in the same run, a bare
// condition-variable hand-off between two threads, the least such a round
// can cost.

#include "instruments/ViewSensorWorker.h"
#include "instruments/sim/SimulatedViewDevices.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kBound{10000};

InstrumentConfig Simulated()
{
    InstrumentConfig config;
    config.simulate = true;
    return config;
}

long long NowNs() { return Steady::now().time_since_epoch().count(); }

// Close as the document does it (cancel, post the close, join) while the
// Delmo on its pseudo-terminal never answers a measurement.
void BM_WorkerCloseDuringSilentMeasurement(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<SimulatedViewDevice> sim;
        auto services = MakeViewDeviceServices(Simulated(), 2, std::make_shared<CSteadyDisplayLight>(), {}, &sim);
        CManualResetEvent arrived;
        sim->serial->SetCommandHook([&](const std::string& c) {
            if (c == "0301RM")
                arrived.Set();
        });
        CViewSensorWorker worker;
        worker.Start([services] { return CreateViewDevice(2, services); });
        worker.WaitIdle(kBound);
        worker.Post(CViewSensorWorker::kOpen, 1);
        worker.WaitIdle(kBound);
        if (worker.Word() != CViewSensorWorker::kDone) {
            state.SkipWithError("the simulated Delmo did not open");
            return;
        }
        sim->serial->AddFault({"0301RM", DisplayFaultKind::NoReply, 1});
        worker.Post(CViewSensorWorker::kMeasure);
        arrived.Wait(kBound);
        state.ResumeTiming();
        const long long start = NowNs();
        worker.Cancel();
        worker.WaitIdle(kBound);
        worker.Post(CViewSensorWorker::kClose);
        worker.Join(kBound);
        state.SetIterationTime(double(NowNs() - start) * 1e-9);
    }
}

// The open's cancel event set once the Marvolin driver's search of a silent
// port has sent its first command.
void BM_WorkerCancelOpenSearch(benchmark::State& state)
{
    std::shared_ptr<SimulatedViewDevice> sim;
    auto services = MakeViewDeviceServices(Simulated(), 0, std::make_shared<CSteadyDisplayLight>(), {}, &sim);
    sim->serial->AddFault({"", DisplayFaultKind::NoReply, -1});
    CManualResetEvent cancel;
    std::atomic<long long> setAt{0};
    sim->serial->SetCommandHook([&](const std::string&) {
        if (!cancel.IsSet()) {
            setAt = NowNs();
            cancel.Set();
        }
    });
    CViewSensorWorker worker;
    worker.Start([services] { return CreateViewDevice(0, services); });
    worker.WaitIdle(kBound);
    for (auto _ : state) {
        cancel.Reset();
        worker.Post(CViewSensorWorker::kOpen, 1, &cancel);
        worker.WaitIdle(kBound);
        state.SetIterationTime(double(NowNs() - setAt.load()) * 1e-9);
    }
}

// One request -> reading round through the worker with the no-instrument
// driver on a clock that does not wait.
void BM_WorkerReadingRound(benchmark::State& state)
{
    CManualWaitClock clock;
    InstrumentServices services;
    services.clock = &clock;
    CViewSensorWorker worker;
    worker.Start([services] { return std::make_unique<CDummyViewDevice>(services); });
    worker.WaitIdle(kBound);
    worker.Post(CViewSensorWorker::kOpen);
    worker.WaitIdle(kBound);
    _viewReading reading;
    for (auto _ : state) {
        worker.Post(CViewSensorWorker::kMeasure);
        worker.WaitIdle(std::chrono::milliseconds(-1));
        benchmark::DoNotOptimize(worker.Reading(reading));
    }
}

// Reference: a request and its answer handed between two threads through a
// mutex and a condition variable, with nothing done in between.
void BM_BareConditionVariableHandOff(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable changed;
    bool posted = false, quit = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            changed.wait(l, [&] { return posted || quit; });
            if (quit)
                return;
            posted = false;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> l(lock);
        posted = true;
        changed.notify_all();
        changed.wait(l, [&] { return !posted; });
    }
    {
        std::lock_guard<std::mutex> l(lock);
        quit = true;
    }
    changed.notify_all();
    worker.join();
}

} // namespace

BENCHMARK(BM_WorkerCloseDuringSilentMeasurement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WorkerCancelOpenSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WorkerReadingRound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareConditionVariableHandOff)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
