/*
 * Runs a Camvessa through a library loaded at run time, whose functions are fetched by number from
 * a table. The library posts messages into the queue of CCamvessaMsgDlg, and DispatchMessages
 * turns them into the status, rearm and button flags that the waiting loops watch. After Open,
 * strip mode needs InitializeStrip for each row: it waits for the button and starts a scan, whose
 * records ReadRowPatch hands out in order. Otherwise ReadPatch waits for the button and requests
 * one patch. The notify, scan and patch blocks are members because the library is given their
 * addresses.
 */
#include "instruments/Camvessa.h"

#include "instruments/InstrumentStrings.h"

#include <cstdio>

namespace {

// Longest wait in one DispatchMessages call. The abandon flag has no event to wake the wait, so
// this is also about how long it can go unnoticed.
constexpr int kSliceMs = 20;

std::string StatusText(int status, const std::string& device)
{
    switch (status) {
    case kCamvessaStatusNoInstrument: return "no Camvessa answers on " + device;
    case kCamvessaStatusFault: return "the Camvessa on " + device + " reported a fault";
    case kCamvessaStatusLineLost: return "the Camvessa on " + device + " was disconnected";
    default: return "the Camvessa on " + device + " reported status " + std::to_string(status);
    }
}

} // namespace

void CCamvessaMsgDlg::Post(unsigned message, long first, long second)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_queue.size() >= 1024)
        m_queue.pop_front(); // a flood never grows without bound
    m_queue.push_back({message, first, second});
    // Set under the same lock as the push, so the event and the queue cannot disagree.
    m_pending.Set();
}

bool CCamvessaMsgDlg::Take(CamvessaMessage* message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_queue.empty())
        return false;
    *message = m_queue.front();
    m_queue.pop_front();
    // Reset only once the queue is empty and still under the lock; otherwise a message posted in
    // between would lose its signal.
    if (m_queue.empty())
        m_pending.Reset();
    return true;
}

CCamvessa::CCamvessa(const InstrumentServices& services)
    : CSpectroPhotometer(services), m_pWindow(std::make_unique<CCamvessaMsgDlg>())
{
    if (!m_services.ports)
        m_services.ports = std::make_shared<CSystemSerialPorts>();
}

CCamvessa::~CCamvessa()
{
    if (m_pTable) {
        if (m_bConnected) {
            if (auto busy = Ordinal<CamvessaQuery>(kCamvessaOrdinalIsBusy); busy && busy())
                if (auto stop = Ordinal<CamvessaAction>(kCamvessaOrdinalStop))
                    stop();
        }
        // The order matters from here on: the library may post to the window until it is closed,
        // so the window goes after that, and the library's code is unloaded last.
        if (auto close = Ordinal<CamvessaAction>(kCamvessaOrdinalClose))
            close(); // ends the library's thread before the blocks go
    }
    m_pWindow.reset();
    m_library.Close();
}

bool CCamvessa::LoadLibrary()
{
    if (m_pTable)
        return true;
    if (!m_library.IsOpen() && !m_library.Open(kCamvessaLibraryFile))
        return false;
    auto table = m_library.Function<CamvessaTableFunction>(kCamvessaTableSymbol);
    int count = 0;
    void* const* entries = table ? table(&count) : nullptr;
    // A table too short to reach the convert entry is refused. The library is closed again, so the
    // next Open starts from the beginning.
    if (!entries || count <= kCamvessaOrdinalConvert) {
        m_library.Close();
        return false;
    }
    m_pTable = entries;
    m_nOrdinals = count;
    CamvessaEnvironment environment;
    environment.ports = m_services.ports.get();
    environment.prompts = &Prompts();
    if (auto set = Ordinal<CamvessaSetEnvironment>(kCamvessaOrdinalEnvironment))
        set(&environment);
    return true;
}

int CCamvessa::Open(int port, unsigned long, char, int, int)
{
    if (!LoadLibrary()) {
        SetError(kLibraryMissing, std::string(kCamvessaLibraryFile) + ": " +
                                      (m_library.ErrorText().empty() ? "no table of functions" : m_library.ErrorText()));
        return 0;
    }
    // Opening again while connected closes the old connection first, also when the port is the
    // same.
    if (m_bConnected) {
        Ordinal<CamvessaAction>(kCamvessaOrdinalClose)();
        m_bConnected = false;
    }
    // Holds the longest possible name: "COM", 11 characters for the lowest int, the colon and the
    // closing zero make 16. The library gets this COM name, while error texts use the device name
    // from the port service.
    char name[16];
    std::snprintf(name, sizeof name, "COM%d:", port);
    const std::string device = m_services.ports->DeviceOf(port);
    const std::intptr_t handle = Ordinal<CamvessaOpenPort>(kCamvessaOrdinalOpen)(name);
    if (handle == -1) {
        SetError(kPortNotOpened, "the Camvessa's port " + device + " could not be opened");
        return 0;
    }
    int status = 0;
    if (!Ordinal<CamvessaAttach>(kCamvessaOrdinalAttach)(m_pWindow.get(), handle, kCamvessaMessage, &status)) {
        SetError(status, StatusText(status, device));
        return 0;
    }
    m_bConnected = true;
    m_strDevice = device;
    m_notify = CamvessaNotifyBlock{};
    // Starts disarmed; WaitForButton arms the block when a press is wanted.
    m_notify.armed = 0;
    m_notify.one = 1;
    m_notify.window = m_pWindow.get();
    m_notify.message = kCamvessaMessage;
    m_notify.mode = 10;
    m_notify.threshold = 0.3f;
    SetError(0);
    return Ordinal<CamvessaSetNotify>(kCamvessaOrdinalNotify)(&m_notify) ? 1 : 0;
}

int CCamvessa::SetReadtype(int type)
{
    // Only type 1 selects strips; any other value means single patches and ends a scan that is
    // still running.
    m_bStrips = type == 1 ? 1 : 0;
    if (!m_bStrips && m_bConnected)
        StopScan();
    return 1;
}

void CCamvessa::SetScanSpeed(int first, int second)
{
    m_nFirstSpeed = first;
    m_nSecondSpeed = second;
}

// Returns 1 in every case, also when a stop is pending or the operator cancels, so the result does
// not tell whether a calibration took place.
int CCamvessa::Calibrate()
{
    if (IsStopRequested())
        return 1;
    if (Prompts().Ask(PromptRequest::Message(IDS_CAMVESSA_CALIBRATE, kPromptButtonsOkCancel), {}, StopEvent()) ==
        kPromptOk)
        RunLibraryCalibration();
    return 1;
}

void CCamvessa::RunLibraryCalibration()
{
    if (auto calibrate = Ordinal<CamvessaDialog>(kCamvessaOrdinalCalibrate))
        calibrate(nullptr);
}

void CCamvessa::RunLibraryDiagnosis()
{
    if (auto diagnose = Ordinal<CamvessaDialog>(kCamvessaOrdinalDiagnose))
        diagnose(nullptr);
}

void CCamvessa::Beep()
{
    Prompts().Ask(PromptRequest::Beep(), {}, nullptr);
}

// Waits for a message, a stop or the end of the time, then empties the queue. Posts become flags
// here, on the waiting thread, so the loops that read the flags need no lock for them.
void CCamvessa::DispatchMessages(int waitMs)
{
    const CManualResetEvent* events[2] = {&m_pWindow->Pending(), StopEvent()};
    CManualResetEvent::WaitAny(events, 2, std::chrono::milliseconds(waitMs));
    CamvessaMessage m;
    while (m_pWindow->Take(&m)) {
        if (m.message != kCamvessaMessage)
            continue;
        if (m.first == kCamvessaStatus)
            m_nStatus = static_cast<int>(m.second);
        else if (m.first == kCamvessaRearm)
            m_bRearm = true;
        else if (m.first == kCamvessaButton && !IsHeld())
            m_bButton = true;
    }
}

void CCamvessa::ResetPatchBlock()
{
    m_patch.reserved = 0;
    m_patch.zero = 0;
    m_patch.one = 1;
    // Left set from the patch before, this would end ReadPatch's wait at once and return the old
    // result.
    m_patch.done = 0;
    m_patch.result = &m_result;
}

bool CCamvessa::WaitForButton(volatile int* abandon)
{
    if (!m_bConnected)
        return false;
    auto request = Ordinal<CamvessaRequest>(kCamvessaOrdinalRequest);
    m_notify.armed = 1;
    m_notify.threshold = 0.3f;
    m_notify.mode = 20;
    // Makes the first pass of the loop send the arm request; later passes send it again only after
    // the library posts a rearm message. The button flag is cleared so that an earlier press does
    // not count.
    m_bRearm = true;
    m_bButton = false;
    while (!(abandon && *abandon) && !IsStopRequested() && !m_bButton) {
        if (m_bRearm) {
            m_bRearm = false;
            m_notify.armed = 1;
            request(kCamvessaRequestArm, &m_notify);
        }
        DispatchMessages(kSliceMs);
        if (m_nStatus == kCamvessaStatusLineLost)
            break; // nobody can press a button on a pulled cable
    }
    // Every way out of the loop passes here, so the button does not stay armed after a stop, an
    // abandon or a lost line.
    m_notify.armed = 0;
    request(kCamvessaRequestDisarm, &m_notify);
    // A press that came in outweighs a bad status; only without one is the status reported as the
    // error.
    if (!m_bButton && m_nStatus != kCamvessaStatusOk) {
        SetError(m_nStatus, StatusText(m_nStatus, m_strDevice));
        return false;
    }
    return !IsStopRequested() && !(abandon && *abandon);
}

int CCamvessa::PrepareRow(long index)
{
    const IPatchChart* chart = GetTarget();
    if (!chart)
        return 0;
    const long r = chart->GetPatchesPerRow(-1);
    const long t = chart->GetPatchCount(0);
    if (r <= 0 || t <= 0 || index < 0 || index >= t)
        return 0;
    // Counts the patches from index to the end of its row. With 10 per row and 25 patches, index
    // 13 leaves 10 - 3 = 7; index 23 is in the last row, which holds 24 % 10 + 1 = 5, and leaves 5
    // - 3 = 2. Taking t - 1 makes a full last row count as 10 and not 0.
    const bool last = index / r == (t - 1) / r;
    const long inRow = last ? (t - 1) % r + 1 : r;
    const long n = inRow - index % r;
    if (n < 1 || n > 999)
        return 0;
    m_nRowPatches = static_cast<int>(n);
    // The buffer only grows, and growing may move it, so the scan block gets its address anew
    // below. InitializeStrip stops a running scan before it comes here, as that scan was given the
    // old address.
    if (m_records.size() < static_cast<std::size_t>(n) + 1)
        m_records.assign(static_cast<std::size_t>(n) + 1, CamvessaRecord{});
    m_scan.reserved = 0;
    m_scan.patches = m_nRowPatches;
    m_scan.zero = 0;
    m_scan.window = m_pWindow.get();
    m_scan.kind = 4;
    m_scan.zero2 = 0;
    m_scan.delivered = 0;
    m_scan.rate = 700.0;
    m_scan.firstSpeed = m_nFirstSpeed;
    m_scan.secondSpeed = m_nSecondSpeed;
    m_scan.one = 1;
    m_scan.one2 = 1;
    m_scan.zero3 = 0;
    m_scan.twentyFive = 25;
    m_scan.zero4 = 0;
    m_scan.records = m_records.data();
    m_scan.capacity = static_cast<int>(m_records.size());
    return 1;
}

int CCamvessa::StartRowScan()
{
    // Cleared before the request, because patches and status messages can arrive as soon as the
    // scan starts.
    m_nStatus = kCamvessaStatusOk;
    m_scan.delivered = 0;
    m_nBeepCount = 0;
    return Ordinal<CamvessaRequest>(kCamvessaOrdinalRequest)(kCamvessaRequestScan, &m_scan);
}

// Returns 1 when a stop is requested, 0 when fewer than count patches arrived, and otherwise the
// current status. Callers must therefore check for a stop before they trust a 1.
int CCamvessa::WaitForPatches(int count)
{
    if (IsStopRequested())
        return 1;
    const auto beepOnNew = [this] {
        const int delivered = m_scan.delivered.load(std::memory_order_acquire);
        // Beeps once for each change seen, not for each patch: a count that goes from 2 to 4
        // within one slice gives one beep.
        if (delivered != m_nBeepCount) {
            Beep();
            m_nBeepCount = delivered;
        }
    };
    // Patches may have arrived between two calls, when nobody was watching the count.
    beepOnNew();
    while (!IsStopRequested() && m_nStatus == kCamvessaStatusOk) {
        const int delivered = m_scan.delivered.load(std::memory_order_acquire);
        if (delivered >= count || delivered >= m_nRowPatches)
            break;
        DispatchMessages(kSliceMs);
        beepOnNew();
    }
    return m_scan.delivered.load(std::memory_order_acquire) < count ? 0 : m_nStatus;
}

int CCamvessa::StopScan()
{
    // The library is asked first, so calling this with no scan running does nothing.
    if (auto scanning = Ordinal<CamvessaQuery>(kCamvessaOrdinalIsScanning); scanning && scanning())
        Ordinal<CamvessaRequest>(kCamvessaOrdinalRequest)(kCamvessaRequestAbort, &m_scan);
    return 1;
}

// The steps build on each other: end the old scan, prepare the block for the rest of the row, wait
// for the button, start. A stop seen on the way returns 1 and an abandon returns 0, so 1 does not
// prove that a scan is running. In single-patch mode there is nothing to prepare.
int CCamvessa::InitializeStrip(long patchIndex, volatile int* abandon)
{
    if (!m_bConnected)
        return 0;
    StopScan();
    if (abandon && *abandon)
        return 0;
    if (IsStopRequested() || !m_bStrips)
        return 1;
    if (!PrepareRow(patchIndex) || (abandon && *abandon))
        return 0;
    if (IsStopRequested())
        return 1;
    if (!WaitForButton(abandon) || (abandon && *abandon))
        return IsStopRequested() ? 1 : 0;
    const int result = StartRowScan();
    if (abandon && *abandon)
        return 0;
    if (IsStopRequested())
        return 1;
    if (result == 1) {
        m_nNextPatch = 0;
        return 1;
    }
    SetError(result, "the Camvessa did not start the scan");
    return 0;
}

const CamvessaRecord* CCamvessa::ReadRowPatch(long)
{
    if (!m_bStrips || m_records.empty())
        return nullptr;
    // Past the prepared patches no record can arrive, so the caller gets values of 1.0 instead of
    // an endless wait.
    if (m_nNextPatch >= m_nRowPatches) {
        const double ones[3] = {1.0, 1.0, 1.0};
        m_result.SetValues(ones);
        ++m_nNextPatch;
        return &m_result;
    }
    const int result = WaitForPatches(m_nNextPatch + 1);
    if (IsStopRequested())
        return nullptr;
    if (result != 1) {
        // A 0 only says that too few patches came, and the cause is then in m_nStatus. If that
        // still reads OK, a fault is reported so that the error never carries the OK status.
        const int status = result == 0 ? m_nStatus : result;
        SetError(status == kCamvessaStatusOk ? kCamvessaStatusFault : status,
                 StatusText(status == kCamvessaStatusOk ? kCamvessaStatusFault : status, m_strDevice));
        StopScan();
        return nullptr;
    }
    // The scan can end once the last patch is in, even if earlier ones have not been handed out:
    // their records stay in m_records until the next row is prepared.
    if (m_scan.delivered.load(std::memory_order_acquire) >= m_nRowPatches)
        StopScan();
    return &m_records[static_cast<std::size_t>(m_nNextPatch++)];
}

const CamvessaRecord* CCamvessa::ReadPatch(long)
{
    if (m_bStrips || !m_bConnected)
        return nullptr;
    // Nothing sets this flag, so the wait ends by a press, a stop or a lost line.
    volatile int abandon = 0;
    if (!WaitForButton(&abandon) || IsStopRequested())
        return nullptr;
    ResetPatchBlock();
    m_nStatus = kCamvessaStatusOk;
    if (Ordinal<CamvessaRequest>(kCamvessaOrdinalRequest)(kCamvessaRequestPatch, &m_patch) != 1)
        return nullptr;
    while (!m_patch.done.load(std::memory_order_acquire) && !IsStopRequested() && m_nStatus == kCamvessaStatusOk)
        DispatchMessages(kSliceMs);
    // A stop or a bad status wins even if the patch was finished in the same slice.
    if (IsStopRequested() || m_nStatus != kCamvessaStatusOk) {
        if (m_nStatus != kCamvessaStatusOk)
            SetError(m_nStatus, StatusText(m_nStatus, m_strDevice));
        return nullptr;
    }
    return &m_result;
}

int CCamvessa::TakeReading(long patchIndex, double* lab)
{
    const CamvessaRecord* record = m_bStrips ? ReadRowPatch(patchIndex) : ReadPatch(patchIndex);
    // With a stop requested this returns 1 and leaves lab unwritten; 0 means that the reading
    // failed.
    if (!record)
        return IsStopRequested();
    auto conversion = Ordinal<CamvessaGetConversion>(kCamvessaOrdinalConversion);
    const void* data = conversion ? conversion() : nullptr;
    if (!data)
        return 0;
    double values[3];
    record->GetValues(values);
    Ordinal<CamvessaConvert>(kCamvessaOrdinalConvert)(lab, values, static_cast<const std::uint8_t*>(data) + 40);
    return 1;
}
