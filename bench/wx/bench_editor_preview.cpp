// The profile editor's image work. A 2000 x 1500 CMYK TIFF loaded through
// the editor's image object (pixels stored bottom-up, two display bitmaps
// made) next to a plain libtiff loop that reads the same scanlines into one
// buffer, in the same run. Goal: the editor's load within 1.25 x the loop.
// Both start each load with memory the process has handed back (as a first
// load does): the allocator's cache would otherwise favour whichever side
// frees less at once.
// Run under a display: xvfb-run -a bench/bench_editor_preview

#include "bench/wx/WxBenchMain.h"
#include "editor/TweakImage.h"

#include <tiffio.h>

#include <cstdint>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 2000;
constexpr std::uint32_t kHeight = 1500;

const std::string& CmykTiff()
{
    static const std::string path = [] {
        const std::filesystem::path dir = BenchScratchFolder("bench_editor_preview");
        std::filesystem::create_directories(dir);
        const std::string p = (dir / "cmyk.tif").string();
        TIFF* tif = TIFFOpen(p.c_str(), "w");
        if (!tif)
            return std::string();
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<std::uint8_t> row(std::size_t(kWidth) * 4);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<std::uint8_t>(i * 7 + y * 3);
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        TIFFClose(tif);
        return p;
    }();
    return path;
}

void BM_EditorImageLoadCmykTiff(benchmark::State& state)
{
    const std::string& path = CmykTiff();
    for (auto _ : state) {
        CTweakImage image;
        if (!image.LoadTiffFile(path.c_str())) {
            state.SkipWithError("the editor did not load the image");
            break;
        }
        benchmark::DoNotOptimize(image.GetRow(0));
        state.PauseTiming();
        image.Free();
        malloc_trim(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorImageLoadCmykTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: libtiff's scanlines into a buffer of the same size, rows
// placed bottom-up as the editor keeps them.
void BM_LibtiffScanlineLoop(benchmark::State& state)
{
    const std::string& path = CmykTiff();
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        if (!tif) {
            state.SkipWithError("libtiff did not open the image");
            break;
        }
        const std::size_t rowBytes = std::size_t(kWidth) * 4;
        std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[rowBytes * kHeight]);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            TIFFReadScanline(tif, pixels.get() + (kHeight - 1 - y) * rowBytes, y, 0);
        TIFFClose(tif);
        benchmark::DoNotOptimize(pixels.get());
        state.PauseTiming();
        pixels.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LibtiffScanlineLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
