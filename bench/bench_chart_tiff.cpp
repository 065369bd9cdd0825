// Writing target chart sheets as TIFF files: CPatchChart::WriteTiff (rows
// rendered one at a time, temporary file renamed into place) against
// libtiff writing the same rows, already in memory, with the same tags, in
// the same run. Files go to /dev/shm where it exists, so the disk does not
// decide.
#include "printer/chart/PatchChart.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Set by main before the benchmarks run; GetSheet and Run build their file names from it.
std::string g_dir;

// rows holds the chart's first sheet, one vector per image row and each of the same length, as
// LibtiffWrite expects.
struct Sheet
{
    std::unique_ptr<CPatchChart> chart;
    std::vector<std::vector<std::uint8_t>> rows;
};

// A Letter CMYK chart or an A3 8-ink 16-bit one, 6 mm patches, full of
// patches, with its first sheet rendered into memory for the reference.
Sheet& GetSheet(int paperId, int colorType)
{
    // Sheets are cached by paper alone: id 1 uses the first slot and other ids the second.
    // colorType counts only when a slot is first filled, so each slot must be used with a single
    // paper and colour type.
    static Sheet sheets[2];
    Sheet& s = sheets[paperId == 1 ? 0 : 1];
    if (s.chart)
        return s;
    s.chart = std::make_unique<CPatchChart>();
    CPatchChart& c = *s.chart;
    c.SetColorType(colorType);
    c.SetPaperById(paperId);
    c.SetMinTileSize(38, 76);
    c.SetMaxTileSize(5080, 5080);
    c.SetPatchSize(6, 6);
    c.SetPatchSpacing(0.5, 0.5);
    c.SetFitPatches(false);
    c.SetInfoPlacement(0);
    // Read after SetColorType, because the colour type determines how many values each patch
    // needs.
    const int channels = c.GetChannels();
    std::vector<double> values(static_cast<std::size_t>(3000) * channels);
    // 37 and 1000 have no common factor, so the values step through 1000 levels from 0 to 1. With
    // four channels the patches repeat after 250, with eight after 125.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>((i * 37) % 1000) / 999.0;
    c.Layout(values.data(), 3000);
    // Bytes in one row of interleaved samples, used both to allocate the rows and as the buffer
    // size given to RenderRow.
    const int size = c.GetImageWidth() * channels * c.GetBytesPerChannel();
    // Writing once builds the device values and the sheet's bitmaps.
    c.WriteTiff(g_dir + "/prepare.tif", 0);
    s.rows.assign(static_cast<std::size_t>(c.GetImageHeight()), std::vector<std::uint8_t>(static_cast<std::size_t>(size)));
    // Has to follow the WriteTiff call above, which prepares the bitmaps these rows are drawn
    // from.
    for (int y = 0; y < c.GetImageHeight(); ++y)
        c.RenderRow(0, y, s.rows[static_cast<std::size_t>(y)].data(), size);
    return s;
}

// Writes rows that are already rendered, so its time is that of libtiff and the file system alone.
// Returns false if the file cannot be opened or a row fails.
bool LibtiffWrite(const std::string& path, const CPatchChart& c, const std::vector<std::vector<std::uint8_t>>& rows)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(c.GetImageWidth()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(c.GetImageHeight()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8 * c.GetBytesPerChannel());
    // Three channels are written as RGB; any other count is treated as inks.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.GetChannels() == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.GetChannels());
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(c.GetResolution()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(c.GetResolution()));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One row per strip means that each scanline is stored as a strip of its own. The tags have to
    // be set before the first scanline, since they fix the layout of the file.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    bool ok = true;
    // Stops at the first row that fails, but the file is still closed below. The cast is needed
    // because libtiff takes a non-const buffer, even for writing.
    for (std::size_t y = 0; ok && y < rows.size(); ++y)
        ok = TIFFWriteScanline(tif, const_cast<std::uint8_t*>(rows[y].data()), static_cast<std::uint32_t>(y), 0) == 1;
    TIFFClose(tif);
    return ok;
}

void Run(benchmark::State& state, int paperId, int colorType, bool reference)
{
    // Fetched before the loop, so laying out the chart and rendering the reference rows are not
    // timed.
    Sheet& s = GetSheet(paperId, colorType);
    const std::string path = g_dir + "/sheet.tif";
    // Each pass writes to the same path, so the folder does not grow with the number of
    // iterations.
    for (auto _ : state) {
        const bool ok = reference ? LibtiffWrite(path, *s.chart, s.rows) : s.chart->WriteTiff(path, 0);
        if (!ok)
            state.SkipWithError("write failed");
    }
    // Counts pixel data only, without tags or strip tables, and is the same for both writers, so
    // their throughputs compare directly. The sheet needs at least one row.
    const std::int64_t bytes = static_cast<std::int64_t>(s.rows.size()) * static_cast<std::int64_t>(s.rows[0].size());
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["rows"] = static_cast<double>(s.rows.size());
}

void BM_LetterCmyk_WriteTiff(benchmark::State& state) { Run(state, 1, 7, false); }
void BM_LetterCmyk_LibtiffFromMemory(benchmark::State& state) { Run(state, 1, 7, true); }
void BM_A3Ink8x16_WriteTiff(benchmark::State& state) { Run(state, 5, 208, false); }
void BM_A3Ink8x16_LibtiffFromMemory(benchmark::State& state) { Run(state, 5, 208, true); }

// Reference and own writer are registered in pairs on the same sheet. Whichever runs first builds
// the sheet, before its timing starts.
BENCHMARK(BM_LetterCmyk_LibtiffFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LetterCmyk_WriteTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_A3Ink8x16_LibtiffFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_A3Ink8x16_WriteTiff)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    // The process id keeps runs at the same time from writing into each other's files. The folder
    // has to exist before the first benchmark calls GetSheet.
    g_dir = base + "/quarel_bench_chart_tiff_" + std::to_string(getpid());
    std::filesystem::create_directories(g_dir);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // Also removes the sheet written during preparation; the error_code overload keeps a failed
    // removal from ending the program with an exception.
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
