// A small mutation fuzzer for targets written against libFuzzer's interface
// (LLVMFuzzerTestOneInput), for builds without clang's libFuzzer.
//
//   fuzz_x [-seed=N] [-runs=N] [-max_total_time=S] [-max_len=N] [-timeout=S]
//          [-dict=FILE] [-artifact_prefix=PREFIX] [-save_new=DIR] [-report_slow_units=S] PATH...
//
// Every file named, and every file in every folder named, is run first (seed
// corpora and the regression cases of faults found before). Then, when a run
// count or a time is given, inputs made by mutating them are run until
// either limit is reached. Everything follows from the seed, so a run is
// repeatable; with a time limit, how far it gets depends on the machine.
//
// When the code under test is built with -fsanitize-coverage=trace-pc, inputs
// that reach new edges join the pool that mutations start from.
//
// A crash, a sanitizer report or an input running longer than the timeout
// (processor time; ten times as long on the wall clock for inputs that
// wait) ends the program with a failure; the input is written to
// PREFIX<target>-<kind>-<hash> so that it can be replayed by naming it.

#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <sanitizer/common_interface_defs.h>
#endif

// Weak, so a target that defines no initialiser still links; its address is then null, which main
// tests before calling it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// Start of the program's image (GNU ld), so that edge ids do not depend on
// where the program was loaded.
extern "C" const char __executable_start[];

// ---- edge coverage ----------------------------------------------------------

namespace {

// Must stay a power of two for the index mask, and 1 << 16 matches the 16 bits that the hash in
// the tracing callback leaves.
constexpr std::size_t kMapSize = 1u << 16;
std::uint8_t g_edges[kMapSize];
std::uint8_t g_seenBuckets[kMapSize];
// True only while the target runs, so edges of the driver itself or of the target's initialiser
// are not counted.
volatile bool g_tracing = false;
std::uintptr_t g_previous = 0;

} // namespace

// Called by instrumented code at each basic block. An edge is the pair of this block and the one
// before it, hashed into one slot of g_edges; two edges may share a slot, so counts are
// approximate. This strong definition takes the place of a weak one at link time.
extern "C" void __sanitizer_cov_trace_pc()
{
    if (!g_tracing)
        return;
    const std::uintptr_t pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) -
                              reinterpret_cast<std::uintptr_t>(__executable_start);
    const std::uintptr_t here = (static_cast<std::uint64_t>(pc) * 0x9E3779B97F4A7C15ull) >> 48;
    std::uint8_t& slot = g_edges[(here ^ g_previous) & (kMapSize - 1)];
    // Stops at 255: wrapping round to 0 would make a very busy edge look as if it was not hit.
    if (slot != 255)
        ++slot;
    // The shift makes the pair ordered: without it A to B and B to A would share a slot, and every
    // block that jumps to itself would land in slot 0.
    g_previous = here >> 1;
}

namespace {

// Hit counts fall into eight classes; a new class on an edge counts as new.
std::uint8_t Bucket(std::uint8_t hits)
{
    // Each class is a single bit, so classes can be ORed together in g_seenBuckets: 1, 2 and 3
    // hits give 1, 2 and 4, then 4 to 7 hits give 8, and so on up to 128 for 128 hits or more.
    if (hits <= 3)
        return hits == 3 ? 4 : hits;
    if (hits < 8)
        return 8;
    if (hits < 16)
        return 16;
    if (hits < 32)
        return 32;
    if (hits < 128)
        return 64;
    return 128;
}

// Folds the last run's edges into what was seen; true when something new.
bool MergeCoverage(std::size_t& edgesSeen)
{
    bool grew = false;
    for (std::size_t i = 0; i < kMapSize; ++i) {
        if (!g_edges[i])
            continue;
        const std::uint8_t b = Bucket(g_edges[i]);
        // True when this run's class bit is not yet set. An edge hit 5 times before has bit 8; 20
        // hits now give 32, which is new, while 6 hits give 8 again.
        if (b & ~g_seenBuckets[i]) {
            if (!g_seenBuckets[i])
                ++edgesSeen;
            g_seenBuckets[i] |= b;
            grew = true;
        }
    }
    return grew;
}

// ---- options -----------------------------------------------------------------

struct Options
{
    std::uint64_t seed = 1;
    long long runs = 0;           // mutated inputs; 0 with no time: replay only
    double seconds = 0;           // time for mutated inputs
    std::size_t maxLen = 64 * 1024;
    double timeout = 5;           // slowest input allowed, seconds
    std::string dict;
    std::string artifactPrefix = "./";
    std::string saveNew;
    double reportSlow = 0;        // keep inputs slower than this, seconds
    // When off, new edges are still counted for the summary, but inputs neither join the pool nor
    // go to the save_new folder.
    bool useCoverage = true;      // grow the pool from new edges
    std::vector<std::string> paths;
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Fills o from the command line; false, after a message on stderr, for an unknown option, an
// unreadable number or a value out of range. An argument that does not start with a dash is a
// path.
bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Drops one of two dashes, so --runs=5 is read as -runs=5.
        if (StartsWith(a, "--"))
            a.erase(0, 1);
        // Matches the whole key including its = sign, so -runs=5 gives "5" and a bare -runs falls
        // through to the unknown-option branch.
        auto value = [&](const char* name, std::string& out) {
            const std::string key = std::string("-") + name + "=";
            if (!StartsWith(a, key.c_str()))
                return false;
            out = a.substr(key.size());
            return true;
        };
        std::string v;
        try {
            if (value("seed", v))
                o.seed = std::stoull(v);
            else if (value("runs", v))
                o.runs = std::stoll(v);
            else if (value("max_total_time", v))
                o.seconds = std::stod(v);
            else if (value("max_len", v))
                o.maxLen = std::stoull(v);
            else if (value("timeout", v))
                o.timeout = std::stod(v);
            else if (value("dict", v))
                o.dict = v;
            else if (value("artifact_prefix", v))
                o.artifactPrefix = v;
            else if (value("save_new", v))
                o.saveNew = v;
            else if (value("report_slow_units", v))
                o.reportSlow = std::stod(v);
            else if (value("use_coverage", v))
                o.useCoverage = std::stoi(v) != 0;
            else if (StartsWith(a, "-")) {
                std::fprintf(stderr, "fuzz: unknown option %s\n", argv[i]);
                return false;
            } else
                o.paths.push_back(a);
        } catch (const std::exception&) {
            std::fprintf(stderr, "fuzz: bad value in %s\n", argv[i]);
            return false;
        }
    }
    // max_len must lie between 1 and 67108864 bytes (64 MiB). A timeout of 0 is refused; it does
    // not mean no limit.
    if (o.maxLen == 0 || o.maxLen > (64u << 20) || o.timeout <= 0 || o.runs < 0 || o.seconds < 0) {
        std::fprintf(stderr, "fuzz: option out of range\n");
        return false;
    }
    return true;
}

// ---- failure reports -----------------------------------------------------------

// What a crash handler needs, prepared before any input runs.
std::string g_targetName = "fuzz";
std::string g_artifactPrefix;
const std::uint8_t* g_currentData = nullptr;
std::size_t g_currentSize = 0;
// Set by the first report. A failure can reach SaveCurrentInput in more than one way, such as a
// sanitizer's callback and the watchdog; only the first writes a file.
std::atomic<bool> g_reported{false};

void WriteAll(int fd, const char* text, std::size_t n)
{
    while (n) {
        const ssize_t w = ::write(fd, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

void Say(const char* text) { WriteAll(2, text, std::strlen(text)); }

// Async-signal-safe: writes the running input beside the artifact prefix.
void SaveCurrentInput(const char* kind)
{
    if (g_reported.exchange(true))
        return;
    // The same hash as in SaveInput, so one input gets the same 16 digits whichever function names
    // it.
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < g_currentSize; ++i)
        h = (h ^ g_currentData[i]) * 1099511628211ull;
    // A fixed buffer on the stack, since a signal handler must not allocate; put stops at 4095
    // characters to leave room for the final 0.
    char name[4096];
    std::size_t n = 0;
    auto put = [&](const char* s) {
        while (*s && n + 1 < sizeof name)
            name[n++] = *s++;
    };
    put(g_artifactPrefix.c_str());
    put(g_targetName.c_str());
    put("-");
    put(kind);
    put("-");
    char hex[17];
    for (int i = 15; i >= 0; --i) {
        hex[i] = "0123456789abcdef"[h & 15];
        h >>= 4;
    }
    hex[16] = 0;
    put(hex);
    name[n] = 0;
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Say("\nfuzz: ");
    Say(g_targetName.c_str());
    Say(": ");
    Say(kind);
    if (fd < 0) {
        Say(" (the input could not be saved)\n");
        return;
    }
    WriteAll(fd, reinterpret_cast<const char*>(g_currentData), g_currentSize);
    ::close(fd);
    Say("; input saved as ");
    Say(name);
    Say("\nfuzz: replay it by naming it on the command line; once the fault is mended, add it to the target's\n"
        "fuzz: regression folder so that every run tries it again.\n");
}

#if defined(__SANITIZE_ADDRESS__)
void OnSanitizerDeath() { SaveCurrentInput("crash"); }
#endif

// Ends with a failure code of its own, as libFuzzer does, so that test
// runners judge the run by its output rather than by a signal.
void OnSignal(int sig)
{
    char text[] = "\nfuzz: deadly signal 00\n";
    // Counted from the end, sizeof - 1 is the terminating 0 and - 2 the newline, so - 4 and - 3
    // are the two digits: signal 11 prints as 11, signal 6 as 06.
    text[sizeof text - 4] = char('0' + sig / 10 % 10);
    text[sizeof text - 3] = char('0' + sig % 10);
    Say(text);
    // The input is saved before _exit, which ends the process at once, without destructors or exit
    // handlers; its code 71 tells this end from the watchdog's 70.
    SaveCurrentInput("crash");
    ::_exit(71);
}

void InstallHandlers()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers report faults themselves and call back before they end.
    // GCC links UBSan's runtime as a library of its own, with its own
    // callback.
    __sanitizer_set_death_callback(OnSanitizerDeath);
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so a build
    // without UBSan is left alone; dlclose gives back just that reference.
    if (void* ubsan = ::dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        using SetCallback = void (*)(void (*)());
        if (auto set = reinterpret_cast<SetCallback>(::dlsym(ubsan, "__sanitizer_set_death_callback")))
            set(OnSanitizerDeath);
        ::dlclose(ubsan);
    }
    // Only SIGILL and SIGABRT are taken over in this build; the memory faults stay with the
    // sanitizer, which could not report them if these handlers replaced its own.
    std::signal(SIGILL, OnSignal);
#else
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, OnSignal);
#endif
    // std::abort, which a target may call for a failed check, and an uncaught exception both
    // arrive as SIGABRT.
    std::signal(SIGABRT, OnSignal);
}

// ---- watchdog ------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Processor time of the whole process (every thread), in nanoseconds. The
// timeout counts this rather than the clock on the wall, so a loaded machine
// does not turn a quick input into a slow one.
std::int64_t CpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Ends the process when one input runs too long. Its thread wakes about every 100 ms and compares
// the times stored by Start with the limits; it has no means to interrupt just the one input, so a
// timeout ends the whole run. Runner calls Start and Stop around each input.
class Watchdog
{
public:
    // An input that waits instead of computing uses no processor time; the
    // clock on the wall stops it after kWallFactor times the timeout.
    static constexpr double kWallFactor = 10;

    // With a timeout of 5 the limits are 5,000,000,000 ns of processor time and 50 s on the wall
    // clock. The thread starts in the last initialiser, when everything Run reads is ready.
    explicit Watchdog(double timeoutSeconds)
        : m_limit(std::int64_t(timeoutSeconds * 1e9)),
          m_wallLimit(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(timeoutSeconds * kWallFactor))),
          m_thread([this] { Run(); })
    {
    }
    ~Watchdog()
    {
        {
            // Set under the mutex and followed by a notify, so that Run sees it on waking and join
            // returns; destroying a joinable std::thread would end the program.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void Start()
    {
        // Stored before m_started, whose release store publishes it: a thread that sees the new
        // start through the acquire load also sees this value.
        m_startedCpu.store(CpuNanoseconds(), std::memory_order_relaxed);
        m_started.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    }
    // 0 means that no input is running; Run then skips its checks.
    void Stop() { m_started.store(0, std::memory_order_release); }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            // Releases the mutex while waiting. A limit is noticed at the next wake, up to about
            // 100 ms late; an early wake only makes an extra check.
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
            const auto started = m_started.load(std::memory_order_acquire);
            if (!started)
                continue;
            const std::int64_t cpu = CpuNanoseconds() - m_startedCpu.load(std::memory_order_relaxed);
            const bool wall = Clock::now().time_since_epoch() - Clock::duration(started) > m_wallLimit;
            if (cpu > m_limit || wall) {
                const double s = double(m_limit) / 1e9;
                if (wall)
                    std::fprintf(stderr, "\nfuzz: %s: an input ran longer than %.1f s on the wall clock\n",
                                 g_targetName.c_str(), s * kWallFactor);
                else
                    std::fprintf(stderr, "\nfuzz: %s: an input ran longer than %.1f s of processor time\n",
                                 g_targetName.c_str(), s);
                SaveCurrentInput("timeout");
                std::fflush(stderr);
                ::_exit(70);
            }
        }
    }

    std::int64_t m_limit;
    Clock::duration m_wallLimit;
    std::atomic<Clock::rep> m_started{0};
    std::atomic<std::int64_t> m_startedCpu{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    // Must stay the last member: members are initialised in declaration order, and the thread uses
    // the others from its first moment.
    std::thread m_thread;
};

// ---- inputs --------------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

bool ReadFile(const std::string& path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Files named and files in folders named (not descending further), each
// folder's files in name order.
bool CollectInputs(const std::vector<std::string>& paths, std::vector<std::pair<std::string, Bytes>>& out)
{
    namespace fs = std::filesystem;
    for (const auto& p : paths) {
        std::error_code ec;
        std::vector<std::string> files;
        if (fs::is_directory(p, ec)) {
            // In a folder, names beginning with a dot are skipped; a file named directly is taken
            // whatever its name.
            for (const auto& e : fs::directory_iterator(p, ec))
                if (e.is_regular_file(ec) && e.path().filename().string()[0] != '.')
                    files.push_back(e.path().string());
            // The order in which a folder is listed is unspecified; sorting keeps the replay order
            // and the pool, and so the mutated inputs for a seed, the same.
            std::sort(files.begin(), files.end());
        } else if (fs::is_regular_file(p, ec)) {
            files.push_back(p);
        } else {
            std::fprintf(stderr, "fuzz: no such file or folder: %s\n", p.c_str());
            return false;
        }
        for (const auto& f : files) {
            Bytes b;
            if (!ReadFile(f, b)) {
                std::fprintf(stderr, "fuzz: cannot read %s\n", f.c_str());
                return false;
            }
            out.emplace_back(f, std::move(b));
        }
    }
    return true;
}

// libFuzzer's dictionary format: one "token" per line, optionally name=
// before it, with \\, \" and \xHH escapes; # starts a comment.
bool LoadDictionary(const std::string& path, std::vector<Bytes>& tokens)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "fuzz: cannot read the dictionary %s\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // The token runs from the first quote to the last, so text before it such as name= is
        // ignored and escaped quotes inside need no special search.
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (open == std::string::npos || close <= open) {
            std::fprintf(stderr, "fuzz: %s:%d: no quoted token\n", path.c_str(), number);
            return false;
        }
        Bytes t;
        for (std::size_t i = open + 1; i < close; ++i) {
            char c = line[i];
            if (c == '\\' && i + 1 < close) {
                c = line[++i];
                if (c == 'x' && i + 2 < close) {
                    t.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                    continue;
                }
            }
            t.push_back(static_cast<std::uint8_t>(c));
        }
        if (!t.empty())
            tokens.push_back(std::move(t));
    }
    return true;
}

// ---- mutations -----------------------------------------------------------------------

class Random
{
public:
    // The seed is the whole state: the same seed and the same order of calls give the same
    // numbers, so adding or moving a draw anywhere changes what an old seed runs.
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        // The state steps by an odd constant, so it passes through all 2^64 values before
        // repeating; the lines below mix its bits.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, or 0 for n = 0 without a draw; callers that use the result as an index
    // must make sure the range is not empty.
    std::size_t Below(std::size_t n) { return n ? static_cast<std::size_t>(Next() % n) : 0; }
    bool OneIn(std::size_t n) { return Below(n) == 0; }

private:
    std::uint64_t m_state;
};

// PutInteger cuts these to the width it picks: 0x10000 written in two bytes is 0, while ~0 stays
// all ones at every width.
const std::uint64_t kInteresting[] = {0,          1,          2,          0x7F,       0x80,       0xFF,
                                      0x100,      0x3FF,      0x400,      0x1000,     0x7FFF,     0x8000,
                                      0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 16,
                                      32,         64,         100,        1000,       0x40000000, ~0ull,
                                      0x8000000000000000ull};

// Texts at or past the limits of common number types, plus forms that parsers may treat
// differently: 1e999 is too large for a double, 1,5 has a comma and 1e lacks its exponent.
const char* const kNumbers[] = {"0",         "-1",          "1",           "255",          "256",
                                "65535",     "65536",       "2147483647",  "2147483648",   "-2147483648",
                                "4294967295", "4294967296", "1e308",       "-1e308",       "1e-320",
                                "1e999",     "nan",         "inf",         "-0",           "0.5",
                                "99999999999999999999999",  "3.4e38",      "0x10",         "1,5",
                                "-",         ".",           "1e",          "+5"};

// Changes an input in place. Each choice is drawn from the shared Random, so the result depends
// only on the seed, the draws before it, the inputs and the settings. It keeps references to the
// generator and the dictionary, which must outlive it.
class Mutator
{
public:
    Mutator(Random& random, const std::vector<Bytes>& dictionary, std::size_t maxLen)
        : m_random(random), m_dictionary(dictionary), m_maxLen(maxLen)
    {
    }

    // Applies a stack of 1, 2, 4 or 8 mutations; other is a second input for
    // crossing over.
    void Mutate(Bytes& d, const Bytes& other)
    {
        const int count = 1 << m_random.Below(4);
        for (int i = 0; i < count; ++i) {
            MutateOnce(d, other);
            // Cut after each step, not only at the end, so a stack of insertions cannot pile up.
            if (d.size() > m_maxLen)
                d.resize(m_maxLen);
        }
    }

private:
    std::size_t Pos(const Bytes& d) { return m_random.Below(d.size()); }
    std::size_t SmallLength(std::size_t limit)
    {
        // Mostly short runs, sometimes long ones.
        const std::size_t cap = m_random.OneIn(8) ? limit : std::min<std::size_t>(limit, 16);
        // At least 1, even for a limit of 0, so callers cut the result to what is left. Seven
        // times in eight it is at most 16.
        return 1 + m_random.Below(std::max<std::size_t>(cap, 1));
    }

    void PutInteger(Bytes& d, std::uint64_t v)
    {
        static const int widths[] = {1, 2, 4, 8};
        const int w = widths[m_random.Below(4)];
        if (d.size() < static_cast<std::size_t>(w))
            return;
        const std::size_t at = m_random.Below(d.size() - w + 1);
        const bool big = m_random.OneIn(2);
        // k counts bytes from the front. For 0x7FFF in two bytes, big writes 7F FF, otherwise FF
        // 7F.
        for (int k = 0; k < w; ++k)
            d[at + k] = static_cast<std::uint8_t>(v >> (8 * (big ? w - 1 - k : k)));
    }

    void Arithmetic(Bytes& d)
    {
        static const int widths[] = {1, 2, 4};
        const int w = widths[m_random.Below(3)];
        if (d.size() < static_cast<std::size_t>(w))
            return;
        const std::size_t at = m_random.Below(d.size() - w + 1);
        const bool big = m_random.OneIn(2);
        std::uint64_t v = 0;
        for (int k = 0; k < w; ++k)
            v |= std::uint64_t(d[at + k]) << (8 * (big ? w - 1 - k : k));
        const std::int64_t delta = static_cast<std::int64_t>(m_random.Below(35)) + 1;
        // Moves by 1 to 35. Only the low w bytes are written back, so it wraps at the chosen
        // width: the single byte 0xFF plus 1 becomes 0x00.
        v = m_random.OneIn(2) ? v + delta : v - delta;
        for (int k = 0; k < w; ++k)
            d[at + k] = static_cast<std::uint8_t>(v >> (8 * (big ? w - 1 - k : k)));
    }

    void Insert(Bytes& d, std::size_t at, const std::uint8_t* p, std::size_t n)
    {
        // at may equal d.size(). p must not point into d, since a vector cannot insert a range of
        // its own elements; callers copy the run first.
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), p, p + n);
    }

    // Replaces a number in text (or puts one in) with a troublesome one.
    void ReplaceNumber(Bytes& d)
    {
        const char* num = kNumbers[m_random.Below(std::size(kNumbers))];
        const std::size_t len = std::strlen(num);
        auto isNum = [](std::uint8_t c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; };
        // start == d.size() stands for no digit found; a real match is always below it.
        std::size_t start = d.size(), end = d.size();
        if (!d.empty()) {
            const std::size_t from = Pos(d);
            for (std::size_t k = 0; k < d.size(); ++k) {
                const std::size_t i = (from + k) % d.size();
                if (d[i] >= '0' && d[i] <= '9') {
                    // Widens the digit to the whole number. The right side also takes an exponent:
                    // a hit on the 2 of 12.5e3 replaces all six characters, a hit on the 3 only
                    // that one, as the left side stops at e.
                    start = i;
                    while (start > 0 && isNum(d[start - 1]))
                        --start;
                    end = i;
                    while (end < d.size() && (isNum(d[end]) || d[end] == 'e' || d[end] == 'E'))
                        ++end;
                    break;
                }
            }
        }
        if (start == d.size())
            start = end = d.empty() ? 0 : Pos(d);
        d.erase(d.begin() + static_cast<std::ptrdiff_t>(start), d.begin() + static_cast<std::ptrdiff_t>(end));
        Insert(d, start, reinterpret_cast<const std::uint8_t*>(num), len);
    }

    // Line-level changes for text formats.
    void LineOperation(Bytes& d)
    {
        // Offsets where lines begin; a newline at the very end starts none. The text a, newline,
        // b, newline gives 0 and 2, and each line keeps its own newline.
        std::vector<std::size_t> starts{0};
        for (std::size_t i = 0; i < d.size(); ++i)
            if (d[i] == '\n' && i + 1 < d.size())
                starts.push_back(i + 1);
        auto lineEnd = [&](std::size_t k) { return k + 1 < starts.size() ? starts[k + 1] : d.size(); };
        const std::size_t a = m_random.Below(starts.size());
        const Bytes line(d.begin() + static_cast<std::ptrdiff_t>(starts[a]),
                         d.begin() + static_cast<std::ptrdiff_t>(lineEnd(a)));
        switch (m_random.Below(3)) {
        case 0: { // repeat it
            const std::size_t times = 1 + m_random.Below(m_random.OneIn(8) ? 200 : 3);
            const std::size_t at = lineEnd(a);
            for (std::size_t t = 0; t < times && d.size() + line.size() <= m_maxLen; ++t)
                Insert(d, at, line.data(), line.size());
            break;
        }
        case 1: // drop it
            d.erase(d.begin() + static_cast<std::ptrdiff_t>(starts[a]), d.begin() + static_cast<std::ptrdiff_t>(lineEnd(a)));
            break;
        default: { // move it elsewhere
            d.erase(d.begin() + static_cast<std::ptrdiff_t>(starts[a]), d.begin() + static_cast<std::ptrdiff_t>(lineEnd(a)));
            std::size_t at = 0;
            const std::size_t b = m_random.Below(starts.size());
            // starts was taken before the erase, so its offsets are checked against the shortened
            // input.
            if (b < starts.size() && starts[b] <= d.size())
                at = starts[b];
            Insert(d, std::min(at, d.size()), line.data(), line.size());
            break;
        }
        }
    }

    void MutateOnce(Bytes& d, const Bytes& other)
    {
        // An empty input can only grow, so it draws from the first three cases; the others need at
        // least one byte. Two labels share the integer case, doubling its chance.
        switch (m_random.Below(d.empty() ? 3 : 15)) {
        case 0: { // insert bytes
            const std::size_t n = SmallLength(64);
            const std::size_t at = d.empty() ? 0 : m_random.Below(d.size() + 1);
            Bytes fill(n);
            const bool same = m_random.OneIn(2);
            const auto b = static_cast<std::uint8_t>(m_random.Next());
            for (auto& x : fill)
                x = same ? b : static_cast<std::uint8_t>(m_random.Next());
            Insert(d, at, fill.data(), fill.size());
            break;
        }
        case 1: // a dictionary word
            if (!m_dictionary.empty()) {
                const Bytes& t = m_dictionary[m_random.Below(m_dictionary.size())];
                const std::size_t at = d.empty() ? 0 : m_random.Below(d.size() + 1);
                if (m_random.OneIn(2) || at + t.size() > d.size())
                    Insert(d, at, t.data(), t.size());
                else
                    std::copy(t.begin(), t.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        case 2: // a piece of another input
            if (!other.empty()) {
                const std::size_t from = m_random.Below(other.size());
                const std::size_t n = std::min(SmallLength(other.size()), other.size() - from);
                const std::size_t at = d.empty() ? 0 : m_random.Below(d.size() + 1);
                if (m_random.OneIn(2) || at + n > d.size())
                    Insert(d, at, other.data() + from, n);
                else
                    std::copy(other.begin() + static_cast<std::ptrdiff_t>(from),
                              other.begin() + static_cast<std::ptrdiff_t>(from + n),
                              d.begin() + static_cast<std::ptrdiff_t>(at));
            }
            break;
        case 3:
            d[Pos(d)] ^= static_cast<std::uint8_t>(1u << m_random.Below(8));
            break;
        case 4:
            d[Pos(d)] = static_cast<std::uint8_t>(m_random.Next());
            break;
        case 5:
        case 6:
            PutInteger(d, kInteresting[m_random.Below(std::size(kInteresting))]);
            break;
        case 7:
            Arithmetic(d);
            break;
        case 8: { // erase a run
            const std::size_t at = Pos(d);
            const std::size_t n = std::min(SmallLength(d.size()), d.size() - at);
            d.erase(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        case 9: { // copy a run elsewhere in the input
            const std::size_t from = Pos(d);
            const std::size_t n = std::min(SmallLength(d.size()), d.size() - from);
            // Copied out first, because both the insertion and the overwrite would otherwise read
            // from the bytes they change.
            const Bytes run(d.begin() + static_cast<std::ptrdiff_t>(from),
                            d.begin() + static_cast<std::ptrdiff_t>(from + n));
            const std::size_t at = m_random.Below(d.size() + 1);
            if (m_random.OneIn(2) || at + n > d.size())
                Insert(d, at, run.data(), run.size());
            else
                std::copy(run.begin(), run.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        case 10:
            ReplaceNumber(d);
            break;
        case 11:
            LineOperation(d);
            break;
        case 12: // cut the end off
            // Always removes at least one byte and may leave nothing; a further mutation then
            // draws from the cases for an empty input.
            d.resize(m_random.Below(d.size()));
            break;
        case 13: { // shuffle a few bytes
            const std::size_t at = Pos(d);
            const std::size_t n = std::min<std::size_t>(2 + m_random.Below(7), d.size() - at);
            for (std::size_t i = n; i > 1; --i)
                std::swap(d[at + i - 1], d[at + m_random.Below(i)]);
            break;
        }
        default: // a dictionary word over the input, or a bit flip without one
            if (!m_dictionary.empty()) {
                const Bytes& t = m_dictionary[m_random.Below(m_dictionary.size())];
                const std::size_t at = Pos(d);
                // Stops at the end of the input, so unlike case 1 the length does not change.
                for (std::size_t k = 0; k < t.size() && at + k < d.size(); ++k)
                    d[at + k] = t[k];
            } else {
                d[Pos(d)] ^= 0xFF;
            }
            break;
        }
    }

    Random& m_random;
    const std::vector<Bytes>& m_dictionary;
    std::size_t m_maxLen;
};

// ---- running ---------------------------------------------------------------------------

struct RunResult
{
    double seconds = 0;
    bool newCoverage = false;
};

// Runs one input at a time through the target. The order of steps in Run matters: the input is
// published for the crash report and the map cleared before tracing starts, and tracing ends
// before the map is merged.
class Runner
{
public:
    explicit Runner(Watchdog& watchdog) : m_watchdog(watchdog) {}

    RunResult Run(const Bytes& input)
    {
        // A copy of exactly the input's size, so reads past its end are caught.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[input.size() ? input.size() : 1]);
        std::copy(input.begin(), input.end(), copy.get());
        g_currentData = copy.get();
        g_currentSize = input.size();
        std::memset(g_edges, 0, sizeof g_edges);
        // Without this the first edge would depend on where the previous input ended, and the same
        // input could look new.
        g_previous = 0;
        const std::int64_t start = CpuNanoseconds();
        m_watchdog.Start();
        g_tracing = true;
        LLVMFuzzerTestOneInput(copy.get(), input.size());
        g_tracing = false;
        m_watchdog.Stop();
        RunResult r;
        r.seconds = double(CpuNanoseconds() - start) / 1e9;
        r.newCoverage = MergeCoverage(m_edgesSeen);
        ++m_runs;
        return r;
    }

    std::size_t EdgesSeen() const { return m_edgesSeen; }
    long long Runs() const { return m_runs; }

private:
    Watchdog& m_watchdog;
    std::size_t m_edgesSeen = 0;
    long long m_runs = 0;
};

std::string BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Writes b as prefix + its hash; the name written.
std::string SaveInput(const std::string& prefix, const Bytes& b)
{
    // The name follows from the bytes alone, so saving the same input twice writes the same file
    // again.
    std::uint64_t h = 1469598103934665603ull;
    for (auto c : b)
        h = (h ^ c) * 1099511628211ull;
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(h));
    const std::string name = prefix + hash;
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return name;
}

} // namespace

// Returns 2 for bad options or unreadable inputs and 0 when every run came back; a failure found
// by an input ends the process before main can return.
int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s [-seed=N] [-runs=N] [-max_total_time=S] [-max_len=N] [-timeout=S] [-dict=FILE]\n"
                     "          [-artifact_prefix=PREFIX] [-save_new=DIR] [-report_slow_units=S] FILE-OR-FOLDER...\n",
                     argv[0]);
        return 2;
    }
    g_targetName = BaseName(argv[0]);
    g_artifactPrefix = o.artifactPrefix;
    // Only a prefix that ends in / is a folder to create; for out/case- the folder out must exist
    // already.
    if (!o.artifactPrefix.empty() && o.artifactPrefix.back() == '/') {
        std::error_code ec;
        std::filesystem::create_directories(o.artifactPrefix, ec);
    }
    if (!o.saveNew.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.saveNew, ec);
    }

    std::vector<std::pair<std::string, Bytes>> inputs;
    std::vector<Bytes> dictionary;
    if (!CollectInputs(o.paths, inputs) || (!o.dict.empty() && !LoadDictionary(o.dict, dictionary)))
        return 2;
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    // After the target's initialiser, so these handlers replace any that it installs for the same
    // signals, and before the first input.
    InstallHandlers();
    Watchdog watchdog(o.timeout);
    Runner runner(watchdog);

    // Every named input first: the seeds and every fault found before.
    std::vector<Bytes> pool;
    double slowest = 0;
    std::string slowestName;
    for (const auto& [name, bytes] : inputs) {
        const RunResult r = runner.Run(bytes);
        if (r.seconds > slowest) {
            slowest = r.seconds;
            slowestName = name;
        }
        // Longer inputs are replayed but are not a base for mutation, where they would be cut to
        // max_len.
        if (bytes.size() <= o.maxLen)
            pool.push_back(bytes);
    }
    std::printf("%s: %zu inputs replayed, slowest %.3f s (processor time)%s%s\n", g_targetName.c_str(), inputs.size(), slowest,
                slowestName.empty() ? "" : " ", BaseName(slowestName.c_str()).c_str());
    std::fflush(stdout);
    // The loop below picks from the pool, so it needs one entry; without seeds it starts from an
    // empty input.
    if (pool.empty())
        pool.push_back({});

    if (o.runs == 0 && o.seconds == 0)
        return 0;

    Random random(o.seed);
    Mutator mutator(random, dictionary, o.maxLen);
    constexpr std::size_t kPoolLimit = 4096;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    long long mutated = 0;
    std::size_t grown = 0;
    double slowestMutant = 0;
    // A limit of 0 is no limit; with both set, the first one reached ends the loop.
    while ((o.runs == 0 || mutated < o.runs) && (o.seconds == 0 || Clock::now() < deadline)) {
        Bytes next = pool[random.Below(pool.size())];
        // A reference into the pool, good until the pool changes at the end of the loop; next is a
        // copy, so mutating it leaves the pool alone.
        const Bytes& other = pool[random.Below(pool.size())];
        mutator.Mutate(next, other);
        const RunResult r = runner.Run(next);
        ++mutated;
        slowestMutant = std::max(slowestMutant, r.seconds);
        // Must come before the move into the pool below, which gives next's bytes away.
        if (o.reportSlow > 0 && r.seconds > o.reportSlow)
            std::printf("%s: slow input (%.3f s) kept as %s\n", g_targetName.c_str(), r.seconds,
                        SaveInput(g_artifactPrefix + g_targetName + "-slow-", next).c_str());
        if (r.newCoverage && o.useCoverage) {
            ++grown;
            if (!o.saveNew.empty())
                SaveInput(o.saveNew + "/", next);
            // Once the pool has 4096 entries a new input replaces a random one, which may be a
            // seed; its size stays the same from then on.
            if (pool.size() < kPoolLimit)
                pool.push_back(std::move(next));
            else
                pool[random.Below(pool.size())] = std::move(next);
        }
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: %lld mutated inputs in %.1f s (seed %llu), slowest %.3f s; %zu edges, %zu inputs added to the "
                "pool\n",
                g_targetName.c_str(), mutated, took, static_cast<unsigned long long>(o.seed), slowestMutant,
                runner.EdgesSeen(), grown);
    if (runner.EdgesSeen() == 0)
        std::printf("%s: no edge coverage (the code under test is not instrumented): mutating blindly\n",
                    g_targetName.c_str());
    return 0;
}
