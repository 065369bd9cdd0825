#pragma once
// A simulated Halden instrument on a pseudo-terminal: the Marvolin alone,
// on the reflective Marvotab, or on the transmissive table. It speaks the
// serial protocol byte for byte, answers only at its configured rate and
// framing (it reads what the driver set through the master side), and
// measures a printed sheet under its aperture. Faults can be asked for per
// command: error answers, wrong codes, silence, garbage, cut or endless
// lines, slow bytes, a pulled cable.
//
// A simulated user does what a person at the instrument would: reads the
// prompts (OnPrompt), lays the page on the bed, steers the head onto the
// three anchor patches and presses the table's key, puts the spot
// instrument on the patch being asked for and presses its button, lays
// each film patch on the lamp. In the running program it pauses before
// acting; tests set the pause to 0.

#include "instruments/PatchChart.h"
#include "instruments/PromptService.h"
#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/PtyServer.h"
#include "platform/PseudoTerminal.h"
#include "platform/WaitClock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

enum class HaldenSimMode { Spot, ReflectiveTable, TransmissiveTable };

struct HaldenSimOptions
{
    HaldenSimMode mode = HaldenSimMode::ReflectiveTable;
    unsigned baud = 9600; // the only rate it understands
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
    std::chrono::milliseconds replyDelay{0}; // before each answer
    std::chrono::milliseconds userDelay{0};  // before the simulated user acts
    // The clock the user's pause runs on (the driver's, in tests); null:
    // real time.
    IWaitClock* clock = nullptr;
    double alignErrorMm = 0.2;               // anchors within this distance (at most 0.3)
    double placeErrorMm = 0.2;               // the spot instrument on a patch
    // The sheet on the bed: shifted and turned a little against the table.
    double sheetOffsetXMm = 1.2;
    double sheetOffsetYMm = -0.8;
    double sheetRotationDeg = 0.4;
    double apertureMm = 4.0;
    unsigned seed = 7;
    bool simulatedUser = true;
    // The patch the reading page frames, where the simulated user lays the
    // instrument; empty: the user goes on from where it last read.
    std::function<long()> framedPatch;
    // Tests: a read this instrument will not answer ends at once on the
    // counted line (WrapDriverPort) instead of after the line's time-out.
    bool silenceEndsReads = false;
};

enum class HaldenFaultKind {
    ErrorAnswer, // an answer that fails the driver's check
    WrongCode,   // another answer code
    NoReply,     // silence
    Garbage,     // a line of random bytes
    Truncated,   // the first half of the answer, then a line feed
    NoLineFeed,  // the answer without its line end, then silence
    LongLine,    // 10 kB without a line feed, then the answer
    Dribble,     // the answer one byte a millisecond
    PullCable,   // half the answer, then the master side closes
};

struct HaldenFault
{
    std::string command;   // the command as sent, without CR LF ("; 43"); empty: any
    HaldenFaultKind kind = HaldenFaultKind::NoReply;
    int times = 1;         // how often; -1: always
    int skip = 0;          // matching commands answered normally first
};

struct HaldenSimCommand
{
    std::string text;      // without CR LF
    unsigned baud = 0;     // the rate the driver had set
    bool customRate = false; // set through BOTHER
    bool answered = false;
    std::string reply;     // as sent, line end included (empty when silent)
};

class CHaldenSimulator
{
public:
    explicit CHaldenSimulator(const HaldenSimOptions& options = {});
    ~CHaldenSimulator();
    CHaldenSimulator(const CHaldenSimulator&) = delete;
    CHaldenSimulator& operator=(const CHaldenSimulator&) = delete;

    // Opens the pseudo-terminal and starts serving it.
    bool Start(DeviceError* error = nullptr);
    void Stop();
    // The path a driver opens.
    std::string DevicePath() const;
    // The driver's end of the line, counted (CPtyServer): its reads never
    // time out while this instrument still owes it bytes, so a working
    // reply is never late however slow the machine; silence still is.
    std::unique_ptr<ISerialDevice> WrapDriverPort(std::unique_ptr<ISerialDevice> port);
    // Tests: whether a read this instrument will not answer ends at once
    // (HaldenSimOptions::silenceEndsReads) or waits out its time-out.
    void SetSilenceEndsReads(bool ends);

    // What is measured; chart gives the patch layout of the sheet.
    void SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart);
    void AddFault(const HaldenFault& fault);
    void ClearFaults();
    // Runs on the simulator's thread for every complete command (tests use
    // it to set a stop at a chosen moment).
    void SetCommandHook(std::function<void(const std::string& command)> hook);
    // The cable pulled now.
    void PullCable();
    // The user presses the table's key (or the instrument's button) now.
    void PressKey();

    // The simulated user reads a prompt before it is answered.
    void OnPrompt(const PromptRequest& request);
    // The patch the reading page asks for next (0-based over the target).
    void SetRequestedPatch(long index);
    long RequestedPatch() const;
    // The sheet's page on the bed (0-based).
    void PlacePage(int page);

    // Table head in 0.1 mm; the point of the page under it in mm.
    std::array<int, 2> HeadPosition() const;
    bool HeadToPage(double tableX, double tableY, double* pageX, double* pageY) const;
    // Where a page point lies on the table, in 0.1 mm.
    void PageToTable(double pageX, double pageY, double* tableX, double* tableY) const;

    std::vector<HaldenSimCommand> Received() const;
    std::vector<std::string> ReceivedTexts() const;
    void ClearReceived();
    int CalibrationCount() const;
    bool LampOn() const;
    // The last reading sent, as sent (two decimals).
    std::array<double, 3> LastReading() const;
    const HaldenSimOptions& Options() const { return m_options; }

    // A reply line without its CR LF for a command, as this instrument
    // answers (the state changes the command brings included).
    std::string Answer(const std::string& command);

private:
    // Now on the user's clock.
    std::chrono::milliseconds UserNow() const;
    void Serve();
    void ServeLine();
    // Bytes towards the driver, counted first.
    void Send(const std::string& bytes);
    void NoteHandled(std::size_t bytes);
    void HandleCommand(const std::string& command, unsigned baud, bool custom);
    bool TakeFault(const std::string& command, HaldenFault* fault);
    void SendReply(const std::string& command, const std::string& reply, const HaldenFault* fault);
    bool RateMatches(unsigned* baud, bool* custom) const;
    std::string FaultAnswer(const std::string& command, HaldenFaultKind kind);
    std::string ReadingReply(int channel);
    bool MeasurePatch(long index, double errorMm, double lab[3]);
    bool MeasureUnderHead(double lab[3]);
    void UpdateBedTransform();
    long AnchorPatch(int stage) const;
    double RandomOffset(double radius);

    HaldenSimOptions m_options;
    std::unique_ptr<CPseudoTerminal> m_pty;
    std::thread m_thread;
    CManualResetEvent m_wake;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_pull{false};
    std::shared_ptr<CPtyServer::Traffic> m_traffic = std::make_shared<CPtyServer::Traffic>();

    mutable std::mutex m_lock;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    const IPatchChart* m_chart = nullptr;
    std::vector<HaldenFault> m_faults;
    std::function<void(const std::string&)> m_hook;
    std::vector<HaldenSimCommand> m_received;
    std::mt19937 m_random;

    // Instrument and table state.
    std::string m_lastCommand;
    int m_measurementsSincePoll = 0;
    bool m_userMeasured = false;  // the spot user pressed for the requested patch
    long m_requested = 0;
    int m_bedPage = 0;
    int m_headX = 3360, m_headY = 2617;
    bool m_headDown = false;
    bool m_ready = false;
    bool m_lamp = false;
    int m_calibrations = 0;
    std::chrono::milliseconds m_keyAt{};
    bool m_keyArmed = false;
    std::array<double, 3> m_reading{100, 0, 0};
    std::array<double, 3> m_lastSent{0, 0, 0};
    bool m_haveReading = false;
    double m_bedX = 0, m_bedY = 0; // table mm of the page's corner
    double m_cos = 1, m_sin = 0;
};
