// Reading a large 8-bit RGB TIFF row by row: CTiffImage against libtiff's
// own scanline reads of the same file, in the same run.
#include "bench/BenchTiff.h"
#include "input/imageformats/TiffImage.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;
std::string g_path;

// Writes the test image from a formula cut to 8 bits, so the content is the same in every run: x =
// 20, y = 0, c = 0 gives 420, stored as 164.
bool WriteLargeTiff(const std::string& path)
{
    return WriteRgb8Tiff(path, kWidth, kHeight,
                         [](std::uint32_t x, std::uint32_t y, int c) { return std::uint8_t((x * 3 + c) * 7 + y * 3); });
}

// n must be at least 1, since the last byte is read at n - 1.
std::uint64_t Touch(const std::uint8_t* row, std::size_t n)
{
    // Read a few bytes per row so the work cannot be skipped.
    return row[0] + row[n / 2] + row[n - 1];
}

// The file is opened and closed in each iteration, so that cost is in the time, as it is for
// CTiffImage below.
void BM_LibtiffScanline(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(kWidth * 3);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(g_path.c_str(), "r");
        std::uint64_t sum = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            if (TIFFReadScanline(tif, buffer.data(), y, 0) < 0)
                state.SkipWithError("read failed");
            sum += Touch(buffer.data(), buffer.size());
        }
        TIFFClose(tif);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kWidth) * kHeight * 3);
}

// A cacheBytes of 0 skips AllocateBuffer and leaves the image with its own default; 0x80000 asks
// for 524288 bytes. The buffer is set before the first GetRow.
void ReadWithCTiffImage(benchmark::State& state, std::uint32_t cacheBytes)
{
    for (auto _ : state) {
        CTiffImage image(g_path.c_str());
        if (cacheBytes)
            image.AllocateBuffer(cacheBytes);
        std::uint64_t sum = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = image.GetRow(y);
            if (!row) {
                state.SkipWithError("read failed");
                // Leaves only the row loop; SkipWithError then ends the outer loop at its next
                // check.
                break;
            }
            sum += Touch(row, kWidth * 3);
        }
        benchmark::DoNotOptimize(sum);
    }
    // 36,000,000 bytes of pixels per iteration, the same figure as for libtiff, so the two rates
    // compare directly.
    state.SetBytesProcessed(state.iterations() * std::int64_t(kWidth) * kHeight * 3);
}

void BM_CTiffImageRows(benchmark::State& state) { ReadWithCTiffImage(state, 0); }
void BM_CTiffImageRowsCache512K(benchmark::State& state) { ReadWithCTiffImage(state, 0x80000); }

BENCHMARK(BM_LibtiffScanline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CTiffImageRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CTiffImageRowsCache512K)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The benchmarks read g_path, so it is set and the file written before they run. The process
    // id keeps runs at the same time from sharing a file.
    g_path = "/tmp/quarel_bench_tiff_read_" + std::to_string(getpid()) + ".tif";
    if (!WriteLargeTiff(g_path)) {
        std::fprintf(stderr, "cannot write %s\n", g_path.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(g_path.c_str());
    return 0;
}
