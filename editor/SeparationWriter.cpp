/*
 * Collects an image, plates and resolution, then turns them into a DCS file in a single Write
 * call. SetImage samples and converts the preview at once, so the preview transform has to be set
 * before the image. Write sends the stored image and any accepted preview through temporary TIFFs
 * into the DCS writer. previewAccepted links the two stages: it decides whether a preview is
 * written and how image progress is scaled. Progress from the three inner writers passes through
 * static hooks into one callback, whose false answer travels back as a stop.
 */
#include "editor/SeparationWriter.h"

#include "core/ColorMath.h"
#include "platform/TempFile.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr char kCreator[] = "Quarel Systems";

// The engine's pixel format of a sampled source row; 0 when none fits.
std::int32_t SourceFormat(int channels, int bits)
{
    // Four channels is the one layout with a 16-bit format; wider layouts are matched at 8 bits
    // only. A 0 makes ConvertPreviewRow fail, so with a transform set SetImage returns false for,
    // say, a 16-bit six-channel image.
    if (channels == 4)
        return bits == 8 ? 0x0802 : bits == 16 ? 0x2A02 : 0;
    if (bits != 8)
        return 0;
    switch (channels) {
    case 5:
        return 0x2211;
    case 6:
        return 0x2312;
    case 7:
        return 0x2413;
    case 8:
        return 0x2514;
    default:
        return 0;
    }
}

// A resolution as a fraction TIFF can hold, in thousandths.
std::uint32_t Thousandths(double value)
{
    // Missing or unusable resolutions become 72 per unit, because the result is paired with a
    // denominator of 1000. A value of 300.0 gives 300000.
    if (!std::isfinite(value) || value <= 0.0)
        return 72000;
    return static_cast<std::uint32_t>(std::min(std::lround(value * 1000.0), 4000000000L));
}

} // namespace

CSeparationWriter::CSeparationWriter()
{
    dcs.SetCreator(kCreator);
    dcs.SetCreatorSuffix("");
}

CSeparationWriter::~CSeparationWriter()
{
    // Runs while the writers still exist, so both let go of their pixel pointers before the
    // preview buffer is freed.
    FreeBuffers();
    ReleaseInterfacePtr(previewTransform);
}

void CSeparationWriter::SetPreviewTransform(ICmsTranslator* transform)
{
    // The new reference is taken before the old one is released, so passing the transform already
    // held cannot drop its last reference.
    if (transform)
        transform->AddRef();
    ReleaseInterfacePtr(previewTransform);
    previewTransform = transform;
}

bool CSeparationWriter::SetCmykImage(const void* pixels, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t stride, int format)
{
    if (format != 4 && format != 6)
        return false;
    return SetImage(pixels, width, height, stride, 4, format == 4 ? 8 : 16, format);
}

bool CSeparationWriter::SetChannelImage(const void* pixels, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t stride, int channels, int bits)
{
    return SetImage(pixels, width, height, stride, channels, bits, -1);
}

bool CSeparationWriter::SetImage(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                                 int channels, int bits, int format)
{
    // The old preview is dropped first, so a call that fails below cannot leave a preview of the
    // previous image for Write to use.
    previewAccepted = 0;
    previewPixels.reset();
    previewWriter.DetachImage();
    const bool accepted = format == -1 ? imageWriter.SetChannelImage(pixels, width, height, stride, channels, bits)
                                       : imageWriter.SetImage(pixels, width, height, stride, format);
    if (!accepted || !pixels || channels <= 0 || (bits != 8 && bits != 16))
        return false;
    // Without a transform the image alone is enough; previewAccepted stays 0 and Write produces a
    // set without a preview.
    if (!previewTransform)
        return true;

    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bits) / 8;
    // Packed rows are measured in 64 bits: 2000 pixels of 16-bit CMYK take 8 bytes each, so 16000
    // bytes a row.
    const std::uint64_t rowStride = stride != 0 ? stride : width * pixelBytes;
    const std::uint32_t longer = std::max(width, height);
    const bool scaled = !(width < static_cast<std::uint32_t>(previewMax) && height < static_cast<std::uint32_t>(previewMax));
    // A 2000 x 1000 image with previewMax 500 gets scale 0.25 and a 500 x 250 preview. The lower
    // bound of 1 below keeps very thin images alive: 10000 x 10 would otherwise come out with 0
    // rows.
    previewScale = scaled ? static_cast<double>(previewMax) / longer : 1.0;
    const std::uint32_t columns = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width * previewScale));
    const std::uint32_t rows = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height * previewScale));
    previewPixels.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(columns) * rows * 3]);
    std::unique_ptr<std::uint8_t[]> sampled(new (std::nothrow) std::uint8_t[columns * pixelBytes]);
    // Allocation failure is reported as false, not thrown. The same holds for a failed conversion
    // below, and in both cases imageWriter already holds the image.
    if (!previewPixels || !sampled) {
        previewPixels.reset();
        return false;
    }
    const auto* source = static_cast<const std::uint8_t*>(pixels);
    // Source index of preview index i: trunc(i / scale), taken in whole
    // numbers when scaled so that no step is lost to rounding.
    auto sourceIndex = [&](std::uint32_t i, std::uint32_t limit) {
        // With longer 2000 and previewMax 500, preview column 499 reads source column 1996. The
        // clamp to limit - 1 keeps the index inside the image.
        const std::uint64_t s = scaled ? static_cast<std::uint64_t>(i) * longer / static_cast<std::uint32_t>(previewMax) : i;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(s, limit - 1));
    };
    // Nearest-pixel sampling without averaging: each pass gathers one row of whole source pixels
    // into the reused buffer, then converts it to three bytes per pixel.
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint8_t* sourceRow = source + sourceIndex(i, height) * rowStride;
        for (std::uint32_t j = 0; j < columns; ++j)
            std::copy_n(sourceRow + sourceIndex(j, width) * pixelBytes, pixelBytes, sampled.get() + j * pixelBytes);
        if (!ConvertPreviewRow(previewPixels.get() + static_cast<std::size_t>(i) * columns * 3, sampled.get(), columns,
                               channels, bits)) {
            previewPixels.reset();
            return false;
        }
    }
    m_previewColumns = columns;
    m_previewRows = rows;
    // previewWriter works from previewPixels, which is why the buffer is a member that lasts until
    // Write. A refusal here does not fail the call; it only leaves the set without a preview.
    previewAccepted = previewWriter.SetImage(previewPixels.get(), columns, rows, 0, 1) ? 1 : 0;
    return true;
}

bool CSeparationWriter::ConvertPreviewRow(std::uint8_t* target, const std::uint8_t* source, std::uint32_t count,
                                          int channels, int bits)
{
    const std::int32_t format = SourceFormat(channels, bits);
    if (format == 0 || !previewTransform || count == 0)
        return false;
    const auto n = static_cast<std::int32_t>(count);
    const std::int32_t sourceBytes = n * channels * bits / 8;
    // Both sides are described as bitmaps one row high, so the engine converts exactly the sampled
    // row.
    const EngineBitmapDesc in{format, n, 1, sourceBytes};
    const EngineBitmapDesc out{0x2101, n, 1, n * 3};
    return SUCCEEDED(previewTransform->TranslateBitmap(in, static_cast<std::uint32_t>(sourceBytes), source, out,
                                                       static_cast<std::uint32_t>(n * 3), target, 0));
}

void CSeparationWriter::SetResolution(std::uint16_t unit, std::uint32_t xNumerator, std::uint32_t xDenominator,
                                      std::uint32_t yNumerator, std::uint32_t yDenominator)
{
    imageWriter.SetResolution(unit, xNumerator, xDenominator, yNumerator, yDenominator);
}

void CSeparationWriter::SetCreatorAndSuffix(const char* creator, const char* suffix)
{
    dcs.SetCreator(creator ? creator : "");
    dcs.SetCreatorSuffix(suffix ? suffix : "");
}

void CSeparationWriter::SetPlate(int index, const double lab[3], const char* name) { dcs.SetPlate(index, lab, name); }

void CSeparationWriter::SetProgressCallback(ProgressCallback callback, std::intptr_t userData)
{
    progressCallback = callback;
    progressUserData = userData;
    // The hooks get this object's address as their user data, which ties them to this instance;
    // copying is deleted.
    const auto self = reinterpret_cast<std::intptr_t>(this);
    imageWriter.SetProgressCallback(&ImageRowProgress, self);
    previewWriter.SetProgressCallback(&PreviewRowProgress, self);
    dcs.SetProgressCallback(&DcsProgress, this);
}

bool CSeparationWriter::Report(std::int32_t percent)
{
    // With no callback set, work always continues.
    return !progressCallback || progressCallback(percent, progressUserData);
}

bool CSeparationWriter::ImageRowProgress(std::int32_t row, std::int32_t rows, std::intptr_t writer)
{
    auto* self = reinterpret_cast<CSeparationWriter*>(writer);
    if (!self->progressCallback || rows <= 0)
        return true;
    // The image takes the first 20 percent when a preview follows, otherwise 25: row 50 of 100
    // reports 10 or 12.
    const double share = self->previewAccepted ? 0.2 : 0.25;
    return self->Report(static_cast<std::int32_t>(row * 100.0 / rows * share));
}

bool CSeparationWriter::PreviewRowProgress(std::int32_t row, std::int32_t rows, std::intptr_t writer)
{
    auto* self = reinterpret_cast<CSeparationWriter*>(writer);
    if (!self->progressCallback || rows <= 0)
        return true;
    // Maps the preview rows onto 20 to 70 percent.
    return self->Report(static_cast<std::int32_t>(row * 100.0 / rows * 0.5 + 20));
}

std::uint8_t CSeparationWriter::DcsProgress(int percent, void* writer)
{
    auto* self = static_cast<CSeparationWriter*>(writer);
    // Maps 0 to 100 onto 25 to 100, so 40 reports 55. The DCS writer takes the answer as a byte, 1
    // to go on and 0 to stop.
    return self->Report(static_cast<std::int32_t>(percent * 0.75 + 25)) ? 1 : 0;
}

int CSeparationWriter::Write(const char* path)
{
    if (!path || !*path)
        return 0;
    dcs.SetOutputPath(path);
    CTempFile image;
    // The temporary file's own stream is closed first because imageWriter opens the file again by
    // its path.
    if (!image.Create("TIF") || !image.CloseStream() || !imageWriter.WriteFile(image.Path().c_str()))
        return 0;
    // Declared outside the branch so that it outlives the DCS write, which reads the preview by
    // path.
    CTempFile preview;
    if (previewAccepted) {
        // The preview keeps the image's physical size.
        const double xScale = imageWriter.width ? static_cast<double>(m_previewColumns) / imageWriter.width : 1.0;
        const double yScale = imageWriter.height ? static_cast<double>(m_previewRows) / imageWriter.height : 1.0;
        // A zero denominator yields 0.0, which Thousandths turns into 72. Otherwise a 2000-pixel
        // image at 300 with a 500-pixel preview gives 300 x 0.25, stored as 75000/1000.
        const double xRes = imageWriter.xResolutionDenominator
                                ? static_cast<double>(imageWriter.xResolutionNumerator) / imageWriter.xResolutionDenominator
                                : 0.0;
        const double yRes = imageWriter.yResolutionDenominator
                                ? static_cast<double>(imageWriter.yResolutionNumerator) / imageWriter.yResolutionDenominator
                                : 0.0;
        previewWriter.SetResolution(imageWriter.resolutionUnit, Thousandths(xRes * xScale), 1000,
                                    Thousandths(yRes * yScale), 1000);
        if (!preview.Create("TIF") || !preview.CloseStream() || !previewWriter.WriteFile(preview.Path().c_str()) ||
            !dcs.SetPreviewFile(preview.Path().c_str()))
            return 0;
    } else {
        // Clears a preview path left by an earlier Write on the same object.
        dcs.SetPreviewFile(nullptr);
    }
    dcs.SetLabToCmykCallback(&PlateColor, this);
    // Written beside the output and renamed into place: a failed or stopped
    // run keeps the file the user had there.
    if (WriteDcsBeside(dcs, image.Path().c_str(), path) != CDCSFile::kOk)
        return 0;
    // The DCS writer's own reports stop short of its end; the whole range is
    // reported once the file is in place (too late to stop anything).
    Report(100);
    return 1;
}

void CSeparationWriter::FreeBuffers()
{
    // Writers are detached before the buffer goes, and the cleared flag keeps a later Write from
    // using the preview.
    imageWriter.DetachImage();
    previewWriter.DetachImage();
    previewPixels.reset();
    previewAccepted = 0;
}

void CSeparationWriter::PlateColor(const double lab[3], double cmyk[4], void*)
{
    std::uint8_t rgb[3] = {};
    // Each ink is the complement of a gamma 2.2 RGB byte: RGB 255, 0, 51 gives CMY 0, 1, 0.8.
    LabToRgbBytes(lab, rgb, 2.2);
    cmyk[0] = (255 - rgb[0]) / 255.0;
    cmyk[1] = (255 - rgb[1]) / 255.0;
    cmyk[2] = (255 - rgb[2]) / 255.0;
    cmyk[3] = 0.0;
}
