/*
 * Turns rows of 8-bit Lab pixels into 8-bit device pixels by interpolating between exact nodes
 * where that is close enough and running the exact transform elsewhere. Translate cuts the rows
 * into bands, gathers the cells not met before and has Build evaluate and grade them. A second
 * pass over the bands then interpolates pixels of smooth cells, copies remembered results for
 * rough ones and queues the rest. Resolve evaluates the queued colours once each, remembers what
 * fits and fills in the waiting pixels. Concurrent calls share the nodes, cell states and
 * remembered results: writers hold m_buildLock and publish with release stores, and readers take
 * no lock but load with acquire.
 */
#include "engine/CmsLab8Table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

constexpr int kCellCount = CmsLab8Table::kCells * CmsLab8Table::kCells * CmsLab8Table::kCells;
constexpr int kNodeCount = CmsLab8Table::kNodes * CmsLab8Table::kNodes * CmsLab8Table::kNodes;
// Codes a cell spans per axis: kStep, and one more in the last cell.
constexpr int kSpan = CmsLab8Table::kStep + 1;
// A fraction runs from 0 to 5, so a block holds 6 x 6 x 6 = 216 entries. Only the last cell of an
// axis uses fraction 5; elsewhere that code is fraction 0 of the next cell.
constexpr int kMemoEntries = kSpan * kSpan * kSpan;
// Calls of at most this many pixels list their unknown cells directly.
constexpr std::int64_t kFewPixels = 256;

// lcms2's 16- to 8-bit rounding, so node pixels equal the exact ones.
inline std::uint8_t To8(std::int32_t v)
{
    // The clamp bounds the product: 65535 * 65281 + 8388608 is 4286578943, which still fits in 32
    // unsigned bits and shifts down to 255. A node value of 32896 (128 * 257) comes back as 128.
    const std::uint32_t u = std::uint32_t(std::clamp<std::int32_t>(v, 0, 65535));
    return std::uint8_t((u * 65281u + 8388608u) >> 24);
}

// Splits an 8-bit code into its cell and its offset within that cell. Code 128 gives cell 25,
// offset 3.
struct Axis
{
    std::uint8_t cell[256];
    std::uint8_t frac[256]; // 0..kStep
    Axis()
    {
        for (int v = 0; v < 256; ++v) {
            // 255 / 5 is 51, one past the last cell, so code 255 is pulled back to cell 50 with
            // offset 5, which is that cell's upper node. Without the limit its cell index would
            // run outside the table.
            const int c = std::min(v / CmsLab8Table::kStep, CmsLab8Table::kCells - 1);
            cell[v] = std::uint8_t(c);
            frac[v] = std::uint8_t(v - c * CmsLab8Table::kStep);
        }
    }
};

const Axis& TheAxis()
{
    static const Axis axis;
    return axis;
}

// Cell number with L most significant, then a, then b; the result stays below kCellCount. Build
// takes it apart again with the same order of axes, so both must change together.
inline std::uint32_t CellOf(const Axis& ax, const std::uint8_t* p)
{
    return (std::uint32_t(ax.cell[p[0]]) * CmsLab8Table::kCells + ax.cell[p[1]]) * CmsLab8Table::kCells +
           ax.cell[p[2]];
}

inline int NodeIndex(int l, int a, int b) { return (l * CmsLab8Table::kNodes + a) * CmsLab8Table::kNodes + b; }

// Interior points checked in every cell, spread over its six tetrahedra
// and towards its corners, where a kink passing near a corner shows.
constexpr int kProbes[][3] = {{2, 2, 2}, {1, 3, 4}, {4, 1, 3}, {3, 4, 1}, {4, 3, 2},
                              {2, 4, 3}, {3, 2, 4}, {1, 1, 4}, {4, 1, 1}, {1, 4, 1}};
// Probe offsets lie between 1 and 4. An offset of 5 would belong to the next cell when Interpolate
// works out the cell from the code, and the wrong cell would be tested.
constexpr int kProbeCount = int(sizeof kProbes / sizeof kProbes[0]);
// Probe indices at which each round of checks starts, then the end. Most
// rough cells fail at the centre.
constexpr int kProbeRounds[] = {0, 1, 4, kProbeCount};
// The rounds take 1, 3 and 6 probes, so this is 6. Build sizes its buffers by it, so it has to
// follow any change to the rounds.
constexpr int kMostPerRound = [] {
    int most = 0;
    for (std::size_t r = 0; r + 1 < sizeof kProbeRounds / sizeof kProbeRounds[0]; ++r)
        most = std::max(most, kProbeRounds[r + 1] - kProbeRounds[r]);
    return most;
}();

// How far (in 16-bit steps) interpolation may stray from the exact value at
// a probe before the cell goes through the exact chain. A fifth of an 8-bit
// code: between the probes the error grows, and must stay under one code.
constexpr std::int32_t kTolerance = 48;

// Remembered exact results per table at most; past it rough pixels are
// still exact, only not remembered.
constexpr std::size_t kMemoLimit = std::size_t(32) << 20;

// Runs f(0) .. f(parts - 1), the first on this thread; a part whose thread
// cannot be started runs here.
template <class F>
void RunParts(int parts, F&& f)
{
    // An exception that leaves f ends the process, on a started thread or here while others are
    // still joinable, so callers catch allocation failures inside f and report them through a
    // flag.
    std::vector<std::thread> threads;
    for (int i = 1; i < parts; ++i) {
        try {
            threads.emplace_back([&f, i] { f(i); });
        } catch (...) {
            f(i);
        }
    }
    // Runs even when there is a single part, in which case no thread is started. The joins below
    // must come before the return, because the threads hold f by reference.
    f(0);
    for (std::thread& t : threads)
        t.join();
}

} // namespace

// Exact output bytes of one rough cell. The entry for a pixel is (fl * 6 + fa) * 6 + fb from its
// three offsets; offsets 2, 0, 3 give entry 75.
struct CmsLab8Table::Memo
{
    // Set to 1 with release after the entry's bytes are written, so a reader that sees 1 with
    // acquire may copy them without the lock. A known entry is not written again.
    std::atomic<std::uint8_t> known[kMemoEntries];
    std::unique_ptr<std::uint8_t[]> values; // kMemoEntries x channels
};

// The rows given to one part, with what that part found. Only the part that owns a band writes to
// it, so the scans need no locking.
struct CmsLab8Table::Band
{
    int first = 0, rows = 0;
    std::vector<std::uint64_t> unknownCells; // one bit per cell
    // Pixels of rough cells whose exact result is not remembered.
    std::vector<std::uint32_t> pendingKey;
    // Parallel to pendingKey: element k of the three vectors describes one pixel. A failed push
    // can leave them of unequal length, but the band is then marked failed and Translate returns
    // before Resolve reads them.
    std::vector<std::uint32_t> pendingRow, pendingX;
    bool failed = false;
};

std::unique_ptr<CmsLab8Table> CmsLab8Table::Create(cmsHTRANSFORM exact16, int channels)
{
    // The upper limit matches the fixed buffers of 15 channels in Build, Resolve and Translate;
    // raising it means enlarging those too.
    if (!exact16 || channels < 1 || channels > 15)
        return nullptr;
    std::unique_ptr<CmsLab8Table> t(new (std::nothrow) CmsLab8Table);
    if (!t)
        return nullptr;
    // The handle is borrowed: the destructor does not delete the transform, so it has to outlive
    // the table.
    t->m_exact16 = exact16;
    t->m_channels = channels;
    try {
        t->m_state.reset(new std::atomic<std::uint8_t>[kCellCount]);
        t->m_memo.reset(new std::atomic<Memo*>[kCellCount]);
        // The pointers must be null before the vectors below are allocated. If one of those
        // throws, the destructor runs on this half-built table and deletes whatever the slots
        // hold.
        for (int i = 0; i < kCellCount; ++i) {
            t->m_state[std::size_t(i)].store(0, std::memory_order_relaxed);
            t->m_memo[std::size_t(i)].store(nullptr, std::memory_order_relaxed);
        }
        t->m_nodes.assign(std::size_t(kNodeCount) * std::size_t(channels), 0);
        t->m_nodeKnown.assign(std::size_t(kNodeCount), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return t;
}

CmsLab8Table::~CmsLab8Table()
{
    // Null when Create ran out of memory before the slots existed. Relaxed loads are enough, since
    // no other call may be using the table while it is destroyed.
    if (m_memo)
        for (int i = 0; i < kCellCount; ++i)
            delete m_memo[std::size_t(i)].load(std::memory_order_relaxed);
}

std::size_t CmsLab8Table::BuiltCells() const
{
    // A snapshot: cells that another thread publishes during the loop may or may not be counted.
    std::size_t n = 0;
    for (int i = 0; i < kCellCount; ++i)
        n += m_state[std::size_t(i)].load(std::memory_order_relaxed) != 0;
    return n;
}

std::size_t CmsLab8Table::RoughCells() const
{
    std::size_t n = 0;
    for (int i = 0; i < kCellCount; ++i)
        n += m_state[std::size_t(i)].load(std::memory_order_relaxed) == 2;
    return n;
}

// The cell's eight corner nodes must already be written. Translate ensures this by calling only
// for cells in state 1; Build calls it before the state is published, while it holds the lock.
void CmsLab8Table::Interpolate(int l, int a, int b, std::int32_t* out) const
{
    const Axis& ax = TheAxis();
    const int rx = ax.frac[l], ry = ax.frac[a], rz = ax.frac[b];
    const int C = m_channels;
    const std::uint16_t* p =
        m_nodes.data() + std::size_t(NodeIndex(ax.cell[l], ax.cell[a], ax.cell[b])) * std::size_t(C);
    // Distances in m_nodes from a node to its neighbour one step up in L, a and b.
    const int dl = kNodes * kNodes * C, da = kNodes * C, db = C;
    // Tetrahedral interpolation: walk the cube's diagonal along the axes in
    // order of their fractions.
    int o1, o2;
    // The branches sort the fractions so that f0 >= f1 >= f2, and o1 and o2 are the nodes reached
    // after one and two steps. Equal fractions may take either order, because the node in which
    // the two paths differ then gets weight zero.
    int f0, f1, f2;
    if (rx >= ry) {
        if (ry >= rz) { o1 = dl; o2 = dl + da; f0 = rx; f1 = ry; f2 = rz; }
        else if (rx >= rz) { o1 = dl; o2 = dl + db; f0 = rx; f1 = rz; f2 = ry; }
        else { o1 = db; o2 = dl + db; f0 = rz; f1 = rx; f2 = ry; }
    } else {
        if (rx >= rz) { o1 = da; o2 = dl + da; f0 = ry; f1 = rx; f2 = rz; }
        else if (ry >= rz) { o1 = da; o2 = da + db; f0 = ry; f1 = rz; f2 = rx; }
        else { o1 = db; o2 = da + db; f0 = rz; f1 = ry; f2 = rx; }
    }
    const int o3 = dl + da + db;
    for (int c = 0; c < C; ++c) {
        const std::int32_t v0 = p[c], v1 = p[o1 + c], v2 = p[o2 + c], v3 = p[o3 + c];
        // The four nodes get the weights 5 - f0, f0 - f1, f1 - f2 and f2, which add up to 5.
        // Fractions 4, 1, 3 sort to 4, 3, 1 along L, b, a and give the weights 1, 1, 2, 1.
        const std::int32_t num = v0 * kStep + (v1 - v0) * f0 + (v2 - v1) * f1 + (v3 - v2) * f2;
        // Rounds to the nearest integer, where plain division would cut off: 5002 gives 1000 and
        // 5003 gives 1001.
        out[c] = (num + (num >= 0 ? kStep / 2 : -(kStep / 2))) / kStep;
    }
}

bool CmsLab8Table::Build(const std::vector<std::uint32_t>& cells, int threads)
{
    // Held for the whole build, so a second call that needs new cells waits here. Pixels of cells
    // already published are still translated meanwhile.
    std::lock_guard lock(m_buildLock);
    const int C = m_channels;
    try {
        // The caller looked at the states without the lock, so another call may have built some of
        // these cells since; they are dropped here.
        std::vector<std::uint32_t> todo;
        for (std::uint32_t cell : cells)
            if (m_state[cell].load(std::memory_order_relaxed) == 0)
                todo.push_back(cell);
        if (todo.empty())
            return true;
        // Corner nodes not evaluated yet.
        std::vector<std::uint32_t> nodes;
        for (std::uint32_t cell : todo) {
            const int l = int(cell) / (kCells * kCells), a = int(cell) / kCells % kCells, b = int(cell) % kCells;
            for (int k = 0; k < 8; ++k) {
                // The bits of k choose the lower or upper node in L, a and b: k = 5 is the corner
                // l + 1, a, b + 1. Neighbouring cells share corners, and the known flag keeps a
                // shared one from being listed twice.
                const int n = NodeIndex(l + (k >> 2), a + (k >> 1 & 1), b + (k & 1));
                if (!m_nodeKnown[std::size_t(n)]) {
                    m_nodeKnown[std::size_t(n)] = 1;
                    nodes.push_back(std::uint32_t(n));
                }
            }
        }
        const std::size_t probes = todo.size() * std::size_t(kMostPerRound);
        // The buffers serve the nodes first and then each round of probes, so they are sized for
        // the larger of the two.
        std::vector<std::uint16_t> in(std::max(nodes.size(), probes) * 3);
        std::vector<std::uint16_t> out(std::max(nodes.size(), probes) * std::size_t(C));
        // The exact chain in parts over the threads; results do not depend
        // on how the points are split.
        auto evaluate = [&](std::size_t count) {
            // One part for every 512 points begun, within the thread limit. With 1400 points and
            // enough threads there are 3 parts, covering 0 to 466, 466 to 933 and 933 to 1400.
            const int parts = int(std::min<std::size_t>(std::size_t(threads), count / 512 + 1));
            RunParts(parts, [&](int i) {
                const std::size_t first = count * std::size_t(i) / std::size_t(parts);
                const std::size_t end = count * std::size_t(i + 1) / std::size_t(parts);
                // The count is zero when all corners were already known from neighbouring cells;
                // no transform call is made then.
                if (end > first)
                    cmsDoTransform(m_exact16, in.data() + first * 3, out.data() + first * std::size_t(C),
                                   cmsUInt32Number(end - first));
            });
        };
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const int n = int(nodes[i]);
            // Undoes NodeIndex and scales to 16 bits. Node 2705 is (1, 0, 1) and becomes 1285, 0,
            // 1285; the top node 51 becomes 255 * 257 = 65535.
            in[3 * i] = std::uint16_t(n / (kNodes * kNodes) * kStep * 257);
            in[3 * i + 1] = std::uint16_t(n / kNodes % kNodes * kStep * 257);
            in[3 * i + 2] = std::uint16_t(n % kNodes * kStep * 257);
        }
        evaluate(nodes.size());
        // Readers may be interpolating in other cells during this copy. They do not touch these
        // nodes, because a published cell has no corner that was still unknown.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            std::memcpy(m_nodes.data() + std::size_t(nodes[i]) * std::size_t(C), out.data() + i * std::size_t(C),
                        std::size_t(C) * sizeof(std::uint16_t));

        // Probes in rounds, the next round only for cells that have passed
        // so far: a cell found rough needs no more evaluations. Which probe
        // fails first does not change the verdict.
        std::vector<std::uint32_t> alive(todo.size());
        for (std::size_t c = 0; c < todo.size(); ++c)
            alive[c] = std::uint32_t(c);
        std::vector<std::uint8_t> rough(todo.size(), 0);
        std::int32_t interp[15];
        for (std::size_t r = 0; r + 1 < sizeof kProbeRounds / sizeof kProbeRounds[0] && !alive.empty(); ++r) {
            const int from = kProbeRounds[r], to = kProbeRounds[r + 1], per = to - from;
            std::size_t k = 0;
            for (std::uint32_t c : alive) {
                const std::uint32_t cell = todo[c];
                const int l = int(cell) / (kCells * kCells), a = int(cell) / kCells % kCells, b = int(cell) % kCells;
                for (int p = from; p < to; ++p) {
                    in[k++] = std::uint16_t((l * kStep + kProbes[p][0]) * 257);
                    in[k++] = std::uint16_t((a * kStep + kProbes[p][1]) * 257);
                    in[k++] = std::uint16_t((b * kStep + kProbes[p][2]) * 257);
                }
            }
            evaluate(alive.size() * std::size_t(per));
            std::size_t kept = 0;
            for (std::size_t j = 0; j < alive.size(); ++j) {
                const std::uint32_t c = alive[j];
                bool bad = false;
                for (int p = 0; p < per && !bad; ++p) {
                    const std::size_t i = j * std::size_t(per) + std::size_t(p);
                    // Dividing by 257 gives back the exact 8-bit code, so the interpolation is
                    // made at the same point the transform was given.
                    Interpolate(in[3 * i] / 257, in[3 * i + 1] / 257, in[3 * i + 2] / 257, interp);
                    const std::uint16_t* e = out.data() + i * std::size_t(C);
                    for (int ch = 0; ch < C; ++ch)
                        if (std::abs(interp[ch] - std::int32_t(e[ch])) > kTolerance) {
                            bad = true;
                            break;
                        }
                }
                if (!bad) {
                    // Compacts the list in place. kept does not exceed j, so an entry still to be
                    // read is not overwritten.
                    alive[kept++] = c;
                    continue;
                }
                rough[c] = 1;
            }
            alive.resize(kept);
        }
        // Comes last because these release stores let other threads interpolate from the nodes. A
        // cell that passed every round is smooth (1); one that failed any is rough (2).
        for (std::size_t c = 0; c < todo.size(); ++c)
            m_state[todo[c]].store(rough[c] ? 2 : 1, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Works in three steps: evaluate the distinct waiting colours, remember them, then write the
// waiting pixels from the remembered entries or from this call's own results.
bool CmsLab8Table::Resolve(std::vector<Band>& bands, std::uint8_t* target, std::size_t targetStride, int threads)
{
    const std::size_t C = std::size_t(m_channels);
    std::vector<std::uint32_t> keys;
    std::vector<std::uint16_t> in;
    std::vector<std::uint8_t> out;
    try {
        std::size_t pending = 0;
        for (const Band& band : bands)
            pending += band.pendingKey.size();
        if (pending == 0)
            return true;
        // Both branches leave the keys ascending and without duplicates, which the binary search
        // at the end relies on.
        if (pending < (std::size_t(1) << 16)) {
            for (const Band& band : bands)
                keys.insert(keys.end(), band.pendingKey.begin(), band.pendingKey.end());
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        } else {
            // Many pixels: a bit per Lab value sorts them at once.
            std::vector<std::uint64_t> seen(std::size_t(1) << 18, 0);
            // One bit for each of the 2^24 possible keys, 2 MB in all. Key 65 sets bit 1 of word
            // 1, and the loop below reads it back as 1 * 64 + 1.
            for (const Band& band : bands)
                for (std::uint32_t key : band.pendingKey)
                    seen[key >> 6] |= std::uint64_t(1) << (key & 63);
            // word &= word - 1 clears the lowest set bit, so the inner loop runs once per key
            // present and yields them in ascending order.
            for (std::size_t w = 0; w < seen.size(); ++w)
                for (std::uint64_t word = seen[w]; word; word &= word - 1)
                    keys.push_back(std::uint32_t(w * 64 + std::size_t(__builtin_ctzll(word))));
        }
        in.resize(keys.size() * 3);
        out.resize(keys.size() * C);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        in[3 * i] = std::uint16_t((keys[i] >> 16) * 257);
        in[3 * i + 1] = std::uint16_t((keys[i] >> 8 & 0xFF) * 257);
        in[3 * i + 2] = std::uint16_t((keys[i] & 0xFF) * 257);
    }
    // The 16-bit chain on the codes times 257, rounded as lcms2 rounds 16
    // bits to 8: the bytes of the chain between the 8-bit formats.
    const std::size_t count = keys.size();
    const int parts = int(std::min<std::size_t>(std::size_t(threads), count / 1024 + 1));
    RunParts(parts, [&](int i) {
        const std::size_t first = count * std::size_t(i) / std::size_t(parts);
        const std::size_t end = count * std::size_t(i + 1) / std::size_t(parts);
        constexpr std::size_t kChunk = 1024;
        // Keeps the wide results on the stack, 30 KB per part, and narrows them chunk by chunk, so
        // only the 8-bit results of all keys are held at once.
        std::uint16_t wide[kChunk * 15];
        for (std::size_t at = first; at < end; at += kChunk) {
            const std::size_t n = std::min(kChunk, end - at);
            cmsDoTransform(m_exact16, in.data() + at * 3, wide, cmsUInt32Number(n));
            for (std::size_t k = 0; k < n * C; ++k)
                out[at * C + k] = To8(wide[k]);
        }
    });

    // Remembered for later calls, as far as the memory allowance goes.
    {
        std::lock_guard lock(m_buildLock);
        const Axis& ax = TheAxis();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t p[3] = {std::uint8_t(keys[i] >> 16), std::uint8_t(keys[i] >> 8), std::uint8_t(keys[i])};
            const std::uint32_t cell = CellOf(ax, p);
            // Relaxed is enough here because blocks are added only under the lock held now.
            Memo* memo = m_memo[cell].load(std::memory_order_relaxed);
            if (!memo) {
                const std::size_t bytes = sizeof(Memo) + kMemoEntries * C;
                // Only new blocks are refused; a cell that already has one goes on filling it. A
                // skipped key still has its result in out for this call.
                if (m_memoBytes + bytes > kMemoLimit)
                    continue;
                memo = new (std::nothrow) Memo;
                if (!memo)
                    continue;
                memo->values.reset(new (std::nothrow) std::uint8_t[kMemoEntries * C]);
                if (!memo->values) {
                    delete memo;
                    continue;
                }
                // The flags must be cleared before the block is published below, or a reader could
                // take an unset entry for a known one.
                for (auto& known : memo->known)
                    known.store(0, std::memory_order_relaxed);
                m_memoBytes += bytes;
                m_memo[cell].store(memo, std::memory_order_release);
            }
            // A result another call remembered meanwhile may be read now.
            const int entry = (ax.frac[p[0]] * kSpan + ax.frac[p[1]]) * kSpan + ax.frac[p[2]];
            if (memo->known[entry].load(std::memory_order_relaxed))
                continue;
            // Bytes first, flag second: the release store on the flag is what makes the bytes
            // visible to readers without the lock.
            std::memcpy(memo->values.get() + std::size_t(entry) * C, out.data() + i * C, C);
            memo->known[entry].store(1, std::memory_order_release);
        }
    }

    // The bands cover separate rows, so the parts write to separate pixels. The keys and results
    // are only read from here on.
    RunParts(int(bands.size()), [&](int i) {
        const Axis& ax = TheAxis();
        const Band& band = bands[std::size_t(i)];
        for (std::size_t k = 0; k < band.pendingKey.size(); ++k) {
            const std::uint32_t key = band.pendingKey[k];
            const std::uint8_t p[3] = {std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)};
            std::uint8_t* d =
                target + std::size_t(band.pendingRow[k]) * targetStride + std::size_t(band.pendingX[k]) * C;
            const Memo* memo = m_memo[CellOf(ax, p)].load(std::memory_order_acquire);
            const int entry = (ax.frac[p[0]] * kSpan + ax.frac[p[1]]) * kSpan + ax.frac[p[2]];
            if (memo && memo->known[entry].load(std::memory_order_acquire)) {
                std::memcpy(d, memo->values.get() + std::size_t(entry) * C, C);
                continue;
            }
            // Reached when the colour could not be remembered. The search finds the key, since
            // keys was gathered from these same bands.
            const std::size_t at = std::size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
            std::memcpy(d, out.data() + at * C, C);
        }
    });
    return true;
}

bool CmsLab8Table::Translate(const std::uint8_t* source, std::uint8_t* target, int width, int height,
                             std::size_t sourceStride, std::size_t targetStride, int threads)
{
    if (width <= 0 || height <= 0)
        return true;
    const Axis& ax = TheAxis();
    const std::size_t C = std::size_t(m_channels);
    // Threads only for calls large enough to repay starting them.
    const std::int64_t pixels = std::int64_t(width) * height;
    // One part per 8192 full pixels, but no more than there are rows or threads. 1000 x 100 pixels
    // allow 12 parts, which 8 threads cut to 8; below 8192 pixels the shift gives 0 and the clamp
    // makes it 1.
    const int parts = int(std::clamp<std::int64_t>(std::min<std::int64_t>(pixels >> 13, height), 1,
                                                   std::max(threads, 1)));
    std::vector<Band> bands;
    try {
        bands.resize(std::size_t(parts));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < parts; ++i) {
        // Taking both ends from the same formula leaves no gap or overlap: 10 rows in 3 parts
        // start at 0, 3 and 6 and have 3, 3 and 4 rows.
        bands[std::size_t(i)].first = int(std::int64_t(height) * i / parts);
        bands[std::size_t(i)].rows = int(std::int64_t(height) * (i + 1) / parts) - bands[std::size_t(i)].first;
    }

    // Cells no pixel has met before are built first, all in one go, in
    // ascending order. A call of a few pixels lists them directly: a bit
    // per cell of the whole table would cost more than the pixels.
    std::vector<std::uint32_t> unknown;
    if (parts == 1 && pixels <= kFewPixels) {
        try {
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* s = source + std::size_t(y) * sourceStride;
                for (int x = 0; x < width; ++x, s += 3) {
                    const std::uint32_t cell = CellOf(ax, s);
                    // Relaxed will do, as only the state itself matters here; the pass that reads
                    // nodes loads it again with acquire.
                    if (m_state[cell].load(std::memory_order_relaxed) == 0)
                        unknown.push_back(cell);
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::sort(unknown.begin(), unknown.end());
        unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
    } else {
        RunParts(parts, [&](int i) {
            Band& band = bands[std::size_t(i)];
            try {
                // Rounded up to whole words: 132651 cells need 2073 words. Each part has its own
                // bitmap, so no bits are shared between threads.
                band.unknownCells.assign(std::size_t(kCellCount + 63) / 64, 0);
                std::uint64_t* bits = band.unknownCells.data();
                for (int y = band.first; y < band.first + band.rows; ++y) {
                    const std::uint8_t* s = source + std::size_t(y) * sourceStride;
                    for (int x = 0; x < width; ++x, s += 3) {
                        const std::uint32_t cell = CellOf(ax, s);
                        if (m_state[cell].load(std::memory_order_relaxed) == 0)
                            bits[cell >> 6] |= std::uint64_t(1) << (cell & 63);
                    }
                }
            } catch (const std::bad_alloc&) {
                band.failed = true;
            }
        });
        try {
            // Checked before the merge, because a band whose allocation failed has no bitmap to
            // index.
            for (const Band& band : bands)
                if (band.failed)
                    return false;
            for (std::size_t w = 0; w < bands[0].unknownCells.size(); ++w) {
                // Joining the bands' words first lists a cell once even if several bands met it.
                std::uint64_t word = 0;
                for (const Band& band : bands)
                    word |= band.unknownCells[w];
                for (; word; word &= word - 1)
                    unknown.push_back(std::uint32_t(w * 64 + std::size_t(__builtin_ctzll(word))));
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        for (Band& band : bands)
            std::vector<std::uint64_t>().swap(band.unknownCells);
    }
    if (!unknown.empty() && !Build(unknown, threads))
        return false;

    // Smooth cells interpolate; rough ones take remembered exact results
    // or wait for the exact chain.
    RunParts(parts, [&](int i) {
        Band& band = bands[std::size_t(i)];
        std::int32_t v[15];
        try {
            for (int y = band.first; y < band.first + band.rows; ++y) {
                const std::uint8_t* s = source + std::size_t(y) * sourceStride;
                std::uint8_t* d = target + std::size_t(y) * targetStride;
                for (int x = 0; x < width; ++x, s += 3, d += C) {
                    const std::uint32_t cell = CellOf(ax, s);
                    // Build has settled every cell these pixels fall in, so a state other than 1
                    // means rough. The acquire pairs with Build's release store and makes the
                    // nodes visible.
                    if (m_state[cell].load(std::memory_order_acquire) == 1) {
                        Interpolate(s[0], s[1], s[2], v);
                        for (std::size_t c = 0; c < C; ++c)
                            d[c] = To8(v[c]);
                        continue;
                    }
                    const Memo* memo = m_memo[cell].load(std::memory_order_acquire);
                    const int entry = (ax.frac[s[0]] * kSpan + ax.frac[s[1]]) * kSpan + ax.frac[s[2]];
                    if (memo && memo->known[entry].load(std::memory_order_acquire)) {
                        std::memcpy(d, memo->values.get() + std::size_t(entry) * C, C);
                        continue;
                    }
                    // L, a and b from the high byte down, so 200, 128, 128 becomes 0xC88080. The
                    // position is kept as well, because the pixel is written only after this pass
                    // has ended.
                    band.pendingKey.push_back(std::uint32_t(s[0]) << 16 | std::uint32_t(s[1]) << 8 | s[2]);
                    band.pendingRow.push_back(std::uint32_t(y));
                    band.pendingX.push_back(std::uint32_t(x));
                }
            }
        } catch (const std::bad_alloc&) {
            band.failed = true;
        }
    });
    // The queues of a failed band are incomplete, so the call ends here, with part of the target
    // already written.
    for (const Band& band : bands)
        if (band.failed)
            return false;
    return Resolve(bands, target, targetStride, threads);
}
