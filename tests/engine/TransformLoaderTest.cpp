// Transforms reached the way the programs reach them: an engine root, a CMM
// instance, its loader and transform factory, and profile sequences made by
// class id. Results are checked against lcms2 alone on the same files.

#include "engine/CmsInterfaces.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds colour transforms through the engine's interfaces and compares their pixels with what
// lcms2 alone makes of the same profile files. One CMM instance is queried for both the profile
// loader and the transform factory; opened profiles are appended in order to a sequence, which the
// factory compiles with an intent per profile into a translator. Bitmap results may differ from
// the lcms2 reference by one step per byte, while the Lab test checks instead that colours survive
// a round trip. The helpers record failures with EXPECT and still return, so the tests assert on
// the pointers and results they depend on. Paths are widened character by character, which holds
// only for ASCII.
std::u16string Utf16Path(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string IccFile(const std::string& name) { return (quarel::test::IccProfilesFreeDir() / name).string(); }
std::string ColordFile(const std::string& name) { return (quarel::test::ColordDir() / name).string(); }

CmsPtr<ICmsUnknown> NewLoaderInstance()
{
    // The root is a local reference released on return, so the instance handed back has to work
    // without its caller holding the root.
    CmsPtr<ICmsObject> root;
    EXPECT_EQ(CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root), S_OK);
    CmsPtr<ICmsUnknown> instance;
    if (root) {
        EXPECT_EQ(root->CreateCmmInstance(0, "", 0, instance.Out()), S_OK);
    }
    if (instance) {
        // Initialize runs here, before a caller can query the instance for its loader or factory.
        CmsPtr<ICmsCmmInstance> cmm;
        if (SUCCEEDED(instance.As(IID_ICmsCmmInstance, cmm)))
            cmm->Initialize(0);
    }
    return instance;
}

// gtest's ASSERT macros need a function returning void, so a failed query is recorded with EXPECT
// and the pointer returned as it is; callers test it before use.
template <class T>
CmsPtr<T> Query(const CmsPtr<ICmsUnknown>& object, const IID& iid)
{
    CmsPtr<T> out;
    EXPECT_EQ(object.As(iid, out), S_OK);
    return out;
}

// Nonzero options go through OpenProfileEx and zero through OpenProfile, so the choice of options
// also decides which entry point a test exercises.
CmsPtr<ICmsProfileObject> OpenWithLoader(ICmsProfile* loader, const std::string& path, std::uint32_t options = 0)
{
    CmsPtr<ICmsProfileObject> p;
    const std::u16string u = Utf16Path(path);
    const HRESULT hr = options ? loader->OpenProfileEx(u.c_str(), p.Out(), options) : loader->OpenProfile(u.c_str(), p.Out());
    EXPECT_EQ(hr, S_OK) << path;
    return p;
}

// The order of the vector is the order of the chain, source profile first. Profiles are appended
// one per call, so each call must report exactly one appended; the thread test covers appending
// two at once.
CmsPtr<ICmsTransform> NewSequence(const std::vector<CmsPtr<ICmsProfileObject>>& profiles)
{
    CmsPtr<ICmsTransform> seq;
    EXPECT_EQ(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq), S_OK);
    for (const auto& p : profiles) {
        ICmsProfileObject* one = p.Get();
        std::int32_t appended = 0;
        EXPECT_EQ(seq->AppendProfiles(1, &one, &appended), S_OK);
        EXPECT_EQ(appended, 1);
    }
    return seq;
}

// The output of std::mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
// platform. The cast keeps the low 8 bits of each 32-bit draw.
std::vector<std::uint8_t> RandomPixels(std::size_t bytes, std::uint32_t seed)
{
    std::vector<std::uint8_t> v(bytes);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// lcms2 alone: [first, last] RGB8 -> RGB8 with one intent.
std::vector<std::uint8_t> LcmsRgb(const std::string& first, const std::string& last, cmsUInt32Number intent,
                                  const std::vector<std::uint8_t>& src)
{
    cmsHPROFILE a = cmsOpenProfileFromFile(first.c_str(), "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(last.c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_RGB_8, intent, cmsFLAGS_NOCACHE);
    // The buffer starts zeroed, so when no transform can be made the result is all black rather
    // than indeterminate.
    std::vector<std::uint8_t> out(src.size());
    if (t) {
        // lcms2 counts pixels, not bytes: 97 x 13 RGB pixels are 3783 bytes and give a count of
        // 1261.
        cmsDoTransform(t, src.data(), out.data(), static_cast<cmsUInt32Number>(src.size() / 3));
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return out;
}

// The largest difference of any single byte, taken in int so that the subtraction cannot wrap. The
// length of a drives the loop: b must be at least as long, and an empty a gives 0.
int MaxDiff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// One chain of two files; the intent and the open options apply to both profiles.
struct LoaderCase
{
    std::string first;
    std::string last;
    std::int32_t intent;
    std::uint32_t options;
};

TEST(TransformThroughLoader, FactoryChainsEqualLcmsOnTheSameFiles)
{
    // Together the rows cover perceptual (0), relative (1) and absolute (3) colorimetric intents,
    // and both ways of opening a profile.
    const LoaderCase cases[] = {
        {IccFile("sRGB.icc"), IccFile("compatibleWithAdobeRGB1998.icc"), 0, 0},
        {IccFile("compatibleWithAdobeRGB1998.icc"), IccFile("sRGB.icc"), 1, kCmsOpenReadOnly},
        {ColordFile("ProPhotoRGB.icc"), ColordFile("Rec709.icc"), 3, 0},
        {ColordFile("AdobeRGB1998.icc"), ColordFile("WideGamutRGB.icc"), 1, kCmsOpenReadOnly},
    };
    auto instance = NewLoaderInstance();
    ASSERT_TRUE(instance);
    auto loader = Query<ICmsProfile>(instance, IID_ICmsProfile);
    auto factory = Query<ICmsTransformFactory>(instance, IID_ICmsTransformFactory);
    ASSERT_TRUE(loader && factory);
    for (const auto& c : cases) {
        auto seq = NewSequence({OpenWithLoader(loader.Get(), c.first, c.options), OpenWithLoader(loader.Get(), c.last, c.options)});
        // The factory takes an intent per profile, whereas cmsCreateTransform applies its single
        // intent to the whole chain, so both entries must be equal for the results to be
        // comparable.
        const std::int32_t intents[2] = {c.intent, c.intent};
        CmsPtr<ICmsTranslator> xf;
        ASSERT_EQ(factory->CreateTransform(seq.Get(), 2, intents, xf.Out()), S_OK) << c.first;
        // An odd width gives rows of 291 bytes, not a multiple of four, so a translator that
        // assumed padded rows would read and write the wrong pixels.
        const int w = 97, h = 13;
        const auto src = RandomPixels(std::size_t(w) * h * 3, 5);
        std::vector<std::uint8_t> dst(src.size());
        const EngineBitmapDesc d{CmsPixelFormat::Rgb8, w, h, w * 3};
        ASSERT_EQ(xf->TranslateBitmap(d, std::uint32_t(src.size()), src.data(), d, std::uint32_t(dst.size()),
                                      dst.data(), 100 / h),
                  S_OK);
        EXPECT_LE(MaxDiff(dst, LcmsRgb(c.first, c.last, std::uint32_t(c.intent), src)), 1) << c.first;
    }
}

TEST(TransformThroughLoader, ProfilesOfOneInstanceCompileInAnotherAndOutliveBoth)
{
    const std::string s = IccFile("sRGB.icc"), a = IccFile("compatibleWithAdobeRGB1998.icc");
    // Declared outside the block so that it outlives the closing brace, where both instances, the
    // loader, the factory and the sequence are released.
    CmsPtr<ICmsTranslator> xf;
    {
        auto first = NewLoaderInstance();
        auto second = NewLoaderInstance();
        auto loader = Query<ICmsProfile>(first, IID_ICmsProfile);
        auto factory = Query<ICmsTransformFactory>(second, IID_ICmsTransformFactory);
        ASSERT_TRUE(loader && factory);
        auto seq = NewSequence({OpenWithLoader(loader.Get(), s), OpenWithLoader(loader.Get(), a)});
        const std::int32_t zeros[3] = {0, 0, 0}; // one more intent than profiles, as some callers pass
        ASSERT_EQ(factory->CreateTransform(seq.Get(), 2, zeros, xf.Out()), S_OK);
    }
    // Every other engine object is gone; the translator still works, and a
    // format pair it has not compiled yet can still be compiled.
    const auto src = RandomPixels(300 * 3, 9);
    std::vector<std::uint8_t> dst(src.size());
    // 100 pixels of 3 bytes make a 300-byte row, and 3 rows make the 900 bytes passed as buffer
    // size.
    const EngineBitmapDesc rgb{CmsPixelFormat::Rgb8, 100, 3, 300};
    ASSERT_EQ(xf->TranslateBitmap(rgb, 900, src.data(), rgb, 900, dst.data(), 1), S_OK);
    EXPECT_LE(MaxDiff(dst, LcmsRgb(s, a, 0, src)), 1);
    const EngineBitmapDesc bgr{CmsPixelFormat::Bgr8, 100, 3, 300};
    // Only the status is checked: dst now holds the channels in BGR order and no longer lines up
    // with the RGB reference.
    EXPECT_EQ(xf->TranslateBitmap(rgb, 900, src.data(), bgr, 900, dst.data(), 1), S_OK);
}

TEST(TransformThroughLoader, LabProfileFromAFileMakesARoundTrip)
{
    auto instance = NewLoaderInstance();
    auto loader = Query<ICmsProfile>(instance, IID_ICmsProfile);
    auto factory = Query<ICmsTransformFactory>(instance, IID_ICmsTransformFactory);
    ASSERT_TRUE(loader && factory);
    auto srgb = OpenWithLoader(loader.Get(), IccFile("sRGB.icc"));
    // The same profile object ends one sequence and starts the other, so it has to serve as both
    // destination and source.
    auto lab = OpenWithLoader(loader.Get(), IccFile("LCMSLABI.ICM"));
    auto toLabSeq = NewSequence({srgb, lab});
    auto toRgbSeq = NewSequence({lab, srgb});
    const std::int32_t intents[2] = {1, 1};
    CmsPtr<ICmsTranslator> toLab, toRgb;
    ASSERT_EQ(factory->CreateTransform(toLabSeq.Get(), 2, intents, toLab.Out()), S_OK);
    ASSERT_EQ(factory->CreateTransform(toRgbSeq.Get(), 2, intents, toRgb.Out()), S_OK);
    std::uint32_t in = 0, out = 0;
    ASSERT_EQ(toLab->GetColorSpaces(&in, &out), S_OK);
    EXPECT_EQ(in, CmsSignature::RGB);
    EXPECT_EQ(out, CmsSignature::Lab);

    std::vector<ColorValue> rgb;
    // Walks a 5 x 5 x 5 grid with the first channel fastest: i = 7 gives 32766, 16383, 0. The top
    // level is 4 x 16383 = 65532, just under full scale and within 16 bits.
    for (int i = 0; i < 125; ++i) {
        ColorValue c{};
        c.kind = ColorKind::Rgb16;
        const std::uint16_t v[3] = {std::uint16_t(i % 5 * 16383), std::uint16_t(i / 5 % 5 * 16383),
                                    std::uint16_t(i / 25 * 16383)};
        // Channels are addressed by byte offset, two bytes per 16-bit value; memcpy avoids
        // alignment and aliasing trouble here and when reading back.
        std::memcpy(c.channels, v, sizeof v);
        rgb.push_back(c);
    }
    std::vector<ColorValue> lab1(rgb.size()), back(rgb.size());
    ASSERT_EQ(toLab->TranslateColors(rgb.data(), 125, lab1.data(), 0), S_OK);
    // The Lab values go in exactly as the first translator wrote them, so its output kind must be
    // one the second accepts.
    ASSERT_EQ(toRgb->TranslateColors(lab1.data(), 125, back.data(), 0), S_OK);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // The kind is checked first because the bytes can be read as 16-bit words only if the
        // translator returned Rgb16.
        ASSERT_EQ(back[i].kind, ColorKind::Rgb16);
        for (int k = 0; k < 3; ++k) {
            std::uint16_t a, b;
            std::memcpy(&a, rgb[i].channels + 2 * k, 2);
            std::memcpy(&b, back[i].channels + 2 * k, 2);
            EXPECT_NEAR(a, b, 160) << i; // a quarter of an 8-bit step short of 1 LSB
        }
    }
}

TEST(TransformThroughLoader, ThreadsOpenCompileAndShareATranslator)
{
    // One shared instance and translator; each thread also opens its own
    // profiles and compiles its own chain through the shared factory.
    auto instance = NewLoaderInstance();
    auto loader = Query<ICmsProfile>(instance, IID_ICmsProfile);
    auto factory = Query<ICmsTransformFactory>(instance, IID_ICmsTransformFactory);
    ASSERT_TRUE(loader && factory);
    const std::string s = IccFile("sRGB.icc"), a = IccFile("compatibleWithAdobeRGB1998.icc");
    auto seq = NewSequence({OpenWithLoader(loader.Get(), s), OpenWithLoader(loader.Get(), a)});
    const std::int32_t intents[2] = {0, 0};
    CmsPtr<ICmsTranslator> shared;
    ASSERT_EQ(factory->CreateTransform(seq.Get(), 2, intents, shared.Out()), S_OK);

    const auto src = RandomPixels(256 * 64 * 3, 17);
    // Computed once before the threads start and only read by them, so it needs no lock.
    const auto expected = LcmsRgb(s, a, 0, src);
    const EngineBitmapDesc d{CmsPixelFormat::Rgb8, 256, 64, 256 * 3};
    // Workers count failures instead of asserting, since a fatal assertion would leave only the
    // lambda and not the test.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The lambda captures locals by reference, so they must live until the joins below.
        // Nothing between here and there may return early: destroying a joinable std::thread
        // terminates the program.
        threads.emplace_back([&] {
            std::vector<std::uint8_t> dst(src.size());
            for (int round = 0; round < 4; ++round) {
                if (shared->TranslateBitmap(d, std::uint32_t(src.size()), src.data(), d, std::uint32_t(dst.size()),
                                            dst.data(), 1) != S_OK ||
                    MaxDiff(dst, expected) > 1)
                    ++failures;
            }
            CmsPtr<ICmsProfileObject> mine[2];
            const std::u16string us = Utf16Path(s), ua = Utf16Path(a);
            if (loader->OpenProfile(us.c_str(), mine[0].Out()) != S_OK ||
                loader->OpenProfile(ua.c_str(), mine[1].Out()) != S_OK) {
                ++failures;
                // Ends this thread only; without both profiles it has no chain of its own to
                // compile.
                return;
            }
            CmsPtr<ICmsTransform> own;
            CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, own);
            ICmsProfileObject* both[2] = {mine[0].Get(), mine[1].Get()};
            std::int32_t appended = 0;
            CmsPtr<ICmsTranslator> xf;
            // The order matters, as each step uses the result of the one before and || stops at
            // the first failure. The creation result above is judged here by testing own, and the
            // whole chain adds at most one failure.
            if (!own || own->AppendProfiles(2, both, &appended) != S_OK ||
                factory->CreateTransform(own.Get(), 2, intents, xf.Out()) != S_OK ||
                xf->TranslateBitmap(d, std::uint32_t(src.size()), src.data(), d, std::uint32_t(dst.size()),
                                    dst.data(), 1) != S_OK ||
                MaxDiff(dst, expected) > 1)
                ++failures;
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
