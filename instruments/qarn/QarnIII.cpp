/*
 * Carries commands, replies and messages as text frames between callers and USB instruments. A
 * caller creates a connection by handle, connects it, then sends; connecting opens the device,
 * starts a reader thread and succeeds once the instrument answers a ping. The reader cuts the
 * incoming bytes into frames at the terminator, hands a reply to the exchange waiting for its
 * sequence number and passes messages to the registered listeners. Removal, found by the reader or
 * by a write, is final for a connection. The library's own lock covers the handle table, while
 * each connection guards its state with its own locks.
 */
#include "instruments/qarn/QarnIII.h"

#include "instruments/UsbPipes.h"
#include "platform/ManualResetEvent.h"
#include "platform/WaitClock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kPacketSize = 64;
constexpr std::size_t kMaxFrame = 64 * 1024; // longer frames are dropped whole
constexpr int kMaxCommand = 4096;
constexpr std::chrono::milliseconds kReadSlice{250};
// Applies to each packet of a frame, not to the frame as a whole.
constexpr std::chrono::milliseconds kWriteTimeout{2000};
constexpr int kConnectTimeoutMs = 3000;
constexpr int kFailuresBeforeRemoval = 5;
const char kPing[] = "QP";

// Reads a decimal int of at most 9 digits (optional '-') at *p.
bool ReadInt(const char*& p, const char* end, int* value)
{
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    long v = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // Nine digits reach at most 999999999, which fits an int, so the sum cannot overflow.
        // Leading zeros count as digits too.
        if (++digits > 9)
            return false;
        v = v * 10 + (*p - '0');
        ++p;
    }
    if (digits == 0)
        return false;
    *value = static_cast<int>(negative ? -v : v);
    return true;
}

} // namespace

// Takes a frame without its terminator. "R12,0;OK" gives a reply with sequence 12, status 0 and
// text "OK"; "E3,1,-5;abc" gives a message with type 3, id 1, value -5 and text "abc". *frame is
// written only on success.
bool ParseQarnFrame(const char* data, std::size_t size, QarnFrame* frame)
{
    if (!data || !frame || size < 3)
        return false;
    const char* p = data;
    const char* end = data + size;
    QarnFrame f;
    if (*p == 'R') {
        ++p;
        f.reply = true;
        // Each p >= end test stands before the read of *p++, so a frame cut off after a number is
        // refused without reading past its end.
        if (!ReadInt(p, end, &f.sequence) || f.sequence < 0 || p >= end || *p++ != ',' ||
            !ReadInt(p, end, &f.status) || f.status < 0)
            return false;
    } else if (*p == 'E') {
        ++p;
        if (!ReadInt(p, end, &f.type) || p >= end || *p++ != ',' || !ReadInt(p, end, &f.id) || p >= end ||
            *p++ != ',' || !ReadInt(p, end, &f.value))
            return false;
    } else {
        return false;
    }
    if (p >= end || *p != ';')
        return false;
    ++p;
    // Only the first ';' separates; later ones belong to the text, which may be empty.
    f.text.assign(p, end);
    *frame = std::move(f);
    return true;
}

std::string QarnReplyFrame(int sequence, int status, const std::string& text)
{
    return "R" + std::to_string(sequence) + "," + std::to_string(status) + ";" + text;
}

// The reverse of QarnCommandFrame: "Q7;QP" gives sequence 7 and command "QP". The shortest
// accepted frame is "Q7;" with an empty command. Both outputs may be null and stay unchanged on
// failure.
bool ParseQarnCommand(const char* data, std::size_t size, int* sequence, std::string* command)
{
    if (!data || size < 3 || data[0] != 'Q')
        return false;
    const char* p = data + 1;
    const char* end = data + size;
    int seq = 0;
    if (!ReadInt(p, end, &seq) || seq < 0 || p >= end || *p++ != ';')
        return false;
    if (sequence)
        *sequence = seq;
    if (command)
        command->assign(p, end);
    return true;
}

// The terminator is not part of the result; Write adds it, because it can change per connection.
std::string QarnCommandFrame(int sequence, const std::string& command)
{
    return "Q" + std::to_string(sequence) + ";" + command;
}

std::string QarnMessageFrame(int type, int id, int value, const std::string& text)
{
    return "E" + std::to_string(type) + "," + std::to_string(id) + "," + std::to_string(value) + ";" + text;
}

// One instrument's link. m_lock guards the state and is held only briefly; m_sendLock is taken
// before it and stays held for a whole exchange. The reader thread owns a shared_ptr to this
// object while it runs, so the object outlives the thread's work, and whoever drops a connection
// calls Close to end that thread.
class CQarnLibrary::Connection : public std::enable_shared_from_this<CQarnLibrary::Connection>
{
public:
    Connection(std::shared_ptr<IUsbTransport> transport, std::uint16_t productId, int instance, std::string model,
               std::shared_ptr<std::atomic<IWaitClock*>> clock)
        : m_transport(std::move(transport)), m_clock(std::move(clock)), m_productId(productId), m_instance(instance),
          m_model(std::move(model))
    {
        // A model of 32 characters gives 4 + 32 + 6 + 9 + 1 = 52 characters, which fits. The name
        // does not change after this, so messages can use it without the lock.
        char text[64];
        std::snprintf(text, sizeof text, "the %s (USB %04x:%04x)", m_model.empty() ? "instrument" : m_model.c_str(),
                      kNorvelUsbVendorId, m_productId);
        m_name = text;
    }
    ~Connection() { Close(); }

    bool Connect();
    void Close();
    int SetTerminator(int terminator)
    {
        // Only the low byte counts: 0x103 becomes 3. The new value holds from the next frame
        // written and the next block read.
        const int previous = m_terminator.exchange(terminator & 0xFF);
        return previous;
    }
    bool SendAndReceive(const char* command, int length, char* reply, int capacity, int timeoutMs,
                        int* replyLength, int* status);
    bool SendAsync(const char* command, int length);
    int Register(int kind, QarnCallback callback, void* context, int flag);
    bool Unregister(int id);
    int CountListeners()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<int>(m_listeners.size());
    }
    void GetError(int* code, int* detail)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (code)
            *code = m_error[0];
        if (detail)
            *detail = m_error[1];
    }
    std::string ErrorText()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_errorText;
    }

private:
    struct Listener
    {
        int id;
        int kind;
        QarnCallback callback;
        void* context;
        int flag;
    };

    void SetErrorLocked(int code, int detail, std::string text)
    {
        m_error[0] = code;
        m_error[1] = detail;
        m_errorText = std::move(text);
    }
    void SetError(int code, int detail, std::string text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        SetErrorLocked(code, detail, std::move(text));
    }
    // Fails the call when the connection cannot carry an exchange now.
    bool UsableLocked()
    {
        // Removal is tested first because OnRemoved clears m_connected as well; the other order
        // would report a removed instrument as merely not connected.
        if (m_removed) {
            SetErrorLocked(kQarnErrorRemoved, ENODEV, DisconnectedError(m_name).text);
            return false;
        }
        if (!m_connected) {
            SetErrorLocked(kQarnErrorNotConnected, ENOTCONN, m_name + " is not connected");
            return false;
        }
        return true;
    }
    bool Write(const char* command, int length, int sequence);
    void ReadLoop(std::shared_ptr<IUsbPipeDevice> device, std::shared_ptr<CManualResetEvent> stop);
    void OnFrame(const std::string& bytes);
    void OnRemoved();
    void Deliver(int type, int id, int value, const std::string& text);
    void StopReader(std::unique_lock<std::mutex>& lock);

    // Wakes what waits on the connection (under m_lock).
    void NotifyLocked()
    {
        // Two kinds of waiter: Unregister waits on the condition variable, while an exchange waits
        // on an event, since that is what the wait clock takes.
        m_changed.notify_all();
        if (m_exchangeWake)
            m_exchangeWake->Set();
    }

    std::shared_ptr<IUsbTransport> m_transport;
    std::shared_ptr<std::atomic<IWaitClock*>> m_clock;
    const std::uint16_t m_productId;
    const int m_instance;
    const std::string m_model;
    std::string m_name;
    std::atomic<int> m_terminator{3};

    std::mutex m_sendLock; // one exchange at a time, and no write while closing
    // One frame on the wire at a time. A command sent without an exchange
    // (a listener's abort) takes only this lock: an exchange holds
    // m_sendLock until its reply, which the listener's thread reads.
    std::mutex m_writeLock;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Points to a local of SendAndReceive; it is set and cleared under m_lock, so NotifyLocked
    // cannot meet a dead event.
    CManualResetEvent* m_exchangeWake = nullptr; // while an exchange waits for its reply
    std::shared_ptr<IUsbPipeDevice> m_device;
    std::shared_ptr<CManualResetEvent> m_stop;
    std::thread m_reader;
    // Kept apart from m_reader, which StopReader moves away while the thread may still be in a
    // callback.
    std::thread::id m_readerId;
    bool m_connected = false;
    // Never cleared again: after a removal a new connection has to be created.
    bool m_removed = false;
    bool m_waiting = false;
    int m_waitingFor = 0; // the sequence number of the pending exchange
    // Runs from 1 to 999999999; 0 marks commands sent without an exchange.
    int m_sequence = 0;
    bool m_replied = false;
    std::string m_reply;
    int m_replyStatus = 0;
    std::vector<Listener> m_listeners;
    int m_nextListener = 1;
    // 0 when no callback runs; listener ids start at 1.
    int m_calling = 0; // the listener whose callback runs now
    int m_error[2] = {0, 0};
    std::string m_errorText;
};

bool CQarnLibrary::Connection::Connect()
{
    {
        // Keeps exchanges and a second Connect out while the device is being opened.
        std::lock_guard<std::mutex> send(m_sendLock);
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_removed) {
            SetErrorLocked(kQarnErrorRemoved, ENODEV, DisconnectedError(m_name).text);
            return false;
        }
        if (m_connected)
            return true;
        // Assigning to a std::thread that is still joinable ends the program, so a left-over
        // reader is stopped first.
        if (m_reader.joinable())
            StopReader(lock);
        if (!m_transport) {
            SetErrorLocked(kQarnErrorNoTransport, ENODEV, "USB is not available for " + m_name);
            return false;
        }
        // Opening may take time, and error queries or listener changes need m_lock meanwhile.
        lock.unlock();
        DeviceError why;
        std::shared_ptr<IUsbPipeDevice> device =
            m_transport->OpenDevice(kNorvelUsbVendorId, m_productId, m_instance, &why);
        lock.lock();
        if (!device) {
            SetErrorLocked(kQarnErrorNoDevice, why.systemError != 0 ? why.systemError : ENODEV,
                           why.text.empty() ? m_name + " is not connected" : why.text);
            return false;
        }
        m_device = device;
        m_stop = std::make_shared<CManualResetEvent>();
        m_connected = true;
        // The thread gets its own references to the device and the stop event, so Close can reset
        // the members. It starts while m_lock is held; its first callback needs that lock and
        // therefore finds m_readerId already set.
        m_reader = std::thread(&Connection::ReadLoop, shared_from_this(), device, m_stop);
        m_readerId = m_reader.get_id();
        SetErrorLocked(kQarnErrorNone, 0, {});
    }
    char reply[16];
    int length = 0, status = 0;
    // The block above has ended because the exchange takes m_sendLock itself, and that mutex is
    // not recursive. The reply's content and status are not looked at: an answer is enough. One
    // byte is held back so that even a cut reply would leave room for an ending zero.
    if (SendAndReceive(kPing, 2, reply, sizeof reply - 1, kConnectTimeoutMs, &length, &status))
        return true;
    int code = 0, detail = 0;
    GetError(&code, &detail);
    const std::string text = ErrorText();
    Close();
    // A ping that timed out is reported as kQarnErrorNoAnswer; other codes pass unchanged. The
    // error goes in after Close, once the connection is down.
    SetError(code == kQarnErrorTimeout ? kQarnErrorNoAnswer : code, detail, text);
    return false;
}

// Called with m_lock held and returns with it held, but lets go of it in between: the reader takes
// m_lock for replies and removal, so joining it under the lock would never end. Callers must
// expect the state to have changed.
void CQarnLibrary::Connection::StopReader(std::unique_lock<std::mutex>& lock)
{
    if (m_stop)
        m_stop->Set();
    NotifyLocked();
    // Moved out under the lock, so a second caller finds no thread and does not join it twice.
    std::thread reader = std::move(m_reader);
    lock.unlock();
    if (reader.joinable()) {
        // From a callback on the library's own thread: it ends by itself
        // once the callback returns (it holds what it uses).
        if (reader.get_id() == std::this_thread::get_id())
            reader.detach();
        else
            reader.join();
    }
    lock.lock();
}

// Takes only m_lock: a pending exchange keeps m_sendLock until its reply, and Close must be able
// to end it early. Listeners stay registered for a later Connect. A repeated call does no harm.
void CQarnLibrary::Connection::Close()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Cleared before StopReader wakes the waiting exchange, which then sees it and fails as not
    // connected instead of waiting on.
    m_connected = false;
    StopReader(lock);
    m_device.reset();
    m_stop.reset();
    NotifyLocked();
}

bool CQarnLibrary::Connection::Write(const char* command, int length, int sequence)
{
    std::shared_ptr<IUsbPipeDevice> device;
    std::shared_ptr<CManualResetEvent> stop;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The copies keep the device and the event alive if Close resets the members during the
        // write.
        device = m_device;
        stop = m_stop;
    }
    if (!device)
        return false;
    // Sequence 7 with command "QP" and terminator 3 goes out as "Q7;QP" and a byte 3, six bytes in
    // all.
    std::string frame = QarnCommandFrame(sequence, std::string(command, static_cast<std::size_t>(length)));
    frame += static_cast<char>(m_terminator.load());
    IoStatus status = IoStatus::Ok;
    DeviceError why;
    {
        std::lock_guard<std::mutex> write(m_writeLock);
        // A frame of 130 bytes goes out as packets of 64, 64 and 2. The lock covers the whole
        // loop, so packets of two frames cannot mix.
        for (std::size_t at = 0; at < frame.size() && status == IoStatus::Ok; at += kPacketSize) {
            const std::size_t n = std::min(kPacketSize, frame.size() - at);
            std::size_t written = 0;
            status = device->BulkWrite(reinterpret_cast<const std::uint8_t*>(frame.data() + at), n, &written,
                                       kWriteTimeout, stop.get(), &why);
            // A short packet would leave a hole in the frame, so it counts as a failure and
            // nothing more is sent.
            if (status == IoStatus::Ok && written != n)
                status = IoStatus::Failed;
        }
    }
    if (status == IoStatus::Ok)
        return true;
    // Listeners hear of a removal without the write lock held.
    if (status == IoStatus::Disconnected) {
        OnRemoved();
        return false;
    }
    // Timeouts and writes ended by the stop event arrive here too; EIO stands in when the device
    // gave no system error.
    SetError(kQarnErrorWrite, why.systemError != 0 ? why.systemError : EIO,
             why.text.empty() ? "writing to " + m_name + " failed" : why.text);
    return false;
}

// Sends one command and waits for the reply with the same sequence number. True means that a reply
// came; whether the instrument accepted the command is in *status. The outputs are cleared first,
// so they are defined after a failure as well.
bool CQarnLibrary::Connection::SendAndReceive(const char* command, int length, char* reply, int capacity,
                                              int timeoutMs, int* replyLength, int* status)
{
    if (replyLength)
        *replyLength = 0;
    if (status)
        *status = 0;
    if (reply && capacity > 0)
        reply[0] = 0;
    // The strnlen test refuses a zero byte inside the command: "AB", a zero and "D" with length 4
    // measures 2, which is less than 4. A capacity or timeout of 0 is allowed.
    if (!command || length <= 0 || length > kMaxCommand || static_cast<int>(strnlen(command, length)) < length ||
        !reply || capacity < 0 || timeoutMs < 0) {
        SetError(kQarnErrorArgument, EINVAL, "a command for " + m_name + " was not valid");
        return false;
    }
    std::lock_guard<std::mutex> send(m_sendLock);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!UsableLocked())
            return false;
        // Set before the write, since the reader may see the reply before Write has returned.
        m_waiting = true;
        m_replied = false;
        m_reply.clear();
        // After 999999999 comes 1: ReadInt takes no more than nine digits, and 0 is left to
        // SendAsync.
        m_sequence = m_sequence >= 999999999 ? 1 : m_sequence + 1;
        m_waitingFor = m_sequence;
    }
    const bool written = Write(command, length, m_waitingFor);
    std::unique_lock<std::mutex> lock(m_lock);
    if (written) {
        // Fetched for each exchange, so a clock set later also serves connections that already
        // exist.
        IWaitClock* injected = m_clock ? m_clock->load() : nullptr;
        IWaitClock& clock = injected ? *injected : SystemWaitClock();
        // The deadline is fixed once, so wake-ups without a reply do not lengthen the wait.
        const auto end = clock.Now() + std::chrono::milliseconds(timeoutMs);
        CManualResetEvent wake;
        m_exchangeWake = &wake;
        while (!(m_replied || m_removed || !m_connected)) {
            const auto now = clock.Now();
            if (now >= end)
                break;
            // The reader needs m_lock to store the reply and to set the event.
            lock.unlock();
            clock.WaitFor(end - now, &wake);
            lock.lock();
            // Whatever set it shows below: it is set under this lock.
            wake.Reset();
        }
        // The event ends with this block, so the pointer must go while the lock is still held.
        m_exchangeWake = nullptr;
    }
    m_waiting = false;
    if (!written)
        return false;
    if (m_replied) {
        // A longer reply is cut without an error. Ten bytes into a capacity of 4 give 4 bytes,
        // length 4 and no ending zero; into a capacity of 16 they give all ten and a zero after
        // them.
        const std::size_t n = std::min(m_reply.size(), static_cast<std::size_t>(capacity));
        if (n > 0)
            std::memcpy(reply, m_reply.data(), n);
        if (n < static_cast<std::size_t>(capacity))
            reply[n] = 0;
        if (replyLength)
            *replyLength = static_cast<int>(n);
        if (status)
            *status = m_replyStatus;
        m_replied = false;
        SetErrorLocked(kQarnErrorNone, 0, {});
        return true;
    }
    // The wait also ends on removal or Close, and those set their own error here. What remains is
    // a timeout.
    if (!UsableLocked())
        return false;
    SetErrorLocked(kQarnErrorTimeout, ETIMEDOUT,
                   NoReplyError(m_name, std::string(command, static_cast<std::size_t>(length)), timeoutMs).text);
    return false;
}

// Skips m_sendLock, so a listener can send while an exchange is pending. True means written, not
// answered.
bool CQarnLibrary::Connection::SendAsync(const char* command, int length)
{
    if (!command || length <= 0 || length > kMaxCommand || static_cast<int>(strnlen(command, length)) < length) {
        SetError(kQarnErrorArgument, EINVAL, "a command for " + m_name + " was not valid");
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!UsableLocked())
            return false;
    }
    // An exchange never waits for sequence 0, so a reply to this command is dropped in OnFrame.
    return Write(command, length, 0);
}

// Works before Connect too, but not after a removal. Returns the listener's id, or 0 on failure.
int CQarnLibrary::Connection::Register(int kind, QarnCallback callback, void* context, int flag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!callback) {
        SetErrorLocked(kQarnErrorArgument, EINVAL, "a listener for " + m_name + " had no callback");
        return 0;
    }
    if (m_removed) {
        SetErrorLocked(kQarnErrorRemoved, ENODEV, DisconnectedError(m_name).text);
        return 0;
    }
    const int id = m_nextListener++;
    if (m_nextListener <= 0)
        m_nextListener = 1;
    m_listeners.push_back({id, kind, callback, context, flag});
    return id;
}

// Off the reader thread it returns only once m_calling no longer names this listener, so the
// caller can then release the context. On the reader thread it returns at once, with the callback
// possibly still on the stack.
bool CQarnLibrary::Connection::Unregister(int id)
{
    std::unique_lock<std::mutex> lock(m_lock);
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [id](const Listener& l) { return l.id == id; });
    if (it == m_listeners.end()) {
        SetErrorLocked(kQarnErrorNoListener, EINVAL, "no such listener of " + m_name);
        return false;
    }
    m_listeners.erase(it);
    // The library's thread may not wait for itself.
    if (std::this_thread::get_id() != m_readerId)
        m_changed.wait(lock, [this, id] { return m_calling != id; });
    return true;
}

void CQarnLibrary::Connection::ReadLoop(std::shared_ptr<IUsbPipeDevice> device,
                                        std::shared_ptr<CManualResetEvent> stop)
{
    // Lives across reads: a frame may be spread over several blocks, and one block may hold
    // several frames.
    std::string frame;
    bool dropping = false; // inside a frame that grew too long
    int failures = 0;
    std::uint8_t buffer[512];
    while (!stop->IsSet()) {
        std::size_t got = 0;
        DeviceError why;
        const IoStatus status = device->BulkRead(buffer, sizeof buffer, &got, kReadSlice, stop.get(), &why);
        if (status == IoStatus::Stopped)
            break;
        if (status == IoStatus::Timeout)
            continue;
        // The count rises only on IoStatus::Failed and returns to 0 after a good read; a timeout
        // leaves it alone. Four failures are each followed by a 20 ms pause, and the fifth is
        // taken as removal.
        if (status == IoStatus::Disconnected || (status == IoStatus::Failed && ++failures >= kFailuresBeforeRemoval)) {
            // With the stop event set, the connection is being closed, and the listeners must not
            // hear of a removal.
            if (!stop->IsSet())
                OnRemoved();
            break;
        }
        if (status == IoStatus::Failed) {
            stop->Wait(std::chrono::milliseconds(20));
            continue;
        }
        failures = 0;
        const char terminator = static_cast<char>(m_terminator.load());
        for (std::size_t i = 0; i < got && i < sizeof buffer; ++i) {
            const char c = static_cast<char>(buffer[i]);
            if (c == terminator) {
                if (!dropping)
                    OnFrame(frame);
                frame.clear();
                dropping = false;
            } else if (!dropping) {
                // A frame of exactly 65536 bytes still passes. One more byte throws it away, and
                // everything up to the next terminator is skipped, so its tail is not taken for a
                // new frame.
                if (frame.size() >= kMaxFrame) {
                    frame.clear();
                    dropping = true;
                } else {
                    frame += c;
                }
            }
        }
    }
}

void CQarnLibrary::Connection::OnFrame(const std::string& bytes)
{
    QarnFrame frame;
    if (!ParseQarnFrame(bytes.data(), bytes.size(), &frame))
        return; // line noise: neither a reply nor a message
    if (frame.reply) {
        std::lock_guard<std::mutex> guard(m_lock);
        // A late reply must not answer the wrong command: if exchange 7 timed out and its reply
        // arrives during exchange 8, the numbers differ and it is dropped. A second reply to the
        // same number is dropped as well.
        if (m_waiting && !m_replied && frame.sequence == m_waitingFor) {
            m_reply = std::move(frame.text);
            m_replyStatus = frame.status;
            m_replied = true;
            NotifyLocked();
        }
        return;
    }
    if (frame.type == kQarnEventRemoved)
        return; // only the library reports removal
    Deliver(frame.type, frame.id, frame.value, frame.text);
}

// The reader and a writer may both find the device gone; the flag, tested and set under one lock,
// lets only the first of them tell the listeners.
void CQarnLibrary::Connection::OnRemoved()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_removed)
            return;
        m_removed = true;
        m_connected = false;
        // Named by the model, which the user knows, not by the bus address.
        SetErrorLocked(kQarnErrorRemoved, ENODEV, DisconnectedError(m_name).text);
        NotifyLocked();
    }
    const std::string text = ErrorText();
    Deliver(kQarnEventRemoved, kQarnRemovedId, 0, text);
}

// Callbacks run on the reader thread, or on the sending thread when a write finds the removal. On
// the reader thread a callback must not wait for a reply, which this very thread would have to
// read; SendAsync is the way to send from there.
void CQarnLibrary::Connection::Deliver(int type, int id, int value, const std::string& text)
{
    // Ids are collected instead of iterating over the list, because callbacks may register or
    // unregister. A listener added during the delivery does not get this event.
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Removal goes to listeners of every kind, other messages only to those of the matching
        // kind.
        for (const Listener& l : m_listeners)
            if (type == kQarnEventRemoved || l.kind == type)
                ids.push_back(l.id);
    }
    QarnEvent event;
    event.type = type;
    event.id = id;
    event.value = value;
    // Points into the caller's string, so a callback that needs the text later has to copy it.
    event.text = text.data();
    event.length = static_cast<unsigned>(text.size());
    for (int listenerId : ids) {
        QarnCallback callback = nullptr;
        void* context = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                                   [listenerId](const Listener& l) { return l.id == listenerId; });
            if (it == m_listeners.end())
                continue; // unregistered meanwhile
            callback = it->callback;
            context = it->context;
            // Set under the same lock as the lookup: an Unregister on another thread either comes
            // first and the listener is skipped, or sees the id and waits.
            m_calling = listenerId;
        }
        // Called with m_lock free, since the callback may come back into this connection.
        callback(&event, context);
        std::lock_guard<std::mutex> guard(m_lock);
        // Lets an Unregister that waits for this callback go on.
        m_calling = 0;
        NotifyLocked();
    }
}

CQarnLibrary::CQarnLibrary(std::shared_ptr<IUsbTransport> transport) : m_transport(std::move(transport)) {}

CQarnLibrary::~CQarnLibrary()
{
    std::map<QarnHandle, std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Taken out under the lock but closed after it: Close joins reader threads, and a callback
        // running there may call the library, which needs this lock in Find.
        connections.swap(m_connections);
    }
    for (auto& c : connections)
        c.second->Close();
}

// The returned reference keeps the connection alive for the whole call, even if another thread
// destroys the handle meanwhile.
std::shared_ptr<CQarnLibrary::Connection> CQarnLibrary::Find(QarnHandle handle)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_connections.find(handle);
    return it != m_connections.end() ? it->second : nullptr;
}

// Checks that the instrument is present and makes the connection, but does not open the device;
// Connect does that.
QarnHandle CQarnLibrary::Create(int productId, int instance, const char* model, int* result)
{
    // Without a connection there is no place for its error, so the library keeps it and gives it
    // out under handle 0.
    auto fail = [&](int code, int detail, std::string text) -> QarnHandle {
        std::lock_guard<std::mutex> guard(m_lock);
        m_createError[0] = code;
        m_createError[1] = detail;
        m_createText = std::move(text);
        if (result)
            *result = code;
        return 0;
    };
    // At most 32 characters are used, which keeps the names and messages built from it within
    // their buffers. Without a model the name is looked up by product id, and the first match
    // wins.
    std::string name = model && *model ? std::string(model, strnlen(model, 32)) : std::string();
    for (const UsbModelId& known : kUsbModelIds)
        if (name.empty() && known.productId == productId)
            name = known.model;
    if (productId <= 0 || productId > 0xFFFF || instance < 0)
        return fail(kQarnErrorArgument, EINVAL, "no USB product id for the " + name);
    if (!m_transport)
        return fail(kQarnErrorNoTransport, ENODEV, "USB is not available for the " + name);
    // The instance counts from 0: with one device present, instance 0 passes (1 <= 0 is false) and
    // instance 1 fails (1 <= 1).
    if (m_transport->CountDevices(kNorvelUsbVendorId, static_cast<std::uint16_t>(productId)) <= instance) {
        char text[96];
        std::snprintf(text, sizeof text, "the %s (USB %04x:%04x) is not connected",
                      name.empty() ? "instrument" : name.c_str(), kNorvelUsbVendorId, productId);
        return fail(kQarnErrorNoDevice, ENODEV, text);
    }
    auto connection =
        std::make_shared<Connection>(m_transport, static_cast<std::uint16_t>(productId), instance, name, m_clock);
    std::lock_guard<std::mutex> guard(m_lock);
    const QarnHandle handle = m_nextHandle++;
    m_connections[handle] = std::move(connection);
    // Success is reported as -1; on failure the error code stands here and the handle is 0.
    if (result)
        *result = -1;
    return handle;
}

QarnHandle CQarnLibrary::CreateUSBConnectionEx(int productId, int instance, int, const char* model, int* result)
{
    return Create(productId, instance, model, result);
}

QarnHandle CQarnLibrary::CreateUSBConnection(int productId, const char* serial, int)
{
    // The serial text is "0" for the first instrument of the model.
    int instance = 0;
    if (serial && *serial) {
        char* end = nullptr;
        const long v = std::strtol(serial, &end, 10);
        // "2" gives 2, while "12a" and "128" give -1, which Create refuses as an argument error. A
        // null or empty text keeps 0.
        instance = (end && *end == 0 && v >= 0 && v < 128) ? static_cast<int>(v) : -1;
    }
    int result = 0;
    return Create(productId, instance, nullptr, &result);
}

bool CQarnLibrary::Connect(QarnHandle handle)
{
    auto c = Find(handle);
    return c && c->Connect();
}

// A previous terminator lies between 0 and 255, so -1 can only mean an unknown handle.
int CQarnLibrary::SetMsgTerminator(QarnHandle handle, int terminator)
{
    auto c = Find(handle);
    return c ? c->SetTerminator(terminator) : -1;
}

bool CQarnLibrary::SendAndReceive(QarnHandle handle, const char* command, int length, int, int, char* reply,
                                  int capacity, int timeoutMs, int* replyLength, int* status)
{
    auto c = Find(handle);
    // Clears the outputs just as the connection does, so callers see the same result for an
    // unknown handle as for other failures.
    if (!c) {
        if (replyLength)
            *replyLength = 0;
        if (status)
            *status = 0;
        if (reply && capacity > 0)
            reply[0] = 0;
        return false;
    }
    return c->SendAndReceive(command, length, reply, capacity, timeoutMs, replyLength, status);
}

bool CQarnLibrary::SendAsync(QarnHandle handle, const char* command, int length, int, int)
{
    auto c = Find(handle);
    return c && c->SendAsync(command, length);
}

int CQarnLibrary::RegisterListener(QarnHandle handle, int kind, QarnCallback callback, void* context, int flag)
{
    auto c = Find(handle);
    return c ? c->Register(kind, callback, context, flag) : 0;
}

bool CQarnLibrary::UnregisterListener(QarnHandle handle, int listenerId)
{
    auto c = Find(handle);
    return c && c->Unregister(listenerId);
}

// Handle 0 asks for the last failed creation; a later success does not clear it. An unknown handle
// fills in kQarnErrorBadHandle but returns false.
bool CQarnLibrary::GetLastQarnError(QarnHandle handle, int* code, int* detail)
{
    if (handle == 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (code)
            *code = m_createError[0];
        if (detail)
            *detail = m_createError[1];
        return true;
    }
    auto c = Find(handle);
    if (!c) {
        if (code)
            *code = kQarnErrorBadHandle;
        if (detail)
            *detail = EBADF;
        return false;
    }
    c->GetError(code, detail);
    return true;
}

std::string CQarnLibrary::GetLastQarnErrorText(QarnHandle handle)
{
    if (handle == 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_createText;
    }
    auto c = Find(handle);
    return c ? c->ErrorText() : "the USB connection is closed";
}

int CQarnLibrary::CountListeners(QarnHandle handle)
{
    auto c = Find(handle);
    return c ? c->CountListeners() : 0;
}

// The handle and its listeners stay, so Connect can be called again unless the instrument was
// removed.
bool CQarnLibrary::Disconnect(QarnHandle handle)
{
    auto c = Find(handle);
    if (!c)
        return false;
    c->Close();
    return true;
}

bool CQarnLibrary::DestroyConnection(QarnHandle handle)
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_connections.find(handle);
        if (it == m_connections.end())
            return false;
        // Out of the table first, so new calls no longer find it, then closed without the table
        // lock, as in the destructor. Calls already running hold their own reference.
        c = std::move(it->second);
        m_connections.erase(it);
    }
    c->Close();
    return true;
}

// The connections share this pointer, so the change reaches all of them; null brings back the
// system clock. The clock has to outlive the exchanges that use it.
void CQarnLibrary::SetWaitClock(IWaitClock* clock)
{
    m_clock->store(clock);
}

// Users of the same transport share one library. The table holds weak references, so the library
// goes with its last user, and dead entries are cleared before each lookup. The lock is held until
// the new library is stored, so two callers at once get the same one.
std::shared_ptr<CQarnLibrary> CQarnLibrary::For(const std::shared_ptr<IUsbTransport>& transport)
{
    static std::mutex lock;
    static std::map<const IUsbTransport*, std::weak_ptr<CQarnLibrary>> libraries;
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = libraries.begin(); it != libraries.end();)
        it = it->second.expired() ? libraries.erase(it) : std::next(it);
    auto& slot = libraries[transport.get()];
    auto library = slot.lock();
    if (!library) {
        library = std::make_shared<CQarnLibrary>(transport);
        slot = library;
    }
    return library;
}
