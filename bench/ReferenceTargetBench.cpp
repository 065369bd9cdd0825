// Parse time of a 1617-set CGATS reference file, plain and gzip-compressed,
// next to lcms2's own CGATS parser on the same data.

#include "core/IT8ReferenceTarget.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::filesystem::path PlainPath = "/usr/share/color/icc/FOGRA39L.ti3";

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A gzip copy in a private temporary folder, made once.
const std::filesystem::path& GzipPath()
{
    // The static initialiser makes the copy on the first call only. An empty path means that the
    // folder or the file could not be created.
    static const std::filesystem::path path = [] {
        // mkdtemp replaces the trailing X characters in place, so it needs this writable string,
        // which afterwards holds the real folder name.
        std::string dir = (std::filesystem::temp_directory_path() / "quarel-bench-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            return std::filesystem::path();
        const std::filesystem::path gz = std::filesystem::path(dir) / "FOGRA39L.ti3.gz";
        const std::string bytes = ReadBytes(PlainPath);
        gzFile out = gzopen(gz.c_str(), "wb9");
        if (!out)
            return std::filesystem::path();
        gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
        gzclose(out);
        return gz;
    }();
    return path;
}

// Called ahead of each timing loop, so the compressed copy is made outside the measured time. The
// plain file is tested first, which avoids building a copy from nothing here.
bool HaveData(benchmark::State& state)
{
    if (std::filesystem::exists(PlainPath) && !GzipPath().empty())
        return true;
    state.SkipWithError("FOGRA39L.ti3 (icc-profiles-free) not installed");
    return false;
}

void BM_ReferenceTarget_Plain(benchmark::State& state)
{
    if (!HaveData(state))
        return;
    // Opening, parsing and destroying the target are all timed. The set count is checked in each
    // pass so that a partial read cannot pass as a fast one.
    for (auto _ : state) {
        auto target = OpenReferenceTarget(PlainPath, false);
        benchmark::DoNotOptimize(target.get());
        if (!target || target->GetNumberOfSets() != 1617)
            state.SkipWithError("read failed");
    }
    state.counters["sets"] = 1617;
}

void BM_ReferenceTarget_Gzip(benchmark::State& state)
{
    if (!HaveData(state))
        return;
    for (auto _ : state) {
        auto target = OpenReferenceTarget(GzipPath(), false);
        benchmark::DoNotOptimize(target.get());
        if (!target || target->GetNumberOfSets() != 1617)
            state.SkipWithError("read failed");
    }
}

// Times the type query alone, without opening a target, for comparison with the full parse of the
// same plain file.
void BM_ReferenceTarget_TypeScan(benchmark::State& state)
{
    if (!HaveData(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(GetReferenceTargetType(PlainPath));
}

// Reference: lcms2 parsing the same plain file.
void BM_Lcms2_IT8Load(benchmark::State& state)
{
    if (!HaveData(state))
        return;
    for (auto _ : state) {
        cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, PlainPath.c_str());
        benchmark::DoNotOptimize(it8);
        // Leaving the loop here keeps a null handle from reaching cmsIT8Free.
        if (!it8) {
            state.SkipWithError("lcms2 read failed");
            break;
        }
        cmsIT8Free(it8);
    }
}

// Reference for the gzip case: zlib inflating the copy into memory, then
// lcms2 parsing that memory.
void BM_Lcms2_IT8LoadAfterGunzip(benchmark::State& state)
{
    if (!HaveData(state))
        return;
    // Allocated once outside the loop so that its cost is not timed. gzread stops at the buffer's
    // size, so the uncompressed file has to fit in these 1048576 bytes.
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        gzFile in = gzopen(GzipPath().c_str(), "rb");
        const int got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()));
        gzclose(in);
        // gzread returns -1 on an error and 0 at an immediate end of file; either becomes a null
        // handle and is reported below.
        cmsHANDLE it8 = got > 0 ? cmsIT8LoadFromMem(nullptr, buffer.data(), static_cast<cmsUInt32Number>(got)) : nullptr;
        benchmark::DoNotOptimize(it8);
        if (!it8) {
            state.SkipWithError("lcms2 read failed");
            break;
        }
        cmsIT8Free(it8);
    }
}

// Each of our benchmarks is followed by its lcms2 reference, which puts the pairs next to each
// other in the report.
BENCHMARK(BM_ReferenceTarget_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lcms2_IT8Load)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceTarget_Gzip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lcms2_IT8LoadAfterGunzip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceTarget_TypeScan)->Unit(benchmark::kMicrosecond);

} // namespace

// Written out instead of using BENCHMARK_MAIN because the temporary folder has to be removed after
// the last benchmark.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // GzipPath creates its copy on first use, so if no selected benchmark asked for it, it is made
    // here and removed at once. The parent path is the folder from mkdtemp, and the error_code
    // overload keeps a failed removal from throwing.
    if (!GzipPath().empty()) {
        std::error_code ec;
        std::filesystem::remove_all(GzipPath().parent_path(), ec);
    }
    return 0;
}
