#pragma once
// The editor's picture: the pixels as read from a TIFF (RGB, CMYK or Lab,
// rows stored bottom-up) and the two 24-bit bottom-up display bitmaps of
// the before and after views. Also the small TIFF functions the Open Image
// command uses before loading (the colour space of a file comes from
// input/imageformats: GetTiffColorSpace in TiffTagData.h).

#include "input/imageformats/DibSection.h"
#include "input/imageformats/ImageMemory.h"

#include <cstdint>
#include <memory>
#include <vector>

struct tiff;
class CProgressStack;

// Message texts of the image loading.
inline constexpr unsigned IDS_TWEAK_TIFF_UNSUPPORTED = 5528;  // "Error: Unsupported Tiff type."
inline constexpr unsigned IDS_TWEAK_TIFF_OPEN_FAILED = 5529;  // "Error: Failed opening tiff file, %s"
inline constexpr unsigned IDS_TWEAK_TIFF_OUT_OF_MEMORY = 5530; // "Error: Out of memory, opening file, %s"

// Pixel kinds of the image.
enum : std::int32_t {
    kTweakRgb8 = 0,
    kTweakRgb16 = 1,
    kTweakCmyk8 = 2,
    kTweakCmyk16 = 3,
    kTweakLab8 = 4,
};

// The largest image the editor takes: pixel count, and bytes of each buffer
// (pixels or one display bitmap). Larger images are refused as out of memory.
inline constexpr std::uint64_t kTweakImageMaxPixels = 1ull << 27;
inline constexpr std::uint64_t kTweakImageMaxBytes = 1ull << 30;

// Creates a bottom-up 24-bit section of width x height (2835 pixels per
// metre); null when refused. stride and bits receive the row bytes and the
// pixel memory.
DibHandle CreateDib24(std::int32_t width, std::int32_t height, std::uint32_t* stride, std::uint8_t** bits);

class CTweakImage
{
public:
    // Why the last LoadTiff failed.
    enum class LoadFailure : std::int32_t {
        kNone = 0,
        kUnsupported = 1, // a layout the editor does not read
        kOutOfMemory = 2, // too large, or memory refused
        kRead = 3,        // the file's pixels could not be read
    };

    CTweakImage();
    virtual ~CTweakImage();
    CTweakImage(const CTweakImage&) = delete;
    CTweakImage& operator=(const CTweakImage&) = delete;

    // 1 on success; 0 with everything freed (a kind above 4, an image too
    // large, memory refused).
    int Allocate(std::int32_t kind, std::int32_t width, std::int32_t height);
    // Reads an open TIFF. 1 on success; 0 with the image emptied and the
    // reason in GetLoadFailure. An unsupported layout of a supported
    // colour space shows message 5528 itself.
    int LoadTiff(tiff* handle);
    // Opens path with libtiff's messages kept off the handle and loads it;
    // on failure shows 5530 (out of memory) or 5529 with the path, and
    // returns 0 with the image emptied.
    int LoadTiffFile(const char* path);
    LoadFailure GetLoadFailure() const { return m_loadFailure; }

    // Image row r (0 = top); a negative row gives the start of the buffer
    // (the bottom row); null without pixels or for row >= height.
    std::uint8_t* GetRow(std::int32_t row) const;
    void SetRow(std::int32_t row, const void* source);
    // 0 without pixels.
    int GetPixelFormat(std::int32_t* bytesPerPixel, std::uint32_t* colorSpace, std::int32_t* engineFormat) const;
    // Null without an image.
    CDibSection* GetBeforeBitmap();
    CDibSection* GetAfterBitmap();
    void Free();

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerPixel = 0;
    std::int32_t kind = 0;
    ImageMemoryPtr pixels;
    CDibSection beforeBitmap;
    std::uint8_t* beforeBits = nullptr;
    CDibSection afterBitmap;
    std::uint8_t* afterBits = nullptr;
    std::uint32_t bitmapStride = 0;
    double widthMm = 0.0;
    double heightMm = 0.0;
    CProgressStack* progress = nullptr;

private:
    int ReadRows(tiff* handle);

    LoadFailure m_loadFailure = LoadFailure::kNone;
};

// The data of one tag of the TIFF at path (tags whose values carry their own
// count, such as the embedded profile 34675, and text tags). Empty, count 0,
// when the file does not open or the tag is absent or empty.
std::vector<std::uint8_t> ReadTiffTag(const char* path, std::uint32_t tag, std::uint32_t* count);

// Writes the profile embedded in tiffPath to profilePath. With a description:
// when formatWithOwn is set it is a format whose one "%s" receives the
// profile's own description, else it is used as it is; it becomes the
// profile's description. 1 on success; 0 when there is no embedded profile,
// the file cannot be written or the description cannot be set.
int ExtractEmbeddedProfile(const char* tiffPath, const char* profilePath, const char* description,
                           int formatWithOwn);
