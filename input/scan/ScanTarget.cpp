/*
 * Turns a scanned target and its reference file into an engine profiler filled with patch pairs.
 * BuildScanProfilerFrom drives it: it sets up the profiler, opens the image, reads the reference,
 * and has Sample average the cells of a section laid out relative to the crop. The Add functions
 * then pair each triple with its Lab value by row and column. The sample buffer is row by row,
 * three doubles per cell, and that order ties sampling and pairing together.
 */
#include "input/scan/ScanTarget.h"

#include "core/CorvatchFile.h"
#include "core/HueboardFile.h"
#include "core/IT8ReferenceTarget.h"
#include "engine/CmsError.h"
#include "input/scan/PatchRead.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The section fractions, the sample counts and the total the accepted patches are judged by all
// rest on these three numbers, so they must change together.
constexpr int kIt8Rows = 12;
constexpr int kIt8Columns = 22;
constexpr int kIt8GreySteps = 24;

// The 24 bytes are three doubles; whatever else the value holds stays zero.
ColorValue Doubles(const double v[3], std::int32_t kind)
{
    ColorValue c{};
    std::memcpy(c.channels, v, 24);
    c.kind = kind;
    return c;
}

HRESULT AddOne(ICmsPatchSet* set, const double lab[3], const double* sample, int row, int column)
{
    // The sampler gives the third sample first; the engine takes red, green,
    // blue.
    const double rgb[3] = {sample[2], sample[1], sample[0]};
    const ColorValue reference = Doubles(lab, ColorKind::LabDouble);
    const ColorValue device = Doubles(rgb, ColorKind::RgbDouble);
    CmsPtr<ICmsPatch> patch;
    return set->AddPatch(&reference, &device, CmsSignature::Lab, CmsSignature::RGB, patch.Out(), row, column);
}

// Names a refused patch and the engine's reason.
void Refused(std::string* refused, const std::string& patch)
{
    if (!refused)
        return;
    const std::string reason = CmsLastError();
    *refused = "the colour engine refused patch " + patch + (reason.empty() ? "" : ": " + reason);
}

// Grid names count columns from 1 and grey steps from 0: row 0, column 0 is A1 in the grid and GS0
// in the grey scale, and the last cells are L22 and GS23.
std::string It8PatchName(int section, int row, int column)
{
    if (section == IT8Target::SectionGreyScale)
        return "GS" + std::to_string(column);
    return std::string(1, char('A' + row)) + std::to_string(column + 1);
}

// Hands hr back unchanged, so a caller can set the reason and leave in one return statement. The
// reason is optional.
HRESULT Fail(HRESULT hr, std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
    return hr;
}

// Samples one section of the image; false unless every cell was sampled.
bool Sample(CPatchRead& reader, const PatchSection& section, const std::int32_t corners[8],
            std::vector<double>* samples)
{
    const int n = section.rows * section.columns;
    try {
        samples->assign(std::size_t(n) * 3, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // SamplePatches stops at the first cell outside the image and returns how many it did, so
    // anything but n means an incomplete section. The fraction 0.0 keeps the grid's default share
    // of each patch.
    return reader.SetGrid(section, n, 0.0) && reader.SamplePatches(samples->data(), n, corners) == n;
}

} // namespace

bool IsTransparentTargetClass(int targetClass)
{
    return targetClass == kTargetIT871 || targetClass == kTargetCorvatchTransparency;
}

// The default covers both IT8 classes but also unknown numbers; those are turned away later, by
// the switch in BuildScanProfilerFrom.
std::int32_t EngineTargetKindOfClass(int targetClass)
{
    switch (targetClass) {
    case kTargetCorvatchReflective:
    case kTargetCorvatchTransparency: return CmsScanTarget::Corvatch;
    case kTargetHueboardDC: return CmsScanTarget::HueboardDC;
    case kTargetHueboardSmall: return CmsScanTarget::HueboardSmall;
    case kTargetHueboardSG: return CmsScanTarget::HueboardSG;
    default: return CmsScanTarget::IT8;
    }
}

// The SG chart is not counted as a camera target, although it is read by the same file class as
// these two.
bool IsCameraTargetClass(int targetClass)
{
    return targetClass == kTargetHueboardDC || targetClass == kTargetHueboardSmall;
}

// The fields run vertical start, horizontal start, vertical end, horizontal end, then rows and
// columns. Vertically the grid goes from 0.5/13 to 12.5/13, so each of its 12 rows is 1/13 of the
// crop; each of the 22 columns is 1/23.
PatchSection It8GridSection()
{
    const double r = kIt8Rows, c = kIt8Columns;
    return PatchSection{0.5 / (r + 1), 0.5 / (c + 1), (r + 0.5) / (r + 1), (c + 0.5) / (c + 1), kIt8Rows,
                        kIt8Columns};
}

PatchSection It8GreyScaleSection()
{
    // Steps as wide as the grid's patches, the first starting one patch left
    // of the grid: the strip runs half a patch past the crop's right edge.
    const double r = kIt8Rows, c = kIt8Columns;
    // Values below 0 and above 1 are intended. In a crop 2300 pixels wide and 1300 high a patch is
    // 100 x 100, and the strip runs from -50 to 2350 across and from 1350 to 1550 down. A crop
    // that itself fits the image can therefore still fail on the grey scale.
    return PatchSection{(r + 1.5) / (r + 1), -0.5 / (c + 1), (r + 3.5) / (r + 1),
                        (kIt8GreySteps - 0.5) / (c + 1), 1, kIt8GreySteps};
}

PatchSection ChartSection(int rows, int columns) { return PatchSection{0, 0, 1, 1, rows, columns}; }

int AddIt8Patches(ICmsPatchSet* set, const IT8Target::CReferenceTarget& reference, int section,
                  const double* samples, int rows, int columns, std::string* refused)
{
    int added = 0, i = 0;
    // The cell index i advances in the loop header, so a cell skipped for want of a reference
    // still uses up its triple. Row 1, column 0 of the 22-column grid is cell 22, with its samples
    // at offset 66.
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column, ++i) {
            double lab[3];
            if (!reference.GetLabAt(section, row, column, lab[0], lab[1], lab[2]))
                continue;
            if (FAILED(AddOne(set, lab, samples + std::size_t(i) * 3, row, column))) {
                Refused(refused, It8PatchName(section, row, column));
                return -1;
            }
            ++added;
        }
    return added;
}

int AddChartPatches(ICmsPatchSet* set, const CCorvatchFile& reference, const double* samples, int rows,
                    int columns, std::string* refused)
{
    int added = 0;
    for (int k = 0; k < reference.GetPatchCount(); ++k) {
        int row = -1, column = -1;
        double lab[3];
        if (!reference.GetPatchLab(k, row, column, lab[0], lab[1], lab[2]))
            continue;
        // Must come before the samples are indexed: a place outside the grid would read beyond the
        // buffer.
        if (row < 0 || row >= rows || column < 0 || column >= columns)
            continue;
        // The offset comes from the patch's own row and column, not from k, so the reference may
        // list patches in any order. Row 2, column 3 of a 10-column chart is cell 23, offset 69.
        if (FAILED(AddOne(set, lab, samples + (std::size_t(row) * std::size_t(columns) + std::size_t(column)) * 3,
                          row, column))) {
            Refused(refused, "at row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1));
            return -1;
        }
        ++added;
    }
    return added;
}

HRESULT BuildScanProfilerFrom(ICmsProfileFile* session, const ScanBuildInput& input, IScanProfiler** out,
                              std::string* why)
{
    // The output is cleared first and set only at the very end, so a caller finds null after any
    // later failure.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!session)
        return Fail(E_POINTER, why, "no colour engine");
    CmsPtr<ICmsUnknown> object;
    HRESULT hr = session->CreateScanProfiler(object.Out());
    CmsPtr<IScanProfiler> profiler;
    if (SUCCEEDED(hr))
        hr = CmsQueryRequired(object.Get(), IID_IScanProfiler, profiler);
    CmsPtr<ICmsPatchSet> set;
    // Each call runs only if those before it succeeded, and hr keeps the first failure for the
    // single check below.
    if (SUCCEEDED(hr))
        hr = profiler->Initialize(0);
    if (SUCCEEDED(hr))
        hr = profiler->SetTransparentTarget(IsTransparentTargetClass(input.targetClass));
    if (SUCCEEDED(hr))
        hr = profiler->SetTargetKind(EngineTargetKindOfClass(input.targetClass));
    if (SUCCEEDED(hr))
        hr = profiler->GetPatchSet(set.Out());
    // Success without a set counts as failure, because the set is used unchecked from here on.
    if (SUCCEEDED(hr) && !set)
        hr = E_FAIL;
    if (FAILED(hr))
        return Fail(hr, why, "the colour engine cannot make a scanner profiler");

    if (input.imagePath.empty())
        return Fail(E_FAIL, why, "no target image");
    // One reader serves all sections: the image is opened once and SetGrid replaces the geometry
    // for each.
    CPatchRead reader;
    if (!reader.OpenImage(input.imagePath))
        return Fail(E_FAIL, why, "the target image cannot be sampled (an uncompressed 8- or 16-bit RGB TIFF is needed)");
    if (input.referencePath.empty())
        return Fail(E_FAIL, why, "no reference file");

    int total = 0;
    std::vector<double> samples;
    switch (input.targetClass) {
    case kTargetCorvatchReflective:
    case kTargetCorvatchTransparency:
    case kTargetHueboardDC:
    case kTargetHueboardSmall:
    case kTargetHueboardSG: {
        std::unique_ptr<CCorvatchFile> chart;
        // Relies on the numbering of the classes: inside this case the values are 3 to 7, so up to
        // 4 means the two Corvatch classes and above it the Hueboard ones.
        if (input.targetClass <= kTargetCorvatchTransparency)
            chart.reset(new (std::nothrow) CCorvatchFile);
        else
            chart.reset(new (std::nothrow) CHueboardFile);
        if (!chart)
            return E_OUTOFMEMORY;
        chart->SetPath(input.referencePath);
        chart->Read();
        const int rows = chart->GetRowCount(), columns = chart->GetColumnCount();
        // Covers a file that yielded no chart and also bounds rows times columns before the sample
        // buffer is sized from them.
        if (rows < 1 || columns < 1 || rows > kPatchGridMaxRowsOrColumns || columns > kPatchGridMaxRowsOrColumns)
            return Fail(E_FAIL, why, "the reference file describes no chart");
        if (!Sample(reader, ChartSection(rows, columns), input.corners, &samples))
            return Fail(E_FAIL, why, "the crop leaves patches outside the image");
        // A refused patch ends the build: the profile would otherwise be
        // made from part of the chart without a word.
        std::string refused;
        if (AddChartPatches(set.Get(), *chart, samples.data(), rows, columns, &refused) < 0)
            return Fail(E_FAIL, why, refused);
        total = rows * columns;
        break;
    }
    case kTargetIT872:
    case kTargetIT871: {
        std::string error;
        auto reference = OpenReferenceTarget(input.referencePath, true, &error);
        if (!reference)
            return Fail(E_FAIL, why, "the reference file cannot be read: " + error);
        if (!Sample(reader, It8GridSection(), input.corners, &samples))
            return Fail(E_FAIL, why, "the crop leaves grid patches outside the image");
        std::string refused;
        if (AddIt8Patches(set.Get(), *reference, IT8Target::SectionGrid, samples.data(), kIt8Rows, kIt8Columns,
                          &refused) < 0)
            return Fail(E_FAIL, why, refused);
        // The grid's samples are already in the set, so the buffer can be filled again for the
        // grey scale.
        if (!Sample(reader, It8GreyScaleSection(), input.corners, &samples))
            return Fail(E_FAIL, why, "the grey scale below the crop is not inside the image");
        if (AddIt8Patches(set.Get(), *reference, IT8Target::SectionGreyScale, samples.data(), 1, kIt8GreySteps,
                          &refused) < 0)
            return Fail(E_FAIL, why, refused);
        total = kIt8Rows * kIt8Columns + kIt8GreySteps;
        break;
    }
    default: return Fail(E_INVALIDARG, why, "unknown reference target class");
    }

    // The engine's own count is compared with the number of cells, not of references, so cells
    // without a Lab value weigh against the scan. IT8 has 264 + 24 = 288 cells: 144 patches are
    // enough, 143 are not. The half is rounded down, so 15 cells need 7.
    std::int32_t count = 0;
    if (FAILED(set->GetCount(&count)) || count < total / 2)
        return Fail(E_FAIL, why,
                    "too few usable patches: " + std::to_string(count) + " of " + std::to_string(total));
    *out = profiler.Detach();
    return S_OK;
}
