#pragma once
// The arithmetic of CTrendGraphCtrl: value axis with tick thinning, time to
// pixel mapping, days shown, day starts and date-label fitting. No windows.

#include <cstdint>
#include <ctime>

// Rounds half away from zero.
long RoundHalfAway(double v);

struct TrendValueAxis
{
    double valueLow = 0.0, valueHigh = 8.0;
    int plotTop = 0, plotBottom = 0;
    int labelHeight = 0;
    int tickCount = 9;
    double axisLow = 0.0, axisHigh = 8.0;

    int ValueToY(double v) const;
    void ComputeValueAxis();
    int GetTickValue(int i) const;
};

struct TrendTimeAxis
{
    std::int64_t start = 0; // seconds
    int daysShown = 10;
    int plotLeft = 0, plotWidth = 0;

    double PixelsPerSecond() const;
    int TimeToX(std::int64_t t) const;
    std::int64_t XToTime(int x) const;
    int DayWidth() const { return TimeToX(start + 86400) - TimeToX(start); }
};

// Local midnight of the same date (the system picks daylight saving).
std::int64_t GetDayStart(std::int64_t t);

// Days shown for a request n (negative: from start to the last entry), at least 1.
int TrendDaysShown(int n, std::int64_t lastEntry, std::int64_t start);

// Width of the whole time axis in pixels, at least the plot width.
int TrendContentWidth(const TrendTimeAxis& axis, std::int64_t lastEntry);

// 0: month/day labels fit, 1: day-of-month labels, 2: no labels.
int ChooseDateLabelFormat(int monthDayWidth, int dayOnlyWidth, int dayWidth);
