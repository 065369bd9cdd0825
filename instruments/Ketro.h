#pragma once
// The Norvel Ketro hand-held patch reader (instrument id 7) on the Tintpipe
// library. The user reads a patch with the instrument's button; the driver
// then proves the instrument is its own (a challenge and answer) and asks
// for the Lab values. Calibration runs once per program run.

#include "instruments/SpectroPhotometer.h"
#include "instruments/tintpipe/Tintpipe.h"

#include <cstdint>

class CKetro : public CSpectroPhotometer
{
public:
    explicit CKetro(const InstrumentServices& services = {});
    ~CKetro() override;

    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    int Initialize() override;
    int Calibrate() override;
    int TakeReading(long patchIndex, double* lab) override;
    void SetStopEvent(const CManualResetEvent* event) override;

    int IsCalibrated() override;
    // The calibration dialog's callback: code 2 when it opens, 0 on its
    // timer. Returns 0 to end the dialog with *result (kPromptOk or
    // kPromptCancel), 1 to keep it open.
    virtual int CalibrationStep(int code, int* result);
    // 0, 772 for a reply without L, a or b, or the library's code.
    virtual int ReadLab(double* lab);
    virtual int FlushResponses();
    // 0, 773 when the instrument refuses, or the library's code.
    virtual int Handshake();
    // A ten-digit hex challenge into the seven-character answer; false
    // for a challenge that is not ten hex digits.
    virtual bool ComputeAnswer(const char* challenge, char answer[8]);
    // 0xFFFF when the challenge is not five bytes of hex.
    virtual std::uint16_t DeriveAnswer(const char* challenge);
    virtual void FormatHex16(std::uint16_t value, char out[5]);

    CTintpipe& Library() { return m_library; }
    // Forgets the calibration of this run (tests start from a fresh run).
    static void ForgetCalibration();

    // How long the instrument may take to finish a reading the user started.
    static constexpr int kReadingMs = 10000;

private:
    int SendText(const char* text);
    int Fail(int code);
    // Waits for a message of the code; 0 with its value, 1 when stopped, else a failure code.
    int WaitForMessage(int wanted, int* value, bool bounded);
    void DrainMessages();

    CTintpipe m_library;
    bool m_bOpen = false;
};
