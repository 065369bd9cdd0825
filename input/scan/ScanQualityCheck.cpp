/*
 * Compares a scan's quality figures with their limits and writes the log around a profile build.
 * The checks run in a fixed order through one lambda, which logs a finding, shows it through the
 * page's callbacks and tells the caller whether to go on. The writers add the figures before the
 * build and the statistics after it, and each flushes, so the log is up to date when control
 * returns.
 */
#include "input/scan/ScanQualityCheck.h"

#include <cmath>
#include <locale>

namespace {

// One row per check, found by check number minus 1. Rows follow the order of the checks, not of
// the ids: check 6 has scanner id 2250 and check 7 has 2249.
struct CheckText
{
    unsigned scannerId;
    const char* scannerCode;
    unsigned cameraId;
    const char* cameraCode;
};

// Message ids and codes of checks 1-8.
constexpr CheckText kChecks[8] = {
    {2244, "IDS_ERR_SCANNER_LINEARITY", 2360, "IDS_ERR_CAMERA_LINEARITY"},
    {2245, "IDS_ERR_SCANNER_BLACK_WARNING", 2361, "IDS_ERR_CAMERA_BLACK_WARNING"},
    {2246, "IDS_ERR_SCANNER_BLACK_FAILURE", 2362, "IDS_ERR_CAMERA_BLACK_FAILURE"},
    {2247, "IDS_ERR_SCANNER_WHITE_WARNING", 2363, "IDS_ERR_CAMERA_WHITE_WARNING"},
    {2248, "IDS_ERR_SCANNER_WHITE_FAILURE", 2364, "IDS_ERR_CAMERA_WHITE_FAILURE"},
    {2250, "IDS_ERR_SCANNER_DELTAE", 2366, "IDS_ERR_CAMERA_DELTAE"},
    {2249, "IDS_ERR_SCANNER_MAXDELTAE", 2365, "IDS_ERR_CAMERA_MAXDELTAE"},
    {2263, "IDS_ERR_SCANNER_GAMMA", 2367, "IDS_ERR_CAMERA_GAMMA"},
};

bool Finite(double v) { return std::isfinite(v); }

// The log's numbers never depend on the process locale.
struct ClassicNumbers
{
    // imbue hands back the stream's former locale, which the destructor restores on every return
    // path. In between, 12.5 is written with a point and id 2244 without a thousands separator,
    // whatever locale the stream had.
    explicit ClassicNumbers(std::ostream& s) : stream(s), old(s.imbue(std::locale::classic())) {}
    ~ClassicNumbers() { stream.imbue(old); }
    std::ostream& stream;
    std::locale old;
};

} // namespace

int RunScanQualityChecks(const ScanQualityRecord& r, const ScanLimits& l, bool camera, std::ostream& log,
                         const ScanCheckUi& ui)
{
    ClassicNumbers classic(log);
    bool warned = false;
    // Fires check n; answers whether to go on.
    auto fire = [&](int n, bool error) {
        // n must be 1 to 8: it indexes the table unchecked.
        const CheckText& t = kChecks[n - 1];
        ScanCheckFinding f;
        f.check = n;
        f.error = error;
        f.stringId = camera ? t.cameraId : t.scannerId;
        f.code = camera ? t.cameraCode : t.scannerCode;
        const std::string text = ui.text ? ui.text(f.stringId) : std::string();
        // Logged and flushed before a callback runs, so the entry is already written while a
        // message is being shown.
        log << "\nstatus: (" << f.stringId << ") " << f.code << "\n" << text << "\n";
        log.flush();
        // An error answers false even when no handler is set, so the check that fired it always
        // ends the run with -2.
        if (error) {
            if (ui.error)
                ui.error(f, text);
            return false;
        }
        warned = true;
        // Without a warn handler nobody can accept the warning, so it stops the run like an error.
        return ui.warn ? ui.warn(f, text) : false;
    };

    // A figure that is not a number compares false against every
    // threshold; it fails its check instead of passing unseen.
    if (!Finite(r.neutralRampBumps) || r.neutralRampBumps > l.neutralRampBumps)
        if (!fire(1, true))
            return -2;
    // The warning range includes its lower limit and excludes its upper one. With the defaults,
    // 11.9 passes, 12 and 29.9 warn, and 30 is an error. A value that is not finite skips this
    // branch and is caught by the next.
    if (Finite(r.shadowClipPercent) && r.shadowClipPercent >= l.shadowClipWarning &&
        r.shadowClipPercent < l.shadowClipError) {
        if (!fire(2, false))
            return -2;
    } else if (!Finite(r.shadowClipPercent) || r.shadowClipPercent >= l.shadowClipError) {
        if (!fire(3, true))
            return -2;
    }
    // Same scheme as for the shadows: with the defaults, 10 up to just under 15 warns and 15 is an
    // error.
    if (Finite(r.highlightClipPercent) && r.highlightClipPercent >= l.highlightClipWarning &&
        r.highlightClipPercent < l.highlightClipError) {
        if (!fire(4, false))
            return -2;
    } else if (!Finite(r.highlightClipPercent) || r.highlightClipPercent >= l.highlightClipError) {
        if (!fire(5, true))
            return -2;
    }
    // A value equal to the limit fails here, 6.0 by default, whereas check 1 lets exactly 4.0
    // bumps pass.
    if (!Finite(r.initialDeltaE) || r.initialDeltaE >= l.initialDeltaE)
        if (!fire(6, true))
            return -2;
    if (!Finite(r.maxInitialDeltaE) || r.maxInitialDeltaE >= l.maxInitialDeltaE)
        if (!fire(7, true))
            return -2;
    // Both ends belong to the accepted range: with the defaults, 1.0 and 100.0 pass.
    if (!Finite(r.averageGamma) || r.averageGamma < l.minAverageGamma || r.averageGamma > l.maxAverageGamma)
        if (!fire(8, true))
            return -2;
    // After an accepted warning the log already holds a status line, so this one is left out.
    if (!warned)
        log << "\nstatus: no warnings or errors\n";
    log.flush();
    return -1;
}

void WriteScanQualityFigures(std::ostream& log, const ScanQualityRecord& r)
{
    ClassicNumbers classic(log);
    log << "Before Profile Creation:\n------------------------\n\n";
    log << "highlight clip percent: " << r.highlightClipPercent << "\n";
    log << "shadow clip percent: " << r.shadowClipPercent << "\n";
    log << "neutral ramp bumps: " << r.neutralRampBumps << "\n";
    log << "initial delta E: " << r.initialDeltaE << "\n";
    log << "maximum initial delta E: " << r.maxInitialDeltaE << "\n";
    log << "average gamma: " << r.averageGamma << "\n";
    log.flush();
}

void WriteScanEvaluationFailure(std::ostream& log, const std::string& text)
{
    // No locale guard is needed here: the id is part of the text and no number is formatted.
    log << "Before Profile Creation:\n------------------------\n\n";
    log << "status: (2111) IDS_ERR_SCAN_NOT_EVALUATED\n" << text << "\n";
    log.flush();
}

void WriteBuildStatistics(std::ostream& log, const BuildStatistics& s)
{
    ClassicNumbers classic(log);
    // Each array holds plain delta E, CMC and 94 in that order; the prefix must end in a space
    // because it is joined directly to the label.
    auto triple = [&](const char* what, const double v[3]) {
        log << what << "delta E: " << v[0] << "\n";
        log << what << "delta E CMC: " << v[1] << "\n";
        log << what << "delta E 94: " << v[2] << "\n\n";
    };
    log << "\nAfter Profile Creation:\n-----------------------\n\n";
    triple("average ", s.average);
    triple("maximum ", s.maximum);
    triple("average in gamut ", s.averageInGamut);
    triple("maximum in gamut ", s.maximumInGamut);
    triple("average out of gamut ", s.averageOutOfGamut);
    triple("maximum out of gamut ", s.maximumOutOfGamut);
    triple("median ", s.median);
    triple("average best 10% ", s.averageBest10);
    triple("average worst 10% ", s.averageWorst10);
    log << "number of in gamut colors: " << s.inGamutCount << "\n";
    log << "number of out of gamut colors: " << s.outOfGamutCount << "\n";
    log.flush();
}
