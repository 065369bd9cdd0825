// Solidscope's resources lie over Quarel Solidscope's: its own string table
// alone, its own templates first, pictures and other templates from the
// current edition's module.

#include "core/wx/ResourceModule.h"
#include "viewer/app/EditionResources.h"
#include "viewer/earlier/SolidscopeProgram.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/xrc/xmlres.h>

#include <string>

namespace {

struct EditionCase
{
    const char* what;
    bool earlier;
    const char* sessionExtension;
    const char* title;
    bool has6012;
};

class EditionResources : public ::testing::TestWithParam<EditionCase>
{
protected:
    void TearDown() override
    {
        SetViewerEdition(QuarelSolidscopeEdition());
        SetEditionResources("en");
    }
};

TEST_P(EditionResources, StringTableIsTheEditionsOwn)
{
    const EditionCase& c = GetParam();
    SetViewerEdition(c.earlier ? SolidscopeProgramEdition() : QuarelSolidscopeEdition());
    // The locale never changes the earlier edition's language.
    SetEditionResources("zh_TW");
    if (!c.earlier)
        SetEditionResources("en");
    EXPECT_TRUE(LoadStringResource(128).Contains(c.sessionExtension)) << c.what;
    EXPECT_EQ(LoadStringResource(57344), c.title) << c.what;
    wxString text;
    EXPECT_EQ(LoadStringResource(6012, text), c.has6012) << c.what;
    // Pictures are shared.
    EXPECT_TRUE(LoadBitmapResource(149).IsOk()) << c.what;
    EXPECT_NE(FindResourceBlock("TX_IMAGE", 143), nullptr) << c.what;
    // Templates the earlier module does not have come from the current one.
    wxDialog dlg;
    EXPECT_TRUE(wxXmlResource::Get()->LoadDialog(&dlg, nullptr, "IDD_PREFERENCES")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionResources,
                         ::testing::Values(EditionCase{"Quarel Solidscope", false, ".qvd", "Quarel Solidscope", true},
                                           EditionCase{"Solidscope", true, ".tzpw", "Tessmar 1.0", false}),
                         [](const ::testing::TestParamInfo<EditionCase>& info) {
                             return std::string(info.param.earlier ? "Solidscope" : "QuarelSolidscope");
                         });

TEST(EditionResourcesSwitch, ModulesChangeWithoutLeftovers)
{
    // A template loaded for one edition is gone when the other takes over,
    // and comes back with it.
    SetResourceModule(&SolidscopeResources(), "en", &QuarelSolidscopeResources());
    EXPECT_EQ(GetFallbackResourceModule(), &QuarelSolidscopeResources());
    SetResourceModule(&QuarelSolidscopeResources(), "en");
    EXPECT_EQ(GetFallbackResourceModule(), nullptr);
    EXPECT_EQ(LoadStringResource(57344), "Quarel Solidscope");
    wxDialog dlg;
    EXPECT_TRUE(wxXmlResource::Get()->LoadDialog(&dlg, nullptr, "IDD_PREFERENCES"));
}

} // namespace
