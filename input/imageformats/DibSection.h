#pragma once
// Device-independent bitmaps: our own pixel buffers with the layout of a
// bottom-up BI_RGB DIB (rows padded to 4 bytes, BGR / BGRA pixels), so
// pixel code written against that layout works unchanged. Drawing goes
// through wx and lives in controls/ (CDibSection::Draw is defined there).

#include <cstddef>
#include <cstdint>

class wxDC;
class wxRect;

using BOOL = std::int32_t;
using COLORREF = std::uint32_t; // 0x00BBGGRR

// The 40-byte header of a DIB, field for field as in a BMP file.
struct DibInfoHeader
{
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0; // positive: bottom-up rows
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0; // 0 = BI_RGB
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(DibInfoHeader) == 40, "DIB header must keep its file layout");

constexpr std::uint32_t kDibRgb = 0; // BI_RGB

// The bitmap object a handle stands for: its header and its pixel memory.
// Pixels may be absent (a device bitmap), which every copy refuses.
struct DibObject
{
    DibInfoHeader header;
    std::uint8_t* bits = nullptr;
    bool ownsBits = true;
    std::size_t mappedBytes = 0; // of owned bits: see AllocateImageMemory
};
using DibHandle = DibObject*;

// Geometry of a bitmap as the bitmap queries report it.
struct DibBitmapDesc
{
    std::int32_t width = 0;
    std::int32_t height = 0; // always positive
    std::int32_t widthBytes = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitsPixel = 0;
    void* bits = nullptr;
};

// Creates a section as described by the header (BI_RGB, 8/16/24/32 bits,
// one plane); returns null when the header is refused or memory is short.
DibHandle DibCreateSection(const DibInfoHeader& header, void** bits);
// Frees a section made by DibCreateSection; null is ignored.
void DibDeleteObject(DibHandle handle);
// Describes a bitmap; false for a null handle.
bool DibGetBitmap(DibHandle handle, DibBitmapDesc* out);
// Stride of rows padded to 32 bits; 0 when it would not fit.
std::uint32_t DibStride(std::int64_t width, std::int64_t bitsPerPixel);

// Largest pixel block a section may have; larger requests are refused.
constexpr std::uint64_t kDibMaxImageBytes = 1ull << 30;

class CDibSection
{
public:
    CDibSection();
    virtual ~CDibSection();
    CDibSection(const CDibSection&) = delete;
    CDibSection& operator=(const CDibSection&) = delete;

    // Takes ownership of handle; any section held before is deleted.
    virtual BOOL Attach(DibHandle handle, void* bits);
    virtual int Reserved(int);
    virtual BOOL AttachFromHandle(DibHandle handle);

    // Gives up ownership without deleting.
    DibHandle Detach();
    void DeleteObject();
    DibHandle GetSafeHandle() const { return m_hObject; }

    void* GetBits() const;
    CDibSection& CopyFrom(const CDibSection& source);
    // The DC is accepted for the callers' sake; sections live in memory.
    BOOL CreateFromInfo(wxDC* dc, const DibInfoHeader& info);
    BOOL Create24(int width, int height);
    BOOL Create32(int width, int height);
    int GetWidth() const;
    int GetHeight() const;
    int GetBitsPerPixel() const;
    int GetStride() const;
    int GetInfoHeader(void* buffer, int size) const;
    BOOL CreateFromBitmap(DibHandle source);
    // A packed DIB (header followed by pixels) held in memory.
    BOOL CreateFromBitmap(const void* packedDib, std::size_t size);
    BOOL CreateScaled(DibHandle source, int newWidth, int newHeight);
    void PremultiplyAlpha();
    BOOL SetPixel(int x, int y, COLORREF colour);

    // Stretches source (image coordinates, y down; null = whole image) into
    // destination. Defined in the wx layer (quarel_controls).
    BOOL Draw(wxDC& dc, const wxRect& destination, const wxRect* source = nullptr) const;
    BOOL Draw(wxDC& dc, const wxRect& destination, const wxRect* source, int rasterOp) const;

private:
    BOOL CreateSized(int width, int height, int bitsPerPixel, std::int32_t pelsPerMeter);

    DibHandle m_hObject = nullptr;
    void* m_pBits = nullptr;
};

// Decodes an 8-bit RGB or RGBA TIFF held in memory (LZW allowed) into dib:
// a 24-bit section for RGB, 32-bit for RGBA. The program's compiled-in
// pictures come through here.
BOOL LoadTiffResource(const void* data, std::size_t size, CDibSection& dib);
