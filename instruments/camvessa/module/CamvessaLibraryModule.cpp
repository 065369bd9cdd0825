// The Camvessa library: opens the instrument's serial port, attaches it to
// the driver's message queue and runs a thread that reads the instrument's
// lines, filling the driver's blocks and posting message 1049. It calls
// nothing of the program but the objects it is handed (ports, prompts,
// the message queue).
#include "instruments/PromptService.h"
#include "instruments/InstrumentServices.h"
#include "instruments/camvessa/CamvessaLibrary.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// State shared by the calling thread and the reader thread. scan and patch point to blocks the
// driver owns, which must stay alive until the request is over or Close has cleared the pointers.
struct Library
{
    // Destroying a std::thread that is still joinable terminates the program. The reader sees quit
    // after its current read, which gives up after 100 ms without a byte, and line is destroyed
    // only after this body has joined it.
    ~Library()
    {
        quit = true;
        if (reader.joinable())
            reader.join();
    }
    std::mutex lock;
    std::condition_variable replied;
    CamvessaEnvironment environment;
    std::unique_ptr<ISerialDevice> line;
    std::thread reader;
    std::atomic<bool> quit{false};
    ICamvessaMessageSink* sink = nullptr;
    unsigned message = kCamvessaMessage;
    bool armed = false;
    CamvessaScanBlock* scan = nullptr;
    CamvessaPatchBlock* patch = nullptr;
    bool scanning = false;
    bool measuring = false;
    std::string reply;
    bool haveReply = false;
    // The D50 white on the scale where Y of white is 100, matching the values in the records.
    CamvessaConversion conversion{{}, {96.422, 100.0, 82.521}};
};

Library& Lib()
{
    // Built on first use and destroyed at exit or unload, where the destructor joins the reader.
    static Library library;
    return library;
}

// Does nothing without an open line. A failed write isn't reported; Exchange notices it by the
// missing answer.
void Send(Library& lib, const std::string& command)
{
    if (!lib.line)
        return;
    const std::string bytes = command + "\r\n";
    DeviceError error;
    lib.line->Write(bytes.data(), bytes.size(), 2000ms, nullptr, &error);
}

// One line of at most 200 characters; longer ones are dropped. False when the line is gone.
bool ReadLine(ISerialDevice& line, std::string* text, std::chrono::milliseconds wait, bool* timedOut)
{
    text->clear();
    *timedOut = false;
    bool overlong = false;
    for (;;) {
        std::uint8_t byte = 0;
        DeviceError error;
        // The wait applies to each byte, not to the whole line, so a slow but steady sender
        // doesn't time out.
        const IoStatus status = line.ReadByte(byte, wait, nullptr, &error);
        if (status == IoStatus::Timeout) {
            *timedOut = true;
            return true;
        }
        if (status != IoStatus::Ok)
            return false;
        if (byte == '\n') {
            if (!text->empty() && text->back() == '\r')
                text->pop_back();
            if (!overlong)
                return true;
            // The end of an overlong line has been reached: what was kept of it is discarded and
            // reading starts afresh with the next line.
            text->clear();
            overlong = false;
            continue;
        }
        if (text->size() >= 200)
            overlong = true;
        else
            *text += static_cast<char>(byte);
    }
}

// Both callers, HandleLine and ReadInstrument, hold lib.lock here. A sink must therefore queue the
// message and return; calling back into IsBusy or Request from its Post would deadlock.
void Post(Library& lib, long first, long second)
{
    if (lib.sink)
        lib.sink->Post(lib.message, first, second);
}

bool ParseValues(const std::string& text, double xyz[3])
{
    char tail = 0;
    // The trailing %c detects extra text: "P 41.2 42.0 30.1" converts three items and passes,
    // while "P 41.2 42.0 30.1 x" converts four and is refused.
    if (std::sscanf(text.c_str(), "P %lf %lf %lf %c", &xyz[0], &xyz[1], &xyz[2], &tail) != 3)
        return false;
    // %lf also accepts "nan" and "inf", hence the test for finite values.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(xyz[k]) || xyz[k] < 0 || xyz[k] > 200)
            return false;
    return true;
}

// Runs on the reader thread. A "P" line with bad numbers matches none of the later branches and is
// ignored, as is any unknown line.
void HandleLine(Library& lib, const std::string& text)
{
    std::lock_guard<std::mutex> guard(lib.lock);
    double xyz[3];
    if (text.rfind("P ", 0) == 0 && ParseValues(text, xyz)) {
        if (lib.scanning && lib.scan && lib.scan->records) {
            const int at = lib.scan->delivered.load();
            // Surplus lines are dropped: with 3 patches, records 0 to 2 are filled and a fourth
            // line changes nothing.
            if (at < lib.scan->patches && at < lib.scan->capacity) {
                lib.scan->records[at].SetValues(xyz);
                // The count is raised after the record is written, with release order, so a thread
                // that loads it with acquire order and sees the new count also sees the finished
                // record.
                lib.scan->delivered.store(at + 1, std::memory_order_release);
            }
        } else if (lib.measuring && lib.patch && lib.patch->result) {
            lib.patch->result->SetValues(xyz);
            // One request takes one result; a further "P" line finds measuring cleared and is
            // ignored.
            lib.measuring = false;
            lib.patch->done.store(1, std::memory_order_release);
        }
    } else if (text == "BTN") {
        if (lib.armed)
            Post(lib, kCamvessaButton, 0);
    } else if (text.rfind("ST ", 0) == 0) {
        // "ST 3", for example, posts status 3, kCamvessaStatusFault. Text that isn't a number
        // gives 0.
        Post(lib, kCamvessaStatus, std::atol(text.c_str() + 3));
    } else if (text == "RA") {
        Post(lib, kCamvessaRearm, 0);
    } else if (text == "END") {
        // The instrument ends the scan, not the count: scanning stays set after the last patch
        // until this line, an abort or a lost line.
        lib.scanning = false;
    } else if (text.rfind("OK", 0) == 0 || text.rfind("ERR", 0) == 0) {
        lib.reply = text;
        lib.haveReply = true;
        lib.replied.notify_all();
    }
}

void ReadInstrument(Library& lib)
{
    std::string text;
    while (!lib.quit) {
        bool timedOut = false;
        if (!ReadLine(*lib.line, &text, 100ms, &timedOut)) {
            // Clearing both flags keeps IsBusy from reporting work that can no longer finish. The
            // thread then ends but stays joinable, so Attach refuses until Close has joined it.
            std::lock_guard<std::mutex> guard(lib.lock);
            lib.scanning = lib.measuring = false;
            Post(lib, kCamvessaStatus, kCamvessaStatusLineLost);
            return;
        }
        if (!timedOut)
            HandleLine(lib, text);
    }
}

// A command answered with "OK"; false on an error or no answer in time.
bool Exchange(Library& lib, const std::string& command, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> guard(lib.lock);
    // Cleared before sending so that an earlier answer isn't taken for this one. The lock is
    // released during the write because the reader needs it to store the reply; an answer that
    // arrives before the wait begins is still found through haveReply.
    lib.haveReply = false;
    guard.unlock();
    Send(lib, command);
    guard.lock();
    if (!lib.replied.wait_for(guard, wait, [&] { return lib.haveReply; }))
        return false;
    return lib.reply.rfind("OK", 0) == 0;
}

void Close()
{
    Library& lib = Lib();
    lib.quit = true;
    // Joined before the lock is taken, since the reader may need that lock to finish its last
    // line. The line is deleted only once nothing reads from it.
    if (lib.reader.joinable())
        lib.reader.join();
    std::lock_guard<std::mutex> guard(lib.lock);
    lib.line.reset();
    lib.sink = nullptr;
    lib.scan = nullptr;
    lib.patch = nullptr;
    lib.scanning = lib.measuring = lib.armed = false;
}

void SetEnvironment(const CamvessaEnvironment* environment)
{
    // The struct is copied, but the objects it points to must outlive their use here. Null clears
    // both pointers, after which OpenPort fails.
    Lib().environment = environment ? *environment : CamvessaEnvironment{};
}

std::intptr_t OpenPort(const char* name)
{
    Library& lib = Lib();
    int port = 0;
    char colon = 0, tail = 0;
    // Exactly two conversions are wanted: "COM1:" gives two, "COM1" one and "COM1:x" three. A bad
    // name is refused before Close, so it leaves a port already open untouched.
    if (!name || std::sscanf(name, "COM%d%c%c", &port, &colon, &tail) != 2 || colon != ':' || port < 1 ||
        port > 255 || !lib.environment.ports)
        return -1;
    Close();
    DeviceError error;
    std::unique_ptr<ISerialDevice> line = lib.environment.ports->OpenPort(port, SerialFraming{}, &error);
    if (!line)
        return -1;
    std::lock_guard<std::mutex> guard(lib.lock);
    lib.line = std::move(line);
    return port;
}

int Attach(ICamvessaMessageSink* sink, std::intptr_t handle, unsigned message, int* status)
{
    Library& lib = Lib();
    const auto fail = [status](int code) {
        if (status)
            *status = code;
        return 0;
    };
    // A joinable reader means an attachment already exists. Without one, the code below can read
    // the line directly on the calling thread.
    if (!lib.line || handle <= 0 || !sink || lib.reader.joinable())
        return fail(kCamvessaStatusNoInstrument);
    // Drops leftover bytes that could be mistaken for the answer to "ID".
    lib.line->DiscardInput();
    Send(lib, "ID");
    std::string text;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Silent reads of 200 ms are repeated for about two seconds. The first complete line decides,
    // so any other text in front of the identification makes the attach fail.
    do {
        if (!ReadLine(*lib.line, &text, 200ms, &timedOut))
            return fail(kCamvessaStatusLineLost);
    } while (timedOut && std::chrono::steady_clock::now() < deadline);
    if (timedOut || text.rfind("CAMVESSA", 0) != 0)
        return fail(kCamvessaStatusNoInstrument);
    {
        // The sink is in place before the reader starts, so its first message has somewhere to go.
        std::lock_guard<std::mutex> guard(lib.lock);
        lib.sink = sink;
        lib.message = message;
    }
    // Close left quit set; without this reset the new thread would end at once.
    lib.quit = false;
    lib.reader = std::thread([&lib] { ReadInstrument(lib); });
    if (status)
        *status = kCamvessaStatusOk;
    return 1;
}

int SetNotify(CamvessaNotifyBlock* block)
{
    Library& lib = Lib();
    if (!block || !lib.reader.joinable())
        return 0;
    std::lock_guard<std::mutex> guard(lib.lock);
    // The values are copied and the block isn't kept, so a later change to it needs another call.
    // Its window member isn't used: messages go to the sink given to Attach.
    lib.armed = block->armed != 0;
    lib.message = block->message;
    return 1;
}

int Request(int code, void* block)
{
    Library& lib = Lib();
    if (!lib.reader.joinable())
        return 0;
    std::unique_lock<std::mutex> guard(lib.lock);
    switch (code) {
    case kCamvessaRequestScan: {
        auto* scan = static_cast<CamvessaScanBlock*>(block);
        // The buffer must hold every patch asked for; a refused block leaves the current state as
        // it was.
        if (!scan || scan->patches < 1 || scan->patches > 999 || !scan->records || scan->capacity < scan->patches)
            return 0;
        // Block, count and flag are ready before the command goes out, so the first result finds
        // its place.
        lib.scan = scan;
        scan->delivered = 0;
        lib.scanning = true;
        char command[64];
        // With the block's default speeds, 24 patches give "SCAN 24 6 6".
        std::snprintf(command, sizeof command, "SCAN %d %d %d", scan->patches, scan->firstSpeed, scan->secondSpeed);
        // Released before sending, because a write may take up to two seconds and the reader needs
        // the lock meanwhile.
        guard.unlock();
        Send(lib, command);
        return 1;
    }
    case kCamvessaRequestAbort:
        lib.scanning = false;
        guard.unlock();
        Send(lib, "ABORT");
        return 1;
    case kCamvessaRequestPatch: {
        auto* patch = static_cast<CamvessaPatchBlock*>(block);
        if (!patch || !patch->result)
            return 0;
        lib.patch = patch;
        patch->done = 0;
        lib.measuring = true;
        guard.unlock();
        Send(lib, "MEAS");
        return 1;
    }
    case kCamvessaRequestArm:
    case kCamvessaRequestDisarm: {
        auto* notify = static_cast<CamvessaNotifyBlock*>(block);
        // Arming needs a block whose armed member is nonzero; otherwise the request turns into a
        // disarm.
        lib.armed = code == kCamvessaRequestArm && notify && notify->armed;
        // Copied under the lock, since lib.armed may change once it is released.
        const bool armed = lib.armed;
        guard.unlock();
        Send(lib, armed ? "ARM" : "DISARM");
        return 1;
    }
    default:
        return 0;
    }
}

int IsScanning()
{
    std::lock_guard<std::mutex> guard(Lib().lock);
    return Lib().scanning ? 1 : 0;
}

int IsBusy()
{
    std::lock_guard<std::mutex> guard(Lib().lock);
    // Covers scans and single patches; a calibration or diagnosis sets neither flag.
    return Lib().scanning || Lib().measuring ? 1 : 0;
}

void StopInstrument()
{
    Library& lib = Lib();
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        // Cleared before "ABORT" is sent, so results still on their way are dropped.
        lib.scanning = lib.measuring = false;
    }
    Send(lib, "ABORT");
}

// The library's own dialogs, through the program's prompt service.
void RunDialog(unsigned textId, const char* command)
{
    Library& lib = Lib();
    if (!lib.environment.prompts)
        return;
    if (lib.environment.prompts->Ask(PromptRequest::Message(textId, kPromptButtonsOkCancel), {}, nullptr) != kPromptOk)
        return;
    // Blocks the caller until the instrument answers or 30 seconds have passed; the outcome isn't
    // passed on.
    Exchange(lib, command, 30s);
}

void Calibrate(void*)
{
    RunDialog(IDS_CAMVESSA_LIB_CALIBRATE, "CAL");
}

void Diagnose(void*)
{
    RunDialog(IDS_CAMVESSA_LIB_DIAGNOSE, "DIAG");
}

const void* Conversion()
{
    return &Lib().conversion;
}

// XYZ to CIELab relative to the white that follows the header.
void Convert(double* out, const double* xyz, const void* data)
{
    // data is read as the three white values themselves, so a caller starting from Conversion's
    // pointer must first step over the 40-byte header.
    const auto* white = static_cast<const double*>(data);
    // The branches meet at t = 216/24389: the cube root is 6/29, and the straight line gives (8 +
    // 16) / 116, both about 0.2069. The line avoids the cube root's steep slope near black.
    const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
    // A colour equal to the white has f = 1 three times, giving L = 100 and a = b = 0.
    out[0] = 116.0 * fy - 16.0;
    out[1] = 500.0 * (fx - fy);
    out[2] = 200.0 * (fy - fz);
}

// The ordinal is the index, and unused entries stay null. The casts to void* drop the signatures,
// so each function must match its type in CamvessaLibrary.h by hand; the compiler can't check it.
struct Table
{
    void* entries[128] = {};
    Table()
    {
        entries[kCamvessaOrdinalEnvironment] = reinterpret_cast<void*>(&SetEnvironment);
        entries[kCamvessaOrdinalIsScanning] = reinterpret_cast<void*>(&IsScanning);
        entries[kCamvessaOrdinalIsBusy] = reinterpret_cast<void*>(&IsBusy);
        entries[kCamvessaOrdinalDiagnose] = reinterpret_cast<void*>(&Diagnose);
        entries[kCamvessaOrdinalRequest] = reinterpret_cast<void*>(&Request);
        entries[kCamvessaOrdinalClose] = reinterpret_cast<void*>(&Close);
        entries[kCamvessaOrdinalConversion] = reinterpret_cast<void*>(&Conversion);
        entries[kCamvessaOrdinalAttach] = reinterpret_cast<void*>(&Attach);
        entries[kCamvessaOrdinalOpen] = reinterpret_cast<void*>(&OpenPort);
        entries[kCamvessaOrdinalNotify] = reinterpret_cast<void*>(&SetNotify);
        entries[kCamvessaOrdinalStop] = reinterpret_cast<void*>(&StopInstrument);
        entries[kCamvessaOrdinalCalibrate] = reinterpret_cast<void*>(&Calibrate);
        entries[kCamvessaOrdinalConvert] = reinterpret_cast<void*>(&Convert);
    }
};

} // namespace

// C linkage keeps the name unmangled, so a lookup by kCamvessaTableSymbol finds it. The table is
// static, so the pointer stays valid while the library is loaded.
extern "C" __attribute__((visibility("default"))) void* const* CamvessaOrdinalTable(int* count)
{
    static const Table table;
    if (count)
        *count = 128;
    return table.entries;
}
