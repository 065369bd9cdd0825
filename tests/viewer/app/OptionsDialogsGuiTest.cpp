// The default-profiles and preferences dialogs, opened from the menu with
// the pointer.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "controls/TComboBox.h"
#include "core/wx/Preferences.h"
#include "viewer/app/DlgDefaultProfiles.h"
#include "viewer/app/DlgPreferences.h"
#include "viewer/app/PageGamutInspector.h"
#include "viewer/app/PageImageInspector.h"

#include <lcms2.h>
#include <wx/choice.h>
#include <wx/xrc/xmlres.h>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

// Runs act inside the modal dialog the menu item opens, then ends it with
// button (wxID_OK or wxID_CANCEL) clicked by the pointer.
template <class Dialog>
void WithMenuDialog(ScopedViewer& viewer, int item, std::function<void(Dialog&)> act, int button, bool& ran)
{
    ran = false;
    // Looks for the dialog from whichever event loop runs; once it is up,
    // acts in it and clicks the button until the dialog has gone.
    bool closed = false;
    CDialogWatch inside([&] {
        Dialog* dialog = ShownWindow<Dialog>();
        if (!dialog) {
            closed = ran;
            return closed;
        }
        if (!ran) {
            ran = true;
            act(*dialog);
        }
        quarel::test::PointerClick(dialog->FindWindow(button));
        return false;
    });
    ASSERT_TRUE(ChooseMenuItem(viewer.Frame(), 0, item));
    // The dialog reads the profiles it lists: work of this process, which a
    // loaded machine stretches.
    ASSERT_TRUE(quarel::test::WaitForWork([&] { return closed; }, 10000ms));
    quarel::test::PumpEvents(100ms);
}

} // namespace

TEST(OptionsDialogs, PreferencesNotifyOnlyWhatChangedRotationFirst)
{
    FreshFolders("prefs");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CPageGamutInspector* gamut = viewer.Frame()->GetInspectorHost()->GetGamutPage();
    gamut->ClearCalls();
    bool ran = false;
    // A first run shows "Medium" and "2D"; OK without a change tells nobody.
    WithMenuDialog<CDlgPreferences>(
        viewer, kMenuPreferences,
        [](CDlgPreferences& d) {
            EXPECT_EQ("Medium", Text(XRCCTRL(d, "IDC_MODEL_DETAIL", wxChoice)->GetStringSelection()));
            EXPECT_EQ("2D", Text(XRCCTRL(d, "IDC_ROTATION", wxChoice)->GetStringSelection()));
            EXPECT_EQ("Quarel Solidscope Preferences", Text(d.GetTitle()));
            EXPECT_FALSE(quarel::test::SaveWindowPng(&d, "viewer-preferences").empty());
        },
        wxID_OK, ran);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(gamut->GetCalls().empty());
    // Cancel keeps both values whatever was chosen.
    const auto highAndSpecial = [](CDlgPreferences& d) {
        XRCCTRL(d, "IDC_MODEL_DETAIL", wxChoice)->SetSelection(2);
        XRCCTRL(d, "IDC_ROTATION", wxChoice)->SetSelection(1);
    };
    WithMenuDialog<CDlgPreferences>(viewer, kMenuPreferences, highAndSpecial, wxID_CANCEL, ran);
    EXPECT_EQ(1, viewer->m_modelDetail);
    EXPECT_EQ(0, viewer->m_rotationMethod);
    EXPECT_TRUE(gamut->GetCalls().empty());
    WithMenuDialog<CDlgPreferences>(viewer, kMenuPreferences, highAndSpecial, wxID_OK, ran);
    EXPECT_EQ(2, viewer->m_modelDetail);
    EXPECT_EQ(1, viewer->m_rotationMethod);
    EXPECT_EQ((std::vector<std::string>{"ApplyRotationMethod", "ApplyModelDetail"}), gamut->GetCalls());
}

TEST(OptionsDialogs, DefaultProfilesListOutsideProfileAndRestoreOnFailure)
{
    const fs::path root = FreshFolders("defprof");
    // An RGB profile outside the (empty) colour folder.
    const fs::path elsewhere = root / "elsewhere" / "mine.icc";
    fs::create_directories(elsewhere.parent_path());
    {
        cmsHPROFILE h = cmsCreate_sRGBProfile();
        cmsMLU* d = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(d, "en", "US", "My own RGB");
        cmsWriteTag(h, cmsSigProfileDescriptionTag, d);
        cmsMLUfree(d);
        ASSERT_TRUE(cmsSaveProfileToFile(h, elsewhere.c_str()));
        cmsCloseProfile(h);
    }
    const fs::path colourFolder = root / "colour";
    fs::create_directories(colourFolder);
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    WriteProfileString("Preferences", "ICMDirectory", wxString::FromUTF8(colourFolder.string()));
    const wxString cmykBefore = viewer->m_defCMYKProfile, labBefore = viewer->m_defLabProfile;
    viewer->m_defRGBProfile = wxString::FromUTF8(elsewhere.string());
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    host->GetGamutPage()->ClearCalls();
    bool ran = false;
    WithMenuDialog<CDlgDefaultProfiles>(
        viewer, kMenuDefaultProfiles,
        [&](CDlgDefaultProfiles& d) {
            EXPECT_EQ("Default Profiles", Text(d.GetTitle()));
            CTComboBox* rgb = d.GetList(0);
            ASSERT_EQ(1u, rgb->GetCount());
            EXPECT_EQ("My own RGB", Text(rgb->GetStringSelection()));
            EXPECT_EQ(elsewhere.string(), Text(rgb->GetSelectedTag()));
            EXPECT_EQ(cmykBefore, d.GetList(1)->GetSelectedTag());
            EXPECT_FALSE(quarel::test::SaveWindowPng(&d, "viewer-default-profiles").empty());
        },
        wxID_OK, ran);
    ASSERT_TRUE(ran);
    EXPECT_EQ(wxString::FromUTF8(elsewhere.string()), viewer->m_defRGBProfile);
    EXPECT_EQ((std::vector<std::string>{"DefaultProfilesChanged"}), host->GetGamutPage()->GetCalls());
    // The image page, never shown, builds that state when first shown.
    EXPECT_FALSE(host->GetImagePage()->HasPageWindow());
    // A choice that does not open: message 6017 and the previous profiles.
    const fs::path broken = root / "elsewhere" / "broken.icc";
    fs::copy_file(elsewhere, broken);
    viewer->m_defCMYKProfile = wxString::FromUTF8(broken.string());
    fs::resize_file(broken, 100);
    MessageAnswers answers;
    WithMenuDialog<CDlgDefaultProfiles>(viewer, kMenuDefaultProfiles, [](CDlgDefaultProfiles&) {}, wxID_OK, ran);
    ASSERT_EQ(1u, answers.texts.size());
    EXPECT_EQ("Some of the selected profiles are invalid; Quarel Solidscope cannot use the selected profiles.",
              answers.texts[0]);
    EXPECT_EQ(wxString::FromUTF8(broken.string()), viewer->m_defCMYKProfile);
    EXPECT_EQ(labBefore, viewer->m_defLabProfile);
}
