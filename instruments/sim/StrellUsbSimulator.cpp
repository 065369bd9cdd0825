#include "instruments/sim/StrellUsbSimulator.h"

#include "instruments/qarn/QarnIII.h"

#include <algorithm>
#include <cstdlib>

CStrellUsbSimulator::CStrellUsbSimulator(StrellUsbModel model, StrellUsbSimOptions options)
    : CQarnSimInstrument(model == StrellUsbModel::Pimbar ? "Pimbar" : "Strell"), m_model(model),
      m_options(std::move(options))
{
    if (m_options.simulatedUser && m_options.framedPatch)
        m_user = std::thread([this] { RunUser(); });
}

CStrellUsbSimulator::~CStrellUsbSimulator()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_user.joinable())
        m_user.join();
}

int CStrellUsbSimulator::StripsFed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stripsFed;
}

void CStrellUsbSimulator::RunUser()
{
    // The user keeps an eye on the page and feeds the next strip as soon as
    // the page frames it (the host sends no new definition when the strips
    // are alike), but feeds a strip the host missed again only after a while.
    const auto look = std::min(m_options.patience, std::chrono::milliseconds(10));
    std::chrono::steady_clock::time_point fedAt;
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_quit) {
        m_wake.wait_for(lock, look);
        if (m_quit || !m_sheet || !m_chart || m_patches < 2)
            continue;
        lock.unlock();
        const long framed = m_options.framedPatch();
        lock.lock();
        const long perStrip = m_chart ? m_chart->GetPatchesPerRow(-1) : 0;
        if (m_quit || framed < 0 || perStrip <= 0 || framed >= m_chart->GetPatchCount(0))
            continue;
        const long first = framed / perStrip * perStrip;
        // A strip the host took is not fed again; one it missed is.
        if (first == m_fedStrip && m_taken)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (first == m_fedStrip && now - fedAt < m_options.patience && !m_defined)
            continue;
        m_defined = false;
        fedAt = now;
        m_fedStrip = first;
        m_taken = false;
        ++m_stripsFed;
        // Sent under the lock, so the host's "XE" for it comes after it.
        ReadStripLocked(first);
    }
}

void CStrellUsbSimulator::SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sheet = std::move(sheet);
    m_chart = chart;
}

void CStrellUsbSimulator::FailNextStrip(int value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failValue = value;
}

void CStrellUsbSimulator::TruncateNextStrip(int numbers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_truncate = numbers;
}

void CStrellUsbSimulator::SetOnBase(bool onBase)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_onBase = onBase;
}

bool CStrellUsbSimulator::OnBase() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_onBase;
}

int CStrellUsbSimulator::DefinedPatches() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_patches;
}

std::string CStrellUsbSimulator::Definition() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_definition;
}

bool CStrellUsbSimulator::UserReadsStrip(long firstPatch)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return ReadStripLocked(firstPatch);
}

bool CStrellUsbSimulator::ReadStripLocked(long firstPatch)
{
    if (!m_sheet || !m_chart || m_patches < 2 || firstPatch < 0 || firstPatch >= m_chart->GetPatchCount(0))
        return false;
    // The lead patch is paper; the host never uses it.
    const double paper[3] = {95.0, 0.0, -2.0};
    std::string text = FormatLabTriple(paper);
    bool measured = true;
    for (int i = 0; i < m_patches - 1 && measured; ++i) {
        double lab[3] = {100, 0, 0};
        measured = MeasureChartPatch(*m_sheet, *m_chart, firstPatch + i, 3.0, lab);
        text += " " + FormatLabTriple(lab);
    }
    if (!measured) {
        // Nothing printed where the strip should be: the reader reports an error.
        SendMessage(kQarnEventData, 1, 9, "E9");
        return false;
    }
    if (m_truncate >= 0) {
        std::size_t at = 0;
        for (int n = 0; n < m_truncate && at != std::string::npos; ++n)
            at = text.find(' ', at + 1);
        if (at != std::string::npos)
            text.resize(at);
        m_truncate = -1;
    }
    const int value = m_failValue;
    m_failValue = 0;
    SendMessage(kQarnEventData, 1, value, value == 0 ? text : "E" + std::to_string(value));
    return true;
}

bool CStrellUsbSimulator::OnCommand(const std::string& command, int* status, std::string* reply)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto endsWith = [&](const char* code) {
        const std::size_t n = std::char_traits<char>::length(code);
        return command.size() >= n && command.compare(command.size() - n, n, code) == 0;
    };
    if (endsWith("DS") && command.size() >= 15) {
        m_definition = command;
        m_patches = std::atoi(command.substr(0, 3).c_str());
        m_defined = true;
        m_wake.notify_all();
    } else if (command == "XE") {
        m_taken = true;
    } else if (command == "OB") {
        *reply = m_onBase ? "0100" : "0000";
    } else if (command == "01CS" && m_model == StrellUsbModel::Pimbar && m_onBase) {
        *status = 7; // the reference cover cannot be measured on the base
    }
    return true;
}
