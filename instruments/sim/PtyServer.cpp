#include "instruments/sim/PtyServer.h"

#include <algorithm>

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a driver's read may be stretched while the simulator owes it
// bytes; only a wedged simulator ever reaches it.
constexpr std::chrono::seconds kOwedLimit{20};

// The driver's end of a simulated line: counts what goes through, and turns
// a time-out into a further wait while the simulator has not yet handled the
// driver's bytes or has sent bytes that are still on their way.
class CCountedPort final : public ISerialDevice
{
public:
    CCountedPort(std::unique_ptr<ISerialDevice> inner, std::shared_ptr<CPtyServer::Traffic> traffic)
        : m_inner(std::move(inner)), m_traffic(std::move(traffic))
    {
    }

    const std::string& Name() const override { return m_inner->Name(); }

    IoStatus Write(const void* data, std::size_t size, std::chrono::milliseconds timeout,
                   const CManualResetEvent* stop, DeviceError* error) override
    {
        Add(&CPtyServer::Traffic::driverWrote, size);
        const IoStatus status = m_inner->Write(data, size, timeout, stop, error);
        if (status != IoStatus::Ok)
            Add(&CPtyServer::Traffic::driverWrote, 0, size);
        return status;
    }

    IoStatus ReadByte(std::uint8_t& byte, std::chrono::milliseconds timeout, const CManualResetEvent* stop,
                      DeviceError* error) override
    {
        // Without a real wait, silence is known once the simulator has
        // handled what was written and owes nothing.
        const bool silenceEnds = SilenceEndsReads();
        IoStatus status = m_inner->ReadByte(byte, silenceEnds ? std::chrono::milliseconds(0) : timeout, stop, error);
        const auto limit = SteadyClock::now() + kOwedLimit;
        while (status == IoStatus::Timeout && !IsEventSet(stop)) {
            if (!BytesOwed(limit)) {
                // A hang-up (or a byte) that came with the simulator's end shows now.
                if (silenceEnds)
                    status = m_inner->ReadByte(byte, std::chrono::milliseconds(0), stop, error);
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - SteadyClock::now());
            status = m_inner->ReadByte(byte, std::max(left, std::chrono::milliseconds(0)), stop, error);
        }
        // A stop that came while there was nothing to read ends the read as
        // the device reports a stop, also when it landed just after the
        // device's last look: the reply of an exchange cut short is owed.
        if (status == IoStatus::Timeout && IsEventSet(stop))
            status = m_inner->ReadByte(byte, std::chrono::milliseconds(0), stop, error);
        if (status == IoStatus::Ok)
            Add(&CPtyServer::Traffic::driverRead, 1);
        return status;
    }

    void DiscardInput() override
    {
        m_inner->DiscardInput();
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        m_traffic->driverRead = std::max(m_traffic->driverRead, m_traffic->simSent);
    }

private:
    void Add(std::uint64_t CPtyServer::Traffic::*field, std::size_t plus, std::size_t minus = 0)
    {
        {
            std::lock_guard<std::mutex> guard(m_traffic->lock);
            std::uint64_t& value = (*m_traffic).*field;
            value += plus;
            value -= std::min<std::uint64_t>(minus, value);
        }
        m_traffic->changed.notify_all();
    }

    bool SilenceEndsReads() const
    {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        return m_traffic->silenceEndsReads;
    }

    // Waits until the simulator handled what the driver sent; true when it
    // then still has bytes on their way to the driver.
    bool BytesOwed(SteadyClock::time_point limit) const
    {
        std::unique_lock<std::mutex> guard(m_traffic->lock);
        if (!m_traffic->changed.wait_until(guard, limit, [this] { return m_traffic->Handled(); }))
            return false;
        return m_traffic->serving && m_traffic->simSent > m_traffic->driverRead && SteadyClock::now() < limit;
    }

    std::unique_ptr<ISerialDevice> m_inner;
    std::shared_ptr<CPtyServer::Traffic> m_traffic;
};

} // namespace

CPtyServer::~CPtyServer()
{
    Stop();
}

bool CPtyServer::Start(DeviceError* error)
{
    if (m_thread.joinable())
        return true;
    m_pty = CPseudoTerminal::Open(error);
    if (!m_pty)
        return false;
    m_quit = false;
    {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        m_traffic->serving = true;
    }
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CPtyServer::Stop()
{
    m_quit = true;
    m_wake.Set();
    if (m_thread.joinable())
        m_thread.join();
    if (m_pty)
        m_pty->CloseMaster();
}

std::string CPtyServer::DevicePath() const
{
    return m_pty ? m_pty->SlavePath() : std::string();
}

void CPtyServer::PullCable()
{
    m_pull = true;
    m_wake.Set();
    if (!m_thread.joinable() && m_pty)
        m_pty->CloseMaster();
}

bool CPtyServer::Settle(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> guard(m_traffic->lock);
    return m_traffic->changed.wait_for(guard, limit, [this] { return m_traffic->Handled(); });
}

std::unique_ptr<ISerialDevice> CPtyServer::WrapDriverPort(std::unique_ptr<ISerialDevice> port)
{
    return WrapCountedPort(std::move(port), m_traffic);
}

std::unique_ptr<ISerialDevice> CPtyServer::WrapCountedPort(std::unique_ptr<ISerialDevice> port,
                                                           std::shared_ptr<Traffic> traffic)
{
    if (!port || !traffic)
        return port;
    return std::make_unique<CCountedPort>(std::move(port), std::move(traffic));
}

void CPtyServer::Wake()
{
    {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        ++m_traffic->wakes;
    }
    m_wake.Set();
}

void CPtyServer::Write(const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (!m_pty || bytes.empty())
        return;
    // Counted first: a driver reading meanwhile waits for these bytes.
    {
        std::lock_guard<std::mutex> traffic(m_traffic->lock);
        m_traffic->simSent += bytes.size();
    }
    if (m_pty->WriteMaster(bytes.data(), bytes.size(), std::chrono::seconds(2), nullptr) != IoStatus::Ok) {
        std::lock_guard<std::mutex> traffic(m_traffic->lock);
        m_traffic->simSent -= std::min<std::uint64_t>(bytes.size(), m_traffic->simSent);
    }
    m_traffic->changed.notify_all();
}

void CPtyServer::Finished()
{
    {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        m_traffic->serving = false;
    }
    m_traffic->changed.notify_all();
}

void CPtyServer::NoteHandled(std::size_t bytes, std::uint64_t wakes)
{
    {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        m_traffic->handled += bytes;
        m_traffic->wakesHandled = std::max(m_traffic->wakesHandled, wakes);
    }
    m_traffic->changed.notify_all();
}

void CPtyServer::Serve()
{
    std::uint8_t buffer[512];
    while (!m_quit && !m_pull) {
        std::size_t got = 0;
        const IoStatus status = m_pty->ReadMaster(buffer, sizeof buffer, &got, std::chrono::seconds(1), &m_wake);
        if (status == IoStatus::Stopped) {
            if (!m_quit && !m_pull) {
                m_wake.Reset();
                std::uint64_t wakes = 0;
                {
                    std::lock_guard<std::mutex> guard(m_traffic->lock);
                    wakes = m_traffic->wakes;
                }
                OnWake();
                NoteHandled(0, wakes);
            }
            continue;
        }
        if (status == IoStatus::Disconnected || status == IoStatus::Failed)
            break;
        if (status == IoStatus::Ok) {
            OnBytes(buffer, got);
            NoteHandled(got, 0);
        }
    }
    if (m_pull)
        m_pty->CloseMaster();
    Finished();
}
