// The printer document's settings, invalidation rules, patch lists, black
// curve, types, sizes, counts and colourant tables.
#include "tests/printer/model/PrintDocTestHost.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace printdoctest;

namespace {

// Stands in for a real chart where a test needs nothing but a patch count, so part sizes can be
// tested without an engine or a layout. The bool argument is ignored, and both forms of the count
// return the same number.
class FakeChart : public IPrintTargetChart
{
public:
    explicit FakeChart(int n) : m_n(n) {}
    int GetPatchCount(bool) const override { return m_n; }

private:
    int m_n;
};

// Builds a repeatable CMYK list: two calls with the same arguments give equal records in separate
// blocks, which is what the tests of unchanged lists rely on. Another seed changes all the values.
// Record 7, channel 2 is 7 * 37 + 2 * 1000 = 2259, or 2264 with seed 5. The block is meant to be
// handed to a document, which keeps it.
ColorValue* CmykList(int n, int seed = 0)
{
    ColorValue* block = CProofPrintDocCore::AllocPatches(n);
    for (int i = 0; i < n; ++i) {
        block[i].kind = ColorKind::Cmyk16;
        // The mask wraps values that outgrow 16 bits in long lists: record 2599 gives 96163 for
        // channel 0, stored as 30627.
        for (int k = 0; k < 4; ++k)
            ColorValueSet16(block[i], k, static_cast<std::uint16_t>((i * 37 + k * 1000 + seed) & 0xFFFF));
    }
    return block;
}

// Three values per patch, rising by 0.01 from the base, so that blocks of the same size and base
// are equal. For 24 patches they run from 50.00 to 50.71.
double* Measured(int n, double base = 50.0)
{
    double* block = CProofPrintDocCore::AllocMeasured(n);
    for (int i = 0; i < 3 * n; ++i)
        block[i] = base + i * 0.01;
    return block;
}

} // namespace

TEST(PrintDoc, InstrumentIdsAndPortsAreNormalised)
{
    CProofPrintDocCore doc(nullptr);
    const struct
    {
        // Ids that are not accepted fall back to 8, the data file entry. The rejected ones lie
        // below the range (-3, 0), in a gap (9, 12, 15) and just above its end (28), with accepted
        // neighbours such as 16 and 27 beside them.
        int stored, device;
    } ids[] = {{0, 8}, {1, 1}, {8, 8}, {9, 8}, {12, 8}, {15, 8}, {16, 16}, {25, 25}, {27, 27}, {28, 8}, {-3, 8}};
    for (const auto& c : ids) {
        doc.m_nSpectroDevice = c.stored;
        EXPECT_EQ(doc.GetSpectroDevice(), c.device) << c.stored;
    }
    const struct
    {
        // Stored ports count from 1 and the result counts from 0, so 1 to 4 become 0 to 3.
        // Anything outside that range gives 0, which makes a stored 0 and a stored 1 come out
        // alike.
        int stored, port;
    } ports[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {6, 0}, {-1, 0}};
    for (const auto& c : ports) {
        doc.m_nSpectroPort = c.stored;
        EXPECT_EQ(doc.GetSpectroPort(), c.port) << c.stored;
    }
    // These are the starting values of a new document, present even without a host to load
    // preferences from.
    EXPECT_EQ(doc.m_nCamvessaAveCount, 7);
    EXPECT_EQ(doc.m_nCamvessaMissedCount, 12);
    EXPECT_EQ(doc.GetDeviceName(8), "ASCII Data File");
    EXPECT_EQ(doc.GetDeviceName(24), "Norvel Rovak");
    // The name lookup does not apply the fallback used for the stored id: 12 is treated as device
    // 8 above, yet asking for its name gives an empty string.
    EXPECT_EQ(doc.GetDeviceName(12), "");
}

TEST(PrintDoc, CustomBlackCurveIsStoredWithItsEndPoints)
{
    CProofPrintDocCore doc(nullptr);
    // Points are x, y pairs. This curve starts at x = 0.2 and stops at x = 0.8, so an end point
    // has to be added on both sides: 3 points become 5.
    const double three[] = {0.2, 0.1, 0.5, 0.4, 0.8, 0.9};
    doc.SetCustomBlackCurve(3, three);
    EXPECT_EQ(doc.m_nCustomBlackCurveSize, 5);
    EXPECT_EQ(doc.m_nCustomBlackCurveFirst, 1);
    EXPECT_EQ(doc.m_nCustomBlackCurveLast, 4);
    EXPECT_EQ(doc.m_customBlackCurve[0][0], 0.0);
    // An added end point takes the y of its nearest given point, so the curve runs flat out to x =
    // 0 and x = 1 instead of jumping.
    EXPECT_EQ(doc.m_customBlackCurve[0][1], 0.1);
    EXPECT_EQ(doc.m_customBlackCurve[4][0], 1.0);
    EXPECT_EQ(doc.m_customBlackCurve[4][1], 0.9);
    int n = 0;
    const double* p = nullptr;
    doc.GetCustomBlackCurve(&n, &p);
    // The getter returns the points from First to Last. Here that is 4 - 1 + 1 = 4, which leaves
    // out the added start but includes the added end, so p[0] is the first given x and p[6] is the
    // x of the added end.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(p[0], 0.2);
    EXPECT_EQ(p[1], 0.1);
    EXPECT_EQ(p[6], 1.0);

    // This curve already reaches both x = 0 and x = 1, so nothing is added and First and Last span
    // all three points.
    const double full[] = {0.0, 0.0, 0.5, 0.3, 1.0, 1.0};
    doc.SetCustomBlackCurve(3, full);
    EXPECT_EQ(doc.m_nCustomBlackCurveSize, 3);
    EXPECT_EQ(doc.m_nCustomBlackCurveFirst, 0);
    EXPECT_EQ(doc.m_nCustomBlackCurveLast, 2);

    // 150 points exceed the limit of 100. Their x values run from 0.001 to 0.746, so both end
    // points still have to be added after the list is cut.
    std::vector<double> many(300);
    for (int i = 0; i < 150; ++i) {
        many[2 * i] = 0.001 + i / 200.0;
        many[2 * i + 1] = i / 200.0;
    }
    doc.SetCustomBlackCurve(150, many.data());
    EXPECT_EQ(doc.m_nCustomBlackCurveSize, 102); // 100 points and both ends
    doc.GetCustomBlackCurve(&n, &p);
    EXPECT_EQ(n, 101);
    // The first 100 points are kept and the rest dropped, not thinned out evenly. As the getter
    // skips the added start, its index 99 matches index 99 of the input, where x = 0.496.
    EXPECT_EQ(p[2 * 99], many[2 * 99]);

    // No points and a null pointer are accepted and give a straight line from (0, 0) to (1, 1).
    doc.SetCustomBlackCurve(0, nullptr);
    EXPECT_EQ(doc.m_nCustomBlackCurveSize, 2);
    EXPECT_EQ(doc.m_customBlackCurve[0][1], 0.0);
    EXPECT_EQ(doc.m_customBlackCurve[1][0], 1.0);
    EXPECT_EQ(doc.m_customBlackCurve[1][1], 1.0);
}

TEST(PrintDoc, PatchMaxInkLowersTheProfileLimit)
{
    CProofPrintDocCore doc(nullptr);
    const struct
    {
        // The profile's limit becomes the smaller of the two numbers. A target of 260 pulls 300
        // down to 260 but does not raise 240, while the target's own limit is stored unchanged in
        // all cases.
        int inkLimit, target, after;
    } cases[] = {{300, 260, 260}, {240, 260, 240}, {300, 300, 300}};
    for (const auto& c : cases) {
        doc.m_nMaxInk = c.inkLimit;
        doc.SetPatchMaxInk(c.target);
        EXPECT_EQ(doc.m_nMaxInk, c.after) << c.inkLimit << " " << c.target;
        EXPECT_EQ(doc.m_nPatchMaxInk, c.target);
    }
}

TEST(PrintDoc, EqualListsKeepTheirMeasurements)
{
    CProofPrintDocCore doc(nullptr);
    // Patch lists have to be set before the measurements, because setting a different list throws
    // measurements away.
    doc.SetLinearPatches(24, CmsSignature::CMYK, CmykList(24));
    doc.SetColorPatches(30, CmsSignature::CMYK, CmykList(30));
    doc.SetAcquiredLinearData(24, Measured(24));
    doc.SetAcquiredColorData(30, Measured(30));
    int n = 0;
    double* values = nullptr;

    // The same list record for record: both measured blocks stay.
    doc.SetLinearPatches(24, CmsSignature::CMYK, CmykList(24));
    doc.GetAcquiredLinearData(&n, &values);
    EXPECT_EQ(n, 24);
    doc.GetAcquiredColorData(&n, &values);
    EXPECT_EQ(n, 30);

    // Equal measured linearization values keep the colour target valid.
    doc.SetAcquiredLinearData(24, Measured(24));
    const bool dirtyBefore = doc.IsColorTargetDirty();
    EXPECT_TRUE(dirtyBefore); // nothing was built yet
    // One record differs: both measured blocks go.
    ColorValue* other = CmykList(24);
    // One channel of one record goes from 2259 to 1. That is enough to make the list count as
    // different, although its length and colour space are the same.
    ColorValueSet16(other[7], 2, 1);
    doc.SetLinearPatches(24, CmsSignature::CMYK, other);
    doc.GetAcquiredLinearData(&n, &values);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(values, nullptr);
    // Colour measurements go too, although the colour list itself was not touched: they were taken
    // from a target that depends on the linearization.
    doc.GetAcquiredColorData(&n, &values);
    EXPECT_EQ(n, 0);

    // A different colour list drops only the colour measurements.
    doc.SetAcquiredLinearData(24, Measured(24));
    doc.SetAcquiredColorData(30, Measured(30));
    // The dependence runs one way. Seed 5 makes the colour list differ, which costs the colour
    // measurements, while the linearization comes earlier and keeps its own.
    doc.SetColorPatches(30, CmsSignature::CMYK, CmykList(30, 5));
    doc.GetAcquiredColorData(&n, &values);
    EXPECT_EQ(n, 0);
    doc.GetAcquiredLinearData(&n, &values);
    EXPECT_EQ(n, 24);
}

TEST(PrintDoc, ListGettersReportNothingWithoutABlock)
{
    DocWithHost d;
    CProofPrintDocCore& doc = d.doc;
    doc.SetLinearPatches(10, CmsSignature::CMYK, CmykList(10));
    doc.SetColorPatches(12, CmsSignature::CMYK, CmykList(12));
    doc.LoadPreferences(false); // frees the blocks
    // The outputs start with values that a getter doing nothing would leave behind. The made-up
    // pointer is not dereferenced; it just has to be something other than null.
    int n = -1;
    std::uint32_t space = 0;
    ColorValue* block = reinterpret_cast<ColorValue*>(1);
    doc.GetLinearPatches(&n, &space, &block);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(block, nullptr);
    doc.GetColorPatches(&n, &space, &block);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(block, nullptr);
}

TEST(PrintDoc, ChangingTheActionDropsMeasurements)
{
    DocWithHost d;
    d.doc.SetAcquiredLinearData(4, Measured(4));
    d.doc.SetAcquiredColorData(5, Measured(5));
    // The setter is what drops the measurements and resets the host. Other tests write
    // m_nProfileAction directly when they want the new action without these effects.
    d.doc.SetProfileAction(kActionDeviceLink);
    int n = 1;
    double* v = nullptr;
    d.doc.GetAcquiredLinearData(&n, &v);
    EXPECT_EQ(n, 0);
    d.doc.GetAcquiredColorData(&n, &v);
    EXPECT_EQ(n, 0);
    EXPECT_GE(d.host.resets, 1);
}

TEST(PrintDoc, TypesAndColourSpaces)
{
    // Types 102 and 104 both use the six-colour space, so the mapping cannot be reversed for both:
    // looking the space up gives 104, even when the type started as 102.
    EXPECT_EQ(PrinterTypeFromColorSpace(CmsSignature::Clr6), 104);
    EXPECT_EQ(ColorSpaceOfPrinterType(102), CmsSignature::Clr6);
    EXPECT_EQ(PrinterTypeFromColorSpace(CmsSignature::Clr5), 103);
    // Lookups that find nothing report it differently: 0 when no type matches a colour space, and
    // all bits set when no colour space matches a type.
    EXPECT_EQ(PrinterTypeFromColorSpace(CmsSignature::Gray), 0);
    EXPECT_EQ(ColorSpaceOfPrinterType(99), 0xFFFFFFFFu);
    CProofPrintDocCore doc(nullptr);
    const struct
    {
        int type, channels;
    } counts[] = {{104, 6}, {102, 6}, {100, 3}, {99, 0}, {101, 4}, {106, 8}};
    for (const auto& c : counts)
        EXPECT_EQ(doc.GetChannelCount(c.type), c.channels) << c.type;
    // The name is UTF-8, with the registered sign written as the two bytes C2 AE. The preference
    // keys contain the same text, so the bytes have to stay as they are.
    EXPECT_EQ(doc.PrinterTypeName(102), "PANTONE\xC2\xAE Hexachrome\xC2\xAE");
    EXPECT_EQ(doc.PrinterTypeName(107), "");
}

TEST(PrintDoc, MediaSizes)
{
    CProofPrintDocCore doc(nullptr);
    const struct
    {
        // An unknown media value, 99 here, gets the same sizes as 100 instead of failing.
        int media, page[2], printable[2];
    } cases[] = {{100, {216, 279}, {191, 248}}, {101, {216, 356}, {191, 317}}, {102, {279, 432}, {267, 419}},
                 {103, {216, 279}, {191, 248}}, {104, {210, 297}, {185, 259}}, {105, {297, 420}, {272, 382}},
                 {99, {216, 279}, {191, 248}}};
    for (const auto& c : cases) {
        int size[2];
        doc.GetPageSizeMM(size, c.media);
        EXPECT_EQ(size[0], c.page[0]) << c.media;
        EXPECT_EQ(size[1], c.page[1]) << c.media;
        doc.GetPrintableSizeMM(size, c.media);
        EXPECT_EQ(size[0], c.printable[0]) << c.media;
        EXPECT_EQ(size[1], c.printable[1]) << c.media;
    }
    // Custom sizes are cut to whole millimetres, not rounded: 8.5 inches is 215.9 mm and gives
    // 215, where the built-in entry of that size has 216.
    doc.m_customSizeA[0] = 8.5, doc.m_customSizeA[1] = 11, doc.m_nCustomUnitA = kUnitInches;
    doc.m_customSizeB[0] = 21.05, doc.m_customSizeB[1] = 29.7, doc.m_nCustomUnitB = kUnitCentimetres;
    int size[2];
    doc.GetPageSizeMM(size, 106);
    EXPECT_EQ(size[0], 215);
    EXPECT_EQ(size[1], 279);
    // A custom sheet has no unprintable border taken off, so its printable size equals its page
    // size: 21.05 cm is 210.5 mm, cut to 210.
    doc.GetPrintableSizeMM(size, 107);
    EXPECT_EQ(size[0], 210);
    EXPECT_EQ(size[1], 297);
    // Changing the unit does not convert the stored number; 21.05 is now read as millimetres. This
    // getter also keeps the fraction that the whole-number sizes lose.
    doc.m_nCustomUnitB = kUnitMillimetres;
    double mm[2];
    doc.GetCustomSizeB(mm);
    EXPECT_DOUBLE_EQ(mm[0], 21.05);
    // A size no page can have is held, not wrapped.
    doc.m_customSizeA[0] = std::nan("");
    doc.m_customSizeA[1] = 1e300;
    // NaN comes out as 0 and the huge value stops at 100000. Converting either straight to int
    // would be undefined behaviour, so they have to be limited while still doubles.
    doc.GetPageSizeMM(size, 106);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 100000);
}

TEST(PrintDoc, DeviceLinkTableSizes)
{
    CProofPrintDocCore doc(nullptr);
    doc.m_nProfileAction = kActionDeviceLink;
    const struct
    {
        // Device links accept three sizes. The cases sit on the edges: up to 9 gives 9, 10 to 20
        // gives 17, and 21 or more gives 21.
        int stored, used;
    } cases[] = {{5, 9}, {9, 9}, {10, 17}, {12, 17}, {20, 17}, {21, 21}, {33, 21}};
    for (const auto& c : cases) {
        doc.m_nTableSize = c.stored;
        EXPECT_EQ(doc.GetTableSize(), c.used) << c.stored;
        // The getter also writes the corrected size back to the field, so reading it changes the
        // document.
        EXPECT_EQ(doc.m_nTableSize, c.used);
    }
    // The correction applies to device links. For a new profile, the same 5 is returned as stored.
    doc.m_nProfileAction = kActionNewProfile;
    doc.m_nTableSize = 5;
    EXPECT_EQ(doc.GetTableSize(), 5);
}

TEST(PrintDoc, TwoPartTargetsAndTheirCounts)
{
    CProofPrintDocCore doc(nullptr);
    // Without a chart nothing is counted and nothing is two-part.
    doc.m_nSpectroDevice = 25;
    EXPECT_FALSE(doc.IsTwoPartTarget(0));
    EXPECT_EQ(doc.GetPatchCount(0, false), 0);
    EXPECT_EQ(doc.GetPatchCount(2, false), 0);

    // A target is two-part when it has at least 2500 patches, the device is 25 and the colour
    // target is asked about. Part counts depend on none of this except the patches: part 1 is
    // reported as 2500 even for a chart of 2499, and part 2 is what lies beyond 2500, at least 0.
    // For 3000 patches that is 500.
    const struct
    {
        int patches, device, linear;
        bool twoPart;
        int part1, part2;
    } cases[] = {{2500, 25, 0, true, 2500, 0},   {2499, 25, 0, false, 2500, 0}, {3000, 25, 1, false, 2500, 500},
                 {3000, 24, 0, false, 2500, 500}, {3000, 25, 0, true, 2500, 500}};
    for (const auto& c : cases) {
        // Ownership of the fake passes to the document, which replaces the one from the previous
        // case.
        doc.SetColorChart(std::make_unique<FakeChart>(c.patches));
        doc.m_nSpectroDevice = c.device;
        EXPECT_EQ(doc.IsTwoPartTarget(c.linear), c.twoPart) << c.patches << " " << c.device;
        EXPECT_EQ(doc.GetPatchCount(1, false), c.part1);
        EXPECT_EQ(doc.GetPatchCount(2, false), c.part2);
        EXPECT_EQ(doc.GetPatchCount(0, false), c.patches);
    }
    // Part 2 of the list never reaches past what is stored.
    doc.SetColorChart(std::make_unique<FakeChart>(3000));
    doc.m_nSpectroDevice = 25;
    // The list is shorter than the chart's 3000 patches, so part 2 must be 2600 - 2500 = 100
    // records, not the 500 that the chart's count would suggest. Returning 500 would let a caller
    // read past the end of the block.
    doc.SetColorPatches(2600, CmsSignature::CMYK, CmykList(2600));
    int n = 0;
    ColorValue* block = nullptr;
    doc.SetTargetPart(2);
    doc.GetColorPatches(&n, nullptr, &block);
    EXPECT_EQ(n, 100);
    doc.SetTargetPart(1);
    doc.GetColorPatches(&n, nullptr, &block);
    EXPECT_EQ(n, 2500);
    // With fewer than 2500 records, part 2 would begin past the end. The getter must then give a
    // null block along with the count of 0, not a pointer beyond the list.
    doc.SetColorPatches(2000, CmsSignature::CMYK, CmykList(2000));
    doc.SetTargetPart(2);
    doc.GetColorPatches(&n, nullptr, &block);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(block, nullptr);
    // Part 0 selects the whole list again, which shows that choosing a part changes the view and
    // not the stored records.
    doc.SetTargetPart(0);
    doc.GetColorPatches(&n, nullptr, &block);
    EXPECT_EQ(n, 2000);
}

TEST(PrintDoc, ReferenceTargetsNeedANewCmykProfileWithoutLinearization)
{
    CProofPrintDocCore doc(nullptr);
    doc.m_nProfileAction = kActionNewProfile;
    doc.m_nPrinterType = PT_CMYKPrinter;
    doc.m_nPatchSetLevel = 1003;
    doc.m_bDoLinearize = 0;
    EXPECT_TRUE(doc.IsIT874Target());
    EXPECT_FALSE(doc.CanScrambleTarget());
    // While a reference target is in effect, the ink limit is 400, full coverage of all four inks.
    EXPECT_EQ(doc.GetEffectiveMaxInk(), 400);
    // The stored level stays at 1003, but with linearization on it no longer counts as a reference
    // target, so shuffling is allowed again.
    doc.m_bDoLinearize = 1;
    EXPECT_FALSE(doc.IsIT874Available());
    EXPECT_FALSE(doc.IsIT874Target());
    EXPECT_TRUE(doc.CanScrambleTarget());
    // Linearization goes back to 0 so that the printer type is the sole reason for the answer
    // below.
    doc.m_bDoLinearize = 0;
    doc.m_nPrinterType = PT_RGBPrinter;
    EXPECT_FALSE(doc.IsECIAvailable());
}

TEST(PrintDoc, SevenColourTableAndColourantRecords)
{
    DocWithHost d;
    CProofPrintDocCore& doc = d.doc;
    const char* names[] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green", "Red"};
    // The flag marks the inks beyond the four process colours.
    const int custom[] = {0, 0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 7; ++i) {
        std::string name;
        int flag = -1;
        ASSERT_TRUE(doc.GetColorantInfo(105, i, &name, nullptr, &flag));
        EXPECT_EQ(name, names[i]);
        EXPECT_EQ(flag, custom[i]) << i;
    }
    // Seven inks have indexes 0 to 6, so 7 is refused, and so is any channel of an unknown type.
    // The name pointer may be null.
    EXPECT_FALSE(doc.GetColorantInfo(105, 7, nullptr));
    EXPECT_FALSE(doc.GetColorantInfo(99, 0, nullptr));

    // Equal to the hundredth changes nothing.
    const double same[] = {63.104, 60.04, 103.95};
    ASSERT_TRUE(doc.SetColorantInfo(105, 4, "Orange", same));
    EXPECT_EQ(doc.GetChannelTable(105)->at(4).changed, 0);
    // 63.11 is one hundredth away from the stored 63.1, the smallest step that counts as a change,
    // while 63.104 above still rounds to 63.10.
    const double other[] = {63.11, 60.04, 103.95};
    ASSERT_TRUE(doc.SetColorantInfo(105, 4, "Orange", other));
    EXPECT_EQ(doc.GetChannelTable(105)->at(4).changed, 1);
    EXPECT_TRUE(doc.IsDeviceTransformDirty());
    // No colour is passed, so the new name alone has to set the flag.
    ASSERT_TRUE(doc.SetColorantInfo(105, 5, "Grün"));
    EXPECT_EQ(doc.GetChannelTable(105)->at(5).changed, 1);

    // Curve sizes are held to 0..100.
    std::vector<double> pts(400, 0.5);
    const struct
    {
        // The size is limited when it is stored: 150 becomes 100 and -3 becomes 0. The null
        // arguments stand for the curve's other properties, which this test leaves out.
        int given, stored;
    } sizes[] = {{150, 100}, {-3, 0}, {7, 7}};
    for (const auto& c : sizes) {
        ASSERT_TRUE(doc.SetColorantCurve(105, 4, nullptr, nullptr, &c.given, pts.data()));
        int size = -1;
        doc.GetColorantCurve(105, 4, nullptr, nullptr, &size, nullptr);
        EXPECT_EQ(size, c.stored) << c.given;
    }
    EXPECT_FALSE(doc.SetColorantCurve(105, 9, nullptr, nullptr, nullptr, nullptr));
}

TEST(PrintDoc, UpdatingACmykTableClearsItsFlagsWithoutABuild)
{
    DocWithHost d;
    // Each of these values is well away from the built-in cyan of 62, -44, -50, so the entry is
    // sure to be marked as changed.
    const double lab[] = {60, -40, -50};
    ASSERT_TRUE(d.doc.SetColorantInfo(101, 0, "Cyan", lab));
    EXPECT_EQ(d.doc.GetChannelTable(101)->at(0).changed, 1);
    // A finished update accepts the edited table as the current one, so the flag goes back to 0
    // and a later edit can be noticed again.
    EXPECT_TRUE(d.doc.UpdateDefaultProfile(101).IsDone());
    EXPECT_EQ(d.doc.GetChannelTable(101)->at(0).changed, 0);
    // Not for an update or a link.
    d.doc.m_nProfileAction = kActionDeviceLink;
    EXPECT_TRUE(d.doc.UpdateDefaultProfile(101).IsFailed());
}

TEST(PrintDoc, BuiltInColourantsAsStored)
{
    const struct
    {
        // The flag belongs to the printer type and not to the colour: the same blue is standard as
        // the third ink of type 100 and custom as the eighth of type 106.
        int type, channel;
        const char* name;
        double lab[3];
        int custom;
    } cases[] = {{100, 2, "Blue", {31.78, 56.83, -106.48}, 0}, {102, 3, "Black", {3.33, 1.87, 0.37}, 0},
                 {102, 5, "Green", {35.28, -62.74, 25.6}, 0},    {101, 0, "Cyan", {62, -44, -50}, 0},
                 {106, 7, "Blue", {31.78, 56.83, -106.48}, 1},   {103, 4, "Orange", {63.1, 60.04, 103.95}, 1}};
    for (const auto& c : cases) {
        std::string name;
        ColorValue color{};
        int custom = -1;
        ASSERT_TRUE(CProofPrintDocCore::GetDefaultColorantInfo(c.type, c.channel, &name, &color, &custom));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(color.kind, ColorKind::LabDouble);
        double lab[3];
        // For this kind of colour the channel storage holds three doubles. They are copied out
        // bytewise, since reading them through a cast pointer could break the alignment and
        // aliasing rules.
        std::memcpy(lab, color.channels, sizeof lab);
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(lab[k], c.lab[k]);
        EXPECT_EQ(custom, c.custom) << c.type << " " << c.channel;
    }
    // Type 107 is past the end of the types, and type 103 has five inks, so index 5 is one too
    // many.
    EXPECT_FALSE(CProofPrintDocCore::GetDefaultColorantInfo(107, 0, nullptr));
    EXPECT_FALSE(CProofPrintDocCore::GetDefaultColorantInfo(103, 5, nullptr));
}

TEST(PrintDoc, DefaultProfileGivesTheHexachromeColourants)
{
    // A found Hexachrome default gives the profile's names, channels 5 and 6
    // not custom; a missing one gives the built-in colourants.
    DocWithHost d;
    std::string name;
    int custom = -1;
    // Index 4 is the fifth ink. Its flag is 0 here, whereas the built-in orange of type 103 is
    // marked custom.
    ASSERT_TRUE(d.doc.GetColorantInfo(102, 4, &name, nullptr, &custom));
    EXPECT_EQ(name, "Orange");
    EXPECT_EQ(custom, 0);
    // An empty folder leaves no default profile to be found, which forces the built-in table to be
    // used.
    const fs::path empty = quarel::test::MakeTempDir("printdoc-empty");
    DocWithHost bare(false, empty);
    ColorValue color{};
    ASSERT_TRUE(bare.doc.GetColorantInfo(102, 0, &name, &color, &custom));
    double lab[3];
    std::memcpy(lab, color.channels, sizeof lab);
    EXPECT_EQ(name, "Cyan");
    // The lightness tells the sources apart where the name cannot, as "Cyan" is an obvious name in
    // either. The built-in cyan here is 39.77, not the 62 of the CMYK table.
    EXPECT_DOUBLE_EQ(lab[0], 39.77);
}

TEST(PrintDoc, PreferencesKeepTheirKeys)
{
    DocWithHost d;
    CProofPrintDocCore& doc = d.doc;
    doc.m_bDoLinearize = 1;
    doc.m_nPatchSetLevel = 6;
    doc.m_nPrinterType = PT_Hexachrome;
    doc.m_customSizeA[0] = 7.5197;
    doc.m_nCamvessaAveCount = 3;
    doc.SavePreferences();
    // Linearization was switched on above but is stored as 0 for this printer type, so it is off
    // again after loading. Reading with at() makes a missing or renamed key fail the test instead
    // of passing as a default.
    EXPECT_EQ(d.host.ints.at("PrinterLinearization"), 0);
    // The patch level is saved under a key that contains the printer type's name, so each type
    // keeps its own level. Changing the name would make levels already saved impossible to find.
    EXPECT_EQ(d.host.ints.at("PrinterColorPANTONE\xC2\xAE Hexachrome\xC2\xAEQuality"), 6);
    EXPECT_EQ(d.host.ints.at("CamvessaAveCount"), 3);
    // This value was not touched in the test, which shows that defaults are written out as well.
    EXPECT_EQ(d.host.ints.at("CamvessaMissedCount"), 12);
    doc.LoadPreferences(false);
    EXPECT_EQ(doc.m_bDoLinearize, 0);
    EXPECT_EQ(doc.m_nPrinterType, PT_Hexachrome);
    EXPECT_EQ(doc.m_nPatchSetLevel, 6); // the level kept for the type
    EXPECT_DOUBLE_EQ(doc.m_customSizeA[0], 7.5197);
    EXPECT_EQ(doc.m_nCamvessaAveCount, 3);
    // Both ink limits come out as 100 per ink for the six inks, though the test sets neither of
    // them.
    EXPECT_EQ(doc.m_nPatchMaxInk, 600);
    EXPECT_EQ(doc.m_nMaxInk, 600);
}
