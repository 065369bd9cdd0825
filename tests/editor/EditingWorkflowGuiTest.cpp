// The editing workflow as a new user walks it, in the whole program on the
// X server: the home page's editing task, the profile and kind of edit, the
// instructions, the editor beside the wizard and back, the save questions
// on leaving and on changing the kind, the profiles the chooser refuses,
// the ones that get no selective editing, minimising, and a profile that
// goes away before Next. Pointer and keys go through the X server; message
// boxes and file dialogs are answered by scripts; lcms2 reads what is saved.

#include "tests/editor/EditorFixtures.h"
#include "tests/editor/FrameButtons.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GtkWidgets.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"

#include "controls/IDCombo.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "editor/ProofTweakDoc.h"
#include "editor/TweakBarLayout.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakToolWindow.h"
#include "editor/TweakWizardPages.h"
#include "wizard/ControlIds.h"
#include "wizard/PageDialog.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <gtk/gtk.h>

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quarel::test;
using namespace std::chrono_literals;
using editortest::ClickFrameButton;
using editortest::CWhenReady;

namespace {

constexpr int kSelectPage = 41;
constexpr int kInfoPage = 42;

fs::path LinkDestination() { return fs::path(QUAREL_LINK_DESTINATION_DIR) / "destination.icc"; }

// A text with its runs of blanks and line breaks made one blank: a long
// text breaks into lines where the control wants.
std::string Flat(const wxString& text)
{
    std::string out;
    for (char c : std::string(text.utf8_str())) {
        const bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out.push_back(blank ? ' ' : c);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string Text(unsigned id) { return Flat(LoadStringResource(id)); }

// The whole screen as the X server shows it, for the editor beside the
// wizard (several top-level windows).
fs::path SaveScreenPng(const std::string& stem)
{
    PumpEvents(100ms);
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!pix)
        return {};
    const fs::path out = OutputDir() / (stem + ".png");
    GError* err = nullptr;
    const bool ok = gdk_pixbuf_save(pix, out.c_str(), "png", &err, nullptr);
    if (err)
        g_error_free(err);
    g_object_unref(pix);
    return ok ? out : fs::path{};
}

int SampleTo(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    return (*static_cast<std::function<int(const cmsUInt16Number*, cmsUInt16Number*)>*>(cargo))(in, out);
}

// A printer profile written by lcms2 (no 'DEVS'): the free CMYK profile's
// colours on small tables; with six channels, when six, two more inks that
// darken a little and, when devsFrom names a profile, that profile's 'DEVS'.
void WriteLcmsPrinter(const fs::path& path, bool six, const fs::path& devsFrom = {})
{
    cmsHPROFILE cmyk = cmsOpenProfileFromFile((enginetest::IccDir() / "ghostscript/default_cmyk.icc").c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(cmyk, TYPE_CMYK_16, lab, TYPE_Lab_16, 1, cmsFLAGS_NOCACHE);
    cmsHTRANSFORM toCmyk = cmsCreateTransform(lab, TYPE_Lab_16, cmyk, TYPE_CMYK_16, 1, cmsFLAGS_NOCACHE);
    const int channels = six ? 6 : 4;
    std::function<int(const cmsUInt16Number*, cmsUInt16Number*)> forward = [&](const cmsUInt16Number* in,
                                                                               cmsUInt16Number* out) {
        cmsDoTransform(toLab, in, out, 1);
        if (six)
            out[0] = cmsUInt16Number(std::max(0.0, out[0] - 0.1 * (in[4] + in[5]) / 2));
        return 1;
    };
    std::function<int(const cmsUInt16Number*, cmsUInt16Number*)> inverse = [&](const cmsUInt16Number* in,
                                                                               cmsUInt16Number* out) {
        cmsDoTransform(toCmyk, in, out, 1);
        if (six)
            out[4] = out[5] = 0;
        return 1;
    };
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, six ? cmsSig6colorData : cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", six ? "Six inks" : "Plain CMYK");
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    for (int i = 0; i < 3; ++i) {
        cmsPipeline* a = cmsPipelineAlloc(nullptr, cmsUInt32Number(channels), 3);
        cmsStage* ca = cmsStageAllocCLut16bit(nullptr, six ? 5 : 9, cmsUInt32Number(channels), 3, nullptr);
        cmsStageSampleCLut16bit(ca, SampleTo, &forward, 0);
        cmsPipelineInsertStage(a, cmsAT_END, ca);
        cmsWriteTag(h, cmsTagSignature(cmsSigAToB0Tag + i), a);
        cmsPipelineFree(a);
        cmsPipeline* b = cmsPipelineAlloc(nullptr, 3, cmsUInt32Number(channels));
        cmsStage* cb = cmsStageAllocCLut16bit(nullptr, 17, 3, cmsUInt32Number(channels), nullptr);
        cmsStageSampleCLut16bit(cb, SampleTo, &inverse, 0);
        cmsPipelineInsertStage(b, cmsAT_END, cb);
        cmsWriteTag(h, cmsTagSignature(cmsSigBToA0Tag + i), b);
        cmsPipelineFree(b);
    }
    if (!devsFrom.empty()) {
        const auto devs = static_cast<cmsTagSignature>(0x44455653); // 'DEVS'
        cmsHPROFILE from = cmsOpenProfileFromFile(devsFrom.c_str(), "r");
        const cmsUInt32Number size = from ? cmsReadRawTag(from, devs, nullptr, 0) : 0;
        std::vector<char> raw(size);
        if (size && cmsReadRawTag(from, devs, raw.data(), size) == size)
            cmsWriteRawTag(h, devs, raw.data(), size);
        if (from)
            cmsCloseProfile(from);
    }
    cmsSaveProfileToFile(h, path.c_str());
    cmsCloseProfile(h);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(toCmyk);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
}

// A device link written by lcms2 from sRGB to the free CMYK profile: no
// 'SRCS', so not one of ours.
void WriteLcmsLink(const fs::path& path)
{
    cmsHPROFILE rgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromFile((enginetest::IccDir() / "ghostscript/default_cmyk.icc").c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, 0, 0);
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 3.4, 0);
    cmsSaveProfileToFile(link, path.c_str());
    cmsCloseProfile(link);
    cmsDeleteTransform(t);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(rgb);
}

// Whether a tool-bar button is usable now.
bool ToolEnabled(CTweakFrame* frame, int id)
{
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxToolBar* bar = frame->FindToolBarButton(id);
    return bar && bar->GetToolEnabled(id);
}

class EditingWorkflow : public ::testing::Test
{
protected:
    EditingWorkflow() : env("tweakflow") {}
    void SetUp() override
    {
        env.SeedPreferenceFolder();
        wxString folder;
        GetColorDirectory(folder);
        icc = fs::path(folder.utf8_string());
        fs::create_directories(icc);
        ASSERT_TRUE(program.Start());
        doc = program.Shell().GetTweakDoc();
        ASSERT_NE(nullptr, doc);
        main = program.MainFrame();
    }
    void TearDown() override
    {
        CFilterFileDlg::SetWindowHook(nullptr);
        CFileDialog::SetRunHook(nullptr);
        // Whatever a test left open goes without a question.
        env.answers.clear();
        if (doc && doc->GetEditorRefCount() > 0) {
            env.answers.push_back(IDNO);
            doc->PromptSaveAndCloseEditor(IDS_TWEAK_SAVE_CURRENT_EDITS);
        }
        program.Finish();
    }

    // A profile copied into the ICC folder, where the chooser starts.
    fs::path InIcc(const fs::path& from, const std::string& name)
    {
        const fs::path to = icc / name;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to;
    }

    CPageDialog* Page() const { return program.ShownPage(); }
    CTweakSelProfilePage* SelectPage() const { return dynamic_cast<CTweakSelProfilePage*>(Page()); }
    CTweakInfoPage* InfoPage() const { return dynamic_cast<CTweakInfoPage*>(Page()); }
    template <class T = wxWindow>
    T* Item(int id) const
    {
        return Page() ? dynamic_cast<T*>(Page()->GetDlgItem(id)) : nullptr;
    }
    wxString Label(int id) const
    {
        wxWindow* w = Item(id);
        return w ? w->GetLabel() : wxString("(none)");
    }
    bool Shown(int id) const
    {
        wxWindow* w = Item(id);
        return w && w->IsShown();
    }

    void ClickAt(wxWindow* w)
    {
        ASSERT_NE(nullptr, w);
        ASSERT_TRUE(PointerClick(w, wxPoint(6, w->GetClientSize().y / 2)));
        PumpEvents(50ms);
    }
    void ClickItem(int id) { ClickAt(Item(id)); }
    void PressNext()
    {
        ASSERT_TRUE(PointerClick(program.NextButton()));
        PumpEvents(100ms);
    }
    void PressHome()
    {
        ASSERT_TRUE(PointerClick(program.HomeButton()));
        PumpEvents(100ms);
    }

    // Home page's editing task: the selection page.
    void EnterEditing()
    {
        ASSERT_TRUE(PointerClick(program.ViewWindow()->FindWindow(IDC_TASK_EDITOR)));
        ASSERT_TRUE(WaitFor([&] { return SelectPage() != nullptr; }));
        PumpEvents(100ms);
    }
    // Choose... with the file typed into the chooser.
    void Choose(const fs::path& path)
    {
        shelltest::ChooseInDialog(path);
        ClickItem(IDC_TWEAK_CHOOSE);
        PumpEvents(100ms);
        CFilterFileDlg::SetWindowHook(nullptr);
    }
    // Next on the information page: the editor's frame on the screen.
    CTweakFrame* OpenEditorFromInfo()
    {
        PressNext();
        CTweakFrame* frame = nullptr;
        WaitFor(
            [&] {
                CTweakEditor* e = doc->AcquireEditor(false);
                if (e) {
                    frame = e->GetTweakFrame();
                    doc->ReleaseEditor();
                }
                return frame && frame->IsShownOnScreen();
            },
            20s);
        PumpEvents(200ms);
        return frame;
    }
    CTweakEditor* Editor()
    {
        CTweakEditor* e = doc->AcquireEditor(false);
        if (e)
            doc->ReleaseEditor();
        return e;
    }
    // The frame closed as the window manager's close box would.
    void CloseFrame(CTweakFrame* frame)
    {
        frame->Close();
        PumpEvents(100ms);
    }
    void ExpectWizardButtons(bool enabled)
    {
        EXPECT_EQ(enabled, program.NextButton()->IsEnabled());
        EXPECT_EQ(enabled, program.BackButton()->IsEnabled());
        EXPECT_EQ(enabled, program.HomeButton()->IsEnabled());
    }
    // The "Forward and Inverse" editor opened on profile from the pages, an
    // intent changed in it (unsaved), and its frame closed back to the wizard.
    void EditBothKindsAndGoBack(const fs::path& profile)
    {
        ASSERT_NO_FATAL_FAILURE(EnterEditing());
        ASSERT_NO_FATAL_FAILURE(Choose(profile));
        ClickItem(IDC_TWEAK_MORE_OPTIONS);
        ClickItem(IDC_TWEAK_KIND_THIRD);
        PressNext();
        ASSERT_TRUE(WaitFor([&] { return InfoPage() != nullptr; }));
        CTweakFrame* frame = OpenEditorFromInfo();
        ASSERT_NE(nullptr, frame);
        ASSERT_NO_FATAL_FAILURE(NextIntent(frame));
        ASSERT_TRUE(frame->IsProfileModified());
        env.answers.push_back(IDYES);
        CloseFrame(frame);
        ASSERT_TRUE(WaitFor([&] { return main->IsShownOnScreen(); }));
    }
    // Opens the intent list with the pointer and takes the next entry.
    void NextIntent(CTweakFrame* frame)
    {
        CIDCombo* combo = frame->GetIntentCombo();
        ASSERT_NE(nullptr, combo);
        int looks = 0;
        CWhenReady inList([&] {
            if (++looks < 10)
                return false;
            wxUIActionSimulator sim;
            sim.Char(WXK_DOWN);
            sim.Char(WXK_RETURN);
            return true;
        });
        ASSERT_TRUE(PointerClick(combo));
        EXPECT_TRUE(WaitFor([&] { return inList.Done(); }));
        PumpEvents(100ms);
    }

    shelltest::ShellEnv env;
    CProgramUnderTest program;
    CProofTweakDoc* doc = nullptr;
    wxFrame* main = nullptr;
    fs::path icc;
};

// The walk: selection page, Choose..., the options, the instructions, the
// editor beside the wizard, closing it back into the wizard and Next
// showing the same editor again.
TEST_F(EditingWorkflow, NewUserWalkToTheEditorAndBack)
{
    const fs::path profile = InIcc(LinkDestination(), "Press CMYK.icc");
    ASSERT_NO_FATAL_FAILURE(EnterEditing());
    EXPECT_EQ(kSelectPage, program.Shell().GetCurrentPageId());
    EXPECT_EQ("No Profile Selected", Label(IDC_TWEAK_PROFILE_NAME));
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_EQ("Edit Options", program.TitleText());
    EXPECT_FALSE(SaveWindowPng(main, "editing_select_empty").empty());
    PressNext();
    EXPECT_EQ(kSelectPage, program.Shell().GetCurrentPageId());

    ASSERT_NO_FATAL_FAILURE(Choose(profile));
    EXPECT_TRUE(Label(IDC_TWEAK_PROFILE_NAME).EndsWith("(Press CMYK.icc)")) << Label(IDC_TWEAK_PROFILE_NAME);
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    EXPECT_EQ("Inverse Table Editing (B2A table)", Label(IDC_TWEAK_KIND_FIRST));
    EXPECT_EQ(Text(2393), Flat(Label(IDC_TWEAK_KIND_FIRST_TEXT)));
    EXPECT_EQ(Text(2389), Flat(Label(IDC_TWEAK_KIND_DESCRIPTION)));
    auto* check = Item<wxCheckBox>(IDC_TWEAK_SELECTIVE);
    ASSERT_NE(nullptr, check);
    EXPECT_TRUE(check->IsEnabled());
    EXPECT_TRUE(check->GetValue());
    EXPECT_FALSE(Shown(IDC_TWEAK_KIND_SECOND));
    EXPECT_FALSE(Shown(IDC_TWEAK_KIND_THIRD));

    ClickItem(IDC_TWEAK_MORE_OPTIONS);
    for (int id : {IDC_TWEAK_KIND_SECOND, IDC_TWEAK_KIND_SECOND_TEXT, IDC_TWEAK_KIND_THIRD, IDC_TWEAK_KIND_THIRD_TEXT,
                   IDC_TWEAK_FEWER_OPTIONS})
        EXPECT_TRUE(Shown(id)) << id;
    EXPECT_FALSE(Shown(IDC_TWEAK_MORE_OPTIONS));
    EXPECT_EQ("Forward Table Editing (A2B table)", Label(IDC_TWEAK_KIND_SECOND));
    EXPECT_EQ("Forward and Inverse Table Editing (Both A2B && B2A tables)", Label(IDC_TWEAK_KIND_THIRD));
    EXPECT_FALSE(SaveWindowPng(main, "editing_select_more_options").empty());
    ClickItem(IDC_TWEAK_FEWER_OPTIONS);
    for (int id : {IDC_TWEAK_KIND_SECOND, IDC_TWEAK_KIND_SECOND_TEXT, IDC_TWEAK_KIND_THIRD, IDC_TWEAK_KIND_THIRD_TEXT,
                   IDC_TWEAK_FEWER_OPTIONS})
        EXPECT_FALSE(Shown(id)) << id;
    EXPECT_TRUE(Shown(IDC_TWEAK_MORE_OPTIONS));

    PressNext();
    ASSERT_TRUE(WaitFor([&] { return InfoPage() != nullptr; }));
    EXPECT_EQ("Inverse Table Editing", program.TitleText());
    auto* title = Item<wxStaticText>(IDC_TWEAK_TITLE_INVERSE);
    ASSERT_NE(nullptr, title);
    EXPECT_EQ("Inverse (B2A) Table Editing Instructions", title->GetLabel());
    EXPECT_EQ(18, title->GetFont().GetPointSize());
    EXPECT_EQ(wxFONTWEIGHT_BOLD, title->GetFont().GetWeight());
    EXPECT_EQ(Text(2397), Flat(Label(IDC_TWEAK_TEXT_INVERSE)));
    EXPECT_FALSE(SaveWindowPng(main, "editing_info_inverse").empty());

    const wxRect before = main->GetRect();
    CTweakFrame* frame = OpenEditorFromInfo();
    ASSERT_NE(nullptr, frame);
    CTweakEditor* editor = Editor();
    ASSERT_NE(nullptr, editor);
    EXPECT_EQ(1, doc->GetEditorRefCount());
    EXPECT_EQ(129, editor->m_pBarLayout->GetSlot(0, false)->m_nResId);
    EXPECT_TRUE(ToolEnabled(frame, ID_TWEAK_SELECTIVE_EDIT));
    EXPECT_TRUE(ToolEnabled(frame, ID_TWEAK_FINE_TUNE));
    EXPECT_FALSE(main->IsShown());
    EXPECT_FALSE(program.ViewWindow()->IsEnabled());
    ExpectWizardButtons(false);
    EXPECT_EQ(kInfoPage, program.Shell().GetCurrentPageId());
    EXPECT_EQ(&EditorPageHook, doc->m_pfnPageHook);
    EXPECT_EQ(static_cast<void*>(InfoPage()), doc->m_pPageHookData);
    EXPECT_FALSE(SaveScreenPng("editing_editor_beside_wizard").empty());

    // Closing the frame hides it: the wizard comes back as it was.
    CloseFrame(frame);
    EXPECT_TRUE(WaitFor([&] { return main->IsShownOnScreen(); }));
    EXPECT_FALSE(frame->IsShown());
    EXPECT_EQ(editor, Editor());
    EXPECT_EQ(1, doc->GetEditorRefCount());
    EXPECT_EQ(before.GetTopLeft(), main->GetPosition());
    EXPECT_TRUE(program.ViewWindow()->IsEnabled());
    ExpectWizardButtons(true);
    EXPECT_TRUE(InfoPage() != nullptr);
    EXPECT_FALSE(SaveWindowPng(main, "editing_info_after_editor").empty());

    // Next shows the same editor, no question asked.
    const std::size_t boxes = env.boxes.size();
    EXPECT_EQ(frame, OpenEditorFromInfo());
    EXPECT_EQ(editor, Editor());
    EXPECT_TRUE(frame->IsShownOnScreen());
    EXPECT_FALSE(main->IsShown());
    EXPECT_EQ(boxes, env.boxes.size());
    CloseFrame(frame);
    EXPECT_TRUE(WaitFor([&] { return main->IsShownOnScreen(); }));

    // Home without edits asks nothing and the editor goes.
    PressHome();
    EXPECT_TRUE(WaitFor([&] { return program.ShownPage() == program.HomePage(); }));
    EXPECT_EQ(0, doc->GetEditorRefCount());
    EXPECT_EQ(nullptr, Editor());
    EXPECT_EQ(boxes, env.boxes.size());
}

// Forward and inverse tables: bar 134; an intent change marks the profile
// modified; Home asks. Cancel keeps the page, Yes saves through the save
// dialog into the ICC folder under "Edited Profile.icm", and lcms2 reads it.
TEST_F(EditingWorkflow, ForwardAndInverseAsksToSaveOnHome)
{
    const fs::path profile = InIcc(LinkDestination(), "Press CMYK.icc");
    ASSERT_NO_FATAL_FAILURE(EnterEditing());
    ASSERT_NO_FATAL_FAILURE(Choose(profile));
    ClickItem(IDC_TWEAK_MORE_OPTIONS);
    ClickItem(IDC_TWEAK_KIND_THIRD);
    EXPECT_EQ(Text(2391), Flat(Label(IDC_TWEAK_KIND_DESCRIPTION)));
    EXPECT_FALSE(Item(IDC_TWEAK_SELECTIVE)->IsEnabled());
    PressNext();
    ASSERT_TRUE(WaitFor([&] { return InfoPage() != nullptr; }));
    EXPECT_EQ("Forward and Inverse Table Editing", program.TitleText());
    EXPECT_EQ("Forward (A2B) and Inverse (B2A) Table Editing Instructions", Label(IDC_TWEAK_TITLE_BOTH));
    EXPECT_EQ(Text(2398), Flat(Label(IDC_TWEAK_TEXT_BOTH)));
    EXPECT_FALSE(SaveWindowPng(main, "editing_info_both").empty());

    CTweakFrame* frame = OpenEditorFromInfo();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(134, Editor()->m_pBarLayout->GetSlot(0, false)->m_nResId);
    EXPECT_FALSE(frame->IsProfileModified());
    ASSERT_NO_FATAL_FAILURE(NextIntent(frame));
    EXPECT_TRUE(frame->IsProfileModified());
    EXPECT_FALSE(SaveScreenPng("editing_editor_both").empty());
    env.answers.push_back(IDYES); // apply pending edits, should it ask
    CloseFrame(frame);
    ASSERT_TRUE(WaitFor([&] { return main->IsShownOnScreen(); }));
    // Next shows it again with its edits.
    EXPECT_EQ(frame, OpenEditorFromInfo());
    EXPECT_TRUE(frame->IsProfileModified());
    env.answers.push_back(IDYES);
    CloseFrame(frame);
    ASSERT_TRUE(WaitFor([&] { return main->IsShownOnScreen(); }));
    env.boxes.clear();
    env.answers.clear();

    // Cancel: the page stays, the editor too.
    env.answers.push_back(IDCANCEL);
    PressHome();
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ("Save changes before leaving editor?", env.boxes[0].text);
    EXPECT_EQ(MB_YESNOCANCEL, env.boxes[0].style & 0xF);
    EXPECT_EQ(kInfoPage, program.Shell().GetCurrentPageId());
    EXPECT_EQ(1, doc->GetEditorRefCount());

    // Yes: the save dialog in the ICC folder with the offered name.
    const fs::path saved = icc / "Edited Profile.icm";
    wxString folder, name;
    CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>& out, int&) {
        folder = dialog.GetDirectory();
        name = dialog.GetFilename();
        out = {saved.string()};
        return int(IDOK);
    });
    env.boxes.clear();
    env.answers.push_back(IDYES);
    PressHome();
    EXPECT_TRUE(WaitFor([&] { return program.ShownPage() == program.HomePage(); }));
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ("Save changes before leaving editor?", env.boxes[0].text);
    EXPECT_EQ(icc, fs::path(folder.utf8_string()));
    EXPECT_EQ("Edited Profile.icm", name);
    EXPECT_EQ(0, doc->GetEditorRefCount());
    cmsHPROFILE h = cmsOpenProfileFromFile(saved.c_str(), "r");
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(cmsSigOutputClass, cmsGetDeviceClass(h));
    EXPECT_EQ(cmsSigCmykData, cmsGetColorSpace(h));
    cmsCloseProfile(h);
}

// No at Home closes the editor without saving.
TEST_F(EditingWorkflow, NoAtHomeClosesWithoutSaving)
{
    const fs::path profile = InIcc(LinkDestination(), "Press CMYK.icc");
    ASSERT_NO_FATAL_FAILURE(EditBothKindsAndGoBack(profile));
    int dialogs = 0;
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>&, int&) {
        ++dialogs;
        return int(IDCANCEL);
    });
    env.boxes.clear();
    env.answers.clear();
    env.answers.push_back(IDNO);
    PressHome();
    EXPECT_TRUE(WaitFor([&] { return program.ShownPage() == program.HomePage(); }));
    EXPECT_EQ(1u, env.boxes.size());
    EXPECT_EQ(0, dialogs);
    EXPECT_EQ(0, doc->GetEditorRefCount());
    EXPECT_FALSE(fs::exists(icc / "Edited Profile.icm"));
}

// Changing the kind, or the profile, while the editor holds unsaved edits
// asks "Save current edits?"; Cancel keeps the kind with its texts, and
// the chooser does not open.
TEST_F(EditingWorkflow, KindChangeWithUnsavedEditsAsksFirst)
{
    const fs::path profile = InIcc(LinkDestination(), "Press CMYK.icc");
    ASSERT_NO_FATAL_FAILURE(EditBothKindsAndGoBack(profile));
    ASSERT_TRUE(PointerClick(program.BackButton()));
    ASSERT_TRUE(WaitFor([&] { return SelectPage() != nullptr; }));
    PumpEvents(100ms);
    // The information page took its hook with it.
    EXPECT_EQ(nullptr, doc->m_pfnPageHook);
    EXPECT_EQ(nullptr, doc->m_pPageHookData);
    ASSERT_TRUE(Shown(IDC_TWEAK_KIND_SECOND));
    EXPECT_TRUE(Item<wxRadioButton>(IDC_TWEAK_KIND_THIRD)->GetValue());

    env.boxes.clear();
    env.answers.clear();
    env.answers.push_back(IDCANCEL);
    ClickItem(IDC_TWEAK_KIND_SECOND);
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ("Save current edits?", env.boxes[0].text);
    EXPECT_TRUE(Item<wxRadioButton>(IDC_TWEAK_KIND_THIRD)->GetValue());
    EXPECT_FALSE(Item<wxRadioButton>(IDC_TWEAK_KIND_SECOND)->GetValue());
    EXPECT_EQ(2, SelectPage()->m_nEditKind);
    EXPECT_EQ(Text(2391), Flat(Label(IDC_TWEAK_KIND_DESCRIPTION)));
    EXPECT_EQ(1, doc->GetEditorRefCount());

    // Fewer Options is a change of kind too: Cancel keeps the options.
    env.answers.push_back(IDCANCEL);
    ClickItem(IDC_TWEAK_FEWER_OPTIONS);
    EXPECT_EQ(2u, env.boxes.size());
    EXPECT_TRUE(Shown(IDC_TWEAK_KIND_THIRD));
    EXPECT_TRUE(Item<wxRadioButton>(IDC_TWEAK_KIND_THIRD)->GetValue());

    // Choose... asks first; Cancel: no chooser.
    int choosers = 0;
    CFilterFileDlg::SetWindowHook([&](wxDialog&) {
        ++choosers;
        return int(IDCANCEL);
    });
    env.answers.push_back(IDCANCEL);
    ClickItem(IDC_TWEAK_CHOOSE);
    EXPECT_EQ(3u, env.boxes.size());
    EXPECT_EQ("Save current edits?", env.boxes.back().text);
    EXPECT_EQ(0, choosers);
    EXPECT_EQ(1, doc->GetEditorRefCount());

    // No: the editor goes, unsaved, and the kind changes.
    env.answers.push_back(IDNO);
    ClickItem(IDC_TWEAK_KIND_SECOND);
    EXPECT_EQ(4u, env.boxes.size());
    EXPECT_EQ(1, SelectPage()->m_nEditKind);
    EXPECT_EQ(0, doc->GetEditorRefCount());
    EXPECT_EQ(Text(2390), Flat(Label(IDC_TWEAK_KIND_DESCRIPTION)));
}

// What the chooser refuses, and a device link of ours: only its own kind,
// with the link texts on both pages, and the editor opens it.
TEST_F(EditingWorkflow, ChooserRefusalsAndDeviceLinks)
{
    const fs::path notProfile = icc / "Notes.icc";
    std::ofstream(notProfile) << "not a profile at all\n";
    const fs::path foreignLink = icc / "Foreign Link.icc";
    WriteLcmsLink(foreignLink);
    const fs::path display = InIcc(enginetest::IccDir() / "sRGB.icc", "Display.icc");
    struct Refusal
    {
        fs::path file;
        unsigned format;
    };
    const Refusal refusals[] = {{foreignLink, 2307}, {display, 2306}, {notProfile, 2264}};
    ASSERT_NO_FATAL_FAILURE(EnterEditing());
    for (const Refusal& r : refusals) {
        env.boxes.clear();
        ASSERT_NO_FATAL_FAILURE(Choose(r.file));
        ASSERT_EQ(1u, env.boxes.size()) << r.file;
        const wxString expected =
            wxString::Format(LoadStringResource(r.format), wxString::FromUTF8(r.file.filename().string()));
        EXPECT_EQ(expected, env.boxes[0].text);
        EXPECT_EQ("No Profile Selected", Label(IDC_TWEAK_PROFILE_NAME));
        EXPECT_FALSE(program.NextButton()->IsEnabled());
    }

    const fs::path link = InIcc(editortest::EngineLink(), "Our Link.icc");
    env.boxes.clear();
    ASSERT_NO_FATAL_FAILURE(Choose(link));
    EXPECT_TRUE(env.boxes.empty()) << env.boxes[0].text;
    EXPECT_EQ("Link Profile Editing (A2B0 Table)", Label(IDC_TWEAK_KIND_FIRST));
    EXPECT_EQ(Text(1392), Flat(Label(IDC_TWEAK_KIND_FIRST_TEXT)));
    EXPECT_EQ(Text(1393), Flat(Label(IDC_TWEAK_KIND_DESCRIPTION)));
    for (int id : {IDC_TWEAK_KIND_SECOND, IDC_TWEAK_KIND_THIRD, IDC_TWEAK_SELECTIVE, IDC_TWEAK_MORE_OPTIONS,
                   IDC_TWEAK_FEWER_OPTIONS, IDC_TWEAK_KIND_SECOND_TEXT, IDC_TWEAK_KIND_THIRD_TEXT})
        EXPECT_FALSE(Shown(id)) << id;
    EXPECT_TRUE(Item(IDC_TWEAK_KIND_FIRST)->IsEnabled());
    EXPECT_FALSE(SaveWindowPng(main, "editing_select_link").empty());
    PressNext();
    ASSERT_TRUE(WaitFor([&] { return InfoPage() != nullptr; }));
    EXPECT_EQ("Link Profile Editing", program.TitleText());
    EXPECT_EQ("Device Link Profile Editing Instructions", Label(IDC_TWEAK_TITLE_INVERSE));
    EXPECT_EQ(Text(2399), Flat(Label(IDC_TWEAK_TEXT_INVERSE)));
    EXPECT_FALSE(SaveWindowPng(main, "editing_info_link").empty());
    CTweakFrame* frame = OpenEditorFromInfo();
    ASSERT_NE(nullptr, frame);
    EXPECT_TRUE(frame->GetActiveDocument()->IsLink());
    EXPECT_FALSE(ToolEnabled(frame, ID_TWEAK_SELECTIVE_EDIT));
    CloseFrame(frame);
}

// Profiles that get no selective editing: six colours (even with a 'DEVS'
// of ours) and a printer profile lcms2 wrote. The check box is cleared and
// disabled, and stays so; the editor's Selective Color Edit is off.
TEST_F(EditingWorkflow, ProfilesWithoutSelectiveEditing)
{
    const fs::path six = icc / "Six Inks.icc";
    WriteLcmsPrinter(six, true, LinkDestination());
    const fs::path plain = icc / "Plain CMYK.icc";
    WriteLcmsPrinter(plain, false);
    ASSERT_NO_FATAL_FAILURE(EnterEditing());
    for (const fs::path& p : {six, plain}) {
        SCOPED_TRACE(p.filename().string());
        ASSERT_NO_FATAL_FAILURE(Choose(p));
        auto* check = Item<wxCheckBox>(IDC_TWEAK_SELECTIVE);
        ASSERT_NE(nullptr, check);
        EXPECT_TRUE(check->IsShown());
        EXPECT_FALSE(check->GetValue());
        EXPECT_FALSE(check->IsEnabled());
        EXPECT_EQ(1, doc->m_bNoSelectiveEdit);
        // More options and back to the first kind do not give it back.
        ClickItem(IDC_TWEAK_MORE_OPTIONS);
        EXPECT_FALSE(check->IsEnabled());
        ClickItem(IDC_TWEAK_FEWER_OPTIONS);
        EXPECT_FALSE(check->IsEnabled());
        EXPECT_FALSE(check->GetValue());
    }
    EXPECT_FALSE(SaveWindowPng(main, "editing_select_plain_cmyk").empty());
    PressNext();
    ASSERT_TRUE(WaitFor([&] { return InfoPage() != nullptr; }));
    CTweakFrame* frame = OpenEditorFromInfo();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(0, Editor()->m_bSelectiveEdit);
    EXPECT_FALSE(ToolEnabled(frame, ID_TWEAK_SELECTIVE_EDIT));
    CloseFrame(frame);
}

// Minimising the editor minimises the main window and hides the tool
// windows; restoring brings both back. Xvfb runs without a window manager:
// the test sends what one would.
TEST_F(EditingWorkflow, MinimiseAndRestoreTheEditor)
{
    const fs::path profile = InIcc(LinkDestination(), "Press CMYK.icc");
    ASSERT_NO_FATAL_FAILURE(EnterEditing());
    ASSERT_NO_FATAL_FAILURE(Choose(profile));
    PressNext();
    ASSERT_TRUE(WaitFor([&] { return InfoPage() != nullptr; }));
    CTweakFrame* frame = OpenEditorFromInfo();
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(ClickFrameButton(frame, ID_TWEAK_PIXEL_INFO));
    PumpEvents(100ms);
    CTweakToolWindow* tools = frame->GetToolWindow(kWinColorInfo);
    ASSERT_NE(nullptr, tools);
    ASSERT_TRUE(tools->IsShown());

    wxIconizeEvent minimise(frame->GetId(), true);
    minimise.SetEventObject(frame);
    frame->ProcessWindowEvent(minimise);
    EXPECT_TRUE(WaitFor([&] { return main->IsIconized(); }));
    EXPECT_FALSE(tools->IsShown());

    wxIconizeEvent restore(frame->GetId(), false);
    restore.SetEventObject(frame);
    frame->ProcessWindowEvent(restore);
    EXPECT_TRUE(WaitFor([&] { return !main->IsIconized(); }));
    EXPECT_TRUE(tools->IsShown());
    // The main window stays out of the way while the editor is up.
    EXPECT_FALSE(main->IsShown());
    // The page answers only those two; the editor's other questions go on
    // as without a host.
    for (int code : {206, 207, 208, 0, 999}) {
        int answer = 7;
        EXPECT_EQ(0, EditorPageHook(code, nullptr, InfoPage(), &answer)) << code;
        EXPECT_EQ(7, answer) << code;
    }
    CloseFrame(frame);
    EXPECT_TRUE(WaitFor([&] { return main->IsShownOnScreen(); }));
}

// The profile goes between Choose... and Next: 2457, and the wizard exactly
// as before Next (main window, view, buttons, page), no editor left.
TEST_F(EditingWorkflow, ProfileRemovedBeforeNext)
{
    const fs::path profile = InIcc(LinkDestination(), "Gone Soon.icc");
    ASSERT_NO_FATAL_FAILURE(EnterEditing());
    ASSERT_NO_FATAL_FAILURE(Choose(profile));
    PressNext();
    ASSERT_TRUE(WaitFor([&] { return InfoPage() != nullptr; }));
    fs::remove(profile);
    const wxRect before = main->GetRect();
    env.boxes.clear();
    PressNext();
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ(Text(2457), Flat(env.boxes[0].text));
    EXPECT_EQ(0, doc->GetEditorRefCount());
    EXPECT_EQ(nullptr, Editor());
    EXPECT_TRUE(main->IsShownOnScreen());
    EXPECT_EQ(before, main->GetRect());
    EXPECT_TRUE(program.ViewWindow()->IsEnabled());
    ExpectWizardButtons(true);
    EXPECT_EQ(kInfoPage, program.Shell().GetCurrentPageId());
    EXPECT_FALSE(SaveWindowPng(main, "editing_info_profile_gone").empty());

    // Back on the selection page the missing profile is forgotten.
    ASSERT_TRUE(PointerClick(program.BackButton()));
    ASSERT_TRUE(WaitFor([&] { return SelectPage() != nullptr; }));
    EXPECT_EQ("No Profile Selected", Label(IDC_TWEAK_PROFILE_NAME));
    EXPECT_FALSE(program.NextButton()->IsEnabled());
}

// Preferences that name what is not there: a "TweakProfile" that is gone
// leaves the selection page empty with Next off; a "TweakImage" that is no
// TIFF opens the editor without a picture after one message.
TEST_F(EditingWorkflow, PreferencesNamingWhatIsNotThere)
{
    WriteProfileString("Preferences", "TweakProfile", wxString::FromUTF8((icc / "Gone.icc").string()));
    doc->LoadPreferences(false);
    ASSERT_NO_FATAL_FAILURE(EnterEditing());
    EXPECT_EQ("No Profile Selected", Label(IDC_TWEAK_PROFILE_NAME));
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    PressNext();
    EXPECT_EQ(kSelectPage, program.Shell().GetCurrentPageId());

    const fs::path notTiff = env.root / "not a picture.tif";
    std::ofstream(notTiff) << "no TIFF here\n";
    WriteProfileString("Preferences", "TweakImage", wxString::FromUTF8(notTiff.string()));
    ASSERT_NO_FATAL_FAILURE(Choose(InIcc(LinkDestination(), "Press CMYK.icc")));
    PressNext();
    ASSERT_TRUE(WaitFor([&] { return InfoPage() != nullptr; }));
    env.boxes.clear();
    CTweakFrame* frame = OpenEditorFromInfo();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(nullptr, frame->GetActiveDocument()->GetImage());
    EXPECT_EQ(1, env.Count(LoadStringResource(5529).BeforeFirst('%')));
    EXPECT_FALSE(SaveScreenPng("editing_editor_without_picture").empty());
    CloseFrame(frame);
    EXPECT_TRUE(WaitFor([&] { return main->IsShownOnScreen(); }));
}

} // namespace
