#pragma once
// Drawing surface for the text and marks of a target chart: 32-bit pixels
// (blue, green, red, unused byte), white when made. Lines and circles are
// drawn here directly; text is drawn by the registered text painter, since
// it needs the window system's fonts. Without a painter (headless tools and
// tests) charts carry no text and everything else is drawn as usual.

#include "printer/chart/ChartRaster.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChartCanvas
{
public:
    // White canvas. False for an empty or too large size (nothing kept).
    bool Create(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool IsEmpty() const { return m_pixels.empty(); }
    // Row y, 4 bytes a pixel.
    std::uint8_t* Row(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * m_width * 4; }
    const std::uint8_t* Row(int y) const { return m_pixels.data() + static_cast<std::size_t>(y) * m_width * 4; }

    // Grey 0 (black) .. 255 (white); all clipped to the canvas.
    void Plot(int x, int y, std::uint8_t grey);
    // Inclusive ends, either order.
    void HLine(int x0, int x1, int y, std::uint8_t grey);
    void VLine(int x, int y0, int y1, std::uint8_t grey);
    // Outline of the ellipse inside the box.
    void Ellipse(int x, int y, int width, int height, std::uint8_t grey);
    // The canvas turned a quarter: clockwise, text reads top to bottom;
    // else bottom to top.
    ChartCanvas Turned(bool clockwise) const;

    // Largest canvas in bytes.
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 28;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pixels;
};

// One text to draw: top-left at (x, y), or centred in the box when the box
// is not empty.
struct ChartTextItem
{
    int x = 0;
    int y = 0;
    int boxWidth = 0;
    int boxHeight = 0;
    std::string text; // UTF-8
    std::uint8_t grey = 0;
};

// Draws chart text in the chart font: 16 pixels high, normal weight, a
// Helvetica-like face. Called from whatever thread renders the chart.
class IChartTextPainter
{
public:
    virtual ~IChartTextPainter() = default;
    // False when the text cannot be measured.
    virtual bool MeasureText(const std::string& text, int* width, int* height) = 0;
    virtual int AverageCharWidth() = 0;
    virtual bool DrawTexts(ChartCanvas& canvas, const std::vector<ChartTextItem>& items) = 0;
};

// The painter charts draw their text with; not owned, null to remove.
void SetChartTextPainter(IChartTextPainter* painter);
IChartTextPainter* GetChartTextPainter();

// A drawing as a bitmap of a chart colour type (2, 6, 7, 105..108,
// 205..208): RGB charts take the drawn colour; the others print its
// darkness (255 - green) in the fourth channel only and leave the rest
// white. 16-bit values are the 8-bit ones x 257 (255 stays full scale).
// Null for an empty drawing, another type or no memory.
std::unique_ptr<CChartBitmap> ChartBitmapFromCanvas(const ChartCanvas& canvas, int colorType);
