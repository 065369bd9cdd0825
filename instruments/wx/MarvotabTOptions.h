#pragma once
// Options of the transmissive table: readings until the next recalibration
// ("HaldenScanCalFreq", 1..10000) and the pause between readings in 1/60 s
// ("HaldenScanTSleepTime", 0..600), kept in section "Preferences".

#include <wx/dialog.h>

class CMarvotabTOptions : public wxDialog
{
public:
    explicit CMarvotabTOptions(wxWindow* parent);

    int ShowModal() override;
    int DoModal() { return ShowModal(); }

    unsigned m_nCalFreq = 10;
    unsigned m_nSleepTime = 120;

    static constexpr unsigned kMinCalFreq = 1, kMaxCalFreq = 10000;
    static constexpr unsigned kMaxSleepTime = 600;

protected:
    virtual bool OnInitDialog();
    // Reads (save) or fills (load) the edits; false when an edit is refused,
    // after saying why and putting the focus there.
    virtual bool DoDataExchange(bool save);

private:
    void OnOK(wxCommandEvent& event);
    wxWindow* m_pParent;
};

// The settings as the drivers and the reading page use them.
int ReadHaldenCalibrationInterval();
int ReadHaldenPauseBetweenReadings();
