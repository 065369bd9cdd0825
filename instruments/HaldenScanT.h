#pragma once
// The Marvotab in its transmissive form (instrument id 2): the user lays
// each transparent patch over the lamp and the driver measures it; after a
// set number of readings it leads the user through a recalibration. The
// lamp's warm-up (15 s) and the calibration (4 s) wait on the driver's
// clock and end early on a stop.

#include "instruments/HaldenDriver.h"

#include <chrono>

class CHaldenScanT : public CHaldenDriver
{
public:
    explicit CHaldenScanT(const InstrumentServices& services = {});
    ~CHaldenScanT() override;

    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    int Initialize() override;
    int Calibrate() override;
    int UserResponded(int* answer) override;
    int TakeReading(long patchIndex, double* lab) override;
    void SetPage(int page) override;

    // Readings between two calibrations ("HaldenScanCalFreq"), 1..10000.
    void SetCalibrationInterval(int readings) override;
    int GetCalibrationInterval() const { return m_nCalFreq; }
    int GetReadingCount() const { return m_nReadingCount; }

    static constexpr std::chrono::milliseconds kLampWait{15000};
    static constexpr std::chrono::milliseconds kCalibrationWait{4000};

private:
    int m_nCalFreq = 10;
};

// The marker of a value that was not read.
inline constexpr double kUnreadValue = -10000.0;
