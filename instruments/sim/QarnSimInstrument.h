#pragma once
// The common part of the simulated USB instruments of the device-services
// library: a simulated USB device that gathers the host's packets into
// command frames, answers the library's ping, and hands every command to
// the model's OnCommand. Faults on demand: error statuses, silence,
// garbage, and a pulled cable (the device unplugged from its transport),
// either now or when a given command arrives.

#include "platform/SimUsbTransport.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CQarnSimInstrument
{
public:
    explicit CQarnSimInstrument(const char* model);
    virtual ~CQarnSimInstrument();
    CQarnSimInstrument(const CQarnSimInstrument&) = delete;
    CQarnSimInstrument& operator=(const CQarnSimInstrument&) = delete;

    const std::shared_ptr<CSimUsbDevice>& Device() const { return m_device; }
    // Plugs the device into a transport (and remembers it for PullCable).
    void PlugInto(const std::shared_ptr<CSimUsbTransport>& transport);
    void PullCable();
    void PlugIn();

    // An unsolicited message to the host.
    void SendMessage(int type, int id, int value, const std::string& text);
    // Raw bytes, terminator included when wanted (garbage on the line).
    void SendRaw(const std::string& bytes);

    // The next count commands starting with prefix (empty: any) get the
    // status instead of their answer; status -1 leaves them unanswered.
    void FailCommand(const std::string& prefix, int status, int count = 1);
    // The cable is pulled when a command starting with prefix arrives.
    void PullCableOn(const std::string& prefix);
    // Commands starting with prefix get no answer until ReleaseHeld (a slow
    // instrument); ReleaseHeld answers them as usual.
    void HoldCommands(const std::string& prefix);
    void ReleaseHeld();
    // The held commands are never answered (the instrument lost them);
    // later ones are still held.
    void DropHeld();
    int HeldCount() const;
    // Waits (bounded) until count commands are held.
    bool WaitForHeld(int count, std::chrono::milliseconds limit);
    // Every command received, in order (the library's ping excluded).
    std::vector<std::string> Commands() const;
    void ClearCommands();

protected:
    // The answer to a command: its status and text; false sends no reply
    // (for commands the host sent without waiting, the reply is dropped anyway).
    virtual bool OnCommand(const std::string& command, int* status, std::string* reply) = 0;

private:
    void OnPacket(const CSimUsbDevice::Packet& packet);
    void OnFrame(const std::string& frame, bool held = false);

    std::shared_ptr<CSimUsbDevice> m_device;
    std::weak_ptr<CSimUsbTransport> m_transport;
    mutable std::mutex m_lock;
    std::string m_partial;
    std::vector<std::string> m_commands;
    struct Fault
    {
        std::string prefix;
        int status;
        int count;
    };
    std::vector<Fault> m_faults;
    std::string m_pullOn;
    bool m_pullArmed = false;
    std::string m_holdPrefix;
    std::vector<std::string> m_held;
    std::condition_variable m_heldChanged;
};

class IPrintedSheet;
class IPatchChart;
// The Lab an instrument laid on a patch of the chart measures: the sheet
// under a round aperture at the patch's centre. False outside the chart.
bool MeasureChartPatch(const IPrintedSheet& sheet, const IPatchChart& chart, long index, double apertureMm,
                       double lab[3]);
// "L a b" with two decimals, as the maker's instruments send readings.
std::string FormatLabTriple(const double lab[3]);
