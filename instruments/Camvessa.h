#pragma once
// The Camvessa hand-held spectrophotometer (ids 16, strips, and 17,
// patches) over the Camvessa library, loaded at run time and reached only
// through its table of functions by ordinal. The library reports through
// message 1049, which it posts to the driver's message queue
// (CCamvessaMsgDlg, a thread-safe queue in place of a hidden window); the
// driver's waits drain it in short, bounded slices that also end on a stop.

#include "instruments/SpectroPhotometer.h"
#include "instruments/camvessa/CamvessaLibrary.h"
#include "platform/ManualResetEvent.h"
#include "platform/SharedLibrary.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct CamvessaMessage
{
    unsigned message = 0;
    long first = 0;
    long second = 0;
};

// The queue the library posts into; the driver's thread takes from it.
class CCamvessaMsgDlg final : public ICamvessaMessageSink
{
public:
    void Post(unsigned message, long first, long second) override;
    // The oldest message, false when none.
    bool Take(CamvessaMessage* message);
    // Set while messages are waiting.
    const CManualResetEvent& Pending() const { return m_pending; }

private:
    std::mutex m_lock;
    std::deque<CamvessaMessage> m_queue;
    CManualResetEvent m_pending;
};

class CCamvessa : public CSpectroPhotometer
{
public:
    explicit CCamvessa(const InstrumentServices& services = {});
    ~CCamvessa() override;

    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    int SetReadtype(int type) override;
    int Calibrate() override;
    int IsTable() override { return 0; }
    int CanReadSpots() override { return 1; }
    int CanReadStrips() override { return 1; }
    int InitializeStrip(long patchIndex, volatile int* abandon) override;
    int TakeReading(long patchIndex, double* lab) override;

    // First = averaging count, second = missed count, as the document keeps them.
    void SetScanSpeed(int first, int second) override;
    virtual void ResetPatchBlock();
    virtual int PrepareRow(long index);
    virtual const CamvessaRecord* ReadPatch(long index);
    virtual const CamvessaRecord* ReadRowPatch(long index);
    virtual int StartRowScan();
    virtual int WaitForPatches(int count);
    virtual int StopScan();
    virtual bool WaitForButton(volatile int* abandon);

    // The library's own dialogs (ordinals 107 and 61), for the options dialog.
    void RunLibraryCalibration();
    void RunLibraryDiagnosis();

    bool IsConnected() const { return m_bConnected; }
    bool ButtonSeen() const { return m_bButton; }
    CCamvessaMsgDlg& Window() { return *m_pWindow; }
    int RowPatches() const { return m_nRowPatches; }
    const CamvessaScanBlock& ScanBlock() const { return m_scan; }
    // Error code when the library cannot be loaded.
    static constexpr int kLibraryMissing = 1000;
    static constexpr int kPortNotOpened = -258;

private:
    template <class F>
    F Ordinal(int ordinal) const
    {
        return ordinal >= 0 && ordinal < m_nOrdinals ? reinterpret_cast<F>(m_pTable[ordinal]) : nullptr;
    }
    bool LoadLibrary();
    // Takes the messages waiting, acting on each; waits up to ms for one first.
    void DispatchMessages(int waitMs);
    void Beep();

    int m_bStrips = 1;
    bool m_bConnected = false;
    int m_nRowPatches = 0;
    int m_nBeepCount = 0;
    std::vector<CamvessaRecord> m_records;
    CamvessaScanBlock m_scan;
    CamvessaNotifyBlock m_notify;
    std::unique_ptr<CCamvessaMsgDlg> m_pWindow;
    CamvessaPatchBlock m_patch;
    CamvessaRecord m_result{};
    int m_nNextPatch = 0;
    int m_nStatus = kCamvessaStatusOk;
    bool m_bRearm = false;
    bool m_bButton = false;
    int m_nFirstSpeed = 6;
    int m_nSecondSpeed = 6;
    std::string m_strDevice;

    CSharedLibrary m_library;
    void* const* m_pTable = nullptr;
    int m_nOrdinals = 0;
};
