#pragma once
// A button of the editor frame's tool bars clicked with the pointer, once the
// frame's update handlers have set its state.

#include "editor/TweakFrame.h"
#include "tests/support/GtkWidgets.h"
#include "tests/support/GuiTest.h"

#include <wx/toolbar.h>

#include <chrono>

namespace editortest {

// False when the frame has no such button or it is disabled.
inline bool ClickFrameButton(CTweakFrame* frame, int id)
{
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    int index = -1;
    wxToolBar* bar = frame->FindToolBarButton(id, &index);
    if (!bar || !bar->GetToolEnabled(id))
        return false;
    const bool clicked = quarel::test::ClickTool(bar, index);
    quarel::test::PumpEvents(std::chrono::milliseconds(50));
    return clicked;
}

} // namespace editortest
