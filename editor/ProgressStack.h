#pragma once
// Nested progress ranges of the editor's user-interface work (loading,
// rendering, converting and saving images), folded into one percentage and
// written as a text into the frame's status bar.

#include <cstdint>
#include <string>

class wxStatusBar;

// Where the progress text goes: the frame's status bar, or a test's sink.
class IProgressWindow
{
public:
    virtual ~IProgressWindow() = default;
    virtual void SetProgressText(const std::string& text) = 0;
};

// Field 0 of a status bar as the progress window.
class CStatusBarProgressWindow : public IProgressWindow
{
public:
    explicit CStatusBarProgressWindow(wxStatusBar* bar) : m_bar(bar) {}
    void SetProgressText(const std::string& text) override;

private:
    wxStatusBar* m_bar;
};

class CProgressStack
{
public:
    static constexpr int kMaxLevels = 6;

    struct Level
    {
        std::int32_t low = 0;
        std::int32_t high = 0;
        std::int32_t pos = 0;
        std::int32_t subLow = 0;
        std::int32_t subHigh = 0;
        std::int32_t formatId = 0; // string with one %d; 0 none
    };

    CProgressStack() = default;
    virtual ~CProgressStack() = default;

    // Stores both; returns the window held before.
    IProgressWindow* SetWindow(IProgressWindow* window, std::int32_t defaultFormatId);
    // The new level's index, or -1 when all levels are in use.
    int Push(std::int32_t low, std::int32_t high, std::int32_t formatId);
    // Narrows the part of the innermost level that the next inner level fills.
    void SetRange(std::int32_t low, std::int32_t high, std::int32_t formatId);
    // Removes level and every level inside it; non-zero when the stack became
    // empty. A level the stack does not hold changes nothing (0).
    int PopTo(int level);
    void SetPosition(std::int32_t value);
    void ShowPercent(std::int32_t value, std::int32_t formatId);

    Level levels[kMaxLevels];
    int top = -1;
    std::int32_t defaultFormatId = 0;
    IProgressWindow* window = nullptr;
    std::int32_t lastShown = -1000;
};
