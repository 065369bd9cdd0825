#pragma once
// Writes the edited image, already in the device space of the edited
// profile, as a DCS separation set with an RGB preview: the image goes into
// one TIFF writer, a preview of at most 500 pixels on its longer side is
// made through an engine transform into a second, both are written to
// temporary TIFF files and handed to the DCS writer.

#include "engine/CmsInterfaces.h"
#include "input/imageformats/DcsFile.h"
#include "input/imageformats/TiffSave.h"

#include <cstdint>
#include <memory>

class CSeparationWriter
{
public:
    // Percent done and user data; false asks to stop.
    using ProgressCallback = bool (*)(std::int32_t percent, std::intptr_t userData);

    CSeparationWriter();
    virtual ~CSeparationWriter();
    CSeparationWriter(const CSeparationWriter&) = delete;
    CSeparationWriter& operator=(const CSeparationWriter&) = delete;

    // Holds a reference of its own; null: no preview.
    void SetPreviewTransform(ICmsTranslator* transform);
    // CTiffSave formats 4 (CMYK 8-bit) and 6 (CMYK 16-bit) only. stride 0
    // means packed rows. The pixels stay the caller's until the writer goes.
    bool SetCmykImage(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                      int format);
    bool SetChannelImage(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                         int channels, int bits);
    // format -1 for an n-channel image.
    bool SetImage(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride, int channels,
                  int bits, int format);
    void SetResolution(std::uint16_t unit, std::uint32_t xNumerator, std::uint32_t xDenominator,
                       std::uint32_t yNumerator, std::uint32_t yDenominator);
    // Null texts count as empty.
    void SetCreatorAndSuffix(const char* creator, const char* suffix);
    // The same call under the name the document's save step uses.
    void SetCreatorAndTitle(const char* creator, const char* title) { SetCreatorAndSuffix(creator, title); }
    void SetPlate(int index, const double lab[3], const char* name);
    void SetProgressCallback(ProgressCallback callback, std::intptr_t userData);
    // 1 written; 0 failed or stopped, with any file at path as it was.
    int Write(const char* path);
    void FreeBuffers();
    // The DCS writer's Lab-to-CMYK callback: the plate's display colour as
    // CMY, no black.
    static void PlateColor(const double lab[3], double cmyk[4], void* writer);

    CTiffSave imageWriter;
    CTiffSave previewWriter;
    CDCSFile dcs;
    std::int32_t previewAccepted = 0;
    std::unique_ptr<std::uint8_t[]> previewPixels;
    std::int32_t previewMax = 500;
    double previewScale = 1.0;
    ICmsTranslator* previewTransform = nullptr;
    ProgressCallback progressCallback = nullptr;
    std::intptr_t progressUserData = 0;

private:
    bool ConvertPreviewRow(std::uint8_t* target, const std::uint8_t* source, std::uint32_t count, int channels,
                           int bits);
    static bool ImageRowProgress(std::int32_t row, std::int32_t rows, std::intptr_t writer);
    static bool PreviewRowProgress(std::int32_t row, std::int32_t rows, std::intptr_t writer);
    static std::uint8_t DcsProgress(int percent, void* writer);
    bool Report(std::int32_t percent);

    std::uint32_t m_previewColumns = 0;
    std::uint32_t m_previewRows = 0;
};
