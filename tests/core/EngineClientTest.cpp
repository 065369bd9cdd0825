/*
 * Checks the engine client helpers in two ways. CreateCmmInstance runs against scripted COM-style
 * fakes that record what they were asked, so its arguments, its reference counts and its message
 * on failure can be compared exactly. The remaining helpers run on the real engine with profiles
 * from disk or made on the spot, and lcms2 reads the same files to supply the expected values. The
 * last tests compare GetLastEngineError, which is shared state that the next helper call replaces,
 * so it has to be read right after the call it belongs to. The message hook is shared too, and the
 * test that sets it also resets it.
 */
#include "tests/core/EngineTestSupport.h"

#include "core/EngineClient.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using coretest::kSrgb;

namespace {

// ---- CreateCmmInstance against a scripted engine root ----------------------

struct FakeInstance : ICmsCmmInstance
{
    // Hands out the object for the two ids it knows and counts a reference for it, so a caller
    // that forgets to release shows up in refs. For other ids the out pointer is already null.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_ICmsCmmInstance || iid == IID_ICmsUnknown) {
            AddRef();
            *out = static_cast<ICmsCmmInstance*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    // Only counts and never deletes, because the object is a member of FakeRoot, which lives on
    // the test's stack.
    std::uint32_t Release() override { return --refs; }
    HRESULT Initialize(std::int32_t options) override
    {
        initialized.push_back(options);
        return E_FAIL; // not checked by the caller
    }
    // Starts at 1 for the reference that FakeRoot gives away without calling AddRef. A query
    // raises it to 2 and the matching Release brings it back to 1, the value the test expects at
    // the end.
    int refs = 1;
    std::vector<int> initialized;
};

// Scripted engine root: identityResult and createResult choose the outcome of a call, and the
// vectors keep the arguments received, one entry per call.
struct FakeRoot : ICmsObject
{
    HRESULT QueryInterface(const IID&, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts are enough, since the root is a stack object whose lifetime does not depend on
    // them.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    HRESULT CreateCmmInstance(std::int32_t kind, const char* text, std::int32_t reserved,
                              ICmsUnknown** instance) override
    {
        kinds.push_back(kind);
        // A std::string must not be built from a null pointer, so null is recorded as a visible
        // marker that also stays distinct from an empty text.
        texts.push_back(text ? text : "<null>");
        reserveds.push_back(reserved);
        // On failure the out pointer is left untouched, which lets the failure test prove that its
        // own marker value survives.
        if (FAILED(createResult))
            return createResult;
        *instance = &made;
        return createResult;
    }
    HRESULT GetIdentity(char** text, std::uint32_t* value) override
    {
        if (FAILED(identityResult))
            return identityResult;
        *text = static_cast<char*>(CmsTaskAlloc(identity.size() + 1));
        // The extra byte carries the terminator. The buffer comes from CmsTaskAlloc and is not
        // freed here, so it belongs to the caller.
        std::memcpy(*text, identity.c_str(), identity.size() + 1);
        *value = 7;
        return S_OK;
    }
    std::string identity = "Quarel engine";
    HRESULT identityResult = S_OK;
    HRESULT createResult = S_OK;
    std::vector<int> kinds, reserveds;
    std::vector<std::string> texts;
    FakeInstance made;
};

// Outlives the single test, so a test has to clear it before counting on its contents.
std::vector<std::string> g_shown;
void CaptureMessage(const std::string& text) { g_shown.push_back(text); }

TEST(CreateCmmInstance, KindTextAndInitialisation)
{
    struct Case
    {
        std::string identity;
        HRESULT identityResult;
        BOOL v4;
        int kind;
        std::string text;
    };
    const std::string longText(40, 'x');
    // The flag and the kind are opposites: v4 = 1 asks for kind 0, v4 = 0 for kind 1. A text of 40
    // characters arrives cut to 31. When the identity cannot be read, creation still goes ahead,
    // with an empty text instead of "ignored".
    const Case cases[] = {{"Quarel engine", S_OK, 1, 0, "Quarel engine"},
                          {"Quarel engine", S_OK, 0, 1, "Quarel engine"},
                          {longText, S_OK, 0, 1, std::string(31, 'x')},
                          {"ignored", E_FAIL, 1, 0, ""}};
    for (const Case& c : cases) {
        // A fresh root for each case keeps the recorded vectors at one entry and the reference
        // count at its starting value.
        FakeRoot root;
        root.identity = c.identity;
        root.identityResult = c.identityResult;
        ICmsUnknown* instance = nullptr;
        EXPECT_EQ(CreateCmmInstance(&root, &instance, c.v4), S_OK);
        EXPECT_EQ(instance, static_cast<ICmsUnknown*>(&root.made));
        // Has to stop the test on a mismatch, because the next lines index element 0.
        ASSERT_EQ(root.kinds.size(), 1u);
        EXPECT_EQ(root.kinds[0], c.kind);
        EXPECT_EQ(root.texts[0], c.text);
        EXPECT_EQ(root.reserveds[0], 0);
        EXPECT_EQ(root.made.initialized, std::vector<int>{0});
        EXPECT_EQ(root.made.refs, 1); // the query for initialising is released again
    }
}

TEST(CreateCmmInstance, FailureShowsTheEngineTextAndPassesTheCode)
{
    // The hook stays set until the reset below. The checks in between are EXPECT, not ASSERT, so a
    // failed one cannot return early and leave the hook in place for later tests.
    SetCmmMessageHook(&CaptureMessage);
    g_shown.clear();
    FakeRoot root;
    root.identity = "No licence for this CMM";
    root.createResult = static_cast<HRESULT>(0x80040154u);
    // A marker that is never dereferenced. Being non-null, it tells "left alone" apart from "set
    // to null".
    ICmsUnknown* instance = reinterpret_cast<ICmsUnknown*>(0x1);
    EXPECT_EQ(CreateCmmInstance(&root, &instance, 1), static_cast<HRESULT>(0x80040154u));
    EXPECT_EQ(instance, reinterpret_cast<ICmsUnknown*>(0x1)); // out not used
    EXPECT_EQ(g_shown, std::vector<std::string>{"No licence for this CMM"});
    EXPECT_TRUE(root.made.initialized.empty());
    SetCmmMessageHook(nullptr);

    EXPECT_EQ(CreateCmmInstance(nullptr, &instance, 0), E_FAIL);
    EXPECT_EQ(CreateCmmInstance(&root, nullptr, 0), E_FAIL);
}

TEST(EngineClient, NullArgumentsAreRefused)
{
    IccProfileHeader h{};
    EXPECT_EQ(ReadProfileHeader(nullptr, &h), E_FAIL);
    EXPECT_EQ(OpenEngineProfile("x", nullptr), E_FAIL);
    EXPECT_EQ(CreateProfileLoader(nullptr, 0), E_FAIL);
    // Starts with old text to show that the path is emptied even when the call is refused.
    std::string path = "stale";
    EXPECT_EQ(GetProfileFilePath(path, nullptr), E_FAIL);
    EXPECT_EQ(path, "");
    EXPECT_FALSE(SetProfileShortName(nullptr, "x"));
    EXPECT_FALSE(ProfileHasTag(nullptr, CmsSignature::DescTag));
    EXPECT_EQ(TranslateBitmap(nullptr, {}, 0, nullptr, {}, 0, nullptr, 1), E_FAIL);
}

// ---- against the real engine and real profiles ------------------------------

std::vector<fs::path> ColordProfiles()
{
    std::vector<fs::path> files;
    // With the error code overload a missing directory gives an empty range instead of an
    // exception, so tests that add these files simply have fewer to look at.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(quarel::test::ColordDir(), ec))
        if (e.path().extension() == ".icc")
            files.push_back(e.path());
    // Directory order is unspecified; sorting gives the same sequence on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// The expected description according to lcms2. It is empty both when the file cannot be opened and
// when it has no description, because the buffer starts zeroed, so callers treat an empty result
// as "nothing to compare".
std::string LcmsDescription(const fs::path& path)
{
    cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
    wchar_t buf[512] = {};
    if (p)
        cmsGetProfileInfo(p, cmsInfoDescription, "en", "US", buf, sizeof buf / sizeof buf[0]);
    if (p)
        cmsCloseProfile(p);
    std::u16string wide;
    for (const wchar_t* c = buf; *c; ++c)
        wide += char16_t(*c);
    return WideToAnsi(wide.c_str());
}

TEST(EngineProfiles, HeaderMatchesLcms)
{
    std::vector<fs::path> files = {kSrgb, "/usr/share/color/icc/Gray.icc", "/usr/share/color/icc/ITULab.icc"};
    for (const auto& f : ColordProfiles())
        files.push_back(f);
    for (const fs::path& f : files) {
        cmsHPROFILE p = cmsOpenProfileFromFile(f.c_str(), "r");
        // Profiles that are not installed, or that lcms2 itself rejects, offer no reference values
        // and are passed over.
        if (!p)
            continue;
        IccProfileHeader h{};
        ASSERT_EQ(ReadProfileHeader(f.c_str(), &h), S_OK) << f;
        EXPECT_EQ(h.version, cmsGetEncodedICCversion(p)) << f;
        EXPECT_EQ(h.deviceClass, std::uint32_t(cmsGetDeviceClass(p))) << f;
        EXPECT_EQ(h.colorSpace, std::uint32_t(cmsGetColorSpace(p))) << f;
        EXPECT_EQ(h.connectionSpace, std::uint32_t(cmsGetPCS(p))) << f;
        const std::uint32_t v = cmsGetEncodedICCversion(p);
        // Only the exact encodings of 4.0 and 4.1 count as version 4 here. The major number sits
        // in the top byte and the minor in the next four bits, so 4.2 is 0x04200000 and gives
        // false.
        EXPECT_EQ(bool(IsV4ProfileFile(f.c_str())), v == 0x04000000u || v == 0x04100000u) << f;
        EXPECT_FALSE(IsDeviceLinkProfileFile(f.c_str())) << f;
        cmsCloseProfile(p);
    }
    EXPECT_FALSE(IsV4ProfileFile("/nonexistent/profile.icc"));
}

TEST(EngineProfiles, VersionAndDeviceLinkFromMadeProfiles)
{
    const fs::path dir = quarel::test::MakeTempDir("core-versions");
    struct Case
    {
        std::uint32_t version;
        bool v4;
    };
    // Covers both accepted values and their neighbours: 4.2 and 4.3 share the major number but
    // must be refused, as must 2.1.
    for (Case c : {Case{0x04000000u, true}, Case{0x04100000u, true}, Case{0x04200000u, false},
                   Case{0x02100000u, false}, Case{0x04300000u, false}}) {
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        cmsSetEncodedICCversion(p, c.version);
        const fs::path f = dir / ("v" + std::to_string(c.version) + ".icc");
        // SaveProfile closes the handle whether or not saving works, so p must not be used or
        // closed after this line.
        ASSERT_TRUE(coretest::SaveProfile(p, f));
        EXPECT_EQ(bool(IsV4ProfileFile(f.c_str())), c.v4) << std::hex << c.version;
    }

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    // The link is built from the transform alone, so the transform must still exist here, and the
    // handles can go afterwards. SaveProfile closes the link itself.
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, 0);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    const fs::path linkFile = dir / "link.icc";
    ASSERT_TRUE(coretest::SaveProfile(link, linkFile));
    EXPECT_TRUE(IsDeviceLinkProfileFile(linkFile.c_str()));
    EXPECT_FALSE(IsDeviceLinkProfileFile(kSrgb.c_str()));
}

TEST(EngineProfiles, DescriptionsAndFileTitles)
{
    std::vector<fs::path> files = {kSrgb, "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"};
    for (const auto& f : ColordProfiles())
        files.push_back(f);
    for (const fs::path& f : files) {
        const std::string want = LcmsDescription(f);
        if (want.empty())
            continue;
        std::string got;
        EXPECT_EQ(GetProfileFileDescription(f.c_str(), got), S_OK) << f;
        EXPECT_EQ(got, want) << f;
    }
    // A file the engine cannot open: its title and the engine's failure.
    const fs::path dir = quarel::test::MakeTempDir("core-desc");
    const fs::path junk = dir / "Not A Profile.icc";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the engine opens it.
    std::ofstream(junk) << "this is not an ICC profile";
    std::string got;
    // Kept so that the direct open below can be compared with it: both ways must report the same
    // code.
    const HRESULT hr = GetProfileFileDescription(junk.c_str(), got);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(got, "Not A Profile");
    CmsPtr<ICmsProfileObject> p;
    EXPECT_EQ(OpenEngineProfile(junk.c_str(), p.Out()), hr); // the engine's own code is passed on

    // A profile without a description: its title and E_FAIL.
    cmsHPROFILE bare = cmsCreate_sRGBProfile();
    // Writing a null pointer makes lcms2 delete the tag.
    cmsWriteTag(bare, cmsSigProfileDescriptionTag, nullptr);
    const fs::path bareFile = dir / "Bare Profile.icc";
    ASSERT_TRUE(coretest::SaveProfile(bare, bareFile));
    // The check counts only if lcms2 also finds no description in the saved file.
    if (LcmsDescription(bareFile).empty()) {
        // got still holds "Not A Profile" from above, so the next check also proves that the old
        // text is replaced.
        EXPECT_EQ(GetProfileFileDescription(bareFile.c_str(), got), E_FAIL);
        EXPECT_EQ(got, "Bare Profile");
    }
}

TEST(EngineProfiles, TagsAndFilePath)
{
    for (const fs::path& f : ColordProfiles()) {
        cmsHPROFILE p = cmsOpenProfileFromFile(f.c_str(), "r");
        if (!p)
            continue;
        for (std::uint32_t sig : {CmsSignature::VcgtTag, CmsSignature::DescTag, CmsSignature::ChadTag,
                                  CmsSignature::A2B0Tag, CmsSignature::ShortNameTag}) {
            // Compares presence in both directions: a tag that lcms2 does not find must be
            // reported as absent, not merely skipped.
            EXPECT_EQ(bool(ProfileFileHasTag(f.c_str(), sig)), bool(cmsIsTag(p, cmsTagSignature(sig))))
                << f << " " << std::hex << sig;
        }
        cmsCloseProfile(p);
    }
    EXPECT_FALSE(ProfileFileHasTag("/nonexistent.icc", CmsSignature::DescTag));

    CmsPtr<ICmsProfileObject> profile;
    ASSERT_EQ(OpenEngineProfile(kSrgb.c_str(), profile.Out()), S_OK);
    std::string path;
    EXPECT_EQ(GetProfileFilePath(path, profile.Get()), S_OK);
    // The engine may spell the path differently, so both sides are normalised, with symbolic links
    // resolved, before they are compared.
    EXPECT_EQ(fs::weakly_canonical(path), fs::weakly_canonical(kSrgb));
    // Through a loader of our own.
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(CreateProfileLoader(loader.Out(), 1), S_OK);
    CmsPtr<ICmsProfileObject> again;
    EXPECT_EQ(OpenEngineProfile(kSrgb.c_str(), again.Out(), loader.Get()), S_OK);
    EXPECT_TRUE(ProfileHasTag(again.Get(), CmsSignature::WtptTag));
}

// Returns the tag's bytes exactly as stored. An unreadable file and an absent tag both give an
// empty vector.
std::vector<std::uint8_t> RawTag(const fs::path& f, std::uint32_t sig)
{
    std::vector<std::uint8_t> bytes;
    cmsHPROFILE p = cmsOpenProfileFromFile(f.c_str(), "r");
    if (!p)
        return bytes;
    // With a null buffer lcms2 returns just the size, which sizes the vector for the second read.
    cmsUInt32Number n = cmsReadRawTag(p, cmsTagSignature(sig), nullptr, 0);
    bytes.resize(n);
    if (n)
        cmsReadRawTag(p, cmsTagSignature(sig), bytes.data(), n);
    cmsCloseProfile(p);
    return bytes;
}

TEST(EngineProfiles, WriteDescriptionAndShortName)
{
    const fs::path dir = quarel::test::MakeTempDir("core-write");
    struct Case
    {
        fs::path source;
        const char* description;
        const char* shortName;
    };
    // Non-ASCII text goes into a version-4 profile: a version-2 'desc' keeps
    // only its ASCII part for lcms2's readers.
    const fs::path v4 = quarel::test::ColordDir() / "sRGB.icc";
    // The short names cover three situations: text, a null pointer, which writes no tag, and an
    // empty string, which still writes one.
    for (const Case& c : {Case{kSrgb, "My Printer Glossy", "MPG"}, Case{kSrgb, "Only a description", nullptr},
                          Case{kSrgb, "Empty short name", ""},
                          Case{v4, "Profil \xC3\xA9t\xC3\xA9 \xE6\xA0\xA1", "\xC3\xA9"}}) {
        // The same file name serves each case. Copying the source over it removes the tags written
        // by the case before, which the check for an absent tag relies on.
        const fs::path f = dir / "copy.icc";
        fs::copy_file(c.source, f, fs::copy_options::overwrite_existing);
        ASSERT_EQ(WriteProfileDescription(f.c_str(), c.description, c.shortName), S_OK) << c.description;
        EXPECT_EQ(LcmsDescription(f), c.description);
        std::string viaEngine;
        EXPECT_EQ(GetProfileFileDescription(f.c_str(), viaEngine), S_OK);
        EXPECT_EQ(viaEngine, c.description);
        const std::vector<std::uint8_t> tag = RawTag(f, CmsSignature::ShortNameTag);
        if (!c.shortName) {
            EXPECT_TRUE(tag.empty());
            continue;
        }
        // UTF-16 with its terminator; an empty name is the terminator alone.
        const std::u16string wide = AnsiToWide(std::string(c.shortName));
        // Two bytes per UTF-16 unit plus two for the terminator: "MPG" gives 2 * 3 + 2 = 8, the
        // single accented letter 4, the empty name 2. The size must match before the memcmp, which
        // would otherwise read past one of the buffers. The comparison is against UTF-16 in
        // memory, so the tag uses the host's byte order.
        ASSERT_EQ(tag.size(), 2 * wide.size() + 2);
        EXPECT_EQ(std::memcmp(tag.data(), wide.c_str(), tag.size()), 0);
        EXPECT_TRUE(ProfileFileHasTag(f.c_str(), CmsSignature::ShortNameTag));
    }
    EXPECT_TRUE(FAILED(WriteProfileDescription((dir / "missing.icc").c_str(), "x", nullptr)));
}

TEST(EngineProfiles, TranslateBitmapPassesThrough)
{
    // Builds the whole chain in order: a loader opens both profiles, the same loader is queried
    // for the transform factory, the profiles are appended to a sequence, and the factory turns
    // that sequence into the translator.
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(CreateProfileLoader(loader.Out(), 0), S_OK);
    CmsPtr<ICmsProfileObject> srgb, lab;
    ASSERT_EQ(OpenEngineProfile(kSrgb.c_str(), srgb.Out(), loader.Get()), S_OK);
    ASSERT_EQ(OpenEngineProfile("/usr/share/color/icc/LCMSLABI.ICM", lab.Out(), loader.Get()), S_OK);
    CmsPtr<ICmsTransformFactory> factory;
    ASSERT_EQ(loader.As(IID_ICmsTransformFactory, factory), S_OK);
    CmsPtr<ICmsTransform> seq;
    ASSERT_EQ(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq), S_OK);
    ICmsProfileObject* both[2] = {srgb.Get(), lab.Get()};
    std::int32_t appended = 0;
    ASSERT_EQ(seq->AppendProfiles(2, both, &appended), S_OK);
    // One intent per profile. The value 1 equals INTENT_RELATIVE_COLORIMETRIC, which the lcms2
    // reference below uses; the two must be changed together.
    const std::int32_t intents[2] = {1, 1};
    CmsPtr<ICmsTranslator> tr;
    ASSERT_EQ(factory->CreateTransform(seq.Get(), 2, intents, tr.Out()), S_OK);
    // Two pixels, white and pure red, so both the neutral axis and strongly coloured a and b
    // values are checked.
    const std::uint8_t rgb[6] = {255, 255, 255, 255, 0, 0};
    std::uint8_t out[6] = {};
    // Format, width, height and stride: 2 pixels of 3 bytes make a row of 6, and with one row the
    // buffers are 6 bytes as well.
    const EngineBitmapDesc src{CmsPixelFormat::Rgb8, 2, 1, 6}, dst{CmsPixelFormat::Lab8, 2, 1, 6};
    ASSERT_EQ(TranslateBitmap(tr.Get(), src, 6, rgb, dst, 6, out, 1), S_OK);
    // lcms2 directly as the oracle.
    cmsHPROFILE a = cmsOpenProfileFromFile(kSrgb.c_str(), "r"), b = cmsCreateLab2Profile(nullptr);
    // Floating-point output keeps the reference free of 8-bit rounding, leaving only the engine's
    // rounding inside the tolerances.
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCIELab want[2];
    cmsDoTransform(t, rgb, want, 2);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    for (int p = 0; p < 2; ++p) {
        // Undoes the 8-bit Lab encoding: L spreads 0 to 100 over 0 to 255, so white's 255 becomes
        // 100, while a and b are stored with 128 added. The tolerances amount to about two and a
        // half steps of L and one and a half steps of a or b.
        EXPECT_NEAR(out[3 * p] * 100.0 / 255.0, want[p].L, 1.0);
        EXPECT_NEAR(out[3 * p + 1] - 128.0, want[p].a, 1.5);
        EXPECT_NEAR(out[3 * p + 2] - 128.0, want[p].b, 1.5);
    }
}

// ---- failures say why --------------------------------------------------------

TEST(EngineFailures, UnreadableProfilesNameTheFileAndTheFault)
{
    const fs::path dir = quarel::test::MakeTempDir("core-why");
    std::ifstream in(kSrgb, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes the cuts below hit the intended faults: 100 bytes is less than the 128-byte ICC
    // header, while half of more than 1000 bytes still holds a full header and so fails on its
    // size field instead.
    ASSERT_GT(bytes.size(), 1000u);
    // Writes the first n bytes under a new name. The stream is a temporary, so the file is
    // complete before its path is returned.
    auto cut = [&](const char* name, std::size_t n) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(n));
        return p;
    };
    struct Case
    {
        fs::path path;
        std::string says;
    };
    const fs::path missing = dir / "missing.icc";
    const Case cases[] = {
        {missing, "cannot open " + missing.string() + ": No such file or directory"},
        {cut("header.icc", 100), (dir / "header.icc").string() + ": file too short for an ICC profile"},
        {cut("half.icc", bytes.size() / 2), (dir / "half.icc").string() + ": profile size field does not match the file"},
    };
    // Three helpers that reach the file by different routes must give the same reason. It is read
    // after each call, before the next one replaces it.
    for (const Case& c : cases) {
        IccProfileHeader h{};
        EXPECT_EQ(E_FAIL, ReadProfileHeader(c.path.c_str(), &h));
        EXPECT_EQ(c.says, GetLastEngineError());
        std::string description;
        EXPECT_EQ(E_FAIL, GetProfileFileDescription(c.path.c_str(), description));
        EXPECT_EQ(c.says, GetLastEngineError());
        EXPECT_EQ(E_FAIL, WriteProfileDescription(c.path.c_str(), "x", nullptr));
        EXPECT_EQ(c.says, GetLastEngineError());
    }
    // A helper that fails on its own says so too; one that succeeds leaves
    // no reason behind from an earlier failure.
    EXPECT_EQ(E_FAIL, ReadProfileHeader(nullptr, nullptr));
    EXPECT_EQ("no profile file name given", GetLastEngineError());
    IccProfileHeader h{};
    EXPECT_EQ(S_OK, ReadProfileHeader(kSrgb.c_str(), &h));
    // The null call above left a reason, so an empty text here proves that success clears it.
    EXPECT_EQ("", GetLastEngineError());
}

TEST(EngineFailures, TransformsNameTheIntentAndTheBitmapAtFault)
{
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(CreateProfileLoader(loader.Out(), 0), S_OK);
    CmsPtr<ICmsProfileObject> srgb, lab;
    ASSERT_EQ(OpenEngineProfile(kSrgb.c_str(), srgb.Out(), loader.Get()), S_OK);
    ASSERT_EQ(OpenEngineProfile("/usr/share/color/icc/LCMSLABI.ICM", lab.Out(), loader.Get()), S_OK);
    CmsPtr<ICmsTransformFactory> factory;
    ASSERT_EQ(CmsQueryRequired(loader.Get(), IID_ICmsTransformFactory, factory), S_OK);
    CmsPtr<ICmsTransform> seq;
    ASSERT_EQ(CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, seq), S_OK);
    ICmsProfileObject* both[2] = {srgb.Get(), lab.Get()};
    // The count of appended profiles is optional, so null is accepted here.
    ASSERT_EQ(seq->AppendProfiles(2, both, nullptr), S_OK);

    CmsPtr<ICmsTranslator> tr;
    // The first intent is valid and the second is not; the message says "profile 1" because it
    // counts from zero.
    const std::int32_t unknown[2] = {1, 7};
    EXPECT_EQ(E_INVALIDARG, factory->CreateTransform(seq.Get(), 2, unknown, tr.Out()));
    EXPECT_EQ("unknown rendering intent 7 for profile 1", GetLastEngineError());
    const std::int32_t intents[2] = {1, 1};
    ASSERT_EQ(S_OK, factory->CreateTransform(seq.Get(), 2, intents, tr.Out()));

    struct Case
    {
        EngineBitmapDesc source, target;
        std::uint32_t sourceBytes;
        std::string says;
    };
    const std::int32_t rgb = CmsPixelFormat::Rgb8, labPixels = CmsPixelFormat::Lab8;
    // Each row breaks one rule and keeps the rest valid. Four 3-byte pixels fill the stride of 12,
    // and two rows need 24 bytes, so 20 is too few. The CMYK row is 3 pixels wide because 3 * 4 is
    // again 12, which leaves the colour space as its only fault.
    const Case cases[] = {
        {{rgb, 4, 2, 12}, {labPixels, 3, 2, 12}, 24, "bitmap sizes differ: source 4 x 2, target 3 x 2"},
        {{rgb, 4, 2, 12}, {labPixels, 4, 1, 12}, 24, "bitmap sizes differ: source 4 x 2, target 4 x 1"},
        {{rgb, 4, 2, 12}, {labPixels, 4, 2, 12}, 20,
         "source bitmap 4 x 2 with stride 12 does not fit its 20 bytes"},
        {{0x1234, 4, 2, 12}, {labPixels, 4, 2, 12}, 24, "unknown source pixel format 0x1234"},
        {{CmsPixelFormat::Cmyk8, 3, 2, 12}, {labPixels, 3, 2, 12}, 24,
         "source pixel format 0x0802 does not fit the transform's input space 'RGB '"},
    };
    // The target starts as zeros so that the check after the loop can detect a write by a refused
    // call.
    std::vector<std::uint8_t> in(24, 128), out(24, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(E_INVALIDARG, TranslateBitmap(tr.Get(), c.source, c.sourceBytes, in.data(), c.target,
                                                std::uint32_t(out.size()), out.data(), 1))
            << c.says;
        EXPECT_EQ(c.says, GetLastEngineError());
    }
    EXPECT_EQ(std::vector<std::uint8_t>(24, 0), out); // refused calls write nothing
    // A missing transform gives E_FAIL, not the E_INVALIDARG used for unsuitable bitmaps.
    EXPECT_EQ(E_FAIL, TranslateBitmap(nullptr, cases[0].source, 24, in.data(), cases[0].source, 24, out.data(), 1));
    EXPECT_EQ("no transform to translate the bitmap with", GetLastEngineError());
}

} // namespace
