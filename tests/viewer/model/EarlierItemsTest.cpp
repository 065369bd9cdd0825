// Solidscope's items next to Quarel Solidscope's: the 'cprt' text, a new
// item's path, the profile an image falls back to, the gamut computation
// and its worker, which only the program's end cancels.

#include "core/EngineClient.h"
#include "tests/support/TimeBounds.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "tests/viewer/model/WorkerGate.h"
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ItemReaper.h"
#include "viewer/model/ViewerEdition.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace earlier_items {

using namespace modeltest;
using namespace std::chrono_literals;

const CViewerEdition& Edition(bool earlier) { return earlier ? SolidscopeEdition() : QuarelSolidscopeEdition(); }

// An sRGB profile of the given version whose 'cprt' is a text-type tag.
bool WriteTextCprt(const fs::path& path, double version, const std::string& text)
{
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(h, version);
    std::vector<std::uint8_t> tag = {'t', 'e', 'x', 't', 0, 0, 0, 0};
    tag.insert(tag.end(), text.begin(), text.end());
    tag.push_back(0);
    // The cooked tag goes first: lcms2 would free the raw one as a text list.
    cmsWriteTag(h, cmsSigCopyrightTag, nullptr);
    const bool ok = cmsWriteRawTag(h, cmsSigCopyrightTag, tag.data(), cmsUInt32Number(tag.size())) &&
                    cmsSaveProfileToFile(h, path.c_str());
    cmsCloseProfile(h);
    return ok;
}

TEST(EarlierItems, CprtIsAlwaysReadAsAText)
{
    Engine();
    const fs::path dir = quarel::test::MakeTempDir("earlier-cprt");
    ASSERT_TRUE(WriteTextCprt(dir / "v2.icc", 2.1, "Text of version 2"));
    ASSERT_TRUE(WriteTextCprt(dir / "v4.icc", 4.0, "Text of version 4"));
    const struct
    {
        const char* file;
        bool earlier;
        bool readsText;
    } cases[] = {
        {"v2.icc", false, true},
        {"v2.icc", true, true},
        // Quarel Solidscope reads a version 4 profile's tag as localised texts.
        {"v4.icc", false, false},
        {"v4.icc", true, true},
    };
    for (const auto& c : cases) {
        CScopedViewerEdition edition(Edition(c.earlier));
        CDisplayProfile item((dir / c.file).string());
        ASSERT_EQ(S_OK, item.Load()) << c.file;
        const std::string expected = std::string("Text of version ") + c.file[1];
        EXPECT_EQ(c.readsText, expected == item.GetCprtText()) << c.file << " " << c.earlier << " " << item.GetCprtText();
    }
}

TEST(EarlierItems, NewItemsNameNoFile)
{
    for (bool earlier : {false, true}) {
        CScopedViewerEdition edition(Edition(earlier));
        const std::string expected = earlier ? "NO FILE" : "";
        EXPECT_EQ(expected, CDisplayProfile().GetPath());
        EXPECT_EQ(expected, CDisplayImage().GetPath());
        EXPECT_EQ("/x.icc", CDisplayProfile("/x.icc").GetPath());
        EXPECT_FALSE(CDisplayProfile().FileExists());
    }
}

// An image using a chosen profile loses it when a profile offered to it
// goes: in Solidscope whichever profile that is, without a reset flag.
TEST(EarlierItems, ChosenProfileFallsBackOnAnyRemoval)
{
    Engine().SetDefaultProfiles(Icc("sRGB.icc").string(), "", "");
    const fs::path tif = quarel::test::MakeTempDir("earlier-source") / "rgb.tif";
    ASSERT_TRUE(WriteTiff(tif, TiffSpec{}));
    const struct
    {
        bool earlier;
        std::int32_t source;
        const char* removed;
        std::int32_t sourceAfter;
        std::int32_t reset;
    } cases[] = {
        {false, ChosenProfile, "/b.icc", ChosenProfile, 0},
        {false, ChosenProfile, "/a.icc", DefaultProfile, 1},
        {true, ChosenProfile, "/b.icc", DefaultProfile, 0},
        {true, ChosenProfile, "/a.icc", DefaultProfile, 0},
        {true, ChosenProfile, "/c.icc", DefaultProfile, 0},
        {true, DefaultProfile, "/a.icc", DefaultProfile, 0},
        {true, EmbeddedProfile, "/a.icc", EmbeddedProfile, 0},
    };
    for (const auto& c : cases) {
        CScopedViewerEdition edition(Edition(c.earlier));
        CDisplayImage image(tif.string());
        ASSERT_EQ(S_OK, image.Load());
        image.AddOfferedProfile("/a.icc", "A");
        image.AddOfferedProfile("/b.icc", "B");
        image.SetProfileSource(c.source);
        image.SetChosenProfilePath("/a.icc");
        image.RemoveOfferedProfile(c.removed);
        EXPECT_EQ(c.sourceAfter, image.GetProfileSource()) << c.earlier << c.removed;
        const bool fellBack = c.source != c.sourceAfter;
        EXPECT_EQ(fellBack ? Icc("sRGB.icc").string() : "/a.icc", image.GetChosenProfilePath())
            << c.earlier << c.removed;
        EXPECT_EQ(c.reset, image.GetProfileReset()) << c.earlier << c.removed;
        EXPECT_FALSE(image.HasOfferedProfile(c.removed));
    }
    Engine().SetDefaultProfiles("", "", "");
}

// The engine's boundary of a profile asked for with the given arguments, and
// its volume.
float EngineVolume(const fs::path& path, std::int32_t first, std::int32_t last)
{
    CmsPtr<ICmsUnknown> session;
    CmsPtr<ICmsProfile> loader;
    CmsPtr<ICmsProfileObject> profile;
    CmsPtr<ICmsProfileFile> file;
    CmsPtr<ICmsUnknown> gamut;
    CmsPtr<ICmsGamutSource> source;
    const std::u16string wide = AnsiToWide(path.string());
    if (FAILED(Engine().GetEngineFromGlobalTable(session.Out())) ||
        FAILED(CmsQueryRequired(session.Get(), IID_ICmsProfile, loader)) ||
        FAILED(loader->OpenProfileEx(wide.c_str(), profile.Out(), 32)) ||
        FAILED(CmsQueryRequired(loader.Get(), IID_ICmsProfileFile, file)) ||
        FAILED(file->GetProfileModel(profile.Get(), 0, gamut.Out())) ||
        FAILED(CmsQueryRequired(gamut.Get(), IID_ICmsProfileModel, source)))
        return -1.0f;
    double minL = 0, maxL = 0;
    std::int32_t count = 0;
    float* data = nullptr;
    if (FAILED(source->ComputeGamutBoundaryAlias(first, &minL, &maxL, &count, &data, last)) ||
        count != CDisplayProfile::kGamutFloats) {
        CmsTaskFree(data);
        return -1.0f;
    }
    const float volume = CDisplayProfile::ComputeGamutVolume(data);
    CmsTaskFree(data);
    return volume;
}

TEST(EarlierItems, GamutIsAskedForInTheEarlierFormAndFailuresAreNotFlagged)
{
    Engine();
    const fs::path printer = Icc("ghostscript/default_cmyk.icc");
    const float earlierVolume = EngineVolume(printer, 0, 1);
    const float currentVolume = EngineVolume(printer, 3, 0);
    ASSERT_GT(earlierVolume, 1000.0f);
    ASSERT_GT(currentVolume, 1000.0f);
    RecordProperty("volumes", std::to_string(earlierVolume) + " earlier, " + std::to_string(currentVolume) + " current");
    for (bool earlier : {false, true}) {
        CScopedViewerEdition edition(Edition(earlier));
        CDisplayProfile item(printer.string());
        ASSERT_EQ(S_OK, item.Load());
        item.GetGamutData(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(earlier ? earlierVolume : currentVolume, item.GetGamutVolume()) << earlier;
        // A finished computation is no cancelled one in either edition.
        EXPECT_FALSE(item.IsCancelled()) << earlier;

        // Named colours have no gamut solid: the engine's call fails.
        CDisplayProfile named(Icc("colord/x11-colors.icc").string());
        named.Load();
        named.GetGamutData(nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(earlier ? 0 : 1, named.IsGamutFailed()) << earlier;
        EXPECT_EQ(0.0f, named.GetGamutVolume());
        // No computation yet: cancelled only where items cancel.
        EXPECT_EQ(!earlier, CDisplayProfile(printer.string()).IsCancelled());
    }
}

std::atomic<int> g_deleted{0};
std::atomic<float> g_deletedVolume{-1.0f};

// Counts its deletions and keeps the volume it had (its worker has been
// joined by then wherever these tests delete one).
class CCountedProfile : public CDisplayProfile
{
public:
    using CDisplayProfile::CDisplayProfile;
    ~CCountedProfile() override
    {
        g_deletedVolume = GetGamutVolume();
        ++g_deleted;
    }
};

// Removing a printer profile while its volume is computed: the reaper waits
// for the worker (it asks nothing of it) and deletes the item once it ends.
TEST(EarlierItems, RemovedItemGoesOnceItsWorkerEnds)
{
    using quarel::test::kDeviceWorkBudget;
    using quarel::test::PollForWork;
    CScopedViewerEdition edition(SolidscopeEdition());
    Engine();
    CItemReaper reaper(std::chrono::hours(1));
    ASSERT_TRUE(PollForWork([&] { return reaper.PassCount() >= 1; }, kDeviceWorkBudget));
    std::mutex lock;
    std::condition_variable deleted;
    int deletions = 0;
    reaper.SetDeletedHook([&] {
        std::lock_guard hold(lock);
        ++deletions;
        deleted.notify_all();
    });
    auto item = std::make_unique<CCountedProfile>(Icc("ghostscript/default_cmyk.icc").string());
    ASSERT_EQ(S_OK, item->Load());
    CWorkerGate gate;
    std::atomic<int> notices{0};
    ASSERT_TRUE(CItemReaper::StartVolumeWorker(*item, [&](CDisplayItem*) { ++notices; }));
    ASSERT_TRUE(gate.WaitUntilHeld());
    CCountedProfile* raw = item.get();
    const int before = g_deleted;
    reaper.Remove(std::move(item));

    reaper.RunPassNow();
    ASSERT_TRUE(PollForWork([&] { return reaper.PassCount() >= 2; }, kDeviceWorkBudget));
    EXPECT_EQ(1u, reaper.QueuedCount());
    EXPECT_FALSE(raw->IsCancelled());

    // Not cancelled: the computation runs to its end, and its volume is there
    // while the item waits for the next pass.
    gate.Open();
    ASSERT_TRUE(PollForWork([&] { return !raw->IsWorkerRunning(); }, std::chrono::milliseconds(30000)));
    EXPECT_GT(raw->GetGamutVolume(), 1000.0f);
    EXPECT_EQ(1u, reaper.QueuedCount());
    EXPECT_EQ(before, g_deleted.load());

    reaper.RunPassNow();
    std::unique_lock hold(lock);
    ASSERT_TRUE(deleted.wait_for(hold, 20s, [&] { return deletions == 1; }));
    EXPECT_EQ(before + 1, g_deleted.load());
    EXPECT_EQ(0, notices.load());
}

// At the program's end a running computation still stops at once, without a
// failure: the token the earlier edition's items carry for this alone.
TEST(EarlierItems, ExitEndsRunningWorkersPromptly)
{
    CScopedViewerEdition edition(SolidscopeEdition());
    Engine();
    CItemReaper reaper(std::chrono::hours(1));
    ASSERT_TRUE(quarel::test::PollForWork([&] { return reaper.PassCount() >= 1; }, quarel::test::kDeviceWorkBudget));
    auto item = std::make_unique<CCountedProfile>(Icc("ghostscript/default_cmyk.icc").string());
    ASSERT_EQ(S_OK, item->Load());
    std::atomic<int> notices{0};
    // Declared after the item and the reaper: on a failed check the gate
    // opens before anything joins the worker.
    CWorkerGate gate;
    ASSERT_TRUE(CItemReaper::StartVolumeWorker(*item, [&](CDisplayItem*) { ++notices; }));
    ASSERT_TRUE(gate.WaitUntilHeld());
    reaper.Remove(std::move(item));
    reaper.RunPassNow();
    ASSERT_TRUE(quarel::test::PollForWork([&] { return reaper.PassCount() >= 2; }, quarel::test::kDeviceWorkBudget));
    EXPECT_EQ(1u, reaper.QueuedCount());
    // The program ends while the computation runs (a full one takes about a
    // second; the cancel is seen even if it has not begun yet).
    gate.Open();
    const int before = g_deleted;
    const auto start = std::chrono::steady_clock::now();
    reaper.Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, quarel::test::TimeLimit(0.5));
    EXPECT_EQ(before + 1, g_deleted.load());
    EXPECT_EQ(0.0f, g_deletedVolume.load());
    EXPECT_EQ(0, notices.load());
}

// An item still listed at the end (the list's rows) is ended the same way,
// and no failure is recorded for it.
TEST(EarlierItems, ListedItemsEndedAtExitReportNothing)
{
    CScopedViewerEdition edition(SolidscopeEdition());
    auto item = std::make_unique<CDisplayProfile>(Icc("ghostscript/default_cmyk.icc").string());
    Engine();
    ASSERT_EQ(S_OK, item->Load());
    std::atomic<int> notices{0};
    CWorkerGate gate;
    ASSERT_TRUE(CItemReaper::StartVolumeWorker(*item, [&](CDisplayItem*) { ++notices; }));
    ASSERT_TRUE(gate.WaitUntilHeld());
    item->SetRemoved(1);
    gate.Open();
    const auto start = std::chrono::steady_clock::now();
    item->TerminateWorker();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              quarel::test::TimeLimit(0.5));
    EXPECT_FALSE(item->IsWorkerRunning());
    EXPECT_EQ(0.0f, item->GetGamutVolume());
    EXPECT_EQ(0, item->IsGamutFailed());
    EXPECT_EQ(0, notices.load());
}

} // namespace earlier_items
