/*
 * Drives display colorimeters over a pair of USB pipes: a command goes out as text and the reply
 * is gathered piece by piece until its prompt arrives. Command joins the two halves, Send and
 * ReadUntil, and turns a failure code into the error text; opening, calibrating and measuring are
 * built on it. A null m_pPipes means closed, and the methods that talk to the instrument test for
 * it. CFenik adds a mode that is sent after a fresh Open and again on each ApplyMode while the
 * pipes are open.
 */
#include "instruments/DelmoUsb.h"

#include "instruments/Delmo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

CDelmoUSB::CDelmoUSB(const InstrumentServices& services) : CDelmoUSB(services, UsbProductIdOf("Delmo")) {}

CDelmoUSB::CDelmoUSB(const InstrumentServices& services, std::uint16_t productId)
    : CViewDevice(services), m_productId(productId)
{
}

CDelmoUSB::~CDelmoUSB()
{
    if (m_pPipes)
        Close();
}

void CDelmoUSB::SetCancelEvent(const CManualResetEvent* cancel)
{
    CViewDevice::SetCancelEvent(cancel);
    // The open pipes hold their own pointer to the event, so a change has to be passed on or they
    // would keep the earlier one.
    if (m_pPipes)
        m_pPipes->stop = cancel;
}

void CDelmoUSB::ClosePipes()
{
    CloseUsbPipes(m_pPipes);
    m_pPipes = nullptr;
}

int CDelmoUSB::Send(const char* text)
{
    if (!m_pPipes)
        return kDelmoUsbNoPipes;
    unsigned long length = text ? static_cast<unsigned long>(std::strlen(text)) : 0;
    return UsbWrite(m_pPipes, text, &length);
}

int CDelmoUSB::ReadChunk(char* buffer, int size)
{
    if (!m_pPipes)
        return kDelmoUsbNoPipes;
    if (size <= 0 || !buffer)
        return 0;
    // size - 1 bytes of room: at most size - 2 read and the terminator.
    unsigned long room = static_cast<unsigned long>(size - 1);
    return UsbRead(m_pPipes, buffer, &room);
}

// Collects a reply that may come in several pieces. Each piece is stored over the terminator of
// the last one, so buffer is one text throughout; with 256 bytes, a first piece of 100 leaves 156
// for the next. Each read may wait only for what is left of the limit: with 5000 ms allowed and
// 1200 gone, it gets 3800. An error other than a read's time-out ends the wait at once, with the
// text so far still in buffer.
int CDelmoUSB::ReadUntil(char* buffer, int size, const char* prompt, int timeoutMs)
{
    if (!buffer || size <= 0 || !prompt)
        return kDelmoUsbBufferFull;
    buffer[0] = 0;
    IWaitClock& clock = Clock();
    const IWaitClock::Duration start = clock.Now();
    const IWaitClock::Duration limit(timeoutMs);
    char* at = buffer;
    int left = size;
    int lastError = 0;
    for (;;) {
        const IWaitClock::Duration passed = clock.Now() - start;
        if (passed >= limit)
            break;
        if (m_pPipes)
            m_pPipes->readTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(limit - passed);
        const int read = ReadChunk(at, left);
        if (read == ETIMEDOUT) {
            lastError = 0; // nothing came in the time left: the loop ends
            continue;
        }
        if (read != 0)
            return read;
        // The search covers the whole text and not just the new piece, so a prompt split between
        // two reads is found too.
        if (std::strstr(buffer, prompt))
            return 0;
        const int n = static_cast<int>(std::strlen(at));
        at += n;
        left -= n;
        // A read takes at most left - 2 bytes: with less than 3 left it
        // could never add one, so the buffer counts as full.
        if (left < 3)
            return kDelmoUsbBufferFull;
    }
    return lastError != 0 ? lastError : kDelmoUsbTimeout;
}

// Chooses the most specific text for a failure code, ending with the pipes' own last error and
// then the plain system error. The device name and that last error come from the open pipes, so
// call this before ClosePipes.
void CDelmoUSB::FailCode(const char* command, int code)
{
    const std::string device = m_pPipes && m_pPipes->device ? m_pPipes->device->Name() : std::string("USB");
    std::string what;
    if (code == kDelmoUsbTimeout)
        what = "no reply to \"" + PrintableDeviceText(command) + "\" from " + device +
               "; check that the instrument is connected";
    else if (code == kDelmoUsbBufferFull)
        what = "the reply to \"" + PrintableDeviceText(command) + "\" from " + device + " did not end";
    else if (code == ENODEV)
        what = DisconnectedError(device).text;
    else if (code == ECANCELED)
        what = StoppedError(device).text;
    else if (m_pPipes && m_pPipes->lastError)
        what = m_pPipes->lastError.text;
    else
        what = SystemError(device, "talking to", code).text;
    SetErrorText(std::string(InstrumentName()) + ": " + what);
}

// A failed Send skips the read, since no reply would follow. Success means only that the ">"
// prompt arrived in time; what the reply says is for the caller to judge.
int CDelmoUSB::Command(const char* text, char* reply, int size, int timeoutMs)
{
    int result = Send(text);
    if (result == 0)
        result = ReadUntil(reply, size, ">", timeoutMs);
    if (result != 0) {
        FailCode(text, result);
        return 0;
    }
    return 1;
}

int CDelmoUSB::Open(int, const CManualResetEvent*)
{
    if (m_pPipes)
        return 1;
    ClearErrorText();
    m_state = kViewStateNone;
    if (!Services().usb) {
        SetErrorText(std::string(InstrumentName()) + ": USB instruments are not available on this system");
        return 0;
    }
    DeviceError why;
    // Both the result and the pointer are tested, because the code below uses the pipes without a
    // further check.
    if (OpenUsbPipes(*Services().usb, m_productId, 0, &m_pPipes, &why) != 0 || !m_pPipes) {
        m_pPipes = nullptr;
        SetErrorText(std::string(InstrumentName()) + ": " +
                     (why ? why.text : std::string("the instrument is not connected")));
        return 0;
    }
    // The clock and the stop event must be in place before the first command, whose reply is
    // already waited for through these pipes.
    m_pPipes->clock = Services().clock;
    m_pPipes->stop = CancelEvent();
    char reply[2048];
    if (!Command("010aCF\r", reply, sizeof reply, 5000)) {
        // An instrument that does not answer is closed again, so a later Open starts afresh
        // instead of returning 1 at the top. Command has stored its error text by now.
        ClosePipes();
        return 0;
    }
    m_connected = 1;
    return 1;
}

// Sends nothing to the instrument and reports success even when the pipes were already closed.
int CDelmoUSB::Close()
{
    ClosePipes();
    m_connected = 0;
    return 1;
}

int CDelmoUSB::Calibrate()
{
    ClearErrorText();
    char reply[256];
    return Command("CO\r", reply, sizeof reply, 5000);
}

int CDelmoUSB::MeasureYxy(_viewReading& reading)
{
    ClearErrorText();
    char reply[512];
    if (!Command("0301RM\r", reply, sizeof reply, 5000))
        return 0;
    double luminance = 0, x = 0, y = 0;
    if (!ParseDelmoYxy(reply, &luminance, &x, &y)) {
        const std::string device = m_pPipes && m_pPipes->device ? m_pPipes->device->Name() : std::string("USB");
        SetErrorText(std::string(InstrumentName()) + ": " + BadReplyError(device, "0301RM", reply).text);
        return 0;
    }
    // The caller's reading is touched only once all three numbers have been found.
    reading.Y = luminance / kCandelasPerFootLambert;
    reading.x = x;
    reading.y = y;
    return 1;
}

CFenik::CFenik(const InstrumentServices& services) : CDelmoUSB(services, UsbProductIdOf("Fenik")) {}

CFenik::~CFenik()
{
    // Once this has closed the pipes, the base destructor finds a null pointer and does nothing.
    if (m_pPipes)
        Close();
}

int CFenik::Open(int port, const CManualResetEvent* cancelEvent)
{
    // Noted before the base Open, because afterwards the pipes exist either way. An instrument
    // that was already open does not get its mode a second time.
    const bool wasOpen = HasPipes();
    const int result = CDelmoUSB::Open(port, cancelEvent);
    if (result != 1 || wasOpen)
        return result;
    return SendMode();
}

int CFenik::SendMode()
{
    char reply[256];
    if (!Command("CE\r", reply, sizeof reply, 1000))
        return 0;
    const char* command = m_mode == 1 ? "0116CF\r" : m_mode == 2 ? "0216CF\r" : m_mode == 3 ? "0a16CF\r" : nullptr;
    if (command) {
        const int sent = Send(command);
        if (sent != 0) {
            FailCode(command, sent);
            return 0;
        }
    }
    const int read = ReadUntil(reply, sizeof reply, ">", 2000);
    if (read != 0) {
        FailCode(command ? command : "CE", read);
        return 0;
    }
    // The acknowledgement is the whole reply, nothing before or after it.
    if (std::strcmp(reply, "<00>") != 0) {
        const std::string device = m_pPipes && m_pPipes->device ? m_pPipes->device->Name() : std::string("USB");
        SetErrorText(std::string(InstrumentName()) + ": " +
                     BadReplyError(device, command ? command : "CE", reply).text);
        return 0;
    }
    return 1;
}

int CFenik::ApplyMode(int mode)
{
    // The mode is kept even when the instrument is closed: the result is then 0, but the next Open
    // sends it.
    m_mode = mode;
    if (!HasPipes())
        return 0;
    ClearErrorText();
    return SendMode();
}
