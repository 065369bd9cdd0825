// Translation throughput of the engine's compiled transforms next to Little
// CMS alone on the same transform (same profiles, intents, formats and
// flags), in the same run. Items are pixels or colour records.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsTransformInternal.h"
#include "engine/CmsTranslator.h"
#include "tests/support/LcmsTestProfiles.h"
#include "tests/support/TestPaths.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1024; // 2 Mpixel
constexpr int kRecords = 1 << 20;

// Each call opens a new handle that the caller must deal with. A name that is not listed, "CMYK"
// among them, gets the four-channel ink profile, so a misspelt name does not fail here.
cmsHPROFILE OpenNamed(const std::string& name)
{
    const std::string dir = quarel::test::IccProfilesFreeDir().string() + "/";
    if (name == "sRGB")
        return cmsOpenProfileFromFile((dir + "sRGB.icc").c_str(), "r");
    if (name == "AdobeRGB")
        return cmsOpenProfileFromFile((dir + "compatibleWithAdobeRGB1998.icc").c_str(), "r");
    if (name == "Lab")
        return cmsCreateLab4Profile(nullptr);
    return quarel::test::MakeInkProfile(4, cmsSigCmykData);
}

// One chain set up twice: through the engine and as a bare lcms2 transform.
struct Setup
{
    CmsPtr<ICmsTranslator> engine;
    cmsHTRANSFORM lcms = nullptr;
    // Only the handles used by the bare transform; the destructor closes these and no others.
    std::vector<cmsHPROFILE> handles;

    // Needs at least two names, because the bare transform takes handles[0] and handles[1]. The
    // two formats go to lcms2 only; the engine's transform is compiled from the profiles and
    // intents.
    Setup(const std::vector<std::string>& names, cmsUInt32Number inFormat, cmsUInt32Number outFormat)
    {
        CmsPtr<ICmsTransform> seq;
        CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq);
        for (const auto& n : names) {
            // Each profile is opened twice, so the engine and the bare transform do not share a
            // handle. This one goes to the TestProfile and is not kept in handles.
            cmsHPROFILE h = OpenNamed(n);
            handles.push_back(OpenNamed(n));
            ICmsProfileObject* p = new quarel::test::TestProfile(h);
            std::int32_t appended = 0;
            seq->AppendProfiles(1, &p, &appended);
            // Gives up the reference held since new, now that the sequence has been handed the
            // profile.
            p->Release();
        }
        // One intent per profile, all 0 (perceptual), matching the 0 passed to cmsCreateTransform
        // below.
        const std::vector<std::int32_t> intents(names.size(), 0);
        CmsCompileTransform(seq.Get(), static_cast<std::int32_t>(intents.size()), intents.data(), engine.Out());
        // The flags come from the engine's own function for the input format, so both sides run
        // under the same settings.
        lcms = cmsCreateTransform(handles[0], inFormat, handles[1], outFormat, 0, CmsTransformFlags(inFormat));
    }
    ~Setup()
    {
        if (lcms)
            cmsDeleteTransform(lcms);
        for (auto h : handles)
            cmsCloseProfile(h);
    }
};

// The fixed seed gives the same bytes on each call, so the engine and lcms2 translate identical
// images. Only the low 8 bits of each random number are kept.
std::vector<std::uint8_t> RandomBytes(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    std::mt19937 rng(1234);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// The layout is given twice, as in and out for the engine and as lin and lout for lcms2. Both must
// describe the same pixels, and inBpp and outBpp are their sizes in bytes. Setup and buffers are
// made before the loop and are not timed.
void BitmapEngine(benchmark::State& state, std::vector<std::string> names, std::int32_t in, std::int32_t out,
                  int inBpp, int outBpp, cmsUInt32Number lin, cmsUInt32Number lout)
{
    Setup s(names, lin, lout);
    const auto src = RandomBytes(std::size_t(kWidth) * kHeight * inBpp);
    std::vector<std::uint8_t> dst(std::size_t(kWidth) * kHeight * outBpp);
    // Rows are packed without padding: at 3 bytes per pixel the stride is 2048 * 3 = 6144 and the
    // buffer holds 6,291,456 bytes.
    const EngineBitmapDesc sd{in, kWidth, kHeight, kWidth * inBpp};
    const EngineBitmapDesc dd{out, kWidth, kHeight, kWidth * outBpp};
    for (auto _ : state) {
        if (s.engine->TranslateBitmap(sd, std::uint32_t(src.size()), src.data(), dd, std::uint32_t(dst.size()),
                                      dst.data(), 1) != S_OK)
            state.SkipWithError("translation failed");
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BitmapLcms(benchmark::State& state, std::vector<std::string> names, int inBpp, int outBpp,
                cmsUInt32Number lin, cmsUInt32Number lout)
{
    Setup s(names, lin, lout);
    const auto src = RandomBytes(std::size_t(kWidth) * kHeight * inBpp);
    std::vector<std::uint8_t> dst(std::size_t(kWidth) * kHeight * outBpp);
    for (auto _ : state) {
        // Takes the whole image in one call with the same row strides as the engine. The last two
        // arguments are plane strides, which matter only for planar formats, so they are 0.
        cmsDoTransformLineStride(s.lcms, src.data(), dst.data(), kWidth, kHeight, kWidth * inBpp, kWidth * outBpp,
                                 0, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Each chain names exactly two profiles, the number the bare transform in Setup can use.
const std::vector<std::string> kRgbRgb = {"sRGB", "AdobeRGB"};
const std::vector<std::string> kRgbCmyk = {"sRGB", "CMYK"};
const std::vector<std::string> kCmykLab = {"CMYK", "Lab"};
const std::vector<std::string> kLabRgb = {"Lab", "sRGB"};

// The engine's bitmap code and the lcms2 type must be changed together: 0x2101 goes with
// TYPE_RGB_8, 0x0802 with TYPE_CMYK_8 and 0x2108 with TYPE_Lab_8.
void BM_Rgb8ToRgb8_Engine(benchmark::State& st) { BitmapEngine(st, kRgbRgb, 0x2101, 0x2101, 3, 3, TYPE_RGB_8, TYPE_RGB_8); }
void BM_Rgb8ToRgb8_Lcms(benchmark::State& st) { BitmapLcms(st, kRgbRgb, 3, 3, TYPE_RGB_8, TYPE_RGB_8); }
void BM_Rgb8ToCmyk8_Engine(benchmark::State& st) { BitmapEngine(st, kRgbCmyk, 0x2101, 0x0802, 3, 4, TYPE_RGB_8, TYPE_CMYK_8); }
void BM_Rgb8ToCmyk8_Lcms(benchmark::State& st) { BitmapLcms(st, kRgbCmyk, 3, 4, TYPE_RGB_8, TYPE_CMYK_8); }
void BM_Cmyk8ToLab8_Engine(benchmark::State& st) { BitmapEngine(st, kCmykLab, 0x0802, 0x2108, 4, 3, TYPE_CMYK_8, TYPE_Lab_8); }
void BM_Cmyk8ToLab8_Lcms(benchmark::State& st) { BitmapLcms(st, kCmykLab, 4, 3, TYPE_CMYK_8, TYPE_Lab_8); }
// Lab input is evaluated without lcms2's precalculated table (see CmsTransformFlags).
void BM_Lab8ToRgb8_Engine(benchmark::State& st) { BitmapEngine(st, kLabRgb, 0x2108, 0x2101, 3, 3, TYPE_Lab_8, TYPE_RGB_8); }
void BM_Lab8ToRgb8_Lcms(benchmark::State& st) { BitmapLcms(st, kLabRgb, 3, 3, TYPE_Lab_8, TYPE_RGB_8); }

// CMYK to 16-bit Lab has no bitmap code: the colour-record path (kind 2 ->
// kind 6, evaluated in double precision) against lcms2 on the same data.
std::vector<std::uint16_t> CmykData()
{
    // Four values per record. The seed is fixed, so the record path and the lcms2 runs start from
    // the same colours.
    std::vector<std::uint16_t> v(std::size_t(kRecords) * 4);
    std::mt19937 rng(99);
    for (auto& x : v)
        x = static_cast<std::uint16_t>(rng());
    return v;
}

void BM_Cmyk16ToLab16_EngineRecords(benchmark::State& state)
{
    Setup s(kCmykLab, TYPE_CMYK_16, TYPE_Lab_16);
    const auto data = CmykData();
    std::vector<ColorValue> in(kRecords), out(kRecords);
    // Record i takes values 4i to 4i + 3, so record 2 takes 8 to 11; the 8 bytes copied are four
    // 16-bit channels. Filling the records is outside the timed loop.
    for (int i = 0; i < kRecords; ++i) {
        in[i] = {};
        in[i].kind = ColorKind::Cmyk16;
        std::memcpy(in[i].channels, &data[std::size_t(i) * 4], 8);
    }
    for (auto _ : state) {
        if (s.engine->TranslateColors(in.data(), kRecords, out.data(), 0) != S_OK)
            state.SkipWithError("translation failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The output format comes before the input format here, the reverse of Setup. outBytes must fit
// the output format: 6 for three 16-bit values, 24 for three doubles.
void LcmsCmykToLab(benchmark::State& state, cmsUInt32Number outFormat, cmsUInt32Number inFormat, int outBytes)
{
    Setup s(kCmykLab, inFormat, outFormat);
    const auto data = CmykData();
    std::vector<double> inD;
    // For floating-point input lcms2 expects ink in percent, so 65535 becomes 100.0 and 13107
    // becomes 20.0. The conversion is done once, before timing.
    if (T_FLOAT(inFormat)) {
        inD.resize(data.size());
        for (std::size_t i = 0; i < data.size(); ++i)
            inD[i] = data[i] * 100.0 / 65535.0;
    }
    std::vector<std::uint8_t> out(std::size_t(kRecords) * outBytes);
    for (auto _ : state) {
        // inD is filled only for a floating-point format, so an empty one means the 16-bit data is
        // passed as it is.
        cmsDoTransform(s.lcms, inD.empty() ? static_cast<const void*>(data.data()) : inD.data(), out.data(),
                       kRecords);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Cmyk16ToLab16_Lcms(benchmark::State& st) { LcmsCmykToLab(st, TYPE_Lab_16, TYPE_CMYK_16, 6); }
// The same double-precision transform the record path runs, without the records.
void BM_CmykDblToLabDbl_Lcms(benchmark::State& st) { LcmsCmykToLab(st, TYPE_Lab_DBL, TYPE_CMYK_DBL, 24); }

// One colour at a time, as the 3-D views and readouts call it.
void BM_OneColour_Engine(benchmark::State& state)
{
    // Translating the same single record each time shows the cost of a call itself, which the
    // large batches above spread over 1,048,576 records.
    Setup s(kCmykLab, TYPE_CMYK_16, TYPE_Lab_16);
    ColorValue in{}, out{};
    in.kind = ColorKind::Cmyk16;
    const std::uint16_t v[4] = {1000, 20000, 30000, 4000};
    std::memcpy(in.channels, v, sizeof v);
    for (auto _ : state) {
        s.engine->TranslateColors(&in, 1, &out, 0);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Rgb8ToRgb8_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb8ToRgb8_Lcms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb8ToCmyk8_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb8ToCmyk8_Lcms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cmyk8ToLab8_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cmyk8ToLab8_Lcms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lab8ToRgb8_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lab8ToRgb8_Lcms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cmyk16ToLab16_EngineRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cmyk16ToLab16_Lcms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmykDblToLabDbl_Lcms)->Unit(benchmark::kMillisecond);
// Reported in microseconds because an iteration is one colour, not a whole image or batch.
BENCHMARK(BM_OneColour_Engine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
