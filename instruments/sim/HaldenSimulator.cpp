/*
 * Plays the instrument's end of a serial line on a thread of its own. Incoming bytes are cut into
 * lines, each line becomes a list of numbers that changes the simulated state and yields a reply,
 * and a matching fault may then spoil that reply on its way out. m_lock guards the state, sheet,
 * faults and log shared between that thread and the callers, while the byte counters shared with
 * the driver's wrapped port have a lock of their own. The terminal must be open before the thread
 * starts, and the thread must have ended before Stop() closes it.
 */
#include "instruments/sim/HaldenSimulator.h"

#include "instruments/HaldenProtocol.h"
#include "instruments/InstrumentStrings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Where the first patch of a page sits on the table when laid on the bed (mm).
constexpr double kFirstPatchTableX = 316.0, kFirstPatchTableY = 43.0;
// The white calibration tile of the reflective table (0.1 mm).
constexpr int kTileX = 3300, kTileY = 300;

// Drops the first token whatever it is and reads the rest as decimal numbers. One token that is
// not wholly a number empties the result, which Answer() then treats as an unknown command.
std::vector<long> Numbers(const std::string& command)
{
    std::vector<long> n;
    std::istringstream in(command);
    std::string token;
    in >> token; // ";"
    while (in >> token) {
        char* end = nullptr;
        const long v = std::strtol(token.c_str(), &end, 10);
        if (end == token.c_str() || *end)
            return {};
        n.push_back(v);
    }
    return n;
}

// Compares the exact count as well as the leading values, so {7} does not match a longer command
// that merely begins with 7.
bool Is(const std::vector<long>& n, std::initializer_list<long> prefix, std::size_t size)
{
    if (n.size() != size || n.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), n.begin());
}

std::string Format(const char* format, double a, double b, double c)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string IdentityLine(int kind)
{
    // 43 and 25 ones come first, so kind is the 27th number. Answer() puts 2 there, FaultAnswer()
    // 0 or 3.
    std::string line = "; 43";
    for (int i = 2; i <= 26; ++i)
        line += " 1";
    line += " " + std::to_string(kind);
    return line;
}

} // namespace

CHaldenSimulator::CHaldenSimulator(const HaldenSimOptions& options) : m_options(options), m_random(options.seed)
{
    // No lock is needed yet: neither a thread nor a wrapped port shares the counters during
    // construction.
    m_traffic->silenceEndsReads = options.silenceEndsReads;
    m_options.alignErrorMm = std::clamp(m_options.alignErrorMm, 0.0, 0.3);
    UpdateBedTransform();
}

CHaldenSimulator::~CHaldenSimulator()
{
    // The thread uses the members, so it has to end before they go; destroying a joinable
    // std::thread would also terminate the process.
    Stop();
}

bool CHaldenSimulator::Start(DeviceError* error)
{
    if (m_thread.joinable())
        return true;
    m_pty = CPseudoTerminal::Open(error);
    if (!m_pty)
        return false;
    // Lets a stopped simulator serve again. The wake event may still be set from Stop();
    // ServeLine() resets it when a read reports Stopped.
    m_quit = false;
    {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        // Set before the thread exists, because Serve() clears it on leaving and a later store
        // here could overwrite that.
        m_traffic->serving = true;
    }
    m_thread = std::thread([this] { Serve(); });
    return true;
}

std::unique_ptr<ISerialDevice> CHaldenSimulator::WrapDriverPort(std::unique_ptr<ISerialDevice> port)
{
    return CPtyServer::WrapCountedPort(std::move(port), m_traffic);
}

void CHaldenSimulator::SetSilenceEndsReads(bool ends)
{
    std::lock_guard<std::mutex> guard(m_traffic->lock);
    m_traffic->silenceEndsReads = ends;
}

void CHaldenSimulator::NoteHandled(std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        m_traffic->handled += bytes;
    }
    m_traffic->changed.notify_all();
}

void CHaldenSimulator::Send(const std::string& bytes)
{
    if (bytes.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        // Counted before the write, so the count never lags behind bytes the driver can already
        // read.
        m_traffic->simSent += bytes.size();
    }
    // No flow control on the line: what the driver does not take in time is
    // lost, as a real receiver's buffer overruns.
    if (m_pty->WriteMaster(bytes.data(), bytes.size(), std::chrono::milliseconds(50), &m_wake) != IoStatus::Ok) {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        // A write that did not succeed takes its count back, capped so that the unsigned counter
        // cannot wrap below 0.
        m_traffic->simSent -= std::min<std::uint64_t>(bytes.size(), m_traffic->simSent);
    }
    m_traffic->changed.notify_all();
}

void CHaldenSimulator::Stop()
{
    // The flag is set before the event, so the thread finds it when it wakes. The master is closed
    // only after the join, since the thread reads and writes through it until then.
    m_quit = true;
    m_wake.Set();
    if (m_thread.joinable())
        m_thread.join();
    if (m_pty)
        m_pty->CloseMaster();
}

std::string CHaldenSimulator::DevicePath() const
{
    return m_pty ? m_pty->SlavePath() : std::string();
}

void CHaldenSimulator::SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sheet = std::move(sheet);
    // Kept as a bare pointer: the caller must keep the chart alive while the simulator may use it.
    // The bed transform follows at once because it depends on where the chart has its first patch.
    m_chart = chart;
    UpdateBedTransform();
}

void CHaldenSimulator::AddFault(const HaldenFault& fault)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.push_back(fault);
}

void CHaldenSimulator::ClearFaults()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.clear();
}

void CHaldenSimulator::SetCommandHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_hook = std::move(hook);
}

void CHaldenSimulator::PullCable()
{
    // A running thread closes the master itself after the event has ended its read, so the flag
    // must be set first.
    m_pull = true;
    m_wake.Set();
    // Without a serving thread the cable goes at once.
    if (!m_thread.joinable() && m_pty)
        m_pty->CloseMaster();
}

std::chrono::milliseconds CHaldenSimulator::UserNow() const
{
    if (m_options.clock)
        return m_options.clock->Now();
    // The steady clock keeps a change of the system time from stretching or skipping the user's
    // pause.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void CHaldenSimulator::PressKey()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Due at once. As the key is then already armed, Answer() adds no userDelay to it.
    m_keyAt = UserNow();
    m_keyArmed = true;
}

void CHaldenSimulator::SetRequestedPatch(long index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requested = index;
    // A new request needs a new press, even if the index is the same as before.
    m_userMeasured = false;
}

long CHaldenSimulator::RequestedPatch() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requested;
}

void CHaldenSimulator::PlacePage(int page)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bedPage = std::max(0, page);
}

std::array<int, 2> CHaldenSimulator::HeadPosition() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return {m_headX, m_headY};
}

std::vector<HaldenSimCommand> CHaldenSimulator::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

std::vector<std::string> CHaldenSimulator::ReceivedTexts() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> texts;
    for (const auto& c : m_received)
        texts.push_back(c.text);
    return texts;
}

void CHaldenSimulator::ClearReceived()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.clear();
}

int CHaldenSimulator::CalibrationCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calibrations;
}

bool CHaldenSimulator::LampOn() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lamp;
}

std::array<double, 3> CHaldenSimulator::LastReading() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastSent;
}

// ---- geometry -------------------------------------------------------------

void CHaldenSimulator::UpdateBedTransform()
{
    // Places the page's corner so that the first patch's centre lands on its nominal table
    // position plus the sheet offset, whatever the rotation. With no chart, offset or rotation, u
    // = -15 and v = 13.75 give m_bedX = 316 + 15 = 331 and m_bedY = 43 - 13.75 = 29.25.
    const double angle = m_options.sheetRotationDeg * kPi / 180.0;
    m_cos = std::cos(angle);
    m_sin = std::sin(angle);
    double c0x = 13.75, c0y = 15.0;
    if (m_chart) {
        int page = 0;
        ChartPatchCentre(*m_chart, 0, &page, &c0x, &c0y);
    }
    // The page's y axis runs against the table's x, its x along the table's y.
    const double u = -c0y, v = c0x;
    m_bedX = kFirstPatchTableX + m_options.sheetOffsetXMm - (m_cos * u - m_sin * v);
    m_bedY = kFirstPatchTableY + m_options.sheetOffsetYMm - (m_sin * u + m_cos * v);
}

void CHaldenSimulator::PageToTable(double pageX, double pageY, double* tableX, double* tableY) const
{
    // Turns the point, shifts it by the page's corner and scales mm to steps of 0.1 mm. With the
    // corner at 331, 29.25 and no rotation, page point 13.75, 15 becomes 10 * (331 - 15) = 3160
    // and 10 * (29.25 + 13.75) = 430.
    const double u = -pageY, v = pageX;
    *tableX = 10.0 * (m_bedX + m_cos * u - m_sin * v);
    *tableY = 10.0 * (m_bedY + m_sin * u + m_cos * v);
}

bool CHaldenSimulator::HeadToPage(double tableX, double tableY, double* pageX, double* pageY) const
{
    // Undoes PageToTable() in reverse order; the inverse of a rotation is its transpose, hence the
    // changed signs of m_sin.
    const double dx = tableX / 10.0 - m_bedX, dy = tableY / 10.0 - m_bedY;
    const double u = m_cos * dx + m_sin * dy;
    const double v = -m_sin * dx + m_cos * dy;
    *pageX = v;
    *pageY = -u;
    // True means only that the numbers are finite, not that the point lies on the page.
    return std::isfinite(*pageX) && std::isfinite(*pageY);
}

double CHaldenSimulator::RandomOffset(double radius)
{
    // Covers one axis. Callers draw a pair and repeat until it lies within the circle.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    return radius * unit(m_random);
}

// Picks the patch for an alignment stage: 0 is the page's first patch, 1 the end of its first row,
// and other values the start of its last row.
long CHaldenSimulator::AnchorPatch(int stage) const
{
    if (!m_chart)
        return -1;
    const long R = m_chart->GetRowsOfPage(-1), C = m_chart->GetPatchesPerRow(-1), T = m_chart->GetPatchCount(0);
    const long full = R * C;
    // The bed page may be only partly filled. With 4 rows of 6 and 50 patches, page 0 has anchors
    // 0, 5 and 18; page 2 has 2 patches in one row, so its anchors are 0, 1 and 0.
    const long P = std::min(full, T - static_cast<long>(m_bedPage) * full);
    if (R <= 0 || C <= 0 || P <= 0)
        return -1;
    const long columns = std::min(C, P);
    const long rows = std::min(R, (P + columns - 1) / columns);
    const long onPage = stage == 0 ? 0 : stage == 1 ? columns - 1 : (rows - 1) * columns;
    return ChartIndexOnPage(*m_chart, m_bedPage, onPage);
}

bool CHaldenSimulator::MeasurePatch(long index, double errorMm, double lab[3])
{
    int page = 0;
    double x = 0, y = 0;
    if (!m_sheet || !m_chart || !ChartPatchCentre(*m_chart, index, &page, &x, &y))
        return false;
    // Placed by hand: somewhere near the centre.
    double dx = 0, dy = 0;
    // Redrawing pairs that fall outside the circle spreads the placements evenly over it. A radius
    // of 0 ends after one draw, since 0 > 0 is false.
    do {
        dx = RandomOffset(errorMm);
        dy = RandomOffset(errorMm);
    } while (dx * dx + dy * dy > errorMm * errorMm);
    return m_sheet->MeasureLab(page, x + dx, y + dy, m_options.apertureMm, lab);
}

// Reads the sheet wherever the head stands, so a head steered to the wrong place gets whatever is
// printed there.
bool CHaldenSimulator::MeasureUnderHead(double lab[3])
{
    double x = 0, y = 0;
    if (!m_sheet || !HeadToPage(m_headX, m_headY, &x, &y))
        return false;
    return m_sheet->MeasureLab(m_bedPage, x, y, m_options.apertureMm, lab);
}

// ---- the simulated user ------------------------------------------------------

void CHaldenSimulator::OnPrompt(const PromptRequest& request)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_options.simulatedUser)
        return;
    if (request.kind == PromptRequest::Kind::Message && !request.numbers.empty()) {
        // Prompts count pages from 1, the simulator from 0.
        const int page = static_cast<int>(request.numbers[0]) - 1;
        if (request.textId == IDS_PLACE_PAGE) {
            m_bedPage = std::max(0, page);
        } else if (request.textId == IDS_TRANSMISSIVE_PAGE && m_chart) {
            const long first = ChartIndexOnPage(*m_chart, page, 0);
            // Jumps only when the requested patch is on another page, so a prompt for the current
            // page does not send the user back to its start.
            if (first >= 0 && m_chart->GetPageOfPatch(m_requested) != page) {
                m_requested = first;
                m_userMeasured = false;
            }
        }
        return;
    }
    if (request.kind == PromptRequest::Kind::Align) {
        const long patch = AnchorPatch(request.stage);
        int page = 0;
        double x = 0, y = 0;
        if (patch < 0 || !m_chart || !ChartPatchCentre(*m_chart, patch, &page, &x, &y))
            return;
        double dx = 0, dy = 0;
        do {
            dx = RandomOffset(m_options.alignErrorMm);
            dy = RandomOffset(m_options.alignErrorMm);
        } while (dx * dx + dy * dy > m_options.alignErrorMm * m_options.alignErrorMm);
        double tx = 0, ty = 0;
        PageToTable(x + dx, y + dy, &tx, &ty);
        // The arrow keys move the head in whole steps of the table.
        m_headX = static_cast<int>(std::lround(tx));
        m_headY = static_cast<int>(std::lround(ty));
        // The head is in place at once, but the key press becomes visible to the driver's key poll
        // only after the user's pause.
        m_keyAt = UserNow() + m_options.userDelay;
        m_keyArmed = true;
    }
}

// ---- the protocol ------------------------------------------------------------

std::string CHaldenSimulator::ReadingReply(int channel)
{
    // Before the first measurement the reply carries 100 0 0.
    const std::array<double, 3> v = m_haveReading ? m_reading : std::array<double, 3>{100, 0, 0};
    const std::string line = Format("%.2f %.2f %.2f", v[0], v[1], v[2]);
    double sent[3] = {0, 0, 0};
    // Reads the printed text back, so LastReading() gives the rounded values the driver receives:
    // 50.126 is kept as 50.13.
    std::sscanf(line.c_str(), "%lf %lf %lf", &sent[0], &sent[1], &sent[2]);
    m_lastSent = {sent[0], sent[1], sent[2]};
    return "; 187 9 " + std::to_string(channel) + " " + line;
}

// Takes no lock itself, because HandleCommand() calls it with m_lock held. Commands are matched by
// their numbers, so extra spaces make no difference there.
std::string CHaldenSimulator::Answer(const std::string& command)
{
    const std::vector<long> n = Numbers(command);
    std::string reply = "; 37 23"; // unknown command
    // The user acts only on a poll that directly follows another one. The first poll of a run
    // therefore just reports and clears the count, and the press can come from the second on.
    const bool afterPoll = m_lastCommand == "; 7";
    if (Is(n, {0}, 1)) {
        reply = "; 11 0";
    } else if (Is(n, {43}, 1)) {
        reply = IdentityLine(2);
    } else if (Is(n, {90, 1, 4, 5}, 4) || Is(n, {77, 155}, 2) || Is(n, {77, 157}, 2) || Is(n, {77, 158}, 2) ||
               Is(n, {22, 1, 1, 3, 0}, 5) || Is(n, {34, 9, 8}, 3)) {
        reply = "; 37 0";
    } else if (Is(n, {34, 9, 7}, 3)) {
        ++m_calibrations;
        reply = "; 37 0";
    } else if (Is(n, {7}, 1)) {
        // The user presses the button while the driver waits for it.
        if (afterPoll && m_options.simulatedUser && !m_userMeasured) {
            // The pause starts at the first such poll; later polls leave the due time alone, or it
            // would move away for ever.
            if (!m_keyArmed) {
                m_keyAt = UserNow() + m_options.userDelay;
                m_keyArmed = true;
            }
            if (UserNow() >= m_keyAt) {
                double lab[3];
                m_reading = MeasurePatch(m_requested, m_options.placeErrorMm, lab)
                                ? std::array<double, 3>{lab[0], lab[1], lab[2]}
                                : std::array<double, 3>{100, 0, 0};
                m_haveReading = true;
                m_userMeasured = true;
                m_keyArmed = false;
                ++m_measurementsSincePoll;
            }
        }
        // The count is reported and cleared together, so a press shows up in one poll only.
        reply = "; 8 " + std::to_string(m_measurementsSincePoll);
        m_measurementsSincePoll = 0;
    } else if (Is(n, {32}, 1)) {
        double lab[3];
        bool measured = false;
        // The table measures what is under a lowered head, and a raised head measures nothing. The
        // other modes measure the requested patch.
        if (m_options.mode == HaldenSimMode::ReflectiveTable) {
            measured = m_headDown && MeasureUnderHead(lab);
        } else {
            measured = MeasurePatch(m_requested, m_options.placeErrorMm, lab);
            // Counts as the user's press, so fetching the reading moves on to the next patch.
            m_userMeasured = true;
        }
        // A failed measurement is not reported as an error: the command is still acknowledged and
        // the reading becomes 100 0 0.
        m_reading = measured ? std::array<double, 3>{lab[0], lab[1], lab[2]} : std::array<double, 3>{100, 0, 0};
        m_haveReading = true;
        reply = "; 37 0";
    } else if (Is(n, {186, 9, 1}, 3) || Is(n, {186, 9, 0}, 3)) {
        // The user had the instrument on the patch the page frames when the
        // reading is fetched (a press while the page was held is not kept).
        if (m_userMeasured && m_options.mode != HaldenSimMode::ReflectiveTable && m_options.simulatedUser &&
            m_options.framedPatch) {
            double lab[3];
            // For a command from the line this callback runs with m_lock held, so it must not call
            // methods here that take that lock; std::mutex is not recursive.
            m_requested = m_options.framedPatch();
            m_reading = MeasurePatch(m_requested, m_options.placeErrorMm, lab)
                            ? std::array<double, 3>{lab[0], lab[1], lab[2]}
                            : std::array<double, 3>{100, 0, 0};
        }
        reply = ReadingReply(static_cast<int>(n[2]));
        // Only a fresh measurement advances the user. Fetching again without a new one sends the
        // same values and stays on the patch.
        if (m_userMeasured && m_options.mode != HaldenSimMode::ReflectiveTable) {
            ++m_requested;
            m_userMeasured = false;
        }
    } else if (n.size() == 5 && n[0] == 208 && n[1] == 0) {
        // Moves are refused until "; 208 16" has made the table ready. The limits are inclusive,
        // n[2] is not looked at, and a refused move leaves the head where it was.
        if (!m_ready)
            reply = "; 209 128 4";
        else if (n[3] < halden::kTableMinX || n[3] > halden::kTableMaxX || n[4] < halden::kTableMinY ||
                 n[4] > halden::kTableMaxY)
            reply = "; 209 128 2";
        else {
            m_headX = static_cast<int>(n[3]);
            m_headY = static_cast<int>(n[4]);
            reply = "; 209 128 0";
        }
    } else if (Is(n, {208, 2}, 2)) {
        // Also raises the head, so a reading taken now finds nothing until both a ready and a
        // lower command have come.
        m_ready = false;
        m_headDown = false;
        reply = "; 209 128 0";
    } else if (Is(n, {208, 3}, 2)) {
        m_headDown = false;
        reply = "; 209 128 0";
    } else if (Is(n, {208, 4}, 2)) {
        m_headDown = true;
        reply = "; 209 128 0";
    } else if (n.size() == 3 && n[0] == 208 && n[1] == 5) {
        reply = "; 209 128 0 " + std::to_string(n[2]) + " " + std::to_string(m_headX) + " " + std::to_string(m_headY);
    } else if (Is(n, {208, 6, 0}, 3)) {
        m_headX = kTileX;
        m_headY = kTileY;
        reply = "; 209 128 0";
    } else if (Is(n, {208, 13, 1}, 3) || Is(n, {208, 13, 0}, 3)) {
        m_lamp = n[2] == 1;
        reply = "; 209 128 0";
    } else if (Is(n, {208, 16}, 2)) {
        m_ready = true;
        reply = "; 209 128 0";
    } else if (Is(n, {208, 17}, 2)) {
        reply = "; 209 128 0";
    } else if (Is(n, {208, 34}, 2)) {
        // The poll that reports a press uses it up; a press that is not due yet stays armed.
        const bool pressed = m_keyArmed && UserNow() >= m_keyAt;
        if (pressed)
            m_keyArmed = false;
        reply = pressed ? "; 209 128 1" : "; 209 128 0";
    } else if (Is(n, {208, 36}, 2)) {
        reply = m_ready ? "; 209 128 16" : "; 209 128 0";
    }
    // Unknown commands are remembered too, so they also break a run of polls.
    m_lastCommand = command;
    return reply;
}

// Replaces only the text, shaped by the kind of command. For "; 208 16" an error answer is "; 209
// 128 3" and a wrong code "; 210 128 0"; commands without a case of their own share the last pair.
std::string CHaldenSimulator::FaultAnswer(const std::string& command, HaldenFaultKind kind)
{
    const std::vector<long> n = Numbers(command);
    const bool error = kind == HaldenFaultKind::ErrorAnswer;
    if (Is(n, {0}, 1))
        return error ? "; 12 1" : "; 13 0";
    if (Is(n, {43}, 1))
        return IdentityLine(error ? 0 : 3);
    if (n.size() >= 2 && n[0] == 186)
        return error ? "; 189 9 1 0.00 0.00 0.00" : "; 188 9 1 50.00 0.00 0.00";
    if (!n.empty() && n[0] == 208)
        return error ? "; 209 128 3" : "; 210 128 0";
    return error ? "; 37 5" : "; 33 0";
}

bool CHaldenSimulator::TakeFault(const std::string& command, HaldenFault* fault)
{
    // Faults are tried in the order they were added, and the first that matches with no skips left
    // wins. One that is still skipping counts down and lets later faults have the command.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->command.empty() && it->command != command)
            continue;
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        *fault = *it;
        // The caller already has its copy, so the entry may go. With skip 1 and times 2, the first
        // match is answered normally, the next two are faulty and the entry is erased; a times of
        // 0 or below is not counted down and stays.
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return true;
    }
    return false;
}

// Fills in the rate even when it does not match, so the log shows what the driver had set. If the
// settings cannot be read, the caller's values stay.
bool CHaldenSimulator::RateMatches(unsigned* baud, bool* custom) const
{
    SerialLineSettings s;
    if (!m_pty->ReadSlaveSettings(&s))
        return false;
    *baud = s.outputSpeed;
    *custom = s.customRate;
    // A pty always reports 8 data bits without parity, so those cannot be told.
    return s.outputSpeed == m_options.baud && s.inputSpeed == m_options.baud && s.stopBits == m_options.stopBits;
}

void CHaldenSimulator::HandleCommand(const std::string& command, unsigned baud, bool custom)
{
    std::string reply;
    HaldenFault fault;
    bool faulty = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Runs even when a fault follows, so the instrument has obeyed the command although the
        // driver gets a spoiled reply or none.
        reply = Answer(command);
        faulty = TakeFault(command, &fault);
        if (faulty && (fault.kind == HaldenFaultKind::ErrorAnswer || fault.kind == HaldenFaultKind::WrongCode))
            reply = FaultAnswer(command, fault.kind);
        // Logged before anything is sent, so a driver that has its reply finds the command in
        // Received(). A faulty command is logged with an empty reply.
        m_received.push_back({command, baud, custom, !faulty || fault.kind != HaldenFaultKind::NoReply,
                              faulty ? std::string() : reply + "\r\n"});
    }
    // Waiting on the event instead of sleeping lets Stop() and PullCable() cut the delay short;
    // m_lock is free meanwhile.
    if (m_options.replyDelay.count() > 0)
        m_wake.Wait(m_options.replyDelay);
    SendReply(command, reply, faulty ? &fault : nullptr);
}

void CHaldenSimulator::SendReply(const std::string&, const std::string& reply, const HaldenFault* fault)
{
    const auto send = [this](const std::string& bytes) { Send(bytes); };
    const std::string line = reply + "\r\n";
    if (!fault) {
        send(line);
        return;
    }
    switch (fault->kind) {
    case HaldenFaultKind::ErrorAnswer:
    case HaldenFaultKind::WrongCode:
        send(line);
        break;
    case HaldenFaultKind::NoReply:
        break;
    case HaldenFaultKind::Garbage: {
        std::string junk;
        std::uniform_int_distribution<int> length(10, 80), byte(0, 255);
        // The measuring code draws from the same random engine under this lock.
        std::lock_guard<std::mutex> guard(m_lock);
        const int n = length(m_random);
        for (int i = 0; i < n; ++i) {
            char c = static_cast<char>(byte(m_random));
            // A line feed inside the junk would make the driver see two lines instead of one.
            junk += c == '\n' ? ' ' : c;
        }
        send(junk + "\r\n");
        break;
    }
    case HaldenFaultKind::Truncated:
        // Cuts by characters, not numbers: "; 37 0" has 6, so "; 3" is sent.
        send(reply.substr(0, reply.size() / 2) + "\r\n");
        break;
    case HaldenFaultKind::NoLineFeed:
        send(reply);
        break;
    case HaldenFaultKind::LongLine: {
        std::string lineOfDigits = "; ";
        // Grows by ten characters from 2, so it stops at 10242.
        while (lineOfDigits.size() < 10240)
            lineOfDigits += "1234567890";
        send(lineOfDigits + "\r\n" + line);
        break;
    }
    case HaldenFaultKind::Dribble:
        // Each byte is counted and written on its own. Once the wake event is set the pauses end
        // early, and the rest follows quickly.
        for (char c : line) {
            send(std::string(1, c));
            m_wake.Wait(std::chrono::milliseconds(1));
        }
        break;
    case HaldenFaultKind::PullCable:
        send(reply.substr(0, reply.size() / 2));
        // ServeLine() finds the master closed after this command and leaves its loop.
        m_pty->CloseMaster();
        break;
    }
}

void CHaldenSimulator::Serve()
{
    // Kept apart from the loop so that each of its returns passes through the code that clears
    // serving.
    ServeLine();
    // Nothing more comes: reads wait no longer for this instrument.
    {
        std::lock_guard<std::mutex> guard(m_traffic->lock);
        m_traffic->serving = false;
    }
    m_traffic->changed.notify_all();
}

void CHaldenSimulator::ServeLine()
{
    // Carries an unfinished line from one read to the next, since a read can end in the middle of
    // a command.
    std::string pending;
    std::uint8_t buffer[512];
    while (!m_quit) {
        if (m_pull) {
            m_pty->CloseMaster();
            return;
        }
        std::size_t got = 0;
        const IoStatus status = m_pty->ReadMaster(buffer, sizeof buffer, &got, std::chrono::seconds(1), &m_wake);
        if (status == IoStatus::Stopped) {
            // A leftover wake-up must be reset, or the following reads would report Stopped again.
            // When quitting or pulling it stays set, so waits still to come end early as well.
            if (!m_quit && !m_pull)
                m_wake.Reset();
            continue;
        }
        if (status == IoStatus::Disconnected || status == IoStatus::Failed)
            return; // the cable is gone
        if (status != IoStatus::Ok)
            continue;
        pending.append(reinterpret_cast<const char*>(buffer), got);
        std::size_t end;
        // One read can bring several commands, answered in order: "; 7\r\n; 4" handles "; 7" and
        // keeps "; 4" for later.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!command.empty() && command.back() == '\r')
                command.pop_back();
            std::function<void(const std::string&)> hook;
            {
                // The hook is copied under the lock but runs without it, so it may call methods
                // that take m_lock.
                std::lock_guard<std::mutex> guard(m_lock);
                hook = m_hook;
            }
            if (hook)
                hook(command);
            unsigned baud = 0;
            bool custom = false;
            // Checked for each complete line, so a rate the driver has changed counts from the
            // next line handled.
            const bool understood = RateMatches(&baud, &custom);
            if (!understood) {
                // Bytes at another rate are noise to the instrument.
                std::lock_guard<std::mutex> guard(m_lock);
                m_received.push_back({command, baud, custom, false, {}});
                continue;
            }
            HandleCommand(command, baud, custom);
            if (!m_pty->IsMasterOpen())
                return;
        }
        if (pending.size() > 4096)
            pending.clear(); // no command is that long
        // Counted only after the complete lines have been dealt with, so the driver's port does
        // not see them as handled while a reply is still being made.
        NoteHandled(got);
    }
}
