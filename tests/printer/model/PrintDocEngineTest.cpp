// The printer document against the real engine: cached objects, the build
// parameters written and read back, display conversions, the hand-over of
// FOGRA39L's measurements and the default N-colour profiles.
#include "tests/printer/model/PrintDocTestHost.h"

#include "core/ColorValue.h"
#include "core/DisplayProfileInfo.h"
#include "core/MultichannelProfile.h"
#include "core/PatchSetHelpers.h"
#include "engine/CmsPrinterTypes.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

using namespace printdoctest;

namespace {

template <class T>
CmsPtr<T> Query(ICmsUnknown* object, const IID& iid)
{
    CmsPtr<T> out;
    EXPECT_EQ(S_OK, CmsQueryRequired(object, iid, out));
    return out;
}

double DeltaE(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct Fogra
{
    std::vector<std::array<double, 4>> cmyk;
    std::vector<std::array<double, 3>> lab;
};

const Fogra& Fogra39()
{
    static Fogra f;
    if (f.lab.empty()) {
        std::ifstream in(quarel::test::IccProfilesFreeDir() / "FOGRA39L.ti3");
        std::string line;
        bool data = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "BEGIN_DATA") {
                data = true;
                continue;
            }
            if (line == "END_DATA")
                data = false;
            if (!data || line.empty())
                continue;
            std::istringstream ss(line);
            double id, c, m, y, k, x, yy, z, L, A, B;
            ss >> id >> c >> m >> y >> k >> x >> yy >> z >> L >> A >> B;
            f.cmyk.push_back({c, m, y, k});
            f.lab.push_back({L, A, B});
        }
    }
    return f;
}

} // namespace

TEST(PrintDocEngine, BlackGenerationReachesTheEngineAndComesBack)
{
    const struct
    {
        int useUcr, gcr;
        double k;
        int readUcr, readGcr;
    } cases[] = {{1, 75, 100.0, 1, 75}, {0, 75, 24.75, 0, 75}, {0, 0, 99.0, 0, 0},
                 {0, 100, 0.0, 0, 100},  {1, 10, 100.0, 1, 75}, {0, 33, 66.33, 0, 33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gcr);
        DocWithHost d;
        d.doc.m_bUseUCR = c.useUcr;
        d.doc.m_nGCRPercent = c.gcr;
        CmsPtr<ICmsUnknown> model;
        ASSERT_EQ(S_OK, d.doc.GetPrinterModel(model.Out()));
        ASSERT_EQ(S_OK, d.doc.ApplyBuildParameters(model.Get()));
        auto ink = Query<ICmsInkParams>(model.Get(), IID_ICmsInkParams);
        BOOL autoBlack = 0, preserve = 0;
        double k = -1, second = -1;
        ASSERT_EQ(S_OK, ink->GetBlackOptions(&autoBlack, &preserve, &k, &second));
        EXPECT_DOUBLE_EQ(k, c.k);
        EXPECT_EQ(second, 0.0);
        // Read back as a device link's settings are.
        DocWithHost r;
        r.doc.m_nProfileAction = kActionDeviceLink;
        r.doc.m_nGCRPercent = -1;
        ASSERT_EQ(1, r.doc.ReadEngineParameters(model.Get()));
        EXPECT_EQ(r.doc.m_bUseUCR, c.readUcr);
        EXPECT_EQ(r.doc.m_nGCRPercent, c.readGcr);
    }
}

TEST(PrintDocEngine, TableSizeColourBitsAndStepCount)
{
    const struct
    {
        int tableSize, bits, precision, mode;
    } cases[] = {{5, 16, 1, 5}, {3, 12, 1, 3}, {17, 8, 0, -1}, {33, 12, 1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tableSize);
        DocWithHost d;
        d.doc.m_nTableSize = c.tableSize;
        d.doc.m_nTableValueSize = c.bits;
        CmsPtr<ICmsUnknown> model;
        ASSERT_EQ(S_OK, d.doc.GetPrinterModel(model.Out()));
        ASSERT_EQ(S_OK, d.doc.SetEngineParameters(model.Get()));
        auto build = Query<ICmsBuildParams>(model.Get(), IID_ICmsBuildParams);
        std::int32_t v = -1;
        ASSERT_EQ(S_OK, build->GetTableSize(&v));
        EXPECT_EQ(v, c.tableSize);
        ASSERT_EQ(S_OK, build->GetPrecision(&v));
        EXPECT_EQ(v, c.precision);
        if (c.mode > 0) {
            auto table = Query<ICmsTableParams>(model.Get(), IID_ICmsTableParams);
            ASSERT_EQ(S_OK, table->GetTableSizeMode(&v));
            EXPECT_EQ(v, c.mode);
        }
    }
    // A new profile's linearization gets the step count, at least 5.
    auto patches = [](int steps) {
        DocWithHost d;
        d.doc.m_bDoLinearize = 1;
        d.doc.m_nLinearSteps = steps;
        CmsPtr<ICmsPatchSet> set;
        EXPECT_EQ(S_OK, d.doc.GetLinearizationTarget(set.Out()));
        std::int32_t n = 0;
        if (set)
            set->GetCount(&n);
        return n;
    };
    const int three = patches(3), five = patches(5), eleven = patches(11);
    EXPECT_GT(three, 0);
    EXPECT_EQ(three, five);
    EXPECT_EQ(eleven * 5, five * 11);
}

TEST(PrintDocEngine, MonitorProfileIsNotAProfileToUpdate)
{
    DocWithHost d;
    d.doc.m_nProfileAction = kActionUpdateProfile;
    d.doc.m_editProfilePath = (quarel::test::IccProfilesFreeDir() / "sRGB.icc").string();
    CmsPtr<ICmsUnknown> existing;
    EXPECT_EQ(E_FAIL, d.doc.GetExistingProfile(existing.Out()));
    EXPECT_EQ(existing.Get(), nullptr);
    EXPECT_FALSE(d.doc.HasExistingProfile());
    // The refusal carries the engine's reason, for the message to show.
    const COutcome refused = d.doc.LoadSettingsFromProfile();
    EXPECT_TRUE(refused.IsFailed());
    EXPECT_FALSE(refused.Reason().empty());
    // A new-profile document reads nothing.
    DocWithHost n;
    CmsPtr<ICmsUnknown> model;
    ASSERT_EQ(S_OK, n.doc.GetPrinterModel(model.Out()));
    EXPECT_EQ(0, n.doc.ReadEngineParameters(model.Get()));
}

TEST(PrintDocEngine, LabFallbackWithoutADefaultLabProfile)
{
    DocWithHost d;
    d.host.lab.clear();
    ColorValue lab{};
    const double v[3] = {60, 20, -30};
    std::memcpy(lab.channels, v, sizeof v);
    lab.kind = ColorKind::LabDouble;
    unsigned char rgb[3] = {1, 2, 3};
    EXPECT_EQ(0, d.doc.LabToDisplayRGB(rgb, lab));
    double expected[3];
    LabToRgbValues(v, expected);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rgb[k], static_cast<int>(std::clamp(expected[k], 0.0, 255.0))) << k;
    // With the default Lab profile it goes through the engine.
    DocWithHost e;
    EXPECT_EQ(1, e.doc.LabToDisplayRGB(rgb, lab));
    EXPECT_NEAR(rgb[0], expected[0], 40);
}

// The model comes with a reference of the caller's own: the document's and
// the two holders' make three, and a model kept past a rebuild stays alive.
TEST(PrintDocEngine, ThePrinterModelComesWithTheCallersOwnReference)
{
    DocWithHost d;
    CmsPtr<ICmsUnknown> model, again;
    ASSERT_EQ(S_OK, d.doc.GetPrinterModel(model.Out()));
    ASSERT_EQ(S_OK, d.doc.GetPrinterModel(again.Out()));
    ASSERT_EQ(model.Get(), again.Get());
    model->AddRef();
    EXPECT_EQ(3u, model->Release());
    again.Reset();
    d.doc.SetPrinterType(PT_RGBPrinter);
    CmsPtr<ICmsUnknown> rebuilt;
    ASSERT_EQ(S_OK, d.doc.GetPrinterModel(rebuilt.Out()));
    EXPECT_NE(model.Get(), rebuilt.Get());
    model->AddRef();
    EXPECT_EQ(1u, model->Release()); // only this holder keeps the old one
}

// A document getter's answer, held as the engine's base interface.
template <class T, HRESULT (CProofPrintDocCore::*Get)(T**)>
HRESULT Owned(CProofPrintDocCore& doc, CmsPtr<ICmsUnknown>& out)
{
    CmsPtr<T> p;
    const HRESULT hr = (doc.*Get)(p.Out());
    out = CmsPtr<ICmsUnknown>::Adopt(p.Detach());
    return hr;
}

// The targets and the transforms come with a reference of the caller's own
// too: one for the document and one for the holder, and what the document
// lets go of stays alive in the holder.
TEST(PrintDocEngine, TargetsAndTransformsComeWithTheCallersOwnReference)
{
    using Getter = HRESULT (*)(CProofPrintDocCore&, CmsPtr<ICmsUnknown>&);
    const struct
    {
        const char* name;
        Getter get;
        bool releasedWithEngineObjects;
    } getters[] = {
        {"linearization target", Owned<ICmsPatchSet, &CProofPrintDocCore::GetLinearizationTarget>, true},
        {"colour target", Owned<ICmsPatchSet, &CProofPrintDocCore::GetColorTarget>, true},
        {"device display transform", Owned<ICmsTranslator, &CProofPrintDocCore::GetDeviceDisplayTransform>, true},
        {"Lab display transform", Owned<ICmsTranslator, &CProofPrintDocCore::GetLabDisplayTransform>, true},
        {"type display transform", Owned<ICmsTranslator, &CProofPrintDocCore::GetTypeDisplayTransform>, false},
        {"device to Lab transform",
         [](CProofPrintDocCore& doc, CmsPtr<ICmsUnknown>& out) {
             CmsPtr<ICmsTranslator> p;
             const HRESULT hr = doc.GetDeviceToLabTransform(doc.m_nPrinterType, p.Out());
             out = CmsPtr<ICmsUnknown>::Adopt(p.Detach());
             return hr;
         },
         false},
    };
    for (const auto& g : getters) {
        SCOPED_TRACE(g.name);
        CmsPtr<ICmsUnknown> held, again;
        {
            DocWithHost d;
            d.doc.m_bDoLinearize = 1;
            d.doc.m_nPatchSetLevel = 1;
            ASSERT_EQ(S_OK, d.doc.BuildAllDeviceTransforms()) << GetLastEngineError();
            ASSERT_EQ(S_OK, g.get(d.doc, held)) << GetLastEngineError();
            ASSERT_EQ(S_OK, g.get(d.doc, again)) << GetLastEngineError();
            ASSERT_TRUE(held);
            EXPECT_EQ(held.Get(), again.Get());
            held->AddRef();
            EXPECT_EQ(3u, held->Release());
            again.Reset();
            if (g.releasedWithEngineObjects) {
                d.doc.ReleaseEngineObjects();
                held->AddRef();
                EXPECT_EQ(1u, held->Release());
            }
        }
        // The document is gone; the holder's reference is the last one.
        held->AddRef();
        EXPECT_EQ(1u, held->Release());
    }
}

TEST(PrintDocEngine, CachedObjectsAndTheirInvalidation)
{
    DocWithHost d;
    d.doc.m_nPatchSetLevel = 1;
    CmsPtr<ICmsUnknown> model;
    ASSERT_EQ(S_OK, d.doc.GetPrinterModel(model.Out()));
    CmsPtr<ICmsUnknown> again;
    ASSERT_EQ(S_OK, d.doc.GetPrinterModel(again.Out()));
    EXPECT_EQ(model.Get(), again.Get());
    CmsPtr<ICmsPatchSet> set;
    ASSERT_EQ(S_OK, d.doc.GetColorTarget(set.Out()));
    EXPECT_FALSE(d.doc.IsColorTargetDirty());
    // Equal measured linearization values keep the colour target; others do not.
    double* a = CProofPrintDocCore::AllocMeasured(2);
    a[0] = 1;
    d.doc.SetAcquiredLinearData(2, a);
    ASSERT_EQ(S_OK, d.doc.GetColorTarget(set.Out()));
    double* b = CProofPrintDocCore::AllocMeasured(2);
    b[0] = 1;
    d.doc.SetAcquiredLinearData(2, b);
    EXPECT_FALSE(d.doc.IsColorTargetDirty());
    double* c = CProofPrintDocCore::AllocMeasured(2);
    c[5] = 0.5;
    d.doc.SetAcquiredLinearData(2, c);
    EXPECT_TRUE(d.doc.IsColorTargetDirty());
    // A different level or ink limit marks it too; the same one does not.
    ASSERT_EQ(S_OK, d.doc.GetColorTarget(set.Out()));
    d.doc.SetPatchSetLevel(d.doc.m_nPatchSetLevel);
    EXPECT_FALSE(d.doc.IsColorTargetDirty());
    d.doc.SetPatchMaxInk(d.doc.m_nPatchMaxInk - 20);
    EXPECT_TRUE(d.doc.IsColorTargetDirty());
    // A new printer type rebuilds the model.
    d.doc.SetPrinterType(PT_RGBPrinter);
    EXPECT_TRUE(d.doc.IsModelDirty());
    EXPECT_EQ(d.doc.GetColorSpaceSignature(), CmsSignature::RGB);
    ASSERT_EQ(S_OK, d.doc.GetPrinterModel(model.Out())) << GetLastEngineError();
    EXPECT_GT(d.doc.CountColorPatches(1, 300), 0);
    // The owner's engine reset makes everything stale.
    d.host.ResetSubDocuments();
    EXPECT_TRUE(d.doc.IsModelDirty());
}

namespace {

// The engine's step differences of a linearization set: they follow the Lab
// values its patches hold.
std::vector<double> StepValues(ICmsPatchSet* set)
{
    std::int32_t count = 0, n = 0;
    double* values = nullptr;
    if (FAILED(set->GetCount(&count)) || FAILED(set->GetStepValues(0, count, &n, &values)) || !values)
        return {};
    std::vector<double> out(values, values + n);
    CmsTaskFree(values);
    return out;
}

std::vector<double> Ramp(int count, double step)
{
    std::vector<double> lab;
    for (int i = 0; i < count; ++i) {
        const double l = 95 - step * (i % 6);
        lab.insert(lab.end(), {l, 0.5 * (i % 6), -0.25 * (i % 6)});
    }
    return lab;
}

} // namespace

// The document's readings reach the engine once: handing the same readings
// to the same target again writes nothing; changed readings, a target made
// again or a write past the document (the live curves) are written again.
TEST(PrintDocEngine, ReadingsAreHandedToTheEngineOnce)
{
    DocWithHost d;
    d.doc.m_bDoLinearize = 1;
    CmsPtr<ICmsPatchSet> set;
    ASSERT_EQ(S_OK, d.doc.GetLinearizationTarget(set.Out())) << GetLastEngineError();
    std::int32_t count = 0;
    ASSERT_EQ(S_OK, set->GetCount(&count));
    ASSERT_GT(count, 6);
    const std::vector<double> readings = Ramp(count, 12), stranger = Ramp(count, 3), changed = Ramp(count, 7);

    d.doc.StoreLinearReadings(readings);
    ASSERT_EQ(S_OK, d.doc.PushLinearDataToEngine()) << GetLastEngineError();
    const std::vector<double> fromDocument = StepValues(set.Get());
    ASSERT_FALSE(fromDocument.empty());

    // Someone writes the engine's set past the document; the same readings
    // handed over again leave it as it is (no second write) ...
    std::vector<double> copy = stranger;
    ASSERT_EQ(S_OK, StorePatchSetLab(set.Get(), count, copy.data(), 0, 0));
    const std::vector<double> fromStranger = StepValues(set.Get());
    ASSERT_NE(fromStranger, fromDocument);
    d.doc.StoreLinearReadings(readings);
    ASSERT_EQ(S_OK, d.doc.PushLinearDataToEngine());
    EXPECT_EQ(StepValues(set.Get()), fromStranger);
    // ... until the document is told, as the live curves tell it.
    d.doc.NoteLinearTargetWritten();
    ASSERT_EQ(S_OK, d.doc.PushLinearDataToEngine());
    EXPECT_EQ(StepValues(set.Get()), fromDocument);

    // Changed readings are written.
    d.doc.StoreLinearReadings(changed);
    ASSERT_EQ(S_OK, d.doc.PushLinearDataToEngine());
    const std::vector<double> fromChanged = StepValues(set.Get());
    EXPECT_NE(fromChanged, fromDocument);

    // A target made again gets the readings the document holds.
    d.doc.ReleaseEngineObjects();
    ASSERT_EQ(S_OK, d.doc.GetLinearizationTarget(set.Out()));
    ASSERT_EQ(S_OK, d.doc.PushLinearDataToEngine());
    EXPECT_EQ(StepValues(set.Get()), fromChanged);
    // The old block getter shows the same one copy.
    int n = 0;
    double* block = nullptr;
    d.doc.GetAcquiredLinearData(&n, &block);
    EXPECT_EQ(n, count);
    EXPECT_EQ(block, d.doc.LinearReadings().data());
}

// Leaving the linearization page: the page's values, unread patches
// included, are written into the engine's set once; the document's readings
// committed from them count as handed over, so neither the hand-over after
// it nor the one a colour target build makes writes them again.
TEST(PrintDocEngine, TheLinearizationPageReachesTheEngineOnce)
{
    DocWithHost d;
    d.doc.m_bDoLinearize = 1;
    d.doc.m_nPatchSetLevel = 1;
    CmsPtr<ICmsPatchSet> set;
    ASSERT_EQ(S_OK, d.doc.GetLinearizationTarget(set.Out())) << GetLastEngineError();
    std::int32_t count = 0;
    ASSERT_EQ(S_OK, set->GetCount(&count));
    ASSERT_GT(count, 6);
    const int read = count - 2;
    const std::vector<double> ramp = Ramp(count, 12);

    // The page reads all but the last two patches into the document's buffer.
    const std::shared_ptr<CReadingBuffer> page = d.doc.StartReadings(true);
    ASSERT_TRUE(page->Allocate(count));
    for (int p = 0; p < read; ++p)
        ASSERT_TRUE(page->Store(p, ramp.data() + 3 * p));
    d.doc.CommitLinearReadings(*page, read);
    EXPECT_EQ(d.doc.LinearReadings().data(), page->Values());
    ASSERT_EQ(d.doc.LinearReadings().size(), 3u * read);

    const int before = d.doc.ReadingsWrites(true);
    ASSERT_EQ(S_OK, d.doc.PushLinearPageToEngine({page->Values(), 3u * count})) << GetLastEngineError();
    EXPECT_EQ(d.doc.ReadingsWrites(true), before + 1);
    // The set holds the page as the engine takes it written directly.
    const std::vector<double> fromPage = StepValues(set.Get());
    ASSERT_FALSE(fromPage.empty());
    std::vector<double> direct(page->Values(), page->Values() + 3 * count);
    ASSERT_EQ(S_OK, StorePatchSetLab(set.Get(), count, direct.data(), 0, 0));
    EXPECT_EQ(StepValues(set.Get()), fromPage);

    ASSERT_EQ(S_OK, d.doc.PushLinearDataToEngine());
    CmsPtr<ICmsPatchSet> color;
    ASSERT_EQ(S_OK, d.doc.GetColorTarget(color.Out())) << GetLastEngineError();
    EXPECT_EQ(d.doc.ReadingsWrites(true), before + 1);
    // The same page committed again keeps the colour target.
    d.doc.CommitLinearReadings(*page, read);
    EXPECT_FALSE(d.doc.IsColorTargetDirty());

    // A page whose values are not the document's readings leaves the
    // hand-over to write those.
    d.doc.StoreLinearReadings(Ramp(count, 7));
    ASSERT_EQ(S_OK, d.doc.PushLinearPageToEngine({page->Values(), 3u * count}));
    EXPECT_EQ(d.doc.ReadingsWrites(true), before + 3);
    ASSERT_EQ(S_OK, d.doc.PushLinearDataToEngine());
    EXPECT_EQ(d.doc.ReadingsWrites(true), before + 3);
}

TEST(PrintDocEngine, CurvesAreSampledByTheEngine)
{
    DocWithHost d;
    const double line[] = {0, 0, 1, 1};
    int n = 0;
    double* samples = nullptr;
    ASSERT_TRUE(d.doc.InterpolateCurve(2, line, 17, &n, &samples));
    ASSERT_EQ(n, 17);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(samples[2 * i], i / 16.0, 1e-9);
        EXPECT_NEAR(samples[2 * i + 1], i / 16.0, 1e-6);
    }
    CProofPrintDocCore::FreeEngineMemory(samples);
    EXPECT_FALSE(d.doc.InterpolateCurve(2, line, 1, &n, &samples));
    EXPECT_EQ(samples, nullptr);
    EXPECT_FALSE(d.doc.InterpolateCurve(0, line, 17, &n, &samples));
}

TEST(PrintDocEngine, DefaultBlackCurves)
{
    DocWithHost d;
    int n = 0;
    double* points = nullptr;
    ASSERT_EQ(1, d.doc.GetDefaultBlackCurve(CmsBlackGeneration::Heavy, &n, &points));
    ASSERT_GT(n, 1);
    EXPECT_EQ(points[0], 0.0);
    for (int i = 1; i < n; ++i)
        EXPECT_GE(points[2 * i + 1], points[2 * i - 1]);
    delete[] points;
}

// A profile built from FOGRA39L with the document's settings gives every
// setting back when opened as the profile to update.
TEST(PrintDocEngine, SettingsComeBackFromABuiltProfile)
{
    const Fogra& fogra = Fogra39();
    ASSERT_EQ(fogra.lab.size(), 1617u) << "icc-profiles-free is not installed";
    DocWithHost a;
    CProofPrintDocCore& doc = a.doc;
    doc.m_nPatchSetLevel = CmsPatchLevel::It874;
    doc.m_nPatchMaxInk = 330;
    doc.m_nMaxInk = 320;
    doc.m_nMaxBlackInk = 95;
    doc.m_nBlackGenSelection = CmsBlackGeneration::Custom;
    const double curve[] = {0.2, 0.0, 0.5, 0.3, 0.8, 0.85};
    doc.SetCustomBlackCurve(3, curve);
    doc.m_bUseUCR = 0;
    doc.m_nGCRPercent = 60;
    doc.m_bAutoBlack = 0;
    doc.m_bPreserveGamut = 0;
    doc.m_nContrastBoost = 62;
    doc.m_nSaturationBoost = 41;
    doc.m_nColorBalanceBlend = 30;
    doc.m_bNeutralizePaper = 1;
    doc.m_nRenderingIntent = 2;
    doc.m_nTableSize = 17;
    doc.m_nTableValueSize = 8;
    ASSERT_TRUE(doc.ReloadColorPatches());
    double* lab = CProofPrintDocCore::AllocMeasured(1617);
    for (int i = 0; i < 1617; ++i)
        std::memcpy(lab + 3 * i, fogra.lab[i].data(), sizeof(double) * 3);
    doc.SetAcquiredColorData(1617, lab);
    ASSERT_EQ(S_OK, doc.PushMeasurementsToEngine());

    CmsPtr<ICmsUnknown> model;
    ASSERT_EQ(S_OK, doc.GetPrinterModel(model.Out()));
    ASSERT_EQ(S_OK, doc.ApplyBuildParameters(model.Get()));
    ICmsProfileFile* session = nullptr;
    ASSERT_EQ(S_OK, a.host.GetCmsInterface(&session));
    ProfileAccuracyStats stats{};
    stats.cbSize = kProfileAccuracyStatsCb;
    CmsPtr<ICmsEditableProfile> built;
    ASSERT_EQ(S_OK, session->CreatePrinterProfile(model.Get(), &stats, built.Out())) << GetLastEngineError();
    const fs::path dir = quarel::test::MakeTempDir("printdoc-built");
    const fs::path path = dir / "fogra.icc";
    auto file = Query<ICmsPersistFile>(built.Get(), IID_ICmsPersistFile);
    const std::u16string u = AnsiToWide(path.string());
    ASSERT_EQ(S_OK, file->Save(u.c_str(), 1));

    // The measurements went in in order: lcms2 finds FOGRA39L's colours.
    cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(p, nullptr);
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf =
        cmsCreateTransform(p, TYPE_CMYK_DBL, labProfile, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(xf, nullptr);
    cmsHTRANSFORM abs = cmsCreateTransform(p, TYPE_CMYK_DBL, labProfile, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    double sum = 0;
    for (int i = 0; i < 1617; ++i) {
        double out[3];
        cmsDoTransform(abs, fogra.cmyk[i].data(), out, 1);
        sum += DeltaE(out, fogra.lab[i].data());
    }
    EXPECT_LT(sum / 1617, 2.5);
    cmsDeleteTransform(xf);
    cmsDeleteTransform(abs);
    cmsCloseProfile(labProfile);
    cmsCloseProfile(p);

    DocWithHost b;
    b.doc.m_nProfileAction = kActionUpdateProfile;
    b.doc.m_bDoReLinearize = 0;
    b.doc.m_editProfilePath = path.string();
    const COutcome loaded = b.doc.LoadSettingsFromProfile();
    ASSERT_TRUE(loaded.IsDone()) << loaded.Reason();
    EXPECT_EQ(b.doc.m_bUpdatePrintOptionsSetup, 1);
    EXPECT_EQ(b.doc.GetExistingColorSpace(), CmsSignature::CMYK);
#define BACK(f) EXPECT_EQ(b.doc.f, doc.f) << #f
    BACK(m_nMaxInk);
    BACK(m_nMaxBlackInk);
    BACK(m_nBlackGenSelection);
    BACK(m_bUseUCR);
    BACK(m_nGCRPercent);
    BACK(m_bAutoBlack);
    BACK(m_bPreserveGamut);
    BACK(m_nContrastBoost);
    BACK(m_nSaturationBoost);
    BACK(m_nColorBalanceBlend);
    BACK(m_bNeutralizePaper);
    BACK(m_nRenderingIntent);
    BACK(m_nTableSize);
    BACK(m_nTableValueSize);
#undef BACK
    // The target ink limit is the one of the chart measured: IT8.7/4 at 400 %.
    EXPECT_EQ(b.doc.m_nPatchMaxInk, 400);
    // The custom curve comes back whole, end points included.
    ASSERT_EQ(b.doc.m_nCustomBlackCurveSize, doc.m_nCustomBlackCurveSize);
    for (int i = 0; i < doc.m_nCustomBlackCurveSize; ++i) {
        EXPECT_NEAR(b.doc.m_customBlackCurve[i][0], doc.m_customBlackCurve[i][0], 1e-9) << i;
        EXPECT_NEAR(b.doc.m_customBlackCurve[i][1], doc.m_customBlackCurve[i][1], 1e-9) << i;
    }
    // Re-linearizing reads nothing.
    b.doc.m_bDoReLinearize = 1;
    EXPECT_TRUE(b.doc.LoadSettingsFromProfile().IsFailed());
}

// The extra colourants' ranges and curves of a 6-colour printer, read back
// for a profile of that type.
TEST(PrintDocEngine, ExtraColourantsComeBack)
{
    DocWithHost a;
    a.doc.m_nPrinterType = PT_6Color;
    const double orange[] = {0, 0, 0.3, 0.1, 0.7, 0.9, 1, 1};
    const double green[] = {0, 0, 0.5, 0.5, 1, 0.6};
    int size = 4, hue = 22, saturation = 48;
    ASSERT_TRUE(a.doc.SetColorantCurve(104, 4, &hue, &saturation, &size, orange));
    size = 3, hue = 35, saturation = 12;
    ASSERT_TRUE(a.doc.SetColorantCurve(104, 5, &hue, &saturation, &size, green));
    CmsPtr<ICmsUnknown> model;
    ASSERT_EQ(S_OK, a.doc.GetPrinterModel(model.Out()));
    ASSERT_EQ(S_OK, a.doc.SetEngineParameters(model.Get()));

    DocWithHost b;
    b.doc.m_nProfileAction = kActionUpdateProfile;
    b.doc.m_bDoReLinearize = 0;
    b.doc.m_editProfilePath = b.doc.GetDefaultProfilePath(PT_6Color);
    ASSERT_TRUE(b.doc.IsMultiChannel()) << GetLastEngineError();
    ASSERT_EQ(1, b.doc.ReadEngineParameters(model.Get()));
    const struct
    {
        int channel, hue, saturation, size;
        const double* points;
    } expected[] = {{4, 22, 48, 4, orange}, {5, 35, 12, 3, green}};
    for (const auto& e : expected) {
        int h = 0, s = 0, n = 0;
        const double* p = nullptr;
        ASSERT_TRUE(b.doc.GetColorantCurve(PT_Existing, e.channel, &h, &s, &n, &p));
        EXPECT_EQ(h, e.hue);
        EXPECT_EQ(s, e.saturation);
        ASSERT_EQ(n, e.size);
        for (int i = 0; i < 2 * n; ++i)
            EXPECT_NEAR(p[i], e.points[i], 1e-9);
    }
    std::string name;
    ASSERT_TRUE(b.doc.GetColorantInfo(PT_Existing, 4, &name));
    EXPECT_EQ(name, "Orange");
}

TEST(PrintDocEngine, DefaultSixColourProfileFollowsItsEditedOrange)
{
    const fs::path prefs = quarel::test::MakeTempDir("printdoc-def6");
    for (const auto& e : fs::directory_iterator(SharedPreferenceFolder()))
        fs::copy_file(e.path(), prefs / e.path().filename());
    DocWithHost d(true, prefs);
    d.doc.m_nPrinterType = PT_6Color;
    ColorValue solid{};
    solid.kind = ColorKind::Clr5 + 1; // six channels, a byte each
    solid.channels[4] = 255;
    unsigned char before[3];
    ASSERT_EQ(1, d.doc.DeviceToDisplayRGB(before, solid));
    const fs::path file = prefs / "Def6Color.icm";
    const auto oldBytes = quarel::test::ReadWholeFile(file);

    const double orange[] = {60, 55, 90};
    ASSERT_TRUE(d.doc.SetColorantInfo(104, 4, "Orange", orange));
    // Read-only: the build fails, the file stays, nothing is left behind,
    // and the next attempt still builds.
    ::chmod(file.c_str(), 0444);
    ::chmod(prefs.c_str(), 0555);
    EXPECT_TRUE(d.doc.UpdateDefaultProfile(104).IsFailed());
    EXPECT_EQ(quarel::test::ReadWholeFile(file), oldBytes);
    EXPECT_EQ(d.doc.GetChannelTable(104)->at(4).changed, 1);
    ::chmod(prefs.c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(prefs))
        entries += e.path().filename().string()[0] == '.' ? 1 : 0;
    EXPECT_EQ(entries, 0);

    ASSERT_TRUE(d.doc.UpdateDefaultProfile(104).IsDone());
    EXPECT_NE(quarel::test::ReadWholeFile(file), oldBytes);
    EXPECT_EQ(d.doc.GetChannelTable(104)->at(4).changed, 0);

    // 100 % of channel 4 through the new profile: the new Orange.
    cmsHPROFILE p = cmsOpenProfileFromFile(file.c_str(), "r");
    ASSERT_NE(p, nullptr);
    cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM xf =
        cmsCreateTransform(p, TYPE_CMYK6_16, labProfile, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    ASSERT_NE(xf, nullptr);
    const cmsUInt16Number in[6] = {0, 0, 0, 0, 65535, 0};
    double out[3];
    cmsDoTransform(xf, in, out, 1);
    EXPECT_LE(DeltaE(out, orange), 3.0) << out[0] << " " << out[1] << " " << out[2];
    cmsDeleteTransform(xf);
    cmsCloseProfile(labProfile);
    cmsCloseProfile(p);

    CMultichannelProfile read;
    ASSERT_EQ(S_OK, read.Open(file.c_str(), d.host.lab.c_str()));
    std::string name;
    ASSERT_TRUE(read.GetChannelName(4, name));
    EXPECT_EQ(name, "Orange");
    double lab[3];
    ASSERT_TRUE(read.GetColorantLab(4, lab));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(lab[k], orange[k], 0.01);
    ASSERT_TRUE(read.GetChannelName(5, name));
    EXPECT_EQ(name, "Green");

    unsigned char after[3];
    ASSERT_EQ(1, d.doc.DeviceToDisplayRGB(after, solid));
    EXPECT_NE(std::vector<int>(before, before + 3), std::vector<int>(after, after + 3));
}
