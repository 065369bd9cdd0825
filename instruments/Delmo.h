#pragma once
// The Delmo display colorimeter on a serial port: a short ASCII command set
// ended by CR, found by a search over five baud rates and its banner.

#include "instruments/SerialViewDevice.h"

// Reads the "Y<lum> ... x<x> ... y<y>" measuring reply: each letter is
// searched after the previous one and its number read right after it (blanks
// allowed). 1 with the three values (luminance as sent); 0 when a letter or
// a number is missing or a number is not finite.
int ParseDelmoYxy(const char* reply, double* luminance, double* x, double* y);

class CDelmo : public CSerialViewDevice
{
public:
    using CSerialViewDevice::CSerialViewDevice;
    ~CDelmo() override;
    int Open(int port, const CManualResetEvent* cancelEvent) override;
    int Close() override;
    int Calibrate() override;
    int MeasureYxy(_viewReading& reading) override;

    // Writes command (length bytes) and reads one line of at most size
    // characters into reply (size + 1 bytes); 1 when both worked.
    virtual int Exchange(const char* command, int length, char* reply, unsigned size, int lines);
    virtual int SetUp();

    static constexpr int kBaudRates[] = {9600, 19200, 4800, 2400, 1200};
    static constexpr char kBanner[] = ">Norvel Delmo";

protected:
    const char* InstrumentName() const override { return "Delmo"; }
    // Exchange with silence counted as no answer.
    int Must(const char* command, char* reply, unsigned size, int lines);
};
