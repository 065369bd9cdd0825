#pragma once
// A simulated Strell (reflection or transmission) or Pimbar strip reader on
// the simulated USB transport. It keeps the strip definition the host sends
// ("...DS"), answers the calibration and configuration commands, reports
// whether the Pimbar sits on its base ("OB"), and when the user reads a
// strip sends one data message: the lead patch and then every patch of the
// strip as "L a b" numbers, value 0 (or an error value on demand). A strip
// that does not lie on the printed sheets is no reading: the instrument
// reports an error for it instead.
//
// With a simulated user the strips come as from a person at the
// instrument: once a strip is defined, the user feeds the strip the page
// frames, and feeds it again after a while when the host has not taken it
// (the host clears the instrument with "XE" once it has).

#include "instruments/PatchChart.h"
#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/QarnSimInstrument.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

enum class StrellUsbModel { Strell, Pimbar };

struct StrellUsbSimOptions
{
    bool simulatedUser = false;
    // The patch the reading page frames; the user feeds the strip holding it.
    std::function<long()> framedPatch;
    // How long the user waits before feeding a strip again.
    std::chrono::milliseconds patience{400};
};

class CStrellUsbSimulator final : public CQarnSimInstrument
{
public:
    explicit CStrellUsbSimulator(StrellUsbModel model, StrellUsbSimOptions options = {});
    ~CStrellUsbSimulator() override;

    void SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart);
    // The user feeds the strip whose first patch is the chart index; false
    // when no definition is active or it is outside the chart, and false
    // with an error message sent when a patch of it is not on the sheets.
    bool UserReadsStrip(long firstPatch);
    // Strips the simulated user fed (copies included).
    int StripsFed() const;
    // The user's next strip reading ends with this message value instead (0: none).
    void FailNextStrip(int value);
    // A short strip: the message carries only this many numbers (-1: all).
    void TruncateNextStrip(int numbers);
    void SetOnBase(bool onBase);
    bool OnBase() const;
    // The patch count, lengths and leader of the active definition.
    int DefinedPatches() const;
    std::string Definition() const;

protected:
    bool OnCommand(const std::string& command, int* status, std::string* reply) override;

private:
    bool ReadStripLocked(long firstPatch);
    void RunUser();

    const StrellUsbModel m_model;
    const StrellUsbSimOptions m_options;
    mutable std::mutex m_lock;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    const IPatchChart* m_chart = nullptr;
    std::string m_definition;
    int m_patches = 0;
    int m_failValue = 0;
    int m_truncate = -1;
    bool m_onBase = true;
    long m_fedStrip = -1;   // the strip last fed by the simulated user
    bool m_taken = false;   // the host cleared the instrument after it
    bool m_defined = false; // a definition came since the last strip was fed
    int m_stripsFed = 0;
    bool m_quit = false;
    std::condition_variable m_wake;
    std::thread m_user;
};
