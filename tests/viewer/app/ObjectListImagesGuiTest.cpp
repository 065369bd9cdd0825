// Images in the object list: accepted colour spaces, the profiles offered
// to them, and damaged files refused with the list unchanged.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "viewer/model/DisplayImage.h"


using namespace viewertest;

namespace {

void Add(ScopedViewer& viewer, const std::vector<std::string>& paths)
{
    ChooserAnswers chooser(paths);
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolAdd));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1; }));
    quarel::test::PumpEvents(std::chrono::milliseconds(100));
}

} // namespace

TEST(ObjectListImages, CmykImageIsOfferedTheCmykProfilesOnly)
{
    const fs::path root = FreshFolders("images");
    const fs::path cmykTiff = root / "press.tiff";
    ASSERT_TRUE(WriteTiff(cmykTiff, 4, PHOTOMETRIC_SEPARATED));
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    const std::string cmyk1 = Icc("ghostscript/default_cmyk.icc").string(), cmyk2 = Icc("ghostscript/ps_cmyk.icc").string();
    Add(viewer, {cmyk1, cmyk2, Icc("sRGB.icc").string(), cmykTiff.string()});
    ASSERT_EQ(4u, list->GetRowCount());
    auto* image = dynamic_cast<CDisplayImage*>(list->GetRowItem(3));
    ASSERT_NE(nullptr, image);
    EXPECT_EQ("CMYK", std::string(list->GetRowText(3, 3).utf8_str()));
    EXPECT_EQ("N/A", std::string(list->GetRowText(3, 6).utf8_str()));
    std::vector<std::string> offered;
    for (const auto& [path, description] : image->GetOfferedProfiles())
        offered.push_back(path);
    std::sort(offered.begin(), offered.end());
    std::vector<std::string> expected{cmyk1, cmyk2};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, offered);
    // Removing a CMYK profile withdraws it from the image.
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolRemove));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 3; }));
    EXPECT_FALSE(image->HasOfferedProfile(cmyk1));
    EXPECT_TRUE(image->HasOfferedProfile(cmyk2));
}

TEST(ObjectListImages, UnsupportedAndDamagedImagesAreRefused)
{
    const fs::path root = FreshFolders("bad-images");
    const fs::path lab = root / "lab.tif", huge = root / "huge.tif";
    ASSERT_TRUE(WriteTiff(lab, 3, PHOTOMETRIC_CIELAB));
    ASSERT_TRUE(WriteTiff(huge, 3, PHOTOMETRIC_RGB, 0x7FFFFFFFu));
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    const struct
    {
        fs::path path;
        const char* message;
    } cases[] = {
        {lab, "Quarel Solidscope supports RGB or CMYK Tiff file."},
        {huge, "Quarel Solidscope does not support this file."},
    };
    for (const auto& c : cases) {
        MessageAnswers answers;
        Add(viewer, {c.path.string()});
        ASSERT_EQ(1u, answers.texts.size()) << c.path;
        EXPECT_EQ(c.message, answers.texts[0]) << c.path;
        EXPECT_EQ(0u, viewer.List()->GetRowCount()) << c.path;
    }
}
