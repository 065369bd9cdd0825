/*
 * Drops libtiff's warnings and keeps its latest error per thread while a guard lives. The handlers
 * are shared by the process, so nested guards must end in reverse order.
 */
#include "input/imageformats/TiffMessages.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace {

thread_local std::string t_lastError;

void KeepError(const char* module, const char* fmt, va_list ap)
{
    // Longer messages are cut to 511 characters.
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    t_lastError = module && *module ? std::string(module) + ": " + text : std::string(text);
}

} // namespace

TiffMessageGuard::TiffMessageGuard()
{
    m_previousError = TIFFSetErrorHandler(KeepError);
    m_previousWarning = TIFFSetWarningHandler(nullptr);
}

TiffMessageGuard::~TiffMessageGuard()
{
    TIFFSetErrorHandler(m_previousError);
    TIFFSetWarningHandler(m_previousWarning);
}

std::string TiffMessageGuard::LastError() { return t_lastError; }

void TiffMessageGuard::ClearLastError() { t_lastError.clear(); }
