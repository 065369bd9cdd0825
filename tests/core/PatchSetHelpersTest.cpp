/*
 * Runs the patch set helpers against a set held in memory, covering reading colours, reading
 * device values, verifying and storing measured Lab. The fakes can be told to fail at a chosen
 * patch or to report a false count, which exercises the error paths. Patch order is checked
 * against a permutation built with the same shuffle, and it applies when both order flags are set.
 * Sets and patches count themselves in a counter owned by the fixture, which expects zero after
 * each test.
 */
#include "core/ColorValue.h"
#include "core/PatchSetHelpers.h"
#include "core/PatchShuffle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// A patch set held in memory, counting its live objects so leaks show.
struct Counter
{
    // The objects hold a reference to their counter and write to it when destroyed, so it has to
    // outlive them.
    std::atomic<int> live{0};
};

// An object starts with one reference that belongs to whoever created it, and CmsPtr::Adopt takes
// that one over. It deletes itself when the last reference goes.
template <class I>
struct RefCounted : I
{
    explicit RefCounted(Counter& c) : counter(c) { ++counter.live; }
    ~RefCounted() override { --counter.live; }
    HRESULT QueryInterface(const IID&, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override
    {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        std::uint32_t r = --refs;
        if (!r)
            delete this;
        return r;
    }
    Counter& counter;
    std::atomic<std::uint32_t> refs{1};
};

struct FakePatch : RefCounted<ICmsPatch>
{
    // The lab pointer leads into the set's own storage, so results outlive the patch. A patch must
    // not be kept across FakeSet::Add, which may move that storage.
    FakePatch(Counter& c, ColorValue v, std::uint32_t s, std::vector<double>* lab, bool failSet)
        : RefCounted(c), value(v), space(s), measured(lab), failSet(failSet)
    {
    }
    HRESULT GetColorSpace(std::uint32_t* s) override
    {
        *s = space;
        return S_OK;
    }
    HRESULT GetSourceColor(ColorValue* c) override
    {
        *c = value;
        return S_OK;
    }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT SetMeasuredLab(const double* lab) override
    {
        if (failSet)
            return E_ABORT;
        // Fills the slot with three values, so an empty slot means that no Lab was stored for the
        // patch.
        measured->assign(lab, lab + 3);
        return S_OK;
    }
    ColorValue value;
    std::uint32_t space;
    std::vector<double>* measured;
    bool failSet;
};

struct FakeSet : RefCounted<ICmsPatchSet>
{
    FakeSet(Counter& c, std::uint32_t s) : RefCounted(c), space(s) {}
    HRESULT Reserved3() override { return E_NOTIMPL; }
    // Makes a new patch per call, with its one reference going to the caller; a helper that
    // forgets to release it is caught in TearDown.
    HRESULT GetPatch(std::int32_t i, ICmsPatch** out) override
    {
        *out = nullptr;
        if (i < 0 || i >= std::int32_t(colors.size()))
            return E_INVALIDARG;
        // E_ABORT differs from the code for a bad index and from the helpers' own E_FAIL, so the
        // tests can see that it is passed through.
        if (i == failPatchAt)
            return E_ABORT;
        *out = new FakePatch(counter, colors[std::size_t(i)], space, &measured[std::size_t(i)], i == failSetAt);
        return S_OK;
    }
    // An override of -1000 or more replaces the real count, which lets a test report -1. The
    // default lies below that limit and means no override.
    HRESULT GetCount(std::int32_t* n) override
    {
        *n = countOverride >= -1000 ? countOverride : std::int32_t(colors.size());
        return S_OK;
    }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT GetSourceColorSpace(std::uint32_t* s) override
    {
        *s = space;
        return S_OK;
    }
    HRESULT GetStepValues(std::int32_t, std::int32_t, std::int32_t*, double**) override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT AddPatch(const ColorValue*, const ColorValue*, std::uint32_t, std::uint32_t, ICmsPatch**, std::int32_t,
                     std::int32_t) override
    {
        return E_NOTIMPL;
    }
    // The two vectors grow together, so index i is the same patch in both.
    void Add(const ColorValue& c)
    {
        colors.push_back(c);
        measured.emplace_back();
    }
    std::uint32_t space;
    std::vector<ColorValue> colors;
    std::vector<std::vector<double>> measured;
    int failPatchAt = -1;
    int failSetAt = -1;
    std::int32_t countOverride = -100000;
};

// Gives each index its own colour. Neighbours differ by 100 in the first channel, far above the
// tolerance of 2 used in the checks, so exchanged patches do not match.
ColorValue Rgb(int i)
{
    ColorValue c{};
    ColorValueSet16(c, 0, std::uint16_t(i * 100));
    ColorValueSet16(c, 1, std::uint16_t(65535 - i));
    ColorValueSet16(c, 2, std::uint16_t(i * 7));
    c.kind = ColorKind::Rgb16;
    return c;
}

// p[i] is the position that patch i takes after the shuffle. This relies on ShufflePatches giving
// the same order again for the same n.
std::vector<std::int32_t> Perm(int n)
{
    std::vector<std::int32_t> p(static_cast<std::size_t>(n));
    std::iota(p.begin(), p.end(), 0);
    ShufflePatches(p.data(), n);
    return p;
}

class PatchSetHelpers : public ::testing::Test
{
protected:
    // Runs after the locals of the test body are destroyed, so smart pointers there have already
    // let go.
    void TearDown() override { EXPECT_EQ(counter.live, 0) << "engine objects leaked"; }
    FakeSet* MakeRgbSet(int n)
    {
        auto* s = new FakeSet(counter, CmsSignature::RGB);
        for (int i = 0; i < n; ++i)
            s->Add(Rgb(i));
        return s;
    }
    Counter counter;
};

TEST_F(PatchSetHelpers, ReadColorsInListAndShuffledOrder)
{
    CmsPtr<FakeSet> set = CmsPtr<FakeSet>::Adopt(MakeRgbSet(30));
    const auto perm = Perm(30);
    struct Flags
    {
        BOOL a, b;
        bool shuffled;
    };
    // One flag alone leaves the list order; both together shuffle.
    for (Flags f : {Flags{0, 0, false}, Flags{1, 0, false}, Flags{0, 1, false}, Flags{1, 1, true}}) {
        std::int32_t count = -1;
        std::uint32_t space = 0;
        ColorValue* colors = nullptr;
        ASSERT_EQ(ReadPatchSetColors(set.Get(), &count, &space, &colors, f.a, f.b), S_OK);
        ASSERT_EQ(count, 30);
        EXPECT_EQ(space, CmsSignature::RGB);
        for (int i = 0; i < 30; ++i) {
            const int pos = f.shuffled ? perm[std::size_t(i)] : i;
            EXPECT_TRUE(ColorValuesMatch(&colors[pos], &set->colors[std::size_t(i)], 0)) << i;
        }
        EXPECT_EQ(VerifyPatchSetColors(set.Get(), count, CmsSignature::RGB, colors, 2.0, f.a, f.b), S_OK);
        // The other order does not verify.
        if (f.shuffled) {
            EXPECT_EQ(VerifyPatchSetColors(set.Get(), count, CmsSignature::RGB, colors, 2.0, 0, 0), E_FAIL);
        }
        // The array belongs to the caller and comes from new[].
        delete[] colors;
    }
}

TEST_F(PatchSetHelpers, ReadColorsFailureLeavesNothing)
{
    CmsPtr<FakeSet> set = CmsPtr<FakeSet>::Adopt(MakeRgbSet(5));
    set->failPatchAt = 3;
    std::int32_t count = 99;
    // An invalid but non-null pointer shows that a failed read resets its outputs.
    ColorValue* colors = reinterpret_cast<ColorValue*>(0x1);
    EXPECT_EQ(ReadPatchSetColors(set.Get(), &count, nullptr, &colors, 1, 1), E_ABORT);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(colors, nullptr);
    set->failPatchAt = -1;
    // A negative count and one past the limit are both refused. The null third argument shows that
    // the colour space output is optional.
    for (std::int32_t bad : {-1, kMaxPatchSetCount + 1}) {
        set->countOverride = bad;
        EXPECT_EQ(ReadPatchSetColors(set.Get(), &count, nullptr, &colors, 0, 0), E_FAIL);
        EXPECT_EQ(colors, nullptr);
        double* values = nullptr;
        EXPECT_EQ(ReadPatchSetValues(set.Get(), &count, nullptr, &values, 0, 0), E_FAIL);
        EXPECT_EQ(values, nullptr);
    }
    EXPECT_EQ(ReadPatchSetColors(nullptr, &count, nullptr, &colors, 0, 0), E_FAIL);
}

TEST_F(PatchSetHelpers, ReadValuesScalesByKindAndSpace)
{
    struct Case
    {
        std::uint32_t space;
        int channels;
        ColorValue color;
        std::vector<double> want;
    };
    ColorValue cmyk{};
    // 65535 / 3 = 21845, so the channels come out as 0, 1/3, 2/3 and 1.
    for (int k = 0; k < 4; ++k)
        ColorValueSet16(cmyk, k, std::uint16_t(k * 21845));
    cmyk.kind = ColorKind::Cmyk16;
    ColorValue six{};
    // 255 / 5 = 51, so the 8-bit channels come out in steps of 0.2.
    for (int k = 0; k < 6; ++k)
        six.channels[k] = std::uint8_t(k * 51);
    six.kind = 14;
    ColorValue rgbD{};
    ColorValueSetDouble(rgbD, 0, 10);
    ColorValueSetDouble(rgbD, 1, 128);
    ColorValueSetDouble(rgbD, 2, 255);
    rgbD.kind = ColorKind::RgbDouble;
    ColorValue cmy = Rgb(1);
    cmy.kind = ColorKind::Cmy16;
    // 16-bit channels are divided by 65535 and 8-bit ones by 255, while doubles pass through
    // unscaled: 200 becomes 200 / 65535 in the first case, but 10 stays 10 in the last.
    const Case cases[] = {
        {CmsSignature::RGB, 3, Rgb(2), {200 / 65535.0, 65533 / 65535.0, 14 / 65535.0}},
        {CmsSignature::CMY, 3, cmy, {100 / 65535.0, 65534 / 65535.0, 7 / 65535.0}},
        {CmsSignature::CMYK, 4, cmyk, {0, 1 / 3.0, 2 / 3.0, 1}},
        {CmsSignature::Clr6, 6, six, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {CmsSignature::RGB, 3, rgbD, {10, 128, 255}},
    };
    for (const Case& c : cases) {
        CmsPtr<FakeSet> set = CmsPtr<FakeSet>::Adopt(new FakeSet(counter, c.space));
        set->Add(c.color);
        // The second copy checks the stride: its values must start right after the channels of the
        // first.
        set->Add(c.color);
        std::int32_t count = 0;
        std::uint32_t first = 0;
        double* values = nullptr;
        ASSERT_EQ(ReadPatchSetValues(set.Get(), &count, &first, &values, 0, 0), S_OK);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(first, c.space);
        for (int k = 0; k < c.channels; ++k) {
            EXPECT_NEAR(values[k], c.want[std::size_t(k)], 1e-12) << k;
            EXPECT_EQ(values[c.channels + k], values[k]);
        }
        delete[] values;
    }

    // Kind 7 patches cannot be read as device values.
    CmsPtr<FakeSet> lab = CmsPtr<FakeSet>::Adopt(new FakeSet(counter, CmsSignature::Lab));
    ColorValue l{};
    l.kind = ColorKind::LabDouble;
    lab->Add(l);
    std::int32_t count = 7;
    double* values = reinterpret_cast<double*>(0x1);
    EXPECT_EQ(ReadPatchSetValues(lab.Get(), &count, nullptr, &values, 0, 0), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(values, nullptr);
}

TEST_F(PatchSetHelpers, ReadValuesShuffledMatchesScramble)
{
    CmsPtr<FakeSet> set = CmsPtr<FakeSet>::Adopt(MakeRgbSet(40));
    std::int32_t count = 0;
    double *plain = nullptr, *shuffled = nullptr;
    ASSERT_EQ(ReadPatchSetValues(set.Get(), &count, nullptr, &plain, 0, 1), S_OK);
    ASSERT_EQ(ReadPatchSetValues(set.Get(), &count, nullptr, &shuffled, 1, 1), S_OK);
    // Shuffling whole triples of the list-order values must give what the shuffled read returned.
    // The values are moved, not computed again, so they are compared exactly.
    ScramblePatchValues(plain, count, 3);
    for (int i = 0; i < count * 3; ++i)
        ASSERT_EQ(plain[i], shuffled[i]);
    delete[] plain;
    delete[] shuffled;
}

TEST_F(PatchSetHelpers, VerifyRejectsCountSpaceAndColourMismatches)
{
    CmsPtr<FakeSet> set = CmsPtr<FakeSet>::Adopt(MakeRgbSet(6));
    std::vector<ColorValue> expected(set->colors);
    EXPECT_EQ(VerifyPatchSetColors(set.Get(), 6, CmsSignature::RGB, expected.data(), 2.0, 0, 0), S_OK);
    EXPECT_EQ(VerifyPatchSetColors(set.Get(), 5, CmsSignature::RGB, expected.data(), 2.0, 0, 0), E_FAIL);
    EXPECT_EQ(VerifyPatchSetColors(set.Get(), 6, CmsSignature::CMYK, expected.data(), 2.0, 0, 0), E_FAIL);
    // Channel 1 of patch 4 goes from 65531 to 65529, a difference of 2 that the tolerance still
    // admits. The next step makes it 3, which fails.
    ColorValueSet16(expected[4], 1, std::uint16_t(ColorValueGet16(expected[4], 1) - 2));
    EXPECT_EQ(VerifyPatchSetColors(set.Get(), 6, CmsSignature::RGB, expected.data(), 2.0, 0, 0), S_OK);
    ColorValueSet16(expected[4], 1, std::uint16_t(ColorValueGet16(expected[4], 1) - 1));
    EXPECT_EQ(VerifyPatchSetColors(set.Get(), 6, CmsSignature::RGB, expected.data(), 2.0, 0, 0), E_FAIL);
    // The set's own colours are passed here, so patches 0 and 1 match and the check gets as far as
    // the failing one.
    set->failPatchAt = 2;
    EXPECT_EQ(VerifyPatchSetColors(set.Get(), 6, CmsSignature::RGB, set->colors.data(), 2.0, 0, 0), E_ABORT);
}

TEST_F(PatchSetHelpers, StoreLabUnscramblesAndRestoresCallerOrder)
{
    const int n = 25;
    CmsPtr<FakeSet> set = CmsPtr<FakeSet>::Adopt(MakeRgbSet(n));
    const auto perm = Perm(n);
    // The caller's array is in printed order: the reading of patch i sits at
    // position perm[i].
    std::vector<double> lab(3 * n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            lab[std::size_t(3 * perm[std::size_t(i)] + k)] = i * 10 + k;
    // The helper works on the caller's array, so a copy is kept to show that the order is back
    // afterwards.
    const auto original = lab;
    ASSERT_EQ(StorePatchSetLab(set.Get(), n, lab.data(), 1, 1), S_OK);
    EXPECT_EQ(lab, original);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(set->measured[std::size_t(i)], (std::vector<double>{i * 10.0, i * 10.0 + 1, i * 10.0 + 2})) << i;

    // A failure at patch 3 still hands the array back in the caller's order.
    set->failSetAt = 3;
    // The result is the code of the failing patch, not a general failure.
    EXPECT_EQ(StorePatchSetLab(set.Get(), n, lab.data(), 1, 1), E_ABORT);
    EXPECT_EQ(lab, original);

    // Fewer values than patches: only those are stored, in list order.
    CmsPtr<FakeSet> small = CmsPtr<FakeSet>::Adopt(MakeRgbSet(4));
    double two[6] = {1, 2, 3, 4, 5, 6};
    // A count of 2 for a set of 4 is accepted here, whereas VerifyPatchSetColors refuses a count
    // that differs.
    ASSERT_EQ(StorePatchSetLab(small.Get(), 2, two, 0, 0), S_OK);
    EXPECT_EQ(small->measured[1], (std::vector<double>{4, 5, 6}));
    EXPECT_TRUE(small->measured[2].empty());
}

} // namespace
