#pragma once
// Small images of the chart renderer: a rectangle of pixels of one pixel
// type with row access, conversion between a few related types and copying.
// CChartBitmap owns its pixels in one top-down block; the base class knows
// how to reach rows, so rasters whose rows live elsewhere override the row
// buffer operations.
//
// Pixel types (the chart's colour types are these codes):
//   1 grey, 2 RGB, 3 RGB bytes reversed, 4 RGB + a fourth byte, 5 as 4
//   reversed, 6 RGB 16-bit, 7 CMYK, 8 three channels (model 4),
//   101..112 n 8-bit channels, 201..212 n 16-bit channels.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class CChartRaster
{
public:
    // Colour models.
    enum { kModelNone = 0, kModelGrey = 1, kModelRGB = 2, kModelCMYK = 3, kModelThree = 4 };

    // Bytes per pixel of a type, 0 for an unknown one.
    static int BytesPerPixelOf(int pixelType);
    // Colour model of a type (5..8 for 5..8 channels), 0 when it has none.
    static int ModelOf(int pixelType);
    // Converts count pixels between the supported type pairs; false for a
    // missing buffer or an unsupported pair. Equal types copy.
    static bool ConvertPixels(void* dst, int dstType, const void* src, int srcType, int count);

    CChartRaster();
    CChartRaster(const CChartRaster&) = delete;
    CChartRaster& operator=(const CChartRaster&) = delete;
    virtual ~CChartRaster();

    virtual void FreePixels() {}
    virtual bool Create(int /*rows*/, int /*columns*/, int /*pixelType*/) { return false; }
    virtual bool CopyFrom(const CChartRaster& other);
    virtual bool CopyFromAs(const CChartRaster& other, int pixelType);
    virtual bool CopyPixels(const CChartRaster& other);
    // Valid, directly addressed and not locked.
    virtual bool IsValid() const { return m_valid && m_direct && m_locked == 0; }

    int Model() const { return m_model; }
    int PixelType() const { return m_pixelType; }
    bool HasPixels() const { return m_valid; }
    bool IsDirect() const { return m_direct; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BytesPerPixel() const { return m_bytesPerPixel; }
    int RowStride() const { return m_rowStride; }
    bool IsBottomUp() const { return m_bottomUp; }
    void SetBottomUp(bool bottomUp) { m_bottomUp = bottomUp; }
    double ResolutionX() const { return m_resolutionX; }
    double ResolutionY() const { return m_resolutionY; }
    int ResolutionUnit() const { return m_resolutionUnit; }
    void SetResolution(double x, double y, int unit = 2)
    {
        m_resolutionX = x;
        m_resolutionY = y;
        m_resolutionUnit = unit;
    }
    // While locked, converted rows are not written back.
    void Lock() { ++m_locked; }
    void Unlock()
    {
        if (m_locked > 0)
            --m_locked;
    }
    bool IsLocked() const { return m_locked != 0; }

    // count pixels from (row, column); a negative count runs to the row end.
    // Null when invalid, out of range, past the row end or empty.
    std::uint8_t* GetRowSpan(int row, int column, int count);
    const std::uint8_t* GetRowSpan(int row, int column, int count) const;
    std::uint8_t* GetRow(int row) { return GetRowSpan(row, 0, -1); }
    const std::uint8_t* GetRow(int row) const { return GetRowSpan(row, 0, -1); }
    std::uint8_t* GetPixels() { return m_valid ? GetPixelBlock() : nullptr; }
    const std::uint8_t* GetPixels() const { return m_valid ? const_cast<CChartRaster*>(this)->GetPixelBlock() : nullptr; }

    // A span of a row as another pixel type (0: the own type, which gives the
    // row itself). Other types give a converted copy that stays the caller's
    // until ReleaseRowCopy or WriteBackRowCopy; a copy asked for writing may
    // be written back. Null when the conversion is not supported.
    std::uint8_t* GetRowAs(int row, int pixelType, int column, int count, bool forWriting = false);
    void ReleaseRowCopy(std::uint8_t* buffer);
    // Converts a copy asked for writing back into the raster and releases
    // it; false (the copy stays) when locked or the copy was for reading.
    bool WriteBackRowCopy(std::uint8_t* buffer);
    std::size_t RowCopiesOut() const { return m_rowCopies.size(); }

    // One pixel converted to a type (0: the own type).
    bool GetPixel(int column, int row, void* dst, int pixelType = 0) const;
    // Converts count source pixels of srcType into the row from column.
    bool WriteRow(const void* src, int row, int column, int srcType, int count);

protected:
    virtual std::uint8_t* GetPixelBlock() { return nullptr; }
    // Rows of indirect rasters.
    virtual std::uint8_t* GetRowBuffer(int /*row*/) { return nullptr; }
    virtual void ReleaseRowBuffer(int /*row*/) {}

    void SetLayout(int rows, int columns, int pixelType);
    void ReleaseAllRowCopies();

    int m_model = 0;
    int m_pixelType = 0;
    bool m_valid = false;
    bool m_direct = false;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerPixel = 0;
    int m_locked = 0;
    int m_rowStride = 0;
    bool m_bottomUp = false;
    double m_resolutionX = 72;
    double m_resolutionY = 72;
    int m_resolutionUnit = 2;

    struct RowCopy
    {
        int state = 0; // 1 for reading, 2 may be written back
        int pixelType = 0;
        int row = 0;
        int column = 0;
        int count = 0;
    };
    std::unordered_map<std::uint8_t*, RowCopy> m_rowCopies;

private:
    int SpanCount(int row, int column, int count) const;
};

// Far beyond any sheet a printer takes; larger sizes come from bad input.
constexpr std::size_t kMaxChartBitmapBytes = std::size_t(1) << 34;

class CChartBitmap : public CChartRaster
{
public:
    CChartBitmap() = default;
    ~CChartBitmap() override;

    void FreePixels() override;
    // Frees the old pixels; false when the size is not positive, too large
    // or the memory cannot be had. New pixels are not cleared.
    bool Create(int rows, int columns, int pixelType) override;
    // White: 255 in every byte for RGB, 0 for the others.
    void Clear();

protected:
    std::uint8_t* GetPixelBlock() override { return m_pixels; }

    std::uint8_t* m_pixels = nullptr;
    bool m_ownsPixels = true;
};
