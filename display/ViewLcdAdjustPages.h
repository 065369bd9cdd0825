#pragma once
// The LCD pages on which the user turns the display's controls against
// continuous readings until "Done": the twins that bring the ratio of
// almost white to pure white into a band round the ideal ratio (contrast,
// brightness), and the room-lighting page that places the white's luminance
// on a scale made from the earlier maximum and minimum measurements.

#include "display/DisplayMessageIds.h"
#include "display/ViewReadingsPage.h"

class CViewLcdAdjustPage : public CViewReadoutPage
{
public:
    int GetNextPageId() override { return -1; }
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;
    int OnReading(int index, const _viewReading& reading) override;
    COLORREF GetPatchColor(int index) override { return index % 2 ? m_almostColor : m_pureColor; }
    void UpdateControls(int measuring) override;

    double GetPureY() const { return m_pureY; }
    double GetAlmostY() const { return m_almostY; }
    // The read-out's span (the band is its middle fifth).
    void GetSpan(double* low, double* high);

protected:
    CViewLcdAdjustPage(CProofViewDoc* doc, bool brightness);
    bool OnInitDialog() override;
    // Next is open whenever no run goes on: the user may skip.
    bool NextEnabled(int measuring) override { return !measuring; }

    void UpdateReadout();

    bool m_brightness;
    double m_pureY = -1.0;
    COLORREF m_pureColor = 0xFFFFFF;
    double m_almostY = -1.0;
    COLORREF m_almostColor = 0xF2F2F2;
};

class CViewLcdAdjustCont : public CViewLcdAdjustPage
{
public:
    explicit CViewLcdAdjustCont(CProofViewDoc* doc) : CViewLcdAdjustPage(doc, false) {}
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_SET_CONTRAST; }
};

class CViewLcdAdjustBright : public CViewLcdAdjustPage
{
public:
    explicit CViewLcdAdjustBright(CProofViewDoc* doc) : CViewLcdAdjustPage(doc, true) {}
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_SET_LCD_BRIGHTNESS; }
};

class CViewLcdBrightness : public CViewReadoutPage
{
public:
    explicit CViewLcdBrightness(CProofViewDoc* doc);
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_ROOM_BRIGHTNESS; }
    int GetNextPageId() override { return 33; }
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;
    int OnReading(int index, const _viewReading& reading) override;
    COLORREF GetPatchColor(int) override { return 0xFFFFFF; }
    void UpdateControls(int measuring) override;

    double GetMeasuredY() const { return m_measuredY; }
    // The band picture of a room-lighting choice.
    static int BandPictureOf(int roomLighting);

protected:
    bool OnInitDialog() override;
    bool NextEnabled(int measuring) override { return !measuring; }

private:
    double m_measuredY = -1.0;
};
