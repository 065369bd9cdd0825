/*
 * Turns the host's USB packets into command frames and answers them. Packets are cut at the
 * terminator byte, each frame is parsed, and a command then passes the hold, cable-pull and fault
 * checks before the model's OnCommand supplies the answer. One mutex guards the partial frame, the
 * log and the armed faults; it is released before OnCommand or PullCable is called.
 */
#include "instruments/sim/QarnSimInstrument.h"

#include "instruments/PatchChart.h"
#include "instruments/UsbPipes.h"
#include "instruments/sim/PrintedSheet.h"
#include "instruments/qarn/QarnIII.h"

#include <cstdio>

namespace {
constexpr char kTerminator = 3;
constexpr std::size_t kMaxCommandFrame = 8192;
} // namespace

CQarnSimInstrument::CQarnSimInstrument(const char* model)
{
    m_device = std::make_shared<CSimUsbDevice>(
        kNorvelUsbVendorId, UsbProductIdOf(model),
        [this](const CSimUsbDevice::Packet& packet, CSimUsbDevice&) { OnPacket(packet); });
}

CQarnSimInstrument::~CQarnSimInstrument()
{
    if (auto transport = m_transport.lock())
        transport->Unplug(m_device);
}

void CQarnSimInstrument::PlugInto(const std::shared_ptr<CSimUsbTransport>& transport)
{
    m_transport = transport;
    PlugIn();
}

void CQarnSimInstrument::PullCable()
{
    if (auto transport = m_transport.lock())
        transport->Unplug(m_device);
    std::lock_guard<std::mutex> guard(m_lock);
    // Half a command left from before the pull must not be joined to the first bytes after
    // replugging.
    m_partial.clear();
}

void CQarnSimInstrument::PlugIn()
{
    if (auto transport = m_transport.lock())
        transport->Plug(m_device);
}

void CQarnSimInstrument::SendMessage(int type, int id, int value, const std::string& text)
{
    m_device->QueueIn(QarnMessageFrame(type, id, value, text) + kTerminator);
}

void CQarnSimInstrument::SendRaw(const std::string& bytes)
{
    m_device->QueueIn(bytes);
}

void CQarnSimInstrument::FailCommand(const std::string& prefix, int status, int count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.push_back({prefix, status, count});
}

void CQarnSimInstrument::PullCableOn(const std::string& prefix)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pullOn = prefix;
    m_pullArmed = true;
}

void CQarnSimInstrument::HoldCommands(const std::string& prefix)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_holdPrefix = prefix;
}

void CQarnSimInstrument::ReleaseHeld()
{
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_holdPrefix.clear();
        // Taken out under the lock but replayed after it, because OnFrame locks the same mutex.
        held.swap(m_held);
    }
    for (const std::string& frame : held)
        OnFrame(frame, true);
}

void CQarnSimInstrument::DropHeld()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_held.clear();
}

int CQarnSimInstrument::HeldCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_held.size());
}

bool CQarnSimInstrument::WaitForHeld(int count, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The count is tested under the lock before sleeping, so commands held before this call count
    // too.
    return m_heldChanged.wait_for(lock, limit, [&] { return static_cast<int>(m_held.size()) >= count; });
}

std::vector<std::string> CQarnSimInstrument::Commands() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

void CQarnSimInstrument::ClearCommands()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_commands.clear();
}

void CQarnSimInstrument::OnPacket(const CSimUsbDevice::Packet& packet)
{
    std::vector<std::string> frames;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (std::uint8_t b : packet) {
            if (b == kTerminator) {
                frames.push_back(m_partial);
                // A packet may end in mid-frame or carry several frames; the remainder stays in
                // m_partial for the next packet. Past 8192 bytes the excess is dropped, yet the
                // shortened frame is still passed on at its terminator.
                m_partial.clear();
            } else if (m_partial.size() < kMaxCommandFrame) {
                m_partial += static_cast<char>(b);
            }
        }
    }
    for (const std::string& frame : frames)
        OnFrame(frame);
}

void CQarnSimInstrument::OnFrame(const std::string& frame, bool held)
{
    int sequence = 0;
    std::string command;
    if (!ParseQarnCommand(frame.data(), frame.size(), &sequence, &command))
        return;
    int status = 0;
    std::string reply;
    bool answer = true;
    // The ping is answered before the log, holds and faults are looked at, so it never uses up a
    // fault.
    if (command == "QP") {
        reply = "QP";
    } else {
        bool pull = false;
        bool faulted = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // A replayed frame was logged when it first arrived and must not be held again. Pulls
            // and faults are still checked on replay, since holding returned before reaching them.
            if (!held) {
                m_commands.push_back(command);
                // An empty prefix means no hold here, whereas for pulls and faults it matches
                // every command.
                if (!m_holdPrefix.empty() && command.compare(0, m_holdPrefix.size(), m_holdPrefix) == 0) {
                    m_held.push_back(frame);
                    m_heldChanged.notify_all();
                    return;
                }
            }
            if (m_pullArmed && command.compare(0, m_pullOn.size(), m_pullOn) == 0) {
                m_pullArmed = false;
                pull = true;
            }
            // The earliest added match wins, and a pull leaves the fault counts untouched.
            for (auto it = m_faults.begin(); !pull && it != m_faults.end(); ++it) {
                if (command.compare(0, it->prefix.size(), it->prefix) != 0)
                    continue;
                faulted = true;
                status = it->status;
                // With a count of 2, the first match leaves 1 and the second reaches 0 and removes
                // the fault.
                if (--it->count <= 0)
                    m_faults.erase(it);
                break;
            }
        }
        // Done outside the block above because PullCable takes m_lock itself.
        if (pull) {
            PullCable();
            return;
        }
        if (faulted && status < 0)
            return; // silence
        if (!faulted)
            answer = OnCommand(command, &status, &reply);
    }
    // Sequence 0 gets no reply, though the command has still been carried out.
    if (answer && sequence != 0)
        m_device->QueueIn(QarnReplyFrame(sequence, status, reply) + kTerminator);
}

bool MeasureChartPatch(const IPrintedSheet& sheet, const IPatchChart& chart, long index, double apertureMm,
                       double lab[3])
{
    int page = 0;
    double x = 0, y = 0;
    return ChartPatchCentre(chart, index, &page, &x, &y) && sheet.MeasureLab(page, x, y, apertureMm, lab);
}

std::string FormatLabTriple(const double lab[3])
{
    char text[96];
    // For example 52.346, -3.1 and 7 give "52.35 -3.10 7.00".
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", lab[0], lab[1], lab[2]);
    return text;
}
