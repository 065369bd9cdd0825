// The transfer of 100 strips stored in the simulated THRUM through the
// strip-reader link (worker, driver, library listener, parsing and storing
// each strip), time per strip, next to the same commands sent and answered
// bare in the same run: per strip "0005CF", "CE" and the strip request,
// waiting for the strip's message, then "0105CF"; once straight through the
// device-services library (the reference of the target, <= 1.5x) and once
// as raw frames on the transport's pipes (no library thread between).
#include "instruments/UsbPipes.h"
#include "instruments/qarn/QarnIII.h"
#include "instruments/sim/ThrumSimulator.h"
#include "patchread/strip/StripReaderLink.h"
#include "tests/instruments/ChartFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
using Us = std::chrono::duration<double, std::micro>;

// The chart, the ink values and the link's target all take their size from the product of these
// two, 100 x 16 = 1600 patches, so change the counts here only. The strip requests below print the
// number in three digits and pass a fixed length of 7, which holds up to strip 999.
constexpr long kStrips = 100;
constexpr long kPerStrip = 16;

// Of all the host's calls only the end of the transfer matters here. It is kept under a lock as a
// flag plus a result, so the benchmark's thread can pick it up whichever thread posts it.
class CBenchHost final : public IStripReaderHost
{
public:
    void PostShowStripReaderInfo(int) override {}
    void PostSendXE() override {}
    void PostStripReaderNotice(int, int) override {}
    void PostStartTransfer() override {}
    void PostTransferState(int) override {}
    void PostTransferEnded(const StripTransferResult& result) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The result is stored before the flag goes up, under the same lock, so a waiter that sees
        // the flag reads a complete result.
        m_result = result;
        m_ended = true;
        m_changed.notify_all();
    }
    bool HasInfoWindow() override { return true; }
    bool IsInfoWindowOpen() override { return false; }
    int ShowInfoWindow(int) override { return 0; }
    void CloseInfoWindow() override {}
    void EnableThrumInfoButton(bool) override {}
    void ShowTargetIdControls(bool) override {}

    void Reset()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ended = false;
    }
    // Returns at once if the end was posted before the wait began, since the flag is tested first.
    // After 60 s without an end it gives false and leaves *result untouched.
    bool WaitForEnd(StripTransferResult* result)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_ended; }))
            return false;
        *result = m_result;
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
    StripTransferResult m_result;
};

// The bare reference's listener: a strip message arrived.
struct StripSignal
{
    std::mutex lock;
    std::condition_variable changed;
    // A running total that waiting never takes back, so callers ask for the total expected so far
    // and not for one more message.
    long messages = 0;
    static unsigned char Listener(const QarnEvent* event, void* context)
    {
        auto* self = static_cast<StripSignal*>(context);
        // The length is tested before the text is read. Events passed over here get the same
        // return value as counted ones.
        if (event->type != kQarnEventData || event->length < 2 || event->text[0] != 'T')
            return 1;
        std::lock_guard<std::mutex> guard(self->lock);
        ++self->messages;
        self->changed.notify_all();
        return 1;
    }
    // With count 3 this returns once three messages have come since the start, even if the third
    // came before the call. It gives up after 10 s.
    bool WaitFor(long count)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(10), [&] { return messages >= count; });
    }
};

// Blocks until the reply is in; its text is dropped, as only success matters to the timing.
bool Exchange(CQarnLibrary& qarn, QarnHandle handle, const char* command)
{
    char reply[128];
    int length = 0, status = 0;
    return qarn.SendAndReceive(handle, command, static_cast<int>(std::strlen(command)), 0, 0, reply, 127, 5000,
                               &length, &status);
}

// One raw exchange on the pipes: a frame out, frames in until one ends with
// a reply (or, for a request, the strip's message).
bool RawExchange(IUsbPipeDevice& pipes, int sequence, const std::string& command)
{
    const std::string frame = QarnCommandFrame(sequence, command) + '\x03';
    std::size_t written = 0;
    if (pipes.BulkWrite(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), &written,
                        std::chrono::seconds(5), nullptr, nullptr) != IoStatus::Ok)
        return false;
    // Holds what has been read but not yet split, because one read may bring part of a frame or
    // several at once. The 5 s limit applies to each read, not to the whole exchange.
    std::string in;
    std::uint8_t buffer[4096];
    for (;;) {
        std::size_t got = 0;
        if (pipes.BulkRead(buffer, sizeof buffer, &got, std::chrono::seconds(5), nullptr, nullptr) != IoStatus::Ok)
            return false;
        in.append(reinterpret_cast<const char*>(buffer), got);
        std::size_t end;
        // With "Rab\x03Ec" in hand, the first pass takes "Rab", erases four bytes and leaves "Ec"
        // until its own end byte arrives.
        while ((end = in.find('\x03')) != std::string::npos) {
            const std::string one = in.substr(0, end);
            in.erase(0, end + 1);
            // Sequence 0 marks a strip request, which a frame starting with 'E' also ends. For a
            // numbered command such frames are skipped and only 'R' ends the wait.
            if (!one.empty() && (one[0] == 'R' || (sequence == 0 && one[0] == 'E')))
                return true;
        }
    }
}

void BM_StoredStripTransfer(benchmark::State& state)
{
    auto transport = std::make_shared<CSimUsbTransport>();
    CGridPatchChart::Layout layout = TwoPageLayout(kStrips * kPerStrip);
    layout.patchesPerRow = static_cast<int>(kPerStrip);
    CGridPatchChart chart(layout);
    auto cmyk = LoadFogra39Cmyk();
    if (static_cast<long>(cmyk.size()) < kStrips * kPerStrip) {
        state.SkipWithError("FOGRA39L.ti3 (icc-profiles-free) is needed");
        return;
    }
    // The check above makes this a cut to exactly 1600 values, never a padding with empty ones.
    cmyk.resize(static_cast<std::size_t>(kStrips * kPerStrip));
    std::string why;
    std::shared_ptr<CChartSheet> sheet = CChartSheet::Create(chart, cmyk, ChartSheetOptions{}, &why);
    CThrumSimulator sim;
    sim.SetTarget(sheet, &chart);
    sim.UserMeasuresAll(); // not plugged in yet: stored only
    sim.PlugInto(transport);

    // One entry per iteration, in microseconds per strip: 50 ms for 100 strips gives 500. The
    // benchmark's own time also covers connecting and all three variants, so read the counters
    // instead.
    std::vector<double> link, library, raw;
    for (auto _ : state) {
        // The link: the page's transfer of every stored strip.
        {
            // The values and the host are declared before the page, which holds pointers to both,
            // so the page is destroyed first.
            CStripTargetValues values;
            StripTargetLayout target;
            target.wholePatches = kStrips * kPerStrip;
            target.patchesPerStrip = kPerStrip;
            values.AllocateValues(target);
            CBenchHost host;
            InstrumentServices services;
            services.usb = transport;
            CStripReaderLink page(&host, &values, services);
            page.Start("");
            page.ConnectAndShowInfo(1);
            CVansa* driver = page.GetThrumDriver();
            // Done before the clock starts, so listing the strips is not timed. Exactly 100 must
            // be listed, or dividing by kStrips would be wrong.
            if (!driver || !driver->ReadTargetInfo() || driver->GetTargetTable().receivedCount != kStrips) {
                state.SkipWithError("the simulated THRUM did not list its strips");
                return;
            }
            const auto start = Clock::now();
            page.OnStartTransfer();
            StripTransferResult result;
            if (!host.WaitForEnd(&result) || result.end != StripTransferResult::End::Completed ||
                static_cast<long>(result.arrived.size()) != kStrips || !values.AllPatchesRead()) {
                state.SkipWithError("the transfer did not store every strip");
                return;
            }
            link.push_back(Us(Clock::now() - start).count() / kStrips);
            page.Close();
        }
        // The same commands straight through the library.
        {
            CQarnLibrary qarn(transport);
            int rc = 0;
            const QarnHandle handle = qarn.CreateUSBConnectionEx(UsbProductIdOf("Vansa"), 0, 1, "Vansa", &rc);
            if (!handle || !qarn.Connect(handle)) {
                state.SkipWithError("no connection");
                return;
            }
            qarn.SetMsgTerminator(handle, 3);
            StripSignal signal;
            // Registered before the first request, so the message total matches the strip number
            // that WaitFor gets.
            const int listener = qarn.RegisterListener(handle, kQarnListenData, &StripSignal::Listener, &signal, 0);
            const auto start = Clock::now();
            for (long s = 1; s <= kStrips; ++s) {
                char request[16];
                // Strip 7 becomes "00701TS", the 7 characters passed to SendAsync.
                std::snprintf(request, sizeof request, "%03ld01TS", s);
                if (!Exchange(qarn, handle, "0005CF") || !Exchange(qarn, handle, "CE") ||
                    !qarn.SendAsync(handle, request, 7, 0, 0) || !signal.WaitFor(s)) {
                    state.SkipWithError("bare exchange failed");
                    return;
                }
            }
            Exchange(qarn, handle, "0105CF");
            library.push_back(Us(Clock::now() - start).count() / kStrips);
            // The listener writes to signal on this stack frame, so it is removed before the
            // connection and the signal go.
            qarn.UnregisterListener(handle, listener);
            qarn.Disconnect(handle);
            qarn.DestroyConnection(handle);
        }
        // Raw frames on the pipes, read by the caller itself.
        {
            DeviceError error;
            auto pipes = transport->OpenDevice(kNorvelUsbVendorId, UsbProductIdOf("Vansa"), 0, &error);
            if (!pipes) {
                state.SkipWithError(error.text.c_str());
                return;
            }
            // Starts at 1 because RawExchange gives 0 its own meaning. Each strip uses two
            // numbers, so the closing command goes out as 201.
            int sequence = 1;
            const auto start = Clock::now();
            for (long s = 1; s <= kStrips; ++s) {
                char request[16];
                std::snprintf(request, sizeof request, "%03ld01TS", s);
                if (!RawExchange(*pipes, sequence++, "0005CF") || !RawExchange(*pipes, sequence++, "CE") ||
                    !RawExchange(*pipes, 0, request)) {
                    state.SkipWithError("raw exchange failed");
                    return;
                }
            }
            RawExchange(*pipes, sequence++, "0105CF");
            raw.push_back(Us(Clock::now() - start).count() / kStrips);
        }
    }
    // Takes a copy because it sorts; with 15 runs it picks v[7], the eighth smallest.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    // The fastest run of each is the least disturbed by other work on a
    // shared machine; the ratio of the targets is taken on those.
    auto fastest = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
    state.counters["link_us_per_strip"] = fastest(link);
    state.counters["library_us_per_strip"] = fastest(library);
    state.counters["raw_us_per_strip"] = fastest(raw);
    // The two minima may come from different iterations. A link at 600 against a library at 500
    // gives 1.2, within the 1.5 target.
    state.counters["ratio_to_library"] = fastest(library) > 0 ? fastest(link) / fastest(library) : 0;
    state.counters["ratio_to_raw"] = fastest(raw) > 0 ? fastest(link) / fastest(raw) : 0;
    state.counters["median_ratio_to_library"] = median(library) > 0 ? median(link) / median(library) : 0;
}
BENCHMARK(BM_StoredStripTransfer)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
