// Drawing surface of chart text and marks.
#include "printer/chart/ChartCanvas.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

bool ChartCanvas::Create(int width, int height)
{
    // Emptied first, so a failed call leaves an empty canvas even if it held a drawing before.
    m_width = m_height = 0;
    m_pixels.clear();
    // The limit is compared in pixels: 2^28 / 4 is 67,108,864, so 8192 x 8192 just fits and 8193 x
    // 8192 is refused.
    if (width <= 0 || height <= 0 || static_cast<std::size_t>(width) * height > kMaxBytes / 4)
        return false;
    try {
        m_pixels.assign(static_cast<std::size_t>(width) * height * 4, 255);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Set only after the allocation has succeeded, which keeps the size and the pixel buffer in
    // step.
    m_width = width;
    m_height = height;
    return true;
}

void ChartCanvas::Plot(int x, int y, std::uint8_t grey)
{
    // Ellipse relies on this clipping, as it passes points without checking them.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 4;
    p[0] = p[1] = p[2] = grey;
}

void ChartCanvas::HLine(int x0, int x1, int y, std::uint8_t grey)
{
    if (x0 > x1)
        std::swap(x0, x1);
    // Limiting the range here saves stepping through pixels left or right of the canvas; a row
    // outside it is still rejected by Plot.
    for (int x = std::max(x0, 0); x <= std::min(x1, m_width - 1); ++x)
        Plot(x, y, grey);
}

void ChartCanvas::VLine(int x, int y0, int y1, std::uint8_t grey)
{
    if (y0 > y1)
        std::swap(y0, y1);
    for (int y = std::max(y0, 0); y <= std::min(y1, m_height - 1); ++y)
        Plot(x, y, grey);
}

void ChartCanvas::Ellipse(int x, int y, int width, int height, std::uint8_t grey)
{
    if (width <= 0 || height <= 0)
        return;
    // The radii use size minus one so that the outline stays inside the box: x = 10 and width 5
    // give rx = 2 and cx = 12, reaching columns 10 to 14.
    const double rx = (width - 1) / 2.0, ry = (height - 1) / 2.0;
    const double cx = x + rx, cy = y + ry;
    // Enough steps that neighbouring points touch.
    const int steps = std::max(8, static_cast<int>(std::ceil(4 * (rx + ry))));
    // A 5 x 5 box takes 16 steps. A 1 x 1 box has zero radii and would give 0, but the minimum of
    // 8 applies and the same pixel is plotted eight times.
    for (int i = 0; i < steps; ++i) {
        const double t = 2 * M_PI * i / steps;
        Plot(static_cast<int>(std::lround(cx + rx * std::cos(t))), static_cast<int>(std::lround(cy + ry * std::sin(t))),
             grey);
    }
}

ChartCanvas ChartCanvas::Turned(bool clockwise) const
{
    ChartCanvas out;
    // The new canvas has width and height swapped. An empty source or a failed Create returns an
    // empty canvas.
    if (IsEmpty() || !out.Create(m_height, m_width))
        return out;
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* src = Row(y);
        for (int x = 0; x < m_width; ++x) {
            // Clockwise: the left column becomes the top row, read right to
            // left; the other way the top row becomes the left column.
            const int ox = clockwise ? m_height - 1 - y : y;
            // For a canvas 3 wide and 2 high, clockwise sends (0, 0) to (1, 0), the top right
            // corner, and (0, 1) to (0, 0). The other way sends (0, 0) to (0, 2), the bottom left
            // corner.
            const int oy = clockwise ? x : m_width - 1 - x;
            std::copy(src + x * 4, src + x * 4 + 4, out.Row(oy) + static_cast<std::size_t>(ox) * 4);
        }
    }
    return out;
}

namespace {
// Atomic because charts may be rendered on a different thread from the one that registers the
// painter. This covers the pointer alone, so the painter must exist for as long as it may be used.
std::atomic<IChartTextPainter*> g_painter{nullptr};
}

void SetChartTextPainter(IChartTextPainter* painter) { g_painter.store(painter); }

IChartTextPainter* GetChartTextPainter() { return g_painter.load(); }

std::unique_ptr<CChartBitmap> ChartBitmapFromCanvas(const ChartCanvas& canvas, int colorType)
{
    // Type 6 gives 3 channels of 2 bytes, 107 gives 7 of 1 byte, and 206 gives 6 of 2 bytes. An
    // unlisted type keeps 0 channels and is refused below.
    int channels = 0, bytesPerChannel = 1;
    if (colorType == 2 || colorType == 6)
        channels = 3, bytesPerChannel = colorType == 6 ? 2 : 1;
    else if (colorType == 7)
        channels = 4;
    else if (colorType >= 105 && colorType <= 108)
        channels = colorType - 100;
    else if (colorType >= 205 && colorType <= 208)
        channels = colorType - 200, bytesPerChannel = 2;
    if (canvas.IsEmpty() || channels == 0)
        return nullptr;
    auto bitmap = std::make_unique<CChartBitmap>();
    // The pixel size is checked against the layout worked out above, since the loop writes by that
    // layout and steps by the bitmap's own size.
    if (!bitmap->Create(canvas.Height(), canvas.Width(), colorType) ||
        bitmap->BytesPerPixel() != channels * bytesPerChannel)
        return nullptr;
    // Needed before the loop: for charts that are not RGB it writes channel 3 alone, and the other
    // channels keep what Clear put there.
    bitmap->Clear();
    const int pb = bitmap->BytesPerPixel();
    const bool rgb = channels == 3;
    for (int y = 0; y < canvas.Height(); ++y) {
        const std::uint8_t* src = canvas.Row(y);
        std::uint8_t* dst = bitmap->GetRow(y);
        for (int x = 0; x < canvas.Width(); ++x, src += 4, dst += pb) {
            // The canvas stores blue first, so the order is reversed to red, green, blue.
            const int rgbValues[3] = {src[2], src[1], src[0]};
            for (int ch = rgb ? 0 : 3; ch < (rgb ? 3 : 4); ++ch) {
                // Outside RGB the value is an ink amount: black text (0) becomes 255 and white
                // paper (255) becomes 0.
                const int v = rgb ? rgbValues[ch] : 255 - src[1];
                if (bytesPerChannel == 2) {
                    const std::uint16_t wide = static_cast<std::uint16_t>(v * 257);
                    // Copied as bytes in the machine's own byte order, with no need for the row to
                    // be aligned for 16-bit access.
                    std::memcpy(dst + ch * 2, &wide, 2);
                } else {
                    dst[ch] = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
    return bitmap;
}
