#pragma once
// Simulated display instruments, each reading the simulated screen through
// a CSimColorimeter: the Delmo and the Marvolin on pseudo-terminals, the
// Delmo and the Fenik on the simulated USB transport, the Quarel sensor
// behind Dravix and the Iriset behind its handler library. Faults on
// demand: silence, error replies, garbage, a cable pulled (or USB unplugged)
// in the middle of a measurement, a sensor of the wrong type.

#include "instruments/libs/dravix/Dravix.h"
#include "instruments/libs/irisetv/IrisetVHandler.h"
#include "instruments/sim/SimColorimeter.h"
#include "instruments/InstrumentServices.h"
#include "platform/PseudoTerminal.h"
#include "platform/SimUsbTransport.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

enum class DisplayFaultKind {
    NoReply,    // silence
    ErrorReply, // the instrument's error answer
    Garbage,    // a line of random bytes
    PullCable,  // the cable pulled (USB unplugged) while it measures
};

struct DisplayFault
{
    std::string command; // as sent, without its line end ("0301RM", "; 32"); empty: any
    DisplayFaultKind kind = DisplayFaultKind::NoReply;
    int times = 1;       // -1: always
};

// Faults waiting for their commands; shared by the simulators.
class CDisplayFaults
{
public:
    void Add(const DisplayFault& fault);
    void Clear();
    // The fault for this command, used up once; false when none.
    bool Take(const std::string& command, DisplayFaultKind* kind);

private:
    std::mutex m_lock;
    std::vector<DisplayFault> m_faults;
};

// The commands a simulator received, and a hook run for each (tests use it
// to act at a chosen moment).
class CDisplayCommandLog
{
public:
    // Records text; runs the hook with it when runHook.
    void Record(const std::string& text, bool runHook = true);
    std::vector<std::string> Received() const;
    void SetHook(std::function<void(const std::string&)> hook);

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_received;
    std::function<void(const std::string&)> m_hook;
};

enum class SerialDisplayProtocol { Delmo, Marvolin };

// A Delmo or a Marvolin on a pseudo-terminal, answering only at its rate.
class CSerialDisplaySim
{
public:
    CSerialDisplaySim(SerialDisplayProtocol protocol, std::shared_ptr<IDisplayLight> light,
                      const SimColorimeterOptions& options = {}, unsigned baud = 9600);
    ~CSerialDisplaySim();
    CSerialDisplaySim(const CSerialDisplaySim&) = delete;
    CSerialDisplaySim& operator=(const CSerialDisplaySim&) = delete;

    bool Start(DeviceError* error = nullptr);
    void Stop();
    // The cable pulled now / put back (a new line, at a new path).
    void PullCable();
    bool Replug(DeviceError* error = nullptr);
    std::string DevicePath() const;

    void AddFault(const DisplayFault& fault) { m_faults.Add(fault); }
    CSimColorimeter& Colorimeter() { return m_colorimeter; }
    std::vector<std::string> Received() const { return m_log.Received(); }
    // Runs on the simulator's thread for every command it receives.
    void SetCommandHook(std::function<void(const std::string&)> hook) { m_log.SetHook(std::move(hook)); }

private:
    void Serve();
    void Handle(const std::string& command);
    std::string Answer(const std::string& command, bool* pulled);
    void Send(const std::string& text);

    SerialDisplayProtocol m_protocol;
    unsigned m_baud;
    CSimColorimeter m_colorimeter;
    CDisplayFaults m_faults;
    mutable std::mutex m_lock;
    std::unique_ptr<CPseudoTerminal> m_pty;
    // Lines pulled before a replug, kept so their names are not reused.
    std::vector<std::unique_ptr<CPseudoTerminal>> m_pulled;
    std::thread m_thread;
    CManualResetEvent m_wake;
    std::atomic<bool> m_quit{false};
    CDisplayCommandLog m_log;
    SimYxy m_held;
    std::mt19937 m_random{5};
};

// Serial ports for display drivers: every port number is the simulator's
// line, wherever it is now.
class CSerialDisplayPorts final : public ISerialPortProvider
{
public:
    explicit CSerialDisplayPorts(CSerialDisplaySim* sim) : m_sim(sim) {}
    std::unique_ptr<ISerialDevice> OpenPort(int port, const SerialFraming& framing, DeviceError* error) override;
    std::string DeviceOf(int port) const override;

private:
    CSerialDisplaySim* m_sim;
};

// The Delmo or the Fenik on the simulated USB transport; the Fenik takes the
// display type ("<00>").
class CUsbDisplaySim
{
public:
    CUsbDisplaySim(bool fenik, std::shared_ptr<IDisplayLight> light, const SimColorimeterOptions& options = {});
    ~CUsbDisplaySim();
    std::shared_ptr<CSimUsbTransport> Transport() const { return m_transport; }
    void Plug();
    void Unplug();
    void AddFault(const DisplayFault& fault) { m_faults.Add(fault); }
    CSimColorimeter& Colorimeter() { return m_colorimeter; }
    std::vector<std::string> Received() const { return m_log.Received(); }
    int Mode() const { return m_mode.load(); }
    // Runs on the host's thread for every command the instrument receives.
    void SetCommandHook(std::function<void(const std::string&)> hook) { m_log.SetHook(std::move(hook)); }

private:
    void Handle(const std::string& command, CSimUsbDevice& device);

    bool m_fenik;
    CSimColorimeter m_colorimeter;
    CDisplayFaults m_faults;
    std::shared_ptr<CSimUsbTransport> m_transport;
    std::shared_ptr<CSimUsbDevice> m_device;
    CDisplayCommandLog m_log;
    std::atomic<int> m_mode{0};
};

// The Quarel sensor behind Dravix.
struct QuarelSensorSimOptions
{
    int where = 0;                 // 0 USB, 1 COM1, 2 COM2: where it is found
    unsigned short type = 9;       // 4 the CRT sensor, 9 the LCD one
    SimColorimeterOptions colorimeter;
};

class CQuarelSensorSim final : public IDravixSensor
{
public:
    CQuarelSensorSim(std::shared_ptr<IDisplayLight> light, const QuarelSensorSimOptions& options = {});
    bool Open(int where) override;
    void Close() override;
    unsigned short CalibratorType() override;
    double IntegrationTime() override { return 0.25; }
    bool Measure(int kind, const void* cancel, DravixReading* reading) override;
    bool MeasureDarkCurrent(const void* cancel) override;
    void SetLcdTargetTime(double seconds) override;
    double LcdTargetTime() override;

    CSimColorimeter& Colorimeter() { return m_colorimeter; }
    // Every library call the sensor saw, in order ("open 0", "close", ...).
    std::vector<std::string> Calls() const;
    std::vector<double> TargetTimesSet() const;
    void SetUnplugged(bool unplugged) { m_unplugged = unplugged; }
    void FailNextMeasurements(int count) { m_failures = count; }

private:
    void Log(const std::string& call);
    QuarelSensorSimOptions m_options;
    CSimColorimeter m_colorimeter;
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<double> m_targets;
    double m_target = 0.0;
    bool m_open = false;
    bool m_darkDone = false;
    std::atomic<bool> m_unplugged{false};
    std::atomic<int> m_failures{0};
};

// The Iriset behind its handler library (Y in foot-lamberts, as the library gives it).
class CIrisetSim final : public IIrisetVInstrument
{
public:
    explicit CIrisetSim(std::shared_ptr<IDisplayLight> light, const SimColorimeterOptions& options = {});
    bool Open(bool uvModel, int port, const void* cancel) override;
    void Close() override;
    bool Measure(const void* cancel, double* Y, double* x, double* y) override;
    bool Calibrate(const void* cancel) override;
    void Shutdown() override;

    CSimColorimeter& Colorimeter() { return m_colorimeter; }
    void SetPresent(bool present) { m_present = present; }
    // Run while the library opens (tests change the priority there).
    void SetOpenHook(std::function<void()> hook) { m_openHook = std::move(hook); }
    bool LastOpenUV() const { return m_uv; }
    int Opens() const { return m_opens; }
    int Shutdowns() const { return m_shutdowns; }

private:
    CSimColorimeter m_colorimeter;
    std::atomic<bool> m_present{true};
    std::function<void()> m_openHook;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_uv{false};
    std::atomic<int> m_opens{0};
    std::atomic<int> m_shutdowns{0};
};
