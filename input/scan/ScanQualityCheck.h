#pragma once
// The scan quality check of the crop page and the scanner data log: the
// engine's quality figures against the "ScanLimits" thresholds, eight checks
// in a fixed order, and the plain-text log "ScannerData.rtf" that records the
// figures, every check that fired and, after a build, the profile's accuracy.

#include "engine/CmsInterfaces.h"

#include <functional>
#include <ostream>
#include <string>

// Thresholds with their defaults; the gamma pair is the one of the target's
// kind (the transparency keys for transparent classes).
struct ScanLimits
{
    double highlightClipWarning = 10.0;
    double highlightClipError = 15.0;
    double shadowClipWarning = 12.0;
    double shadowClipError = 30.0;
    double neutralRampBumps = 4.0;
    double initialDeltaE = 6.0;
    double maxInitialDeltaE = 40.0;
    double minAverageGamma = 1.0;
    double maxAverageGamma = 100.0;
};

// One check that fired: its message id (the camera's or the scanner's) and
// the code written beside it in the log.
struct ScanCheckFinding
{
    int check = 0; // 1-8
    bool error = false;
    unsigned stringId = 0;
    const char* code = "";
};

// What the page shows: the message text of a string id; a warning answers
// whether to go on (Continue), an error is only shown.
struct ScanCheckUi
{
    std::function<std::string(unsigned stringId)> text;
    std::function<bool(const ScanCheckFinding&, const std::string& text)> warn;
    std::function<void(const ScanCheckFinding&, const std::string& text)> error;
};

// Runs the checks in order: the first error ends them, a warning the user
// accepts lets them go on (and skips the error check of the same figure).
// Every check that fires is logged with its status line; a figure that is
// not a finite number fails its check. Answers -1 (go on) or -2 (stay).
int RunScanQualityChecks(const ScanQualityRecord& record, const ScanLimits& limits, bool camera, std::ostream& log,
                         const ScanCheckUi& ui);

// "Before Profile Creation:" and the six figures.
void WriteScanQualityFigures(std::ostream& log, const ScanQualityRecord& record);
// A scan that could not be evaluated: the heading and the status line of
// message 2111 with its text.
void WriteScanEvaluationFailure(std::ostream& log, const std::string& text);
// "After Profile Creation:" and the build's statistics.
void WriteBuildStatistics(std::ostream& log, const BuildStatistics& stats);
