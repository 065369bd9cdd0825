#pragma once
// The input workflow's targets: what a reference target class means (its
// engine kind, whether it is a transparency, how its patches lie inside the
// crop), and the build of the engine's scanner profiler from a scanned image,
// its crop corners and the reference file: every patch sampled and paired
// with its reference Lab.

#include "engine/CmsInterfaces.h"
#include "input/scan/PatchGrid.h"

#include <cstdint>
#include <filesystem>
#include <string>

class CCorvatchFile;
namespace IT8Target {
class CReferenceTarget;
}

// Reference target classes.
enum : int {
    kTargetIT872 = 1,
    kTargetIT871 = 2,
    kTargetCorvatchReflective = 3,
    kTargetCorvatchTransparency = 4,
    kTargetHueboardDC = 5,
    kTargetHueboardSmall = 6,
    kTargetHueboardSG = 7,
};

bool IsTransparentTargetClass(int targetClass);
std::int32_t EngineTargetKindOfClass(int targetClass);
// Classes whose pictures are digital captures rather than scans.
bool IsCameraTargetClass(int targetClass);

// Sections of the unit square of the crop. The IT8 crop spans 13 patch
// heights and 23 patch widths with the 12 x 22 grid inset by half a patch;
// its grey scale is a strip below the crop, two patch heights tall, of 24
// steps one grid patch wide, starting one patch left of the grid (half a
// patch left of the crop) as on printed IT8.7 cards. Chart classes crop on
// the outer corners of their grid.
PatchSection It8GridSection();
PatchSection It8GreyScaleSection();
PatchSection ChartSection(int rows, int columns);

struct ScanBuildInput
{
    std::filesystem::path imagePath;
    std::filesystem::path referencePath;
    int targetClass = kTargetIT872;
    // Crop corners 0-3 (top left, top right, bottom left, bottom right) as
    // column, row pairs in image pixels.
    std::int32_t corners[8] = {};
};

// Adds the patches of one IT8 section: samples hold rows x columns triples
// in the order CPatchRead gives them (third sample first); cells without a
// reference are skipped but keep their places. Returns the number added, or
// -1 at the first patch the engine refuses; then refused (when given) names
// the patch and the engine's reason.
int AddIt8Patches(ICmsPatchSet* set, const IT8Target::CReferenceTarget& reference, int section,
                  const double* samples, int rows, int columns, std::string* refused = nullptr);
// Adds the patches a chart reader names inside its rows x columns grid;
// results as above.
int AddChartPatches(ICmsPatchSet* set, const CCorvatchFile& reference, const double* samples, int rows,
                    int columns, std::string* refused = nullptr);

// Makes a scanner profiler on session, sets it up for the class, samples the
// image and adds the patches. Fails (with a reason) for an image that cannot
// be sampled, a reference file that cannot be read, a crop that leaves cells
// outside the image, a patch the engine refuses (named in the reason), or
// fewer accepted patches than half of the cells.
HRESULT BuildScanProfilerFrom(ICmsProfileFile* session, const ScanBuildInput& input, IScanProfiler** out,
                              std::string* why);
