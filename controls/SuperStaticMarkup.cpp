/*
 * Splits marked-up text into runs of one style and places them as wrapped lines. NextRun hands the
 * tags before a run to HandleDirective, which updates the SSRunState, and returns the plain text;
 * LayoutRun then places that text at the position kept in SSTextFlow. Runs must be passed in text
 * order with the same state and flow, since each call continues where the last one ended.
 * Measuring comes in through SSMeasure and lines go out as SSLine, so nothing is drawn here.
 */
#include "controls/SuperStaticMarkup.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads a hexadecimal value right after the attribute; false when none.
bool ReadHexAttr(std::string_view tag, std::string_view attr, std::uint32_t& out)
{
    // The leading blank in the attribute matters: " clr=#" must not match inside " bgclr=#" or "
    // overclr=#". On failure out keeps its old value.
    const auto at = tag.find(attr);
    if (at == std::string_view::npos)
        return false;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string rest(tag.substr(at + attr.size()));
    unsigned int value = 0;
    if (std::sscanf(rest.c_str(), "%x", &value) != 1)
        return false;
    out = value;
    return true;
}

} // namespace

// Tags match exactly, in lower case; an unknown one changes nothing. Styles are flags, not a
// stack, so one </b> ends bold however many <b> came before.
void HandleDirective(std::string_view tag, SSRunState& st, std::uint32_t defaultText, std::uint32_t defaultBack)
{
    if (tag == "<b>")
        st.bold = true;
    else if (tag == "</b>")
        st.bold = false;
    else if (tag == "<i>")
        st.italic = true;
    else if (tag == "</i>")
        st.italic = false;
    else if (tag == "<u>")
        st.underline = true;
    else if (tag == "</u>")
        st.underline = false;
    else if (tag == "</a>")
        st.inLink = false;
    else if (tag.substr(0, 3) == "<a ")
    {
        const std::string rest(tag.substr(3));
        int number = 0;
        // "<a 12>" starts link 12; without a number the tag has no effect.
        if (std::sscanf(rest.c_str(), "%d>", &number) == 1)
        {
            st.inLink = true;
            st.link = number;
        }
    }
    else if (tag == "</f>")
    {
        st.backColour = defaultBack;
        st.textColour = defaultText;
    }
    else if (tag.substr(0, 3) == "<f ")
    {
        ReadHexAttr(tag, " clr=#", st.textColour);
        ReadHexAttr(tag, " bgclr=#", st.backColour);
        ReadHexAttr(tag, " overclr=#", st.hoverColour);
    }
}

// For "<b>Hi</b> you" the first call returns "Hi" with bold on, the second " you" with bold off.
// Text ending in a tag gives an empty run. A call on non-empty text always consumes something, so
// looping until it is empty ends.
std::string NextRun(std::string_view& text, SSRunState& st, std::uint32_t defaultText, std::uint32_t defaultBack)
{
    while (!text.empty() && text.front() == '<')
    {
        const auto end = text.find('>');
        if (end == std::string_view::npos)
        {
            // An unclosed tag: nothing after it can be told apart from the tag.
            text = {};
            return {};
        }
        HandleDirective(text.substr(0, end + 1), st, defaultText, defaultBack);
        text.remove_prefix(end + 1);
    }
    const auto next = text.find('<');
    const std::size_t len = next == std::string_view::npos ? text.size() : next;
    std::string run(text.substr(0, len));
    text.remove_prefix(len);
    return run;
}

int LayoutRun(SSTextFlow& flow, std::string_view run, const SSMeasure& m, std::vector<SSLine>* drawn)
{
    if (drawn)
        drawn->clear();
    // No room left: nothing is placed, and the caller gets an empty list.
    if (!(flow.top < flow.bottom - 1))
    {
        flow.x = 0;
        return 0;
    }
    int start = flow.x;
    // A previous run that leaned out further pushes this one right by the difference: overhangs 3
    // and 1 add 2.
    if (!flow.newLine && !flow.firstRun && flow.overhang > m.overhang)
        start += flow.overhang - m.overhang;
    // A zero height would never reach the bottom.
    const int lineHeight = m.lineHeight > 0 ? m.lineHeight : 1;
    const std::size_t n = run.size();
    std::size_t pos = 0;
    int lastRight = flow.x;

    while (pos < n && flow.top < flow.bottom)
    {
        if (flow.skipLeadingSpaces)
            while (pos < n && IsBlank(run[pos]))
                ++pos;
        std::string line;
        bool hasWord = false;
        for (;;)
        {
            while (pos < n && IsBlank(run[pos]))
                line += run[pos++];
            if (pos < n && run[pos] == '\r')
                ++pos;
            if (pos < n && run[pos] == '\n')
            {
                ++pos;
                // A newline ends the line, and the added blank stands for it. Before the first
                // word, while leading spaces are being skipped, it only ends the skipping.
                if (hasWord || !flow.skipLeadingSpaces)
                {
                    line += ' ';
                    flow.skipLeadingSpaces = false;
                    break;
                }
                flow.skipLeadingSpaces = false;
                continue;
            }
            if (pos >= n)
            {
                flow.skipLeadingSpaces = false;
                break;
            }
            const std::size_t wordStart = pos;
            const std::size_t lineBefore = line.size();
            while (pos < n && !IsBlank(run[pos]) && run[pos] != '\n' && run[pos] != '\r')
                line += run[pos++];
            // The word does not fit: go back to its start and cut it off the line. With 10 units
            // per character, left 0 and right 50, "aa bb cc" keeps "aa bb " and "cc" moves down.
            // If it was the line's first word, the line stays empty.
            if (flow.right - start < m.width(line) + m.overhang)
            {
                flow.skipLeadingSpaces = true;
                pos = wordStart;
                line.resize(hasWord ? lineBefore : 0);
                break;
            }
            hasWord = true;
            if (pos >= n)
            {
                flow.skipLeadingSpaces = false;
                break;
            }
        }
        const int width = line.empty() ? 0 : m.width(line);
        const int lineLeft = flow.left + start;
        // Only the first line continues after the previous run; later ones begin at the left edge.
        start = 0;
        bool onlyBlanks = true;
        for (char c : line)
            onlyBlanks = onlyBlanks && IsBlank(c);
        // Blank lines and lines that would cross the bottom are not reported, yet still take their
        // height: with line height 10, "a\n\nb" puts "b" 20 below "a".
        if (flow.bottom - lineHeight >= flow.top && !onlyBlanks && drawn)
            drawn->push_back(SSLine{line, lineLeft, flow.top, width, lineHeight});
        lastRight = lineLeft - flow.left + width;
        if (pos < n)
        {
            flow.top += lineHeight;
            flow.newLine = true;
        }
        else
            flow.newLine = false;
    }
    // Text was left over, so the area is marked full and later runs stop at the check at the top.
    if (pos < n)
        flow.top = flow.bottom;
    flow.overhang = m.overhang;
    flow.firstRun = false;
    flow.x = lastRight;
    return lastRight;
}
