// Text conversions at the engine's interface and small engine-wide helpers.
#include "engine/CmsCmmInstance.h"
#include "engine/CmsIccImage.h"
#include "engine/CmsProfileObject.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/TimeBounds.h"

using namespace enginetest;

TEST(EngineText, Utf8AndUtf16RoundTrip)
{
    // Covers the empty string, plain ASCII, characters of two and three UTF-8 bytes, and U+1F3A8,
    // which takes a surrogate pair in UTF-16 and four bytes in UTF-8.
    const std::u16string cases[] = {u"", u"sRGB", u"B\u00fcro \u2713", u"\U0001F3A8 palette", u"\u4e2d\u6587"};
    for (const auto& c : cases)
        EXPECT_EQ(cms::Utf8ToUtf16(cms::Utf16ToUtf8(c)), c);
    EXPECT_EQ(cms::Utf16ToUtf8(u"\U0001F3A8"), "\xF0\x9F\x8E\xA8");
    // Broken input never reads past its end and becomes replacement characters.
    EXPECT_EQ(cms::Utf8ToUtf16("a\xC3"), u"a\uFFFD");
    // 0xFF can't begin a UTF-8 sequence, so it alone is replaced and the A after it must survive.
    EXPECT_EQ(cms::Utf8ToUtf16("\xFF\x41"), u"\uFFFD" u"A");
    // A high surrogate needs a low one after it; here x follows, so the surrogate turns into
    // U+FFFD (EF BF BD) and x is kept.
    const char16_t lone[] = {0xD800, u'x', 0};
    EXPECT_EQ(cms::Utf16ToUtf8(lone), "\xEF\xBF\xBDx");
}

TEST(EngineText, TaskStringsAndSignatures)
{
    TaskPtr<char16_t> t(cms::TaskString(std::u16string(u"abc")));
    ASSERT_TRUE(t);
    EXPECT_EQ(std::u16string(t.get()), u"abc");
    EXPECT_EQ(cms::SignatureText(CmsSignature::CMYK), "CMYK");
    // Signatures are read from the highest byte down: 0x01 is not printable and shows as a
    // question mark, then 0x41, 0x42 and 0x43 give ABC.
    EXPECT_EQ(cms::SignatureText(0x01414243), "?ABC");
}

TEST(EngineInstances, KindsDifferOnlyInTheVersionOfProfilesTheyMake)
{
    // The ICC version encoding puts the major version in the top byte, so kind 0 makes 4.0
    // profiles and kind 1 makes 2.1.
    EXPECT_EQ(cms::CmmDefaultProfileVersion(NewInstance(0).Get()), 0x04000000u);
    EXPECT_EQ(cms::CmmDefaultProfileVersion(NewInstance(1).Get()), 0x02100000u);
    auto loader = NewLoader(0);
    EXPECT_EQ(cms::CmmDefaultProfileVersion(loader.Get()), 0x04000000u);
    auto profile = Open(loader.Get(), IccDir() / "sRGB.icc");
    // An opened profile yields 0, unlike the instance and the loader, which both report a version.
    EXPECT_EQ(cms::CmmDefaultProfileVersion(profile.Get()), 0u);
    struct Channels
    {
        std::uint32_t space;
        int count;
    };
    const Channels table[] = {{CmsSignature::Gray, 1}, {CmsSignature::RGB, 3}, {CmsSignature::CMYK, 4},
                              {CmsSignature::Clr6, 6}, {CmsSignature::ClrF, 15}, {CmsSignature::Lab, 3}};
    for (const auto& c : table)
        EXPECT_EQ(cms::ColorantChannelCount(c.space), c.count) << cms::SignatureText(c.space);
}

TEST(EngineSearch, ThreeHundredProfilesWithinASecond)
{
    const fs::path dir = quarel::test::MakeTempDir("search300");
    const auto srgb = ReadBytes(IccDir() / "sRGB.icc");
    const auto v4 = ReadBytes(ColordDir() / "Gamma5000K.icc");
    // Every i divisible by 3 gets the Gamma5000K bytes, which makes 100 of the 300 files. The
    // numbers 1000 to 1299 all have four digits, so text order equals numeric order.
    for (int i = 0; i < 300; ++i)
        WriteBytes(dir / (std::to_string(1000 + i).append(".icc")), i % 3 ? srgb : v4);
    auto loader = NewLoader();
    ProfileSearchCriteria c{};
    c.presentFields = CmsSearchBits::Version;
    // The ICC header holds the version big-endian at byte 8. Taking it from the file itself keeps
    // the criterion in step with the test data.
    c.version = cms::ReadBE32(v4.data() + 8);
    // The clock starts after the files are written, so only the search and the enumeration are
    // measured.
    const auto t0 = quarel::test::ProcessCpuTime();
    CmsPtr<ICmsProfileSearchResult> result;
    ASSERT_EQ(S_OK, loader->Search(&c, U16(dir).c_str(), result.Out()));
    CmsPtr<ICmsProfileEnum> e;
    ASSERT_EQ(S_OK, result->GetEnumerator(e.Out()));
    int found = 0;
    std::string previous;
    for (;;) {
        ICmsProfileObject* p = nullptr;
        // The end of the list and an error both leave the loop; the count below tells if it
        // stopped early.
        if (e->Next(1, &p, nullptr) != S_OK)
            break;
        const std::string name = CurFile(p);
        // Strictly less, so a repeated name fails too, and so does an empty first name, because
        // previous starts empty.
        EXPECT_LT(previous, name); // file-name order
        previous = name;
        ++found;
        p->Release();
    }
    EXPECT_EQ(found, 100);
    // Processor time, so a loaded machine does not matter.
    EXPECT_LT(std::chrono::duration<double>(quarel::test::ProcessCpuTime() - t0).count(),
              quarel::test::TimeLimit(1.0));
    fs::remove_all(dir);
}
