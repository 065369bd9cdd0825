// Profile items: what Load reads through the engine (checked against lcms2's
// reading of the same file), the names of the header's fields and the texts
// the list shows.

#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/DisplayProfile.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace modeltest;

// Reaches the protected header, so a test can set single fields on an item that was never loaded.
class HeaderProfile : public CDisplayProfile
{
public:
    // Stores the value in host byte order, as ExpectMatchesLcms expects of a loaded header. The
    // byte offset is not checked: offset + 4 must stay inside the header.
    void SetField(std::size_t offset, std::uint32_t value) { std::memcpy(m_header + offset, &value, 4); }
};

std::string LcmsText(cmsHPROFILE h, cmsTagSignature sig)
{
    // The open profile owns this text list, so it is not freed here, and the text is copied out
    // before the caller closes h.
    auto* mlu = static_cast<cmsMLU*>(cmsReadTag(h, sig));
    if (!mlu)
        return {};
    char buffer[1024] = {};
    cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, buffer, sizeof buffer);
    return buffer;
}

// Reads one file twice, through the item and through lcms2. A failed ASSERT leaves only this
// helper, so the calling test goes on.
void ExpectMatchesLcms(const fs::path& path)
{
    Engine();
    CDisplayProfile item(path.string());
    ASSERT_EQ(S_OK, item.Load()) << path;
    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(nullptr, h);
    std::uint8_t header[128];
    item.GetHeader(header);
    std::uint32_t field = 0;
    // Both sides compare as host-order numbers: class 'mntr' has to read as 0x6D6E7472, although
    // the file stores it big-endian.
    std::memcpy(&field, header + 12, 4);
    EXPECT_EQ(std::uint32_t(cmsGetDeviceClass(h)), field) << path;
    EXPECT_EQ(std::uint32_t(cmsGetColorSpace(h)), item.GetColorSpace()) << path;
    std::memcpy(&field, header + 64, 4);
    EXPECT_EQ(cmsGetHeaderRenderingIntent(h), field) << path;
    std::memcpy(&field, header + 8, 4);
    EXPECT_EQ(cmsGetEncodedICCversion(h), field) << path;
    EXPECT_EQ(LcmsText(h, cmsSigProfileDescriptionTag), item.GetDescription()) << path;
    EXPECT_EQ(LcmsText(h, cmsSigCopyrightTag), item.GetCprtText()) << path;
    // LcmsText returns an empty string for a missing tag, so two empty texts would otherwise pass
    // as a match.
    EXPECT_FALSE(item.GetCprtText().empty()) << path;
    cmsCloseProfile(h);
}

TEST(DisplayProfile, LoadMatchesLcmsForRealProfiles)
{
    for (const fs::path& p : {Icc("sRGB.icc"), Icc("compatibleWithAdobeRGB1998.icc"),
                              Icc("ghostscript/default_cmyk.icc"), Icc("colord/ProPhotoRGB.icc"),
                              Icc("colord/Bluish.icc")})
        ExpectMatchesLcms(p);
}

TEST(DisplayProfile, CprtOfVersion2And4Profiles)
{
    const fs::path dir = quarel::test::MakeTempDir("cprt");
    // lcms2 picks the tag type by version, plain text for 2.1 and localised texts for 4.0, so both
    // ways of reading are covered.
    for (double version : {2.1, 4.0}) {
        const fs::path p = dir / ("p" + std::to_string(version) + ".icc");
        ASSERT_TRUE(WriteSrgb(p, version, "Described", "Copyright text of the test"));
        ExpectMatchesLcms(p);
        CDisplayProfile item(p.string());
        ASSERT_EQ(S_OK, item.Load());
        EXPECT_EQ("Copyright text of the test", item.GetCprtText()) << version;
        EXPECT_EQ("Described", item.GetDescription());
    }
}

TEST(DisplayProfile, ProfileWithoutCprtIsRefused)
{
    Engine();
    const fs::path p = quarel::test::MakeTempDir("nocprt") / "none.icc";
    ASSERT_TRUE(WriteSrgb(p, 2.1, "No copyright", nullptr));
    CDisplayProfile item(p.string());
    // A missing tag fails the whole load with a negative HRESULT instead of leaving the text
    // empty.
    EXPECT_LT(item.Load(), 0);
    CDisplayProfile missing((p.parent_path() / "absent.icc").string());
    EXPECT_LT(missing.Load(), 0);
}

TEST(DisplayProfile, LongDescriptionIsShortenedInTheList)
{
    Engine();
    const fs::path dir = quarel::test::MakeTempDir("long");
    // 60 + 11 = 71 characters, one more than the shortened name: its first 67 (sixty D and
    // "0123456") plus three dots make 70.
    const std::string text71 = std::string(60, 'D') + "0123456789A";
    ASSERT_EQ(71u, text71.size());
    const fs::path p = dir / "long.icc";
    ASSERT_TRUE(WriteSrgb(p, 2.1, text71.c_str(), "c"));
    CDisplayProfile item(p.string());
    ASSERT_EQ(S_OK, item.Load());
    EXPECT_EQ(text71, item.GetDescription());
    EXPECT_EQ(text71.substr(0, 67) + "...", item.GetDisplayName());
    EXPECT_EQ("long.icc", item.GetFileName());
    // Never loaded, so it has no description and the list shows the file name without its
    // directory.
    CDisplayProfile unnamed((dir / "only-the-file-name.icc").string());
    EXPECT_EQ("only-the-file-name.icc", unnamed.GetDisplayName());
}

TEST(DisplayProfile, NamesOfHeaderFields)
{
    const struct
    {
        const char* sig;
        const char* name;
    } classes[] = {{"abst", "Abstract"},   {"link", "Link"},  {"mntr", "Monitor"},
                   {"nmcl", "NamedColor"}, {"prtr", "Printer"}, {"scnr", "Input"},
                   {"spac", "ColorSpace"}, {"xxxx", "unknown"}};
    HeaderProfile item;
    for (const auto& c : classes) {
        // The first letter goes into the top byte, so "abst" becomes 0x61627374. The item is
        // reused, so its name has to follow the header's current value.
        item.SetField(12, std::uint32_t(c.sig[0]) << 24 | std::uint32_t(c.sig[1]) << 16 |
                              std::uint32_t(c.sig[2]) << 8 | std::uint32_t(c.sig[3]));
        EXPECT_EQ(c.name, item.GetClassName()) << c.sig;
    }
    const char* intents[] = {"Perceptual", "Colorimetric", "Saturation", "Absolute Colorimetric", "unknown"};
    for (std::uint32_t i = 0; i < 5; ++i) {
        item.SetField(64, i);
        EXPECT_EQ(intents[i], item.GetIntentName()) << i;
    }
    // The loop ended at 4, the first value without a name; the largest one, -1 if taken as signed,
    // must get the same fallback.
    item.SetField(64, 0xFFFFFFFFu);
    EXPECT_EQ("unknown", item.GetIntentName());
    EXPECT_EQ(ProfileItem, item.GetItemType());
    EXPECT_EQ(EmbeddedProfileItem, CDisplayEmbedded().GetItemType());
    EXPECT_EQ(0, item.GetProfileSource());
    // Starts non-empty to show that the call clears the string even when it returns 0.
    std::string path = "x";
    EXPECT_EQ(0, item.GetEmbeddedProfilePath(path));
    EXPECT_EQ("", path);
}

TEST(DisplayProfile, StartValues)
{
    CDisplayProfile item;
    EXPECT_EQ(-1, item.GetSerial());
    EXPECT_EQ(1, item.GetVisible());
    EXPECT_EQ(1, item.GetWireFrame());
    EXPECT_EQ(0.0f, item.GetColorMode());
    EXPECT_EQ(0, item.GetTransparency());
    EXPECT_EQ(0, item.IsGamutFailed());
    EXPECT_EQ(0.0f, item.GetGamutVolume());
    EXPECT_EQ(0u, item.GetDisplayColor() >> 24);
    // An item with no computation yet counts as cancelled in this edition; under SolidscopeEdition
    // it does not.
    EXPECT_TRUE(item.IsCancelled());
    EXPECT_FALSE(item.IsWorkerRunning());
    EXPECT_FALSE(item.FileExists());
}

// Helper run in a child process: prints the first item colour of a run.
TEST(DisplayItemColour, PrintFirst)
{
    // Other tests in an ordinary run may create items before this one, so the colour counts as the
    // first only in a child process.
    if (!std::getenv("QUAREL_PRINT_FIRST_COLOUR"))
        GTEST_SKIP() << "run by FirstColourIsTheSameInEveryRun";
    CDisplayProfile item;
    std::printf("colour=%06X\n", item.GetDisplayColor());
}

TEST(DisplayItemColour, FirstColourIsTheSameInEveryRun)
{
    auto colour = [] {
        const std::string out = RunThisProgram("DisplayItemColour.PrintFirst", "QUAREL_PRINT_FIRST_COLOUR");
        const std::size_t at = out.find("colour=");
        // "colour=" has 7 characters and the %06X value 6, hence 13. Missing output gives an empty
        // string, which the size check below rejects before two empty results could compare equal.
        return at == std::string::npos ? std::string() : out.substr(at, 13);
    };
    const std::string first = colour();
    const std::string second = colour();
    ASSERT_EQ(13u, first.size()) << first;
    EXPECT_EQ(first, second);
}

} // namespace
