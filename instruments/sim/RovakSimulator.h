#pragma once
// A simulated Rovak scanning reader on the simulated USB transport. It
// keeps the page layout the host uploads (page size, grid origin, patch
// size and spacing, rows and patches per row, marks), answers the stored
// target count ("SNTX"), the program count ("MNTX") and the store ("ST",
// confirmed with "<00>"). When the user lays a printed page on it and it
// holds a stored layout, it finds the two printed marks near where the
// layout puts them (the page need not lie where the layout was drawn: a
// printer centres it on its paper), scans the grid moved by as much and
// sends, as messages of the second kind: 34 scan started, one message 33
// per grid column with a line "L a b" for every row of a full page, and 35
// scan ended (empty text, or an error when the marks are not found). Faults: a pulled cable after n columns, a scan
// ended with an error, marks not found, the "ST" reply without its confirmation.

#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/QarnSimInstrument.h"
#include "platform/ManualResetEvent.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <mutex>
#include <string>

struct RovakLayout
{
    double pageWidth = 0, pageHeight = 0;
    double originX = 0, originY = 0;
    double patchX = 0, patchY = 0; // along the page's x and y
    double gapX = 0, gapY = 0;
    int rows = 0;
    int perRow = 0;
    double leftMarkX = 0, leftMarkY = 0, rightMarkX = 0, rightMarkY = 0;
    bool stored = false;
};

struct RovakSimOptions
{
    int storedTargets = 2; // the "SNTX" count
    int programs = 0;      // the "MNTX" count
    double apertureMm = 2.0;
    bool confirmStore = true;   // "ST" ends with "<00>"
    int pullCableAfterColumns = -1; // -1: never
    bool failScan = false;      // the scan ends with an error text
    bool marksHidden = false;   // the page lies so that its marks are not found
    // In the running program: the simulated user lays the next page on the
    // instrument this long after a layout was stored (negative: never).
    std::chrono::milliseconds autoScanDelay{-1};
};

class CRovakSimulator final : public CQarnSimInstrument
{
public:
    explicit CRovakSimulator(const RovakSimOptions& options = {});
    ~CRovakSimulator() override;

    void SetSheet(std::shared_ptr<const IPrintedSheet> sheet);
    // The options are read by the simulator's own threads: copied out and
    // changed under its lock.
    RovakSimOptions Options() const;
    void ChangeOptions(const std::function<void(RovakSimOptions&)>& change);
    RovakLayout Layout() const;
    // The user lays the 0-based page on the instrument and it scans; false
    // without a stored layout or sheet.
    bool UserScansPage(int page);
    // Where the marks of the stored layout lie on the sheet's page against
    // where the layout puts them, in mm; false when they are not found.
    static bool FindMarks(const IPrintedSheet& sheet, int page, const RovakLayout& layout, double* dx, double* dy);

protected:
    bool OnCommand(const std::string& command, int* status, std::string* reply) override;

private:
    RovakSimOptions m_options;
    mutable std::mutex m_lock;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    RovakLayout m_layout;
    // The simulated user of the running program.
    std::thread m_user;
    CManualResetEvent m_stopUser;
    int m_nextPage = 0;
    std::mutex m_userLock;
    bool m_userDone = true;
    int m_pendingScans = 0;
    void StartUser();
    void Answer(const std::string& command, int* status, std::string* reply, bool* startUser);
};
