#pragma once
// Serial ports served by simulated instruments of one family, one per port
// number, started on first use: opening a port gives the driver the slave
// side of the simulator's pseudo-terminal, so the real termios and line
// code runs. Sim needs Start(DeviceError*), DevicePath(), SetSheet(sheet, chart)
// and a constructor from Options; a WrapDriverPort(port) of its own counts the line.

#include "instruments/InstrumentServices.h"
#include "instruments/PatchChart.h"
#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/PtyServer.h"
#include "platform/SerialPort.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

template <class Sim, class Options>
class CSimulatorPorts final : public ISerialPortProvider
{
public:
    CSimulatorPorts(const Options& options, std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
        : m_options(options), m_sheet(std::move(sheet)), m_chart(chart)
    {
    }

    std::unique_ptr<ISerialDevice> OpenPort(int port, const SerialFraming& framing, DeviceError* error) override
    {
        Sim* simulator = Simulator(port);
        if (!simulator) {
            if (error)
                *error = DeviceError{DeviceErrorKind::Failed, 0,
                                     "the simulated instrument on COM" + std::to_string(port) + " could not start"};
            return nullptr;
        }
        auto line = CSerialPort::Open(simulator->DevicePath(), 0, framing, error);
        // Every simulator that counts its line gives the driver the counted
        // end, so a working reply is never late on a busy machine.
        if constexpr (requires { simulator->WrapDriverPort(std::move(line)); })
            return simulator->WrapDriverPort(std::move(line));
        else
            return line;
    }

    std::string DeviceOf(int port) const override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_simulators.find(port);
        const std::string path = it != m_simulators.end() && it->second ? " (" + it->second->DevicePath() + ")" : "";
        return "the simulated COM" + std::to_string(port) + path;
    }

    // The simulator behind a port, made when missing (null when it cannot start).
    Sim* Simulator(int port)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto& slot = m_simulators[port];
        if (!slot) {
            auto simulator = std::make_unique<Sim>(m_options);
            simulator->SetSheet(m_sheet, m_chart);
            if (!simulator->Start())
                return nullptr;
            slot = std::move(simulator);
        }
        return slot.get();
    }

    // The simulator behind a port once a driver opened it, else null.
    Sim* Running(int port) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_simulators.find(port);
        return it != m_simulators.end() ? it->second.get() : nullptr;
    }

    // Every running simulator, in port order.
    template <class F>
    void ForEachRunning(F&& f) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [port, simulator] : m_simulators)
            if (simulator)
                f(*simulator);
    }

private:
    mutable std::mutex m_lock;
    Options m_options;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    const IPatchChart* m_chart;
    std::map<int, std::unique_ptr<Sim>> m_simulators;
};
