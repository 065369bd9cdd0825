/*
 * Converts between values, times and pixels for a graph and chooses its ticks and labels.
 * ComputeValueAxis must run after the range, plot edges or label height change, because
 * GetTickValue reads the tick count and axis ends it stores.
 */
#include "controls/TrendGraphAxis.h"

#include <algorithm>
#include <cmath>

long RoundHalfAway(double v)
{
    return static_cast<long>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

int TrendValueAxis::ValueToY(double v) const
{
    // A flat range would divide by zero.
    if (valueHigh == valueLow)
        return plotBottom;
    // Pixels grow downwards: with range 0 to 8 and plot 10 to 90, value 2 gives 90 - 20 = 70.
    return plotBottom - static_cast<int>(RoundHalfAway((v - valueLow) * (plotBottom - plotTop) / (valueHigh - valueLow)));
}

void TrendValueAxis::ComputeValueAxis()
{
    long low = static_cast<long>(std::floor(valueLow));
    long high = RoundHalfAway(valueHigh);
    // Rounding may have left the range; an end whose pixel falls outside the plot moves one unit
    // inwards.
    if (ValueToY(static_cast<double>(low)) > plotBottom)
        ++low;
    if (ValueToY(static_cast<double>(high)) < plotTop)
        --high;
    axisLow = static_cast<double>(low);
    axisHigh = static_cast<double>(high);
    tickCount = std::max(1L, high - low + 1);
    if (tickCount >= 2)
    {
        const double step = (axisHigh - axisLow) / (tickCount - 1);
        const int pixelStep = ValueToY(valueLow) - ValueToY(valueLow + step);
        if (pixelStep > 0 && pixelStep <= labelHeight)
        {
            // Keeps every k-th tick so that labels don't overlap. With 9 ticks from 0 to 8, 10
            // pixels apart, and labels 25 high, k is 3 and rest 2; 3 ticks remain and axisHigh
            // drops to 6, giving 0, 3, 6.
            const int k = labelHeight / pixelStep + 1;
            const int rest = (tickCount - 1) % k;
            tickCount = (tickCount - 1) / k + 1;
            if (rest != 0)
                axisHigh -= rest * step;
        }
    }
}

int TrendValueAxis::GetTickValue(int i) const
{
    if (tickCount < 2)
        return static_cast<int>(RoundHalfAway(axisLow));
    return static_cast<int>(RoundHalfAway(axisLow + i * (axisHigh - axisLow) / (tickCount - 1)));
}

double TrendTimeAxis::PixelsPerSecond() const
{
    return plotWidth / (std::max(1, daysShown) * 86400.0);
}

int TrendTimeAxis::TimeToX(std::int64_t t) const
{
    // Times before the start land on the left edge.
    const double seconds = static_cast<double>(std::max<std::int64_t>(0, t - start));
    return plotLeft + static_cast<int>(RoundHalfAway(seconds * PixelsPerSecond()));
}

std::int64_t TrendTimeAxis::XToTime(int x) const
{
    const double pps = PixelsPerSecond();
    if (pps <= 0)
        return start;
    return start + RoundHalfAway(std::max(0, x - plotLeft) / pps);
}

std::int64_t GetDayStart(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    if (!localtime_r(&tt, &local))
        return t;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // The flag filled in for t may not hold at midnight on a day when the clocks change.
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    return midnight == static_cast<std::time_t>(-1) ? t : static_cast<std::int64_t>(midnight);
}

int TrendDaysShown(int n, std::int64_t lastEntry, std::int64_t start)
{
    long long days = n;
    // A started day counts whole: 3.5 days give 4.
    if (n < 0)
        days = (lastEntry - start) / 86400 + 1;
    return static_cast<int>(std::clamp<long long>(days, 1, 100000));
}

int TrendContentWidth(const TrendTimeAxis& axis, std::int64_t lastEntry)
{
    // Adding 36 hours before cutting to midnight leaves roughly 12 to 36 hours of room after the
    // last entry.
    const int w = axis.TimeToX(GetDayStart(lastEntry + 36 * 3600)) - axis.TimeToX(axis.start);
    return std::max(w, axis.plotWidth);
}

int ChooseDateLabelFormat(int monthDayWidth, int dayOnlyWidth, int dayWidth)
{
    if (monthDayWidth + 2 <= dayWidth)
        return 0;
    if (dayOnlyWidth + 2 <= dayWidth)
        return 1;
    return 2;
}
