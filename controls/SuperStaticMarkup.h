#pragma once
// The markup and line layout behind CSuperStatic, free of any window so the
// rules (tags, colours, wrapping) can be checked without a display.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Colours are 0x00BBGGRR; this value means "none" (transparent background,
// no hover colour).
constexpr std::uint32_t kSSNoColour = 0xFFFFFFFFu;

struct SSRunState
{
    std::uint32_t backColour = kSSNoColour;
    std::uint32_t hoverColour = kSSNoColour;
    std::uint32_t textColour = 0;
    bool underline = false;
    bool bold = false;
    bool italic = false;
    bool inLink = false;
    int link = 0;
};

// Applies one tag ("<b>", "<f clr=#...>", ...) to the state. Unknown tags
// and malformed values change nothing.
void HandleDirective(std::string_view tag, SSRunState& state, std::uint32_t defaultText,
                     std::uint32_t defaultBack);

// Applies the tags at the front of text, cuts the run up to the next tag and
// returns it; text is advanced past both. A '<' without '>' ends the text.
std::string NextRun(std::string_view& text, SSRunState& state, std::uint32_t defaultText,
                    std::uint32_t defaultBack);

// How the current font measures text (single line).
struct SSMeasure
{
    std::function<int(std::string_view)> width;
    int lineHeight = 1; // height of an empty line (and of every line)
    int overhang = 0;
};

struct SSTextFlow
{
    int x = 0;      // pen position from the left edge of the area
    int left = 0;
    int top = 0;    // current line top
    int right = 0;
    int bottom = 0;
    bool firstRun = true;
    int overhang = 0;
    bool skipLeadingSpaces = false;
    bool newLine = true;

    void Reset(int l, int t, int r, int b, int startX = 0)
    {
        *this = SSTextFlow{};
        x = startX;
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
};

struct SSLine
{
    std::string text;
    int left = 0, top = 0, width = 0, height = 0;
};

// Lays out one run from the flow's position; lines that fit and are not only
// blanks land in drawn (to be drawn, and for links to become hit rectangles).
// Returns the pen's new x.
int LayoutRun(SSTextFlow& flow, std::string_view run, const SSMeasure& measure, std::vector<SSLine>* drawn);
