/*
 * Assembles the ports, prompts and devices a driver works with, real or simulated by instrument
 * id. MakeInstrumentServices fills the common parts first, returns early for real hardware and
 * otherwise picks one simulator family. For the Halden and Tintpipe families it wraps the prompt
 * service, so that a prompt reaches the running simulators before it is shown. Since
 * services.prompts is a plain pointer, keepAlive must be held for as long as a driver may ask.
 */
#include "instruments/sim/SimulatedInstruments.h"

#include "instruments/InstrumentIds.h"
#include "instruments/sim/SimulatedUsbInstruments.h"
#include "platform/SerialPort.h"

int CObservedPromptService::Ask(const PromptRequest& request, const PromptPoll& poll, const CManualResetEvent* stop)
{
    // The observer goes first, so the simulator has seen the prompt before the inner service waits
    // for an answer. Without an inner service the simulator still sees it, and the answer is
    // cancel.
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

// Owns both objects. prompts is declared last and so released first, because its observer holds a
// plain pointer to the ports.
struct SimulationHold
{
    std::shared_ptr<CSimulatedSerialPorts> ports;
    std::shared_ptr<CObservedPromptService> prompts;
};

struct TintpipeSimulationHold
{
    std::shared_ptr<CSimulatedTintpipePorts> ports;
    std::shared_ptr<CObservedPromptService> prompts;
};

bool IsTintpipeId(int id)
{
    return id == kInstrumentStrell || id == kInstrumentStrellTransmissive || id == kInstrumentKetro;
}

} // namespace

InstrumentServices MakeInstrumentServices(const InstrumentConfig& config, int instrumentId, IPromptService* prompts,
                                          std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
{
    InstrumentServices services;
    services.timeouts = config.timeouts;
    services.clock = config.clock;
    services.prompts = prompts;
    // sheet is passed without a move, since the branches below still need it.
    services.usb = MakeUsbTransport(config.simulate, instrumentId, sheet, chart, config.framedPatch);
    if (!config.simulate) {
        services.ports = std::make_shared<CSystemSerialPorts>(config.portPaths);
        return services;
    }
    // The Iriset is reached through its own device pointer, not a serial port, and the caller's
    // prompts stay in place unobserved.
    if (instrumentId == kInstrumentIrisetStrips || instrumentId == kInstrumentIrisetPatches ||
        instrumentId == kInstrumentIrisetUvStrips || instrumentId == kInstrumentIrisetUvPatches) {
        auto device = std::make_shared<CIrisetSimulator>(config.iriset);
        device->SetSheet(std::move(sheet), chart);
        services.irisetDevice = device;
        return services;
    }
    if (instrumentId == kInstrumentCamvessaStrips || instrumentId == kInstrumentCamvessaPatches) {
        CamvessaSimOptions options = config.camvessa;
        options.framedPatch = config.framedPatch;
        auto ports = std::make_shared<CSimulatedCamvessaPorts>(options, std::move(sheet), chart);
        services.ports = ports;
        services.keepAlive = ports;
        return services;
    }
    if (IsTintpipeId(instrumentId)) {
        // The kind and framed patch set on this copy override whatever the configuration's own
        // options hold.
        TintpipeSimOptions options = config.tintpipe;
        options.framedPatch = config.framedPatch;
        options.kind = instrumentId == kInstrumentKetro ? TintpipeSimKind::Ketro : TintpipeSimKind::Strell;
        auto hold = std::make_shared<TintpipeSimulationHold>();
        hold->ports = std::make_shared<CSimulatedTintpipePorts>(options, std::move(sheet), chart);
        CSimulatedTintpipePorts* ports = hold->ports.get();
        hold->prompts = std::make_shared<CObservedPromptService>(prompts, [ports](const PromptRequest& request) {
            ports->ForEachRunning([&request](CTintpipeSimulator& s) { s.OnPrompt(request); });
        });
        services.ports = hold->ports;
        services.prompts = hold->prompts.get();
        services.keepAlive = hold;
        return services;
    }
    // Every simulated id not handled above ends here, and one that HaldenSimModeFor does not list
    // becomes a reflective table.
    HaldenSimOptions options = config.halden;
    options.mode = HaldenSimModeFor(instrumentId);
    // A null clock leaves the one already in config.halden in place.
    if (config.clock)
        options.clock = config.clock;
    options.framedPatch = config.framedPatch;
    auto hold = std::make_shared<SimulationHold>();
    hold->ports = std::make_shared<CSimulatedSerialPorts>(options, std::move(sheet), chart);
    CSimulatedSerialPorts* ports = hold->ports.get();
    // The simulated user reads each prompt; it acts on the instrument behind port 1..4.
    hold->prompts = std::make_shared<CObservedPromptService>(prompts, [ports](const PromptRequest& request) {
        // A port with no running simulator yields null and is skipped.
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
    // The cast gives null for real ports, for another family's ports and when no ports were set.
    // The services keep ownership of the result.
    return dynamic_cast<CSimulatedSerialPorts*>(services.ports.get());
}

CSimulatedTintpipePorts* SimulatedTintpipePortsOf(const InstrumentServices& services)
{
    return dynamic_cast<CSimulatedTintpipePorts*>(services.ports.get());
}

CSimulatedCamvessaPorts* SimulatedCamvessaPortsOf(const InstrumentServices& services)
{
    return dynamic_cast<CSimulatedCamvessaPorts*>(services.ports.get());
}
