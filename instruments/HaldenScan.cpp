/*
 * Moves a measuring head over a table to each patch of a chart page and averages the readings
 * taken there. After Open and Initialize, SetPage chooses the page and PrepareTarget runs stages
 * 0, 1 and 2, in which the user aligns three anchors that m_table uses to place patches.
 * TakeReading then turns a chart index into a page index, moves, measures and fetches. Movements
 * go through MoveTo, which first makes the table ready. Failures set an error code and mostly end
 * the step at once.
 */
#include "instruments/HaldenScan.h"

#include "instruments/InstrumentStrings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

CHaldenScan::CHaldenScan(const InstrumentServices& services)
    : CHaldenDriver(services),
      m_table(halden::kTableMinX, halden::kTableMaxX, halden::kTableMinY, halden::kTableMaxY, 1)
{
    m_pszName = "the HaldenTorwick Marvotab";
}

// Release has to be sent here, while the channel still exists; the base class destroys it after
// this body.
CHaldenScan::~CHaldenScan()
{
    if (m_pChannel)
        Release();
}

int CHaldenScan::IsTable()
{
    return 1;
}

int CHaldenScan::Open(int port, unsigned long, char parity, int dataBits, int stopBits)
{
    if (ScanBaudRates(port, parity, dataBits, stopBits))
        return 1;
    m_pChannel.reset();
    return 0;
}

int CHaldenScan::Initialize()
{
    return InitializeSequence(halden::kFilterReflective, false) ? 1 : 0;
}

// Tokens 1 to 3 are read, and the bit worth 16 in the last one decides: "; 209 0 24" is ready, ";
// 209 0 15" is not.
bool CHaldenScan::IsReady()
{
    int v[3] = {0, 0, 0};
    return Send(halden::kIsReady, 5) && ParseReplyInts(m_szReply, 1, 3, v) && v[0] == halden::kTableCode &&
           (v[2] & 16) != 0;
}

// A status that could not be read counts as not ready, so the command is sent and its own checks
// set the error.
bool CHaldenScan::MakeReady()
{
    if (IsReady())
        return true;
    return Command(halden::kMakeReady, 5, kHaldenExchangeFailed, kHaldenBadReady, Check::Table);
}

bool CHaldenScan::WaitAfterMove()
{
    return Command(halden::kWaitMove, 5, kHaldenExchangeFailed, kHaldenBadWaitMove, Check::Table);
}

bool CHaldenScan::HeadDown()
{
    return Command(halden::kHeadDown, 5, kHaldenExchangeFailed, kHaldenBadHead, Check::Table);
}

bool CHaldenScan::HeadUp()
{
    return Command(halden::kHeadUp, 5, kHaldenExchangeFailed, kHaldenBadHead, Check::Table);
}

bool CHaldenScan::MoveTo(double x, double y, int mode)
{
    if (!MakeReady())
        return false;
    // Converting a non-finite or too large double to long is undefined, so such values stop here.
    // The limit of 1e9 also fits a 32-bit long.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9) {
        SetError(kHaldenBadMove, "no table position for this patch");
        return false;
    }
    char command[64];
    // Fractions are cut off, so 1234.9 is sent as 1234. With the limits above the longest command
    // takes 46 bytes with its closing zero.
    std::snprintf(command, sizeof command, halden::kMoveFormat, mode, static_cast<long>(x), static_cast<long>(y));
    return Command(command, 5, kHaldenExchangeFailed, kHaldenBadMove, Check::Table);
}

// Takes a zero-based index within the page; the message counts from one. The page test comes first
// because GetPatchPosition may clamp, which would hide a patch that is not there.
bool CHaldenScan::MoveToPatch(long pageIndex, int mode)
{
    TablePoint p;
    if (!m_table.IsOnPage(pageIndex)) {
        SetError(kHaldenBadMove, "patch " + std::to_string(pageIndex + 1) + " is not on this page of the target");
        return false;
    }
    m_table.GetPatchPosition(pageIndex, &p); // a clamped position is used as it is
    return MoveTo(p.x, p.y, mode);
}

bool CHaldenScan::ReadPosition(int mode, TablePoint* position)
{
    char command[32];
    // The coordinates are tokens 5 and 6: "; 209 128 0 1 3160 430" gives x 3160 and y 430. The
    // caller's position stays unchanged on failure.
    std::snprintf(command, sizeof command, halden::kPositionFormat, mode);
    int xy[2] = {0, 0};
    if (!Query(command, 5, kHaldenExchangeFailed, kHaldenExchangeFailed, 5, 2, xy))
        return false;
    position->x = xy[0];
    position->y = xy[1];
    return true;
}

// Neither result is looked at, as the destructor and SetPage go on whether or not the table
// answers.
void CHaldenScan::Release()
{
    Send(halden::kMakeReady, 4);
    Send(halden::kRelease, 4);
}

// Works out how much of the current page is filled; m_nPage counts from one.
bool CHaldenScan::PageGeometry(long* patches, long* firstRow, long* rows, double* h, double* w)
{
    if (!m_pTarget) {
        SetError(kHaldenNoInstrument, "no target chart was given to " + std::string(m_pszName));
        return false;
    }
    const long R = m_pTarget->GetRowsOfPage(-1);
    const long C = m_pTarget->GetPatchesPerRow(-1);
    const long T = m_pTarget->GetPatchCount(0);
    m_pTarget->GetPatchSize(*h, *w);
    const long long full = static_cast<long long>(std::max(R, 0L)) * std::max(C, 0L);
    // With 10 rows of 20 and 450 patches, page 3 has min(200, 450 - 400) = 50, and page 4 comes
    // out negative and is refused. The wide type keeps the products from overflowing.
    const long long P = std::min<long long>(full, static_cast<long long>(T) - static_cast<long long>(m_nPage - 1) * full);
    if (R <= 0 || C <= 0 || P <= 0 || !std::isfinite(*h) || !std::isfinite(*w)) {
        SetError(kHaldenNoInstrument, "page " + std::to_string(m_nPage) + " of the target has no patches");
        return false;
    }
    *patches = static_cast<long>(P);
    *firstRow = static_cast<long>(std::min<long long>(C, P));
    *rows = static_cast<long>(std::min<long long>(R, P / *firstRow));
    return true;
}

// The poll gives the prompt the state of the table's own key. Any answer but OK, a stop included,
// becomes -1.
int CHaldenScan::Align(int stage)
{
    PromptRequest prompt;
    prompt.kind = PromptRequest::Kind::Align;
    prompt.stage = stage;
    prompt.dialogId = stage == 0 ? 522 : stage == 1 ? 529 : 530;
    prompt.pollIntervalMs = kAlignPollMs;
    const int answer = Prompts().Ask(prompt, [this] { return UserResponded(nullptr) != 0; }, m_hStopEvent);
    return answer == kPromptOk ? 1 : -1;
}

// Returns 1 when the anchor is set, 0 on an error and -1 when the user did not confirm. Stage 0
// must run first: it sets up the page and stores the anchor from which the other two targets are
// computed. A stage outside 0 to 2 does nothing and returns 1.
int CHaldenScan::PrepareTarget(int stage)
{
    if (stage < 0 || stage > 2)
        return 1;
    long patches = 0, firstRow = 0, rows = 0;
    double h = 0, w = 0;
    if (!PageGeometry(&patches, &firstRow, &rows, &h, &w))
        return 0;
    TablePoint target;
    if (stage == 0) {
        m_table.SetupPage(m_pTarget, m_nPage);
        target = {halden::kFirstAnchorX, halden::kFirstAnchorY};
    } else if (stage == 1) {
        // Patch sizes are multiplied by 10 to reach the table's 0.1 mm: 20 patches of width 8 from
        // x 3160 give 3160 - 21 * 8 * 10 = 1480. The clamp keeps the target within the travel.
        target.x = std::clamp(m_firstAnchor.x - double(firstRow + 1) * w * 10.0, halden::kTableMinX, halden::kTableMaxX);
        target.y = m_firstAnchor.y;
    } else {
        target.x = m_firstAnchor.x;
        target.y = std::clamp(m_firstAnchor.y + double(rows + 1) * h * 10.0, halden::kTableMinY, halden::kTableMaxY);
    }
    if (!MoveTo(target.x, target.y, 1) || !WaitAfterMove())
        return 0;
    if (Align(stage) != 1)
        return -1;
    TablePoint anchor;
    // The position is read back after the prompt, so the anchor is where the head stands by then
    // and not the computed target.
    if (!ReadPosition(1, &anchor))
        return 0;
    m_table.SetAnchor(stage, anchor);
    if (stage == 0)
        m_firstAnchor = anchor;
    return 1;
}

int CHaldenScan::UserResponded(int* answer)
{
    // Preset to 1 and cleared only after a readable reply, so a caller can tell a failed query
    // from a key that is not pressed, as both return 0.
    if (answer)
        *answer = 1;
    int v[3] = {0, 0, 0};
    if (!Send(halden::kKeyPressed, 5)) {
        FailExchange(kHaldenExchangeFailed, halden::kKeyPressed);
        return 0;
    }
    if (!ParseReplyInts(m_szReply, 1, 3, v)) {
        FailReply(kHaldenBadKey, halden::kKeyPressed);
        return 0;
    }
    if (answer)
        *answer = 0;
    return v[2] == 1 ? 1 : 0;
}

// Each step is sent only after the one before it passed its check, and the error code names the
// step that failed. The count restarts even if a later step fails.
int CHaldenScan::Calibrate()
{
    m_nReadingCount = 0;
    if (!MakeReady())
        return 0;
    if (!Command(halden::kCalibrationStart, 5, kHaldenExchangeFailed, kHaldenBadCalStart, Check::Table))
        return 0;
    if (!Command(halden::kHeadDown, 5, kHaldenExchangeFailed, kHaldenBadHead, Check::Table))
        return 0;
    for (int i = 0; i < kCalibrationMeasurements; ++i)
        if (!Command(halden::kMeasure, 5, kHaldenExchangeFailed, kHaldenBadCalMeasure, Check::Answer))
            return 0;
    if (!Command(halden::kCalibrate, 5, kHaldenExchangeFailed, kHaldenBadCalibrate, Check::Answer))
        return 0;
    // Sent directly and not through HeadUp, so that a failure here has its own code.
    return Command(halden::kHeadUp, 5, kHaldenExchangeFailed, kHaldenBadHeadUp, Check::Table) ? 1 : 0;
}

int CHaldenScan::TakeReading(long patchIndex, double* lab)
{
    // Without other calibrations in between, the 100th call calibrates before it reads, then the
    // 200th.
    if (++m_nReadingCount >= 100)
        Calibrate();
    int v[3] = {0, 0, 0};
    if (!Query(halden::kHeadUp, 5, kHaldenExchangeFailed, kHaldenBadHeadUp, 1, 3, v))
        return 0;
    long patchesPerPage = 0;
    if (m_pTarget)
        patchesPerPage = std::max<long>(0, m_pTarget->GetRowsOfPage(-1)) * std::max<long>(0, m_pTarget->GetPatchesPerRow(-1));
    // Without a target patchesPerPage is still 0, and this first test keeps m_pTarget from being
    // used.
    if (patchesPerPage <= 0 || patchIndex < 0 || patchIndex >= m_pTarget->GetPatchCount(0)) {
        SetError(kHaldenBadMove, "patch " + std::to_string(patchIndex + 1) + " has no place on the target");
        return 0;
    }
    // The chart index becomes a page index: with 200 patches per page, 450 becomes 50.
    if (!MoveToPatch(patchIndex % patchesPerPage, 0))
        return 0;
    TablePoint here;
    // The patch move used mode 0; the position read in mode 1 supplies the coordinates for the
    // mode 1 move below.
    if (!ReadPosition(1, &here))
        return 0;
    HeadUp();
    MoveTo(here.x, here.y, 1);
    HeadDown();
    // With the head down on the patch, every measurement of it is averaged.
    double sum[3] = {0, 0, 0};
    for (int n = 0; n < m_nReadingsPerPatch; ++n) {
        if (!Command(halden::kMeasure, 5, kHaldenExchangeFailed, kHaldenBadMeasure, Check::Answer))
            return 0;
        double values[3] = {0, 0, 0};
        if (!FetchReading(1, kHaldenReadingFailed, lab ? values : nullptr))
            return 0;
        for (int i = 0; i < 3; ++i)
            sum[i] += values[i];
    }
    // A failed pass has already returned, so the divisor matches the number of passes summed.
    for (int i = 0; i < 3; ++i)
        lab[i] = sum[i] / m_nReadingsPerPatch;
    SetError(0);
    return 1;
}

// The table is released before the prompt, and m_table keeps the old page until PrepareTarget runs
// stage 0 again.
void CHaldenScan::SetPage(int page)
{
    if (m_pChannel)
        Release();
    m_nPage = page;
    Prompts().Ask(PromptRequest::Message(IDS_PLACE_PAGE, kPromptButtonsOk, {page}), {}, m_hStopEvent);
}
