#pragma once
// Geometry of the section view, without OpenGL: the solid a profile's
// section is cut from (the faces of the device cube at 17 x 17 samples,
// shared samples under one id), the outline at a lightness (cut from that
// solid, or taken from the engine's gamut boundary), the image points near
// the lightness and the 8-bit Lab picture of the a*b* plane behind them.

#include "viewer/geometry/PointList.h"
#include "viewer/model/GamutDrawing.h"

#include <cstdint>
#include <memory>
#include <vector>

class cGamutObject3D;

namespace sectiondraw {

// Samples per face edge of the section solid, whatever the quality.
constexpr int kGrid = 17;
// Side of the plane's picture in pixels.
constexpr int kPlaneSize = 256;
// An image point is drawn when its L* is this close to the section's.
constexpr double kImageBand = 0.2;
// The same for the earlier edition.
constexpr double kEarlierImageBand = 1.0;

// Id of a device sample on the 17-step grid: k0 + 17 k1 + 289 k2 + 4913 k3
// for channel values k/16; samples two faces share get the same id.
std::int32_t SampleId(const double* device, int channels);

// Samples every face of the cube (3 or 4 channels) at kGrid x kGrid points,
// row values outer, into Lab points and their ids. False (lists emptied)
// when a conversion fails or the channel count has no faces.
bool SampleSolid(int channels, const gamutdraw::DeviceToLabFn& toLab, PointList& points, IndexList& ids);
// The solid of those samples; null when a conversion fails or the solid
// cannot be made.
std::unique_ptr<cGamutObject3D> BuildSolid(int channels, const gamutdraw::DeviceToLabFn& toLab);

// The plane of constant lightness L through (L, -128, -128), (L, -128, 128)
// and (L, 128, 0).
void SectionPlane(double lightness, double normal[3], double& offset);
// The outline of the solid at lightness L (L*, a*, b* per point, in walk
// order); empty when the plane misses it. The earlier edition follows a
// single contour from the first face the plane cuts.
void CutSolid(cGamutObject3D& solid, double lightness, PointList& outline);
// The outline from a gamut boundary of 360 hues x 256 levels (hue-major)
// over minL..maxL: the level of L, one point per hue in hue order. Empty
// without points, outside the range, or when the range is empty.
void BoundaryOutline(const float* boundary, std::int32_t floatCount, double minL, double maxL, double lightness,
                     PointList& outline);

// Plane coordinates (a* / 128, b* / 128) of every step-th Lab point whose
// L* lies within band (strictly) of the lightness.
void ImagePointsNear(const PointList& lab, int step, double lightness, std::vector<float>& xy,
                     double band = kImageBand);

// The 8-bit Lab picture of the plane: row i, column j holds L* x 2.55
// (truncated), j and 255 - i, three bytes per pixel, rows of 768 bytes.
void PlanePicture(double lightness, std::vector<std::uint8_t>& pixels);

} // namespace sectiondraw
