// Opened and editable profiles checked against Little CMS reading the same
// files directly.
#include "engine/CmsIccImage.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsTagCodec.h"
#include "tests/engine/EngineTestUtil.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

using namespace enginetest;

namespace {

// Owns one Little CMS handle for the length of a scope. A failed open shows only as a null h, so a
// test that depends on the reference file asserts h before comparing anything with it.
struct LcmsFile
{
    explicit LcmsFile(const fs::path& p) : h(cmsOpenProfileFromFile(p.c_str(), "r")) {}
    ~LcmsFile()
    {
        // After a failed open h is null and there is nothing to close.
        if (h)
            cmsCloseProfile(h);
    }
    cmsHPROFILE h;
};

// Gives the description Little CMS picks for en-US as UTF-8, the form Description() is compared
// in. The text goes from wchar_t through UTF-16 because the width of wchar_t differs between
// platforms.
std::string LcmsDescription(cmsHPROFILE h)
{
    wchar_t buf[512] = {};
    cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", buf, sizeof(buf) / sizeof(wchar_t));
    return cms::Utf16ToUtf8(cms::WideToUtf16(buf));
}

// The parameter is the path of one profile. The fixture holds no state of its own: each test makes
// its loader and opens the file twice, once through the engine and once through Little CMS, so
// neither reader can influence the other.
class RealProfileTest : public ::testing::TestWithParam<fs::path>
{
};

} // namespace

// Compares the engine's header with Little CMS field by field. The magic and the size have no
// Little CMS getter, so they are held against the fixed 'acsp' signature and the length of the
// file on disk.
TEST_P(RealProfileTest, HeaderMatchesLcms)
{
    auto loader = NewLoader();
    auto p = Open(loader.Get(), GetParam());
    ASSERT_TRUE(p);
    LcmsFile ref(GetParam());
    ASSERT_TRUE(ref.h);
    IccProfileHeader h{};
    ASSERT_EQ(S_OK, p->GetProfileHeader(&h));
    EXPECT_EQ(h.version, cmsGetEncodedICCversion(ref.h));
    // Little CMS returns its own enum types here; the cast brings them to the plain 32-bit
    // signature the header stores.
    EXPECT_EQ(h.deviceClass, std::uint32_t(cmsGetDeviceClass(ref.h)));
    EXPECT_EQ(h.colorSpace, std::uint32_t(cmsGetColorSpace(ref.h)));
    EXPECT_EQ(h.connectionSpace, std::uint32_t(cmsGetPCS(ref.h)));
    EXPECT_EQ(h.renderingIntent, cmsGetHeaderRenderingIntent(ref.h));
    EXPECT_EQ(h.flags, cmsGetHeaderFlags(ref.h));
    EXPECT_EQ(h.manufacturer, cmsGetHeaderManufacturer(ref.h));
    EXPECT_EQ(h.model, cmsGetHeaderModel(ref.h));
    EXPECT_EQ(h.creator, cmsGetHeaderCreator(ref.h));
    EXPECT_EQ(h.magic, CmsSig("acsp"));
    EXPECT_EQ(h.size, fs::file_size(GetParam()));
    cmsUInt8Number id[16];
    cmsGetHeaderProfileID(ref.h, id);
    EXPECT_EQ(0, std::memcmp(id, h.profileId, 16));
    struct tm when {};
    ASSERT_TRUE(cmsGetHeaderCreationDateTime(ref.h, &when));
    // struct tm counts years from 1900 and months from 0, while the header stores them as written:
    // March 2015 arrives as 115 and 2 and must match 2015 and 3.
    EXPECT_EQ(h.dateTime[0], when.tm_year + 1900);
    EXPECT_EQ(h.dateTime[1], when.tm_mon + 1);
    EXPECT_EQ(h.dateTime[2], when.tm_mday);
}

// Checks the description, then the tag directory entry by entry. Since entry i is compared with
// Little CMS's tag i, the order of the table matters as well as its contents.
TEST_P(RealProfileTest, DescriptionAndTagTableMatchLcms)
{
    auto loader = NewLoader();
    auto p = Open(loader.Get(), GetParam());
    ASSERT_TRUE(p);
    LcmsFile ref(GetParam());
    EXPECT_EQ(Description(p.Get()), LcmsDescription(ref.h));
    EXPECT_FALSE(Description(p.Get()).empty());

    // The count goes in as a limit and comes back as the number of entries returned; zero on the
    // way in means no limit.
    std::int32_t count = 0; // all
    CmsTagEntry* entries = nullptr;
    ASSERT_EQ(S_OK, p->GetTagTable(&count, &entries));
    // The loop below still reads through entries, so the holder has to stay alive until the end of
    // the test.
    TaskPtr<CmsTagEntry> hold(entries);
    ASSERT_EQ(count, cmsGetTagCount(ref.h));
    for (std::int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(entries[i].signature, std::uint32_t(cmsGetTagSignature(ref.h, cmsUInt32Number(i))));
        // Sizes as the file's directory says (a handle that parsed no tags).
        LcmsFile fresh(GetParam());
        // With a null buffer cmsReadRawTag only reports the size. The description lookup above
        // made ref parse a tag, and for a parsed tag Little CMS serializes its own copy again,
        // which may differ in length from the bytes in the file.
        const cmsUInt32Number rawSize =
            cmsReadRawTag(fresh.h, cmsTagSignature(entries[i].signature), nullptr, 0);
        EXPECT_EQ(entries[i].size, rawSize);
    }

    // "At most n" answers n.
    std::int32_t two = 2;
    CmsTagEntry* some = nullptr;
    ASSERT_EQ(S_OK, p->GetTagTable(&two, &some));
    TaskPtr<CmsTagEntry> hold2(some);
    // A profile with 30 tags gives min(2, 30) = 2, and one with a single tag would give 1, so the
    // limit is never padded up to the number asked for.
    EXPECT_EQ(two, std::min(2, count));
}

// Reads each tag twice, raw in the file's big-endian order and through the engine in host order,
// then converts the host form back. Only raw reads are made on ref, because parsing a tag first
// could make Little CMS return a serialized copy in place of the file's bytes.
TEST_P(RealProfileTest, TagBytesDecodeToHostOrderAndBack)
{
    auto loader = NewLoader();
    auto p = Open(loader.Get(), GetParam());
    LcmsFile ref(GetParam());
    for (int i = 0; i < cmsGetTagCount(ref.h); ++i) {
        const auto sig = cmsGetTagSignature(ref.h, cmsUInt32Number(i));
        // The first call sizes the buffer and the second fills it.
        std::vector<std::uint8_t> raw(cmsReadRawTag(ref.h, sig, nullptr, 0));
        cmsReadRawTag(ref.h, sig, raw.data(), cmsUInt32Number(raw.size()));
        std::vector<std::uint8_t> host = ReadTagBytes(p.Get(), sig);
        // Changing byte order never changes a tag's length. A mismatch here ends the test, since
        // the comparisons below would say nothing useful.
        ASSERT_EQ(host.size(), raw.size()) << cms::SignatureText(sig);
        if (!cms::IsStandardTag(sig)) {
            EXPECT_EQ(host, raw) << "private tags pass raw: " << cms::SignatureText(sig);
        }
        // Converts in place, so from here on host holds file order. It equals raw only if reader
        // and writer agree on the width and position of every number in the tag.
        cms::TagHostToFile(sig, host);
        EXPECT_EQ(host, raw) << "writer inverts reader: " << cms::SignatureText(sig);
    }
}

// Runs the three tests above once for each path RealProfiles() returns.
INSTANTIATE_TEST_SUITE_P(Installed, RealProfileTest, ::testing::ValuesIn(RealProfiles()),
                         [](const auto& info) {
                             // Test names must be unique within the suite, and the same file name
                             // can occur in several directories. With the parent directory in
                             // front, a/sRGB.icc and b/sRGB.icc become a_sRGB and b_sRGB.
                             std::string n = info.param.parent_path().filename().string() + "_" +
                                             info.param.stem().string();
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names. The cast to unsigned char matters because isalnum
                             // is undefined for negative char values, which bytes outside ASCII
                             // can be.
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// Decodes two fixed-layout tags by hand, as a caller would, and compares the numbers with those
// Little CMS parses from the same file.
TEST(ProfileTags, WhitePointAndAdaptationMatrixReadAsHostNumbers)
{
    auto loader = NewLoader();
    for (const fs::path& path : {ColordDir() / "sRGB.icc", ColordDir() / "AdobeRGB1998.icc", IccDir() / "sRGB.icc"}) {
        SCOPED_TRACE(path);
        auto p = Open(loader.Get(), path);
        LcmsFile ref(path);
        const auto wtpt = ReadTagBytes(p.Get(), CmsSig("wtpt"));
        // An XYZ tag with one triple has a type word, a reserved word and three 32-bit numbers: 4
        // + 4 + 3 * 4 = 20 bytes.
        ASSERT_EQ(wtpt.size(), 20u);
        std::uint32_t type = 0;
        std::memcpy(&type, wtpt.data(), 4);
        EXPECT_EQ(type, CmsSig("XYZ ")); // the type word is a native number too
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(ref.h, cmsSigMediaWhitePointTag));
        ASSERT_TRUE(xyz);
        const double expect[3] = {xyz->X, xyz->Y, xyz->Z};
        // The values start at byte 8 and are signed 16.16 fixed point. An X of 0.9642 is stored as
        // 63190, and 63190 / 65536 gives 0.9642 again, well inside the tolerance.
        for (int k = 0; k < 3; ++k) {
            std::int32_t v = 0;
            std::memcpy(&v, wtpt.data() + 8 + 4 * k, 4);
            EXPECT_NEAR(v / 65536.0, expect[k], 1e-4);
        }
        // The adaptation matrix is optional, so a profile without one is finished after its white
        // point.
        if (!cmsIsTag(ref.h, cmsSigChromaticAdaptationTag))
            continue;
        const auto chad = ReadTagBytes(p.Get(), CmsSig("chad"));
        // Nine 32-bit numbers follow the type and reserved words: 8 + 9 * 4 = 44 bytes.
        ASSERT_EQ(chad.size(), 44u);
        const auto* m = static_cast<const double*>(cmsReadTag(ref.h, cmsSigChromaticAdaptationTag));
        ASSERT_TRUE(m);
        // Dividing by 65535 makes a stored 65536 read as 1.000015 and not 1. The relative error is
        // about 1.5e-5, so the 1e-4 tolerance covers it for matrix entries of ordinary size.
        for (int k = 0; k < 9; ++k) {
            std::int32_t v = 0;
            std::memcpy(&v, chad.data() + 8 + 4 * k, 4);
            EXPECT_NEAR(v / 65535.0, m[k], 1e-4); // the way callers decode it
        }
    }
}

// Builds a named colour tag by hand in host order, writes it to an editable copy, and reads it
// back first through the engine and then from a saved file through Little CMS. The second reading
// proves that the numbers were turned to file order on the way out.
TEST(ProfileTags, WrittenNamedColorListDecodesWithCountAtByte12)
{
    auto loader = NewLoader();
    auto src = Open(loader.Get(), IccDir() / "sRGB.icc");
    auto copy = Copy(src.Get());
    // Host-order 'ncl2': five entries with three device coordinates.
    const std::uint32_t n = 5, coords = 3, entry = 38 + 2 * coords;
    // The fixed part is 84 bytes and each entry takes 32 for the name, 6 for three PCS words and 2
    // per device coordinate. With three coordinates an entry is 44 bytes and the tag 84 + 5 * 44 =
    // 304. Everything not set below stays zero, which also terminates the names.
    std::vector<std::uint8_t> tag(84 + n * entry, 0);
    // Both helpers store the number in native byte order, which is the form WriteTag takes.
    auto put32 = [&](std::size_t off, std::uint32_t v) { std::memcpy(tag.data() + off, &v, 4); };
    auto put16 = [&](std::size_t off, std::uint16_t v) { std::memcpy(tag.data() + off, &v, 2); };
    put32(0, CmsSig("ncl2"));
    put32(12, n);
    put32(16, coords);
    std::memcpy(tag.data() + 20, "Ink ", 4);
    const char* names[n] = {"cyan", "magenta", "yellow", "black", "orange"};
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = 84 + i * entry;
        std::memcpy(tag.data() + at, names[i], std::strlen(names[i]));
        // The first PCS word follows the 32-byte name. It runs from 1000 to 5000, so each colour
        // can be told apart after the round trip; the other two PCS words stay zero.
        put16(at + 32, std::uint16_t(1000 * (i + 1)));
        // Device words start at byte 38 of the entry. Cyan, magenta and yellow get full ink in
        // their own channel, while black and orange, at i = 3 and 4, match no channel and stay all
        // zero.
        for (std::uint32_t c = 0; c < coords; ++c)
            put16(at + 38 + 2 * c, std::uint16_t(i == c ? 65535 : 0));
    }
    ASSERT_EQ(S_OK, copy->WriteTag(CmsSig("ncl2"), std::uint32_t(tag.size()), tag.data()));

    const auto back = ReadTagBytes(copy.Get(), CmsSig("ncl2"));
    ASSERT_EQ(back, tag);
    // Looking at a single byte works because a little-endian host keeps the low byte first. In
    // file order byte 12 would be 0 and the 5 would sit at byte 15.
    EXPECT_EQ(back[12], 5); // the viewer's reading of the count
    EXPECT_EQ(back[16], 3);

    // Little CMS reading the saved file sees the same five colours.
    const fs::path dir = quarel::test::MakeTempDir("ncl2");
    ASSERT_EQ(S_OK, SaveAs(copy.Get(), dir / "named.icc"));
    LcmsFile ref(dir / "named.icc");
    // The list belongs to the profile handle and goes away with it, so it is not freed here and
    // ref must outlive its use.
    auto* list = static_cast<cmsNAMEDCOLORLIST*>(cmsReadTag(ref.h, cmsSigNamedColor2Tag));
    ASSERT_TRUE(list);
    ASSERT_EQ(cmsNamedColorCount(list), n);
    for (std::uint32_t i = 0; i < n; ++i) {
        char name[256];
        cmsUInt16Number pcs[3], dev[cmsMAXCHANNELS];
        ASSERT_TRUE(cmsNamedColorInfo(list, i, name, nullptr, nullptr, pcs, dev));
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(pcs[0], 1000 * (i + 1));
    }
    fs::remove_all(dir);
}

// Moves lut tags through the engine's host form into other slots and compares the saved bytes with
// the source file's. Any loss in either conversion would show, because the comparison is on raw
// bytes and not on parsed tables.
TEST(ProfileTags, LutTagReadBackAndWrittenUnderAnotherNameIsByteExact)
{
    auto loader = NewLoader();
    auto src = Open(loader.Get(), ColordDir() / "x11-colors.icc");
    LcmsFile ref(ColordDir() / "x11-colors.icc");
    auto copy = Copy(src.Get());
    // Copy every lut tag onto a free intent slot, the way proof copies are made.
    const fs::path dir = quarel::test::MakeTempDir("lutcopy");
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> expected;
    for (int i = 0; i < cmsGetTagCount(ref.h); ++i) {
        const auto sig = cmsGetTagSignature(ref.h, cmsUInt32Number(i));
        // Only the tables of intent 0 are copied; they go to the slots of intent 2, A2B0 to A2B2
        // and B2A0 to B2A2.
        if (sig != cmsSigAToB0Tag && sig != cmsSigBToA0Tag)
            continue;
        const auto host = ReadTagBytes(src.Get(), sig);
        const std::uint32_t target = sig == cmsSigAToB0Tag ? CmsSig("A2B2") : CmsSig("B2A2");
        ASSERT_EQ(S_OK, copy->WriteTag(target, std::uint32_t(host.size()), host.data()));
        std::vector<std::uint8_t> raw(cmsReadRawTag(ref.h, sig, nullptr, 0));
        cmsReadRawTag(ref.h, sig, raw.data(), cmsUInt32Number(raw.size()));
        // Remembers the source file's own bytes under the new name, since that is where the saved
        // file must have them.
        expected.push_back({target, raw});
    }
    // Without this the loop below would pass on an empty list if the source had no such tags.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(S_OK, SaveAs(copy.Get(), dir / "copy.icc"));
    LcmsFile saved(dir / "copy.icc");
    for (const auto& [sig, raw] : expected) {
        std::vector<std::uint8_t> got(cmsReadRawTag(saved.h, cmsTagSignature(sig), nullptr, 0));
        cmsReadRawTag(saved.h, cmsTagSignature(sig), got.data(), cmsUInt32Number(got.size()));
        EXPECT_EQ(got, raw) << cms::SignatureText(sig);
    }
    fs::remove_all(dir);
}

// Edits the description and the short name of a copy, saves it, and checks the result through both
// the engine and Little CMS, with the version word unchanged.
TEST(ProfileEdit, DescriptionAndShortNameSurviveSaveAndReopen)
{
    struct Case
    {
        fs::path source;
        std::u16string description;
        std::u16string shortName;
    };
    // A version-2 source needs an ASCII description, because the check below reads its ASCII text.
    // The name with an umlaut and a check mark therefore sits on a version-4 profile.
    const Case cases[] = {
        {IccDir() / "sRGB.icc", u"Office monitor, March", u"Office"},
        {IccDir() / "compatibleWithAdobeRGB1998.icc", u"Proof", u""},
        {ColordDir() / "sRGB.icc", u"B\u00fcro-Monitor \u2713", u"B\u00fcro"},
    };
    const fs::path dir = quarel::test::MakeTempDir("descsave");
    auto loader = NewLoader();
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto src = Open(loader.Get(), c.source);
        IccProfileHeader before{};
        src->GetProfileHeader(&before);
        auto copy = Copy(src.Get());
        ASSERT_EQ(S_OK, copy->SetProfileDescription(c.description.c_str()));
        std::u16string shortTag = c.shortName;
        // The short name is written as UTF-16 with its terminator: "Office" takes 2 * 6 + 2 = 14
        // bytes, and an empty name still takes 2, so the tag is never of zero length.
        const std::uint32_t bytes = std::uint32_t(2 * shortTag.size() + 2);
        ASSERT_EQ(S_OK, copy->WriteTag(CmsSignature::ShortNameTag, bytes, shortTag.c_str()));
        const fs::path out = dir / std::to_string(k++).append(".icc");
        ASSERT_EQ(S_OK, SaveAs(copy.Get(), out));

        auto again = Open(loader.Get(), out);
        EXPECT_EQ(Description(again.Get()), cms::Utf16ToUtf8(c.description));
        const auto shortName = ReadTagBytes(again.Get(), CmsSignature::ShortNameTag);
        ASSERT_EQ(shortName.size(), bytes);
        EXPECT_EQ(0, std::memcmp(shortName.data(), shortTag.c_str(), bytes));
        IccProfileHeader after{};
        again->GetProfileHeader(&after);
        EXPECT_EQ(after.version, before.version);

        // Little CMS agrees, and the file carries 'desc' and 'cprt'.
        LcmsFile ref(out);
        ASSERT_TRUE(ref.h);
        EXPECT_EQ(cmsGetEncodedICCversion(ref.h), before.version);
        EXPECT_TRUE(cmsIsTag(ref.h, cmsSigCopyrightTag));
        // The ASCII text is asked for on version 2 because its description type keeps ASCII apart
        // from Unicode. From version 4 on the text is Unicode and is compared as wide characters.
        if (before.version < 0x04000000) {
            char ascii[256] = {};
            cmsGetProfileInfoASCII(ref.h, cmsInfoDescription, "en", "US", ascii, sizeof ascii);
            EXPECT_EQ(std::string(ascii), cms::Utf16ToUtf8(c.description));
        } else {
            EXPECT_EQ(LcmsDescription(ref.h), cms::Utf16ToUtf8(c.description));
        }
        // The source object still has its old description.
        EXPECT_NE(Description(src.Get()), cms::Utf16ToUtf8(c.description));
    }
    fs::remove_all(dir);
}

// Takes the source's tag count and white point first, then changes the copy by adding a tag,
// replacing one and setting the description, and finally checks that the source still gives the
// earlier answers.
TEST(ProfileEdit, CopyIsIsolatedFromItsSource)
{
    auto loader = NewLoader();
    auto src = Open(loader.Get(), ColordDir() / "Gamma6500K.icc");
    std::int32_t n0 = 0;
    CmsTagEntry* t0 = nullptr;
    src->GetTagTable(&n0, &t0);
    TaskPtr<CmsTagEntry> hold0(t0);
    const auto wtpt = ReadTagBytes(src.Get(), CmsSig("wtpt"));

    auto copy = Copy(src.Get());
    const char16_t name[] = u"copy";
    ASSERT_EQ(S_OK, copy->WriteTag(CmsSignature::ShortNameTag, sizeof name, name));
    std::vector<std::uint8_t> other = wtpt;
    // Byte 10 lies inside X, which spans bytes 8 to 11. Type word and length stay as they were, so
    // the altered tag is still well formed.
    other[10] ^= 0x55;
    ASSERT_EQ(S_OK, copy->WriteTag(CmsSig("wtpt"), std::uint32_t(other.size()), other.data()));
    ASSERT_EQ(S_OK, copy->SetProfileDescription(u"changed"));

    // An absent tag reads as an empty vector, so this shows that the tag added to the copy did not
    // reach the source.
    EXPECT_TRUE(ReadTagBytes(src.Get(), CmsSignature::ShortNameTag).empty());
    EXPECT_EQ(ReadTagBytes(src.Get(), CmsSig("wtpt")), wtpt);
    EXPECT_EQ(ReadTagBytes(copy.Get(), CmsSig("wtpt")), other);
    EXPECT_NE(Description(src.Get()), "changed");
    std::int32_t n1 = 0;
    CmsTagEntry* t1 = nullptr;
    src->GetTagTable(&n1, &t1);
    TaskPtr<CmsTagEntry> hold1(t1);
    EXPECT_EQ(n1, n0);
    // An opened profile is not itself editable.
    EXPECT_FALSE(Query<ICmsEditableProfile>(src.Get(), IID_ICmsEditableProfile));
}

// Changes a few header fields on a copy, saves and reopens it, and requires every other field to
// come back as it was, apart from the size and the profile ID, which depend on the file's
// contents.
TEST(ProfileEdit, HeaderRoundTripChangesOnlyWhatWasSet)
{
    const fs::path dir = quarel::test::MakeTempDir("header");
    auto loader = NewLoader();
    for (const fs::path& path : {ColordDir() / "AdobeRGB1998.icc", IccDir() / "sRGB.icc"}) {
        SCOPED_TRACE(path);
        auto src = Open(loader.Get(), path);
        IccProfileHeader h{};
        ASSERT_EQ(S_OK, src->GetProfileHeader(&h));
        auto copy = Copy(src.Get());
        IccProfileHeader changed = h;
        changed.renderingIntent = 1;
        changed.model = 0x1234;
        // The full comparison below does not blank this field, so it holds only for sources that
        // are RGB already. A path added to the loop has to be RGB as well.
        changed.colorSpace = CmsSignature::RGB;
        ASSERT_EQ(S_OK, copy->SetProfileHeader(&changed));
        const fs::path out = dir / path.filename();
        ASSERT_EQ(S_OK, SaveAs(copy.Get(), out));
        auto again = Open(loader.Get(), out);
        IccProfileHeader back{};
        ASSERT_EQ(S_OK, again->GetProfileHeader(&back));
        EXPECT_EQ(back.renderingIntent, 1u);
        EXPECT_EQ(back.model, 0x1234u);
        // Everything else is as it was, the fields Little CMS would rewrite too.
        IccProfileHeader a = h, b = back;
        // The fields that may differ are cleared on both sides, which lets one comparison of the
        // whole struct cover all the rest, including fields added to it later.
        a.renderingIntent = b.renderingIntent = 0;
        a.model = b.model = 0;
        a.size = b.size = 0;
        std::memset(a.profileId, 0, 16);
        std::memset(b.profileId, 0, 16);
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
        if (h.version >= 0x04000000) {
            // The ID is a checksum taken with the flags, the intent and the ID itself zeroed. A
            // new intent alone would leave it the same; it is the changed model that makes it
            // differ.
            EXPECT_NE(0, std::memcmp(back.profileId, h.profileId, 16)); // recomputed
        }
    }
    fs::remove_all(dir);
}

// Sets the version in the header, saves, and reads the version word straight from the file. The
// type of the description tag must follow the version: 'desc' for 2 and 'mluc' for 4.
TEST(ProfileEdit, SavedVersionWordIsExactlyTheHeaders)
{
    const fs::path dir = quarel::test::MakeTempDir("version");
    auto loader = NewLoader();
    struct Case
    {
        fs::path source;
        std::uint32_t version;
        std::uint32_t descType;
    };
    // The first case keeps a version-2 profile as it is, the second takes a version-4 one down and
    // the third takes a version-2 one up, so the description has to be converted in both
    // directions.
    const Case cases[] = {
        {IccDir() / "sRGB.icc", 0x02000000, CmsSig("desc")},
        {ColordDir() / "sRGB.icc", 0x02000000, CmsSig("desc")},
        {IccDir() / "sRGB.icc", 0x04000000, CmsSig("mluc")},
    };
    for (const auto& c : cases) {
        auto src = Open(loader.Get(), c.source);
        auto copy = Copy(src.Get());
        IccProfileHeader h{};
        copy->GetProfileHeader(&h);
        h.version = c.version;
        ASSERT_EQ(S_OK, copy->SetProfileHeader(&h));
        // Every round saves over the same file. The Little CMS handle is local to the loop body,
        // so it is closed before the next save.
        const fs::path out = dir / "v.icc";
        ASSERT_EQ(S_OK, SaveAs(copy.Get(), out));
        const auto bytes = ReadBytes(out);
        ASSERT_GE(bytes.size(), 128u);
        // The version is the big-endian word at byte 8 of the 128-byte header.
        EXPECT_EQ(cms::ReadBE32(bytes.data() + 8), c.version);
        LcmsFile ref(out);
        ASSERT_TRUE(ref.h);
        std::vector<std::uint8_t> desc(cmsReadRawTag(ref.h, cmsSigProfileDescriptionTag, nullptr, 0));
        ASSERT_GE(desc.size(), 4u);
        cmsReadRawTag(ref.h, cmsSigProfileDescriptionTag, desc.data(), cmsUInt32Number(desc.size()));
        // A raw tag begins with its type signature in file order, so the first word tells which
        // kind of description was written.
        EXPECT_EQ(cms::ReadBE32(desc.data()), c.descType);
        EXPECT_FALSE(LcmsDescription(ref.h).empty());
    }
    fs::remove_all(dir);
}

// Saves over a file that is still open in the engine, from an edited copy and from the opened
// object itself, then checks what a read-only open allows. It works on a copied file so that the
// installed profile is left alone.
TEST(ProfilePersist, SaveInPlaceAndReadOnlyOpen)
{
    const fs::path dir = quarel::test::MakeTempDir("inplace");
    const fs::path file = dir / "mine.icc";
    fs::copy_file(IccDir() / "sRGB.icc", file);
    auto loader = NewLoader();
    {
        auto opened = Open(loader.Get(), file);
        EXPECT_EQ(CurFile(opened.Get()), file.string());
        auto copy = Copy(opened.Get());
        ASSERT_EQ(S_OK, copy->SetProfileDescription(u"In place"));
        EXPECT_EQ(S_OK, SaveAs(copy.Get(), file)); // over the file the source has open
        // The temporary object returned by Open lives until the end of the full expression, so the
        // pointer from Get() is still valid inside Description.
        EXPECT_EQ(Description(Open(loader.Get(), file).Get()), "In place");
        // Saving the opened object itself over its own file works too.
        EXPECT_EQ(S_OK, SaveAs(opened.Get(), file, TRUE));
        // The opened object kept its own contents while the file under it was replaced, so saving
        // it puts the earlier description back.
        EXPECT_NE(Description(Open(loader.Get(), file).Get()), "In place");
    }
    {
        auto ro = Open(loader.Get(), file, kCmsOpenReadOnly);
        ASSERT_TRUE(ro);
        EXPECT_FALSE(Description(ro.Get()).empty());
        // A read-only object refuses to overwrite its own file, shown by a negative HRESULT, but
        // may be saved to another path. Nothing was edited, so that other file is byte for byte
        // the same.
        EXPECT_LT(SaveAs(ro.Get(), file), 0);
        EXPECT_EQ(S_OK, SaveAs(ro.Get(), dir / "elsewhere.icc"));
        EXPECT_EQ(ReadBytes(dir / "elsewhere.icc"), ReadBytes(file));
        // No stray temporary files are left next to the profiles.
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir))
            files += e.is_regular_file() ? 1 : 0;
        // The two are mine.icc and elsewhere.icc.
        EXPECT_EQ(files, 2);
    }
    fs::remove_all(dir);
}

// A profile made from bytes in memory has no path: GetCurFile fails and leaves the pointer null,
// and Save without a name is refused because there is no file to fall back on.
TEST(ProfilePersist, ProfileWithoutFileHasNoCurrentFile)
{
    auto context = cms::LcmsContext::Create();
    auto bytes = ReadBytes(IccDir() / "sRGB.icc");
    ICmsEditableProfile* raw = nullptr;
    ASSERT_EQ(S_OK, cms::CreateProfileFromImage(context, bytes, {}, true, false, &raw, nullptr));
    auto p = CmsPtr<ICmsEditableProfile>::Adopt(raw);
    EXPECT_EQ(CurFile(p.Get()), "");
    auto file = Query<ICmsPersistFile>(p.Get(), IID_ICmsPersistFile);
    char16_t* path = nullptr;
    EXPECT_LT(file->GetCurFile(&path), 0);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(E_INVALIDARG, file->Save(nullptr, FALSE));
}

// Opens a version-4 profile through one loader and hands the object itself, not its path, to a
// loader made with another kind.
TEST(ProfileInstances, KindOneLoaderOpensVersion4AndObjectsCrossInstances)
{
    auto a = NewLoader(1);
    auto b = NewLoader(0);
    auto v4 = Open(a.Get(), ColordDir() / "sRGB.icc");
    IccProfileHeader h{};
    ASSERT_EQ(S_OK, v4->GetProfileHeader(&h));
    // The top byte holds the major version, so the mask accepts minor versions too: 0x04200000 and
    // 0x04400000 both become 0x04000000.
    EXPECT_EQ(h.version & 0xFF000000u, 0x04000000u);
    LcmsFile ref(ColordDir() / "sRGB.icc");
    EXPECT_EQ(h.version, cmsGetEncodedICCversion(ref.h));

    // A profile opened by instance A is checked and used by instance B.
    XdgSandbox sandbox("cross");
    EXPECT_EQ(CurFile(v4.Get()), (ColordDir() / "sRGB.icc").string());
    EXPECT_EQ(S_OK, b->CheckProfile(v4.Get()));
    auto pf = Query<ICmsProfileFile>(b.Get(), IID_ICmsProfileFile);
    CmsPtr<ICmsUnknown> view;
    EXPECT_EQ(S_OK, pf->GetDisplayView(v4.Get(), view.Out()));
}

TEST(ProfileLcmsAccess, HandleAnswersWithItsMutex)
{
    auto loader = NewLoader();
    auto p = Open(loader.Get(), IccDir() / "sRGB.icc");
    auto lcms = Query<ICmsLcmsProfile>(p.Get(), IID_ICmsLcmsProfile);
    ASSERT_TRUE(lcms);
    // The mutex is held for as long as the handle is in use. The lock is declared after the
    // objects, so it is released before the references to the profile are dropped.
    std::lock_guard lock(lcms->LcmsMutex());
    EXPECT_EQ(cmsGetColorSpace(lcms->LcmsHandle()), cmsSigRgbData);
    EXPECT_TRUE(cmsIsMatrixShaper(lcms->LcmsHandle()));
}

// Follows a colorant name through its sources: first a profile that has none, then a text tag,
// then a colorant table next to that text tag, which takes precedence.
TEST(ProfileColorants, NamesFromTextTagsThenColorantTable)
{
    auto loader = NewLoader();
    XdgSandbox sandbox("colorants");
    CmsPtr<ICmsProfileObject> cmyk;
    ASSERT_EQ(S_OK, loader->GetDefaultProfile(CmsSignature::CMYK, cmyk.Out()));
    auto copy = Copy(cmyk.Get());
    auto names = Query<ICmsColorantNames>(copy.Get(), IID_ICmsColorantNames);
    ASSERT_TRUE(names);

    // Captures names by reference, so assigning another interface to it further down makes the
    // same helper read the other profile. The returned string is built before the holder lets go
    // of the text.
    auto nameOf = [&](int i, HRESULT* hr) {
        char16_t* t = nullptr;
        *hr = names->GetColorantName(i, &t);
        TaskPtr<char16_t> hold(t);
        return U8(t);
    };
    HRESULT hr = S_OK;
    EXPECT_EQ(nameOf(0, &hr), "");
    // A valid index without a name is not a failure: it gives S_FALSE and no text. Index 4 is past
    // the last of the four CMYK channels, 0 to 3, and is an error.
    EXPECT_EQ(hr, S_FALSE);
    nameOf(4, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);

    // Text tag "word L a b" in host form: type word, reserved, text.
    std::uint32_t sig = 0;
    ASSERT_EQ(S_OK, names->GetColorantTag(1, &sig));
    EXPECT_EQ(sig, CmsSig("CLR1"));
    // Eight bytes for the type word and the reserved word; the text and its terminator are
    // appended after them.
    std::vector<std::uint8_t> tag(8, 0);
    const std::uint32_t type = CmsSig("text");
    std::memcpy(tag.data(), &type, 4);
    const std::string text = "Deep_Magenta 55.46 -37.20 -0.13";
    tag.insert(tag.end(), text.begin(), text.end());
    tag.push_back(0);
    ASSERT_EQ(S_OK, copy->WriteTag(sig, std::uint32_t(tag.size()), tag.data()));
    // Only the first word is the name, and its underscore stands for a space, so "Deep_Magenta
    // 55.46 ..." reads as "Deep Magenta".
    EXPECT_EQ(nameOf(1, &hr), "Deep Magenta");
    EXPECT_EQ(hr, S_OK);
    const auto back = ReadTagBytes(copy.Get(), sig);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()) + 8), text);

    // A colourant table written by Little CMS names the others.
    const fs::path dir = quarel::test::MakeTempDir("clrt");
    ASSERT_EQ(S_OK, SaveAs(copy.Get(), dir / "a.icc"));
    {
        // The handle is open for reading. cmsWriteTag changes only the profile in memory, and the
        // result goes to b.icc, so a.icc stays as it was.
        LcmsFile f(dir / "a.icc");
        cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 4, 4, "", "");
        const char* inks[] = {"Cyan ink", "Magenta ink", "Yellow ink", "Black ink"};
        for (const char* ink : inks) {
            // Only the names matter to this test, so PCS and device values stay zero.
            cmsUInt16Number pcs[3] = {0, 0, 0}, dev[cmsMAXCHANNELS] = {};
            cmsAppendNamedColor(list, ink, pcs, dev);
        }
        ASSERT_TRUE(cmsWriteTag(f.h, cmsSigColorantTableTag, list));
        // cmsWriteTag stored its own copy of the list, so this one can be released before the
        // profile is saved.
        cmsFreeNamedColorList(list);
        ASSERT_TRUE(cmsSaveProfileToFile(f.h, (dir / "b.icc").c_str()));
    }
    auto withTable = Open(loader.Get(), dir / "b.icc");
    names = Query<ICmsColorantNames>(withTable.Get(), IID_ICmsColorantNames);
    EXPECT_EQ(nameOf(0, &hr), "Cyan ink");
    // The table names this channel "Magenta ink". Getting the other name also shows that the text
    // tag came through both saves.
    EXPECT_EQ(nameOf(1, &hr), "Deep Magenta"); // the text tag wins
    EXPECT_EQ(nameOf(3, &hr), "Black ink");
    fs::remove_all(dir);
}

// Several directory entries can point at the same data. Writing one of them must give it data of
// its own, so the test changes A2B0 and checks that A2B1 and A2B2 still read the original bytes.
TEST(ProfileTags, ReplacingATagLeavesTagsThatSharedItsDataAlone)
{
    XdgSandbox sandbox("linked");
    auto loader = NewLoader();
    CmsPtr<ICmsProfileObject> cmyk;
    ASSERT_EQ(S_OK, loader->GetDefaultProfile(CmsSignature::CMYK, cmyk.Out()));
    // The engine's press profile shares one table among its three intents.
    std::int32_t n = 0;
    CmsTagEntry* t = nullptr;
    ASSERT_EQ(S_OK, cmyk->GetTagTable(&n, &t));
    TaskPtr<CmsTagEntry> hold(t);
    std::uint32_t a2b0 = 0, a2b1 = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (t[i].signature == CmsSignature::A2B0Tag)
            a2b0 = t[i].offset;
        if (t[i].signature == CmsSignature::A2B1Tag)
            a2b1 = t[i].offset;
    }
    // Both offsets start at zero, so without this check two missing tags would count as shared.
    // Equal offsets that are not zero mean that the two entries use the same data.
    ASSERT_NE(a2b0, 0u);
    ASSERT_EQ(a2b0, a2b1);

    auto copy = Copy(cmyk.Get());
    const auto original = ReadTagBytes(copy.Get(), CmsSignature::A2B0Tag);
    auto changed = original;
    changed[changed.size() - 3] ^= 0x5A; // a table entry
    ASSERT_EQ(S_OK, copy->WriteTag(CmsSignature::A2B0Tag, std::uint32_t(changed.size()), changed.data()));
    EXPECT_EQ(ReadTagBytes(copy.Get(), CmsSignature::A2B0Tag), changed);
    EXPECT_EQ(ReadTagBytes(copy.Get(), CmsSignature::A2B1Tag), original);
    EXPECT_EQ(ReadTagBytes(copy.Get(), CmsSignature::A2B2Tag), original);
    // Copying A2B1 back over A2B0 restores it (the proof-copy pattern).
    const auto a2b1Bytes = ReadTagBytes(copy.Get(), CmsSignature::A2B1Tag);
    ASSERT_EQ(S_OK, copy->WriteTag(CmsSignature::A2B0Tag, std::uint32_t(a2b1Bytes.size()), a2b1Bytes.data()));
    EXPECT_EQ(ReadTagBytes(copy.Get(), CmsSignature::A2B0Tag), original);
    // The edited profile still converts colours.
    EXPECT_EQ(S_OK, loader->CheckProfile(copy.Get()));
}

// Walks the multi-language text tags by hand in host order and compares the first record with the
// one Little CMS finds.
TEST(ProfileTags, MlucRecordsReadInHostOrder)
{
    auto loader = NewLoader();
    for (const char* name : {"sRGB.icc", "AdobeRGB1998.icc", "Gamma5000K.icc"}) {
        SCOPED_TRACE(name);
        auto p = Open(loader.Get(), ColordDir() / name);
        LcmsFile ref(ColordDir() / name);
        for (std::uint32_t sig : {CmsSig("cprt"), CmsSig("desc")}) {
            const auto tag = ReadTagBytes(p.Get(), sig);
            ASSERT_GT(tag.size(), 28u);
            // The record count is at byte 8, the record size at 12, and the first record starts at
            // 16 with language and country, then its length at 20 and its text offset at 24.
            std::uint32_t count = 0, length = 0, offset = 0;
            std::memcpy(&count, tag.data() + 8, 4);
            std::memcpy(&length, tag.data() + 20, 4);
            std::memcpy(&offset, tag.data() + 24, 4);
            ASSERT_GE(count, 1u);
            // The sum is made in 64 bits, because in 32 bits a large offset plus length could wrap
            // around and pass the check.
            ASSERT_LE(std::uint64_t(offset) + length, tag.size());
            // The length is in bytes and each UTF-16 unit takes two. The units are in host order
            // as well, so they can be copied straight into the string.
            std::u16string text(length / 2, u'\0');
            std::memcpy(text.data(), tag.data() + offset, length);
            // Little CMS's first record of the same tag.
            const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(ref.h, cmsTagSignature(sig)));
            ASSERT_TRUE(mlu);
            char lang[3] = {}, country[3] = {};
            // Takes the codes of record 0 and asks for exactly that translation, so both sides
            // look at the same record even when the tag has several.
            ASSERT_TRUE(cmsMLUtranslationsCodes(mlu, 0, lang, country));
            wchar_t buf[1024] = {};
            cmsMLUgetWide(mlu, lang, country, buf, sizeof buf);
            EXPECT_EQ(cms::Utf16ToUtf8(text), cms::Utf16ToUtf8(cms::WideToUtf16(buf)));
            if (count == 1) {
                // One record of 12 bytes after the 16-byte start ends at 28, and the text follows
                // directly.
                EXPECT_EQ(offset, 28u); // where single-record readers look
            }
        }
    }
}

// Sets three names on a version-2 profile: Latin with characters beyond ASCII, Chinese, and plain
// ASCII. Each must read back the same from the edited copy and again after saving and reopening.
TEST(ProfileEdit, VersionTwoDescriptionKeepsTextsBeyondAscii)
{
    // Version-2 descriptions carry an ASCII and a Unicode text; a name in
    // another script must come back as the user typed it.
    const std::u16string names[] = {u"B\u00fcro-Monitor \u2713", u"\u6253\u5370\u673a A3", u"plain"};
    const fs::path dir = quarel::test::MakeTempDir("descv2");
    auto loader = NewLoader();
    int k = 0;
    for (const auto& name : names) {
        auto src = Open(loader.Get(), IccDir() / "sRGB.icc");
        IccProfileHeader header{};
        src->GetProfileHeader(&header);
        // The test says something only for version 2, so a source of a later version stops it
        // here.
        ASSERT_LT(header.version, 0x04000000u);
        auto copy = Copy(src.Get());
        ASSERT_EQ(S_OK, copy->SetProfileDescription(name.c_str()));
        EXPECT_EQ(Description(copy.Get()), cms::Utf16ToUtf8(name));
        const fs::path out = dir / (std::to_string(k++) + ".icc");
        ASSERT_EQ(S_OK, SaveAs(copy.Get(), out));
        auto again = Open(loader.Get(), out);
        EXPECT_EQ(Description(again.Get()), cms::Utf16ToUtf8(name));
    }
    fs::remove_all(dir);
}

// A profile made over an image and changed tags reads as the image those
// changes make, before and after its bytes are put together: tags (also
// those that shared the changed tag's data), directory, header with the
// version-4 ID, what Little CMS computes from it, and edits made to it.
TEST(ProfileOverlay, ReadsAsTheRewrittenImage)
{
    XdgSandbox sandbox("overlay");
    auto loader = NewLoader();
    CmsPtr<ICmsProfileObject> press;
    ASSERT_EQ(S_OK, loader->GetDefaultProfile(CmsSignature::CMYK, press.Out()));
    std::vector<std::uint8_t> v4;
    {
        // Makes a version-4 RGB profile in memory. The first save, with no buffer, only reports
        // the size; the second writes into the buffer sized from it.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsSetProfileVersion(srgb, 4.3);
        cmsUInt32Number size = 0;
        ASSERT_TRUE(cmsSaveProfileToMem(srgb, nullptr, &size));
        v4.resize(size);
        ASSERT_TRUE(cmsSaveProfileToMem(srgb, v4.data(), &size));
        cmsCloseProfile(srgb);
    }
    auto context = cms::LcmsContext::Create();
    // One image to start from, the tag to alter, the tag to remove, and the pixel format Little
    // CMS needs for the image's colour space.
    struct Case
    {
        std::vector<std::uint8_t> image;
        std::uint32_t changed, removed;
        cmsUInt32Number format;
    };
    // The press profile is table based, and its A2B0 data is shared with the other intents; the
    // RGB profile converts through matrix columns such as rXYZ. Between them the cases cover both
    // ways Little CMS reads a profile.
    const Case cases[] = {
        {Query<ICmsLcmsProfile>(press.Get(), IID_ICmsLcmsProfile)->ImageBytes(), CmsSignature::A2B0Tag,
         CmsSig("cprt"), TYPE_CMYK_16},
        {v4, CmsSig("rXYZ"), CmsSig("cprt"), TYPE_RGB_16},
    };
    for (const Case& c : cases) {
        auto base = std::make_shared<const std::vector<std::uint8_t>>(c.image);
        std::vector<CmsTagEntry> directory;
        ASSERT_TRUE(cms::ValidateIccImage(c.image.data(), c.image.size(), &directory, nullptr));
        std::vector<std::uint8_t> changed;
        // Takes the tag's bytes from the image as the file has them. The changes below are
        // therefore in file order, unlike what WriteTag takes.
        for (const CmsTagEntry& e : directory)
            if (e.signature == c.changed)
                changed.assign(c.image.begin() + e.offset, c.image.begin() + e.offset + e.size);
        ASSERT_GE(changed.size(), 20u);
        // For a 20-byte XYZ tag this is byte 10, the upper fraction byte of X, so flipping its
        // lowest bit moves X by 256 / 65536 = 1/256. The tag stays valid and the converted colours
        // can show the change.
        changed[changed.size() / 2] ^= 0x01; // a table entry, or a digit of X
        cms::IccTagChanges changes;
        changes[c.changed] = std::make_shared<const std::vector<std::uint8_t>>(changed);
        // A null entry removes the tag. The next one adds a new tag of 13 bytes, a length that is
        // no multiple of four, so padding and the offsets after it are tested too.
        changes[c.removed] = nullptr;
        changes[CmsSig("zzzz")] = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(13, 7));

        ICmsEditableProfile* raw = nullptr;
        ASSERT_EQ(S_OK, cms::CreateProfileFromImage(context, cms::RewriteIccImage(c.image, changes), {}, true, false,
                                                    &raw, nullptr));
        // Two profiles are built from the same input: reference from an image already rewritten
        // with the changes, overlay from the untouched image plus the list of changes. All that
        // follows compares the two.
        auto reference = CmsPtr<ICmsEditableProfile>::Adopt(raw);
        ASSERT_EQ(S_OK, cms::CreateProfileOverlay(context, base, changes, true, &raw));
        auto overlay = CmsPtr<ICmsEditableProfile>::Adopt(raw);

        std::int32_t n = 0, m = 0;
        CmsTagEntry *a = nullptr, *b = nullptr;
        ASSERT_EQ(S_OK, reference->GetTagTable(&n, &a));
        ASSERT_EQ(S_OK, overlay->GetTagTable(&m, &b));
        TaskPtr<CmsTagEntry> holdA(a), holdB(b);
        // Ends the test on a mismatch, because the loop indexes both arrays by the first count.
        ASSERT_EQ(n, m);
        for (std::int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(a[i].signature, b[i].signature);
            EXPECT_EQ(a[i].offset, b[i].offset);
            EXPECT_EQ(a[i].size, b[i].size);
            EXPECT_EQ(ReadTagBytes(reference.Get(), a[i].signature), ReadTagBytes(overlay.Get(), b[i].signature));
        }
        EXPECT_EQ(ReadTagBytes(overlay.Get(), c.changed), ReadTagBytes(reference.Get(), c.changed));
        // Little CMS reads the overlay's tables: every intent converts as
        // from the put-together image.
        auto ha = Query<ICmsLcmsProfile>(reference.Get(), IID_ICmsLcmsProfile);
        auto hb = Query<ICmsLcmsProfile>(overlay.Get(), IID_ICmsLcmsProfile);
        // The Lab profile and both transforms are made in the context of the reference's handle.
        // Both sides share the one Lab profile, so a difference can only come from the device
        // profiles.
        cmsContext ctx = cmsGetProfileContextID(ha->LcmsHandle());
        cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
        for (cmsUInt32Number intent = 0; intent < 3; ++intent) {
            cmsHTRANSFORM xa = cmsCreateTransformTHR(ctx, ha->LcmsHandle(), c.format, lab, TYPE_Lab_DBL, intent,
                                                     cmsFLAGS_NOCACHE);
            cmsHTRANSFORM xb = cmsCreateTransformTHR(ctx, hb->LcmsHandle(), c.format, lab, TYPE_Lab_DBL, intent,
                                                     cmsFLAGS_NOCACHE);
            // Checked together before use, since a failed creation returns null.
            ASSERT_TRUE(xa && xb) << intent << " " << cms::LcmsError();
            for (std::uint16_t v : {0, 20000, 47000, 65535}) {
                // For v = 20000 the channels are 20000, 45535, 10000 and 9000. The RGB format
                // reads only the first three, so one array serves both cases.
                const std::uint16_t device[4] = {v, std::uint16_t(65535 - v), std::uint16_t(v / 2), 9000};
                double la[3], lb[3];
                cmsDoTransform(xa, device, la, 1);
                cmsDoTransform(xb, device, lb, 1);
                // Compares the doubles bit by bit with no tolerance: the same tables must give the
                // same arithmetic.
                EXPECT_EQ(0, std::memcmp(la, lb, sizeof la)) << intent << " " << v;
            }
            cmsDeleteTransform(xa);
            cmsDeleteTransform(xb);
        }
        cmsCloseProfile(lab);
        IccProfileHeader ra{}, rb{};
        ASSERT_EQ(S_OK, reference->GetProfileHeader(&ra));
        ASSERT_EQ(S_OK, overlay->GetProfileHeader(&rb));
        EXPECT_EQ(0, std::memcmp(&ra, &rb, sizeof ra));
        // The complete image is asked for last, so the tag, conversion and header checks above do
        // not depend on it having been requested.
        EXPECT_EQ(ha->ImageBytes(), hb->ImageBytes());

        // An edit on a fresh overlay gives what it gives on the image.
        ASSERT_EQ(S_OK, cms::CreateProfileOverlay(context, base, changes, true, &raw));
        // A fresh overlay is used because the first one has already been asked for its full image.
        // The changes removed 'cprt', so this write adds the tag again, on the overlay and on the
        // reference alike.
        auto edited = CmsPtr<ICmsEditableProfile>::Adopt(raw);
        const std::uint8_t text[] = {'t', 'e', 'x', 't', 0, 0, 0, 0, 'N', 'e', 'w', 0};
        ASSERT_EQ(S_OK, edited->WriteTag(CmsSig("cprt"), sizeof text, text));
        ASSERT_EQ(S_OK, reference->WriteTag(CmsSig("cprt"), sizeof text, text));
        EXPECT_EQ(ha->ImageBytes(), Query<ICmsLcmsProfile>(edited.Get(), IID_ICmsLcmsProfile)->ImageBytes());

        // Without changes the image is handed on as it is.
        ASSERT_EQ(S_OK, cms::CreateProfileOverlay(context, base, {}, false, &raw));
        auto same = CmsPtr<ICmsEditableProfile>::Adopt(raw);
        // With an empty change list the result must equal the starting image byte for byte, not
        // merely in meaning.
        EXPECT_EQ(c.image, Query<ICmsLcmsProfile>(same.Get(), IID_ICmsLcmsProfile)->ImageBytes());
    }
}
