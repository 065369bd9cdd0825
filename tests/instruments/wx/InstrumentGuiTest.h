#pragma once
// What the instrument dialog tests share: a fresh preference folder with
// the program's resources, message boxes answered OK and recorded, the
// modal dialog of a type on screen, an item's text, and a pointer click.

#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "instruments/wx/InstrumentDialogIds.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace instrumentgui {

template <class T>
T* ShownDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShown() && d->IsModal())
            return d;
    return nullptr;
}

// The item's text; lines the control wrapped are joined again.
inline wxString LabelOf(wxWindow* dialog, int id)
{
    wxWindow* item = FindInstrumentItem(dialog, id);
    wxString text = item ? item->GetLabel() : wxString("(none)");
    text.Replace("\n", " ");
    return text;
}

// The pointer onto the window's centre and a click, through the X server.
inline void ClickOn(wxWindow* window)
{
    using namespace std::chrono_literals;
    quarel::test::PumpEvents(50ms);
    wxUIActionSimulator sim;
    const wxRect r = window->GetScreenRect();
    sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    quarel::test::PumpEvents(50ms);
    sim.MouseClick();
}

class InstrumentGuiTest : public ::testing::Test
{
protected:
    explicit InstrumentGuiTest(std::string tag) : m_tag(std::move(tag)) {}
    void SetUp() override
    {
        const auto root = quarel::test::MakeTempDir(m_tag);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        SetResourceModule(&QuarelProfilerResources());
        ASSERT_TRUE(OpenAppProfile("QuarelProfiler"));
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text);
            return int(IDOK);
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook(nullptr);
        CloseAppProfile();
    }

    std::vector<wxString> boxes;

private:
    std::string m_tag;
};

} // namespace instrumentgui
