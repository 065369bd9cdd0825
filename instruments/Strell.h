#pragma once
// The Norvel Strell motorised strip reader on the Tintpipe library, in
// reflection (CStrell, instrument id 4 on COM1-COM4) and transmission
// (CStrellT, id 5). A strip is one row of the chart plus a lead patch; the
// driver defines the strip in the instrument, waits until the user has fed
// it and hands its values out patch by patch.

#include "instruments/SpectroPhotometer.h"
#include "instruments/tintpipe/Tintpipe.h"

#include <vector>

// A strip that does not come: the driver gives up waiting after this long
// and says so, rather than waiting unseen for ever.
enum : int {
    kStrellNoStrip = 263,
};
inline constexpr int kStrellStripWaitMs = 300000;

class CStrell : public CSpectroPhotometer
{
public:
    explicit CStrell(const InstrumentServices& services = {});
    ~CStrell() override;

    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    int Calibrate() override;
    int PrepareTarget(int stage) override;
    int InitializeStrip(long patchIndex, volatile int* abandon) override;
    int TakeReading(long patchIndex, double* lab) override;
    void SetStopEvent(const CManualResetEvent* event) override;

    // 0, or a failure code (258 without a chart).
    virtual int SetupStrip(long patchIndex);
    // 0 when the strip was read, 260 when stopped or abandoned, 263 when no
    // strip came within the strip wait, or the library's code.
    virtual int WaitStripRead(volatile int* abandon);

    CTintpipe& Library() { return m_library; }
    int StripPatchCount() const { return m_nStripPatches; }
    int StripState() const { return m_nStripState; }
    int Leader() const { return m_nLeader; }
    bool CalibrationSkipped() const { return m_bSkipped; }

protected:
    // A command with its time-out; false with the library's code kept.
    bool Command(const char* command, int timeoutMs);
    // The reflection calibration: 1, 0 on failure, -1 when skipped.
    int CalibrateReflection();
    // Leader of a strip of `patches` (the row's own count) in rows of perRow.
    virtual int LeaderFor(int patches, int perRow) const;
    // Keeps the code with its text; 0.
    virtual int Fail(int code);
    // Defines the strip set up by SetupStrip in the instrument: 0 or a code.
    virtual int SendStripDefinition(double patchLength, double gap);

    CTintpipe m_library;
    bool m_bOpen = false;
    int m_nStripPatches = 0;            // the strip's patches plus the lead patch
    std::vector<double> m_values;       // m_nStripPatches triples
    int m_nNext = 0;
    int m_nStripState = -1;             // -1 none, 0 full strip, 1 last strip
    int m_nDefinition = 0;
    int m_nLeader = 0;
    bool m_bSkipped = false;
};

class CStrellT : public CStrell
{
public:
    explicit CStrellT(const InstrumentServices& services = {});
    int Calibrate() override;

protected:
    int LeaderFor(int patches, int perRow) const override;
};
