// Images in the object list: accepted colour spaces, the profiles offered
// to them, and damaged files refused with the list unchanged.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "tests/support/TiffPixels.h"
#include "viewer/model/DisplayImage.h"

#include <cstring>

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
    // Removing a CMYK profile withdraws it from the image. It proofs the
    // image on the image page, so the user confirms.
    MessageAnswers answers(IDYES);
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolRemove));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == 3; }));
    EXPECT_EQ(1u, answers.texts.size());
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

// Headers claiming absurd sizes or strip counts, added through the chooser
// or stored in a session: refused with a message, the list unchanged.
TEST(ObjectListImages, AbsurdSizesAreRefusedAddedOrInASession)
{
    const fs::path root = FreshFolders("absurd-images");
    const struct
    {
        const char* name;
        quarel::test::ClaimedTiff tiff;
        const char* message;
    } cases[] = {
        {"huge", {100000, 100000, 1, 100000}, "Quarel Solidscope does not support this file."},
        {"huge-one-strip", {100000, 100000, 100000, 1}, "Can not add the embedded file."},
        {"zero-wide", {0, 3, 1, 3}, "Quarel Solidscope does not support this file."},
        {"many-strips", {4, 3, 1, 50000000}, "Quarel Solidscope does not support this file."},
        {"no-pixels", {100000, 3, 3, 1}, "Can not add the embedded file."},
    };
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    const fs::path good = root / "good.tif";
    ASSERT_TRUE(WriteTiff(good, 3, PHOTOMETRIC_RGB));
    Add(viewer, {good.string()});
    ASSERT_EQ(1u, list->GetRowCount());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = root / (std::string(c.name) + ".tif");
        ASSERT_TRUE(quarel::test::WriteClaimedTiff(p, c.tiff));
        MessageAnswers answers;
        Add(viewer, {p.string()});
        ASSERT_EQ(1u, answers.texts.size());
        EXPECT_EQ(c.message, answers.texts[0]);
        EXPECT_EQ(1u, list->GetRowCount());
        EXPECT_EQ(good.string(), list->GetRowItem(0)->GetPath());
    }
    // The 4 x 3 image saved, then its stored size made 100000 x 100000
    // (bytes per row to match): the open fails with its reason.
    const fs::path saved = root / "image.qvd";
    SaveByToolBar(viewer.Frame(), saved);
    std::string bytes = quarel::test::ReadWholeFile(saved);
    auto le = [](std::initializer_list<std::uint32_t> values) {
        std::string out;
        for (std::uint32_t v : values)
            for (int i = 0; i < 4; ++i)
                out.push_back(char((v >> (8 * i)) & 0xFF));
        return out;
    };
    const std::size_t at = bytes.find(le({4, 3, 8, 12, 0x52474220}));
    ASSERT_NE(std::string::npos, at);
    bytes.replace(at, 16, le({100000, 100000, 8, 300000}));
    const fs::path absurd = root / "absurd.qvd";
    std::ofstream(absurd, std::ios::binary) << bytes;
    MessageAnswers answers;
    ChooserAnswers chooser({absurd.string()});
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolOpen));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return chooser.runs == 1 && !answers.texts.empty(); }));
    quarel::test::PumpEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(0u, answers.texts[0].find("The session could not be opened.\n\n")) << answers.texts[0];
    EXPECT_NE(std::string::npos, answers.texts[0].find("pixels")) << answers.texts[0];
    EXPECT_EQ(0u, list->GetRowCount());
    EXPECT_EQ("Untitled - Quarel Solidscope", std::string(viewer.Frame()->GetTitle().utf8_str()));
}
