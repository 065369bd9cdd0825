// Printer profiles from measurements. For FOGRA39L and TR006 (IT8.7/4 press
// data from icc-profiles-free) a seeded 80/20 split: our CMYK profile (33-grid,
// 16-bit, ink limit 330 %) is built through the engine API from the 80 %, the
// held-out patches stored as unread; Argyll's colprof -qm and -qh build from the
// same training patches with the same ink limit, in the same run. Per tool and
// set: held-out dE2000 (absolute colorimetric A2B against the measured Lab),
// build time, lcms2's cmsDetectTAC, and the 99th percentile of the second
// differences of A2B1 (17^4 device samples) and of in-gamut B2A1 (33^3 Lab
// grid, the points inside every tool's gamut). Also: the 6- and 8-colour
// synthetic printers (build time, round trip), cancel latency and the longest
// gap between progress reports of the 33-grid build.
//
// Argyll is installed with apt-get when colprof is missing.
// QUAREL_BENCH_SKIP_QH=1 leaves colprof -qh out (it takes minutes per set).

#include "engine/CmsBuildMonitor.h"
#include "engine/CmsError.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsText.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// In percent of total ink. The engine takes it through Configure and colprof through its -l
// option, so both tools build under the same limit; the N-colour runs pass their own 300.
constexpr double kInkLimit = 330;
// A fixed seed gives the same held-out patches in each run with a given standard library. The
// algorithm of std::shuffle is left to the implementation, so another library may split
// differently.
constexpr std::uint32_t kSplitSeed = 20261214;

// Packs four characters into one number, first character in the top byte: "Lab " becomes
// 0x4C616220. The step through uint8_t keeps a negative char from spreading its sign bits over the
// higher bytes. The array type admits literals of exactly four characters plus the terminator.
std::uint32_t Sig(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

fs::path WorkDir()
{
    // The static makes the directory once, at the first call. Nothing here deletes it, so profiles
    // and training files stay after the run and a later run writes over them.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "bench-printer-profile";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// ---- measurement data ------------------------------------------------------

struct Patch
{
    std::array<double, 4> cmyk{}; // percent
    std::array<double, 3> lab{};
};

struct DataSet
{
    std::string name;
    fs::path file;
    std::vector<std::string> lines; // the file, for the training copy
    // Runs parallel to patches and rises strictly, since Load appends in file order. WriteTraining
    // depends on that order to walk it with a single cursor.
    std::vector<std::size_t> dataLine; // line index of each patch
    std::vector<Patch> patches;
    // Parallel to patches: true for the patches the profiles are built from, false for those
    // HeldOut measures.
    std::vector<bool> training;
};

// Reads a .ti3 text file in one pass, keeping each raw line beside the parsed patches, then marks
// the training part. If the file can't be opened the result has no patches, which the benchmarks
// detect by the patch count.
DataSet Load(const std::string& name)
{
    DataSet d;
    d.name = name;
    d.file = fs::path("/usr/share/color/icc") / (name + ".ti3");
    std::ifstream in(d.file);
    if (!in)
        return d;
    std::string line;
    std::vector<std::string> fields;
    bool inFormat = false, inData = false;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file on the line; dropping it keeps the
        // empty-line test below and the training copy free of it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        d.lines.push_back(line);
        // These are prefix tests, so their order matters: "BEGIN_DATA_FORMAT" also starts with
        // "BEGIN_DATA" and must be caught first, and the same holds for the two END lines.
        // Otherwise the field names would be read as a patch.
        if (line.rfind("BEGIN_DATA_FORMAT", 0) == 0) {
            inFormat = true;
            continue;
        }
        if (line.rfind("END_DATA_FORMAT", 0) == 0) {
            inFormat = false;
            continue;
        }
        if (line.rfind("BEGIN_DATA", 0) == 0) {
            inData = true;
            continue;
        }
        if (line.rfind("END_DATA", 0) == 0) {
            inData = false;
            continue;
        }
        std::istringstream ss(line);
        if (inFormat) {
            for (std::string f; ss >> f;)
                fields.push_back(f);
            continue;
        }
        if (!inData || line.empty())
            continue;
        // Values are looked up by field name, so the column order of the file is free and extra
        // columns do no harm. A field that is absent reads as 0, because operator[] creates it.
        std::map<std::string, double> v;
        std::string tok;
        for (std::size_t i = 0; i < fields.size() && ss >> tok; ++i)
            v[fields[i]] = std::atof(tok.c_str());
        Patch p;
        p.cmyk = {v["CMYK_C"], v["CMYK_M"], v["CMYK_Y"], v["CMYK_K"]};
        p.lab = {v["LAB_L"], v["LAB_A"], v["LAB_B"]};
        d.patches.push_back(p);
        // The current line was already appended to lines, so its index is the size less one.
        d.dataLine.push_back(d.lines.size() - 1);
    }
    // Seeded 80/20 split.
    std::vector<std::size_t> order(d.patches.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(kSplitSeed);
    std::shuffle(order.begin(), order.end(), rng);
    // Integer arithmetic rounds the training share down: 1617 patches give 12936 / 10 = 1293 for
    // training and 324 held out.
    d.training.assign(d.patches.size(), false);
    for (std::size_t i = 0; i < order.size() * 8 / 10; ++i)
        d.training[order[i]] = true;
    return d;
}

// Both sets are loaded together at the first call and stay for the whole process, so references to
// them remain valid. The index must be 0 or 1.
const DataSet& Set(int which)
{
    static const DataSet sets[2] = {Load("FOGRA39L"), Load("TR006")};
    return sets[which];
}

// The training patches only, as a .ti3 for colprof.
fs::path WriteTraining(const DataSet& d)
{
    // The path is returned without its extension because colprof takes a base name and adds .ti3
    // itself. The stream is closed on return, so the file is complete before the command starts.
    const fs::path base = WorkDir() / (d.name + "-train");
    std::ofstream out(base.string() + ".ti3");
    std::size_t next = 0;
    std::size_t kept = std::size_t(std::count(d.training.begin(), d.training.end(), true));
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
        // Patch lines are copied only when they belong to the training part; the cursor moves on
        // for dropped ones too, to stay level with the patches. Other lines pass through, so
        // header and format block survive.
        if (next < d.dataLine.size() && d.dataLine[next] == i) {
            if (d.training[next])
                out << d.lines[i] << '\n';
            ++next;
            continue;
        }
        // The header count has to agree with the rows that are left, so it is rewritten: 1293 in
        // place of 1617.
        if (d.lines[i].rfind("NUMBER_OF_SETS", 0) == 0)
            out << "NUMBER_OF_SETS " << kept << '\n';
        else
            out << d.lines[i] << '\n';
    }
    return base;
}

// ---- progress --------------------------------------------------------------

struct TimingSink : ICmsProgressSink
{
    // Guards times and values while reports arrive. The benchmark reads times without it, but only
    // after the build has returned and the sink is detached.
    std::mutex lock;
    std::vector<Clock::time_point> times;
    std::vector<int> values;
    // Optional hook, to be set before the sink is attached. It is called after the lock is
    // released, so it can take its time or use the sink without a deadlock.
    std::function<void(int)> onProgress;
    void OnProgress(int percent) override
    {
        {
            std::lock_guard g(lock);
            times.push_back(Clock::now());
            values.push_back(percent);
        }
        if (onProgress)
            onProgress(percent);
    }
    void OnText(const std::u16string&) override {}
};

// ---- builds ----------------------------------------------------------------

struct Engine
{
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileFile> file;
};

// Creates the root object, from it an instance, and asks that for its profile interface. A failure
// at any step shows as a null file, which callers must test before use.
Engine NewEngine()
{
    Engine e;
    CmsPtr<ICmsObject> root;
    if (FAILED(CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root)) ||
        FAILED(root->CreateCmmInstance(0, "bench", 0, e.instance.Out())))
        return e;
    CmsQueryRequired(e.instance.Get(), IID_ICmsProfileFile, e.file);
    return e;
}

// Describes a printer whose channels run from 0 to 1, so a total ink of 4 for four channels is the
// full sum and restricts nothing; the working limit comes later from Configure. The result of the
// creation call isn't looked at, so callers test the model for null.
CmsPtr<ICmsUnknown> NewModel(ICmsProfileFile* file, std::uint32_t space, int channels)
{
    PrinterModelParams p{};
    p.one = 1;
    p.connection = Sig("Lab ");
    p.deviceSpace = space;
    p.channels = channels;
    p.totalInk = channels;
    for (int i = 0; i < channels; ++i)
        p.channelMaximum[i] = 1.0;
    CmsPtr<ICmsUnknown> model;
    file->CreatePrinterModel(&p, model.Out());
    return model;
}

// Here the ink limit is in percent, unlike the 0 to 1 scale of the model parameters. The setters
// are chained with &&, so the first failure stops the rest and gives false.
bool Configure(ICmsUnknown* model, double inkLimit, std::int32_t grid)
{
    CmsPtr<ICmsInkParams> ink;
    CmsPtr<ICmsBuildParams> build;
    if (FAILED(CmsQueryRequired(model, IID_ICmsInkParams, ink)) ||
        FAILED(CmsQueryRequired(model, IID_ICmsBuildParams, build)))
        return false;
    return SUCCEEDED(ink->SetInkLimit(inkLimit)) && SUCCEEDED(ink->SetBlackGeneration(4, 0, nullptr)) &&
           SUCCEEDED(build->SetTableSize(grid)) && SUCCEEDED(build->SetPrecision(1));
}

bool Save(ICmsEditableProfile* profile, const fs::path& path)
{
    CmsPtr<ICmsPersistFile> persist;
    if (FAILED(CmsQueryRequired(profile, IID_ICmsPersistFile, persist)))
        return false;
    const std::u16string u = cms::Utf8ToUtf16(path.string());
    return SUCCEEDED(persist->Save(u.c_str(), TRUE));
}

// A model of the IT8.7/4 target with the training readings; held-out
// patches are stored as unread.
struct Prepared
{
    // Declared before the model so that, with members destroyed in reverse order, the model is
    // released while its engine still exists.
    Engine engine;
    CmsPtr<ICmsUnknown> model;
    // Empty means the preparation succeeded.
    std::string error;
};

// Builds a fresh engine and model each time, so no run inherits state from an earlier one. All of
// this happens before the callers start their clocks.
Prepared PrepareCmyk(const DataSet& d)
{
    Prepared p;
    p.engine = NewEngine();
    if (!p.engine.file) {
        p.error = "no engine";
        return p;
    }
    p.model = NewModel(p.engine.file.Get(), Sig("CMYK"), 4);
    CmsPtr<ICmsPrinterModel> pm;
    CmsPtr<ICmsPatchSet> set;
    if (!p.model || !Configure(p.model.Get(), kInkLimit, 33) ||
        FAILED(CmsQueryRequired(p.model.Get(), IID_ICmsPrinterModel, pm)) ||
        FAILED(pm->GetIt874Target(0, set.Out()))) {
        p.error = "model: " + CmsLastError();
        return p;
    }
    std::int32_t n = 0;
    set->GetCount(&n);
    // Readings are handed over by index: patch i of the target receives row i of the file. With
    // different counts, that pairing would have no meaning and could read past the data.
    if (std::size_t(n) != d.patches.size()) {
        p.error = "the target does not match " + d.name;
        return p;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<ICmsPatch> patch;
        set->GetPatch(i, patch.Out());
        double unread[3] = {-10000, -10000, -10000};
        patch->SetMeasuredLab(d.training[std::size_t(i)] ? d.patches[std::size_t(i)].lab.data() : unread);
    }
    return p;
}

// Counts children that have ended and been waited for, which std::system does, so the shell and
// colprof are both included. The total grows over the life of the process; only the difference of
// two calls gives the cost of one command.
double ChildCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

// Covers all threads of this process, so for a build on several threads the difference can exceed
// the wall time.
double SelfCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

bool HaveColprof()
{
    // The lookup and the installation attempt run at most once per process; later calls return the
    // stored answer. sudo -n fails instead of asking for a password, so an unattended run can't
    // hang at a prompt.
    static const bool have = [] {
        if (std::system("command -v colprof >/dev/null 2>&1") == 0)
            return true;
        std::fprintf(stderr, "colprof missing: installing argyll\n");
        // Whether the installation worked shows in the check below.
        const int installed = std::system("(apt-get install -y argyll || sudo -n apt-get install -y argyll) >/dev/null 2>&1");
        (void)installed;
        return std::system("command -v colprof >/dev/null 2>&1") == 0;
    }();
    return have;
}

// ---- measures of a saved profile --------------------------------------------

struct Figures
{
    bool ok = false;
    // Wall and CPU time of the build alone, without preparing the target or saving the profile for
    // the engine, or writing the training file for colprof.
    double seconds = 0, cpuSeconds = 0;
    double avg = 0, p95 = 0, max = 0;
    double tac = 0;
    // smoothA2B is measured right after the build, but smoothB2A waits for PrintSummary, because
    // it needs the gamuts of the other tools as well.
    double smoothA2B = 0, smoothB2A = 0;
    // Longest silence between progress reports in seconds. It stays 0 for colprof, which reports
    // nothing to this process.
    double longestGap = 0;
    // PrintSummary opens this file again after all benchmarks, so it has to stay in place until
    // then.
    fs::path path;
};

// Takes the vector by value because nth_element reorders it. The rank is rounded to the nearest
// element without interpolation: for 324 values and q = 0.95, 0.95 * 323 + 0.5 = 307.35 picks
// index 307. Empty input gives 0.
double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    const std::size_t k = std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

// Owns an lcms2 profile and closes it at the end of the scope. h is null if the file couldn't be
// opened, so test it before use. Don't copy a Handle: both copies would close the same profile.
struct Handle
{
    cmsHPROFILE h;
    explicit Handle(const fs::path& p) : h(cmsOpenProfileFromFile(p.string().c_str(), "r")) {}
    ~Handle()
    {
        if (h)
            cmsCloseProfile(h);
    }
};

// Device values go in as percent, 0 to 100, as lcms2 has it for inks in double format. The flags
// keep lcms2 from replacing the profile's tables with a resampled shortcut, which would alter what
// is measured. The Lab profile may be closed once the transform exists. Returns null on failure;
// the caller deletes the transform.
cmsHTRANSFORM ToLabTransform(cmsHPROFILE h, int intent)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(h, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, cmsUInt32Number(intent),
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(lab);
    return x;
}

// The opposite direction, through the B2A tables: Lab in, ink percent out, under the same
// ownership rule as ToLabTransform.
cmsHTRANSFORM FromLabTransform(cmsHPROFILE h, int intent)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(lab, TYPE_Lab_DBL, h, TYPE_CMYK_DBL, cmsUInt32Number(intent),
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(lab);
    return x;
}

void HeldOut(const fs::path& path, const DataSet& d, Figures* f)
{
    Handle p(path);
    if (!p.h)
        return;
    // The measured Lab values include the colour of the paper. Absolute colorimetric keeps it in
    // the prediction, while the relative intent would map paper to white and add that shift to
    // each error.
    cmsHTRANSFORM x = ToLabTransform(p.h, INTENT_ABSOLUTE_COLORIMETRIC);
    if (!x)
        return;
    std::vector<double> de;
    for (std::size_t i = 0; i < d.patches.size(); ++i) {
        if (d.training[i])
            continue;
        double lab[3];
        cmsDoTransform(x, d.patches[i].cmyk.data(), lab, 1);
        const cmsCIELab a{lab[0], lab[1], lab[2]};
        const cmsCIELab b{d.patches[i].lab[0], d.patches[i].lab[1], d.patches[i].lab[2]};
        de.push_back(cmsCIE2000DeltaE(&a, &b, 1, 1, 1));
    }
    cmsDeleteTransform(x);
    // Needs at least one held-out patch, or the division and max_element have nothing to work on.
    // The patch count checked by BM_CmykProfile ensures it.
    f->avg = std::accumulate(de.begin(), de.end(), 0.0) / double(de.size());
    f->p95 = Percentile(de, 0.95);
    f->max = *std::max_element(de.begin(), de.end());
    f->tac = cmsDetectTAC(p.h);
}

// Second differences of L*, a*, b* along every grid line of a 17^4 sampling
// of A2B1: the 99th percentile of their sizes.
double SmoothA2B(const fs::path& path)
{
    Handle p(path);
    // Relative colorimetric is the intent that reads A2B1.
    cmsHTRANSFORM x = p.h ? ToLabTransform(p.h, INTENT_RELATIVE_COLORIMETRIC) : nullptr;
    if (!x)
        return 0;
    constexpr int g = 17;
    constexpr std::size_t total = std::size_t(g) * g * g * g;
    std::vector<double> dev(total * 4), lab(total * 3);
    // The node number is read as four base-17 digits, the first ink changing fastest. n = 17 has
    // the digits 0, 1, 0, 0 and so stands for 100 / 16 = 6.25 % of the second ink alone.
    for (std::size_t n = 0; n < total; ++n) {
        std::size_t rest = n;
        for (int c = 0; c < 4; ++c) {
            dev[n * 4 + std::size_t(c)] = 100.0 * double(rest % g) / (g - 1);
            rest /= g;
        }
    }
    cmsDoTransform(x, dev.data(), lab.data(), cmsUInt32Number(total));
    cmsDeleteTransform(x);
    std::vector<double> d2;
    // An upper bound of 83521 * 12 values; leaving out the two end nodes of each line uses 15/17
    // of it.
    d2.reserve(total * 4 * 3);
    std::size_t stride = 1;
    // The stride is the distance between neighbours on the current axis: 1, 17, 289, then 4913.
    for (int axis = 0; axis < 4; ++axis, stride *= g) {
        for (std::size_t n = 0; n < total; ++n) {
            const std::size_t pos = (n / stride) % g;
            // End nodes have one neighbour only. Without this test, n - stride or n + stride would
            // land on another grid line or outside the array.
            if (pos == 0 || pos == g - 1)
                continue;
            // A straight ramp gives 0 whatever its slope, so only bends count: L* values of 50,
            // 52, 55 give |50 - 104 + 55| = 1.
            for (int c = 0; c < 3; ++c)
                d2.push_back(std::fabs(lab[(n - stride) * 3 + std::size_t(c)] - 2 * lab[n * 3 + std::size_t(c)] +
                                       lab[(n + stride) * 3 + std::size_t(c)]));
        }
    }
    return Percentile(std::move(d2), 0.99);
}

constexpr int kLabGrid = 33;

// L* runs from 0 to 100 in steps of 3.125, a* and b* from -128 to 128 in steps of 8. With 33 nodes
// the middle one, 16, falls exactly on a* = b* = 0, so the grid contains the neutral axis.
double LabNode(int axis, int i)
{
    return axis == 0 ? 100.0 * i / (kLabGrid - 1) : -128.0 + 256.0 * i / (kLabGrid - 1);
}

// B2A1 of a 33^3 Lab grid (device values in percent) and which nodes lie in
// the profile's gamut (round trip through A2B1 within dE 1).
void B2AGrid(const fs::path& path, std::vector<double>* dev, std::vector<bool>* inGamut)
{
    constexpr std::size_t total = std::size_t(kLabGrid) * kLabGrid * kLabGrid;
    // Set before anything can fail: a profile that can't be opened or transformed counts as having
    // no node in gamut, and both vectors still have their full size.
    dev->assign(total * 4, 0.0);
    inGamut->assign(total, false);
    Handle p(path);
    if (!p.h)
        return;
    cmsHTRANSFORM back = FromLabTransform(p.h, INTENT_RELATIVE_COLORIMETRIC);
    cmsHTRANSFORM fwd = ToLabTransform(p.h, INTENT_RELATIVE_COLORIMETRIC);
    if (!back || !fwd) {
        if (back)
            cmsDeleteTransform(back);
        if (fwd)
            cmsDeleteTransform(fwd);
        return;
    }
    std::vector<double> lab(total * 3), again(total * 3);
    // L* changes slowest and b* fastest, so n = 16 * 1089 + 16 * 33 + 16 = 17968 is Lab (50, 0,
    // 0). SmoothB2A relies on this layout for its strides.
    for (std::size_t n = 0; n < total; ++n) {
        lab[n * 3] = LabNode(0, int(n / (kLabGrid * kLabGrid)));
        lab[n * 3 + 1] = LabNode(1, int((n / kLabGrid) % kLabGrid));
        lab[n * 3 + 2] = LabNode(2, int(n % kLabGrid));
    }
    // Lab goes to ink and back to Lab. A colour the printer can't reach is moved to one it can on
    // the way, so it returns changed, and that difference is the gamut test below.
    cmsDoTransform(back, lab.data(), dev->data(), cmsUInt32Number(total));
    cmsDoTransform(fwd, dev->data(), again.data(), cmsUInt32Number(total));
    cmsDeleteTransform(back);
    cmsDeleteTransform(fwd);
    for (std::size_t n = 0; n < total; ++n) {
        const cmsCIELab a{lab[n * 3], lab[n * 3 + 1], lab[n * 3 + 2]};
        const cmsCIELab b{again[n * 3], again[n * 3 + 1], again[n * 3 + 2]};
        (*inGamut)[n] = cmsDeltaE(&a, &b) < 1.0;
    }
}

// Second differences of the device values along the Lab grid lines whose
// three nodes lie in the common gamut: the 99th percentile of their sizes.
double SmoothB2A(const std::vector<double>& dev, const std::vector<bool>& mask)
{
    // Both vectors must cover the full grid in the node order of B2AGrid. The strides 1, 33 and
    // 1089 then step along b*, a* and L*.
    constexpr std::size_t g = kLabGrid, total = g * g * g;
    std::vector<double> d2;
    std::size_t stride = 1;
    for (int axis = 0; axis < 3; ++axis, stride *= g) {
        for (std::size_t n = 0; n < total; ++n) {
            const std::size_t pos = (n / stride) % g;
            // The position tests come first, so that the mask is never read outside its range. One
            // neighbour out of gamut drops the triple, since the bend where colours are clipped at
            // the gamut edge would otherwise dominate the figure.
            if (pos == 0 || pos == g - 1 || !mask[n - stride] || !mask[n] || !mask[n + stride])
                continue;
            for (std::size_t c = 0; c < 4; ++c)
                d2.push_back(std::fabs(dev[(n - stride) * 4 + c] - 2 * dev[n * 4 + c] + dev[(n + stride) * 4 + c]));
        }
    }
    return Percentile(std::move(d2), 0.99);
}

// ---- the runs ----------------------------------------------------------------

const char* const kTools[] = {"quarel", "colprof -qm", "colprof -qh"};
// Filled by BM_CmykProfile after a successful build and read by PrintSummary. A skipped, failed or
// filtered-out run leaves no entry, and its row is then missing from the table.
std::map<std::pair<int, int>, Figures> g_figures; // (set, tool)

// Only the first character is looked at: "1" or "yes" skips the tool, while an unset or empty
// variable, or one that starts with 0, keeps it.
bool SkipQh()
{
    const char* s = std::getenv("QUAREL_BENCH_SKIP_QH");
    return s && *s && *s != '0';
}

void BM_CmykProfile(benchmark::State& state)
{
    const int which = int(state.range(0)), tool = int(state.range(1));
    const DataSet& d = Set(which);
    // A missing data file loads as zero patches and ends here, before any engine or installer is
    // started.
    if (d.patches.size() != 1617) {
        state.SkipWithError("icc-profiles-free is not installed");
        return;
    }
    // Asked before HaveColprof, so a run that is left out anyway doesn't trigger an installation.
    // The engine's own run, tool 0, never does.
    if (tool == 2 && SkipQh()) {
        state.SkipWithError("colprof -qh left out (QUAREL_BENCH_SKIP_QH)");
        return;
    }
    if (tool > 0 && !HaveColprof()) {
        state.SkipWithError("colprof not available");
        return;
    }
    Figures f;
    f.path = WorkDir() / (d.name + "-" + std::to_string(tool) + ".icc");
    for (auto _ : state) {
        if (tool == 0) {
            Prepared p = PrepareCmyk(d);
            if (!p.error.empty()) {
                state.SkipWithError(p.error.c_str());
                return;
            }
            CmsPtr<IProfileBuilder> builder;
            CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder);
            auto sink = std::make_shared<TimingSink>();
            // The sink has to be attached before the build to see its reports. The token is never
            // set here, so this build isn't cancelled.
            builder->Attach(p.engine.file.Get(), sink, MakeCmsCancelToken());
            CmsPtr<ICmsEditableProfile> out;
            // The clocks enclose the build call alone; preparing the target and saving the profile
            // stay outside.
            const double cpu0 = SelfCpuSeconds();
            const auto t0 = Clock::now();
            const HRESULT hr = p.engine.file->CreatePrinterProfile(p.model.Get(), nullptr, out.Out());
            const auto t1 = Clock::now();
            f.cpuSeconds = SelfCpuSeconds() - cpu0;
            // Detached before the result is checked, so it happens on a failed build too.
            builder->Detach(p.engine.file.Get());
            if (FAILED(hr) || !Save(out.Get(), f.path)) {
                state.SkipWithError(("build failed: " + CmsLastError()).c_str());
                return;
            }
            f.seconds = std::chrono::duration<double>(t1 - t0).count();
            // The start and the return count as ends of a gap. With reports at 0.1 s and 0.4 s and
            // a return at 0.5 s, the gaps are 0.1, 0.3 and 0.1 s, and 0.3 is kept.
            Clock::time_point last = t0;
            for (const auto& t : sink->times) {
                f.longestGap = std::max(f.longestGap, std::chrono::duration<double>(t - last).count());
                last = t;
            }
            f.longestGap = std::max(f.longestGap, std::chrono::duration<double>(t1 - last).count());
        } else {
            const fs::path base = WriteTraining(d);
            // Removes the profile of an earlier run, so that the existence test below can only be
            // met by a file this command wrote.
            fs::remove(f.path);
            // The limit is passed as a whole percent, "-l330". The single quotes keep a temporary
            // path with spaces in one argument.
            const std::string cmd = std::string("colprof -v0 ") + (tool == 1 ? "-qm" : "-qh") + " -l" +
                                    std::to_string(int(kInkLimit)) + " -O '" + f.path.string() + "' '" +
                                    base.string() + "' >/dev/null 2>&1";
            const double cpu0 = ChildCpuSeconds();
            const auto t0 = Clock::now();
            const int rc = std::system(cmd.c_str());
            f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            f.cpuSeconds = ChildCpuSeconds() - cpu0;
            if (rc != 0 || !fs::exists(f.path)) {
                state.SkipWithError("colprof failed");
                return;
            }
        }
        // The benchmark is registered with UseManualTime, so this is the time it reports; the
        // measures after the loop don't count.
        state.SetIterationTime(f.seconds);
    }
    HeldOut(f.path, d, &f);
    f.smoothA2B = SmoothA2B(f.path);
    f.ok = true;
    g_figures[{which, tool}] = f;
    state.SetLabel(d.name + " " + kTools[tool]);
    state.counters["dE00_avg"] = f.avg;
    state.counters["dE00_p95"] = f.p95;
    state.counters["dE00_max"] = f.max;
    state.counters["TAC"] = f.tac;
    state.counters["d2_A2B_p99"] = f.smoothA2B;
    state.counters["cpu_s"] = f.cpuSeconds;
}
// Two sets times three tools. A build takes long and is the same work each time, so it runs once.
BENCHMARK(BM_CmykProfile)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// ---- the synthetic N-colour printers -----------------------------------------

// The synthetic printer of the tests: paper Lab (95, 0, -2), solids C, M, Y,
// K, Orange, Green, Red, Blue; tint t covers u = t + 0.6 t (1 - t);
// XYZ_c = paper_c prod_i (1 - u_i + u_i r_ic^(1/1.8))^1.8 exp(-0.05 sum u_i u_j),
// plus noise sigma 0.3 in L*, a*, b*.
class Synthetic
{
public:
    // Stores each ink's XYZ relative to the paper, already raised to 1/1.8. Measure raises the
    // product to 1.8 again, so one ink at full tint gives back its solid's XYZ exactly, before
    // noise. The rows of kSolids must be in device channel order, and n may be at most 8.
    Synthetic(int n, std::uint32_t seed) : m_n(n), m_rng(seed)
    {
        static const double kSolids[8][3] = {{62, -44, -50},        {52, 81, -7},          {95, -6, 95},
                                             {12, 2, 0},            {63.1, 60.04, 103.95}, {35.28, -62.74, 25.6},
                                             {43.82, 73.65, 17.53}, {31.78, 56.83, -106.48}};
        const cmsCIELab paper{95, 0, -2};
        cmsLab2XYZ(nullptr, &m_paper, &paper);
        for (int i = 0; i < n; ++i) {
            const cmsCIELab s{kSolids[i][0], kSolids[i][1], kSolids[i][2]};
            cmsCIEXYZ xyz;
            cmsLab2XYZ(nullptr, &xyz, &s);
            m_r[i][0] = std::pow(xyz.X / m_paper.X, 1 / 1.8);
            m_r[i][1] = std::pow(xyz.Y / m_paper.Y, 1 / 1.8);
            m_r[i][2] = std::pow(xyz.Z / m_paper.Z, 1 / 1.8);
        }
    }
    // Device values run from 0 to 1 and are clamped. Each call draws noise from the shared
    // generator, so a reading depends on how many were taken before it: measuring in another order
    // gives other values.
    void Measure(const double* device, double lab[3])
    {
        double u[8], s = 0;
        for (int i = 0; i < m_n; ++i) {
            const double t = std::clamp(device[i], 0.0, 1.0);
            // The gain is largest in the middle and zero at both ends: t = 0.5 becomes 0.5 + 0.15
            // = 0.65, while 0 and 1 stay as they are.
            u[i] = t + 0.6 * t * (1 - t);
        }
        // Each pair of inks counts once. A single ink gives 0 and isn't darkened; four full inks
        // give 6, a factor of exp(-0.3), about 0.74.
        for (int i = 0; i < m_n; ++i)
            for (int j = i + 1; j < m_n; ++j)
                s += u[i] * u[j];
        const double paper[3] = {m_paper.X, m_paper.Y, m_paper.Z};
        double xyz[3];
        for (int c = 0; c < 3; ++c) {
            double p = 1;
            for (int i = 0; i < m_n; ++i)
                p *= 1 - u[i] + u[i] * m_r[i][c];
            xyz[c] = paper[c] * std::pow(p, 1.8) * std::exp(-0.05 * s);
        }
        const cmsCIEXYZ x{xyz[0], xyz[1], xyz[2]};
        cmsCIELab l;
        cmsXYZ2Lab(nullptr, &l, &x);
        std::normal_distribution<double> nd(0.0, 0.3);
        lab[0] = l.L + nd(m_rng);
        lab[1] = l.a + nd(m_rng);
        lab[2] = l.b + nd(m_rng);
    }

private:
    int m_n;
    std::mt19937 m_rng;
    cmsCIEXYZ m_paper{};
    double m_r[8][3] = {};
};

// Round trip B2A1 -> A2B1 of seeded CMYK-part colours within the limit less 10 %.
double RoundTrip(const fs::path& path, int n, double inkLimit)
{
    // Returns the mean dE2000, or -1 if the profile can't be opened or either transform can't be
    // made.
    Handle p(path);
    if (!p.h)
        return -1;
    // Builds the lcms2 pixel format for n inks. The PT_MCH constants are consecutive, so n = 6
    // gives PT_MCH6. A byte size of 0 together with the float flag means double, with inks in
    // percent.
    const cmsUInt32Number fmt = COLORSPACE_SH(cmsUInt32Number(PT_MCH5 + n - 5)) | CHANNELS_SH(cmsUInt32Number(n)) |
                                BYTES_SH(0) | FLOAT_SH(1);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM fwd = cmsCreateTransform(p.h, fmt, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                           cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM back = cmsCreateTransform(lab, TYPE_Lab_DBL, p.h, fmt, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(lab);
    double result = -1;
    if (fwd && back) {
        constexpr int count = 20000;
        std::mt19937 rng(77);
        std::uniform_real_distribution<double> u(0, 100);
        std::vector<double> dev;
        // Draws are repeated until the sum fits: at a limit of 300, anything above 290 is thrown
        // away. Only the first four channels are drawn; the extra inks stay at 0.
        while (dev.size() < std::size_t(count * n)) {
            double d[8] = {};
            double sum = 0;
            for (int i = 0; i < 4; ++i)
                sum += d[i] = u(rng);
            if (sum > inkLimit - 10)
                continue;
            dev.insert(dev.end(), d, d + n);
        }
        std::vector<double> l1(count * 3), l2(count * 3), d2(dev.size());
        // The comparison is between the two Lab results, not the inks, because different ink mixes
        // can print the same colour. Starting from device values also ensures that the first Lab
        // colours are ones the profile can reach.
        cmsDoTransform(fwd, dev.data(), l1.data(), count);
        cmsDoTransform(back, l1.data(), d2.data(), count);
        cmsDoTransform(fwd, d2.data(), l2.data(), count);
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            const cmsCIELab a{l1[std::size_t(i) * 3], l1[std::size_t(i) * 3 + 1], l1[std::size_t(i) * 3 + 2]};
            const cmsCIELab b{l2[std::size_t(i) * 3], l2[std::size_t(i) * 3 + 1], l2[std::size_t(i) * 3 + 2]};
            sum += cmsCIE2000DeltaE(&a, &b, 1, 1, 1);
        }
        result = sum / count;
    }
    if (fwd)
        cmsDeleteTransform(fwd);
    if (back)
        cmsDeleteTransform(back);
    return result;
}

// The 6- (CMYKOG) and 8-colour synthetic printers, level 1 target, ink limit
// 300 %, 33-point B2A tables; reference: lcms2 taking the same 20 000 colours
// through the profile three times.
void BM_ManyInks(benchmark::State& state)
{
    const int n = int(state.range(0));
    static const char* const kSpaces[] = {"6CLR", "7CLR", "8CLR"};
    char space[5] = {};
    // Valid for n from 6 to 8. Four characters are copied and the fifth stays zero, so space
    // remains terminated.
    std::copy_n(kSpaces[n - 6], 4, space);
    const fs::path path = WorkDir() / ("synthetic-" + std::to_string(n) + ".icc");
    double seconds = 0;
    for (auto _ : state) {
        Engine e = NewEngine();
        const std::uint32_t sig = std::uint32_t(std::uint8_t(space[0])) << 24 |
                                  std::uint32_t(std::uint8_t(space[1])) << 16 |
                                  std::uint32_t(std::uint8_t(space[2])) << 8 | std::uint32_t(std::uint8_t(space[3]));
        CmsPtr<ICmsUnknown> model = e.file ? NewModel(e.file.Get(), sig, n) : nullptr;
        CmsPtr<ICmsPrinterModel> pm;
        CmsPtr<ICmsPatchSet> set;
        PatchSetParams sp{};
        sp.size = 400;
        sp.level = 1;
        // The same limit as the 300 given to Configure, but as a sum of channels that each run
        // from 0 to 1.
        sp.inkLimit = 3.0;
        if (!model || !Configure(model.Get(), 300, 33) ||
            FAILED(CmsQueryRequired(model.Get(), IID_ICmsPrinterModel, pm)) ||
            FAILED(pm->GetColorTarget(&sp, set.Out()))) {
            state.SkipWithError(("model: " + CmsLastError()).c_str());
            return;
        }
        // Made anew in each iteration with a seed that depends only on n, 42 for six inks and 56
        // for eight, so the noise repeats from run to run.
        Synthetic printer(n, std::uint32_t(n) * 7);
        std::int32_t count = 0;
        set->GetCount(&count);
        for (std::int32_t i = 0; i < count; ++i) {
            CmsPtr<ICmsPatch> patch;
            set->GetPatch(i, patch.Out());
            ColorValue c{};
            patch->GetSourceColor(&c);
            double d[8] = {};
            for (int k = 0; k < n; ++k) {
                // Colours of kind 13 and above are read as one byte per channel over 255, the
                // others as two bytes over 65535. memcpy avoids an unaligned access, as the
                // channels are addressed as bytes.
                std::uint16_t v = 0;
                std::memcpy(&v, c.channels + 2 * k, 2);
                d[k] = c.kind >= 13 ? c.channels[k] / 255.0 : v / 65535.0;
            }
            double lab[3];
            printer.Measure(d, lab);
            patch->SetMeasuredLab(lab);
        }
        CmsPtr<ICmsEditableProfile> out;
        const auto t0 = Clock::now();
        const HRESULT hr = e.file->CreatePrinterProfile(model.Get(), nullptr, out.Out());
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (FAILED(hr) || !Save(out.Get(), path)) {
            state.SkipWithError(("build failed: " + CmsLastError()).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetLabel(std::to_string(n) + " colours");
    // Measured outside the timed loop, with the limit in percent. A value of -1 means that the
    // saved profile couldn't be used.
    state.counters["roundtrip_dE00"] = RoundTrip(path, n, 300);
    state.counters["file_MB"] = double(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_ManyInks)->Arg(6)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Cancel of the 33-grid FOGRA39L build: the time from setting the token at
// the first report after 10 %, 40 % and 70 % to the call's return.
void BM_CancelLatency(benchmark::State& state)
{
    const int at = int(state.range(0));
    const DataSet& d = Set(0);
    if (d.patches.size() != 1617) {
        state.SkipWithError("icc-profiles-free is not installed");
        return;
    }
    double latency = 0;
    HRESULT hr = S_OK;
    for (auto _ : state) {
        Prepared p = PrepareCmyk(d);
        CmsPtr<IProfileBuilder> builder;
        CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder);
        auto sink = std::make_shared<TimingSink>();
        auto token = MakeCmsCancelToken();
        // 0 stands for a token that was never set, as when the build ends before reaching the
        // percentage; the latency is then -1.
        std::atomic<std::int64_t> setAt{0};
        // Only the first report at or past the threshold acts: with a threshold of 10 and reports
        // of 9, 11 and 12, the one at 11 does. Later reports while the build winds down leave the
        // time alone. The time is stored before the token, so the full reaction is counted. The
        // locals are captured by reference, so the sink must be detached before they go.
        sink->onProgress = [&](int percent) {
            if (percent >= at && !token->load()) {
                setAt = Clock::now().time_since_epoch().count();
                token->store(true);
            }
        };
        builder->Attach(p.engine.file.Get(), sink, token);
        CmsPtr<ICmsEditableProfile> out;
        hr = p.engine.file->CreatePrinterProfile(p.model.Get(), nullptr, out.Out());
        const auto end = Clock::now().time_since_epoch().count();
        builder->Detach(p.engine.file.Get());
        // Both times are raw tick counts of Clock, so the difference is turned back into a Clock
        // duration before it is converted to seconds.
        latency = setAt ? std::chrono::duration<double>(Clock::duration(end - setAt.load())).count() : -1;
        // The benchmark library needs a time above zero, so the -1 case is raised to a nanosecond
        // here; the counter below still shows -1.
        state.SetIterationTime(std::max(latency, 1e-9));
    }
    // Tells a build that really stopped on the token from one that finished or failed in some
    // other way.
    state.counters["aborted"] = hr == E_ABORT ? 1 : 0;
    state.counters["latency_s"] = latency;
}
BENCHMARK(BM_CancelLatency)->Arg(10)->Arg(40)->Arg(70)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Works from g_figures alone, so it must run after the benchmarks. It reopens the saved profiles
// to find the common gamut and fills in the last figure, smoothB2A.
void PrintSummary()
{
    std::printf("\nPrinter profiles, 80/20 split (seed %u), held-out dE2000 absolute colorimetric:\n", kSplitSeed);
    std::printf("%-9s %-12s %7s %7s %7s %9s %9s %7s %9s %9s %8s\n", "set", "tool", "avg", "p95", "max", "wall s",
                "cpu s", "TAC", "d2 A2B", "d2 B2A", "gap s");
    for (int s = 0; s < 2; ++s) {
        // The B2A smoothness on the Lab nodes inside every tool's gamut.
        std::vector<std::vector<double>> devs(3);
        // Empty until the first tool is found, whose mask is copied; each further mask can only
        // remove nodes. With colprof -qh left out the common gamut may be larger, so d2 B2A
        // figures compare only between runs with the same tools.
        std::vector<bool> common;
        for (int t = 0; t < 3; ++t) {
            auto it = g_figures.find({s, t});
            if (it == g_figures.end())
                continue;
            std::vector<bool> mask;
            B2AGrid(it->second.path, &devs[std::size_t(t)], &mask);
            if (common.empty())
                common = mask;
            else
                for (std::size_t i = 0; i < mask.size(); ++i)
                    common[i] = common[i] && mask[i];
        }
        // A second pass, because the common mask is complete only after all tools have been seen.
        for (int t = 0; t < 3; ++t) {
            auto it = g_figures.find({s, t});
            if (it == g_figures.end())
                continue;
            Figures& f = it->second;
            f.smoothB2A = SmoothB2A(devs[std::size_t(t)], common);
            std::printf("%-9s %-12s %7.3f %7.3f %7.3f %9.2f %9.2f %7.1f %9.3f %9.3f %8.3f\n", Set(s).name.c_str(),
                        kTools[t], f.avg, f.p95, f.max, f.seconds, f.cpuSeconds, f.tac, f.smoothA2B, f.smoothB2A,
                        t == 0 ? f.longestGap : 0.0);
        }
        // The ratios need both runs. Below 1 means that quarel is faster or smoother: 30 s against
        // 120 s gives 0.25, which just meets the time goal.
        auto ours = g_figures.find({s, 0}), qm = g_figures.find({s, 1});
        if (ours != g_figures.end() && qm != g_figures.end()) {
            const Figures &a = ours->second, &b = qm->second;
            std::printf("%-9s quarel / colprof -qm: time %.3f (goal <= 0.25, cpu %.3f), d2 A2B %.2f, d2 B2A %.2f "
                        "(goals <= 1.1); avg %s 0.20, max %s 1.2\n",
                        Set(s).name.c_str(), a.seconds / b.seconds, a.cpuSeconds / b.cpuSeconds,
                        a.smoothA2B / b.smoothA2B, a.smoothB2A / b.smoothB2A, a.avg <= 0.20 ? "<=" : ">",
                        a.max <= 1.2 ? "<=" : ">");
        }
    }
    std::printf("d2 A2B: second differences of L*a*b* over a 17^4 device grid; d2 B2A: of device %% over the "
                "common in-gamut nodes of a 33^3 Lab grid (99th percentiles)\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own options out of argv; whatever is left is then reported as
    // unrecognized and ends the program with 1 before any build starts.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
