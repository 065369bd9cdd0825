// The viewer's model on large work, each beside a reference in the same run:
// a CMYK printer profile's gamut and volume beside Argyll's iccgamut on the
// same profile; an image item's Load of a 6000 x 4000 16-bit RGB TIFF beside
// libtiff reading the same file row by row; Store and Load of a ten-item
// session holding that image beside writing and reading the same bytes:
// the save as the program makes it (a temporary file flushed to disk, then
// renamed) and the same records written without the flush, beside the
// bytes written plainly, with and without a flush of their own; opening the
// ten items as the earlier edition's ".tzpw" beside the same items as a
// ".qvd".
#include "viewer/model/DisplayImage.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerArchive.h"
#include "viewer/model/ViewerEngine.h"
#include "viewer/model/ViewerSession.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; it is passed on so that iccgamut runs with the
// same environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
// Both paths are empty until main sets them, so nothing may use them before that.
fs::path g_dir;
std::string g_tiff;

// Returns false if the file cannot be opened or a row fails; the first failed row ends the loop,
// and the file is still closed.
bool WriteLargeTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The default strip size is worked out from the row size, so the width, bit depth, samples and
    // planar layout have to be set before it.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint16_t> row(kWidth * 3);
    bool ok = true;
    for (std::uint32_t y = 0; ok && y < kHeight; ++y) {
        // Values wrap at 16 bits: i = 10000 in row 0 gives 70000, stored as 4464.
        for (std::uint32_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint16_t>(i * 7 + y * 3);
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

void BM_GamutDataCmyk(benchmark::State& state)
{
    for (auto _ : state) {
        // A new item in each iteration, so loading the profile is part of the time and no result
        // kept in an earlier item can be reused.
        CDisplayProfile item(kCmyk);
        if (FAILED(item.Load())) {
            state.SkipWithError("the CMYK profile does not load");
            return;
        }
        item.GetGamutData(nullptr, nullptr, nullptr, nullptr);
        // The counter is overwritten each time and reports the last iteration's volume, to set
        // beside the one iccgamut works out.
        state.counters["volume"] = item.GetGamutVolume();
    }
}

void BM_ArgyllIccgamutCmyk(benchmark::State& state)
{
    // The tool works on a copy in the temporary directory, which main deletes with all its
    // contents.
    const std::string copy = (g_dir / "p.icc").string();
    fs::copy_file(kCmyk, copy, fs::copy_options::overwrite_existing);
    for (auto _ : state) {
        // posix_spawnp takes non-const char pointers, so the arguments live in writable strings;
        // the array must end with a null pointer.
        std::string tool = "iccgamut", verbose = "-v", intent = "-ia", file = copy;
        char* argv[] = {tool.data(), verbose.data(), intent.data(), file.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the child's standard output to /dev/null so that it does not mix with the
        // benchmark report; its error output still shows.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "iccgamut", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The order matters: pid is valid only when rc is 0, and status only once waitpid has
        // returned that pid. A tool that is absent or exits with an error marks the benchmark as
        // skipped. Starting the process is part of the time.
        if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("iccgamut did not run");
            return;
        }
    }
}

void BM_ImageLoad(benchmark::State& state)
{
    for (auto _ : state) {
        CDisplayImage image(g_tiff);
        if (FAILED(image.Load())) {
            state.SkipWithError("the image does not load");
            return;
        }
        benchmark::DoNotOptimize(image.GetPixels());
    }
    // Three 16-bit samples make 6 bytes per pixel, 144,000,000 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * std::int64_t(kWidth) * kHeight * 6);
}

void BM_LibtiffRows(benchmark::State& state)
{
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(g_tiff.c_str(), "r");
        std::vector<std::uint8_t> block(std::size_t(kWidth) * kHeight * 6);
        std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize64(tif)));
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            TIFFReadScanline(tif, line.data(), y, 0);
            // Stores the rows bottom up: row 0 goes to offset 3999 * 36000 = 143,964,000 and row
            // 3999 to offset 0.
            std::copy(line.begin(), line.end(), block.begin() + long(std::size_t(kHeight - 1 - y) * line.size()));
        }
        TIFFClose(tif);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kWidth) * kHeight * 6);
}

// items owns the objects and list holds plain pointers to them in the same order for the save
// functions. The pointers are dead once items is cleared.
struct TenItems
{
    std::vector<std::unique_ptr<CDisplayItem>> items;
    std::vector<CDisplayItem*> list;
};

// Built on the first call and then shared by the session benchmarks, which call it before their
// loops so that loading the items is not timed. It needs the TIFF that main writes. Moving the
// struct does not move the items, so the pointers in list stay good.
TenItems& Session()
{
    static TenItems s = [] {
        TenItems t;
        auto image = std::make_unique<CDisplayImage>(g_tiff);
        image->Load();
        t.items.push_back(std::move(image));
        for (int i = 0; i < 9; ++i) {
            auto p = std::make_unique<CDisplayProfile>(kCmyk);
            p->Load();
            t.items.push_back(std::move(p));
        }
        for (auto& i : t.items)
            t.list.push_back(i.get());
        return t;
    }();
    return s;
}

void LoadTenItems(benchmark::State& state, const fs::path& file, ViewerSessionForm form = ViewerSessionForm::Qvd)
{
    std::size_t count = 0;
    SessionLoadCallbacks callbacks;
    // Each loaded item is counted and destroyed when the callback returns, so freeing it is part
    // of the time. The count of ten is the check that the whole session was read.
    callbacks.addItem = [&count](std::unique_ptr<CDisplayItem>) { ++count; };
    LoadSessionFile(file, callbacks, form);
    if (count != 10)
        state.SkipWithError("the session does not load");
}

void BM_SessionStoreAndLoad(benchmark::State& state)
{
    TenItems& s = Session();
    const fs::path file = g_dir / "session.qvd";
    for (auto _ : state) {
        if (SaveSessionFile(file, s.list) != 0) {
            state.SkipWithError("the session does not save");
            return;
        }
        LoadTenItems(state, file);
    }
}

// The same records into a plain file, not flushed to disk.
void BM_SessionStoreUnsyncedAndLoad(benchmark::State& state)
{
    TenItems& s = Session();
    const fs::path file = g_dir / "unsynced.qvd";
    for (auto _ : state) {
        {
            // The inner block ends the archive's life before the file is read back. Its callback
            // reports false for a short write or a file that did not open.
            std::FILE* out = std::fopen(file.c_str(), "wb");
            CViewerArchive ar([out](const void* data, std::size_t size) {
                return out && std::fwrite(data, 1, size, out) == size;
            });
            StoreSession(ar, s.list);
            // Flush has to come before fclose, because it may still pass data to the callback. The
            // test below closes an opened file even when the flush failed.
            const bool written = ar.Flush();
            if (!out || std::fclose(out) != 0 || !written) {
                state.SkipWithError("the session does not save");
                return;
            }
        }
        LoadTenItems(state, file);
    }
}

// Opening the saved session: argument 0 Quarel Solidscope's form, 1 the
// earlier edition's.
void BM_SessionOpen(benchmark::State& state)
{
    // The same form is used to save and to load. Saving happens once before the loop, so only
    // opening is timed.
    const ViewerSessionForm form = state.range(0) ? ViewerSessionForm::Tzpw : ViewerSessionForm::Qvd;
    const fs::path file = g_dir / (state.range(0) ? "open.tzpw" : "open.qvd");
    if (SaveSessionFile(file, Session().list, form) != 0) {
        state.SkipWithError("the session does not save");
        return;
    }
    for (auto _ : state)
        LoadTenItems(state, file, form);
}

void PlainWriteAndRead(benchmark::State& state, bool flush)
{
    // The session is turned into bytes once, outside the loop, leaving only file work in the time.
    const std::vector<std::uint8_t> bytes = StoreSession(Session().list);
    const fs::path file = g_dir / "plain.bin";
    for (auto _ : state) {
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Hands the stream's buffered bytes to the system first; fsync can only put on disk
            // what the system already has. It works on the file, so a second descriptor will do.
            out.flush();
            if (flush) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
                ::fsync(fd);
                ::close(fd);
            }
        }
        // Into memory not cleared first, as the session's pixels are.
        std::ifstream in(file, std::ios::binary);
        std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[bytes.size()]);
        in.read(reinterpret_cast<char*>(back.get()), std::streamsize(bytes.size()));
        benchmark::DoNotOptimize(back.get());
    }
}

void BM_PlainWriteAndRead(benchmark::State& state) { PlainWriteAndRead(state, false); }
void BM_PlainWriteSyncAndRead(benchmark::State& state) { PlainWriteAndRead(state, true); }

// A fixed count of three keeps these two slow runs short, where the library would otherwise choose
// the number itself.
BENCHMARK(BM_GamutDataCmyk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArgyllIccgamutCmyk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImageLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStoreAndLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStoreUnsyncedAndLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionOpen)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainWriteAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteSyncAndRead)->Unit(benchmark::kMillisecond);

} // namespace

// The order is fixed: directory, test image, started engine, then the benchmarks that use them;
// the clean-up afterwards runs before the engine object goes out of scope.
int main(int argc, char** argv)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/quarel-bench-viewer-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    g_dir = pattern;
    g_tiff = (g_dir / "large.tif").string();
    if (!WriteLargeTiff(g_tiff)) {
        std::fprintf(stderr, "cannot write %s\n", g_tiff.c_str());
        return 1;
    }
    CViewerEngine engine;
    if (FAILED(engine.Start()))
        return 1;
    SetViewerEngine(&engine);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetViewerEngine(nullptr);
    // The static session would otherwise live until after main returns, when the engine, a local
    // here, is already gone.
    Session().items.clear();
    // With an error code, remove_all reports a failed deletion there instead of throwing for it,
    // and the exit status stays 0.
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
