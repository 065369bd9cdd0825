// The document's messages reach the user through the message hook, word
// for word: a transform that cannot be built, and a display transform whose
// colour spaces do not fit the image.

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/TweakDoc.h"
#include "editor/TweakImage.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/support/LcmsTestProfiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace editortest;

struct Box
{
    wxString text, caption;
    unsigned style;
};

class DocMessages : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::ifstream in(fs::path(QUAREL_SOURCE_DIR) / "resources" / "QuarelProfiler" / "strings.en.txt");
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        ASSERT_FALSE(s.empty());
        SetStringTableText(s.data(), s.size());
    }
    void SetUp() override
    {
        SetMessageBoxHook([this](const wxString& t, const wxString& c, unsigned s, wxWindow*) {
            boxes.push_back({t, c, s});
            return int(IDOK);
        });
    }
    void TearDown() override { SetMessageBoxHook(nullptr); }
    std::vector<Box> boxes;
};

// A chain the engine refuses: the Lab profile into a display profile
// without any table. Quietly: no message.
TEST_F(DocMessages, TransformThatCannotBeBuilt)
{
    CTweakDoc doc;
    ASSERT_EQ(S_OK, doc.SetLabProfile(nullptr));
    cmsHPROFILE empty = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(empty, cmsSigDisplayClass);
    cmsSetColorSpace(empty, cmsSigRgbData);
    cmsSetPCS(empty, cmsSigXYZData);
    auto monitor = CmsPtr<quarel::test::TestProfile>::Adopt(new quarel::test::TestProfile(empty));
    ASSERT_TRUE(doc.SetProfile(CTweakDoc::kSlotMonitor, monitor.Get()));
    EXPECT_EQ(nullptr, doc.GetTransform(17, TRUE));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(nullptr, doc.GetTransform(17, FALSE));
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(wxString::FromUTF8("An unexpected error occurred while creating the transforms."), boxes[0].text);
    EXPECT_EQ(GetProductName(), boxes[0].caption);
    EXPECT_EQ(unsigned(MB_OK), boxes[0].style);
}

// The image is RGB; a transform from Lab is no display transform for it.
TEST_F(DocMessages, DisplayTransformThatDoesNotFitTheImage)
{
    CTweakDoc doc;
    ASSERT_EQ(S_OK, doc.SetLabProfile(nullptr));
    ASSERT_EQ(S_OK, doc.SetMonitorProfile((enginetest::IccDir() / "sRGB.icc").string().c_str()));
    auto* image = new CTweakImage;
    ASSERT_EQ(1, image->Allocate(kTweakRgb8, 4, 3));
    doc.SetImage(image);
    ICmsTranslator* fromLab = nullptr;
    ASSERT_EQ(S_OK, doc.CreateTransform(&fromLab, doc.GetProfile(CTweakDoc::kSlotLab),
                                        doc.GetProfile(CTweakDoc::kSlotMonitor), nullptr));
    ASSERT_NE(nullptr, fromLab);
    EXPECT_TRUE(FAILED(doc.RenderImage(fromLab, TRUE)));
    fromLab->Release();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(wxString::FromUTF8("An unexpected display error occurred.  The image on the screen may not be correct."),
              boxes[0].text);
    EXPECT_EQ(GetProductName(), boxes[0].caption);
    EXPECT_EQ(unsigned(MB_OK), boxes[0].style);
}

} // namespace
