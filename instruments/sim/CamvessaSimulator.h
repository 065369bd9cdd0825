#pragma once
// A simulated Camvessa on a pseudo-terminal, answering the Camvessa
// library's line protocol and measuring a printed sheet laid out as a
// chart. The simulated user presses the button as soon as it is armed and
// scans the next row of patches (from where it last stopped) when a scan
// starts. Faults on demand: no answer, a fault status or a pulled cable
// after some patches of a scan, noise lines.

#include "instruments/PatchChart.h"
#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/PtyServer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct CamvessaSimOptions
{
    bool simulatedUser = true;
    double apertureMm = 3.5;
    // The patch the reading page frames, where the simulated user lays the
    // instrument; empty: the user goes on from where it last read.
    std::function<long()> framedPatch;
};

enum class CamvessaFaultKind {
    Silent,      // the identification gets no answer
    StatusFault, // a scan reports a fault after `afterPatches` patches
    PullCable,   // the cable goes after `afterPatches` patches of a scan
    Noise,       // a line of noise before every answer
};

struct CamvessaFault
{
    CamvessaFaultKind kind = CamvessaFaultKind::Silent;
    int afterPatches = 0;
};

class CCamvessaSimulator final : public CPtyServer
{
public:
    explicit CCamvessaSimulator(const CamvessaSimOptions& options = {}) : m_options(options) {}
    ~CCamvessaSimulator() override { Stop(); }

    void SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart);
    void AddFault(const CamvessaFault& fault);
    void SetNextPatch(long index);
    long NextPatch() const;
    // The user presses the instrument's button now.
    void PressButton();
    int Calibrations() const;
    std::vector<std::string> Received() const;
    bool WaitForReceived(const std::string& text, long count, std::chrono::milliseconds timeout) const;

protected:
    void OnBytes(const std::uint8_t* data, std::size_t size) override;

private:
    void Handle(const std::string& line);
    // Where the instrument is laid for the next reading (under the lock).
    long UserPatch() const;
    void SendLine(const std::string& line);
    bool TakeFault(CamvessaFaultKind kind, CamvessaFault* fault);
    void SendPatch(long index);

    CamvessaSimOptions m_options;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    const IPatchChart* m_chart = nullptr;
    std::vector<CamvessaFault> m_faults;
    std::vector<std::string> m_received;
    std::string m_pending;
    long m_next = 0;
    int m_calibrations = 0;
    bool m_armed = false;
};
