#pragma once
// The contract between the Camvessa driver and the Camvessa library, a
// library loaded at run time that is reached only through its table of
// functions by ordinal (one exported symbol hands the table out). The
// library speaks to the instrument on a serial port ("COM1:") on a thread
// of its own and reports by posting message 1049 to the driver's message
// queue; it fills the blocks the driver owns. Blocks and the record are
// structs with named members, read and written as such on both sides.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ISerialPortProvider;
class IPromptService;

inline constexpr unsigned kCamvessaMessage = 1049;
// The first parameter of message 1049.
enum : long {
    kCamvessaStatus = 21256,  // second parameter: the status word (1 = running normally)
    kCamvessaRearm = 21259,   // the instrument asks to be armed again
    kCamvessaButton = 21261,  // the user pressed the instrument's button
};
// Status words besides 1.
enum : int {
    kCamvessaStatusOk = 1,
    kCamvessaStatusNoInstrument = 2, // attach: nothing answers on the port
    kCamvessaStatusFault = 3,        // the instrument reported a fault
    kCamvessaStatusLineLost = 4,     // the cable was pulled or the port went away
};

// Where the library posts its messages (the driver's message window).
class ICamvessaMessageSink
{
public:
    virtual ~ICamvessaMessageSink() = default;
    // Thread-safe; called on the library's thread.
    virtual void Post(unsigned message, long first, long second) = 0;
};

// One measurement as the library fills it (2672 bytes). Its values, the
// instrument's XYZ (D50, Y of white = 100), are three doubles at byte 868,
// which is not 8-aligned: they are kept as bytes and copied in and out.
struct CamvessaRecord
{
    std::uint8_t header[868];
    std::uint8_t values[3 * sizeof(double)];
    std::uint8_t trailer[2672 - 868 - 3 * sizeof(double)];

    void GetValues(double out[3]) const { std::memcpy(out, values, sizeof values); }
    void SetValues(const double in[3]) { std::memcpy(values, in, sizeof values); }
};
static_assert(sizeof(CamvessaRecord) == 2672);
static_assert(offsetof(CamvessaRecord, values) == 868);

struct CamvessaScanBlock
{
    int reserved = 0;
    int patches = 0;              // n: patches to scan
    int zero = 0;
    ICamvessaMessageSink* window = nullptr;
    int kind = 4;
    int zero2 = 0;
    std::atomic<int> delivered{0}; // written by the library
    double rate = 700.0;
    int firstSpeed = 6;
    int secondSpeed = 6;
    int one = 1;
    int one2 = 1;
    int zero3 = 0;
    int twentyFive = 25;
    int zero4 = 0;
    CamvessaRecord* records = nullptr;
    int capacity = 0;             // records the buffer holds; the library never writes past it
};

struct CamvessaNotifyBlock
{
    int reserved = 0;
    int armed = 0;
    int one = 1;
    ICamvessaMessageSink* window = nullptr;
    unsigned message = kCamvessaMessage;
    int mode = 10;                // 10 opening, 20 arming the button
    float threshold = 0.3f;
};

struct CamvessaPatchBlock
{
    int reserved = 0;
    int zero = 0;
    int one = 1;
    std::atomic<int> done{0};     // written by the library
    CamvessaRecord* result = nullptr;
};

// The conversion data of ordinal 77: 40 bytes of header, then the white.
struct CamvessaConversion
{
    std::uint8_t header[40];
    double white[3];
};

// What the program gives the library before the port is opened (ordinal 2).
struct CamvessaEnvironment
{
    ISerialPortProvider* ports = nullptr; // the serial ports (simulated ones with simulation on)
    IPromptService* prompts = nullptr;    // the library's own dialogs (ordinals 107 and 61)
};

// Request codes of ordinal 66.
enum : int {
    kCamvessaRequestDisarm = 1,
    kCamvessaRequestArm = 3,
    kCamvessaRequestPatch = 17,
    kCamvessaRequestScan = 26,
    kCamvessaRequestAbort = 27,
};

// The functions by ordinal.
extern "C" {
using CamvessaSetEnvironment = void (*)(const CamvessaEnvironment*);          // 2
using CamvessaOpenPort = std::intptr_t (*)(const char* portName);              // 88
using CamvessaAttach = int (*)(ICamvessaMessageSink*, std::intptr_t, unsigned, int*); // 80
using CamvessaSetNotify = int (*)(CamvessaNotifyBlock*);                        // 101
using CamvessaRequest = int (*)(int code, void* block);                         // 66
using CamvessaQuery = int (*)();                                                 // 57, 58
using CamvessaAction = void (*)();                                               // 102, 67
using CamvessaDialog = void (*)(void* parent);                                   // 107, 61
using CamvessaGetConversion = const void* (*)();                                 // 77
using CamvessaConvert = void (*)(double* out, const double* values, const void* data); // 109
// The one exported symbol: the table and how many entries it has.
using CamvessaTableFunction = void* const* (*)(int* count);
}

enum : int {
    kCamvessaOrdinalEnvironment = 2,
    kCamvessaOrdinalIsScanning = 57,
    kCamvessaOrdinalIsBusy = 58,
    kCamvessaOrdinalDiagnose = 61,
    kCamvessaOrdinalRequest = 66,
    kCamvessaOrdinalClose = 67,
    kCamvessaOrdinalConversion = 77,
    kCamvessaOrdinalAttach = 80,
    kCamvessaOrdinalOpen = 88,
    kCamvessaOrdinalNotify = 101,
    kCamvessaOrdinalStop = 102,
    kCamvessaOrdinalCalibrate = 107,
    kCamvessaOrdinalConvert = 109,
};
inline constexpr const char* kCamvessaLibraryFile = "libCamvessa.so";
inline constexpr const char* kCamvessaTableSymbol = "CamvessaOrdinalTable";
// Texts of the library's own dialogs (string table).
enum : unsigned { IDS_CAMVESSA_LIB_CALIBRATE = 8110, IDS_CAMVESSA_LIB_DIAGNOSE = 8111 };
