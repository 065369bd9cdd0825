// Display profiling: calibration plus the matrix/TRC build from the 33
// primary readings (goal 1 s), the table build with the 64 secondary
// readings as well, and how long a cancelled table build takes to stop
// (goal 300 ms). Reference in the same run: Argyll's colprof making a
// matrix/shaper profile from the same 33 readings (a .ti3 file). Both
// profiles are then checked on the same 500 random colours of the display
// they describe (counters de_avg and de_max, CIEDE2000).

#include "bench/CancelAt.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsText.h"
#include "tests/engine/SyntheticDisplay.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Drives the display profiler from simulated screen readings, times it against colprof, and
// measures how fast a cancelled table build returns. The readings are taken once and kept in a
// static, so both profilers work from the same numbers. Profile stores them in the patches,
// computes the calibration, builds and saves a profile, and reads its bytes back for Accuracy to
// compare with the simulated display. The order matters: primary readings come before the
// calibration, and its ramp must be loaded before white and black are measured.
constexpr double kNoise = 0.003;

// Codes and readings are parallel lists in patch order: entry i of primaryCodes produced entry i
// of primary, and Profile stores that reading in patch i.
struct Readings
{
    std::vector<std::array<int, 3>> primaryCodes, secondaryCodes;
    std::vector<synth::Yxy> primary, secondary;
};

CmsPtr<ICmsProfileFile> NewFile()
{
    CmsPtr<ICmsObject> root;
    CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root);
    CmsPtr<ICmsUnknown> instance;
    root->CreateCmmInstance(0, "bench", 0, instance.Out());
    CmsPtr<ICmsProfileFile> file;
    instance.As(IID_ICmsProfileFile, file);
    return file;
}

CmsPtr<IDisplayPatchSet> SetOf(ICmsDisplayProfile* d, bool secondary)
{
    CmsPtr<ICmsUnknown> set;
    if (secondary)
        d->GetSecondaryPatchSet(set.Out());
    else
        d->GetPrimaryPatchSet(set.Out());
    CmsPtr<IDisplayPatchSet> out;
    set.As(IID_IDisplayPatchSet, out);
    return out;
}

std::array<int, 3> CodesOf(IDisplayPatch* patch)
{
    ColorValue v{};
    patch->GetSourceColor(&v);
    // The start of the channels is taken as three 16-bit codes. Dividing by 257 maps 0 to 65535
    // back onto 0 to 255: 65535 gives 255 and 32896 gives 128.
    std::uint16_t w[3];
    std::memcpy(w, v.channels, sizeof w);
    return {w[0] / 257, w[1] / 257, w[2] / 257};
}

void Store(IDisplayPatch* patch, const synth::Yxy& r)
{
    ColorValue v{};
    v.kind = 10;
    // Luminance goes first, then the chromaticity pair; the doubles are copied as raw bytes, so
    // their order matters.
    const double d[3] = {r.Y, r.x, r.y};
    std::memcpy(v.channels, d, sizeof d);
    patch->SetMeasuredColor(&v);
}

// Both sets read once on the display through its linear ramp.
const Readings& TheReadings()
{
    // A function-local static runs this block once, on the first call; later calls get the same
    // readings, noise included. The profiler made here serves just to list the patches.
    static const Readings readings = [] {
        Readings r;
        synth::SyntheticDisplay screen(synth::DisplaySpec{}, kNoise, 3);
        CmsPtr<ICmsProfileFile> file = NewFile();
        CmsPtr<ICmsUnknown> made;
        file->CreateDisplayProfiler(made.Out());
        CmsPtr<ICmsDisplayProfile> d;
        made.As(IID_ICmsDisplayProfile, d);
        for (bool secondary : {false, true}) {
            auto set = SetOf(d.Get(), secondary);
            std::int32_t n = 0;
            set->GetCount(&n);
            for (std::int32_t i = 0; i < n; ++i) {
                CmsPtr<IDisplayPatch> patch;
                set->GetPatch(i, patch.Out());
                const auto c = CodesOf(patch.Get());
                (secondary ? r.secondaryCodes : r.primaryCodes).push_back(c);
                (secondary ? r.secondary : r.primary).push_back(screen.Measure(c[0], c[1], c[2]));
            }
        }
        return r;
    }();
    return readings;
}

// Result of one build: the bytes of the saved ICC file and the calibration ramp, 256 entries for
// each of three channels. Accuracy needs both, since the profile describes the display as seen
// through that ramp.
struct Built
{
    std::vector<std::uint8_t> bytes;
    std::array<std::uint16_t, 768> ramp{};
};

// Calibration and one build, as the workflow runs them.
bool Profile(ICmsProfileFile* file, bool large, Built* out, ICmsDisplayProfile** keep = nullptr)
{
    const Readings& r = TheReadings();
    CmsPtr<ICmsUnknown> made;
    if (FAILED(file->CreateDisplayProfiler(made.Out())))
        return false;
    CmsPtr<ICmsDisplayProfile> d;
    made.As(IID_ICmsDisplayProfile, d);
    d->InitOptions(1);
    d->SetWhitePointPreset(2);
    auto primary = SetOf(d.Get(), false);
    // Readings are matched by index alone, so a new profiler has to list its patches in the same
    // order as the one TheReadings asked.
    for (std::size_t i = 0; i < r.primary.size(); ++i) {
        CmsPtr<IDisplayPatch> patch;
        primary->GetPatch(std::int32_t(i), patch.Out());
        Store(patch.Get(), r.primary[i]);
    }
    if (FAILED(d->ComputeCalibration()))
        return false;
    if (large) {
        auto secondary = SetOf(d.Get(), true);
        for (std::size_t i = 0; i < r.secondary.size(); ++i) {
            CmsPtr<IDisplayPatch> patch;
            secondary->GetPatch(std::int32_t(i), patch.Out());
            Store(patch.Get(), r.secondary[i]);
        }
    }
    d->GetCalibrationRamp(out->ramp.data(), 768);
    synth::SyntheticDisplay screen(synth::DisplaySpec{}, kNoise, 9);
    // With the new ramp loaded before the two measurements, the luminances handed over are those
    // of the calibrated screen.
    screen.LoadRamp(out->ramp.data());
    d->SetWhiteBlackLuminance(screen.Measure(255, 255, 255).Y, screen.Measure(0, 0, 0).Y);
    // A caller passing keep gets the calibrated profiler itself and no profile is built. The extra
    // reference belongs to the caller and keeps the object alive when d releases its own on
    // return.
    if (keep) {
        *keep = d.Get();
        (*keep)->AddRef();
        return true;
    }
    CmsPtr<ICmsEditableProfile> profile;
    const HRESULT hr = large ? file->BuildLargeDisplayProfile(d.Get(), 0, profile.Out())
                             : file->BuildDisplayProfile(d.Get(), 0, profile.Out());
    if (FAILED(hr))
        return false;
    // The name is fixed, so a build overwrites the file of the one before; saving and reading back
    // are part of the time BM_DisplayProfile reports.
    const fs::path path = fs::temp_directory_path() / "bench-display-ours.icc";
    CmsPtr<ICmsPersistFile> persist;
    profile.As(IID_ICmsPersistFile, persist);
    const std::u16string u = cms::Utf8ToUtf16(path.string());
    if (!persist || FAILED(persist->Save(u.c_str(), FALSE)))
        return false;
    std::ifstream in(path, std::ios::binary);
    out->bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Average and largest CIEDE2000 of a profile's Lab for 500 seeded random
// colours against the display it describes (through ramp).
void Accuracy(const std::vector<std::uint8_t>& bytes, const std::array<std::uint16_t, 768>& ramp, double* avg,
              double* worst)
{
    *avg = *worst = -1;
    // If lcms2 can't open the bytes, both figures keep the -1 set above, a value no real colour
    // difference can have.
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (!h)
        return;
    synth::SyntheticDisplay screen;
    screen.LoadRamp(ramp.data());
    const synth::HeldOut figures =
        synth::HeldOutDeltaE(h, screen.Show(255, 255, 255), [&](int r, int g, int b) { return screen.Show(r, g, b); });
    *avg = figures.mean;
    *worst = figures.max;
    cmsCloseProfile(h);
}

void BM_DisplayProfile(benchmark::State& state)
{
    const bool large = state.range(0) != 0;
    CmsPtr<ICmsProfileFile> file = NewFile();
    Built built;
    for (auto _ : state)
        if (!Profile(file.Get(), large, &built)) {
            state.SkipWithError("build failed");
            return;
        }
    double avg = 0, worst = 0;
    Accuracy(built.bytes, built.ramp, &avg, &worst);
    state.counters["de_avg"] = avg;
    state.counters["de_max"] = worst;
    state.SetLabel(large ? "calibration + table build (97 readings)" : "calibration + matrix/TRC build (33 readings)");
}
BENCHMARK(BM_DisplayProfile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Argyll's colprof, matrix/shaper, from the same 33 readings (linear ramp:
// the display as it was measured).
void BM_ArgyllColprof(benchmark::State& state)
{
    const Readings& r = TheReadings();
    const fs::path dir = fs::temp_directory_path() / "bench-display-argyll";
    fs::create_directories(dir);
    // Luminance of the full white patch, needed to scale the readings so that white has Y = 100:
    // with white at 120, a reading of 60 becomes 50.
    double whiteY = 0;
    for (std::size_t i = 0; i < r.primary.size(); ++i)
        if (r.primaryCodes[i] == std::array<int, 3>{255, 255, 255})
            whiteY = r.primary[i].Y;
    {
        std::ofstream ti3(dir / "display.ti3");
        ti3 << "CTI3\n\nDESCRIPTOR \"bench readings\"\nORIGINATOR \"bench\"\nDEVICE_CLASS \"DISPLAY\"\n"
               "COLOR_REP \"RGB_XYZ\"\n\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
               "SAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS "
            << r.primary.size() << "\nBEGIN_DATA\n";
        for (std::size_t i = 0; i < r.primary.size(); ++i) {
            const synth::Yxy& m = r.primary[i];
            const synth::Vec3 xyz = synth::XyzOf(m.x, m.y, m.Y * 100.0 / whiteY);
            char line[256];
            // Device codes are written as percentages, 128 becoming 50.1961, and sample numbers
            // start at 1. The seven values must follow the data format declared above.
            std::snprintf(line, sizeof line, "%zu %.4f %.4f %.4f %.5f %.5f %.5f\n", i + 1,
                          r.primaryCodes[i][0] * 100.0 / 255.0, r.primaryCodes[i][1] * 100.0 / 255.0,
                          r.primaryCodes[i][2] * 100.0 / 255.0, xyz[0], xyz[1], xyz[2]);
            ti3 << line;
        }
        ti3 << "END_DATA\n";
    }
    // Starting the shell and the process counts towards the measured time. Messages go to a log,
    // away from the benchmark's own report.
    const std::string command = "cd '" + dir.string() + "' && colprof -q l -a s -O display.icc display > colprof.log 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("colprof failed (is argyll installed?)");
            return;
        }
    std::ifstream in(dir / "display.icc", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // colprof worked from readings of the uncalibrated display, so its profile is judged through a
    // straight ramp: entry i of a channel is 256 * i, ending at 65280.
    std::array<std::uint16_t, 768> linear{};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            linear[std::size_t(256 * c + i)] = std::uint16_t(256 * i);
    double avg = 0, worst = 0;
    Accuracy(bytes, linear, &avg, &worst);
    state.counters["de_avg"] = avg;
    state.counters["de_max"] = worst;
    state.SetLabel("Argyll colprof matrix/shaper (33 readings)");
}
BENCHMARK(BM_ArgyllColprof)->Unit(benchmark::kMillisecond);

// Time from the cancel (at a progress value) to the table build's return.
void BM_TableBuildCancel(benchmark::State& state)
{
    CmsPtr<ICmsProfileFile> file = NewFile();
    Built unused;
    CmsPtr<ICmsDisplayProfile> d;
    // Passing d fills and calibrates a profiler once without building, so the loop below times
    // cancelled table builds alone.
    if (!Profile(file.Get(), true, &unused, d.Out())) {
        state.SkipWithError("no profiler");
        return;
    }
    CmsPtr<IProfileBuilder> builder;
    CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder);
    double worst = 0;
    for (auto _ : state) {
        // The token is set by the end of a pass, so the next pass needs a new one, with a new sink
        // holding its own time stamp.
        auto token = MakeCmsCancelToken();
        auto sink = std::make_shared<CancelAt>(token, int(state.range(0)));
        builder->Attach(file.Get(), sink, token);
        CmsPtr<ICmsEditableProfile> out;
        const HRESULT hr = file->BuildLargeDisplayProfile(d.Get(), 0, out.Out());
        const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - sink->set).count();
        builder->Detach(file.Get());
        // A build that finishes, or fails some other way, has no cancel latency to report and is
        // flagged as an error.
        if (hr != E_ABORT || out)
            state.SkipWithError("not cancelled");
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_TableBuildCancel)->Arg(10)->Arg(50)->Arg(90)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
