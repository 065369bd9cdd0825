// Gamut data and volume of profile items: the volume formula on boundaries
// of known shape, volumes of real profiles against lcms2 and Argyll, the
// block kept for many-ink profiles, cancel and failure, and items computed
// on their workers while the user-interface thread reads them.

#include "core/DefaultProfileFiles.h"
#include "core/EngineClient.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TimeBounds.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/DisplayProfile.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace modeltest;

constexpr double kPi = 3.14159265358979323846;

// A boundary block laid out as the engine delivers it.
std::vector<float> Block(double (*chroma)(int h, int l), double lMin = 0, double lMax = 100)
{
    std::vector<float> b(CDisplayProfile::kGamutFloats);
    for (int h = 0; h < 360; ++h)
        for (int l = 0; l < 256; ++l) {
            float* p = &b[3 * (std::size_t(h) * 256 + std::size_t(l))];
            const double c = chroma(h, l);
            p[0] = float(lMin + (lMax - lMin) * l / 255.0);
            p[1] = float(c * std::cos(h * kPi / 180));
            p[2] = float(c * std::sin(h * kPi / 180));
        }
    return b;
}

TEST(GamutVolume, CylinderAndEdgeCases)
{
    EXPECT_EQ(0.0f, CDisplayProfile::ComputeGamutVolume(nullptr));
    // Constant chroma over 0..100: pi r^2 (Lmax - Lmin).
    const auto cylinder = Block([](int, int) { return 40.0; });
    const double exact = kPi * 40 * 40 * 100;
    EXPECT_NEAR(1.0, CDisplayProfile::ComputeGamutVolume(cylinder.data()) / exact, 0.001);
    // Half the lightness range: half the volume.
    const auto half = Block([](int, int) { return 40.0; }, 20, 70);
    EXPECT_NEAR(1.0, CDisplayProfile::ComputeGamutVolume(half.data()) / (exact / 2), 0.001);
    // Levels on the L* axis add nothing.
    const auto axis = Block([](int, int l) { return l < 128 ? 0.0 : 40.0; });
    EXPECT_NEAR(0.5, CDisplayProfile::ComputeGamutVolume(axis.data()) / exact, 0.005);
    EXPECT_EQ(0.0f, CDisplayProfile::ComputeGamutVolume(Block([](int, int) { return 0.0; }).data()));
    // A point turned to the opposite hue has a negative radius: the two
    // steps it takes part in add nothing.
    auto flipped = cylinder;
    for (int l = 0; l < 256; ++l) {
        float* p = &flipped[3 * (std::size_t(100) * 256 + std::size_t(l))];
        p[1] = -p[1];
        p[2] = -p[2];
    }
    EXPECT_NEAR(358.0 / 360.0,
                CDisplayProfile::ComputeGamutVolume(flipped.data()) / CDisplayProfile::ComputeGamutVolume(cylinder.data()),
                1e-4);
}

// Counts 1-unit Lab cells whose colour the profile reproduces exactly
// (matrix-shaper profiles invert exactly). For a version 2 display profile
// lcms2 takes the media white as D50, so its absolute Lab is the relative one.
double ExactInverseVolume(const fs::path& path)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(lab, TYPE_Lab_FLT, h, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
    // One a*, b* plane of 300 x 300 colours, filled once; each lightness
    // only writes its L*.
    std::vector<float> in, out;
    for (double a = -149.5; a < 150; a += 1)
        for (double b = -149.5; b < 150; b += 1)
            in.insert(in.end(), {0.0f, float(a), float(b)});
    std::size_t inside = 0;
    for (double L = 0.5; L < 100; L += 1) {
        const float l = float(L);
        float* p = in.data();
        for (float* end = p + in.size(); p < end; p += 3)
            *p = l;
        out.resize(in.size());
        cmsDoTransform(x, in.data(), out.data(), cmsUInt32Number(in.size() / 3));
        for (std::size_t k = 0; k < out.size(); k += 3)
            inside += out[k] >= 0 && out[k] <= 1 && out[k + 1] >= 0 && out[k + 1] <= 1 && out[k + 2] >= 0 &&
                      out[k + 2] <= 1;
    }
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(h);
    return double(inside);
}

// Argyll's total gamut volume of the profile for an intent ("a" absolute,
// "r" relative), 0 without it.
double ArgyllVolume(const fs::path& profile, const std::string& tag, const char* intent = "a")
{
    if (!quarel::test::HaveTool("iccgamut"))
        return 0;
    const fs::path dir = quarel::test::MakeTempDir("iccgamut-" + tag);
    const fs::path copy = dir / "p.icc";
    fs::copy_file(profile, copy);
    std::string output;
    if (quarel::test::RunTool({"iccgamut", "-v", std::string("-i") + intent, copy.string()}, &output) != 0)
        return 0;
    const std::string label = "Total volume of gamut is ";
    const std::size_t at = output.find(label);
    if (at == std::string::npos)
        return 0;
    return std::strtod(output.c_str() + at + label.size(), nullptr);
}

std::unique_ptr<CDisplayProfile> Loaded(const fs::path& path)
{
    Engine();
    auto item = std::make_unique<CDisplayProfile>(path.string());
    EXPECT_EQ(S_OK, item->Load()) << path;
    return item;
}

TEST(GamutData, ThreeAndFourChannelItemsKeepOnlyTheVolume)
{
    const fs::path dir = quarel::test::MakeTempDir("volumes");
    const fs::path srgb = dir / "lcms-srgb.icc", scanner = dir / "scanner.icc";
    // Version 4 keeps the parametric curves, which invert without clipping.
    ASSERT_TRUE(WriteSrgb(srgb, 4.3, "sRGB by lcms2", "c"));
    ASSERT_TRUE(WriteSrgb(scanner, 4.3, "a scanner", "c", cmsSigInputClass));
    const double exact = ExactInverseVolume(srgb);
    const struct
    {
        const char* name;
        fs::path path;
        double reference;
    } cases[] = {
        {"sRGB", srgb, exact},
        {"scanner", scanner, exact},
        // Argyll's absolute intent uses a version 2 display profile's own
        // white (D65) where lcms2, and so the engine, use D50: its relative
        // volume is the one to compare.
        {"monitor", Icc("sRGB.icc"), ArgyllVolume(Icc("sRGB.icc"), "monitor", "r")},
        {"printer", Icc("ghostscript/default_cmyk.icc"), ArgyllVolume(Icc("ghostscript/default_cmyk.icc"), "cmyk")},
    };
    for (const auto& c : cases) {
        auto item = Loaded(c.path);
        const float* points = reinterpret_cast<const float*>(1);
        std::int32_t count = -1;
        double minL = -1, maxL = -1;
        item->GetGamutData(&points, &count, &minL, &maxL);
        EXPECT_EQ(nullptr, points) << c.name;
        EXPECT_EQ(0, count) << c.name;
        EXPECT_EQ(0, item->IsGamutFailed()) << c.name;
        const double volume = item->GetGamutVolume();
        RecordProperty(std::string(c.name) + "_volume", std::to_string(volume) + " vs " + std::to_string(c.reference));
        if (c.reference > 0)
            EXPECT_NEAR(1.0, volume / c.reference, 0.03) << c.name << " " << volume << " vs " << c.reference;
        else
            ADD_FAILURE() << "no reference volume for " << c.name << " (Argyll's iccgamut missing?)";
    }
}

TEST(GamutData, SixColourItemKeepsTheEngineBlock)
{
    Engine();
    const fs::path path = quarel::test::MakeTempDir("hexa") / "DefHexColor.icm";
    std::string error;
    ASSERT_EQ(S_OK, BuildDefaultProfileFile(102, path, &error)) << error;
    CDisplayProfile item(path.string());
    item.Load(); // header and texts; a profile made without 'cprt' still computes
    std::uint8_t header[128];
    item.GetHeader(header);
    const float* points = nullptr;
    std::int32_t count = 0;
    double minL = 0, maxL = 0;
    item.GetGamutData(&points, &count, &minL, &maxL);
    ASSERT_NE(nullptr, points);
    ASSERT_EQ(CDisplayProfile::kGamutFloats, count);
    EXPECT_LT(minL, maxL);
    EXPECT_EQ(points, item.GetGamutPoints());
    // The volume against the block integrated in sectors of one degree.
    double sectors = 0;
    const double step = (maxL - minL) / 255.0;
    for (int h = 0; h < 360; ++h)
        for (int l = 0; l < 256; ++l) {
            const float* p = points + 3 * (std::size_t(h) * 256 + std::size_t(l));
            const double c2 = double(p[1]) * p[1] + double(p[2]) * p[2];
            sectors += ((l == 0 || l == 255) ? 0.5 : 1.0) * 0.5 * c2 * (2 * kPi / 360) * step;
        }
    EXPECT_GT(sectors, 1e5);
    EXPECT_NEAR(1.0, item.GetGamutVolume() / sectors, 0.03) << item.GetGamutVolume() << " vs " << sectors;
    // Computed once: a second call gives out the same block.
    const float* again = nullptr;
    item.GetGamutData(&again, nullptr, nullptr, nullptr);
    EXPECT_EQ(points, again);
}

TEST(GamutData, CancelEndsTheComputationPromptly)
{
    auto item = Loaded(Icc("ghostscript/default_cmyk.icc"));
    item->SetGamutFailed(0);
    std::atomic<bool> done{false};
    ASSERT_TRUE(item->StartWorker([&done](CDisplayItem& i) {
        static_cast<CDisplayProfile&>(i).GetGamutData(nullptr, nullptr, nullptr, nullptr);
        done = true;
    }));
    EXPECT_FALSE(item->StartWorker([](CDisplayItem&) {}));
    // The computation has its token once it is under way.
    while (item->IsCancelled() && !done)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    item->TerminateWorker();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(item->IsWorkerRunning());
    EXPECT_TRUE(done.load());
    EXPECT_LT(seconds, quarel::test::TimeLimit(0.3));
    EXPECT_EQ(0, item->IsGamutFailed());
    // A CMYK boundary takes about a second: the cancel lands mid-way.
    EXPECT_EQ(0.0f, item->GetGamutVolume());
}

TEST(GamutData, EngineFailureMarksTheItem)
{
    // Named colours have no gamut solid: the engine's boundary call fails.
    Engine();
    CDisplayProfile item(Icc("colord/x11-colors.icc").string());
    item.Load();
    item.GetGamutData(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(1, item.IsGamutFailed());
    EXPECT_EQ(0.0f, item.GetGamutVolume());
    // Without an engine nothing is computed and nothing reported.
    CDisplayProfile orphan(Icc("sRGB.icc").string());
    SetViewerEngine(nullptr);
    orphan.GetGamutData(nullptr, nullptr, nullptr, nullptr);
    SetViewerEngine(&Engine());
    EXPECT_EQ(0, orphan.IsGamutFailed());
}

// Items are added, computed on their workers while this thread reads them,
// and removed (some while computing), as the object list does.
TEST(GamutData, AddComputeRemoveCycles)
{
    Engine();
    const fs::path paths[] = {Icc("sRGB.icc"), Icc("compatibleWithAdobeRGB1998.icc"), Icc("colord/ProPhotoRGB.icc")};
    for (int cycle = 0; cycle < 3; ++cycle) {
        std::vector<std::unique_ptr<CDisplayProfile>> items;
        for (const auto& p : paths) {
            items.push_back(Loaded(p));
            ASSERT_TRUE(items.back()->StartWorker([](CDisplayItem& i) {
                if (!i.IsRemoved())
                    static_cast<CDisplayProfile&>(i).GetGamutData(nullptr, nullptr, nullptr, nullptr);
            }));
        }
        // The list column and the drawables read while the workers write;
        // a call here while a worker computes gives out what is there.
        for (auto& item : items) {
            (void)item->GetGamutVolume();
            item->GetGamutData(nullptr, nullptr, nullptr, nullptr);
        }
        items[std::size_t(cycle)]->SetRemoved(1);
        items[std::size_t(cycle)]->TerminateWorker();
        items.clear(); // each destructor joins its worker
    }
}

} // namespace
