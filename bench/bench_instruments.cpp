// Instrument drivers on the simulated Halden table over a pseudo-terminal.
//  - time per patch of a full table scan of the two-page FOGRA39L chart
//    (simulator delays 0), next to the raw pty round trips of the same bytes
//    measured in the same run (target: at most 5 ms per patch);
//  - time from a stop to the driver's return while it waits for a reply that
//    does not come, and during a baud scan (target: at most 200 ms), next to
//    the wake-up time of a bare poll() on the stop event.
#include "instruments/HaldenScan.h"
#include "instruments/ScriptedPromptService.h"
#include "instruments/sim/ChartSheet.h"
#include "instruments/sim/GridPatchChart.h"
#include "instruments/sim/HaldenSimulator.h"
#include "platform/PseudoTerminal.h"
#include "platform/SerialPort.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

std::vector<std::array<double, 4>> Fogra39()
{
    std::vector<std::array<double, 4>> values;
    cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, "/usr/share/color/icc/FOGRA39L.ti3");
    if (!it8)
        return values;
    const int sets = static_cast<int>(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"));
    for (int i = 0; i < sets; ++i)
        values.push_back({cmsIT8GetDataRowColDbl(it8, i, 1), cmsIT8GetDataRowColDbl(it8, i, 2),
                          cmsIT8GetDataRowColDbl(it8, i, 3), cmsIT8GetDataRowColDbl(it8, i, 4)});
    cmsIT8Free(it8);
    return values;
}

// The bytes of every exchange replayed over a bare pty: one thread answers
// each command line with the recorded reply, the other writes and reads.
double RawRoundTrips(const std::vector<HaldenSimCommand>& exchanges)
{
    DeviceError error;
    auto pty = CPseudoTerminal::Open(&error);
    if (!pty)
        return -1;
    auto port = CSerialPort::Open(pty->SlavePath(), 0, {}, &error);
    if (!port)
        return -1;
    std::thread server([&] {
        std::string pending;
        std::uint8_t buffer[256];
        std::size_t next = 0;
        while (next < exchanges.size()) {
            std::size_t got = 0;
            if (pty->ReadMaster(buffer, sizeof buffer, &got, std::chrono::seconds(5), nullptr) != IoStatus::Ok)
                return;
            pending.append(reinterpret_cast<char*>(buffer), got);
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos && next < exchanges.size()) {
                pending.erase(0, end + 1);
                const std::string& reply = exchanges[next++].reply;
                pty->WriteMaster(reply.data(), reply.size(), std::chrono::seconds(5), nullptr);
            }
        }
    });
    const auto start = Clock::now();
    for (const HaldenSimCommand& e : exchanges) {
        const std::string command = e.text + "\r\n";
        port->Write(command.data(), command.size(), std::chrono::seconds(5), nullptr, nullptr);
        std::uint8_t byte = 0;
        do {
            if (port->ReadByte(byte, std::chrono::seconds(5), nullptr, nullptr) != IoStatus::Ok)
                break;
        } while (byte != '\n');
    }
    const double ms = Ms(Clock::now() - start).count();
    server.join();
    return ms;
}

void BM_TableScanPerPatch(benchmark::State& state)
{
    const auto cmyk = Fogra39();
    if (cmyk.size() != 1617) {
        state.SkipWithError("FOGRA39L.ti3 missing");
        return;
    }
    CGridPatchChart::Layout layout;
    layout.patches = 1617;
    layout.rowsPerPage = 28;
    layout.patchesPerRow = 29;
    CGridPatchChart chart(layout);
    std::string why;
    std::shared_ptr<CChartSheet> sheet = CChartSheet::Create(chart, cmyk, {}, &why);
    if (!sheet) {
        state.SkipWithError(why.c_str());
        return;
    }
    double scanMs = 0, rawMs = 0;
    for (auto _ : state) {
        CHaldenSimulator sim;
        sim.Start();
        sim.SetSheet(sheet, &chart);
        CScriptedPromptService prompts;
        prompts.SetObserver([&](const PromptRequest& r) { sim.OnPrompt(r); });
        InstrumentServices services;
        services.ports = std::make_shared<CSystemSerialPorts>(std::array<std::string, 4>{sim.DevicePath()});
        services.prompts = &prompts;
        CHaldenScan table(services);
        table.Open(1, 9600, 'N', 8, 1);
        table.Initialize();
        table.Calibrate();
        table.SetTarget(&chart);
        sim.ClearReceived();
        const auto start = Clock::now();
        long read = 0;
        for (int page = 1; page <= 2; ++page) {
            table.SetPage(page);
            for (int stage = 0; stage < 4; ++stage)
                table.PrepareTarget(stage);
            for (long i = 0; i < chart.GetPatchesOfPage(page - 1, 0); ++i) {
                double lab[3];
                read += table.TakeReading((page - 1) * 812 + i, lab);
            }
        }
        scanMs = Ms(Clock::now() - start).count() / 1617.0;
        const auto exchanges = sim.Received();
        rawMs = RawRoundTrips(exchanges) / 1617.0;
        if (read != 1617)
            state.SkipWithError("the scan failed");
    }
    state.counters["ms_per_patch"] = scanMs;
    state.counters["raw_pty_ms_per_patch"] = rawMs;
    state.counters["ratio"] = rawMs > 0 ? scanMs / rawMs : 0;
    std::printf("table scan: %.3f ms per patch; raw pty round trips of the same bytes: %.3f ms per patch "
                "(ratio %.2f, target <= 5 ms)\n",
                scanMs, rawMs, rawMs > 0 ? scanMs / rawMs : 0.0);
}
BENCHMARK(BM_TableScanPerPatch)->Iterations(1)->Unit(benchmark::kMillisecond);

// Time from Set() on the stop event to the driver's return.
double StopLatency(bool duringBaudScan)
{
    HaldenSimOptions options;
    options.baud = duringBaudScan ? 110 : 9600;
    CHaldenSimulator sim(options);
    sim.Start();
    CManualResetEvent stop;
    InstrumentServices services; // the protocol's full 5 s time-outs
    services.ports = std::make_shared<CSystemSerialPorts>(std::array<std::string, 4>{sim.DevicePath()});
    CHaldenScan table(services);
    table.SetStopEvent(&stop);
    Clock::time_point stoppedAt{};
    const std::string when = duringBaudScan ? "; 0" : "; 43";
    int seen = 0;
    sim.SetCommandHook([&](const std::string& command) {
        if (command != when || ++seen > 1)
            return;
        // Let the driver settle into its wait before the stop comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stoppedAt = Clock::now();
        stop.Set();
    });
    if (duringBaudScan) {
        table.Open(1, 9600, 'N', 8, 1);
    } else {
        table.Open(1, 9600, 'N', 8, 1);
        sim.AddFault({"; 43", HaldenFaultKind::NoReply, 1, 0});
        table.Initialize();
    }
    const double ms = Ms(Clock::now() - stoppedAt).count();
    stop.Reset();
    sim.SetCommandHook(nullptr);
    return ms;
}

// A bare poll() on the event, woken by another thread: the floor.
double PollWakeLatency()
{
    CManualResetEvent stop;
    Clock::time_point setAt{};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        setAt = Clock::now();
        stop.Set();
    });
    pollfd fd{stop.Fd(), POLLIN, 0};
    ::poll(&fd, 1, 5000);
    const double ms = Ms(Clock::now() - setAt).count();
    setter.join();
    return ms;
}

void BM_StopLatency(benchmark::State& state)
{
    const bool baudScan = state.range(0) == 1;
    double worst = 0, floor = 0;
    for (auto _ : state) {
        worst = std::max(worst, StopLatency(baudScan));
        floor = std::max(floor, PollWakeLatency());
    }
    state.counters["stop_to_return_ms"] = worst;
    state.counters["bare_poll_wake_ms"] = floor;
    std::printf("stop during %s: %.3f ms to the driver's return (bare poll wake-up %.3f ms; target <= 200 ms)\n",
                baudScan ? "a baud scan" : "a silent reply", worst, floor);
}
BENCHMARK(BM_StopLatency)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
