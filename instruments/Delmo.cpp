/*
 * Talks to a display colorimeter over a serial line in short commands ended by CR. Open tries the
 * rates of kBaudRates until the instrument sends its banner and SetUp succeeds, MeasureYxy asks
 * for a reading and has ParseDelmoYxy pick out its three numbers, and Close sends a last command
 * before it gives up the channel. Commands whose answer is ignored or examined separately go
 * through Exchange; those for which silence is a failure go through Must.
 */
#include "instruments/Delmo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// The number right after text[at] (blanks skipped, as "%lf" does).
bool NumberAfter(const char* at, double* value)
{
    const char* start = at + 1;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    // strtod leaves end at start when it finds no number, and it accepts "inf" and "nan", which
    // isfinite turns away.
    if (end == start || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace

int ParseDelmoYxy(const char* reply, double* luminance, double* x, double* y)
{
    if (!reply || !luminance || !x || !y)
        return 0;
    const char* pY = std::strchr(reply, 'Y');
    if (!pY || !NumberAfter(pY, luminance))
        return 0;
    // Searching on from the last letter enforces the order: "Y 34.26 x 0.31 y 0.33" gives 34.26,
    // 0.31 and 0.33, while a reply with its only y before the x fails.
    const char* px = std::strchr(pY + 1, 'x');
    if (!px || !NumberAfter(px, x))
        return 0;
    const char* py = std::strchr(px + 1, 'y');
    if (!py || !NumberAfter(py, y))
        return 0;
    return 1;
}

CDelmo::~CDelmo()
{
    if (m_connected)
        Close();
    // A Close that got no answer leaves the channel in place, so it is released here in either
    // case.
    DeleteChannel();
}

int CDelmo::Exchange(const char* command, int length, char* reply, unsigned size, int lines)
{
    return ExchangeLine(command, length, reply, size + 1, size, lines);
}

int CDelmo::Must(const char* command, char* reply, unsigned size, int lines)
{
    return Answered(command, static_cast<int>(std::strlen(command)), reply, size + 1, size, lines);
}

int CDelmo::Open(int port, const CManualResetEvent* cancelEvent)
{
    if (m_connected)
        return 1;
    ClearErrorText();
    m_state = kViewStateNone;
    OpenWatch cancel(*this, cancelEvent);
    return ScanRates(port, cancel.Event(), kBaudRates, std::size(kBaudRates), [this] {
        char reply[16];
        // A port that cannot be written (or that hangs up) ends the search.
        if (!Exchange("RI\r", 3, reply, 3, 3))
            return RateResult::Stop;
        if (!Exchange("SV\r", 3, reply, 13, 2))
            return RateResult::NextRate;
        // The banner's first 12 characters identify it; the 13th varies.
        if (std::strncmp(reply, kBanner, 12) != 0) {
            if (!LastReplySilent())
                FailReply("SV", reply);
            return RateResult::NextRate;
        }
        // A matching banner is not enough: when SetUp fails, the search moves on to the next rate.
        return SetUp() ? RateResult::Found : RateResult::NextRate;
    });
}

int CDelmo::SetUp()
{
    char reply[8];
    Exchange("CE\r", 3, reply, 3, 3); // its answer does not matter
    return Must("EFC\r", reply, 3, 3) && Must("DPB\r", reply, 3, 3) ? 1 : 0;
}

int CDelmo::Close()
{
    ClearErrorText();
    char reply[8];
    if (!Must("EPB\r", reply, 3, 3))
        return 0; // the channel stays, so a later Close can try again
    DeleteChannel();
    m_connected = 0;
    return 1;
}

int CDelmo::Calibrate()
{
    ClearErrorText();
    char reply[8];
    return Must("CO\r", reply, 3, 3);
}

int CDelmo::MeasureYxy(_viewReading& reading)
{
    ClearErrorText();
    char reply[201];
    Exchange("CE\r", 3, reply, 4, 3); // not checked
    if (!Must("0301RM\r", reply, 200, 3))
        return 0;
    double luminance = 0, x = 0, y = 0;
    if (!ParseDelmoYxy(reply, &luminance, &x, &y)) {
        FailReply("0301RM", reply);
        return 0;
    }
    // The reading is written only after the whole reply has parsed, so a failure leaves the
    // caller's values as they were.
    reading.Y = luminance / kCandelasPerFootLambert;
    reading.x = x;
    reading.y = y;
    return 1;
}
