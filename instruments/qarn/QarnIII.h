#pragma once
// QarnIII, the maker's device-services library for its USB instruments (the
// THRUM and Strell/Pimbar strip readers, the Rovak scanning reader), as our
// own library on the USB transport (libusb or simulated). A connection is a
// 64-bit handle, 0 = none. Commands go out as ASCII text ended by the
// terminator byte; one library thread per connection reads the instrument
// with bounded transfers, hands a reply to the pending SendAndReceive and
// every other message to the listeners.
//
// Wire framing (ours, shared with the simulated instruments), each frame
// ended by the terminator:
//   host -> instrument: "Q<seq>;<command>"  seq 0: no reply wanted
//   instrument -> host: "R<seq>,<status>;<text>"       reply to command seq
//                       "E<type>,<id>,<value>;<text>"  message for listeners
// so a late reply is never taken for the answer to a later command.
//
// Hot-plug: a pulled device ends the pending exchange at once, listeners get
// one kQarnEventRemoved, and every later call fails with the error pair
// {kQarnErrorRemoved, ENODEV}. A re-plugged device needs a new connection.

#include "platform/DeviceError.h"
#include "platform/UsbTransport.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class IWaitClock;

using QarnHandle = std::uint64_t;

enum : int {
    kQarnEventData = 2,       // data from the instrument
    kQarnEventStatus = 4,     // the second kind (the scanning reader's state)
    kQarnEventRemoved = 1000, // ours: the device went away
};
// The id a removal event carries: the scanning reader's own "cable
// unplugged" message code, so its listeners end a scan on either.
inline constexpr int kQarnRemovedId = 39;

enum : int {
    kQarnListenData = 2,
    kQarnListenSecond = 4,
};

// The first value of the error pair; the second is an errno value or the
// instrument's status.
enum : int {
    kQarnErrorNone = 0,
    kQarnErrorNoTransport = 1,
    kQarnErrorNoDevice = 2,
    kQarnErrorNotConnected = 3,
    kQarnErrorTimeout = 4,
    kQarnErrorRemoved = 5,
    kQarnErrorWrite = 6,
    kQarnErrorArgument = 7,
    kQarnErrorBadHandle = 8,
    kQarnErrorNoListener = 9,
    kQarnErrorNoAnswer = 10,
};

// What a listener is handed; the text is not terminated and lives only for
// the call: listeners copy what they keep.
struct QarnEvent
{
    int type = 0;  // kQarnEventData, kQarnEventStatus or kQarnEventRemoved
    int id = 0;    // the instrument's message code
    int value = 0; // the message's value
    const char* text = nullptr;
    unsigned length = 0;
};

// Runs on the library's thread. The return byte is not used.
using QarnCallback = unsigned char (*)(const QarnEvent* event, void* context);

// One instrument frame as the library thread splits it (without terminator).
struct QarnFrame
{
    bool reply = false;
    int sequence = 0; // replies
    int status = 0;
    int type = 0;   // messages
    int id = 0;
    int value = 0;
    std::string text;
};
// False for a frame that is neither form or whose numbers do not fit.
bool ParseQarnFrame(const char* data, std::size_t size, QarnFrame* frame);
// The frame text an instrument sends (used by the simulated instruments).
std::string QarnReplyFrame(int sequence, int status, const std::string& text);
// A host frame: its sequence number and command. False when malformed.
bool ParseQarnCommand(const char* data, std::size_t size, int* sequence, std::string* command);
std::string QarnCommandFrame(int sequence, const std::string& command);
std::string QarnMessageFrame(int type, int id, int value, const std::string& text);

class CQarnLibrary
{
public:
    // transport may be null: every connection then fails with kQarnErrorNoTransport.
    explicit CQarnLibrary(std::shared_ptr<IUsbTransport> transport);
    ~CQarnLibrary();
    CQarnLibrary(const CQarnLibrary&) = delete;
    CQarnLibrary& operator=(const CQarnLibrary&) = delete;

    // A handle for the instrument (0 when none with the product id is
    // present); *result is -1 on success, else the error code.
    QarnHandle CreateUSBConnectionEx(int productId, int instance, int flags, const char* model, int* result);
    QarnHandle CreateUSBConnection(int productId, const char* serial, int flags);
    // Opens the device, starts the library thread and checks that the
    // instrument answers.
    bool Connect(QarnHandle handle);
    // The previous terminator, -1 for an unknown handle.
    int SetMsgTerminator(QarnHandle handle, int terminator);
    // The reply text (before the terminator) goes into reply, at most
    // capacity bytes, terminated when there is room; *length and *status
    // are always written.
    bool SendAndReceive(QarnHandle handle, const char* command, int length, int, int, char* reply, int capacity,
                        int timeoutMs, int* replyLength, int* status);
    bool SendAsync(QarnHandle handle, const char* command, int length, int, int);
    // A non-zero listener id, 0 on failure.
    int RegisterListener(QarnHandle handle, int kind, QarnCallback callback, void* context, int flag);
    // Returns once the callback no longer runs (at once when called from a
    // callback on the library's thread).
    bool UnregisterListener(QarnHandle handle, int listenerId);
    // The last error pair of the connection (handle 0: of the last failed create).
    bool GetLastQarnError(QarnHandle handle, int* code, int* detail);
    // The same error in words, naming the device.
    std::string GetLastQarnErrorText(QarnHandle handle);
    // Listeners registered now (0 for an unknown handle).
    int CountListeners(QarnHandle handle);
    bool Disconnect(QarnHandle handle);
    // Ends the library thread and forgets the handle.
    bool DestroyConnection(QarnHandle handle);

    // The library of a transport, shared by every driver that uses it.
    static std::shared_ptr<CQarnLibrary> For(const std::shared_ptr<IUsbTransport>& transport);

    // The clock a reply's time limit runs on, for every connection (null:
    // the system clock); it must outlive the exchanges.
    void SetWaitClock(IWaitClock* clock);

    class Connection;

private:
    std::shared_ptr<Connection> Find(QarnHandle handle);
    QarnHandle Create(int productId, int instance, const char* model, int* result);

    std::shared_ptr<IUsbTransport> m_transport;
    std::shared_ptr<std::atomic<IWaitClock*>> m_clock = std::make_shared<std::atomic<IWaitClock*>>(nullptr);
    std::mutex m_lock;
    std::map<QarnHandle, std::shared_ptr<Connection>> m_connections;
    QarnHandle m_nextHandle = 0x51A0000000000001ull;
    int m_createError[2] = {0, 0};
    std::string m_createText;
};
