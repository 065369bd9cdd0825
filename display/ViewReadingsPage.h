#pragma once
// The measuring pages with a Measure button, a sample line, a progress bar
// and a "Measurement complete" check: the controls' rules they share. Each
// page says what a run resets, which texts its button shows and what it
// does with the readings.

#include "display/ViewBasePage.h"
#include "display/DisplayMessageIds.h"

#include <wx/string.h>

class CRangeReadoutCtrl;

class CViewReadingsPage : public CViewBasePage
{
public:
    using CViewBasePage::CViewBasePage;

    // The Measure button: ends a run, or starts one.
    virtual void OnMeasure();
    // measuring: 1 while a run starts or runs, 0 at start-up and after.
    virtual void UpdateControls(int measuring);
    void StopMeasuring() override;

    int HasResult() const { return m_hasResult; }
    // A luminance as the pages show it (cd/m²).
    static wxString LuminanceText(double Y);

protected:
    // The page's template from the measuring templates.
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

    // Resets the page's run before the start; returns the reading mode.
    virtual int PrepareRun() = 0;
    // The text of the Measure button while measuring (2472 "Cancel" or
    // 2473 "Done").
    virtual unsigned MeasuringButtonText() { return IDS_CANCEL; }
    // Whether the view's Next button is open (by default: a result and no
    // run going on).
    virtual bool NextEnabled(int measuring) { return m_hasResult && !measuring; }
    // Puts a read-out in the place the template keeps for it (control
    // 1677), with its band and span; null when the template has none.
    CRangeReadoutCtrl* AttachReadout(int bandPicture, int lowPercent, int highPercent, double low, double high);
    // Ends a run the user leaves by Back, with the normal background.
    void EndForBack();
    void SetSampleText(const wxString& text);
    void SetProgress(int position);
    void ShowItem(int id, bool show);
    void EnableItem(int id, bool enable);
    void SetItemText(int id, const wxString& text);
    void NormalBackground();
    // A result kept in the document as one value, -1.0 meaning none.
    void ExchangeResult(bool load, double& docValue, double& pageValue);
    // Runs of three readings: the sample line and the progress bar before
    // the first, then after reading index; 0 (with the result held) after
    // the third.
    void StartThreeReadings();
    int NextOfThreeReadings(int index);
    // Continuous runs: the sample line and value label for reading index of
    // luminance Y; 0 (stop) while Escape is held.
    int ContinuousReading(int index, double Y);
    // The template text of a control, which then shows nothing.
    wxString TakeTemplateText(int id);
    // The view's font of size code 104 on a control.
    void SetViewFont(int id);

    int m_hasResult = 0;
    wxString m_sampleFormat;
    bool m_closing = false;
};

// Continuous runs until "Done" with a range read-out of the last reading.
class CViewReadoutPage : public CViewReadingsPage
{
public:
    using CViewReadingsPage::CViewReadingsPage;
    CRangeReadoutCtrl* GetReadout() const { return m_readout; }

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    int PrepareRun() override;
    unsigned MeasuringButtonText() override { return IDS_DONE; }
    // The marker at value, hidden without a result.
    void UpdateMarker(double value);
    // The read-out and "Good" while measuring or with a result, the hint
    // while measuring or without one.
    void ShowReadoutAndHint(int measuring);

    CRangeReadoutCtrl* m_readout = nullptr;
    wxString m_blackLabelText;
};
