#pragma once
// Instruments without hardware, chosen at run time: with simulation on
// (the setting "Instruments" in section "Simulation"), opening a serial port
// gives the driver a pseudo-terminal whose other end is served by the
// simulated instrument of that driver's family, so the real termios and
// line code runs. The simulated user reads the same prompts the real one
// would see.

#include "instruments/InstrumentServices.h"
#include "instruments/sim/CamvessaSimulator.h"
#include "instruments/sim/HaldenSimulator.h"
#include "instruments/sim/IrisetSimulator.h"
#include "instruments/sim/SimulatorPorts.h"
#include "instruments/sim/TintpipeSimulator.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// What the program reads from its settings for the drivers.
struct InstrumentConfig
{
    std::array<std::string, 4> portPaths; // "COM1".."COM4" in "Ports"; empty: /dev/ttyS<n-1>
    bool simulate = false;                // "Instruments" in "Simulation"
    HaldenSimOptions halden;              // the simulated Halden instruments (mode follows the id)
    TintpipeSimOptions tintpipe;          // the simulated Ketro and Strell (kind follows the id)
    IrisetSimOptions iriset;              // the simulated Iriset (both models)
    CamvessaSimOptions camvessa;          // the simulated Camvessa
    CommTimeouts timeouts;
    // The drivers' waits and the simulated users' pauses (tests: a manual
    // clock); null: real time.
    IWaitClock* clock = nullptr;
    // The patch the reading page frames, which the simulated users of the
    // hand-held instruments look at; empty: they read on in order.
    std::function<long()> framedPatch;
};

// Serial ports served by simulated Halden instruments.
using CSimulatedSerialPorts = CSimulatorPorts<CHaldenSimulator, HaldenSimOptions>;
// Serial ports served by simulated Ketro and Strell instruments.
using CSimulatedTintpipePorts = CSimulatorPorts<CTintpipeSimulator, TintpipeSimOptions>;
// Serial ports served by simulated Camvessas.
using CSimulatedCamvessaPorts = CSimulatorPorts<CCamvessaSimulator, CamvessaSimOptions>;

// Shows every prompt to an observer (the simulated user) before the inner
// service shows it.
class CObservedPromptService final : public IPromptService
{
public:
    CObservedPromptService(IPromptService* inner, std::function<void(const PromptRequest&)> observer)
        : m_inner(inner), m_observer(std::move(observer))
    {
    }
    int Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop) override;

private:
    IPromptService* m_inner;
    std::function<void(const PromptRequest&)> m_observer;
};

// The simulator mode of an instrument id's Halden driver.
HaldenSimMode HaldenSimModeFor(int instrumentId);

// Services for a driver of the instrument id: the real ports of the
// configuration, or with simulation on a simulated instrument of the id's
// family measuring sheet (laid out as chart). prompts may be null.
InstrumentServices MakeInstrumentServices(const InstrumentConfig& config, int instrumentId, IPromptService* prompts,
                                          std::shared_ptr<const IPrintedSheet> sheet = {},
                                          const IPatchChart* chart = nullptr);
// The simulated serial ports behind services made with simulation on, else null.
CSimulatedSerialPorts* SimulatedPortsOf(const InstrumentServices& services);
CSimulatedTintpipePorts* SimulatedTintpipePortsOf(const InstrumentServices& services);
CSimulatedCamvessaPorts* SimulatedCamvessaPortsOf(const InstrumentServices& services);
