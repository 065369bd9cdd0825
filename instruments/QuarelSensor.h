#pragma once
// The maker's own display colorimeter through the Dravix library: found on
// USB, then COM1, then COM2; the LCD form sets the library's LCD target time
// for the display type and also measures the dark current and a dark
// reading.

#include "instruments/ViewDevice.h"

class CQuarelSensor : public CViewDevice
{
public:
    using CViewDevice::CViewDevice;
    ~CQuarelSensor() override;
    int Open(int port, const CManualResetEvent* cancelEvent) override;
    int Close() override;
    int MeasureYxy(_viewReading& reading) override;

    static constexpr unsigned short kCalibratorType = 4;
};

class CQuarelSensorL : public CViewDevice
{
public:
    using CViewDevice::CViewDevice;
    ~CQuarelSensorL() override;
    int Open(int port, const CManualResetEvent* cancelEvent) override;
    int Close() override;
    int MeasureYxy(_viewReading& reading) override;
    // The dark-current measurement. It runs on the sensor thread, so it
    // leaves the cursor to whoever waits for it.
    int Calibrate() override;
    int MeasureDark(_viewReading& reading);

    static constexpr unsigned short kCalibratorType = 9;
    // The process-wide record of the LCD target time: whether it was set,
    // and for which mode. Tests start from a fresh process state.
    static bool TargetTimeSet();
    static int TargetTimeMode();
    static void ForgetTargetTime();
};
