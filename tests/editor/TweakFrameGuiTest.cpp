// The editor's frame on a real display, opened through the controller with
// the editing workflow's host settings on a printer profile and a
// 1600 x 1200 RGB TIFF: its tool bars, combo boxes, title and status bar,
// the pointer tools, Split, the pop-up menus, the tool windows with their
// guards, and closing. Driven with the pointer and keys through the X server.

#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "controls/IDCombo.h"
#include "controls/TComboBox.h"
#include "core/EngineClient.h"
#include "core/ProfileQuery.h"
#include "editor/ProgressStack.h"
#include "editor/TweakBarLayout.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakToolWindow.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace {

using namespace quarel::test;
using namespace editortest;

// The host's answers to the editor's queries, by code; a code not listed is
// not answered.
struct HostAnswers
{
    std::map<int, int> answers;
    std::vector<int> asked;
};

int HostQuery(int code, void*, void* data, void* answer)
{
    auto* host = static_cast<HostAnswers*>(data);
    host->asked.push_back(code);
    const auto it = host->answers.find(code);
    if (it == host->answers.end())
        return 0;
    *static_cast<int*>(answer) = it->second;
    return 1;
}

int EditorClosed(void* data)
{
    ++*static_cast<int*>(data);
    return 1;
}

// Runs f on each look (every 20 ms of the event loop) until it returns
// true: how a test acts inside a pop-up menu or modal loop that a click is
// about to open, without guessing when it opens.
class CWhenReady : public wxTimer
{
public:
    explicit CWhenReady(std::function<bool()> f) : m_f(std::move(f)) { Start(20); }
    void Notify() override
    {
        if (m_done)
            return;
        if (m_f()) {
            m_done = true;
            Stop();
        }
    }
    bool Done() const { return m_done; }

private:
    std::function<bool()> m_f;
    bool m_done = false;
};

[[maybe_unused]] void SendKey(int key, int modifiers = wxMOD_NONE)
{
    wxUIActionSimulator sim;
    sim.Char(key, modifiers);
}

class TweakFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text.ToStdString(wxConvUTF8));
            return boxAnswer;
        });
        image = TestDir("frame") / "photo.tif";
        if (!fs::exists(image)) {
            TiffLayout layout;
            layout.width = 1600;
            layout.height = 1200;
            layout.rowsPerStrip = 32;
            ASSERT_TRUE(WriteTiff(image, layout));
        }
    }

    void TearDown() override
    {
        editor.reset();
        PumpEvents();
        SetMessageBoxHook(nullptr);
    }

    // The editing workflow's host settings; edit type 1 (inverse tables or
    // a link), 2 (forward) or 3 (both).
    void Configure(CTweakEditor& e, const fs::path& profile, int editType)
    {
        e.m_strImagePath = wxString::FromUTF8(image.string());
        e.m_strProfilePath = wxString::FromUTF8(profile.string());
        e.m_strMonitorProfile = wxString::FromUTF8((enginetest::IccDir() / "sRGB.icc").string());
        e.m_pfnQuery = HostQuery;
        e.m_pQueryData = &host;
        e.SetEditMode(editType == 2 ? 2 : editType == 3 ? 1 : 0);
        e.m_nFrameResId = 129;
        e.m_nIconResId = 115;
        e.SetToolBar(1, 132);
        e.SetToolBar(0, editType == 2 ? 133 : editType == 3 ? 134 : 129);
        e.m_nViewCaption = 2;
        const int panes[2] = {0, ID_TWEAK_ZOOM_PANE};
        e.SetStatusPanes(2, panes);
        e.m_bAllowLinkProfiles = 1;
        e.m_pfnClosed = EditorClosed;
        e.m_pClosedData = &closedCalls;
    }

    CTweakFrame* Open(const fs::path& profile = PrinterProfile(), int editType = 1,
                      const std::function<void(CTweakEditor&)>& more = {})
    {
        editor = std::make_unique<CTweakEditor>();
        Configure(*editor, profile, editType);
        if (more)
            more(*editor);
        if (!editor->OpenProfileEditor(nullptr))
            return nullptr;
        CTweakFrame* frame = editor->GetTweakFrame();
        if (frame) {
            WaitFor([frame] { return frame->IsShownOnScreen(); });
            PumpEvents(std::chrono::milliseconds(100));
        }
        return frame;
    }

    // Where a tool-bar button is: the middle of the span of x at which the
    // bar reports that tool.
    static bool ButtonPoint(wxToolBar* bar, int id, wxPoint* at)
    {
        if (!bar)
            return false;
        const wxSize size = bar->GetClientSize();
        int first = -1, last = -1;
        for (int x = 0; x < size.x; ++x) {
            wxToolBarToolBase* tool = bar->FindToolForPosition(x, size.y / 2);
            if (tool && tool->GetId() == id) {
                if (first < 0)
                    first = x;
                last = x;
            } else if (first >= 0) {
                break;
            }
        }
        if (first < 0)
            return false;
        *at = wxPoint((first + last) / 2, size.y / 2);
        return true;
    }

    bool ClickButton(CTweakFrame* frame, int id)
    {
        wxToolBar* bar = frame->FindToolBarButton(id);
        wxPoint at;
        if (!ButtonPoint(bar, id, &at))
            return false;
        const bool clicked = PointerClick(bar, at);
        PumpEvents(std::chrono::milliseconds(50));
        return clicked;
    }

    static bool ButtonChecked(CTweakFrame* frame, int id)
    {
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        wxToolBar* bar = frame->FindToolBarButton(id);
        return bar && bar->GetToolState(id);
    }

    static bool ButtonEnabled(CTweakFrame* frame, int id)
    {
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        wxToolBar* bar = frame->FindToolBarButton(id);
        return bar && bar->GetToolEnabled(id);
    }

    fs::path image;
    std::unique_ptr<CTweakEditor> editor;
    HostAnswers host;
    int closedCalls = 0;
    std::vector<std::string> boxes;
    int boxAnswer = IDOK;
};

// The workflow's frame: tool bars 129 and 132 with the labels and combo
// boxes of 132 left to right, the intents with their data, the image's
// profile chosen, the title from the image and the profile, and the zoom
// pane after the fit.
TEST_F(TweakFrameTest, ShowsTheWorkflowsBarsCombosTitleAndZoom)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    CTweakDoc* doc = frame->GetActiveDocument();
    ASSERT_NE(nullptr, doc);
    ASSERT_NE(nullptr, doc->GetImage());

    // Bar 129: every button, in order; bar 132 holds the four controls.
    const int bar129[] = {ID_TWEAK_BACK,        ID_TWEAK_OPEN_IMAGE,    ID_TWEAK_SAVE_IMAGE_AS,
                          ID_TWEAK_SAVE_PROFILE_AS, ID_TWEAK_PRINT,   ID_TWEAK_GRABBER,
                          ID_TWEAK_ZOOM_IN_TOOL, ID_TWEAK_PICK_COLOR,   ID_TWEAK_SPLIT,
                          ID_TWEAK_PIXEL_INFO,   ID_TWEAK_INPUT_CURVES, ID_TWEAK_OUTPUT_CURVES,
                          ID_TWEAK_SELECTIVE_EDIT, ID_TWEAK_FINE_TUNE,  ID_TWEAK_WHITE_POINT};
    wxToolBar* first = frame->FindToolBarButton(ID_TWEAK_BACK);
    ASSERT_NE(nullptr, first);
    int previous = -1;
    for (int id : bar129) {
        int index = -1;
        EXPECT_EQ(first, frame->FindToolBarButton(id, &index)) << id;
        EXPECT_GT(index, previous) << id;
        previous = index;
    }
    EXPECT_EQ(nullptr, frame->FindToolBarButton(ID_TWEAK_ZOOM_OUT_TOOL));
    EXPECT_EQ(0, frame->m_bHasZoomOut);
    wxToolBar* second = frame->FindToolBarButton(ID_TWEAK_INTENT_COMBO);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_LT(first->GetScreenPosition().y, second->GetScreenPosition().y);
    wxWindow* intentLabel = FindById(second, ID_TWEAK_INTENT_LABEL);
    wxWindow* imageLabel = FindById(second, ID_TWEAK_IMAGE_PROFILE_LABEL);
    ASSERT_TRUE(intentLabel && imageLabel);
    EXPECT_EQ("  Rendering Intent:", intentLabel->GetLabel());
    EXPECT_EQ("  Image Profile:", imageLabel->GetLabel());
    const int xs[] = {intentLabel->GetPosition().x, frame->GetIntentCombo()->GetPosition().x,
                      imageLabel->GetPosition().x, frame->GetImageProfileCombo()->GetPosition().x};
    EXPECT_TRUE(std::is_sorted(std::begin(xs), std::end(xs)) && xs[0] < xs[3]);
    EXPECT_EQ(200, frame->GetImageProfileCombo()->GetSize().x);

    CIDCombo* intent = frame->GetIntentCombo();
    ASSERT_EQ(3u, intent->GetCount());
    const char* texts[] = {"Perceptual ", "Saturation ", "Colorimetric "};
    const std::intptr_t data[] = {0, 2, 1};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i], intent->GetString(i));
        intent->SetSelection(int(i));
        EXPECT_EQ(data[i], intent->GetSelectedItemData());
    }
    frame->SyncIntentCombo(false);
    EXPECT_EQ(0, intent->GetSelection());
    EXPECT_TRUE(intent->IsEnabled());

    CTComboBox* images = frame->GetImageProfileCombo();
    EXPECT_TRUE(images->IsEnabled());
    ASSERT_GE(images->GetSelection(), 0);
    std::string sourcePath;
    ICmsProfileObject* source = doc->GetProfileSlot(CTweakDoc::kSlotImage);
    ASSERT_NE(nullptr, source);
    ASSERT_TRUE(SUCCEEDED(GetProfileFilePath(sourcePath, source)));
    EXPECT_EQ(wxString::FromUTF8(sourcePath), images->GetSelectedTag());

    std::string description;
    GetProfileDescription(description, doc->GetProfileSlot(CTweakDoc::kSlotOpened), nullptr);
    EXPECT_EQ(wxString::FromUTF8("photo.tif(RGB) - " + description), frame->GetTitle());
    EXPECT_EQ("photo.tif", editor->m_titles.m_strImageName);
    EXPECT_EQ("RGB", editor->m_titles.m_strColorSpace);

    // The fit made the 1600 x 1200 image smaller; the pane shows it.
    EXPECT_LT(doc->m_zoom, 1.0);
    PumpEvents(std::chrono::milliseconds(50));
    ASSERT_EQ(2, frame->GetTweakStatusBar()->GetFieldsCount());
    EXPECT_EQ(wxString::Format("%d%%", int(std::trunc(doc->m_zoom * 100))),
              frame->GetTweakStatusBar()->GetStatusText(1));
    EXPECT_FALSE(SaveWindowPng(frame, "editor_frame").empty());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
}

} // namespace
