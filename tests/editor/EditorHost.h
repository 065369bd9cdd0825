#pragma once
// The editor as the window tests' hosts open it: the host settings they all
// start from, and the frame once it is on the screen.

#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "tests/engine/EngineTestUtil.h"
#include "tests/support/GuiTest.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace editortest {

// The picture, the profile, sRGB as the monitor, and the frame and tool bars
// of the edit type: 1 (inverse tables or a link), 2 (forward) or 3 (both).
inline void SetHostBasics(CTweakEditor& e, const std::filesystem::path& image, const std::filesystem::path& profile,
                          int editType = 1)
{
    e.m_strImagePath = wxString::FromUTF8(image.string());
    e.m_strProfilePath = wxString::FromUTF8(profile.string());
    e.m_strMonitorProfile = wxString::FromUTF8((enginetest::IccDir() / "sRGB.icc").string());
    e.SetEditMode(editType == 2 ? 2 : editType == 3 ? 1 : 0);
    e.m_nFrameResId = 129;
    e.SetToolBar(1, 132);
    e.SetToolBar(0, editType == 2 ? 133 : editType == 3 ? 134 : 129);
}

// The frame once the screen shows it and its first events are handled.
inline CTweakFrame* ShownFrame(CTweakFrame* frame)
{
    if (frame) {
        quarel::test::WaitFor([frame] { return frame->IsShownOnScreen(); });
        quarel::test::PumpEvents(std::chrono::milliseconds(100));
    }
    return frame;
}

// Opens the editor as set up; its frame on the screen, or null.
inline CTweakFrame* OpenShownFrame(CTweakEditor& e)
{
    return e.OpenProfileEditor(nullptr) ? ShownFrame(e.GetTweakFrame()) : nullptr;
}

// A window test's end: the editor gone with its windows, message boxes no
// longer caught, the test's settings closed.
inline void CloseHost(std::unique_ptr<CTweakEditor>& editor)
{
    editor.reset();
    quarel::test::PumpEvents();
    SetMessageBoxHook(nullptr);
    CloseAppProfile();
}

} // namespace editortest
