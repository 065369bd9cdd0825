// The editing workflow's document with real windows: the profile chooser
// driven by keys through the X server, the editor opened with the
// workflow's host settings and its selective-edit rules, the question on
// leaving with its save dialog, closing from the editor, and pictures that
// are no TIFF.

#include "editor/ProofTweakDoc.h"
#include "editor/TweakBarLayout.h"
#include "editor/TweakDoc.h"
#include "editor/TweakFrame.h"

#include "controls/choosers/FileDialog.h"
#include "controls/choosers/FilterFileDlg.h"
#include "controls/choosers/MyListCtrl.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "engine/CmsDefaultProfiles.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorHost.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/TweakDocTestShell.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace {

using namespace quarel::test;
using namespace editortest;

// An engine-built CMYK printer profile, with our private tag when asked.
fs::path EnginePrinterProfile(const fs::path& path, std::uint32_t privateTag)
{
    std::vector<std::uint8_t> image;
    EXPECT_TRUE(cms::EngineProfileImage(CmsSignature::CMYK, &image, nullptr));
    cmsHPROFILE h = cmsOpenProfileFromMem(image.data(), cmsUInt32Number(image.size()));
    EXPECT_NE(nullptr, h);
    if (privateTag) {
        const char data[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
        EXPECT_TRUE(cmsWriteRawTag(h, cmsTagSignature(privateTag), data, sizeof data));
    }
    EXPECT_TRUE(cmsSaveProfileToFile(h, path.c_str()));
    cmsCloseProfile(h);
    return path;
}

// A device link lcms2 makes from sRGB to the printer profile: no 'SRCS'.
fs::path BareLink(const fs::path& path)
{
    cmsHPROFILE src = cmsOpenProfileFromFile((enginetest::IccDir() / "sRGB.icc").c_str(), "r");
    cmsHPROFILE dst = cmsOpenProfileFromFile(PrinterProfile().c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_8, dst, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE link = t ? cmsTransform2DeviceLink(t, 4.3, 0) : nullptr;
    EXPECT_NE(nullptr, link);
    if (link) {
        EXPECT_TRUE(cmsSaveProfileToFile(link, path.c_str()));
        cmsCloseProfile(link);
    }
    if (t)
        cmsDeleteTransform(t);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    return path;
}

// An editor that counts its deletions.
class CCountedEditor : public CTweakEditor
{
public:
    explicit CCountedEditor(int& deleted) : m_deleted(deleted) {}
    ~CCountedEditor() override { ++m_deleted; }

private:
    int& m_deleted;
};

class CCountingTweakDoc : public CProofTweakDoc
{
public:
    CCountingTweakDoc() : CProofTweakDoc(nullptr) {}
    int deleted = 0;

protected:
    CTweakEditor* MakeEditor() override { return new CCountedEditor(deleted); }
};

struct Box
{
    std::string text;
    unsigned style;
};

class ProofTweakDocGuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        ASSERT_TRUE(OpenAppProfile("ProofTweakDocGuiTest"));
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned style, wxWindow*) {
            boxes.push_back({text.utf8_string(), style});
            return NextAnswer(answers);
        });
        WriteProfileString(kPreferencesSection, "ICMDirectory", wxString::FromUTF8(icc.path.string()));
        // The default picture unless a test names another.
        GetAppProfile()->DeleteEntry("/Preferences/TweakImage");
        shell.preferenceFolder = wxString::FromUTF8(prefs.path.string());
        shell.displayProfile = wxString::FromUTF8((enginetest::IccDir() / "sRGB.icc").string());
        ASSERT_TRUE(ProvideDefaultTweakImage(prefs.path));
    }

    void TearDown() override
    {
        CFilterFileDlg::SetWindowHook(nullptr);
        CFileDialog::SetRunHook(nullptr);
        PumpEvents();
        SetMessageBoxHook(nullptr);
        CloseAppProfile();
    }

    fs::path Icc(const char* name) const { return icc.path / name; }

    // Opens the editor on profile; its frame when it came up.
    CTweakFrame* Open(CProofTweakDoc& doc, const fs::path& profile, int editType, int noSelective = 0)
    {
        doc.m_strProfilePath = wxString::FromUTF8(profile.string());
        doc.m_nEditType = editType;
        doc.m_bNoSelectiveEdit = noSelective;
        if (!doc.OpenEditor())
            return nullptr;
        CTweakEditor* editor = doc.AcquireEditor(false);
        CTweakFrame* frame = editor ? editor->GetTweakFrame() : nullptr;
        if (editor)
            doc.ReleaseEditor();
        return ShownFrame(frame);
    }

    static bool ButtonEnabled(CTweakFrame* frame, int id)
    {
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        wxToolBar* bar = frame->FindToolBarButton(id);
        return bar && bar->GetToolEnabled(id);
    }

    ScopedTempDir icc{"tweakdoc-icc"};
    ScopedTempDir prefs{"tweakdoc-prefs"};
    CTweakTestShell shell;
    std::vector<Box> boxes;
    std::deque<int> answers;
};

// What the chooser window showed, and the name typed into it (empty:
// Cancel pressed).
struct ChooserRun
{
    std::string typed;
    std::string title, folder;
    std::vector<std::string> listed;
    std::string picture; // stem of a screenshot, when wanted
};

// Types the name into the chooser's file name and presses Enter, through
// the X server; or presses Cancel with the pointer.
void DriveChooser(ChooserRun& run)
{
    CFilterFileDlg::SetWindowHook([&run](wxDialog& window) {
        window.Show();
        EXPECT_TRUE(WaitFor([&] { return window.IsShownOnScreen(); }));
        PumpEvents(std::chrono::milliseconds(100));
        run.title = window.GetTitle().utf8_string();
        if (auto* lookIn = FindTyped<wxTextCtrl>(&window, "lookIn"))
            run.folder = lookIn->GetValue().utf8_string();
        if (auto* list = dynamic_cast<CMyListCtrl*>(FindByName(&window, "fileList")))
            run.listed = list->RowNames();
        if (!run.picture.empty()) {
            EXPECT_FALSE(SaveWindowPng(&window, run.picture).empty());
        }
        if (run.typed.empty()) {
            EXPECT_TRUE(PointerClick(FindById(&window, wxID_CANCEL)));
        } else {
            auto* name = FindTyped<wxTextCtrl>(&window, "fileName");
            EXPECT_NE(nullptr, name);
            if (!name)
                return int(IDCANCEL);
            EXPECT_TRUE(PointerClick(name));
            EXPECT_TRUE(WaitFor([name] { return name->HasFocus(); }));
            EXPECT_TRUE(TypeKeys(wxString::FromUTF8(run.typed)));
            wxUIActionSimulator sim;
            sim.Char(WXK_RETURN);
        }
        EXPECT_TRUE(WaitFor([&] { return !window.IsShown(); }));
        const int code = window.GetReturnCode() == wxID_OK ? int(IDOK) : int(IDCANCEL);
        window.Hide();
        return code;
    });
}

// The chooser lists printer profiles and links of the ICC folder and takes
// printer profiles and our own links; a file that is no profile, a profile
// of another class and a link made elsewhere are refused with their
// messages.
TEST_F(ProofTweakDocGuiTest, ChooserTakesPrinterProfilesAndOurLinksOnly)
{
    EnginePrinterProfile(Icc("Press.icc"), CmsSignature::DevsTag);
    fs::copy_file(PrinterProfile(), Icc("Plain.ICM"));
    fs::copy_file(EngineLink(), Icc("Link.icc"));
    BareLink(Icc("Bare.icm"));
    fs::copy_file(enginetest::IccDir() / "sRGB.icc", Icc("Display.icc"));
    WriteWholeFile(Icc("Notes.icm"), "shopping list: cyan, magenta");

    struct Case
    {
        const char* typed; // empty: Cancel
        bool taken;
        std::string message;
    };
    const Case cases[] = {
        {"", false, ""},
        {"Press.icc", true, ""},
        {"Plain.ICM", true, ""},
        {"Link.icc", true, ""},
        {"Notes.icm", false, "The file: Notes.icm.\ndoes not appear to be a valid profile."},
        {"Display.icc", false, "The profile file: Display.icc is not a Link or Output profile."},
        {"Bare.icm", false,
         "The profile file: Bare.icm was not created using QuarelPROFILER or QuarelPROOF.\n"
         "Only profiles created by QuarelPROFILER or QuarelPROOF may be Edited.."},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        ChooserRun run;
        run.typed = c.typed;
        if (first)
            run.picture = "tweakdoc_chooser";
        DriveChooser(run);
        CProofTweakDoc doc(nullptr);
        const wxString chosen = doc.ChooseProfile();
        EXPECT_EQ("Open Profile", run.title);
        EXPECT_EQ(icc.path.string(), run.folder);
        if (first) {
            // Printer profiles and links in any case of .icc and .icm.
            std::sort(run.listed.begin(), run.listed.end());
            EXPECT_EQ((std::vector<std::string>{"Bare.icm", "Link.icc", "Plain.ICM", "Press.icc"}), run.listed);
            first = false;
        }
        EXPECT_EQ(c.taken ? Icc(c.typed).string() : std::string(), chosen.utf8_string());
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ(c.message, boxes[0].text);
            EXPECT_EQ(0u, boxes[0].style & 0xF); // OK only
        }
    }

    // Choosing and editing in one: the profile is kept and the editor opens
    // on it for inverse editing.
    ChooserRun run;
    run.typed = "Press.icc";
    DriveChooser(run);
    CCountingTweakDoc doc;
    doc.m_nEditType = kTweakEditBoth;
    EXPECT_EQ(1, doc.ChooseAndEditProfile());
    EXPECT_EQ(Icc("Press.icc").string(), doc.GetProfilePath().utf8_string());
    EXPECT_EQ(kTweakEditInverse, doc.m_nEditType);
    EXPECT_EQ(1, doc.GetEditorRefCount());
    EXPECT_TRUE(doc.PromptSaveOnLeave());
    EXPECT_EQ(0, doc.GetEditorRefCount());
    EXPECT_EQ(1, doc.deleted);

    // A refused choice opens nothing.
    run.typed = "Display.icc";
    DriveChooser(run);
    EXPECT_EQ(0, doc.ChooseAndEditProfile());
    EXPECT_EQ(0, doc.GetEditorRefCount());

    // A printer profile the editor cannot edit (no tables): the editor made
    // for it is given back, and the next choice opens one.
    cmsHPROFILE empty = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(empty, cmsSigOutputClass);
    cmsSetColorSpace(empty, cmsSigCmykData);
    cmsSetPCS(empty, cmsSigLabData);
    ASSERT_TRUE(cmsSaveProfileToFile(empty, Icc("Empty.icc").c_str()));
    cmsCloseProfile(empty);
    boxes.clear();
    run.typed = "Empty.icc";
    DriveChooser(run);
    EXPECT_EQ(0, doc.ChooseAndEditProfile());
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(0u, boxes[0].text.find("Failed to open the profile for editing.")) << boxes[0].text;
    EXPECT_EQ(0, doc.GetEditorRefCount());
    EXPECT_EQ(2, doc.deleted);
    run.typed = "Press.icc";
    DriveChooser(run);
    EXPECT_EQ(1, doc.ChooseAndEditProfile());
    EXPECT_TRUE(doc.PromptSaveOnLeave());
    EXPECT_EQ(3, doc.deleted);
}

// The tool bar by edit type, and Selective Color Edit only for a printer
// profile of ours ('DEVS' or 'DEVD') when the pages allow it.
TEST_F(ProofTweakDocGuiTest, OpenedEditorFollowsEditTypeAndSelectiveRules)
{
    EnginePrinterProfile(Icc("Press.icc"), CmsSignature::DevsTag);
    EnginePrinterProfile(Icc("PressD.icc"), CmsSignature::DevdTag);
    EnginePrinterProfile(Icc("Foreign.icc"), 0);
    fs::copy_file(EngineLink(), Icc("Link.icc"));
    struct Case
    {
        const char* profile;
        int editType, noSelective;
        int bar, mode;
        int selective;
        bool picture = false; // a screenshot of it
    };
    const Case cases[] = {
        {"Press.icc", kTweakEditInverse, 0, 129, 0, 1, true},
        {"PressD.icc", kTweakEditInverse, 0, 129, 0, 1},
        {"Press.icc", kTweakEditInverse, 1, 129, 0, 0}, // switched off on the page
        {"Foreign.icc", kTweakEditInverse, 0, 129, 0, 0}, // a printer profile not made here
        {"Link.icc", kTweakEditInverse, 0, 129, 0, 0},
        {"Press.icc", kTweakEditForward, 0, 133, 2, 1},
        {"Press.icc", kTweakEditBoth, 0, 134, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " type " + std::to_string(c.editType) + " no selective " +
                     std::to_string(c.noSelective));
        boxes.clear();
        CCountingTweakDoc doc;
        CTweakFrame* frame = Open(doc, Icc(c.profile), c.editType, c.noSelective);
        ASSERT_NE(nullptr, frame);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(1, doc.GetEditorRefCount());
        CTweakEditor* editor = doc.AcquireEditor(false);
        ASSERT_NE(nullptr, editor);
        EXPECT_EQ(c.selective, editor->m_bSelectiveEdit);
        EXPECT_EQ(c.mode, editor->m_nEditMode);
        EXPECT_EQ(c.bar, editor->m_pBarLayout->GetSlot(0, false)->m_nResId);
        EXPECT_EQ(&EditorClosedCallback, editor->m_pfnClosed);
        EXPECT_EQ(&doc, editor->m_pClosedData);
        doc.ReleaseEditor();
        if (c.bar == 129) {
            EXPECT_EQ(c.selective == 1, ButtonEnabled(frame, ID_TWEAK_SELECTIVE_EDIT));
        }
        // The default picture of the preference folder is the one shown.
        ASSERT_NE(nullptr, frame->GetTweakDoc());
        EXPECT_EQ(prefs.path / "TweakImage.tif", fs::path(frame->GetTweakDoc()->GetFilename().utf8_string()));
        if (c.picture) {
            PumpEvents(std::chrono::milliseconds(200));
            EXPECT_FALSE(SaveWindowPng(frame, "tweakdoc_editor_default_picture").empty());
        }
        // Nothing edited: leaving asks nothing and deletes the editor once.
        EXPECT_TRUE(doc.PromptSaveOnLeave());
        EXPECT_EQ(0, doc.GetEditorRefCount());
        EXPECT_EQ(1, doc.deleted);
        EXPECT_TRUE(boxes.empty());
        PumpEvents();
    }
}

// Leaving with unsaved edits: Cancel keeps everything, Yes with the save
// dialog cancelled keeps everything, Yes with a name saves a profile lcms2
// reads and closes; No closes without saving.
TEST_F(ProofTweakDocGuiTest, LeavingWithEditsAsksYesNoCancel)
{
    EnginePrinterProfile(Icc("Press.icc"), CmsSignature::DevsTag);
    const fs::path saved = Icc("Edited Profile.icm");
    struct Dialog
    {
        int runs = 0;
        std::string folder, name, title;
        bool accept = false;
    } dialog;
    CFileDialog::SetRunHook([&](wxFileDialog& native, std::vector<std::string>& paths, int&) {
        ++dialog.runs;
        dialog.folder = native.GetDirectory().utf8_string();
        dialog.name = native.GetFilename().utf8_string();
        dialog.title = native.GetMessage().utf8_string();
        if (!dialog.accept)
            return int(IDCANCEL);
        paths = {(fs::path(dialog.folder) / dialog.name).string()};
        return int(IDOK);
    });

    CCountingTweakDoc doc;
    CTweakFrame* frame = Open(doc, Icc("Press.icc"), kTweakEditInverse);
    ASSERT_NE(nullptr, frame);
    CTweakDoc* tweak = frame->GetTweakDoc();
    ASSERT_TRUE(tweak->SetColorBalance(6.0, -4.0, 3));
    ASSERT_TRUE(frame->IsProfileModified());

    struct Step
    {
        int answer;
        bool accept;
        int result, dialogs, refs;
    };
    const Step steps[] = {
        {IDCANCEL, false, 0, 0, 1},
        {IDYES, false, 0, 1, 1}, // the save dialog cancelled
        {IDYES, true, 1, 2, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.answer);
        boxes.clear();
        answers = {s.answer};
        dialog.accept = s.accept;
        EXPECT_EQ(s.result, doc.PromptSaveAndCloseEditor(2348));
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("Save changes before leaving editor?", boxes[0].text);
        EXPECT_EQ(unsigned(MB_YESNOCANCEL), boxes[0].style & 0xF);
        EXPECT_EQ(s.dialogs, dialog.runs);
        EXPECT_EQ(s.refs, doc.GetEditorRefCount());
        if (s.refs) {
            CTweakEditor* editor = doc.AcquireEditor(false);
            ASSERT_NE(nullptr, editor);
            EXPECT_EQ(frame, editor->GetTweakFrame());
            doc.ReleaseEditor();
            EXPECT_FALSE(fs::exists(saved));
        }
    }
    EXPECT_EQ(icc.path.string(), dialog.folder);
    EXPECT_EQ("Edited Profile.icm", dialog.name);
    EXPECT_EQ("Save Profile", dialog.title);
    EXPECT_EQ(1, doc.deleted);
    cmsHPROFILE h = cmsOpenProfileFromFile(saved.c_str(), "r");
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(cmsSigOutputClass, cmsGetDeviceClass(h));
    EXPECT_EQ(cmsSigCmykData, cmsGetColorSpace(h));
    cmsCloseProfile(h);

    // No: closed, nothing saved.
    fs::remove(saved);
    frame = Open(doc, Icc("Press.icc"), kTweakEditInverse);
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(frame->GetTweakDoc()->SetColorBalance(-5.0, 3.0, 3));
    boxes.clear();
    answers = {IDNO};
    EXPECT_TRUE(doc.PromptSaveOnLeave());
    EXPECT_EQ(1u, boxes.size());
    EXPECT_EQ(2, dialog.runs);
    EXPECT_EQ(0, doc.GetEditorRefCount());
    EXPECT_EQ(2, doc.deleted);
    EXPECT_FALSE(fs::exists(saved));
}

// What the information page's hook is asked, and its answer to 203.
struct PageHookLog
{
    std::vector<int> codes;
    int keepOpen = 1;
};

int KeepOpenHook(int code, void*, void* data, void* answer)
{
    auto* log = static_cast<PageHookLog*>(data);
    log->codes.push_back(code);
    if (code != 203 || !log->keepOpen)
        return 0;
    *static_cast<int*>(answer) = 0;
    return 1;
}

// The editor's own Exit asks the host through the page hook: kept open
// while the hook says so; otherwise its frame goes, the closed callback
// drops the last reference and the editor is deleted once, and leaving
// afterwards asks nothing.
TEST_F(ProofTweakDocGuiTest, ExitFromTheEditorAsksThePageHookAndDeletesOnce)
{
    EnginePrinterProfile(Icc("Press.icc"), CmsSignature::DevsTag);
    CCountingTweakDoc doc;
    PageHookLog log;
    doc.m_pfnPageHook = KeepOpenHook;
    doc.m_pPageHookData = &log;
    CTweakFrame* frame = Open(doc, Icc("Press.icc"), kTweakEditInverse);
    ASSERT_NE(nullptr, frame);
    // File menu with the pointer, then up to its last entry (Exit) and Enter.
    auto exitFromMenu = [&] {
        int looks = 0;
        bool sent = false;
        wxTimer keys;
        keys.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (sent || ++looks < 10)
                return;
            sent = true;
            keys.Stop();
            wxUIActionSimulator sim;
            sim.Char(WXK_UP);
            sim.Char(WXK_RETURN);
        });
        keys.Start(20);
        wxMenuBar* bar = frame->GetMenuBar();
        ASSERT_NE(nullptr, bar);
        EXPECT_TRUE(PointerClick(bar, wxPoint(15, bar->GetClientSize().y / 2)));
        EXPECT_TRUE(WaitFor([&] { return sent; }));
        PumpEvents(std::chrono::milliseconds(100));
    };
    exitFromMenu();
    EXPECT_EQ(std::vector<int>{203}, log.codes);
    EXPECT_EQ(1, doc.GetEditorRefCount());
    EXPECT_EQ(0, doc.deleted);
    EXPECT_TRUE(frame->IsShown());

    log.keepOpen = 0;
    exitFromMenu();
    EXPECT_TRUE(WaitFor([&] { return doc.deleted == 1; }));
    EXPECT_EQ((std::vector<int>{203, 203}), log.codes);
    EXPECT_EQ(0, doc.GetEditorRefCount());
    EXPECT_EQ(nullptr, doc.AcquireEditor(false));
    PumpEvents();
    EXPECT_EQ(1, doc.deleted);
    EXPECT_TRUE(doc.PromptSaveOnLeave());
    EXPECT_TRUE(boxes.empty());
}

// A "TweakImage" that is no TIFF: the editor opens without a picture after
// one message naming the file.
TEST_F(ProofTweakDocGuiTest, PictureThatIsNoTiffOpensWithoutOne)
{
    EnginePrinterProfile(Icc("Press.icc"), CmsSignature::DevsTag);
    const fs::path junk = prefs.path / "Junk.tif";
    WriteWholeFile(junk, "this is not a picture");
    WriteProfileString(kPreferencesSection, "TweakImage", "Junk.tif");
    CCountingTweakDoc doc;
    CTweakFrame* frame = Open(doc, Icc("Press.icc"), kTweakEditInverse);
    ASSERT_NE(nullptr, frame);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Error: Failed opening tiff file, " + junk.string(), boxes[0].text);
    ASSERT_NE(nullptr, frame->GetTweakDoc());
    EXPECT_EQ(nullptr, frame->GetTweakDoc()->GetImage());
    EXPECT_TRUE(doc.PromptSaveOnLeave());
    EXPECT_EQ(1u, boxes.size());
    EXPECT_EQ(1, doc.deleted);
}

} // namespace
