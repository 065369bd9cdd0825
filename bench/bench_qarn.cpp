// The device-services library's SendAndReceive round trip over the
// simulated USB transport (a simulated instrument answering "RI"), median
// and 99th percentile, next to the bare transport hand-off measured in the
// same run: the same command and reply bytes written and read straight on
// the transport's pipes, no library thread between. Target: median <= 1 ms.
#include "instruments/UsbPipes.h"
#include "instruments/qarn/QarnIII.h"
#include "instruments/sim/QarnSimInstrument.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Us = std::chrono::duration<double, std::micro>;

class CAnswering final : public CQarnSimInstrument
{
public:
    CAnswering() : CQarnSimInstrument("Vansa") {}

protected:
    bool OnCommand(const std::string&, int* status, std::string* reply) override
    {
        *status = 0;
        *reply = "THRUM 2.14";
        return true;
    }
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size() - 1) + 0.5));
    return v[i];
}

constexpr int kRounds = 2000;

void BM_SendAndReceive(benchmark::State& state)
{
    auto transport = std::make_shared<CSimUsbTransport>();
    CAnswering instrument;
    instrument.PlugInto(transport);
    std::vector<double> library, bare;
    for (auto _ : state) {
        // The library: one exchange at a time through its reading thread.
        {
            CQarnLibrary qarn(transport);
            int result = 0;
            const QarnHandle handle = qarn.CreateUSBConnectionEx(UsbProductIdOf("Vansa"), 0, 1, "Vansa", &result);
            if (!handle || !qarn.Connect(handle)) {
                state.SkipWithError("no connection");
                return;
            }
            char reply[128];
            for (int i = 0; i < kRounds; ++i) {
                int length = 0, status = 0;
                const auto start = Clock::now();
                if (!qarn.SendAndReceive(handle, "RI", 2, 0, 0, reply, 127, 5000, &length, &status)) {
                    state.SkipWithError("exchange failed");
                    return;
                }
                library.push_back(Us(Clock::now() - start).count());
            }
            qarn.Disconnect(handle);
            qarn.DestroyConnection(handle);
        }
        // The bare hand-off: the same frames on the pipes, read by the caller itself.
        {
            DeviceError error;
            auto pipes = transport->OpenDevice(kNorvelUsbVendorId, UsbProductIdOf("Vansa"), 0, &error);
            if (!pipes) {
                state.SkipWithError(error.text.c_str());
                return;
            }
            std::uint8_t buffer[128];
            for (int i = 0; i < kRounds; ++i) {
                const std::string frame = QarnCommandFrame(i + 1, "RI") + '\x03';
                const auto start = Clock::now();
                std::size_t written = 0, got = 0;
                pipes->BulkWrite(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), &written,
                                 std::chrono::seconds(5), nullptr, nullptr);
                do {
                    if (pipes->BulkRead(buffer, sizeof buffer, &got, std::chrono::seconds(5), nullptr, nullptr) !=
                        IoStatus::Ok)
                        break;
                } while (got > 0 && buffer[got - 1] != 3);
                bare.push_back(Us(Clock::now() - start).count());
            }
        }
    }
    state.counters["median_us"] = Percentile(library, 0.5);
    state.counters["p99_us"] = Percentile(library, 0.99);
    state.counters["bare_median_us"] = Percentile(bare, 0.5);
    state.counters["bare_p99_us"] = Percentile(bare, 0.99);
    state.counters["median_ratio"] = Percentile(bare, 0.5) > 0 ? Percentile(library, 0.5) / Percentile(bare, 0.5) : 0;
}
BENCHMARK(BM_SendAndReceive)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
