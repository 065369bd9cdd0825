/*
 * Folds nested progress ranges into one number and writes it to a progress window. Push opens a
 * level, SetRange chooses the part of it that the next inner level fills, and PopTo closes it.
 * SetPosition carries the innermost position outward level by level and hands the outermost result
 * to ShowPercent.
 */
#include "editor/ProgressStack.h"

#include "core/wx/ResourceModule.h"

#include <wx/statusbr.h>

#include <cmath>

namespace {

// The format's "%d" takes the value and "%%" becomes "%"; nothing else in
// the text is read as a conversion.
std::string FillPercent(const std::string& format, std::int32_t value)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 'd') {
                out += std::to_string(value);
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// Where v lies in low..high; an empty range counts as at its start.
double FractionOf(double v, std::int32_t low, std::int32_t high)
{
    if (high == low)
        return 0.0;
    // Works for falling ranges too: 75 in 100..0 gives -25 / -100 = 0.25. Subtracting in double
    // keeps wide ranges from overflowing.
    return (v - low) / (static_cast<double>(high) - low);
}

} // namespace

void CStatusBarProgressWindow::SetProgressText(const std::string& text)
{
    if (m_bar)
        m_bar->SetStatusText(wxString::FromUTF8(text), 0);
}

IProgressWindow* CProgressStack::SetWindow(IProgressWindow* newWindow, std::int32_t defaultFormat)
{
    // The window is not owned; the caller can put the returned one back later.
    IProgressWindow* previous = window;
    window = newWindow;
    defaultFormatId = defaultFormat;
    return previous;
}

int CProgressStack::Push(std::int32_t low, std::int32_t high, std::int32_t formatId)
{
    if (top >= kMaxLevels - 1)
        return -1;
    ++top;
    levels[top] = Level{low, high, low, low, high, formatId};
    // One below the start, so a new run's first position at low is shown even if the last run
    // ended on that number.
    if (top == 0)
        lastShown = low - 1;
    return top;
}

void CProgressStack::SetRange(std::int32_t low, std::int32_t high, std::int32_t formatId)
{
    if (top < 0 || top >= kMaxLevels)
        return;
    levels[top].subLow = low;
    levels[top].subHigh = high;
    levels[top].formatId = formatId;
}

int CProgressStack::PopTo(int level)
{
    // The -1 of a failed Push lands here and changes nothing.
    if (level < 0 || level > top)
        return 0;
    top = level - 1;
    return top < 0 ? 1 : 0;
}

void CProgressStack::SetPosition(std::int32_t value)
{
    if (top < 0 || top >= kMaxLevels)
        return;
    Level& inner = levels[top];
    const std::int32_t lo = inner.low < inner.high ? inner.low : inner.high;
    const std::int32_t hi = inner.low < inner.high ? inner.high : inner.low;
    inner.pos = value < lo ? lo : value > hi ? hi : value;
    double f = FractionOf(inner.pos, inner.low, inner.high);
    std::int32_t format = inner.formatId;
    std::int32_t position = inner.pos;
    for (int i = top - 1; i >= 0; --i) {
        Level& outer = levels[i];
        // With an outer part of 20..60 and an inner position of 5 in 0..10, f is 0.5 and exact is
        // 40. The unrounded value goes on outward, so rounding errors do not add up.
        const double exact = outer.subLow + f * (static_cast<double>(outer.subHigh) - outer.subLow);
        position = static_cast<std::int32_t>(std::lround(exact));
        outer.pos = position;
        f = FractionOf(exact, outer.low, outer.high);
        // The outermost level that has a format decides the text.
        if (outer.formatId != 0)
            format = outer.formatId;
    }
    ShowPercent(position, format);
}

void CProgressStack::ShowPercent(std::int32_t value, std::int32_t formatId)
{
    // Repeated values stop here, before the string is loaded.
    if (value == lastShown)
        return;
    lastShown = value;
    const std::int32_t format = formatId != 0 ? formatId : defaultFormatId;
    if (format == 0 || !window)
        return;
    const wxString text = LoadStringResource(static_cast<unsigned>(format));
    window->SetProgressText(FillPercent(text.ToStdString(wxConvUTF8), value));
}
