/*
 * Plays the instrument's side of several display meters, with the readings coming from a simulated
 * colorimeter. On the serial and USB paths a command is logged, matched against the waiting faults
 * and then answered. The serial simulator does this on its own thread and blocks while it
 * measures; the USB one works out its answer at once and queues it for the moment the measurement
 * would end. The two library simulators have no command text: their methods are called directly
 * and report failure by returning false.
 */
#include "instruments/sim/DisplayInstrumentSims.h"

#include "instruments/UsbPipes.h"
#include "platform/SerialPort.h"

#include <cstdio>

namespace {

// The line end is left to the caller, because the serial path ends its replies with CR LF alone
// while the USB path adds a ">" prompt after it.
std::string FormatDelmo(const SimYxy& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "Y%.4f x%.5f y%.5f", r.Y, r.x, r.y);
    return text;
}

// CR, LF and ">" are replaced so that the noise cannot end the line early or pass for a prompt.
std::string GarbageLine(std::mt19937& random)
{
    std::string line;
    std::uniform_int_distribution<int> byte(1, 255);
    for (int i = 0; i < 24; ++i) {
        const int c = byte(random);
        line += static_cast<char>(c == '\n' || c == '\r' || c == '>' ? '#' : c);
    }
    return line;
}

} // namespace

void CDisplayFaults::Add(const DisplayFault& fault)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.push_back(fault);
}

void CDisplayFaults::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.clear();
}

// The oldest fault that fits wins, and one with an empty command fits any command. A fault with
// times 3 serves three commands and is erased at the third; one with zero or less is not counted
// down and stays until Clear.
bool CDisplayFaults::Take(const std::string& command, DisplayFaultKind* kind)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->command.empty() && it->command != command)
            continue;
        *kind = it->kind;
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return true;
    }
    return false;
}

void CDisplayCommandLog::Record(const std::string& text, bool runHook)
{
    // The hook is copied under the lock but run outside it, so it may call Received or SetHook
    // without deadlocking. The command is already in the list by then.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(text);
        if (runHook)
            hook = m_hook;
    }
    if (hook)
        hook(text);
}

std::vector<std::string> CDisplayCommandLog::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

void CDisplayCommandLog::SetHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_hook = std::move(hook);
}

CSerialDisplaySim::CSerialDisplaySim(SerialDisplayProtocol protocol, std::shared_ptr<IDisplayLight> light,
                                     const SimColorimeterOptions& options, unsigned baud)
    : m_protocol(protocol), m_baud(baud), m_colorimeter(std::move(light), options)
{
}

CSerialDisplaySim::~CSerialDisplaySim()
{
    Stop();
}

bool CSerialDisplaySim::Start(DeviceError* error)
{
    // A thread that ended by itself, after a pulled cable for instance, is still joinable until
    // Stop joins it. Such a line comes back through Replug, not through Start alone.
    if (m_thread.joinable())
        return true;
    auto pty = CPseudoTerminal::Open(error);
    if (!pty)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pty)
            m_pulled.push_back(std::move(m_pty));
        m_pty = std::move(pty);
    }
    // Both signals left by an earlier Stop must be cleared before the thread starts, or Serve
    // would leave at once.
    m_quit = false;
    m_wake.Reset();
    m_thread = std::thread([this] { Serve(); });
    return true;
}

// The flag is set before the event, so the woken thread finds it set. The terminal is closed only
// after the join, when Serve no longer uses it, and the lock is taken only then, so a command hook
// that calls DevicePath cannot block the join. It must not be called from the hook itself, which
// runs on the thread being joined.
void CSerialDisplaySim::Stop()
{
    m_quit = true;
    m_wake.Set();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pty)
        m_pty->CloseMaster();
}

void CSerialDisplaySim::PullCable()
{
    Stop();
}

bool CSerialDisplaySim::Replug(DeviceError* error)
{
    // Without this, Start would see the old thread as joinable and return true without making a
    // new line.
    Stop();
    return Start(error);
}

// Empty before the first Start and once the cable is pulled; CSerialDisplayPorts reports that as a
// port that does not exist.
std::string CSerialDisplaySim::DevicePath() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pty && m_pty->IsMasterOpen() ? m_pty->SlavePath() : std::string();
}

void CSerialDisplaySim::Send(const std::string& text)
{
    // The wake event is passed along so that Stop need not wait for a host that has ceased
    // reading.
    m_pty->WriteMaster(text.data(), text.size(), std::chrono::seconds(2), &m_wake);
}

// Reads arrive in arbitrary pieces, so bytes collect in pending until a line end shows up.
// "SV\rCO\r" in one read gives two commands, while "SV" alone waits for the rest.
void CSerialDisplaySim::Serve()
{
    const char end = m_protocol == SerialDisplayProtocol::Delmo ? '\r' : '\n';
    std::string pending;
    std::uint8_t buffer[256];
    while (!m_quit) {
        std::size_t got = 0;
        const IoStatus status = m_pty->ReadMaster(buffer, sizeof buffer, &got, std::chrono::seconds(1), &m_wake);
        if (status == IoStatus::Stopped)
            break;
        if (status == IoStatus::Disconnected || status == IoStatus::Failed)
            break;
        // Nothing arrived in time: go round again, which also checks m_quit. A partial command in
        // pending is kept.
        if (status != IoStatus::Ok)
            continue;
        pending.append(reinterpret_cast<const char*>(buffer), got);
        std::size_t at;
        while ((at = pending.find(end)) != std::string::npos) {
            std::string command = pending.substr(0, at);
            pending.erase(0, at + 1);
            // Hosts may send CR LF though only one of them ends a command here. For the Delmo the
            // LF of "SV\r\n" turns up at the front of the next command; for the Marvolin the CR is
            // left at the back.
            while (!command.empty() && (command.back() == '\r' || command.back() == '\n'))
                command.pop_back();
            while (!command.empty() && (command.front() == '\r' || command.front() == '\n'))
                command.erase(0, 1);
            if (command.empty())
                continue;
            SerialLineSettings line;
            // The rate is read for each command because the host can change it while the port is
            // open. At a wrong rate "SV" is logged as "?SV", the hook is not run, no fault is used
            // up and nothing is answered.
            const bool rateOk = m_pty->ReadSlaveSettings(&line) && line.outputSpeed == m_baud;
            // At another rate the bytes are noise to the instrument.
            m_log.Record(rateOk ? command : "?" + command, rateOk);
            if (rateOk)
                Handle(command);
            // The hook or a fault may have closed the line; commands still in pending are dropped
            // with it.
            if (!m_pty->IsMasterOpen() || m_quit)
                return;
        }
        // Input that never holds a line end must not grow without limit.
        if (pending.size() > 4096)
            pending.clear();
    }
}

// A silent fault skips the command altogether, so a Marvolin "; 32" then leaves the held reading
// as it was. Error and garbage faults replace the text only after Answer has run, so the
// measurement still takes its time and is still held.
void CSerialDisplaySim::Handle(const std::string& command)
{
    DisplayFaultKind fault;
    const bool faulty = m_faults.Take(command, &fault);
    if (faulty && fault == DisplayFaultKind::NoReply)
        return;
    if (faulty && fault == DisplayFaultKind::PullCable) {
        // Half way through the measurement the line goes.
        m_colorimeter.Clock().WaitFor(m_colorimeter.MeasuringTime() / 2, &m_wake);
        m_pty->CloseMaster();
        return;
    }
    bool measuring = false;
    std::string reply = Answer(command, &measuring);
    if (reply.empty())
        return; // stopped while measuring
    if (faulty && fault == DisplayFaultKind::ErrorReply)
        reply = m_protocol == SerialDisplayProtocol::Delmo ? "ER05" : "; 37 19";
    else if (faulty && fault == DisplayFaultKind::Garbage)
        reply = GarbageLine(m_random);
    Send(reply + "\r\n");
}

// Returns the reply without its line end. An empty string means the work was cancelled, so a
// command that is not recognised must get an error text instead.
std::string CSerialDisplaySim::Answer(const std::string& command, bool* measuring)
{
    auto measure = [&](SimYxy* r) {
        *measuring = true;
        return m_colorimeter.Measure(&m_wake, r);
    };
    if (m_protocol == SerialDisplayProtocol::Delmo) {
        if (command == "SV")
            return ">Norvel Delmo 2.10";
        if (command == "CO")
            return m_colorimeter.Calibrate(&m_wake) ? ">" : "";
        if (command == "0301RM") {
            SimYxy r;
            return measure(&r) ? FormatDelmo(r) : "";
        }
        if (command == "RI" || command == "CE" || command == "EFC" || command == "DPB" || command == "EPB")
            return ">";
        return "ER01";
    }
    if (command == "; 0")
        return "; 11";
    if (command == "; 43") {
        std::string line = "; 43";
        // The reply holds 26 values: 25 ones from this loop and the closing 2.
        for (int i = 2; i <= 26; ++i)
            line += " 1";
        return line + " 2";
    }
    if (command == "; 90 1 4 5" || command == "; 77 157" || command == "; 77 158" || command == "; 22 1 1 3 0")
        return "; 31 0";
    if (command == "; 34 9 8")
        return m_colorimeter.Calibrate(&m_wake) ? "; 37 0" : "";
    // The Marvolin measures in two steps: this command takes the reading and holds it, and "; 186
    // 9 0" reports it as often as asked. A cancelled measurement leaves the earlier reading in
    // place.
    if (command == "; 32") {
        SimYxy r;
        if (!measure(&r))
            return "";
        m_held = r;
        return "; 37 0";
    }
    if (command == "; 186 9 0") {
        char text[128];
        std::snprintf(text, sizeof text, "; 187 9 0 %.5f %.5f %.4f", m_held.x, m_held.y, m_held.Y);
        return text;
    }
    return "; 31 20";
}

// The path is asked for at each open, so a port opened after a replug reaches the new line. The
// real serial code then opens it: each of its four ports is given the same path, so port 1 serves
// for whichever number was asked, while the error for a missing line names the caller's port.
std::unique_ptr<ISerialDevice> CSerialDisplayPorts::OpenPort(int port, const SerialFraming& framing,
                                                             DeviceError* error)
{
    const std::string path = m_sim ? m_sim->DevicePath() : std::string();
    if (path.empty()) {
        if (error)
            *error = SerialOpenError(DeviceOf(port), port, ENOENT);
        return nullptr;
    }
    return CSystemSerialPorts({path, path, path, path}).OpenPort(1, framing, error);
}

std::string CSerialDisplayPorts::DeviceOf(int port) const
{
    const std::string path = m_sim ? m_sim->DevicePath() : std::string();
    return path.empty() ? "COM" + std::to_string(port) : path;
}

CUsbDisplaySim::CUsbDisplaySim(bool fenik, std::shared_ptr<IDisplayLight> light, const SimColorimeterOptions& options)
    : m_fenik(fenik), m_colorimeter(std::move(light), options), m_transport(std::make_shared<CSimUsbTransport>())
{
    // The handler captures this, so the simulator must outlive any use of the transport it hands
    // out.
    m_device = std::make_shared<CSimUsbDevice>(kNorvelUsbVendorId, UsbProductIdOf(fenik ? "Fenik" : "Delmo"),
                                               [this](const CSimUsbDevice::Packet& packet, CSimUsbDevice& device) {
                                                   std::string text(packet.begin(), packet.end());
                                                   while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
                                                       text.pop_back();
                                                   Handle(text, device);
                                               });
    // The device must run on the colorimeter's clock, because Handle gives its replies a due time
    // read from that clock.
    m_device->SetClock(&m_colorimeter.Clock());
    Plug();
}

CUsbDisplaySim::~CUsbDisplaySim() = default;

void CUsbDisplaySim::Plug()
{
    m_transport->Plug(m_device);
}

void CUsbDisplaySim::Unplug()
{
    m_transport->Unplug(m_device);
}

// Never waits: it works out the reply now and queues it with the time it falls due. Commands that
// take no time are due at once.
void CUsbDisplaySim::Handle(const std::string& command, CSimUsbDevice& device)
{
    m_log.Record(command);
    DisplayFaultKind fault;
    const bool faulty = m_faults.Take(command, &fault);
    if (faulty && fault == DisplayFaultKind::NoReply)
        return;
    if (faulty && fault == DisplayFaultKind::PullCable) {
        Unplug();
        return;
    }
    IWaitClock& clock = m_colorimeter.Clock();
    const IWaitClock::Duration now = clock.Now();
    std::string reply = ">";
    IWaitClock::Duration ready = now;
    if (command == "0301RM") {
        // The answer comes when the measurement ends, with the light of then.
        ready = now + m_colorimeter.MeasuringTime();
        reply = FormatDelmo(m_colorimeter.ReadingAt(ready)) + "\r\n>";
    } else if (command == "CO") {
        ready = now + m_colorimeter.Options().calibrationTime;
    } else if (command == "0116CF" || command == "0216CF" || command == "0a16CF") {
        if (!m_fenik) {
            reply = "<01>";
        } else {
            // The second character picks the mode: "0116CF" gives 1, "0216CF" gives 2 and "0a16CF"
            // gives 3. A Delmo refuses them above and keeps its mode.
            m_mode = command[1] == '1' ? 1 : command[1] == '2' ? 2 : 3;
            reply = "<00>";
        }
    } else if (command != "010aCF" && command != "CE") {
        reply = "ER01\r\n>";
    }
    // Only the text changes; ready stays, so a faulty reply arrives when the true one would have.
    if (faulty && fault == DisplayFaultKind::ErrorReply)
        reply = "ER05\r\n>";
    else if (faulty && fault == DisplayFaultKind::Garbage) {
        // Seeded from the clock, so the same clock time gives the same noise.
        std::mt19937 random(static_cast<unsigned>(now.count()));
        reply = GarbageLine(random) + ">";
    }
    device.QueueInAt(CSimUsbDevice::Packet(reply.begin(), reply.end()), ready);
}

CQuarelSensorSim::CQuarelSensorSim(std::shared_ptr<IDisplayLight> light, const QuarelSensorSimOptions& options)
    : m_options(options), m_colorimeter(std::move(light), options.colorimeter)
{
}

void CQuarelSensorSim::Log(const std::string& call)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(call);
}

bool CQuarelSensorSim::Open(int where)
{
    // Log takes m_lock itself, so it has to come before the guard below; the mutex is not
    // recursive.
    Log("open " + std::to_string(where));
    const bool found = !m_unplugged && where == m_options.where;
    std::lock_guard<std::mutex> guard(m_lock);
    // A failed open also ends an earlier one.
    m_open = found;
    return found;
}

void CQuarelSensorSim::Close()
{
    Log("close");
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = false;
}

unsigned short CQuarelSensorSim::CalibratorType()
{
    Log("type");
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open ? m_options.type : 0; // nothing open: no type
}

// Kinds 0 and 1 both read the screen and differ only in the log. The reading is written only on
// success, and cancel must point to a CManualResetEvent, as the dark branch casts it to one.
bool CQuarelSensorSim::Measure(int kind, const void* cancel, DravixReading* reading)
{
    Log(kind == 0 ? "measure" : kind == 1 ? "auto measure" : "dark measure");
    // After FailNextMeasurements(2) two calls fail and the third measures. Calls made while
    // unplugged do not use up the count.
    if (m_unplugged || (m_failures > 0 && m_failures-- > 0))
        return false;
    SimYxy r;
    if (kind == 2) {
        // The sensor covered: only its own noise.
        if (m_colorimeter.Clock().WaitFor(m_colorimeter.Options().baseTime, static_cast<const CManualResetEvent*>(cancel)))
            return false;
        r = {0.0, 0.0, 0.0};
    } else if (!m_colorimeter.Measure(cancel, &r)) {
        return false;
    }
    // Checked again because the sensor can be unplugged while the measurement runs.
    if (m_unplugged)
        return false;
    // For example 342.596 cd/m2 becomes 100. The chromaticities are ratios and need no conversion.
    reading->Y = r.Y / 3.42596; // the library's unit is the foot-lambert
    reading->x = r.x;
    reading->y = r.y;
    return true;
}

bool CQuarelSensorSim::MeasureDarkCurrent(const void* cancel)
{
    Log("dark current");
    if (m_unplugged)
        return false;
    // Runs before the lock is taken, so Calls and the other accessors are not held up meanwhile.
    const bool done = m_colorimeter.Calibrate(cancel);
    std::lock_guard<std::mutex> guard(m_lock);
    m_darkDone = done;
    return done;
}

void CQuarelSensorSim::SetLcdTargetTime(double seconds)
{
    Log("set target");
    std::lock_guard<std::mutex> guard(m_lock);
    m_target = seconds;
    m_targets.push_back(seconds);
}

double CQuarelSensorSim::LcdTargetTime()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_target;
}

std::vector<std::string> CQuarelSensorSim::Calls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

std::vector<double> CQuarelSensorSim::TargetTimesSet() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_targets;
}

CIrisetSim::CIrisetSim(std::shared_ptr<IDisplayLight> light, const SimColorimeterOptions& options)
    : m_colorimeter(std::move(light), options)
{
}

// The hook runs before presence is read, so a hook that calls SetPresent(false) makes this very
// open fail. The count and the model are recorded even then.
bool CIrisetSim::Open(bool uvModel, int, const void*)
{
    ++m_opens;
    m_uv = uvModel;
    if (m_openHook)
        m_openHook();
    m_open = m_present.load();
    return m_open;
}

void CIrisetSim::Close()
{
    m_open = false;
}

// Presence is tested on both sides of the measurement, so an instrument removed half way gives no
// reading and the outputs stay untouched.
bool CIrisetSim::Measure(const void* cancel, double* Y, double* x, double* y)
{
    if (!m_open || !m_present)
        return false;
    SimYxy r;
    if (!m_colorimeter.Measure(cancel, &r) || !m_present)
        return false;
    *Y = r.Y / 3.42596;
    *x = r.x;
    *y = r.y;
    return true;
}

bool CIrisetSim::Calibrate(const void* cancel)
{
    // The order matters: a closed or absent instrument fails at once, without spending the
    // calibration time.
    return m_open && m_present && m_colorimeter.Calibrate(cancel);
}

void CIrisetSim::Shutdown()
{
    ++m_shutdowns;
    m_open = false;
}
