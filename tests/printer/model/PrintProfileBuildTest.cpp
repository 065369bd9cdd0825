// A printer profile build as the build page's worker runs it: on a copy of
// the document with an engine instance of its own, on another thread, with
// progress and cancel; lcms2 opening the saved file is the oracle.
#include "tests/printer/model/Fogra39Data.h"
#include "tests/printer/model/PrintDocTestHost.h"

#include "core/ColorValue.h"
#include "engine/CmsPrinterTypes.h"
#include "printer/model/PrintProfileBuild.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace printdoctest;

namespace {

// Records what the engine reports; optionally cancels at the first report.
class RecordingSink : public ICmsProgressSink
{
public:
    void OnProgress(int percent) override
    {
        // Reports arrive while the build runs on the worker. The tests read these fields after the
        // join, so they do so without the lock.
        std::lock_guard<std::mutex> lock(m);
        progress.push_back(percent);
        // The token is shared with the build, so storing true here is what the build sees. Later
        // reports store true again, which changes nothing.
        if (cancelAtFirst && cancel)
            cancel->store(true);
    }
    void OnText(const std::u16string&) override
    {
        std::lock_guard<std::mutex> lock(m);
        ++texts;
    }
    std::mutex m;
    std::vector<int> progress;
    int texts = 0;
    bool cancelAtFirst = false;
    CmsCancelToken cancel;
};

PrintProfileBuildResult BuildOnWorker(CProofPrintDocCore& from, IPrintDocHost& fromHost,
                                      const PrintProfileBuildRequest& request, CmsCancelToken cancel,
                                      std::shared_ptr<ICmsProgressSink> sink)
{
    // The copy is filled on the calling thread before the worker starts, so the source document is
    // not being read while the build runs. The copy gets its own host, which is given the original
    // one to refer to.
    auto host = std::make_unique<CBuildDocHost>(&fromHost);
    auto copy = std::make_unique<CProofPrintDocCore>(host.get());
    host->doc = copy.get();
    copy->CopyBuildStateFrom(from);
    PrintProfileBuildResult result;
    std::thread worker([&] {
        result = RunPrintProfileBuild(*copy, request, cancel, sink);
        // The copy goes before its host because it was constructed with the host's address.
        // Releasing both inside the worker also ends their engine objects on the thread that ran
        // the build.
        copy.reset();
        host.reset();
    });
    // The lambda captures locals by reference, so the join must come before the return.
    worker.join();
    return result;
}

std::string ReadAll(const fs::path& p)
{
    // A file that cannot be opened reads as an empty string, which the comparison with the old
    // contents would catch.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(PrintProfileBuild, HeaderDataSpaceFollowsTheChannelCount)
{
    const struct
    {
        int channels;
        const char* sig;
    } rows[] = {{3, "RGB "}, {4, "CMYK"}, {5, "5CLR"}, {6, "6CLR"}, {7, "7CLR"}, {8, "8CLR"}, {2, "GRAY"}, {1, "GRAY"}};
    for (const auto& r : rows) {
        const std::uint32_t s = DataSpaceForChannels(r.channels);
        // A signature packs four characters with the first in the highest byte: 0x35434C52 unpacks
        // to 5, C, L, R. The fifth element ends the string for the comparison.
        const char text[5] = {char(s >> 24), char(s >> 16), char(s >> 8), char(s), 0};
        EXPECT_STREQ(text, r.sig) << r.channels;
    }
}

TEST(PrintProfileBuild, NewCmykProfileFromFogra39OnAWorkerCopy)
{
    DocWithHost d;
    // A fatal assertion inside a helper leaves just that helper, so this wrapper is needed to stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(PrepareFogra(d.doc));
    const fs::path dir = quarel::test::MakeTempDir("printbuild");
    PrintProfileBuildRequest request;
    request.version = 0x04000000;
    request.path = dir / "FOGRA39 test.icm";
    auto sink = std::make_shared<RecordingSink>();
    const PrintProfileBuildResult r = BuildOnWorker(d.doc, d.host, request, MakeCmsCancelToken(), sink);
    ASSERT_TRUE(r.outcome.IsDone()) << r.outcome.Reason();
    ASSERT_TRUE(r.hasStats);
    EXPECT_EQ(r.stats.cbSize, kProfileAccuracyStatsCb);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(std::isfinite(r.stats.value[i])) << i;
    // The twelve values are checked as two groups of six, where each of the first three may not
    // exceed the one three places on: 0 against 3, then 6 against 9.
    for (int i : {0, 1, 2, 6, 7, 8})
        EXPECT_LE(r.stats.value[i], r.stats.value[i + 3]) << i;
    // Progress rises to 100.
    ASSERT_GE(sink->progress.size(), 5u);
    EXPECT_TRUE(std::is_sorted(sink->progress.begin(), sink->progress.end()));
    EXPECT_EQ(sink->progress.back(), 100);
    // The document's own engine objects were never touched by the worker.
    EXPECT_FALSE(d.doc.HasExistingProfile());

    cmsHPROFILE p = cmsOpenProfileFromFile(request.path.c_str(), "r");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cmsGetEncodedICCversion(p), 0x04000000u);
    EXPECT_EQ(cmsGetDeviceClass(p), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(p), cmsSigCmykData);
    EXPECT_EQ(cmsGetPCS(p), cmsSigLabData);
    // Intent 1 is relative colorimetric in the ICC header.
    EXPECT_EQ(cmsGetHeaderRenderingIntent(p), 1u);
    char desc[256] = {};
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", desc, sizeof desc);
    // The request sets no description, and the expected text is the file name without its
    // extension.
    EXPECT_STREQ(desc, "FOGRA39 test");
    EXPECT_TRUE(cmsIsTag(p, static_cast<cmsTagSignature>(0x44455653))); // 'DEVS'
    // lcms2 estimates the total ink as a percentage summed over the four inks, so the theoretical
    // maximum is 400.
    EXPECT_LE(cmsDetectTAC(p), 303.0);

    // Black stays under 90 % everywhere and starts near paper white on grey.
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toCmyk =
        cmsCreateTransform(labProfile, TYPE_Lab_DBL, p, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(toCmyk, nullptr);
    double maxK = 0;
    // The grid has 21 x 17 x 17 = 6069 Lab colours. Many lie far outside what print can reach, so
    // the black limit is also tested where the table has to map colours into gamut.
    for (int l = 0; l <= 100; l += 5)
        for (int a = -120; a <= 120; a += 15)
            for (int b = -120; b <= 120; b += 15) {
                const double lab[3] = {double(l), double(a), double(b)};
                double cmyk[4];
                cmsDoTransform(toCmyk, lab, cmyk, 1);
                maxK = std::max(maxK, cmyk[3]);
            }
    EXPECT_LE(maxK, 90.5);
    const double grey[3] = {88.0, 0, 0};
    double cmyk[4];
    // A light neutral at L* 88 must already carry some black. Index 3 is K, in percent.
    cmsDoTransform(toCmyk, grey, cmyk, 1);
    EXPECT_GT(cmyk[3], 0.0);
    cmsDeleteTransform(toCmyk);
    cmsCloseProfile(labProfile);
    cmsCloseProfile(p);
}

TEST(PrintProfileBuild, CancelAfterTheFirstReportLeavesTheOldFileAlone)
{
    DocWithHost d;
    ASSERT_NO_FATAL_FAILURE(PrepareFogra(d.doc));
    d.doc.m_nTableSize = 33;
    const fs::path dir = quarel::test::MakeTempDir("printbuild-cancel");
    PrintProfileBuildRequest request;
    request.path = dir / "old.icm";
    {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before the build starts.
        std::ofstream(request.path, std::ios::binary) << "the user's old profile";
    }
    auto sink = std::make_shared<RecordingSink>();
    sink->cancelAtFirst = true;
    sink->cancel = MakeCmsCancelToken();
    const auto start = std::chrono::steady_clock::now();
    // The same token goes to the build and the sink; with two separate tokens the sink's cancel
    // would never reach the build.
    const PrintProfileBuildResult r = BuildOnWorker(d.doc, d.host, request, sink->cancel, sink);
    EXPECT_TRUE(r.outcome.IsCancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(ReadAll(request.path), "the user's old profile");
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1); // no temporary file left beside it
}

TEST(PrintProfileBuild, MissingLinkProfileIsNamed)
{
    DocWithHost d;
    d.doc.m_nProfileAction = kActionDeviceLink;
    d.doc.m_matchLinkProfile = "/nonexistent/source.icc";
    d.doc.m_printLinkProfile = "/nonexistent/destination.icc";
    PrintProfileBuildRequest request;
    request.path = quarel::test::MakeTempDir("printbuild-link") / "link.icm";
    // Neither profile exists, and the result must name the source, not the destination. The null
    // sink shows that progress reporting is optional.
    const PrintProfileBuildResult r = BuildOnWorker(d.doc, d.host, request, MakeCmsCancelToken(), nullptr);
    EXPECT_TRUE(r.outcome.IsFailed());
    EXPECT_EQ(r.failedStep, PrintProfileBuildResult::Step::LinkOpen);
    EXPECT_EQ(r.failedPath, "/nonexistent/source.icc");
    EXPECT_FALSE(fs::exists(request.path));
}

// Accuracy on measurements the fit never saw: FOGRA39L's readings of the
// IT8.7/3 patches (all of them are on the IT8.7/4 chart) fit the profile,
// and its remaining patches check the profile's device-to-Lab table.
TEST(PrintProfileBuild, HeldOutFogra39PatchesFromAnIt873Fit)
{
    // FOGRA39L's device values (1/2 % steps) to their readings.
    std::map<std::array<int, 4>, std::array<double, 3>> measured;
    // Keys are whole half-percent steps, so 12.5 % becomes 25 and lookups are exact where doubles
    // might differ in the last bit. Rows with the same ink values share one entry, so the size
    // counts distinct combinations.
    for (const Fogra39Row& row : Fogra39Rows())
        measured[{int(std::lround(row.cmyk[0] * 2)), int(std::lround(row.cmyk[1] * 2)), int(std::lround(row.cmyk[2] * 2)),
                  int(std::lround(row.cmyk[3] * 2))}] = row.lab;
    ASSERT_EQ(measured.size(), 1588u) << "icc-profiles-free is not installed";

    DocWithHost d;
    ASSERT_NO_FATAL_FAILURE(PrepareFogra(d.doc));
    // The level has to be set before the reload, which makes the patch list that the readings
    // below must match in count and order.
    d.doc.SetPatchSetLevel(CmsPatchLevel::It873Extended);
    ASSERT_TRUE(d.doc.ReloadColorPatches());
    int count = 0;
    ColorValue* patches = nullptr;
    d.doc.GetColorPatches(&count, nullptr, &patches);
    ASSERT_EQ(count, 928);
    std::set<std::array<int, 4>> fitted;
    double* block = CProofPrintDocCore::AllocMeasured(count);
    for (int i = 0; i < count; ++i) {
        std::array<int, 4> key;
        // Scales 16-bit ink to the same half-percent steps: 65535 gives 200, and 32768 gives
        // 100.0015, rounded to 100.
        for (int c = 0; c < 4; ++c)
            key[size_t(c)] = int(std::lround(ColorValueGet16(patches[i], c) / 65535.0 * 200));
        const auto found = measured.find(key);
        // Stops before the lookup result is dereferenced if a patch has no reading.
        ASSERT_NE(found, measured.end()) << i << ": " << key[0] << " " << key[1] << " " << key[2] << " " << key[3];
        std::memcpy(block + 3 * i, found->second.data(), sizeof(double) * 3);
        fitted.insert(key);
    }
    d.doc.SetAcquiredColorData(count, block);

    PrintProfileBuildRequest request;
    request.path = quarel::test::MakeTempDir("printbuild-heldout") / "it873.icm";
    const PrintProfileBuildResult r = RunPrintProfileBuild(d.doc, request, MakeCmsCancelToken(), nullptr);
    ASSERT_TRUE(r.outcome.IsDone()) << r.outcome.Reason();

    cmsHPROFILE p = cmsOpenProfileFromFile(request.path.c_str(), "r");
    ASSERT_NE(p, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Absolute colorimetric keeps the paper colour in the result, so predictions compare directly
    // with the measured Lab values.
    cmsHTRANSFORM toLab = cmsCreateTransform(p, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    ASSERT_NE(toLab, nullptr);
    std::vector<double> errors;
    for (const auto& [key, reading] : measured) {
        // Every fitted key was found in the measured map, so at least 1588 - 928 = 660 patches
        // remain for checking.
        if (fitted.count(key))
            continue;
        // Turns the key back into percent, the scale lcms2 uses for CMYK doubles: 25 becomes 12.5.
        const double cmyk[4] = {key[0] / 2.0, key[1] / 2.0, key[2] / 2.0, key[3] / 2.0};
        cmsCIELab predicted;
        cmsDoTransform(toLab, cmyk, &predicted, 1);
        const cmsCIELab truth = {reading[0], reading[1], reading[2]};
        errors.push_back(cmsCIE2000DeltaE(&predicted, &truth, 1, 1, 1));
    }
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(p);
    // Must be fatal, since the percentile and the maximum below index into the list.
    ASSERT_GT(errors.size(), 500u);
    std::sort(errors.begin(), errors.end());
    double mean = 0;
    for (double e : errors)
        mean += e / double(errors.size());
    // Integer arithmetic picks the rank in the sorted list: with 660 errors it is index 627,
    // leaving 32 entries after it.
    const double p95 = errors[errors.size() * 95 / 100];
    std::printf("%zu held-out FOGRA39L patches, dE2000 mean %.3f, 95%% %.3f, max %.3f\n", errors.size(), mean, p95,
                errors.back());
    EXPECT_LT(mean, 0.5);
    EXPECT_LT(p95, 1.0);
    EXPECT_LT(errors.back(), 2.5);
}
