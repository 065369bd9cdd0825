#pragma once
// The Delmo and Fenik display colorimeters on USB: the Delmo's commands over
// the maker's pipe pair, replies complete at the ">" prompt. The Fenik is a
// Delmo on USB with its own product id that is also told the display type.

#include "instruments/UsbPipes.h"
#include "instruments/ViewDevice.h"

// Results of the reply functions besides 0 and the pipes' own codes.
enum : int {
    kDelmoUsbTimeout = 1001,
    kDelmoUsbNoPipes = 1003,
    kDelmoUsbBufferFull = 1004,
};

class CDelmoUSB : public CViewDevice
{
public:
    explicit CDelmoUSB(const InstrumentServices& services = {});
    ~CDelmoUSB() override;
    int Open(int port, const CManualResetEvent* cancelEvent) override;
    int Close() override;
    int Calibrate() override;
    int MeasureYxy(_viewReading& reading) override;
    void SetCancelEvent(const CManualResetEvent* cancel) override;

    int Send(const char* text);
    // One read of at most size - 2 bytes, zero-terminated.
    int ReadChunk(char* buffer, int size);
    // Reads until the text holds prompt: 0, 1001 after timeoutMs, 1004 with
    // the buffer full, else a read's error code. Each read waits at most
    // the time left, so the time-out holds when the device sends nothing.
    int ReadUntil(char* buffer, int size, const char* prompt, int timeoutMs);

    bool HasPipes() const { return m_pPipes != nullptr; }
    std::uint16_t ProductId() const { return m_productId; }

protected:
    CDelmoUSB(const InstrumentServices& services, std::uint16_t productId);
    virtual const char* InstrumentName() const { return "Delmo"; }
    void ClosePipes();
    // Sends text and reads up to the prompt within timeoutMs; 1 on success,
    // else the failure text is kept.
    int Command(const char* text, char* reply, int size, int timeoutMs);
    void FailCode(const char* command, int code);

    UsbPipePair* m_pPipes = nullptr;
    std::uint16_t m_productId;
};

class CFenik : public CDelmoUSB
{
public:
    explicit CFenik(const InstrumentServices& services = {});
    ~CFenik() override;
    int Open(int port, const CManualResetEvent* cancelEvent) override;
    int ApplyMode(int mode) override;
    // Sends the mode word to the open instrument; 1 when it said "<00>".
    int SendMode();

protected:
    const char* InstrumentName() const override { return "Fenik"; }
};
