#pragma once
// The PostScript parts of a single-file separation set: epsFormat writes the
// master (header comments naming every plate, one reference per plate patched
// later with its offset and length, and the channel resources), epscomFormat
// one plate (a complete grayscale EPS of one channel of an interleaved
// 8-bit image). Lines end with a carriage return.

#include "input/imageformats/ConFileFormat.h"

#include <cstdint>
#include <vector>

// One channel's display record as the channel resources hold it.
struct PlateDisplayRecord
{
    std::uint16_t colourSpace = 0;
    std::uint16_t components[4] = {};
    std::uint16_t opacity = 0;
    std::uint8_t kind = 0;
    std::uint8_t padding = 0;
};

class epsFormat : public FileFormat
{
public:
    enum : int
    {
        kOk = 0,
        kNoMemory = 2,
        kSeekFailed = 9,
        kNotOpen = 14,
        kWriteFailed = 54,
    };
    static constexpr int kMaxPlates = 8;
    static constexpr std::size_t kMaxText = 63;
    static constexpr std::size_t kMaxPlateName = 31;
    // "#", 21 blanks and a carriage return.
    static constexpr std::uint32_t kPlaceholderSize = 23;

    epsFormat();
    ~epsFormat() override = default;

    virtual int WriteDscHeader(const char* title);
    virtual int BuildPhotoshopResources(std::vector<std::uint8_t>& data);
    static std::size_t MakeResourceBlock(std::uint16_t id, const char* name, const std::uint8_t* data,
                                         std::uint32_t size, std::vector<std::uint8_t>& out);
    virtual void SetAppend(std::uint8_t flag) { m_append = flag; }
    virtual int WriteEps();
    virtual int WriteProcessComments();
    virtual int WriteCustomComments();
    virtual int PatchPlateReference(int index, std::int64_t offset, std::int64_t length);
    virtual int BeginImage(const std::uint8_t*, std::int32_t) { return kOk; }
    virtual int WriteImageChunk(std::int16_t* done);
    virtual int WriteImageDataComment();
    virtual int WritePhotoshopBlock();
    // Grows the open file so that the position exists, then seeks there.
    int ExtendTo(std::int16_t origin, std::int64_t offset);

    void SetColumns(std::uint32_t v) { m_columns = v; }
    void SetRows(std::uint32_t v) { m_rows = v; }
    void SetBitsPerComponent(std::uint16_t v) { m_bitsPerComponent = v; }
    void SetImageDataMode(std::uint16_t v) { m_imageDataMode = v; }
    void SetChannelCount(std::uint16_t v) { m_channelCount = v; }
    void SetPadChannels(std::uint16_t v) { m_padChannels = v; }
    void SetBlockSize(std::uint16_t v) { m_blockSize = v; }
    void SetBinary(std::uint16_t v) { m_binary = v; }
    void SetSingleFile(std::uint8_t v) { m_singleFile = v; }
    void SetPlateName(int index, const char* name);
    void SetPlateDisplayRecord(int index, const PlateDisplayRecord& record);
    void SetPlateCmyk(int index, const double cmyk[4]);
    void SetTitle(const char* title);
    void SetCreator(const char* creator);
    // Unit 2 inch, 3 centimetre; 54 for any other.
    int SetResolution(std::uint16_t unit, double x, double y);

    std::uint32_t GetColumns() const { return m_columns; }
    std::uint32_t GetRows() const { return m_rows; }
    std::uint32_t GetResolution() const { return m_resolution; }
    const char* GetPlateName(int index) const;
    const char* GetTitle() const { return m_title; }
    // 54 when the size or scale is not above 0.
    int GetBoundingBox(std::int32_t* width, std::int32_t* height) const;
    int GetHiResBoundingBox(double* width, double* height) const;

    FileHandle& File() { return m_file; }

protected:
    int Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Text(const char* text);
    int WritePlateReference(int index);
    int WriteClosingComments();
    std::uint32_t PlateCount() const;

    FileHandle m_file;
    std::uint32_t m_pixelsPerCall = 0;
    std::uint32_t m_pixelsWritten = 0;
    std::int64_t m_imageOffset = 0;
    std::uint64_t m_sourceSize = 0;
    const std::uint8_t* m_source = nullptr;
    std::uint8_t m_append = 0;
    std::uint8_t m_singleFile = 1;
    std::int64_t m_placeholders[kMaxPlates] = {};
    char m_title[kMaxText + 1] = {};
    char m_creator[kMaxText + 1] = {};
    char m_plateNames[kMaxPlates][kMaxPlateName + 1] = {};
    PlateDisplayRecord m_displayRecords[kMaxPlates];
    double m_plateCmyk[kMaxPlates][4] = {};
    std::uint32_t m_columns = 0;
    std::uint32_t m_rows = 0;
    std::uint16_t m_bitsPerComponent = 8;
    std::uint16_t m_imageDataMode = 4;
    std::uint16_t m_channelCount = 4;
    std::uint16_t m_padChannels = 0;
    std::uint16_t m_blockSize = 0;
    std::uint16_t m_binary = 1;
    std::uint32_t m_resolution = 0;
    double m_pointsPerPixelX = 1.0;
    double m_pointsPerPixelY = 1.0;
};

class epscomFormat : public epsFormat
{
public:
    epscomFormat() { m_append = 1; }

    int WriteEps() override;
    int BeginImage(const std::uint8_t* buffer, std::int32_t pixelsPerCall) override;
    int WriteImageChunk(std::int16_t* done) override;
    double GetPercentDone() const;
    void SetPlateIndex(std::int16_t index) { m_plateIndex = index; }
    std::int16_t GetPlateIndex() const { return m_plateIndex; }

private:
    std::int16_t m_plateIndex = -1;
};

// Copies at most max bytes of text into a field of max + 1 bytes, never
// cutting a UTF-8 character in two.
void CopyTextField(char* field, std::size_t max, const char* text);
