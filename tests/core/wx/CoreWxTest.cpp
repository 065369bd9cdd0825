/*
 * Exercises the wx layer's message texts, settings files, path helpers and packed pictures through
 * their public calls. Message cases load a small string table and install a hook that records a
 * box and answers for the user. Settings cases point the XDG folders at a fresh temporary
 * directory before a profile is opened, then close and reopen it so that values have to come from
 * the file. The table, hook, path provider, filter language and resource module are shared by the
 * whole process, so a case that depends on one sets it first.
 */
#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"
#include "core/wx/Messages.h"
#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "core/GzipResource.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

using namespace quarel::test;

namespace {

// Each entry is an id, a tab and the text. The "\\n" in 2202 is a backslash and an n, which the
// loader has to turn into a line break, and 1005 ends in CR LF. The last two lines are malformed
// on purpose. Ids 4242 and 10682 must stay absent, because cases use them as missing strings.
const char kTable[] = "116\tQuarelPROFILER\n"
                      "2062\tCan't find the startup application: %s\n"
                      "1005\tItem five\r\n"
                      "2202\tWarning!\\nReturning home.\n"
                      "10680\tTiff Files (*.tif)\n"
                      "10683\tAll Files\n"
                      "2499\t Modified\n"
                      "2500\t%s (%d)\n"
                      "bad line without tab\n"
                      "99999999\ttoo big\n";

// One recorded call of the message box hook. The owner is kept only to compare its address.
struct Shown
{
    wxString text, caption;
    unsigned style = 0;
    wxWindow* owner = nullptr;
};

// Turns message boxes into entries of `shown`, in call order, so a case can check text, caption,
// style and owner without a user.
class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The "- 1" leaves the literal's closing NUL out of the table text.
        SetStringTableText(kTable, sizeof kTable - 1);
        SetMessageBoxHook([this](const wxString& t, const wxString& c, unsigned s, wxWindow* o) {
            shown.push_back({t, c, s, o});
            return answer;
        });
    }
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override { SetMessageBoxHook(nullptr); }
    std::vector<Shown> shown;
    // The button the hook reports as pressed; a case sets it before the call that shows the box.
    int answer = IDOK;
};

} // namespace

TEST_F(MessagesTest, StringTableParsesIdsEscapesAndCrLf)
{
    EXPECT_EQ(LoadStringResource(116), "QuarelPROFILER");
    EXPECT_EQ(LoadStringResource(1005), "Item five");
    EXPECT_EQ(LoadStringResource(2202), "Warning!\nReturning home.");
    // Starts non-empty to prove that a failed lookup clears the caller's string.
    wxString s = "x";
    EXPECT_FALSE(LoadStringResource(4242, s));
    EXPECT_TRUE(s.empty());
}

TEST_F(MessagesTest, WarningBoxShowsTableTextWithProductCaption)
{
    wxFrame frame(nullptr, wxID_ANY, "owner");
    answer = IDOK;
    EXPECT_EQ(AppWarningBox(&frame, 2062, "gamma.exe"), IDOK);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Can't find the startup application: gamma.exe");
    EXPECT_EQ(shown[0].caption, "QuarelPROFILER");
    EXPECT_EQ(shown[0].style, MB_ICONWARNING | MB_OK);
    EXPECT_EQ(shown[0].owner, &frame);

    // A different answer from the first box shows that the pressed button is passed through and
    // not fixed at IDOK.
    answer = IDNO;
    EXPECT_EQ(AppMessageBox(nullptr, MB_YESNO | MB_ICONQUESTION, 2202), IDNO);
    EXPECT_EQ(shown[1].text, "Warning!\nReturning home.");
    EXPECT_EQ(shown[1].owner, nullptr);
    EXPECT_EQ(shown[1].style, MB_YESNO | MB_ICONQUESTION);

    // A missing string still shows a (blank) box.
    AppWarningBox(nullptr, 4242);
    EXPECT_TRUE(shown[2].text.empty());
    EXPECT_EQ(shown[2].caption, "QuarelPROFILER");
}

TEST_F(MessagesTest, LongTextsAreCutAtTheBuffer)
{
    // Must stay longer than the message buffer, or nothing is cut. The expected length is one
    // below the buffer size.
    const std::string big(3000, 'a');
    AppWarningBoxText(nullptr, "%s", big.c_str());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.length(), kMessageBufferSize - 1);
    ShowMessageText("%d-%s", 7, "x");
    EXPECT_EQ(shown[1].text, "7-x");
    EXPECT_EQ(shown[1].caption, "QuarelPROFILER");
}

TEST_F(MessagesTest, ProductFormatsAndIdOrText)
{
    // The text goes through printf-style formatting: %s takes the product name and %% shrinks to a
    // single percent sign.
    EXPECT_EQ(FormatProductText("Run %s now, 100%%"), "Run QuarelPROFILER now, 100%");
    EXPECT_EQ(StringFromIdOrText(TextOrId(116u)), "QuarelPROFILER");
    EXPECT_EQ(StringFromIdOrText(TextOrId("plain")), "plain");
}

TEST_F(MessagesTest, DialogItemTextsAndBoldMarker)
{
    wxFrame frame(nullptr, wxID_ANY, "f");
    auto* item = new wxStaticText(&frame, 1005, "old");
    // String id 0 means "use the control's own id", so control 1005 receives string 1005.
    SetDlgItemTextId(&frame, 1005, 0);
    EXPECT_EQ(item->GetLabel(), "Item five");
    MarkDlgItemBold(&frame, 1005, nullptr);
    // The marker is put in front on each call without looking for an earlier one, hence two of
    // them in the label.
    MarkDlgItemBold(&frame, 1005, nullptr);
    EXPECT_EQ(item->GetLabel(), "<b><b>Item five");
}

TEST_F(MessagesTest, FileFiltersBuiltInAndLocalised)
{
    wxString f;
    EXPECT_TRUE(AppendTiffFilter(f));
    EXPECT_TRUE(AppendAllFilesFilter(f));
    EndFilter(f);
    // An entry is "name|pattern|", and EndFilter adds one more bar, which gives the double bar at
    // the end.
    EXPECT_EQ(f, "Tiff file (*.tif)|*.tif; *.tiff|All Files (*.*)|*.*||");
    // The wx form drops the closing bars and the blank after the semicolon.
    EXPECT_EQ(ToWxWildcard(f), "Tiff file (*.tif)|*.tif;*.tiff|All Files (*.*)|*.*");
    SetLocalizedFilterNames(true);
    wxString g;
    EXPECT_TRUE(AppendTiffFilter(g));
    EXPECT_FALSE(AppendIcmFilter(g)); // 10682 is not in this table
    // The switch outlives the case, so it is turned back before later cases build filters.
    SetLocalizedFilterNames(false);
    // With string 10682 missing the name stays empty, but its pattern is still appended, which
    // keeps names and patterns in pairs.
    EXPECT_EQ(g, "Tiff Files (*.tif)|*.tif; *.tiff||*.icm; *.icc|");
    wxString h;
    EXPECT_FALSE(AppendFilterFromId(h, 4242, "*.x"));
    EXPECT_EQ(h, "|*.x|");
}

// Gives each case an empty configuration folder. The variable has to be set before OpenAppProfile,
// since the file's location follows from it.
class PrefsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = MakeTempDir("corewx-prefs");
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        SetStringTableText(kTable, sizeof kTable - 1);
    }
    void TearDown() override
    {
        // Also runs after cases that have closed the profile themselves or never opened one.
        CloseAppProfile();
        unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::path dir;
};

TEST_F(PrefsTest, ValuesRoundTripThroughTheFile)
{
    ASSERT_TRUE(OpenAppProfile("Probe"));
    EXPECT_EQ(GetAppProfilePath(), wxString((dir / "config/Norvel/Probe.conf").string()));
    EXPECT_EQ(GetProfileString("Preferences", "SessionDir", "none"), "none");
    WriteProfileString("Preferences", "SessionDir", "/tmp/s");
    WriteProfileInt("Other", "Count", -5);
    WriteProfileDouble("Other", "Gamma", 2.5);
    // Closing first puts the values on disk, where the raw text is checked next.
    ASSERT_TRUE(CloseAppProfile());

    std::ifstream in(dir / "config/Norvel/Probe.conf");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("[Preferences]"), std::string::npos);
    // Doubles are stored with six decimals, so 2.5 becomes 2.500000.
    EXPECT_NE(all.find("Gamma=2.500000"), std::string::npos);

    ASSERT_TRUE(OpenAppProfile("Probe"));
    EXPECT_EQ(GetProfileString("Preferences", "SessionDir"), "/tmp/s");
    EXPECT_EQ(GetProfileInt("Other", "Count", 0), -5);
    EXPECT_DOUBLE_EQ(GetProfileDouble("Other", "Gamma", 0), 2.5);
}

TEST_F(PrefsTest, LinesWithoutANameAreDroppedAndTheRestIsRead)
{
    // A settings file edited by hand or cut short: nameless lines must
    // neither stop the program nor hide the lines around them.
    std::filesystem::create_directories(dir / "config/Norvel");
    {
        // The inner block ends the stream's life, so the text is in the file before the profile is
        // opened.
        std::ofstream out(dir / "config/Norvel/Probe.conf");
        // The nameless lines stand before the first section, right after a header, right before a
        // header, and last without a line end.
        out << "=1\n[Preferences]\n   = x\nSessionDir=/tmp/s\n=\n[Other]\nCount=-5\n\t=7";
    }
    ASSERT_TRUE(OpenAppProfile("Probe"));
    EXPECT_EQ(GetProfileString("Preferences", "SessionDir", "none"), "/tmp/s");
    EXPECT_EQ(GetProfileInt("Other", "Count", 0), -5);
    // Writing makes the file be saved again; the entries that were not touched have to survive
    // that.
    WriteProfileInt("Other", "Count", 6);
    ASSERT_TRUE(CloseAppProfile());
    ASSERT_TRUE(OpenAppProfile("Probe"));
    EXPECT_EQ(GetProfileInt("Other", "Count", 0), 6);
    EXPECT_EQ(GetProfileString("Preferences", "SessionDir", "none"), "/tmp/s");
}

TEST_F(PrefsTest, DoublesFromWholeNumbersAndNoValue)
{
    OpenAppProfile("Probe");
    WriteProfileInt("S", "Three", 3);
    // A stored -1 reads as "no value" for a double, so the default 9 comes back, just as for junk,
    // empty and absent entries.
    WriteProfileInt("S", "None", -1);
    WriteProfileString("S", "Junk", "abc");
    WriteProfileString("S", "Empty", "");
    EXPECT_DOUBLE_EQ(GetProfileDouble("S", "Three", 9), 3.0);
    EXPECT_DOUBLE_EQ(GetProfileDouble("S", "None", 9), 9);
    EXPECT_DOUBLE_EQ(GetProfileDouble("S", "Junk", 9), 9);
    EXPECT_DOUBLE_EQ(GetProfileDouble("S", "Empty", 9), 9);
    EXPECT_DOUBLE_EQ(GetProfileDouble("S", "Absent", 9), 9);
}

TEST_F(PrefsTest, DamagedFileGivesDefaultsAndIsRewritten)
{
    std::filesystem::create_directories(dir / "config/Norvel");
    {
        std::ofstream out(dir / "config/Norvel/Probe.conf", std::ios::binary);
        out << "[Preferences\nPreferencePath\n=\n\xff\xfe\x00garbage[[[\n[Preferences]\nLogFilePath=/x/logs\n";
        out.write("\0\0\0", 3);
    }
    ASSERT_TRUE(OpenAppProfile("Probe"));
    // The name stands on a line without an equals sign under a broken section header, so it holds
    // no value and the default is returned.
    EXPECT_EQ(GetProfileString("Preferences", "PreferencePath", "def"), "def");
    WriteProfileString("Preferences", "PreferencePath", "/p");
    ASSERT_TRUE(CloseAppProfile());
    ASSERT_TRUE(OpenAppProfile("Probe"));
    EXPECT_EQ(GetProfileString("Preferences", "PreferencePath"), "/p");
}

TEST_F(PrefsTest, PreferenceFilePathPlacesBareNamesInThePreferenceFolder)
{
    OpenAppProfile("Probe");
    // The folder comes from a callback, so the case needs no real preference folder. It is reset
    // at the end because it would otherwise stay in force for later cases.
    SetPreferencePathProvider([] { return wxString("/prefs/"); });
    WriteProfileString("Preferences", "Bare", "list.txt");
    WriteProfileString("Preferences", "Full", "/data/list.txt");
    // A bare name is placed in the folder, a full path is left as it is, and an absent entry uses
    // the default name, again in the folder.
    EXPECT_EQ(GetPreferenceFilePath("Bare", "d.txt"), "/prefs/list.txt");
    EXPECT_EQ(GetPreferenceFilePath("Full", "d.txt"), "/data/list.txt");
    EXPECT_EQ(GetPreferenceFilePath("Absent", "d.txt"), "/prefs/d.txt");
    SetPreferencePathProvider(nullptr);
}

TEST_F(PrefsTest, WindowPlacementComesBackInsideTheWorkArea)
{
    OpenAppProfile("Probe");
    wxFrame frame(nullptr, wxID_ANY, "placed", wxPoint(10, 10), wxSize(200, 150));
    frame.Show();
    PumpEvents();
    // Section and window name are joined by a backslash to form the group that holds the four
    // edges.
    const wxString s = "Windows\\Probe";
    // A 200 by 150 window (100200 - 100000 by 100150 - 100000) far off any screen, which the
    // restore has to move back into view.
    WriteProfileInt(s, "left", 100000);
    WriteProfileInt(s, "top", 100000);
    WriteProfileInt(s, "right", 100200);
    WriteProfileInt(s, "bottom", 100150);
    RestoreWindowPlacement("Windows", "Probe", &frame, -1, true, true);
    PumpEvents();
    const wxRect work = wxDisplay(0u).GetClientArea();
    EXPECT_TRUE(work.Contains(frame.GetRect())) << frame.GetRect().x << "," << frame.GetRect().y;
    SaveWindowPlacement("Windows", "Other", &frame);
    // The saved right edge is left plus width, so the difference is the full width and not one
    // less.
    EXPECT_EQ(GetProfileInt("Windows\\Other", "right", 0) - GetProfileInt("Windows\\Other", "left", 0),
              frame.GetRect().width);
}

TEST_F(PrefsTest, MachineKeyFallsBackToAUserFileWhenTheSystemOneIsReadOnly)
{
    const auto sys = dir / "sys";
    std::filesystem::create_directories(sys / "Norvel");
    {
        std::ofstream out(sys / "Norvel/Calvisor.conf");
        out << "[Calvisor]\nAppPath=/usr/bin/calvisor\nDays=5\n";
    }
    // Both are locked: a read-only file in a writable folder could still be replaced. This has to
    // come after the file is written.
    std::filesystem::permissions(sys / "Norvel", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::filesystem::permissions(sys / "Norvel/Calvisor.conf", std::filesystem::perms::owner_read);
    setenv("XDG_CONFIG_DIRS", sys.c_str(), 1);
    EXPECT_EQ(ReadMachineRegistryString("Calvisor", "AppPath", "none"), "/usr/bin/calvisor");
    {
        // The block closes the key before the value is read again below.
        auto key = CreateReminderSettingsKey();
        ASSERT_TRUE(key);
        if (geteuid() != 0) { // root writes anywhere
            EXPECT_EQ(key->GetWritePath(), wxString((dir / "config/Norvel/Calvisor.conf").string()));
        }
        EXPECT_TRUE(key->WriteInt("Days", 9));
    }
    // The system file started with 5, so 9 shows that the newly written value is the one found,
    // whichever file took it.
    EXPECT_EQ(ReadMachineRegistryString("Calvisor", "Days", ""), "9");
    // A name that would climb out of the settings folder is refused.
    EXPECT_FALSE(OpenMachineRegistryKey("../evil"));
    // Without write permission on the folder its contents could not be deleted later.
    std::filesystem::permissions(sys / "Norvel", std::filesystem::perms::owner_all);
    unsetenv("XDG_CONFIG_DIRS");
}

TEST(Paths, SplitJoinAndExistence)
{
    wxString folder, name, ext;
    // A part that is not wanted may be null. Only the last dot starts the extension, the folder
    // keeps its slash and the extension its dot, so the three parts join up to the original path.
    SplitPath("/a/b/file.name.icm", nullptr, &folder, &name, &ext);
    EXPECT_EQ(folder, "/a/b/");
    EXPECT_EQ(name, "file.name");
    EXPECT_EQ(ext, ".icm");
    EXPECT_EQ(GetFileNamePart("/a/b/c.tif"), "c.tif");
    EXPECT_EQ(GetFolderPart("c.tif"), "");
    // The dot belongs to a folder name, so there is no extension to remove.
    EXPECT_EQ(GetPathWithoutExtension("/a/b.c/d"), "/a/b.c/d");
    wxString p = "/x/y.icc";
    EXPECT_TRUE(StripToFileName(p));
    EXPECT_EQ(p, "y.icc");
    EXPECT_TRUE(FileExists("/usr/share/color/icc/sRGB.icc"));
    EXPECT_FALSE(FileExists(wxString('a', kMaxPathLength + 1)));
    EXPECT_FALSE(FileExists(""));
}

TEST(Paths, ModifiedProfileNamesCountUp)
{
    SetStringTableText(kTable, sizeof kTable - 1);
    const auto dir = MakeTempDir("corewx-modified");
    const wxString base = wxString(dir.string()) + "/";
    // String 2499, with its leading blank, goes in before the extension. Once that name is taken,
    // string 2500 adds a number, starting at 1.
    EXPECT_EQ(MakeModifiedProfileName(base + "Office.icm"), base + "Office Modified.icm");
    std::ofstream(dir / "Office Modified.icm") << "x";
    EXPECT_EQ(MakeModifiedProfileName(base + "Office.icm"), base + "Office Modified (1).icm");
    std::ofstream(dir / "Office Modified (1).icm") << "x";
    // An existing " Modified (1)" is not extended but counted on: the plain name and (1) are both
    // taken, so (2) is next.
    EXPECT_EQ(MakeModifiedProfileName(base + "Office Modified (1).icm"), base + "Office Modified (2).icm");
    // Blanks after the extension are ignored.
    EXPECT_EQ(MakeModifiedProfileName(base + "Office Modified.icm  "), base + "Office Modified (2).icm");

    const wxString tmp = MakeTempFileName("qp", true);
    EXPECT_TRUE(FileExists(tmp));
    wxRemoveFile(tmp);
    EXPECT_FALSE(FileExists(MakeTempFileName("qp", false)));
}

// An 8 x 4, 8-bit BMP: plain rows, or the same picture run-length encoded
// (compression 1), which wx's own decoder would trust.
std::vector<std::uint8_t> SmallBmp(bool rle)
{
    std::vector<std::uint8_t> palette(256 * 4, 0);
    // A grey ramp: entry i is (i, i, i), so a pixel's red value equals its index.
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i) * 4] = palette[std::size_t(i) * 4 + 1] = palette[std::size_t(i) * 4 + 2] = std::uint8_t(i);
    std::vector<std::uint8_t> bits;
    for (int row = 0; row < 4; ++row) {
        if (rle) {
            bits.insert(bits.end(), {8, std::uint8_t(row * 60), 0, 0}); // a run of 8, end of line
        } else {
            // Row r holds the value 60 * r, so 0, 60, 120 and 180. Eight bytes a row is already a
            // multiple of four, so BMP's row padding is not needed.
            bits.insert(bits.end(), 8, std::uint8_t(row * 60));
        }
    }
    if (rle)
        bits.insert(bits.end(), {0, 1}); // end of picture
    // File header, info header and palette: 14 + 40 + 1024 = 1078, where the pixel data starts.
    const std::uint32_t offBits = 14 + 40 + std::uint32_t(palette.size());
    std::vector<std::uint8_t> bmp(offBits + bits.size(), 0);
    // BMP numbers are little-endian: 1078 is stored as 36 04 00 00 in hex.
    auto put32 = [&](std::size_t o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[o + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(10, offBits);
    put32(14, 40);
    put32(18, 8);
    // A positive height means the rows are stored from the bottom up.
    put32(22, 4);
    bmp[26] = 1;
    bmp[28] = 8;
    put32(30, rle ? 1 : 0);
    put32(34, std::uint32_t(bits.size()));
    put32(2, std::uint32_t(bmp.size()));
    std::memcpy(bmp.data() + 54, palette.data(), palette.size());
    std::memcpy(bmp.data() + offBits, bits.data(), bits.size());
    return bmp;
}

TEST(PackedPictures, OnlyUncompressedBmpReachesTheDecoder)
{
    const auto plain = SmallBmp(false);
    const auto rle = SmallBmp(true);
    const wxImage good = ImageFromBmpBytes(plain.data(), plain.size());
    ASSERT_TRUE(good.IsOk());
    EXPECT_EQ(good.GetWidth(), 8);
    EXPECT_EQ(good.GetRed(0, 0), 180); // bottom-up: the last row is on top
    EXPECT_EQ(good.GetRed(0, 3), 0);
    EXPECT_FALSE(ImageFromBmpBytes(rle.data(), rle.size()).IsOk());

    // The same two pictures as packed blocks of a resource module.
    const auto packedPlain = PackGzipResource(plain.data(), plain.size());
    const auto packedRle = PackGzipResource(rle.data(), rle.size());
    const ResourceBlock blocks[] = {{"GZDATA", 501, "plain.bmp", packedPlain.data(), packedPlain.size()},
                                    {"GZDATA", 502, "rle.bmp", packedRle.data(), packedRle.size()}};
    const ResourceModule module{blocks, 2};
    const ResourceModule* before = GetResourceModule();
    SetResourceModule(&module);
    EXPECT_TRUE(LoadGzipBitmap(501).IsOk());
    EXPECT_FALSE(LoadGzipBitmap(502).IsOk());
    // The module and its blocks are locals of this case, so the former module must be back in
    // place before they go.
    SetResourceModule(before);
}
