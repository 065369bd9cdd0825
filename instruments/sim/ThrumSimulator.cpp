/*
 * Acts as a strip reader that stores a target description and the Lab values of measured strips
 * under their 1-based numbers. Setting a target clears the strips, simulated measuring fills them
 * from the printed sheet, and host commands are answered from what is stored. The shared state is
 * guarded by m_lock, which is released before a text message is sent.
 */
#include "instruments/sim/ThrumSimulator.h"

#include "instruments/qarn/QarnIII.h"

#include <cstdio>
#include <cstdlib>

CThrumSimulator::CThrumSimulator(const ThrumSimOptions& options) : CQarnSimInstrument("Vansa"), m_options(options) {}

void CThrumSimulator::SetTarget(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sheet = std::move(sheet);
    m_chart = chart;
    m_strips.clear();
    m_description.clear();
    m_total = m_perStrip = 0;
    // Without a chart the counts stay zero and the description empty, so "CS" answers 1.
    if (!chart)
        return;
    m_total = chart->GetPatchCount(0);
    m_perStrip = chart->GetPatchesPerRow(-1);
    double first = 0, second = 0, gx = 0, gy = 0;
    chart->GetPatchSize(first, second);
    chart->GetPatchSpacing(gx, gy);
    char text[512];
    // Sizes go out as whole hundredths, cut off: 7.5 becomes 750. With 100 patches at 21 per strip
    // the checksum is 100 * 31 + 21 = 3121.
    std::snprintf(text, sizeof text,
                  "Strip Length %ld Total Patches %ld Patch Width %ld Gap Width %ld User 1 %d User 2 %d "
                  "User 3 %d User 4 0 User 5 0 User 6 0 User 7 0 User 8 0 User 9 0 User 10 0 TID Checksum %ld",
                  m_perStrip, m_total, static_cast<long>(second * 100), static_cast<long>(gy * 100),
                  m_options.part, m_options.parts, m_options.colourType, (m_total * 31 + m_perStrip) % 65536);
    m_description = text;
}

// Replaces only the text and drops the strips; the patch counts of the last SetTarget stay and
// still decide how many strips "CS" expects.
void CThrumSimulator::SetDescription(const std::string& description)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_description = description;
    m_strips.clear();
}

int CThrumSimulator::StripCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Rounds up so a short last strip counts: 100 patches at 21 per strip give 120 / 21 = 5.
    return m_perStrip > 0 ? static_cast<int>((m_total + m_perStrip - 1) / m_perStrip) : 0;
}

bool CThrumSimulator::UserMeasuresStrip(int strip)
{
    // Collected apart and stored only when every patch was measured, so a failure leaves an
    // earlier reading of the strip in place.
    std::vector<double> values;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_sheet || !m_chart || m_perStrip <= 0 || strip < 1)
            return false;
        // Strip 5 of 100 patches at 21 per strip starts at 84 and ends before min(100, 105) = 100.
        const long first = (strip - 1) * m_perStrip;
        if (first >= m_total)
            return false;
        const long last = std::min(m_total, first + m_perStrip);
        for (long i = first; i < last; ++i) {
            double lab[3];
            if (!MeasureChartPatch(*m_sheet, *m_chart, i, m_options.apertureMm, lab))
                return false;
            values.insert(values.end(), lab, lab + 3);
        }
        m_strips[strip] = values;
    }
    // Outside the locked block, because StripMessage locks m_lock itself.
    if (Device()->IsPlugged())
        SendText(StripMessage(strip));
    return true;
}

void CThrumSimulator::UserMeasuresAll()
{
    const int strips = StripCount();
    // A strip that fails is passed over and the next ones are still measured.
    for (int s = 1; s <= strips; ++s)
        UserMeasuresStrip(s);
}

int CThrumSimulator::StoredStripCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_strips.size());
}

int CThrumSimulator::Calibrations() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calibrations;
}

void CThrumSimulator::SetBattery(int quarters, bool flag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_options.batteryQuarters = quarters;
    m_options.batteryFlag = flag;
}

// Gives "TS", the strip number and one Lab triple per patch, or an empty text when the strip is
// not stored.
std::string CThrumSimulator::StripMessage(int strip) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_strips.find(strip);
    if (it == m_strips.end())
        return {};
    std::string text = "TS " + std::to_string(strip);
    for (std::size_t i = 0; i + 2 < it->second.size(); i += 3)
        text += " " + FormatLabTriple(&it->second[i]);
    return text;
}

bool CThrumSimulator::OnCommand(const std::string& command, int* status, std::string* reply)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (command == "CS") {
        const long strips = m_perStrip > 0 ? (m_total + m_perStrip - 1) / m_perStrip : 0;
        // 1 means no description, 2 strips still missing, 3 complete: with 5 strips expected, 4
        // stored give 2.
        const int state = m_description.empty() ? 1 : static_cast<long>(m_strips.size()) >= strips ? 3 : 2;
        *reply = std::to_string(state);
    } else if (command == "ST") {
        *reply = m_description;
    } else if (command == "01TT") {
        if (m_strips.empty())
            *status = 51; // nothing stored
        // The map is ordered, so the numbers are listed ascending.
        for (const auto& s : m_strips)
            *reply += (reply->empty() ? "" : " ") + std::to_string(s.first);
    } else if (command == "GI") {
        *reply = "Instrument Type: THRUM Serial Number: " + m_options.serial +
                 " Main Date Code: 2026-03-11 Main Version: 2.14 Boot Version: 1.07";
    } else if (command == "06BA") {
        *reply = std::to_string(m_options.batteryQuarters);
    } else if (command == "08BA") {
        *reply = m_options.batteryFlag ? "1" : "0";
    } else if (command == "CR") {
        ++m_calibrations;
    } else if (command == "99CD") {
        m_strips.clear();
        m_description.clear();
        // The target is gone before the message leaves, so a "CS" sent in answer to it finds state
        // 1.
        lock.unlock();
        SendText("CD");
    } else if (command.size() == 7 && command.compare(3, 4, "01TS") == 0) {
        // "00301TS" asks for strip 3.
        const int strip = std::atoi(command.substr(0, 3).c_str());
        // Looked up while still locked; the lock then has to go before StripMessage takes it
        // again.
        const bool stored = m_strips.count(strip) > 0;
        lock.unlock();
        if (stored)
            SendText(StripMessage(strip));
        else
            SendText("0033"); // no such strip stored
    } else if (command == "XE") {
        lock.unlock();
        SendText("0000");
    }
    // "RI", "SV", "CE" and the configuration commands ("...CF") need no answer text.
    return true;
}
