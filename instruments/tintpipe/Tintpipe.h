#pragma once
// Tintpipe, the strip-reader library of the Norvel serial instruments (the
// Strell strip reader and the Ketro patch reader). One object is one
// library connection; the driver that owns it makes it on its measuring
// thread and uses it there only. Calls return 0 on success or one of the
// library's codes below. The line is framed (TintpipeFrame.h); replies and
// instrument messages arrive on the same line, messages are queued for
// TPCheckForMessageCode.

#include "instruments/InstrumentServices.h"
#include "instruments/tintpipe/TintpipeFrame.h"
#include "platform/ManualResetEvent.h"

#include <deque>
#include <memory>
#include <string>

enum : int {
    kTintpipeStrell = 1,
    kTintpipeKetro = 2,
};

// The library's codes (kept as the drivers' error codes).
enum : int {
    TP_ERR_NOT_INITIALIZED = 1201,
    TP_ERR_BAD_KIND = 1202,
    TP_ERR_PORT = 1203,          // the port cannot be opened
    TP_ERR_NO_INSTRUMENT = 1204, // nothing answered, or another instrument did
    TP_ERR_TIMEOUT = 1205,
    TP_ERR_DISCONNECTED = 1206,  // the cable was pulled or the port went away
    TP_ERR_BAD_REPLY = 1207,     // a reply the library cannot use
    TP_ERR_INSTRUMENT = 1208,    // the instrument answered with an error
    TP_ERR_ARGUMENT = 1209,      // a call argument outside its range
    TP_ERR_NOT_OPEN = 1210,
    TP_ERR_STOPPED = 1211,       // the caller's stop event was set
    TP_ERR_REPLY_TOO_LONG = 1212,
    TP_ERR_SHORT_STRIP = 1213,   // a strip with fewer values than defined
};

// The record TPGetLabStrip fills: count triples of L, a, b.
struct TPLabStrip
{
    int count = 0;
    int flags = 1;
    double* values = nullptr;
};

class CTintpipe
{
public:
    CTintpipe(std::shared_ptr<ISerialPortProvider> ports, const CommTimeouts& timeouts);
    ~CTintpipe();
    CTintpipe(const CTintpipe&) = delete;
    CTintpipe& operator=(const CTintpipe&) = delete;

    // Every wait of the library ends at once when this event is set.
    void SetStopEvent(const CManualResetEvent* stop) { m_stop = stop; }

    int InitTintpipe(int kind);
    // portIndex: 0-based (COM1 is 0).
    int TPOpenConnection(int portIndex);
    int CloseTintpipe();
    int TPSendData(const char* text, int length);
    // Sends a command and waits for its reply. length in: the reply
    // buffer's capacity; out: the reply's length. The reply is terminated
    // inside the buffer (a reply that does not fit is an error, never cut
    // silently). mode 2: a text reply; -1: a status reply.
    int TPSendCmdRcvResp(const char* command, int length, char* reply, int* replyLength, int mode, int timeoutMs);
    // Drains replies nobody asked for (and any bytes waiting on the line).
    int TPGetResponsePackets(char* buffer, int* length, int mode);
    // True when an instrument message was pending; it is taken from the queue.
    bool TPCheckForMessageCode(int* code, int* value);
    // The texts of a code: a short one and a sentence.
    int TPGetMessageForErrorCode(int code, char* shortText, int shortCapacity, char* longText, int longCapacity);
    int TPClearErrors();
    // patches 1..999, length and gap in mm (0 < length < 1000, 0 <= gap < 1000),
    // leader 0..9999 mm, definition number 0..9, flags 0..99.
    int TPSetStripDefinition(int patches, double patchLength, double gap, int leader, int number, int flags);
    int TPSetActiveStripDef(int number);
    // kind 4: L, a, b. The record's count must equal the active definition's.
    int TPGetLabStrip(int kind, TPLabStrip* strip);

    // Waits up to ms (at most 20) for bytes from the instrument and queues
    // what arrived: the pause of a polling loop. 0, or the line's failure.
    int TPWaitForInput(int ms);

    // The last failure in words, naming the device.
    const std::string& LastErrorText() const { return m_errorText; }
    const std::string& DeviceName() const { return m_device; }
    bool IsOpen() const { return m_line != nullptr; }
    // The instrument's own number behind the last TP_ERR_INSTRUMENT.
    int LastInstrumentError() const { return m_instrumentError; }

private:
    int Fail(int code, const std::string& text);
    int NoLine();
    int SendFrame(char type, const std::string& payload);
    // Reads frames until a reply comes or the time runs out; messages are queued.
    int ReadReply(int timeoutMs, tintpipe::Frame* reply);
    // Reads what is there within timeoutMs; returns 0 or a failure, and a reply frame when one came.
    int Pump(int timeoutMs, bool stopAtReply, tintpipe::Frame* reply, bool* gotReply);
    int Exchange(const std::string& command, int timeoutMs, std::string* reply);

    std::shared_ptr<ISerialPortProvider> m_ports;
    CommTimeouts m_timeouts;
    const CManualResetEvent* m_stop = nullptr;
    std::unique_ptr<ISerialDevice> m_line;
    bool m_lost = false;
    int m_kind = 0;
    std::string m_device;
    std::string m_errorText;
    int m_instrumentError = 0;
    tintpipe::CFrameReader m_reader;
    std::deque<std::pair<int, int>> m_messages;
    std::deque<std::string> m_strayReplies;
    int m_activeDefinition = -1;
    int m_definedPatches[10] = {};
};

// The text of a library code, "" for codes the library does not know.
const char* TintpipeCodeText(int code);

// What both drivers' Open does: closes an open connection, initialises the
// library for the kind and opens the port (1 = COM1). open tells whether
// the library was initialised. 0 or the failing code.
int OpenTintpipe(CTintpipe& library, bool* open, int kind, int port);
