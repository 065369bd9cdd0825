// Readings looked at before a build: real measurements (FOGRA39L) pass;
// a block read as one colour, readings no instrument gives, unread patches
// and a list that does not fit the chart are found with their patches.
#include "tests/printer/model/Fogra39Data.h"
#include "tests/printer/model/PrintDocTestHost.h"

#include "core/ColorValue.h"
#include "printer/model/PrintProfileBuild.h"
#include "printer/model/ReadingCheck.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace printdoctest;

namespace {

std::vector<ColorValue> Devices(int count)
{
    std::vector<ColorValue> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        v[i].kind = ColorKind::Cmyk16;
        for (int c = 0; c < 4; ++c)
            ColorValueSet16(v[i], c, static_cast<std::uint16_t>((i * 977 + c * 131) % 65536));
    }
    return v;
}

std::vector<double> Readings(int count)
{
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        v.insert(v.end(), {20.0 + 0.2 * i, -30.0 + 0.3 * i, 40.0 - 0.25 * i});
    return v;
}

void SetReading(std::vector<double>& r, int patch, double L, double a, double b)
{
    r[3 * patch] = L;
    r[3 * patch + 1] = a;
    r[3 * patch + 2] = b;
}

} // namespace

TEST(ReadingCheck, FindsEachKindWithItsPatches)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<void(std::vector<ColorValue>&, std::vector<double>&, int&)> doctor;
        std::vector<ReadingFinding::Kind> kinds;
        std::vector<std::string> named;
    } cases[] = {
        {"clean", [](auto&, auto&, int&) {}, {}, {}},
        {"a constant block over different inks",
         [](auto&, auto& r, int&) {
             for (int i = 40; i < 70; ++i)
                 SetReading(r, i, 95.0, 0.5, -2.0);
         },
         {ReadingFinding::Identical},
         {"41-70"}},
        {"three alike are chance",
         [](auto&, auto& r, int&) {
             for (int i : {3, 50, 90})
                 SetReading(r, i, 50.0, 1.0, 1.0);
         },
         {},
         {}},
        {"the same ink printed several times reads the same",
         [](auto& d, auto& r, int&) {
             for (int i = 10; i < 20; ++i) {
                 d[i] = d[10];
                 SetReading(r, i, 88.0, 0.0, 3.0);
             }
         },
         {},
         {}},
        {"two separate blocks, in chart order",
         [](auto&, auto& r, int&) {
             for (int i : {80, 81, 82, 83, 95})
                 SetReading(r, i, 10.0, 0.0, 0.0);
             for (int i : {5, 6, 7, 8})
                 SetReading(r, i, 60.0, 2.0, 2.0);
         },
         {ReadingFinding::Identical, ReadingFinding::Identical},
         {"6-9", "81-84, 96"}},
        {"outside the instrument's range",
         [nan](auto&, auto& r, int&) {
             SetReading(r, 2, 101.0, 0.0, 0.0);
             SetReading(r, 3, -1.0, 0.0, 0.0);
             SetReading(r, 4, 50.0, 129.0, 0.0);
             SetReading(r, 5, 50.0, 0.0, -140.0);
             SetReading(r, 9, nan, 0.0, 0.0);
             SetReading(r, 10, 100.4, 0.0, 0.0); // a brightened paper still reads
         },
         {ReadingFinding::OutOfRange},
         {"3-6, 10"}},
        {"unread",
         [](auto&, auto& r, int&) {
             for (int i = 97; i < 100; ++i)
                 SetReading(r, i, -10000.0, -10000.0, -10000.0);
         },
         {ReadingFinding::Unread},
         {"98-100"}},
        {"fewer readings than patches", [](auto&, auto&, int& n) { n = 90; }, {ReadingFinding::CountMismatch}, {"91-100"}},
        {"more readings than patches", [](auto&, auto&, int& n) { n = 120; }, {ReadingFinding::CountMismatch}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto devices = Devices(100);
        auto readings = Readings(120);
        int count = 100;
        c.doctor(devices, readings, count);
        const auto found = ReadingCheck::Check(devices.data(), 100, readings.data(), count);
        ASSERT_EQ(found.size(), c.kinds.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, c.kinds[i]);
            EXPECT_EQ(PatchRangesText(found[i].patches), c.named[i]);
        }
        if (!found.empty() && found[0].kind == ReadingFinding::Identical && c.named[0] == "41-70") {
            EXPECT_EQ(found[0].lab[0], 95.0);
            EXPECT_EQ(found[0].lab[2], -2.0);
        }
        if (!found.empty() && found[0].kind == ReadingFinding::CountMismatch) {
            EXPECT_EQ(found[0].readings, count);
            EXPECT_EQ(found[0].expected, 100);
        }
    }
}

TEST(ReadingCheck, PatchListsStayShort)
{
    std::vector<int> every;
    for (int i = 0; i < 60; i += 2)
        every.push_back(i);
    EXPECT_EQ(PatchRangesText(every, 3), "1, 3, 5, ...");
    EXPECT_EQ(PatchRangesText({}), "");
    EXPECT_EQ(PatchRangesText({0, 1, 2}), "1-3");
}

// The document looks at what the next build takes: FOGRA39L's own
// measurements pass; the same with a third of them read as the strip
// reader's lead-in is found, with the patches named.
TEST(ReadingCheck, DocumentChecksTheReadingsTheBuildTakes)
{
    DocWithHost d;
    ASSERT_NO_FATAL_FAILURE(PrepareFogra(d.doc));
    EXPECT_TRUE(d.doc.CheckBuildReadings().empty());

    int count = 0;
    double* values = nullptr;
    d.doc.GetAcquiredColorData(&count, &values);
    ASSERT_EQ(count, 1617);
    for (int i = 1000; i < 1539; ++i) {
        values[3 * i] = 95.0;
        values[3 * i + 1] = 0.5;
        values[3 * i + 2] = -2.0;
    }
    const auto findings = d.doc.CheckBuildReadings();
    ASSERT_EQ(findings.color.size(), 1u);
    EXPECT_TRUE(findings.linear.empty());
    EXPECT_EQ(findings.color[0].kind, ReadingFinding::Identical);
    // Paper-white patches of the chart that read the same are no finding
    // of their own, but may join the block's list: all of it is named.
    EXPECT_GE(findings.color[0].patches.size(), 539u);
    EXPECT_NE(PatchRangesText(findings.color[0].patches).find("1001-1539"), std::string::npos);

    // Nothing is looked at for a device link: it takes no readings.
    d.doc.m_nProfileAction = kActionDeviceLink;
    EXPECT_TRUE(d.doc.CheckBuildReadings().empty());
}

// The line between a usable profile and a poor one: FOGRA39L's own readings
// build well under it, the same with a block read as one colour far over it.
TEST(ReadingCheck, PoorProfileLineSeparatesRightFromDoctoredReadings)
{
    const fs::path dir = quarel::test::MakeTempDir("poor-profile");
    for (const int doctored : {0, 300, 617}) {
        SCOPED_TRACE(doctored);
        DocWithHost d;
        ASSERT_NO_FATAL_FAILURE(PrepareFogra(d.doc));
        d.doc.m_nTableSize = 9;
        int count = 0;
        double* values = nullptr;
        d.doc.GetAcquiredColorData(&count, &values);
        for (int i = count - doctored; i < count; ++i) {
            values[3 * i] = 95.0;
            values[3 * i + 1] = 0.5;
            values[3 * i + 2] = -2.0;
        }
        PrintProfileBuildRequest request;
        request.path = dir / ("doctored " + std::to_string(doctored) + ".icm");
        const PrintProfileBuildResult r = RunPrintProfileBuild(d.doc, request, MakeCmsCancelToken(), nullptr);
        ASSERT_TRUE(r.outcome.IsDone()) << r.outcome.Reason();
        EXPECT_EQ(IsPoorProfile(r), doctored > 0) << ProfileReadingsAverageDeltaE(r.stats);
        if (doctored == 0)
            EXPECT_LT(ProfileReadingsAverageDeltaE(r.stats), kPoorProfileAverageDeltaE / 5);
        else
            EXPECT_GT(ProfileReadingsAverageDeltaE(r.stats), kPoorProfileAverageDeltaE * 2);
    }
}
