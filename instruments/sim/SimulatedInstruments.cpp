#include "instruments/sim/SimulatedInstruments.h"

#include "instruments/InstrumentIds.h"
#include "platform/SerialPort.h"

CSimulatedSerialPorts::CSimulatedSerialPorts(const HaldenSimOptions& options,
                                             std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
    : m_options(options), m_sheet(std::move(sheet)), m_chart(chart)
{
}

CSimulatedSerialPorts::~CSimulatedSerialPorts() = default;

CHaldenSimulator* CSimulatedSerialPorts::Simulator(int port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto& slot = m_simulators[port];
    if (!slot) {
        auto simulator = std::make_unique<CHaldenSimulator>(m_options);
        simulator->SetSheet(m_sheet, m_chart);
        if (!simulator->Start())
            return nullptr;
        slot = std::move(simulator);
    }
    return slot.get();
}

CHaldenSimulator* CSimulatedSerialPorts::Running(int port) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_simulators.find(port);
    return it != m_simulators.end() ? it->second.get() : nullptr;
}

std::unique_ptr<ISerialDevice> CSimulatedSerialPorts::OpenPort(int port, const SerialFraming& framing,
                                                               DeviceError* error)
{
    CHaldenSimulator* simulator = Simulator(port);
    if (!simulator) {
        if (error)
            *error = DeviceError{DeviceErrorKind::Failed, 0,
                                 "the simulated instrument on COM" + std::to_string(port) + " could not start"};
        return nullptr;
    }
    return CSerialPort::Open(simulator->DevicePath(), 0, framing, error);
}

std::string CSimulatedSerialPorts::DeviceOf(int port) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_simulators.find(port);
    const std::string path = it != m_simulators.end() && it->second ? " (" + it->second->DevicePath() + ")" : "";
    return "the simulated COM" + std::to_string(port) + path;
}

int CObservedPromptService::Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop)
{
    if (m_observer)
        m_observer(request);
    return m_inner ? m_inner->Ask(request, poll, stop) : kPromptCancel;
}

HaldenSimMode HaldenSimModeFor(int instrumentId)
{
    switch (instrumentId) {
    case kInstrumentMarvolin: return HaldenSimMode::Spot;
    case kInstrumentMarvotabTransmissive: return HaldenSimMode::TransmissiveTable;
    default: return HaldenSimMode::ReflectiveTable;
    }
}

namespace {

struct SimulationHold
{
    std::shared_ptr<CSimulatedSerialPorts> ports;
    std::shared_ptr<CObservedPromptService> prompts;
};

} // namespace

InstrumentServices MakeInstrumentServices(const InstrumentConfig& config, int instrumentId, IPromptService* prompts,
                                          std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
{
    InstrumentServices services;
    services.timeouts = config.timeouts;
    services.prompts = prompts;
    if (!config.simulate) {
        services.ports = std::make_shared<CSystemSerialPorts>(config.portPaths);
        return services;
    }
    HaldenSimOptions options = config.halden;
    options.mode = HaldenSimModeFor(instrumentId);
    auto hold = std::make_shared<SimulationHold>();
    hold->ports = std::make_shared<CSimulatedSerialPorts>(options, std::move(sheet), chart);
    CSimulatedSerialPorts* ports = hold->ports.get();
    // The simulated user reads each prompt; it acts on the instrument behind port 1..4.
    hold->prompts = std::make_shared<CObservedPromptService>(prompts, [ports](const PromptRequest& request) {
        for (int port = 1; port <= 4; ++port)
            if (CHaldenSimulator* s = ports->Running(port))
                s->OnPrompt(request);
    });
    services.ports = hold->ports;
    services.prompts = hold->prompts.get();
    services.keepAlive = hold;
    return services;
}

CSimulatedSerialPorts* SimulatedPortsOf(const InstrumentServices& services)
{
    return dynamic_cast<CSimulatedSerialPorts*>(services.ports.get());
}
