#pragma once
// A small TIFF reader of our own, independent of libtiff: the header and
// first directory of a baseline file, checked against the tags we know, then
// the uncompressed pixels delivered in caller-sized chunks, interleaved,
// byte order and plane layout resolved. Used where a file must be read in
// pieces with progress between them (the separation writer).

#include "input/imageformats/ConFileFormat.h"

#include <cstdint>
#include <vector>

class TiffFormat : public ConFileFormat
{
public:
    enum : int
    {
        kOk = 0,
        kEmpty = 1,
        kNoMemory = 2,
        kNotTiff = 34,
        kBadDirectory = 36,
        kBadRead = 37,
        kBadCompression = 39,
    };

    TiffFormat() = default;
    ~TiffFormat() override = default;

    // The file must have been opened through File() first.
    int ReadHeader() override;
    // buffer receives the whole image, interleaved, 8 bits per sample, rows
    // top to bottom; size is the most bytes delivered per ReadNext.
    int BeginRead(void* buffer, std::uint32_t size) override;
    // Sets *done to 1, without reading, once the whole image was delivered.
    int ReadNext(std::int16_t* done) override;
    // Share of the image delivered, 0 to 100; 0 for compressed data.
    double GetPercentDone() const;

    int GetSamplesPerPixel(std::uint16_t* value) const { return Out(value, m_samplesPerPixel); }
    int GetImageWidth(std::uint32_t* value) const { return Out(value, m_width); }
    int GetImageLength(std::uint32_t* value) const { return Out(value, m_length); }
    int GetBitsPerSample(std::uint16_t* value) const { return Out(value, m_bitsPerSample); }
    int GetPhotometric(std::uint16_t* value) const { return Out(value, m_photometric); }
    int GetCompression(std::uint16_t* value) const { return Out(value, m_compression); }
    int GetRowsPerStrip(std::uint32_t* value) const { return Out(value, m_rowsPerStrip); }
    int GetPlanarConfig(std::uint16_t* value) const { return Out(value, m_planarConfig); }
    int GetResolutionUnit(std::uint16_t* value) const { return Out(value, m_resolutionUnit); }
    int GetXResolution(std::uint32_t* numerator, std::uint32_t* denominator) const;
    int GetYResolution(std::uint32_t* numerator, std::uint32_t* denominator) const;
    int GetTileWidth(std::uint32_t* value) const { return Out(value, m_tileWidth); }
    int GetTileLength(std::uint32_t* value) const { return Out(value, m_tileLength); }
    int GetInkSet(std::uint16_t* value) const { return Out(value, m_inkSet); }
    int GetNumberOfInks(std::uint16_t* value) const { return Out(value, m_numberOfInks); }
    int GetFillOrder(std::uint16_t* value) const { return Out(value, m_fillOrder); }
    int GetOrientation(std::uint16_t* value) const { return Out(value, m_orientation); }
    int GetPredictor(std::uint16_t* value) const { return Out(value, m_predictor); }
    // Up to 16 values; *count receives how many there are.
    int GetExtraSamples(std::uint16_t* values, std::uint16_t* count) const;
    int GetImageSize(std::uint32_t* value) const { return Out(value, m_imageSize); }
    // Blobs are copied out; 1 when empty.
    const std::vector<std::uint8_t>& InkNames() const { return m_inkNames; }
    const std::vector<std::uint8_t>& PrivateBlob() const { return m_privateBlob; }
    const std::vector<std::uint8_t>& PhotoshopBlob() const { return m_photoshopBlob; }
    const std::vector<std::uint8_t>& IptcBlob() const { return m_iptcBlob; }
    static int CopyBlob(const std::vector<std::uint8_t>& blob, void* destination);
    bool SameByteOrder() const { return m_sameByteOrder; }

    enum Layout : std::uint16_t
    {
        kLayoutUndecided = 0,
        kLayoutStrips = 1,
        kLayoutTiles = 2,
    };
    Layout GetLayout() const { return m_layout; }

private:
    struct Entry
    {
        std::uint16_t tag = 0;
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        std::uint8_t value[4] = {};
    };

    template <typename T> static int Out(T* destination, T value)
    {
        if (!destination)
            return kEmpty;
        *destination = value;
        return kOk;
    }
    std::uint16_t Swap16(std::uint16_t v) const;
    std::uint32_t Swap32(std::uint32_t v) const;
    int CheckEntry(const Entry& e) const;
    int ReadValues(const Entry& e, std::vector<std::uint32_t>& values);
    int ReadBlob(const Entry& e, std::uint32_t unitSize, std::vector<std::uint8_t>& blob);
    int ReadRational(const Entry& e, std::uint32_t& numerator, std::uint32_t& denominator);
    int ReadAt(std::int64_t offset, std::uint32_t count, void* destination);
    int ReadStripChunk(std::uint8_t* out, std::uint32_t count);
    int ReadPlanarChunk(std::uint8_t* out, std::uint32_t count);
    int ReadTileChunk();

    std::uint32_t m_width = 0;
    std::uint32_t m_length = 0;
    std::uint16_t m_bitsPerSample = 1;
    std::uint16_t m_compression = 1;
    std::uint16_t m_photometric = 2;
    std::uint16_t m_fillOrder = 1;
    std::vector<std::uint32_t> m_stripOffsets;
    std::uint16_t m_orientation = 1;
    std::uint16_t m_samplesPerPixel = 8;
    std::uint32_t m_rowsPerStrip = 4294967295u;
    std::vector<std::uint32_t> m_stripByteCounts;
    std::uint32_t m_xResNumerator = 0, m_yResNumerator = 0, m_xResDenominator = 0, m_yResDenominator = 0;
    std::uint16_t m_planarConfig = 1;
    std::uint16_t m_resolutionUnit = 2;
    std::uint16_t m_predictor = 1;
    std::uint32_t m_tileWidth = 0, m_tileLength = 0;
    std::vector<std::uint32_t> m_tileOffsets;
    std::vector<std::uint32_t> m_tileByteCounts;
    std::uint16_t m_inkSet = 0;
    std::uint32_t m_stripsPerImage = 0, m_tilesPerImage = 0;
    std::vector<std::uint8_t> m_inkNames;
    std::uint16_t m_numberOfInks = 0;
    std::uint16_t m_extraSamples[30] = {};
    std::uint16_t m_extraSampleCount = 0;
    std::vector<std::uint8_t> m_privateBlob;
    std::vector<std::uint8_t> m_photoshopBlob;
    std::vector<std::uint8_t> m_iptcBlob;
    bool m_sameByteOrder = true;
    std::uint32_t m_imageSize = 0;
    std::int64_t m_fileLength = 0;

    // Chunked reading.
    std::uint8_t* m_buffer = nullptr;
    std::uint32_t m_bufferPosition = 0;
    std::uint32_t m_bytesDone = 0;
    std::uint32_t m_bytesPerCall = 0;
    std::uint32_t m_tilesPerCall = 0;
    std::uint32_t m_tilesDone = 0;
    Layout m_layout = kLayoutUndecided;
};
