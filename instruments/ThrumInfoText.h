#pragma once
// The texts of the THRUM status window, made from what the driver holds:
// calibration state, battery, the stored target, its part, the strips
// measured and the missing ones. No wx: the window hands in its string
// loader (string-table id to text) and shows the results.

#include "instruments/Vansa.h"

#include <functional>
#include <string>

using StringLoader = std::function<std::string(unsigned id)>;

// Current when the calibration lies 0 to 86400 s back (a time in the
// future, or 0 after a failed calibration, is expired).
bool IsThrumCalibrationCurrent(long long now, long long calibratedAt);
// "%d%%" for 0-100, else "Unknown".
std::string ThrumBatteryText(int level, const StringLoader& load);
// The stored target by colour type and patch count ("None" without one);
// a two-part target gets "/<page total>" or, when it does not match, "/Unknown".
std::string ThrumTargetText(const VansaTargetTable& table, bool matches, long pageTotal, const StringLoader& load);
// "(Part %d of %d)" for a two-part target, else empty.
std::string ThrumPartText(const VansaTargetTable& table, const StringLoader& load);
// "%d/%d strips", or "None" without a target.
std::string ThrumStripsText(const VansaTargetTable& table, const StringLoader& load);
// "(Missing: 1,2,...,12... )" (at most twelve numbers), "All strips
// measured." or empty without a target. firstPartStrips is added to the
// numbers in the second part of a two-part target.
std::string ThrumMissingText(const VansaTargetTable& table, long firstPartStrips, const StringLoader& load);

// A string-table format with its "%d" (and one "%s") filled in order and
// "%%" made "%"; any other '%' stays as it is.
std::string FormatTableText(const std::string& format, std::initializer_list<long> numbers, const std::string& text = {});
