/*
 * Drives a real editor window from Google Test. SetUp prepares the resources, the settings and the
 * message box hook and fills image and profile; a test then calls Open, which builds the editor on
 * them and returns its shown frame, or null. Text and TypeInto read and fill a dialog's controls
 * by id, FreePoint finds a spot to click in the picture, and boxes gathers the messages raised
 * meanwhile. The profile makers write into the program's own test folder and return an empty path
 * when writing fails. TearDown destroys the editor and then removes the hook.
 */
#pragma once
// A small host for the editor's dialog tests: the editor in mode 0, opened
// as the editing workflow opens it, on the 33-grid CMYK profile (or another
// profile) with a picture; message boxes caught; settings of the test's own.

#include "bench/EditorBenchProfile.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakView.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorHost.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace editortest {

// What a dialog's control shows: an edit's value, another control's label.
inline wxString Text(wxWindow* dialog, int id)
{
    wxWindow* w = quarel::test::FindById(dialog, id);
    // A text control keeps its content as its value, not its label, so it is tried first. The cast
    // of a null window gives null too, so an id that isn't found ends as "(none)".
    if (auto* edit = dynamic_cast<wxTextCtrl*>(w))
        return edit->GetValue();
    return w ? w->GetLabel() : wxString("(none)");
}

// Clicks into the edit, selects its text and types over it.
inline void TypeInto(wxWindow* dialog, int id, const wxString& text)
{
    using quarel::test::PumpEvents;
    wxWindow* edit = quarel::test::FindById(dialog, id);
    // A failed ASSERT leaves only this helper, not the calling test, which goes on unless it
    // checks HasFatalFailure itself.
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(quarel::test::PointerClick(edit));
    // Lets the click's focus change be handled before Ctrl+A, which goes to whatever has the
    // focus; the next pump does the same for the selection, so that the typing replaces it.
    PumpEvents(std::chrono::milliseconds(30));
    wxUIActionSimulator sim;
    sim.Char('a', wxMOD_CONTROL);
    PumpEvents(std::chrono::milliseconds(30));
    ASSERT_TRUE(quarel::test::TypeKeys(text));
    PumpEvents(std::chrono::milliseconds(30));
}

// TEST_F needs a default constructor, so a suite derives from this class and supplies one that
// passes its settings name.
class EditorDialogHost : public ::testing::Test
{
protected:
    explicit EditorDialogHost(const char* settingsName) : m_settingsName(settingsName) {}

    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        ASSERT_TRUE(OpenAppProfile(m_settingsName));
        // Answers each box with OK, so no modal box stops the test. The lambda holds this, so the
        // hook must be gone before the fixture is.
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text.ToStdString(wxConvUTF8));
            return int(IDOK);
        });
        image = fs::temp_directory_path() / "photo.tif";
        ASSERT_TRUE(EnsureWindowTestImage(image));
        profile = Cmyk33Profile();
        ASSERT_FALSE(profile.empty());
    }

    void TearDown() override
    {
        // Runs even when an ASSERT in SetUp failed; editor is then still null, and resetting it
        // does nothing.
        CloseHost(editor);
    }

    static fs::path Cmyk33Profile()
    {
        // Made once per process: later calls get the same path, or the same empty one if writing
        // failed.
        static const fs::path path = [] {
            const fs::path p = TestDir("dialog-host") / "cmyk33.icc";
            return fs::exists(p) || benchprofile::WriteCmyk33Profile(p) ? p : fs::path();
        }();
        return path;
    }

    // A printer profile of 5 to 8 inks without colourant names: the first
    // four behave as CMYK, the others darken a little.
    static fs::path MultiInkProfile(int inks)
    {
        const fs::path p = TestDir("dialog-host") / ("inks" + std::to_string(inks) + ".icc");
        if (fs::exists(p))
            return p;
        // Static because the samplers go to lcms as plain function pointers and so can't capture;
        // each call sets it before its tables are sampled.
        static int channels = 0;
        channels = inks;
        auto toLab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> int {
            double d[8] = {};
            for (int k = 0; k < channels; ++k)
                d[k] = in[k] / 65535.0;
            double extra = 0;
            for (int k = 4; k < channels; ++k)
                extra += d[k];
            // Paper is L 95, full CMY 95 - 60 = 35, full K on top 35 * 0.2 = 7. Each full extra
            // ink takes off 5 more, so four of them would give -13, clamped to 0.
            const double l = std::clamp((95 - 60 * (d[0] + d[1] + d[2]) / 3) * (1 - 0.8 * d[3]) - 5 * extra, 0.0, 100.0);
            // ICC version 2 Lab encoding, matching the profile version set below: L 100 is 65280,
            // and a or b of 0 is 128 * 256 = 32768.
            out[0] = cmsUInt16Number(std::lround(l * 652.8));
            out[1] = cmsUInt16Number(std::lround((128 + 40 * (d[1] - d[0])) * 256));
            out[2] = cmsUInt16Number(std::lround((128 + 40 * (d[2] - d[1])) * 256));
            return 1;
        };
        auto toInks = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> int {
            // Uses lightness alone: L 65 gives (95 - 65) / 60 = 0.5, so C, M and Y are 0.5, K is
            // 0.25 and the extra inks stay at 0.
            const double ink = std::clamp((95 - in[0] / 652.8) / 60, 0.0, 1.0);
            for (int k = 0; k < channels; ++k)
                out[k] = cmsUInt16Number(std::lround((k < 3 ? ink : k == 3 ? ink * ink : 0.0) * 65535));
            return 1;
        };
        const cmsColorSpaceSignature spaces[] = {cmsSig5colorData, cmsSig6colorData, cmsSig7colorData,
                                                 cmsSig8colorData};
        cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
        cmsSetProfileVersion(h, 2.1);
        cmsSetDeviceClass(h, cmsSigOutputClass);
        cmsSetColorSpace(h, spaces[std::clamp(inks, 5, 8) - 5]);
        cmsSetPCS(h, cmsSigLabData);
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(mlu, "en", "US", ("Inks " + std::to_string(inks)).c_str());
        cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
        cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
        const cmsTagSignature forward[] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
        const cmsTagSignature inverse[] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
        for (int i = 0; i < 3; ++i) {
            cmsPipeline* a = cmsPipelineAlloc(nullptr, cmsUInt32Number(inks), 3);
            // Three nodes per ink: eight inks make 3^8 = 6561 nodes.
            cmsStage* ca = cmsStageAllocCLut16bit(nullptr, 3, cmsUInt32Number(inks), 3, nullptr);
            cmsStageSampleCLut16bit(ca, toLab, nullptr, 0);
            // The pipeline takes over the stage and frees it with itself. cmsWriteTag keeps its
            // own copy, so the pipeline can go straight after.
            cmsPipelineInsertStage(a, cmsAT_END, ca);
            cmsWriteTag(h, forward[i], a);
            cmsPipelineFree(a);
            cmsPipeline* b = cmsPipelineAlloc(nullptr, 3, cmsUInt32Number(inks));
            cmsStage* cb = cmsStageAllocCLut16bit(nullptr, 9, 3, cmsUInt32Number(inks), nullptr);
            cmsStageSampleCLut16bit(cb, toInks, nullptr, 0);
            cmsPipelineInsertStage(b, cmsAT_END, cb);
            cmsWriteTag(h, inverse[i], b);
            cmsPipelineFree(b);
        }
        const bool saved = cmsSaveProfileToFile(h, p.string().c_str());
        cmsCloseProfile(h);
        return saved ? p : fs::path();
    }

    // The editor on the profile and the picture, its frame on the screen.
    CTweakFrame* Open(const fs::path& withProfile = {}, const fs::path& withImage = {})
    {
        // A second call replaces the editor, so a frame from an earlier call must no longer be
        // used.
        editor = std::make_unique<CTweakEditor>();
        CTweakEditor& e = *editor;
        SetHostBasics(e, withImage.empty() ? image : withImage, withProfile.empty() ? profile : withProfile);
        e.m_pfnQuery = [](int, void*, void*, void*) { return 0; };
        e.m_nIconResId = 115;
        e.m_nViewCaption = 2;
        const int panes[2] = {0, ID_TWEAK_ZOOM_PANE};
        e.SetStatusPanes(2, panes);
        e.m_bAllowLinkProfiles = 1;
        return OpenShownFrame(e);
    }

    // A point of the view's image on the screen that no other window
    // covers, and the image pixel under it; which picks one of a few.
    static bool FreePoint(CTweakView* view, wxPoint* screen, wxPoint* pixel, int which = 0)
    {
        wxWindow* canvas = view->GetCanvas();
        const wxSize size = canvas->GetClientSize();
        int found = 0;
        // Tries the quarter points with the middle last in each direction: on a 400 x 300 canvas
        // (100, 75), (300, 75), (200, 75) and so on, the centre coming ninth.
        for (int fy : {1, 3, 2})
            for (int fx : {1, 3, 2}) {
                wxPoint at(size.x * fx / 4, size.y * fy / 4);
                const wxPoint s = canvas->ClientToScreen(at);
                // The count rises only for points that are uncovered and inside the image, so
                // which = 1 returns the second usable one. The screen position is taken beforehand
                // because ClientToImage turns at into the image pixel.
                if (wxFindWindowAtPoint(s) != canvas || !view->ClientToImage(at) || found++ < which)
                    continue;
                *screen = s;
                *pixel = at;
                return true;
            }
        // Fewer than which + 1 usable points: screen and pixel are left unwritten.
        return false;
    }

    fs::path image;
    fs::path profile;
    std::unique_ptr<CTweakEditor> editor;
    std::vector<std::string> boxes;

private:
    // Only the pointer is kept, so the string must last until SetUp has used it; a literal does.
    const char* m_settingsName;
};

} // namespace editortest
