#pragma once
// The THRUM strip reader: a hand-held USB instrument that measures whole
// strips of a target by itself, stores them, and hands them over on
// request. QARNDevice wraps its connection of the device-services library;
// CVansa sends the instrument's short ASCII commands, parses its replies
// and messages, and keeps its identity, battery, status number and the
// description of the target stored in it with the strips received so far.
// Not a CSpectroPhotometer: the strip-reader page and the status window
// call it directly.
//
// Listener callbacks run on the library's thread; the target table and
// the identity are guarded, so they may parse while a worker queries.

#include "instruments/InstrumentServices.h"
#include "instruments/qarn/QarnIII.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QARNDevice
{
public:
    explicit QARNDevice(std::shared_ptr<CQarnLibrary> library);

    bool IsConnected() const { return m_hConnection != 0; }
    bool SetTerminator(int byte, int* previous);
    // Clears the reply; false on a library failure, or on a non-zero
    // instrument status unless acceptStatus.
    bool Exchange(const char* command, char* reply, int capacity, int* length, bool acceptStatus, int timeoutMs);
    // Exchange with terminator 3, the previous terminator put back after it.
    bool SendAndReceive(const char* command, char* reply, int capacity, int* length, bool acceptStatus,
                        int timeoutMs);
    bool SendCommand(const char* command, bool acceptStatus, int timeoutMs);
    bool SendAsync(const char* command);
    void RequestErrorInfo();
    int GetLastStatus() const { return m_nLastStatus.load(); }
    void SetLastStatus(int status) { m_nLastStatus = status; }
    bool ClearErrors() { return SendCommand("CE", true, 5000); }
    // The library's last error pair, and in words naming the device.
    void GetLastError(int* code, int* detail) const;
    std::string GetLastErrorText() const;

    CQarnLibrary& Library() const { return *m_library; }
    QarnHandle Handle() const { return m_hConnection; }
    void SetHandle(QarnHandle handle) { m_hConnection = handle; }

private:
    std::shared_ptr<CQarnLibrary> m_library;
    std::atomic<QarnHandle> m_hConnection{0};
    int m_nReserved = 11;
    int m_error[2] = {0, 0};
    std::atomic<int> m_nLastStatus{0};
    mutable std::mutex m_errorLock;
};

// The instrument's identity: five texts of at most 31 characters.
struct VansaIdentity
{
    char instrumentType[32] = {};
    char serialNumber[32] = {};
    char mainDateCode[32] = {};
    char mainVersion[32] = {};
    char bootVersion[32] = {};
};

// The description of the target stored in the instrument and the strips
// received of it. User value 1 is the part of a two-part target, 2 the
// number of parts, 3 the colour type (1 RGB, 2 CMYK, 3 Hexachrome, 4-7 five
// to eight colours).
struct VansaTargetTable
{
    long totalPatches = 0;
    long patchesPerStrip = 0;
    long patchWidth = 0;
    long gapWidth = 0;
    long user[9] = {}; // user values 1-9
    long user10 = 0;
    long checksum = 0;
    long stripCount = 0;
    long receivedCount = 0;
    long userCopy[4] = {}; // what the status window reads
    std::vector<int> received; // received strip numbers, at most stripCount

    bool IsValid() const { return patchesPerStrip >= 1 && totalPatches >= 1; }
};

// Classification of an instrument message.
enum : int {
    kVansaMsgNone = 0,
    kVansaMsgStatus = 1,       // "CS"
    kVansaMsgTarget = 2,       // "ST"
    kVansaMsgBlank = 3,        // empty or blanks
    kVansaMsgStrip = 4,        // "TS"
    kVansaMsgDigits1 = 5,
    kVansaMsgDigits2 = 6,
    kVansaMsgContext3 = 8,
    kVansaMsgCleared = 9,      // "CD"
    kVansaMsgFourDigits = 10,  // a four-digit code
};

// Limits of a stored target: beyond them the strip request "%03ld01TS"
// could not name a strip, so such a description is refused.
inline constexpr long kVansaMaxPatches = 99999;
inline constexpr long kVansaMaxStrips = 999;
// Messages longer than this are cut before they are parsed.
inline constexpr std::size_t kVansaMaxMessage = 16384;

class CVansa
{
public:
    explicit CVansa(const InstrumentServices& services = {});
    virtual ~CVansa();
    CVansa(const CVansa&) = delete;
    CVansa& operator=(const CVansa&) = delete;

    // The arguments are those of a serial port and are ignored.
    virtual bool Open(int port = 0, unsigned long baud = 0, char parity = 'N', int dataBits = 8, int stopBits = 1);
    void Disconnect();
    bool IsConnected() const { return m_device.IsConnected(); }

    bool AddListener(QarnCallback callback, void* context, int flag);
    void RemoveListener(QarnCallback callback);

    bool QueryStatus();
    bool ClearStoredStrips();
    bool Calibrate();
    int ReadBatteryLevel();
    bool ReadBatteryFlag();
    bool ReadIdentity();
    bool ReadTargetInfo();
    bool RequestStrip(long strip);
    bool SendClearStoredStrips() { return m_device.SendAsync("99CD"); }
    bool SendXE() { return m_device.SendAsync("XE"); }
    bool RequestTargetTable() { return m_device.SendAsync("01TT"); }
    bool SetConfig05(bool on);
    int GetStatus() const { return m_nStatus.load(); }
    void SetStatus(int status) { m_nStatus = status; }

    int ClassifyMessage(const QarnEvent* event, int context) const;
    static long ParseStripNumber(const char* text);
    // out has room for count triples.
    static bool ParseStripReading(const char* text, int ignored, long count, double* out, long* strip);
    static bool ParseLabTriples(const char* text, int ignored, long count, double* out);
    bool ParseStatusMessage(const char* text);
    bool ParseTargetInfoMessage(const char* text, std::size_t length);
    void ParseStoredStripList(const char* text, std::size_t length);
    void ParseHexMessage(const char* text, std::size_t length);
    bool MarkStripReceived(long strip);
    void ClearTargetTable();

    // Snapshots for the threads that show them.
    VansaTargetTable GetTargetTable() const;
    VansaIdentity GetIdentity() const;
    bool GetBatteryFlag() const { return m_bBattery.load(); }
    int GetBatteryLevel() const { return m_nBatteryLevel.load(); }
    QARNDevice& Device() { return m_device; }
    // The last failure in words (the device and the cause).
    std::string GetErrorText() const { return m_device.GetLastErrorText(); }

    // Parses a target description into a cleared table; false when invalid.
    static bool ParseTargetDescription(const char* text, std::size_t length, VansaTargetTable* table);

private:
    bool ExchangeNumber(const char* command, bool acceptStatus, long* number);
    // Adds a strip to the received list (m_lock held).
    bool AddReceivedLocked(long strip);
    // The status number after a description was parsed.
    void UpdateTargetStatus();

    InstrumentServices m_services;
    QARNDevice m_device;
    struct ListenerSlot
    {
        QarnCallback callback = nullptr;
        int id = 0;
    };
    ListenerSlot m_listeners[5];
    std::mutex m_listenerLock;
    std::atomic<int> m_nStatus{65534};
    VansaIdentity m_identity;
    std::atomic<bool> m_bBattery{false};
    std::atomic<int> m_nBatteryLevel{1000};
    VansaTargetTable m_target;
    mutable std::mutex m_lock; // the target table and the identity
};
