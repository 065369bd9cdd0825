#pragma once
// TIFF writer over libtiff: one uncompressed strip from a pixel buffer the
// caller keeps, with resolution and, when given, an embedded ICC profile.
// The file is written beside its final name and renamed into place, so a
// failed or cancelled save leaves any earlier file untouched.

#include <cstdint>
#include <filesystem>
#include <string>

class CTiffSave
{
public:
    // row, height, user data; returns whether to go on.
    using ProgressCallback = bool (*)(std::int32_t row, std::int32_t height, std::intptr_t userData);

    CTiffSave() = default;
    virtual ~CTiffSave() = default;

    bool SetPixelFormat(int format, int channels, int bits);
    bool SetImage(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride, int format);
    bool SetChannelImage(const void* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                         int channels, int bits);
    const void* DetachImage();
    void SetResolution(std::uint16_t unit, std::uint32_t xNumerator, std::uint32_t xDenominator,
                       std::uint32_t yNumerator, std::uint32_t yDenominator);
    const void* SetIccProfile(const void* data, std::uint32_t size);
    void SetProgressCallback(ProgressCallback callback, std::intptr_t userData);
    bool WriteFile(const char* path);
    bool WriteFile(const std::filesystem::path& path);

    // Why the last WriteFile failed (libtiff's own words where it had any).
    const std::string& GetLastMessage() const { return m_lastMessage; }

    std::uint16_t resolutionUnit = 2;
    std::uint32_t xResolutionNumerator = 1, xResolutionDenominator = 1;
    std::uint32_t yResolutionNumerator = 1, yResolutionDenominator = 1;
    std::uint32_t width = 0, height = 0;
    const void* pixels = nullptr;
    std::uint32_t stride = 0;
    const void* iccProfile = nullptr;
    std::uint32_t iccProfileSize = 0;
    ProgressCallback progressCallback = nullptr;
    std::intptr_t progressUserData = 0;
    std::int32_t pixelFormat = 1;
    std::uint16_t photometric = 2;
    std::int32_t bytesPerPixel = 0;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t samplesPerPixel = 3;
    std::uint16_t reversePixelBytes = 0;

private:
    std::string m_lastMessage;
};

// Most channels a multi-channel image may have.
constexpr int kTiffSaveMaxChannels = 32;
