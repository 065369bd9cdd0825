/*
 * Finds a display sensor through the Dravix library, checks its calibrator type and takes Yxy
 * readings with it. Open runs Search, and the measuring methods pass each library code through
 * Result, which keeps the error text and returns 1 or 0. The library holds one cancel event at a
 * time, so the methods that measure set it to their own driver's event first. The LCD target time
 * is recorded for the whole process, not per object.
 */
#include "instruments/QuarelSensor.h"

#include "instruments/libs/dravix/Dravix.h"

#include <atomic>
#include <string>

namespace {

// Set once per mode for the whole process; several sensor threads may
// have made drivers over a session, so the record is atomic.
std::atomic<bool> g_targetTimeSet{false};
// Counts only while g_targetTimeSet is true; 0 is merely its reset value.
std::atomic<int> g_targetTimeMode{0};

// The search both forms share; 1 when a sensor of the type was opened.
int Search(const CManualResetEvent* cancel, unsigned short type, std::string* error)
{
    DravixSetCancel(cancel);
    // Starts as a failure, so a stop before the first attempt is not taken for an opened sensor.
    int last = 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (IsEventSet(cancel))
            break;
        char text[kDravixTextSize] = {};
        int status = 0;
        if (attempt == 0) {
            last = _dravixOpenUSBChroma(text, &status);
        } else {
            // The attempt number doubles as the port number: 1 for COM1, 2 for COM2.
            last = _dravixOpenSerialChroma(static_cast<unsigned short>(attempt), text, &status);
            if (last != 0)
                _dravixCloseSerialChroma();
        }
        if (last == 0) {
            double integration = 0.0;
            _dravixGetIntegrationTime(&integration);
            break;
        }
        if (IsEventSet(cancel))
            break;
    }
    const unsigned short found = _dravixGetCalibratorType();
    // A sensor that opened but has another type is closed again, and last == 0 tells that case
    // from finding none, so the error can name both types.
    if (found != type) {
        _dravixCloseCalibrator();
        if (last == 0)
            *error = "Quarel sensor: the sensor found is of type " + std::to_string(found) + ", not " +
                     std::to_string(type);
        else
            *error = IsEventSet(cancel) ? "Quarel sensor: the search was stopped"
                                        : "Quarel sensor: no sensor was found on USB, COM1 or COM2";
        return 0;
    }
    if (last != 0) {
        _dravixCloseCalibrator();
        *error = "Quarel sensor: no sensor was found on USB, COM1 or COM2";
        return 0;
    }
    return 1;
}

} // namespace

CDravixViewDevice::~CDravixViewDevice()
{
    if (m_connected)
        Close();
    // The library must not watch this driver's cancel once it is gone.
    DravixSetCancel(nullptr);
}

int CDravixViewDevice::Open(int, const CManualResetEvent* cancelEvent)
{
    if (m_connected)
        return 1;
    ClearErrorText();
    std::string error;
    {
        // The watch lives only for the search. After the block the library is pointed at the
        // driver's own cancel event, so that it does not keep the watch's.
        OpenWatch cancel(*this, cancelEvent);
        m_connected = Search(cancel.Event(), m_type, &error);
    }
    SetErrorText(error);
    DravixSetCancel(CancelEvent());
    return m_connected;
}

int CDravixViewDevice::Close()
{
    _dravixCloseCalibrator();
    m_connected = 0;
    return 1;
}

// For example, code 5 with "the reading" gives "Quarel sensor: the reading failed (code 5)".
int CDravixViewDevice::Result(int code, const char* what)
{
    if (code == 0) {
        ClearErrorText();
        return 1;
    }
    SetErrorText(std::string("Quarel sensor: ") + what + " failed (code " + std::to_string(code) + ")");
    return 0;
}

int CQuarelSensor::MeasureYxy(_viewReading& reading)
{
    // Set again for each reading, because another driver's opening, reading or destruction may
    // have replaced or cleared the event since.
    DravixSetCancel(CancelEvent());
    return Result(_dravixMeasureYxy(0, &reading.Y, &reading.x, &reading.y), "the reading");
}

int CQuarelSensorL::MeasureYxy(_viewReading& reading)
{
    DravixSetCancel(CancelEvent());
    const int mode = m_mode;
    // The target time is sent only on the first reading or when the mode differs from the recorded
    // one: 1.0 for LCD, 2.0 for CRT. Another mode is recorded without changing the library's
    // setting.
    if (!g_targetTimeSet.load() || g_targetTimeMode.load() != mode) {
        if (mode == kViewModeLcd)
            _dravixSetLCDTargetTime(1.0);
        else if (mode == kViewModeCrt)
            _dravixSetLCDTargetTime(2.0);
        g_targetTimeMode.store(mode);
        g_targetTimeSet.store(true);
    }
    double target = 0.0;
    _dravixGetLCDTargetTime(&target);
    return Result(_dravixAutoMeasureYxy(0, &reading.Y, &reading.x, &reading.y), "the reading");
}

int CQuarelSensorL::Calibrate()
{
    DravixSetCancel(CancelEvent());
    return Result(_dravixSetChromaDarkCurrent(), "the dark-current measurement");
}

int CQuarelSensorL::MeasureDark(_viewReading& reading)
{
    DravixSetCancel(CancelEvent());
    return Result(_dravixDarkMeasureYxy(0, 1, 1, 1, 1, &reading.Y, &reading.x, &reading.y), "the dark reading");
}

bool CQuarelSensorL::TargetTimeSet()
{
    return g_targetTimeSet.load();
}

int CQuarelSensorL::TargetTimeMode()
{
    return g_targetTimeMode.load();
}

// Clears only the record, not the library's setting; the next MeasureYxy of the LCD form then goes
// through the target time step again.
void CQuarelSensorL::ForgetTargetTime()
{
    g_targetTimeSet.store(false);
    g_targetTimeMode.store(0);
}
