#pragma once
// The Marvolin spot spectrophotometer held against a display: the Halden
// serial protocol's emission commands, its x, y, Y answer turned into a
// display reading. The driver of every display instrument id no other
// driver claims.

#include "instruments/SerialViewDevice.h"

class CViewMarvolin : public CSerialViewDevice
{
public:
    using CSerialViewDevice::CSerialViewDevice;
    ~CViewMarvolin() override;
    int Open(int port, const CManualResetEvent* cancelEvent) override;
    int Close() override;
    int Calibrate() override;
    int MeasureYxy(_viewReading& reading) override;

    // Every reply is read with this size.
    static constexpr unsigned kReplySize = 200;
    // Preset of each reading number; a value below kLowest fails the reading.
    static constexpr double kMissing = -100000.0, kLowest = -500.0;

    virtual int Exchange(const char* command, char* reply, int lines);
    virtual int SetUp();
    // Token 1 must be 187; tokens 4, 5 and 6 (x, y, Y) go to values.
    virtual int ParseYxy(const char* reply, double values[3]);

protected:
    const char* InstrumentName() const override { return "Marvolin"; }
};
