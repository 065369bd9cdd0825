#pragma once
// The interface behind which every instrument that measures printed target
// patches is driven (tables, strip readers, hand-held spot instruments). A
// reading page makes one driver for the chosen instrument, drives it on its
// measuring thread and deletes it there.
//
// Results: 1 success, 0 failure with the reason in GetErrorCode (0 = none)
// and, in words, GetErrorText. The page's stop and hold events are only
// watched; a set stop makes every wait of a driver give up.

#include "instruments/InstrumentServices.h"
#include "instruments/PatchChart.h"
#include "platform/ManualResetEvent.h"

#include <string>

class IPageScanner;

class CSpectroPhotometer
{
public:
    explicit CSpectroPhotometer(const InstrumentServices& services = {});
    virtual ~CSpectroPhotometer();
    CSpectroPhotometer(const CSpectroPhotometer&) = delete;
    CSpectroPhotometer& operator=(const CSpectroPhotometer&) = delete;

    virtual void SetContext(int context);
    virtual void SetTarget(const IPatchChart* chart);
    virtual void SetStopEvent(const CManualResetEvent* event);
    virtual void SetHoldEvent(const CManualResetEvent* event);
    // 1-based page of the target being read.
    virtual void SetPage(int page);
    // Port number (1 = COM1), rate, parity ('N' ...), data and stop bits.
    virtual int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) = 0;
    virtual int Initialize();
    virtual int Calibrate() = 0;
    virtual int IsTable();
    virtual int CanReadSpots();
    virtual int CanReadStrips();
    // Stage 0..3: 0 failure, -1 cancelled by the user, other values go on.
    virtual int PrepareTarget(int stage);
    virtual int UserResponded(int* answer);
    virtual int InitializeStrip(long patchIndex, volatile int* abandon);
    // 1 strips, 2 single patches.
    virtual int SetReadtype(int type);
    virtual int TakeReading(long patchIndex, double* lab) = 0;
    virtual int GetErrorCode();
    virtual int IsStopRequested();
    virtual int IsHeld();
    // What went wrong in words (the device and the cause), empty when
    // nothing did; shown with the reading page's own message.
    virtual std::string GetErrorText();

    // What the measuring thread asks of every instrument; a driver without
    // the feature keeps the default (nothing to set, nothing to report).
    // Scan speed of a strip reader: averaging and missed counts.
    virtual void SetScanSpeed(int averaging, int missed);
    // Measurements taken on each patch of a table that averages them.
    virtual void SetReadingsPerPatch(int count);
    // Readings between recalibrations of a transmissive table.
    virtual void SetCalibrationInterval(int readings);
    // 0 when the instrument knows it needs calibrating before it reads.
    virtual int IsCalibrated();
    // False when the instrument cannot tell whether it sits on its base.
    virtual bool IsOnBase(bool* onBase);
    // Puts the process priority raised for reading back.
    virtual void RestorePriorityClass();
    // An instrument that scans whole pages by itself; null for the others.
    virtual IPageScanner* PageScanner() { return nullptr; }

    int GetContext() const { return m_nContext; }
    int GetPage() const { return m_nPage; }
    const IPatchChart* GetTarget() const { return m_pTarget; }

protected:
    // Sets the code and its text together (text may be empty).
    void SetError(int code, std::string text = {});
    IPromptService& Prompts() const;
    IWaitClock& Clock() const;
    const CManualResetEvent* StopEvent() const { return m_hStopEvent; }
    const CManualResetEvent* HoldEvent() const { return m_hHoldEvent; }

    int m_nContext = 0;
    int m_nErrorCode = 0;
    int m_nPage = 1;
    const CManualResetEvent* m_hStopEvent = nullptr;
    const CManualResetEvent* m_hHoldEvent = nullptr;
    const IPatchChart* m_pTarget = nullptr;
    std::string m_strErrorText;
    InstrumentServices m_services;
};
