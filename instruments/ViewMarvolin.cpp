/*
 * Drives a serial instrument with text commands and checks the status numbers in its replies. Open
 * tries one baud rate after another until the instrument answers the check and SetUp completes.
 * Calibrate and MeasureYxy then select their filters again before giving their own command.
 * Methods return 1 for success and 0 for failure, and a reply that arrives but doesn't fit is
 * handed to FailReply.
 */
#include "instruments/ViewMarvolin.h"

#include "instruments/HaldenProtocol.h"

#include <cmath>
#include <cstring>
#include <iterator>

CViewMarvolin::~CViewMarvolin()
{
    // Inside a destructor the virtual call resolves to this class's Close, not to an override in a
    // derived class.
    if (m_connected)
        Close();
}

int CViewMarvolin::Exchange(const char* command, char* reply, int lines)
{
    // Every caller's buffer holds kReplySize characters and the terminator.
    return Answered(command, static_cast<int>(std::strlen(command)), reply, kReplySize + 1, kReplySize, lines);
}

int CViewMarvolin::Open(int port, const CManualResetEvent* cancelEvent)
{
    // An open connection counts as success, whatever port is asked for.
    if (m_connected)
        return 1;
    ClearErrorText();
    m_state = kViewStateNone;
    OpenWatch cancel(*this, cancelEvent);
    return ScanRates(port, cancel.Event(), halden::kBaudScan, std::size(halden::kBaudScan), [this] {
        char reply[kReplySize + 1];
        int code = 0;
        // A failed SetUp also moves the scan on to the next rate, just as silence or a wrong code
        // does.
        if (Exchange(halden::kCheck, reply, 3) && ParseReplyInts(reply, 1, 1, &code) && code == 11 && SetUp())
            return RateResult::Found;
        return RateResult::NextRate;
    });
}

int CViewMarvolin::SetUp()
{
    char reply[kReplySize + 1];
    // Preset to -1 so that a number the parser leaves unfilled can't pass for status 0.
    int v[2] = {-1, -1};
    if (!Exchange(halden::kIdentify, reply, 5))
        return 0;
    if (!ParseReplyInts(reply, 27, 1, v) || v[0] != 2)
        return FailReply(halden::kIdentify, reply), 0;
    v[0] = v[1] = -1;
    if (!Exchange(halden::kMeasureMode, reply, 5))
        return 0;
    if (!ParseReplyInts(reply, 1, 2, v) || v[0] != 31 || v[1] != 0)
        return FailReply(halden::kMeasureMode, reply), 0;
    if (!Exchange(halden::kFilterTransmissive, reply, 4))
        return 0;
    v[0] = v[1] = -1;
    if (!Exchange(halden::kOutputFormat, reply, 5))
        return 0;
    if (!ParseReplyInts(reply, 1, 2, v) || (v[0] != 31 && v[0] != 37) || v[1] != 0)
        return FailReply(halden::kOutputFormat, reply), 0;
    return 1;
}

int CViewMarvolin::Close()
{
    DeleteChannel();
    m_connected = 0;
    return 1;
}

int CViewMarvolin::Calibrate()
{
    ClearErrorText();
    char reply[kReplySize + 1];
    if (!Exchange(halden::kFilterTransmissive, reply, 3) || !Exchange(halden::kCalibrateEmission, reply, 3))
        return 0;
    int v[2] = {-1, -1};
    // Status 52 is the instrument's note that it calibrated on its own tile.
    if (ParseReplyInts(reply, 1, 2, v) && v[0] == 37 && (v[1] == 0 || v[1] == 52))
        return 1;
    FailReply(halden::kCalibrateEmission, reply);
    return 0;
}

int CViewMarvolin::ParseYxy(const char* reply, double values[3])
{
    int code = 0;
    if (!reply || !ParseReplyInts(reply, 1, 1, &code) || code != halden::kReadingCode)
        return 0;
    values[0] = values[1] = values[2] = kMissing;
    // A missing or non-number token stays at the preset; a non-finite or
    // out-of-range one fails the whole reply.
    if (!ParseReplyDoubles(reply, 4, 3, values))
        return 0;
    // kMissing (-100000) lies below kLowest (-500), so this test also catches a token that was
    // missing. A slightly negative value such as -0.5 passes.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(values[i]) || values[i] < kLowest)
            return 0;
    return 1;
}

int CViewMarvolin::MeasureYxy(_viewReading& reading)
{
    ClearErrorText();
    char reply[kReplySize + 1];
    if (!Exchange(halden::kFilterTransmissive, reply, 4) || !Exchange(halden::kFilterEmission, reply, 4))
        return 0;
    int v[2] = {-1, -1};
    if (!Exchange(halden::kMeasure, reply, 5))
        return 0;
    if (!ParseReplyInts(reply, 1, 2, v) || v[0] != 37 || v[1] != 0)
        return FailReply(halden::kMeasure, reply), 0;
    double values[3];
    if (!Exchange(halden::kFetchEmission, reply, 5))
        return 0;
    if (!ParseYxy(reply, values)) {
        FailReply(halden::kFetchEmission, reply);
        return 0;
    }
    // reading is written after every check has passed, so a failed measurement leaves the caller's
    // record as it was.
    reading.x = values[0];
    reading.y = values[1];
    // Luminance goes from candelas per square metre to foot-lamberts, about 3.426 to one, so 342.6
    // becomes roughly 100. x and y are ratios and need no conversion.
    reading.Y = values[2] / kCandelasPerFootLambert;
    return 1;
}
