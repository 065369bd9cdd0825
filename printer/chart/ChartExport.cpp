/*
 * Turns each sheet of a chart into an output file. ExportChart walks the pages, works out a path
 * for each and either has the chart write a TIFF there or hands the sheet to WriteDcsPage. That
 * function goes through two temporary files: the sheet as TIFF, then an RGB preview made from it,
 * and both feed the DCS writer. A failed page goes to the host with a message id and, where one is
 * found, a system reason; the host's answer decides whether the loop goes on.
 */
#include "printer/chart/ChartExport.h"

#include "core/DisplayProfileInfo.h"
#include "input/imageformats/DcsFile.h"
#include "input/imageformats/TiffMessages.h"
#include "input/imageformats/TiffSave.h"
#include "input/scan/TiffTransform.h"
#include "printer/chart/PatchChart.h"

#include <tiffio.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

std::string ChartExportPagePath(const std::string& path, int page, int count)
{
    // A single sheet keeps the chosen path. With three sheets, page 2 of "chart.tif" becomes
    // "chart (Page 2).tif" in the same folder; just the last extension is split off, so other dots
    // stay in the name.
    if (count <= 1)
        return path;
    const fs::path p(path);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (Page %d)", page);
    fs::path out = p.parent_path() / (p.stem().string() + suffix + p.extension().string());
    return out.string();
}

std::string ChartExportPlateName(const std::string& name)
{
    if (name.size() <= ChartExportPlates::kMaxName)
        return name;
    // name[end] is the first byte dropped, and it exists because the name is longer than the
    // limit. With 29 ASCII bytes and then a two-byte character, byte 30 is a continuation byte, so
    // end steps back to 29 and the whole character goes.
    std::size_t end = ChartExportPlates::kMaxName;
    // Back off continuation bytes so no character is cut in two.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

void ChartExportFallbackCmyk(const double lab[3], double cmyk[4])
{
    double rgb[3] = {};
    LabToRgbValues(lab, rgb);
    for (int i = 0; i < 3; ++i) {
        // Each ink is the complement of its display channel: an RGB value of 51 gives (255 - 51) /
        // 255 = 0.8. The clamp below covers RGB values outside 0..255.
        double v = (255.0 - rgb[i]) / 255.0;
        cmyk[i] = v < 0 ? 0 : v > 1 ? 1 : v;
    }
    cmyk[3] = 0;
}

bool IsChartExportDcsPath(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".eps";
}

namespace {

// Why a file in path's folder cannot be written, or empty.
std::string FolderReason(const std::string& path)
{
    // A bare file name has no parent path, so the current folder is tested instead.
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    // This runs after a write has failed and looks at folder permission alone. Other causes, such
    // as a full disk, give an empty reason.
    if (access(folder.c_str(), W_OK) != 0)
        return std::strerror(errno);
    return {};
}

// A temporary file in the per-user temporary folder, removed with the object.
class CTempFile
{
public:
    // mkstemp fills in the X characters in place, so it needs a writable, terminated buffer. It
    // also creates and opens the file; the descriptor is closed at once because the users of this
    // class open the file by path. On failure the path stays empty, which callers must check.
    CTempFile()
    {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/TIFXXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            m_path = name.data();
        }
    }
    ~CTempFile()
    {
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }
    // Two objects with the same path would remove the file twice, the first time while the other
    // still needs it.
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// kNotWritten is kept apart from kNotMade so that WriteDcsPage can report a temporary-file error
// with a folder reason, not a general DCS failure.
enum class PreviewResult { kDone, kNotMade, kNotWritten };

// The sheet through the device-to-display transform, as 8-bit RGB.
PreviewResult WriteTransformedPreview(const std::string& source, const std::string& preview,
                                      ICmsTranslator* transform)
{
    CTiffTransform image;
    image.SuppressTiffMessages();
    if (image.Open(source.c_str()) != 0 || FAILED(image.SetTransform(transform)))
        return PreviewResult::kNotMade;
    const std::uint32_t w = image.width, h = image.height;
    // Computed in 64 bits because w * 3 can exceed 32 bits. RenderToBuffer takes the stride as an
    // int, hence the INT32_MAX limit below.
    const std::uint64_t stride = std::uint64_t(w) * 3;
    if (w == 0 || h == 0 || stride > INT32_MAX)
        return PreviewResult::kNotMade;
    std::vector<std::uint8_t> rgb;
    try {
        rgb.resize(static_cast<std::size_t>(stride * h));
    } catch (const std::bad_alloc&) {
        return PreviewResult::kNotMade;
    }
    if (FAILED(image.RenderToBuffer(rgb.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(stride),
                                    CmsPixelFormat::Rgb8, nullptr)))
        return PreviewResult::kNotMade;
    image.Close();
    CTiffSave save;
    if (!save.SetImage(rgb.data(), w, h, static_cast<std::uint32_t>(stride), 1))
        return PreviewResult::kNotMade;
    // The resolution is given as fractions: 14400 / 25 = 576 pixels per inch, the same value
    // WritePreview sets.
    save.SetResolution(RESUNIT_INCH, 14400, 25, 14400, 25);
    return save.WriteFile(preview.c_str()) ? PreviewResult::kDone : PreviewResult::kNotWritten;
}

// The sheet as ink on white in 8-bit RGB, when there is no transform.
bool WritePreview(const std::string& source, const std::string& preview)
{
    TiffMessageGuard quiet;
    TIFF* in = TIFFOpen(source.c_str(), "r");
    if (!in)
        return false;
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 0, bps = 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bps);
    const tmsize_t scan = TIFFScanlineSize(in);
    // The scan test makes sure that one scanline holds all samples of all pixels, which the pixel
    // loop relies on for its indexing. A file with separate planes has shorter scanlines and is
    // turned down here.
    if (w == 0 || h == 0 || spp < 3 || spp > 8 || (bps != 8 && bps != 16) ||
        scan < static_cast<tmsize_t>(w) * spp * (bps / 8)) {
        TIFFClose(in);
        return false;
    }
    TIFF* out = TIFFOpen(preview.c_str(), "w");
    if (!out) {
        TIFFClose(in);
        return false;
    }
    bool ok = TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(out, TIFFTAG_IMAGELENGTH, h) &&
              TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3) &&
              TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
              TIFFSetField(out, TIFFTAG_XRESOLUTION, 14400.0f / 25.0f) &&
              TIFFSetField(out, TIFFTAG_YRESOLUTION, 14400.0f / 25.0f) &&
              TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 16u);
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> rgb;
    try {
        row.resize(static_cast<std::size_t>(scan));
        rgb.resize(static_cast<std::size_t>(w) * 3);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Three samples are taken as RGB and copied. Four or more are taken as inks with black in the
    // fourth; samples after that don't affect the preview.
    const bool separated = spp != 3;
    for (std::uint32_t y = 0; ok && y < h; ++y) {
        if (TIFFReadScanline(in, row.data(), y) < 0) {
            ok = false;
            break;
        }
        for (std::uint32_t x = 0; x < w; ++x) {
            int v[4] = {};
            for (int c = 0; c < 4 && c < spp; ++c) {
                const std::size_t at = (static_cast<std::size_t>(x) * spp + c) * (bps / 8);
                if (bps == 8) {
                    v[c] = row[at];
                } else {
                    std::uint16_t s;
                    std::memcpy(&s, &row[at], 2);
                    // libtiff delivers 16-bit samples in host order, so the shift gives the high
                    // byte: 0x99FF becomes 0x99.
                    v[c] = s >> 8;
                }
            }
            // Ink and black each let through part of the white: ink 100 with black 55 gives 155 *
            // 200 / 255 = 121.
            for (int c = 0; c < 3; ++c)
                rgb[x * 3 + c] = static_cast<std::uint8_t>(separated ? (255 - v[c]) * (255 - v[3]) / 255 : v[c]);
        }
        ok = TIFFWriteScanline(out, rgb.data(), y) >= 0;
    }
    TIFFClose(in);
    TIFFClose(out);
    return ok;
}

void PlateCmyk(const double lab[3], double cmyk[4], void* userData)
{
    // userData is the job's plates, as registered by WriteDcsPage. A missing callback or one that
    // returns false leads to the fallback, so cmyk is filled in either case.
    const auto* plates = static_cast<const ChartExportPlates*>(userData);
    if (plates && plates->labToCmyk && plates->labToCmyk(lab, cmyk, plates->userData))
        return;
    ChartExportFallbackCmyk(lab, cmyk);
}

void SetPageInfo(CPatchChart& chart, const ChartExportJob& job, int page, int count)
{
    if (!job.pageInInfo)
        return;
    char value[48];
    std::snprintf(value, sizeof value, "%ld/%ld", static_cast<long>(page), static_cast<long>(count));
    chart.SetInfoText(9, "Page", value);
}

// One separation set; false ends the export.
bool WriteDcsPage(CPatchChart& chart, const ChartExportJob& job, IChartExportHost& host, const std::string& path,
                  int sheet, int count)
{
    // Both files live until this function returns, on any path, so the writer can read them up to
    // the end.
    CTempFile source, preview;
    if (source.Path().empty() || preview.Path().empty())
        return host.AskContinueAfterError(IChartExportHost::kTempWriteFailed, source.Path(), std::strerror(errno));
    // Sheets count from 0 here, while the page text counts from 1.
    SetPageInfo(chart, job, sheet + 1, count);
    if (!chart.WriteTiff(source.Path(), sheet))
        return host.AskContinueAfterError(IChartExportHost::kTempWriteFailed, source.Path(),
                                          FolderReason(source.Path()));
    const PreviewResult made = job.plates.preview
                                   ? WriteTransformedPreview(source.Path(), preview.Path(), job.plates.preview.Get())
                                   : WritePreview(source.Path(), preview.Path()) ? PreviewResult::kDone
                                                                                 : PreviewResult::kNotMade;
    if (made == PreviewResult::kNotWritten)
        return host.AskContinueAfterError(IChartExportHost::kTempWriteFailed, preview.Path(),
                                          FolderReason(preview.Path()));
    if (made != PreviewResult::kDone)
        return host.AskContinueAfterError(IChartExportHost::kDcsFailed, path, {});

    CDCSFile writer;
    writer.SetCreator(job.creator.c_str());
    writer.SetTitle({});
    writer.SetOutputPath(path);
    if (!writer.SetPreviewFile(preview.Path().c_str()))
        return host.AskContinueAfterError(IChartExportHost::kDcsFailed, path, {});
    // The callback type takes a plain void pointer, hence the cast; PlateCmyk makes it const again
    // and doesn't change the plates.
    writer.SetLabToCmykCallback(&PlateCmyk, const_cast<ChartExportPlates*>(&job.plates));
    // Unknown plates are skipped without closing the gap, so a plate keeps its own index.
    for (int i = 0; i < job.plates.count && i < ChartExportPlates::kMax; ++i)
        if (job.plates.known[i])
            writer.SetPlate(i, job.plates.lab[i], ChartExportPlateName(job.plates.names[i]).c_str());
    if (WriteDcsBeside(writer, source.Path().c_str(), path) != CDCSFile::kOk)
        return host.AskContinueAfterError(IChartExportHost::kDcsFailed, path, FolderReason(path));
    return true;
}

} // namespace

// kDone means that the loop reached the last page, not that every page was written: the host may
// have answered No to a replacement or chosen to go on after an error.
ChartExportResult ExportChart(CPatchChart& chart, const ChartExportJob& job, IChartExportHost& host)
{
    const int count = chart.GetSheetCount();
    if (count <= 0 || job.path.empty())
        return ChartExportResult::kNothing;
    // Starts off for a single sheet, so that file is written without a replace question. Yes to
    // all turns it off for the remaining pages.
    bool ask = count > 1;
    for (int page = 1; page <= count; ++page) {
        if (!host.Progress(page, count))
            return ChartExportResult::kCancelled;
        const std::string path = ChartExportPagePath(job.path, page, count);
        if (job.dcs) {
            if (!WriteDcsPage(chart, job, host, path, page - 1, count))
                return ChartExportResult::kStopped;
            continue;
        }
        std::error_code ec;
        if (ask && fs::exists(path, ec)) {
            switch (host.AskReplace(path)) {
            case IChartExportHost::kYes: break;
            case IChartExportHost::kYesToAll: ask = false; break;
            // This continue belongs to the page loop, so No skips just this page.
            case IChartExportHost::kNo: continue;
            case IChartExportHost::kCancel: return ChartExportResult::kCancelled;
            }
        }
        SetPageInfo(chart, job, page, count);
        if (!chart.WriteTiff(path, page - 1) &&
            !host.AskContinueAfterError(IChartExportHost::kTiffWriteFailed, path, FolderReason(path)))
            return ChartExportResult::kStopped;
    }
    return ChartExportResult::kDone;
}
