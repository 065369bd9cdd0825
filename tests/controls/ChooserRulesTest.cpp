/*
 * Checks the choosers without showing a window. Filter strings and patterns go through plain
 * functions by table. Profile rules are tried first on headers built in memory, then on files
 * opened by the engine's loader, and folder listings are read by calling FilterFiles on dialog
 * objects directly. A profile dialog has no loader until OnInitDialog has run, so the tests call
 * it by hand, or leave it out to see files refused. The fixtures make a fresh folder for each test
 * and delete it afterwards; several tests also read profiles installed under /usr/share/color/icc.
 */
#include "tests/controls/ChooserFixtures.h"
#include "controls/choosers/ChooserRules.h"
#include "controls/choosers/FilterProfileDlg.h"
#include "controls/choosers/ProfileFileDlg.h"

#include "core/EngineClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using chooser_test::Sig;

namespace {

// Descriptions and patterns alternate between the bars and a double bar ends the list. Types count
// from 1: here 1 is "*.tif", 2 is "*.eps" and 3 is "*.*"; 0 stands for no type.
const char* const kTiffEps = "TIFF Files (*.tif)|*.tif|DCS Files (*.eps)|*.eps|All Files (*.*)|*.*||";

// ---- filter strings -----------------------------------------------------

struct SelectCase
{
    const char* name;
    const char* filter;
    // One-based number of the type that fits the name, or 0 when none does.
    int index;
    // Expected in the spelling of the file name, not of the pattern: "picture.TIF" matches "*.tif"
    // and gives "TIF".
    const char* defExt;
};

TEST(ChooserFilters, SelectFilterForFileNameTable)
{
    // "picture.png" gives 0 even though type 3 is "*.*", so the catch-all does not count as a
    // match. A dot in a folder name is no extension either: "/tmp/dir.tif/picture" gives 0 as
    // well.
    const SelectCase cases[] = {
        {"picture.TIF", kTiffEps, 1, "TIF"},
        {"/tmp/dir.x/picture.eps", kTiffEps, 2, "eps"},
        {"picture.png", kTiffEps, 0, ""},
        {"picture", kTiffEps, 0, ""},
        {"/tmp/dir.tif/picture", kTiffEps, 0, ""},
        // Only '*' is stripped: the blank after ';' hides the second pattern.
        {"a.tiff", "TIFF (*.tif; *.tiff)|*.tif; *.tiff||", 0, ""},
        {"a.tiff", "TIFF (*.tif;*.tiff)|*.tif;*.tiff||", 1, "tiff"},
        // The walk stops at a pair without description.
        {"a.eps", "TIFF|*.tif||DCS|*.eps||", 0, ""},
    };
    for (const SelectCase& c : cases) {
        std::string ext = "unchanged";
        const int index = SelectFilterForFileName(c.name, c.filter, &ext);
        EXPECT_EQ(index, c.index) << c.name;
        // With index 0 an empty string is compared instead of ext, so what the call leaves in ext
        // without a match is not pinned down here.
        EXPECT_EQ(index ? ext : std::string(), c.defExt) << c.name;
    }
    // NUL separators work as '|' does.
    const std::string nulForm("TIFF\0*.tif\0DCS\0*.eps\0\0", 23);
    std::string ext;
    // The string above is built with a length of 23 because the plain constructor would stop at
    // the first NUL and keep just "TIFF". The 23 characters include the literal's own closing NUL.
    EXPECT_EQ(SelectFilterForFileName("a.eps", nulForm, &ext), 2);
    EXPECT_EQ(ext, "eps");
}

TEST(ChooserFilters, ReplaceExtensionForFilterTable)
{
    // Only the last extension gives way, and the first pattern of the type supplies the new one:
    // "my.profile.icm" with "*.icc;*.icm" becomes "my.profile.icc". An index of 0, one past the
    // last type, or an empty filter leaves the name as it was.
    struct Case
    {
        const char* name;
        const char* filter;
        int index;
        const char* result;
        const char* ext;
    } cases[] = {
        {"picture.tif", kTiffEps, 2, "picture.eps", "eps"},
        {"picture.eps", kTiffEps, 1, "picture.tif", "tif"},
        {"picture", kTiffEps, 2, "picture.eps", "eps"},
        {"picture.tif", kTiffEps, 3, "picture.tif", ""}, // "*.*" leaves the name alone
        {"picture.tif", kTiffEps, 0, "picture.tif", ""},
        {"picture.tif", kTiffEps, 9, "picture.tif", ""},
        {"picture.tif", "", 1, "picture.tif", ""},
        {"my.profile.icm", "ICC (*.icc;*.icm)|*.icc;*.icm||", 1, "my.profile.icc", "icc"},
    };
    for (const Case& c : cases) {
        // Starts as "x" so that the rows expecting "" show that the call empties ext when the type
        // has no extension to offer.
        std::string ext = "x";
        EXPECT_EQ(ReplaceExtensionForFilter(c.name, c.filter, c.index, ext), c.result) << c.name << " " << c.index;
        EXPECT_EQ(ext, c.ext) << c.name << " " << c.index;
    }
}

TEST(ChooserFilters, EpsTypeIsRecognisedInAnyCase)
{
    // The type's pattern decides, so index 3 with "*.*" is not an EPS type although it would list
    // such files. Index 0 and an empty filter answer false.
    EXPECT_FALSE(IsEpsFilter(kTiffEps, 1));
    EXPECT_TRUE(IsEpsFilter(kTiffEps, 2));
    EXPECT_TRUE(IsEpsFilter("DCS|*.EPS;*.eps||", 1));
    EXPECT_FALSE(IsEpsFilter(kTiffEps, 3));
    EXPECT_FALSE(IsEpsFilter(kTiffEps, 0));
    EXPECT_FALSE(IsEpsFilter("", 1));
}

TEST(ChooserFilters, PatternMatchingIgnoresCaseAndBlanks)
{
    // An empty pattern list matches no name here, whereas FilterFiles given "" offers all the
    // plain files. The row of many a's needs a matcher that goes back and lets an earlier '*' take
    // more, since the final 'b' must still be found.
    struct Case
    {
        const char* name;
        const char* patterns;
        bool match;
    } cases[] = {
        {"sRGB.ICC", "*.icc;*.icm", true}, {"a.icm", "*.icc; *.icm", true}, {"a.icc.txt", "*.icc", false},
        {"a.tif", "*.ti?", true},          {"a.t", "*.ti?", false},         {"abc", "*", true},
        {"x", "", false},                  {"a.b.c", "*.*", true},          {"aaaaaaaaaaaaab", "*a*a*a*b", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesFilePatterns(c.name, c.patterns), c.match) << c.name << " / " << c.patterns;
}

TEST(ChooserRules, PatternsForCaseSensitiveMatchers)
{
    // Each letter outside a class turns into a class of both cases, while digits, dots and
    // wildcards stay. Blanks and empty patterns drop out, so " ; " leaves nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"*.icm; *.icc", "*.[iI][cC][mM];*.[iI][cC][cC]"},
        {"*.*", "*.*"},
        {"*.tif;*.tiff", "*.[tT][iI][fF];*.[tT][iI][fF][fF]"},
        {"*.[Tt]xt;a?1", "*.[Tt]xt;[aA]?1"}, // a class is left as written
        {" ; ", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CaseInsensitivePatterns(in), out) << in;
}

// A save dialog's default name and a bare typed name take the type's plain
// extension; the case-free forms only filter the list.
TEST(ChooserRules, SaveDialogsTakeThePlainExtension)
{
    // A plain first pattern leads unchanged, then the whole list follows in case-free form, the
    // first pattern included. Duplicates are kept: "*.icm;*.ICM" yields the same class form twice.
    // A single plain pattern stays alone.
    const std::pair<const char*, const char*> patterns[] = {
        {"*.icm;*.ICM;*.icc;*.ICC", "*.icm;*.[iI][cC][mM];*.[iI][cC][mM];*.[iI][cC][cC];*.[iI][cC][cC]"},
        {"*.icm", "*.icm"},
        {" *.tif; *.tiff", "*.tif;*.[tT][iI][fF];*.[tT][iI][fF][fF]"},
        {"*.[Tt]xt;*.csv", "*.[Tt]xt;*.[cC][sS][vV]"}, // no plain first pattern to lead
    };
    for (const auto& [in, out] : patterns)
        EXPECT_EQ(SaveDialogPatterns(in), out) << in;

    const char* icm = "ICC Profile v2.0(*.icm)|*.icm;*.ICM;*.icc;*.ICC|ICC Profile v4.0(*.icm)|*.icm;*.ICM|"
                      "All Files (*.*)|*.*||";
    // The type's own extension wins over the default: type 2 of kTiffEps gives "eps" although the
    // default is "tif". The default steps in when the pattern holds a wildcard or class in its
    // extension, or when there is no such type, and it loses a leading dot: ".tif" gives "tif".
    struct Case
    {
        const char* filter;
        int index;
        const char* defExt;
        const char* ext;
    } cases[] = {
        {icm, 1, "icm", "icm"},   {icm, 2, "icm", "icm"},       {icm, 3, "icm", "icm"}, // "*.*": the default
        {icm, 3, "", ""},         {kTiffEps, 2, "tif", "eps"},  {kTiffEps, 0, ".tif", "tif"},
        {"Any|*.t?f||", 1, "", ""}, {"Classes|*.[Tt]xt||", 1, "txt", "txt"}, {"", 1, "icm", "icm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveExtensionFor(c.filter, c.index, c.defExt), c.ext) << c.filter << " " << c.index;
}

// ---- profile rules on headers -------------------------------------------

IccProfileHeader Header(std::uint32_t cls, std::uint32_t space)
{
    // Value-initialised, so the fields other than class and space are zero.
    IccProfileHeader h{};
    h.deviceClass = cls;
    h.colorSpace = space;
    return h;
}

// The editor's printer chooser: prtr in rule 0, link with SRCS in rule 1.
ProfileRuleSet PrinterOrLinkRules(bool needDevs)
{
    // The rule number ties a tag to a class: DEVS is asked of prtr profiles alone and SRCS of link
    // profiles alone. Three kinds of refusal have their own message: 5596 for a file that does not
    // open, 5544 for a missing tag, 5614 for a class that neither rule takes.
    ProfileRuleSet r;
    r.invalidFileMessage = 5596;
    r.SetAcceptedClass(Sig("prtr"), 0);
    // Without this call rule 0 checks the class alone, and a prtr profile with no tags passes.
    if (needDevs)
        r.SetRequiredTag(Sig("DEVS"), 5544, 0);
    r.SetAcceptedClass(Sig("link"), 1);
    r.SetRequiredTag(Sig("SRCS"), 5544, 1);
    r.noMatchMessage = 5614;
    return r;
}

TEST(ProfileRules, TableOfClassesTagsAndSpaces)
{
    struct Case
    {
        const char* what;
        ProfileRuleSet rules;
        IccProfileHeader header;
        std::vector<std::uint32_t> tags;
        bool accepted;
        unsigned message;
    };
    ProfileRuleSet source; // source chooser: no class, a colour space
    source.SetRequiredColorSpace(Sig("CMYK"), 5599, 0);
    ProfileRuleSet any;
    // Any class satisfies rule 2, so the colour space alone decides. A Lab profile therefore fails
    // with 5598, the message of the space, and not with the no-match message 5597.
    any.SetAcceptedClass(kAnyDeviceClass, 2);
    any.SetRequiredColorSpace(Sig("RGB "), 5598, 2);
    any.noMatchMessage = 5597;
    ProfileRuleSet twoRules; // both rules accept prtr: both must pass
    // An RGB profile without DEVS fails both rules, and the message of the lower-numbered one,
    // 5599, is reported. Once the space fits, rule 3 gets its turn and gives 5544.
    twoRules.SetAcceptedClass(Sig("prtr"), 0);
    twoRules.SetRequiredColorSpace(Sig("CMYK"), 5599, 0);
    twoRules.SetAcceptedClass(Sig("prtr"), 3);
    twoRules.SetRequiredTag(Sig("DEVS"), 5544, 3);
    ProfileRuleSet noClassTwoRules; // without classes every rule applies
    // A CMYK header without A2B0 breaks both rules and reports 11 from rule 1. With the tag
    // present rule 1 passes and rule 3 reports 12.
    noClassTwoRules.SetRequiredTag(Sig("A2B0"), 11, 1);
    noClassTwoRules.SetRequiredColorSpace(Sig("RGB "), 12, 3);

    const std::vector<Case> cases = {
        {"printer", PrinterOrLinkRules(false), Header(Sig("prtr"), Sig("CMYK")), {}, true, 0},
        {"printer needs DEVS", PrinterOrLinkRules(true), Header(Sig("prtr"), Sig("CMYK")), {}, false, 5544},
        {"printer has DEVS", PrinterOrLinkRules(true), Header(Sig("prtr"), Sig("CMYK")), {Sig("DEVS")}, true, 0},
        {"link without SRCS", PrinterOrLinkRules(false), Header(Sig("link"), Sig("RGB ")), {}, false, 5544},
        {"link with SRCS", PrinterOrLinkRules(false), Header(Sig("link"), Sig("RGB ")), {Sig("SRCS")}, true, 0},
        {"monitor: no rule", PrinterOrLinkRules(false), Header(Sig("mntr"), Sig("RGB ")), {}, false, 5614},
        {"source CMYK", source, Header(Sig("prtr"), Sig("CMYK")), {}, true, 0},
        {"source RGB", source, Header(Sig("mntr"), Sig("RGB ")), {}, false, 5599},
        {"any class RGB", any, Header(Sig("scnr"), Sig("RGB ")), {}, true, 0},
        {"any class Lab", any, Header(Sig("abst"), Sig("Lab ")), {}, false, 5598},
        {"two rules first fails", twoRules, Header(Sig("prtr"), Sig("RGB ")), {}, false, 5599},
        {"two rules second fails", twoRules, Header(Sig("prtr"), Sig("CMYK")), {}, false, 5544},
        {"two rules pass", twoRules, Header(Sig("prtr"), Sig("CMYK")), {Sig("DEVS")}, true, 0},
        {"no class: rule 1 tag first", noClassTwoRules, Header(Sig("mntr"), Sig("CMYK")), {}, false, 11},
        {"no class: rule 3 space", noClassTwoRules, Header(Sig("mntr"), Sig("CMYK")), {Sig("A2B0")}, false, 12},
        {"no rules at all", ProfileRuleSet{}, Header(Sig("nmcl"), Sig("RGB ")), {}, true, 0},
    };
    for (const Case& c : cases) {
        // Tags are looked up through a function, so a plain list can take the place of an open
        // profile.
        const auto result = CheckProfileRules(c.rules, c.header, [&](std::uint32_t sig) {
            return std::find(c.tags.begin(), c.tags.end(), sig) != c.tags.end();
        });
        EXPECT_EQ(result.accepted, c.accepted) << c.what;
        // An accepted profile carries message 0.
        EXPECT_EQ(result.messageId, c.message) << c.what;
    }
}

TEST(ProfileRules, RuleNumbersOutsideTheRangeAreIgnoredAndZeroTurnsOff)
{
    // The numbers 4, -1 and 99 fall outside the rules, which the tests use from 0 to 3. Had one of
    // the calls taken hold, the mntr RGB header below would be refused.
    ProfileRuleSet r;
    r.SetAcceptedClass(Sig("prtr"), 4);
    r.SetRequiredTag(Sig("DEVS"), 1, -1);
    r.SetRequiredColorSpace(Sig("CMYK"), 1, 99);
    // No tag rule is in force in this test, so null can be passed for the tag lookup.
    EXPECT_TRUE(CheckProfileRules(r, Header(Sig("mntr"), Sig("RGB ")), nullptr).accepted);
    r.SetAcceptedClass(Sig("prtr"), 0);
    EXPECT_FALSE(CheckProfileRules(r, Header(Sig("mntr"), Sig("RGB ")), nullptr).accepted);
    // Class 0 clears rule 0 again. The set is back to having no rule, and a set without rules
    // accepts the header.
    r.SetAcceptedClass(0, 0);
    EXPECT_TRUE(CheckProfileRules(r, Header(Sig("mntr"), Sig("RGB ")), nullptr).accepted);
}

// ---- profile rules through the engine -----------------------------------

class ProfileFiles : public ::testing::Test
{
protected:
    // A failed ASSERT in here makes GoogleTest skip the test body, while TearDown still runs and
    // removes the folder.
    void SetUp() override
    {
        dir = quarel::test::MakeTempDir("choosers-rules");
        // The printer profiles and the link profiles come in pairs that differ in the private tag,
        // so a different answer within a pair comes from the tag rule.
        ASSERT_TRUE(chooser_test::MakeProfile(dir / "press.icc", cmsSigOutputClass, cmsSigCmykData, {Sig("DEVS")}));
        ASSERT_TRUE(chooser_test::MakeProfile(dir / "plain press.icm", cmsSigOutputClass, cmsSigCmykData));
        ASSERT_TRUE(chooser_test::MakeProfile(dir / "link.icc", cmsSigLinkClass, cmsSigRgbData, {Sig("SRCS")}));
        ASSERT_TRUE(chooser_test::MakeProfile(dir / "bare link.icc", cmsSigLinkClass, cmsSigRgbData));
        chooser_test::WriteText(dir / "text.icc", "hello");
        ASSERT_TRUE(SUCCEEDED(CreateProfileLoader(loader.Out(), 0)));
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    CmsPtr<ICmsProfile> loader;
};

TEST_F(ProfileFiles, EditorPrinterChooserOnRealAndMadeProfiles)
{
    // A text file, a missing file and a .ti3 file all give 5596, as none opens as a profile.
    // sRGB.icc does open, but its class fits neither rule, hence 5614.
    const ProfileRuleSet rules = PrinterOrLinkRules(true);
    struct Case
    {
        fs::path path;
        bool accepted;
        unsigned message;
    } cases[] = {
        {dir / "press.icc", true, 0},
        {dir / "plain press.icm", false, 5544},
        {dir / "link.icc", true, 0},
        {dir / "bare link.icc", false, 5544},
        {dir / "text.icc", false, 5596},
        {dir / "missing.icc", false, 5596},
        {"/usr/share/color/icc/sRGB.icc", false, 5614},
        {"/usr/share/color/icc/FOGRA39L.ti3", false, 5596},
    };
    for (const Case& c : cases) {
        const auto result = CheckProfileFile(loader.Get(), c.path.string(), rules);
        EXPECT_EQ(result.accepted, c.accepted) << c.path;
        EXPECT_EQ(result.messageId, c.message) << c.path;
    }
}

TEST_F(ProfileFiles, SourceChooserTakesTheRightSpaceOfInstalledProfiles)
{
    ProfileRuleSet rgb;
    rgb.invalidFileMessage = 5596;
    rgb.SetRequiredColorSpace(Sig("RGB "), 5598, 0);
    // The copy keeps message 5596, and the next call replaces the RGB demand of rule 0 instead of
    // adding to it. Otherwise no Lab profile could pass.
    ProfileRuleSet lab = rgb;
    lab.SetRequiredColorSpace(Sig("Lab "), 5600, 0);
    // Oracle: lcms2's own reading of each installed profile's space.
    for (const auto& entry : fs::directory_iterator("/usr/share/color/icc")) {
        cmsHPROFILE h = cmsOpenProfileFromFile(entry.path().c_str(), "r");
        // The folder also holds files that are not profiles; those have no space to compare and
        // are left out.
        if (!h)
            continue;
        const cmsColorSpaceSignature space = cmsGetColorSpace(h);
        cmsCloseProfile(h);
        const auto r1 = CheckProfileFile(loader.Get(), entry.path().string(), rgb);
        EXPECT_EQ(r1.accepted, space == cmsSigRgbData) << entry.path();
        EXPECT_EQ(r1.messageId, space == cmsSigRgbData ? 0u : 5598u) << entry.path();
        const auto r2 = CheckProfileFile(loader.Get(), entry.path().string(), lab);
        EXPECT_EQ(r2.accepted, space == cmsSigLabData) << entry.path();
    }
}

TEST_F(ProfileFiles, WithoutAnEngineNothingIsAccepted)
{
    // A set without rules would accept a readable profile, so the refusal below comes from the
    // null loader.
    ProfileRuleSet none;
    none.invalidFileMessage = 5596;
    const auto result = CheckProfileFile(nullptr, "/usr/share/color/icc/sRGB.icc", none);
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.messageId, 5596u);
    // The constructor makes no loader, OnInitDialog does and OnDestroy drops it. The two handlers
    // are called directly, without a window.
    CProfileFileDlg dlg(1);
    dlg.SetInvalidFileMessage(5596);
    EXPECT_EQ(dlg.GetLoader(), nullptr);
    dlg.OnInitDialog();
    EXPECT_NE(dlg.GetLoader(), nullptr);
    dlg.OnDestroy();
    EXPECT_EQ(dlg.GetLoader(), nullptr);
}

// ---- folder listings ------------------------------------------------------

std::vector<std::string> Names(const std::vector<ChooserEntry>& entries, bool folders)
{
    std::vector<std::string> names;
    for (const ChooserEntry& e : entries)
        if (e.isFolder == folders)
            names.push_back(e.name);
    // Sorted on both sides of a comparison, so these tests check which names are listed and not
    // their order.
    std::sort(names.begin(), names.end());
    return names;
}

// Takes a copy, so the fixture's own list keeps its order.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

int MonitorRgbOnly(const char*, ICmsProfileObject* profile, const IccProfileHeader* header, int userValue)
{
    // The dialog calls back after it has opened the file, so the profile and its header are there
    // to be used. Files that do not open, such as notes.icc, are dropped before this point.
    EXPECT_NE(profile, nullptr);
    EXPECT_EQ(userValue, 42);
    return header->deviceClass == CmsSignature::Monitor && header->colorSpace == CmsSignature::RGB;
}

class MixedFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = chooser_test::MakeMixedFolder("choosers-mixed"); }
    void TearDown() override { fs::remove_all(folder.dir); }
    chooser_test::MixedFolder folder;
};

TEST_F(MixedFolderTest, ProfileChooserKeepsOnlyWhatTheCallbackAccepts)
{
    CFilterProfileDlg dlg(1, "icm", nullptr, OFN_FILEMUSTEXIST, "ICM profiles (*.icm)|*.icm;*.icc|All Files|*.*||");
    // No DoModal runs here, so the loader that FilterFiles needs has to be made by this call.
    dlg.OnInitDialog();
    ASSERT_NE(dlg.GetLoader(), nullptr);
    dlg.SetProfileCallback(MonitorRgbOnly, 42);
    // "*.*" offers all the plain files, which leaves the choice to the callback. Of the six
    // profiles three are monitor RGB ones.
    const auto entries = dlg.FilterFiles(folder.dir.string(), "*.*");
    EXPECT_EQ(Names(entries, false), Sorted(folder.monitorRgb));
    EXPECT_EQ(Names(entries, true), std::vector<std::string>{"sub folder"});
    EXPECT_EQ(dlg.GetLastFolder(), folder.dir.string());
    // The count includes folders: three profiles and "sub folder" make 4.
    EXPECT_EQ(dlg.GetLastCount(), static_cast<int>(entries.size()));
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(entries.front().isFolder); // folders come first

    // No callback: every file that opens as a profile stays, nothing else.
    CFilterProfileDlg all(1);
    all.OnInitDialog();
    EXPECT_EQ(Names(all.FilterFiles(folder.dir.string(), ""), false), Sorted(folder.allProfiles));
    // Type patterns come first: only *.icm files are even offered.
    std::vector<std::string> icm;
    // The size check comes first because size() - 4 would wrap around for a shorter name.
    for (const std::string& n : folder.allProfiles)
        if (n.size() > 4 && (n.substr(n.size() - 4) == ".icm" || n.substr(n.size() - 4) == ".ICM"))
            icm.push_back(n);
    // "truncated.icm" fits the pattern too but does not open as a profile. That leaves "Monitor
    // Upper.ICM" and "scanner.icm".
    EXPECT_EQ(Names(all.FilterFiles(folder.dir.string(), "*.icm"), false), Sorted(icm));
}

TEST_F(MixedFolderTest, WithoutAnEngineTheProfileChooserShowsNoFile)
{
    // OnInitDialog is not called, so there is no loader and no file can be opened.
    CFilterProfileDlg dlg(1);
    const std::string path = (folder.dir / "monitor.icc").string();
    EXPECT_FALSE(dlg.CallFilter(path.c_str()));
    // A non-null start value shows that OpenProfile sets the result to null when it fails. The
    // address is never read through.
    ICmsProfileObject* profile = reinterpret_cast<ICmsProfileObject*>(1);
    EXPECT_FALSE(dlg.OpenProfile(path.c_str(), &profile));
    EXPECT_EQ(profile, nullptr);
    const auto entries = dlg.FilterFiles(folder.dir.string(), "");
    EXPECT_TRUE(Names(entries, false).empty());
    // Folders are listed without being opened as profiles, so they stay.
    EXPECT_EQ(Names(entries, true), std::vector<std::string>{"sub folder"});
}

TEST_F(MixedFolderTest, OpenProfileGivesTheHeaderLcmsReads)
{
    CFilterProfileDlg dlg(1);
    dlg.OnInitDialog();
    for (const std::string& name : folder.allProfiles) {
        const fs::path path = folder.dir / name;
        CmsPtr<ICmsProfileObject> profile;
        IccProfileHeader header{};
        ASSERT_TRUE(dlg.OpenProfile(path.c_str(), profile.Out(), &header)) << name;
        cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_NE(h, nullptr);
        // The lcms2 enumerators hold the four-character signatures as numbers, so they compare
        // directly with the header fields.
        EXPECT_EQ(header.deviceClass, static_cast<std::uint32_t>(cmsGetDeviceClass(h))) << name;
        EXPECT_EQ(header.colorSpace, static_cast<std::uint32_t>(cmsGetColorSpace(h))) << name;
        cmsCloseProfile(h);
    }
    CmsPtr<ICmsProfileObject> profile;
    EXPECT_FALSE(dlg.OpenProfile((folder.dir / "notes.icc").c_str(), profile.Out()));
    EXPECT_FALSE(dlg.OpenProfile((folder.dir / "truncated.icm").c_str(), profile.Out()));
    // Without a header buffer only the open counts.
    EXPECT_TRUE(dlg.OpenProfile((folder.dir / "sRGB.icc").c_str(), profile.Out(), nullptr));
}

// Counts the calls of KeepTif, which has nowhere else to keep state. A test has to reset it just
// before the listing it measures.
int g_filterCalls = 0;
int KeepTif(const char* path, int userValue)
{
    ++g_filterCalls;
    EXPECT_EQ(userValue, 7);
    return std::string(path).ends_with(".tif");
}

TEST_F(MixedFolderTest, FileChooserAsksTheCallbackForPlainFilesOnly)
{
    namespace fs = std::filesystem;
    // Links, a pipe and hidden files join the mix.
    fs::create_directory_symlink(folder.dir / "sub folder", folder.dir / "folder link");
    fs::create_symlink(folder.dir / "picture.tif", folder.dir / "picture link.tif");
    fs::create_symlink(folder.dir / "gone.tif", folder.dir / "dangling.tif");
    // Opening a pipe that has no writer blocks the reader, so a chooser that handed it to a
    // callback reading the file could hang.
    ASSERT_EQ(::mkfifo((folder.dir / "pipe.tif").c_str(), 0600), 0);
    // Missing from both expected lists below: hidden files are not shown even without a callback.
    chooser_test::WriteText(folder.dir / ".hidden.tif", "x");

    CFilterFileDlg dlg(1);
    EXPECT_TRUE(dlg.CallFilter("/anything")); // no callback: every file stays
    auto everything = dlg.FilterFiles(folder.dir.string(), "");
    EXPECT_EQ(Names(everything, true), (std::vector<std::string>{"folder link", "sub folder"}));
    // Ten plain files from the fixture plus the three extras make 13. The link to a folder counts
    // as a folder and the link to a picture as a file.
    auto expected = folder.allFiles;
    for (const char* extra : {"picture link.tif", "dangling.tif", "pipe.tif"})
        expected.push_back(extra);
    EXPECT_EQ(Names(everything, false), Sorted(expected));

    dlg.SetFilterCallback(KeepTif, 7);
    g_filterCalls = 0;
    const auto kept = dlg.FilterFiles(folder.dir.string(), "");
    // The pipe and the dangling link stay without being offered.
    EXPECT_EQ(Names(kept, false),
              (std::vector<std::string>{"dangling.tif", "picture link.tif", "picture.tif", "pipe.tif"}));
    // The ten plain files and "picture link.tif", which leads to a plain file, make 11 calls.
    EXPECT_EQ(g_filterCalls, static_cast<int>(folder.allFiles.size()) + 1);
}

TEST(ChooserFolders, UnreadableFolderGivesAnEmptyList)
{
    // Starts as true, so the false below has to come from the call. An empty list alone could also
    // mean an empty folder.
    bool ok = true;
    EXPECT_TRUE(ListChooserFolder("/no/such/folder", "", nullptr, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(ChooserFolders, IccSniffLooksAtTheMagicOnly)
{
    EXPECT_TRUE(LooksLikeIccProfile("/usr/share/color/icc/sRGB.icc"));
    EXPECT_TRUE(LooksLikeIccProfile("/usr/share/color/icc/LCMSLABI.ICM"));
    EXPECT_FALSE(LooksLikeIccProfile("/usr/share/color/icc/FOGRA39L.ti3"));
    // A folder and a missing path answer false, just like a file without the magic.
    EXPECT_FALSE(LooksLikeIccProfile("/usr/share/color/icc"));
    EXPECT_FALSE(LooksLikeIccProfile("/no/such/file"));
}

} // namespace
