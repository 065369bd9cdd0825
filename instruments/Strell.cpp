/*
 * Drives a strip reader through its Tintpipe library. PrepareTarget sends the first strip
 * definition; for each strip InitializeStrip then renews the definition if needed, waits for the
 * strip and fetches its values, and TakeReading hands them out one patch per call. The second
 * class adds a second calibration stage and a longer leader for short strips. Library codes and
 * the driver's own codes both end in Fail, which turns them into the stored error.
 */
#include "instruments/Strell.h"

#include "instruments/InstrumentStrings.h"

#include <string>

namespace {

constexpr int kStrellPollMs = 20;
constexpr int kPictureStrell = 137;
constexpr int kPictureStrellT = 138;

// The picture dialog without a poll: Calibrate (OK) or Skip.
int AskPicture(IPromptService& prompts, int dialogId, int pictureId, const CManualResetEvent* stop)
{
    PromptRequest request;
    request.kind = PromptRequest::Kind::Picture;
    request.dialogId = dialogId;
    request.pictureId = pictureId;
    return prompts.Ask(request, {}, stop);
}

} // namespace

CStrell::CStrell(const InstrumentServices& services)
    : CSpectroPhotometer(services), m_library(services.ports, services.timeouts)
{
}

CStrell::~CStrell()
{
    if (m_bOpen)
        m_library.CloseTintpipe();
}

void CStrell::SetStopEvent(const CManualResetEvent* event)
{
    // The library waits by itself, so it needs the event as well as the base class.
    CSpectroPhotometer::SetStopEvent(event);
    m_library.SetStopEvent(event);
}

// Codes 258, 260 and kStrellNoStrip are explained here; for others the library's last error text
// is taken. The result is 0, so callers can return it directly.
int CStrell::Fail(int code)
{
    if (code == 258)
        SetError(code, "no target chart was given, or no memory for the strip values");
    else if (code == 260)
        SetError(code, "stopped while waiting for the Strell");
    else if (code == kStrellNoStrip)
        SetError(code, "no strip came from the Strell within " + std::to_string(kStrellStripWaitMs / 1000) + " s");
    else
        SetError(code, m_library.LastErrorText());
    return 0;
}

int CStrell::Open(int port, unsigned long, char, int, int)
{
    const int code = OpenTintpipe(m_library, &m_bOpen, kTintpipeStrell, port);
    if (code != 0)
        return Fail(code);
    SetError(0);
    return 1;
}

bool CStrell::Command(const char* command, int timeoutMs)
{
    char reply[256];
    int length = sizeof reply;
    int n = 0;
    while (command[n])
        ++n;
    const int code = m_library.TPSendCmdRcvResp(command, n, reply, &length, -1, timeoutMs);
    if (code == 0)
        return true;
    // The library's own words for it (the page shows its own message).
    char shortText[32], longText[256];
    m_library.TPGetMessageForErrorCode(code, shortText, sizeof shortText, longText, sizeof longText);
    Fail(code);
    return false;
}

// Returns 1 when calibrated, 0 on failure or stop and -1 when the user skipped it.
int CStrell::CalibrateReflection()
{
    m_library.TPClearErrors();
    m_bSkipped = false;
    if (AskPicture(Prompts(), 573, kPictureStrell, StopEvent()) != kPromptOk) {
        // A stop also ends the dialog without OK, so it is told apart here from a real skip.
        if (IsStopRequested())
            return 0;
        m_bSkipped = true;
        return -1;
    }
    if (IsStopRequested())
        return 0;
    return Command("CR", 30000) && Command("CM", 15000) ? 1 : 0;
}

int CStrell::Calibrate()
{
    // Skipping counts as success: -1 becomes 1 and only 0 stays a failure.
    return CalibrateReflection() != 0 ? 1 : 0;
}

int CStrell::LeaderFor(int, int) const
{
    return 0;
}

// Sends a new definition only when the reading moves between full rows and the last row. Returns 0
// or an error code.
int CStrell::SetupStrip(long patchIndex)
{
    const IPatchChart* chart = GetTarget();
    if (!chart)
        return 258;
    const long perRow = chart->GetPatchesPerRow(-1);
    const long total = chart->GetPatchCount(0);
    if (perRow <= 0 || total <= 0 || patchIndex < 0 || patchIndex >= total)
        return 258;
    // With 50 patches in rows of 12, the last row is 49 / 12 = 4, so patches 48 and 49 belong to
    // it.
    const bool last = (total - 1) / perRow == patchIndex / perRow;
    const int wanted = last ? 1 : 0;
    if (m_nStripState == wanted)
        return 0;
    // Stays -1 if sending fails, so the next call sends the definition again.
    m_nStripState = -1;
    // For 50 patches in rows of 12 this is 49 % 12 + 1 = 2; for 48 it is 47 % 12 + 1 = 12, where a
    // plain remainder would give 0. One more is added below for the entry that TakeReading skips.
    const long patches = last ? (total - 1) % perRow + 1 : perRow;
    m_nStripPatches = static_cast<int>(patches) + 1;
    m_values.clear();
    m_values.shrink_to_fit();
    m_nLeader = LeaderFor(static_cast<int>(patches), static_cast<int>(perRow));
    double first = 0, second = 0, gapX = 0, gapY = 0;
    chart->GetPatchSize(first, second);
    chart->GetPatchSpacing(gapX, gapY);
    const int code = SendStripDefinition(second, gapX);
    if (code == 0)
        m_nStripState = wanted;
    return code;
}

int CStrell::SendStripDefinition(double patchLength, double gap)
{
    const int code = m_library.TPSetStripDefinition(m_nStripPatches, patchLength, gap, m_nLeader, m_nDefinition, 9);
    return code == 0 ? m_library.TPSetActiveStripDef(m_nDefinition) : code;
}

int CStrell::PrepareTarget(int stage)
{
    if (stage != 3)
        return 1;
    // Forgets the definition sent before, so that SetupStrip cannot take it for the current one.
    m_nStripState = -1;
    const int code = SetupStrip(0);
    return code == 0 ? 1 : Fail(code);
}

// Returns 0 for a strip, 260 on stop or abandon, kStrellNoStrip at the deadline, or the library's
// failure code.
int CStrell::WaitStripRead(volatile int* abandon)
{
    const auto deadline = Clock().Now() + IWaitClock::Duration(kStrellStripWaitMs);
    while (!IsStopRequested() && !(abandon && *abandon)) {
        // Held time counts too: the user hears of a strip that never came.
        if (Clock().Now() >= deadline)
            return kStrellNoStrip;
        int code = 0, value = 0;
        if (m_library.TPCheckForMessageCode(&code, &value)) {
            // Messages that arrive while held are taken from the queue and dropped, so a strip
            // pulled during a hold does not count.
            if (!IsHeld() && code == 1 && value == 0)
                return 0;
            continue;
        }
        const int failure = m_library.TPWaitForInput(kStrellPollMs);
        // A stopped wait is no failure; the loop condition decides what follows.
        if (failure != 0 && failure != TP_ERR_STOPPED)
            return failure; // the cable is gone: no use waiting for the user
    }
    return 260;
}

int CStrell::InitializeStrip(long patchIndex, volatile int* abandon)
{
    if (abandon && *abandon)
        return 0;
    // Until this strip is read, nothing of the last one is handed out.
    m_nNext = m_nStripPatches + 1;
    int code = SetupStrip(patchIndex);
    if (code != 0)
        return Fail(code);
    if (abandon && *abandon)
        return 0;
    code = WaitStripRead(abandon);
    if (code != 0)
        return Fail(code);
    if (IsStopRequested())
        return Fail(260);
    // SetupStrip empties the values when the definition changes. The library writes into this
    // memory, three numbers for each entry of the strip.
    if (m_values.size() != static_cast<std::size_t>(m_nStripPatches) * 3)
        m_values.assign(static_cast<std::size_t>(m_nStripPatches) * 3, 0.0);
    m_nNext = m_nStripPatches + 1;
    TPLabStrip strip;
    strip.count = m_nStripPatches;
    strip.values = m_values.data();
    code = m_library.TPGetLabStrip(4, &strip);
    if (code != 0)
        return Fail(code);
    // Set only after the values have arrived. Reading starts at entry 1, so entry 0 is not handed
    // out.
    m_nNext = 1;
    return 1;
}

int CStrell::TakeReading(long, double* lab)
{
    if (m_values.empty())
        return 0;
    // With 12 patches in the row m_nStripPatches is 13, so entries 1 to 12 are handed out; calls
    // beyond that get 128, 0, 0 and still report success.
    if (m_nNext < m_nStripPatches) {
        lab[0] = m_values[m_nNext * 3];
        lab[1] = m_values[m_nNext * 3 + 1];
        lab[2] = m_values[m_nNext * 3 + 2];
    } else {
        lab[0] = 128;
        lab[1] = 0;
        lab[2] = 0;
    }
    ++m_nNext;
    return 1;
}

CStrellT::CStrellT(const InstrumentServices& services) : CStrell(services)
{
    m_nDefinition = 1;
}

// Lengthens the leader by the room of the patches a short row lacks. With patch length 7, gap 1
// and 2 of 12 patches, it is 8 * 10 + 30 = 110; a full row gets 30.
int CStrellT::LeaderFor(int patches, int perRow) const
{
    if (patches >= perRow)
        return 30;
    double first = 0, second = 0, gapX = 0, gapY = 0;
    GetTarget()->GetPatchSize(first, second);
    GetTarget()->GetPatchSpacing(gapX, gapY);
    return static_cast<int>((gapX + second) * (perRow - patches)) + 30;
}

int CStrellT::Calibrate()
{
    const int reflection = CalibrateReflection();
    if (reflection == 0)
        return 0;
    // The user skipped the first stage, so the second is not offered either.
    if (reflection < 0)
        return 1;
    m_library.TPClearErrors();
    Command("00PB", 30000);
    // The two CT commands decide the result; the PB commands around them do not end the
    // calibration when they fail.
    if (!Command("01CT", 15000))
        return 0;
    Command("01PB", 30000);
    if (AskPicture(Prompts(), 574, kPictureStrellT, StopEvent()) != kPromptOk) {
        if (IsStopRequested())
            return 0;
        // Skipping here still counts as success, though the first stage and "01CT" have already
        // run.
        m_bSkipped = true;
        return 1;
    }
    Command("00PB", 30000);
    if (IsStopRequested() || !Command("00CT", 45000))
        return 0;
    Command("01PB", 30000);
    return 1;
}
