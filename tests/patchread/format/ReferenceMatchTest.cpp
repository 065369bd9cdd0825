// Reference matching on the installed characterisation data: FOGRA39L
// (IT8.7/4) on shuffled charts, TR002 (IT8.7/3) through the fixed
// placement, FOGRA29L (ECI 2002) on a short page, and the tolerance edge.

#include "patchread/format/PatchDataFile.h"
#include "patchread/format/ReferenceMatch.h"
#include "tests/patchread/format/PatchTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

namespace {

using namespace patchread;
using patchread::test::BuildCode;
using patchread::test::CmykContext;
using patchread::test::CmykPatch;
using patchread::test::LoadReference;
using patchread::test::ReferenceSet;

std::filesystem::path Installed(const char* name)
{
    return quarel::test::IccProfilesFreeDir() / name;
}

// A CGATS file of the sets given (CMYK columns optional).
std::string CgatsOf(const std::vector<ReferenceSet>& sets, bool withCmyk, const char* type)
{
    std::string text = "CGATS.17\nTARGET_TYPE " + std::string(type) + "\nNUMBER_OF_SETS " + std::to_string(sets.size()) +
                       "\nBEGIN_DATA_FORMAT\nSAMPLE_ID" + (withCmyk ? " CMYK_C CMYK_M CMYK_Y CMYK_K" : "") +
                       " LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    char line[200];
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const ReferenceSet& s = sets[i];
        if (withCmyk)
            std::snprintf(line, sizeof line, "%zu %.4f %.4f %.4f %.4f %.2f %.2f %.2f\n", i + 1, s.cmyk[0], s.cmyk[1],
                          s.cmyk[2], s.cmyk[3], s.lab[0], s.lab[1], s.lab[2]);
        else
            std::snprintf(line, sizeof line, "%zu %.2f %.2f %.2f\n", i + 1, s.lab[0], s.lab[1], s.lab[2]);
        text += line;
    }
    return text + "END_DATA\n";
}

class ReferenceMatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fogra39 = LoadReference("FOGRA39L.ti3");
        if (m_fogra39.size() != 1617)
            GTEST_SKIP() << "icc-profiles-free data not installed";
    }
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const
    {
        quarel::test::WriteWholeFile(m_dir / name, bytes);
        return m_dir / name;
    }
    // The page's chart: the reference sets' CMYK in a shuffled order.
    std::vector<ColorValue> ShuffledChart(const std::vector<ReferenceSet>& sets, std::vector<int>& order) const
    {
        order.resize(sets.size());
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(42));
        std::vector<ColorValue> chart;
        for (int set : order)
            chart.push_back(CmykPatch(sets[static_cast<std::size_t>(set)].cmyk));
        return chart;
    }
    std::vector<ReferenceSet> m_fogra39;
    std::filesystem::path m_dir = quarel::test::MakeTempDir("refmatch");
};

TEST(ReferenceOrder, PlacementTableIsAPermutationIntoTheExtendedChart)
{
    std::set<int> seen(ReferenceOrderIT873.begin(), ReferenceOrderIT873.end());
    EXPECT_EQ(seen.size(), 928u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 962);
    EXPECT_EQ(ReferenceOrderIT873[0], 664);
    EXPECT_EQ(ReferenceOrderIT873[17], 743);
    EXPECT_EQ(ReferenceOrderIT873[24], 736);
    EXPECT_EQ(ReferenceOrderIT873[613], 0);
    EXPECT_EQ(ReferenceOrderIT873[927], 594);
}

TEST_F(ReferenceMatch, Fogra39OnAShuffledIt874PageGivesEveryPatchItsOwnLab)
{
    std::vector<int> order;
    const std::vector<ColorValue> chart = ShuffledChart(m_fogra39, order);
    PatchFileContext context = CmykContext(1617, &chart);
    context.standardSet = StandardPatchSet::It874;
    std::vector<double> values;
    ASSERT_EQ(BuildCode(BuildReferenceValues(StandardPatchSet::It874, context, Installed("FOGRA39L.ti3"), values)), 1);
    ASSERT_EQ(values.size(), 3u * 1617);
    // Patches with the same CMYK share their sets in chart order, so compare
    // each patch with the sets of its own CMYK (values to 1/1000: lcms2's
    // parser rounds its last digit differently).
    auto key = [](const double* v, int n) {
        std::vector<long> k;
        for (int i = 0; i < n; ++i)
            k.push_back(std::lround(v[i] * 1000));
        return k;
    };
    std::map<std::vector<long>, std::multiset<std::vector<long>>> byInk;
    for (const ReferenceSet& s : m_fogra39)
        byInk[key(s.cmyk, 4)].insert(key(s.lab, 3));
    int exact = 0;
    for (int p = 0; p < 1617; ++p) {
        const ReferenceSet& own = m_fogra39[static_cast<std::size_t>(order[static_cast<std::size_t>(p)])];
        const std::vector<long> got = key(values.data() + 3 * p, 3);
        ASSERT_GT(byInk[key(own.cmyk, 4)].count(got), 0u) << "patch " << p;
        exact += got == key(own.lab, 3);
    }
    EXPECT_GT(exact, 1500);
    // The import takes the same path.
    std::vector<double> imported;
    ASSERT_TRUE(ImportPatchFile(context, Installed("FOGRA39L.ti3"), imported));
    EXPECT_EQ(imported, values);
}

TEST_F(ReferenceMatch, OneSetMovedByTwoHundredthsMatchesNothing)
{
    std::vector<int> order;
    const std::vector<ColorValue> chart = ShuffledChart(m_fogra39, order);
    PatchFileContext context = CmykContext(1617, &chart);
    context.standardSet = StandardPatchSet::It874;
    std::vector<ReferenceSet> moved = m_fogra39;
    // A set whose CMYK occurs once.
    std::size_t unique = 0;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        int same = 0;
        for (const ReferenceSet& s : moved)
            same += std::equal(s.cmyk, s.cmyk + 4, moved[i].cmyk);
        if (same == 1 && moved[i].cmyk[0] > 1) {
            unique = i;
            break;
        }
    }
    moved[unique].cmyk[0] += 0.02;
    std::vector<double> values;
    EXPECT_EQ(BuildCode(BuildReferenceValues(StandardPatchSet::It874, context, Write("moved.txt", CgatsOf(moved, true, "IT8.7/4")),
                                             values)),
              0);
    // Its patch stays unread; the others are matched.
    const auto at = std::find(order.begin(), order.end(), static_cast<int>(unique)) - order.begin();
    EXPECT_EQ(values[3 * static_cast<std::size_t>(at)], kUnreadValue);
    EXPECT_EQ(std::count(values.begin(), values.end(), kUnreadValue), 3);
    std::vector<double> kept = {1, 2, 3};
    EXPECT_FALSE(ImportPatchFile(context, Write("moved.txt", CgatsOf(moved, true, "IT8.7/4")), kept));
    EXPECT_EQ(kept, (std::vector<double>{1, 2, 3}));
}

TEST_F(ReferenceMatch, ToleranceIsOneHundredthOfAPercentStrictly)
{
    // Cyan 12.5 %: device values 8186..8198 match, 8185 and 8199 do not.
    struct Case
    {
        std::uint16_t cyan;
        int result;
    };
    const Case cases[] = {{8185, 0}, {8186, 1}, {8192, 1}, {8198, 1}, {8199, 0}};
    const std::vector<ReferenceSet> sets = {{{0, 0, 0, 0}, {95, 0, -2}}, {{12.5, 0, 0, 0}, {80, -10, -5}}};
    const auto file = Write("edge.txt", CgatsOf(sets, true, "IT8.7/4"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cyan);
        std::vector<ColorValue> chart(2);
        chart[0].kind = chart[1].kind = 2;
        ColorValueSet16(chart[1], 0, c.cyan);
        PatchFileContext context = CmykContext(2, &chart);
        std::vector<double> values;
        EXPECT_EQ(BuildCode(BuildReferenceValues(StandardPatchSet::It874, context, file, values)), c.result);
        EXPECT_EQ(values[3], c.result ? 80 : kUnreadValue);
    }
}

TEST_F(ReferenceMatch, Tr002WithoutCmykFillsTheExtendedChartByPlacement)
{
    const std::vector<ReferenceSet> tr002 = LoadReference("TR002.ti3", false);
    ASSERT_EQ(tr002.size(), 928u);
    const auto file = Write("tr002-lab.txt", CgatsOf(tr002, false, "IT8.7/3"));
    std::vector<ColorValue> chart(963);
    for (ColorValue& c : chart)
        c.kind = 2;
    PatchFileContext context = CmykContext(963, &chart);
    context.standardSet = StandardPatchSet::It873Extended;
    std::vector<double> values;
    ASSERT_EQ(BuildCode(BuildReferenceValues(StandardPatchSet::It873Extended, context, file, values)), 1);
    ASSERT_EQ(values.size(), 3u * 963);
    for (std::size_t j = 0; j < 928; ++j) {
        const int p = ReferenceOrderIT873[j];
        ASSERT_NEAR(values[3 * static_cast<std::size_t>(p)], tr002[j].lab[0], 1e-9) << j;
        ASSERT_NEAR(values[3 * static_cast<std::size_t>(p) + 2], tr002[j].lab[2], 1e-9) << j;
    }
    // The 35 positions no set reaches hold set 25's Lab (paper white).
    std::set<int> placed(ReferenceOrderIT873.begin(), ReferenceOrderIT873.end());
    for (int p = 0; p < 963; ++p)
        if (!placed.count(p)) {
            EXPECT_NEAR(values[3 * static_cast<std::size_t>(p)], tr002[25].lab[0], 1e-9) << p;
        }

    // A page of fewer patches keeps only the positions it has.
    PatchFileContext shorter = CmykContext(900, &chart);
    shorter.patchListCount = 900;
    EXPECT_EQ(BuildCode(BuildReferenceValues(StandardPatchSet::It873Extended, shorter, file, values)), 0);
    EXPECT_EQ(values.size(), 3u * 900);
}

TEST_F(ReferenceMatch, EciDataOnAShortPageAndFilesThatAreNoReference)
{
    const std::vector<ReferenceSet> fogra29 = LoadReference("FOGRA29L.ti3");
    ASSERT_EQ(fogra29.size(), 1485u);
    std::vector<ColorValue> chart;
    for (std::size_t i = 0; i < 1400; ++i)
        chart.push_back(CmykPatch(fogra29[i].cmyk));
    PatchFileContext context = CmykContext(1400, &chart);
    std::vector<double> values;
    EXPECT_EQ(BuildCode(BuildReferenceValues(StandardPatchSet::Eci2002, context, Installed("FOGRA29L.ti3"), values)), 0);
    EXPECT_EQ(values.size(), 3u * 1400);

    // A measured-patch file, a plain file and a page without patches: -1,
    // values untouched.
    const double lab[3] = {50, 0, 0};
    const auto measured = m_dir / "measured.tzpd";
    ASSERT_EQ(ExportPatchFile(CmykContext(1), lab, 1, measured), ExportResult::Written);
    std::vector<double> untouched = {7};
    for (const auto& path : {measured, Write("plain.txt", "50 0 0\n"), m_dir / "absent.txt"})
        EXPECT_EQ(BuildCode(BuildReferenceValues(StandardPatchSet::It874, context, path, untouched)), -1);
    EXPECT_EQ(BuildCode(BuildReferenceValues(StandardPatchSet::It874, CmykContext(1617), Installed("FOGRA39L.ti3"), untouched)),
              -1);
    EXPECT_EQ(untouched, std::vector<double>{7});
    // The importer goes on with a measured-patch file of the page.
    context.standardSet = StandardPatchSet::It874;
    const auto page = m_dir / "page.tzpd";
    ASSERT_EQ(ExportPatchFile(context, lab, 1, page), ExportResult::Written);
    ASSERT_TRUE(ImportPatchFile(context, page, values));
    ASSERT_EQ(values.size(), 3u * 1400);
    EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 3), (std::vector<double>{50, 0, 0}));
    EXPECT_FALSE(IsReadTriple(values.data() + 3));
}

} // namespace

namespace {

// The installed file's text with the Lab of the data line of sample id
// changed to L and a (columns counted from the end: L a b last).
std::string WithLabChanged(const char* name, int id, const char* L, const char* a)
{
    std::ifstream in(quarel::test::IccProfilesFreeDir() / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "\n" + std::to_string(id) + " ";
    const auto start = text.find(key, text.find("BEGIN_DATA\r\n")) + 1;
    const auto end = text.find('\n', start);
    std::istringstream fields(text.substr(start, end - start));
    std::vector<std::string> f((std::istream_iterator<std::string>(fields)), std::istream_iterator<std::string>());
    f[f.size() - 3] = L;
    f[f.size() - 2] = a;
    std::string line;
    for (const std::string& x : f)
        line += x + " ";
    line.back() = '\r';
    return text.replace(start, end - start, line);
}

} // namespace

// Readings out of every range a page keeps are stored as a measured-patch
// file's are, clamped, whether they land by matching or by placement.
TEST_F(ReferenceMatch, OutOfRangeLabIsClampedOnEveryPathLikeAMeasuredFile)
{
    // FOGRA39L with set 701 at L 2641, a -1746, imported onto a shuffled
    // IT8.7/4 page.
    std::vector<int> order;
    const std::vector<ColorValue> chart = ShuffledChart(m_fogra39, order);
    PatchFileContext it874 = CmykContext(1617, &chart);
    it874.standardSet = StandardPatchSet::It874;
    std::vector<double> values;
    ASSERT_TRUE(ImportPatchFile(it874, Write("fogra39-bad.ti3", WithLabChanged("FOGRA39L.ti3", 701, "2641", "-1746")),
                                values));
    ASSERT_EQ(values.size(), 3u * 1617);
    const auto at = std::find(order.begin(), order.end(), 700) - order.begin();
    EXPECT_EQ(values[3 * static_cast<std::size_t>(at)], 110);
    EXPECT_EQ(values[3 * static_cast<std::size_t>(at) + 1], -128);
    EXPECT_NEAR(values[3 * static_cast<std::size_t>(at) + 2], m_fogra39[700].lab[2], 1e-3);

    // TR002 by placement on the extended IT8.7/3 page: set 26 at L -5,
    // a 300; set 25 (paper white, also every unplaced position) at L 400.
    // Without CMYK columns nothing matches and placement takes over.
    std::vector<ReferenceSet> tr002 = LoadReference("TR002.ti3", false);
    ASSERT_EQ(tr002.size(), 928u);
    tr002[26].lab[0] = -5;
    tr002[26].lab[1] = 300;
    tr002[25].lab[0] = 400;
    std::vector<ColorValue> blank(963);
    for (ColorValue& c : blank)
        c.kind = 2;
    PatchFileContext it873 = CmykContext(963, &blank);
    it873.standardSet = StandardPatchSet::It873Extended;
    ASSERT_TRUE(ImportPatchFile(it873, Write("tr002-bad.txt", CgatsOf(tr002, false, "IT8.7/3")), values));
    ASSERT_EQ(values.size(), 3u * 963);
    const std::size_t p26 = static_cast<std::size_t>(ReferenceOrderIT873[26]);
    EXPECT_EQ(values[3 * p26], 0);
    EXPECT_EQ(values[3 * p26 + 1], 128);
    EXPECT_EQ(values[3 * static_cast<std::size_t>(ReferenceOrderIT873[25])], 110);
    for (std::size_t i = 0; i < values.size(); i += 3)
        ASSERT_TRUE(IsReadTriple(values.data() + i) && values[i] >= 0 && values[i] <= 110) << i / 3;
}
