/*
 * Plays a Ketro or a Strell on a byte line. Incoming bytes become frames, and each command is
 * logged, checked against the planned faults, answered, and the answer framed and written.
 * Readings start with the simulated user: a message announces a patch or strip, and the host then
 * fetches it with "0SR" or "GL". The sheet, the next patch, the logs and the faults are guarded by
 * m_lock, which the helpers take themselves, so they must be called without it.
 */
#include "instruments/sim/TintpipeSimulator.h"

#include "instruments/InstrumentStrings.h"
#include "instruments/tintpipe/TintpipeFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace tintpipe;

CTintpipeSimulator::CTintpipeSimulator(const TintpipeSimOptions& options)
    : m_options(options), m_random(options.seed)
{
}

CTintpipeSimulator::~CTintpipeSimulator()
{
    // Stopped here, while the members that OnBytes and OnWake use still exist.
    Stop();
}

void CTintpipeSimulator::SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sheet = std::move(sheet);
    m_chart = chart;
}

void CTintpipeSimulator::AddFault(const TintpipeFault& fault)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.push_back(fault);
}

void CTintpipeSimulator::SetNextPatch(long index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_next = index;
}

long CTintpipeSimulator::NextPatch() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_next;
}

std::vector<std::string> CTintpipeSimulator::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

// Counts entries equal to the text, including those logged before the call, and returns false when
// the time runs out first. Data frames are logged with a prefix, so a wait for one needs "D:3PB",
// not "3PB".
bool CTintpipeSimulator::WaitForReceived(const std::string& text, long count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_receivedChanged.wait_for(guard, timeout, [&] {
        return std::count(m_received.begin(), m_received.end(), text) >= count;
    });
}

void CTintpipeSimulator::ClearReceived()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.clear();
    m_definitions.clear();
}

int CTintpipeSimulator::Calibrations() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calibrations;
}

std::vector<std::string> CTintpipeSimulator::Definitions() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_definitions;
}

void CTintpipeSimulator::OnPrompt(const PromptRequest& request)
{
    // The page's "ready, begin reading" tells the Ketro's user to start.
    if (request.kind == PromptRequest::Kind::Message && request.textId == IDS_KETRO_READY) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_userReady = true;
        }
        // Called with the lock released, since OnWake takes it to pick up the flag.
        Wake();
    }
}

// Uses the first fault, in the order added, whose command is empty or a prefix of the given one:
// "DS" fits "DS1,22,...". An empty command also fits the internal names "read", "feed" and
// "strip". The fault is counted as used before the caller looks at its kind.
bool CTintpipeSimulator::TakeFault(const std::string& command, TintpipeFaultKind* kind, std::string* text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->command.empty() && command.rfind(it->command, 0) != 0)
            continue;
        *kind = it->kind;
        // Kind and text are copied out before the erase below destroys the entry.
        if (text)
            *text = it->text;
        // With times 2 the fault serves twice and goes on the second use; one added with 0 or less
        // stays for good.
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return true;
    }
    return false;
}

void CTintpipeSimulator::Send(char type, const std::string& payload)
{
    Write(EncodeFrame(type, EscapePayload(payload)));
}

void CTintpipeSimulator::SendInstrumentMessage(int code, int value)
{
    SendMessage(code, value);
}

void CTintpipeSimulator::SendMessage(int code, int value)
{
    Send(kFrameMessage, std::to_string(code) + "," + std::to_string(value));
}

// Returns false and leaves lab untouched when there is no sheet or chart or the patch has no place
// on it, so callers fill lab beforehand.
bool CTintpipeSimulator::Measure(long index, double lab[3])
{
    std::lock_guard<std::mutex> guard(m_lock);
    int page = 0;
    double x = 0, y = 0;
    if (!m_sheet || !m_chart || !ChartPatchCentre(*m_chart, index, &page, &x, &y))
        return false;
    return m_sheet->MeasureLab(page, x, y, m_options.apertureMm, lab);
}

// Takes the next patch, stores its reading for "0SR" and then announces it. A ReadingError fault
// changes only the value sent: the reading is stored and the next patch moves on all the same.
void CTintpipeSimulator::ReadKetroPatch()
{
    // This white stands as the reading when Measure finds no patch.
    double lab[3] = {100, 0, 0};
    long index;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        index = m_next++;
    }
    Measure(index, lab);
    // Stored before the messages go out, so a host that reacts to them finds the new reading.
    m_reading = {lab[0], lab[1], lab[2]};
    TintpipeFaultKind fault;
    const bool failed = TakeFault("read", &fault) && fault == TintpipeFaultKind::ReadingError;
    SendMessage(3, 0);
    SendMessage(1, failed ? 5 : 0);
}

// Only marks a row as pending and announces it; the patches are measured when "GL" fetches them.
// One strip can be pending at a time, and a StripError fault alters the value sent but leaves the
// strip pending.
void CTintpipeSimulator::FeedStrip()
{
    long perRow = 0, first = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_chart || m_stripPending)
            return;
        perRow = m_chart->GetPatchesPerRow(-1);
        if (perRow <= 0 || m_next >= m_chart->GetPatchCount(0))
            return; // nothing left to feed
        // Goes back to the start of the row: with 21 per row and next patch 25, first is 21, the
        // next patch becomes 42 and the pending row is 1.
        first = m_next / perRow * perRow;
        m_next = first + perRow;
        m_pendingRow = first / perRow;
        m_stripPending = true;
    }
    TintpipeFaultKind fault;
    const bool failed = TakeFault("feed", &fault) && fault == TintpipeFaultKind::StripError;
    SendMessage(1, failed ? 9 : 0);
}

// Carries out a command and returns the answer text; on failure *error is set and the text is the
// error code. "ID" and "CE" work for both instruments, the rest depends on the kind, and an
// unknown command gives code 1.
std::string CTintpipeSimulator::Reply(const std::string& command, bool* error)
{
    *error = false;
    const auto fail = [error](int code) {
        *error = true;
        return std::to_string(code);
    };
    const bool ketro = m_options.kind == TintpipeSimKind::Ketro;
    if (command == "ID")
        return ketro ? "KETRO 1.0" : "STRELL 1.0";
    if (command == "CE")
        return "OK";
    if (ketro) {
        if (command == "GP") {
            std::uint8_t bytes[5];
            // Drawn again while the derived answer is 0xFFFF, so no challenge with that answer is
            // handed out.
            do {
                for (auto& b : bytes)
                    b = static_cast<std::uint8_t>(m_random() & 0xFF);
            } while (DeriveHandshake(bytes, kHandshakeKey) == 0xFFFF);
            // Ten hex digits and the closing zero.
            char text[11];
            std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                          bytes[4]);
            m_challenge = text;
            m_expected = DeriveHandshake(bytes, kHandshakeKey);
            m_challenged = true;
            return m_challenge;
        }
        if (m_challenged && command.size() == 7 && command.compare(4, 3, "vd\r") == 0) {
            // Dropped before the comparison, so each challenge allows one answer; a second one
            // falls through to error 1.
            m_challenged = false;
            char expected[8];
            // Four upper-case digits with leading zeros: 0x1F is expected as "001Fvd\r".
            std::snprintf(expected, sizeof expected, "%04Xvd\r", static_cast<unsigned>(m_expected));
            m_proven = command == expected;
            return m_proven ? "PASS" : "FAIL";
        }
        if (command == "0SR") {
            if (!m_proven)
                return fail(17);
            // A passed handshake pays for one reading; the next "0SR" without a new one gets error
            // 17.
            m_proven = false;
            // The user read the patch the page frames when the reading is fetched.
            if (m_options.simulatedUser && m_options.framedPatch) {
                const long framed = m_options.framedPatch();
                double lab[3] = {100, 0, 0};
                Measure(framed, lab);
                m_reading = {lab[0], lab[1], lab[2]};
                // Locked only now, because Measure above takes the same lock.
                std::lock_guard<std::mutex> guard(m_lock);
                m_next = framed + 1;
            }
            char text[80];
            std::snprintf(text, sizeof text, "L%.2f a%.2f b%.2f", m_reading[0], m_reading[1], m_reading[2]);
            return text;
        }
        return fail(1);
    }
    if (command.rfind("DS", 0) == 0) {
        int number = -1, patches = 0, leader = 0, flags = 0;
        double length = 0, gap = 0;
        char tail = 0;
        // The seventh conversion catches text after the flags: "DS1,22,8.0,1.0,5,0x" converts
        // seven items and is refused, as is one with too few.
        if (std::sscanf(command.c_str(), "DS%d,%d,%lf,%lf,%d,%d%c", &number, &patches, &length, &gap, &leader,
                        &flags, &tail) != 6 ||
            number < 0 || number > 9 || patches < 1 || patches > 999)
            return fail(3);
        std::lock_guard<std::mutex> guard(m_lock);
        // The count includes the lead patch; a slot still at 0 is undefined, which "AS" checks.
        m_defPatches[number] = patches;
        m_definitions.push_back(command);
        return "OK";
    }
    if (command.rfind("AS", 0) == 0) {
        const int number = std::atoi(command.c_str() + 2);
        // Size 3 allows a single digit: "AS1" passes, "AS12" gets error 4.
        if (command.size() != 3 || number < 0 || number > 9 || m_defPatches[number] == 0)
            return fail(4);
        m_active = number;
        return "OK";
    }
    if (command == "GL") {
        long row = -1, perRow = 0, total = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_stripPending || m_active < 0 || !m_chart)
                return fail(6);
            row = m_pendingRow;
            perRow = m_chart->GetPatchesPerRow(-1);
            total = m_chart->GetPatchCount(0);
            // The strip fed is the one the page frames.
            if (m_options.simulatedUser && m_options.framedPatch && perRow > 0) {
                // Called with m_lock held, so the callback must not use this simulator's locking
                // methods.
                const long framed = m_options.framedPatch();
                if (framed >= 0 && framed < total) {
                    // Overrides the row chosen when the strip was fed: framed patch 45 at 21 per
                    // row gives row 2 and next patch 63.
                    row = framed / perRow;
                    m_next = (row + 1) * perRow;
                }
            }
            // Cleared before anything is measured, so a strip that turns out unreadable counts as
            // fetched too, and another "GL" gets error 6 until a new strip is fed.
            m_stripPending = false;
        }
        int count = m_defPatches[m_active];
        TintpipeFaultKind fault;
        // The count at the head of the reply shrinks too, so it still matches the triples that
        // follow.
        if (TakeFault("strip", &fault) && fault == TintpipeFaultKind::ShortStrip)
            --count;
        std::string text = std::to_string(count) + ";";
        for (int i = 0; i < count; ++i) {
            double lab[3] = {95.0, 0.5, -2.0}; // the lead: bare paper, never handed out
            // Position 0 is the lead, so chart patches start at position 1: in row 2 of 21 that is
            // index 42.
            const long index = row * perRow + (i - 1);
            // A patch the strip does not pass over on the paper is no reading:
            // the instrument reports the strip unreadable.
            if (i > 0 && (i > perRow || index >= total || !Measure(index, lab)))
                return fail(8);
            char triple[64];
            std::snprintf(triple, sizeof triple, "%.2f,%.2f,%.2f%s", lab[0], lab[1], lab[2], i + 1 < count ? ";" : "");
            text += triple;
        }
        return text;
    }
    for (const char* calibration : {"CR", "CM", "00PB", "01PB", "01CT", "00CT"}) {
        if (command == calibration) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_calibrations;
            return "OK";
        }
    }
    return fail(1);
}

// Logs every frame, then treats data frames as button and calibration events without a reply and
// command frames as requests. Other types end after the log.
void CTintpipeSimulator::Handle(char type, const std::string& command)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Logged ahead of the faults, so a command that gets no reply still shows up.
        m_received.push_back(type == kFrameData ? "D:" + command : command);
    }
    m_receivedChanged.notify_all();
    const bool user = m_options.simulatedUser;
    if (type == kFrameData) {
        // The Ketro's button and calibration.
        if (command == "3PB") {
            m_armed = true;
            // Arming alone reads nothing the first time; m_rearm is set by a "2PB", a good
            // calibration or the user's start.
            if (user && m_rearm && !m_calibrating)
                ReadKetroPatch();
        } else if (command == "2PB") {
            m_armed = false;
            m_rearm = true; // the next arm follows a reading: the user goes on
        } else if (command == "1CA") {
            // With a simulated user the calibration ends at once and is counted even when it
            // reports an error. Without one the flag stays until the "\r" frame below.
            m_calibrating = true;
            if (user) {
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    ++m_calibrations;
                }
                m_calibrating = false;
                SendMessage(2, m_options.calibrationError);
                if (m_options.calibrationError == 0) {
                    m_rearm = true;
                    // The host may have armed the button before calibrating; the reading that was
                    // held back is taken now.
                    if (m_armed)
                        ReadKetroPatch();
                }
            }
        } else if (command == "\r") {
            m_calibrating = false;
        }
        return;
    }
    if (type != kFrameCommand)
        return;
    TintpipeFaultKind fault{};
    std::string custom;
    // Handshake answers are named "answer" in faults (their text changes every time).
    const bool answer = command.size() == 7 && command.compare(4, 3, "vd\r") == 0;
    // NoReply and PullCable return before Reply runs, so the command changes nothing; the faults
    // handled after it replace or spoil the answer while its effects stand.
    const bool faulty = TakeFault(answer ? "answer" : command, &fault, &custom);
    if (faulty && fault == TintpipeFaultKind::NoReply)
        return;
    if (faulty && fault == TintpipeFaultKind::PullCable) {
        PullCableFromServer();
        return;
    }
    bool error = false;
    std::string reply = Reply(command, &error);
    if (faulty && fault == TintpipeFaultKind::ErrorReply) {
        // Marking the reply as an error also keeps the user from feeding a strip below.
        error = true;
        reply = "42";
    }
    if (faulty && fault == TintpipeFaultKind::RefuseHandshake)
        reply = "FAIL";
    if (faulty && fault == TintpipeFaultKind::CustomReply)
        reply = custom;
    if (faulty && fault == TintpipeFaultKind::Garbage) {
        std::string noise;
        for (int i = 0; i < 40; ++i) {
            char c = static_cast<char>(m_random() & 0xFF);
            // A start byte in the noise would open a frame and could swallow the real reply, which
            // still follows.
            noise += c == kStx ? '?' : c;
        }
        Write(noise);
    }
    if (faulty && fault == TintpipeFaultKind::BadChecksum) {
        std::string frame = EncodeFrame(kFrameReply, EscapePayload(reply));
        // Swapped for a digit that surely differs: '0' becomes '1', anything else '0'.
        frame.back() = frame.back() == '0' ? '1' : '0';
        Write(frame);
        return;
    }
    // The Strell's user feeds the next strip once one is defined and the last
    // was fetched; decided before the reply leaves, so a driver that has the
    // reply also finds the strip's message (or none) waiting.
    if (user && !error && m_options.kind == TintpipeSimKind::Strell && (command == "GL" || command.rfind("AS", 0) == 0))
        FeedStrip();
    Send(error ? kFrameError : kFrameReply, reply);
}

void CTintpipeSimulator::OnWake()
{
    bool startReading = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        startReading = m_userReady && m_options.simulatedUser && m_options.kind == TintpipeSimKind::Ketro;
        // Cleared whether or not it is acted on, so one prompt starts at most one reading.
        m_userReady = false;
    }
    if (startReading) {
        // If the button is not armed yet, this lets the next "3PB" take the reading.
        m_rearm = true;
        if (m_armed && !m_calibrating)
            ReadKetroPatch();
    }
}

// Fed byte by byte, so a frame may be split over several calls or share one with others. A payload
// that cannot be unescaped is dropped without a log entry or reply.
void CTintpipeSimulator::OnBytes(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        Frame frame;
        if (m_reader.Feed(static_cast<char>(data[i]), &frame) != CFrameReader::Result::Frame)
            continue;
        std::string command;
        if (UnescapePayload(frame.payload, &command))
            Handle(frame.type, command);
    }
}
