// Printer profiles from press measurements (icc-profiles-free), one data set
// per chart: built through the engine from nine tenths of the patches, the
// tenth stored as unread and then scored through lcms2 from the saved
// profile (absolute colorimetric A2B against the measured Lab, dE2000).
// Patches of equal device values are held out together. The bounds sit a
// little above what the build reaches (bench/bench_printer_crossval.cpp
// gives all ten folds of all nine sets, next to colprof).

#include "tests/engine/PrinterBuildFixture.h"

#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>

using namespace printertest;

namespace {

struct Chart
{
    const char* set;
    std::int32_t level; // reference target
    int fold;           // of ten
    double averageBound, maximumBound;
};

const Chart kCharts[] = {
    {"FOGRA30L", 1002, 3, 0.055, 0.30}, // ECI 2002: 0.049 / 0.282
    {"FOGRA39L", 1003, 6, 0.110, 0.50}, // IT8.7/4: 0.093 / 0.348
    {"TR002", 1001, 3, 0.28, 1.45},     // IT8.7/3 extended: 0.243 / 1.335
    // Folds whose worst patches print the other inks over full black.
    {"FOGRA30L", 1002, 6, 0.075, 1.00}, // 0.061 / 0.752
    {"TR005", 1003, 5, 0.070, 0.85},    // IT8.7/4: 0.060 / 0.536
    {"FOGRA29L", 1002, 2, 0.080, 0.40}, // ECI 2002: 0.066 / 0.326
};

struct Reading
{
    std::array<double, 4> cmyk{}; // percent
    std::array<double, 3> lab{};
};

std::vector<Reading> ReadSet(const std::string& name)
{
    std::ifstream in(enginetest::IccDir() / (name + ".ti3"));
    std::vector<Reading> out;
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line == "BEGIN_DATA") {
            data = true;
            continue;
        }
        if (line == "END_DATA")
            data = false;
        if (!data || line.empty())
            continue;
        std::istringstream ss(line);
        std::string id;
        double x, y, z;
        Reading r;
        ss >> id >> r.cmyk[0] >> r.cmyk[1] >> r.cmyk[2] >> r.cmyk[3] >> x >> y >> z >> r.lab[0] >> r.lab[1] >> r.lab[2];
        out.push_back(r);
    }
    return out;
}

// Ten folds: groups of equal device values dealt out in a fixed shuffle.
std::vector<int> Folds(const std::vector<Reading>& readings)
{
    std::map<std::array<double, 4>, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < readings.size(); ++i)
        groups[readings[i].cmyk].push_back(i);
    std::vector<const std::vector<std::size_t>*> order;
    for (const auto& g : groups)
        order.push_back(&g.second);
    std::mt19937 rng(20270115u);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> fold(readings.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        for (std::size_t i : *order[k])
            fold[i] = int(k % 10);
    return fold;
}

class PrinterHeldOut : public ::testing::TestWithParam<Chart>
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("quarel-heldout-" + std::to_string(::getpid()) + "-" + GetParam().set);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

// A profile (ink limit 330 %, medium black) from a set's readings, the
// patches of fold held stored as unread (held < 0: none), saved as path.
void BuildFromSet(const char* name, std::int32_t level, const std::vector<Reading>& readings,
                  const std::vector<int>& fold, int held, std::int32_t tableSize, const fs::path& path)
{
    auto file = NewSession();
    auto model = NewModel(file.Get(), CmsSig("CMYK"), 4);
    auto pm = Query<ICmsPrinterModel>(model.Get(), IID_ICmsPrinterModel);
    auto ink = Query<ICmsInkParams>(model.Get(), IID_ICmsInkParams);
    auto build = Query<ICmsBuildParams>(model.Get(), IID_ICmsBuildParams);
    ASSERT_EQ(S_OK, ink->SetInkLimit(330));
    ASSERT_EQ(S_OK, ink->SetBlackGeneration(4, 0, nullptr));
    ASSERT_EQ(S_OK, build->SetTableSize(tableSize));
    CmsPtr<ICmsPatchSet> set;
    ASSERT_EQ(S_OK, level == 1001   ? pm->GetIt873Target(0, set.Out())
                    : level == 1002 ? pm->GetEci2002Target(0, set.Out())
                                    : pm->GetIt874Target(0, set.Out()));
    std::int32_t count = 0;
    ASSERT_EQ(S_OK, set->GetCount(&count));
    ASSERT_EQ(readings.size(), std::size_t(count)) << name;
    for (std::int32_t i = 0; i < count; ++i) {
        CmsPtr<ICmsPatch> patch;
        ASSERT_EQ(S_OK, set->GetPatch(i, patch.Out()));
        double unread[3] = {-10000, -10000, -10000};
        const bool out = fold[std::size_t(i)] == held;
        ASSERT_EQ(S_OK, patch->SetMeasuredLab(out ? unread : readings[std::size_t(i)].lab.data()));
    }
    CmsPtr<ICmsEditableProfile> profile;
    ASSERT_EQ(S_OK, file->CreatePrinterProfile(model.Get(), nullptr, profile.Out())) << CmsLastError();
    auto persist = Query<ICmsPersistFile>(profile.Get(), IID_ICmsPersistFile);
    ASSERT_EQ(S_OK, persist->Save(enginetest::U16(path).c_str(), TRUE));
}

TEST_P(PrinterHeldOut, ProfileStaysWithinItsBoundOnUnseenPatches)
{
    const Chart& c = GetParam();
    const std::vector<Reading> readings = ReadSet(c.set);
    ASSERT_FALSE(readings.empty()) << "icc-profiles-free is not installed";
    const std::vector<int> fold = Folds(readings);
    const fs::path path = m_dir / "profile.icc";
    ASSERT_NO_FATAL_FAILURE(BuildFromSet(c.set, c.level, readings, fold, c.fold, 17, path));

    LcmsProfile p(path);
    ASSERT_NE(nullptr, p.h);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(p.h, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(lab);
    ASSERT_NE(nullptr, x);
    std::vector<double> de;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (fold[i] != c.fold)
            continue;
        cmsCIELab got;
        cmsDoTransform(x, readings[i].cmyk.data(), &got, 1);
        const cmsCIELab want{readings[i].lab[0], readings[i].lab[1], readings[i].lab[2]};
        de.push_back(cmsCIE2000DeltaE(&got, &want, 1, 1, 1));
    }
    cmsDeleteTransform(x);
    ASSERT_GT(de.size(), readings.size() / 20);
    const double average = std::accumulate(de.begin(), de.end(), 0.0) / double(de.size());
    const double maximum = *std::max_element(de.begin(), de.end());
    std::printf("%s fold %d: %zu patches held out, dE2000 average %.3f, maximum %.3f\n", c.set, c.fold, de.size(),
                average, maximum);
    EXPECT_LE(average, c.averageBound);
    EXPECT_LE(maximum, c.maximumBound);
}

// A set's first row is named after it, a further one after its fold too.
INSTANTIATE_TEST_SUITE_P(Charts, PrinterHeldOut, ::testing::ValuesIn(kCharts), [](const auto& info) {
    const std::string set = info.param.set;
    for (std::size_t i = 0; i < info.index; ++i)
        if (set == kCharts[i].set)
            return set + "Fold" + std::to_string(info.param.fold);
    return set;
});

} // namespace

// Second differences of the colorimetric device table along the lines of a
// 33-point Lab grid whose three nodes the profile prints (its A2B brings
// them back within dE 1): the 99th percentile, in percent of ink.
double SeparationSecondDifferences(const fs::path& path)
{
    constexpr int g = 33;
    constexpr std::size_t total = std::size_t(g) * g * g;
    LcmsProfile p(path);
    if (!p.h)
        return 1e9;
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
    cmsHTRANSFORM back = cmsCreateTransform(labProfile, TYPE_Lab_DBL, p.h, TYPE_CMYK_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsHTRANSFORM fwd = cmsCreateTransform(p.h, TYPE_CMYK_DBL, labProfile, TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsCloseProfile(labProfile);
    if (!back || !fwd) {
        if (back)
            cmsDeleteTransform(back);
        if (fwd)
            cmsDeleteTransform(fwd);
        return 1e9;
    }
    std::vector<double> lab(total * 3), dev(total * 4), again(total * 3);
    for (std::size_t n = 0; n < total; ++n) {
        lab[n * 3] = 100.0 * double(n / (g * g)) / (g - 1);
        lab[n * 3 + 1] = -128.0 + 256.0 * double((n / g) % g) / (g - 1);
        lab[n * 3 + 2] = -128.0 + 256.0 * double(n % g) / (g - 1);
    }
    cmsDoTransform(back, lab.data(), dev.data(), cmsUInt32Number(total));
    cmsDoTransform(fwd, dev.data(), again.data(), cmsUInt32Number(total));
    cmsDeleteTransform(back);
    cmsDeleteTransform(fwd);
    std::vector<bool> printed(total);
    for (std::size_t n = 0; n < total; ++n) {
        const cmsCIELab a{lab[n * 3], lab[n * 3 + 1], lab[n * 3 + 2]};
        const cmsCIELab b{again[n * 3], again[n * 3 + 1], again[n * 3 + 2]};
        printed[n] = cmsDeltaE(&a, &b) < 1.0;
    }
    std::vector<double> d2;
    std::size_t stride = 1;
    for (int axis = 0; axis < 3; ++axis, stride *= g)
        for (std::size_t n = 0; n < total; ++n) {
            const std::size_t pos = (n / stride) % g;
            if (pos == 0 || pos == g - 1 || !printed[n - stride] || !printed[n] || !printed[n + stride])
                continue;
            for (std::size_t c = 0; c < 4; ++c)
                d2.push_back(std::fabs(dev[(n - stride) * 4 + c] - 2 * dev[n * 4 + c] + dev[(n + stride) * 4 + c]));
        }
    if (d2.empty())
        return 1e9;
    const std::size_t k = d2.size() * 99 / 100;
    std::nth_element(d2.begin(), d2.begin() + std::ptrdiff_t(k), d2.end());
    return d2[k];
}

// Where the gamut moves black off its curve (the dark end of uncoated
// papers, where another ink runs out or saturates) the device tables turn
// gently rather than at the one node where black must leave its curve.
TEST(PrinterSeparation, DeviceTablesTurnGentlyWhereTheGamutMovesBlack)
{
    struct Case
    {
        const char* set;
        std::int32_t level;
        double bound;
    };
    const Case cases[] = {
        {"FOGRA29L", 1002, 9.5},  // 7.91 (13.13 with black kept on its curve until it must leave)
        {"FOGRA30L", 1002, 10.3}, // 8.95 (13.97)
    };
    const fs::path dir = fs::temp_directory_path() / ("quarel-separation-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Case& c : cases) {
        const std::vector<Reading> readings = ReadSet(c.set);
        ASSERT_FALSE(readings.empty()) << "icc-profiles-free is not installed";
        const fs::path path = dir / (std::string(c.set) + ".icc");
        ASSERT_NO_FATAL_FAILURE(
            BuildFromSet(c.set, c.level, readings, std::vector<int>(readings.size(), 0), -1, 33, path));
        const double d2 = SeparationSecondDifferences(path);
        std::printf("%s: device table second differences, 99th percentile %.2f %%\n", c.set, d2);
        EXPECT_LE(d2, c.bound) << c.set;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
