#pragma once
// A simulated THRUM strip reader on the simulated USB transport. It holds
// a stored target (the description of a chart: total patches, patches per
// strip, user values) and the strips the simulated user measured on the
// printed sheet. It answers the status ("CS"), stored target ("ST"),
// stored-strip list ("01TT"), identity ("GI"), battery ("06BA", "08BA"),
// calibration ("CR") and clear ("99CD", followed by a "CD" message)
// commands; a strip request ("nnn01TS") is answered by a "TS" message, and
// a strip the user measures while connected is announced the same way.

#include "instruments/PatchChart.h"
#include "instruments/sim/PrintedSheet.h"
#include "instruments/sim/QarnSimInstrument.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ThrumSimOptions
{
    int colourType = 2;     // user value 3
    int part = 0;           // user value 1 (two-part targets: 1 or 2)
    int parts = 0;          // user value 2
    int batteryQuarters = 3; // "06BA": 0-4
    bool batteryFlag = false;
    double apertureMm = 3.0;
    std::string serial = "TH102345";
};

class CThrumSimulator final : public CQarnSimInstrument
{
public:
    explicit CThrumSimulator(const ThrumSimOptions& options = {});

    // Stores the target of the chart (its patches per row make a strip).
    void SetTarget(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart);
    // A description as the instrument would hold it, sent as is ("" = none).
    void SetDescription(const std::string& description);
    // The simulated user measures strip n (1-based); announced when plugged in.
    bool UserMeasuresStrip(int strip);
    void UserMeasuresAll();
    // Sends a message as the instrument would.
    void SendText(const std::string& text) { SendMessage(2, 0, 0, text); }
    int StoredStripCount() const;
    int StripCount() const;
    int Calibrations() const;
    void SetBattery(int quarters, bool flag);

protected:
    bool OnCommand(const std::string& command, int* status, std::string* reply) override;

private:
    std::string StripMessage(int strip) const;

    ThrumSimOptions m_options;
    mutable std::mutex m_lock;
    std::shared_ptr<const IPrintedSheet> m_sheet;
    const IPatchChart* m_chart = nullptr;
    std::string m_description;
    long m_total = 0;
    long m_perStrip = 0;
    std::map<int, std::vector<double>> m_strips; // measured strips
    int m_calibrations = 0;
};
