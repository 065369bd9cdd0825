/*
 * Puts a C call interface over one process-wide sensor object. Attaching sets the sensor, an open
 * call marks it open, and the measuring calls work only while that mark stands. The shared state
 * changes under one lock, but the sensor itself is called through a copied pointer with the lock
 * free, so a long measurement holds up neither a close nor a new cancel.
 */
#include "instruments/libs/dravix/Dravix.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;
std::shared_ptr<IDravixSensor> g_sensor;
const void* g_cancel = nullptr;
bool g_open = false;

std::shared_ptr<IDravixSensor> Sensor()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_sensor;
}

// The return value and *status agree: 0 when a sensor was found, 1 when not. A failed open also
// clears the open mark of an earlier one.
int Open(int where, char* text, int* status)
{
    if (status)
        *status = 0;
    auto sensor = Sensor();
    const bool found = sensor && sensor->Open(where);
    if (text)
        std::snprintf(text, kDravixTextSize, "%s", found ? "Quarel display sensor" : "no sensor");
    std::lock_guard<std::mutex> guard(g_lock);
    g_open = found;
    if (!found && status)
        *status = 1;
    return found ? 0 : 1;
}

// The open sensor and the cancel its waits watch; false when none is open.
bool OpenSensor(std::shared_ptr<IDravixSensor>* sensor, const void** cancel)
{
    std::lock_guard<std::mutex> guard(g_lock);
    *sensor = g_sensor;
    *cancel = g_cancel;
    return g_open && *sensor;
}

// Answers 2 when no sensor is open and 3 when the reading fails; both leave the outputs as they
// were. Each output may be null.
int Measure(int kind, double* Y, double* x, double* y)
{
    std::shared_ptr<IDravixSensor> sensor;
    const void* cancel = nullptr;
    if (!OpenSensor(&sensor, &cancel))
        return 2;
    DravixReading reading;
    if (!sensor->Measure(kind, cancel, &reading))
        return 3;
    if (Y)
        *Y = reading.Y;
    if (x)
        *x = reading.x;
    if (y)
        *y = reading.y;
    return 0;
}

} // namespace

// Clears the open mark, so a newly attached sensor needs its own open call before it measures.
void DravixAttachSensor(std::shared_ptr<IDravixSensor> sensor)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_sensor = std::move(sensor);
    g_open = false;
}

void DravixSetCancel(const void* cancel)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_cancel = cancel;
}

extern "C" {

int _dravixOpenUSBChroma(char* text, int* status)
{
    return Open(0, text, status);
}

int _dravixOpenSerialChroma(unsigned short port, char* text, int* status)
{
    // Port 0 would mean USB in Open, so it is refused here like other numbers, before the open
    // mark is touched.
    if (port != 1 && port != 2) {
        if (status)
            *status = 1;
        return 1;
    }
    return Open(port, text, status);
}

void _dravixCloseSerialChroma()
{
    _dravixCloseCalibrator();
}

void _dravixGetIntegrationTime(double* time)
{
    auto sensor = Sensor();
    if (time)
        *time = sensor ? sensor->IntegrationTime() : 0.0;
}

unsigned short _dravixGetCalibratorType()
{
    auto sensor = Sensor();
    return sensor ? sensor->CalibratorType() : 0;
}

void _dravixCloseCalibrator()
{
    auto sensor = Sensor();
    {
        // The mark goes first: a measurement that starts from now on gets 2 instead of reaching a
        // sensor being closed.
        std::lock_guard<std::mutex> guard(g_lock);
        g_open = false;
    }
    if (sensor)
        sensor->Close();
}

int _dravixMeasureYxy(int, double* Y, double* x, double* y)
{
    return Measure(0, Y, x, y);
}

void _dravixSetLCDTargetTime(double time)
{
    if (auto sensor = Sensor())
        sensor->SetLcdTargetTime(time);
}

void _dravixGetLCDTargetTime(double* time)
{
    auto sensor = Sensor();
    if (time)
        *time = sensor ? sensor->LcdTargetTime() : 0.0;
}

int _dravixAutoMeasureYxy(int, double* Y, double* x, double* y)
{
    return Measure(1, Y, x, y);
}

int _dravixSetChromaDarkCurrent()
{
    std::shared_ptr<IDravixSensor> sensor;
    const void* cancel = nullptr;
    if (!OpenSensor(&sensor, &cancel))
        return 2;
    return sensor->MeasureDarkCurrent(cancel) ? 0 : 3;
}

int _dravixDarkMeasureYxy(int, int, int, int, int, double* Y, double* x, double* y)
{
    return Measure(2, Y, x, y);
}

} // extern "C"
