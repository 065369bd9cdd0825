// The built-in colourant table and the default profiles made in the
// preference folder at first start.

#include "core/DefaultColorants.h"
#include "core/DefaultProfileFiles.h"
#include "core/EngineClient.h"
#include "core/MultichannelProfile.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// ---- colourant table -------------------------------------------------------

TEST(DefaultColorants, ChannelCountsAndSpacesPerPrinterType)
{
    // Types 99 and 107 sit one step outside the supported range 100 to 106, and -1 stands for a
    // negative type; these three must answer count 0 and space 0. Types 102 and 104 share both
    // values, so count and space alone cannot tell them apart.
    const struct
    {
        int type, count;
        std::uint32_t space;
    } rows[] = {{99, 0, 0},
                {100, 3, CmsSignature::RGB},
                {101, 4, CmsSignature::CMYK},
                {102, 6, CmsSignature::Clr6},
                {103, 5, CmsSignature::Clr5},
                {104, 6, CmsSignature::Clr6},
                {105, 7, CmsSignature::Clr7},
                {106, 8, CmsSignature::Clr8},
                {107, 0, 0},
                {-1, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.count, GetDefaultColorantCount(r.type)) << r.type;
        EXPECT_EQ(r.space, GetDefaultColorantSpace(r.type)) << r.type;
    }
}

TEST(DefaultColorants, SevenColourRowNamesColoursAndCustomFlags)
{
    // The order is the channel order: the four process colours first, then the extra inks. Indices
    // 4, 5 and 6 are the ones expected to carry the custom flag.
    const char* names[] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green", "Red"};
    for (int i = 0; i < 7; ++i) {
        std::string name;
        // Starting from -1 proves that the call wrote the flag, since the two legal answers are 0
        // and 1.
        int custom = -1;
        ASSERT_TRUE(GetDefaultColorantEntry(105, i, &name, nullptr, &custom));
        EXPECT_EQ(names[i], name);
        EXPECT_EQ(i >= 4 ? 1 : 0, custom);
    }
    double lab[3];
    // Type 106 has eight channels, so index 7 is its last valid one. Outputs a caller does not
    // want may be null, and the flag argument may be left out altogether.
    ASSERT_TRUE(GetDefaultColorantEntry(106, 7, nullptr, lab));
    EXPECT_DOUBLE_EQ(31.78, lab[0]);
    EXPECT_DOUBLE_EQ(56.83, lab[1]);
    EXPECT_DOUBLE_EQ(-106.48, lab[2]);
    // Hexachrome has its own colours and no custom channels.
    int custom = -1;
    std::string name;
    ASSERT_TRUE(GetDefaultColorantEntry(102, 3, &name, lab, &custom));
    EXPECT_EQ("Black", name);
    EXPECT_DOUBLE_EQ(3.33, lab[0]);
    EXPECT_EQ(0, custom);
    // In type 105 the same index 5 is flagged as custom, so the flag has to depend on the printer
    // type and not on the index alone.
    ASSERT_TRUE(GetDefaultColorantEntry(102, 5, &name, nullptr, &custom));
    EXPECT_EQ(0, custom);
    ASSERT_TRUE(GetDefaultColorantEntry(100, 0, &name, lab, &custom));
    EXPECT_EQ("Red", name);
    EXPECT_DOUBLE_EQ(43.82, lab[0]);
}

TEST(DefaultColorants, OutOfRangeLeavesOutputsAlone)
{
    // These presets differ from anything the calls should produce, so a write on a failing path
    // shows up in the checks after the loop.
    std::string name = "keep";
    double lab[3] = {1, 2, 3};
    int custom = 9;
    // The pairs cover an unknown type, a negative index, and an index equal to the count: 4 of 4
    // for type 101, 8 of 8 for 106 and 3 of 3 for 100. The first pair spells out its type so that
    // the compiler can deduce the list's element type.
    for (auto [type, channel] : {std::pair{99, 0}, {101, 4}, {103, -1}, {106, 8}, {100, 3}}) {
        EXPECT_FALSE(GetDefaultColorantEntry(type, channel, &name, lab, &custom)) << type << " " << channel;
    }
    EXPECT_EQ("keep", name);
    EXPECT_EQ(2, lab[1]);
    EXPECT_EQ(9, custom);
}

// ---- default profile files ---------------------------------------------------

// Keeps the engine's settings and made profiles inside a temporary folder.
class DefaultProfileFilesTest : public ::testing::Test
{
protected:
    // The folder must exist before the two variables are pointed into it, and both are set before
    // a test body runs, so that no installer call sees the real user's folders.
    void SetUp() override
    {
        m_root = quarel::test::MakeTempDir("engdef-files");
        Save("XDG_CONFIG_HOME", m_root / "config");
        Save("XDG_DATA_HOME", m_root / "data");
    }
    // Puts the environment back before the folder goes. A variable that was not set before is
    // unset again, because an empty value is a different state from a missing one.
    void TearDown() override
    {
        for (auto& s : m_saved) {
            if (s.had)
                setenv(s.name.c_str(), s.value.c_str(), 1);
            else
                unsetenv(s.name.c_str());
        }
        // The error-code overloads keep a cleanup problem from throwing out of TearDown. Rights
        // are added to m_root itself and not to the folders below it; the empty read-only folder
        // one test makes can still be removed, since that needs write access to its parent.
        std::error_code ec;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned. The null case is replaced by an empty string, because a std::string must not be
    // built from null.
    void Save(const char* name, const fs::path& value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? old : "", old != nullptr});
        setenv(name, value.c_str(), 1);
    }

    struct Saved
    {
        std::string name, value;
        // Tells a variable that was unset from one that was set to an empty string; value is empty
        // in both cases.
        bool had;
    };
    fs::path m_root;
    std::vector<Saved> m_saved;
};

// The order matters: the expectation table in the fresh-folder test picks its names by index, with
// 0 for RGB, 1 for CMYK and 2 to 6 for the N-colour files.
const char* const kSevenFiles[] = {"Norvel Generic RGB Profile.icm", "Norvel Generic CMYK Profile.icm",
                                   "DefHexColor.icm", "Def5Color.icm", "Def6Color.icm", "Def7Color.icm",
                                   "Def8Color.icm"};

// A missing, unreadable or empty file gives an empty vector and no error, so a caller that needs
// real content has to check for that itself.
std::vector<std::uint8_t> Bytes(const fs::path& p)
{
    // One read of the whole file: a character at a time is slow on the
    // megabyte-sized N-colour files.
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so the read position is the file size. A failed tellg
    // gives -1, which the test for size <= 0 catches together with the empty file.
    const std::streamoff size = in ? std::streamoff(in.tellg()) : std::streamoff(0);
    if (size <= 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // Trims the buffer to what was really read, in case the read came up short.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The engine allocates the text and the caller has to free it, so the conversion to a std::string
// comes before CmsTaskFree. A failed query gives an empty string, which then fails the comparison
// with the expected description.
std::string DescriptionOf(ICmsProfileObject* p)
{
    char16_t* text = nullptr;
    if (FAILED(p->GetDescription(&text)))
        return {};
    std::string s = WideToAnsi(text);
    CmsTaskFree(text);
    return s;
}

TEST_F(DefaultProfileFilesTest, FreshFolderGetsAllSevenUsableProfiles)
{
    // Neither of these two folder levels exists yet, so the install also has to create the parent
    // folder.
    const fs::path prefs = m_root / "prefs" / "QuarelProfiler";
    std::string error;
    // What the install costs in processor time (all its threads): unlike the
    // time it takes, that does not depend on what else the machine is doing.
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(InstallDefaultProfiles(prefs, &error)) << error;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("install of seven profiles: %.3f s, %.3f s of processor time\n", seconds, cpuSeconds);
#ifdef NDEBUG
    // The limit holds for release builds alone; a debug build may well be slower without anything
    // being wrong. Elapsed time is printed but not judged.
    EXPECT_LT(cpuSeconds, 3.0);
#endif
    // Nothing but the seven files: no temporary files left over.
    int count = 0;
    // The iterator leaves out the entries for the folder itself and its parent, so a name with a
    // leading dot is a real hidden file.
    for (const auto& e : fs::directory_iterator(prefs)) {
        ++count;
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
    EXPECT_EQ(7, count);

    // Start-up's check: every file opens read-only; the generic two pass the
    // profile check as well.
    CmsPtr<ICmsProfile> loader;
    ASSERT_EQ(S_OK, CreateProfileLoader(loader.Out(), 0));
    // The RGB profile is of the display class 'mntr', the others of the output class 'prtr'. The
    // N-colour files share one description, and two of them share the six-colour space, so the
    // colorant comparison further down is what tells those two apart.
    const struct
    {
        const char* file;
        std::uint32_t cls, space;
        const char* description;
    } expect[] = {{kSevenFiles[0], CmsSig("mntr"), CmsSignature::RGB, "Norvel Generic RGB Profile"},
                  {kSevenFiles[1], CmsSig("prtr"), CmsSignature::CMYK, "Norvel Generic CMYK Profile"},
                  {kSevenFiles[2], CmsSig("prtr"), CmsSignature::Clr6, "Temporary Inverse Profile"},
                  {kSevenFiles[3], CmsSig("prtr"), CmsSignature::Clr5, "Temporary Inverse Profile"},
                  {kSevenFiles[4], CmsSig("prtr"), CmsSignature::Clr6, "Temporary Inverse Profile"},
                  {kSevenFiles[5], CmsSig("prtr"), CmsSignature::Clr7, "Temporary Inverse Profile"},
                  {kSevenFiles[6], CmsSig("prtr"), CmsSignature::Clr8, "Temporary Inverse Profile"}};
    for (const auto& e : expect) {
        const std::u16string path = AnsiToWide((prefs / e.file).string());
        CmsPtr<ICmsProfileObject> p;
        ASSERT_EQ(S_OK, loader->OpenProfileEx(path.c_str(), p.Out(), 32)) << e.file;
        IccProfileHeader h{};
        ASSERT_EQ(S_OK, p->GetProfileHeader(&h));
        EXPECT_EQ(e.cls, h.deviceClass) << e.file;
        EXPECT_EQ(e.space, h.colorSpace) << e.file;
        // The header packs the major version in the top byte and the minor one in the next four
        // bits: 0x02100000 is ICC version 2.1.
        EXPECT_EQ(0x02100000u, h.version) << e.file;
        EXPECT_EQ(e.description, DescriptionOf(p.Get())) << e.file;
        if (e.space == CmsSignature::RGB || e.space == CmsSignature::CMYK) {
            EXPECT_EQ(S_OK, loader->CheckProfile(p.Get())) << e.file;
        }
    }

    // The printer workflow reads names and colours back from the N-colour files.
    const struct
    {
        const char* file;
        int type;
    } multi[] = {{"DefHexColor.icm", 102}, {"Def5Color.icm", 103}, {"Def6Color.icm", 104},
                 {"Def7Color.icm", 105},   {"Def8Color.icm", 106}};
    for (const auto& m : multi) {
        CMultichannelProfile mp;
        ASSERT_EQ(S_OK, mp.Open((prefs / m.file).c_str(), "/usr/share/color/icc/LCMSLABI.ICM")) << m.file;
        // This has to stop the test on a mismatch, because the loop uses the file's channel count
        // to index the built-in table.
        ASSERT_EQ(GetDefaultColorantCount(m.type), mp.GetChannelCount());
        for (int i = 0; i < mp.GetChannelCount(); ++i) {
            std::string want, got;
            double wantLab[3], gotLab[3];
            ASSERT_TRUE(GetDefaultColorantEntry(m.type, i, &want, wantLab));
            ASSERT_TRUE(mp.GetChannelName(i, got));
            ASSERT_TRUE(mp.GetColorantLab(i, gotLab));
            EXPECT_EQ(want, got) << m.file << " " << i;
            // Names must match exactly, but Lab numbers have been through the file, so a small
            // difference is allowed: -106.48 may come back as anything from -106.49 to -106.47.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(wantLab[k], gotLab[k], 0.01) << m.file << " " << i << " " << k;
        }
    }
}

TEST_F(DefaultProfileFilesTest, SecondRunChangesNothingAndExistingFilesStay)
{
    const fs::path prefs = m_root / "prefs";
    fs::create_directories(prefs);
    // The user's own Def6Color.icm (any content) must survive.
    const std::vector<std::uint8_t> mine = Bytes("/usr/share/color/icc/sRGB.icc");
    ASSERT_FALSE(mine.empty());
    {
        // The inner block closes the stream, so the bytes are on disk before the installer looks
        // at the folder.
        std::ofstream out(prefs / "Def6Color.icm", std::ios::binary);
        out.write(reinterpret_cast<const char*>(mine.data()), std::streamsize(mine.size()));
    }
    std::string error;
    ASSERT_TRUE(InstallDefaultProfiles(prefs, &error)) << error;
    EXPECT_EQ(mine, Bytes(prefs / "Def6Color.icm"));

    // The snapshot is taken after the first run and includes the user's own file. Times are kept
    // beside the bytes because a rewrite with identical content would otherwise go unnoticed.
    std::vector<std::vector<std::uint8_t>> before;
    std::vector<fs::file_time_type> times;
    for (const char* f : kSevenFiles) {
        before.push_back(Bytes(prefs / f));
        times.push_back(fs::last_write_time(prefs / f));
        EXPECT_FALSE(before.back().empty()) << f;
    }
    ASSERT_TRUE(InstallDefaultProfiles(prefs, &error)) << error;
    for (std::size_t i = 0; i < std::size(kSevenFiles); ++i) {
        EXPECT_EQ(before[i], Bytes(prefs / kSevenFiles[i])) << kSevenFiles[i];
        EXPECT_EQ(times[i], fs::last_write_time(prefs / kSevenFiles[i])) << kSevenFiles[i];
    }
}

TEST_F(DefaultProfileFilesTest, SameFilesOnEveryMachine)
{
    // Two folders made apart give byte-identical files: one made here, the
    // other by another process at build time (tests/support/MakeDefaultProfiles.cpp
    // calls InstallDefaultProfiles too).
    const fs::path a = m_root / "a", b = m_root / "b";
    std::string error;
    ASSERT_TRUE(InstallDefaultProfiles(a, &error)) << error;
    ASSERT_TRUE(quarel::test::CopyPrebuiltDefaultProfiles(b));
    for (const char* f : kSevenFiles)
        EXPECT_EQ(Bytes(a / f), Bytes(b / f)) << f;
}

TEST_F(DefaultProfileFilesTest, FolderThatCannotBeMadeFailsClearly)
{
    // A plain file used as a parent makes folder creation fail for root too, so this test needs no
    // special case for the user it runs as.
    const fs::path file = m_root / "plain-file";
    std::ofstream(file) << "x";
    std::string error;
    EXPECT_FALSE(InstallDefaultProfiles(file / "prefs", &error));
    EXPECT_NE(std::string::npos, error.find("cannot create the preference folder")) << error;
    // Without clearing, the second search could find the message of the first failure.
    error.clear();
    EXPECT_FALSE(InstallDefaultProfiles(file, &error));
    EXPECT_NE(std::string::npos, error.find("cannot create the preference folder")) << error;
    // An empty path has to fail as well, and the caller may pass null when it does not want the
    // error text.
    EXPECT_FALSE(InstallDefaultProfiles(fs::path(), nullptr));
}

TEST_F(DefaultProfileFilesTest, FolderWithoutWriteAccessFailsPerFile)
{
    fs::path prefs;
    if (::geteuid() == 0) {
        // Permissions do not stop root; a kernel folder refuses new files.
        prefs = "/proc";
    } else {
        prefs = m_root / "locked";
        fs::create_directories(prefs);
        // The default mode replaces the rights instead of adding to them. Read and search remain,
        // so the installer can look for existing files, but it cannot create new ones.
        fs::permissions(prefs, fs::perms::owner_read | fs::perms::owner_exec);
    }
    std::string error;
    EXPECT_FALSE(InstallDefaultProfiles(prefs, &error));
    // One call has to report seven names, so the installer must go on after a file fails and
    // collect the messages instead of stopping at the first.
    for (const char* f : kSevenFiles)
        EXPECT_NE(std::string::npos, error.find(f)) << error;
    EXPECT_FALSE(fs::exists(prefs / "Def5Color.icm"));
}

TEST_F(DefaultProfileFilesTest, BuildDefaultProfileFileRefusesOtherTypes)
{
    std::string error;
    // Type 101 is a valid printer type with colorants of its own, yet it has no N-colour file to
    // build. The refusal names the type and leaves no file behind.
    EXPECT_EQ(E_INVALIDARG, BuildDefaultProfileFile(101, m_root / "x.icm", &error));
    EXPECT_NE(std::string::npos, error.find("101")) << error;
    EXPECT_FALSE(fs::exists(m_root / "x.icm"));
    EXPECT_EQ(nullptr, DefaultProfileFileName(100));
    EXPECT_STREQ("DefHexColor.icm", DefaultProfileFileName(102));
    EXPECT_STREQ("Def8Color.icm", DefaultProfileFileName(106));
    // Saving in place replaces, as the printer workflow's rebuild needs.
    const fs::path target = m_root / "Def7Color.icm";
    // Unlike InstallDefaultProfiles, which keeps an existing file, this function must overwrite
    // it. The old content is three bytes long, so a size above 1000 proves that the file was
    // replaced.
    std::ofstream(target) << "old";
    ASSERT_EQ(S_OK, BuildDefaultProfileFile(105, target, &error)) << error;
    EXPECT_GT(fs::file_size(target), 1000u);
}

} // namespace
