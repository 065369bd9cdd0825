// How profiles are listed: description and file name, through the
// application's engine access.

#include "core/DisplayProfileInfo.h"
#include "core/wx/ProfileDisplayName.h"
#include "core/wx/ResourceModule.h"

#include <gtest/gtest.h>
#include <lcms2.h>

namespace {

// Fixture that makes a CMM instance through the engine's own factory and installs it as the
// application's engine, so GetProfileDisplayName reads real profiles. The member keeps the
// instance alive while the installed callback holds just a raw pointer to it.
class ProfileDisplayName : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CmsPtr<ICmsObject> root;
        ASSERT_EQ(S_OK, CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root));
        ASSERT_EQ(S_OK, root->CreateCmmInstance(0, "test", 0, instance.Out()));
        ICmsUnknown* engine = instance.Get();
        // The callback hands out a new reference on each call, so a caller that releases what it
        // gets leaves the fixture's own reference intact.
        SetDisplayProfileEngineAccess({[engine](bool) {
                                           engine->AddRef();
                                           return engine;
                                       },
                                       nullptr});
    }
    void TearDown() override
    {
        // Runs before the instance member is destroyed, so no callback with a dangling pointer
        // stays installed. Emptying the string table keeps the German texts out of later tests.
        SetDisplayProfileEngineAccess({});
        SetStringTableText("", 0);
    }
    CmsPtr<ICmsUnknown> instance;
};

// Reads the description with lcms2 as an independent reference. The zeroed buffer gives an empty
// string when the file cannot be opened.
std::string LcmsDescription(const char* path)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(path, "r");
    char buf[256] = {};
    if (h) {
        cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", buf, sizeof buf);
        cmsCloseProfile(h);
    }
    return buf;
}

} // namespace

TEST_F(ProfileDisplayName, DescriptionThenFileNameInParentheses)
{
    for (const char* path : {"/usr/share/color/icc/colord/Bluish.icc", "/usr/share/color/icc/sRGB.icc"}) {
        const std::string description = LcmsDescription(path);
        ASSERT_FALSE(description.empty());
        const wxString name = wxString(path).AfterLast('/');
        EXPECT_EQ(wxString::FromUTF8(description) + "  (" + name + ")", GetProfileDisplayName(path));
    }
}

TEST_F(ProfileDisplayName, FileNameAloneOrNoProfile)
{
    EXPECT_EQ("missing.icc", GetProfileDisplayName("/nowhere/missing.icc"));
    EXPECT_EQ("No Profile Selected", GetProfileDisplayName(""));
    // Swapped placeholders: %2 is the file name, %1 the description, and %% yields one percent
    // sign. The length leaves out the terminating NUL.
    const char table[] = "2076\tKein Profil\n2292\t%2 - %1 %%\n";
    SetStringTableText(table, sizeof table - 1);
    EXPECT_EQ("Kein Profil", GetProfileDisplayName(""));
    const char* path = "/usr/share/color/icc/colord/Bluish.icc";
    EXPECT_EQ("Bluish.icc - " + wxString::FromUTF8(LcmsDescription(path)) + " %", GetProfileDisplayName(path));
    // Without the engine: the file name.
    SetDisplayProfileEngineAccess({});
    EXPECT_EQ("Bluish.icc", GetProfileDisplayName(path));
}

TEST(FormatInsertArguments, ArgumentsAreNotScannedAgain)
{
    wxArrayString args;
    args.Add("100%1");
    args.Add("b");
    // The %1 inside the first argument stays as text. %3 has no argument and yields nothing, which
    // leaves two spaces before 50%.
    EXPECT_EQ("100%1  (b)  50%", FormatInsertArguments("%1  (%2) %3 50%%", args));
    EXPECT_EQ("trailing %", FormatInsertArguments("trailing %", args));
}
