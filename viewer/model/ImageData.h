#pragma once
// One TIFF image of the viewer held in memory: its pixels reduced to 8 bits
// per sample in one of six fixed layouts, its physical size, and two 24-bit
// DIB sections of the same size that the image analyser renders into. Pixel
// rows are packed and bottom-up like a DIB; the sections pad rows to 4 bytes.
// Nothing here shows a message: a refusal is a false result (the reason is
// kept for the caller's log and tests).

#include "engine/CmsTypes.h"
#include "input/imageformats/DibSection.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct tiff TIFF;

// Pixel layouts (m_layout).
namespace ImageLayout {
constexpr std::int32_t RGB8 = 0;     // R, G, B
constexpr std::int32_t RGB4Byte = 1; // the first 4 bytes per pixel as stored (R, G, B, A)
constexpr std::int32_t RGB16 = 2;    // R, G, B as 16-bit words
constexpr std::int32_t CMYK8 = 3;    // C, M, Y, K
constexpr std::int32_t CMYK16 = 4;   // C, M, Y, K as 16-bit words
constexpr std::int32_t Lab8 = 5;     // L 0..255, a + 128, b + 128
constexpr std::int32_t Last = Lab8;
} // namespace ImageLayout

// An 8-bit RGB bitmap handed to CreateFromBitmap.
struct ImageBitmapDesc
{
    std::int32_t format = 0; // must be CmsPixelFormat::Rgb8
    const void* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0; // bytes from row i to row i + 1
    double widthMm = 0.0;
    double heightMm = 0.0;
};

// A 24-bit bottom-up section: stride is width * 3 rounded up to 4. Null
// when the size is refused or memory is short.
DibHandle CreateDibSection24(std::int32_t width, std::int32_t height, std::int32_t* stride, void** bits);

class CImageData
{
public:
    CImageData();
    // Create with the layout, width and height; the result goes to success
    // when given.
    CImageData(std::int32_t layout, std::int32_t height, std::int32_t width, bool* success = nullptr);
    virtual ~CImageData();
    CImageData(const CImageData&) = delete;
    CImageData& operator=(const CImageData&) = delete;

    // Releases the pixels and both sections.
    void Free();
    // Empty pixels (zeros) and two blank sections of width x height.
    bool Create(std::int32_t layout, std::int32_t width, std::int32_t height);
    // Reads an opened libtiff image: RGB, CMYK or CIELab of 8 or 16 bits per
    // sample (see ImageLayout). False leaves the object empty.
    bool ReadTiff(TIFF* tif);
    bool CreateFromBitmap(const ImageBitmapDesc& bitmap);

    // Image row (0 = top); a negative row gives the start of the block (the
    // bottom row), a row past the end null.
    std::uint8_t* GetRow(std::int32_t row) const;
    void SetRow(std::int32_t row, const void* source);
    void SetDibRow(std::int32_t section, std::int32_t row, const void* source);
    DibHandle GetDibHandle(std::int32_t section) const;
    // The pixel memory of a section (0 or 1); null when it does not exist.
    std::uint8_t* GetDibBits(std::int32_t section) const;
    // Bytes per pixel, ICC colour space and engine pixel format of the
    // layout; false without pixels or for RGB4Byte.
    bool GetEngineFormat(std::int32_t* bytesPerPixel, std::uint32_t* colorSpace, std::int32_t* format) const;

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    std::int32_t GetLayout() const { return m_layout; }
    std::int32_t GetBytesPerPixel() const { return m_bytesPerPixel; }
    std::int32_t GetDibStride() const { return m_dibStride; }
    double GetWidthMm() const { return m_widthMm; }
    double GetHeightMm() const { return m_heightMm; }
    const std::uint8_t* GetPixels() const { return m_pixels; }
    // Why the last Create or ReadTiff refused; empty after success.
    const std::string& GetLastError() const { return m_error; }

private:
    struct DibRef
    {
        DibHandle handle = nullptr;
        std::uint8_t* bits = nullptr;
    };

    bool Fail(std::string reason);
    bool ReadScanlines(TIFF* tif);
    // Uncompressed strips read straight from the file; swab turns 16-bit
    // samples of the other byte order into host order, as libtiff does.
    bool ReadStoredRows(TIFF* tif, std::size_t scanline, bool direct, bool reduce, bool swab);
    // One row as libtiff hands it over, put into the block in the layout.
    void StoreRow(std::uint8_t* out, const std::uint8_t* source, bool reduce) const;

    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_bytesPerPixel = 0;
    std::int32_t m_layout = 0;
    std::uint8_t* m_pixels = nullptr;
    DibRef m_dib[2];
    std::int32_t m_dibStride = 0;
    double m_widthMm = 0.0;
    double m_heightMm = 0.0;
    std::string m_error;
};
