#pragma once
// TIFF reader over libtiff: opens a file or a TIFF held in memory, checks
// that its layout is one we can serve and hands out rows and pixels as they
// are stored, from one buffer holding either a whole strip or one row.
// libtiff's message handlers are left alone here; callers that want quiet
// reads wrap them in a TiffMessageGuard.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <cstdio>

struct tiff;

// A layout description for WritePostScript; converting between layouts is
// not offered, so passing one is refused.
struct PostScriptFormat
{
    std::uint32_t colourSpace = 0;
};

// Rectangles of RenderRgb: top, left, bottom, right.
struct TiffRect
{
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
};

// Client data of an image opened from memory.
struct MemoryStream
{
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t position = 0;
};

constexpr std::uint32_t kColourSpaceRgb = 0x52474220;  // 'RGB '
constexpr std::uint32_t kColourSpaceCmyk = 0x434D594B; // 'CMYK'
constexpr std::uint32_t kColourSpace5Clr = 0x35434C52; // '5CLR'
constexpr std::uint32_t kColourSpace6Clr = 0x36434C52;
constexpr std::uint32_t kColourSpace7Clr = 0x37434C52;
constexpr std::uint32_t kColourSpace8Clr = 0x38434C52;
constexpr std::uint32_t kColourSpaceLab = 0x4C616220;  // 'Lab '

// Limits of what the reader serves: bounds are kept as 16-bit values, and a
// row never needs more than a few MiB however the file describes itself.
constexpr std::uint32_t kTiffMaxDimension = 32767;
constexpr std::uint32_t kTiffMaxSamples = 32;

class CTiffImage
{
public:
    // value and user data; returns whether to go on.
    using ProgressCallback = bool (*)(std::int32_t value, std::intptr_t userData);

    explicit CTiffImage(const char* path = nullptr);
    virtual ~CTiffImage();
    CTiffImage(const CTiffImage&) = delete;
    CTiffImage& operator=(const CTiffImage&) = delete;

    virtual void SetProgressCallback(ProgressCallback callback, std::intptr_t userData);
    virtual bool ReportProgress(std::int32_t value);

    int Open(const char* path);
    int Open(const std::filesystem::path& path);
    int OpenMemory(const void* data, std::size_t size);
    int Attach(tiff* tif, bool takeOwnership);
    int Close();
    CTiffImage& SetAllowLzw(bool allow);

    int AllocateBuffer(std::uint32_t size);
    int FreeBuffer();
    // The same as AllocateBuffer under the name the scanner side uses.
    int SetCacheSize(std::uint32_t size) { return AllocateBuffer(size); }

    const std::uint8_t* GetRow(std::uint32_t row);
    const std::uint8_t* GetRowPointer(std::uint32_t row);
    int ReadStrip(std::uint32_t index);
    int ReadScanline(std::uint32_t row);
    int GetPixel(std::int32_t column, std::int32_t row, void* destination);
    int RenderRgb(void* destination, const TiffRect& destinationRect, int bitsPerPixel, std::ptrdiff_t stride,
                  const TiffRect& sourceRect, const TiffRect& clipRect);
    int ReadRgbRect(void* destination, const TiffRect& destinationRect, int bitsPerPixel, std::ptrdiff_t stride,
                    const TiffRect& sourceRect, const TiffRect& clipRect)
    {
        return RenderRgb(destination, destinationRect, bitsPerPixel, stride, sourceRect, clipRect);
    }

    // Writes an 8-bit CMYK image as a PostScript fragment that centres it on
    // the printable area of a page of pageWidth x pageHeight inches, shrunk
    // to fit when fitToPage is set and it does not fit. No header comment and
    // no showpage: the print path supplies the page. firstPreamble picks one
    // of the two preamble texts. 0 written, 21 no file or a format given,
    // 4 tiled, 1 a row could not be read (the output stops there).
    int WritePostScript(double pageWidth, double pageHeight, std::FILE* file, const PostScriptFormat* format,
                        std::uint8_t firstPreamble);

    // Fields are read directly by the callers; only the class changes them.
    std::int16_t top = 0, left = 0, bottom = 0, right = 0;
    bool ownsHandle = false;
    bool isTiled = false;
    bool allowLzw = false;
    bool stripMode = false;
    bool scanlineMode = false;
    std::uint32_t colourSpace = 0;
    std::uint32_t width = 0, height = 0;
    std::uint16_t compression = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t bytesPerSample = 0;
    std::uint16_t photometric = 0;
    std::uint16_t resolutionUnit = 0;
    std::uint16_t planarConfig = 0;
    std::uint32_t stripCount = 0;
    std::uint32_t scanlineSize = 0;
    std::uint16_t bytesPerPixel = 0;
    std::uint32_t rowsPerStrip = 0;
    float xResolution = 0.0f, yResolution = 0.0f;
    const std::uint64_t* stripByteCounts = nullptr;
    std::int64_t currentStrip = -1;
    std::uint32_t firstRowOfStrip = 0;
    std::int64_t currentScanline = -1;
    std::uint32_t lastRequestedRow = 0;
    tiff* handle = nullptr;
    std::uint32_t bufferSize = 0;
    bool ownsBuffer = false;
    std::uint8_t* buffer = nullptr;
    bool fitToPage = true;
    ProgressCallback progressCallback = nullptr;
    std::intptr_t progressUserData = 0;
    const char* trailerText;

private:
    void DeriveModes();
    std::uint32_t RowsInStrip(std::uint32_t index) const;
    int Fail(int code);

    std::vector<std::uint8_t> m_planeRow; // one sample plane of a planar row
    std::unique_ptr<MemoryStream> m_stream; // client data of an image opened from memory
};
