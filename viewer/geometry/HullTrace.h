#pragma once
// Optional destination of the hull builders' trace lines. Off unless a
// caller sets a sink; the sink receives each formatted piece of text.

#include <functional>
#include <string>

using HullTraceSink = std::function<void(const std::string& text)>;

// Replaces the sink (an empty function turns tracing off).
void SetHullTraceSink(HullTraceSink sink);
bool HullTraceEnabled();
void HullTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
