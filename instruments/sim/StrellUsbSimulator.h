#pragma once
// A simulated Strell (reflection or transmission) or Pimbar strip reader on
// the simulated USB transport. It keeps the strip definition the host sends
// ("...DS"), answers the calibration and configuration commands, reports
// whether the Pimbar sits on its base ("OB"), and when the user reads a
// strip sends one data message: the lead patch and then every patch of the
// strip as "L a b" numbers, value 0 (or an error value on demand).

#include "instruments/PatchChart.h"
#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/QarnSimInstrument.h"

#include <memory>
#include <mutex>
#include <string>

enum class StrellUsbModel { Strell, Pimbar };

class CStrellUsbSimulator final : public CQarnSimInstrument
{
public:
    explicit CStrellUsbSimulator(StrellUsbModel model);

    void SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart);
    // The user feeds the strip whose first patch is the chart index; false
    // when no definition is active or it is outside the chart.
    bool UserReadsStrip(long firstPatch);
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
    const StrellUsbModel m_model;
    mutable std::mutex m_lock;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    const IPatchChart* m_chart = nullptr;
    std::string m_definition;
    int m_patches = 0;
    int m_failValue = 0;
    int m_truncate = -1;
    bool m_onBase = true;
};
