#pragma once
// printf and scanf-style number conversions in the "C" locale, whatever
// locale the program runs in: the files we write must read back the same on
// every machine.

#include <cstdint>
#include <string>

std::string FormatCLocale(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Each skips leading white space and converts the longest number prefix, as
// scanf does; *end (optional) is where the number stopped. False when no
// number is there or it does not fit the type.
bool ScanCDouble(const char* text, double& out, const char** end = nullptr);
bool ScanCFloat(const char* text, float& out, const char** end = nullptr);
// "%i": a leading 0x reads hexadecimal, a leading 0 octal.
bool ScanCInt(const char* text, std::int32_t& out, const char** end = nullptr);
// "%d": decimal only.
bool ScanCDecimal(const char* text, std::int32_t& out, const char** end = nullptr);
// "%u".
bool ScanCUInt(const char* text, std::uint32_t& out, const char** end = nullptr);
