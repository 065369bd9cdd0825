/*
 * Plays a scanning reader: text commands fill in a page layout, and a scan then reads a printed
 * sheet at the grid points and reports them as event messages. OnCommand hands each command to
 * Answer under m_lock; a stored layout may then start a thread that acts as the user and calls
 * UserScansPage. m_lock guards the options, sheet and layout, while m_userLock guards the thread's
 * done flag and pending count. Scans work on copies, so m_lock is not held while marks are
 * searched or messages sent.
 */
#include "instruments/sim/RovakSimulator.h"

#include "instruments/qarn/QarnIII.h"

#include <cstdlib>

namespace {

bool EndsWith(const std::string& text, const char* code)
{
    const std::size_t n = std::char_traits<char>::length(code);
    return text.size() >= n && text.compare(text.size() - n, n, code) == 0;
}

// Numbers sit in fields of seven characters. A command too short for the field gives 0, as does
// text that is not a number.
double Field(const std::string& command, std::size_t at)
{
    return command.size() >= at + 7 ? std::atof(command.substr(at, 7).c_str()) : 0.0;
}

int Hex(const std::string& command)
{
    return command.size() >= 2 ? static_cast<int>(std::strtol(command.substr(0, 2).c_str(), nullptr, 16)) : 0;
}

// Marks are found within this distance of where the layout puts them.
constexpr double kMarkSearchMm = 30.0;

bool Dark(const IPrintedSheet& sheet, int page, double x, double y)
{
    double lab[3];
    return sheet.MeasureLab(page, x, y, 0.0, lab) && lab[0] < 50.0;
}

// A mark's top left corner at about (x, y): a dark block below and to the
// right, paper to the left and above.
bool CornerNear(const IPrintedSheet& sheet, int page, double x, double y)
{
    // A corner fits when it lies between 0.6 mm before and 0.4 mm after (x, y) on both axes. That
    // window is 1 mm wide, twice the search step, so the grid cannot step over a mark that is
    // large enough.
    return Dark(sheet, page, x + 0.4, y + 0.4) && Dark(sheet, page, x + 1.4, y + 0.4) &&
           Dark(sheet, page, x + 0.4, y + 1.4) && Dark(sheet, page, x + 1.4, y + 1.4) &&
           !Dark(sheet, page, x - 0.6, y + 0.9) && !Dark(sheet, page, x + 0.9, y - 0.6);
}

// The edge between paper at light and ink at dark, along x or y.
double Edge(const IPrintedSheet& sheet, int page, double light, double dark, double across, bool alongX)
{
    // Bisection keeps light on paper and dark on ink. Sixteen halvings narrow the 1 mm that
    // RefineCorner passes to about 0.00002 mm, and the ink side is returned.
    for (int i = 0; i < 16; ++i) {
        const double mid = (light + dark) / 2;
        if (alongX ? Dark(sheet, page, mid, across) : Dark(sheet, page, across, mid))
            dark = mid;
        else
            light = mid;
    }
    return dark;
}

// The corner near (x, y), exactly.
void RefineCorner(const IPrintedSheet& sheet, int page, double* x, double* y)
{
    const double left = Edge(sheet, page, *x - 0.6, *x + 0.4, *y + 0.9, true);
    const double top = Edge(sheet, page, *y - 0.6, *y + 0.4, left + 0.9, false);
    *x = left;
    *y = top;
}

} // namespace

bool CRovakSimulator::FindMarks(const IPrintedSheet& sheet, int page, const RovakLayout& l, double* dxOut,
                                double* dyOut)
{
    // Row by row from the top, so that the bar's first block is found
    // before the ones below it; the right mark must lie as far off.
    constexpr double kStep = 0.5;
    const int steps = static_cast<int>(2 * kMarkSearchMm / kStep);
    for (int j = 0; j <= steps; ++j)
        for (int i = 0; i <= steps; ++i) {
            double x = l.leftMarkX - kMarkSearchMm + i * kStep, y = l.leftMarkY - kMarkSearchMm + j * kStep;
            if (!CornerNear(sheet, page, x, y))
                continue;
            // Refined before the offset is taken, because the right mark is sought only within 1
            // mm of where this offset puts it. If none is there, the search goes on from the next
            // position.
            RefineCorner(sheet, page, &x, &y);
            const double dx = x - l.leftMarkX, dy = y - l.leftMarkY;
            for (double ry = -1.0; ry <= 1.0; ry += kStep)
                for (double rx = -1.0; rx <= 1.0; rx += kStep) {
                    double x2 = l.rightMarkX + dx + rx, y2 = l.rightMarkY + dy + ry;
                    if (!CornerNear(sheet, page, x2, y2))
                        continue;
                    // The result is the mean of both marks' offsets: 2.0 mm at the left and 2.2 mm
                    // at the right give 2.1. The outputs are written only on success.
                    RefineCorner(sheet, page, &x2, &y2);
                    *dxOut = (dx + x2 - l.rightMarkX) / 2;
                    *dyOut = (dy + y2 - l.rightMarkY) / 2;
                    return true;
                }
        }
    return false;
}

CRovakSimulator::CRovakSimulator(const RovakSimOptions& options) : CQarnSimInstrument("Rovak"), m_options(options) {}

CRovakSimulator::~CRovakSimulator()
{
    // The thread uses this object's members, so it is told to stop and joined before they go. It
    // looks at the event only while waiting between scans, so a scan under way is finished first.
    m_stopUser.Set();
    if (m_user.joinable())
        m_user.join();
}

void CRovakSimulator::StartUser()
{
    {
        std::lock_guard<std::mutex> guard(m_userLock);
        // A user still busy with a page takes the next upload afterwards.
        if (!m_userDone) {
            m_pendingScans++;
            return;
        }
        m_userDone = false;
    }
    // A thread that has run out is still joinable, and assigning over a joinable thread would
    // terminate the program.
    if (m_user.joinable())
        m_user.join();
    std::chrono::milliseconds delay;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        delay = m_options.autoScanDelay;
    }
    m_user = std::thread([this, delay] {
        for (;;) {
            if (m_stopUser.Wait(delay))
                break;
            int pages = 0;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                pages = m_sheet ? m_sheet->GetPageCount() : 0;
            }
            // The page advances whenever a scan began, even if it ended in an error; three pages
            // go 0, 1, 2, 0. After a refused scan the same page is next again.
            if (pages > 0 && UserScansPage(m_nextPage % pages))
                ++m_nextPage;
            std::lock_guard<std::mutex> guard(m_userLock);
            if (m_pendingScans == 0)
                break;
            --m_pendingScans;
        }
        std::lock_guard<std::mutex> guard(m_userLock);
        m_userDone = true;
    });
}

void CRovakSimulator::SetSheet(std::shared_ptr<const IPrintedSheet> sheet)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sheet = std::move(sheet);
}

RovakSimOptions CRovakSimulator::Options() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_options;
}

void CRovakSimulator::ChangeOptions(const std::function<void(RovakSimOptions&)>& change)
{
    // The callback runs with m_lock held, so it must not call Options, Layout or SetSheet on this
    // simulator, which would lock the same mutex again.
    std::lock_guard<std::mutex> guard(m_lock);
    if (change)
        change(m_options);
}

RovakLayout CRovakSimulator::Layout() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_layout;
}

bool CRovakSimulator::OnCommand(const std::string& command, int* status, std::string* reply)
{
    bool startUser = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Answer(command, status, reply, &startUser);
    }
    // StartUser takes m_lock itself to read the delay, so it may run only after the block above
    // has released it.
    if (startUser)
        StartUser();
    return true;
}

void CRovakSimulator::Answer(const std::string& command, int* status, std::string* reply, bool* startUserOut)
{
    bool& startUser = *startUserOut;
    RovakLayout& l = m_layout;
    if (command == "SNTX") {
        *reply = std::to_string(m_options.storedTargets) + "<00>";
    } else if (command == "MNTX") {
        *reply = std::to_string(m_options.programs) + "<00>";
    } else if (command == "ST") {
        *reply = "TDL PageGrid stored: " + std::to_string(l.rows) + " x " + std::to_string(l.perRow) +
                 (m_options.confirmStore ? "<00>" : "<07>");
        // Without the confirmation a layout stored earlier no longer counts as stored either, and
        // no user is started.
        l.stored = m_options.confirmStore;
        startUser = l.stored && m_options.autoScanDelay.count() >= 0;
    } else if (EndsWith(command, "SDTX")) {
        if (m_options.storedTargets > 0)
            --m_options.storedTargets;
    } else if (command == "CE" || command == "01HBTX") {
        l.stored = false;
    } else if (EndsWith(command, "SHTX")) {
        l.pageHeight = Field(command, 0);
    } else if (EndsWith(command, "SWTX")) {
        l.pageWidth = Field(command, 0);
    } else if (EndsWith(command, "GCTX")) {
        l.rows = Hex(command);
    } else if (EndsWith(command, "GRTX")) {
        l.perRow = Hex(command);
    } else if (EndsWith(command, "GTTX")) {
        l.originY = Field(command, 0);
    } else if (EndsWith(command, "GLTX")) {
        l.originX = Field(command, 0);
    } else if (EndsWith(command, "PHTX")) {
        l.patchY = Field(command, 0);
    } else if (EndsWith(command, "PWTX")) {
        l.patchX = Field(command, 0);
    } else if (EndsWith(command, "PGTX")) {
        l.gapY = Field(command, 0);
    } else if (EndsWith(command, "PSTX")) {
        l.gapX = Field(command, 0);
    } else if (EndsWith(command, "ARTX")) {
        // The flag "01" at position 28 chooses the right mark; any other flag, or a command
        // shorter than 30 characters plus the four of ARTX, sets the left one.
        const bool rightMark = command.size() >= 34 && command.compare(28, 2, "01") == 0;
        (rightMark ? l.rightMarkX : l.leftMarkX) = Field(command, 14);
        (rightMark ? l.rightMarkY : l.leftMarkY) = Field(command, 21);
    }
    (void)status;
}

bool CRovakSimulator::UserScansPage(int page)
{
    RovakLayout l;
    std::shared_ptr<const IPrintedSheet> sheet;
    RovakSimOptions options;
    {
        // The copies let commands be answered during the scan, and the shared pointer keeps this
        // sheet alive if SetSheet replaces it meanwhile.
        std::lock_guard<std::mutex> guard(m_lock);
        l = m_layout;
        sheet = m_sheet;
        options = m_options;
    }
    // Only these refusals return false; from here on the result is true even when the scan fails.
    if (!l.stored || !sheet || l.rows <= 0 || l.perRow <= 0 || page < 0 || page >= sheet->GetPageCount())
        return false;
    SendMessage(kQarnEventStatus, 34, 0, "");
    double dx = 0, dy = 0;
    if (options.marksHidden || !FindMarks(*sheet, page, l, &dx, &dy)) {
        SendMessage(kQarnEventStatus, 35, 0, "E07 alignment marks not found");
        return true;
    }
    SendMessage(kQarnEventStatus, 36, 0, "");
    for (int column = 0; column < l.perRow; ++column) {
        // 0 pulls the cable before the first column, and -1 never matches. The scan then stops
        // without an end message.
        if (column == options.pullCableAfterColumns) {
            PullCable();
            return true;
        }
        std::string text;
        for (int row = 0; row < l.rows; ++row) {
            // Rows advance along x and columns along y, to the patch centres: dx 1.5, originX 10,
            // patchX 8, gapX 1 and row 2 give 1.5 + 10 + 18 + 4 = 33.5.
            const double x = dx + l.originX + row * (l.patchX + l.gapX) + l.patchX / 2;
            const double y = dy + l.originY + column * (l.patchY + l.gapY) + l.patchY / 2;
            double lab[3] = {100, 0, 0};
            sheet->MeasureLab(page, x, y, options.apertureMm, lab);
            text += FormatLabTriple(lab) + "\n";
        }
        SendMessage(kQarnEventStatus, 33, 0, text);
    }
    SendMessage(kQarnEventStatus, 37, 0, "");
    // The error text comes after all columns have been sent, so a failed scan still delivers its
    // readings first.
    SendMessage(kQarnEventStatus, 35, 0, options.failScan ? "E12 paper jam" : "");
    return true;
}
