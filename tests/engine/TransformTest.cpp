// Profile sequences and compiled transforms, checked against Little CMS
// called directly on the same profiles, intents and pixel layouts.

#include "engine/CmsBitmapRows.h"
#include "engine/CmsBuildMonitor.h"
#include "engine/CmsError.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsLab8Table.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsTransformInternal.h"
#include "engine/CmsTranslator.h"
#include "tests/support/LcmsTestProfiles.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using quarel::test::MakeInkProfile;
using quarel::test::TestProfile;

// A profile object that is not one of the engine's (no lcms2 handle).
class ForeignProfile final : public ICmsProfileObject
{
public:
    // Answers for the two general interfaces alone. Another id gets E_NOINTERFACE and a nulled out
    // pointer, which is how this object shows that it is not one of the engine's profiles.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid == IID_ICmsUnknown || iid == IID_ICmsProfileObject) {
            *out = this;
            // The pointer handed out carries a reference of its own, which the caller must
            // release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        // The new count is kept in a local because m_refs is gone once the object has deleted
        // itself, yet the return value is still needed after that.
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // The data methods refuse without touching their out parameters. A caller must therefore go by
    // the result code and not by what its variables hold afterwards.
    HRESULT GetEditableCopy(ICmsEditableProfile**) override { return E_NOTIMPL; }
    HRESULT GetDescription(char16_t**) override { return E_NOTIMPL; }
    HRESULT ReadTag(std::uint32_t, std::uint32_t*, std::uint8_t**) override { return E_NOTIMPL; }
    HRESULT GetTagTable(std::int32_t*, CmsTagEntry**) override { return E_NOTIMPL; }
    HRESULT GetProfileHeader(IccProfileHeader*) override { return E_NOTIMPL; }

private:
    // Being private, the destructor can run only through Release, so the object has to be created
    // with new and cannot live on the stack.
    ~ForeignProfile() override = default;
    // Starts at one for the reference that belongs to whoever called new. ProfilePtr::Adopt takes
    // that one over, so no extra Release is needed.
    std::atomic<std::uint32_t> m_refs{1};
};

using ProfilePtr = CmsPtr<ICmsProfileObject>;

// Named test profiles; each call gives a fresh handle (lcms2 oracle and
// engine never share one).
cmsHPROFILE OpenHandle(const std::string& name)
{
    // The file-based profiles below come from this directory; the other names are built in memory
    // and need no file.
    const std::string dir = quarel::test::IccProfilesFreeDir().string() + "/";
    if (name == "sRGB")
        return cmsOpenProfileFromFile((dir + "sRGB.icc").c_str(), "r");
    if (name == "AdobeRGB")
        return cmsOpenProfileFromFile((dir + "compatibleWithAdobeRGB1998.icc").c_str(), "r");
    if (name == "LabFile")
        return cmsOpenProfileFromFile((dir + "LCMSLABI.ICM").c_str(), "r");
    if (name == "XYZFile")
        return cmsOpenProfileFromFile((dir + "LCMSXYZI.ICM").c_str(), "r");
    if (name == "Gray")
        return cmsOpenProfileFromFile((dir + "Gray.icc").c_str(), "r");
    // A null white point makes lcms2 use D50. This is the in-memory counterpart of LabFile, so Lab
    // chains can be run on both.
    if (name == "Lab4")
        return cmsCreateLab4Profile(nullptr);
    // The ink profiles are generated, and the channel count has to agree with the colour space
    // signature next to it.
    if (name == "CMYK")
        return MakeInkProfile(4, cmsSigCmykData);
    if (name == "5CLR")
        return MakeInkProfile(5, cmsSig5colorData);
    if (name == "6CLR")
        return MakeInkProfile(6, cmsSig6colorData);
    if (name == "7CLR")
        return MakeInkProfile(7, cmsSig7colorData);
    if (name == "8CLR")
        return MakeInkProfile(8, cmsSig8colorData);
    // An unknown name gives a null handle, which OpenProfile reports as a failed expectation
    // together with the name.
    return nullptr;
}

// Uses EXPECT and not ASSERT because gtest's fatal assertions return without a value and so cannot
// be used in a function that returns one. The same holds for MakeSequence and Compile.
ProfilePtr OpenProfile(const std::string& name)
{
    cmsHPROFILE h = OpenHandle(name);
    EXPECT_NE(h, nullptr) << name;
    return ProfilePtr::Adopt(new TestProfile(h));
}

// Appends the profiles one call at a time in the order given, so position in the vector becomes
// position in the chain. The sequence takes its own references, as the Refs() counts in
// AppendsCountsAndHandsOutProfiles show, so the caller's pointers may go away afterwards. An empty
// vector gives an empty sequence.
CmsPtr<ICmsTransform> MakeSequence(const std::vector<ProfilePtr>& profiles)
{
    CmsPtr<ICmsTransform> seq;
    EXPECT_EQ(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq), S_OK);
    for (const ProfilePtr& p : profiles) {
        ICmsProfileObject* one = p.Get();
        // Starts at a value that no successful call reports, so an append that forgets to write
        // its count fails the check below.
        std::int32_t appended = -1;
        EXPECT_EQ(seq->AppendProfiles(1, &one, &appended), S_OK);
        EXPECT_EQ(appended, 1);
    }
    return seq;
}

// Opens the named profiles, chains them and compiles them with one intent per profile. The profile
// pointers and the sequence are released on return, so callers use a translator that has to work
// without their help. A failure is recorded here and the returned pointer is whatever the compile
// left, which is why most callers assert on it before use.
CmsPtr<ICmsTranslator> Compile(const std::vector<std::string>& names, const std::vector<std::int32_t>& intents)
{
    std::vector<ProfilePtr> profiles;
    for (const auto& n : names)
        profiles.push_back(OpenProfile(n));
    auto seq = MakeSequence(profiles);
    CmsPtr<ICmsTranslator> xf;
    const HRESULT hr =
        CmsCompileTransform(seq.Get(), static_cast<std::int32_t>(intents.size()), intents.data(), xf.Out());
    EXPECT_EQ(hr, S_OK);
    return xf;
}

// lcms2 alone on the expanded chain: middle profiles appear twice.
struct Oracle
{
    // Holds a middle profile's handle twice, since the array is passed to lcms2 as it stands. The
    // destructor has to allow for the repeats.
    std::vector<cmsHPROFILE> handles;
    cmsHTRANSFORM xf = nullptr;

    // Builds the reference chain, reading intents[i] for each name, so there must be at least as
    // many intents as names. For sRGB, CMYK, AdobeRGB with intents 0, 1, 1 the handles become
    // sRGB, CMYK, CMYK, AdobeRGB and the intents 0, 1, 1, 1. The first CMYK entry is the way into
    // the ink space, the second the way out of it.
    Oracle(const std::vector<std::string>& names, const std::vector<std::int32_t>& intents, cmsUInt32Number in,
           cmsUInt32Number out)
    {
        std::vector<cmsUInt32Number> chainIntents;
        for (std::size_t i = 0; i < names.size(); ++i) {
            cmsHPROFILE h = OpenHandle(names[i]);
            handles.push_back(h);
            chainIntents.push_back(static_cast<cmsUInt32Number>(intents[i]));
            // True for profiles that are neither first nor last. Chains of one or two profiles
            // therefore repeat nothing.
            if (i > 0 && i + 1 < names.size()) {
                handles.push_back(h);
                chainIntents.push_back(static_cast<cmsUInt32Number>(intents[i]));
            }
        }
        // Black point compensation is off for all steps. cmsBool is an int, so this is an ordinary
        // vector whose data() can be passed to C, unlike a vector of bool.
        std::vector<cmsBool> bpc(handles.size(), FALSE);
        // An adaptation state of 1.0 means a fully adapted observer. lcms2 consults it for
        // absolute colorimetric steps, so it matters to the chains that use intent 3.
        std::vector<cmsFloat64Number> adapt(handles.size(), 1.0);
        // There is no gamut check profile, hence the null pointer and the zero position. The flags
        // come from CmsTransformFlags for the input format and are not chosen here, so the
        // comparison does not hinge on a second copy of that choice.
        xf = cmsCreateExtendedTransform(nullptr, static_cast<cmsUInt32Number>(handles.size()), handles.data(),
                                        bpc.data(), chainIntents.data(), adapt.data(), nullptr, 0, in, out,
                                        CmsTransformFlags(in));
    }
    ~Oracle()
    {
        if (xf)
            cmsDeleteTransform(xf);
        // Sorting brings equal handles together so that unique can drop the repeats. Without this
        // a middle profile would be closed twice, which frees its memory twice.
        std::sort(handles.begin(), handles.end());
        handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
        for (auto h : handles)
            cmsCloseProfile(h);
    }
};

// Ties an engine pixel format code to the lcms2 format with the same byte layout, so that both
// sides can be given the same buffers.
struct FormatInfo
{
    std::int32_t code;
    cmsUInt32Number lcms;
    // Covers all channels of a pixel. For the 8-bit formats it is also the number of channels, and
    // several loops below use it that way.
    int bytesPerPixel;
};

// Looked up with at(), so a code that is missing here throws and fails the test instead of going
// on with a made-up layout. Two engine codes, 0x6A02 and 0x2A02, share the lcms2 layout
// TYPE_CMYK_16.
const std::map<std::int32_t, FormatInfo>& Formats()
{
    static const std::map<std::int32_t, FormatInfo> f = {
        {0x2101, {0x2101, TYPE_RGB_8, 3}},    {0xA101, {0xA101, TYPE_BGR_8, 3}},
        {0x2901, {0x2901, TYPE_RGB_16, 6}},   {0x0802, {0x0802, TYPE_CMYK_8, 4}},
        {0x6A02, {0x6A02, TYPE_CMYK_16, 8}},  {0x2A02, {0x2A02, TYPE_CMYK_16, 8}},
        {0x8802, {0x8802, TYPE_KYMC_8, 4}},   {0x2108, {0x2108, TYPE_Lab_8, 3}},
        {0x2211, {0x2211, TYPE_CMYK5_8, 5}},  {0x2312, {0x2312, TYPE_CMYK6_8, 6}},
        {0x2413, {0x2413, TYPE_CMYK7_8, 7}},  {0x2514, {0x2514, TYPE_CMYK8_8, 8}},
    };
    return f;
}

// A bitmap with row padding filled with a marker byte.
struct Bitmap
{
    EngineBitmapDesc desc{};
    std::vector<std::uint8_t> bytes;

    // The stride is the pixel bytes of a row plus the padding. A 61 pixel wide 0x2101 bitmap has
    // 61 * 3 + 5 = 188 bytes a row, and with 23 rows 4324 bytes in all. The marker fills pixels
    // and padding alike, so a byte that was not written still reads 0xA5.
    Bitmap(std::int32_t format, int width, int height, int padding = 5)
    {
        const int bpp = Formats().at(format).bytesPerPixel;
        desc = {format, width, height, width * bpp + padding};
        bytes.assign(static_cast<std::size_t>(desc.stride) * height, 0xA5);
    }
    // Overwrites the padding as well as the pixels, so it is for source bitmaps; a target whose
    // padding is checked must keep the marker. The seed fixes the sequence, which makes a failure
    // repeatable.
    void Randomise(std::uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
    }
    // The cast comes before the multiplication so that the offset is computed in size_t and not in
    // int.
    std::uint8_t* Row(int y) { return bytes.data() + static_cast<std::size_t>(y) * desc.stride; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes.size()); }
};

// Passes the full buffer size of both bitmaps, padding of the last row included. The hint defaults
// to 1; HintNeverChangesTheResult covers other values.
HRESULT Translate(ICmsTranslator* xf, const Bitmap& src, Bitmap& dst, std::int32_t hint = 1)
{
    return xf->TranslateBitmap(src.desc, src.Size(), src.bytes.data(), dst.desc, dst.Size(), dst.bytes.data(),
                               hint);
}

// Largest difference between two 8- or 16-bit pixel rows, in 8-bit steps.
double MaxDiff8(const std::uint8_t* a, const std::uint8_t* b, int samples, bool sixteen)
{
    double worst = 0;
    for (int i = 0; i < samples; ++i) {
        double d;
        if (sixteen) {
            std::uint16_t x, y;
            // Copies the two bytes out because a row starts at a byte address that need not be
            // aligned for 16-bit access.
            std::memcpy(&x, a + 2 * i, 2);
            std::memcpy(&y, b + 2 * i, 2);
            // 65535 / 255 is 257, so one 8-bit step is 257 in 16-bit codes. Samples of 1000 and
            // 1514 differ by 514, which counts as 2.0.
            d = std::abs(double(x) - double(y)) / 257.0;
        } else
            d = std::abs(double(a[i]) - double(b[i]));
        worst = std::max(worst, d);
    }
    return worst;
}

// Packs the values two bytes apart from the start of the channel area in the machine's byte order.
// Channels not given, and the rest of the record, stay zero. The number of values is not checked
// against the kind, so the caller has to match them.
ColorValue Record16(std::int32_t kind, std::initializer_list<std::uint16_t> v)
{
    ColorValue c{};
    c.kind = kind;
    int i = 0;
    for (auto x : v) {
        std::memcpy(c.channels + 2 * i, &x, 2);
        ++i;
    }
    return c;
}

// Lays three doubles end to end at the start of the channel area, the form the Lab and RGB double
// kinds are read in.
ColorValue RecordDouble(std::int32_t kind, double x, double y, double z)
{
    ColorValue c{};
    c.kind = kind;
    const double v[3] = {x, y, z};
    std::memcpy(c.channels, v, sizeof v);
    return c;
}

std::uint16_t Channel16(const ColorValue& c, int i)
{
    std::uint16_t v;
    std::memcpy(&v, c.channels + 2 * i, 2);
    return v;
}

// Kind 6 decoded as the engine's clients do.
cmsCIELab LabOf(const ColorValue& c)
{
    // L runs from 0 to 100 over the full 16-bit range, while a and b are offset by 128 and scaled
    // by 256. Codes 35328 and 27648 give 138 - 128 = 10 and 108 - 128 = -20.
    return {Channel16(c, 0) * 100.0 / 65535.0, Channel16(c, 1) / 256.0 - 128.0, Channel16(c, 2) / 256.0 - 128.0};
}

// ---- sequences ----------------------------------------------------------------

TEST(ProfileSequence, AppendsCountsAndHandsOutProfiles)
{
    // The bare pointer is kept beside the smart one to read the reference count. It is valid as
    // long as a holds its reference, which lasts to the end of the test.
    auto* raw = new TestProfile(cmsCreate_sRGBProfile());
    ProfilePtr a = ProfilePtr::Adopt(raw);
    ProfilePtr b = OpenProfile("Lab4");
    CmsPtr<ICmsTransform> seq;
    ASSERT_EQ(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq), S_OK);

    ICmsProfileObject* two[] = {a.Get(), b.Get()};
    std::int32_t appended = -1;
    EXPECT_EQ(seq->AppendProfiles(2, two, &appended), S_OK);
    EXPECT_EQ(appended, 2);
    // Appends a a second time, so the sequence is now a, b, a. Repeats are legal and take a
    // reference each.
    EXPECT_EQ(seq->AppendProfiles(1, two, &appended), S_OK);
    EXPECT_EQ(appended, 1); // the number appended, not an index
    std::int32_t count = 0;
    EXPECT_EQ(seq->GetProfileCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(raw->Refs(), 3u); // ours and two held by the sequence

    ICmsProfileObject* got = nullptr;
    EXPECT_EQ(seq->GetProfile(2, &got), S_OK);
    EXPECT_EQ(got, a.Get());
    // GetProfile hands its caller a reference of its own. Here it lands in a bare pointer, so it
    // has to be released by hand on the next line.
    EXPECT_EQ(raw->Refs(), 4u);
    got->Release();
    // Index 3 is one past the end. The pointer still held the profile from the call before, so
    // finding it null shows that a refused call clears its output.
    EXPECT_EQ(seq->GetProfile(3, &got), E_INVALIDARG);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(seq->GetProfile(-1, &got), E_INVALIDARG);

    // Dropping the sequence gives back both references it took for a, leaving the one held by the
    // test.
    seq.Reset();
    EXPECT_EQ(raw->Refs(), 1u);
}

TEST(ProfileSequence, RefusesBadArgumentsWithoutAppending)
{
    ProfilePtr a = OpenProfile("sRGB");
    CmsPtr<ICmsTransform> seq;
    ASSERT_EQ(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq), S_OK);
    ICmsProfileObject* withNull[] = {a.Get(), nullptr};
    std::int32_t appended = -1;
    // The null entry comes second, after a valid one. The call is all or nothing: the valid
    // profile is not kept, and the reported count is 0 instead of the initial -1.
    EXPECT_EQ(seq->AppendProfiles(2, withNull, &appended), E_POINTER);
    EXPECT_EQ(appended, 0);
    EXPECT_EQ(seq->AppendProfiles(-1, withNull, &appended), E_INVALIDARG);
    EXPECT_EQ(seq->AppendProfiles(1, nullptr, &appended), E_POINTER);
    EXPECT_EQ(seq->GetProfileCount(nullptr), E_POINTER);
    std::int32_t count = -1;
    // After the refused appends the sequence must still be empty, which is how a partly applied
    // call would show.
    EXPECT_EQ(seq->GetProfileCount(&count), S_OK);
    EXPECT_EQ(count, 0);

    void* other = nullptr;
    EXPECT_EQ(seq->QueryInterface(IID_ICmsTranslator, &other), E_NOINTERFACE);
    // The factory knows the sequence's interfaces and not that of a profile. The refusal must
    // leave the out pointer null.
    EXPECT_EQ(CmsCreateProfileSequence(IID_ICmsProfile, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(CompileTransform, RefusesBadSequencesAndIntents)
{
    ProfilePtr s = OpenProfile("sRGB");
    ProfilePtr c = OpenProfile("CMYK");
    const std::int32_t zeros[3] = {0, 0, 0};
    CmsPtr<ICmsTranslator> xf;

    auto empty = MakeSequence({});
    // An empty sequence is refused even though the intent count of 0 agrees with it.
    EXPECT_EQ(CmsCompileTransform(empty.Get(), 0, zeros, xf.Out()), E_INVALIDARG);

    auto two = MakeSequence({s, c});
    EXPECT_EQ(CmsCompileTransform(two.Get(), 1, zeros, xf.Out()), E_INVALIDARG); // fewer intents than profiles
    EXPECT_EQ(CmsCompileTransform(two.Get(), 2, nullptr, xf.Out()), E_POINTER);
    EXPECT_EQ(CmsCompileTransform(nullptr, 2, zeros, xf.Out()), E_POINTER);
    EXPECT_EQ(CmsCompileTransform(two.Get(), 2, zeros, nullptr), E_POINTER);
    // Intents 0 to 3 are the ICC ones. The value 4 in the last place and -1 in the first probe
    // both limits of the range and both ends of the list.
    const std::int32_t badIntent[2] = {0, 4};
    EXPECT_EQ(CmsCompileTransform(two.Get(), 2, badIntent, xf.Out()), E_INVALIDARG);
    const std::int32_t negative[2] = {-1, 0};
    EXPECT_EQ(CmsCompileTransform(two.Get(), 2, negative, xf.Out()), E_INVALIDARG);
    EXPECT_FALSE(xf);

    // Three intents for two profiles: the extra one is ignored.
    EXPECT_EQ(CmsCompileTransform(two.Get(), 3, zeros, xf.Out()), S_OK);
    EXPECT_TRUE(xf);

    // Appending this object succeeds, as MakeSequence expects. The refusal comes at compile time,
    // when the profile would really have to be used.
    ProfilePtr foreign = ProfilePtr::Adopt(new ForeignProfile);
    auto withForeign = MakeSequence({s, foreign});
    EXPECT_EQ(CmsCompileTransform(withForeign.Get(), 2, zeros, xf.Out()), E_INVALIDARG);
    // xf held a working translator from the call above, so its being empty now shows that a
    // refused compile leaves no earlier result behind.
    EXPECT_FALSE(xf);
}

// Profiles reaching the compiler from outside the loader (whose header check
// they skip): a space lcms2 has no name for, or a connection space
// that is neither Lab nor XYZ, is refused with its reason, and nothing holds
// the raw value as an enum on the way.
TEST(CompileTransform, RefusesUnknownAndNonConnectionSpaces)
{
    // The bytes of an intact profile, kept as a template. The cases below damage a copy, so one
    // case's change does not carry over into the next.
    std::vector<std::uint8_t> good;
    {
        cmsHPROFILE h = OpenHandle("sRGB");
        cmsUInt32Number n = 0;
        // With a null buffer lcms2 just reports the size needed. The second call then fills a
        // buffer of that size.
        ASSERT_TRUE(cmsSaveProfileToMem(h, nullptr, &n));
        good.resize(n);
        ASSERT_TRUE(cmsSaveProfileToMem(h, good.data(), &n));
        cmsCloseProfile(h);
    }
    struct Case
    {
        // Byte position in the ICC profile header, where 16 holds the data colour space and 20 the
        // profile connection space.
        std::size_t offset;
        std::uint32_t value;
        const char* reason;
    };
    const Case cases[] = {
        {20, 0x80595A20u, "unknown connection space"},
        {16, 0xFFFFFFFFu, "unknown data colour space"},
        {16, 0x80474220u, "unknown data colour space"},
        {20, 0x52474220u, "neither Lab nor XYZ"}, // 'RGB '
    };
    const std::int32_t zeros[2] = {0, 0};
    for (const Case& c : cases) {
        // ICC numbers are big-endian, so the highest byte is written first whatever the machine's
        // order. For 0x52474220 at offset 20, the bytes 0x52, 0x47, 0x42 and 0x20 go to positions
        // 20 to 23.
        auto bytes = good;
        for (int k = 0; k < 4; ++k)
            bytes[c.offset + std::size_t(k)] = std::uint8_t(c.value >> (24 - 8 * k));
        cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
        // lcms2 has to open the damaged profile for the case to mean something, because the
        // refusal under test is the compiler's own.
        ASSERT_NE(nullptr, h) << c.reason;
        ProfilePtr damaged = ProfilePtr::Adopt(new TestProfile(h));
        // The damaged profile is tried as the source and as the destination, since the two ends of
        // a chain are entered in different directions.
        for (const bool first : {true, false}) {
            auto seq = first ? MakeSequence({damaged, OpenProfile("Lab4")}) : MakeSequence({OpenProfile("sRGB"), damaged});
            CmsPtr<ICmsTranslator> xf;
            EXPECT_EQ(CmsCompileTransform(seq.Get(), 2, zeros, xf.Out()), E_INVALIDARG) << c.reason;
            EXPECT_FALSE(xf);
            // E_INVALIDARG is shared by many refusals, so the error text is searched to make sure
            // that this one came about for the expected reason.
            EXPECT_NE(CmsLastError().find(c.reason), std::string::npos) << CmsLastError();
        }
    }
}

// ---- bitmaps against lcms2 alone -------------------------------------------------

struct ChainCase
{
    std::vector<std::string> profiles;
    std::vector<std::int32_t> intents;
    // Engine format codes of the two ends. They must suit the colour spaces of the first and last
    // profile, or the bitmap call is refused, and they must be listed in Formats().
    std::int32_t in;
    std::int32_t out;
};

// Gives for example "sRGB AdobeRGB intents 0 0 2101->2101". It serves as the base of the
// parameterised test names and as the failure message of the thread count test.
std::string ChainName(const ChainCase& c)
{
    std::string s;
    for (const auto& p : c.profiles)
        s += p + " ";
    s += "intents";
    for (auto i : c.intents)
        s += " " + std::to_string(i);
    char buf[40];
    std::snprintf(buf, sizeof buf, " %04X->%04X", unsigned(c.in), unsigned(c.out));
    return s + buf;
}

// The pairs cover RGB, CMYK, Lab and five to eight inks at one end or the other, in 8 and 16 bits
// and in normal and reversed channel order. The chains of three go through a middle profile in
// both directions, and some rows mix intents so that using one intent for the whole chain would
// show.
const std::vector<ChainCase> kChains = {
    {{"sRGB", "AdobeRGB"}, {0, 0}, 0x2101, 0x2101},
    {{"sRGB", "AdobeRGB"}, {1, 1}, 0xA101, 0x2101},
    {{"sRGB", "AdobeRGB"}, {3, 3}, 0x2901, 0xA101},
    {{"sRGB", "CMYK"}, {0, 0}, 0x2101, 0x0802},
    {{"sRGB", "CMYK"}, {1, 1}, 0x2901, 0x6A02},
    {{"sRGB", "CMYK"}, {0, 0}, 0x2101, 0x2A02},
    {{"sRGB", "CMYK"}, {0, 1}, 0xA101, 0x8802},
    {{"CMYK", "sRGB"}, {1, 1}, 0x0802, 0x2101},
    {{"CMYK", "sRGB"}, {3, 0}, 0x8802, 0xA101},
    {{"CMYK", "sRGB"}, {0, 0}, 0x6A02, 0x2901},
    {{"CMYK", "Lab4"}, {0, 0}, 0x0802, 0x2108},
    {{"CMYK", "LabFile"}, {1, 1}, 0x0802, 0x2108},
    {{"LabFile", "sRGB"}, {1, 1}, 0x2108, 0x2101},
    {{"sRGB", "CMYK", "AdobeRGB"}, {0, 1, 1}, 0x2101, 0x2101},
    {{"sRGB", "CMYK", "AdobeRGB"}, {1, 3, 0}, 0x2101, 0x2901},
    {{"Lab4", "sRGB", "Lab4"}, {3, 3, 3}, 0x2108, 0x2108},
    {{"CMYK", "AdobeRGB", "CMYK"}, {0, 1, 1}, 0x0802, 0x0802},
    {{"sRGB", "5CLR"}, {0, 0}, 0x2101, 0x2211},
    {{"sRGB", "6CLR"}, {0, 0}, 0x2101, 0x2312},
    {{"sRGB", "7CLR"}, {1, 1}, 0x2101, 0x2413},
    {{"sRGB", "8CLR"}, {0, 0}, 0x2101, 0x2514},
    {{"6CLR", "sRGB"}, {0, 0}, 0x2312, 0x2101},
    {{"8CLR", "CMYK"}, {1, 0}, 0x2514, 0x0802},
};

class ChainMatchesLcms : public ::testing::TestWithParam<ChainCase>
{};

TEST_P(ChainMatchesLcms, WithinOneCodeValue)
{
    const ChainCase& c = GetParam();
    auto xf = Compile(c.profiles, c.intents);
    ASSERT_TRUE(xf);
    Oracle oracle(c.profiles, c.intents, Formats().at(c.in).lcms, Formats().at(c.out).lcms);
    ASSERT_NE(oracle.xf, nullptr);

    const int w = 61, h = 23;
    Bitmap src(c.in, w, h);
    // The seed depends on the two formats, so different format pairs get different pixels while a
    // given pair gets the same ones on each run.
    src.Randomise(static_cast<std::uint32_t>(c.in * 31 + c.out));
    // All-zero and all-full pixels at the start of every row.
    const int inBpp = Formats().at(c.in).bytesPerPixel;
    for (int y = 0; y < h; ++y) {
        std::memset(src.Row(y), 0, inBpp);
        std::memset(src.Row(y) + inBpp, 0xFF, inBpp);
    }
    // The target has 3 bytes of padding against the source's 5, so for 61 RGB pixels the strides
    // are 186 and 188. Code that used one stride for both would go wrong from the second row on.
    Bitmap dst(c.out, w, h, 3);
    ASSERT_EQ(Translate(xf.Get(), src, dst), S_OK);

    const int outBpp = Formats().at(c.out).bytesPerPixel;
    // For these formats a sample is two bytes, so the sample count passed on is half the byte
    // count. A 61 pixel row of 0x6A02 has 488 bytes and 244 samples.
    const bool sixteen = c.out == 0x2901 || c.out == 0x6A02 || c.out == 0x2A02;
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(w) * outBpp);
    double worst = 0;
    for (int y = 0; y < h; ++y) {
        // The reference is computed row by row into a buffer without padding, because
        // cmsDoTransform treats its pixels as contiguous.
        cmsDoTransform(oracle.xf, src.Row(y), expected.data(), w);
        worst = std::max(worst, MaxDiff8(dst.Row(y), expected.data(), w * outBpp / (sixteen ? 2 : 1), sixteen));
        // Row padding is never written.
        for (int k = w * outBpp; k < dst.desc.stride; ++k)
            ASSERT_EQ(dst.Row(y)[k], 0xA5) << "row " << y;
    }
    // One 8-bit step, which for the 16-bit outputs allows a difference of up to 257 codes.
    EXPECT_LE(worst, 1.0);
}

// gtest accepts just letters, digits and underscores in a parameter name and needs the names to
// differ. Other characters become underscores and the index is added at the end, so the first
// chain is sRGB_AdobeRGB_intents_0_0_2101__2101_0.
INSTANTIATE_TEST_SUITE_P(Chains, ChainMatchesLcms, ::testing::ValuesIn(kChains),
                         [](const auto& info) {
                             std::string n = ChainName(info.param);
                             // The cast to unsigned char matters because isalnum is undefined for
                             // negative values, which a plain char may hold.
                             for (auto& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n + "_" + std::to_string(info.index);
                         });

// ---- 8-bit Lab pixels through the Lab table ------------------------------------------

struct LabTableCase
{
    std::vector<std::string> profiles;
    std::vector<std::int32_t> intents;
    // There is no input format beside it: the table applies to 8-bit Lab pixels, so the source is
    // 0x2108 throughout.
    std::int32_t out;
};

// Lab chains whose device ends clip hard (ink profiles) and gently (sRGB),
// proofs through a middle profile, Lab out and six channels out.
const std::vector<LabTableCase> kLabTableChains = {
    {{"Lab4", "sRGB"}, {0, 0}, 0xA101},
    {{"LabFile", "sRGB"}, {1, 1}, 0x2101},
    {{"Lab4", "CMYK"}, {0, 0}, 0x0802},
    {{"Lab4", "CMYK"}, {1, 1}, 0x8802},
    {{"Lab4", "CMYK", "sRGB"}, {0, 0, 0}, 0xA101},
    {{"Lab4", "6CLR", "sRGB"}, {1, 1, 1}, 0x2101},
    {{"Lab4", "sRGB", "Lab4"}, {3, 3, 3}, 0x2108},
    {{"Lab4", "6CLR"}, {0, 0}, 0x2312},
};

// The table is off until it is asked for through the translator's options interface. If that query
// fails, the failure is recorded and the translator comes back without the table, so later checks
// may still run but on the exact path.
CmsPtr<ICmsTranslator> CompileWithLabTable(const std::vector<std::string>& names,
                                           const std::vector<std::int32_t>& intents)
{
    CmsPtr<ICmsTranslator> xf = Compile(names, intents);
    CmsPtr<ICmsTranslatorOptions> options;
    EXPECT_EQ(S_OK, CmsQueryRequired(xf.Get(), IID_ICmsTranslatorOptions, options));
    if (options) {
        EXPECT_EQ(S_OK, options->SetLabTable(TRUE));
    }
    return xf;
}

class LabTable : public ::testing::TestWithParam<LabTableCase>
{};

// Every third code on each axis (so every offset within the table's cells
// is met), 86 x 86 rows of 86 codes, each row followed by itself backwards
// so remembered exact results are met again.
TEST_P(LabTable, DenseLatticeWithinOneCodeOfTheExactChain)
{
    const LabTableCase& c = GetParam();
    auto xf = CompileWithLabTable(c.profiles, c.intents);
    ASSERT_TRUE(xf);
    Oracle exact(c.profiles, c.intents, TYPE_Lab_8, Formats().at(c.out).lcms);
    ASSERT_NE(exact.xf, nullptr);

    const int side = 86; // codes 0, 3, ..., 255
    // The width is 172, twice the 86 codes, and the height 7396, one row for each pair of L and a.
    const int w = 2 * side, h = side * side;
    Bitmap src(0x2108, w, h);
    for (int l = 0; l < side; ++l)
        for (int a = 0; a < side; ++a) {
            // L changes slowest: row l * 86 + a holds one pair of L and a, and b runs along the
            // row.
            std::uint8_t* row = src.Row(l * side + a);
            for (int b = 0; b < side; ++b) {
                row[3 * b] = std::uint8_t(3 * l);
                row[3 * b + 1] = std::uint8_t(3 * a);
                row[3 * b + 2] = std::uint8_t(3 * b);
                // Writes the same pixel mirrored from the row's end. For b = 0 that is pixel 171
                // and for b = 85 pixel 86, so the row reads 0 to 255 and then 255 back to 0.
                std::memcpy(row + 3 * (w - 1 - b), row + 3 * b, 3);
            }
        }
    Bitmap dst(c.out, w, h, 3);
    ASSERT_EQ(Translate(xf.Get(), src, dst), S_OK);

    const int outBpp = Formats().at(c.out).bytesPerPixel;
    std::vector<std::uint8_t> expected(std::size_t(w) * outBpp);
    int worst = 0;
    long off = 0;
    for (int y = 0; y < h; ++y) {
        cmsDoTransform(exact.xf, src.Row(y), expected.data(), w);
        for (int k = 0; k < w * outBpp; ++k) {
            const int d = std::abs(int(dst.Row(y)[k]) - int(expected[std::size_t(k)]));
            worst = std::max(worst, d);
            // Counts the samples that differ at all. It appears in the failure message, where it
            // tells a stray error from a general drift.
            off += d != 0;
        }
        for (int k = w * outBpp; k < dst.desc.stride; ++k)
            ASSERT_EQ(dst.Row(y)[k], 0xA5) << "row " << y;
    }
    EXPECT_LE(worst, 1) << off << " samples differ";
}

INSTANTIATE_TEST_SUITE_P(LabChains, LabTable, ::testing::ValuesIn(kLabTableChains),
                         [](const auto& info) {
                             // Gives names such as Lab4_sRGB_A101_0. The profile names hold
                             // letters and digits alone, so nothing needs replacing here.
                             std::string n;
                             for (const auto& p : info.param.profiles)
                                 n += p + "_";
                             char buf[16];
                             std::snprintf(buf, sizeof buf, "%04X_", unsigned(info.param.out));
                             return n + buf + std::to_string(info.index);
                         });

// Gradients and scattered values: both smooth and clipped cells.
Bitmap LabTestImage(int w, int h)
{
    // The fixed seed and the row by row filling give the same picture on each call. Width and
    // height must be at least 2, since the ramps divide by one less than each.
    Bitmap src(0x2108, w, h, 7);
    std::mt19937 rng(1234);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = src.Row(y) + 3 * x;
            if (y % 2) {
                p[0] = std::uint8_t(rng());
                p[1] = std::uint8_t(rng());
                p[2] = std::uint8_t(rng());
            } else {
                // On even rows L rises from 0 at the left edge to 255 at the right and a rises
                // down the picture. The third byte wraps at 256, which puts sharp jumps among the
                // smooth steps.
                p[0] = std::uint8_t(x * 255 / (w - 1));
                p[1] = std::uint8_t(y * 255 / (h - 1));
                p[2] = std::uint8_t(x + y * 3);
            }
        }
    return src;
}

// A pixel's bytes depend on the transform and its value alone: not on the
// bitmap's size, how it is cut, the order of the calls, what the transform
// met before, nor the number of threads at work.
TEST(LabTableBytes, DependOnThePixelsValueAlone)
{
    const std::vector<std::string> chain = {"Lab4", "CMYK", "sRGB"};
    const std::vector<std::int32_t> intents = {0, 0, 0};
    const int w = 300, h = 200;
    const Bitmap src = LabTestImage(w, h);
    // Copies the pixels without the padding, so bitmaps can be compared whatever lies between
    // their rows. It assumes 3 bytes per pixel and the size w by h.
    auto pixels = [&](const Bitmap& b) {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), b.bytes.begin() + std::ptrdiff_t(y) * b.desc.stride,
                       b.bytes.begin() + std::ptrdiff_t(y) * b.desc.stride + 3 * w);
        return out;
    };

    auto whole = CompileWithLabTable(chain, intents);
    Bitmap first(0xA101, w, h);
    ASSERT_EQ(Translate(whole.Get(), src, first), S_OK);
    const std::vector<std::uint8_t> expected = pixels(first);

    // The same transform again, now that its table is built.
    Bitmap again(0xA101, w, h);
    ASSERT_EQ(Translate(whole.Get(), src, again), S_OK);
    EXPECT_TRUE(pixels(again) == expected);

    // A fresh transform, one row per call from the bottom up.
    auto rows = CompileWithLabTable(chain, intents);
    Bitmap byRow(0xA101, w, h);
    // Going upwards makes this transform meet the colours in a different order from the
    // whole-bitmap call, so a result that depended on what was met first would differ.
    for (int y = h - 1; y >= 0; --y) {
        // Describes one row as a bitmap of its own while keeping the stride of the full one. The
        // byte count passed is then exactly one stride, the least that is accepted for one row.
        const EngineBitmapDesc from{0x2108, w, 1, src.desc.stride}, to{0xA101, w, 1, byRow.desc.stride};
        ASSERT_EQ(S_OK, rows->TranslateBitmap(from, std::uint32_t(src.desc.stride), src.bytes.data() + std::size_t(y) * src.desc.stride,
                                              to, std::uint32_t(byRow.desc.stride), byRow.Row(y), 0));
    }
    EXPECT_TRUE(pixels(byRow) == expected);

    // A fresh transform, one pixel per call in a shuffled order.
    auto single = CompileWithLabTable(chain, intents);
    Bitmap byPixel(0xA101, w, h);
    std::vector<int> order(std::size_t(w) * h);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // The order only has to be unlike the scan order. The expected bytes do not depend on it, so
    // it does not matter that shuffle may order things differently from one standard library to
    // another.
    std::shuffle(order.begin(), order.end(), std::mt19937(99));
    for (int i : order) {
        const int x = i % w, y = i / w;
        const EngineBitmapDesc one{0x2108, 1, 1, 3}, oneOut{0xA101, 1, 1, 3};
        ASSERT_EQ(S_OK, single->TranslateBitmap(one, 3, src.bytes.data() + std::size_t(y) * src.desc.stride + 3 * std::size_t(x),
                                                oneOut, 3, byPixel.Row(y) + 3 * x, 0));
    }
    EXPECT_TRUE(pixels(byPixel) == expected);

    // Four threads at once on a fresh transform.
    auto shared = CompileWithLabTable(chain, intents);
    // Created at full size before the first thread starts, because the threads keep pointers to
    // the elements and a growing vector would move them.
    std::vector<Bitmap> outs(4, Bitmap(0xA101, w, h));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // The pointer is captured by value so that each thread has its own target. The other names are
    // captured by reference and must outlive the joins below. Failures are counted in an atomic
    // and checked on the main thread.
    for (Bitmap& out : outs)
        threads.emplace_back([&, o = &out] { failures += Translate(shared.Get(), src, *o) != S_OK; });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    for (const Bitmap& out : outs)
        EXPECT_TRUE(pixels(out) == expected);

    // The table itself with 1, 2 and 5 threads.
    Oracle exact16(chain, intents, TYPE_Lab_16, TYPE_BGR_16);
    // The 16-bit chain is what the table is created from; the 8-bit one gives the exact bytes to
    // compare with at the end.
    Oracle exact8(chain, intents, TYPE_Lab_8, TYPE_BGR_8);
    ASSERT_TRUE(exact16.xf && exact8.xf);
    for (int threadCount : {1, 2, 5}) {
        // A new table for each thread count, so that its cells are also built with that many
        // threads and not merely read.
        std::unique_ptr<CmsLab8Table> table = CmsLab8Table::Create(exact16.xf, 3);
        ASSERT_TRUE(table);
        Bitmap out(0xA101, w, h);
        ASSERT_TRUE(table->Translate(src.bytes.data(), out.bytes.data(), w, h, std::size_t(src.desc.stride),
                                     std::size_t(out.desc.stride), threadCount));
        EXPECT_TRUE(pixels(out) == expected) << threadCount << " threads";
        // Some cells go through the exact chain, most interpolate.
        EXPECT_GT(table->RoughCells(), 0u);
        // Fewer than half of the built cells may be rough. With 100 built cells, 49 rough ones
        // pass and 50 fail.
        EXPECT_GT(table->BuiltCells(), 2 * table->RoughCells());
    }

    // Without the table the transform gives the exact chain's bytes; the
    // table's lie within a code of them and do differ somewhere.
    auto plain = Compile(chain, intents);
    // This translator was compiled without asking for the table, so its output must equal the
    // 8-bit chain byte for byte.
    Bitmap direct(0xA101, w, h);
    ASSERT_EQ(Translate(plain.Get(), src, direct), S_OK);
    // Packed without padding, which matches the form that pixels() returns.
    std::vector<std::uint8_t> oracle(std::size_t(w) * 3 * h);
    for (int y = 0; y < h; ++y)
        cmsDoTransform(exact8.xf, src.bytes.data() + std::size_t(y) * src.desc.stride, oracle.data() + std::size_t(y) * w * 3, w);
    EXPECT_TRUE(pixels(direct) == oracle);
    int worst = 0;
    for (std::size_t i = 0; i < oracle.size(); ++i)
        worst = std::max(worst, std::abs(int(oracle[i]) - int(expected[i])));
    // Exactly 1, not at most 1. A worst difference of 0 would mean that the table had not been
    // used, and the comparisons above would then have proved nothing about it.
    EXPECT_EQ(worst, 1);
}

// The editor preview benchmark's picture (gradients with a little texture,
// 2000 x 1500) through a proof chain into BGR, in bands as the editor cuts
// it: within one code of the exact chain.
TEST(LabTableBytes, ThePreviewBenchmarksPictureLiesWithinOneCode)
{
    const std::vector<std::string> chain = {"Lab4", "CMYK", "sRGB"};
    const std::vector<std::int32_t> intents = {0, 0, 0};
    auto xf = CompileWithLabTable(chain, intents);
    ASSERT_TRUE(xf);
    Oracle exact(chain, intents, TYPE_Lab_8, TYPE_BGR_8);
    ASSERT_NE(exact.xf, nullptr);
    // The height is not a multiple of the band: four bands of 349 rows are followed by one of 104.
    const int w = 2000, h = 1500, band = 349;
    Bitmap src(0x2108, w, h, 0);
    // Each channel adds two slopes and a texture of 0 to 4, wrapped to a byte. At x = 100, y = 50
    // the first channel is 100 / 9 + 150 / 7 + 3950 % 5 = 11 + 21 + 0 = 32, and the next two are
    // 37 and 42.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                src.Row(y)[3 * x + k] = std::uint8_t((x * (k + 1) / 9 + y * (3 - k % 3) / 7 + ((x * 31 + y * 17 + k) % 5)) & 0xFF);
    Bitmap dst(0xA101, w, h, 0);
    for (int y = 0; y < h; y += band) {
        // Shortens the last band so that it does not run past the bottom of the picture.
        const int rows = std::min(band, h - y);
        const EngineBitmapDesc from{0x2108, w, rows, src.desc.stride}, to{0xA101, w, rows, dst.desc.stride};
        ASSERT_EQ(S_OK, xf->TranslateBitmap(from, std::uint32_t(rows * src.desc.stride), src.Row(y), to,
                                            std::uint32_t(rows * dst.desc.stride), dst.Row(y), 1));
    }
    std::vector<std::uint8_t> expected(std::size_t(w) * 3);
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        cmsDoTransform(exact.xf, src.Row(y), expected.data(), w);
        for (int k = 0; k < w * 3; ++k)
            worst = std::max(worst, std::abs(int(dst.Row(y)[k]) - int(expected[std::size_t(k)])));
    }
    EXPECT_LE(worst, 1);
}

// A small call builds only the cells its pixels fall in.
TEST(LabTableBytes, ASmallCallBuildsOnlyItsOwnCells)
{
    const std::vector<std::string> chain = {"Lab4", "CMYK", "sRGB"};
    const std::vector<std::int32_t> intents = {0, 0, 0};
    Oracle exact16(chain, intents, TYPE_Lab_16, TYPE_BGR_16);
    Oracle exact8(chain, intents, TYPE_Lab_8, TYPE_BGR_8);
    ASSERT_TRUE(exact16.xf && exact8.xf);
    std::unique_ptr<CmsLab8Table> table = CmsLab8Table::Create(exact16.xf, 3);
    ASSERT_TRUE(table);
    // Creating the table computes no cells; they are built when a pixel first needs them.
    EXPECT_EQ(table->BuiltCells(), 0u);
    // Two pixels of one cell, then one of another; 255 lies in the last cell.
    const std::uint8_t lab[] = {128, 128, 128, 129, 129, 126, 255, 0, 255};
    std::uint8_t out[9] = {};
    // Two pixels in one row with tight strides of 6 bytes. Four threads are allowed for them, and
    // the shared cell must still be counted once.
    ASSERT_TRUE(table->Translate(lab, out, 2, 1, 6, 6, 4));
    EXPECT_EQ(table->BuiltCells(), 1u);
    // The third pixel starts at byte 6. The count runs on over the table's life, so it goes from 1
    // to 2 and does not start again.
    ASSERT_TRUE(table->Translate(lab + 6, out + 6, 1, 1, 3, 3, 4));
    EXPECT_EQ(table->BuiltCells(), 2u);
    std::uint8_t exact[9] = {};
    // The exact chain takes the three pixels in one go, since the array holds them without gaps.
    cmsDoTransform(exact8.xf, lab, exact, 3);
    for (int k = 0; k < 9; ++k)
        EXPECT_LE(std::abs(int(out[k]) - int(exact[k])), 1) << k;
}

// ---- accuracy of chains ------------------------------------------------------------

class LabRoundTrip : public ::testing::TestWithParam<std::string>
{};

// Goes from RGB to Lab, back to RGB and to Lab again, then compares the two Lab results. Measuring
// in Lab lets the error be stated as a colour difference. The first Lab values come from sRGB
// colours, so the way back is not forced to clip them.
TEST_P(LabRoundTrip, SrgbLabSrgbStaysWithinHalfDeltaE)
{
    auto toLab = Compile({"sRGB", GetParam()}, {1, 1});
    auto toRgb = Compile({GetParam(), "sRGB"}, {1, 1});
    ASSERT_TRUE(toLab && toRgb);
    std::vector<ColorValue> rgb;
    // Nine levels per channel give 729 colours from black to white. The levels are r * 65535 / 8
    // in integers, so r = 4 gives 32767 and r = 8 gives 65535.
    for (int r = 0; r < 9; ++r)
        for (int g = 0; g < 9; ++g)
            for (int b = 0; b < 9; ++b)
                rgb.push_back(Record16(ColorKind::Rgb16, {std::uint16_t(r * 65535 / 8), std::uint16_t(g * 65535 / 8),
                                                          std::uint16_t(b * 65535 / 8)}));
    const auto n = static_cast<std::int32_t>(rgb.size());
    std::vector<ColorValue> lab1(rgb.size()), rgb2(rgb.size()), lab2(rgb.size());
    ASSERT_EQ(toLab->TranslateColors(rgb.data(), n, lab1.data(), 0), S_OK);
    ASSERT_EQ(toRgb->TranslateColors(lab1.data(), n, rgb2.data(), 0), S_OK);
    ASSERT_EQ(toLab->TranslateColors(rgb2.data(), n, lab2.data(), 0), S_OK);
    double worst = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        ASSERT_EQ(lab1[i].kind, ColorKind::Lab16);
        ASSERT_EQ(rgb2[i].kind, ColorKind::Rgb16);
        const cmsCIELab a = LabOf(lab1[i]), b = LabOf(lab2[i]);
        worst = std::max(worst, cmsDeltaE(&a, &b));
    }
    EXPECT_LT(worst, 0.5);
}

INSTANTIATE_TEST_SUITE_P(LabProfiles, LabRoundTrip, ::testing::Values("Lab4", "LabFile"));

class NeutralDisplay : public ::testing::TestWithParam<std::string>
{};

TEST_P(NeutralDisplay, MidGreyLabGivesEqualChannels)
{
    auto xf = Compile({"Lab4", GetParam()}, {1, 1});
    ASSERT_TRUE(xf);
    // Bitmap: Lab8 (50, 0, 0) is L 127.5 -> 128 with a = b = 128; and records.
    Bitmap src(0x2108, 1, 1, 0);
    // Replaces the whole buffer. Three bytes fit because the bitmap was made with one pixel and no
    // padding.
    src.bytes = {128, 128, 128};
    Bitmap dst(0x2101, 1, 1, 0);
    ASSERT_EQ(Translate(xf.Get(), src, dst), S_OK);
    EXPECT_LE(std::abs(dst.bytes[0] - dst.bytes[1]), 1);
    EXPECT_LE(std::abs(dst.bytes[1] - dst.bytes[2]), 1);
    // L 50 is about 18 percent of white's luminance, which gamma encoding brings to somewhere near
    // 119. Values left linear would come out near 47 and miss the range.
    EXPECT_GT(dst.bytes[0], 90);
    EXPECT_LT(dst.bytes[0], 140);

    const ColorValue lab = RecordDouble(ColorKind::LabDouble, 50, 0, 0);
    ColorValue rgb{};
    ASSERT_EQ(xf->TranslateColors(&lab, 1, &rgb, 0), S_OK);
    ASSERT_EQ(rgb.kind, ColorKind::Rgb16);
    // 257 in 16-bit codes is one 8-bit step, the same allowance as for the bitmap above.
    EXPECT_LE(std::abs(int(Channel16(rgb, 0)) - int(Channel16(rgb, 1))), 257);
    EXPECT_LE(std::abs(int(Channel16(rgb, 1)) - int(Channel16(rgb, 2))), 257);
}

INSTANTIATE_TEST_SUITE_P(Displays, NeutralDisplay, ::testing::Values("sRGB", "AdobeRGB"));

struct SpacesCase
{
    std::vector<std::string> profiles;
    std::uint32_t in;
    std::uint32_t out;
};

TEST(TranslatorSpaces, ReportsTheEndsOfTheChain)
{
    // The expected values are the data space of the first profile and that of the last. The two
    // rows with a single profile expect Lab as output, because such a chain ends in Lab.
    const std::vector<SpacesCase> cases = {
        {{"sRGB", "Lab4"}, CmsSignature::RGB, CmsSignature::Lab},
        {{"sRGB", "CMYK"}, CmsSignature::RGB, CmsSignature::CMYK},
        {{"CMYK", "sRGB", "CMYK"}, CmsSignature::CMYK, CmsSignature::CMYK},
        {{"Lab4", "sRGB", "Lab4"}, CmsSignature::Lab, CmsSignature::Lab},
        {{"6CLR", "AdobeRGB"}, CmsSignature::Clr6, CmsSignature::RGB},
        {{"sRGB", "XYZFile"}, CmsSignature::RGB, CmsSignature::XYZ},
        {{"sRGB", "Gray"}, CmsSignature::RGB, CmsSignature::Gray},
        {{"sRGB"}, CmsSignature::RGB, CmsSignature::Lab},
        {{"CMYK"}, CmsSignature::CMYK, CmsSignature::Lab},
    };
    for (const auto& c : cases) {
        // One intent of 0 per profile, however long the chain is.
        auto xf = Compile(c.profiles, std::vector<std::int32_t>(c.profiles.size(), 0));
        ASSERT_TRUE(xf) << c.profiles[0];
        std::uint32_t in = 0, out = 0;
        EXPECT_EQ(xf->GetColorSpaces(&in, &out), S_OK);
        EXPECT_EQ(in, c.in) << c.profiles[0];
        EXPECT_EQ(out, c.out) << c.profiles.back();
    }
    auto xf = Compile({"sRGB", "CMYK"}, {0, 0});
    EXPECT_EQ(xf->GetColorSpaces(nullptr, nullptr), E_POINTER);
}

TEST(ProofChain, LabMonitorLabKeepsInGamutAndMovesOutOfGamut)
{
    // The middle sRGB profile is entered and left again, so colours that it can show should come
    // back as they were and others be moved to what it can reach.
    auto proof = Compile({"Lab4", "sRGB", "Lab4"}, {3, 3, 3});
    auto toLab = Compile({"sRGB", "Lab4"}, {3, 3});
    ASSERT_TRUE(proof && toLab);

    // In gamut: Lab of sRGB colours well inside the cube.
    std::vector<ColorValue> rgb;
    // The levels 16383, 32766 and 49149 are roughly a quarter, a half and three quarters of full
    // scale. That gives 27 colours with no channel at a limit, where clipping might blur the
    // comparison.
    for (int r = 1; r < 4; ++r)
        for (int g = 1; g < 4; ++g)
            for (int b = 1; b < 4; ++b)
                rgb.push_back(Record16(ColorKind::Rgb16, {std::uint16_t(r * 16383), std::uint16_t(g * 16383),
                                                          std::uint16_t(b * 16383)}));
    std::vector<ColorValue> inGamut(rgb.size()), proofed(rgb.size());
    const auto n = static_cast<std::int32_t>(rgb.size());
    ASSERT_EQ(toLab->TranslateColors(rgb.data(), n, inGamut.data(), 0), S_OK);
    ASSERT_EQ(proof->TranslateColors(inGamut.data(), n, proofed.data(), 0), S_OK);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const cmsCIELab a = LabOf(inGamut[i]), b = LabOf(proofed[i]);
        EXPECT_LT(cmsDeltaE(&a, &b), 1.0) << i;
    }

    // Far outside any monitor's gamut.
    const cmsCIELab outside[] = {{50, 100, -100}, {90, -100, 60}, {30, 20, -120}, {70, 110, 100}};
    // These colours must move by more than 5 delta E. A chain that skipped the middle profile
    // would return them almost unchanged.
    for (const auto& lab : outside) {
        const ColorValue in = RecordDouble(ColorKind::LabDouble, lab.L, lab.a, lab.b);
        ColorValue out{};
        ASSERT_EQ(proof->TranslateColors(&in, 1, &out, 0), S_OK);
        const cmsCIELab got = LabOf(out);
        EXPECT_GT(cmsDeltaE(&lab, &got), 5.0);
    }
}

TEST(PerProfileIntents, PickTheMatchingTableOfALutProfile)
{
    // The ink profile's A2B1 differs from A2B0: {1,0} and {3,0} read A2B1.
    auto perceptual = Compile({"CMYK", "sRGB"}, {0, 0});
    auto colorimetric = Compile({"CMYK", "sRGB"}, {1, 0});
    auto absolute = Compile({"CMYK", "sRGB"}, {3, 0});
    ASSERT_TRUE(perceptual && colorimetric && absolute);
    // The same random pixels go through all three translators, so a difference between the outputs
    // comes from the intents alone.
    Bitmap src(0x0802, 16, 16, 0);
    src.Randomise(7);
    Bitmap a(0x2101, 16, 16, 0), b(0x2101, 16, 16, 0), c(0x2101, 16, 16, 0);
    ASSERT_EQ(Translate(perceptual.Get(), src, a), S_OK);
    ASSERT_EQ(Translate(colorimetric.Get(), src, b), S_OK);
    ASSERT_EQ(Translate(absolute.Get(), src, c), S_OK);
    EXPECT_GT(MaxDiff8(a.bytes.data(), b.bytes.data(), int(a.bytes.size()), false), 10.0);
    EXPECT_GT(MaxDiff8(a.bytes.data(), c.bytes.data(), int(a.bytes.size()), false), 10.0);
    // The middle profile's intent applies both ways through it.
    auto proof0 = Compile({"sRGB", "CMYK", "sRGB"}, {0, 0, 0});
    // Differs from proof0 in the middle intent alone. A compiler that took the intent from a
    // neighbouring profile would give the same bytes for both.
    auto proof1 = Compile({"sRGB", "CMYK", "sRGB"}, {0, 1, 0});
    Bitmap rgb(0x2101, 16, 16, 0);
    rgb.Randomise(8);
    Bitmap p0(0x2101, 16, 16, 0), p1(0x2101, 16, 16, 0);
    ASSERT_EQ(Translate(proof0.Get(), rgb, p0), S_OK);
    ASSERT_EQ(Translate(proof1.Get(), rgb, p1), S_OK);
    EXPECT_GT(MaxDiff8(p0.bytes.data(), p1.bytes.data(), int(p0.bytes.size()), false), 10.0);
}

TEST(DeviceLink, AloneMatchesTheTwoProfilesItWasMadeFrom)
{
    cmsHPROFILE s = OpenHandle("sRGB"), a = OpenHandle("AdobeRGB");
    cmsHTRANSFORM t = cmsCreateTransform(s, TYPE_RGB_16, a, TYPE_RGB_16, 1, 0);
    ASSERT_NE(t, nullptr);
    // The link is sampled from the transform and is a profile of its own, so the transform and the
    // two source profiles can be closed straight after.
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, 0);
    cmsDeleteTransform(t);
    cmsCloseProfile(s);
    cmsCloseProfile(a);
    ASSERT_NE(link, nullptr);
    ProfilePtr linkObj = ProfilePtr::Adopt(new TestProfile(link));
    auto seq = MakeSequence({linkObj});
    const std::int32_t intents[1] = {1};
    CmsPtr<ICmsTranslator> viaLink;
    ASSERT_EQ(CmsCompileTransform(seq.Get(), 1, intents, viaLink.Out()), S_OK);
    std::uint32_t in = 0, out = 0;
    EXPECT_EQ(viaLink->GetColorSpaces(&in, &out), S_OK);
    // Both ends are RGB. A link already maps device to device, so unlike a single ordinary profile
    // it does not end in Lab.
    EXPECT_EQ(in, CmsSignature::RGB);
    EXPECT_EQ(out, CmsSignature::RGB);

    // lcms2 alone on the link; and close to the profiles it samples.
    cmsHTRANSFORM oracle = cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_RGB_8, 1, 0);
    // lcms2 takes a device link as the input profile with a null output profile, because the link
    // covers both ends.
    ASSERT_NE(oracle, nullptr);
    auto direct = Compile({"sRGB", "AdobeRGB"}, {1, 1});
    Bitmap src(0x2101, 32, 8, 0);
    src.Randomise(3);
    Bitmap x(0x2101, 32, 8, 0), y(0x2101, 32, 8, 0), z(0x2101, 32, 8, 0);
    ASSERT_EQ(Translate(viaLink.Get(), src, x), S_OK);
    ASSERT_EQ(Translate(direct.Get(), src, y), S_OK);
    cmsDoTransform(oracle, src.bytes.data(), z.bytes.data(), 32 * 8);
    cmsDeleteTransform(oracle);
    EXPECT_LE(MaxDiff8(x.bytes.data(), z.bytes.data(), int(x.bytes.size()), false), 1.0);
    // The link holds samples of the conversion and interpolates between them, so it may stray
    // further from the two original profiles than from lcms2 running the same link.
    EXPECT_LE(MaxDiff8(x.bytes.data(), y.bytes.data(), int(x.bytes.size()), false), 8.0);

    // A link cannot follow a profile that ends in the connection space.
    ProfilePtr srgb = OpenProfile("Lab4");
    // The first profile's data space is Lab while the link expects RGB at its input, so the two
    // cannot be joined.
    auto bad = MakeSequence({srgb, linkObj});
    const std::int32_t two[2] = {0, 0};
    CmsPtr<ICmsTranslator> none;
    EXPECT_EQ(CmsCompileTransform(bad.Get(), 2, two, none.Out()), E_INVALIDARG);
}

// ---- pixel formats ---------------------------------------------------------------

TEST(PixelFormats, ReversedOrdersAreHonoured)
{
    auto identity = Compile({"sRGB", "sRGB"}, {1, 1});
    // DIB order: bytes B, G, R.
    Bitmap bgr(0xA101, 2, 1, 0);
    bgr.bytes = {0, 0, 255, 255, 0, 0}; // red, blue
    Bitmap rgb(0x2101, 2, 1, 0);
    ASSERT_EQ(Translate(identity.Get(), bgr, rgb), S_OK);
    // Red was stored as 0, 0, 255 and must come out as 255, 0, 0, and blue the other way round.
    // Swapped or ignored channel order would show at once.
    EXPECT_EQ(rgb.bytes, (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255}));
    Bitmap back(0xA101, 2, 1, 0);
    ASSERT_EQ(Translate(identity.Get(), rgb, back), S_OK);
    EXPECT_EQ(back.bytes, bgr.bytes);

    // KYMC: the same CMYK pixel written in reverse order gives the same colour.
    auto cmyk = Compile({"CMYK", "sRGB"}, {0, 0});
    Bitmap plain(0x0802, 1, 1, 0), reversed(0x8802, 1, 1, 0);
    // The same ink amounts in the order C, M, Y, K and in K, Y, M, C. The outputs must be
    // identical and not just close, since only the reading order differs.
    plain.bytes = {200, 40, 10, 60};
    reversed.bytes = {60, 10, 40, 200};
    Bitmap o1(0x2101, 1, 1, 0), o2(0x2101, 1, 1, 0);
    ASSERT_EQ(Translate(cmyk.Get(), plain, o1), S_OK);
    ASSERT_EQ(Translate(cmyk.Get(), reversed, o2), S_OK);
    EXPECT_EQ(o1.bytes, o2.bytes);
}

TEST(PixelFormats, Lab8UsesLTimes255Over100AndOffsetAB)
{
    auto identity = Compile({"Lab4", "Lab4"}, {1, 1});
    const cmsCIELab samples[] = {{100, 0, 0}, {0, -128, 127}, {50, 20, -30}, {75.3, -10.5, 64}};
    for (const auto& lab : samples) {
        const ColorValue in = RecordDouble(ColorKind::LabDouble, lab.L, lab.a, lab.b);
        // Record -> Lab8 via the bitmap path on a 1-pixel image.
        Bitmap src(0x2108, 1, 1, 0);
        // L is scaled by 255 / 100 and a and b are offset by 128, each rounded to the nearest code
        // with halves going away from zero. The last sample, 75.3, -10.5, 64, gives 192, 118, 192.
        src.bytes = {std::uint8_t(std::lround(lab.L * 255 / 100)), std::uint8_t(std::lround(lab.a + 128)),
                     std::uint8_t(std::lround(lab.b + 128))};
        Bitmap dst(0x2108, 1, 1, 0);
        ASSERT_EQ(Translate(identity.Get(), src, dst), S_OK);
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(int(dst.bytes[k]) - int(src.bytes[k])), 1);
        // The record path decodes the same Lab.
        ColorValue out{};
        ASSERT_EQ(identity->TranslateColors(&in, 1, &out, 0), S_OK);
        const cmsCIELab got = LabOf(out);
        const cmsCIELab fromBitmap{dst.bytes[0] * 100.0 / 255.0, dst.bytes[1] - 128.0, dst.bytes[2] - 128.0};
        // The allowance covers the coarse bitmap codes: one step is about 0.39 in L and a whole
        // unit in a and b.
        EXPECT_LT(cmsDeltaE(&got, &fromBitmap), 1.0);
    }
}

TEST(TranslateBitmap, HintNeverChangesTheResult)
{
    auto xf = Compile({"sRGB", "CMYK"}, {0, 0});
    Bitmap src(0x2101, 40, 10);
    src.Randomise(11);
    Bitmap first(0x0802, 40, 10);
    ASSERT_EQ(Translate(xf.Get(), src, first, 1), S_OK);
    // Includes zero, a negative number and the largest 32-bit one, none of which may be refused or
    // change a byte. The comparison takes in the padding too, which starts out equal in both
    // bitmaps.
    for (std::int32_t hint : {0, 100, 10, -7, 0x7FFFFFFF}) {
        Bitmap again(0x0802, 40, 10);
        ASSERT_EQ(Translate(xf.Get(), src, again, hint), S_OK);
        EXPECT_EQ(again.bytes, first.bytes) << hint;
    }
}

// Large bitmaps are shared out over the build threads in blocks of rows:
// every thread count gives lcms2's own bytes of the same chain, and the row
// padding stays untouched.
TEST(TranslateBitmap, AnyThreadCountGivesLcmsBytes)
{
    struct Case
    {
        std::vector<std::string> profiles;
        std::int32_t in, out;
        int width, height;
    };
    // Besides ordinary shapes there is a picture one pixel wide and one a single row high. Both
    // have many pixels, but the second has no rows to share out.
    const Case cases[] = {
        {{"sRGB", "CMYK", "sRGB"}, 0x2101, 0xA101, 733, 401},
        {{"CMYK", "sRGB"}, 0x0802, 0xA101, 2000, 150},
        {{"sRGB", "AdobeRGB"}, 0x2901, 0x2901, 640, 420},
        {{"sRGB", "CMYK"}, 0x2101, 0x0802, 1, 270000},
        {{"sRGB", "CMYK"}, 0x2101, 0x0802, 270001, 1},
    };
    // Puts the thread setting back when the test ends, also when an ASSERT leaves it early.
    // Otherwise the last value tried would stay in force for the tests that follow.
    struct Restore
    {
        ~Restore() { cms::SetBuildThreads(0); }
    } restore;
    for (const Case& c : cases) {
        // The three zeros here just feed the failure message; chains of two profiles are compiled
        // with the two intents made on the next lines.
        const std::string name = ChainName({c.profiles, {0, 0, 0}, c.in, c.out}) + " " + std::to_string(c.width) +
                                 " x " + std::to_string(c.height);
        const std::vector<std::int32_t> intents(c.profiles.size(), 0);
        auto xf = Compile(c.profiles, intents);
        ASSERT_TRUE(xf) << name;
        Bitmap src(c.in, c.width, c.height, 3);
        src.Randomise(std::uint32_t(c.width * 7 + c.height));
        Oracle oracle(c.profiles, intents, Formats().at(c.in).lcms, Formats().at(c.out).lcms);
        ASSERT_NE(oracle.xf, nullptr) << name;
        Bitmap expected(c.out, c.width, c.height, 3);
        // Unlike cmsDoTransform this call takes row strides, so it can work on the padded bitmaps
        // directly. The last two arguments are plane strides, which do not matter for interleaved
        // pixels.
        cmsDoTransformLineStride(oracle.xf, src.bytes.data(), expected.bytes.data(), cmsUInt32Number(c.width),
                                 cmsUInt32Number(c.height), cmsUInt32Number(src.desc.stride),
                                 cmsUInt32Number(expected.desc.stride), 0, 0);
        // The 0 at the end is the value that Restore sets as well, so the default is covered along
        // with the fixed counts.
        for (const int threads : {1, 2, 3, 8, 0}) {
            cms::SetBuildThreads(threads);
            Bitmap dst(c.out, c.width, c.height, 3);
            ASSERT_EQ(Translate(xf.Get(), src, dst), S_OK) << name;
            // Compares whole buffers. Both targets start filled with the marker, so a byte written
            // into the padding by the engine would break the equality.
            EXPECT_TRUE(dst.bytes == expected.bytes) << name << ", " << threads << " threads";
        }
    }
    // 733 * 401 is 293933 pixels, at least twice the minimum for sharing. If that minimum is
    // raised too far, the build stops here instead of the test quietly running on one thread.
    static_assert(cms::kParallelRowsMinPixels * 2 <= 733 * 401, "the first case is shared out");
}

TEST(TranslateBitmap, RefusesBadDescriptions)
{
    auto xf = Compile({"sRGB", "AdobeRGB"}, {0, 0});
    std::vector<std::uint8_t> src(4096, 1), dst(4096, 0xEE);
    // Ten rows of 30 bytes need 300 bytes, so the 4096 byte buffers leave room and a refusal comes
    // from the description itself.
    const EngineBitmapDesc good{0x2101, 10, 10, 30};
    struct BadCase
    {
        const char* what;
        EngineBitmapDesc s, d;
        std::uint32_t sBytes, dBytes;
    };
    // The cases cover sizes, strides, buffer lengths, overflow and formats. The short source has
    // 299 bytes, one less than the 300 needed. In the row overflow case 0x7FFFFFFF * 3 wraps to
    // 2147483645 in 32 bits, which is below the given stride, so the product has to be computed in
    // a wider type to be caught.
    const BadCase cases[] = {
        {"zero width", {0x2101, 0, 10, 30}, {0x2101, 0, 10, 30}, 4096, 4096},
        {"negative height", {0x2101, 10, -1, 30}, {0x2101, 10, -1, 30}, 4096, 4096},
        {"stride below a row", good, {0x2101, 10, 10, 29}, 4096, 4096},
        {"negative stride", {0x2101, 10, 10, -30}, good, 4096, 4096},
        {"source too small", good, good, 299, 4096},
        {"target too small", good, good, 4096, 100},
        {"rows times stride overflows", {0x2101, 10, 0x7FFFFFFF, 0x7FFFFFFF}, good, 4096, 4096},
        {"row bytes overflow", {0x2101, 0x7FFFFFFF, 1, 0x7FFFFFFF}, {0x2101, 0x7FFFFFFF, 1, 0x7FFFFFFF}, 4096,
         4096},
        {"unknown format", {0x1234, 10, 10, 30}, good, 4096, 4096},
        {"CMYK into an RGB end", {0x0802, 10, 10, 40}, good, 4096, 4096},
        {"Lab pixels on an RGB end", good, {0x2108, 10, 10, 30}, 4096, 4096},
        {"sizes differ", good, {0x2101, 9, 10, 30}, 4096, 4096},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xf->TranslateBitmap(c.s, c.sBytes, src.data(), c.d, c.dBytes, dst.data(), 1), E_INVALIDARG)
            << c.what;
        // The target keeps its filler, so a bad description is found before the first pixel is
        // written.
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint8_t b) { return b == 0xEE; })) << c.what;
    }
    // Missing buffers give E_POINTER, so a caller can tell them from a wrong description.
    EXPECT_EQ(xf->TranslateBitmap(good, 4096, nullptr, good, 4096, dst.data(), 1), E_POINTER);
    EXPECT_EQ(xf->TranslateBitmap(good, 4096, src.data(), good, 4096, nullptr, 1), E_POINTER);
    // Exactly rows * stride bytes is enough.
    EXPECT_EQ(xf->TranslateBitmap(good, 300, src.data(), good, 300, dst.data(), 1), S_OK);
}

// ---- colour records ------------------------------------------------------------------

TEST(TranslateColors, BitmapAndRecordPathsAgree)
{
    // Records are evaluated exactly, bitmaps through lcms2's precalculated
    // tables. Matrix-shaper and Lab chains agree to one step; LUT chains
    // carry the tables' interpolation error (17 points a side for CMYK
    // input, worst in the shadows once gamma-encoded to RGB).
    struct Case
    {
        std::vector<std::string> profiles;
        std::int32_t out;
        // Largest accepted difference in 8-bit steps between the two paths for this chain.
        double tolerance;
    };
    const Case cases[] = {{{"sRGB", "AdobeRGB"}, 0x2101, 1}, {{"sRGB", "Lab4"}, 0x2108, 1},
                          {{"LabFile", "AdobeRGB"}, 0x2101, 1}, {{"6CLR", "AdobeRGB"}, 0x2101, 1},
                          {{"sRGB", "6CLR"}, 0x2312, 1},     {{"sRGB", "CMYK"}, 0x0802, 2},
                          {{"CMYK", "sRGB"}, 0x2101, 4},     {{"sRGB", "CMYK", "AdobeRGB"}, 0x2101, 2}};
    for (const auto& c : cases) {
        auto xf = Compile(c.profiles, std::vector<std::int32_t>(c.profiles.size(), 1));
        ASSERT_TRUE(xf);
        const int w = 512;
        const std::string& first = c.profiles[0];
        // Chooses the 8-bit format that suits the first profile. Names not listed count as RGB,
        // which holds for the cases above; a new chain with another input space needs its own
        // branch.
        const std::int32_t inFormat = first == "CMYK" ? 0x0802 : first == "6CLR" ? 0x2312 : first == "LabFile" ? 0x2108 : 0x2101;
        Bitmap src(inFormat, w, 1, 0);
        src.Randomise(21);
        if (inFormat == 0x2108) {
            // Lab of sRGB colours: inside the target's gamut, where the
            // precalculated table is smooth.
            Bitmap rgb(0x2101, w, 1, 0);
            rgb.Randomise(21);
            // Replaces the random source pixels with Lab values made from random RGB ones. The
            // temporary translator lives until the end of this statement, which is long enough for
            // the call.
            ASSERT_EQ(Translate(Compile({"sRGB", "LabFile"}, {1, 1}).Get(), rgb, src), S_OK);
        }
        Bitmap dst(c.out, w, 1, 0);
        ASSERT_EQ(Translate(xf.Get(), src, dst), S_OK);
        std::vector<ColorValue> in(w), out(w);
        const int inChannels = Formats().at(inFormat).bytesPerPixel;
        // Rewrites each pixel as a record of the same colour. Six-ink records take the bytes as
        // they are, Lab codes are decoded to doubles, and CMYK and RGB bytes are multiplied by
        // 257, so 128 becomes 32896 and 255 becomes 65535 exactly.
        for (int i = 0; i < w; ++i) {
            const std::uint8_t* p = src.bytes.data() + inChannels * i;
            if (inFormat == 0x2312) {
                in[i].kind = 14;
                std::memcpy(in[i].channels, p, 6);
            } else if (inFormat == 0x2108)
                in[i] = RecordDouble(ColorKind::LabDouble, p[0] * 100.0 / 255.0, p[1] - 128.0, p[2] - 128.0);
            else if (inFormat == 0x0802)
                in[i] = Record16(ColorKind::Cmyk16, {std::uint16_t(p[0] * 257), std::uint16_t(p[1] * 257),
                                                     std::uint16_t(p[2] * 257), std::uint16_t(p[3] * 257)});
            else
                in[i] = Record16(ColorKind::Rgb16, {std::uint16_t(p[0] * 257), std::uint16_t(p[1] * 257),
                                                    std::uint16_t(p[2] * 257)});
        }
        ASSERT_EQ(xf->TranslateColors(in.data(), w, out.data(), 0), S_OK);
        const int channels = Formats().at(c.out).bytesPerPixel;
        double worst = 0;
        for (int i = 0; i < w; ++i) {
            for (int k = 0; k < channels; ++k) {
                // Brings the record result to the scale of the 8-bit bitmap. Lab is put back to L
                // * 255 / 100 and a, b + 128 and left unrounded, kinds from Clr5 up already hold
                // bytes, and the others are divided by 257 and rounded, so 32896 gives 128.
                double fromRecord;
                if (c.out == 0x2108) {
                    const cmsCIELab lab = LabOf(out[i]);
                    fromRecord = k == 0 ? lab.L * 255 / 100 : (k == 1 ? lab.a : lab.b) + 128;
                } else if (out[i].kind >= ColorKind::Clr5)
                    fromRecord = out[i].channels[k];
                else
                    fromRecord = std::round(Channel16(out[i], k) / 257.0);
                worst = std::max(worst, std::abs(fromRecord - dst.bytes[channels * i + k]));
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.profiles[0] << " -> " << c.profiles.back();
    }
}

TEST(TranslateColors, WritesRecordsOfTheOutputKind)
{
    struct Case
    {
        std::vector<std::string> profiles;
        std::int32_t kind;
    };
    const Case cases[] = {{{"CMYK", "sRGB"}, ColorKind::Rgb16},  {{"sRGB", "CMYK"}, ColorKind::Cmyk16},
                          {{"sRGB", "Lab4"}, ColorKind::Lab16},  {{"sRGB", "5CLR"}, 13},
                          {{"sRGB", "6CLR"}, 14},                {{"sRGB", "7CLR"}, 15},
                          {{"sRGB", "8CLR"}, 16},                {{"sRGB", "Gray"}, ColorKind::Gray16},
                          {{"sRGB", "XYZFile"}, ColorKind::Xyz16}};
    for (const auto& c : cases) {
        auto xf = Compile(c.profiles, {0, 0});
        ASSERT_TRUE(xf);
        // Feeds white in both cases: no ink for CMYK, full scale for RGB. The record kind has to
        // match the first profile, or the call would be refused.
        ColorValue in = c.profiles[0] == "CMYK" ? Record16(ColorKind::Cmyk16, {0, 0, 0, 0})
                                                : Record16(ColorKind::Rgb16, {65535, 65535, 65535});
        ColorValue out;
        // The filler stands for a caller's uninitialised memory. The reserved field must come out
        // as zero, so it has to be written and not left as found.
        std::memset(&out, 0x5A, sizeof out);
        ASSERT_EQ(xf->TranslateColors(&in, 1, &out, 0), S_OK);
        EXPECT_EQ(out.kind, c.kind) << c.profiles.back();
        EXPECT_EQ(out.reserved, 0u);
    }
    // White in XYZ and grey: Y (and grey) near full scale.
    auto toXyz = Compile({"sRGB", "XYZFile"}, {1, 1});
    const ColorValue white = Record16(ColorKind::Rgb16, {65535, 65535, 65535});
    ColorValue xyz{};
    ASSERT_EQ(toXyz->TranslateColors(&white, 1, &xyz, 0), S_OK);
    // Full scale stands for 1.0 in this record kind, so white has Y near 65535 and X near 0.9642 *
    // 65535 = 63189. The ICC encoding, where 1.0 is 32768, would give about half of that.
    EXPECT_NEAR(Channel16(xyz, 1) / 65535.0, 1.0, 0.01);
    EXPECT_NEAR(Channel16(xyz, 0) / 65535.0, 0.9642, 0.01);
}

TEST(TranslateColors, Lab16EncodingIsLOver65535AndAOver256)
{
    auto identity = Compile({"Lab4", "Lab4"}, {1, 1});
    // Kind 7 in, kind 6 out: L*65535/100, (a+128)*256 exactly.
    const ColorValue in = RecordDouble(ColorKind::LabDouble, 50.0, 10.0, -20.0);
    ColorValue out{};
    ASSERT_EQ(identity->TranslateColors(&in, 1, &out, 0), S_OK);
    EXPECT_NEAR(Channel16(out, 0), 32768, 1); // 50 * 655.35 = 32767.5
    EXPECT_NEAR(Channel16(out, 1), 138 * 256, 1);
    EXPECT_NEAR(Channel16(out, 2), 108 * 256, 1);
    // Kind 6 in: (65535, 32768, 32768) is L 100, a 0, b 0; (0, 0, 65280) is -128, 127.
    const ColorValue recs[2] = {Record16(ColorKind::Lab16, {65535, 32768, 32768}),
                                Record16(ColorKind::Lab16, {0, 0, 65280})};
    // Running kind 6 records through a Lab to Lab chain must return the same codes within one,
    // also at the ends of the range.
    ColorValue outs[2]{};
    ASSERT_EQ(identity->TranslateColors(recs, 2, outs, 0), S_OK);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Channel16(outs[i], k), Channel16(recs[i], k), 1) << i << "," << k;
}

TEST(TranslateColors, AcceptsEachInputKindOfItsSpace)
{
    // Kind 0 and kind 1 (0..255 doubles) give the same RGB result.
    auto rgb = Compile({"sRGB", "Lab4"}, {1, 1});
    const ColorValue a = Record16(ColorKind::Rgb16, {65535, 32896, 0});
    // 128 on the 0 to 255 scale is 128 * 257 = 32896 in 16 bits, the same value as in the record
    // above, so both describe one colour.
    const ColorValue b = RecordDouble(ColorKind::RgbDouble, 255.0, 128.0, 0.0);
    ColorValue oa{}, ob{};
    ASSERT_EQ(rgb->TranslateColors(&a, 1, &oa, 0), S_OK);
    ASSERT_EQ(rgb->TranslateColors(&b, 1, &ob, 0), S_OK);
    const cmsCIELab la = LabOf(oa), lb = LabOf(ob);
    EXPECT_LT(cmsDeltaE(&la, &lb), 0.05);

    // Kind 6 and kind 7 give the same Lab result.
    auto lab = Compile({"Lab4", "sRGB"}, {1, 1});
    const ColorValue c = RecordDouble(ColorKind::LabDouble, 60.0, 20.0, -10.0);
    ColorValue c6{};
    // Makes the kind 6 form of the colour by sending it through a Lab to Lab chain, which writes
    // that kind. The codes come out near 39321, 37888 and 30208.
    ASSERT_EQ(Compile({"Lab4", "Lab4"}, {1, 1})->TranslateColors(&c, 1, &c6, 0), S_OK);
    ColorValue oc{}, oc6{};
    ASSERT_EQ(lab->TranslateColors(&c, 1, &oc, 0), S_OK);
    ASSERT_EQ(lab->TranslateColors(&c6, 1, &oc6, 0), S_OK);
    // The kind 6 record has been rounded to 16 bits, so small differences are expected. 40 codes
    // are about a sixth of an 8-bit step.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(Channel16(oc, k), Channel16(oc6, k), 40);

    // CMYK kind 2 and N-colour bytes agree with the 8-bit bitmap path.
    auto six = Compile({"6CLR", "sRGB"}, {0, 0});
    // For this kind the channel area holds one byte per ink, not 16-bit values, so the six bytes
    // are copied as they are and can be used unchanged as the bitmap pixel below.
    ColorValue n6{};
    n6.kind = 14;
    const std::uint8_t inks[6] = {10, 200, 0, 255, 128, 64};
    std::memcpy(n6.channels, inks, 6);
    ColorValue o6{};
    ASSERT_EQ(six->TranslateColors(&n6, 1, &o6, 0), S_OK);
    Bitmap src(0x2312, 1, 1, 0);
    src.bytes.assign(inks, inks + 6);
    Bitmap dst(0x2101, 1, 1, 0);
    ASSERT_EQ(Translate(six.Get(), src, dst), S_OK);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(std::round(Channel16(o6, k) / 257.0), dst.bytes[k], 1.0);
}

TEST(TranslateColors, ReadsGreyAndXyzRecords)
{
    // Kind 12 full scale on a grey profile is white; kind 11 D50 white
    // (0.9642, 1, 0.8249) on an XYZ profile is white too.
    struct Case
    {
        // The name is used for opening the profile and in the failure messages; the record beside
        // it is that space's white.
        std::string profile;
        ColorValue white;
    };
    const Case cases[] = {
        {"Gray", Record16(ColorKind::Gray16, {65535})},
        {"XYZFile", Record16(ColorKind::Xyz16, {std::uint16_t(std::lround(0.9642 * 65535)), 65535,
                                                std::uint16_t(std::lround(0.8249 * 65535))})},
    };
    for (const auto& c : cases) {
        auto xf = Compile({c.profile, "Lab4"}, {1, 1});
        ColorValue lab{};
        // Both whites must arrive at L 100 with a and b at 0. For XYZ the input codes are 63189,
        // 65535 and 54060.
        ASSERT_EQ(xf->TranslateColors(&c.white, 1, &lab, 0), S_OK) << c.profile;
        const cmsCIELab got = LabOf(lab);
        EXPECT_NEAR(got.L, 100.0, 0.5) << c.profile;
        EXPECT_NEAR(got.a, 0.0, 0.5) << c.profile;
        EXPECT_NEAR(got.b, 0.0, 0.5) << c.profile;
    }
}

TEST(TranslateColors, RefusesKindsOfAnotherSpaceAndWritesNothing)
{
    auto xf = Compile({"sRGB", "CMYK"}, {0, 0});
    // The wrong record sits between two valid ones. Converting and checking one record at a time
    // would already have written the first output.
    ColorValue in[3] = {Record16(ColorKind::Rgb16, {1, 2, 3}), Record16(ColorKind::Cmyk16, {1, 2, 3, 4}),
                        Record16(ColorKind::Rgb16, {1, 2, 3})};
    ColorValue out[3];
    std::memset(out, 0x77, sizeof out);
    EXPECT_EQ(xf->TranslateColors(in, 3, out, 0), E_INVALIDARG);
    // The kinds still show the filler, so the whole array is checked before the first record is
    // written.
    for (const auto& o : out)
        EXPECT_EQ(o.kind, 0x77777777);
    in[1] = Record16(ColorKind::Lab16, {1, 2, 3});
    EXPECT_EQ(xf->TranslateColors(in, 3, out, 0), E_INVALIDARG);
    in[1].kind = 14;
    EXPECT_EQ(xf->TranslateColors(in, 3, out, 0), E_INVALIDARG);
    EXPECT_EQ(xf->TranslateColors(in, -1, out, 0), E_INVALIDARG);
    EXPECT_EQ(xf->TranslateColors(nullptr, 1, out, 0), E_POINTER);
    // With a count of zero there is nothing to write, so the null output is accepted.
    EXPECT_EQ(xf->TranslateColors(in, 0, nullptr, 0), S_OK);
    // In place works: each record is read before it is overwritten.
    in[1] = Record16(ColorKind::Rgb16, {1, 2, 3});
    // The three records change from RGB to CMYK in place, so afterwards the array can no longer
    // serve as input to this translator.
    EXPECT_EQ(xf->TranslateColors(in, 3, in, 0), S_OK);
    EXPECT_EQ(in[2].kind, ColorKind::Cmyk16);
}

TEST(TranslateColors, SurvivesNonFiniteDoubles)
{
    auto xf = Compile({"Lab4", "CMYK"}, {0, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Covers values that are not numbers, infinities, and finite ones far beyond Lab. What is
    // required is a successful call and a record of the output kind; no particular colour is
    // expected.
    const ColorValue in[2] = {RecordDouble(ColorKind::LabDouble, nan, inf, -inf),
                              RecordDouble(ColorKind::LabDouble, 1e300, -1e300, 5)};
    ColorValue out[2]{};
    EXPECT_EQ(xf->TranslateColors(in, 2, out, 0), S_OK);
    EXPECT_EQ(out[0].kind, ColorKind::Cmyk16);
}

TEST(SingleProfile, ConvertsTheDeviceSpaceToLab)
{
    // Intent 1 is relative to the medium's white, so the profile's white must land on L 100 with a
    // and b at 0.
    auto xf = Compile({"sRGB"}, {1});
    const ColorValue white = Record16(ColorKind::Rgb16, {65535, 65535, 65535});
    ColorValue lab{};
    ASSERT_EQ(xf->TranslateColors(&white, 1, &lab, 0), S_OK);
    ASSERT_EQ(lab.kind, ColorKind::Lab16);
    const cmsCIELab got = LabOf(lab);
    EXPECT_NEAR(got.L, 100.0, 0.5);
    EXPECT_NEAR(got.a, 0.0, 0.5);
    EXPECT_NEAR(got.b, 0.0, 0.5);
}

// ---- sharing and speed ---------------------------------------------------------------

TEST(Translator, EightThreadsShareOneTranslator)
{
    auto xf = Compile({"sRGB", "CMYK", "AdobeRGB"}, {0, 1, 1});
    ASSERT_TRUE(xf);
    const std::int32_t outs[] = {0x2101, 0xA101, 0x2901};
    Bitmap src(0x2101, 128, 32);
    src.Randomise(99);
    // The largest value is 1999 * 31 = 61969, so no channel wraps and the records run along one
    // straight line through the colour cube.
    std::vector<ColorValue> recs(2000);
    for (std::size_t i = 0; i < recs.size(); ++i)
        recs[i] = Record16(ColorKind::Rgb16, {std::uint16_t(i * 31), std::uint16_t(i * 17), std::uint16_t(i * 7)});

    // Reference results from a separate translator, single-threaded.
    auto ref = Compile({"sRGB", "CMYK", "AdobeRGB"}, {0, 1, 1});
    // Computed with ref and not with xf, because using xf here would compile its formats ahead of
    // time and take away the race that the threads are meant to run into.
    std::vector<Bitmap> expected;
    for (auto f : outs) {
        expected.emplace_back(f, 128, 32);
        ASSERT_EQ(Translate(ref.Get(), src, expected.back()), S_OK);
    }
    std::vector<ColorValue> expectedRecs(recs.size());
    ASSERT_EQ(ref->TranslateColors(recs.data(), std::int32_t(recs.size()), expectedRecs.data(), 0), S_OK);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, since the loop goes on changing t while the
        // threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                // In round 0 threads 0, 3 and 6 ask for the first format, 1, 4 and 7 for the
                // second, and 2 and 5 for the third. Each format is thus first needed by several
                // threads at once.
                const std::size_t k = static_cast<std::size_t>(t + round) % 3; // first uses race to compile
                Bitmap dst(outs[k], 128, 32);
                if (Translate(xf.Get(), src, dst) != S_OK || dst.bytes != expected[k].bytes)
                    ++mismatches;
                // The records are compared byte for byte, including the parts that the output kind
                // does not use, so those must be filled the same way on each call.
                std::vector<ColorValue> got(recs.size());
                if (xf->TranslateColors(recs.data(), std::int32_t(recs.size()), got.data(), 0) != S_OK ||
                    std::memcmp(got.data(), expectedRecs.data(), got.size() * sizeof(ColorValue)) != 0)
                    ++mismatches;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
// Processor time of one run of work().
template <class Work>
double CpuSeconds(Work work)
{
    // Measures the processor time of the process and not the time on the clock, so work spread
    // over several threads adds up instead of looking faster.
    const std::clock_t t0 = std::clock();
    work();
    return double(std::clock() - t0) / CLOCKS_PER_SEC;
}

// The compiled paths are timed against lcms2 doing the same work on the same
// profiles and pixels in the same run, each side's best of a few runs taken
// in turn, so a busy machine slows both alike.
TEST(Translator, MeetsItsSpeedTargets)
{
    auto xf = Compile({"sRGB", "AdobeRGB"}, {0, 0});
    Bitmap src(0x2101, 1024, 512, 0);
    src.Randomise(5);
    Bitmap dst(0x2101, 1024, 512, 0), ref(0x2101, 1024, 512, 0);
    // Run once before timing, so that the work done on first use is not counted against the
    // engine.
    ASSERT_EQ(Translate(xf.Get(), src, dst), S_OK); // compiles
    cmsHPROFILE s = OpenHandle("sRGB"), a = OpenHandle("AdobeRGB");
    cmsHTRANSFORM lcms = cmsCreateTransform(s, TYPE_RGB_8, a, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // An lcms2 transform no longer needs its profiles once it has been created, so they can be
    // closed here.
    cmsCloseProfile(s);
    cmsCloseProfile(a);
    ASSERT_NE(lcms, nullptr);
    auto byLcms = [&] { cmsDoTransform(lcms, src.bytes.data(), ref.bytes.data(), 1024 * 512); };
    byLcms();
    double engine = 1e9, oracle = 1e9;
    // Takes the smallest of five runs for each side, because interruptions can lengthen a run but
    // not shorten it. The runs alternate so that both sides meet similar conditions.
    for (int round = 0; round < 5; ++round) {
        engine = std::min(engine, CpuSeconds([&] { EXPECT_EQ(Translate(xf.Get(), src, dst), S_OK); }));
        oracle = std::min(oracle, CpuSeconds(byLcms));
    }
    cmsDeleteTransform(lcms);
    // Checks that the two sides did the same work, as a speed ratio between different results
    // would say nothing.
    EXPECT_LE(MaxDiff8(dst.bytes.data(), ref.bytes.data(), int(dst.bytes.size()), false), 2.0);
    // The same work as lcms2's: ratios of 0.97 to 1.13 measured, busy machine or not.
    EXPECT_LT(engine / oracle, 2.0) << "8-bit RGB bitmap: " << engine * 1e3 << " ms against lcms2's "
                                    << oracle * 1e3 << " ms";

    auto lut = Compile({"CMYK", "sRGB"}, {0, 0});
    const ColorValue one = Record16(ColorKind::Cmyk16, {1000, 20000, 30000, 4000});
    ColorValue out{};
    cmsHPROFILE c = OpenHandle("CMYK"), r = OpenHandle("sRGB");
    cmsHTRANSFORM lcmsOne = cmsCreateTransform(c, TYPE_CMYK_16, r, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(c);
    cmsCloseProfile(r);
    ASSERT_NE(lcmsOne, nullptr);
    const std::uint16_t cmyk[4] = {1000, 20000, 30000, 4000};
    std::uint16_t rgb[3]{};
    // One call is too short for the resolution of clock(), so many are timed together and the
    // message divides by this count.
    const int n = 50000;
    double engineOne = 1e9, oracleOne = 1e9;
    for (int round = 0; round < 5; ++round) {
        engineOne = std::min(engineOne, CpuSeconds([&] {
            for (int i = 0; i < n; ++i)
                lut->TranslateColors(&one, 1, &out, 0);
        }));
        oracleOne = std::min(oracleOne, CpuSeconds([&] {
            for (int i = 0; i < n; ++i)
                cmsDoTransform(lcmsOne, cmyk, rgb, 1);
        }));
    }
    cmsDeleteTransform(lcmsOne);
    // The records cost some 6 times lcms2's own call (5.4 to 6.3 measured).
    EXPECT_LT(engineOne / oracleOne, 15.0) << "one-colour call: " << engineOne * 1e6 / n
                                           << " us against lcms2's " << oracleOne * 1e6 / n << " us";
}
#endif

} // namespace
