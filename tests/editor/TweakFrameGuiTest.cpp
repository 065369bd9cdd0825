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

#include <gtk/gtk.h>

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

// Whether the pop-up menu is on the screen and has had a few looks of the
// event loop to paint itself (for its picture).
bool MenuPainted(wxMenu* menu, int& looks)
{
    if (!menu || !menu->m_menu || !gtk_widget_get_mapped(menu->m_menu))
        return false;
    return ++looks > 3;
}

// What the X server shows of a pop-up menu's window, as a PNG under the
// test output folder.
bool SaveMenuPng(wxMenu* menu, const std::string& stem)
{
    GtkWidget* top = menu && menu->m_menu ? gtk_widget_get_toplevel(menu->m_menu) : nullptr;
    GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
    if (!window)
        return false;
    GdkPixbuf* pix =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (!pix)
        return false;
    const fs::path out = OutputDir() / (stem + ".png");
    const bool ok = gdk_pixbuf_save(pix, out.c_str(), "png", nullptr, nullptr);
    g_object_unref(pix);
    return ok;
}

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

    // Where a tool-bar button is, from the native bar's item of its index.
    static bool ButtonPoint(wxToolBar* bar, int id, wxPoint* at)
    {
        GtkWidget* widget = bar ? FindToolbarWidget(bar->GetHandle()) : nullptr;
        const int index = bar ? bar->GetToolPos(id) : -1;
        GtkToolItem* item = widget && index >= 0 ? gtk_toolbar_get_nth_item(GTK_TOOLBAR(widget), index) : nullptr;
        if (!item)
            return false;
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(item), &a);
        return gtk_widget_translate_coordinates(GTK_WIDGET(item), widget, a.width / 2, a.height / 2, &at->x, &at->y);
    }

    static GtkWidget* FindToolbarWidget(GtkWidget* widget)
    {
        if (!widget || GTK_IS_TOOLBAR(widget))
            return widget;
        if (!GTK_IS_CONTAINER(widget))
            return nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        GtkWidget* found = nullptr;
        for (GList* c = children; c && !found; c = c->next)
            found = FindToolbarWidget(GTK_WIDGET(c->data));
        g_list_free(children);
        return found;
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
    wxWindow* intentLabel = frame->GetBarControl(ID_TWEAK_INTENT_LABEL);
    wxWindow* imageLabel = frame->GetBarControl(ID_TWEAK_IMAGE_PROFILE_LABEL);
    EXPECT_EQ(second, intentLabel->GetParent());
    EXPECT_EQ(frame->GetIntentCombo(), frame->GetBarControl(ID_TWEAK_INTENT_COMBO));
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

// A device link: the intent is the link's own (combo disabled), and White
// Point and Fine Tune are off.
TEST_F(TweakFrameTest, LinkDisablesIntentWhitePointAndFineTune)
{
    CTweakFrame* frame = Open(EngineLink());
    ASSERT_NE(nullptr, frame) << (boxes.empty() ? "" : boxes[0]);
    ASSERT_TRUE(frame->GetActiveDocument()->IsLink());
    EXPECT_FALSE(frame->GetIntentCombo()->IsEnabled());
    EXPECT_FALSE(ButtonEnabled(frame, ID_TWEAK_WHITE_POINT));
    EXPECT_FALSE(ButtonEnabled(frame, ID_TWEAK_FINE_TUNE));
    EXPECT_TRUE(ButtonEnabled(frame, ID_TWEAK_OUTPUT_CURVES));
    EXPECT_FALSE(SaveWindowPng(frame, "editor_frame_link").empty());
}

// Forward-table editing gets bar 133, both tables bar 134.
TEST_F(TweakFrameTest, EditTypesGetTheirFirstBar)
{
    const struct
    {
        int editType;
        std::vector<int> present, absent;
    } cases[] = {
        {2,
         {ID_TWEAK_INPUT_CURVES, ID_TWEAK_OUTPUT_CURVES, ID_TWEAK_WHITE_POINT},
         {ID_TWEAK_SELECTIVE_EDIT, ID_TWEAK_FINE_TUNE, ID_TWEAK_BOTH_INPUT_CURVES}},
        {3,
         {ID_TWEAK_BOTH_INPUT_CURVES, ID_TWEAK_BOTH_OUTPUT_CURVES, ID_TWEAK_WHITE_POINT},
         {ID_TWEAK_INPUT_CURVES, ID_TWEAK_OUTPUT_CURVES, ID_TWEAK_SELECTIVE_EDIT, ID_TWEAK_FINE_TUNE}},
    };
    for (const auto& c : cases) {
        CTweakFrame* frame = Open(PrinterProfile(), c.editType);
        ASSERT_NE(nullptr, frame) << c.editType;
        for (int id : c.present) {
            EXPECT_NE(nullptr, frame->FindToolBarButton(id)) << c.editType << " " << id;
            // Each button's window is made, hidden.
            if (id != ID_TWEAK_WHITE_POINT) {
                EXPECT_NE(nullptr, frame->GetToolWindow(id == ID_TWEAK_INPUT_CURVES        ? kWinInLut
                                                        : id == ID_TWEAK_OUTPUT_CURVES     ? kWinOutLut
                                                        : id == ID_TWEAK_BOTH_INPUT_CURVES ? kWinBothInLut
                                                                                           : kWinBothOutLut))
                    << id;
            }
        }
        for (int id : c.absent)
            EXPECT_EQ(nullptr, frame->FindToolBarButton(id)) << c.editType << " " << id;
        EXPECT_NE(nullptr, frame->FindToolBarButton(ID_TWEAK_INTENT_COMBO));
        SaveWindowPng(frame, "editor_frame_type" + std::to_string(c.editType));
        editor.reset();
        PumpEvents();
    }
    EXPECT_TRUE(boxes.empty());
}

// The pointer tools from the bar: a second press turns a tool off, another
// tool replaces it; Ctrl grabs and Shift swaps the zoom tools while held,
// and Zoom In stands for zoom out too (there is no Zoom Out button).
TEST_F(TweakFrameTest, PointerToolsToggleAndFollowTheModifierKeys)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();

    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_ZOOM_IN_TOOL));
    EXPECT_EQ(2, frame->GetSelectedTool());
    EXPECT_TRUE(ButtonChecked(frame, ID_TWEAK_ZOOM_IN_TOOL));
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_ZOOM_IN_TOOL));
    EXPECT_EQ(0, frame->GetSelectedTool());
    EXPECT_FALSE(ButtonChecked(frame, ID_TWEAK_ZOOM_IN_TOOL));

    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_ZOOM_IN_TOOL));
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_GRABBER));
    EXPECT_EQ(1, frame->GetSelectedTool());
    EXPECT_TRUE(ButtonChecked(frame, ID_TWEAK_GRABBER));
    EXPECT_FALSE(ButtonChecked(frame, ID_TWEAK_ZOOM_IN_TOOL));
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_PICK_COLOR));
    EXPECT_EQ(4, frame->GetSelectedTool());

    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_ZOOM_IN_TOOL));
    ASSERT_EQ(2, frame->GetSelectedTool());
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SHIFT);
    EXPECT_TRUE(WaitFor([&] { return doc->GetToolMode() == 3; }));
    EXPECT_TRUE(ButtonChecked(frame, ID_TWEAK_ZOOM_IN_TOOL));
    EXPECT_EQ(3, frame->GetCursorMode());
    sim.KeyDown(WXK_CONTROL);
    EXPECT_TRUE(WaitFor([&] { return doc->GetToolMode() == 1; }));
    EXPECT_TRUE(ButtonChecked(frame, ID_TWEAK_GRABBER));
    sim.KeyUp(WXK_CONTROL);
    sim.KeyUp(WXK_SHIFT);
    EXPECT_TRUE(WaitFor([&] { return doc->GetToolMode() == 2; }));
    EXPECT_EQ(2, frame->GetCursorMode());
    EXPECT_EQ(2, frame->GetSelectedTool());
}

// A click on the zoom pane opens the zoom menu; its 200% reaches the view.
TEST_F(TweakFrameTest, ZoomPaneClickOpensTheZoomMenu)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    wxStatusBar* bar = frame->GetTweakStatusBar();
    const int pane = frame->FindPane(ID_TWEAK_ZOOM_PANE);
    ASSERT_EQ(1, pane);
    wxRect rect;
    ASSERT_TRUE(bar->GetFieldRect(pane, rect));

    std::vector<std::pair<int, wxString>> items;
    int looks = 0;
    CWhenReady inMenu([&] {
        if (frame->GetShownMenuId() != 728 || !MenuPainted(frame->GetShownMenu(), looks))
            return false;
        for (wxMenuItem* item : frame->GetShownMenu()->GetMenuItems())
            items.emplace_back(item->GetId(), item->GetItemLabelText());
        EXPECT_TRUE(SaveMenuPng(frame->GetShownMenu(), "editor_zoom_pane_menu"));
        SendKey(WXK_DOWN);
        SendKey(WXK_DOWN);
        SendKey(WXK_DOWN);
        SendKey(WXK_RETURN);
        return true;
    });
    ASSERT_TRUE(PointerClick(bar, rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2)));
    EXPECT_TRUE(WaitFor([&] { return inMenu.Done() && frame->GetShownMenuId() == 0; }));
    const std::vector<std::pair<int, wxString>> want = {
        {ID_TWEAK_ZOOM_FIT, "Fit Image to Window"}, {ID_TWEAK_ZOOM_400, "400%"}, {ID_TWEAK_ZOOM_200, "200%"},
        {ID_TWEAK_ZOOM_100, "100%"},  {ID_TWEAK_ZOOM_50, "50%"}, {ID_TWEAK_ZOOM_25, "25%"},
        {ID_TWEAK_ZOOM_CUSTOM, "Zoom Custom..."}};
    EXPECT_EQ(want, items);
    EXPECT_TRUE(WaitFor([&] { return doc->m_zoom == 2.0; })) << doc->m_zoom;
    PumpEvents();
    EXPECT_EQ("200%", bar->GetStatusText(pane));
}

// A right click in a view opens the context menu; Fit from it fits again.
TEST_F(TweakFrameTest, ContextMenuOfTheViews)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    doc->m_zoom = 1.0;
    doc->UpdateViews(kHintZoom | kHintBefore | kHintAfter);

    std::vector<std::pair<int, wxString>> items, zoomItems;
    int looks = 0;
    CWhenReady inMenu([&] {
        if (frame->GetShownMenuId() != 710 || !MenuPainted(frame->GetShownMenu(), looks))
            return false;
        for (wxMenuItem* item : frame->GetShownMenu()->GetMenuItems()) {
            items.emplace_back(item->IsSubMenu() ? 0 : item->GetId(), item->GetItemLabelText());
            if (item->IsSubMenu())
                for (wxMenuItem* sub : item->GetSubMenu()->GetMenuItems())
                    zoomItems.emplace_back(sub->GetId(), sub->GetItemLabelText());
        }
        EXPECT_TRUE(SaveMenuPng(frame->GetShownMenu(), "editor_context_menu"));
        SendKey(WXK_DOWN);
        SendKey(WXK_DOWN);
        SendKey(WXK_DOWN);
        SendKey(WXK_RETURN);
        return true;
    });
    wxWindow* canvas = frame->GetAfterView()->GetCanvas();
    ASSERT_NE(nullptr, canvas);
    wxUIActionSimulator sim;
    const wxPoint target = canvas->ClientToScreen(wxPoint(40, 40));
    sim.MouseMove(target);
    WaitFor([&] { return wxGetMousePosition() == target; });
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(WaitFor([&] { return inMenu.Done() && frame->GetShownMenuId() == 0; }));
    const std::vector<std::pair<int, wxString>> want = {
        {ID_TWEAK_ZOOM_OUT, "Zoom Out"}, {ID_TWEAK_ZOOM_IN, "Zoom In"}, {ID_TWEAK_ZOOM_FIT, "Fit Image to Window"},
        {0, "Zoom"}};
    EXPECT_EQ(want, items);
    EXPECT_EQ(7u, zoomItems.size());
    // The view's own fit: the whole image in the view.
    EXPECT_TRUE(WaitFor([&] { return doc->m_zoom < 0.3; })) << doc->m_zoom;
}

// Split hides the before view; pressed again it shares the width in halves.
TEST_F(TweakFrameTest, SplitHidesAndRestoresTheBeforeView)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    const int total = frame->GetSplitter()->GetClientSize().x;
    EXPECT_NEAR(total / 2, frame->GetBeforeColumnWidth(), 2);
    EXPECT_TRUE(ButtonChecked(frame, ID_TWEAK_SPLIT));
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_SPLIT));
    EXPECT_EQ(0, frame->GetBeforeColumnWidth());
    EXPECT_FALSE(frame->GetBeforeView()->IsShown());
    EXPECT_TRUE(frame->GetAfterView()->IsShown());
    EXPECT_FALSE(ButtonChecked(frame, ID_TWEAK_SPLIT));
    SaveWindowPng(frame, "editor_frame_split");
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_SPLIT));
    EXPECT_NEAR(total / 2, frame->GetBeforeColumnWidth(), 2);
    EXPECT_TRUE(frame->GetBeforeView()->IsShown());
    EXPECT_TRUE(ButtonChecked(frame, ID_TWEAK_SPLIT));
}

// The first split from the host's layout bits.
TEST_F(TweakFrameTest, FirstSplitFollowsTheLayoutBits)
{
    for (std::uint32_t bits : {1u, 2u}) {
        CTweakFrame* frame = Open(PrinterProfile(), 1, [bits](CTweakEditor& e) { e.m_nSplitLayout = bits; });
        ASSERT_NE(nullptr, frame);
        const int total = frame->GetSplitter()->GetClientSize().x;
        EXPECT_EQ(bits == 1 ? 0 : total, frame->GetBeforeColumnWidth()) << bits;
        EXPECT_EQ(bits != 1, frame->GetBeforeView()->IsShown());
        EXPECT_EQ(bits != 2, frame->GetAfterView()->IsShown());
        editor.reset();
        PumpEvents();
    }
}

// The progress of long steps shows in the status bar's first field, and
// "Ready" comes back when the last range ends.
TEST_F(TweakFrameTest, ProgressShowsInTheStatusBar)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    const int level = frame->BeginProgress(0);
    ASSERT_GE(level, 0);
    editor->m_pProgress->SetPosition(25);
    EXPECT_EQ("Processing 25% ", frame->GetTweakStatusBar()->GetStatusText(0));
    SaveWindowPng(frame, "editor_frame_progress");
    frame->EndProgress(level);
    EXPECT_EQ("Ready", frame->GetTweakStatusBar()->GetStatusText(0));
}

} // namespace
