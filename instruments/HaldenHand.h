#pragma once
// The Marvolin spot instrument on a serial port (instrument id 3): the user
// puts it on each patch and presses its button; the driver waits for the
// measurement and fetches it. It asks for a calibration before first use
// and before every hundredth reading.

#include "instruments/HaldenDriver.h"

#include <chrono>

class CHaldenHand : public CHaldenDriver
{
public:
    explicit CHaldenHand(const InstrumentServices& services = {});
    ~CHaldenHand() override;

    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    int Initialize() override;
    int Calibrate() override;
    int TakeReading(long patchIndex, double* lab) override;

    virtual int CheckAnswer(int code, int status);
    virtual int CheckTableAnswer(int code, int second, int third);
    // Reading reply into three values: 1, or 0 when the code is not 187 or a value is missing.
    virtual int ParseReading(const char* reply, double* values);

    int GetReadingCount() const { return m_nReadingCount; }

    // Pause between two "; 7" polls while waiting for the user's press.
    static constexpr std::chrono::milliseconds kPollPause{50};
    // Dialog and picture of the calibration prompt.
    enum { kCalibrateDialog = 575, kCalibratePicture = 135 };
};
