#pragma once
// The USB strip readers on the device-services library: the Strell in
// reflection (CStrellUSB, id 4 on USB) and transmission (CStrellUSBT, id 5
// on USB), and the Pimbar hand-held strip reader (CPimbar, id 6). They keep
// CStrell's strip bookkeeping but define strips by ASCII commands and get
// each strip as one instrument message through a short-lived QarnReceiver.

#include "instruments/Strell.h"
#include "instruments/qarn/QarnIII.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CStrellUSB;

// Error codes of these drivers beyond the library's own (1-10) and the
// strip codes (257 error message, 258 no chart, 260 stopped).
enum : int {
    kStrellUsbBadDefinition = 262, // the strip's numbers do not fit the definition command
};

// Waits for one instrument message on a connection. The library's thread
// stores it; the measuring thread reads it only after Wait has returned.
class QarnReceiver
{
public:
    QarnReceiver(CQarnLibrary& library, QarnHandle handle, CStrellUSB* instrument);
    virtual ~QarnReceiver();
    QarnReceiver(const QarnReceiver&) = delete;
    QarnReceiver& operator=(const QarnReceiver&) = delete;

    // True when a message came within the time (on the clock's time); false
    // on time-out, a stop of the owning instrument, a set abandon flag or a
    // pulled cable.
    bool Wait(volatile int* abandon, int timeoutMs, IWaitClock& clock);
    virtual void OnMessage(unsigned length, const char* text, int value);

    bool IsReceived() const;
    bool IsRemoved() const;
    std::string GetText() const;
    unsigned GetLength() const;
    int GetValue() const;

    static unsigned char Listener(const QarnEvent* event, void* receiver);

private:
    CQarnLibrary& m_library;
    QarnHandle m_hConnection;
    bool m_bReceived = false;
    bool m_bRemoved = false;
    std::string m_text;
    unsigned m_nLength = 0;
    int m_nValue = 0;
    CStrellUSB* m_pInstrument;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
};

class CStrellUSB : public CStrell
{
public:
    explicit CStrellUSB(const InstrumentServices& services = {}, const char* model = "Strell");
    ~CStrellUSB() override;

    int Open(int port, unsigned long baud, char parity, int dataBits, int stopBits) override;
    int Calibrate() override;
    int InitializeStrip(long patchIndex, volatile int* abandon) override;
    int CanReadSpots() override { return 0; }
    int CanReadStrips() override { return 1; }
    int WaitStripRead(volatile int* abandon) override;

    virtual bool SelectMode() { return Exchange("0019CF"); }
    // The definition command of the active strip; false when it cannot be written.
    virtual bool BuildStripDefinition(double patchLength, double gap, int perRow, std::string* command);
    int SendStripDefinition(double patchLength, double gap) override;
    int Fail(int code) override;

    // A command answered with status 0 within 60 s.
    bool Exchange(const char* command);
    QarnHandle Handle() const { return m_hConnection; }
    CQarnLibrary& Library() const { return *m_qarn; }
    // IsStopRequested for the receiver.
    bool StopRequested() { return IsStopRequested() != 0; }

protected:
    // Sends "XE" and "CE" after a strip message.
    void ClearAfterStrip();
    // Waits for the next strip message (the receiver replaced first). 0 with
    // a message, 260 on stop or abandon, 263 when none came within the
    // strip wait, or the library's code.
    int WaitForMessage(volatile int* abandon);
    int CalibrateReflectionUsb();
    int FailLibrary();
    virtual const char* const* StartupCommands() const;

    std::shared_ptr<CQarnLibrary> m_qarn;
    QarnHandle m_hConnection = 0;
    int m_nProductId = 0;
    std::string m_strSerial = "0";
    int m_nConnectFlag = 1;
    std::unique_ptr<QarnReceiver> m_pReceiver;
};

class CStrellUSBT : public CStrellUSB
{
public:
    explicit CStrellUSBT(const InstrumentServices& services = {});
    int Calibrate() override;
    bool SelectMode() override { return Exchange("0119CF"); }
    bool BuildStripDefinition(double patchLength, double gap, int perRow, std::string* command) override;
};

class CPimbar : public CStrellUSB
{
public:
    explicit CPimbar(const InstrumentServices& services = {});
    int Calibrate() override;
    int WaitStripRead(volatile int* abandon) override;
    // False when the instrument did not answer "OB" with 4 characters.
    bool IsOnBase(bool* onBase) override;

protected:
    const char* const* StartupCommands() const override;
};
