// The pixel part of the editor's print job: the whole image through the
// document's image-to-device transform, and its size in millimetres.

#include "core/wx/ResourceModule.h"
#include "editor/EditorPrintJob.h"
#include "editor/ProgressStack.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "engine/CmsTypes.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace printjobtest {
namespace {

using namespace editortest;

struct RoundCase
{
    double mm;
    std::int32_t whole;
};

TEST(EditorPrintJob, MillimetresRoundToWholeOnes)
{
    // Halves go up, as 12.5 to 13. Negative sizes, NaN and values beyond the 32-bit range, such as
    // 10^12, all become 0 instead of reaching an undefined integer conversion.
    for (const RoundCase& c : {RoundCase{0.0, 0}, RoundCase{12.49, 12}, RoundCase{12.5, 13}, RoundCase{254.0, 254},
                               RoundCase{-3.0, 0}, RoundCase{1.0e12, 0}, RoundCase{std::nan(""), 0}})
        EXPECT_EQ(c.whole, RoundPrintMillimetres(c.mm)) << c.mm;
}

TEST(EditorPrintJob, CmykPixelsAreTheImageThroughTheDeviceTransform)
{
    UseProgramStrings();
    CaughtBoxes boxes;
    CTweakEditor editor;
    editor.m_pProgress = new CProgressStack;
    // The document lives in the inner block, so it is destroyed while this editor is still the
    // current one; only then is the pointer cleared, before the editor itself goes.
    SetCurrentTweakEditor(&editor);
    {
        CTweakDoc doc;
        ASSERT_EQ(S_OK, doc.SetMonitorProfile((enginetest::IccDir() / "sRGB.icc").string().c_str()));
        ASSERT_EQ(S_OK, doc.OpenProfileToEdit(PrinterProfile().string().c_str()));
        auto* image = new CTweakImage;
        ASSERT_EQ(1, image->Allocate(kTweakRgb8, 7, 5));
        // The factor 37 is odd, so the 105 bytes are all different modulo 256, and a shifted or
        // swapped sample would change the result.
        for (int i = 0; i < 7 * 5 * 3; ++i)
            image->pixels[i] = std::uint8_t(i * 37 + 11);
        image->widthMm = 59.27;
        image->heightMm = 42.5;
        doc.SetImage(image);
        ASSERT_EQ(0, doc.SetImageProfile((enginetest::IccDir() / "sRGB.icc").string().c_str()));

        EditorPrintJob job;
        // The returned object owns the buffer that job.pixels points to, so it must be kept for as
        // long as the job is used.
        const PrintPixels pixels = PrepareEditorPrintJob(doc, true, &job);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(1, job.cmyk);
        EXPECT_EQ(pixels.get(), job.pixels);
        EXPECT_EQ(7, job.width);
        EXPECT_EQ(5, job.height);
        // 59.27 mm rounds down to 59 and 42.5 mm rounds up to 43.
        EXPECT_EQ(59, job.widthMm);
        EXPECT_EQ(43, job.heightMm);
        // Converting the image a second time by the direct route gives the reference: 7 * 5 pixels
        // of four bytes, 140 in all. This buffer belongs to the caller and is released with free.
        std::uint8_t* direct = doc.ConvertImage(kPrintTransform, CmsPixelFormat::Cmyk8);
        ASSERT_TRUE(direct);
        EXPECT_EQ(0, std::memcmp(direct, job.pixels, 7 * 5 * 4));
        std::free(direct);

        // The profile is CMYK: an RGB job cannot be made and the job stays
        // as it was.
        EditorPrintJob rgb;
        EXPECT_FALSE(PrepareEditorPrintJob(doc, false, &rgb));
        EXPECT_EQ(nullptr, rgb.pixels);
        EXPECT_EQ(0, rgb.width);
    }
    SetCurrentTweakEditor(nullptr);
}

} // namespace
} // namespace printjobtest
