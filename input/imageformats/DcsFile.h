#pragma once
// Writes a composite 4- to 8-channel 8-bit TIFF as one separation file: an
// optional TIFF preview behind a DOS EPS header, the master EPS naming every
// plate by offset and length, then one grayscale EPS per channel. Four
// channels are a process set; five to eight a custom set whose plates carry
// their own names and CMYK equivalents. A failed or stopped run leaves the
// output as far as it got: callers write to a temporary file.

#include "input/imageformats/EpsFormat.h"

#include <cstdint>
#include <string>

class CDCSFile
{
public:
    enum : int
    {
        kOk = 0,
        kUnsupported = 1,
        kNoMemory = 2,
        kGrayOrRgb = 8,
        kBadResolution = 37,
        kWriteFailed = 54,
        kStopped = 66,
    };
    static constexpr int kMaxPlates = 8;
    static constexpr std::size_t kMaxName = 31;
    static constexpr std::size_t kMaxPreviewPath = 255;

    // Lab (D50) in, CMYK 0..1 out.
    using LabToCmyk = void (*)(const double lab[3], double cmyk[4], void* userData);
    // Percent done; non-zero to go on.
    using Progress = std::uint8_t (*)(int percent, void* userData);

    struct SourceImage
    {
        std::uint16_t channels = 0;
        std::uint16_t bitsPerSample = 0;
        double xResolution = 0;
        double yResolution = 0;
        std::uint32_t rows = 0;
        std::uint32_t columns = 0;
        std::uint16_t resolutionUnit = 0;
        std::uint32_t bytesPerRead = 0;
        std::uint16_t kind = 0; // 1 gray, 2 RGB, 3 CMYK, 4-7 five to eight channels
        std::uint32_t imageBytes = 0;
        std::uint8_t* pixels = nullptr; // interleaved, owned
    };

    explicit CDCSFile(const char* outputPath = nullptr);
    virtual ~CDCSFile() = default;
    CDCSFile(const CDCSFile&) = delete;
    CDCSFile& operator=(const CDCSFile&) = delete;

    // An index outside 0-7 is ignored; names are cut to 31 bytes.
    virtual void SetPlate(int index, const double lab[3], const char* name);
    virtual void SetCreator(const char* text);
    virtual void SetCreatorSuffix(const char* text);
    // Null or empty: no preview. Longer than 255 bytes is refused (false).
    virtual bool SetPreviewFile(const char* path);
    virtual void SetProgressCallback(Progress callback, void* userData);
    virtual int WriteFromTiff(const char* tiffPath, int unused = 0);
    virtual int ReadSourceTiff(const char* path, SourceImage& image);
    virtual void FreeSourceImage(SourceImage& image);
    virtual void GetProcessPlates(char names[][kMaxName + 1], PlateDisplayRecord* records, double cmyk[][4]);
    virtual void GetCustomPlates(int count, char names[][kMaxName + 1], PlateDisplayRecord* records, double cmyk[][4]);
    virtual void ConvertLabToCmyk(const double lab[3], double cmyk[4]);
    virtual int WritePreviewHeader(epsFormat& master, const SourceImage& image, const char* previewPath);
    virtual bool ReportProgress(int percent);

    void SetLabToCmykCallback(LabToCmyk callback, void* userData);
    void SetOutputPath(const std::string& path) { m_outputPath = path; }
    const std::string& GetOutputPath() const { return m_outputPath; }
    // The master's title; empty: the output file's name without its folder
    // and extension.
    void SetTitle(const std::string& title) { m_title = title; }
    const char* GetPlateName(int index) const { return index >= 0 && index < kMaxPlates ? m_plates[index].name : ""; }

private:
    struct Plate
    {
        double lab[3];
        char name[kMaxName + 1];
    };

    std::string m_outputPath;
    std::string m_title;
    char m_previewPath[kMaxPreviewPath + 1] = {};
    LabToCmyk m_labToCmyk = nullptr;
    void* m_labToCmykData = nullptr;
    Plate m_plates[kMaxPlates];
    char m_creator[kMaxName + 1] = {};
    char m_creatorSuffix[kMaxName + 1] = {};
    Progress m_progress = nullptr;
    void* m_progressData = nullptr;
};

// Writes tiffPath as a separation file at outputPath with the default plates.
int WriteDcsFromTiff(const char* tiffPath, const char* outputPath);

// Writes the set to a temporary file beside target and renames it into
// place once complete: a failed or stopped run leaves the old file as it
// was and no temporary file. target's symbolic links are followed; a
// read-only target is refused (kWriteFailed) and kept.
int WriteDcsBeside(CDCSFile& writer, const char* tiffPath, const std::string& target);
