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
#include "controls/choosers/FileDialog.h"
#include "editor/FineTuneWarningDlgs.h"
#include "editor/ProgressStack.h"
#include "editor/SelectiveEditDlg.h"
#include "editor/TweakBarLayout.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakToolWindow.h"
#include "tests/editor/CurveDrive.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorHost.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <cmath>
#include <fstream>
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
        // Settings of this process's own (its folders are fresh).
        ASSERT_TRUE(OpenAppProfile("TweakFrameTest"));
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text.ToStdString(wxConvUTF8));
            return boxAnswer;
        });
        // In the process's own temporary folder, which goes with the process.
        image = fs::temp_directory_path() / "photo.tif";
        ASSERT_TRUE(EnsureWindowTestImage(image));
    }

    void TearDown() override
    {
        CloseHost(editor);
    }

    // The editing workflow's host settings; edit type 1 (inverse tables or
    // a link), 2 (forward) or 3 (both).
    void Configure(CTweakEditor& e, const fs::path& profile, int editType)
    {
        SetHostBasics(e, image, profile, editType);
        e.m_pfnQuery = HostQuery;
        e.m_pQueryData = &host;
        e.m_nIconResId = 115;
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
        return OpenShownFrame(*editor);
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

    EXPECT_EQ("Before Editing", frame->GetBeforeView()->GetViewTitle());
    EXPECT_EQ("After Editing", frame->GetAfterView()->GetViewTitle());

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
    // The host's idle handler runs the update handlers through the editor.
    EXPECT_EQ(0, editor->UpdateCommandUI());
    EXPECT_FALSE(frame->FindToolBarButton(ID_TWEAK_WHITE_POINT)->GetToolEnabled(ID_TWEAK_WHITE_POINT));
    EXPECT_FALSE(ButtonEnabled(frame, ID_TWEAK_WHITE_POINT));
    EXPECT_FALSE(ButtonEnabled(frame, ID_TWEAK_FINE_TUNE));
    EXPECT_TRUE(ButtonEnabled(frame, ID_TWEAK_OUTPUT_CURVES));
    EXPECT_EQ("Source Space", frame->GetBeforeView()->GetViewTitle());
    EXPECT_EQ("Destination Space", frame->GetAfterView()->GetViewTitle());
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
    // Picking where the frame does not allow it is no tool there.
    frame->m_bPickInBefore = 0;
    EXPECT_EQ(4, doc->GetToolMode());
    EXPECT_EQ(0, doc->GetBeforeViewToolMode());
    EXPECT_EQ(4, doc->GetAfterViewToolMode());
    frame->m_bPickInBefore = 1;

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

    // The zoom pane keeps the whole percent.
    CTweakDoc* doc = frame->GetActiveDocument();
    const struct
    {
        double zoom;
        const char* text;
    } zooms[] = {{0.3333, "33%"}, {1.25, "125%"}, {9.99, "999%"}, {0.02, "2%"}};
    for (const auto& z : zooms) {
        doc->m_zoom = z.zoom;
        frame->UpdateZoomPane();
        EXPECT_EQ(z.text, frame->GetTweakStatusBar()->GetStatusText(1)) << z.zoom;
    }
}

// The tool windows: made hidden for the bar's buttons, shown and closed by
// their buttons after the host's say, hidden and shown as a group with the
// editor.
TEST_F(TweakFrameTest, ToolWindowsFollowTheirButtonsAndTheHost)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    for (int which : {int(kWinCurves), int(kWinBalance), int(kWinTone), int(kWinEditingTools), int(kWinBothInLut),
                      int(kWinBothOutLut)})
        EXPECT_EQ(nullptr, frame->GetToolWindow(which)) << which;
    for (int which : {int(kWinColorInfo), int(kWinInLut), int(kWinOutLut), int(kWinFineTune), int(kWinSelective),
                      int(kWinWhitePoint)}) {
        ASSERT_NE(nullptr, frame->GetToolWindow(which)) << which;
        EXPECT_FALSE(frame->GetToolWindow(which)->IsShown()) << which;
    }
    EXPECT_EQ("PostLutDialog", frame->GetToolWindow(kWinOutLut)->GetPlacementName());

    // The host says no: the window stays hidden.
    const struct
    {
        int command, which, query;
    } cases[] = {{ID_TWEAK_OUTPUT_CURVES, kWinOutLut, 206},
                 {ID_TWEAK_INPUT_CURVES, kWinInLut, 208},
                 {ID_TWEAK_SELECTIVE_EDIT, kWinSelective, 207}};
    for (const auto& c : cases) {
        CTweakToolWindow* window = frame->GetToolWindow(c.which);
        host.answers[c.query] = 0;
        host.asked.clear();
        ASSERT_TRUE(ClickButton(frame, c.command));
        EXPECT_EQ(std::vector<int>{c.query}, host.asked) << c.command;
        EXPECT_FALSE(window->IsShown()) << c.command;
        host.answers.erase(c.query);
        ASSERT_TRUE(ClickButton(frame, c.command));
        EXPECT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); })) << c.command;
        EXPECT_TRUE(ButtonChecked(frame, c.command)) << c.command;
    }
    // Selective Color Edit took the pick tool.
    EXPECT_EQ(4, frame->GetSelectedTool());
    SaveWindowPng(frame->GetToolWindow(kWinOutLut), "editor_tool_window_stand_in");

    // A second press closes (hides) the window.
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_INPUT_CURVES));
    EXPECT_FALSE(frame->GetToolWindow(kWinInLut)->IsShown());

    // The shell hides the editor's windows and shows them again: only those
    // that were up come back.
    editor->HideToolWindows();
    EXPECT_FALSE(frame->GetToolWindow(kWinOutLut)->IsShown());
    EXPECT_FALSE(frame->GetToolWindow(kWinSelective)->IsShown());
    editor->ShowToolWindows();
    EXPECT_TRUE(frame->GetToolWindow(kWinOutLut)->IsShown());
    EXPECT_TRUE(frame->GetToolWindow(kWinSelective)->IsShown());
    EXPECT_FALSE(frame->GetToolWindow(kWinInLut)->IsShown());

    // Pixel Info: shown with fresh colour spaces, then hidden; picks reach
    // it while it shows, and the clicked ones reach the selective window.
    CTweakToolWindow* info = frame->GetToolWindow(kWinColorInfo);
    // The selective window is large: out of the way of the tool bar.
    frame->GetToolWindow(kWinSelective)->Move(frame->GetScreenRect().GetRight() + 10, 0);
    PumpEvents(std::chrono::milliseconds(50));
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_PIXEL_INFO));
    EXPECT_TRUE(info->IsShown());
    EXPECT_GE(info->m_nResets, 1);
    // The selective window has no edit selected: a pick reaching it beeps.
    auto* selective = dynamic_cast<CSelectiveEditDlg*>(frame->GetToolWindow(kWinSelective));
    ASSERT_NE(nullptr, selective);
    const int beeps = selective->GetBeeps();
    frame->OnImagePointPicked(frame->GetActiveDocument(), 10, 20, 0);
    EXPECT_EQ(beeps, selective->GetBeeps());
    frame->OnImagePointPicked(frame->GetActiveDocument(), 30, 40, 1);
    EXPECT_EQ((std::vector<wxPoint>{{10, 20}, {30, 40}}), info->m_picks);
    EXPECT_EQ(beeps + 1, selective->GetBeeps());
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_PIXEL_INFO));
    EXPECT_FALSE(info->IsShown());

    // White Point runs modally: its dialog answered with Cancel.
    bool cancelled = false;
    CWhenReady answer([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen()) {
                PumpEvents(std::chrono::milliseconds(50));
                cancelled = PointerClick(d->FindWindow(wxID_CANCEL));
                return true;
            }
        return false;
    });
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_WHITE_POINT));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(1, frame->GetToolWindow(kWinWhitePoint)->m_nModalRuns);
    EXPECT_TRUE(boxes.empty());
}

// Fine Tune closes the other tool windows and then holds the tools off; a
// window that refuses to close keeps it from starting. The warning before
// it starts goes for good with "Don't show this again.".
TEST_F(TweakFrameTest, FineTuneClosesTheToolsAndHoldsThemOff)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakToolWindow* out = frame->GetToolWindow(kWinOutLut);
    CTweakToolWindow* fine = frame->GetToolWindow(kWinFineTune);
    ASSERT_TRUE(out && fine);

    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_OUTPUT_CURVES));
    ASSERT_TRUE(out->IsShown());
    // The curves window refuses to close while this holds (as a window
    // whose question is cancelled does).
    bool refuseClose = true;
    out->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
        if (refuseClose && e.CanVeto())
            e.Veto();
        else
            e.Skip();
    });
    int warnings = 0;
    CWhenReady warning([&] {
        auto* dlg = ModalOnScreen<CFineTuneStartWarningDlg>();
        if (!dlg)
            return false;
        ++warnings;
        SaveWindowPng(dlg, "editor_fine_tune_start_warning");
        EXPECT_TRUE(PointerClick(FindById(dlg, IDC_FT_DONT_SHOW)));
        EXPECT_TRUE(PointerClick(FindById(dlg, wxID_OK)));
        return true;
    });
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_FINE_TUNE));
    EXPECT_TRUE(WaitFor([&] { return warning.Done(); }));
    PumpEvents();
    EXPECT_EQ(1, warnings);
    EXPECT_EQ(0, frame->m_warnFineTuneStart);
    EXPECT_FALSE(fine->IsShown());
    EXPECT_TRUE(out->IsShown());

    // No warning now; the curves close and Fine Tune shows.
    refuseClose = false;
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_FINE_TUNE));
    EXPECT_TRUE(WaitFor([&] { return fine->IsShownOnScreen(); }));
    EXPECT_EQ(1, warnings);
    EXPECT_FALSE(out->IsShown());
    EXPECT_EQ(4, frame->GetSelectedTool());
    EXPECT_TRUE(ButtonChecked(frame, ID_TWEAK_FINE_TUNE));
    for (int id : {ID_TWEAK_OUTPUT_CURVES, ID_TWEAK_INPUT_CURVES, ID_TWEAK_SELECTIVE_EDIT})
        EXPECT_FALSE(ButtonEnabled(frame, id)) << id;
    EXPECT_FALSE(frame->CanStartTool());
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_FINE_TUNE));
    EXPECT_FALSE(fine->IsShown());
    EXPECT_TRUE(ButtonEnabled(frame, ID_TWEAK_OUTPUT_CURVES));
    EXPECT_TRUE(boxes.empty());
}

// Edits held by a tool window: the question, and Yes gives them to the
// document; without any, no question.
TEST_F(TweakFrameTest, PendingEditsAreAskedAboutAndApplied)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakToolWindow* curves = frame->GetToolWindow(kWinInLut);
    CTweakDoc* doc = frame->GetActiveDocument();
    EXPECT_EQ(kTweakIdOk, frame->PromptApplyPendingEdits(5547, MB_YESNOCANCEL));
    EXPECT_TRUE(boxes.empty());

    const struct
    {
        int answer;
        int applied;
    } cases[] = {{IDCANCEL, 0}, {IDNO, 0}, {IDYES, 1}};
    for (const auto& c : cases) {
        // A curve dragged in the window, not applied yet.
        ASSERT_TRUE(ChangeSelectedCurve(frame, kWinInLut, ID_TWEAK_INPUT_CURVES)) << c.answer;
        const std::vector<double> before = DocumentCurve(doc, false, 1);
        boxes.clear();
        boxAnswer = c.answer;
        EXPECT_EQ(c.answer, editor->PromptApplyPendingEdits(5547, MB_YESNOCANCEL)) << c.answer;
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("You have made edits. Would you like to apply them now?", boxes[0]);
        EXPECT_EQ(c.applied == 1, DocumentCurve(doc, false, 1) != before) << c.answer;
        EXPECT_EQ(c.applied == 0, curves->IsModified());
    }
}

// The rendering intent from its combo box: a curve window holding edits brings
// the question, whose Cancel puts the combo back; the same intent again
// asks nothing.
TEST_F(TweakFrameTest, IntentChoiceAsksAboutPendingEdits)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    CIDCombo* combo = frame->GetIntentCombo();
    // A change held by the output curves.
    ASSERT_TRUE(ChangeSelectedCurve(frame, kWinOutLut, ID_TWEAK_OUTPUT_CURVES));

    // Opens the list with the pointer and takes the entry shown (steps 0)
    // or the one below it (steps 1).
    auto choose = [&](int steps) {
        int looks = 0;
        CWhenReady inList([&] {
            if (++looks < 10)
                return false;
            for (int i = 0; i < steps; ++i)
                SendKey(WXK_DOWN);
            SendKey(WXK_RETURN);
            return true;
        });
        EXPECT_TRUE(PointerClick(combo));
        EXPECT_TRUE(WaitFor([&] { return inList.Done(); }));
        PumpEvents(std::chrono::milliseconds(100));
    };
    auto chooseNext = [&] { choose(1); };
    boxAnswer = IDCANCEL;
    chooseNext();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("You have made edits. Would you like to apply them now?", boxes[0]);
    EXPECT_EQ(0, doc->GetRenderingIntent());
    EXPECT_EQ(0, combo->GetSelectedItemData());

    boxAnswer = IDNO;
    chooseNext();
    EXPECT_EQ(2u, boxes.size());
    EXPECT_EQ(2, doc->GetRenderingIntent());
    EXPECT_EQ(2, combo->GetSelectedItemData());

    // The intent shown chosen again: no question, nothing rendered again.
    const int renders = doc->GetRenderCount(FALSE);
    choose(0);
    EXPECT_EQ(2u, boxes.size());
    EXPECT_EQ(2, doc->GetRenderingIntent());
    EXPECT_EQ(renders, doc->GetRenderCount(FALSE));
    // A toolkit that reports the unchanged choice is answered the same way.
    frame->OnRenderingIntentSelected();
    EXPECT_EQ(2u, boxes.size());
    EXPECT_EQ(renders, doc->GetRenderCount(FALSE));
}

// Closing: the host may keep the frame (query 203); otherwise it goes, the
// host hears once, and the next frame comes back where this one was.
TEST_F(TweakFrameTest, ClosingAsksTheHostAndKeepsThePlacement)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    const wxString section = editor->m_strSection;
    auto exitFromMenu = [&](CTweakFrame* f) {
        int looks = 0;
        CWhenReady inMenu([&] {
            if (++looks < 10)
                return false;
            SendKey(WXK_UP);
            SendKey(WXK_RETURN);
            return true;
        });
        wxMenuBar* bar = f->GetMenuBar();
        EXPECT_TRUE(PointerClick(bar, wxPoint(15, bar->GetClientSize().y / 2)));
        EXPECT_TRUE(WaitFor([&] { return inMenu.Done(); }));
        PumpEvents(std::chrono::milliseconds(100));
    };
    host.answers[203] = 0;
    exitFromMenu(frame);
    EXPECT_EQ(std::vector<int>{203}, host.asked);
    ASSERT_EQ(frame, editor->GetTweakFrame());
    EXPECT_EQ(0, closedCalls);

    host.answers.clear();
    editor->m_bSaveEmbed = 0;
    const wxRect placed(120, 90, 760, 560);
    frame->SetSize(placed);
    EXPECT_TRUE(WaitFor([&] { return frame->GetRect() == placed; }));
    exitFromMenu(frame);
    EXPECT_TRUE(WaitFor([&] { return closedCalls == 1; }));
    EXPECT_EQ(nullptr, editor->m_pFrame);
    EXPECT_EQ(wxString::FromUTF8(PrinterProfile().string()), editor->m_strProfilePath);
    EXPECT_EQ(120, GetProfileInt(section + "\\MainDialog", "left", -1));
    EXPECT_EQ(0, GetProfileInt(section, "bSaveEmbed", -1));

    // Open again on the same editor: the placement comes back, and the
    // embedding choice with it.
    editor->m_bSaveEmbed = 1;
    ASSERT_EQ(1, editor->OpenProfileEditor(nullptr));
    EXPECT_EQ(0, editor->m_bSaveEmbed);
    CTweakFrame* again = editor->GetTweakFrame();
    ASSERT_NE(nullptr, again);
    EXPECT_TRUE(WaitFor([&] { return again->IsShownOnScreen(); }));
    EXPECT_EQ(placed, again->GetRect());
    EXPECT_EQ(&again->GetActiveDocument()->GetChannelInfo(), &GetEditorProfileInfo());
    EXPECT_EQ(1, editor->CloseEditor());
    EXPECT_EQ(nullptr, editor->m_pFrame);
    EXPECT_EQ(2, closedCalls);
    EXPECT_EQ(-1, GetEditorProfileInfo().GetColorSpace());
    EXPECT_EQ(1, editor->CloseEditor());
    EXPECT_TRUE(boxes.empty());
}

// The controller's edge cases: a second opening, a profile that does not
// open, settings locked while open, and the status panes.
TEST_F(TweakFrameTest, ControllerOpeningEdgeCases)
{
    const fs::path missing = fs::temp_directory_path() / "missing.icc";
    EXPECT_EQ(nullptr, Open(missing));
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Failed to open the profile for editing.\n   " + missing.string() + ".", boxes[0]);
    EXPECT_EQ(nullptr, editor->m_pFrame);
    EXPECT_EQ(0, closedCalls);
    boxes.clear();

    CTweakFrame* frame = Open(PrinterProfile(), 1, [](CTweakEditor& e) {
        e.SetStatusPanes(-1, nullptr);
        e.m_bToolTips = 1;
        e.m_nMaxTrackWidth = 1000;
        e.m_nMinTrackHeight = 300;
    });
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(0, editor->OpenProfileEditor(nullptr));
    EXPECT_EQ(frame, editor->GetTweakFrame());
    EXPECT_EQ(0, editor->ResetSettings());
    EXPECT_EQ(129, editor->m_nFrameResId);
    EXPECT_EQ(1000, frame->GetMaxSize().x);
    EXPECT_EQ(-1, frame->GetMaxSize().y);
    EXPECT_EQ(300, frame->GetMinSize().y);

    // Five panes; Caps Lock shows while it is on.
    wxStatusBar* bar = frame->GetTweakStatusBar();
    ASSERT_EQ(5, bar->GetFieldsCount());
    EXPECT_EQ(2, frame->FindPane(ID_TWEAK_INDICATOR_CAPS));
    const bool capsWasOn = wxGetKeyState(WXK_CAPITAL);
    SendKey(WXK_CAPITAL);
    EXPECT_TRUE(WaitFor([&] { return bar->GetStatusText(2) == (capsWasOn ? "" : "CAP"); }));
    SaveWindowPng(frame, "editor_frame_five_panes");
    SendKey(WXK_CAPITAL);
    EXPECT_TRUE(WaitFor([&] { return bar->GetStatusText(2) == (capsWasOn ? "CAP" : ""); }));

    // Tool tips are the second line of each command's string.
    wxToolBar* tools = frame->FindToolBarButton(ID_TWEAK_ZOOM_IN_TOOL);
    EXPECT_EQ("Zoom In", tools->GetToolShortHelp(ID_TWEAK_ZOOM_IN_TOOL));
    EXPECT_EQ("Activate zoom in tool", tools->GetToolLongHelp(ID_TWEAK_ZOOM_IN_TOOL));
    EXPECT_EQ("Fine Tune Profile.", tools->GetToolShortHelp(ID_TWEAK_FINE_TUNE));
    editor.reset();
    PumpEvents();

    frame = Open(PrinterProfile(), 1, [](CTweakEditor& e) { e.SetStatusPanes(0, nullptr); });
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(1, frame->GetTweakStatusBar()->GetFieldsCount());
    EXPECT_EQ("", frame->FindToolBarButton(ID_TWEAK_ZOOM_IN_TOOL)->GetToolShortHelp(ID_TWEAK_ZOOM_IN_TOOL));
    EXPECT_TRUE(boxes.empty());
}

// Open Image: the chooser's file goes through the TIFF check; an unreadable
// one is refused with its message and the image stays; a good one replaces
// the image and the title follows. A Lab image leaves the image-profile
// combo box disabled with "(Lab Image)".
TEST_F(TweakFrameTest, OpenImageChecksTheFileAndReplacesTheImage)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    CTweakDoc* doc = frame->GetActiveDocument();
    const fs::path bad = fs::temp_directory_path() / "not-a-tiff.tif";
    {
        std::ofstream out(bad);
        out << "this is no picture";
    }
    TiffLayout labLayout;
    labLayout.photometric = PHOTOMETRIC_CIELAB;
    labLayout.width = 300;
    labLayout.height = 200;
    const fs::path lab = fs::temp_directory_path() / "lab.tif";
    ASSERT_TRUE(WriteTiff(lab, labLayout));

    std::string answer;
    int runs = 0;
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>& paths, int&) {
        ++runs;
        paths = {answer};
        return int(IDOK);
    });
    answer = bad.string();
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_OPEN_IMAGE));
    EXPECT_EQ(1, runs);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Error: Failed opening tiff file, " + bad.string(), boxes[0]);
    EXPECT_EQ(1600, doc->GetImageWidth());
    EXPECT_EQ(wxString::FromUTF8(fs::temp_directory_path().string()),
              GetProfileString(editor->m_strSection, "OpenImageDir"));

    boxes.clear();
    answer = lab.string();
    ASSERT_TRUE(ClickButton(frame, ID_TWEAK_OPEN_IMAGE));
    CFileDialog::SetRunHook(nullptr);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(300, doc->GetImageWidth());
    EXPECT_TRUE(WaitFor([&] { return frame->GetTitle().StartsWith("lab.tif(Lab )"); })) << frame->GetTitle();
    frame->RefreshImageProfileCombo(true);
    CTComboBox* images = frame->GetImageProfileCombo();
    EXPECT_FALSE(images->IsEnabled());
    ASSERT_EQ(1u, images->GetCount());
    EXPECT_EQ("(Lab Image)", images->GetStringSelection());
    SaveWindowPng(frame, "editor_frame_lab_image");
}

// A link whose input is the image's space: the image needs no profile, and
// the combo box shows "(None)", disabled.
TEST_F(TweakFrameTest, ImageInTheLinksSpaceTakesNoProfile)
{
    CTweakFrame* frame = Open(EngineLink());
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(frame->IsImageInProfileSpace());
    CTComboBox* images = frame->GetImageProfileCombo();
    EXPECT_FALSE(images->IsEnabled());
    EXPECT_EQ("(None)", images->GetStringSelection());
    EXPECT_EQ(kTweakNoImageProfileTag, images->GetSelectedTag());
}

// Palettes the host opens at start come up at once without a close box; the
// host hears of each title; the shell's minimise goes to the host first, and
// an answer 0 leaves the tool windows where they are.
TEST_F(TweakFrameTest, OpenPalettesNotificationsAndMinimise)
{
    wxFrame hostWindow(nullptr, wxID_ANY, "host");
    std::vector<int> words;
    hostWindow.Bind(EVT_TWEAK_HOST_NOTIFY, [&](wxCommandEvent& e) {
        EXPECT_EQ(4321, e.GetId());
        words.push_back(e.GetInt());
    });
    CTweakFrame* frame = Open(PrinterProfile(), 1, [&](CTweakEditor& e) {
        e.m_bOpenTone = 1;
        e.m_nNotifyMessage = 4321;
        e.m_hNotifyWnd = &hostWindow;
    });
    ASSERT_NE(nullptr, frame);
    CTweakToolWindow* tone = frame->GetToolWindow(kWinTone);
    ASSERT_NE(nullptr, tone);
    EXPECT_TRUE(tone->IsShown());
    EXPECT_FALSE(tone->HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(nullptr, frame->GetToolWindow(kWinBalance));
    EXPECT_TRUE(WaitFor([&] { return !words.empty(); }));
    EXPECT_EQ(101, words.front());

    // A window manager would send these; Xvfb runs without one.
    host.answers[204] = 0;
    wxIconizeEvent minimise(frame->GetId(), true);
    minimise.SetEventObject(frame);
    frame->ProcessWindowEvent(minimise);
    EXPECT_EQ(std::vector<int>{204}, host.asked);
    EXPECT_TRUE(tone->IsShown());
    host.answers.clear();
    frame->ProcessWindowEvent(minimise);
    EXPECT_FALSE(tone->IsShown());
    wxIconizeEvent restore(frame->GetId(), false);
    restore.SetEventObject(frame);
    frame->ProcessWindowEvent(restore);
    EXPECT_TRUE(tone->IsShown());
    editor.reset();
    PumpEvents();
}

// The menus through the keyboard: Ctrl+O opens an image, and the View
// menu's "&Status Bar" and "S&plit" switch their parts.
TEST_F(TweakFrameTest, MenuAndAcceleratorCommands)
{
    CTweakFrame* frame = Open();
    ASSERT_NE(nullptr, frame);
    int runs = 0;
    CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>&, int&) {
        ++runs;
        EXPECT_EQ("Open Image", dialog.GetMessage());
        return int(IDCANCEL);
    });
    // Keys go to the window under the pointer (no window manager).
    wxUIActionSimulator sim;
    const wxPoint middle = frame->GetAfterView()->GetScreenRect().GetPosition() + wxPoint(30, 30);
    sim.MouseMove(middle);
    WaitFor([&] { return wxGetMousePosition() == middle; });
    frame->GetAfterView()->SetFocus();
    PumpEvents();
    SendKey('O', wxMOD_CONTROL);
    EXPECT_TRUE(WaitFor([&] { return runs == 1; }));
    CFileDialog::SetRunHook(nullptr);

    // File, then right to View, then its n-th item.
    auto viewItem = [&](int downs) {
        int looks = 0;
        CWhenReady inMenu([&] {
            if (++looks < 10)
                return false;
            SendKey(WXK_RIGHT);
            for (int i = 0; i < downs; ++i)
                SendKey(WXK_DOWN);
            SendKey(WXK_RETURN);
            return true;
        });
        wxMenuBar* bar = frame->GetMenuBar();
        EXPECT_TRUE(PointerClick(bar, wxPoint(15, bar->GetClientSize().y / 2)));
        EXPECT_TRUE(WaitFor([&] { return inMenu.Done(); }));
        PumpEvents(std::chrono::milliseconds(100));
    };
    ASSERT_TRUE(frame->GetTweakStatusBar()->IsShown());
    viewItem(1);
    EXPECT_FALSE(frame->GetTweakStatusBar()->IsShown());
    viewItem(2);
    EXPECT_EQ(0, frame->GetBeforeColumnWidth());
    SaveWindowPng(frame, "editor_frame_menus");
    viewItem(1);
    EXPECT_TRUE(frame->GetTweakStatusBar()->IsShown());
}

} // namespace
