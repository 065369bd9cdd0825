#pragma once
// A simulated Norvel Ketro or Strell on a pseudo-terminal, speaking the
// Tintpipe framing. It measures a printed sheet laid out as a chart. The
// simulated user does what a person at the instrument would: puts the
// Ketro on its plaque when a calibration starts and reads the next patch
// whenever the instrument's button is armed; feeds the Strell the next
// strip (row) once a strip is defined and the last one was fetched.
// Faults on demand: error replies, a refused handshake, short strips,
// garbage on the line, silence, a pulled cable.

#include "instruments/PatchChart.h"
#include "instruments/PromptService.h"
#include "instruments/tintpipe/TintpipeFrame.h"
#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/PtyServer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

enum class TintpipeSimKind { Ketro, Strell };

struct TintpipeSimOptions
{
    TintpipeSimKind kind = TintpipeSimKind::Strell;
    double apertureMm = 3.0;
    unsigned seed = 11;
    bool simulatedUser = true;
    int calibrationError = 0; // the Ketro's calibration ends with this value (0 = fine)
    // The patch the reading page frames, where the simulated user lays the
    // instrument; empty: the user goes on from where it last read.
    std::function<long()> framedPatch;
};

enum class TintpipeFaultKind {
    ErrorReply,       // an error reply (instrument error 42)
    NoReply,          // silence
    Garbage,          // random bytes, then the proper reply
    BadChecksum,      // the reply with a broken checksum, nothing else
    RefuseHandshake,  // the handshake answer is refused ("F")
    ShortStrip,       // a strip with one value too few
    PullCable,        // the cable pulled instead of the reply
    StripError,       // the strip feed ends with message 1 and a non-zero value
    ReadingError,     // the Ketro reading ends with message 1 and value 5
    CustomReply,      // the fault's text as the reply
};

struct TintpipeFault
{
    std::string command; // as sent ("GL", "GP", "DS" prefix); empty: any
    TintpipeFaultKind kind = TintpipeFaultKind::ErrorReply;
    int times = 1;       // -1: always
    std::string text;    // CustomReply
};

class CTintpipeSimulator final : public CPtyServer
{
public:
    explicit CTintpipeSimulator(const TintpipeSimOptions& options = {});
    ~CTintpipeSimulator() override;

    void SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart);
    void AddFault(const TintpipeFault& fault);
    // The next patch (Ketro) or the row holding it (Strell) the user reads.
    void SetNextPatch(long index);
    long NextPatch() const;

    // Commands received (unescaped payloads; data frames start with "D:").
    std::vector<std::string> Received() const;
    // Waits (bounded) until text was received count times; false when it was not.
    bool WaitForReceived(const std::string& text, long count, std::chrono::milliseconds timeout) const;
    void ClearReceived();
    int Calibrations() const;
    // The strip definitions received, in order ("DS..." payloads).
    std::vector<std::string> Definitions() const;
    // The instrument sends a message now (a test playing the user's part).
    void SendInstrumentMessage(int code, int value);
    // The simulated user reads a prompt (the Strell's calibration pictures).
    void OnPrompt(const PromptRequest& request);

protected:
    void OnBytes(const std::uint8_t* data, std::size_t size) override;
    void OnWake() override;

private:
    void Handle(char type, const std::string& payload);
    void Send(char type, const std::string& payload);
    void SendMessage(int code, int value);
    bool TakeFault(const std::string& command, TintpipeFaultKind* kind, std::string* text = nullptr);
    std::string Reply(const std::string& command, bool* error);
    bool Measure(long index, double lab[3]);
    void FeedStrip();
    void ReadKetroPatch();

    TintpipeSimOptions m_options;
    tintpipe::CFrameReader m_reader;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_receivedChanged;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    const IPatchChart* m_chart = nullptr;
    std::vector<TintpipeFault> m_faults;
    std::vector<std::string> m_received;
    std::vector<std::string> m_definitions;
    std::mt19937 m_random;

    // Instrument state (serving thread).
    std::array<int, 10> m_defPatches{};
    int m_active = -1;
    long m_next = 0;              // next patch (Ketro) or first patch of the next strip (Strell)
    bool m_stripPending = false;  // fed and not yet fetched
    long m_pendingRow = -1;
    bool m_armed = false;         // the Ketro's button
    bool m_calibrating = false;
    int m_calibrations = 0;
    std::string m_challenge;
    bool m_challenged = false;
    bool m_proven = false;
    std::uint16_t m_expected = 0;
    std::array<double, 3> m_reading{100, 0, 0};
    bool m_rearm = false;         // the user reads whenever the button is armed again
    bool m_userReady = false;     // set by a prompt, acted on by the serving thread
};
