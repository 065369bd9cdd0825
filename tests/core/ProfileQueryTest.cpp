/*
 * Tests CProfileQuery, which fills a combo box with the profiles that match a search record,
 * together with the helpers that find the colour folders and describe a profile. FakeCombo takes
 * the place of the box and keeps the shown text next to the profile's path, which is its tag.
 * ScopedEnv redirects the folder search and puts the environment back afterwards. The engine tests
 * run on four profiles in a temporary folder, chosen so that device class, colour space and
 * required tag pick different sets.
 */
#include "tests/core/EngineTestSupport.h"

#include "core/ProfileQuery.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <strings.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tagged combo box's interface, in memory.
struct FakeCombo
{
    struct Item
    {
        std::string text, tag;
    };
    // Returns the index of the new entry, as AddProfileToCombo hands it on to its caller. A null
    // tag is stored as empty text, since a std::string cannot be built from null.
    int AddTaggedString(const char* text, const char* tag)
    {
        items.push_back({text, tag ? tag : ""});
        return int(items.size()) - 1;
    }
    // Gives the first match in order of insertion, or -1 when there is none.
    int FindTag(const char* tag, BOOL caseSensitive)
    {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (caseSensitive ? items[i].tag == tag : strcasecmp(items[i].tag.c_str(), tag) == 0)
                return int(i);
        return -1;
    }
    // Returns the file names from the tags, not the shown texts. They are sorted because a
    // directory is listed in no fixed order, so the tests can compare whole lists.
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> t;
        for (const Item& i : items)
            t.push_back(fs::path(i.tag).filename().string());
        std::sort(t.begin(), t.end());
        return t;
    }
    std::vector<Item> items;
};

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may not stay
        // valid once the variable changes.
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // An empty optional means that the variable was not set before, which is different from
        // being set to empty text. The first case has to remove it again.
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Just the pointer is kept, so the name must outlive the object. The tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(ProfileQuery, ColourFoldersFollowXdg)
{
    {
        ScopedEnv home("XDG_DATA_HOME", "/tmp/xdg-home");
        // Of these five entries two remain. The relative one and the empty one are skipped, the
        // repeated /opt/a adds nothing, and the closing slash is dropped.
        ScopedEnv dirs("XDG_DATA_DIRS", "/opt/a/:relative:/usr/share::/opt/a");
        std::string folder;
        FindColorFolder(folder);
        EXPECT_EQ(folder, "/tmp/xdg-home/icc");
        // The home folder comes first and contributes icc alone, while a shared folder contributes
        // icc and then color/icc.
        const std::vector<std::string> want = {"/tmp/xdg-home/icc", "/opt/a/icc", "/opt/a/color/icc", "/usr/share/icc",
                                               "/usr/share/color/icc"};
        EXPECT_EQ(FindColorFolders(), want);
    }
    {
        // Variables that are set but empty count as unset, so the search falls back to
        // .local/share under HOME and to the two usual shared folders.
        ScopedEnv home("XDG_DATA_HOME", "");
        ScopedEnv user("HOME", "/home/someone");
        ScopedEnv dirs("XDG_DATA_DIRS", "");
        std::string folder;
        FindColorFolder(folder);
        EXPECT_EQ(folder, "/home/someone/.local/share/icc");
        const auto all = FindColorFolders();
        EXPECT_NE(std::find(all.begin(), all.end(), "/usr/share/color/icc"), all.end());
        EXPECT_NE(std::find(all.begin(), all.end(), "/usr/local/share/icc"), all.end());
    }
}

TEST(ProfileQuery, SettersKeepTheSearchRecord)
{
    CProfileQuery q;
    ProfileSearchCriteria zero{};
    EXPECT_EQ(std::memcmp(&q.GetCriteria(), &zero, sizeof zero), 0);
    q.SetDeviceClass(CmsSignature::Printer);
    q.SetColorSpace(CmsSignature::CMYK);
    EXPECT_EQ(q.GetCriteria().deviceClass, CmsSignature::Printer);
    EXPECT_EQ(q.GetCriteria().presentFields, CmsSearchBits::DeviceClass | CmsSearchBits::ColorSpace);
    // This value means no restriction: it clears the presence bit and leaves the stored class as
    // it was. Code that reads the record must therefore look at presentFields first.
    q.SetDeviceClass(0xFFFFFFFFu);
    EXPECT_EQ(q.GetCriteria().presentFields, CmsSearchBits::ColorSpace);
    EXPECT_EQ(q.GetCriteria().deviceClass, CmsSignature::Printer); // value kept
    ProfileSearchCriteria c{};
    c.version = 0x02100000;
    c.presentFields = CmsSearchBits::Version;
    // The record is replaced as a whole, so the colour space bit set earlier does not survive.
    q.SetCriteria(c);
    EXPECT_EQ(std::memcmp(&q.GetCriteria(), &c, sizeof c), 0);
    q.Reset();
    EXPECT_EQ(std::memcmp(&q.GetCriteria(), &zero, sizeof zero), 0);
}

TEST(ProfileQuery, DescriptionFallsBackToFileTitle)
{
    std::string text;
    // Without a profile the result is false, yet the text is still filled from the path, without
    // its folder and extension.
    EXPECT_FALSE(GetProfileDescription(text, nullptr, "/x/y/My Profile.icm"));
    EXPECT_EQ(text, "My Profile");
}

// ---- against the real engine ------------------------------------------------

bool MakeCmykPrinter(const fs::path& file, const char* description, bool withDevs)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    // Four inks in and three Lab values out. With 2 grid points for each ink the table has 16
    // nodes; its contents do not matter, as the queries look at the header and the tags.
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, 4, 3, nullptr);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
    bool ok = cmsWriteTag(p, cmsSigAToB0Tag, lut);
    // The stage now belongs to the pipeline and is freed with it. Freeing is possible here because
    // cmsWriteTag keeps its own copy.
    cmsPipelineFree(lut);
    cmsCloseProfile(lab);
    if (description) {
        cmsMLU* desc = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(desc, "en", "US", description);
        ok = ok && cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
        cmsMLUfree(desc);
    }
    cmsCIEXYZ d50 = *cmsD50_XYZ();
    ok = ok && cmsWriteTag(p, cmsSigMediaWhitePointTag, &d50);
    // The tag is written raw, since its content is arbitrary and its presence is what the query
    // filters on.
    if (withDevs) {
        const char devs[] = "printer settings";
        ok = ok && cmsWriteRawTag(p, cmsTagSignature(CmsSignature::DevsTag), devs, sizeof devs);
    }
    // The save stands before ok in the condition, so it runs even when a tag could not be written.
    return coretest::SaveProfile(p, file) && ok;
}

class ProfileQueryEngine : public ::testing::Test
{
protected:
    // One RGB profile and three CMYK printers. They differ in what the tests need: one has the
    // extra tag, one has a description only, and one has no description.
    void SetUp() override
    {
        dir = quarel::test::MakeTempDir("core-query");
        fs::copy_file(coretest::kSrgb, dir / "srgb.icc");
        ASSERT_TRUE(MakeCmykPrinter(dir / "ours.icc", "Our Printer", true));
        ASSERT_TRUE(MakeCmykPrinter(dir / "theirs.icc", "Their Printer", false));
        ASSERT_TRUE(MakeCmykPrinter(dir / "Nameless Printer.icc", nullptr, false));
    }
    fs::path dir;
};

TEST_F(ProfileQueryEngine, ClassSpaceAndRequiredTag)
{
    CProfileQuery q;
    q.SetFolder(dir.string());
    FakeCombo all;
    ASSERT_TRUE(q.FillCombo(all));
    EXPECT_EQ(all.Titles(), (std::vector<std::string>{"Nameless Printer.icc", "ours.icc", "srgb.icc", "theirs.icc"}));

    q.SetDeviceClass(CmsSignature::Printer);
    FakeCombo printers;
    ASSERT_TRUE(q.FillCombo(printers));
    EXPECT_EQ(printers.Titles(), (std::vector<std::string>{"Nameless Printer.icc", "ours.icc", "theirs.icc"}));
    for (const auto& item : printers.items) {
        // The profile without a description is listed under its file name without the extension.
        const std::string want = fs::path(item.tag).filename() == "Nameless Printer.icc" ? "Nameless Printer" // its title
                                 : fs::path(item.tag).filename() == "ours.icc"           ? "Our Printer"
                                                                                         : "Their Printer";
        EXPECT_EQ(item.text, want);
    }

    // The conditions add up: the printer class set above still applies.
    q.SetRequiredTag(CmsSignature::DevsTag);
    FakeCombo ours;
    ASSERT_TRUE(q.FillCombo(ours));
    EXPECT_EQ(ours.Titles(), std::vector<std::string>{"ours.icc"});

    // Zero switches the tag condition off, while class and colour space use 0xFFFFFFFF for the
    // same purpose.
    q.SetRequiredTag(0);
    q.SetDeviceClass(0xFFFFFFFFu); // all classes again
    q.SetColorSpace(CmsSignature::RGB);
    FakeCombo rgb;
    ASSERT_TRUE(q.FillCombo(rgb));
    EXPECT_EQ(rgb.Titles(), std::vector<std::string>{"srgb.icc"});

    // The box is not cleared: a second query appends.
    q.SetColorSpace(0xFFFFFFFFu);
    q.SetDeviceClass(CmsSignature::Printer);
    q.SetRequiredTag(CmsSignature::DevsTag);
    ASSERT_TRUE(q.FillCombo(rgb));
    EXPECT_EQ(rgb.Titles(), (std::vector<std::string>{"ours.icc", "srgb.icc"}));

    ProfileSearchCriteria c{};
    c.deviceClass = CmsSignature::Monitor;
    c.presentFields = CmsSearchBits::DeviceClass;
    FakeCombo monitors;
    // The free function takes the record and the folder directly, without a CProfileQuery. The
    // sRGB profile counts as a monitor.
    FillProfileCombo(monitors, c, dir.string());
    EXPECT_EQ(monitors.Titles(), std::vector<std::string>{"srgb.icc"});
}

TEST_F(ProfileQueryEngine, EmptyFolderSearchesTheSystemColourFolders)
{
    // The two files are placed so that one is found through icc under the home folder and the
    // other through color/icc under the shared one.
    const fs::path home = dir / "home", shared = dir / "shared";
    fs::create_directories(home / "icc");
    fs::create_directories(shared / "color" / "icc");
    fs::copy_file(dir / "ours.icc", home / "icc" / "mine.icc");
    fs::copy_file(dir / "theirs.icc", shared / "color" / "icc" / "shared.icc");
    ScopedEnv h("XDG_DATA_HOME", home.string());
    ScopedEnv d("XDG_DATA_DIRS", shared.string());
    // No folder is set, so the environment decides. The profiles directly in dir must not appear,
    // although they are printers too.
    CProfileQuery q;
    q.SetDeviceClass(CmsSignature::Printer);
    FakeCombo combo;
    ASSERT_TRUE(q.FillCombo(combo));
    EXPECT_EQ(combo.Titles(), (std::vector<std::string>{"mine.icc", "shared.icc"}));
}

TEST_F(ProfileQueryEngine, AddProfileToComboFindsBeforeAdding)
{
    FakeCombo combo;
    const std::string path = (dir / "ours.icc").string();
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const int first = AddProfileToCombo(combo, path.c_str());
    ASSERT_EQ(first, 0);
    EXPECT_EQ(combo.items[0].text, "Our Printer");
    // The path in capitals need not exist on disk. It is found because the tags are searched
    // without regard to case before the file is opened, and the index of the existing entry comes
    // back.
    EXPECT_EQ(AddProfileToCombo(combo, upper.c_str()), first);
    EXPECT_EQ(combo.items.size(), 1u);
    const int nameless = AddProfileToCombo(combo, (dir / "Nameless Printer.icc").c_str());
    EXPECT_EQ(nameless, 1);
    EXPECT_EQ(combo.items[1].text, "Nameless Printer");
    // A missing file and a null path both give -1 and leave the box as it was.
    EXPECT_EQ(AddProfileToCombo(combo, (dir / "missing.icc").c_str()), -1);
    EXPECT_EQ(AddProfileToCombo(combo, nullptr), -1);
    EXPECT_EQ(combo.items.size(), 2u);
}

} // namespace
