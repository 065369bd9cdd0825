#pragma once
// A simulated Iriset: the instrument's own library as the IrisetHandler
// sees it, measuring a printed sheet laid out as a chart. The simulated
// user presses the button whenever the handler waits for it (a strip
// scanned, a patch read, the calibration plate); tests that play the user
// turn it off and press with PressButton. Opening changes the nice value
// as the instrument's library does.

#include "instruments/PatchChart.h"
#include "instruments/iriset/IrisetHandler.h"
#include "instruments/sim/PrintedSheet.h"
#include "platform/ManualResetEvent.h"

#include <atomic>
#include <memory>
#include <mutex>

struct IrisetSimOptions
{
    bool simulatedUser = true;
    int niceChange = -2;      // what opening does to the nice value (a higher priority)
    bool answers = true;      // false: no instrument on the port
    bool calibrates = true;
    double apertureMm = 3.5;
};

class CIrisetSimulator final : public IIrisetDevice
{
public:
    explicit CIrisetSimulator(const IrisetSimOptions& options = {}) : m_options(options) {}

    void SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart);
    void PressButton();

    int Connect(int port, int model) override;
    void Disconnect() override;
    int NiceChangeOnOpen() const override { return m_options.niceChange; }
    bool Calibrate() override;
    bool TakeButtonPress() override;
    int WaitForButton(const CManualResetEvent* stop, volatile int* abandon, std::chrono::milliseconds wait) override;
    bool MeasurePatch(long index, double lab[3]) override;

    bool Connected() const { return m_connected; }
    int Model() const { return m_model; }
    int Calibrations() const { return m_calibrations; }
    long Measured() const { return m_measured; }

private:
    IrisetSimOptions m_options;
    std::mutex m_lock;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    const IPatchChart* m_chart = nullptr;
    CManualResetEvent m_pressed;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_model{-1};
    std::atomic<int> m_calibrations{0};
    std::atomic<long> m_measured{0};
};
