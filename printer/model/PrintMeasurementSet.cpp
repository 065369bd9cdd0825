/*
 * Holds the linear and the colour readings of a print job and tells whether newly delivered
 * readings differ from those held. A reading fills the buffer from StartReading, and Commit then
 * makes that buffer the held one without copying; Store and foreign buffers go in by copy. Changed
 * readings withdraw the handed-over mark, which is tied to a target generation. Values are read
 * and compared under each buffer's own mutex.
 */
#include "printer/model/PrintMeasurementSet.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// FNV-1a over the bytes of n triples.
std::uint64_t Fingerprint(const double* values, int n)
{
    // The start value is also the result for no readings. Hashing works on raw bytes, so 0.0 and
    // -0.0 give different results.
    std::uint64_t hash = 14695981039346656037ull;
    if (!values || n <= 0)
        return hash;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values);
    const std::size_t size = static_cast<std::size_t>(n) * 3 * sizeof(double);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

CPrintMeasurementSet::CPrintMeasurementSet(const CPrintMeasurementSet& other)
{
    *this = other;
}

CPrintMeasurementSet& CPrintMeasurementSet::operator=(const CPrintMeasurementSet& other)
{
    if (this == &other)
        return *this;
    for (const Kind kind : {Kind::Linear, Kind::Color}) {
        const std::span<const double> readings = other.Readings(kind);
        // Store makes a deep copy, so the two sets never share a buffer. Buffers still in progress
        // are not carried over.
        Store(kind, readings.data(), static_cast<int>(readings.size() / 3));
        const Set& from = other.Entry(kind);
        Set& to = Entry(kind);
        // Must follow Store, which clears the mark when the readings differ.
        to.handedOver = from.handedOver;
        to.generation = from.generation;
        to.writes = from.writes;
    }
    return *this;
}

const std::shared_ptr<CReadingBuffer>& CPrintMeasurementSet::StartReading(Kind kind)
{
    std::shared_ptr<CReadingBuffer>& buffer = m_inProgress[static_cast<int>(kind)];
    // Equal pointers mean that the buffer was committed, or that none exists yet. Either way a
    // fresh one is made, so a new reading cannot overwrite held values. An uncommitted buffer is
    // returned again.
    if (buffer == Entry(kind).buffer)
        buffer = std::make_shared<CReadingBuffer>();
    return buffer;
}

std::span<const double> CPrintMeasurementSet::Readings(Kind kind) const
{
    const Set& set = Entry(kind);
    if (!set.buffer || set.count <= 0)
        return {};
    // The lock covers only the making of the span, not its later use. The mutex is not recursive,
    // so Readings must not be called by a thread that already holds LockReadings for the same
    // kind.
    std::lock_guard<std::mutex> guard(set.buffer->Lock());
    const double* values = set.buffer->Values();
    const long n = std::min<long>(set.count, set.buffer->CountLocked());
    if (!values || n <= 0)
        return {};
    return {values, static_cast<std::size_t>(n) * 3};
}

std::unique_lock<std::mutex> CPrintMeasurementSet::LockReadings(Kind kind) const
{
    const Set& set = Entry(kind);
    // Without a buffer the returned lock owns no mutex.
    return set.buffer ? std::unique_lock<std::mutex>(set.buffer->Lock()) : std::unique_lock<std::mutex>();
}

// Callers passing a buffer hold its lock, because the fingerprint is computed from its values
// here. A count of zero empties the entry.
void CPrintMeasurementSet::Take(Set& set, std::shared_ptr<CReadingBuffer> buffer, int n, bool same)
{
    if (n > 0 && buffer) {
        set.fingerprint = Fingerprint(buffer->Values(), n);
        set.buffer = std::move(buffer);
        set.count = n;
    } else {
        set.buffer.reset();
        set.count = 0;
        set.fingerprint = 0;
    }
    if (!same)
        set.handedOver = false;
}

bool CPrintMeasurementSet::Store(Kind kind, const double* lab, int count)
{
    Set& set = Entry(kind);
    if (!lab || count < 1)
        count = 0;
    const std::span<const double> held = Readings(kind);
    const std::size_t n = static_cast<std::size_t>(count) * 3;
    const bool same = !held.empty() && count > 0 && held.size() == n &&
                      std::memcmp(lab, held.data(), n * sizeof(double)) == 0;
    // Identical readings leave the entry and its handed-over mark as they are. Storing nothing
    // over nothing does not get here and returns false.
    if (same)
        return true;
    std::shared_ptr<CReadingBuffer> fresh;
    if (count > 0) {
        fresh = std::make_shared<CReadingBuffer>();
        if (!fresh->Allocate(count))
            throw std::bad_alloc();
        std::lock_guard<std::mutex> guard(fresh->Lock());
        std::copy(lab, lab + n, fresh->Values());
        Take(set, fresh, count, false);
        return false;
    }
    Take(set, nullptr, 0, false);
    return false;
}

bool CPrintMeasurementSet::Commit(Kind kind, const CReadingBuffer& buffer, int count)
{
    const std::shared_ptr<CReadingBuffer>& own = m_inProgress[static_cast<int>(kind)];
    if (&buffer != own.get()) {
        // Not the set's own buffer (a page reading into one of its own):
        // its readings are copied.
        const std::vector<double> lab = buffer.Copy(0, std::max(count, 0));
        return Store(kind, lab.data(), static_cast<int>(lab.size() / 3));
    }
    Set& set = Entry(kind);
    // Keeps the previous buffer alive after Take drops the set's reference, since its mutex is
    // still locked then.
    const std::shared_ptr<CReadingBuffer> old = set.buffer;
    // To be called with the own buffer's lock held. A negative count becomes 0, and 120 with 100
    // readings in the buffer becomes 100.
    const auto measure = [&] { return static_cast<int>(std::clamp<long>(count, 0, own->CountLocked())); };
    bool same = false;
    int n = 0;
    if (old == own) {
        // Committed before (a session saved from the page): the page may
        // have stored since, which only the fingerprint tells.
        std::lock_guard<std::mutex> guard(own->Lock());
        n = measure();
        same = n > 0 && n == set.count && Fingerprint(own->Values(), n) == set.fingerprint;
        Take(set, own, n, same);
    } else if (old) {
        // Takes both mutexes together, which avoids a deadlock with a thread locking them in the
        // other order.
        std::scoped_lock guard(own->Lock(), old->Lock());
        n = measure();
        const long held = std::min<long>(set.count, old->CountLocked());
        same = n > 0 && held == n && own->Values() && old->Values() &&
               std::memcmp(own->Values(), old->Values(), static_cast<std::size_t>(n) * 3 * sizeof(double)) == 0;
        Take(set, own, n, same);
    } else {
        std::lock_guard<std::mutex> guard(own->Lock());
        n = measure();
        Take(set, own, n, false);
    }
    return same;
}

void CPrintMeasurementSet::MarkHandedOver(Kind kind, std::uint64_t targetGeneration)
{
    Set& set = Entry(kind);
    set.handedOver = true;
    set.generation = targetGeneration;
}

bool CPrintMeasurementSet::IsHandedOver(Kind kind, std::uint64_t targetGeneration) const
{
    const Set& set = Entry(kind);
    // Generation 0 never counts as handed over, even if it was marked.
    return set.handedOver && set.generation == targetGeneration && targetGeneration != 0;
}

std::uint64_t CPrintMeasurementSet::NextTargetGeneration()
{
    // Starts at 1, which keeps 0 free to mean no target; being atomic, it gives concurrent callers
    // different numbers.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}
