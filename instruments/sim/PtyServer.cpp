#include "instruments/sim/PtyServer.h"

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

void CPtyServer::Write(const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_pty && !bytes.empty())
        m_pty->WriteMaster(bytes.data(), bytes.size(), std::chrono::seconds(2), nullptr);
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
                OnWake();
            }
            continue;
        }
        if (status == IoStatus::Disconnected || status == IoStatus::Failed)
            return;
        if (status == IoStatus::Ok)
            OnBytes(buffer, got);
    }
    if (m_pull)
        m_pty->CloseMaster();
}
