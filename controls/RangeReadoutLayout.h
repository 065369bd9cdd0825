#pragma once
// The arithmetic of CRangeReadoutCtrl: where the marker sits, how a client
// point maps back onto the scale picture, and the end-preserving stretch of
// 24/32-bit rows. No windows.

#include <cstdint>

struct RRRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The marker rectangle for value in [minimum, maximum], bottom-aligned and
// kept inside the client width.
RRRect RangeMarkerRect(int clientWidth, int clientHeight, double value, double minimum, double maximum,
                       int markerWidth, int markerHeight);

// A client point in scale-picture pixels.
void RangeClientToBitmapPoint(int px, int py, int clientWidth, int clientHeight, int bgWidth, int bgHeight,
                              int leftEnd, int rightEnd, int& bx, int& by);

struct RRStretchPlan
{
    int width = 0, height = 0; // the source scaled as a whole to the client height
    int leftEnd = 0, rightEnd = 0;
};

// False when the two ends at client height do not fit the client width.
bool RangePlanStretch(int clientWidth, int clientHeight, int srcWidth, int srcHeight, int leftEnd, int rightEnd,
                      RRStretchPlan& plan);

// Copies the two ends of each row unchanged and resamples the middle
// [a, b) of the source to fill the destination between them.
bool StretchMiddleBand(const std::uint8_t* src, int srcWidth, int srcStride, std::uint8_t* dst, int dstWidth,
                       int dstStride, int height, int bytesPerPixel, int a, int b);
