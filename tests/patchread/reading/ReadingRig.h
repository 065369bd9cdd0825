#pragma once
// What the measuring-thread tests share: a page stand-in (the host) that
// makes the drivers and answers prompts from a script, an instrument whose
// every step the test controls, and FOGRA39L charts with their printed sheet.

#include "instruments/ScriptedPromptService.h"
#include "instruments/sim/ChartSheet.h"
#include "instruments/sim/GridPatchChart.h"
#include "patchread/reading/MeasuringThread.h"
#include "tests/instruments/ChartFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace reading::test {

using std::chrono::milliseconds;

// The page as the thread sees it.
class CTestHost final : public IReadingHost
{
public:
    using Factory = std::function<std::unique_ptr<CSpectroPhotometer>(int id, int portSelection)>;
    Factory factory;
    CScriptedPromptService prompts;
    std::string logFolder;

    std::unique_ptr<CSpectroPhotometer> CreateInstrument(int id, int portSelection) override
    {
        Record("create " + std::to_string(id) + " " + std::to_string(portSelection));
        return factory ? factory(id, portSelection) : nullptr;
    }
    IPromptService& Prompts() override { return prompts; }
    void ShowProgressWindow(CManualResetEvent* cancel) override
    {
        std::lock_guard<std::mutex> guard(lock);
        progressCancel = cancel;
        events.push_back("progress");
    }
    void SetProgressStatus(unsigned textId) override { Record("status " + std::to_string(textId)); }
    void CloseProgressWindow() override
    {
        std::lock_guard<std::mutex> guard(lock);
        progressCancel = nullptr;
        events.push_back("close");
    }
    void OnScanning(bool scanning) override { Record(scanning ? "scanning" : "scanned"); }
    void OnShowPage(int page) override { Record("page " + std::to_string(page)); }
    void OnFinished(ReadingEnd end) override
    {
        Record("finished");
        finished = static_cast<int>(end) + 1;
    }
    std::string LogFolder() override { return logFolder; }

    void Record(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(what);
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    int Count(const std::string& what) const
    {
        int n = 0;
        for (const auto& e : Events())
            n += e == what ? 1 : 0;
        return n;
    }
    CManualResetEvent* ProgressCancel() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return progressCancel;
    }

    std::atomic<int> finished{0}; // ReadingEnd + 1 once ended

private:
    mutable std::mutex lock;
    std::vector<std::string> events;
    CManualResetEvent* progressCancel = nullptr;
};

// What a scripted instrument does; shared with the test, which keeps it
// after the thread deleted the driver.
struct FakeScript
{
    std::shared_ptr<const CChartSheet> sheet;
    std::atomic<int> openResult{1};
    std::atomic<int> calibrateFailures{0}; // the next n calibrations fail
    std::atomic<int> readFailures{0};      // the next n readings fail
    std::atomic<int> stripFailures{0};
    std::atomic<bool> isTable{false};
    std::atomic<bool> openNeverAnswers{false}; // Open waits for the stop event
    // Gated: each reading waits for one Step (or the stop event).
    std::atomic<bool> gated{false};
    std::atomic<bool> released{false};
    CManualResetEvent gate;
    CManualResetEvent inRead;                  // set as a gated reading starts
    std::atomic<int> readTypes{0};             // last SetReadtype
    std::atomic<int> calibrations{0};
    std::atomic<int> prepares{0};

    mutable std::mutex lock;
    std::vector<long> reads;  // patches asked for, in order
    std::vector<long> strips; // InitializeStrip patches

    // Waits for a gated reading to start.
    bool WaitRead() { return inRead.Wait(std::chrono::milliseconds(10000)); }
    // Lets the gated reading that started go through.
    bool Step()
    {
        if (!WaitRead())
            return false;
        inRead.Reset();
        gate.Set();
        return true;
    }
    // Every reading from now on goes through.
    void Release()
    {
        released = true;
        gated = false;
        gate.Set();
    }
    std::vector<long> Reads() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return reads;
    }
    std::vector<long> Strips() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return strips;
    }
};

class CFakeInstrument final : public CSpectroPhotometer
{
public:
    explicit CFakeInstrument(std::shared_ptr<FakeScript> script) : m_script(std::move(script)) {}

    int Open(int, unsigned long, char, int, int) override
    {
        if (m_script->openNeverAnswers) {
            const CManualResetEvent* stop = StopEvent();
            if (stop)
                stop->Wait(milliseconds(-1));
            return 0;
        }
        return m_script->openResult;
    }
    int Calibrate() override
    {
        ++m_script->calibrations;
        if (m_script->calibrateFailures > 0) {
            --m_script->calibrateFailures;
            SetError(5, "the white tile was not seen");
            return 0;
        }
        return 1;
    }
    int IsTable() override { return m_script->isTable ? 1 : 0; }
    int PrepareTarget(int) override
    {
        ++m_script->prepares;
        return 1;
    }
    int SetReadtype(int type) override
    {
        m_script->readTypes = type;
        return 1;
    }
    int InitializeStrip(long patchIndex, volatile int*) override
    {
        {
            std::lock_guard<std::mutex> guard(m_script->lock);
            m_script->strips.push_back(patchIndex);
        }
        if (m_script->stripFailures > 0) {
            --m_script->stripFailures;
            return 0;
        }
        return 1;
    }
    int TakeReading(long patchIndex, double* lab) override
    {
        {
            std::lock_guard<std::mutex> guard(m_script->lock);
            m_script->reads.push_back(patchIndex);
        }
        if (m_script->gated) {
            m_script->inRead.Set();
            const CManualResetEvent* events[] = {&m_script->gate, StopEvent()};
            CManualResetEvent::WaitAny(events, 2, milliseconds(-1));
            if (IsEventSet(StopEvent()))
                return 0;
            if (!m_script->released)
                m_script->gate.Reset(); // one reading per step
        }
        if (m_script->readFailures > 0) {
            --m_script->readFailures;
            SetError(7, "no reply");
            return 0;
        }
        int page = 0;
        double x = 0, y = 0;
        const IPatchChart* chart = GetTarget();
        if (!chart || !m_script->sheet || !ChartPatchCentre(*chart, patchIndex, &page, &x, &y))
            return 0;
        return m_script->sheet->MeasureLab(page, x, y, 2.0, lab) ? 1 : 0;
    }

private:
    std::shared_ptr<FakeScript> m_script;
};

// The first n FOGRA39L sets on pages of rows x perRow patches.
struct ChartRig
{
    std::vector<std::array<double, 4>> cmyk;
    std::unique_ptr<CGridPatchChart> chart;
    std::shared_ptr<CChartSheet> sheet;

    ChartRig(long n, int rows, int perRow, double noise = 0.15, bool marks = false)
    {
        cmyk = LoadFogra39Cmyk();
        EXPECT_GE(cmyk.size(), static_cast<std::size_t>(n));
        cmyk.resize(static_cast<std::size_t>(n));
        CGridPatchChart::Layout layout = TwoPageLayout(n);
        layout.rowsPerPage = rows;
        layout.patchesPerRow = perRow;
        if (marks) {
            layout.hasMarks = true;
            layout.leftMark = {5.0, 4.0, 6.0, 3.0};
            layout.rightMark = {286.0, 4.0, 6.0, 3.0};
        }
        chart = std::make_unique<CGridPatchChart>(layout);
        ChartSheetOptions options;
        options.noise = noise;
        options.seed = 5;
        std::string why;
        sheet = CChartSheet::Create(*chart, cmyk, options, &why);
        EXPECT_TRUE(sheet) << why;
    }
};

// A state for the chart, values allocated, modes of the id.
inline std::shared_ptr<CReadingState> MakeState(const IPatchChart& chart, int id, int portSelection = 1,
                                                int patchWaitMs = 0)
{
    auto state = std::make_shared<CReadingState>();
    state->SetChart(&chart);
    state->m_deviceId = id;
    state->m_portSelection = portSelection;
    state->m_portIndex = portSelection >= 1 && portSelection <= 4 ? portSelection - 1 : 0;
    state->AllocateValues(static_cast<int>(chart.GetPatchCount(0)));
    state->SetReadingModeForDevice(id, patchWaitMs);
    return state;
}

// Waits (bounded, woken by the state's signal) until pred holds.
inline bool WaitUntil(CReadingState& state, const std::function<bool()>& pred,
                      milliseconds limit = milliseconds(20000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        state.WaitSignal(pred, milliseconds(5));
    }
    return true;
}

} // namespace reading::test
