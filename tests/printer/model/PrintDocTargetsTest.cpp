// The document's target charts built from the engine's patch sets: shuffled
// values come back in order, reference targets keep theirs, measurements
// reach the set, and every instrument's chart lays out.
#include "tests/printer/model/PrintDocTestHost.h"

#include "core/PatchSetHelpers.h"
#include "core/PatchShuffle.h"
#include "engine/CmsError.h"
#include "engine/CmsPrinterTypes.h"
#include "instruments/InstrumentIds.h"
#include "printer/chart/PatchChart.h"
#include "printer/chart/StripPatchChart.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace printdoctest;

namespace {

// The device values printed for each patch, in patch order, read through
// the measuring drivers' view of the chart.
std::vector<double> PrintedValues(const CPatchChart& chart)
{
    // What a sheet's rendering prepares first.
    if (!chart.GetPatchSet()->HasDeviceValues() && !chart.GetPatchSet()->BuildDeviceValues(chart.GetScrambled()))
        ADD_FAILURE() << "no device values";
    // The count covers grid slots, so padding patches are included: 988 for a chart that carries
    // 928 real patches.
    const int n = chart.GetPatchCount(false);
    const int channels = chart.GetChannels();
    // Entries start at -1, which no byte read from a pixel can equal. A patch that is skipped
    // below therefore also shows up as a mismatch when the caller compares lists.
    std::vector<double> out(std::size_t(n) * std::size_t(channels), -1);
    for (int i = 0; i < n; ++i) {
        ChartGridPosition p;
        // The buffer has room for 16 one-byte channels. The widest chart read through this helper
        // has 8, and a chart with more than 16 would need a larger buffer, because the loop below
        // indexes it by channel.
        std::uint8_t pixel[16] = {};
        // Two lookups turn a patch number into its ink values: the chart gives page, column and
        // row, then the patch set gives the bytes at that position. Going through the chart's
        // numbering makes the result follow the order in which an instrument's readings are
        // numbered.
        if (!chart.GetGridPosition(i, p) || !chart.GetPatchSet()->GetPatchValue(p.page, p.column, p.row, pixel)) {
            ADD_FAILURE() << "patch " << i << " has no slot";
            continue;
        }
        for (int k = 0; k < channels; ++k)
            out[std::size_t(i) * std::size_t(channels) + std::size_t(k)] = pixel[k];
    }
    return out;
}

// The set's values in reference order at 8 bits, as the chart prints them.
std::vector<double> ReferenceValues(CProofPrintDocCore& doc, int* count)
{
    // The set comes from the document, not from the chart, so the comparison is between two
    // separate routes to the same target.
    CmsPtr<ICmsPatchSet> set;
    EXPECT_EQ(S_OK, doc.GetColorTarget(set.Out()));
    std::int32_t n = 0;
    double* raw = nullptr;
    EXPECT_EQ(S_OK, ReadPatchSetValues(set.Get(), &n, nullptr, &raw, 0, 0));
    // The reader hands back a new array through a raw pointer. Taking ownership at once frees it
    // on return.
    std::unique_ptr<double[]> values(raw);
    *count = n;
    // Four values per patch are assumed here, so the helper fits CMYK documents and would misread
    // a target with another channel count.
    std::vector<double> out(std::size_t(n) * 4);
    // The cast truncates instead of rounding: 0.5 becomes 127.5 and then 127. The tests compare
    // for exact equality, so rounding here would make correct charts differ by one level.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int>(values[i] * 255.0);
    return out;
}

// Counts differing channel values, not patches, so one wrong CMYK patch can add up to 4. Lists of
// unequal length give -1, which fails both kinds of check the tests make: equal to 0, and greater
// than half the count.
int Mismatches(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return -1;
    int bad = 0;
    // Exact comparison of doubles works because both lists hold whole numbers from 0 to 255, apart
    // from the -1 that marks an unread patch.
    for (std::size_t i = 0; i < a.size(); ++i)
        bad += a[i] != b[i];
    return bad;
}

struct CmykDoc : DocWithHost
{
    // The settings are written straight to the document's fields before any target is built, since
    // the build reads them. Tests that need another paper size change the media field after
    // construction and before the build.
    CmykDoc(int level, int device, int scramble)
    {
        doc.m_nProfileAction = kActionNewProfile;
        doc.m_nPrinterType = PT_CMYKPrinter;
        doc.m_nPatchSetLevel = level;
        doc.m_nSpectroDevice = device;
        doc.m_bScrambleColor = scramble;
    }
};

} // namespace

// The shuffle is proved from both sides: the printed list must first differ widely from the
// reference list, then equal it exactly once unshuffled. Checking only the second half would let a
// shuffle that does nothing pass.
TEST(PrintDocTargets, ScrambledChartUnscramblesToTheDeviceList)
{
    CmykDoc d(1, 20, 1);
    CPatchChart* chart = nullptr;
    ASSERT_EQ(S_OK, d.doc.BuildColorTarget(&chart)) << CmsLastError();
    ASSERT_NE(chart, nullptr);
    // The document keeps the chart it has just built, and the caller receives a pointer to that
    // same object. The cast brings both pointers to the same base type before they are compared.
    EXPECT_EQ(d.doc.GetColorChart(), static_cast<IPrintTargetChart*>(chart));
    int count = 0;
    const std::vector<double> reference = ReferenceValues(d.doc, &count);
    // A tiny or empty target would let the order checks below pass with little to compare.
    ASSERT_GT(count, 100);
    // Equal counts mean this instrument's grid adds no padding, so the two lists can be compared
    // without extending the reference.
    ASSERT_EQ(chart->GetPatchCount(false), count);
    EXPECT_EQ(d.doc.GetPatchCount(0, false), count);
    std::vector<double> printed = PrintedValues(*chart);
    // Printed shuffled, and back in order once unshuffled.
    EXPECT_GT(Mismatches(printed, reference), count / 2);
    // The list is reordered in place, four values at a time, so a patch's inks stay together.
    UnscramblePatchValues(printed.data(), count, 4);
    EXPECT_EQ(Mismatches(printed, reference), 0);
    EXPECT_EQ(chart->GetInfoValue(7), "Yes");
    EXPECT_EQ(chart->GetInfoValue(6), std::to_string(count));
    // The chart's own flag reads false although the comparison above found its patches shuffled.
    // The flag therefore can't be used to tell whether the printed order differs from the
    // reference order.
    EXPECT_FALSE(chart->GetScrambled());
}

TEST(PrintDocTargets, ReferenceTargetsStayInReferenceOrder)
{
    // ECI and IT8.7/4 are never shuffled; IT8.7/3 Extended is when asked.
    const struct
    {
        // The patches column is what the engine's set holds and slots is what the chart lays out.
        // They differ where the grid is padded: 26 columns of 38 rows make 988 slots for 928
        // patches, leaving 60 white ones.
        int level, device, media, patches, slots;
        bool shuffled;
        const char* shown;
    } cases[] = {{CmsPatchLevel::Eci2002, 20, kMediaLetter, 1485, 1485, false, "1485"},
                 {CmsPatchLevel::It874, 20, kMediaLetter, 1617, 1617, false, "1617"},
                 {CmsPatchLevel::It873Extended, 20, kMediaLetter, 928, 928, true, "928"},
                 // The Rovak pads IT8.7/3 Extended with white to its grid.
                 {CmsPatchLevel::It873Extended, 24, kMediaLetter, 928, 988, true, "928"},
                 {CmsPatchLevel::It873Extended, 24, kMediaTabloid, 928, 988, true, "928"}};
    for (const auto& c : cases) {
        // Shuffling is requested in each case, so the rows marked false show that the request is
        // ignored for those targets.
        CmykDoc d(c.level, c.device, 1);
        d.doc.m_nColorMedia = c.media;
        CPatchChart* chart = nullptr;
        ASSERT_EQ(S_OK, d.doc.BuildColorTarget(&chart)) << c.level << " " << CmsLastError();
        int count = 0;
        std::vector<double> reference = ReferenceValues(d.doc, &count);
        ASSERT_EQ(count, c.patches);
        ASSERT_EQ(chart->GetPatchCount(false), c.slots) << c.level << " " << c.device;
        // White means no ink in CMYK, so the reference is extended with zeros. For 928 patches in
        // 988 slots that adds 60 patches, or 240 values; where the counts agree nothing is added.
        reference.resize(std::size_t(c.slots) * 4, 0.0);
        std::vector<double> printed = PrintedValues(*chart);
        if (c.shuffled) {
            EXPECT_GT(Mismatches(printed, reference), count / 2);
            // The patch count is passed, not the slot count. Padding lies behind the shuffled
            // patches and takes no part in the shuffle, so unshuffling all 988 slots would apply a
            // different order and spoil the comparison.
            UnscramblePatchValues(printed.data(), count, 4);
        }
        EXPECT_EQ(Mismatches(printed, reference), 0) << c.level << " " << c.device;
        EXPECT_EQ(chart->GetInfoValue(7), "Yes");
        EXPECT_EQ(chart->GetInfoKey(6), "Patches");
        // The printed label gives the real patches and leaves the padding out: 928, even where the
        // grid has 988 slots.
        EXPECT_EQ(chart->GetInfoValue(6), c.shown);
        if (c.device == 24 && c.media == kMediaTabloid) {
            EXPECT_EQ(chart->GetPageCount(), 1);
            EXPECT_EQ(chart->GetPatchRowsOnPage(0), 38);
            EXPECT_EQ(chart->GetColumnsOnPage(0), 26);
        }
    }
}

// A document created without a host must report a failed outcome with a readable reason, not crash
// or claim success.
TEST(PrintDocTargets, ReloadingPatchesWithoutAnEngineFailsWithTheEnginesReason)
{
    CProofPrintDocCore doc(nullptr);
    const COutcome reloaded = doc.ReloadColorPatches();
    EXPECT_TRUE(reloaded.IsFailed());
    EXPECT_EQ("the session has no colour engine", reloaded.Reason());
    // Starting at -1 shows that the getter really writes the 0. The two null arguments show that a
    // caller may ask for the count alone.
    int count = -1;
    doc.GetColorPatches(&count, nullptr, nullptr);
    EXPECT_EQ(0, count);
}

TEST(PrintDocTargets, MeasurementsOfAScrambledTargetReachTheSetInItsOrder)
{
    CmykDoc d(1, 20, 1);
    CProofPrintDocCore& doc = d.doc;
    // Reloading fills the patch list and also leaves a colour chart in the document, which is why
    // no separate build is needed before the chart is fetched below.
    ASSERT_TRUE(doc.ReloadColorPatches());
    int count = 0;
    std::uint32_t space = 0;
    ColorValue* records = nullptr;
    doc.GetColorPatches(&count, &space, &records);
    ASSERT_GT(count, 0);
    // The list is in chart order: the chart prints the same patches.
    const auto* chart = dynamic_cast<const CPatchChart*>(doc.GetColorChart());
    ASSERT_NE(chart, nullptr);
    const std::vector<double> printed = PrintedValues(*chart);
    // Dividing by 257 maps 16 bits onto 8, as 65535 / 257 = 255. A difference of one level is
    // allowed for rounding, and the step of 37 takes samples through the list instead of testing
    // each patch.
    for (int i = 0; i < count; i += 37)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(ColorValueGet16(records[i], k) / 257.0, printed[std::size_t(i) * 4 + k], 1.0) << i;

    // A measured block holds three doubles per patch, hence the loop to 3 * count. It must come
    // from the document's allocator, and it is handed to the document below, so this test does not
    // free it.
    double* lab = CProofPrintDocCore::AllocMeasured(count);
    for (int i = 0; i < 3 * count; ++i)
        lab[i] = 50;
    doc.SetAcquiredColorData(count, lab);
    EXPECT_EQ(S_OK, doc.PushColorDataToEngine()) << CmsLastError();

    // The same list in reference order does not match the shuffled set.
    CmsPtr<ICmsPatchSet> set;
    ASSERT_EQ(S_OK, doc.GetColorTarget(set.Out()));
    std::int32_t n = 0;
    ColorValue* plain = nullptr;
    ASSERT_EQ(S_OK, ReadPatchSetColors(set.Get(), &n, nullptr, &plain, 0, 0));
    // Unlike the list from the document's getter, this array belongs to the caller and has to be
    // freed here.
    std::unique_ptr<ColorValue[]> owned(plain);
    EXPECT_TRUE(FAILED(VerifyPatchSetColors(set.Get(), n, space, plain, 2.0, 1, 1)));

    // A measured list of another count is left out, and that is no failure.
    double* shorter = CProofPrintDocCore::AllocMeasured(count - 1);
    for (int i = 0; i < 3 * (count - 1); ++i)
        shorter[i] = 50;
    // One patch fewer is enough to make the counts disagree. Both push calls below still have to
    // return S_OK.
    doc.SetAcquiredColorData(count - 1, shorter);
    EXPECT_EQ(S_OK, doc.PushColorDataToEngine());
    EXPECT_EQ(S_OK, doc.PushMeasurementsToEngine());
}

// Both kinds of chart are built in one document for each listed instrument, so the test also shows
// that the linearization chart can be built while a colour chart is already held.
TEST(PrintDocTargets, EveryInstrumentsChartsBuildAndLayOut)
{
    for (int device : ChartDeviceIds()) {
        CmykDoc d(1, device, 1);
        ChartDeviceSettings settings;
        ASSERT_TRUE(GetChartDeviceSettings(device, settings));
        for (const bool linear : {false, true}) {
            CPatchChart* chart = nullptr;
            const HRESULT hr = linear ? d.doc.BuildLinearizationTarget(&chart) : d.doc.BuildColorTarget(&chart);
            ASSERT_EQ(S_OK, hr) << device << " " << linear << " " << CmsLastError();
            ASSERT_NE(chart, nullptr);
            // The document holds the two charts separately, and each build must fill its own
            // place.
            EXPECT_EQ(static_cast<IPrintTargetChart*>(chart), linear ? d.doc.GetLinearChart() : d.doc.GetColorChart());
            EXPECT_GT(chart->GetPageCount(), 0) << device;
            EXPECT_GT(chart->GetPatchCount(false), 0) << device;
            EXPECT_EQ(chart->GetColorType(), 7);
            EXPECT_EQ(chart->GetInfoValue(4), settings.shortName);
            EXPECT_EQ(chart->GetInfoValue(0), "QuarelPROFILER 4.8.0");
            EXPECT_FALSE(chart->GetInfoValue(5).empty()) << device;
            EXPECT_EQ(chart->GetInfoValue(3), "No");
            auto* strip = dynamic_cast<CStripPatchChart*>(chart);
            // The check works in both directions: the strip layout must appear for this instrument
            // and must not appear for any other in the list.
            EXPECT_EQ(strip != nullptr, device == kInstrumentThrum) << device;
            if (strip) {
                EXPECT_EQ(strip->GetTargetKind(), linear ? 3 : 2);
            }
        }
    }
}

TEST(PrintDocTargets, PaperPatchSizesAndRebuilds)
{
    const struct
    {
        int device, level, media;
        // A patch size of -1 is left unchecked, as is a placement of -1 further down. A margin of
        // 0 is a real expectation, so the test for margins uses >= 0 while the one for patch size
        // uses > 0.
        double patch;
        double margins[4]; // left, right, top, bottom; -1 unchecked
        int placement;
    } cases[] = {
        {1, CmsPatchLevel::Eci2002, kMediaA4, 5.5, {6.35, 6.35, 6.35, 10.0}, 0},
        {1, CmsPatchLevel::Eci2002, kMediaLetter, 5.75, {6.35, 6.35, 6.35, 10.0}, 0},
        {2, CmsPatchLevel::Eci2002, kMediaA3, 5.75, {-1, -1, -1, -1}, 0},
        {3, CmsPatchLevel::It874, kMediaLetter, 6, {6.35, 6.35, 6.35, 10.0}, -1},
        {2, CmsPatchLevel::It873Extended, kMediaCustomA, 6.875, {0, 0, 0, 0}, -1},
        {20, 1, kMediaCustomB, -1, {0, 0, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        CmykDoc d(c.level, c.device, 0);
        d.doc.m_nColorMedia = c.media;
        // Both custom sizes are filled in for each case, but they matter only where the media
        // value selects one of them.
        d.doc.m_customSizeA[0] = 11;
        d.doc.m_customSizeA[1] = 17;
        d.doc.m_customSizeB[0] = 8;
        d.doc.m_customSizeB[1] = 12;
        CPatchChart* chart = nullptr;
        ASSERT_EQ(S_OK, d.doc.BuildColorTarget(&chart)) << c.device << " " << c.media << " " << CmsLastError();
        double w = 0, h = 0;
        ASSERT_TRUE(chart->GetPatchSize(&w, &h));
        if (c.patch > 0) {
            EXPECT_NEAR(w, c.patch, 0.18) << c.device << " " << c.media;
        }
        double m[4];
        chart->GetPaperMargins(&m[0], &m[1], &m[2], &m[3]);
        for (int k = 0; k < 4; ++k) {
            if (c.margins[k] >= 0) {
                EXPECT_NEAR(m[k], c.margins[k], 0.18) << c.device << " " << c.media << " " << k;
            }
        }
        if (c.placement >= 0) {
            EXPECT_EQ(chart->GetInfoPlacement(), c.placement);
        }
        if (c.media == kMediaCustomA || c.media == kMediaCustomB) {
            // The expected size comes from the document's own getter, not from the numbers set
            // above, because it converts to millimetres and the chart's paper size has to agree
            // with that.
            double custom[2];
            if (c.media == kMediaCustomA)
                d.doc.GetCustomSizeA(custom);
            else
                d.doc.GetCustomSizeB(custom);
            double pw = 0, ph = 0;
            ASSERT_TRUE(chart->GetPaperSize(&pw, &ph));
            EXPECT_NEAR(pw, custom[0], 0.5);
            EXPECT_NEAR(ph, custom[1], 0.5);
            // The label rounds to whole millimetres, so a paper of 279.4 by 431.8 reads "279 x
            // 432".
            EXPECT_EQ(chart->GetInfoValue(5), std::to_string(std::lround(pw)) + " x " + std::to_string(std::lround(ph)));
        }
        // A second build replaces the chart the document holds.
        CPatchChart* again = nullptr;
        // The earlier pointer must not be used after this call, since the document now holds a
        // different chart.
        ASSERT_EQ(S_OK, d.doc.BuildColorTarget(&again));
        EXPECT_EQ(d.doc.GetColorChart(), static_cast<IPrintTargetChart*>(again));
    }
}

TEST(PrintDocTargets, ScanningReadersLinearizationTargetGivesEachInkALineOfItsGridPaperFirst)
{
    // The reader's grid lines are the chart's columns: one per ink, its
    // steps down the column from paper to full ink; the patches fill the
    // page, so a printer centring the picture moves it little.
    const struct
    {
        // The cases cover three to eight inks, and CMYK at two step counts, so the layout is
        // tested against both dimensions of the grid.
        int type, channels, steps;
    } cases[] = {{PT_RGBPrinter, 3, 11}, {PT_CMYKPrinter, 4, 11}, {PT_CMYKPrinter, 4, 21}, {PT_Hexachrome, 6, 11},
                 {PT_8Color, 8, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.steps));
        DocWithHost d;
        d.doc.m_nProfileAction = kActionNewProfile;
        d.doc.m_nPrinterType = c.type;
        d.doc.m_nSpectroDevice = kInstrumentRovak;
        d.doc.m_bDoLinearize = 1;
        // The step count has to be set before the build, because it fixes how many patches each
        // ink gets: 4 inks at 21 steps give 84 patches.
        d.doc.SetLinearSteps(c.steps);
        CPatchChart* chart = nullptr;
        ASSERT_EQ(S_OK, d.doc.BuildLinearizationTarget(&chart)) << CmsLastError();
        ASSERT_EQ(chart->GetPatchCount(0), c.channels * c.steps);
        ASSERT_EQ(chart->GetPageCount(), 1);
        // A row in the chart's terms is one ink's line here, so the number of rows is the number
        // of inks and the patches per row are the steps.
        EXPECT_EQ(chart->GetRowsOfPage(-1), c.channels);
        EXPECT_EQ(chart->GetPatchesPerRow(0), c.steps);
        // Patch numbers run through all steps of one ink before the next ink starts. With 21
        // steps, ink 2 at step 5 is patch 2 * 21 + 5 = 47.
        for (int ink = 0; ink < c.channels; ++ink)
            for (int step = 0; step < c.steps; ++step)
                ASSERT_EQ(chart->GetChartPatch(0, step, ink), ink * c.steps + step) << ink << " " << step;
        // The first line the reader meets is paper (no ink: RGB white), beside both bars.
        const std::vector<double> printed = PrintedValues(*chart);
        const double paper = c.type == PT_RGBPrinter ? 255 : 0;
        // The first patch of each ink must be bare paper in all channels, not just in its own. For
        // CMYK with 11 steps, ink 2 starts at patch 22, so values 88 to 91 must all be 0.
        for (int ink = 0; ink < c.channels; ++ink)
            for (int k = 0; k < c.channels; ++k)
                EXPECT_EQ(printed[std::size_t(ink * c.steps) * std::size_t(c.channels) + std::size_t(k)], paper) << ink;
        ChartMark left, right;
        EXPECT_TRUE(chart->GetAlignmentMarks(left, right));
        // Half the height difference is how far centring shifts the picture. A sheet 270 mm high
        // on 297 mm paper would move 13.5 mm; the limit of 20 leaves 10 mm of the reader's search
        // range unused.
        double paperW = 0, paperH = 0, sheetW = 0, sheetH = 0;
        ASSERT_TRUE(chart->GetPaperSize(&paperW, &paperH));
        ASSERT_TRUE(chart->GetSheetSize(&sheetW, &sheetH));
        // Centred on its paper the picture moves down by less than the
        // reader looks around the bars (30 mm).
        EXPECT_LT((paperH - sheetH) / 2, 20.0) << sheetH << " on " << paperH;
    }
}
