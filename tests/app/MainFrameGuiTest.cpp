/*
 * Shows the main frame on a real display, saves it as a PNG and reads that back to check its size.
 */
#include "GuiTest.h"
#include "MainFrame.h"

#include <gtest/gtest.h>
#include <wx/image.h>

using namespace quarel::test;

TEST(MainFrameGui, OpensAsARealWindowAndCanBeCaptured)
{
    auto* frame = new CMainFrame();
    frame->Show();
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
    EXPECT_EQ(frame->GetTitle(), "QuarelProfiler");
    EXPECT_GT(frame->GetClientSize().GetWidth(), 0);

    const auto png = SaveWindowPng(frame, "main_frame_empty");
    ASSERT_FALSE(png.empty());
    // wxImage takes ownership of the handler; without one for PNG the load below fails.
    wxImage::AddHandler(new wxPNGHandler);
    wxImage img(png.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(img.IsOk());
    // The capture is what the X server shows: at least the client area.
    EXPECT_GE(img.GetWidth(), frame->GetClientSize().GetWidth());
    EXPECT_GE(img.GetHeight(), frame->GetClientSize().GetHeight());
    // Destroy only queues a top-level window for deletion; pumping events lets it happen.
    frame->Destroy();
    PumpEvents();
}
