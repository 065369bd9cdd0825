#pragma once
// The maker's own display colorimeter through the Dravix library: found on
// USB, then COM1, then COM2; the LCD form sets the library's LCD target time
// for the display type and also measures the dark current and a dark
// reading.

#include "instruments/ViewDevice.h"

// The search and closing both forms share; they differ in the calibrator
// type they accept.
class CDravixViewDevice : public CViewDevice
{
public:
    ~CDravixViewDevice() override;
    // The port is not used: the sensor is looked for on USB, COM1, COM2.
    int Open(int port, const CManualResetEvent* cancelEvent) override;
    int Close() override;

protected:
    CDravixViewDevice(const InstrumentServices& services, unsigned short type)
        : CViewDevice(services), m_type(type)
    {
    }
    // Keeps the failure text of a library result (0 = success); 1 or 0.
    int Result(int code, const char* what);

private:
    const unsigned short m_type;
};

class CQuarelSensor : public CDravixViewDevice
{
public:
    explicit CQuarelSensor(const InstrumentServices& services = {})
        : CDravixViewDevice(services, kCalibratorType)
    {
    }
    int MeasureYxy(_viewReading& reading) override;

    static constexpr unsigned short kCalibratorType = 4;
};

class CQuarelSensorL : public CDravixViewDevice
{
public:
    explicit CQuarelSensorL(const InstrumentServices& services = {})
        : CDravixViewDevice(services, kCalibratorType)
    {
    }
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
