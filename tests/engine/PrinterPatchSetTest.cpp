// Patch sets of the printer model: fixed contents per level (pinned by a
// hash), ink limits, what every set holds, the reference targets against the
// CGATS files they come from, and the linearisation step values.

#include "tests/engine/PrinterTestUtil.h"

#include <fstream>
#include <sstream>

using namespace printertest;
namespace fs = std::filesystem;
using enginetest::TaskPtr;

namespace {

// Patch sets come out of the printer model one patch at a time; Read flattens a set into a list of
// colours and a hash, and the tests judge those. ColorSet asks a newly made model for each set, so
// nothing carries over between levels or limits. The pinned hashes catch any change in the content
// or order of a set, while the separate property checks tell what a set must hold whatever its
// hash. The last test goes the other way: it feeds simulated readings into a set and examines the
// step values computed from them.
struct SetContents
{
    std::vector<ColorValue> colors;
    // The start value and the multiplier in Read are baked into the hashes of kLevels; a change to
    // either makes all of those numbers useless.
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a over channels and kind
};

// The hash runs on across patches, so the same colours in another order give another result.
SetContents Read(ICmsPatchSet* set)
{
    SetContents c;
    std::int32_t n = 0;
    EXPECT_EQ(S_OK, set->GetCount(&n));
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<ICmsPatch> patch;
        EXPECT_EQ(S_OK, set->GetPatch(i, patch.Out()));
        // Zeroed first, so bytes that GetSourceColor leaves unwritten cannot bring random stack
        // contents into the hash.
        ColorValue v{};
        EXPECT_EQ(S_OK, patch->GetSourceColor(&v));
        c.colors.push_back(v);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
        // The raw first 28 bytes are hashed, so moving fields within them changes every hash even
        // if the colours stay the same.
        for (std::size_t k = 0; k < 28; ++k) {
            c.hash ^= b[k];
            c.hash *= 1099511628211ull;
        }
    }
    return c;
}

// With hr given, the caller checks the result code itself; without it, a refusal shows only as an
// empty set.
CmsPtr<ICmsPatchSet> ColorSet(ICmsProfileFile* file, std::uint32_t space, int channels, std::int32_t level,
                              double limit, HRESULT* hr = nullptr)
{
    auto model = NewModel(file, space, channels);
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    CmsPtr<ICmsPatchSet> set;
    const PatchSetParams p = SetParams(level, limit);
    const HRESULT r = pm->GetColorTarget(&p, set.Out());
    if (hr)
        *hr = r;
    return set;
}

// The hash belongs to the 300 % set alone. At other limits only the general properties are
// checked.
struct Level
{
    std::uint32_t space;
    int channels;
    std::int32_t level;
    std::uint64_t hash; // of the set at 300 %
};

// CMYK has levels 1 to 7, RGB 1 to 3, and the sets with five to eight inks have one each.
// RefusesLevelsAndLimitsNotOffered asks for the next number up (8, 4 and 2), so a new level has to
// be entered here and moved there.
const Level kLevels[] = {
    {CmsSig("CMYK"), 4, 1, 0x49d3d4fb1d000565ull}, {CmsSig("CMYK"), 4, 2, 0x0537154eab7ebe77ull},
    {CmsSig("CMYK"), 4, 3, 0x8ebeeec1fd47175eull}, {CmsSig("CMYK"), 4, 4, 0x279a82d566591ff0ull},
    {CmsSig("CMYK"), 4, 5, 0x7545da352aa7952bull}, {CmsSig("CMYK"), 4, 6, 0x1928dcf5ab17a175ull},
    {CmsSig("CMYK"), 4, 7, 0x37f75522773827dfull}, {CmsSig("RGB "), 3, 1, 0x82282352302e1006ull},
    {CmsSig("RGB "), 3, 2, 0x4c123bb78aecaa11ull}, {CmsSig("RGB "), 3, 3, 0xb466c2556a9e933eull},
    {CmsSig("5CLR"), 5, 1, 0x8e6201e3b507bc14ull}, {CmsSig("6CLR"), 6, 1, 0x233bd744ecc841daull},
    {CmsSig("7CLR"), 7, 1, 0x4481037cfa03a1d1ull}, {CmsSig("8CLR"), 8, 1, 0x038b46da0d12f8a3ull},
};

TEST(PrinterPatchSet, LevelsAreFixedAndKeepTheInkLimit)
{
    auto file = NewSession();
    ASSERT_TRUE(file);
    for (const Level& l : kLevels) {
        SCOPED_TRACE(std::to_string(l.channels) + " channels, level " + std::to_string(l.level));
        const bool ink = l.space != CmsSig("RGB ");
        for (double limit : {300.0, 240.0, 400.0}) {
            // A limit above full ink on all channels is not offered: 400 is skipped for RGB, which
            // ends at 300, but kept for CMYK, where it is exactly the maximum.
            if (limit > 100.0 * l.channels)
                continue;
            auto set = ColorSet(file.Get(), l.space, l.channels, l.level, limit);
            ASSERT_TRUE(set);
            const SetContents c = Read(set.Get());
            EXPECT_GT(c.colors.size(), std::size_t(100));
            if (limit == 300.0) {
                // On a mismatch the new hash is printed in hexadecimal, the form the table uses.
                EXPECT_EQ(l.hash, c.hash) << std::hex << c.hash;
                // The same arguments give the same set.
                EXPECT_EQ(c.hash, Read(ColorSet(file.Get(), l.space, l.channels, l.level, limit).Get()).hash);
            }
            bool paper = false, neutralRamp = false;
            std::vector<bool> solid(std::size_t(l.channels), false);
            bool overprint = false;
            int nearNeutral = 0;
            for (const ColorValue& v : c.colors) {
                auto d = DeviceValues(v, l.channels);
                // RGB is turned into ink-like amounts, so white (1, 1, 1) becomes 0, 0, 0 and the
                // checks for paper, solids and overprints below work for both kinds of printer.
                if (!ink)
                    for (double& x : d)
                        x = 1.0 - x;
                double sum = 0;
                int full = 0, used = 0;
                for (int i = 0; i < l.channels; ++i) {
                    sum += d[std::size_t(i)];
                    // The small margins absorb 16-bit rounding: above 0.999 a channel counts as
                    // full, above 0.001 as used.
                    full += d[std::size_t(i)] > 0.999 ? 1 : 0;
                    used += d[std::size_t(i)] > 0.001 ? 1 : 0;
                }
                if (ink) {
                    EXPECT_LE(sum, limit / 100 + 1e-6);
                }
                paper = paper || used == 0;
                // A solid counts only when it is printed alone: one channel used, and that one
                // full. Full cyan with a little black proves nothing about cyan.
                if (used == 1 && full == 1)
                    for (int i = 0; i < l.channels; ++i)
                        if (d[std::size_t(i)] > 0.999)
                            solid[std::size_t(i)] = true;
                overprint = overprint || full >= 2;
                // Near neutral means the second and third channels at 85 % of the first, such as
                // 0.40, 0.34, 0.34. The lower bound of 0.05 keeps paper out, since three zeros
                // would fit the ratio too. Further channels such as black are ignored.
                if (d[0] > 0.05 && std::fabs(d[1] - 0.85 * d[0]) < 0.01 && std::fabs(d[2] - 0.85 * d[0]) < 0.01)
                    ++nearNeutral;
            }
            neutralRamp = nearNeutral >= 5;
            EXPECT_TRUE(paper);
            for (int i = 0; i < l.channels; ++i)
                EXPECT_TRUE(solid[std::size_t(i)]) << "solid of channel " << i;
            EXPECT_TRUE(overprint);
            EXPECT_TRUE(neutralRamp);
        }
    }
}

TEST(PrinterPatchSet, RefusesLevelsAndLimitsNotOffered)
{
    auto file = NewSession();
    HRESULT hr = S_OK;
    ColorSet(file.Get(), CmsSig("CMYK"), 4, 8, 300, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_FALSE(CmsLastError().empty());
    ColorSet(file.Get(), CmsSig("RGB "), 3, 4, 300, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    ColorSet(file.Get(), CmsSig("6CLR"), 6, 2, 300, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    // 90 is less than one solid ink, and the 410 below is more than four inks can add up to.
    ColorSet(file.Get(), CmsSig("CMYK"), 4, 1, 90, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    ColorSet(file.Get(), CmsSig("CMYK"), 4, 1, 410, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    auto model = NewModel(file.Get(), CmsSig("CMYK"), 4);
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    CmsPtr<ICmsPatchSet> set;
    EXPECT_EQ(E_POINTER, pm->GetColorTarget(nullptr, set.Out()));
    const PatchSetParams p = SetParams(1, 300);
    EXPECT_EQ(E_POINTER, pm->GetColorTarget(&p, nullptr));
    // Printer models exist for the printer spaces only.
    PrinterModelParams mp = ModelParams(CmsSig("Lab "), 3);
    CmsPtr<ICmsUnknown> bad;
    EXPECT_EQ(E_INVALIDARG, file->CreatePrinterModel(&mp, bad.Out()));
    // The space is valid here but the channel count contradicts it, so the two have to be checked
    // together.
    mp = ModelParams(CmsSig("CMYK"), 5);
    EXPECT_EQ(E_INVALIDARG, file->CreatePrinterModel(&mp, bad.Out()));
    EXPECT_EQ(E_POINTER, file->CreatePrinterModel(nullptr, bad.Out()));
    // RGB models have no reference targets.
    auto rgb = NewModel(file.Get(), CmsSig("RGB "), 3);
    auto rpm = Query<ICmsPrinterModel>(rgb.Get(), IID_ICmsPrinterModel);
    EXPECT_EQ(E_FAIL, rpm->GetIt874Target(0, set.Out()));
}

// Reads the ink columns of the data block and ignores whatever follows them in a row. A missing
// file gives no rows, which the caller's count check reports.
std::vector<std::array<int, 4>> CgatsCmyk(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    bool data = false;
    std::vector<std::array<int, 4>> rows;
    while (std::getline(in, line)) {
        // Files with Windows line ends leave a carriage return on the line, and the exact
        // comparison with BEGIN_DATA would then never match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "BEGIN_DATA") {
            data = true;
            continue;
        }
        if (line.rfind("END_DATA", 0) == 0 && line != "END_DATA_FORMAT") {
            data = false;
            continue;
        }
        if (!data || line.empty())
            continue;
        std::istringstream ss(line);
        std::string id;
        double c, m, y, k;
        ss >> id >> c >> m >> y >> k;
        // The fraction is cut off, so the comparison relies on targets given in whole percent.
        rows.push_back({int(c), int(m), int(y), int(k)});
    }
    return rows;
}

TEST(PrinterPatchSet, ReferenceTargetsMatchTheirFiles)
{
    auto file = NewSession();
    auto model = NewModel(file.Get(), CmsSig("CMYK"), 4);
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    ASSERT_TRUE(pm);
    // Pointers to members let one loop run the three getters, each with its file and its expected
    // number of patches.
    const struct
    {
        HRESULT (ICmsPrinterModel::*get)(std::int32_t, ICmsPatchSet**);
        const char* file;
        std::size_t count;
    } sets[] = {{&ICmsPrinterModel::GetIt873Target, "TR002.ti3", 928},
                {&ICmsPrinterModel::GetEci2002Target, "FOGRA29L.ti3", 1485},
                {&ICmsPrinterModel::GetIt874Target, "FOGRA39L.ti3", 1617}};
    for (const auto& s : sets) {
        SCOPED_TRACE(s.file);
        // The scramble flag never reorders them.
        ASSERT_EQ(S_OK, pm->SetScrambleFlag(1));
        CmsPtr<ICmsPatchSet> set;
        ASSERT_EQ(S_OK, (pm.Get()->*s.get)(0, set.Out()));
        const SetContents c = Read(set.Get());
        ASSERT_EQ(s.count, c.colors.size());
        const auto rows = CgatsCmyk(enginetest::IccDir() / s.file);
        // Both counts are asserted before the loop, so an index valid for the rows is valid for
        // the colours as well.
        ASSERT_EQ(s.count, rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto d = DeviceValues(c.colors[i], 4);
            // Half a 16-bit step is the largest error that correct rounding can leave: 3 % is
            // 1966.05 steps and is stored as 1966.
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(rows[i][std::size_t(k)] / 100.0, d[std::size_t(k)], 0.5 / 65535) << "patch " << i;
        }
    }
    // The same levels through slot 6.
    CmsPtr<ICmsPatchSet> viaLevel;
    // Level 1003 must give as many patches as GetIt874Target. The limit is 400, full ink on all
    // four channels.
    const PatchSetParams p = SetParams(1003, 400);
    ASSERT_EQ(S_OK, pm->GetColorTarget(&p, viaLevel.Out()));
    std::int32_t n = 0;
    viaLevel->GetCount(&n);
    EXPECT_EQ(1617, n);
}

TEST(PrinterPatchSet, StepValuesAccumulateAndUnreadPatchesRepeat)
{
    auto file = NewSession();
    auto model = NewModel(file.Get(), CmsSig("CMYK"), 4);
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    // Four channels of 11 steps make 44 patches; step j of channel ch is at ch * 11 + j, which the
    // indices below rely on.
    const std::int32_t steps = 11;
    CmsPtr<ICmsPatchSet> set;
    ASSERT_EQ(S_OK, pm->GetLinearizationTarget(&steps, set.Out()));
    SyntheticPrinter printer(4, false, 21);
    // Step 4 of cyan stays unread; a reading with NaN or beyond 128 counts
    // as unread as well.
    MeasureSet(set.Get(), printer, [](std::int32_t i) { return i == 4; });
    {
        CmsPtr<ICmsPatch> patch;
        // This has to follow MeasureSet, so that the bad reading replaces a good one. Patch 7 is
        // still in cyan, which covers indices 0 to 10.
        ASSERT_EQ(S_OK, set->GetPatch(7, patch.Out()));
        const double bad[3] = {50, std::nan(""), 0};
        ASSERT_EQ(S_OK, patch->SetMeasuredLab(bad));
    }
    std::int32_t n = 0;
    double* values = nullptr;
    ASSERT_EQ(S_OK, set->GetStepValues(0, 44, &n, &values));
    // The array belongs to the caller, and the holder releases it even when an assertion leaves
    // the test early.
    TaskPtr<double> hold(values);
    ASSERT_EQ(44, n);
    for (int ch = 0; ch < 4; ++ch) {
        // Each channel starts again at 0 on its first step, and the values then add up along the
        // ramp, so they may stay level but never fall.
        EXPECT_EQ(0.0, values[ch * 11]);
        for (int j = 1; j < 11; ++j)
            EXPECT_GE(values[ch * 11 + j], values[ch * 11 + j - 1]);
        EXPECT_GT(values[ch * 11 + 10], 20.0);
    }
    // An unread patch takes the value of the step before it: 4 repeats 3, and 7 repeats 6. The
    // ramp stays monotonic and later steps continue from there.
    EXPECT_EQ(values[3], values[4]);
    EXPECT_EQ(values[6], values[7]);
    // A part of the set, and requests past its end.
    double* part = nullptr;
    // Start 11 with count 11 is the second channel. Its values must match the full request
    // exactly, so they cannot depend on where a request begins.
    ASSERT_EQ(S_OK, set->GetStepValues(11, 11, &n, &part));
    TaskPtr<double> holdPart(part);
    ASSERT_EQ(11, n);
    for (int j = 0; j < 11; ++j)
        EXPECT_EQ(values[11 + j], part[j]);
    double* tail = nullptr;
    // Patches 40 to 49 are asked for but the set ends at 43, so four values come back and the call
    // still succeeds. A negative start, in contrast, is refused.
    ASSERT_EQ(S_OK, set->GetStepValues(40, 10, &n, &tail));
    TaskPtr<double> holdTail(tail);
    EXPECT_EQ(4, n);
    EXPECT_EQ(E_INVALIDARG, set->GetStepValues(-1, 3, &n, &tail));
    EXPECT_EQ(E_POINTER, set->GetStepValues(0, 3, nullptr, &tail));
    CmsPtr<ICmsPatch> none;
    EXPECT_EQ(E_INVALIDARG, set->GetPatch(44, none.Out()));
}

} // namespace
