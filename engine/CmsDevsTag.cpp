/*
 * Packs and unpacks the engine's private profile tags: a 16-byte header with signature, reserved
 * zero, format version and total length, then records of tag, byte count and data. WriteDevs and
 * ReadDevs use this framing to store a printer's settings, patch readings and optional
 * linearisation. The settings record must come before the patch and linearisation records, because
 * their channel counts are checked against it.
 */
#include "engine/CmsDevsTag.h"

#include "engine/CmsByteStream.h"
#include "engine/CmsTypes.h"

#include <cmath>

namespace cms {

namespace {

// Limits on counts read from a tag, applied before any memory is sized by them.
constexpr std::uint32_t kMaxPatches = 100000;
constexpr std::uint32_t kMaxSteps = 101;

// Makes a signature printable for messages: 0x44455653 becomes DEVS, and a byte outside printable
// ASCII becomes a question mark.
std::string SigText(std::uint32_t s)
{
    std::string t;
    for (int k = 24; k >= 0; k -= 8) {
        const char c = char((s >> k) & 0xFF);
        t.push_back(c >= 32 && c < 127 ? c : '?');
    }
    return t;
}

} // namespace

// Records follow one another without padding. The stored length includes the header, so a single
// record of 5 bytes gives 16 + 8 + 5 = 29.
std::vector<std::uint8_t> FramePrivateTag(std::uint32_t signature,
                                          const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& records)
{
    ByteWriter w;
    w.U32(signature);
    w.U32(0);
    w.U32(kDevsVersion);
    w.U32(0); // length, patched below
    for (const auto& r : records) {
        w.U32(r.first);
        w.U32(std::uint32_t(r.second.size()));
        w.Bytes(r.second.data(), r.second.size());
    }
    // Offset 12 is the fourth header word, after signature, reserved and version.
    w.PatchU32(12, std::uint32_t(w.Size()));
    return std::move(w.Data());
}

// Checks the header and splits the body into records without interpreting them. The records vector
// is left alone if the header is refused, but may hold the leading records if a later one is
// damaged.
bool UnframePrivateTag(std::uint32_t signature, const std::uint8_t* bytes, std::size_t size,
                       std::vector<PrivateTagRecord>* records, std::string* why)
{
    const std::string name = SigText(signature);
    const auto fail = [&](const std::string& text) {
        if (why)
            *why = "the '" + name + "' data of the profile " + text;
        return false;
    };
    // With 16 bytes present the four header reads cannot run short, so their results are not
    // tested.
    if (!bytes || size < 16)
        return fail("are truncated");
    ByteReader r(bytes, size);
    std::uint32_t sig = 0, reserved = 0, version = 0, length = 0;
    r.U32(&sig);
    r.U32(&reserved);
    r.U32(&version);
    r.U32(&length);
    if (sig != signature)
        return fail("are not in the engine's format");
    if (version == 0)
        return fail("have no format version");
    // Versions from 1 up to the current one are accepted.
    if (version > kDevsVersion)
        return fail("were written by a newer version of the engine (format " + std::to_string(version) +
                    "; this engine reads up to " + std::to_string(kDevsVersion) + ")");
    // The buffer may be longer than the stated length, and the surplus is ignored: a length of 29
    // in 32 bytes leaves 13 bytes of records to parse.
    if (length < 16 || length > size)
        return fail("are truncated (" + std::to_string(size) + " of " + std::to_string(length) + " bytes)");
    ByteReader body(bytes + 16, length - 16);
    records->clear();
    while (body.Remaining() > 0) {
        PrivateTagRecord rec;
        std::uint32_t n = 0;
        if (!body.U32(&rec.tag) || !body.U32(&n) || !body.Bytes(n, &rec.data))
            return fail("are damaged (a record runs past the end)");
        rec.size = n;
        records->push_back(rec);
    }
    return true;
}

// Writes settings first, as ReadDevs requires, and leaves the linearisation records out when there
// are no steps.
std::vector<std::uint8_t> WriteDevs(const PrinterBuildData& d)
{
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> records;
    {
        ByteWriter w;
        d.settings.Write(w);
        records.emplace_back(CmsSig("SETS"), std::move(w.Data()));
    }
    {
        ByteWriter w;
        const int n = d.settings.channels;
        w.U32(std::uint32_t(d.nominal.size()));
        w.U32(std::uint32_t(n));
        // Each patch is its channel amounts followed by three Lab values, so four channels take 7
        // doubles or 56 bytes. The lab vector needs an entry for every nominal one.
        for (std::size_t p = 0; p < d.nominal.size(); ++p) {
            for (int i = 0; i < n; ++i)
                w.F64(d.nominal[p][std::size_t(i)]);
            for (int c = 0; c < 3; ++c)
                w.F64(d.lab[p][std::size_t(c)]);
        }
        records.emplace_back(CmsSig("PTCH"), std::move(w.Data()));
    }
    // The number of readings is not stored. The reader expects steps times channels, so 11 steps
    // of 4 channels need exactly 44 entries in linearLab.
    if (d.linearSteps > 0) {
        ByteWriter w;
        w.U32(std::uint32_t(d.linearSteps));
        w.U32(std::uint32_t(d.settings.channels));
        for (const auto& v : d.linearLab)
            for (int c = 0; c < 3; ++c)
                w.F64(v[std::size_t(c)]);
        records.emplace_back(CmsSig("LINR"), std::move(w.Data()));
    }
    // The reader accepts this record only with one value per channel.
    if (d.linearSteps > 0 && !d.linearPath.empty()) {
        ByteWriter w;
        w.U32(std::uint32_t(d.linearPath.size()));
        for (double v : d.linearPath)
            w.F64(v);
        records.emplace_back(CmsSig("LINP"), std::move(w.Data()));
    }
    {
        // Information only: ReadDevs does not look at this record.
        ByteWriter w;
        const std::string engine = "Norvel colour engine, printer models 1";
        w.Bytes(engine.data(), engine.size());
        records.emplace_back(CmsSig("ENGV"), std::move(w.Data()));
    }
    return FramePrivateTag(CmsSignature::DevsTag, records);
}

// Fills a local object and moves it to out only at the end, so a failed read leaves the caller's
// data as it was.
bool ReadDevs(const std::uint8_t* bytes, std::size_t size, PrinterBuildData* out, std::string* why)
{
    std::vector<PrivateTagRecord> records;
    if (!UnframePrivateTag(CmsSignature::DevsTag, bytes, size, &records, why))
        return false;
    const auto fail = [&](const std::string& text) {
        if (why)
            *why = "the 'DEVS' data of the profile " + text;
        return false;
    };
    PrinterBuildData d;
    bool haveSettings = false, havePatches = false;
    // A tag that matches no branch is skipped without an error.
    for (const auto& rec : records) {
        ByteReader r(rec.data, rec.size);
        if (rec.tag == CmsSig("SETS")) {
            std::string bad;
            // A leading "the " is cut from the reason so that it reads on after "hold".
            if (!PrinterSettings::Read(r, &d.settings, &bad))
                return fail("hold " + bad.substr(bad.find("the ") == 0 ? 4 : 0));
            haveSettings = true;
        } else if (rec.tag == CmsSig("PTCH")) {
            if (!haveSettings)
                return fail("are damaged (patches before settings)");
            std::uint32_t count = 0, n = 0;
            if (!r.U32(&count) || !r.U32(&n) || count > kMaxPatches || int(n) != d.settings.channels)
                return fail("are damaged (patch header)");
            // Compares the bytes needed with those left before resizing, so a wrong count cannot
            // trigger a large allocation. 1000 patches of 4 channels need 1000 * 7 * 8 = 56000
            // bytes.
            if (std::size_t(count) * (n + 3) * 8 > r.Remaining())
                return fail("are truncated (patches)");
            d.nominal.resize(count);
            d.lab.resize(count);
            for (std::uint32_t p = 0; p < count; ++p) {
                // Amounts are fractions of full ink, with half a unit of slack allowed on either
                // side.
                for (std::uint32_t i = 0; i < n; ++i)
                    if (!r.F64(&d.nominal[p][i]) || d.nominal[p][i] < -0.5 || d.nominal[p][i] > 1.5)
                        return fail("are damaged (patch amounts)");
                for (int c = 0; c < 3; ++c)
                    if (!r.F64(&d.lab[p][std::size_t(c)]))
                        return fail("are damaged (patch readings)");
            }
            havePatches = true;
        } else if (rec.tag == CmsSig("LINR")) {
            if (!haveSettings)
                return fail("are damaged (linearisation before settings)");
            std::uint32_t steps = 0, n = 0;
            // A scale needs at least its two end points, hence the minimum of 2 steps.
            if (!r.U32(&steps) || !r.U32(&n) || steps < 2 || steps > kMaxSteps || int(n) != d.settings.channels)
                return fail("are damaged (linearisation header)");
            // 24 bytes are the three doubles of one Lab reading.
            if (std::size_t(steps) * n * 24 > r.Remaining())
                return fail("are truncated (linearisation)");
            d.linearSteps = int(steps);
            d.linearLab.resize(std::size_t(steps) * n);
            for (auto& v : d.linearLab)
                for (int c = 0; c < 3; ++c)
                    if (!r.F64(&v[std::size_t(c)]))
                        return fail("are damaged (linearisation readings)");
        } else if (rec.tag == CmsSig("LINP")) {
            if (!haveSettings)
                return fail("are damaged (linearisation scale before settings)");
            std::uint32_t n = 0;
            if (!r.U32(&n) || int(n) != d.settings.channels || std::size_t(n) * 8 > r.Remaining())
                return fail("are damaged (linearisation scale)");
            d.linearPath.resize(n);
            // The isfinite test is needed beside the bounds, because NaN compares false with both.
            for (double& v : d.linearPath)
                if (!r.F64(&v) || !std::isfinite(v) || v < 0 || v > 1000)
                    return fail("are damaged (linearisation scale)");
        }
    }
    // Linearisation is optional, but settings and patches must both be present.
    if (!haveSettings || !havePatches)
        return fail("lack the settings or the patch readings");
    *out = std::move(d);
    return true;
}

} // namespace cms
