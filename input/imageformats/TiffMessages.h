#pragma once
// Silences libtiff's process-wide warning and error handlers for the life of
// the guard and restores the previous ones afterwards. Errors are not shown
// but kept, so the caller can still put libtiff's own words in its message.

#include <cstdarg>
#include <string>

class TiffMessageGuard
{
public:
    TiffMessageGuard();
    ~TiffMessageGuard();
    TiffMessageGuard(const TiffMessageGuard&) = delete;
    TiffMessageGuard& operator=(const TiffMessageGuard&) = delete;

    // The last error libtiff reported on this thread while silenced
    // (module: text), or empty.
    static std::string LastError();
    static void ClearLastError();

private:
    using Handler = void (*)(const char*, const char*, va_list);
    Handler m_previousError;
    Handler m_previousWarning;
};
