// Input profiling from a scanned IT8.7/2 target of a known scanner, its grey
// strip laid out as on printed cards (24 one-patch steps from one patch left
// of the grid):
// - sampling the scan and building a profile, next to Argyll's scanin and
//   colprof -qm on the same scan and the same reference values, both judged
//   on colours left out of the fit (held-out ΔE00, through lcms2): the IT8
//   patches left out of the reference file alone, and together with a
//   ColorChecker and random colours through the same scanner;
// - sampling the patches of a 5000 x 7000 16-bit scan, next to libtiff
//   reading the same file row by row;
// - how long a build takes to stop once it is cancelled (target: 300 ms).
// Argyll's part is skipped with a note when scanin or colprof is missing.
#include "core/EngineClient.h"
#include "engine/CmsInterfaces.h"
#include "input/scan/PatchRead.h"
#include "input/scan/ScanProfileBuild.h"
#include "input/scan/ScanTarget.h"
#include "tests/support/SyntheticTarget.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tiffio.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool HeldOut(const synth::RefPatch& p) { return p.section == 0 && (p.row * 22 + p.column) % 4 == 1; }

struct Setup
{
    fs::path dir;
    std::vector<synth::RefPatch> chart;
    synth::ScannerModel model;
    synth::TargetView view;
    fs::path scan, reference, large;
    std::int32_t corners[8] = {};
    std::int32_t largeCorners[8] = {};
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileFile> session;
    bool haveArgyll = false;
};
Setup g;

// Held-out ΔE00 of a profile, through lcms2: the IT8 patches left out of
// the reference file (as sampled from the scan) and a ColorChecker plus
// random colours through the same scanner, where it does not clip.
struct Accuracy
{
    double mean = -1, worst = -1;
    std::size_t count = 0;
    // The IT8 patches left out of the fit alone.
    double it8Mean = -1, it8Worst = -1;
    std::size_t it8Count = 0;
};

void Summarise(const std::vector<double>& errors, double* mean, double* worst, std::size_t* count)
{
    if (errors.empty())
        return;
    double sum = 0;
    *worst = 0;
    for (double e : errors) {
        sum += e;
        *worst = std::max(*worst, e);
    }
    *count = errors.size();
    *mean = sum / double(errors.size());
}

Accuracy HeldOutAccuracy(const fs::path& profilePath)
{
    Accuracy a;
    cmsHPROFILE profile = cmsOpenProfileFromFile(profilePath.c_str(), "r");
    if (!profile)
        return a;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM fwd = cmsCreateTransform(profile, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    std::vector<double> errors;
    auto judge = [&](const double want[3], const double rgb255[3]) {
        const double rgb[3] = {rgb255[0] / 255, rgb255[1] / 255, rgb255[2] / 255};
        cmsCIELab got;
        cmsDoTransform(fwd, rgb, &got, 1);
        const cmsCIELab w{want[0], want[1], want[2]};
        errors.push_back(cmsCIE2000DeltaE(&w, &got, 1, 1, 1));
    };
    if (fwd) {
        CPatchRead reader;
        std::vector<double> samples(264 * 3);
        if (reader.OpenImage(g.scan) && reader.SetGrid(It8GridSection(), 264, 0.0) &&
            reader.SamplePatches(samples.data(), 264, g.corners) == 264)
            for (const auto& p : g.chart)
                if (HeldOut(p)) {
                    const double* s = &samples[std::size_t(p.row * 22 + p.column) * 3];
                    const double rgb[3] = {s[2], s[1], s[0]};
                    judge(p.lab.data(), rgb);
                }
        const std::vector<double> it8(errors);
        Summarise(it8, &a.it8Mean, &a.it8Worst, &a.it8Count);
        auto others = synth::LoadColorChecker();
        for (const auto& c : synth::RandomLabs(200, 9))
            others.push_back(c);
        for (const auto& c : others) {
            double d[3];
            if (!g.model.Device(c.data(), 0.5, 0.5, d))
                continue;
            const double rgb[3] = {d[0] * 255, d[1] * 255, d[2] * 255};
            judge(c.data(), rgb);
        }
        cmsDeleteTransform(fwd);
    }
    cmsCloseProfile(lab);
    cmsCloseProfile(profile);
    Summarise(errors, &a.mean, &a.worst, &a.count);
    return a;
}

void Report(benchmark::State& state, const Accuracy& a)
{
    state.counters["heldout_dE00_mean"] = a.mean;
    state.counters["heldout_dE00_max"] = a.worst;
    state.counters["heldout_colours"] = double(a.count);
    state.counters["heldout_it8_dE00_mean"] = a.it8Mean;
    state.counters["heldout_it8_dE00_max"] = a.it8Worst;
    state.counters["heldout_it8_patches"] = double(a.it8Count);
}

ScanBuildInput Input(const fs::path& image, const std::int32_t corners[8])
{
    ScanBuildInput in;
    in.imagePath = image;
    in.referencePath = g.reference;
    in.targetClass = kTargetIT872;
    std::copy(corners, corners + 8, in.corners);
    return in;
}

void BM_QuarelSampleAndBuild(benchmark::State& state)
{
    const fs::path out = g.dir / "quarel.icm";
    for (auto _ : state) {
        const ScanProfileBuildResult r =
            RunScanProfileBuild(g.session.Get(), Input(g.scan, g.corners), 100.0, 0x04000000u, out, nullptr, nullptr);
        if (!r.outcome.IsDone()) {
            state.SkipWithError(r.outcome.Reason().c_str());
            return;
        }
    }
    Report(state, HeldOutAccuracy(out));
}

// ---- Argyll ----------------------------------------------------------------

// The chart as scanin reads it: patch units x 100, shifted so the card
// (which starts 1.5 patches left of and 1 patch above the top-left crop
// mark) lies at positive places. Fiducials on the four crop marks.
constexpr double kShiftU = 150, kShiftV = 100;

std::string ArgyllChart(const std::vector<synth::RefPatch>& chart)
{
    int columns[12] = {};
    for (const auto& p : chart)
        if (p.section == 0)
            columns[p.row] = std::max(columns[p.row], p.column + 1);
    std::ostringstream t;
    int boxes = 24 + 1;
    for (int c : columns)
        boxes += c;
    char line[256];
    t << "\nBOXES " << boxes << "\n";
    std::snprintf(line, sizeof line, "  F _ _ %g %g %g %g %g %g %g %g\n", kShiftU, kShiftV, kShiftU + 2300, kShiftV,
                  kShiftU + 2300, kShiftV + 1300, kShiftU, kShiftV + 1300);
    t << line;
    t << "  D ALL ALL _ _ 2600 1750 0 0 0 0\n";
    for (int row = 0; row < 12; ++row) {
        // One row per line: its own labels A01.., at the grid's places.
        std::snprintf(line, sizeof line, "  Y 01 %02d %c %c 100 100 %g %g 100 100\n", columns[row], 'A' + row, 'A' + row,
                      kShiftU + 50, kShiftV + 50 + 100 * row);
        t << line;
    }
    // The grey scale: 24 steps of one patch from one patch left of the grid
    // (half a patch left of the crop), two patches tall, half a patch below
    // the crop.
    std::snprintf(line, sizeof line, "  X GS00 GS23 _ _ 100 200 %g %g 100 0\n", kShiftU - 50, kShiftV + 1350);
    t << line;
    t << "\nBOX_SHRINK 30\n\nREF_ROTATION 0\n\nXLIST 0\n\nYLIST 0\n\n";
    t << "EXPECTED XYZ " << chart.size() << "\n";
    for (const auto& p : chart) {
        double xyz[3];
        synth::LabToXyz(p.lab.data(), xyz);
        std::snprintf(line, sizeof line, "  %s %.4f %.4f %.4f\n", p.id.c_str(), xyz[0] * 100, xyz[1] * 100,
                      xyz[2] * 100);
        t << line;
    }
    return t.str();
}

// Reference values of the fit patches, ids as the chart names them.
std::string ArgyllValues(const std::vector<synth::RefPatch>& chart)
{
    std::ostringstream t;
    t << "CTI2\n\nDESCRIPTOR \"reference values\"\nORIGINATOR \"bench\"\nKEYWORD \"SAMPLE_ID\"\n"
         "NUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n";
    std::size_t n = 0;
    for (const auto& p : chart)
        n += HeldOut(p) ? 0 : 1;
    t << "NUMBER_OF_SETS " << n << "\nBEGIN_DATA\n";
    char line[128];
    for (const auto& p : chart)
        if (!HeldOut(p)) {
            std::snprintf(line, sizeof line, "%s %.4f %.4f %.4f\n", p.id.c_str(), p.lab[0], p.lab[1], p.lab[2]);
            t << line;
        }
    t << "END_DATA\n";
    return t.str();
}

// Runs a program with its arguments (no shell); its output goes to log.
int Run(const std::vector<std::string>& args, const fs::path& log)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        std::FILE* f = std::fopen(log.c_str(), "a");
        if (f) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && access((fs::path(d) / name).c_str(), X_OK) == 0)
            return true;
    return false;
}

void BM_ArgyllScaninColprof(benchmark::State& state)
{
    if (!g.haveArgyll) {
        state.SkipWithError("scanin or colprof missing: install argyll (scripts/bootstrap.sh)");
        return;
    }
    const fs::path work = g.dir / "argyll";
    fs::create_directories(work);
    const fs::path cht = work / "target.cht", cie = work / "values.cie", log = work / "argyll.log";
    std::ofstream(cht) << ArgyllChart(g.chart);
    std::ofstream(cie) << ArgyllValues(g.chart);
    // Fiducials: the crop marks' true places in the image.
    std::ostringstream marks;
    const double uv[4][2] = {{0, 0}, {23, 0}, {23, 13}, {0, 13}};
    for (int k = 0; k < 4; ++k) {
        double x, y;
        g.view.Map(uv[k][0], uv[k][1], &x, &y);
        marks << (k ? "," : "") << x << "," << y;
    }
    const fs::path image = work / "scan.tif", ti3 = work / "scan.ti3", icc = work / "scan.icc";
    fs::copy_file(g.scan, image, fs::copy_options::overwrite_existing);
    for (auto _ : state) {
        fs::remove(ti3);
        fs::remove(icc);
        if (Run({"scanin", "-F", marks.str(), "-p", image.string(), cht.string(), cie.string()}, log) != 0) {
            state.SkipWithError(("scanin failed, see " + log.string()).c_str());
            return;
        }
        if (Run({"colprof", "-qm", "-D", "argyll", "-O", icc.string(), (work / "scan").string()}, log) != 0) {
            state.SkipWithError(("colprof failed, see " + log.string()).c_str());
            return;
        }
    }
    Report(state, HeldOutAccuracy(icc));
}

// ---- a large scan ------------------------------------------------------------

constexpr std::uint32_t kLargeWidth = 5000, kLargeHeight = 7000;

// The target at 166 pixels a patch in the upper half of a 5000 x 7000
// 16-bit page (the rest is the scanner's lid), written row by row.
bool WriteLargeScan(const fs::path& path)
{
    synth::TargetView view;
    view.patchPixels = kLargeWidth / 30.0;
    view.Prepare();
    view.Corners(g.largeCorners);
    std::array<double, 3> grid[12][22];
    for (auto& row : grid)
        for (auto& c : row)
            c = {58, 18, -24};
    std::array<double, 3> grey[24];
    for (auto& s : grey)
        s = {50, 0, 0};
    for (const auto& p : g.chart) {
        if (p.section == 0)
            grid[p.row][p.column] = p.lab;
        else
            grey[p.column] = p.lab;
    }
    const std::array<double, 3> lid = {88, 0, 1}, paper = {93, 0.5, -2};
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kLargeWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kLargeHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint16_t> row(kLargeWidth * 3);
    auto device = [&](const std::array<double, 3>& lab, std::uint16_t* out) {
        double d[3];
        g.model.Device(lab.data(), 0.5, 0.5, d);
        for (int c = 0; c < 3; ++c)
            out[c] = std::uint16_t(std::lround(std::clamp(d[c], 0.0, 1.0) * 65535.0));
    };
    std::uint16_t lidValue[3];
    device(lid, lidValue);
    bool ok = true;
    for (std::uint32_t y = 0; ok && y < kLargeHeight; ++y) {
        for (std::uint32_t x = 0; x < kLargeWidth; ++x) {
            std::uint16_t* out = &row[x * 3];
            if (int(y) >= view.height) {
                std::copy(lidValue, lidValue + 3, out);
                continue;
            }
            double u, v;
            view.Unmap(x + 0.5, y + 0.5, &u, &v);
            const std::array<double, 3>* lab = &lid;
            if (u >= -1.5 && u <= 24.5 && v >= -1.0 && v <= 16.5) {
                lab = &paper;
                if (u >= 0.5 && u < 22.5 && v >= 0.5 && v < 12.5)
                    lab = &grid[int(v - 0.5)][int(u - 0.5)];
                else if (synth::GreyStepAt(u) >= 0 && v >= 13.5 && v < 15.5)
                    lab = &grey[synth::GreyStepAt(u)];
            }
            device(*lab, out);
        }
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

void BM_LibtiffRowsOfLargeScan(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(std::size_t(kLargeWidth) * 6);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(g.large.c_str(), "r");
        if (!tif) {
            state.SkipWithError("cannot open");
            return;
        }
        std::uint64_t sum = 0;
        for (std::uint32_t y = 0; y < kLargeHeight; ++y) {
            if (TIFFReadScanline(tif, buffer.data(), y, 0) < 0) {
                state.SkipWithError("read failed");
                break;
            }
            sum += buffer[0] + buffer[buffer.size() / 2];
        }
        TIFFClose(tif);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_QuarelSampleLargeScan(benchmark::State& state)
{
    std::vector<double> grid(264 * 3), grey(24 * 3);
    for (auto _ : state) {
        CPatchRead reader;
        if (!reader.OpenImage(g.large) || !reader.SetGrid(It8GridSection(), 264, 0.0) ||
            reader.SamplePatches(grid.data(), 264, g.largeCorners) != 264 ||
            !reader.SetGrid(It8GreyScaleSection(), 24, 0.0) ||
            reader.SamplePatches(grey.data(), 24, g.largeCorners) != 24) {
            state.SkipWithError("sampling failed");
            return;
        }
        benchmark::DoNotOptimize(grid.data());
        benchmark::DoNotOptimize(grey.data());
    }
}

// ---- cancel ------------------------------------------------------------------

// The build is cancelled from this thread, as the page does, once the
// engine has reported some progress; the figure is the longest time from
// the cancel to the build's return.
struct ProgressGate : ICmsProgressSink
{
    std::mutex mutex;
    std::condition_variable changed;
    int percent = 0;
    void OnProgress(int p) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        percent = std::max(percent, p);
        changed.notify_all();
    }
    void OnText(const std::u16string&) override {}
};

void BM_BuildCancelLatency(benchmark::State& state)
{
    double worst = 0;
    const fs::path out = g.dir / "cancelled.icm";
    for (auto _ : state) {
        auto gate = std::make_shared<ProgressGate>();
        CmsCancelToken cancel = MakeCmsCancelToken();
        ScanProfileBuildResult result;
        Clock::time_point returned;
        std::thread worker([&] {
            result = RunScanProfileBuild(g.session.Get(), Input(g.scan, g.corners), 100.0, 0x02000000u, out, cancel,
                                         gate);
            returned = Clock::now();
        });
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            // Past sampling and into the fit; the wait ends with the build
            // in any case (the percent reaches 100).
            gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->percent >= 30; });
        }
        const Clock::time_point asked = Clock::now();
        cancel->store(true);
        worker.join();
        if (!result.outcome.IsCancelled()) {
            state.SkipWithError("the build was not cancelled");
            return;
        }
        worst = std::max(worst, std::chrono::duration<double, std::milli>(returned - asked).count());
    }
    state.counters["cancel_ms_max"] = worst;
    state.counters["target_ms"] = 300;
}

BENCHMARK(BM_QuarelSampleAndBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ArgyllScaninColprof)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LibtiffRowsOfLargeScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_QuarelSampleLargeScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BuildCancelLatency)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    g.chart = synth::LoadIt8Reference();
    if (g.chart.size() != 264) {
        std::fprintf(stderr, "argyll-ref's it8.cht is needed (scripts/bootstrap.sh installs it)\n");
        return 1;
    }
    char pattern[] = "/tmp/quarel_bench_scan_XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    g.dir = pattern;
    g.view.Prepare();
    g.view.Corners(g.corners);
    g.scan = g.dir / "scan.tif";
    g.reference = g.dir / "fit.txt";
    g.large = g.dir / "large.tif";
    std::vector<synth::RefPatch> fit;
    for (const auto& p : g.chart)
        if (!HeldOut(p))
            fit.push_back(p);
    std::ofstream(g.reference) << synth::It8Cgats(fit);
    int rc = 1;
    if (!synth::WriteScan(g.chart, g.model, g.view, {}, g.scan) || !WriteLargeScan(g.large)) {
        std::fprintf(stderr, "cannot write the scans in %s\n", g.dir.c_str());
    } else {
        CmsPtr<ICmsObject> root;
        if (FAILED(CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root)) ||
            FAILED(root->CreateCmmInstance(1, "bench", 0, g.instance.Out())) ||
            FAILED(CmsQueryRequired(g.instance.Get(), IID_ICmsProfileFile, g.session))) {
            std::fprintf(stderr, "no engine session\n");
        } else {
            g.haveArgyll = HaveProgram("scanin") && HaveProgram("colprof");
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            rc = 0;
        }
    }
    g.session.Reset();
    g.instance.Reset();
    std::error_code ec;
    fs::remove_all(g.dir, ec);
    return rc;
}
