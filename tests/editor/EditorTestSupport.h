#pragma once
// What the editor's image tests share: the program's string table with a
// few test formats added, message boxes caught, and small TIFFs written
// through libtiff.

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "tests/support/TestPaths.h"

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace editortest {

inline constexpr unsigned kProcessingFormat = 64001; // "Processing %d%% "
inline constexpr unsigned kOtherFormat = 64002;      // "Other %d"

inline void UseProgramStrings()
{
    std::ifstream in(std::filesystem::path(QUAREL_SOURCE_DIR) / "resources" / "QuarelProfiler" / "strings.en.txt");
    std::stringstream text;
    text << in.rdbuf() << "\n64001\tProcessing %d%% \n64002\tOther %d\n";
    const std::string s = text.str();
    SetStringTableText(s.data(), s.size());
}

// Texts of the message boxes shown while it lives.
class CaughtBoxes
{
public:
    CaughtBoxes()
    {
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            texts.push_back(text.ToStdString(wxConvUTF8));
            return int(IDOK);
        });
    }
    ~CaughtBoxes() { SetMessageBoxHook(nullptr); }
    CaughtBoxes(const CaughtBoxes&) = delete;
    CaughtBoxes& operator=(const CaughtBoxes&) = delete;
    std::vector<std::string> texts;
};

// The next of a test's queued message-box answers; IDOK once none are left.
inline int NextAnswer(std::deque<int>& answers)
{
    if (answers.empty())
        return int(IDOK);
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

struct TiffLayout
{
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t samples = 3;
    std::uint16_t bits = 8;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint32_t width = 5;
    std::uint32_t height = 3;
    bool resolution = true;
    float xResolution = 300.0f;
    float yResolution = 300.0f;
    std::uint16_t unit = RESUNIT_INCH;
    std::uint16_t compression = COMPRESSION_NONE;
    std::vector<std::uint8_t> icc;
    std::uint32_t rowsPerStrip = 1;
};

// Sample s of pixel (x, y) of the test pictures, 8-bit.
inline std::uint8_t Sample(std::uint32_t x, std::uint32_t y, std::uint32_t s)
{
    return static_cast<std::uint8_t>(x * 7 + y * 13 + s * 29 + 1);
}

// Writes a TIFF of the layout whose samples are Sample(); 16-bit samples
// carry Sample() in their high byte and 0x5A in the low one. rowFill, when
// given, may change a row before it is written.
inline bool WriteTiff(const std::filesystem::path& path, const TiffLayout& l,
                      const std::function<void(std::uint32_t, std::vector<std::uint8_t>&)>& rowFill = {})
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    if (l.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (l.resolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, l.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, l.yResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, l.unit);
    }
    std::vector<std::uint16_t> map(256);
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        for (int i = 0; i < 256; ++i)
            map[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (!l.icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(l.icc.size()), l.icc.data());
    const std::uint32_t bytesPerSample = l.bits / 8;
    bool ok = true;
    if (l.planar == PLANARCONFIG_SEPARATE) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(l.width) * bytesPerSample, 0x40);
        for (std::uint16_t s = 0; s < l.samples && ok; ++s)
            for (std::uint32_t y = 0; y < l.height && ok; ++y)
                ok = TIFFWriteScanline(tif, row.data(), y, s) >= 0;
    } else {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(l.width) * l.samples * bytesPerSample);
        for (std::uint32_t y = 0; y < l.height && ok; ++y) {
            for (std::uint32_t x = 0; x < l.width; ++x)
                for (std::uint32_t s = 0; s < l.samples; ++s) {
                    const std::size_t at = (static_cast<std::size_t>(x) * l.samples + s) * bytesPerSample;
                    if (bytesPerSample == 2) {
                        const std::uint16_t v = static_cast<std::uint16_t>(Sample(x, y, s) << 8 | 0x5A);
                        std::memcpy(&row[at], &v, 2);
                    } else {
                        row[at] = Sample(x, y, s);
                    }
                }
            if (rowFill)
                rowFill(y, row);
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The editor window tests' image: 1600 × 1200 RGB, written once per path.
inline bool EnsureWindowTestImage(const std::filesystem::path& path)
{
    if (std::filesystem::exists(path))
        return true;
    TiffLayout layout;
    layout.width = 1600;
    layout.height = 1200;
    layout.rowsPerStrip = 32;
    return WriteTiff(path, layout);
}

} // namespace editortest
