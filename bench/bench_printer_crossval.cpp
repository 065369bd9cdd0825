// Printer profiles cross-validated on the nine press data sets of
// icc-profiles-free: ECI 2002 (FOGRA28L, FOGRA29L, FOGRA30L; 1 485 patches),
// IT8.7/4 (FOGRA39L, FOGRA40L, TR003, TR005, TR006; 1 617) and IT8.7/3
// extended (TR002; 928). Ten folds with a fixed seed; patches of the same
// device values fall in the same fold, so no held-out colour was seen in
// training; the paper's patches are in every fold's training, as a build
// needs the paper. Per fold our CMYK profile (33-grid, 16-bit, ink limit 330 %,
// medium black) is built through the engine API from nine folds, the tenth
// stored as unread, and saved; Argyll's colprof -qm (and -qh on FOGRA39L and
// TR002) builds from the same nine folds in the same run. Every held-out
// patch is scored through lcms2 from the saved profile (absolute colorimetric
// A2B against the measured Lab, dE2000). Per set and tool: average, 95th
// percentile and maximum over the ten folds, the five worst patches, build
// wall and processor time, and the 99th percentiles of the second
// differences of A2B1 (17^4 device grid) and of B2A1 on the Lab nodes inside
// every tool's gamut (33^3 grid), averaged over the folds. Also: whether one
// build thread and three give the same tables, and the measurement noise the
// set's repeated patches show.
//
// colprof's A2B does not depend on its ink limit (-l changes only its B2A),
// and through the same A2B1 its training patches on the full-black face come
// back within about 0.25 dE2000: its held-out errors of several dE2000 there
// are its own extrapolation, not the scoring.
//
// At most three threads run at a time: our builds use three; the colprof
// builds of a set run three at once after ours, so the set's timings come
// from the same minutes.
//
// Environment:
//   QUAREL_CV_SETS=FOGRA39L,TR002   only these sets
//   QUAREL_CV_FOLDS=3               only the first folds (a quicker look)
//   QUAREL_CV_COLPROF=0             leave colprof out
//   QUAREL_CV_REUSE_COLPROF=1       reuse colprof profiles of an earlier run
//                                   (no colprof times then)
//   QUAREL_BENCH_SKIP_QH=1          leave colprof -qh out
//   QUAREL_CV_SMOOTH=0              leave the smoothness figures out
//   QUAREL_CV_UNGROUPED=1           folds of single patches (equal device
//                                   values may fall in different folds)

#include "bench/PrinterBench.h"
#include "engine/CmsBuildMonitor.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

extern char** environ;

namespace {

using namespace printerbench;
using Clock = std::chrono::steady_clock;

constexpr double kInkLimit = 330;
constexpr std::uint32_t kFoldSeed = 20270115;
constexpr int kFolds = 10;
constexpr int kThreads = 3;

const char* const kSetNames[] = {"FOGRA28L", "FOGRA29L", "FOGRA30L", "FOGRA39L", "FOGRA40L",
                                 "TR003",    "TR005",    "TR006",    "TR002"};
const char* const kTools[] = {"quarel", "colprof -qm", "colprof -qh"};
constexpr int kToolCount = 3;

bool Flag(const char* name, bool byDefault)
{
    const char* s = std::getenv(name);
    return s && *s ? *s != '0' : byDefault;
}

int FoldsToRun()
{
    const char* s = std::getenv("QUAREL_CV_FOLDS");
    return s && *s ? std::clamp(std::atoi(s), 1, kFolds) : kFolds;
}

bool SetChosen(const std::string& name)
{
    const char* s = std::getenv("QUAREL_CV_SETS");
    if (!s || !*s)
        return true;
    std::stringstream ss(s);
    for (std::string item; std::getline(ss, item, ',');)
        if (item == name)
            return true;
    return false;
}

bool WantsQh(const std::string& name)
{
    return (name == "FOGRA39L" || name == "TR002") && !Flag("QUAREL_BENCH_SKIP_QH", false);
}

fs::path WorkDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "bench-printer-crossval";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

double DeltaE00(const std::array<double, 3>& x, const std::array<double, 3>& y)
{
    const cmsCIELab a{x[0], x[1], x[2]}, b{y[0], y[1], y[2]};
    return cmsCIE2000DeltaE(&a, &b, 1, 1, 1);
}

// ---- folds -------------------------------------------------------------------

struct CrossSet
{
    std::string name;
    Ti3 file;
    std::vector<int> fold; // per patch
};

CrossSet LoadSet(const std::string& name)
{
    CrossSet s;
    s.name = name;
    s.file = ReadTi3(fs::path("/usr/share/color/icc") / (name + ".ti3"));
    // Groups of equal device values, shuffled, dealt to the folds in turn.
    std::map<std::array<double, 4>, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < s.file.patches.size(); ++i)
        groups[s.file.patches[i].cmyk].push_back(i);
    std::vector<const std::vector<std::size_t>*> order;
    std::vector<std::vector<std::size_t>> singles;
    if (Flag("QUAREL_CV_UNGROUPED", false)) {
        for (std::size_t i = 0; i < s.file.patches.size(); ++i)
            singles.push_back({i});
        for (const auto& g : singles)
            order.push_back(&g);
    } else {
        for (const auto& g : groups)
            order.push_back(&g.second);
    }
    std::mt19937 rng(kFoldSeed);
    std::shuffle(order.begin(), order.end(), rng);
    s.fold.assign(s.file.patches.size(), 0);
    for (std::size_t k = 0; k < order.size(); ++k)
        for (std::size_t i : *order[k])
            s.fold[i] = int(k % kFolds);
    // The paper is measured in every build (colprof refuses a chart
    // without it): its patches stay in every fold's training.
    for (std::size_t i = 0; i < s.file.patches.size(); ++i)
        if (s.file.patches[i].cmyk == std::array<double, 4>{0, 0, 0, 0})
            s.fold[i] = -1;
    return s;
}

// The spread of readings of the same device values: the mean dE2000 between
// two readings, and what it implies for one reading against the truth (the
// difference of two readings has sqrt(2) times the spread of one).
struct Noise
{
    int pairs = 0;
    double meanPair = 0, maxPair = 0;
};

Noise RepeatNoise(const CrossSet& s)
{
    std::map<std::array<double, 4>, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < s.file.patches.size(); ++i)
        groups[s.file.patches[i].cmyk].push_back(i);
    Noise n;
    for (const auto& [cmyk, g] : groups)
        for (std::size_t a = 0; a < g.size(); ++a)
            for (std::size_t b = a + 1; b < g.size(); ++b) {
                const double e = DeltaE00(s.file.patches[g[a]].lab, s.file.patches[g[b]].lab);
                n.meanPair += e;
                n.maxPair = std::max(n.maxPair, e);
                ++n.pairs;
            }
    if (n.pairs)
        n.meanPair /= n.pairs;
    return n;
}

// ---- our builds ----------------------------------------------------------------

HRESULT TargetOf(ICmsPrinterModel* pm, std::size_t patches, ICmsPatchSet** out)
{
    switch (patches) {
    case 1617:
        return pm->GetIt874Target(0, out);
    case 1485:
        return pm->GetEci2002Target(0, out);
    case 928:
        return pm->GetIt873Target(0, out);
    default:
        return E_INVALIDARG;
    }
}

struct Build
{
    bool ok = false;
    std::string error;
    double seconds = 0, cpuSeconds = 0;
};

// The set's chart with the readings of every fold but 'held'.
Build BuildOurs(const CrossSet& s, int held, const fs::path& path)
{
    Build b;
    Engine e = NewEngine();
    CmsPtr<ICmsUnknown> model = e.file ? NewModel(e.file.Get(), Sig("CMYK"), 4) : nullptr;
    CmsPtr<ICmsPrinterModel> pm;
    CmsPtr<ICmsPatchSet> set;
    if (!model || !Configure(model.Get(), kInkLimit, 33) ||
        FAILED(CmsQueryRequired(model.Get(), IID_ICmsPrinterModel, pm)) ||
        FAILED(TargetOf(pm.Get(), s.file.patches.size(), set.Out()))) {
        b.error = "model: " + CmsLastError();
        return b;
    }
    std::int32_t n = 0;
    set->GetCount(&n);
    if (std::size_t(n) != s.file.patches.size()) {
        b.error = "the chart does not match " + s.name;
        return b;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        CmsPtr<ICmsPatch> patch;
        set->GetPatch(i, patch.Out());
        const Ti3Patch& p = s.file.patches[std::size_t(i)];
        // The chart's device values must be the file's, patch by patch.
        ColorValue c{};
        patch->GetSourceColor(&c);
        for (int k = 0; k < 4; ++k) {
            std::uint16_t v = 0;
            std::memcpy(&v, c.channels + 2 * k, 2);
            if (std::fabs(v / 655.35 - p.cmyk[std::size_t(k)]) > 0.5) {
                b.error = s.name + " patch " + p.id + " is not the chart's patch " + std::to_string(i + 1);
                return b;
            }
        }
        double unread[3] = {-10000, -10000, -10000};
        patch->SetMeasuredLab(s.fold[std::size_t(i)] == held ? unread : p.lab.data());
    }
    CmsPtr<ICmsEditableProfile> out;
    const double cpu0 = SelfCpuSeconds();
    const auto t0 = Clock::now();
    const HRESULT hr = e.file->CreatePrinterProfile(model.Get(), nullptr, out.Out());
    b.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    b.cpuSeconds = SelfCpuSeconds() - cpu0;
    if (FAILED(hr) || !Save(out.Get(), path)) {
        b.error = "build failed: " + CmsLastError();
        return b;
    }
    b.ok = true;
    return b;
}

// Every tag of a saved profile, raw.
std::map<std::uint32_t, std::vector<std::uint8_t>> Tags(const fs::path& path)
{
    std::map<std::uint32_t, std::vector<std::uint8_t>> tags;
    Handle p(path);
    if (!p.h)
        return tags;
    for (cmsInt32Number i = 0; i < cmsGetTagCount(p.h); ++i) {
        const cmsTagSignature sig = cmsGetTagSignature(p.h, cmsUInt32Number(i));
        std::vector<std::uint8_t> b(cmsReadRawTag(p.h, sig, nullptr, 0));
        cmsReadRawTag(p.h, sig, b.data(), cmsUInt32Number(b.size()));
        tags[sig] = std::move(b);
    }
    return tags;
}

// ---- colprof -------------------------------------------------------------------

struct Job
{
    std::vector<std::string> argv;
    Build* result;
    fs::path output;
};

// Runs the jobs, at most kThreads at once, each timed on its own (wall
// clock from start to end, processor time from wait4).
void RunJobs(std::vector<Job>& jobs)
{
    std::map<pid_t, std::pair<Job*, Clock::time_point>> running;
    std::size_t next = 0;
    const auto reap = [&] {
        int status = 0;
        rusage ru{};
        const pid_t pid = wait4(-1, &status, 0, &ru);
        auto it = running.find(pid);
        if (it == running.end())
            return;
        Job* j = it->second.first;
        j->result->seconds = std::chrono::duration<double>(Clock::now() - it->second.second).count();
        j->result->cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                                1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
        j->result->ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(j->output);
        if (!j->result->ok)
            j->result->error = "colprof failed";
        running.erase(it);
    };
    while (next < jobs.size() || !running.empty()) {
        if (next < jobs.size() && running.size() < std::size_t(kThreads)) {
            Job& j = jobs[next++];
            std::vector<char*> argv;
            for (auto& a : j.argv)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const auto t0 = Clock::now();
            if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0)
                running[pid] = {&j, t0};
            else
                j.result->error = "colprof could not be started";
            posix_spawn_file_actions_destroy(&fa);
            continue;
        }
        reap();
    }
}

// ---- scores ----------------------------------------------------------------------

struct Scored
{
    std::size_t patch;
    double de;
    std::array<double, 3> predicted;
};

// The held-out patches of a fold through the saved profile.
void Score(const CrossSet& s, int held, const fs::path& path, std::vector<Scored>* out)
{
    Handle p(path);
    cmsHTRANSFORM x = p.h ? ToLabTransform(p.h, INTENT_ABSOLUTE_COLORIMETRIC) : nullptr;
    if (!x)
        return;
    for (std::size_t i = 0; i < s.file.patches.size(); ++i) {
        if (s.fold[i] != held)
            continue;
        Scored r{i, 0, {}};
        cmsDoTransform(x, s.file.patches[i].cmyk.data(), r.predicted.data(), 1);
        r.de = DeltaE00(r.predicted, s.file.patches[i].lab);
        out->push_back(r);
    }
    cmsDeleteTransform(x);
}

struct ToolFigures
{
    bool ran = false;
    int folds = 0;
    std::vector<Scored> scores;
    double seconds = 0, cpuSeconds = 0; // sums over the folds
    bool timed = true;
    double d2A2B = 0, d2B2A = 0;
    int smoothFolds = 0;
    double tac = 0;
};

struct SetFigures
{
    bool ok = false;
    std::string error;
    std::size_t patches = 0;
    int folds = 0;
    Noise noise;
    int threadSame = -1; // 1: one thread and three gave the same tags
    std::array<ToolFigures, kToolCount> tools;
};

std::map<std::string, SetFigures> g_sets;
std::map<std::string, CrossSet> g_data;

fs::path ProfilePath(const std::string& set, int fold, int tool)
{
    static const char* const kSuffix[] = {"quarel", "qm", "qh"};
    return WorkDir() / (set + "-f" + std::to_string(fold) + "-" + kSuffix[tool] + ".icc");
}

void BM_CrossValidation(benchmark::State& state)
{
    const std::string name = kSetNames[state.range(0)];
    if (!SetChosen(name)) {
        state.SkipWithError("not among QUAREL_CV_SETS");
        return;
    }
    CrossSet s = LoadSet(name);
    if (s.file.patches.empty()) {
        state.SkipWithError("icc-profiles-free is not installed");
        return;
    }
    SetFigures f;
    f.patches = s.file.patches.size();
    f.noise = RepeatNoise(s);
    const int folds = FoldsToRun();
    f.folds = folds;
    const bool colprof = Flag("QUAREL_CV_COLPROF", true) && HaveColprof();
    const bool reuse = Flag("QUAREL_CV_REUSE_COLPROF", false);
    for (auto _ : state) {
        // Ours, fold by fold, three threads.
        cms::SetBuildThreads(kThreads);
        for (int k = 0; k < folds; ++k) {
            const Build b = BuildOurs(s, k, ProfilePath(name, k, 0));
            if (!b.ok) {
                state.SkipWithError(b.error.c_str());
                return;
            }
            f.tools[0].seconds += b.seconds;
            f.tools[0].cpuSeconds += b.cpuSeconds;
        }
        f.tools[0].ran = true;
        f.tools[0].folds = folds;
        // The same first fold on one thread: the same tables.
        cms::SetBuildThreads(1);
        const fs::path single = WorkDir() / (name + "-one-thread.icc");
        const Build one = BuildOurs(s, 0, single);
        cms::SetBuildThreads(0);
        f.threadSame = one.ok && Tags(single) == Tags(ProfilePath(name, 0, 0)) ? 1 : 0;

        // colprof on the same folds.
        if (colprof) {
            std::vector<Job> jobs;
            std::vector<Build> results(std::size_t(folds * 2));
            for (int tool = 1; tool <= 2; ++tool) {
                if (tool == 2 && !WantsQh(name))
                    continue;
                ToolFigures& t = f.tools[std::size_t(tool)];
                t.ran = true;
                t.folds = folds;
                for (int k = 0; k < folds; ++k) {
                    const fs::path out = ProfilePath(name, k, tool);
                    Build& r = results[std::size_t((tool - 1) * folds + k)];
                    if (reuse && fs::exists(out)) {
                        r.ok = true;
                        t.timed = false;
                        continue;
                    }
                    std::vector<bool> keep(s.fold.size());
                    for (std::size_t i = 0; i < keep.size(); ++i)
                        keep[i] = s.fold[i] != k;
                    const fs::path base =
                        WriteTi3Subset(s.file, keep, WorkDir() / (name + "-f" + std::to_string(k) + "-train"));
                    fs::remove(out);
                    jobs.push_back({{"colprof", "-v0", tool == 1 ? "-qm" : "-qh", "-l" + std::to_string(int(kInkLimit)),
                                     "-O", out.string(), base.string()},
                                    &r,
                                    out});
                }
            }
            RunJobs(jobs);
            for (int tool = 1; tool <= 2; ++tool) {
                ToolFigures& t = f.tools[std::size_t(tool)];
                if (!t.ran)
                    continue;
                for (int k = 0; k < folds; ++k) {
                    const Build& r = results[std::size_t((tool - 1) * folds + k)];
                    if (!r.ok) {
                        state.SkipWithError((std::string(kTools[tool]) + ": " + r.error).c_str());
                        return;
                    }
                    t.seconds += r.seconds;
                    t.cpuSeconds += r.cpuSeconds;
                }
            }
        }
        state.SetIterationTime(std::max(f.tools[0].seconds, 1e-9));
    }

    // Scores and smoothness, fold by fold.
    const bool smooth = Flag("QUAREL_CV_SMOOTH", true);
    for (int k = 0; k < folds; ++k) {
        std::array<std::vector<double>, kToolCount> devs;
        std::vector<bool> common;
        for (int tool = 0; tool < kToolCount; ++tool) {
            ToolFigures& t = f.tools[std::size_t(tool)];
            if (!t.ran)
                continue;
            const fs::path path = ProfilePath(name, k, tool);
            Score(s, k, path, &t.scores);
            {
                Handle p(path);
                if (p.h)
                    t.tac = std::max(t.tac, cmsDetectTAC(p.h));
            }
            if (!smooth)
                continue;
            t.d2A2B += SmoothA2B(path);
            std::vector<bool> mask;
            B2AGrid(path, &devs[std::size_t(tool)], &mask);
            if (common.empty())
                common = mask;
            else
                for (std::size_t i = 0; i < mask.size(); ++i)
                    common[i] = common[i] && mask[i];
        }
        for (int tool = 0; smooth && tool < kToolCount; ++tool) {
            ToolFigures& t = f.tools[std::size_t(tool)];
            if (!t.ran)
                continue;
            t.d2B2A += SmoothB2A(devs[std::size_t(tool)], common);
            ++t.smoothFolds;
        }
    }
    for (auto& t : f.tools)
        if (t.smoothFolds) {
            t.d2A2B /= t.smoothFolds;
            t.d2B2A /= t.smoothFolds;
        }
    f.ok = true;
    const ToolFigures& ours = f.tools[0];
    std::vector<double> de;
    for (const auto& r : ours.scores)
        de.push_back(r.de);
    state.SetLabel(name);
    state.counters["dE00_avg"] = std::accumulate(de.begin(), de.end(), 0.0) / double(std::max<std::size_t>(de.size(), 1));
    state.counters["dE00_max"] = de.empty() ? 0 : *std::max_element(de.begin(), de.end());
    g_sets[name] = std::move(f);
    g_data[name] = std::move(s);
}
BENCHMARK(BM_CrossValidation)->DenseRange(0, 8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void PrintSummary()
{
    std::printf("\nPrinter profiles, %d-fold cross-validation (seed %u, %s), held-out dE2000, absolute colorimetric "
                "A2B through lcms2:\n",
                kFolds, kFoldSeed,
                Flag("QUAREL_CV_UNGROUPED", false) ? "single patches" : "equal device values in one fold");
    std::printf("%-9s %-12s %5s %7s %7s %7s %8s %8s %7s %8s %8s\n", "set", "tool", "folds", "avg", "p95", "max",
                "wall s", "cpu s", "TAC", "d2 A2B", "d2 B2A");
    for (const char* name : kSetNames) {
        auto it = g_sets.find(name);
        if (it == g_sets.end() || !it->second.ok)
            continue;
        const SetFigures& f = it->second;
        for (int tool = 0; tool < kToolCount; ++tool) {
            const ToolFigures& t = f.tools[std::size_t(tool)];
            if (!t.ran)
                continue;
            std::vector<double> de;
            for (const auto& r : t.scores)
                de.push_back(r.de);
            const double avg = std::accumulate(de.begin(), de.end(), 0.0) / double(std::max<std::size_t>(de.size(), 1));
            const double n = double(std::max(t.folds, 1));
            std::printf("%-9s %-12s %5d %7.3f %7.3f %7.3f %8s %8s %7.1f %8.3f %8.3f\n", name, kTools[tool], t.folds,
                        avg, Percentile(de, 0.95), de.empty() ? 0.0 : *std::max_element(de.begin(), de.end()),
                        t.timed ? std::to_string(t.seconds / n).substr(0, 7).c_str() : "-",
                        t.timed ? std::to_string(t.cpuSeconds / n).substr(0, 7).c_str() : "-", t.tac, t.d2A2B,
                        t.d2B2A);
        }
    }
    std::printf("wall s, cpu s: per fold (ours on %d threads; colprof on one, %d at a time); d2 A2B: second "
                "differences of L*a*b* over a 17^4 device grid; d2 B2A: of device %% over the Lab nodes (33^3) in "
                "every tool's gamut; 99th percentiles, averaged over the folds\n",
                kThreads, kThreads);

    std::printf("\nGoals (ours): avg <= 0.10 (IT8.7/4, ECI 2002), <= 0.20 (IT8.7/3); max <= 0.8; d2 <= colprof "
                "-qh's (-qm's where -qh did not run); time <= 1/10 of colprof -qm's; the same tables on 1 and %d "
                "threads\n",
                kThreads);
    for (const char* name : kSetNames) {
        auto it = g_sets.find(name);
        if (it == g_sets.end() || !it->second.ok)
            continue;
        const SetFigures& f = it->second;
        const ToolFigures& o = f.tools[0];
        std::vector<double> de;
        for (const auto& r : o.scores)
            de.push_back(r.de);
        const double avg = std::accumulate(de.begin(), de.end(), 0.0) / double(std::max<std::size_t>(de.size(), 1));
        const double mx = de.empty() ? 0 : *std::max_element(de.begin(), de.end());
        const double avgGoal = f.patches == 928 ? 0.20 : 0.10;
        std::printf("%-9s avg %.3f %s %.2f; max %.3f %s 0.8", name, avg, avg <= avgGoal ? "<=" : ">", avgGoal, mx,
                    mx <= 0.8 ? "<=" : ">");
        const ToolFigures& ref = f.tools[2].ran ? f.tools[2] : f.tools[1];
        if (ref.ran && ref.smoothFolds)
            std::printf("; d2 A2B %.3f vs %.3f (%s), d2 B2A %.3f vs %.3f (%s)", o.d2A2B, ref.d2A2B,
                        f.tools[2].ran ? "-qh" : "-qm", o.d2B2A, ref.d2B2A, f.tools[2].ran ? "-qh" : "-qm");
        const ToolFigures& qm = f.tools[1];
        if (qm.ran && qm.timed && qm.seconds > 0)
            std::printf("; time / -qm: wall %.3f, cpu %.3f", o.seconds / qm.seconds, o.cpuSeconds / qm.cpuSeconds);
        std::printf("; 1 vs %d threads: %s\n", kThreads, f.threadSame == 1 ? "same" : "DIFFERENT");
        if (f.noise.pairs)
            std::printf("          repeated patches: %d pairs, dE2000 between readings mean %.3f, max %.3f -> "
                        "one reading off its truth by about %.3f on average\n",
                        f.noise.pairs, f.noise.meanPair, f.noise.maxPair, f.noise.meanPair / std::sqrt(2.0));
    }

    std::printf("\nThe five largest held-out errors per set and tool (patch id, CMYK %%, measured Lab -> predicted "
                "Lab, dE2000):\n");
    for (const char* name : kSetNames) {
        auto it = g_sets.find(name);
        if (it == g_sets.end() || !it->second.ok)
            continue;
        const CrossSet& s = g_data[name];
        for (int tool = 0; tool < kToolCount; ++tool) {
            const ToolFigures& t = it->second.tools[std::size_t(tool)];
            if (!t.ran)
                continue;
            std::vector<Scored> worst = t.scores;
            std::sort(worst.begin(), worst.end(), [](const Scored& a, const Scored& b) { return a.de > b.de; });
            worst.resize(std::min<std::size_t>(worst.size(), 5));
            std::printf("%-9s %-12s", name, kTools[tool]);
            for (const Scored& w : worst) {
                const Ti3Patch& p = s.file.patches[w.patch];
                std::printf(" | %s (%g %g %g %g) %.1f %.1f %.1f -> %.1f %.1f %.1f %.2f", p.id.c_str(), p.cmyk[0],
                            p.cmyk[1], p.cmyk[2], p.cmyk[3], p.lab[0], p.lab[1], p.lab[2], w.predicted[0],
                            w.predicted[1], w.predicted[2], w.de);
            }
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
