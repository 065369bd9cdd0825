#pragma once
// Dravix: the library of the maker's display colorimeter, linked by name.
// Its calls keep the library's contract: 0 means success where a result is
// relied on. The sensor itself is reached through an attached sensor object
// (the simulated one, or none: then no sensor is ever found).

#include <memory>

struct DravixReading
{
    double Y = 0.0, x = 0.0, y = 0.0;
};

// What stands behind the library. Where: 0 USB, 1 COM1, 2 COM2. The type
// of a sensor that is not open is 0.
class IDravixSensor
{
public:
    virtual ~IDravixSensor() = default;
    virtual bool Open(int where) = 0;
    virtual void Close() = 0;
    virtual unsigned short CalibratorType() = 0;
    virtual double IntegrationTime() = 0;
    // kind: 0 a plain reading, 1 the automatic (LCD) reading, 2 a dark reading.
    virtual bool Measure(int kind, const void* cancel, DravixReading* reading) = 0;
    virtual bool MeasureDarkCurrent(const void* cancel) = 0;
    virtual void SetLcdTargetTime(double seconds) = 0;
    virtual double LcdTargetTime() = 0;
};

extern "C" {
int _dravixOpenUSBChroma(char* text, int* status);
int _dravixOpenSerialChroma(unsigned short port, char* text, int* status);
void _dravixCloseSerialChroma();
void _dravixGetIntegrationTime(double* time);
unsigned short _dravixGetCalibratorType();
void _dravixCloseCalibrator();
int _dravixMeasureYxy(int flags, double* Y, double* x, double* y);
void _dravixSetLCDTargetTime(double time);
void _dravixGetLCDTargetTime(double* time);
int _dravixAutoMeasureYxy(int flags, double* Y, double* x, double* y);
int _dravixSetChromaDarkCurrent();
int _dravixDarkMeasureYxy(int flags, int a, int b, int c, int d, double* Y, double* x, double* y);
}

// The text buffer the open calls fill.
inline constexpr int kDravixTextSize = 260;

// Attaches the sensor behind the library (null: none); process-wide.
void DravixAttachSensor(std::shared_ptr<IDravixSensor> sensor);
// The cancel (a CManualResetEvent) the library's waits watch; null: none.
void DravixSetCancel(const void* cancel);
