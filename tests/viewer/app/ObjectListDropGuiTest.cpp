// Files dragged from another window and dropped on the object list, the
// drag made with the pointer through the X server.
#include "tests/viewer/app/ViewerShellSupport.h"
#include "tests/viewer/app/DragSourceFrame.h"

#include "viewer/app/InfoView.h"
#include "tests/support/TiffPixels.h"
#include "viewer/model/DisplayItem.h"

#include <wx/dnd.h>
#include <wx/timer.h>

#include <fstream>
#include <functional>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// Drags paths from a second window onto a point of onto with the pointer
// and waits until done answers true.
void DragOnto(wxWindow* onto, const std::vector<std::string>& paths, const std::function<bool()>& done)
{
    DragFilesOnto(onto, paths, [&] { return quarel::test::WaitFor(done); });
}

} // namespace

TEST(ObjectListDrop, DroppedFilesAreJudgedByNameAndAddedUnderTheirOwn)
{
    const fs::path root = FreshFolders("drop");
    const fs::path upper = root / "PROFILE.ICM", tiff = root / "a.tiff", notes = root / "notes.txt";
    fs::copy_file(Icc("sRGB.icc"), upper);
    ASSERT_TRUE(WriteTiff(tiff, 3, PHOTOMETRIC_RGB));
    std::ofstream(notes) << "notes";
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    MessageAnswers answers;
    // One drag onto the list, one onto the information pane (the frame).
    const fs::path other = root / "other.icc";
    fs::copy_file(Icc("compatibleWithAdobeRGB1998.icc"), other);
    const struct
    {
        wxWindow* onto;
        std::vector<std::string> paths;
        std::size_t rows;
    } drags[] = {
        {list, {upper.string(), tiff.string(), notes.string()}, 2},
        {viewer.Frame()->GetInfoPane(), {other.string()}, 3},
    };
    for (const auto& d : drags) {
        DragOnto(d.onto, d.paths, [&] { return list->GetRowCount() == d.rows; });
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(upper.string(), list->GetRowItem(0)->GetPath());
    EXPECT_EQ(tiff.string(), list->GetRowItem(1)->GetPath());
    EXPECT_EQ(other.string(), list->GetRowItem(2)->GetPath());
    ASSERT_EQ(1u, answers.texts.size());
    EXPECT_EQ("Please add color profile or tif image.", answers.texts[0]);
}

// Images whose headers claim absurd sizes, dropped beside a good profile:
// each refused with its message, the profile added.
TEST(ObjectListDrop, AbsurdImagesDroppedAreRefused)
{
    const fs::path root = FreshFolders("drop-absurd");
    const fs::path huge = root / "huge.tif", strips = root / "strips.tif", empty = root / "empty.tiff";
    ASSERT_TRUE(quarel::test::WriteClaimedTiff(huge, {100000, 100000, 100000, 1}));
    ASSERT_TRUE(quarel::test::WriteClaimedTiff(strips, {4, 3, 1, 50000000}));
    ASSERT_TRUE(quarel::test::WriteClaimedTiff(empty, {0, 3, 1, 3}));
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    MessageAnswers answers;
    const std::string srgb = Icc("sRGB.icc").string();
    DragOnto(list, {huge.string(), strips.string(), srgb, empty.string()},
             [&] { return list->GetRowCount() == 1 && answers.texts.size() == 3; });
    EXPECT_EQ(srgb, list->GetRowItem(0)->GetPath());
    EXPECT_EQ((std::vector<std::string>{"Can not add the embedded file.", "Quarel Solidscope does not support this file.",
                                        "Quarel Solidscope does not support this file."}),
              answers.texts);
}
