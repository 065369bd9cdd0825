#pragma once
// The LCD pages that measure the white at an extreme setting of the
// contrast or brightness control. An LCD drifts for a while after such a
// change, so each run first measures a full white until consecutive
// readings hold within a percentage of a base reading (or a reading limit
// is reached), then takes six samples alternating pure white and almost
// white. The contrast page keeps the lowest of each, the brightness page
// the highest; when almost white comes too close to pure white the display
// clips near white and the matching adjusting page follows.

#include "display/DisplayMessageIds.h"
#include "display/ViewReadingsPage.h"

class CViewLcdMeasurePage : public CViewReadingsPage
{
public:
    int OnReading(int index, const _viewReading& reading) override;
    COLORREF GetPatchColor(int index) override;
    void ExchangeDocData(bool load) override;
    void StopMeasuring() override;

    // almost / pure above the page's ideal ratio (strictly).
    int IsClipping(double pure, double almost);

    double GetPureWhite() const { return m_pureWhite; }
    double GetAlmostWhite() const { return m_almostWhite; }
    int GetClipping() const { return m_clipping; }
    int IsStable() const { return m_stable; }
    int GetStableCount() const { return m_stableCount; }
    double GetStableBase() const { return m_stableBase; }
    int GetSampleCount() const { return m_sampleCount; }

protected:
    // brightness: the brightness page (keeps the highest samples).
    CViewLcdMeasurePage(CProofViewDoc* doc, bool brightness);
    bool OnInitDialog() override;
    int PrepareRun() override;

    double IdealRatio();
    double StablePercent();

    bool m_brightness;
    double m_pureWhite = -1.0;
    COLORREF m_pureColor = 0xFFFFFF;
    double m_almostWhite = -1.0;
    COLORREF m_almostColor = 0xF2F2F2;
    int m_clipping = 0;
    double m_stableBase = -1.0;
    int m_stable = 0;
    int m_stableCount = 0;
    int m_sampleCount = 0;
};

class CViewLcdMeasureCont : public CViewLcdMeasurePage
{
public:
    explicit CViewLcdMeasureCont(CProofViewDoc* doc);
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_MEASURE_MAX_CONTRAST; }
    int GetNextPageId() override;
    int GetBackPageId() override;
};

class CViewLcdMeasureBright : public CViewLcdMeasurePage
{
public:
    explicit CViewLcdMeasureBright(CProofViewDoc* doc);
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_MEASURE_MAX_BRIGHTNESS; }
    int GetNextPageId() override;
    int GetBackPageId() override;
};
