// Filtering a folder of 1 000 mixed files (profiles of several classes,
// TIFF pictures, text and binary junk, files that fake the ICC magic) the
// way the profile chooser does, next to lcms2 alone opening every file.

#include "controls/choosers/ChooserRules.h"
#include "controls/choosers/FilterProfileDlg.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdlib.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// Fills one temporary folder with 1000 files of mixed kinds and times several ways of going
// through it. The folder is created on the first call of TheFolder and shared by the benchmarks,
// which fetch it before their timed loops, so making the files is not measured. Two benchmarks go
// through a CFilterProfileDlg, one with the MonitorRgb callback and one without it; the other two
// only list the folder or open each file with lcms2, testing the same class and colour space as
// MonitorRgb.
void MakeTiff(const fs::path& path, int size)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, size);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, size);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, size);
    // Three one-byte samples per pixel: at the size of 16 used here a row takes 48 bytes.
    std::string row(static_cast<std::size_t>(size) * 3, '\x80');
    for (int y = 0; y < size; ++y)
        TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
}

struct Folder
{
    fs::path dir;
    int profiles = 0;
    Folder()
    {
        std::string templ = (fs::temp_directory_path() / "quarel-bench-choosers-XXXXXX").string();
        // mkdtemp overwrites the six X's inside templ with the name it chose, so the path may be
        // taken from templ only after the call.
        dir = mkdtemp(templ.data()) ? fs::path(templ) : fs::path();
        const fs::path sources[] = {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/Gray.icc",
                                    "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc",
                                    "/usr/share/color/icc/LCMSLABI.ICM", "/usr/share/color/icc/ITULab.icc"};
        // The fixed seed gives the same junk bytes on each run, which keeps results comparable.
        std::mt19937 random(12345);
        for (int i = 0; i < 1000; ++i) {
            const std::string stem = "file" + std::to_string(i);
            // Of every five files two are profiles, so 1000 files hold 400 profiles, 200 .tif
            // names, 200 junk files and 200 fakes.
            switch (i % 5) {
            case 0:
            case 1: { // profiles, mostly small display ones, a few large tables
                // i / 5 moves to the next source once per group of five: files 0 and 1 copy the
                // first source, 5 and 6 the second, 25 and 26 the first again.
                const fs::path& src = sources[(i / 5) % 5];
                fs::copy_file(src, dir / (stem + src.extension().string()));
                ++profiles;
                break;
            }
            case 2:
                MakeTiff(dir / (stem + ".tif"), 16);
                break;
            case 3: { // text and binary junk, some named like profiles
                // Here i ends in 3 or 8, so the parity alternates: file3 becomes .icc, file8 .txt,
                // file13 .icc.
                std::ofstream out(dir / (stem + (i % 2 ? ".icc" : ".txt")), std::ios::binary);
                for (int k = 0; k < 400; ++k)
                    out.put(static_cast<char>(random()));
                break;
            }
            default: { // the ICC magic in place, the rest garbage
                std::string fake(300, '\0');
                for (char& c : fake)
                    c = static_cast<char>(random());
                // An ICC header carries its signature at bytes 36 to 39. The 300 bytes exceed the
                // 128-byte header, so a check of length and signature alone would accept this
                // file.
                fake.replace(36, 4, "acsp");
                std::ofstream(dir / (stem + ".icm"), std::ios::binary) << fake;
                break;
            }
            }
        }
    }
    ~Folder() { fs::remove_all(dir); }
};

Folder& TheFolder()
{
    // The library may call a benchmark function several times to settle its iteration count; the
    // static keeps the files from being made again, and its destructor removes them at exit.
    static Folder folder;
    return folder;
}

// Returns 1 for a display-class RGB header and 0 otherwise. The header is read without a null
// test, so the caller must pass one.
int MonitorRgb(const char*, ICmsProfileObject*, const IccProfileHeader* header, int)
{
    return header->deviceClass == CmsSignature::Monitor && header->colorSpace == CmsSignature::RGB;
}

void BM_ProfileChooserFilter(benchmark::State& state)
{
    Folder& folder = TheFolder();
    CFilterProfileDlg dlg(1);
    dlg.OnInitDialog();
    dlg.SetProfileCallback(MonitorRgb, 0);
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto entries = dlg.FilterFiles(folder.dir.string(), "*.*");
        kept = entries.size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
    // kIsRate divides the total of files handled by the measured time; the 1000 must follow the
    // file count in Folder.
    state.counters["files/s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProfileChooserFilter)->Unit(benchmark::kMillisecond);

void BM_ProfileChooserEveryProfile(benchmark::State& state)
{
    Folder& folder = TheFolder();
    CFilterProfileDlg dlg(1);
    dlg.OnInitDialog();
    for (auto _ : state)
        benchmark::DoNotOptimize(dlg.FilterFiles(folder.dir.string(), "").size());
}
BENCHMARK(BM_ProfileChooserEveryProfile)->Unit(benchmark::kMillisecond);

// Reference: the listing alone, and lcms2 opening every file and reading
// class and space.
void BM_ListingOnly(benchmark::State& state)
{
    Folder& folder = TheFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(ListChooserFolder(folder.dir.string(), "", nullptr).size());
}
BENCHMARK(BM_ListingOnly)->Unit(benchmark::kMillisecond);

void BM_Lcms2OpensEveryFile(benchmark::State& state)
{
    Folder& folder = TheFolder();
    // Many files here are no profiles, so the empty handler drops lcms2's error reports. It stays
    // set after this benchmark.
    cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {});
    for (auto _ : state) {
        int kept = 0;
        // The folder is walked anew in each round, so the listing is part of the measured time.
        for (const auto& entry : fs::directory_iterator(folder.dir)) {
            cmsHPROFILE h = cmsOpenProfileFromFile(entry.path().c_str(), "r");
            if (!h)
                continue;
            kept += cmsGetDeviceClass(h) == cmsSigDisplayClass && cmsGetColorSpace(h) == cmsSigRgbData;
            cmsCloseProfile(h);
        }
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_Lcms2OpensEveryFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
