// The editing workflow's document without windows: the editor's reference
// count, the preferences and the image path rule, the default picture, the
// chooser's test, the host query, and the host settings OpenEditor gives
// before it reads the profile.

#include "editor/EditorHostPrint.h"
#include "editor/ProofTweakDoc.h"
#include "editor/TweakBarLayout.h"
#include "editor/TweakFrame.h"

#include "core/wx/ColorDirectory.h"
#include "core/wx/Preferences.h"
#include "tests/editor/EditorFixtures.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/TweakDocTestShell.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <wx/fileconf.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace editortest;
using quarel::test::ScopedTempDir;

// An editor that tells when it goes, and may call back into the document
// while going, as the frame's destruction does.
struct Census
{
    int made = 0;
    int deleted = 0;
    bool failNext = false;
    CProofTweakDoc* reenter = nullptr;
};

class CCountedEditor : public CTweakEditor
{
public:
    explicit CCountedEditor(Census& census) : m_census(census) { ++m_census.made; }
    ~CCountedEditor() override
    {
        ++m_census.deleted;
        if (m_census.reenter)
            m_census.reenter->ReleaseEditor();
    }

private:
    Census& m_census;
};

class CCountingTweakDoc : public CProofTweakDoc
{
public:
    explicit CCountingTweakDoc(Census& census) : CProofTweakDoc(nullptr), m_census(census) {}

protected:
    CTweakEditor* MakeEditor() override
    {
        if (m_census.failNext) {
            m_census.failNext = false;
            return nullptr;
        }
        return new CCountedEditor(m_census);
    }

private:
    Census& m_census;
};

class ProofTweakDocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseProgramStrings();
        ASSERT_TRUE(OpenAppProfile("ProofTweakDocTest"));
        shell.preferenceFolder = wxString::FromUTF8(prefs.path.string());
    }
    void TearDown() override { CloseAppProfile(); }

    std::string Pref(const char* name) const { return (prefs.path / name).string(); }

    ScopedTempDir prefs{"tweakdoc-prefs"};
    CTweakTestShell shell;
};

enum class Op { Acquire, Create, Release };

TEST_F(ProofTweakDocTest, ReferenceCountCases)
{
    struct Step
    {
        Op op;
        bool gives; // a non-null editor back
        int count, made, deleted;
        bool failAllocation = false;
    };
    const Step steps[] = {
        {Op::Acquire, false, 0, 0, 0}, // nothing to take, nothing made
        {Op::Release, false, 0, 0, 0}, // at 0: nothing
        {Op::Create, false, 0, 0, 0, true}, // the allocation fails: like an existing editor
        {Op::Create, true, 1, 1, 0},
        {Op::Create, false, 1, 1, 0}, // one editor at a time
        {Op::Acquire, true, 2, 1, 0},
        {Op::Acquire, true, 3, 1, 0},
        {Op::Release, false, 2, 1, 0},
        {Op::Release, false, 1, 1, 0},
        {Op::Release, false, 0, 1, 1}, // the last reference deletes it
        {Op::Release, false, 0, 1, 1},
        {Op::Acquire, false, 0, 1, 1},
        {Op::Create, true, 1, 2, 1}, // a new one after the old has gone
        {Op::Release, false, 0, 2, 2},
    };
    Census census;
    CCountingTweakDoc doc(census);
    CTweakEditor* current = nullptr;
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        census.failNext = s.failAllocation;
        CTweakEditor* got = nullptr;
        switch (s.op) {
        case Op::Acquire: got = doc.AcquireEditor(false); break;
        case Op::Create: got = doc.AcquireEditor(true); break;
        case Op::Release: doc.ReleaseEditor(); break;
        }
        EXPECT_EQ(s.gives, got != nullptr);
        if (s.op == Op::Create && got)
            current = got;
        if (s.op == Op::Acquire && got) {
            EXPECT_EQ(current, got);
        }
        EXPECT_EQ(s.count, doc.GetEditorRefCount());
        EXPECT_EQ(s.made, census.made);
        EXPECT_EQ(s.deleted, census.deleted);
    }
    (void)current;
}

// The editor calls back into the document while it is being deleted (the
// frame's destruction ends in the closed callback): the count is at 0
// already and nothing happens twice.
TEST_F(ProofTweakDocTest, ReleaseFromInsideTheCloseDoesNothing)
{
    Census census;
    CCountingTweakDoc doc(census);
    census.reenter = &doc;
    ASSERT_NE(nullptr, doc.AcquireEditor(true));
    ASSERT_NE(nullptr, doc.AcquireEditor(false));
    doc.ReleaseEditor();
    EXPECT_EQ(0, census.deleted);
    doc.ReleaseEditor();
    EXPECT_EQ(1, census.deleted);
    EXPECT_EQ(0, doc.GetEditorRefCount());

    // The closed callback is the same release.
    ASSERT_NE(nullptr, doc.AcquireEditor(true));
    EXPECT_EQ(1, EditorClosedCallback(&doc));
    EXPECT_EQ(2, census.deleted);
    EXPECT_EQ(0, doc.GetEditorRefCount());
    EXPECT_EQ(1, EditorClosedCallback(&doc));
    EXPECT_EQ(2, census.deleted);
    EXPECT_EQ(0, doc.GetEditorRefCount());
}

TEST_F(ProofTweakDocTest, ImagePathCases)
{
    const std::string folder = prefs.path.string() + "/";
    struct Case
    {
        const char* stored; // null: no such preference
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, folder + "TweakImage.tif"},
        {"", folder + "TweakImage.tif"},
        {"Proof sheet.tif", folder + "Proof sheet.tif"},
        {"/srv/pictures/portrait.tif", "/srv/pictures/portrait.tif"},
        {"pictures/portrait.tif", "pictures/portrait.tif"},
    };
    CProofTweakDoc doc(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        if (c.stored)
            WriteProfileString(kPreferencesSection, "TweakImage", c.stored);
        else
            GetAppProfile()->DeleteEntry("/Preferences/TweakImage");
        EXPECT_EQ(c.expected, doc.GetImagePath().utf8_string());
    }

    // Without a shell the program's preference folder is asked.
    SetShell(nullptr);
    SetPreferencePathProvider([] { return wxString("/elsewhere/prefs/"); });
    GetAppProfile()->DeleteEntry("/Preferences/TweakImage");
    EXPECT_EQ("/elsewhere/prefs/TweakImage.tif", doc.GetImagePath().utf8_string());
    SetPreferencePathProvider(nullptr);
    SetShell(&shell);

    // The rule by itself: a folder without its '/' gets one.
    EXPECT_EQ("/p/TweakImage.tif", ResolveTweakImagePath("", "/p").utf8_string());
}

TEST_F(ProofTweakDocTest, ProfilePreferenceRoundTrip)
{
    const std::string profile = Pref("Press.icc");
    quarel::test::WriteWholeFile(profile, "not looked at here");
    struct Case
    {
        const char* stored; // null: no such preference
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {profile.c_str(), profile},
        {"/nowhere/Gone.icc", ""},           // a file that has gone: emptied
        {prefs.path.c_str(), ""},            // a folder is no profile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        if (c.stored)
            WriteProfileString(kPreferencesSection, "TweakProfile", wxString::FromUTF8(c.stored));
        else
            GetAppProfile()->DeleteEntry("/Preferences/TweakProfile");
        CProofTweakDoc doc(nullptr);
        doc.m_nEditType = kTweakEditBoth;
        EXPECT_TRUE(doc.LoadPreferences(false));
        EXPECT_EQ(c.expected, doc.GetProfilePath().utf8_string());
        EXPECT_EQ(kTweakEditInverse, doc.m_nEditType);
    }

    CProofTweakDoc doc(nullptr);
    doc.m_strProfilePath = wxString::FromUTF8(profile);
    EXPECT_TRUE(doc.SavePreferences());
    EXPECT_EQ(profile, GetProfileString(kPreferencesSection, "TweakProfile").utf8_string());
}

// What the default picture holds, read back through libtiff.
struct Picture
{
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 0, bits = 0, photometric = 0;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 3> At(std::uint32_t x, std::uint32_t y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
};

bool ReadPicture(const std::string& path, Picture& out)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return false;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out.height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &out.samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &out.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &out.photometric);
    bool ok = out.samples == 3 && out.bits == 8 && out.width > 0 && out.width <= 4096 && out.height <= 4096;
    if (ok) {
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
        for (std::uint32_t y = 0; y < out.height && ok; ++y)
            ok = TIFFReadScanline(tif, out.pixels.data() + static_cast<std::size_t>(y) * out.width * 3, y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

TEST_F(ProofTweakDocTest, DefaultPictureHoldsNeutralsSkinSaturatedRampsAndShadows)
{
    ASSERT_TRUE(ProvideDefaultTweakImage(prefs.path));
    Picture p;
    ASSERT_TRUE(ReadPicture(Pref("TweakImage.tif"), p));
    EXPECT_EQ(600u, p.width);
    EXPECT_EQ(420u, p.height);
    EXPECT_EQ(PHOTOMETRIC_RGB, p.photometric);
    // A copy to look at.
    std::error_code ec;
    std::filesystem::copy_file(Pref("TweakImage.tif"), quarel::test::OutputDir() / "default-tweak-image.tif",
                               std::filesystem::copy_options::overwrite_existing, ec);

    // Neutrals: black to white, grey all the way.
    for (std::uint32_t y : {10u, 45u})
        for (std::uint32_t x = 0; x < p.width; x += 7) {
            const auto c = p.At(x, y);
            EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]) << x << "," << y;
        }
    EXPECT_EQ(0, p.At(0, 10)[0]);
    EXPECT_EQ(255, p.At(p.width - 1, 10)[0]);

    // Saturated ramps: white, the full primary or secondary in the middle,
    // black at the end.
    const std::array<std::uint8_t, 3> full[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                                 {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    for (int band = 0; band < 6; ++band) {
        const std::uint32_t y = 75 + 30 * band;
        EXPECT_EQ((std::array<std::uint8_t, 3>{255, 255, 255}), p.At(0, y)) << band;
        const auto mid = p.At(p.width / 2, y);
        for (int s = 0; s < 3; ++s)
            EXPECT_NEAR(full[band][s], mid[s], 2) << band;
        EXPECT_EQ((std::array<std::uint8_t, 3>{0, 0, 0}), p.At(p.width - 1, y)) << band;
    }

    // Skin tones: eight of them, red over green over blue, fair to deep.
    int lastSum = 1000;
    for (int tone = 0; tone < 8; ++tone) {
        const auto c = p.At(static_cast<std::uint32_t>(tone * 75 + 37), 285);
        EXPECT_GT(c[0], c[1]) << tone;
        EXPECT_GT(c[1], c[2]) << tone;
        const int sum = c[0] + c[1] + c[2];
        EXPECT_LT(sum, lastSum) << tone;
        lastSum = sum;
    }

    // Deep shadows: nothing above 48 in the whole band, neutral ramp from 0.
    std::uint8_t darkest = 255, lightest = 0;
    for (std::uint32_t y = 330; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (std::uint8_t v : p.At(x, y)) {
                darkest = std::min(darkest, v);
                lightest = std::max(lightest, v);
            }
    EXPECT_EQ(0, darkest);
    EXPECT_LE(lightest, 48);
    EXPECT_GE(lightest, 36);
}

TEST_F(ProofTweakDocTest, DefaultPictureNeverReplacesTheUsersFile)
{
    const std::string mine = Pref("TweakImage.tif");
    quarel::test::WriteWholeFile(mine, "the user's own picture");
    EXPECT_TRUE(ProvideDefaultTweakImage(prefs.path));
    EXPECT_EQ("the user's own picture", quarel::test::ReadWholeFile(mine));

    // A folder that is not there gets nothing.
    EXPECT_FALSE(ProvideDefaultTweakImage(prefs.path / "missing"));
    EXPECT_FALSE(std::filesystem::exists(prefs.path / "missing"));

    // Only the picture is left behind, nothing half written.
    std::filesystem::remove(mine);
    ASSERT_TRUE(ProvideDefaultTweakImage(prefs.path));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(prefs.path)) {
        EXPECT_EQ("TweakImage.tif", entry.path().filename().string());
        ++files;
    }
    EXPECT_EQ(1, files);
}

// The first load of the session's preferences puts the picture into the
// preference folder; later loads leave the folder alone.
TEST_F(ProofTweakDocTest, FirstLoadProvidesThePicture)
{
    CProofTweakDoc doc(nullptr);
    EXPECT_TRUE(doc.LoadPreferences(false));
    EXPECT_FALSE(std::filesystem::exists(Pref("TweakImage.tif")));
    EXPECT_TRUE(doc.LoadPreferences(true));
    Picture p;
    EXPECT_TRUE(ReadPicture(Pref("TweakImage.tif"), p));
    EXPECT_EQ(Pref("TweakImage.tif"), doc.GetImagePath().utf8_string());
}

TEST_F(ProofTweakDocTest, ChooserListsPrinterProfilesAndLinks)
{
    struct Case
    {
        std::uint32_t cls;
        int listed;
    };
    const Case cases[] = {{CmsSig("prtr"), 1}, {CmsSig("link"), 1}, {CmsSig("mntr"), 0}, {CmsSig("scnr"), 0},
                          {CmsSig("spac"), 0}, {CmsSig("abst"), 0}, {CmsSig("nmcl"), 0}};
    for (const Case& c : cases) {
        IccProfileHeader header{};
        header.deviceClass = c.cls;
        EXPECT_EQ(c.listed, EditableProfileFilter("x.icc", nullptr, &header, 0) != 0) << c.cls;
    }
    EXPECT_EQ(0, EditableProfileFilter("x.icc", nullptr, nullptr, 0));
}

struct HookCall
{
    int calls = 0;
    int code = 0;
    void* argument = nullptr;
    int result = 0;  // what the hook returns
    int written = 0; // what it answers
};

int PageHook(int code, void* argument, void* data, void* answer)
{
    auto* h = static_cast<HookCall*>(data);
    ++h->calls;
    h->code = code;
    h->argument = argument;
    if (h->result)
        *static_cast<int*>(answer) = h->written;
    return h->result;
}

TEST_F(ProofTweakDocTest, HostQueryGoesToThePageHook)
{
    CProofTweakDoc doc(nullptr);
    int arg = 7;
    int answer = 1;
    // Without a hook: not answered.
    EXPECT_EQ(0, HostQueryCallback(203, &arg, &doc, &answer));
    EXPECT_EQ(0, HostQueryCallback(203, &arg, nullptr, &answer));
    EXPECT_EQ(1, answer);

    HookCall hook;
    doc.m_pfnPageHook = PageHook;
    doc.m_pPageHookData = &hook;
    struct Case
    {
        int code, hookResult, written;
        int expected, expectedAnswer;
    };
    const Case cases[] = {
        {203, 1, 0, 1, 0}, // kept open: the hook answered 0
        {204, 1, 1, 1, 1},
        {207, 0, 0, 0, 1}, // the hook declines: the editor's default stays
        {206, 0, 0, 0, 1},
        {208, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        answer = 1;
        hook.result = c.hookResult;
        hook.written = c.written;
        const int before = hook.calls;
        EXPECT_EQ(c.expected, HostQueryCallback(c.code, &arg, &doc, &answer)) << c.code;
        EXPECT_EQ(c.expectedAnswer, answer) << c.code;
        EXPECT_EQ(before + 1, hook.calls);
        EXPECT_EQ(c.code, hook.code);
        EXPECT_EQ(&arg, hook.argument);
    }
}

// OpenEditor fills every host setting before it reads the profile: a
// profile that cannot be read shows the busy message and leaves the
// editor, with its settings and the first reference, to the caller.
TEST_F(ProofTweakDocTest, HostSettingsByEditTypeBeforeTheProfileIsRead)
{
    shell.displayProfile = "/profiles/Display.icc";
    shell.labProfile = "/profiles/Lab.icc";
    WriteProfileString(kPreferencesSection, "TweakImage", "Portrait.tif");
    wxString icmFolder;
    GetIcmDirectory(icmFolder);
    struct Case
    {
        int editType;
        int noSelective;
        int bar, mode;
        std::uint32_t flags;
        int selective;
    };
    const Case cases[] = {
        {kTweakEditInverse, 1, 129, 0, 0x1003, 0},
        {kTweakEditForward, 0, 133, 2, 0, 1},
        {kTweakEditBoth, 0, 134, 1, 0x2004, 1},
        {kTweakEditBoth, 1, 134, 1, 0x2004, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editType);
        CaughtBoxes boxes;
        CProofTweakDoc doc(nullptr);
        doc.m_strProfilePath = wxString::FromUTF8(Pref("Gone.icc"));
        doc.m_nEditType = c.editType;
        doc.m_bNoSelectiveEdit = c.noSelective;
        EXPECT_EQ(0, doc.OpenEditor());
        ASSERT_EQ(1u, boxes.texts.size());
        EXPECT_EQ("The profile you have selected cannot be edited at this time\n"
                  "because it is busy or being used by another application.",
                  boxes.texts[0]);
        EXPECT_EQ(1, doc.GetEditorRefCount());
        CTweakEditor* e = doc.AcquireEditor(false);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(Pref("Portrait.tif"), e->m_strImagePath.utf8_string());
        EXPECT_EQ(doc.m_strProfilePath, e->m_strProfilePath);
        EXPECT_EQ("/profiles/Display.icc", e->m_strMonitorProfile);
        EXPECT_EQ("/profiles/Lab.icc", e->m_strLabProfile);
        EXPECT_EQ(&HostPrintCallback, e->m_pfnPrint);
        EXPECT_EQ(nullptr, e->m_pPrintData);
        EXPECT_EQ(icmFolder, e->m_strProfileFolder);
        EXPECT_EQ(&HostQueryCallback, e->m_pfnQuery);
        EXPECT_EQ(&doc, e->m_pQueryData);
        EXPECT_EQ(c.mode, e->m_nEditMode);
        EXPECT_EQ(c.flags, e->m_nEditFlags);
        EXPECT_EQ(129, e->m_nFrameResId);
        EXPECT_EQ(115, e->m_nIconResId);
        ASSERT_NE(nullptr, e->m_pBarLayout->GetSlot(0, false));
        EXPECT_EQ(c.bar, e->m_pBarLayout->GetSlot(0, false)->m_nResId);
        ASSERT_NE(nullptr, e->m_pBarLayout->GetSlot(1, false));
        EXPECT_EQ(132, e->m_pBarLayout->GetSlot(1, false)->m_nResId);
        EXPECT_EQ(2, e->m_nViewCaption);
        EXPECT_EQ(2, e->m_nStatusPaneCount);
        EXPECT_EQ(0, e->m_anStatusPanes[0]);
        EXPECT_EQ(ID_TWEAK_ZOOM_PANE, e->m_anStatusPanes[1]);
        EXPECT_EQ(1, e->m_bAllowLinkProfiles);
        EXPECT_EQ(c.selective, e->m_bSelectiveEdit);
        // The closed callback comes only with a profile that was read.
        EXPECT_EQ(nullptr, e->m_pfnClosed);

        // An editor exists: a second open says nothing and takes nothing.
        EXPECT_EQ(0, doc.OpenEditor());
        EXPECT_EQ(1u, boxes.texts.size());
        EXPECT_EQ(2, doc.GetEditorRefCount());
        doc.ReleaseEditor();
        doc.ReleaseEditor();
        EXPECT_EQ(0, doc.GetEditorRefCount());
        EXPECT_EQ(nullptr, doc.AcquireEditor(false));
    }

    // Nothing chosen: nothing made.
    CProofTweakDoc doc(nullptr);
    EXPECT_EQ(0, doc.OpenEditor());
    EXPECT_EQ(0, doc.GetEditorRefCount());
}

// Leaving with no editor asks nothing and agrees; with an editor that has no
// edits (no window) it closes without asking.
TEST_F(ProofTweakDocTest, LeavingWithoutEditsAsksNothing)
{
    CaughtBoxes boxes;
    Census census;
    CCountingTweakDoc doc(census);
    EXPECT_TRUE(doc.PromptSaveOnLeave());
    EXPECT_TRUE(doc.SaveModified());
    ASSERT_NE(nullptr, doc.AcquireEditor(true));
    EXPECT_EQ(1, doc.PromptSaveAndCloseEditor(2348));
    EXPECT_EQ(0, doc.GetEditorRefCount());
    EXPECT_EQ(1, census.deleted);
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
