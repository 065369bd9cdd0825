// Chart sheets as TIFF files and scaled-down previews. Only one sheet row
// is held at a time, so sheets of any height need memory for one row plus
// the small text bitmaps.
#include "printer/chart/PatchChart.h"

#include "input/imageformats/TiffMessages.h"
#include "platform/AtomicFile.h"

#include <tiffio.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// Renders the rows from top to bottom and writes each as its own strip. Once the file has been
// begun, each failure ends in Abort, so the target is replaced only by a complete sheet.
bool CPatchChart::WriteTiff(const std::string& path, int sheet)
{
    const int pb = PixelBytes();
    if (path.empty() || sheet < 0 || sheet >= m_sheetCount || m_imageWidth <= 0 || m_imageHeight <= 0 || pb <= 0)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(m_imageWidth) * pb;
    // RenderRow takes the row size as an int, so longer rows are refused before the casts below.
    if (rowBytes > static_cast<std::size_t>(INT32_MAX))
        return false;
    // The sheet goes to a temporary file beside the target and takes its
    // place only when complete.
    CAtomicFile file;
    if (!file.Begin(path))
        return false;
    TiffMessageGuard quiet;
    // TIFFClose also closes the descriptor it works on. The library gets a duplicate, so the one
    // owned by file is still open for Commit. If the open fails, the duplicate has to be closed
    // here.
    const int fd = dup(file.Fd());
    TIFF* tif = fd >= 0 ? TIFFFdOpen(fd, file.TempPath().c_str(), "w") : nullptr;
    if (!tif) {
        if (fd >= 0)
            close(fd);
        file.Abort();
        return false;
    }
    // The sheet's size in full 32 bits.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(m_imageWidth)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(m_imageHeight)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8 * m_bytesPerChannel) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, m_channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_SEPARATED) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, m_channels) &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(m_resolution)) &&
              TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(m_resolution)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<std::uint8_t> row;
    if (ok) {
        // The exception is turned into a failed result so that control still reaches TIFFClose and
        // Abort.
        try {
            row.resize(rowBytes);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    ok = ok && PrepareSheet(sheet);
    for (int y = 0; ok && y < m_imageHeight; ++y)
        ok = RenderRow(sheet, y, row.data(), static_cast<int>(rowBytes)) &&
             TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    // Flushing comes first in the expression so that it runs even after a failure. TIFFClose
    // returns nothing, so a late write error has to be caught here.
    ok = TIFFFlush(tif) == 1 && ok;
    TIFFClose(tif);
    if (!ok) {
        file.Abort();
        return false;
    }
    return file.Commit();
}

// Takes one pixel out of each step in both directions, without averaging, so thin lines can
// vanish. The scale test is written so that not-a-number is refused too.
std::unique_ptr<CChartBitmap> CPatchChart::RenderPreview(int sheet, double scale)
{
    if (!(scale > 0 && scale <= 1) || sheet < 0 || sheet >= m_sheetCount)
        return nullptr;
    const int pb = PixelBytes();
    const int rows = static_cast<int>(scale * m_imageHeight);
    const int columns = static_cast<int>(scale * m_imageWidth);
    auto preview = std::make_unique<CChartBitmap>();
    // The copy below moves pb bytes per pixel, so the preview must have the sheet's pixel size.
    if (!preview->Create(rows, columns, m_colorType) || preview->BytesPerPixel() != pb)
        return nullptr;
    preview->Clear();
    const std::size_t rowBytes = static_cast<std::size_t>(m_imageWidth) * pb;
    std::vector<std::uint8_t> row;
    try {
        row.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!PrepareSheet(sheet))
        return nullptr;
    // Rounds 1 / scale up to a whole step: 0.5 gives 2, 0.3 gives 4. Rounding up can use up the
    // sheet before the preview is full: 1000 rows at 0.3 make 300 preview rows, of which 250 are
    // filled and the rest keep what Clear left.
    const int step = static_cast<int>(1 / scale + 0.99);
    for (int i = 0; i < rows && static_cast<long long>(i) * step < m_imageHeight; ++i) {
        if (!RenderRow(sheet, i * step, row.data(), static_cast<int>(rowBytes)))
            return nullptr;
        std::uint8_t* dst = preview->GetRow(i);
        for (int j = 0; j < columns && static_cast<long long>(j) * step < m_imageWidth; ++j)
            std::memcpy(dst + static_cast<std::size_t>(j) * pb, row.data() + static_cast<std::size_t>(j) * step * pb,
                        static_cast<std::size_t>(pb));
    }
    return preview;
}
