// Every writer that saves through a temporary file and a rename, against a
// read-only target, a symbolic link and a 250-byte name (the rule lives in
// platform/AtomicFile.h; the 3-D gamut metafile's row is with the app's
// tests).

#include "core/SessionFile.h"
#include "core/StartupShortcut.h"
#include "core/StdioFileEx.h"
#include "core/TrendFile.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsText.h"
#include "input/imageformats/TiffSave.h"
#include "platform/AtomicFile.h"
#include "tests/support/SaveTargets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using quarel::test::SaveWriter;

bool StartsWith(const std::vector<std::uint8_t>& bytes, const std::string& head)
{
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

std::string Text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The engine's profile writer: sRGB opened and saved under another name.
bool SaveProfile(const fs::path& path)
{
    CmsPtr<ICmsObject> root;
    CmsPtr<ICmsUnknown> instance;
    if (FAILED(CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root)) ||
        FAILED(root->CreateCmmInstance(1, "save-targets", 0, instance.Out())))
        return false;
    CmsPtr<ICmsProfile> loader;
    CmsPtr<ICmsProfileObject> profile;
    CmsPtr<ICmsPersistFile> file;
    const std::u16string source = u"/usr/share/color/icc/sRGB.icc";
    const std::u16string target = cms::Utf8ToUtf16(path.string());
    return SUCCEEDED(CmsQueryRequired(instance.Get(), IID_ICmsProfile, loader)) &&
           SUCCEEDED(loader->OpenProfile(source.c_str(), profile.Out())) &&
           SUCCEEDED(CmsQueryRequired(profile.Get(), IID_ICmsPersistFile, file)) &&
           SUCCEEDED(file->Save(target.c_str(), 0));
}

bool SaveTiff(const fs::path& path)
{
    const std::uint8_t pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    CTiffSave save;
    return save.SetImage(pixels, 2, 2, 6, 1) && save.WriteFile(path);
}

const SaveWriter kWriters[] = {
    {"profile", SaveProfile,
     [](const std::vector<std::uint8_t>& b) { return b.size() > 128 && std::memcmp(b.data() + 36, "acsp", 4) == 0; }},
    {"session",
     [](const fs::path& p) {
         CSessionFile f;
         return f.OpenReplacing(p) && f.WriteInt("CurrentWizard", 1) && f.Commit();
     },
     [](const std::vector<std::uint8_t>& b) { return Text(b) == "CurrentWizard\r\n 1\r\n"; }},
    {"tagged text",
     [](const fs::path& p) {
         CStdioFileEx f;
         return f.OpenReplacing(p) && f.WriteText("line\n") && f.Commit();
     },
     [](const std::vector<std::uint8_t>& b) { return Text(b) == "line\r\n"; }},
    {"trend",
     [](const fs::path& p) {
         CTrendFile f;
         TrendRecord r;
         r.profileName = "Office";
         r.swatchCount = 3;
         return f.OpenForAppend(p) && f.AppendRecord(r) && f.Close();
     },
     [](const std::vector<std::uint8_t>& b) {
         return StartsWith(b, kTrendFileHeader) && Text(b).find("PROFILE_NAME Office") != std::string::npos;
     },
     std::string(kTrendFileHeader) + "\r\n"},
    {"TIFF", SaveTiff, [](const std::vector<std::uint8_t>& b) { return StartsWith(b, "II*") || StartsWith(b, "MM"); }},
    {"startup shortcut",
     [](const fs::path& p) {
         return CreateShortcut("/usr/bin/true", p.c_str(), "test", "--quiet", true) == S_OK;
     },
     [](const std::vector<std::uint8_t>& b) { return StartsWith(b, "[Desktop Entry]\n"); }},
};

class SaveTargets : public ::testing::TestWithParam<SaveWriter>
{
};

TEST_P(SaveTargets, ReadOnlyIsKeptLinksAreFollowedLongNamesSave)
{
    quarel::test::CheckSaveTargets(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveTargets, ::testing::ValuesIn(kWriters), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (c == ' ')
            c = '_';
    return n;
});

// The rule itself: names, modes, refusals and what is left behind.
TEST(AtomicFile, TemporaryNamesAreShortAndBesideTheResolvedTarget)
{
    const fs::path dir = quarel::test::MakeTempDir("atomic-file");
    const fs::path target = dir / (std::string(250, 'x'));
    CAtomicFile file;
    ASSERT_TRUE(file.Begin(target)) << SaveErrorText(file.Error());
    EXPECT_EQ(file.TempPath().parent_path(), dir);
    EXPECT_LE(file.TempPath().filename().string().size(), 16u);
    EXPECT_EQ(file.TempPath().filename().string().rfind(CAtomicFile::kTempPrefix, 0), 0u);
    ASSERT_TRUE(file.Write("abc", 3));
    EXPECT_FALSE(fs::exists(target)); // nothing in place before the commit
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(quarel::test::SaveTargetBytes(target), (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    // A replaced file keeps its mode; an abandoned save leaves nothing.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(0, SaveFileAtomically(target, "de", 2));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        CAtomicFile dropped;
        ASSERT_TRUE(dropped.Begin(target));
        ASSERT_TRUE(dropped.Write("zzz", 3));
    }
    EXPECT_EQ(quarel::test::SaveTargetListing(dir), std::set<std::string>{target.filename().string()});

    // Refusals: a folder, something not a regular file, a missing folder,
    // a link loop, and an existing name when only a new file may be made.
    EXPECT_EQ(EISDIR, SaveFileAtomically(dir, "x", 1));
    EXPECT_EQ(EINVAL, SaveFileAtomically("/dev/null", "x", 1));
    EXPECT_EQ(ENOENT, SaveFileAtomically(dir / "missing" / "f", "x", 1));
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_EQ(ELOOP, SaveFileAtomically(dir / "loop-a", "x", 1));
    EXPECT_EQ(EEXIST, SaveFileAtomically(target, "x", 1, AtomicSaveMode::CreateNew));
    EXPECT_EQ(EEXIST, SaveFileAtomically(dir / "loop-a", "x", 1, AtomicSaveMode::CreateNew));
    EXPECT_EQ(0, SaveFileAtomically(dir / "new", "x", 1, AtomicSaveMode::CreateNew));

    // A dangling link: the file it names is made and the link stays.
    fs::create_symlink("made-through-link", dir / "dangling");
    EXPECT_EQ(0, SaveFileAtomically(dir / "dangling", "y", 1));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(quarel::test::SaveTargetBytes(dir / "made-through-link"), std::vector<std::uint8_t>{'y'});
    fs::remove_all(dir);
}

} // namespace

// A read-only folder or a full disk, as the fault seam makes them (root is
// refused neither): the save fails with that reason, the old file stays byte
// for byte and no temporary file is left.
TEST(AtomicFile, FailedStepsKeepTheOldFile)
{
    static AtomicFileStep failing;
    static int error;
    const struct
    {
        AtomicFileStep step;
        int error;
    } cases[] = {{AtomicFileStep::CreateTemp, EACCES}, {AtomicFileStep::Write, ENOSPC}};
    for (const auto& c : cases) {
        const fs::path dir = quarel::test::MakeTempDir("atomic-fault");
        const fs::path target = dir / "kept.bin";
        { std::ofstream(target, std::ios::binary) << "old contents"; }
        failing = c.step;
        error = c.error;
        SetAtomicFileFaultForTests([](AtomicFileStep step) { return step == failing ? error : 0; });
        const int result = SaveFileAtomically(target, "new", 3);
        SetAtomicFileFaultForTests(nullptr);
        EXPECT_EQ(c.error, result);
        EXPECT_EQ("old contents", Text(quarel::test::SaveTargetBytes(target)));
        EXPECT_EQ(quarel::test::SaveTargetListing(dir), std::set<std::string>{"kept.bin"});
    }
    // Without the fault the same save goes through.
    const fs::path dir = quarel::test::MakeTempDir("atomic-fault");
    EXPECT_EQ(0, SaveFileAtomically(dir / "new.bin", "new", 3));
}
